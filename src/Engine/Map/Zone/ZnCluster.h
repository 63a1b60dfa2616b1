// Ground cover: level-0 props are drawn as clusters, one graphics model per 4 x 4 block
// of cells holding one instance per prop, over one texture atlas packed per map.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Zone/ZnMap.h"

#include <cstdint>

constexpr uint8_t CLUSTER_FLAG_SWAY = 0x1;
constexpr uint8_t CLUSTER_FLAG_MULTITEXTURED = 0x2;
// Ground-cover textures larger than this in total do not fit one atlas.
constexpr uint32_t ZONE_ATLAS_MAX_SIDE = 2048;

// Atlas size of count textures (sizes: {width, height} pairs) and each one's position.
Coord2u ZnClusterPackTextures(uint32_t count, const uint32_t* sizes, Coord2u* positions);

void ZnMapBuildGroundTextures(Zones* zones);
void ZnMapBuildCluster(ZnMap* map, const ZnRect& block, ZnCluster* cluster);
HHandle ZnClusterCreateMaterial(ZnMap* map, HHandle atlas, HHandle light, ZnCluster* cluster,
                                bool sway);
void ZnMapUpdateClusterOpacity(const ZnMap* map, ZnCluster* cluster);
void ZnMapSetClusterTexTransform(const ZnCluster* cluster);
void ZnMapSetAnimationPhase(ZnMap* map, float elapsed, float rate);
void ZnMapFreeClusters(ZnMap* map);
// The sine the swaying vertex stage evaluates (a polynomial of the cosine).
float ZnClusterSine(float a);

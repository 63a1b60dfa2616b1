// The planes of a map's Path chunk, built when the map is bloated: the segments, seed
// points and portal records of every plane gathered from the ground, the Collision chunk
// and the props, each plane decomposed and written in the Bloated layout.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Props/Props.h"

#include <cstdint>

struct CollData;
struct TrnTerrain;

// The flood, the start seeds, the Collision chunk's and the props' segments; the plane
// owners are the props' plane list. False (logged) when nothing can be built.
bool PathBuildInput(uint32_t materialLevel, const Rect2f& mapRect, uint32_t mapFlags,
                    uint32_t startCount, const PathStartPoint* startPoints,
                    const TrnTerrain* terrain, const Props* props, const CollData* collision,
                    MsProgress* progress, TArray<IPath::BuildSegment>* segments,
                    TArray<IPath::BuildPortalInput>* portals, TArray<IPath::BuildSeed>* seeds,
                    TArray<uint16_t>* planeOwners);
// A start point as the seed of the ground; false when it lies out of range.
bool PathBuildStartSeed(const PathStartPoint& start, IPath::BuildSeed* seed);
// The collision polylines: seeds, segments and portal records.
void PathBuildSegments(uint32_t pointCount, const PropsCollisionPoint* points,
                       TArray<IPath::BuildSegment>* segments,
                       TArray<IPath::BuildPortalInput>* portals, TArray<IPath::BuildSeed>* seeds);
void PathBuildAddSegment(const PropsCollisionPoint& a, const PropsCollisionPoint& b,
                         uint32_t firstPortal, TArray<IPath::BuildSegment>* segments,
                         TArray<IPath::BuildPortalInput>* portals);
// Sub-chunk 8's contents (plane count, then each plane's ten sub-chunks); the lists are
// grouped by plane in increasing order. One builder serves every plane.
bool PathBuildPlanes(uint32_t stage, uint32_t expectedPlanes, uint32_t segmentCount,
                     const IPath::BuildSegment* segments, uint32_t portalCount,
                     const IPath::BuildPortalInput* portals, uint32_t seedCount,
                     const IPath::BuildSeed* seeds, MsProgress* progress, TArray<uint8_t>* out);
bool PathBuildPlane(uint32_t stage, PathBuilder* builder, uint32_t plane, uint32_t segmentCount,
                    const IPath::BuildSegment* segments, uint32_t portalCount,
                    const IPath::BuildPortalInput* portals, uint32_t seedCount,
                    const IPath::BuildSeed* seeds, MsProgress* progress,
                    PathPortalExtents* extents, TArray<uint8_t>* out);
// Writes a built plane's ten sub-chunks; false (logged) on a bound or vertex the format
// cannot hold.
bool PathWritePlane(uint32_t stage, PathBuilder* builder, TArray<uint8_t>* out);

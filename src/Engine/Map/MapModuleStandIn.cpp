#include "Engine/Map/MapModules.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/MapTrace.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include <new>

void MapModuleStandInReset() {
    MapVisTestSetAnswer(false, false);
}

uint32_t MapEffectSoundPlay(const char16_t* name, uint32_t flags) {
    MapTraceAdd("MapEffectSoundPlay", {float(name[0]), float(flags)});
    return 1;
}
void MapEffectSoundClose(uint32_t sound) {
    MapTraceAdd("MapEffectSoundClose", {float(sound)});
}

void MapOverlayInvalidateAll() {
    MapTraceAdd("MapOverlayInvalidateAll");
}
void MapOverlayRenderAll(TArray<HGrModel>* models) {
    MapTraceAdd("MapOverlayRenderAll", {float(models->Count())});
}

struct MapOverlay {
    uint32_t flags;
    TArray<HHandle> textures;
};

namespace {

MapOverlay* IMapOverlayStandIn(uint32_t circle, uint32_t layerCount, const HHandle* textures) {
    MapOverlay* overlay = new (MemAlloc(sizeof(MapOverlay))) MapOverlay;
    overlay->flags = circle;
    for (uint32_t i = 0; i < layerCount; ++i)
        overlay->textures.Add(textures[i] ? HandleDuplicate(textures[i]) : nullptr);
    return overlay;
}

} // namespace

MapOverlay* MapOverlayListCreate(const Rect2f& r, uint32_t layerCount, const HHandle* textures,
                                 const uint32_t*) {
    MapTraceAdd("MapOverlayListCreate", {r.x0, r.y0, r.x1, r.y1, float(layerCount)});
    return IMapOverlayStandIn(0, layerCount, textures);
}
MapOverlay* MapOverlayListCreateCircle(float radius, uint32_t layerCount, const HHandle* textures,
                                       const uint32_t*) {
    MapTraceAdd("MapOverlayListCreateCircle", {radius, float(layerCount)});
    return IMapOverlayStandIn(1, layerCount, textures);
}
void MapOverlayDestroy(MapOverlay* overlay) {
    MapTraceAdd("MapOverlayDestroy", {float(overlay->textures.Count())});
    for (HHandle texture : overlay->textures)
        HandleCloseIfValid(texture);
    overlay->~MapOverlay();
    MemFree(overlay);
}
uint32_t MapOverlayGetLayerCount(const MapOverlay* overlay) {
    return overlay->textures.Count();
}
HHandle MapOverlayGetLayerTexture(const MapOverlay* overlay, uint32_t layer) {
    HHandle texture = overlay->textures[layer];
    return texture ? HandleDuplicate(texture) : nullptr;
}
uint32_t MapOverlayGetFlags(const MapOverlay* overlay) {
    return overlay->flags;
}
void MapOverlaySetFlags(MapOverlay* overlay, uint32_t flags) {
    MapTraceAdd("MapOverlaySetFlags", {float(flags)});
    overlay->flags = flags;
}
void MapOverlaySetColor(MapOverlay*, uint32_t color) {
    MapTraceAdd("MapOverlaySetColor", {float(color >> 16), float(color & 0xFFFF)});
}
void MapOverlaySetAlpha(MapOverlay*, uint8_t alpha) {
    MapTraceAdd("MapOverlaySetAlpha", {float(alpha)});
}
void MapOverlaySetLayerParams(MapOverlay*, uint32_t count, const MapOverlayLayerParam* params) {
    MapTraceAdd("MapOverlaySetLayerParams",
                {float(count), count ? float(params[0].param) : 0, count ? params[0].value : 0});
}
void MapOverlaySetPosition(MapOverlay*, const MapPoint& p, const Coord2f& rotation) {
    MapTraceAdd("MapOverlaySetPosition", {p.x, p.y, float(p.plane), rotation.x, rotation.y});
}
void MapOverlaySetTextureScale(MapOverlay*, float scale) {
    MapTraceAdd("MapOverlaySetTextureScale", {scale});
}
void MapOverlaySetRect(MapOverlay*, const Rect2f& r) {
    MapTraceAdd("MapOverlaySetRect", {r.x0, r.y0, r.x1, r.y1});
}
void MapOverlaySetRadius(MapOverlay*, float radius) {
    MapTraceAdd("MapOverlaySetRadius", {radius});
}
void MapOverlaySetLayerTexture(MapOverlay* overlay, uint32_t layer, HHandle texture) {
    MapTraceAdd("MapOverlaySetLayerTexture", {float(layer)});
    HandleCloseIfValid(overlay->textures[layer]);
    overlay->textures[layer] = texture ? HandleDuplicate(texture) : nullptr;
}

// Ground overlays: textured patches (shadows, selection rings, markers) laid on the
// ground or on a prop's walking layer. Each keeps a mesh of the triangles under it while
// their checksum holds, animates its layers (alpha pulse, scale pulse, rotation) and is
// drawn with the map. The map keeps one list; the facade hands overlays out as handles
// (Map.h). Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Map.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t MAP_OVERLAY_PARAMS = 7;

// Overlay flags.
constexpr uint32_t MAP_OVERLAY_CIRCLE = 0x1;
constexpr uint32_t MAP_OVERLAY_DIRTY = 0x2; // mesh out of date
constexpr uint32_t MAP_OVERLAY_HIDDEN = 0x4;

// Layer flags.
constexpr uint32_t MAP_OVERLAY_LAYER_ALPHA_PULSE = 0x1;
constexpr uint32_t MAP_OVERLAY_LAYER_TEX_FLAGS2 = 0x2;
constexpr uint32_t MAP_OVERLAY_LAYER_SCALE_PULSE = 0x4;
constexpr uint32_t MAP_OVERLAY_LAYER_OP15 = 0x8;
constexpr uint32_t MAP_OVERLAY_LAYER_ROTATE = 0x10;

// Layer parameters: alpha pulse depth, phase, frequency; scale pulse depth, phase,
// frequency; rotation speed (radians per second).
constexpr float MAP_OVERLAY_PARAM_INIT[MAP_OVERLAY_PARAMS] = {0.5f, 0.0f, 0.5f, 0.1f,
                                                              0.0f, 2.0f, 0.7853982f};

struct MapOverlayLayerParam {
    uint32_t layer;
    uint32_t param;
    float value;
};

struct MapOverlayLayer {
    HHandle texture; // the overlay's own reference
    uint32_t flags;
    float params[MAP_OVERLAY_PARAMS];
};

// The handle object behind an HMapOverlay: the last close destroys it.
struct MapOverlay : public CHandleObject {
    static void* operator new(size_t bytes);
    static void operator delete(void* block);
    ~MapOverlay() override;

    uint32_t checksum = 0;      // of the mesh's triangles
    uint32_t color = 0xFFFFFFFF; // ARGB; alpha 0 hides the overlay
    Coord2f rotation = {};      // {sine, cosine}
    uint32_t flags = 0;
    HHandle mesh = nullptr; // geoset
    TArray<MapOverlayLayer> layers;
    HHandle material = nullptr;
    HGrModel model = nullptr;
    MapPoint position = {}; // plane 0 the ground, else a path plane
    float radius = 0;
    Rect2f extent = {}; // relative to the position
    Coord2f texScale = {};
    float scaleFactor = 1;
    TLink<MapOverlay> link;
};

// One per map (MapData::overlays); must be empty when the map goes.
struct MapOverlayList {
    MapOverlayList() = default;
    ~MapOverlayList();
    MapOverlayList(const MapOverlayList&) = delete;
    MapOverlayList& operator=(const MapOverlayList&) = delete;

    double time = 0; // seconds of render calls; 0 again whenever the list empties
    TList<MapOverlay> overlays{LinkOffset<MapOverlay>(&MapOverlay::link)};
    bool rebuildAll = false;
};

// New overlays at the list's tail. A rectangle must not be empty; its sides are raised
// to at least 1, a radius to at least 1. layerFlags may be null.
MapOverlay* MapOverlayListCreate(MapOverlayList* list, const Rect2f& rect, uint32_t layerCount,
                                 const HHandle* textures, const uint32_t* layerFlags);
MapOverlay* MapOverlayListCreateCircle(MapOverlayList* list, float radius, uint32_t layerCount,
                                       const HHandle* textures, const uint32_t* layerFlags);

void MapOverlaySetColor(MapOverlay* overlay, uint32_t color);
void MapOverlaySetAlpha(MapOverlay* overlay, uint8_t alpha);
// Asserts the indices and that the layers pass the validation afterwards.
void MapOverlaySetLayerParams(MapOverlay* overlay, uint32_t count,
                              const MapOverlayLayerParam* params);
// rotation: {sine, cosine}.
void MapOverlaySetPosition(MapOverlay* overlay, const MapPoint& position, const Coord2f& rotation);
void MapOverlaySetTextureScale(MapOverlay* overlay, float scale);
void MapOverlaySetRect(MapOverlay* overlay, const Rect2f& rect);
void MapOverlaySetRadius(MapOverlay* overlay, float radius);
void MapOverlaySetLayerTexture(MapOverlay* overlay, uint32_t layer, HHandle texture);

// Every mesh is rebuilt at the next render (the ground meshes follow the drawn terrain).
void MapOverlayInvalidateAll(MapOverlayList* list);
// Rebuilds what is out of date and appends the models of the visible overlays, animated at
// the list's clock. The ground is the current map's (MapGetData).
void MapOverlayRenderAll(MapOverlayList* list, float elapsed, TArray<HGrModel>* models);

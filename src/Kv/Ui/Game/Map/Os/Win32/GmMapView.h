// The world map's canvas: one world's map as stacked layers (parchment, satellite, streamed
// chunks, overlay, clouds, frontier, footprints, border, two markers) blended by the zoom
// detail. It works in map pixels and hands models to the graphics core; the map windows
// feed it rectangles, detail and positions and call its render operations.
#pragma once

#include "Kv/Ui/Game/Map/GmMapHelpers.h"
#include "Kv/Ui/Game/Map/Os/Win32/GmMapFrontierOwner.h"
#include "Kv/Ui/Game/Map/Os/Win32/MpChunk.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

constexpr uint32_t GM_MAP_VIEW_FLAG_CLOUDS = 0x1;
constexpr uint32_t GM_MAP_VIEW_MATERIAL_FLAGS = 992;
constexpr uint32_t GM_MAP_VIEW_ART_FLAGS = 16;
constexpr uint32_t GM_MAP_VIEW_PARCHMENT_FLAGS = 48;
constexpr uint32_t GM_MAP_VIEW_SATELLITE_FILE_FLAGS = 2;
constexpr uint32_t GM_MAP_VIEW_SATELLITE_FLAGS = 368;
constexpr uint32_t GM_MAP_VIEW_PARCHMENT_TEXELS = 512;
constexpr uint32_t GM_MAP_VIEW_RAMP_TEXELS = 32;
constexpr uint32_t GM_MAP_VIEW_RENDER_GROUP = 6;
constexpr uint32_t GM_MAP_VIEW_BORDER_VERTICES = 16;
constexpr uint32_t GM_MAP_VIEW_BORDER_INDICES = 48;

enum : uint32_t {
    GM_MAP_ART_CLOUD_A0 = 78881,
    GM_MAP_ART_CLOUD_A1 = 78880,
    GM_MAP_ART_CLOUD_B = 72304,
    GM_MAP_ART_OVERLAY = 72168,
    GM_MAP_ART_FOOTPRINT = 66630,
    GM_MAP_ART_MARKER = 111829,
};

// Position and one texture-coordinate set.
struct GmMapViewVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(GmMapViewVertex) == 20);

// The tile grid of the parchment and satellite layers: one quad submodel per tile over the
// chunk area `rect` (view space {left, bottom, right, top}); overlap 1 makes neighbouring
// tiles share their last texel.
HGrModel GmMapBuildTileGrid(const Rect2f& rect, uint32_t cols, uint32_t rows, Coord2u texels,
                            uint32_t overlap, const HGrMaterial materials[]);
// The border's 16 vertices from the inner rectangle, fade width and outer rectangle (view
// space {left, bottom, right, top}).
void GmMapBorderVertices(const Rect2f& inner, float fade, const Rect2f& outer,
                         GmMapViewVertex vertices[GM_MAP_VIEW_BORDER_VERTICES]);
extern const uint16_t GM_MAP_BORDER_INDICES[GM_MAP_VIEW_BORDER_INDICES];

struct GmMapMarker {
    Coord2f pos;
    float angle;
    HGrModel quad;
};

class GmMapView {
public:
    // chunkFileProc null: the world's chunk list.
    GmMapView(uint32_t world, uint32_t flags, GmMapChunkFileProc chunkFileProc = nullptr);
    ~GmMapView();
    GmMapView(const GmMapView&) = delete;
    GmMapView& operator=(const GmMapView&) = delete;

    void Update(float dt);
    void Render();
    void RenderMarker();
    void SetChunkWindow(const Rect2f& rect);
    void SetVisibleRect(const Rect2f& rect);
    void SetWorldBounds(const Rect2f& rect);
    void SetMapRect(const GmMapRect& rect);
    void SetDetailAmount(float amount);
    void SetMarkerScale(float scale) { m_markerScale = scale; }
    void SetTransparency(float t);
    void SetFocusPoint(const Coord2f& point);
    void SetMarkers(int32_t id, const Coord2f& p0, const Coord2f& p1);
    void ClearMarkers();
    void ShowFootprints(bool show) { m_footprintsShown = show; }
    void OnExploredChanged(const Rect2f& rect);
    void RebuildFrontierModels();

    // What tests read.
    HGrModel ParchmentModel() const { return m_parchment; }
    HGrModel SatelliteModel() const { return m_satellite; }
    HGrModel OverlayModel() const { return m_overlay; }
    HGrModel BorderModel() const { return m_border; }
    HGrModel CloudModel(uint32_t i) const { return i ? m_cloudB : m_cloudA; }
    HGrModel FootprintModel() const { return m_footprintModel; }
    const GmMapMarker& Marker(uint32_t i) const { return m_markers[i]; }
    uint32_t MarkerIndex() const { return m_markerIndex; }
    uint32_t MarkerAlpha() const { return m_markerAlpha; }
    const GmMapChunkCache& ChunkCache() const { return *m_chunks; }
    const GmMapRangeU& ChunkWindow() const { return m_chunkWindow; }
    const Rect2f& BorderRect() const { return m_borderRect; }
    uint32_t WindowCols() const { return m_windowCols; }
    uint32_t WindowRows() const { return m_windowRows; }
    HGrGeoset BorderGeoset() const { return m_borderGeoset; }
    uint32_t FootprintCount() const { return m_footprints.Count(); }
    const Coord2f& Footprint(uint32_t i) const { return m_footprints[i]; }
    uint32_t FootprintRebuilds() const { return m_footprintRebuilds; }
    uint32_t SatelliteTile() const { return m_satTile; }
    HGrTexture SatelliteTexture(uint32_t i) const { return m_satTextures[i]; }
    float BorderFade() const;

    // Called per batch in place of the device's draw (tests); null: the device.
    using BatchProc = void (*)(void* arg, uint32_t count, const HGrModel models[]);
    void TestSetBatchProc(BatchProc proc, void* arg) {
        m_batchProc = proc;
        m_batchArg = arg;
    }

private:
    HGrModel IChunkAreaQuad(uint32_t layerCount, const uint32_t files[], uint32_t op);
    void IRebuildBorder();
    void IBuildParchment();
    void IBuildSatellite();
    void IUpdateFootprints();
    void IRequestChunks();
    void IAppend(HGrModel model) { m_renderList.Add(model); }
    void IEndBatch() { m_batchStarts.Add(m_renderList.Count()); }
    void ISatellitePass(float f);
    void IChunkPass(float f);
    void ICloseFrontierModels();

    uint32_t m_world;
    uint32_t m_flags;
    const ConstWorldData* m_data;
    uint32_t m_parchCols, m_parchRows, m_satCols, m_satRows, m_satTile, m_chunkCols, m_chunkRows;
    GmMapChunkCache* m_chunks = nullptr;
    GmMapFrontierOwner* m_frontierOwner = nullptr;
    TArray<HGrModel> m_frontierModels;
    HGrModel m_cloudA = nullptr, m_cloudB = nullptr, m_overlay = nullptr, m_border = nullptr;
    HGrModel m_parchment = nullptr, m_satellite = nullptr;
    HGrGeoset m_borderGeoset = nullptr;
    bool m_firstRequest = true;
    Rect2f m_borderRect;
    Rect2f m_worldBounds;
    GmMapRangeU m_chunkWindow = {};
    int32_t m_firstChunkX = 0, m_firstChunkY = 0;
    uint32_t m_windowCols = 0, m_windowRows = 0;
    Coord2f m_windowSize = {0, 0};
    HGrDynaset m_footprintDynaset = nullptr;
    HGrModel m_footprintModel = nullptr;
    bool m_footprintsShown = false;
    uint32_t m_footCellX = ~0u, m_footCellY = ~0u;
    TArray<Coord2f> m_footprints;
    uint32_t m_footprintRebuilds = 0;
    Coord2f m_focus = {0, 0};
    int32_t m_markerId = -1;
    GmMapMarker m_markers[2];
    uint32_t m_markerIndex = 1;
    uint32_t m_markerAlpha = 0;
    TArray<HGrModel> m_renderList;
    TArray<uint32_t> m_batchStarts;
    float m_elapsed = 0;
    float m_transparency = 0;
    Rect2f m_visible = {0, 0, 0, 0};
    TArray<HGrTexture> m_satTextures;
    GmMapRect m_mapRect = {0, 0, 0, 0};
    float m_amount = 1;
    float m_markerScale = 1;
    BatchProc m_batchProc = nullptr;
    void* m_batchArg = nullptr;
};

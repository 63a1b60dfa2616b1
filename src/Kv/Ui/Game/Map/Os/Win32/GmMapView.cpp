/*
 * Builds the fixed layers once in the constructor, then each frame recolours, orders and draws
 * them. Setters take map pixels, where y grows downward, while geometry lives in view space with y
 * negated. Update advances one clock that drives chunk streaming, cloud scrolling and marker spin.
 * Render turns detail amount and transparency into layer colours and queues models in
 * m_renderList, with m_batchStarts marking where each batch begins. It also leaves a marker index
 * and alpha behind for RenderMarker, which therefore has to run after it.
 */
#include "Kv/Ui/Game/Map/Os/Win32/GmMapView.h"

#include "Kv/AgentView/AvTrail.h"
#include "Kv/Ui/Game/Map/MpExploredLayer.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t GM_MAP_VIEW_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
constexpr float GM_MAP_VIEW_CHUNK_PIXELS = 512.0f;
constexpr float GM_MAP_VIEW_TWO_PI = 6.28318530718f;
constexpr float GM_MAP_VIEW_MARKER_FADE = 36.0f;
constexpr float GM_MAP_VIEW_MARKER_PIXELS = 24.0f;
constexpr float GM_MAP_VIEW_FOOTPRINT_HALF = 4.0f;
constexpr uint32_t GM_MAP_VIEW_LIST_GROWTH = 64;
// Two triangles sharing the edge 1-2, so the four vertices must come in strip order: both ends of
// one side first, then both ends of the opposite side.
const uint16_t GM_MAP_VIEW_QUAD_INDICES[6] = {0, 1, 2, 2, 1, 3};

// Floors and clamps to 0..255, so callers may pass products that go out of range: 127.5 gives 127
// and -40 gives 0.
uint32_t IMvByte(float v) {
    return uint32_t(std::clamp(std::floor(v), 0.0f, 255.0f));
}
// White with the given alpha. The value must already fit a byte, or the shift drops its high bits.
uint32_t IMvAlphaColor(uint32_t a) {
    return (a << 24) | 0xFFFFFF;
}
// Copies one byte into all four channels, so 0x80 becomes 0x80808080. Above 255 the copies would
// carry into each other.
uint32_t IMvGreyColor(uint32_t a) {
    return a * 0x01010101u;
}
// Negating y reverses the order of the edges, so y0 and y1 also swap to keep y0 the smaller one:
// {0, 100, 50, 300} becomes {0, -300, 50, -100}.
Rect2f IMvViewRect(const Rect2f& r) {
    return {r.x0, -r.y1, r.x1, -r.y0};
}
bool IMvFileExists(const char16_t* name) {
    HFile file = FileOpen(name, FILE_OPEN_READ, nullptr);
    if (file)
        HandleClose(file);
    return file != nullptr;
}
// An infinite coordinate means "no position"; the constructor and ClearMarkers store INFINITY for
// exactly this test.
bool IMvPresent(const Coord2f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Pairs layer i with texture transform i, which is what lets the two layers of m_cloudA scroll
// separately. The transform table has two entries, so layers must not exceed 2.
HGrMaterial IMvMaterial(uint32_t layers, const HGrTexture textures[], const uint32_t ops[],
                        const uint32_t params[], uint32_t sort) {
    const int32_t transforms[2] = {0, 1};
    return GrMaterialCreate(layers, textures, ops, params, nullptr, transforms,
                            GM_MAP_VIEW_MATERIAL_FLAGS, sort);
}

HGrTexture IMvArt(uint32_t file) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(file, path);
    return GrTextureCreateFromFile(path, GM_MAP_VIEW_ART_FLAGS);
}

// Accepts a geoset or a dynaset, since both travel as HHandle. The caller still closes the
// geometry and material handles it passed in.
HGrModel IMvModel(HHandle geometry, HGrMaterial material) {
    const HHandle geo[1] = {geometry};
    const HHandle mat[1] = {material};
    HGrModel model = GrModelCreate(1, geo, mat, nullptr, nullptr);
    IGrModelResetWorldTransform(IGrModelFromHandle(model), 0);
    return model;
}

void IMvSetIdentityTexture(HGrModel model, uint32_t index) {
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrModelSetTextureTransform(model, index);
}

// Builds the matrix in the shared texture transform and then stores it on the model, so the store
// must come last. The shift is counted in texture repeats and is not multiplied by the scale.
void IMvSetScrollTexture(HGrModel model, uint32_t index, float shift, float scale) {
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-shift, shift, 0});
    GrTransformScale(GR_TRANSFORM_TEXTURE, scale);
    GrModelSetTextureTransform(model, index);
}

// Has the BatchProc signature, so Render and RenderMarker can call it and a test hook through the
// same pointer; the first argument is unused.
void IMvDrawBatch(void*, uint32_t count, const HGrModel models[]) {
    GrDeviceRenderModels(nullptr, count, models, 0);
}

} // namespace

// Eight quads over the vertices of GmMapBorderVertices. The first four are the fading strips at
// left, right, top and bottom inside the inner rectangle; the last four fill the space between the
// inner and outer rectangles. Changing the vertex order there means changing this table too.
const uint16_t GM_MAP_BORDER_INDICES[GM_MAP_VIEW_BORDER_INDICES] = {
    0,  1, 3, 0,  3, 2,  4,  5,  7, 4, 7,  6, 0,  5,  9, 0,  9, 8, 10, 11, 7,  10, 7, 2,
    12, 0, 2, 12, 2, 14, 13, 15, 5, 5, 15, 7, 12, 13, 5, 12, 5, 0, 14, 2,  15, 2,  7, 15};

HGrModel GmMapBuildTileGrid(const Rect2f& rect, uint32_t cols, uint32_t rows, Coord2u texels,
                            uint32_t overlap, const HGrMaterial materials[]) {
    const uint32_t count = cols * rows;
    TArray<HHandle> geosets, mats;
    geosets.SetCount(count);
    mats.SetCount(count);
    // View units per texel, taken from the width and used for the height as well, so texels stay
    // square.
    const float texel = (rect.x1 - rect.x0) / float(texels.x * cols);
    // With overlap 1 each tile advances one texel less than its size. Two 512-texel columns over
    // 1024 units give a step of 511, so the grid ends at 1022, short of the rectangle's edge.
    const float w = float(texels.x - overlap) * texel, h = float(texels.y - overlap) * texel;
    // Half a texel, so the quad's edges sample texel centres. With overlap 1, the last centre of
    // one tile then falls exactly on the first centre of its neighbour and no seam shows.
    const float u0 = 0.5f / float(texels.x), v0 = 0.5f / float(texels.y);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            const float left = rect.x0 + float(c) * w, top = rect.y1 - float(r) * h;
            const GmMapViewVertex v[4] = {{left, top, 0, u0, v0},
                                          {left, top - h, 0, u0, 1 - v0},
                                          {left + w, top, 0, 1 - u0, v0},
                                          {left + w, top - h, 0, 1 - u0, 1 - v0}};
            geosets[r * cols + c] =
                GrGeosetCreate(4, GM_MAP_VIEW_FVF, v, 6, GM_MAP_VIEW_QUAD_INDICES, 0);
            mats[r * cols + c] = materials[r * cols + c];
        }
    }
    HGrModel model = GrModelCreate(count, geosets.Ptr(), mats.Ptr(), nullptr, nullptr);
    IGrModelResetWorldTransform(IGrModelFromHandle(model), 0);
    // Only the geosets made here are closed; the material handles stay with the caller, who closes
    // them after this returns.
    for (HHandle g : geosets)
        HandleClose(g);
    return model;
}

void GmMapBorderVertices(const Rect2f& in, float w, const Rect2f& o,
                         GmMapViewVertex v[GM_MAP_VIEW_BORDER_VERTICES]) {
    // Centres of the first and last texel of the 32-texel ramp that IRebuildBorder creates. The
    // ramp runs from 255 in row 0 to 0 in row 31, so op is the full end and cl the faded one.
    const float op = 0.5f / 32, cl = 31.5f / 32;
    // Strips fade from op at the inner rectangle's edge to cl at w further in. The outer corners
    // also use op, so the area outside the inner rectangle has full strength throughout.
    const float L = in.x0, B = in.y0, R = in.x1, T = in.y1;
    const struct {
        float x, y, t;
    } p[GM_MAP_VIEW_BORDER_VERTICES] = {
        {L, T, op},       {L + w, T, cl},   {L, B, op},       {L + w, B, cl},
        {R - w, T, cl},   {R, T, op},       {R - w, B, cl},   {R, B, op},
        {L, T - w, cl},   {R, T - w, cl},   {L, B + w, cl},   {R, B + w, cl},
        {o.x0, o.y1, op}, {o.x1, o.y1, op}, {o.x0, o.y0, op}, {o.x1, o.y0, op}};
    for (uint32_t i = 0; i < GM_MAP_VIEW_BORDER_VERTICES; ++i)
        v[i] = {p[i].x, p[i].y, 0, p[i].t, p[i].t};
}

GmMapView::GmMapView(uint32_t world, uint32_t flags, GmMapChunkFileProc chunkFileProc)
    : m_world(world), m_flags(flags), m_data(ConstWorldGetData(world)) {
    ASSERT_MSG(world < GM_MAP_WORLDS, "world < GM_MAP_WORLDS");
    m_parchCols = m_data->parchmentCX;
    m_parchRows = m_data->parchmentCY;
    m_satCols = m_data->satelliteCX;
    m_satRows = m_data->satelliteCY;
    m_chunkCols = m_data->chunkCX;
    m_chunkRows = m_data->chunkCY;
    // One satellite texel covers 8 map pixels. With 32 chunk columns and 8 tile columns this gives
    // 32 * 512 / 8 / 8 = 256 texels per tile. Zero columns give 0 instead of a division by zero.
    m_satTile = m_satCols ? (m_chunkCols * 512 / 8) / m_satCols : 0;

    m_chunks = new GmMapChunkCache(world, chunkFileProc);
    m_frontierOwner = new GmMapFrontierOwner;
    m_frontierOwner->Init(world);

    // Both markers start absent; their quads are created further down.
    m_markers[0] = m_markers[1] = {{INFINITY, INFINITY}, 0, nullptr};
    // Both rectangles start equal. m_worldBounds sets the border's inner edge, while m_borderRect
    // is its outer edge and grows with the visible area. IRebuildBorder below reads both.
    m_worldBounds = m_borderRect = IMvViewRect(
        {float(m_data->left), float(m_data->top), float(m_data->right), float(m_data->bottom)});
    m_renderList.SetAlloc(GM_MAP_VIEW_LIST_GROWTH, 0);
    m_batchStarts.SetAlloc(GM_MAP_VIEW_LIST_GROWTH, 0);

    if (flags & GM_MAP_VIEW_FLAG_CLOUDS) {
        const uint32_t a[2] = {GM_MAP_ART_CLOUD_A0, GM_MAP_ART_CLOUD_A1};
        m_cloudA = IChunkAreaQuad(2, a, 7);
        const uint32_t b[1] = {GM_MAP_ART_CLOUD_B};
        m_cloudB = IChunkAreaQuad(1, b, 15);
    }
    const uint32_t overlay[1] = {GM_MAP_ART_OVERLAY};
    m_overlay = IChunkAreaQuad(1, overlay, 15);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    // u runs from 0 to 1 across the whole chunk area, so the scale is the number of repeats. On a
    // square map of 8 by 8 chunks that is 4096 / 192, about 21.3, or one repeat per 192 map
    // pixels.
    GrTransformScale(GR_TRANSFORM_TEXTURE,
                     float(std::min(m_chunkCols, m_chunkRows)) * GM_MAP_VIEW_CHUNK_PIXELS / 192.0f);
    GrModelSetTextureTransform(m_overlay, 0);

    IRebuildBorder();
    IBuildParchment();
    IBuildSatellite();
    m_frontierOwner->CollectModels(&m_frontierModels);

    m_footprintDynaset = GrDynasetCreate(GM_MAP_VIEW_FVF, 0);
    {
        HGrTexture texture = IMvArt(GM_MAP_ART_FOOTPRINT);
        const uint32_t op = 7, param = 402;
        HGrMaterial material = IMvMaterial(1, &texture, &op, &param, 15);
        m_footprintModel = IMvModel(m_footprintDynaset, material);
        GrModelSetRenderGroup(m_footprintModel, GM_MAP_VIEW_RENDER_GROUP);
        HandleClose(material);
        HandleClose(texture);
    }
    {
        HGrTexture texture = IMvArt(GM_MAP_ART_MARKER);
        const uint32_t op = 7, param = 2458;
        HGrMaterial material = IMvMaterial(1, &texture, &op, &param, 0);
        // A unit quad centred on the origin, so RenderMarker's scale is directly its size in map
        // pixels and its rotation turns it about its middle.
        const GmMapViewVertex v[4] = {{-0.5f, -0.5f, 0, 0, 1},
                                      {-0.5f, 0.5f, 0, 0, 0},
                                      {0.5f, -0.5f, 0, 1, 1},
                                      {0.5f, 0.5f, 0, 1, 0}};
        HGrGeoset geoset = GrGeosetCreate(4, GM_MAP_VIEW_FVF, v, 6, GM_MAP_VIEW_QUAD_INDICES, 0);
        // Both markers share one geoset and material. Only their world and texture transforms,
        // colour and visibility differ, and those are kept per model.
        for (GmMapMarker& marker : m_markers) {
            marker.quad = IMvModel(geoset, material);
            GrModelSetVisible(marker.quad, 0);
            GrModelSetRenderGroup(marker.quad, GM_MAP_VIEW_RENDER_GROUP);
            IMvSetIdentityTexture(marker.quad, 0);
        }
        HandleClose(geoset);
        HandleClose(material);
        HandleClose(texture);
    }
    // Render reads a batch as the span between two neighbouring entries, so the list has to start
    // with 0 before anything is queued.
    m_batchStarts.Add(0u);
    // A zero step gives the clouds their first texture transforms. It requests no chunks, because
    // the window is still 0 by 0.
    Update(0);
}

GmMapView::~GmMapView() {
    // The view holds the handles that CollectModels delivered and closes them itself, before the
    // owner is deleted.
    ICloseFrontierModels();
    for (HGrModel m : {m_cloudA, m_cloudB, m_overlay, m_border, m_parchment, m_satellite,
                       m_footprintModel, m_markers[0].quad, m_markers[1].quad})
        HandleCloseIfValid(m);
    HandleCloseIfValid(m_borderGeoset);
    HandleCloseIfValid(m_footprintDynaset);
    for (HGrTexture t : m_satTextures)
        HandleCloseIfValid(t);
    delete m_frontierOwner;
    delete m_chunks;
}

// One quad over the whole chunk area, with its top left corner at the view origin and y running
// down to -h. At most two layers fit the local arrays, and all layers use the same op.
HGrModel GmMapView::IChunkAreaQuad(uint32_t layerCount, const uint32_t files[], uint32_t op) {
    const float w = float(m_chunkCols) * GM_MAP_VIEW_CHUNK_PIXELS;
    const float h = float(m_chunkRows) * GM_MAP_VIEW_CHUNK_PIXELS;
    // Scales v by the map's aspect so the texture isn't stretched: 8 columns by 4 rows give vMax
    // 0.5.
    const float vMax = m_chunkCols ? float(m_chunkRows) / float(m_chunkCols) : 0;
    const GmMapViewVertex v[4] = {
        {0, -h, 0, 0, vMax}, {0, 0, 0, 0, 0}, {w, -h, 0, 1, vMax}, {w, 0, 0, 1, 0}};
    HGrTexture textures[2] = {};
    const uint32_t ops[2] = {op, op}, params[2] = {3610, 3610};
    for (uint32_t i = 0; i < layerCount; ++i)
        textures[i] = IMvArt(files[i]);
    HGrMaterial material = IMvMaterial(layerCount, textures, ops, params, 0);
    HGrGeoset geoset = GrGeosetCreate(4, GM_MAP_VIEW_FVF, v, 6, GM_MAP_VIEW_QUAD_INDICES, 0);
    HGrModel model = IMvModel(geoset, material);
    HandleClose(geoset);
    HandleClose(material);
    for (uint32_t i = 0; i < layerCount; ++i)
        HandleCloseIfValid(textures[i]);
    return model;
}

// The fade strip is 85 wide if the current world bounds overlap the world data's own rectangle
// with a positive area, otherwise 16. Rectangles that merely touch count as not overlapping. Both
// are compared in view space.
float GmMapView::BorderFade() const {
    const Rect2f d = IMvViewRect(
        {float(m_data->left), float(m_data->top), float(m_data->right), float(m_data->bottom)});
    const float ox = std::min(m_worldBounds.x1, d.x1) - std::max(m_worldBounds.x0, d.x0);
    const float oy = std::min(m_worldBounds.y1, d.y1) - std::max(m_worldBounds.y0, d.y0);
    return ox > 0 && oy > 0 ? 85.0f : 16.0f;
}

void GmMapView::IRebuildBorder() {
    // The inner edge moves in by 4 for each parchment tile beyond the first along the longer side;
    // 4 by 3 tiles give 12.
    const float inset = 4.0f * float(std::max(m_parchCols, m_parchRows) - 1);
    const Rect2f inner = {m_worldBounds.x0 + inset, m_worldBounds.y0 + inset,
                          m_worldBounds.x1 - inset, m_worldBounds.y1 - inset};
    GmMapViewVertex v[GM_MAP_VIEW_BORDER_VERTICES];
    GmMapBorderVertices(inner, BorderFade(), m_borderRect, v);
    HGrGeoset geoset = GrGeosetCreate(GM_MAP_VIEW_BORDER_VERTICES, GM_MAP_VIEW_FVF, v,
                                      GM_MAP_VIEW_BORDER_INDICES, GM_MAP_BORDER_INDICES, 0);
    // Later calls only swap the geometry, so the model handle, its material and the ramp texture
    // survive every rebuild.
    if (m_border) {
        GrModelSetSubmodelGeometry(m_border, 0, geoset);
    } else {
        uint8_t ramp[GM_MAP_VIEW_RAMP_TEXELS * GM_MAP_VIEW_RAMP_TEXELS];
        for (uint32_t i = 0; i < GM_MAP_VIEW_RAMP_TEXELS; ++i)
            std::fill_n(ramp + i * GM_MAP_VIEW_RAMP_TEXELS, GM_MAP_VIEW_RAMP_TEXELS,
                        uint8_t(255 - 255 * i / 31));
        uint8_t* levels[1] = {ramp};
        HGrTexture texture = GrTextureCreate(
            levels, GR_FORMAT_L_8, {GM_MAP_VIEW_RAMP_TEXELS, GM_MAP_VIEW_RAMP_TEXELS}, 1, 0);
        const uint32_t op = 15, param = 154;
        HGrMaterial material = IMvMaterial(1, &texture, &op, &param, 15);
        m_border = IMvModel(geoset, material);
        HandleClose(material);
        HandleClose(texture);
    }
    // The old geoset handle is closed only after the model has its replacement; the new one is
    // kept until the next rebuild or the destructor.
    HandleCloseIfValid(m_borderGeoset);
    m_borderGeoset = geoset;
}

void GmMapView::IBuildParchment() {
    const uint32_t count = m_parchCols * m_parchRows;
    TArray<HGrMaterial> materials;
    materials.SetCount(count);
    HGrTexture black = nullptr;
    for (uint32_t r = 0; r < m_parchRows; ++r) {
        for (uint32_t c = 0; c < m_parchCols; ++c) {
            const char16_t* name = ConstWorldMapGetParchmentFile(m_world, {c, r});
            HGrTexture texture;
            if (name && IMvFileExists(name)) {
                texture = GrTextureCreateFromFile(name, GM_MAP_VIEW_PARCHMENT_FLAGS);
            } else {
                // The black texture is made at the first missing tile and reused, so the error is
                // logged once per build, naming that tile only.
                if (!black) {
                    LogMsg(LOG_ERROR,
                           "GmMapView: world %u parchment tile (%u, %u) has no file; black tiles",
                           m_world, c, r);
                    uint32_t texels[16];
                    std::fill_n(texels, 16, 0xFF000000u);
                    uint8_t* levels[1] = {reinterpret_cast<uint8_t*>(texels)};
                    black = GrTextureCreate(levels, GR_FORMAT_ARGB_8888, {4, 4}, 1, 0);
                }
                // Each tile gets its own handle, so the close below is the same for loaded and
                // black tiles.
                texture = GrTextureDuplicate(black);
            }
            const uint32_t op = 7, param = 410;
            materials[r * m_parchCols + c] = IMvMaterial(1, &texture, &op, &param, 0);
            HandleClose(texture);
        }
    }
    HandleCloseIfValid(black);
    const Rect2f area = {0, -float(m_chunkRows) * GM_MAP_VIEW_CHUNK_PIXELS,
                         float(m_chunkCols) * GM_MAP_VIEW_CHUNK_PIXELS, 0};
    m_parchment = GmMapBuildTileGrid(area, m_parchCols, m_parchRows,
                                     {GM_MAP_VIEW_PARCHMENT_TEXELS, GM_MAP_VIEW_PARCHMENT_TEXELS},
                                     1, materials.Ptr());
    for (HGrMaterial m : materials)
        HandleClose(m);
}

void GmMapView::IBuildSatellite() {
    const uint32_t count = m_satCols * m_satRows;
    m_satTextures.SetCount(count);
    TArray<HGrMaterial> materials;
    materials.SetCount(count);
    bool logged = false;
    for (uint32_t r = 0; r < m_satRows; ++r) {
        for (uint32_t c = 0; c < m_satCols; ++c) {
            // The tile starts blank and the file's picture is copied in. The texture stays in
            // m_satTextures because its alpha is rewritten whenever the explored area changes; the
            // destructor closes it.
            HGrTexture texture = GrTextureCreateBlank(GR_FORMAT_DXT3, {m_satTile, m_satTile}, 1,
                                                      GM_MAP_VIEW_SATELLITE_FLAGS);
            const char16_t* name = ConstWorldMapGetSatelliteFile(m_world, {c, r});
            // A file the archive lacks would copy the loader's placeholder over the tile.
            HGrTexture file = name && IMvFileExists(name)
                                  ? GrTextureCreateFromFile(name, GM_MAP_VIEW_SATELLITE_FILE_FLAGS)
                                  : nullptr;
            if (file) {
                GrTextureCopy(texture, {0, 0}, file, 0);
                HandleClose(file);
            } else if (!logged) {
                logged = true;
                LogMsg(LOG_ERROR, "GmMapView: world %u satellite tile (%u, %u) has no file",
                       m_world, c, r);
            }
            m_satTextures[r * m_satCols + c] = texture;
            const uint32_t op = 7, param = 410;
            materials[r * m_satCols + c] = IMvMaterial(1, &texture, &op, &param, 0);
        }
    }
    if (count) {
        // Sets the alpha of every tile from the explored bits once, over the full texel range;
        // OnExploredChanged later updates only the parts that changed.
        const GmMapSatellite satellite = {m_satTextures.Ptr(), m_satCols, m_satRows, m_satTile};
        GmMapSatelliteUpdateAlpha(satellite, GmMapExploredBitsGet(),
                                  {0, 0, m_satCols * m_satTile, m_satRows * m_satTile});
    }
    const Rect2f area = {0, -float(m_chunkRows) * GM_MAP_VIEW_CHUNK_PIXELS,
                         float(m_chunkCols) * GM_MAP_VIEW_CHUNK_PIXELS, 0};
    m_satellite =
        GmMapBuildTileGrid(area, m_satCols, m_satRows, {m_satTile, m_satTile}, 0, materials.Ptr());
    for (HGrMaterial m : materials)
        HandleClose(m);
}

// Clips the window to the map and requests the chunks in it. With first chunk -1, 3 columns and a
// map 8 wide, the range is 0 to 2, end excluded.
void GmMapView::IRequestChunks() {
    if (!m_windowCols || !m_windowRows)
        return;
    const int64_t x0 = std::max<int64_t>(m_firstChunkX, 0);
    const int64_t y0 = std::max<int64_t>(m_firstChunkY, 0);
    // The 64-bit sum matters: a negative int32_t added to a uint32_t would turn into a huge
    // unsigned number.
    const int64_t x1 = std::max<int64_t>(int64_t(m_firstChunkX) + m_windowCols, x0);
    const int64_t y1 = std::max<int64_t>(int64_t(m_firstChunkY) + m_windowRows, y0);
    m_chunkWindow = {uint32_t(x0), uint32_t(y0), uint32_t(std::min<int64_t>(x1, m_chunkCols)),
                     uint32_t(std::min<int64_t>(y1, m_chunkRows))};
    // A window wholly beyond the right edge comes out reversed. First chunk 10 with 3 columns on a
    // map 8 wide gives x0 = 10 and x1 = 8, so x1 is raised to 10 and the range is empty.
    if (m_chunkWindow.x1 < m_chunkWindow.x0)
        m_chunkWindow.x1 = m_chunkWindow.x0;
    if (m_chunkWindow.y1 < m_chunkWindow.y0)
        m_chunkWindow.y1 = m_chunkWindow.y0;
    m_chunks->RequestVisibleChunks(m_chunkWindow, m_elapsed, &m_firstRequest);
}

// Moves the clock, then ticks, requests and evicts in that order. The request and Evict get the
// same time, so the cache knows the current window before it drops anything.
void GmMapView::Update(float dt) {
    m_elapsed += dt;
    m_chunks->Tick(dt);
    IRequestChunks();
    m_chunks->Evict(m_elapsed);
    if (m_flags & GM_MAP_VIEW_FLAG_CLOUDS) {
        const float s =
            float(std::min(m_chunkCols, m_chunkRows)) * GM_MAP_VIEW_CHUNK_PIXELS / 6144.0f;
        const float t = m_elapsed;
        // A shift of 0.01 per second moves one repeat in 100 seconds. Layer 1 of m_cloudA runs at
        // half that speed and 1.5 times the scale, so its two layers drift apart.
        IMvSetScrollTexture(m_cloudA, 0, 0.01f * t, s);
        IMvSetScrollTexture(m_cloudB, 0, 0.01f * t, 3 * s);
        IMvSetScrollTexture(m_cloudA, 1, 0.005f * t, 1.5f * s);
    }
    // Only marker 1 spins, one turn in 16 seconds, and its angle is wrapped back to 0 or above.
    // While it is absent the angle stands still.
    GmMapMarker& spin = m_markers[1];
    if (IMvPresent(spin.pos)) {
        spin.angle -= dt * GM_MAP_VIEW_TWO_PI / 16.0f;
        while (spin.angle < 0)
            spin.angle += GM_MAP_VIEW_TWO_PI;
    }
}

void GmMapView::ISatellitePass(float f) {
    // At full strength there was no chunk pass before this one, so the parchment has to be queued
    // here as the backdrop. In a blend IChunkPass has already queued it.
    if (f == 1.0f) {
        IAppend(m_parchment);
        IEndBatch();
    }
    const uint32_t a = IMvByte(m_transparency * 255 * f);
    GrModelSetColor(m_satellite, IMvAlphaColor(a));
    IAppend(m_satellite);
    IEndBatch();
    // While blending, this pass runs after IChunkPass and overrides its choice, so marker 0 can be
    // drawn only at detail amount 1.
    m_markerIndex = 1;
    m_markerAlpha = a;
}

void GmMapView::IChunkPass(float f) {
    IAppend(m_parchment);
    IEndBatch();
    const float q = m_transparency * f;
    for (uint32_t r = 0; r < m_windowRows; ++r) {
        for (uint32_t c = 0; c < m_windowCols; ++c) {
            const int64_t x = int64_t(m_firstChunkX) + c, y = int64_t(m_firstChunkY) + r;
            // The window may hang over the map's edge, and Find takes unsigned coordinates, so
            // cells outside are skipped first.
            if (x < 0 || y < 0 || x >= int64_t(m_chunkCols) || y >= int64_t(m_chunkRows))
                continue;
            GmMapChunk* chunk = m_chunks->Find(uint32_t(x), uint32_t(y));
            if (!chunk || !chunk->model)
                continue;
            float alpha = q;
            // A positive fade dims the chunk: 0.1 leaves 60 percent, and from 0.25 up nothing
            // remains, as IMvByte clamps negative values to 0.
            if (chunk->fade > 0)
                alpha *= 1 - 4 * chunk->fade;
            GrModelSetColor(chunk->model, IMvAlphaColor(IMvByte(255 * alpha)));
            IAppend(chunk->model);
        }
    }
    IEndBatch();
    m_markerIndex = IMvPresent(m_markers[0].pos) ? 0 : 1;
    m_markerAlpha = IMvByte(m_transparency * 255 * f);
}

void GmMapView::Render() {
    IUpdateFootprints();
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    // Moves the visible rectangle's bottom left corner to the origin. For {100, 200, 900, 800},
    // map point (100, 800) has view y -800 and lands at (0, 0), matching the projection's 800 by
    // 600 area.
    GrTransformTranslate(GR_TRANSFORM_VIEW, {-m_visible.x0, m_visible.y1, 0});
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION,
                     {0, 0, m_visible.x1 - m_visible.x0, m_visible.y1 - m_visible.y0}, 1);
    const uint32_t a0 = IMvByte(m_transparency * 255);
    GrModelSetColor(m_parchment, IMvAlphaColor(a0));
    const float A = m_amount;
    if (A == 0) {
        ISatellitePass(1);
    } else {
        // The fourth root brings chunks in early: at amount 0.0625 they already have half
        // strength, while the satellite layer drawn over them has 0.9375.
        IChunkPass(std::pow(A, 0.25f));
        if (A < 1)
            ISatellitePass(1 - A);
    }
    for (HGrModel m : m_frontierModels) {
        GrModelSetColor(m, IMvAlphaColor(a0));
        IAppend(m);
    }
    IEndBatch();
    const uint32_t linear = IMvByte(A * 255 * m_transparency);
    GrModelSetColor(m_overlay, IMvGreyColor(linear));
    IAppend(m_overlay);
    IEndBatch();
    if (m_flags & GM_MAP_VIEW_FLAG_CLOUDS) {
        // Full strength up to amount 0.75, half at 0.85 and gone from 0.95. m_cloudB does the
        // opposite and grows in step with the amount.
        const float c = std::clamp(1 - (A - 0.75f) / 0.2f, 0.0f, 1.0f);
        GrModelSetColor(m_cloudA, IMvAlphaColor(IMvByte(c * 255 * m_transparency)));
        GrModelSetColor(m_cloudB, IMvGreyColor(linear));
        IAppend(m_cloudB);
        IAppend(m_cloudA);
    }
    if (m_footprintsShown) {
        GrModelSetColor(m_footprintModel, IMvGreyColor(linear));
        IAppend(m_footprintModel);
    }
    GrModelSetColor(m_border, IMvGreyColor(a0));
    IAppend(m_border);
    IEndBatch();

    // The whole list is handed over once, before the batches, which are slices of that same list
    // in queue order.
    GrModelSetFrustumList(m_renderList.Count(), m_renderList.Ptr());
    BatchProc draw = m_batchProc ? m_batchProc : IMvDrawBatch;
    for (uint32_t b = 0; b + 1 < m_batchStarts.Count(); ++b) {
        const uint32_t start = m_batchStarts[b], end = m_batchStarts[b + 1];
        // Batches can be empty, for example when no chunk has a model yet.
        if (end > start)
            draw(m_batchArg, end - start, m_renderList.Ptr() + start);
    }
    // Empties both lists for the next frame and puts the leading 0 back, the same state the
    // constructor leaves.
    m_renderList.SetCount(m_renderList.Count() > GM_MAP_VIEW_LIST_GROWTH ? m_renderList.Count()
                                                                         : GM_MAP_VIEW_LIST_GROWTH,
                          0);
    m_batchStarts.SetCount(GM_MAP_VIEW_LIST_GROWTH, 0);
    m_batchStarts.Add(0u);
}

// Draws the one marker that Render selected, using the alpha, view and projection that Render left
// set.
void GmMapView::RenderMarker() {
    GmMapMarker& marker = m_markers[m_markerIndex];
    if (!IMvPresent(marker.pos))
        return;
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {marker.pos.x, -marker.pos.y, 0});
    GrTransformScale(GR_TRANSFORM_WORLD, m_markerScale * GM_MAP_VIEW_MARKER_PIXELS);
    GrTransformRotate(GR_TRANSFORM_WORLD, marker.angle, {0, 0, -1});
    GrModelSetWorldTransform(marker.quad, 0);
    uint32_t alpha = m_markerAlpha;
    // With only chunks showing, the marker fades out as it nears the focus point and is invisible
    // right on it. The squared distance is tested first, so the root is needed only inside the
    // 36-pixel radius.
    if (m_amount == 1.0f) {
        const float dx = marker.pos.x - m_focus.x, dy = marker.pos.y - m_focus.y;
        float d = dx * dx + dy * dy;
        if (d <= GM_MAP_VIEW_MARKER_FADE * GM_MAP_VIEW_MARKER_FADE) {
            if (d > 0)
                MathFastSqrt(d);
            alpha = IMvByte(float(alpha) * d / GM_MAP_VIEW_MARKER_FADE);
        }
    }
    GrModelSetColor(marker.quad, IMvAlphaColor(alpha));
    GrModelSetFrustumList(1, &marker.quad);
    (m_batchProc ? m_batchProc : IMvDrawBatch)(m_batchArg, 1, &marker.quad);
}

void GmMapView::SetChunkWindow(const Rect2f& rect) {
    const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    // The tolerance keeps rounding noise during panning from changing the chunk counts.
    if (std::fabs(w - m_windowSize.x) > 0.01f || std::fabs(h - m_windowSize.y) > 0.01f) {
        m_windowSize = {w, h};
        // The extra column covers a window that isn't aligned to chunks: 1024 pixels starting at x
        // = 100 touch chunks 0, 1 and 2, although 1024 / 512 is 2.
        m_windowCols = uint32_t(std::ceil(w / GM_MAP_VIEW_CHUNK_PIXELS)) + 1;
        m_windowRows = uint32_t(std::ceil(h / GM_MAP_VIEW_CHUNK_PIXELS)) + 1;
    }
    // floor, not truncation, so x0 = -10 gives chunk -1. IRequestChunks clips it later.
    m_firstChunkX = int32_t(std::floor(rect.x0 / GM_MAP_VIEW_CHUNK_PIXELS));
    m_firstChunkY = int32_t(std::floor(rect.y0 / GM_MAP_VIEW_CHUNK_PIXELS));
    IRequestChunks();
}

void GmMapView::SetVisibleRect(const Rect2f& rect) {
    m_visible = rect;
    const Rect2f v = IMvViewRect(rect);
    // The outer edge only ever grows here, so the border keeps covering all that has been visible
    // since SetWorldBounds last reset it, and geometry is rebuilt only when the union gets larger.
    const Rect2f u = {std::min(m_borderRect.x0, v.x0), std::min(m_borderRect.y0, v.y0),
                      std::max(m_borderRect.x1, v.x1), std::max(m_borderRect.y1, v.y1)};
    if (u.x0 != m_borderRect.x0 || u.y0 != m_borderRect.y0 || u.x1 != m_borderRect.x1 ||
        u.y1 != m_borderRect.y1) {
        m_borderRect = u;
        if (m_border)
            IRebuildBorder();
    }
}

void GmMapView::SetWorldBounds(const Rect2f& rect) {
    const Rect2f v = IMvViewRect(rect);
    if (v.x0 == m_worldBounds.x0 && v.y0 == m_worldBounds.y0 && v.x1 == m_worldBounds.x1 &&
        v.y1 == m_worldBounds.y1)
        return;
    // Resets the outer edge as well, dropping the growth collected by SetVisibleRect.
    m_worldBounds = m_borderRect = v;
    if (m_border)
        IRebuildBorder();
}

void GmMapView::SetMapRect(const GmMapRect& rect) {
    m_mapRect = rect;
}

void GmMapView::SetDetailAmount(float amount) {
    ASSERT_MSG(amount >= 0.0f && amount <= 1.0f, "amount >= 0.0f && amount <= 1.0f");
    // The clamp keeps Render's cases valid: 0 shows satellite only, 1 shows chunks only, and
    // values between blend the two.
    m_amount = std::clamp(amount, 0.0f, 1.0f);
}

// Works as an opacity: 1 is fully visible and 0 hides everything. The field starts at 0, so the
// map stays invisible until this is called.
void GmMapView::SetTransparency(float t) {
    ASSERT_MSG(t >= 0.0f && t <= 1.0f, "m_transparency >= 0.0f && m_transparency <= 1.0f");
    m_transparency = std::clamp(t, 0.0f, 1.0f);
}

void GmMapView::SetFocusPoint(const Coord2f& point) {
    // A focus of (0, 0) stands for "not set yet". Marker 0's angle depends on the focus, so the
    // first real point runs SetMarkers again with the stored positions; later moves leave the
    // angle alone.
    const bool unset = m_focus.x == 0 && m_focus.y == 0;
    m_focus = point;
    if (unset)
        SetMarkers(m_markerId, m_markers[0].pos, m_markers[1].pos);
}

// Computes marker 0's angle from m_mapRect and m_focus, so both should be set before. An absent
// position or an empty map rectangle leaves that angle at 0. Marker 1's angle is not touched,
// since Update owns it.
void GmMapView::SetMarkers(int32_t id, const Coord2f& p0, const Coord2f& p1) {
    m_markerId = id;
    m_markers[0].pos = p0;
    m_markers[1].pos = p1;
    m_markers[0].angle = 0;
    const GmMapRect& r = m_mapRect;
    if (IMvPresent(p0) && r.x0 < r.x1 && r.y0 < r.y1) {
        const Coord2f t = {p0.x - (float(r.x0) + float(r.x1)) / 2,
                           p0.y - (float(r.y0) + float(r.y1)) / 2};
        const Coord2f d = {p0.x - m_focus.x, p0.y - m_focus.y};
        // Points away from the map rectangle's centre, unless that runs against the direction from
        // the focus to the marker. With centre (100, 100), marker (100, 150) and focus (100, 200),
        // t is (0, 50) and d is (0, -50); the product is negative, so d wins and the angle is a
        // quarter turn.
        const Coord2f v = t.x * d.x + t.y * d.y >= 0 ? t : d;
        m_markers[0].angle = std::atan2(-v.y, v.x);
    }
    for (uint32_t i = 0; i < 2; ++i) {
        GmMapMarker& marker = m_markers[i];
        if (!IMvPresent(marker.pos)) {
            GrModelSetVisible(marker.quad, 0);
            continue;
        }
        GrModelSetVisible(marker.quad, 1);
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        // The two markers share one texture: u is halved, and marker 0 reads the right half while
        // marker 1 reads the left.
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {i ? 0.0f : 0.5f, 0, 0});
        GrTransformScaleXyz(GR_TRANSFORM_TEXTURE, {0.5f, 1, 1});
        GrModelSetTextureTransform(marker.quad, 0);
    }
}

void GmMapView::ClearMarkers() {
    SetMarkers(-1, {INFINITY, INFINITY}, {INFINITY, INFINITY});
}

// Rebuilds the footprint quads only when the focus enters another trail cell; otherwise the
// geometry from the last rebuild is drawn again.
void GmMapView::IUpdateFootprints() {
    if (!m_footprintsShown)
        return;
    uint32_t cols = 0, rows = 0;
    const uint16_t* grid = AvGetTrailGrid(&cols, &rows);
    if (!grid || !cols || !rows) {
        if (m_footprints.Count() || m_footCellX != ~0u) {
            m_footprints.SetCount(m_footprints.Count(), 0);
            // Forgetting the cell forces a rebuild as soon as a grid is available again.
            m_footCellX = m_footCellY = ~0u;
            GrModelSetVisible(m_footprintModel, 0);
        }
        return;
    }
    const float cell = AV_TRAIL_CELL, scale = GM_MAP_WORLD_UNITS_PER_PIXEL;
    // Converts the focus from map pixels to world units and then to a cell, clamped to the grid.
    // Rows count upward from the rectangle's bottom edge, hence y1 minus the focus.
    const uint32_t cx = uint32_t(std::floor(
        std::clamp((m_focus.x - float(m_mapRect.x0)) * scale / cell, 0.0f, float(cols - 1))));
    const uint32_t cy = uint32_t(std::floor(
        std::clamp((float(m_mapRect.y1) - m_focus.y) * scale / cell, 0.0f, float(rows - 1))));
    if (cx == m_footCellX && cy == m_footCellY)
        return;
    m_footCellX = cx;
    m_footCellY = cy;
    ++m_footprintRebuilds;
    m_footprints.SetCount(m_footprints.Count(), 0);
    for (uint32_t i = 0; i < rows; ++i) {
        for (uint32_t j = 0; j < cols; ++j) {
            // Zero marks an empty cell. Otherwise the low six bits hold x within the cell and the
            // next six hold y, each from 0 to 63 across the full cell.
            const uint32_t v = grid[i * cols + j];
            if (!v)
                continue;
            const float x =
                float(m_mapRect.x0) + (float(v & 63) / 63.0f * cell + float(j) * cell) / scale;
            const float y = float(m_mapRect.y1) -
                            (float((v >> 6) & 63) / 63.0f * cell + float(i) * cell) / scale;
            m_footprints.Add(Coord2f{x, y});
        }
    }
    const uint32_t n = m_footprints.Count();
    GrModelSetVisible(m_footprintModel, n ? 1 : 0);
    if (!n)
        return;
    auto* v = reinterpret_cast<GmMapViewVertex*>(GrDynasetLockVertices(m_footprintDynaset, 4 * n));
    for (uint32_t k = 0; k < n; ++k) {
        const float x = m_footprints[k].x, y = -m_footprints[k].y, s = GM_MAP_VIEW_FOOTPRINT_HALF;
        v[4 * k + 0] = {x - s, y - s, 0, 0, 0};
        v[4 * k + 1] = {x + s, y - s, 0, 1, 0};
        v[4 * k + 2] = {x - s, y + s, 0, 0, 1};
        v[4 * k + 3] = {x + s, y + s, 0, 1, 1};
    }
    // The bounds given are the whole chunk area, not the footprints' own extent.
    const Coord3f lo = {0, -float(m_chunkRows) * GM_MAP_VIEW_CHUNK_PIXELS, 0};
    const Coord3f hi = {float(m_chunkCols) * GM_MAP_VIEW_CHUNK_PIXELS, 0, 0};
    GrDynasetUnlockVertices(m_footprintDynaset, &lo, &hi);
    uint16_t* idx = GrDynasetLockIndices(m_footprintDynaset, 6 * n);
    for (uint32_t k = 0; k < n; ++k) {
        const uint16_t b = uint16_t(4 * k);
        // Footprint 2 starts at vertex 8 and gives the triangles 8, 11, 10 and 8, 9, 11.
        const uint16_t q[6] = {b, uint16_t(b + 3), uint16_t(b + 2),
                               b, uint16_t(b + 1), uint16_t(b + 3)};
        std::copy_n(q, 6, idx + 6 * k);
    }
    GrDynasetUnlockIndices(m_footprintDynaset);
}

void GmMapView::OnExploredChanged(const Rect2f& rect) {
    GmMapRangeU chunks, texels;
    // The 8 is the map pixels per satellite texel, the same ratio m_satTile is derived from. One
    // call yields both the chunks to refresh and the texels whose alpha to rewrite.
    if (!m_satCols || !GmMapExploredDirtyRanges(rect, 8.0f, &chunks, &texels))
        return;
    m_chunks->RefreshChunks(chunks);
    const GmMapSatellite satellite = {m_satTextures.Ptr(), m_satCols, m_satRows, m_satTile};
    GmMapSatelliteUpdateAlpha(satellite, GmMapExploredBitsGet(), texels);
}

// Empties the list after closing, so neither a rebuild nor the destructor can close a handle
// twice.
void GmMapView::ICloseFrontierModels() {
    for (HGrModel m : m_frontierModels)
        HandleCloseIfValid(m);
    m_frontierModels.SetCount(m_frontierModels.Count(), 0);
}

void GmMapView::RebuildFrontierModels() {
    ICloseFrontierModels();
    // Control points must be updated before the models are collected, or the new list would show
    // the old frontier.
    m_frontierOwner->UpdateControlPoints();
    m_frontierModels.SetCount(m_frontierModels.Count(), 0);
    m_frontierOwner->CollectModels(&m_frontierModels);
}

// The high-detail vertices of a chunk and its chunk-edge debug model.
#include "Engine/Map/Terrain/TrnLod.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrShape.h"

// Writes four vertices per cell, cells row by row, so neighbouring cells share no vertex even
// where their corners coincide. A first pass sets positions and texture data and a second pass
// fills in the normals; both must walk the cells in the same order.
void TrnBuildHighDetailVertices(TrnUpdate* update, TrnTerrain* terrain, const TrnChunkCoord& coord) {
    // The update owns this array, so an earlier build's vertices are released before the new ones
    // replace them.
    MemFree(update->highVertices);
    auto* out = static_cast<TrnHighVertex*>(MemAlloc(sizeof(TrnHighVertex) * TRN_HIGH_VERTEX_COUNT, MEM_FLAG_ZERO));
    update->highVertices = out;
    const TMapGrid<float>& h = terrain->mapMgr.heights;
    float x0 = terrain->rect.x0 + CHUNK_DIMS * float(coord.x), top = terrain->rect.y1 - CHUNK_DIMS * float(coord.y);
    uint32_t gx = coord.x * TRN_CHUNK_CELLS, gy = coord.y * TRN_CHUNK_CELLS;
    const float step = 1.0f / float(TRN_CHUNK_CELLS);
    // Each build of the chunk draws the same variants.
    TrnTexSeedChunk(terrain, coord);
    TrnTex::BeginChunk(terrain, coord);
    const TMapGrid<uint8_t>& tiles = terrain->mapMgr.tiles;
    TrnHighVertex* v = out;
    for (uint32_t y = 0; y < TRN_CHUNK_CELLS; ++y) {
        for (uint32_t x = 0; x < TRN_CHUNK_CELLS; ++x) {
            // The corner order (top-left, top-right, bottom-left, bottom-right) matches k in the
            // vertex loop below. The last cell of a row or column reads the sample that starts the
            // next chunk.
            const uint32_t corners[4] = {tiles.At(gx + x, gy + y), tiles.At(gx + x + 1, gy + y),
                                         tiles.At(gx + x, gy + y + 1), tiles.At(gx + x + 1, gy + y + 1)};
            // v still points at the first of the cell's four vertices here; the loop below moves
            // it on to the next cell.
            TrnTexCellLayers(terrain, corners, terrain->tex.blendOrder[y * TRN_CHUNK_CELLS + x],
                             TrnTexCellVariantBits(terrain->mapMgr.cellBits, gx + x, gy + y), v);
            // Bit 0 of k steps right and bit 1 steps down: k = 2 is sample (x, y + 1).
            for (uint32_t k = 0; k < 4; ++k, ++v) {
                uint32_t sx = x + (k & 1), sy = y + (k >> 1);
                v->position = {x0 + XY_DIST * float(sx), top - XY_DIST * float(sy), h.At(gx + sx, gy + sy)};
                // The fourth coordinate pair runs from 0 to 1 across the whole chunk, not across
                // one cell.
                v->tex[3][0] = float(sx) * step;
                v->tex[3][1] = float(sy) * step;
            }
        }
    }
    // One normal per sample, shared by the up to four quads that meet there.
    Coord3f normals[TRN_VERTEX_COUNT];
    for (uint32_t y = 0; y < TRN_CHUNK_SAMPLES; ++y)
        for (uint32_t x = 0; x < TRN_CHUNK_SAMPLES; ++x)
            normals[y * TRN_CHUNK_SAMPLES + x] = TrnCellNormal(terrain, gx + x, gy + y);
    // Back to the first vertex; the same cell and k order puts each normal on the vertex built
    // from that sample.
    v = out;
    for (uint32_t y = 0; y < TRN_CHUNK_CELLS; ++y)
        for (uint32_t x = 0; x < TRN_CHUNK_CELLS; ++x)
            for (uint32_t k = 0; k < 4; ++k, ++v)
                v->normal = normals[(y + (k >> 1)) * TRN_CHUNK_SAMPLES + x + (k & 1)];
}

namespace {

constexpr uint32_t TRN_EDGE_COLOR = 0x6000FF00;
constexpr uint32_t TRN_EDGE_INNER_COLOR = 0x600F0FFF;
constexpr float TRN_EDGE_HALF_WIDTH = 12.0f;
// Subtracted from a sample's z to place the ridge; the feet keep the sample's own z.
constexpr float TRN_EDGE_RISE = 50.0f;

// Strips of tents over sample lines: per cell six vertices and four triangles, the ridge
// 50 units above the samples, the feet 12 units to either side.
struct TrnEdgeStrip {
    TArray<Coord3f> vertices;
    TArray<uint16_t> indices;

    // Samples (sx + i dx, sy + i dy), i = 0..32, of the chunk at world corner (x0, top).
    void Add(const TrnTerrain* terrain, const TrnChunk* chunk, uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy) {
        const TMapGrid<float>& h = terrain->mapMgr.heights;
        uint32_t gx = chunk->x * TRN_CHUNK_CELLS, gy = chunk->y * TRN_CHUNK_CELLS;
        // Across the line: y for a row, x for a column.
        float ax = dy ? TRN_EDGE_HALF_WIDTH : 0.0f, ay = dx ? TRN_EDGE_HALF_WIDTH : 0.0f;
        for (uint32_t i = 0; i < TRN_CHUNK_CELLS; ++i) {
            // Taken before the cell's vertices go in, so its indices stay right when a second line
            // is added to the same strip.
            uint16_t base = uint16_t(vertices.Count());
            // Each end of the cell adds foot, ridge, foot: vertices 0 to 2 at the near end, 3 to 5
            // at the far end.
            for (uint32_t e = 0; e < 2; ++e) {
                uint32_t px = sx + (i + e) * dx, py = sy + (i + e) * dy;
                float wx = chunk->left + XY_DIST * float(px), wy = chunk->top - XY_DIST * float(py);
                float z = h.At(gx + px, gy + py);
                vertices.Add({wx - ax, wy - ay, z});
                vertices.Add({wx, wy, z - TRN_EDGE_RISE});
                vertices.Add({wx + ax, wy + ay, z});
            }
            // The first two triangles cover the slope 0, 1, 4, 3 and the last two the slope 1, 2,
            // 5, 4.
            const uint16_t tris[12] = {0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4};
            for (uint16_t t : tris)
                indices.Add(uint16_t(base + t));
        }
    }
    HGrGeoset Create() const {
        return GrGeosetCreate(vertices.Count(), GR_FVF_POSITION, vertices.Ptr(), indices.Count(), indices.Ptr(), 0);
    }
};

// A one-layer material of a single colour. The texture handle is closed here, while the caller
// must close the returned material.
HGrMaterial TrnEdgeMaterial(uint32_t color) {
    HGrTexture texture = GrTextureCreateColor(color);
    const uint32_t op = 7, layerFlags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0xC0, 0);
    HandleClose(texture);
    return material;
}

} // namespace

// Builds the model on the first call with edges shown and drops it on the first call with them
// hidden. A model that exists is kept as it is, so this call does not pick up changed heights.
void TrnChunk::RefreshDebugModel(const TrnTerrain* terrain) {
    TrnChunk* chunk = this;
    if (!terrain->showEdges) {
        if (chunk->debugModel) {
            HandleClose(chunk->debugModel);
            chunk->debugModel = HHandle();
        }
        return;
    }
    if (chunk->debugModel)
        return;
    const Coord2u grid = terrain->chunkMgr.m_gridDims;
    TrnEdgeStrip parts[3];
    // Only the top row and left column are drawn, since the other two edges are the top and left
    // lines of the next chunks.
    parts[0].Add(terrain, chunk, 0, 0, 1, 0);
    parts[0].Add(terrain, chunk, 0, 0, 0, 1);
    bool innerX = chunk->x != 0 && chunk->x + 1 != grid.x;
    bool innerY = chunk->y != 0 && chunk->y + 1 != grid.y;
    uint32_t count = 1;
    HGrMaterial edge = TrnEdgeMaterial(TRN_EDGE_COLOR);
    HGrMaterial inner = HHandle();
    HHandle geosets[3], materials[3];
    geosets[0] = parts[0].Create();
    materials[0] = edge;
    const uint32_t middle = TRN_CHUNK_CELLS / 2;
    // The second row or column from the grid's border shows its middle line too.
    bool middleRow = (chunk->y == 1 || chunk->y + 2 == grid.y) && innerX;
    // In an 8 x 8 grid this holds for columns 1 and 6 in rows 1 to 6. Chunk (1, 1) passes both
    // tests and fills all three slots.
    bool middleColumn = (chunk->x == 1 || chunk->x + 2 == grid.x) && innerY;
    if (middleRow || middleColumn)
        inner = TrnEdgeMaterial(TRN_EDGE_INNER_COLOR);
    // count is both the next free slot and the number of parts, so a middle column without a
    // middle row lands in slot 1.
    if (middleRow) {
        parts[count].Add(terrain, chunk, 0, middle, 1, 0);
        geosets[count] = parts[count].Create();
        materials[count++] = inner;
    }
    if (middleColumn) {
        parts[count].Add(terrain, chunk, middle, 0, 0, 1);
        geosets[count] = parts[count].Create();
        materials[count++] = inner;
    }
    chunk->debugModel = GrModelCreate(count, geosets, materials, nullptr, nullptr);
    // These are this function's own handles. The inner material may fill two slots but is one
    // handle, so it is closed once.
    for (uint32_t i = 0; i < count; ++i)
        HandleClose(geosets[i]);
    HandleClose(edge);
    if (inner)
        HandleClose(inner);
}

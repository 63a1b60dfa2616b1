/*
 * Decides how finely each terrain chunk is triangulated and prepares the data behind that choice.
 * A chunk is a quadtree of boxes in which box b has children 4b + 1 to 4b + 4. Box errors and
 * peaks are derived from the height grid, and the errors must be in place before a selection reads
 * them. UpdateDetail turns camera distance into flags and a texture level; SelectLod then reads
 * the full-detail flag, rebuilds tree A, keeps the former selection in tree B and queues the chunk
 * and affected neighbours for triangulation.
 */
#include "Engine/Map/Terrain/TrnLod.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrMatrix.h"

#include <cmath>

namespace {

float s_trnLodScale = 1.0f;
// A lead byte and one nibble for each box that can split. With 341 such boxes (1 + 4 + 16 + 64 +
// 256) the last, box 340, lands in byte 1 + 340 / 2 = 171.
constexpr uint32_t TRN_SPLIT_MAP_BYTES = 172;

uint32_t TrnLodErrorOf(const TrnChunk* chunk, uint32_t box) {
    return box < TRN_BOX_COUNT ? chunk->m_errorField[box] : 0;
}

} // namespace

// ---- Box trees ----

void TrnBoxTree::Init(TrnChainBuffer* chainBuffer) {
    buffer = chainBuffer;
    chain = chainCurrent = chainCount = 0;
    leafCount = 1;
    hash = 0;
    MemZero(map, TRN_BOX_MAP_BYTES);
    map[0] = 0xFF;
}

void TrnBoxTree::Reset() {
    leafCount = 1;
    hash = 0;
    MemZero(map, TRN_SPLIT_MAP_BYTES);
    map[0] = 0xFF;
}

void TrnBoxTree::FreeChain() {
    if (buffer)
        buffer->FreeChain(chain);
    chain = chainCurrent = chainCount = 0;
}

// Takes over rhs's chain instead of copying it, so each block keeps one owner. Blocks are indices
// into the buffer, hence both trees must share it; rhs keeps its map, count and hash.
void TrnBoxTree::MoveChainFrom(TrnBoxTree* rhs) {
    ASSERT_MSG(rhs->buffer == buffer, "rhs->m_allocator == m_allocator");
    FreeChain();
    chain = rhs->chain;
    chainCurrent = rhs->chainCurrent;
    chainCount = rhs->chainCount;
    for (uint32_t i = 0; i < 4; ++i)
        inlineValues[i] = rhs->inlineValues[i];
    rhs->chain = rhs->chainCurrent = rhs->chainCount = 0;
}

void TrnBoxTree::CopyFrom(TrnBoxTree* rhs) {
    leafCount = rhs->leafCount;
    MoveChainFrom(rhs);
    MemCopy(map, rhs->map, TRN_BOX_MAP_BYTES);
    hash = rhs->hash;
}

void TrnBoxTree::SetFull() {
    MemSet(map, 0xFF, TRN_BOX_MAP_BYTES);
    leafCount = 1024;
    hash = 0xFFFFFFFF;
}

bool TrnBoxTree::Exists(uint32_t box) const {
    if (!box)
        return true;
    uint32_t bit = box - 1;
    return box < TRN_BOX_TABLE_COUNT && (map[1 + bit / 8] & (1u << (bit % 8)));
}

// A box's four children sit in one nibble. Box 1 has children 5 to 8, which are bits 4 to 7 of
// map[1], the upper nibble.
bool TrnBoxTree::IsSplit(uint32_t box) const {
    return box < TRN_BOX_COUNT && ((map[1 + box / 2] >> (4 * (box & 1))) & 0xF);
}

// Call once per box, parents first: one leaf becomes four, so each call adds 3, even a repeated
// one. The hash mixes in the running count, so hashes can be compared only between trees split in
// the same order.
void TrnBoxTree::MarkSplit(uint32_t box) {
    ASSERT_MSG(box < TRN_BOX_COUNT, "index < (MathRaise4(CHUNK_SIZE_LOG2) - 1) / 3");
    ASSERT_MSG(Exists(box), "m_boxMap[offset] & mask");
    map[1 + box / 2] |= uint8_t(0xF << (4 * (box & 1)));
    leafCount += 3;
    hash += (box ^ leafCount) | (box << 16);
}

uint32_t TrnBoxTree::FindLeaf(uint32_t box) const {
    while (!Exists(box))
        box = (box - 1) / 4;
    return box;
}

void TrnBoxTree::ChainAdd(uint16_t value) {
    if (chainCount < 4) {
        inlineValues[chainCount++] = value;
        return;
    }
    // Values past the fourth go into blocks of 16. The 5th value (chainCount 4) gives slot 0 and
    // opens the first block; the 21st gives slot 0 again and links a second.
    uint32_t slot = (chainCount - 4u) % 16;
    if (!slot) {
        uint16_t block = buffer->Alloc();
        if (chain)
            buffer->Block(chainCurrent).next = block;
        else
            chain = block;
        chainCurrent = block;
    }
    buffer->Block(chainCurrent).values[slot] = value;
    ++chainCount;
}

uint16_t TrnBoxTree::ChainGet(uint32_t index) const {
    ASSERT(index < chainCount);
    if (index < 4)
        return inlineValues[index];
    index -= 4;
    uint16_t block = chain;
    for (; index >= 16; index -= 16)
        block = buffer->Block(block).next;
    return buffer->Block(block).values[index];
}

void TrnBoxTree::CollectLeaves() {
    FreeChain();
    // Each split pops one box and pushes four, a net 3 over at most five levels, so 16 entries is
    // the peak.
    uint16_t stack[64];
    uint32_t top = 0;
    stack[top++] = 0;
    while (top) {
        uint32_t box = stack[--top];
        if (!IsSplit(box)) {
            ChainAdd(uint16_t(box));
            continue;
        }
        // Push the curve's children last to first so the first is taken next.
        uint16_t order[4];
        uint32_t count = 0;
        for (uint32_t c = g_trnTables.boxes[box].firstChild; c != TRN_BOX_NONE; c = g_trnTables.boxes[c].nextSibling)
            order[count++] = uint16_t(c);
        while (count)
            stack[top++] = order[--count];
    }
}

// ---- LOD scale and factor ----

void TrnSetLodScale(TrnTerrain* terrain, float scale) {
    if (scale < 0.1f)
        scale = 0.1f;
    MathFastInverse(scale);
    s_trnLodScale = scale;
    if (terrain) {
        ASSERT(terrain->type == TERRAIN_TYPE_CLIENT);
        terrain->update.flags |= 0x4;
    }
}

float TrnGetLodScale() {
    return s_trnLodScale;
}

// For a distance d the result is (d + 1e-13 * d^4) / (5000 * s_trnLodScale). While that variable
// is 1, d = 10,000 gives about 11,000 / 5,000 = 2.2 and d = 20,000 about 36,000 / 5,000 = 7.2.
float TrnLodFactor(const Coord3f& camera, const Coord3f& point) {
    float dx = camera.x - point.x, dy = camera.y - point.y, dz = camera.z - point.z;
    float q = dx * dx + dy * dy + dz * dz;
    float root = q;
    MathFastSqrt(root);
    float inverse = s_trnLodScale * 5000.0f;
    MathFastInverse(inverse);
    return (q * q * 1e-13f + root) * inverse;
}

// ---- Errors, peaks, normals ----

void TrnComputeBoxErrors(TrnTerrain* terrain, const TrnChunkCoord& coord) {
    TrnChunk* chunk = terrain->chunkMgr.Get(coord);
    ASSERT(chunk);
    const TMapGrid<float>& h = terrain->mapMgr.heights;
    uint32_t cx = coord.x * TRN_CHUNK_CELLS, cy = coord.y * TRN_CHUNK_CELLS;
    for (uint32_t i = 0; i < TRN_BOX_COUNT; ++i) {
        const TrnBoxInfo& box = g_trnTables.boxes[i];
        uint32_t s = box.size, x0 = cx + box.x, y0 = cy + box.y;
        float w = XY_DIST * float(s);
        float h00 = h.At(x0, y0), h10 = h.At(x0 + s, y0), h01 = h.At(x0, y0 + s), h11 = h.At(x0 + s, y0 + s);
        // Plane A covers the top left triangle and plane B the bottom right one, parted by the
        // diagonal from top right to bottom left. Rows go towards negative y, hence the minus
        // before p[1] below.
        float planeA[4], planeB[4];
        GrMathPlaneFromPoints(planeA, {0, 0, h00}, {w, 0, h10}, {0, -w, h01});
        GrMathPlaneFromPoints(planeB, {0, -w, h01}, {w, 0, h10}, {w, -w, h11});
        float sum = 0;
        for (uint32_t j = 0; j <= s; ++j) {
            for (uint32_t k = 0; k <= s; ++k) {
                const float* p = k + j <= s ? planeA : planeB;
                float d = p[0] * XY_DIST * float(k) - p[1] * XY_DIST * float(j) + p[2] * h.At(x0 + k, y0 + j) + p[3];
                sum += d * d;
            }
        }
        // The root of the summed squares is divided by the sample count. In a box of size 2, with
        // 9 samples, one sample off by 9 gives 4 * 9 / 9 = 4.
        float error = 4.0f * std::sqrt(sum) / float((s + 1) * (s + 1));
        // NaN heights count as the worst error.
        chunk->m_errorField[i] = !(error < 254.5f) ? uint8_t(255) : uint8_t(MathRound(error));
    }
}

void TrnComputeBoxPeaks(TrnTerrain* terrain, const TrnChunkCoord& coord) {
    TrnChunk* chunk = terrain->chunkMgr.Get(coord);
    ASSERT(chunk);
    const TMapGrid<float>& h = terrain->mapMgr.heights;
    uint32_t cx = coord.x * TRN_CHUNK_CELLS, cy = coord.y * TRN_CHUNK_CELLS;
    auto heightOf = [&](uint32_t vertex) {
        const TrnPoint16& p = g_trnTables.vertices[vertex];
        return h.At(cx + p.x, cy + p.y);
    };
    // Boxes of size 2 search their 3 x 3 vertices for the smallest stored z. Normals here point to
    // negative z, so that is the highest ground. On ties the first vertex found stays.
    for (uint32_t i = TRN_FIRST_SMALL_BOX; i < TRN_BOX_COUNT; ++i) {
        const TrnBoxInfo& box = g_trnTables.boxes[i];
        uint32_t best = TrnVertexAt(box.x, box.y);
        float bestHeight = heightOf(best);
        for (uint32_t j = 0; j <= 2; ++j) {
            for (uint32_t k = 0; k <= 2; ++k) {
                uint32_t v = TrnVertexAt(box.x + k, box.y + j);
                float value = heightOf(v);
                if (value < bestHeight) {
                    best = v;
                    bestHeight = value;
                }
            }
        }
        chunk->m_peakField[i] = uint16_t(best);
    }
    // Larger boxes reuse their children's peaks. Children have higher numbers than their parent,
    // so the loop must run downwards to have them ready.
    for (uint32_t i = TRN_FIRST_SMALL_BOX; i-- > 0;) {
        uint16_t best = chunk->m_peakField[4 * i + 1];
        for (uint32_t k = 2; k <= 4; ++k) {
            uint16_t v = chunk->m_peakField[4 * i + k];
            if (heightOf(v) < heightOf(best))
                best = v;
        }
        chunk->m_peakField[i] = best;
    }
    float lowest = h.At(cx, cy), highest = lowest;
    for (uint32_t j = 0; j <= TRN_CHUNK_CELLS; ++j) {
        for (uint32_t k = 0; k <= TRN_CHUNK_CELLS; ++k) {
            float value = h.At(cx + k, cy + j);
            lowest = value < lowest ? value : lowest;
            highest = value > highest ? value : highest;
        }
    }
    chunk->rangeMinZ = lowest;
    chunk->rangeMaxZ = highest;
}

Coord3f TrnCellNormal(const TrnTerrain* terrain, uint32_t x, uint32_t y) {
    const TMapGrid<float>& h = terrain->mapMgr.heights;
    uint32_t dx = terrain->dims.x, dy = terrain->dims.y;
    float left = h.At(x ? x - 1 : x, y), right = h.At(x < dx ? x + 1 : x, y);
    float up = h.At(x, y ? y - 1 : y), down = h.At(x, y < dy ? y + 1 : y);
    // Central differences span two cells and give twice the slope, so z is -2 rather than -1. Rows
    // run towards smaller y, hence up minus down.
    return {(right - left) / XY_DIST, (up - down) / XY_DIST, -2.0f};
}

void TrnBuildVertices(TrnUpdate* update, const TrnTerrain* terrain, const TrnChunkCoord& coord) {
    // Only the coordinate and the count are compared. Changed heights go unnoticed, so one of the
    // two must be reset to get new vertices for the same chunk.
    if (update->geometryCoord.x == coord.x && update->geometryCoord.y == coord.y &&
        update->vertices.Count() == TRN_VERTEX_COUNT)
        return;
    update->vertices.SetCount(TRN_VERTEX_COUNT);
    const TMapGrid<float>& h = terrain->mapMgr.heights;
    float x0 = terrain->rect.x0 + CHUNK_DIMS * float(coord.x), top = terrain->rect.y1 - CHUNK_DIMS * float(coord.y);
    uint32_t gx = coord.x * TRN_CHUNK_CELLS, gy = coord.y * TRN_CHUNK_CELLS;
    for (uint32_t y = 0; y < TRN_CHUNK_SAMPLES; ++y) {
        for (uint32_t x = 0; x < TRN_CHUNK_SAMPLES; ++x) {
            TrnVertex& v = update->vertices[TrnVertexAt(x, y)];
            v.position = {x0 + XY_DIST * float(x), top - XY_DIST * float(y), h.At(gx + x, gy + y)};
            v.normal = TrnCellNormal(terrain, gx + x, gy + y);
            v.u = g_trnTables.texCoords[x];
            v.v = g_trnTables.texCoords[y];
        }
    }
    update->geometryCoord = coord;
}

// ---- Detail class and selection ----

uint32_t TrnChunk::UpdateDetail(TrnTerrain* terrain, const Coord3f& camera) {
    TrnChunk* chunk = this;
    float outX = camera.x < chunk->left ? chunk->left - camera.x
               : camera.x > chunk->left + CHUNK_DIMS ? camera.x - chunk->left - CHUNK_DIMS : 0.0f;
    float outY = camera.y > chunk->top ? camera.y - chunk->top
               : camera.y < chunk->top - CHUNK_DIMS ? chunk->top - CHUNK_DIMS - camera.y : 0.0f;
    float d = (outX > outY ? outX : outY) * s_trnLodScale;
    chunk->scaledDistance = d;
    uint32_t quality = terrain->tex.textureQuality;
    int32_t level = 0;
    if (d != 0) {
        // Level 0 reaches to the margin m, and each further chunk width begun adds a level, up to
        // 3. At quality 2, a scaled distance of 5,000 is 1,928 past the margin, less than one
        // width of 3,072, so the level is 1.
        float m = quality < 2 ? 1535.69287109375f : 3071.69287109375f;
        float over = d - m > 0 ? d - m : 0.0f;
        float steps = std::ceil(over / CHUNK_DIMS);
        level = steps >= 3 ? 3 : int32_t(steps);
    }
    bool levelChanged = level != chunk->wantedTexLevel;
    chunk->wantedTexLevel = level;
    const uint32_t three = CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_UPGRADE_PENDING;
    bool wasFull = chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL);
    bool wasHigh = chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL);
    // Below quality 2 a change asks for a new texture level at most. From quality 2 on, entering
    // or leaving full detail asks for a rebuild instead.
    if (quality < 2) {
        chunk->flags &= ~three;
        if (!level)
            chunk->flags |= CHUNK_FLAG_FULL_DETAIL;
        return levelChanged ? uint32_t(TRN_DETAIL_TEXTURE_LEVEL) : 0u;
    }
    if (!level) {
        chunk->flags |= CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_HIGH_DETAIL;
        if (!wasHigh)
            chunk->flags |= CHUNK_FLAG_UPGRADE_PENDING;
        return wasFull ? 0u : uint32_t(TRN_DETAIL_REBUILD);
    }
    chunk->flags &= ~three;
    if (wasFull)
        return TRN_DETAIL_REBUILD;
    return levelChanged ? uint32_t(TRN_DETAIL_TEXTURE_LEVEL) : 0u;
}

namespace {

// Rebuilds A from the corner factors; returns the mask of edges whose boxes changed.
uint32_t TrnSelectBoxes(TrnChunk* chunk, const Coord3f& camera) {
    TrnBoxTree& a = chunk->treeA;
    const TrnBoxTree& b = chunk->treeB;
    float left = chunk->left, right = chunk->left + CHUNK_DIMS;
    float top = chunk->top, bottom = chunk->top - CHUNK_DIMS;
    float fa = TrnLodFactor(camera, {left, top, chunk->corners[0]});
    float fb = TrnLodFactor(camera, {right, top, chunk->corners[1]});
    float fe = TrnLodFactor(camera, {left, bottom, chunk->corners[2]});
    float fc = TrnLodFactor(camera, {right, bottom, chunk->corners[3]});
    a.Reset();
    uint32_t changed = 0;
    uint16_t stack[128];
    uint32_t depth = 0;
    stack[depth++] = 0;
    while (depth) {
        uint32_t o = stack[--depth];
        const TrnBoxInfo& box = g_trnTables.boxes[o];
        uint32_t t = box.size;
        ASSERT_MSG(t >= 2, "boxSize >= 2");
        float rowTop = fa + (fb - fa) * float(box.x) / 32.0f;
        float rowBottom = fe + (fc - fe) * float(box.x) / 32.0f;
        float l = (rowTop + (rowBottom - rowTop) * float(box.y) / 32.0f) * 0.6666667f;
        float n = std::floor(l);
        uint32_t w = 1;
        // w becomes the smallest power of two above n, capped at the box size. A factor of 7.2
        // gives l = 4.8, n = 4 and w = 8.
        while (w < t && float(w) <= n)
            w *= 2;
        if (w < t) {
            // Tests merges from the wanted size back up to this box, along first children only.
            // For box 0 of size 32 with w = 8 the descent goes to 1, then 5, and boxes 5 to 8 are
            // compared with their parent 1.
            uint32_t group = o;
            for (uint32_t s = t; s > w; s /= 2)
                group = 4 * group + 1;
            while (w < t) {
                uint32_t parent = (group - 1) / 4;
                uint32_t pe = TrnLodErrorOf(chunk, parent);
                bool merge = true;
                // The unsigned difference accepts children whose error is 0 to 6 below the
                // parent's. A child with a larger error than its parent wraps round to a huge
                // number and stops the merge.
                for (uint32_t k = 0; k < 4; ++k)
                    merge = merge && uint32_t(pe - TrnLodErrorOf(chunk, group + k)) <= 6;
                if (!merge)
                    break;
                w *= 2;
                group = parent;
            }
        }
        bool split = w < t || chunk->m_errorField[o] > 40;
        if (!split) {
            if (b.IsSplit(o))
                changed |= box.edgeMask;
            continue;
        }
        if (a.IsSplit(o))
            continue;
        a.MarkSplit(o);
        if (!b.IsSplit(o))
            changed |= box.edgeMask;
        // Boxes of size 2 split into single cells, which are not visited. Children go on in
        // reverse so that the first comes off first; this fixed order is what makes the hashes of
        // two selections comparable.
        if (t > 2) {
            for (uint32_t k = 4; k >= 1; --k)
                stack[depth++] = uint16_t(4 * o + k);
        }
    }
    return changed;
}

} // namespace

void TrnChunk::SelectLod(const Coord3f& camera, TArray<TrnChunk*>* triangulationList) {
    TrnChunk* chunk = this;
    // The former selection and its leaf chain move to B, leaving A without a chain. B serves as
    // the reference for what changed and, after a change, as the installed tree.
    chunk->treeB.CopyFrom(&chunk->treeA);
    bool changed;
    uint32_t edges;
    if (chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL)) {
        chunk->treeA.SetFull();
        changed = chunk->treeA.leafCount != chunk->treeB.leafCount;
        edges = changed ? 0xF : 0;
    } else {
        edges = TrnSelectBoxes(chunk, camera);
        changed = chunk->treeA.leafCount != chunk->treeB.leafCount || chunk->treeA.hash != chunk->treeB.hash;
    }
    ASSERT_MSG(!chunk->m_splitsToBeSent, "!m_splitsToBeSent");
    if (chunk->FlagTest(CHUNK_FLAG_FORCE_RESELECT)) {
        chunk->flags &= ~CHUNK_FLAG_FORCE_RESELECT;
        changed = true;
    }
    if (chunk->FlagTest(CHUNK_FLAG_FIRST_TRIANGULATION))
        edges = 0xF;
    if (changed) {
        chunk->installedTree = &chunk->treeB;
        chunk->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
        triangulationList->Add(chunk);
    } else {
        // Nothing changed, so the leaves collected earlier still fit A and go back to it.
        chunk->treeA.MoveChainFrom(&chunk->treeB);
    }
    // A changed edge also affects the triangles of the chunk across it. Neighbours not yet built
    // or already waiting are passed over, and the flag keeps this loop from queueing one twice.
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        TrnChunk* n = chunk->neighbours[d];
        if (!(edges & (1u << d)) || !n || !n->ChunkIsBuilt() || n->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
            continue;
        n->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
        triangulationList->Add(n);
    }
}

// bench-libs: Map
// A chunk's triangulation and index list (Triangulate + Model) at 1, 256 and 1,024 leaf
// boxes, and the box selection, in microseconds per chunk. Goal: a full chunk under
// 100 us. No outside program does this work, so there is no peer.
#include "BenchUtil.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TrnLod.h"

#include <cmath>
#include <cstdio>

// Builds a one-chunk terrain with wavy heights, sets the chunk's box tree to each leaf count in
// turn and times Triangulate followed by Model, then times SelectLod. The chunk needs its
// coordinates, corner heights, box errors and peaks first. The passes reuse this chunk, so the
// loops restore its flags and buffers by hand.
int main() {
    TrnTerrain* t = TrnCreate({0, 0, 3072, 3072}, 0);
    // 32 cells need 33 samples a side, hence the inclusive bounds; the corner heights below read
    // index 32.
    for (uint32_t y = 0; y <= 32; ++y)
        for (uint32_t x = 0; x <= 32; ++x)
            t->mapMgr.heights.At(x, y) = -300.0f * std::sin(float(x) * 0.4f) * std::cos(float(y) * 0.3f);
    TrnChunk* c = t->chunkMgr.GetOrCreate({0, 0});
    c->SetCoord({0, 0}, t->rect);
    c->SetCornerHeights(t->mapMgr.heights.At(0, 0), t->mapMgr.heights.At(32, 0), t->mapMgr.heights.At(0, 32),
                        t->mapMgr.heights.At(32, 32));
    TrnComputeBoxErrors(t, {0, 0});
    TrnComputeBoxPeaks(t, {0, 0});
    c->flags |= CHUNK_FLAG_BUILT;
    c->flags &= ~CHUNK_FLAG_FIRST_TRIANGULATION;
    const Coord2u grid = {1, 1};
    TArray<TrnChunk*> tris;
    TArray<TrnStitchJob> stitches;
    std::printf("%-8s %16s %10s\n", "leaves", "tri+model us", "triangles");
    for (uint32_t leaves : {1u, 256u, 1024u}) {
        c->treeA.Reset();
        if (leaves == 1024)
            c->treeA.SetFull();
        else if (leaves == 256)
            for (uint32_t b = 0; b < TRN_FIRST_SMALL_BOX; ++b)
                c->treeA.MarkSplit(b);
        double seconds = bench::BestSeconds([&] {
            for (int i = 0; i < 100; ++i) {
                c->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
                c->Triangulate(grid, &tris, &stitches);
                // Drops the index list left by the previous pass before Model makes another;
                // clearing the pointer keeps the freed block from being used again.
                MemFree(c->pendingIndices);
                c->pendingIndices = nullptr;
                c->flags |= CHUNK_FLAG_AWAITING_MODELING;
                c->Model();
                bench::Keep(c->pendingIndexCount);
            }
        });
        // Confirms that the tree really had the intended number of leaves, as the printed row is
        // labelled with that number.
        if (c->treeA.leafCount != leaves) {
            std::fprintf(stderr, "leaf count %u\n", c->treeA.leafCount);
            return 1;
        }
        std::printf("%-8u %16.2f %10u\n", leaves, seconds / 100 * 1e6, c->pendingIndexCount / 3);
    }
    double select = bench::BestSeconds([&] {
        for (int i = 0; i < 100; ++i) {
            // Clearing the list, the split counter and, after the call, the triangulation flag
            // keeps one pass's results out of the next.
            tris.Clear();
            c->flags |= CHUNK_FLAG_FORCE_RESELECT;
            c->m_splitsToBeSent = 0;
            c->SelectLod({100, 3000, -500}, &tris);
            c->flags &= ~CHUNK_FLAG_AWAITING_TRIANGULATION;
            bench::Keep(c->treeA.leafCount);
        }
    });
    std::printf("selection near the chunk: %.2f us (%u leaves)\n", select / 100 * 1e6, c->treeA.leafCount);
    TrnDestroy(t);
    return 0;
}

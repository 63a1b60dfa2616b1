// CBlockPool against the C library's malloc/free on the same block sizes and patterns.
#include "Base/Rtl/BlockPool.h"

#include "BenchUtil.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Must not be below LIVE: Churn keeps its working set in the first LIVE entries of the BATCH-sized
// block array.
const size_t BATCH = bench::Size<size_t>(100000, 1000);  // blocks per alloc-all/free-all round
const size_t LIVE = bench::Size<size_t>(10000, 100);   // working set of the churn pattern
const size_t STEPS = bench::Size<size_t>(1000000, 10000); // churn steps (one free and one alloc each)

// Gives the pool the same two calls as MallocAlloc, so that Batch and Churn run the same loops
// over either allocator.
struct PoolAlloc {
    CBlockPool pool;
    size_t bytes;
    void* Alloc() { return pool.Alloc(bytes, "Bench"); }
    void Free(void* block) { pool.Free(block); }
};

struct MallocAlloc {
    size_t bytes;
    void* Alloc() { return std::malloc(bytes); }
    void Free(void* block) { std::free(block); }
};

// Operations per second (an alloc or a free is one operation).
template <class A> double Batch(A& a, std::vector<void*>& blocks) {
    double seconds = bench::BestSeconds([&] {
        for (size_t i = 0; i < BATCH; ++i) {
            blocks[i] = a.Alloc();
            *static_cast<volatile uint8_t*>(blocks[i]) = uint8_t(i);
        }
        // Blocks go back in the order they were handed out, and none stays allocated, so each
        // timed run starts from an empty set.
        for (size_t i = 0; i < BATCH; ++i)
            a.Free(blocks[i]);
        bench::Keep(blocks[0]);
    });
    // Each block counts twice, once for its alloc and once for its free: 100,000 blocks in 2 ms
    // are 100 million operations per second.
    return 2.0 * BATCH / seconds;
}

// Replaces blocks of a live set in the order given by victims, which needs at least STEPS entries,
// each below LIVE. Filling and emptying the set stay outside the timing.
template <class A>
double Churn(A& a, std::vector<void*>& blocks, const std::vector<uint32_t>& victims) {
    for (size_t i = 0; i < LIVE; ++i)
        blocks[i] = a.Alloc();
    double seconds = bench::BestSeconds([&] {
        for (size_t step = 0; step < STEPS; ++step) {
            uint32_t v = victims[step];
            a.Free(blocks[v]);
            // The slot is refilled at once, so all LIVE slots are valid again for the next step
            // and the next timed run.
            blocks[v] = a.Alloc();
            *static_cast<volatile uint8_t*>(blocks[v]) = uint8_t(step);
        }
        bench::Keep(blocks[0]);
    });
    for (size_t i = 0; i < LIVE; ++i)
        a.Free(blocks[i]);
    return 2.0 * STEPS / seconds;
}

} // namespace

int main() {
    std::vector<uint32_t> victims(STEPS);
    uint32_t seed = 1;
    for (uint32_t& v : victims) {
        seed = seed * 1664525u + 1013904223u;
        // The shift drops the generator's low bits, which repeat in short cycles; the lowest one
        // merely alternates.
        v = (seed >> 8) % LIVE;
    }
    std::vector<void*> blocks(BATCH);

    bench::Table table("CBlockPool vs malloc/free (alloc + free operations)", "Mops/s", "malloc");
    for (size_t bytes : {size_t(16), size_t(64), size_t(256)}) {
        PoolAlloc pool{{}, bytes};
        MallocAlloc heap{bytes};
        std::string size = std::to_string(bytes) + " B";
        double ours = Batch(pool, blocks), peer = Batch(heap, blocks);
        table.Row(size + ", alloc 100k then free", ours / 1e6, peer / 1e6);
        ours = Churn(pool, blocks, victims);
        peer = Churn(heap, blocks, victims);
        table.Row(size + ", churn over 10k live", ours / 1e6, peer / 1e6);
    }
    return 0;
}

// Combining a character of 16 part files (two skinned geosets of 800 vertices each, 24
// seam vertices shared with the next part, four materials) over a skeleton of 64 bones (eight
// limbs of eight),
// in combines per second and milliseconds per combine, beside copying the same vertex and
// index bytes once (what any combine has to move). A fresh skeleton and destination are
// made for every combine: the combine alone is timed (best and median), and the whole
// cycle of making, combining and releasing them beside it. The C library's allocator is
// wrapped to count the general allocations (and frees) of one combine: what it frees
// again before it returns is working state rather than the model's own blocks.
// bench-libs: Model Gr Sound
#include "BenchUtil.h"
#include "Engine/Gr/GrGeo.h"

#include "../tests/Engine/Model/MdlCombineFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <vector>

using namespace mdlcb;

namespace {
bool s_counting;
uint64_t s_allocs, s_frees;
} // namespace

extern "C" {
void* __libc_malloc(size_t bytes);
void* __libc_calloc(size_t count, size_t bytes);
void* __libc_realloc(void* block, size_t bytes);
void __libc_free(void* block);

void* malloc(size_t bytes) {
    s_allocs += s_counting;
    return __libc_malloc(bytes);
}
void* calloc(size_t count, size_t bytes) {
    s_allocs += s_counting;
    return __libc_calloc(count, bytes);
}
void* realloc(void* block, size_t bytes) {
    s_allocs += s_counting;
    return __libc_realloc(block, bytes);
}
void free(void* block) {
    s_frees += s_counting && block;
    __libc_free(block);
}
}

namespace {

constexpr uint32_t BENCH_FILES = 16, BENCH_BONES = 64, BENCH_VERTICES = 800, BENCH_SEAMS = 24;

CbGeoset BenchGeoset(uint32_t file, uint32_t part) {
    CbGeoset g;
    g.mtl = uint16_t((file + part) % 2);
    uint32_t base = (4 * file + 2 * part) % (BENCH_BONES - 4);
    g.groups = {1, 2, 2, 1};
    g.palette = {base, base, base + 1, base + 1, base + 2, base + 3};
    for (uint32_t v = 0; v < BENCH_VERTICES; ++v) {
        float x = float(file * 100 + v % 40), y = float(v / 40);
        g.verts.push_back({{x, y, float(part)}, (v / 50) % 4, {0, 0, 1}, {x / 4096, y / 4096}});
    }
    for (uint32_t r = 0; r + 1 < BENCH_VERTICES / 40; ++r)
        for (uint32_t c = 0; c + 1 < 40; ++c) {
            uint16_t a = uint16_t(r * 40 + c);
            for (uint16_t i : {a, uint16_t(a + 40), uint16_t(a + 1), uint16_t(a + 1),
                               uint16_t(a + 40), uint16_t(a + 41)})
                g.idx[0].push_back(i);
        }
    g.idx[1].assign(g.idx[0].begin(), g.idx[0].begin() + g.idx[0].size() / 2);
    g.idx[2].assign(g.idx[0].begin(), g.idx[0].begin() + g.idx[0].size() / 4);
    // The first row meets the previous part, the last row the next one.
    for (uint32_t s = 0; s < BENCH_SEAMS / 2; ++s)
        g.seams.push_back({s, file, s});
    for (uint32_t s = 0; s < BENCH_SEAMS / 2; ++s)
        g.seams.push_back({BENCH_VERTICES - 40 + s, file + 1, s});
    return g;
}

} // namespace

int main() {
    std::vector<CModelGeom*> files;
    uint64_t bytes = 0;
    for (uint32_t f = 0; f < BENCH_FILES; ++f) {
        CbFile file = CbPart(u"C:\\art\\part.mdl", {BenchGeoset(f, 0), BenchGeoset(f, 1)});
        file.mtls.resize(2);
        file.mtls[1].renderFlags = 0x4 + (f % 2);
        files.push_back(CbGeom(file));
        for (const CbGeoset& g : file.geosets)
            bytes += sizeof(CbVertex) * g.verts.size() +
                     2 * (g.idx[0].size() + g.idx[1].size() + g.idx[2].size());
    }
    CbSkelDesc desc;
    desc.parents.clear();
    for (uint32_t b = 0; b < BENCH_BONES; ++b)
        desc.parents.push_back(b == 0 ? 0 : b % 8 ? b : 1); // eight limbs of eight, depth first
    desc.points = {{5, 0, 0, 0, 3, 0}, {6, 0, 0, 0, 9, 1}};

    {
        // What one combine makes, for the record.
        CModelSkel* skel = CbSkel(desc);
        CModelGeom* dst = CModelGeom::Create(u"");
        uint32_t results[BENCH_FILES];
        CModelGeom::Combine(dst, BENCH_FILES, files.data(), skel, nullptr, results);
        uint32_t combined = 0;
        for (uint32_t r : results)
            combined += r != 0;
        std::printf("%u files combined into %u geosets over %u bones\n", combined, dst->m_geoCount,
                    skel->m_nodeCount);
        for (uint32_t i = 0; i < dst->m_geoCount; ++i) {
            auto* set = static_cast<CIGrGeoset*>(HandleGet(dst->m_geosets[i], GR_GEOMETRY_KEY));
            std::printf("geoset %u: %u vertices, %u indices\n", i, set->m_data->m_vertexCount,
                        set->m_data->m_indexCount);
        }
        dst->Destroy();
        skel->Destroy();
    }
    // The combine alone, over fresh records each time: best and median wall time, and
    // the thread's processor time.
    uint64_t allocs = 0, frees = 0;
    auto measure = [&](double* best, double* median, double* cpuBest, double* cpuMedian) {
        std::vector<double> times, cpuTimes;
        for (double total = 0; times.size() < 50 || total < 1.0;) {
            CModelSkel* skel = CbSkel(desc);
            CModelGeom* dst = CModelGeom::Create(u"");
            uint32_t results[BENCH_FILES];
            s_allocs = s_frees = 0;
            s_counting = true;
            double c0 = bench::ThreadSeconds();
            auto t0 = std::chrono::steady_clock::now();
            CModelGeom::Combine(dst, BENCH_FILES, files.data(), skel, nullptr, results);
            double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            cpuTimes.push_back(bench::ThreadSeconds() - c0);
            s_counting = false;
            allocs = s_allocs;
            frees = s_frees;
            times.push_back(s);
            total += s;
            bench::Keep(dst->m_geoCount);
            dst->Destroy();
            skel->Destroy();
        }
        std::sort(times.begin(), times.end());
        std::sort(cpuTimes.begin(), cpuTimes.end());
        *best = times[0];
        *median = times[times.size() / 2];
        *cpuBest = cpuTimes[0];
        *cpuMedian = cpuTimes[cpuTimes.size() / 2];
    };
    double ours, median, cpuBest, cpuMedian;
    measure(&ours, &median, &cpuBest, &cpuMedian);
    double cycle = bench::BestSeconds([&] {
        CModelSkel* skel = CbSkel(desc);
        CModelGeom* dst = CModelGeom::Create(u"");
        uint32_t results[BENCH_FILES];
        CModelGeom::Combine(dst, BENCH_FILES, files.data(), skel, nullptr, results);
        bench::Keep(dst->m_geoCount);
        dst->Destroy();
        skel->Destroy();
    });
    // A running game's heap keeps the memory it was given; this one hands large freed
    // blocks back to the system, and the next combine faults their pages in again.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    double warm, warmMedian, warmCpu, warmCpuMedian;
    measure(&warm, &warmMedian, &warmCpu, &warmCpuMedian);
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    double peer = bench::BestSeconds([&] {
        std::memcpy(to.data(), from.data(), bytes);
        bench::Keep(to[bytes / 2]);
    });
    std::printf("16 files, %llu bytes of vertices and indices\n", (unsigned long long)bytes);
    std::printf("combine: best %.3f ms, median %.3f ms (thread processor time %.3f, %.3f); "
                "with making and releasing the records %.3f ms\n",
                ours * 1000, median * 1000, cpuBest * 1000, cpuMedian * 1000, cycle * 1000);
    std::printf("combine, the heap keeping its memory: best %.3f ms, median %.3f ms (thread "
                "processor time %.3f, %.3f)\n",
                warm * 1000, warmMedian * 1000, warmCpu * 1000, warmCpuMedian * 1000);
    std::printf("general allocations in one combine: %llu (frees: %llu)\n",
                (unsigned long long)allocs, (unsigned long long)frees);
    bench::Table table("CModelGeom::Combine, a 16-part character", "combines/s", "memcpy");
    table.Row("combine vs one copy of the bytes", 1 / ours, 1 / peer);
    for (CModelGeom* g : files)
        g->Destroy();
    return 0;
}

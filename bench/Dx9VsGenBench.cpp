// Vertex-program generation: microseconds per key, from the smallest key to one that
// computes every derived value (no peer: the figure is what a first draw of a new key
// costs before the driver sees the program).
// bench-libs: Dx9
#include "Engine/Gr/Dx9/Dx9VsGen.h"

#include "BenchUtil.h"

#include <cstdio>
#include <vector>

namespace {

struct VsGenBenchCase {
    const char* name;
    uint32_t key, fvf;
    std::vector<uint32_t> words;
};

} // namespace

int main() {
    const VsGenBenchCase cases[] = {
        {"position only, no haze", 2 << 6, 0x2, {}},
        {"one set, distance haze", 0, 0x102, {0}},
        {"lit 2 dir + 1 point, height haze", 0x1F << 8 | 1 << 6 | 1 << 3 | 2, 0x112, {0}},
        {"skinned, lit, reflection", 0x1 << 8 | 1 << 3 | 1, 0x116, {0x2028 | 0x200, 0x8000}},
        {"tangent frame, 7 words",
         0x3 << 8 | 2 << 3 | 3,
         0x70212,
         {0x218, 0x219, 0x21A, 0x23A, 0x20A, 0x239, 13}},
        {"7 + 7 lights, 7 transforms",
         0x1F << 8 | 7 << 3 | 7,
         0x712,
         {0x8000, 0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006}},
    };
    std::printf("\nVertex-program generation (host -O2)\n%-36s %8s %12s\n", "case", "tokens",
                "us per key");
    for (const VsGenBenchCase& c : cases) {
        TArray<uint32_t> tokens(64), consts(64);
        uint32_t count = 0;
        const uint32_t reps = 2000;
        double s = bench::BestSeconds([&] {
            for (uint32_t i = 0; i < reps; ++i) {
                tokens.SetCount(0);
                consts.SetCount(0);
                Dx9VsGenGenerate(&tokens, &consts, c.key, c.fvf, uint32_t(c.words.size()),
                                 c.words.data(), 14);
                count = tokens.Count();
                bench::Keep(tokens.Ptr()[0]);
            }
        });
        std::printf("%-36s %8u %12.2f\n", c.name, count, s / reps * 1e6);
    }
    return 0;
}

// Material creation: 10,000 equal materials (each finds the shared one: collage, shader
// and material lookups) and 10,000 distinct ones (a new collage and material each, the
// shader shared), against a plain baseline that keeps the same keys in a
// std::unordered_map. Handles are closed after each run, which destroys the distinct
// materials again (counted in).
// bench-libs: Gr
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrMat.h"

#include "BenchUtil.h"

#include <cstdio>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t BENCH_MATERIALS = 10000;

struct BenchMatKey {
    const void* texture[2];
    uint32_t flags, sortOrder;
    bool operator==(const BenchMatKey&) const = default;
};
struct BenchMatHash {
    size_t operator()(const BenchMatKey& k) const {
        return std::hash<const void*>()(k.texture[0]) ^
               std::hash<const void*>()(k.texture[1]) * 31 ^ k.flags ^ size_t(k.sortOrder) << 7;
    }
};

} // namespace

int main() {
    std::vector<HGrTexture> textures;
    for (uint32_t i = 0; i < BENCH_MATERIALS + 1; ++i)
        textures.push_back(IGrTextureCreate());
    const uint32_t ops[2] = {0, 13};
    const int32_t slots[2] = {0, 1};
    std::vector<HGrMaterial> made(BENCH_MATERIALS);

    auto create = [&](bool distinct) {
        return [&, distinct] {
            for (uint32_t i = 0; i < BENCH_MATERIALS; ++i) {
                HGrTexture pair[2] = {textures[0], textures[distinct ? i + 1 : 1]};
                made[i] = GrMaterialCreate(2, pair, ops, nullptr, slots, nullptr, 0, 2);
            }
            for (HGrMaterial material : made)
                HandleClose(material);
        };
    };
    auto plain = [&](bool distinct) {
        return [&, distinct] {
            std::unordered_map<BenchMatKey, uint32_t, BenchMatHash> table;
            for (uint32_t i = 0; i < BENCH_MATERIALS; ++i) {
                BenchMatKey key = {{textures[0], textures[distinct ? i + 1 : 1]}, 0, 2};
                bench::Keep(table.emplace(key, i).first->second);
            }
        };
    };
    // Keep one equal material alive, as a model would, so equal creations find it.
    HGrTexture first[2] = {textures[0], textures[1]};
    HGrMaterial held = GrMaterialCreate(2, first, ops, nullptr, slots, nullptr, 0, 2);

    double equalS = bench::BestSeconds(create(false), 0.3);
    double distinctS = bench::BestSeconds(create(true), 0.3);
    double plainEqualS = bench::BestSeconds(plain(false), 0.3);
    double plainDistinctS = bench::BestSeconds(plain(true), 0.3);

    bench::Table t("GrMaterialCreate, 10,000 materials of two layers (and their handles closed)",
                   "K mats/s", "unordered_map");
    t.Row("10,000 equal", BENCH_MATERIALS / equalS / 1e3, BENCH_MATERIALS / plainEqualS / 1e3);
    t.Row("10,000 distinct", BENCH_MATERIALS / distinctS / 1e3,
          BENCH_MATERIALS / plainDistinctS / 1e3);
    std::printf("ms per 10,000: equal %.2f, distinct %.2f; map baseline %.2f / %.2f\n",
                equalS * 1e3, distinctS * 1e3, plainEqualS * 1e3, plainDistinctS * 1e3);
    HandleClose(held);
    for (HGrTexture texture : textures)
        HandleClose(texture);
    return 0;
}

// A model's transform combiner for 64 bones: setting every world transform and one
// update (the compiled in-place stream, then group and submodel bounds), against a
// plain per-group average into a separate array with the same bound work, in
// thousands of updates per second.
// bench-libs: Gr
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"

#include "BenchUtil.h"

#include <cstring>
#include <random>
#include <vector>

namespace {

// Runs the same skinning work through GrCombiner and through a plain loop, for three layouts with
// more and more blended groups. A layout is turned into a geoset, from which both sides take their
// groups and bounds, and both get the same 64 bone matrices anew before every update. After
// timing, the group matrices of the two are compared bit for bit, and a difference ends the
// program before that layout's row is added. The arithmetic of the plain loop therefore has to
// match the combiner's exactly, not just closely.
constexpr uint32_t BENCH_BONES = 64;
constexpr uint32_t BENCH_GROUP_VERTICES = 6;

struct BenchLayout {
    const char* name;
    // One list of bone indices per group; a group's position here is also its number in the geoset
    // and in the results.
    std::vector<std::vector<uint32_t>> groups;
};

// Groups of one bone each, then blends of two to four neighbouring bones.
BenchLayout BenchSkin(const char* name, uint32_t blends, std::mt19937& rng) {
    BenchLayout layout{name, {}};
    for (uint32_t b = 0; b < BENCH_BONES; ++b)
        layout.groups.push_back({b});
    for (uint32_t i = 0; i < blends; ++i) {
        // n is 2 to 4 and first is 0 to 59, so the highest bone reached is 59 + 3 = 62, still
        // within the 64.
        uint32_t n = 2 + rng() % 3, first = rng() % (BENCH_BONES - 4);
        std::vector<uint32_t> group;
        for (uint32_t k = 0; k < n; ++k)
            group.push_back(first + k);
        layout.groups.push_back(group);
    }
    return layout;
}

// Gives every group six random vertices tagged with its number, and flattens the bone lists into
// counts and indices. Groups {5} and {5, 6} would become counts 1, 2 and indices 5, 5, 6.
HGrGeoset BenchGeoset(const BenchLayout& layout, std::mt19937& rng) {
    // Must match the position and group format passed below, since the vertices are handed over as
    // raw bytes.
    struct Vertex {
        float x, y, z;
        uint32_t group;
    };
    std::vector<Vertex> vertices;
    std::vector<uint32_t> counts, indices;
    std::uniform_real_distribution<float> unit(-1, 1);
    for (uint32_t g = 0; g < layout.groups.size(); ++g) {
        for (uint32_t v = 0; v < BENCH_GROUP_VERTICES; ++v)
            vertices.push_back({unit(rng), unit(rng), unit(rng), g});
        counts.push_back(uint32_t(layout.groups[g].size()));
        indices.insert(indices.end(), layout.groups[g].begin(), layout.groups[g].end());
    }
    // One triangle is enough, as the groups and their bounds are what the benchmark needs, not the
    // faces.
    const uint16_t triangle[3] = {0, 1, 2};
    return GrGeosetCreateGroups(uint32_t(vertices.size()), GR_FVF_POSITION | GR_FVF_GROUP,
                                vertices.data(), 3, triangle, uint32_t(counts.size()),
                                counts.data(), uint32_t(indices.size()), indices.data(), 0);
}

// The straightforward way: every group averages its bones into its own matrix.
struct BenchNaive {
    const BenchLayout* layout;
    std::vector<GrMatrix> world, group;
    std::vector<GrBound> bound;
    std::vector<GrCombinerSphere> sphere;
    GrBound submodel;

    // For each group, sums the bones' matrices, scales the sum by one over their number, and moves
    // the group's bound centre by the result. The spheres so made are then joined into one
    // submodel bound. Needs a bone in every group and at least one group.
    void Update() {
        // Indexed by bone count, which BenchSkin keeps at 4 or less. Multiplying by a rounded
        // third can differ in the last bit from dividing by 3, and the later memcmp would notice.
        static const float factor[5] = {0, 1.0f, 0.5f, 0.3333333432674408f, 0.25f};
        for (size_t g = 0; g < layout->groups.size(); ++g) {
            const std::vector<uint32_t>& bones = layout->groups[g];
            GrMatrix& out = group[g];
            out = world[bones[0]];
            for (size_t i = 1; i < bones.size(); ++i) {
                const GrMatrix& m = world[bones[i]];
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 4; ++c)
                        out.m[r][c] += m.m[r][c];
                // The flags are part of the compared bytes, so they have to be combined too.
                out.flags |= m.flags;
            }
            // A single bone is left as the plain copy. Three bones with 0.3, 0.6 and 0.9 in one
            // element sum to 1.8 and average to 0.6.
            if (bones.size() > 1) {
                for (auto& row : out.m)
                    for (float& e : row)
                        e *= factor[bones.size()];
            }
            Coord3f c = GrMatrixTransformPoint(out, bound[g].m_centre);
            sphere[g] = {{c.x, c.y, c.z, bound[g].m_sphereRadius * GrMatrixGetScale(out)}};
        }
        GrBoundFromSpheres(&submodel, uint32_t(sphere.size()), &sphere[0].v);
    }
};

} // namespace

int main() {
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::vector<GrMatrix> bones(BENCH_BONES);
    for (GrMatrix& m : bones) {
        for (auto& row : m.m)
            for (float& v : row)
                v = unit(rng);
        m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
    }
    // One generator serves all layouts in turn, so changing an earlier one changes the random
    // groups of those after it. The group counts are 64, 112 and 224.
    const BenchLayout layouts[] = {
        BenchSkin("64 bones, 64 single groups", 0, rng),
        BenchSkin("64 bones, +48 blends of 2-4", 48, rng),
        BenchSkin("64 bones, +160 blends of 2-4", 160, rng),
    };
    bench::Table table("Combiner update (set 64 bones, combine, bounds)", "k/s", "naive");
    for (const BenchLayout& layout : layouts) {
        HGrGeoset geoset = BenchGeoset(layout, rng);
        // Any material will do: the combiner reads only the geometry.
        GrSubmodel sub;
        // Clears every field first, so that only the geoset is set.
        std::memset(&sub, 0, sizeof(sub));
        sub.geoset = IGrGeosetFromHandle(geoset);
        GrCombiner combiner;
        combiner.Build(1, &sub);
        double ours = bench::BestSeconds([&] {
            for (int i = 0; i < 100; ++i) {
                for (uint32_t b = 0; b < BENCH_BONES; ++b)
                    combiner.SetWorldTransformMatrix(b, bones[b], 0);
                combiner.Update(1, &sub, 0);
            }
            bench::Keep(sub.bound);
        });

        BenchNaive naive{&layout, {}, {}, {}, {}, {}};
        naive.world.resize(BENCH_BONES);
        naive.group.resize(layout.groups.size());
        naive.bound.resize(layout.groups.size());
        naive.sphere.resize(layout.groups.size());
        // Fetched once outside the timing; the array must already have one entry per group.
        IGrGeosetGetGroupBounds(sub.geoset, naive.bound.data());
        double peer = bench::BestSeconds([&] {
            for (int i = 0; i < 100; ++i) {
                for (uint32_t b = 0; b < BENCH_BONES; ++b)
                    naive.world[b] = bones[b];
                naive.Update();
            }
            bench::Keep(naive.submodel);
        });
        // Same results, or the comparison means nothing.
        naive.Update();
        // A bitwise comparison, in which even 0 and -0 count as different.
        for (size_t g = 0; g < layout.groups.size(); ++g) {
            if (std::memcmp(&naive.group[g], &combiner.m_combined[uint32_t(g)], sizeof(GrMatrix))) {
                std::printf("mismatch in group %zu of %s\n", g, layout.name);
                return 1;
            }
        }
        // 100 updates per timed run: 0.001 s for a run gives 100 thousand a second.
        table.Row(layout.name, 100 / ours / 1e3, 100 / peer / 1e3);
        HandleClose(geoset);
    }
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}

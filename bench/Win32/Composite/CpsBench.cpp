// Creating and building a player composite that wears nine slots (composite armour in
// five, a two-handed weapon linked at two points, a shield, and body and head costumes
// off), with every part texture in the archive, under Wine: cold (first composite: the
// part-texture cache is empty and the files are read) and warm (another composite keeps
// the cache). Part textures of one colour; textured ones stored as DXT, as the archive's
// part files are (DXT1 for the opaque parts, DXT5 or DXT3 for the blended ones, DXT5 for
// the masks; alpha in shapes); and the same textured ones stored as 32-bit pixels (every texel differs, so no
// block repeats and every block is really encoded: a worst case). The peer column is the
// goal, 5 ms per composite (200 per second).
#include "Base/Os/OsTime.h"
#include <algorithm>
#include <cmath>
#include "Engine/Gr/Img/ImgBltDxt.h"
#include "Kv/Composite/CpsPlayer.h"

#include "../../../tests/Kv/Composite/Os/Win32/CpsTestFixture.h"

#include "bench/BenchUtil.h"

namespace {

using namespace cps_test;

constexpr double CPS_BENCH_GOAL_MS = 5.0;

double Ms(uint64_t start) {
    return double(OsTimeGetPerfCounter() - start) * 1000.0 / double(OsTimeGetPerfFrequency());
}
const Coord3f kOrigin = {0.0f, 0.0f, 0.0f};

class CpsBench : public CpsTest {
protected:
    void SetUp() override {
        CpsTest::SetUp();
        if (HasFatalFailure())
            return;
        // The short mode builds the solid composite only: the textured archives take long
        // to write and their code is the same.
        if (bench::Short() && m_textured)
            GTEST_SKIP() << "short mode";
        const cpsgen::Data data = cpsgen::Default();
        // Profession 1's parts and items, both sizes of every texture.
        for (uint32_t id = 1; id < data.records.size(); ++id) {
            const cpsgen::Record& record = data.records[id];
            if (((record.header >> 18) & 0xF) != 1)
                continue;
            uint32_t n = 0;
            for (uint32_t slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot) {
                if (!(record.header & (1u << slot)))
                    continue;
                const uint32_t file = record.files[n++];
                if (CompositeDataIsTextureFile(slot)) {
                    Image(file, 256, 0xFF604020 + slot, slot);
                    Image(file + 1, 128, 0xFF604020 + slot, slot);
                }
            }
            if ((record.header >> 22) >= 14 && (record.header >> 22) != 19)
                m_items.push_back(id);
        }
        PutImage(COMPOSITE_CUBE_FILE, 16, 0xFF808080); // the environment cube's file
        Put(0x9100, 0, {1, 2, 3, 4});
        Put(0x9101, 0, {1, 2, 3, 4});
        const uint32_t slots[5] = {2, 3, 4, 5, 6};
        const uint32_t types[5] = {14, 15, 17, 18, 16};
        for (uint32_t i = 0; i < 5; ++i) {
            MakeItem(100 + i, Find(data, types[i]), 0, ITEM_FLAG_COMPOSITE, uint16_t(0x100 + i));
            m_slots[slots[i]] = 100 + i;
        }
        MakeItem(110, 0x9100, 32, 0, 0);
        MakeItem(111, 0x9101, 24, 0, 0);
        m_slots[0] = 110;
        m_slots[1] = 111;
        GrTextureSetModificationLimit(false);
    }
    void TearDown() override {
        GrTextureSetModificationLimit(true);
        CpsTest::TearDown();
    }
    // Solid part textures, or textured ones (every texel's colour varied by a hash of
    // its place), whose blocks all differ, as painted cloth and skin do. Stored as DXT,
    // a file slot's texture has the format its use wants: the primary part opaque, the
    // secondary (blended) part and both masks with varied alpha.
    void Image(uint32_t id, uint32_t side, uint32_t color, uint32_t slot) {
        if (!m_textured) {
            PutImage(id, side, color);
            return;
        }
        const Coord2u dims = {side, side};
        uint8_t** bits = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 0, nullptr);
        const uint32_t levels = GrImageCalcLevelCount(dims);
        for (uint32_t level = 0, s = side; level < levels; ++level, s = s > 1 ? s / 2 : 1) {
            for (uint32_t i = 0; i < s * s; ++i) {
                uint32_t h = (i + 1) * 2654435761u ^ id * 40503u ^ level * 97u;
                h ^= h >> 15;
                uint32_t texel = color + (h & 0x1F1F1F);
                if (m_dxt && slot % 5 != 1)
                    texel = (texel & 0xFFFFFF) | Alpha(i % s, i / s, s, slot) << 24;
                std::memcpy(bits[level] + 4 * i, &texel, 4);
            }
        }
        uint32_t format = GR_FORMAT_ARGB_8888;
        if (m_dxt) {
            format = slot % 5 == 1 ? GR_FORMAT_DXT1 : slot % 5 == 3 ? m_blendedFormat : GR_FORMAT_DXT5;
            uint8_t** packed = GrImageAllocate(format, dims, 0, nullptr);
            GrImageBlt(packed, nullptr, format, nullptr, bits, nullptr, GR_FORMAT_ARGB_8888,
                       nullptr, dims, levels, 0, nullptr);
            GrImageFree(bits);
            bits = packed;
        }
        TArray<uint8_t> out;
        ASSERT_TRUE(GrImageSave(&out, "image.dds", bits, nullptr, format, dims, 0));
        GrImageFree(bits);
        Put(id, 0, std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count()));
    }
    // Alpha as painted masks and cut-out parts have it: rings, opaque or clear, with
    // edges ramped over about two texels, so most blocks are all opaque or all clear and
    // the blocks on an edge are mixed. The same shape at every level and file size.
    static uint32_t Alpha(uint32_t x, uint32_t y, uint32_t side, uint32_t slot) {
        const float fx = (float(x) + 0.5f) * 256.0f / float(side) - 128.0f;
        const float fy = (float(y) + 0.5f) * 256.0f / float(side) - 128.0f;
        const float t = std::fmod(std::sqrt(fx * fx + fy * fy) + 7.0f * float(slot), 64.0f);
        const float edge = (std::fabs(t - 32.0f) - 16.0f) * float(side) / 256.0f;
        return uint32_t(std::clamp(128.0f + 128.0f * edge, 0.0f, 255.0f));
    }
    static uint32_t Find(const cpsgen::Data& data, uint32_t type) {
        for (uint32_t id = 1; id < data.records.size(); ++id)
            if (data.records[id].header >> 22 == type && ((data.records[id].header >> 18) & 0xF) == 1 &&
                !(data.records[id].header & COMPOSITE_HEADER_DEV))
                return id;
        return 0;
    }
    static void MakeItem(uint32_t item, uint32_t fileId, uint32_t type, uint32_t flags,
                         uint16_t color) {
        ItemCliTestAdd(item, uint8_t(type), 1);
        ItemCliData data = {};
        data.modelFileId = fileId;
        data.type = uint8_t(type);
        data.flags = flags;
        data.color = color;
        ItemCliTestSetData(item, data);
    }
    // One composite made, dressed and built until nothing is pending; its handle.
    HCompositePlayer Dress() {
        HModel model = nullptr;
        float scale = 0.0f;
        const uint32_t appearance = CharCliAppearanceEncode(COMPOSITE_APPEARANCE_PROFESSION, 1);
        HCompositePlayer player = CompositeCreatePlayer(2, 0, appearance, &kOrigin, &model, &scale);
        for (uint32_t slot = 0; slot < COMPOSITE_ITEM_EQUIP_SLOTS; ++slot)
            CompositeSetSlotItem(player, slot, m_slots[slot], 0);
        // Frames until every part file is read and every sheet painted, as the views'
        // render passes would; the longest frame is the hitch.
        for (int frame = 0; frame < 10000; ++frame) {
            const uint64_t start = OsTimeGetPerfCounter();
            CompositeUpdate();
            GrTextureEndFrame();
            m_hitch = std::max(m_hitch, Ms(start));
            CompositeStats stats;
            CompositeGetStats(&stats);
            GrTextureStats textures;
            IGrTextureGetStats(&textures);
            if (!stats.pending && !textures.pendingLoads && !textures.pendingMods)
                break;
        }
        HandleClose(model);
        return player;
    }

    void Measure(const char* what);
    void WarmOnly();

    std::vector<uint32_t> m_items;
    bool m_textured = false;
    bool m_dxt = false;
    uint32_t m_blendedFormat = GR_FORMAT_DXT5;
    double m_hitch = 0.0;
    uint32_t m_slots[COMPOSITE_ITEM_EQUIP_SLOTS] = {};
};

class CpsBenchTextured : public CpsBench {
protected:
    void SetUp() override {
        m_textured = true;
        CpsBench::SetUp();
    }
};

class CpsBenchDxt : public CpsBench {
protected:
    void SetUp() override {
        m_textured = true;
        m_dxt = true;
        CpsBench::SetUp();
    }
};

// The blended parts as DXT3: the masked ones are turned into the DXT5 temporary through
// pixels.
class CpsBenchDxt3 : public CpsBenchDxt {
protected:
    void SetUp() override {
        m_blendedFormat = GR_FORMAT_DXT3;
        CpsBenchDxt::SetUp();
    }
};

void CpsBench::Measure(const char* what) {
    const int runs = bench::Size(20, 1);
    double cold = 1e30, warm = 1e30, coldHitch = 0.0, warmHitch = 0.0, firstCold = 0.0;
    ImgBltDxtMemoCounts memo = {};
    for (int run = 0; run < runs; ++run) {
        // Cold: no composite alive, so the part caches start empty (the blend memo and
        // the spare texel blocks stay until shut-down).
        uint64_t start = OsTimeGetPerfCounter();
        m_hitch = 0.0;
        HCompositePlayer first = Dress();
        cold = std::min(cold, Ms(start));
        if (!run)
            firstCold = Ms(start);
        coldHitch = std::max(coldHitch, m_hitch);
        // Warm: the first one keeps every part texture cached.
        ImgBltDxtMemoCounts before;
        ImgBltDxtMemoGetCounts(&before);
        start = OsTimeGetPerfCounter();
        m_hitch = 0.0;
        HCompositePlayer second = Dress();
        warm = std::min(warm, Ms(start));
        ImgBltDxtMemoGetCounts(&memo);
        memo.hits -= before.hits;
        memo.misses -= before.misses;
        warmHitch = std::max(warmHitch, m_hitch);
        HandleClose(second);
        HandleClose(first);
        // Loaded texture files stay known to the graphics core by name; cold runs after
        // the first still read them from the archive's memory.
    }
    char title[160];
    std::snprintf(title, sizeof(title),
                  "Composites: create and build a 9-slot player composite, %s (best of 20)", what);
    bench::Table table(title, "per s", "goal");
    table.Row("cold cache", 1000.0 / cold, 1000.0 / CPS_BENCH_GOAL_MS);
    table.Row("warm cache", 1000.0 / warm, 1000.0 / CPS_BENCH_GOAL_MS);
    std::printf("cold %.3f ms, warm %.3f ms; longest frame cold %.3f ms, warm %.3f ms\n", cold,
                warm, coldHitch, warmHitch);
    std::printf("blend memo, warm build: %llu hits, %llu misses (%u entries)\n",
                (unsigned long long)memo.hits, (unsigned long long)memo.misses, memo.capacity);
    // Later cold runs find the memo and the spare texel blocks the earlier runs left.
    uint32_t spares;
    uint64_t spareBytes;
    IGrTextureGetSpareBits(&spares, &spareBytes);
    std::printf("first cold build (memo and spare texels empty) %.3f ms; spare texel blocks at the end: %u, "
                "%llu bytes\n",
                firstCold, spares, (unsigned long long)spareBytes);
    std::printf("goal: warm at most %.1f ms: %s\n", CPS_BENCH_GOAL_MS,
                warm <= CPS_BENCH_GOAL_MS ? "met" : "missed");
    EXPECT_TRUE(m_items.size() > 0);
    EXPECT_GT(cold, 0) << "nothing measured";
    EXPECT_GT(warm, 0) << "nothing measured";
}

TEST_F(CpsBench, NineSlotPlayerCompositeColdAndWarm) {
    Measure("solid part textures");
}

TEST_F(CpsBenchDxt, NineSlotPlayerCompositeColdAndWarm) {
    Measure("textured part textures stored as DXT (DXT1 opaque, DXT5 with alpha)");
}

TEST_F(CpsBenchDxt3, NineSlotPlayerCompositeColdAndWarm) {
    Measure("textured part textures stored as DXT (blended parts DXT3)");
}

TEST_F(CpsBenchTextured, NineSlotPlayerCompositeColdAndWarm) {
    Measure("textured part textures stored as 32-bit pixels");
}

// Warm builds only, many of them, for a profiler (not run by default:
// --gtest_also_run_disabled_tests --gtest_filter=*WarmOnly*).
void CpsBench::WarmOnly() {
    HCompositePlayer first = Dress();
    for (int run = 0; run < 1000; ++run)
        HandleClose(Dress());
    HandleClose(first);
}

TEST_F(CpsBench, DISABLED_WarmOnly) {
    WarmOnly();
}

TEST_F(CpsBenchDxt, DISABLED_WarmOnly) {
    WarmOnly();
}

TEST_F(CpsBenchDxt3, DISABLED_WarmOnly) {
    WarmOnly();
}

TEST_F(CpsBenchTextured, DISABLED_WarmOnly) {
    WarmOnly();
}

} // namespace

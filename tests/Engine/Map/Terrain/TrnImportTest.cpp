/*
 * Runs generated terrain through the two stages of loading and checks what each accepts, writes
 * and refuses. MapGenTerrain makes a compact "stripped" payload, TrnBloatData expands it into a
 * "bloated" one of tagged, length-prefixed sub-chunks, and TrnImportData turns that into a
 * TrnTerrain, which the test releases with TrnDestroy. Tests of bad input take a good payload from
 * either stage, find a field with Walk or a byte search, patch or splice it and expect a failure.
 * The map rectangle must agree with the generated size, so the fixture derives both from the same
 * options.
 */
#include "Engine/Map/Terrain/TrnImport.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Terrain/TrnCodecShadow.h"
#include "Engine/Map/Terrain/TrnLight.h"
#include "Engine/Map/Terrain/TrnPackedList.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "mapgen/MapGenTerrain.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Takes a byte offset that need not be a multiple of 4: the first sub-chunk payload already starts
// at byte 13. The caller keeps the offset in range.
uint32_t Read32(const TArray<uint8_t>& a, uint32_t at) {
    return MemRead32(a.Ptr() + at);
}
float ReadF(const TArray<uint8_t>& a, uint32_t at) {
    // The bits go through an integer and memcpy, since the floats sit at unaligned offsets and a
    // pointer cast would break aliasing rules.
    uint32_t bits = Read32(a, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Because at points past the 5-byte head, the tag is at at - 5 and the 32-bit length at at - 4.
// The splicing tests rely on both offsets.
struct Sub {
    uint32_t tag, at, length; // at: the payload
};

// The sub-chunks of a Bloated payload after the 8-byte header.
std::vector<Sub> Walk(const TArray<uint8_t>& a) {
    std::vector<Sub> subs;
    // Each step needs 5 bytes for a tag and a length. The header is the first: tag at 8, length 26
    // at 9, payload at 13, next tag at 39. Lengths are taken as they stand, so one that overshoots
    // the array just ends the walk.
    for (uint32_t at = 8; at + 5 <= a.Count();) {
        Sub s = {a[at], at + 5, Read32(a, at + 1)};
        subs.push_back(s);
        at = s.at + s.length;
    }
    return subs;
}

// Holds the progress object that both stages are handed, and wrappers that keep payload and map
// rectangle consistent.
class TrnImportTest : public ::testing::Test {
protected:
    void SetUp() override { MapProgressInit(&m_progress, nullptr, nullptr); }

    // A chunk is 32 cells of 96 units, hence 3072 a side. The off-zero, unequal origin makes
    // mixed-up corners show. The other members start at 0; TrnBloatData fills in the width, height
    // and sun angle.
    TrnMapContext Context(const MapGenTerrainOptions& o) {
        return {{-1000, -2000, -1000 + 3072.0f * float(o.chunksX), -2000 + 3072.0f * float(o.chunksY)},
                0, 0, 0, 0};
    }
    // Appends to out, so a caller that reuses an array must clear it first. Pass ctx to use a
    // context other than the one derived from the options.
    bool Bloat(const MapGenTerrainOptions& o, TArray<uint8_t>* out, TrnMapContext* ctx = nullptr) {
        TArray<uint8_t> stripped;
        MapGenTerrain(o, &stripped);
        TrnMapContext local = Context(o);
        if (!ctx)
            ctx = &local;
        return TrnBloatData(ctx, stripped.Ptr(), stripped.Count(), &m_progress, out);
    }
    // For bytes a test has edited itself; the options serve here just to build the rectangle.
    bool BloatRaw(const MapGenTerrainOptions& o, const TArray<uint8_t>& stripped, TArray<uint8_t>* out) {
        TrnMapContext ctx = Context(o);
        return TrnBloatData(&ctx, stripped.Ptr(), stripped.Count(), &m_progress, out);
    }
    // The options must describe the size of the payload, as the rectangle comes from them. Returns
    // null on refusal, otherwise a record the caller must destroy. deps is a run of
    // null-terminated names closed by an empty one.
    TrnTerrain* Import(const MapGenTerrainOptions& o, const TArray<uint8_t>& bloated, uint32_t flags = 0,
                       const char16_t* deps = nullptr) {
        return TrnImportData(Context(o), flags, bloated.Ptr(), bloated.Count(), deps, &m_progress);
    }

    MsProgress m_progress;
};

TEST_F(TrnImportTest, BloatWritesEverySubChunk) {
    MapGenTerrainOptions o;
    o.chunksX = 3;
    o.chunksY = 2;
    o.angle = 254;
    o.ambient = 0;
    TArray<uint8_t> raw;
    raw.Add(uint8_t(0xEE)); // appended after what is there
    TrnMapContext ctx = Context(o);
    TArray<uint8_t> stripped;
    MapGenTerrain(o, &stripped);
    ASSERT_TRUE(TrnBloatData(&ctx, stripped.Ptr(), stripped.Count(), &m_progress, &raw));
    EXPECT_EQ(raw[0], 0xEE);
    // Drops the 0xEE marker so that offsets count from the payload's own start, as Walk expects.
    TArray<uint8_t> out;
    out.Add(raw.Ptr() + 1, raw.Count() - 1);
    EXPECT_EQ(ctx.width, 96u);
    EXPECT_EQ(ctx.height, 64u);
    EXPECT_EQ(ctx.sunAngle, 1.5707964f); // byte 254 is exactly the limit
    EXPECT_EQ(Read32(out, 0), 0x87821134u);
    EXPECT_EQ(Read32(out, 4), 17u);
    std::vector<Sub> subs = Walk(out);
    std::vector<uint32_t> tags, lengths;
    for (const Sub& s : subs) {
        tags.push_back(s.tag);
        lengths.push_back(s.length);
    }
    // Tag 3 occurs twice, first for the per-cell bits and later for the shine settings, so
    // sub-chunks are picked by position rather than by tag. 255 is the end marker.
    EXPECT_EQ(tags, (std::vector<uint32_t>{0, 1, 2, 4, 5, 3, 9, 7, 3, 255}));
    uint32_t cells = 96 * 64;
    // lengths[7] is left out because shadow records vary in size with their encoded bitmaps. For
    // these 6,144 cells the heights take 24,576 bytes and the cell bits 1,536, one byte for four
    // cells.
    EXPECT_EQ(lengths[0], 26u);
    EXPECT_EQ(lengths[1], 4 * cells);
    EXPECT_EQ(lengths[2], cells);
    EXPECT_EQ(lengths[3], 5u);
    EXPECT_EQ(lengths[4], 5u);
    EXPECT_EQ(lengths[5], cells / 4);
    EXPECT_EQ(lengths[6], cells);
    EXPECT_EQ(lengths[8], 17u);
    EXPECT_EQ(lengths[9], 0u);
    // The end marker has no payload, so its payload offset is also the end of the array.
    EXPECT_EQ(subs.back().at, out.Count());
    // The 26 header bytes are two sides, view distance, sun angle, a 16-bit shadow colour, then
    // ambient and diffuse. The 16-bit field leaves the last two floats off a 4-byte boundary.
    uint32_t hdr = subs[0].at;
    EXPECT_EQ(Read32(out, hdr), 96u);
    EXPECT_EQ(Read32(out, hdr + 4), 64u);
    EXPECT_EQ(ReadF(out, hdr + 8), 6 * 3072.0f);
    EXPECT_EQ(ReadF(out, hdr + 12), 1.5707964f);
    EXPECT_EQ(out[hdr + 16] | out[hdr + 17] << 8, 0x0841);
    EXPECT_EQ(ReadF(out, hdr + 18), 0.0f);
    // A light byte is doubled and divided by 255, so 89 gives about 0.698.
    EXPECT_EQ(ReadF(out, hdr + 22), float(89 * 2 / 255.0));
    // Heights as made (whole units, within the codec's rounding); light from them.
    TArray<float> heights;
    MapGenTerrainHeights(o, &heights);
    for (uint32_t i = 0; i < cells; ++i)
        ASSERT_NEAR(ReadF(out, subs[1].at + 4 * i), heights[i], 5.0f) << i;
    TArray<uint8_t> light;
    // The light must be computed from the decoded heights: the generated ones differ by the
    // codec's rounding, which could change light bytes and break the exact comparison.
    std::vector<float> decoded(cells);
    std::memcpy(decoded.data(), out.Ptr() + subs[1].at, 4 * cells);
    TrnLightGridCompute(96, 64, 1.5707964f, decoded.data(), &light);
    EXPECT_EQ(std::memcmp(light.Ptr(), out.Ptr() + subs[6].at, cells), 0);
    // Tile kinds and values: count byte, then the values.
    EXPECT_EQ(std::vector<uint8_t>(out.Ptr() + subs[3].at, out.Ptr() + subs[3].at + 5),
              (std::vector<uint8_t>{4, 0, 1, 2, 0}));
    EXPECT_EQ(std::vector<uint8_t>(out.Ptr() + subs[4].at, out.Ptr() + subs[4].at + 5),
              (std::vector<uint8_t>{4, 0, 4, 8, 12}));
}

// Uses unequal sides, 2 by 3 chunks, so that swapped axes or a wrong row stride would show up in
// the checks.
TEST_F(TrnImportTest, ImportBuildsTheRecord) {
    MapGenTerrainOptions o;
    o.chunksX = 2;
    o.chunksY = 3;
    o.ambient = 0;
    o.diffuse = 1;
    TArray<uint8_t> out;
    ASSERT_TRUE(Bloat(o, &out));
    std::vector<Sub> subs = Walk(out);
    // Tile values keep their low seven bits.
    out[subs[4].at + 2] = 0x84;
    TrnTerrain* t = Import(o, out, 0x20, u"a.dds\0b.dds\0");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->dims.x, 64u);
    EXPECT_EQ(t->dims.y, 96u);
    EXPECT_EQ(t->chunkMgr.m_gridDims.y, 3u);
    EXPECT_EQ(t->flags, 0x20u);
    EXPECT_EQ(t->tex.materialSet, 1u);
    EXPECT_EQ(t->rect.x0, -1000);
    EXPECT_EQ(t->rect.y1, -2000 + 3 * 3072.0f);
    EXPECT_EQ(t->rect.y0, -2000);
    // The payload stores the view distance in world units and the record in chunks: 6 * 3072
    // becomes 6.
    EXPECT_EQ(t->update.viewDistance, 6u);
    // Ambient 0 is raised to the floor of 0.01.
    EXPECT_EQ(t->tex.ambient, 0.01f);
    EXPECT_EQ(t->tex.diffuse, 0.01f); // 2 / 255 is below the floor too
    EXPECT_EQ(t->tex.sunAngle, float(113 * 282.74334716796875 / 45720.0));
    EXPECT_EQ(t->tex.sunDir.x, float(MathCos(t->tex.sunAngle)));
    // The 16-bit colour 0x0841 from the header is repeated in both halves.
    EXPECT_EQ(t->tex.shadowColour, 0x08410841u);
    EXPECT_EQ(t->tex.shineStrength, 0.5f);
    EXPECT_EQ(t->tex.shineScale, 0.25f);
    EXPECT_EQ(t->tex.normalScale, 1.5f);
    EXPECT_EQ(t->tex.shineHeight, 200.0f);
    // The shine settings are kept even without a texture; the first name becomes one under map
    // flag 0x08, which is not set here.
    EXPECT_EQ(t->tex.shineTexture, nullptr);
    ASSERT_EQ(t->tex.tileSet.Count(), 2u);
    EXPECT_EQ(std::u16string(t->tex.tileSet.Name(1)), u"b.dds");
    uint32_t count = 0;
    const uint32_t* values = TrnGetTileValues(t, &count);
    // The second value was patched to 0x84 above and comes back as 4, its top bit dropped.
    EXPECT_EQ(std::vector<uint32_t>(values, values + count), (std::vector<uint32_t>{0, 4, 8, 12}));
    EXPECT_EQ(std::vector<uint8_t>(t->mapMgr.tileKinds.begin(), t->mapMgr.tileKinds.end()),
              (std::vector<uint8_t>{0, 1, 2, 0}));
    // Grids in chunk order land on their cells; the border stays 0.
    for (uint32_t y = 0; y <= 96; ++y) {
        // Both loops run one past the cell counts, because the record's height grid has an extra
        // column and row.
        for (uint32_t x = 0; x <= 64; ++x) {
            if (x == 64 || y == 96) {
                ASSERT_EQ(t->mapMgr.heights.At(x, y), 0.0f);
                continue;
            }
            // Payload grids run chunk by chunk, 1,024 cells each, two chunks to a row. Cell (33,
            // 2) is in chunk 1, at 1024 + 2 * 32 + 1 = 1089.
            uint32_t i = ((y / 32) * 2 + x / 32) * 1024 + (y % 32) * 32 + x % 32;
            ASSERT_EQ(t->mapMgr.heights.At(x, y), ReadF(out, subs[1].at + 4 * i)) << x << "," << y;
            ASSERT_EQ(t->mapMgr.tiles.At(x, y), out[subs[2].at + i]);
            ASSERT_EQ(t->mapMgr.light.At(x, y), out[subs[6].at + i]);
            // Cell bits use 256 bytes a chunk and 8 a chunk row, but the record stores them by
            // whole map rows of 64 / 4 = 16 bytes. Cell (33, 2) is payload byte 256 + 16 + 0 = 272
            // and record byte 32 + 8 = 40.
            uint32_t chunkByte = ((y / 32) * 2 + x / 32) * 256 + (y % 32) * 8 + (x % 32) / 4;
            ASSERT_EQ(t->mapMgr.cellBits.bits[y * 16 + x / 4], out[subs[5].at + chunkByte]);
        }
    }
    // Chunk ranges were computed from the heights.
    TrnChunkBox box = TrnChunkBounds(t->mapMgr, t->rect, 1, 2);
    EXPECT_LE(box.minHeight, box.maxHeight);
    // Ranges are stored two to a chunk with the minimum first; chunk (1, 2) has index 2 * 2 + 1 =
    // 5.
    EXPECT_EQ(box.minHeight, t->mapMgr.chunkRanges[2 * 5]);
    // Shadow records: the seeded bitmaps decode, the masks come through.
    uint8_t bitmap[TRN_SHADOW_BYTES];
    EXPECT_TRUE(TrnShadowDecodeChunk(t->mapMgr.shadows, 1, 2, bitmap));
    EXPECT_EQ(t->mapMgr.shadows.Get(1, 2).mask[0], 0x80);
    TrnDestroy(t);
}

// With no shadow maps in the stripped data, bloating still writes a default record for each of the
// four chunks, while missing shine settings leave no sub-chunk at all.
TEST_F(TrnImportTest, DefaultsWithoutShadowsOrShine) {
    MapGenTerrainOptions o;
    o.shadows = false;
    o.shine = false;
    o.tiles = 1;
    TArray<uint8_t> out;
    ASSERT_TRUE(Bloat(o, &out));
    std::vector<Sub> subs = Walk(out);
    ASSERT_EQ(subs.size(), 9u); // straight from the shadows to the end marker
    EXPECT_EQ(subs[7].tag, 7u);
    // A record is a 4-byte count, 544 bitmap bytes and 128 mask bytes, 676 in total, so four take
    // 2,704.
    EXPECT_EQ(subs[7].length, 4u * (4 + 544 + 128));
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t at = subs[7].at + c * (4 + 544 + 128);
        ASSERT_EQ(Read32(out, at), 544u);
        for (uint32_t r = 0; r < 272; ++r) {
            ASSERT_EQ(out[at + 4 + 2 * r], 255);
            ASSERT_EQ(out[at + 5 + 2 * r], 18);
        }
        for (uint32_t m = 0; m < 128; ++m)
            ASSERT_EQ(out[at + 4 + 544 + m], 0);
    }
    TrnTerrain* t = Import(o, out);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->tex.shineStrength, 0.0f);
    EXPECT_EQ(t->mapMgr.shadows.Get(1, 1).bytes, 544u);
    TrnDestroy(t);
    // Shine settings without shadow maps still come after the (default) shadows.
    o.shine = true;
    // Needed because Bloat appends: without it Walk would find the earlier payload first.
    out.Clear();
    ASSERT_TRUE(Bloat(o, &out));
    subs = Walk(out);
    ASSERT_EQ(subs.size(), 10u);
    EXPECT_EQ(subs[8].tag, 3u);
    EXPECT_EQ(subs[8].length, 17u);
}

TEST_F(TrnImportTest, EmptyTileListBloatsToTheCountAlone) {
    MapGenTerrainOptions o;
    o.tiles = 1;
    TArray<uint8_t> stripped;
    MapGenTerrain(o, &stripped);
    // Swap the one-entry kind list (tag 4) for an empty one: count byte 0.
    TArray<uint8_t> empty;
    uint8_t zero = 0;
    // The encoder gives the byte form of both lists, so the test need not know how packing works.
    TrnPackedListEncode(&zero, 0, &empty);
    TArray<uint8_t> one;
    TrnPackedListEncode(&zero, 1, &one);
    uint32_t at = 0;
    // In the stripped form the packed list follows its tag directly, with no length. Requiring tag
    // 5 right behind the list guards against a chance match elsewhere. The bound keeps the last
    // byte compared, i + 1 + one.Count(), inside the array.
    for (uint32_t i = 0; i + 1 + one.Count() < stripped.Count(); ++i) {
        if (stripped[i] == 4 && std::memcmp(stripped.Ptr() + i + 1, one.Ptr(), one.Count()) == 0 &&
            stripped[i + 1 + one.Count()] == 5) {
            at = i;
            break;
        }
    }
    // 0 means not found; the payload opens with its magic, so the tag cannot be there.
    ASSERT_NE(at, 0u);
    TArray<uint8_t> edited;
    // Keeps the bytes up to and including tag 4, puts in the empty list and resumes at tag 5. No
    // length field needs fixing up.
    edited.Add(stripped.Ptr(), at + 1);
    edited.Add(empty.Ptr(), empty.Count());
    edited.Add(stripped.Ptr() + at + 1 + one.Count(), stripped.Count() - at - 1 - one.Count());
    TArray<uint8_t> out;
    ASSERT_TRUE(BloatRaw(o, edited, &out));
    std::vector<Sub> subs = Walk(out);
    EXPECT_EQ(subs[3].tag, 4u);
    EXPECT_EQ(subs[3].length, 1u);
    EXPECT_EQ(out[subs[3].at], 0);
    // No tile at all: every tile index is out of range.
    EXPECT_FALSE(Import(o, out));
}

// The packed word holds a side byte in each of its top two bytes, where n stands for 32 * (n + 1)
// cells: 1 gives 64 and 255 gives 8,192. Bits 8-15 must be 96, bit 7 set and bit 6 clear.
TEST_F(TrnImportTest, PackedHeaderFields) {
    MapGenTerrainOptions o;
    TArray<uint8_t> stripped;
    MapGenTerrain(o, &stripped);
    const uint32_t pAt = 9; // magic, version, tag
    struct Case {
        uint32_t packed;
        bool ok;
    } cases[] = {
        {0x01016080, true},    // 64 x 64, R 0
        {0x0101613F | 0x80, false}, // bits 8-15 not 96
        {0x01016000, false},   // bit 7 clear
        {0x010160C0, false},   // bit 6 set
        {0x01015F80, false},
    };
    for (const Case& c : cases) {
        TArray<uint8_t> edited;
        edited.Add(stripped.Ptr(), stripped.Count());
        std::memcpy(edited.Ptr() + pAt, &c.packed, 4);
        TArray<uint8_t> out;
        EXPECT_EQ(BloatRaw(o, edited, &out), c.ok) << std::hex << c.packed;
    }
    // Sides must match the map rectangle.
    TArray<uint8_t> out;
    TrnMapContext ctx = Context(o);
    // Makes the map one cell wider than the 64 the payload announces.
    ctx.mapRect.x1 += 96;
    EXPECT_FALSE(TrnBloatData(&ctx, stripped.Ptr(), stripped.Count(), &m_progress, &out));
    // The largest side the client takes is 4,096 cells; 4,128 is refused before it is sized.
    MapGenTerrainOptions wide;
    // 128 * 32 is exactly 4,096 cells; the 129 used further down gives 4,128.
    wide.chunksX = 128;
    wide.chunksY = 1;
    wide.shape = MAPGEN_TERRAIN_TILTED;
    out.Clear();
    ASSERT_TRUE(Bloat(wide, &out));
    TrnTerrain* t = Import(wide, out);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->dims.x, 4096u);
    TrnDestroy(t);
    wide.chunksX = 129;
    out.Clear();
    EXPECT_FALSE(Bloat(wide, &out));
    // 255 in the top byte announces 8,192 cells.
    TArray<uint8_t> big;
    big.Add(stripped.Ptr(), stripped.Count());
    big[pAt + 3] = 255;
    // The rectangle is 8,192 by 64 cells to go with the edited byte; with the default one, a
    // mismatch alone would be enough for a refusal.
    TrnMapContext bigCtx = {{0, 0, 8192 * 96.0f, 64 * 96.0f}, 0, 0, 0, 0};
    out.Clear();
    EXPECT_FALSE(TrnBloatData(&bigCtx, big.Ptr(), big.Count(), &m_progress, &out));
}

TEST_F(TrnImportTest, HeaderValuesOnImport) {
    MapGenTerrainOptions o;
    TArray<uint8_t> good;
    ASSERT_TRUE(Bloat(o, &good));
    uint32_t hdr = Walk(good)[0].at;
    // Patches a copy, so each case differs from the good payload in a single field.
    auto withFloat = [&](uint32_t at, float v) {
        TArray<uint8_t> e;
        e.Add(good.Ptr(), good.Count());
        std::memcpy(e.Ptr() + at, &v, 4);
        return e;
    };
    auto with32 = [&](uint32_t at, uint32_t v) {
        TArray<uint8_t> e;
        e.Add(good.Ptr(), good.Count());
        std::memcpy(e.Ptr() + at, &v, 4);
        return e;
    };
    struct Case {
        TArray<uint8_t> data;
        bool ok;
        const char* what;
    };
    // The angle must lie in 0 to pi/2, both ends included: -0 passes, NaN does not, and byte 255
    // gives about 1.577, just over. The view distance may be 0 or infinite but not negative. Sides
    // must be non-zero multiples of 32 up to 4,096.
    Case cases[] = {
        {withFloat(hdr + 12, 1.5707964f), true, "angle pi/2"},
        {withFloat(hdr + 12, float(255 * 282.74334716796875 / 45720.0)), false, "angle byte 255"},
        {withFloat(hdr + 12, -0.0f), true, "angle -0"},
        {withFloat(hdr + 12, -1e-7f), false, "negative angle"},
        {withFloat(hdr + 12, NAN), false, "NaN angle"},
        {withFloat(hdr + 8, 0.0f), true, "view 0"},
        {withFloat(hdr + 8, -1.0f), false, "negative view"},
        {withFloat(hdr + 8, INFINITY), true, "view inf"},
        {with32(hdr, 33), false, "W not a multiple"},
        {with32(hdr + 4, 0), false, "H 0"},
        {with32(hdr + 4, 4128), false, "H 4128"},
        {with32(0, 0x87821135), false, "magic"},
        {with32(4, 16), false, "version"},
    };
    for (Case& c : cases) {
        TrnTerrain* t = Import(o, c.data);
        EXPECT_EQ(t != nullptr, c.ok) << c.what;
        if (t) {
            // An accepted view distance of 0 still ends up as at least 3 chunks.
            EXPECT_GE(t->update.viewDistance, 3u);
            TrnDestroy(t);
        }
    }
}

TEST_F(TrnImportTest, TileTablesAndNames) {
    MapGenTerrainOptions o;
    o.tiles = 63;
    TArray<uint8_t> out;
    ASSERT_TRUE(Bloat(o, &out));
    std::vector<Sub> subs = Walk(out);
    // The largest index at exactly the count minus one; one more is refused.
    out[subs[2].at + 17] = 62;
    TrnTerrain* t = Import(o, out);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->mapMgr.GetTileCount(), 63u);
    TrnDestroy(t);
    out[subs[2].at + 17] = 63;
    EXPECT_FALSE(Import(o, out));
    // Put back, since this payload must import again in the name checks below.
    out[subs[2].at + 17] = 0;
    // The last cell of the last chunk is checked too.
    const uint32_t last = subs[2].at + subs[2].length - 1;
    const uint8_t kept = out[last];
    out[last] = 63;
    EXPECT_FALSE(Import(o, out));
    out[last] = kept;

    // 64 tiles are refused (the count byte could say up to 255).
    MapGenTerrainOptions o64 = o;
    o64.tiles = 64;
    TArray<uint8_t> out64;
    ASSERT_TRUE(Bloat(o64, &out64));
    EXPECT_FALSE(Import(o64, out64));

    // Fewer values than kinds: refused.
    TArray<uint8_t> few;
    // Each sub-chunk is preceded by a 5-byte head, so this is where the head of the values (tag 5)
    // begins.
    uint32_t valuesAt = subs[4].at - 5;
    few.Add(out.Ptr(), valuesAt);
    few.Add(uint8_t(5));
    // 63 bytes: the count byte and 62 values, one fewer than the 63 kinds. The list is consistent
    // in itself, so the refusal comes from comparing the two.
    uint8_t len[4] = {63, 0, 0, 0};
    few.Add(len, 4);
    few.Add(uint8_t(62));
    // The + 1 skips the old count byte; the last value is left off.
    few.Add(out.Ptr() + subs[4].at + 1, 62);
    few.Add(out.Ptr() + subs[5].at - 5, out.Count() - (subs[5].at - 5));
    EXPECT_FALSE(Import(o, few));

    // Names: 63 tile names fit, 64 do not; with map flag 0x08 the first is the shine texture.
    std::u16string names;
    // Each name is three characters with its null. Letters repeat after 26 names, so "tA" comes
    // back at index 26; repeated names still count separately.
    for (int i = 0; i < 64; ++i)
        names += u"t" + std::u16string(1, char16_t(u'A' + i % 26)) + u'\0';
    // Dropping the last three characters removes one whole name. The extra null here and below is
    // the empty name that ends the list.
    std::u16string list63 = names.substr(0, names.size() - 3) + u'\0';
    std::u16string list64 = names + u'\0';
    t = Import(o, out, 0, list63.c_str());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->tex.tileSet.Count(), 63u);
    EXPECT_EQ(std::u16string(t->tex.tileSet.Name(0)), u"tA");
    TrnDestroy(t);
    EXPECT_FALSE(Import(o, out, 0, list64.c_str()));
    // The same 64 names now pass: the first goes to the shine texture, which leaves 63 tiles
    // starting at "tB".
    t = Import(o, out, 0x08, list64.c_str());
    ASSERT_TRUE(t);
    EXPECT_NE(t->tex.shineTexture, nullptr); // loaded from the first name
    EXPECT_EQ(t->tex.shineStrength, 0.5f); // the chunk's settings kept with the texture
    EXPECT_EQ(t->tex.tileSet.Count(), 63u);
    EXPECT_EQ(std::u16string(t->tex.tileSet.Name(0)), u"tB");
    TrnDestroy(t);
}

// A list whose count byte asks for one value more than its sub-chunk holds.
TEST_F(TrnImportTest, ListLongerThanItsSubChunkFails) {
    MapGenTerrainOptions o;
    o.tiles = 3;
    TArray<uint8_t> out;
    ASSERT_TRUE(Bloat(o, &out));
    std::vector<Sub> subs = Walk(out);
    ASSERT_EQ(subs[3].length, 4u); // 3, then the kinds 0, 1, 2
    // The unedited payload imports, so the failure below is down to the edit.
    TrnTerrain* t = Import(o, out);
    ASSERT_TRUE(t);
    TrnDestroy(t);
    TArray<uint8_t> cut;
    // Keeps tag 4 but rewrites its length from 4 to 3, leaving the count 3 with just the kinds 0
    // and 1. The next byte is tag 5, which a reader going by the count alone would take as the
    // third kind.
    cut.Add(out.Ptr(), subs[3].at - 4);
    uint8_t len[4] = {3, 0, 0, 0};
    cut.Add(len, 4);
    cut.Add(out.Ptr() + subs[3].at, 3);
    cut.Add(out.Ptr() + subs[4].at - 5, out.Count() - (subs[4].at - 5));
    EXPECT_FALSE(Import(o, cut));
}

TEST_F(TrnImportTest, EveryCutPayloadFails) {
    MapGenTerrainOptions o;
    // The loops below copy each prefix, so the work grows with the square of the payload size; a
    // single chunk keeps it small.
    o.chunksX = 1;
    o.chunksY = 1;
    TArray<uint8_t> stripped;
    MapGenTerrain(o, &stripped);
    TArray<uint8_t> bloated;
    ASSERT_TRUE(BloatRaw(o, stripped, &bloated));
    // Each prefix of either form fails cleanly (ASan watches the reads).
    for (uint32_t n = 0; n < stripped.Count(); ++n) {
        // Copied into an array of its own, because in the full buffer a read past n would land on
        // valid bytes and go unnoticed.
        TArray<uint8_t> cut;
        cut.Add(stripped.Ptr(), n);
        TArray<uint8_t> out;
        TrnMapContext ctx = Context(o);
        ASSERT_FALSE(TrnBloatData(&ctx, n ? cut.Ptr() : nullptr, n, &m_progress, &out)) << n;
    }
    for (uint32_t n = 0; n < bloated.Count(); ++n) {
        TArray<uint8_t> cut;
        cut.Add(bloated.Ptr(), n);
        ASSERT_FALSE(TrnImportData(Context(o), 0, cut.Ptr(), n, nullptr, &m_progress)) << n;
    }
    // A shadow record whose count runs one byte past its sub-chunk.
    std::vector<Sub> subs = Walk(bloated);
    // One chunk means one record, whose count, bitmap and 128 mask bytes fill the sub-chunk
    // exactly; a count of n + 1 therefore pushes the mask one byte over the end.
    uint32_t n = Read32(bloated, subs[7].at);
    uint32_t bad = n + 1;
    std::memcpy(bloated.Ptr() + subs[7].at, &bad, 4);
    EXPECT_FALSE(TrnImportData(Context(o), 0, bloated.Ptr(), bloated.Count(), nullptr, &m_progress));
}

// TrnImport is the logging entry point: one error line for each failure, nothing on success. It
// takes the count before the pointer, the reverse of TrnImportData.
TEST_F(TrnImportTest, FailureIsLogged) {
    CLogCapture log;
    MapGenTerrainOptions o;
    TArray<uint8_t> junk;
    junk.Add(uint8_t(1));
    EXPECT_FALSE(TrnImport(Context(o), 0, junk.Count(), junk.Ptr(), nullptr, &m_progress));
    EXPECT_FALSE(TrnImport(Context(o), 0, 0, nullptr, nullptr, &m_progress));
    EXPECT_EQ(log.Take(), "Error: Terrain: Failed to import data.\nError: Terrain: Failed to import data.\n");
    TArray<uint8_t> out;
    ASSERT_TRUE(Bloat(o, &out));
    TrnTerrain* t = TrnImport(Context(o), 0, out.Count(), out.Ptr(), nullptr, &m_progress);
    ASSERT_TRUE(t);
    // The earlier Take emptied the capture, so this sees just what the successful import logged.
    EXPECT_EQ(log.Take(), "");
    TrnDestroy(t);
}

} // namespace

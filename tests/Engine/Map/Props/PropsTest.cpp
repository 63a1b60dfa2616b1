/*
 * Builds small payloads in the Stripped form byte by byte, turns them into the Bloated form with
 * PropsBloat, and checks either those bytes or the Props that PropsImport makes from them. The
 * damage tests take one good payload, cut it short or overwrite one byte, and expect a refusal.
 * The API and partition tests work on a live Props, which the test destroys itself. The collision
 * tests first write model files to the working directory, then run the same bloat and import path
 * through Build and compare the copied results.
 */
#include "Engine/Map/Props/Props.h"

#include "../../Model/MdlWriter.h"
#include "Engine/Map/MsChunk.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Whole cells of 16 tiles: the partition counts on it.
const Rect2f kMap = {0, 0, 61440, 61440};

// Writes the low byte first and drops everything above 16 bits, which lets Put32 pass its whole
// value for the low half. A negative outline offset keeps its two's complement form: -5 becomes FB
// FF.
void Put16(Bytes* b, uint32_t v) {
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
    Put16(b, v);
    Put16(b, v >> 16);
}
// Goes through Put32 so that the float's bits are written low byte first, like the integers.
void PutF(Bytes* b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, v);
}
// Copies instead of casting the pointer, because floats in a record are not aligned: the first x
// lies at byte 14 of the payload.
float GetF(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
// Each byte is widened to uint32_t before its shift; a plain uint8_t would become a signed int,
// and a top byte of 0x80 or more would be shifted into its sign.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One Stripped record, with fields in stream order: 20 bytes plus 4 for each outline point. The
// outline holds offsets from x and y. Its count is stored in one byte, so a list may have at most
// 255 points.
struct SProp {
    uint16_t name;
    float x, y, z;
    uint8_t a, b, c, scale, flags;
    std::vector<std::pair<int16_t, int16_t>> outline;
};
// The meaning depends on the table: in the key table first is the key and second the prop index;
// in the blit table first is the prop index and second the name index.
struct Entry {
    uint16_t first, second;
};

// A Stripped payload; blit names only when `blit` is given.
Bytes Stripped(const std::vector<SProp>& props, const std::vector<Entry>& keys,
               const std::vector<Entry>* blit = nullptr, uint8_t version = 17) {
    // Signature and version take 5 bytes, tag 0 and its count 3 more, so the first record starts
    // at byte 8. The damage tests patch bytes by these offsets, so a change of layout here must be
    // carried over to them.
    Bytes b;
    Put32(&b, PROPS_SIGNATURE);
    b.push_back(version);
    b.push_back(0);
    Put16(&b, uint32_t(props.size()));
    for (const SProp& p : props) {
        Put16(&b, p.name);
        PutF(&b, p.x);
        PutF(&b, p.y);
        PutF(&b, p.z);
        for (uint8_t v : {p.a, p.b, p.c, p.scale, p.flags, uint8_t(p.outline.size())})
            b.push_back(v);
        for (auto [dx, dy] : p.outline) {
            Put16(&b, uint16_t(dx));
            Put16(&b, uint16_t(dy));
        }
    }
    b.push_back(4);
    Put16(&b, uint32_t(keys.size()));
    for (Entry e : keys) {
        Put16(&b, e.first);
        Put16(&b, e.second);
    }
    // Null leaves the table out, while an empty list still writes its tag and a count of 0; the
    // two give different Bloated output.
    if (blit) {
        b.push_back(6);
        b.push_back(0);
        Put16(&b, uint32_t(blit->size()));
        for (Entry e : *blit) {
            Put16(&b, e.first);
            Put16(&b, e.second);
        }
    }
    b.push_back(255);
    return b;
}

// Puts the payload in a heap block of just its own size, so a read past the end leaves the block
// instead of landing in a vector's spare capacity. Empty input still gets one byte.
std::unique_ptr<uint8_t[]> Exact(const Bytes& in) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[in.size() ? in.size() : 1]);
    std::memcpy(copy.get(), in.data(), in.size());
    return copy;
}

// The written \0 after the last name and the literal's own terminator together form an empty
// string after the three names.
const char16_t kNames[] = u"rock.mdl\0tree.mdl\0tex.blp\0";

// The output is replaced whether or not the conversion succeeds, so callers must look at the
// result first.
bool Bloat(const Bytes& in, Bytes* out, const char16_t* names = kNames) {
    TArray<uint8_t> array;
    bool ok = PropsBloat(uint32_t(in.size()), Exact(in).get(), names, nullptr, &array);
    out->assign(array.Ptr(), array.Ptr() + array.Count());
    return ok;
}
// The payload copy dies when the call returns, so whatever the tests read from the Props
// afterwards is read with the payload gone. The caller has to destroy a non-null result.
Props* Import(const Bytes& in, bool keep = false, const char16_t* names = kNames) {
    return PropsImport(kMap, uint32_t(in.size()), Exact(in).get(), names, keep);
}

// The Bloated payload of tag 0 after the header: the u16 count's position.
const uint8_t* Records(const Bytes& out) {
    // Byte 12: 5 bytes of signature and version, 5 of chunk tag and size, 2 of count. The pointer
    // returned is thus at the first record itself.
    return out.data() + 5 + 5 + 2;
}

TEST(PropsBloat, RecordsConvertToTheirExactBloatedForm) {
    Bytes in = Stripped({{1, 100, 200, 7, 0, 0, 0, 0, 0x01, {{10, -5}, {-3, 4}, {0, 0}}},
                         {0, 1, 2, 3, 64, 0, 0, 255, 0, {}}},
                        {});
    // Header 5, tag and count 3, first record 20 plus three points of 4, second record 20, empty
    // key table 3, end tag 1: 64 bytes.
    ASSERT_EQ(in.size(), 5 + 3 + 20 + 12 + 20 + 3 + 1u);
    Bytes out;
    ASSERT_TRUE(Bloat(in, &out));
    EXPECT_EQ(Get32(out.data()), PROPS_SIGNATURE);
    EXPECT_EQ(out[4], 17);
    ASSERT_EQ(out[5], 0);
    // Two records of 48 bytes, three outline points of 8 bytes, the count.
    EXPECT_EQ(Get32(out.data() + 6), 2 + 48 + 24 + 48u);
    // Offsets in a Bloated record: name index 0, position 2, up vector 14, forward vector 26,
    // scale 38, scaled model radius 42, flags 46, outline count 47, outline points from 48.
    const uint8_t* r = Records(out);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(GetF(r + 2), 100.0f);
    EXPECT_EQ(GetF(r + 10), 7.0f);
    const float up0[3] = {0, 0, -1}, fwd0[3] = {0, 1, 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(GetF(r + 14 + 4 * k), up0[k]) << k;
        EXPECT_EQ(GetF(r + 26 + 4 * k), fwd0[k]) << k;
    }
    // Scale code 0 does not give 0 but the smallest scale, 1 / 128.
    EXPECT_EQ(GetF(r + 38), 0.0078125f);
    EXPECT_EQ(GetF(r + 42), 0.0f); // no model data: scale x 0
    EXPECT_EQ(r[46], 0x01);
    EXPECT_EQ(r[47], 3);
    // Offsets have become absolute positions: 100 + 10 and 200 - 5, then 100 - 3 and 200 + 4.
    EXPECT_EQ(GetF(r + 48), 110.0f);
    EXPECT_EQ(GetF(r + 52), 195.0f);
    EXPECT_EQ(GetF(r + 56), 97.0f);
    EXPECT_EQ(GetF(r + 60), 204.0f);
    // The second record follows the first one's 48 bytes and its three 8-byte points. Its angle
    // code 64 of 256 is a quarter turn, which carries up from (0, 0, -1) to (0, -1, 0); the other
    // two components may keep a tiny rounding rest.
    const uint8_t* s = r + 48 + 24;
    EXPECT_NEAR(GetF(s + 14), 0.0f, 1e-7f);
    EXPECT_EQ(GetF(s + 18), -1.0f);
    EXPECT_NEAR(GetF(s + 22), 0.0f, 1e-7f);
    // 255 x 1.9921875 / 256 + 1 / 128.
    EXPECT_FLOAT_EQ(GetF(s + 38), 1.992218f);
    // The outline's ground polyline: three points, the last one ending it.
    const uint8_t* t1 = s + 48;
    ASSERT_EQ(t1[0], 1);
    // After the tag and size comes a 32-bit count, then points of 24 bytes from offset 9 with
    // their flags 16 bytes in. The third point therefore starts at 9 + 48.
    ASSERT_EQ(Get32(t1 + 5), 3u);
    EXPECT_EQ(GetF(t1 + 9), 110.0f);
    EXPECT_EQ(Get32(t1 + 9 + 16), 0u);
    EXPECT_EQ(Get32(t1 + 9 + 48 + 16), uint32_t(PROP_POINT_LAST));
}

// The Bloated bytes of every angle and scale code are the same in every build.
TEST(PropsBloat, SameBytesOnEveryBuild) {
    std::vector<SProp> list;
    // One prop for each code from 0 to 255. Since 7 is odd, i * 7 cut to a byte also takes all 256
    // values, so each of the three angles sees the full range.
    for (uint32_t i = 0; i < 256; ++i)
        list.push_back({0, i * 10.5f, -float(i), 1, uint8_t(i), uint8_t(i * 7), uint8_t(255 - i),
                        uint8_t(i), 0, {{int16_t(i), int16_t(-int(i))}}});
    Bytes out;
    ASSERT_TRUE(Bloat(Stripped(list, {}), &out));
    // 32-bit FNV-1a, which depends on byte order and position; a difference in the last bit of a
    // single float is enough to change the result.
    uint32_t hash = 2166136261u;
    for (uint8_t v : out)
        hash = (hash ^ v) * 16777619u;
    EXPECT_EQ(hash, 3539735155u);
}

TEST(PropsBloat, EmptyVersion18AndTheOptionalBlitTable) {
    std::vector<Entry> noBlit;
    for (bool withBlit : {false, true}) {
        Bytes in = Stripped({}, {}, withBlit ? &noBlit : nullptr, 18);
        Bytes out;
        ASSERT_TRUE(Bloat(in, &out)) << withBlit;
        // Version 18 input comes out marked 17. Tag 0 follows with a size of 2, which is just its
        // zero count.
        Bytes expect = {0x92, 0x33, 0x58, 0x39, 17, 0, 2, 0, 0, 0, 0, 0};
        // These three chunks have a 32-bit count, hence size 4; tag 4 below has a 16-bit count,
        // hence size 2.
        for (uint8_t tag : {1, 2, 3}) {
            for (uint8_t v : {tag, uint8_t(4), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0),
                              uint8_t(0), uint8_t(0), uint8_t(0)})
                expect.push_back(v);
        }
        for (uint8_t v : {4, 2, 0, 0, 0, 0, 0})
            expect.push_back(v);
        // Size 3 is the zero byte kept from the Stripped form plus the 16-bit count.
        if (withBlit)
            for (uint8_t v : {6, 3, 0, 0, 0, 0, 0, 0})
                expect.push_back(v);
        // The end tag is a lone byte in the Stripped form but carries a 32-bit size of 0 here.
        for (uint8_t v : {255, 0, 0, 0, 0})
            expect.push_back(v);
        EXPECT_EQ(out, expect) << withBlit;
        Props* props = Import(out);
        ASSERT_NE(props, nullptr);
        EXPECT_EQ(PropsGetCount(props), 0u);
        TArray<PropsExportRow> rows;
        PropsExport(props, &rows);
        EXPECT_EQ(rows.Count(), 0u);
        PropsDestroy(props);
    }
}

TEST(PropsBloat, DamagedInputFails) {
    std::vector<Entry> blit = {{0, 2}};
    Bytes good = Stripped({{0, 1, 2, 3, 0, 0, 0, 0, 0, {{1, 1}}}}, {{5, 0}}, &blit);
    Bytes out;
    ASSERT_TRUE(Bloat(good, &out));
    // Every shorter payload fails, at every cut.
    for (size_t n = 1; n < good.size(); ++n)
        EXPECT_FALSE(Bloat(Bytes(good.begin(), good.begin() + n), &out)) << n;
    // Each case overwrites one byte. The record takes 20 + 4 bytes from byte 8, so the key tag is
    // at 32; the key table is 7 bytes long, which puts the blit tag at 39 and its zero byte at 40.
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } const cases[] = {
        {"signature", 0, 0x93},  {"version 16", 4, 16},  {"version 19", 4, 19},
        {"tag 0", 5, 1},         {"name index", 8, 3},   {"key tag", 5 + 3 + 24, 5},
        {"blit zero byte", 5 + 3 + 24 + 7 + 1, 1},       {"end tag", good.size() - 1, 254},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.at] = c.value;
        EXPECT_FALSE(Bloat(bad, &out)) << c.what;
    }
    // The last name index is the last one below the name count.
    Bytes last = good;
    last[8] = 2;
    EXPECT_TRUE(Bloat(last, &out));
}

TEST(PropsImport, KeysBlitNamesAlwaysDrawnAndPathData) {
    // Name index 9 is past the three names: prop 0 ends up with no blit name, yet the import still
    // succeeds.
    std::vector<Entry> blit = {{1, 2}, {0, 9}};
    Bytes in = Stripped({{0, 100, 200, 0, 0, 0, 0, 0, 0, {{1, 1}, {5, 1}}},
                         {1, 300, 400, 0, 0, 0, 0, 0, PROP_FLAG_NO_KEY_FLAG, {}},
                         {0, 500, 600, 0, 0, 0, 0, 0, PROP_FLAG_ALWAYS, {}}},
                        {{70, 0}, {71, 1}}, &blit);
    Bytes out;
    ASSERT_TRUE(Bloat(in, &out));
    for (bool keep : {false, true}) {
        Props* props = Import(out, keep);
        ASSERT_NE(props, nullptr);
        ASSERT_EQ(PropsGetCount(props), 3u);
        EXPECT_EQ(PropsFind(props, 70), 0u);
        EXPECT_EQ(PropsFind(props, 71), 1u);
        EXPECT_EQ(PropsFind(props, 72), uint32_t(-1));
        // The input flags were 0, so the import set this flag from the key table. Prop 1 has a key
        // too, but PROP_FLAG_NO_KEY_FLAG keeps the flag off while PropsFind still finds it.
        EXPECT_EQ(props->propArray[0]->flags, uint32_t(PROP_FLAG_KEYED));
        EXPECT_EQ(props->propArray[1]->flags, uint32_t(PROP_FLAG_NO_KEY_FLAG));
        EXPECT_EQ(props->propArray[2]->flags, uint32_t(PROP_FLAG_ALWAYS));
        // Both props of one model file share its record.
        EXPECT_EQ(props->propArray[0]->modelData, props->propArray[2]->modelData);
        EXPECT_NE(props->propArray[0]->modelData, props->propArray[1]->modelData);
        ASSERT_NE(props->propArray[1]->blitName, nullptr);
        EXPECT_EQ(std::u16string(props->propArray[1]->blitName), u"tex.blp");
        EXPECT_EQ(props->propArray[0]->blitName, nullptr);
        EXPECT_EQ(props->propArray[0]->outlineCount, 2u);
        EXPECT_EQ(props->vertexPool.Get(props->propArray[0]->outlineIndex + 1)->x, 105.0f);
        ASSERT_EQ(props->alwaysArray.Count(), 1u);
        EXPECT_EQ(props->alwaysArray[0], props->propArray[2]);
        // The cull radius falls back to 200: the partition covers that circle.
        const uint8_t* rect = props->propArray[0]->tags.rect;
        // With x at 100 the circle runs from -100 to 300. Cells are 1536 units wide, so it is
        // clipped to column 0, and rect[2] is one past the last column.
        EXPECT_EQ(rect[0], 0);
        EXPECT_EQ(rect[2], 1);
        TArray<PropsCollisionPoint> points;
        TArray<Coord2f> portals;
        PropsGetPathData(props, &points, &portals);
        // The two points are prop 0's outline; they survive the import only when keep is set.
        EXPECT_EQ(points.Count(), keep ? 2u : 0u);
        TArray<PropsExportRow> rows;
        PropsExport(props, &rows);
        ASSERT_EQ(rows.Count(), 3u);
        EXPECT_EQ(rows[0].key, 70u);
        // A prop without a key is exported with key -1, the same value PropsFind gives for a key
        // it does not know.
        EXPECT_EQ(rows[2].key, uint32_t(-1));
        EXPECT_EQ(std::u16string(rows[1].modelFileName), u"tree.mdl");
        EXPECT_EQ(rows[2].index, 2u);
        PropsDestroy(props);
    }
}

TEST(PropsImport, DamagedPayloadsFail) {
    Bytes in = Stripped({{0, 100, 200, 0, 0, 0, 0, 0, 0, {{1, 1}}}}, {{70, 0}});
    Bytes good;
    ASSERT_TRUE(Bloat(in, &good));
    for (size_t n = 1; n < good.size(); ++n)
        EXPECT_EQ(Import(Bytes(good.begin(), good.begin() + n)), nullptr) << n;
    // Counted from the end: 5 bytes of end tag and size, then the only key entry of 4 bytes. Its
    // prop index is 2 bytes in, and with one prop index 1 is already too high.
    size_t keyEntry = good.size() - 5 - 4;
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } const cases[] = {
        {"version 16", 4, 16},
        {"name index past the names", 12, 3},
        {"key past the props", keyEntry + 2, 1},
        {"outline count past the chunk", 12 + 47, 2},
    };
    // Byte 12 is the first record's name index and 12 + 47 its outline count, raised from 1 to 2
    // while the chunk size stays as it was.
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.at] = c.value;
        EXPECT_EQ(Import(bad), nullptr) << c.what;
    }
    Bytes v18 = good;
    // The import accepts 18 as well, although PropsBloat writes 17.
    v18[4] = 18;
    Props* props = Import(v18);
    EXPECT_NE(props, nullptr);
    PropsDestroy(props);
}

TEST(PropsApi, AdjustCallbacksVisModeAndDetail) {
    Bytes in = Stripped({{0, 100, 200, 0, 0, 0, 0, 0, 0, {}}, {0, 300, 200, 0, 0, 0, 0, 0, 0, {}}},
                        {});
    Bytes out;
    ASSERT_TRUE(Bloat(in, &out));
    Props* props = Import(out);
    ASSERT_NE(props, nullptr);
    PropsSetColorAdjust(props, 0, 1, 2, 3, 4, 5);
    PropsSetColorAdjust(props, 1, 1, 2, 3, 4, 5);
    // Entry 0 is there before any call, and both props share entry 1 because their values are
    // equal.
    EXPECT_EQ(props->adjustArray.Count(), 2u);
    EXPECT_EQ(props->propArray[1]->adjustIndex, 1);
    // Same XOR of the bits, different values: a record of its own.
    PropsSetColorAdjust(props, 1, 2, 1, 3, 4, 5);
    // The entry left behind by prop 1 stays in the array, so indices held by other props remain
    // valid.
    EXPECT_EQ(props->adjustArray.Count(), 3u);
    EXPECT_EQ(props->propArray[1]->adjustIndex, 2);
    auto first = [](HHandle, uintptr_t, uint32_t) {};
    auto second = [](HHandle, uintptr_t, uint32_t) {};
    PropsSetTextureCallback(props, 0, 9, first);
    PropsSetTextureCallback(props, 1, 9, second);
    // Entries are matched by the id 9 alone: prop 1 shares prop 0's entry, and the callback given
    // first is the one kept.
    EXPECT_EQ(props->callbackArray.Count(), 2u);
    EXPECT_EQ(props->callbackArray[1].callback, PropsTextureCallback(first));
    EXPECT_EQ(props->propArray[1]->callbackIndex, 1);
    // Id 0 puts the prop back on entry 0, whatever callback comes with it.
    PropsSetTextureCallback(props, 1, 0, second);
    EXPECT_EQ(props->propArray[1]->callbackIndex, 0);
    PropsSetSequence(props, 1, 12, 3);
    EXPECT_EQ(props->propArray[1]->sequence, 12u);
    EXPECT_EQ(props->visMode, 6u);
    // From 6 the mode wraps to 0, so six steps end at 5 and the seventh is back at 6.
    for (int i = 0; i < 6; ++i)
        PropsCycleVisMode(props);
    EXPECT_EQ(props->visMode, 5u);
    PropsCycleVisMode(props);
    EXPECT_EQ(props->visMode, 6u);
    // 14 cells of 1536 units; the larger distance in the table below, 36864, is 24 cells.
    EXPECT_EQ(props->drawDist, 21504.0f);
    PropsDestroy(props);
    const struct {
        uint32_t factor;
        float dist;
    } details[] = {{0, 21504}, {1, 21504}, {2, 36864}, {3, 36864}};
    for (auto d : details) {
        // The factor belongs to no Props and is read when one is created, so it must be set before
        // PropsCreate.
        PropsSetDetail(d.factor);
        Props* p = PropsCreate(kMap);
        EXPECT_EQ(p->drawDist, d.dist) << d.factor;
        PropsDestroy(p);
    }
    // Puts the factor back for tests that run later in the same process.
    PropsSetDetail(1);
}

// One prop at the centre of every cell along the diagonal.
TEST(PropsPartition, VisibleCellsAroundTheCamera) {
    Props* props = PropsCreate(kMap);
    const float cell = 16 * 96;
    uint32_t cells = props->partition.GetDimsX();
    ASSERT_GE(cells, 40u);
    // Also one just past each end of the camera's row and column.
    std::vector<std::pair<uint32_t, uint32_t>> at = {{5, 20}, {34, 20}, {20, 5}, {20, 34}};
    for (uint32_t i = 0; i < cells; ++i)
        at.push_back({i, i});
    // Sized once, because the partition keeps pointers to these elements and a vector that grew
    // would move them.
    std::vector<IProps::Prop> store(at.size());
    for (size_t i = 0; i < at.size(); ++i) {
        // Rows count down from the top edge y1, hence the subtraction. A circle of radius 1 at the
        // centre touches just this one cell.
        store[i].pos = {(at[i].first + 0.5f) * cell, kMap.y1 - (at[i].second + 0.5f) * cell, 0};
        props->partition.InsertCircle(&store[i], {store[i].pos.x, store[i].pos.y}, 1);
    }
    // Every bit of the main window set, and of the reflection rows only the camera's.
    std::vector<uint32_t> main(50 * 2, 0xFFFFFFFF), refl(50 * 2, 0);
    // The window is 50 cells square, each row two 32-bit words. Cell 20 is the first of the two
    // cells in chunk 10, and the camera's chunk sits at 12 in the window, so its index is 24: bit
    // 24 of word 48.
    uint32_t camWindow = 0 + ((10 - 10 + 12) << 1); // cell 20 in chunk 10
    refl[camWindow * 2 + (camWindow >> 5)] |= 1u << (camWindow & 31);
    Coord2f cam = {20.5f * cell, kMap.y1 - 20.5f * cell};
    props->partition.QueryVisibleCells(cam, 14, 3, main.data(), main.data() + main.size(),
                                       refl.data(), refl.data() + refl.size());
    const auto& results = props->partition.Results();
    // The range is half open, 20 - 14 up to but not including 20 + 14, so cells 6 to 33. That
    // drops the extra props at 5 and 34, and cells without props are not listed.
    ASSERT_EQ(results.Count(), 28u);
    EXPECT_EQ(results[0], props->partition.GetCell(6, 6));
    EXPECT_EQ(results[27], props->partition.GetCell(33, 33));
    // Bit 1 comes from the main window and bit 2 from the reflection window. Result 14 is the
    // camera's cell (20, 20), which has both; its neighbour (19, 19) is only in the main one.
    EXPECT_EQ(results[14]->flags, 3u);
    EXPECT_EQ(results[13]->flags, 1u);
    // Outside the map: around the nearest tile inside it.
    props->partition.QueryVisibleCells({-5000, kMap.y1 + 5000}, 2, 3, main.data(),
                                       main.data() + main.size(), nullptr, nullptr);
    // The camera is moved to cell (0, 0); of the range -2 to 1 only cells 0 and 1 exist. A null
    // reflection window is allowed.
    ASSERT_EQ(props->partition.Results().Count(), 2u);
    EXPECT_EQ(props->partition.Results()[0], props->partition.GetCell(0, 0));
    // The props live in the test's own vector, so they are unlinked before the partition goes
    // away.
    for (IProps::Prop& p : store)
        props->partition.Remove(&p);
    PropsDestroy(props);
}

// ----- collision build over model files written beside the test

std::u16string WriteModel(const char* file, const std::vector<std::vector<float>>& points,
                          const std::vector<std::array<uint32_t, 4>>& values) {
    // Builds the path and value chunks, each a leading word, a count and its entries, and wraps
    // them into a model file. Returns the path widened one char at a time, so it must be plain
    // ASCII.
    MdlBytes paths;
    auto put = [](MdlBytes* b, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b->push_back(uint8_t(v >> (8 * k)));
    };
    put(&paths, 2);
    put(&paths, uint32_t(points.size()));
    for (const auto& p : points) {
        // {plane, flags, portal, other plane, x, y, z}
        for (int k = 0; k < 4; ++k)
            paths.push_back(uint8_t(p[k]));
        // The first four numbers of a row become single bytes, the coordinates keep their float
        // bits: 16 bytes for each point.
        for (int k = 4; k < 7; ++k) {
            uint32_t v;
            std::memcpy(&v, &p[k], 4);
            put(&paths, v);
        }
    }
    MdlBytes cyl;
    put(&cyl, 1);
    put(&cyl, uint32_t(values.size()));
    for (const auto& v : values)
        for (uint32_t w : v)
            put(&cyl, w);
    TArray<uint8_t> bytes;
    MdlWriteFile(MDL_RIFF_TYPE, {{4004, paths}, {4007, cyl}, {4012, MdlBytes(12, 0)}}, &bytes);
    FILE* f = std::fopen(file, "wb");
    std::fwrite(bytes.Ptr(), 1, bytes.Count(), f);
    std::fclose(f);
    return std::u16string(file, file + std::strlen(file));
}

// Lets a float travel in a table of 32-bit words with its bits unchanged.
uint32_t Bits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Copies of the results, so that they can be examined after Build has destroyed the Props.
struct Built {
    std::vector<PropsCollisionPoint> points;
    std::vector<uint16_t> planes;
    std::vector<Coord2f> portals;
    std::vector<float> radii;
};

// Model files are read through the file layer, which only the Windows build has.
#ifdef _WIN32
#define PROPS_SKIP_WITHOUT_FILES()
#else
// Has to be a macro: GTEST_SKIP returns from the function it stands in, so from a helper the test
// would carry on.
#define PROPS_SKIP_WITHOUT_FILES() GTEST_SKIP() << "no model files without the file layer"
#endif

// The names string must end in an explicit \0, which with the terminator of c_str() closes the
// list. Points, portals and planes are replaced but radii are appended, so index 0 is the latest
// run's first prop only in a fresh Built.
bool Build(const std::vector<SProp>& list, const std::u16string& names, Built* built) {
    Bytes out;
    if (!Bloat(Stripped(list, {}), &out, names.c_str()))
        return false;
    Props* props = Import(out, true, names.c_str());
    if (!props)
        return false;
    TArray<PropsCollisionPoint> points;
    TArray<Coord2f> portals;
    PropsGetPathData(props, &points, &portals);
    built->points.assign(points.Ptr(), points.Ptr() + points.Count());
    built->portals.assign(portals.Ptr(), portals.Ptr() + portals.Count());
    uint32_t count = 0;
    const uint16_t* planes = PropsGetPlaneProps(props, &count);
    built->planes.assign(planes, planes + count);
    // Radii are taken from the Bloated bytes, not from the Props; the step must include each
    // outline, since records vary in length.
    const uint8_t* r = Records(out);
    for (const SProp& p : list) {
        built->radii.push_back(GetF(r + 42));
        r += 48 + 8 * p.outline.size();
    }
    PropsDestroy(props);
    return true;
}

TEST(PropsCollision, PlanesPortalsRoundingAndTheSimplifier) {
    PROPS_SKIP_WITHOUT_FILES();
    // Plane 1: a straight run 1 unit apart, ending its polyline; plane 2 one point; a
    // ground portal segment.
    std::u16string hut = WriteModel("props_test_hut.mdl",
                                    {{1, 0, 0, 0, 0, 0, 5},
                                     {1, 0, 0, 0, 1, 0, 5},
                                     {1, 0, 0, 0, 2, 0, 5},
                                     {1, 2, 0, 0, 3, 0, 5},
                                     {2, 2, 0, 0, 7, 7, 1},
                                     {0, 0, 1, 2, 1, 1, 0},
                                     {0, 2, 0, 0, 1, 9, 0}},
                                    {{3, Bits(9), 0, 0}, {0, Bits(12.5f), 0, 0}});
    std::u16string flat = WriteModel("props_test_flat.mdl", {{1, 2, 0, 0, 0, 0, 0}},
                                     {{3, Bits(4), 0, 0}});
    std::u16string names = hut + u'\0' + flat + u'\0' + u"missing.mdl" + u'\0';
    // Scale code 127 gives 0.9960938; angle codes 0 give forward (0, 1).
    std::vector<SProp> list = {{0, 100.4f, 200.6f, 10, 0, 0, 0, 127, 0, {}},
                               {0, 1000, 1000, 0, 0, 0, 0, 127, 0, {{0, 0}, {10, 0}}},
                               {1, 50, 50, 0, 0, 0, 0, 127, PROP_FLAG_CLASS, {}},
                               {2, 60, 60, 0, 0, 0, 0, 127, 0, {}}};
    Built b;
    ASSERT_TRUE(Build(list, names, &b));
    const float s = 127 * 1.9921875f / 256 + 0.0078125f;
    // Of the model's two values, 9 and 12.5, the radius comes from 12.5. The flagged prop below
    // still has a radius though it adds no planes, and the model that cannot be found gives 0.
    EXPECT_EQ(b.radii[0], 12.5f * s);
    EXPECT_EQ(b.radii[2], 4.0f * s);
    EXPECT_EQ(b.radii[3], 0.0f);
    // Planes 1-2 are the first prop's, 3-4 the second's; the flagged prop has none.
    EXPECT_EQ(b.planes, (std::vector<uint16_t>{0, 0, 0, 1, 1}));
    // Ground: prop 0's portal pair, prop 1's outline then its portal pair; then the
    // planes in order, the run simplified to its ends.
    ASSERT_EQ(b.points.size(), 2 + 2 + 2 + 3 * 2u);
    // Ground points come first for all props. The model's portal point had no flags;
    // PROP_POINT_PORTAL is added by the build.
    const PropsCollisionPoint& g0 = b.points[0];
    EXPECT_EQ(g0.x, 101.0f); // 100.4 + s x 1 rounded
    EXPECT_EQ(g0.y, 202.0f);
    EXPECT_EQ(g0.flags, uint32_t(PROP_POINT_PORTAL));
    EXPECT_EQ(g0.portal, 1);
    EXPECT_EQ(g0.otherPlane, 2);
    EXPECT_EQ(b.points[1].flags, uint32_t(PROP_POINT_LAST));
    EXPECT_EQ(b.points[2].x, 1000.0f);
    EXPECT_EQ(b.points[3].flags, uint32_t(PROP_POINT_LAST));
    // Portals are numbered across props, and the other plane is shifted like the planes
    // themselves: 2 in the model becomes 4 here.
    EXPECT_EQ(b.points[4].portal, 2);
    EXPECT_EQ(b.points[4].otherPlane, 4);
    const PropsCollisionPoint* planes = &b.points[6];
    EXPECT_EQ(planes[0].plane, 1u);
    // Only x and y are rounded; the height keeps its fraction.
    EXPECT_EQ(planes[0].z, 10 + 5 * s);
    EXPECT_EQ(planes[1].plane, 1u);
    EXPECT_EQ(planes[1].x, 100.0f + 3); // the run's middle points are gone
    EXPECT_EQ(planes[2].plane, 2u);
    EXPECT_EQ(planes[3].plane, 3u);
    EXPECT_EQ(planes[5].plane, 4u);
    ASSERT_EQ(b.portals.size(), 4u);
    // Each portal adds its two end points, so entry 1 is the far end of the first prop's portal.
    EXPECT_EQ(b.portals[1].y, 210.0f); // 200.6 + s x 9, rounded
    std::remove("props_test_hut.mdl");
    std::remove("props_test_flat.mdl");
}

TEST(PropsCollision, SamePositionOnceUnlessThePolylineEnds) {
    PROPS_SKIP_WITHOUT_FILES();
    std::u16string dup = WriteModel("props_test_dup.mdl",
                                    {{1, 1, 0, 0, 4, 4, 0},
                                     {1, 0, 0, 0, 4.2f, 4.1f, 0},
                                     {1, 0, 0, 0, 4.3f, 3.9f, 0},
                                     {1, 2, 0, 0, 9, 9, 0},
                                     {1, 0, 0, 0, 9, 9, 0},
                                     {1, 2, 0, 0, 20, 9, 0}},
                                    {});
    std::u16string names = dup + u'\0';
    Built b;
    ASSERT_TRUE(Build({{0, 0, 0, 0, 0, 0, 0, 127, 0, {}}}, names, &b));
    // Scale 0.996: (4, 4), (4.2, 4.1) and (4.3, 3.9) all round to (4, 4).
    ASSERT_EQ(b.points.size(), 4u);
    // The two points that fall on the same spot are dropped and the first one stays with its flag.
    EXPECT_EQ(b.points[0].flags, uint32_t(PROP_POINT_SEED));
    // Both points at 9 are kept because the first one ends its polyline and the second begins the
    // next.
    EXPECT_EQ(b.points[1].x, 9.0f);
    EXPECT_EQ(b.points[2].x, 9.0f);
    EXPECT_EQ(b.points[3].x, 20.0f);
    EXPECT_EQ(b.radii[0], 0.0f);
    std::remove("props_test_dup.mdl");
    // Seed points in a row are all kept: a seed is never part of a run.
    std::u16string seeds = WriteModel("props_test_seeds.mdl",
                                      {{1, 1, 0, 0, 0, 0, 0},
                                       {1, 1, 0, 0, 10, 0, 0},
                                       {1, 1, 0, 0, 20, 0, 0}},
                                      {});
    ASSERT_TRUE(Build({{0, 0, 0, 0, 0, 0, 0, 127, 0, {}}}, seeds + u'\0', &b));
    // The three lie on one straight line, so without the seed flag the middle one would be
    // simplified away.
    EXPECT_EQ(b.points.size(), 3u);
    std::remove("props_test_seeds.mdl");
}

} // namespace

/*
 * Builds small geometry and skeleton chunks in memory, feeds them to the loader and checks both
 * the returned MDL_LOAD code and the record it fills. A test edits a default description, an
 * MdlWrite function turns it into bytes, and ParseGeom or ParseSkel parses those into a fresh
 * record whose name lists are read first, because the parser checks indices against them. Most of
 * the limits are tested in pairs: the last accepted value and the first refused one. The
 * MdlConvert tests call the value conversions and the emitter sort directly and need no record,
 * while the MdlParse fixture owns its records until the test ends.
 */
#include "Engine/Model/MdlFile.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatConst.h"
#include "MdlWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Reads through memcpy because the address need not be aligned for T: light animation keys take 7
// bytes apiece, and a geoset record starts wherever the body before it ended. Dereferencing a cast
// pointer there would be undefined behaviour. No bounds are checked, so the caller must know that
// sizeof(T) bytes are readable.
template <class T> T MdlTestGet(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// Records made by a test, destroyed with it.
class MdlParse : public ::testing::Test {
protected:
    // Runs even when an ASSERT_ macro left the test body early, so records of refused chunks are
    // destroyed as well. Pointers handed out by the helpers stay valid up to this point, and a
    // test must not call Destroy itself or the record would be destroyed twice.
    void TearDown() override {
        for (CModelFile* file : m_files)
            file->Destroy();
    }
    // The lists bound the texture and material file indices in the chunk. With one default name in
    // each list, 0 is the last valid index, and the tests that use texture path 1 or material file
    // 1 to go just past the end depend on that.
    CModelGeom* NewGeom(const std::vector<std::u16string>& texNames = {u"a.tex"},
                        const std::vector<std::u16string>& mtlNames = {u"a.amat"}) {
        CModelGeom* geom = CModelGeom::Create(u"geom");
        m_files.push_back(geom);
        MdlBytes names = MdlWriteNames(texNames);
        MdlReadNameList(geom, names.data(), uint32_t(names.size()), &geom->m_texNames);
        names = MdlWriteNames(mtlNames);
        MdlReadNameList(geom, names.data(), uint32_t(names.size()), &geom->m_mtlNames);
        return geom;
    }
    // Sound and spawn file indices are checked against these lists, so with the defaults index 0
    // is the one valid choice for both. Without animation files an animation index of 0 is still
    // accepted and 1 is refused.
    CModelSkel* NewSkel(uint32_t soundPaths = 1, uint32_t animFiles = 0, uint32_t spawnFiles = 1) {
        CModelSkel* skel = CModelSkel::Create(u"skel");
        m_files.push_back(skel);
        auto list = [&](uint32_t count, MdlNameList* out) {
            MdlBytes names = MdlWriteNames(std::vector<std::u16string>(count, u"x"));
            MdlReadNameList(skel, names.data(), uint32_t(names.size()), out);
        };
        // The record keeps its sound paths as a separate count and pointer, not as an MdlNameList,
        // so they are read into a local list and then copied over field by field. The other two
        // lists are filled in place.
        MdlNameList sounds{};
        list(soundPaths, &sounds);
        skel->m_soundPathCount = sounds.count;
        skel->m_soundPaths = sounds.names;
        list(animFiles, &skel->m_animFiles);
        list(spawnFiles, &skel->m_spawnFiles);
        return skel;
    }
    // Sets out before parsing, so the caller gets the record whatever code comes back. Each call
    // makes a new record, which keeps the results of one parse from leaking into the next.
    uint32_t ParseGeom(const MdlBytes& bytes, CModelGeom** out = nullptr) {
        CModelGeom* geom = NewGeom();
        if (out)
            *out = geom;
        return MdlParseGeometry(geom, bytes.data(), uint32_t(bytes.size()));
    }
    // The written bytes are a temporary that is gone when this returns, yet the tests go on
    // reading through pointers such as m_geoHdrs. The parser must therefore not leave the record
    // pointing into its input.
    uint32_t ParseGeom(const MdlTestGeometry& g, CModelGeom** out = nullptr) {
        return ParseGeom(MdlWriteGeometry(g), out);
    }
    // Works with the default lists of NewSkel. A test that needs animation files calls NewSkel and
    // MdlParseSkeleton itself.
    uint32_t ParseSkel(const MdlBytes& bytes, CModelSkel** out = nullptr) {
        CModelSkel* skel = NewSkel();
        if (out)
            *out = skel;
        return MdlParseSkeleton(skel, bytes.data(), uint32_t(bytes.size()));
    }
    uint32_t ParseSkel(const MdlTestSkeleton& s, CModelSkel** out = nullptr) {
        return ParseSkel(MdlWriteSkeleton(s), out);
    }

    // Holds owning raw pointers: NewGeom and NewSkel append to it, and TearDown destroys what it
    // holds.
    std::vector<CModelFile*> m_files;
};

// The expected values are the result of two stages. Bits are first mapped one by one, for example
// 0x4 to 0x8 and 0x8 to 0x20, and conflicting bits are then cleared in the runtime value. Stored
// 0x1 | 0x4 | 0x8 maps to 0x1 | 0x8 | 0x20; 0x8 and 0x20 cancel each other, which leaves 0x1
// without a blend bit, so it goes too and the result is 0.
TEST(MdlConvert, TextureFlagsMapBitByBitThenClearPairs) {
    struct Case {
        uint32_t stored, runtime;
    } cases[] = {
        // Each stored bit with 0x1 beside it (else the clearing rules drop most of them).
        {0x1 | 0x4, 0x1 | 0x8},
        {0x2 | 0x8, 0x2 | 0x20},
        {0x1 | 0x800, 0x1 | 0x10},
        {0x1 | 0x1000, 0x1 | 0x40},
        {0x1 | 0x10 | 0x4, 0x1 | 0x200000 | 0x8},
        {0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400, 0x40000 | 0x800 | 0x80 | 0x100 | 0x200 | 0x400},
        {0x2000 | 0x4000 | 0x8000 | 0x10000, 0x4000 | 0x8000 | 0x20000 | 0x80000},
        // 0x1 with 0x2: both go, and then every blend bit.
        {0x1 | 0x2 | 0x4, 0},
        // 0x8 with 0x20, 0x10 with 0x40: both of each pair go; no blend bit left drops 0x1.
        {0x1 | 0x4 | 0x8, 0},
        {0x1 | 0x800 | 0x1000, 0},
        // No 0x1 or 0x2: the blend bits go.
        {0x4 | 0x8 | 0x800, 0},
        {0x1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MdlConvertTexFlags(c.stored), c.runtime) << std::hex << c.stored;
}

// The loops run on past the last nonzero entry: sort codes 11 and 12 and operation codes 13 and 14
// give 0. Sort codes 5 to 7 share the result 5, and 8 and 9 share 11, so a runtime sort cannot be
// turned back into its stored code.
TEST(MdlConvert, SortOperationModeAndMaterialTables) {
    const uint32_t sorts[] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15, 0, 0};
    for (uint32_t code = 0; code < 13; ++code)
        EXPECT_EQ(MdlConvertSort(code), sorts[code]) << code;
    const uint32_t ops[] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6, 0, 0};
    for (uint32_t code = 0; code < 15; ++code)
        EXPECT_EQ(MdlConvertOperation(code), ops[code]) << code;
    // Stored modes count from 1, so 1 gives 0, and 0xC2 gives 1 because its top two bits do not
    // matter. Mode 6 becomes 5 when the path has bit 0x80 and otherwise 6, which is also the
    // result for 0, 7 and 0x1F. Bit 0x20 is carried along by a mode that converts, as in 0x21 to
    // 0x20, but it is lost in the fallback: 0x27 gives a plain 6.
    struct Mode {
        uint32_t v, path, mode;
    } modes[] = {
        {0, 0, 6},    {1, 0, 0},    {6, 0x80, 5}, {6, 0, 6},  {0x21, 0, 0x20},
        {0x26, 0x80, 0x25}, {7, 0, 6}, {0x27, 0, 6}, {0x1F, 0, 6}, {0xC2, 0, 1},
    };
    for (const Mode& m : modes)
        EXPECT_EQ(MdlConvertTexMode(m.v, m.path), m.mode) << m.v;
    // One stored value feeds two outputs. Bits 0x2 and 0x4 give render bits 0x20000 and 0x80000 on
    // their own, but together they also add 0x40000, so 0x6 gives 0xE0000 and not 0xA0000. Bits
    // 0x30 reach the kind alone, as 0xC.
    struct Mtl {
        uint32_t m, render, kind;
    } mtls[] = {
        {0x1, 0x80, 0},          {0x8, 0x40, 0},          {0x2, 0x20000, 0x2},
        {0x4, 0x80000, 0}, {0x6, 0xE0000, 0x2},       {0x30, 0, 0xC},
        {0x3F, 0xE00C0, 0xE},
    };
    for (const Mtl& m : mtls) {
        uint32_t render = 0, kind = 0;
        MdlConvertMtlFlags(m.m, &render, &kind);
        EXPECT_EQ(render, m.render) << m.m;
        EXPECT_EQ(kind, m.kind) << m.m;
    }
}

// The sort is not stable: three equal keys come out as 1, 0, 2. The exact order of ties is pinned
// because the geometry parser stores its emitters in this order, so a different sorting algorithm
// would change the records.
TEST(MdlConvert, EmitterSortFixesTheOrderOfEqualKeys) {
    struct Case {
        std::vector<uint8_t> keys;
        std::vector<uint32_t> order;
    } cases[] = {
        {{5, 5, 5}, {1, 0, 2}},
        {{5, 5, 1}, {2, 0, 1}},
        {{3}, {0}},
        {{}, {}},
        {{9, 1, 7, 3, 3, 0, 255}, {}},
    };
    for (const Case& c : cases) {
        // The spare entry keeps data() pointing at real storage for the row without keys. It is
        // removed again before the comparison, so the sizes match.
        std::vector<uint32_t> order(c.keys.size() + 1, 77);
        MdlSortEmitters(uint32_t(c.keys.size()), c.keys.data(), order.data());
        order.pop_back();
        // A row with keys but no expected order leaves the places of its ties open, here the two
        // 3s, and is checked for rising keys alone.
        if (!c.order.empty()) {
            EXPECT_EQ(order, c.order);
        }
        // Starting at 1 means that lists of no or one emitter make no comparison.
        for (size_t i = 1; i < order.size(); ++i)
            EXPECT_LE(c.keys[order[i - 1]], c.keys[order[i]]);
    }
    // A long run of alternating keys sorts without deep recursion.
    std::vector<uint8_t> keys(65536);
    // Even positions climb 0, 2, 4 while odd ones fall 254, 252, 250. The keys take 128 different
    // values with 512 copies of each, so the input combines a zigzag with long runs of equal keys,
    // both hard on a partitioning sort.
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = uint8_t(i % 2 ? 255 - i % 256 : i % 256);
    std::vector<uint32_t> order(keys.size());
    MdlSortEmitters(uint32_t(keys.size()), keys.data(), order.data());
    // ASSERT stops at the first wrong pair; EXPECT could print tens of thousands of failures here.
    for (size_t i = 1; i < order.size(); ++i)
        ASSERT_LE(keys[order[i - 1]], keys[order[i]]);
}

// A writable image of an effects chunk, with fields addressed by their byte offset. Put and Get go
// through memcpy and do not check the offset, so a test has to stay within the bytes that
// MdlWriteEffects produced.
struct MdlTestEffects {
    MdlBytes bytes = MdlWriteEffects();
    template <class T> void Put(uint32_t at, T value) { std::memcpy(bytes.data() + at, &value, sizeof(T)); }
    template <class T> T Get(uint32_t at) const { return MdlTestGet<T>(bytes.data() + at); }
    // Offsets in the chunk are relative to the field that holds them, not to the start of the
    // file. Linking the field at 80 to a record at 112 stores 32.
    void Link(uint32_t at, uint32_t to) { Put<int32_t>(at, int32_t(to) - int32_t(at)); }
};

// The conversion overwrites the stored values in the buffer it is given, so the expected numbers
// are runtime values read back from the same bytes. The flags follow the rules of
// MdlConvertTexFlags: 0x2 stays because the blend bit 0x20 is there with it. The value -3 at 156
// is the lowest index that passes, as the row with -4 shows.
TEST(MdlConvert, EffectLayersConvertInPlaceWithinTheFile) {
    MdlTestEffects e;
    ASSERT_TRUE(IMdlLoadConvertEffectTextures(e.bytes.data(), uint32_t(e.bytes.size())));
    EXPECT_EQ(e.Get<uint32_t>(140), 3u);
    EXPECT_EQ(e.Get<uint32_t>(144), 6u);
    EXPECT_EQ(e.Get<uint32_t>(164), 4u);
    EXPECT_EQ(e.Get<uint32_t>(148), uint32_t(0x1 | 0x8));
    EXPECT_EQ(e.Get<uint32_t>(152), uint32_t(0x2 | 0x80000 | 0x20));
    EXPECT_EQ(e.Get<int32_t>(156), -3);
    EXPECT_EQ(e.Get<int32_t>(160), 4);

    // The offset rows rely on relative addressing: -81 in the field at 80 points to byte -1, and
    // the link to 27 bytes before the end leaves too little room for a record. An effect count of
    // 0x40000000, multiplied in 32 bits by an entry size divisible by 4, would wrap to 0 and seem
    // to fit.
    struct Case {
        const char* name;
        std::function<void(MdlTestEffects*)> edit;
        bool ok;
    } cases[] = {
        {"arrays end at the file end", [](MdlTestEffects*) {}, true},
        {"file one byte short", [](MdlTestEffects* t) { t->bytes.pop_back(); }, false},
        {"index below -3", [](MdlTestEffects* t) { t->Put<int32_t>(180, -4); }, false},
        {"layer count past the file", [](MdlTestEffects* t) { t->Put<uint32_t>(112 + 4, 3); }, false},
        {"record offset before the file", [](MdlTestEffects* t) { t->Put<int32_t>(80, -81); }, false},
        {"record at the file end", [](MdlTestEffects* t) { t->Link(80, uint32_t(t->bytes.size()) - 27); }, false},
        {"effect count past the array", [](MdlTestEffects* t) { t->Put<uint32_t>(16, 0x40000000); }, false},
        {"no effects", [](MdlTestEffects* t) { t->Put<uint32_t>(16, 0); }, true},
    };
    for (const Case& c : cases) {
        // Both the edit and the conversion change the bytes, so each row starts from a newly
        // written image.
        MdlTestEffects t;
        c.edit(&t);
        EXPECT_EQ(IMdlLoadConvertEffectTextures(t.bytes.data(), uint32_t(t.bytes.size())), c.ok) << c.name;
    }
}

// The same list variable is used for all the reads. It holds three names after the first one, so
// the later checks show that a failed read overwrites the old contents and does not merely leave
// the list alone.
TEST_F(MdlParse, NameListsAreAllOrEmpty) {
    CModelGeom* geom = NewGeom({}, {});
    MdlBytes names = MdlWriteNames({u"one", u"", u"three"});
    MdlNameList list{};
    MdlReadNameList(geom, names.data(), uint32_t(names.size()), &list);
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(std::u16string(list.names[0]), u"one");
    // An empty string is a valid name and keeps its place; dropping it would shift the indices of
    // the names behind it.
    EXPECT_EQ(std::u16string(list.names[1]), u"");
    EXPECT_EQ(std::u16string(list.names[2]), u"three");
    // The last terminator one unit short, a count of one more, a count of 0: empty.
    MdlReadNameList(geom, names.data(), uint32_t(names.size() - 2), &list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.names, nullptr);
    // Changes the low byte of the count at the front from 3 to 4, while the bytes still hold three
    // strings.
    names[0] = 4;
    MdlReadNameList(geom, names.data(), uint32_t(names.size()), &list);
    EXPECT_EQ(list.count, 0u);
    // Three bytes cannot even hold the 32-bit count. The read after it covers a null pointer with
    // size 0.
    MdlReadNameList(geom, names.data(), 3, &list);
    EXPECT_EQ(list.count, 0u);
    MdlReadNameList(geom, nullptr, 0, &list);
    EXPECT_EQ(list.count, 0u);
}

// Follows one rich geoset through the loader: its vertex format is converted, its index levels are
// shared where possible, and a second geoset behind it shows where the first one ended.
TEST_F(MdlParse, GeometryKeepsConvertedGeosetsAndSharedLevels) {
    MdlTestGeometry g;
    g.header.modelSig = 0x1111;
    g.header.visSig = 0x2222;
    g.header.classFlags = 0x1000 | 0x8000 | 0x10000;
    MdlTestGeoset geo;
    geo.storedFvf = 0x1 | 0x2 | 0x10 | 0x2000; // position, group, tex set 0; bits 0x2000 -> 0x20
    geo.vertexCount = 4;
    // Needs an entry for each of the 4 vertices because the format has the group bit 0x2. The
    // values 0 and 1 name the two groups listed below.
    geo.vertexGroups = {0, 1, 1, 0};
    geo.indices[0] = {0, 1, 2, 1, 2, 3};
    geo.indices[1] = {0, 1, 2};
    geo.indices[2] = {0, 1, 2}; // same count as level 1: shares its list
    geo.groups = {1, 2};
    // Three entries, the sum of the group sizes 1 and 2. The 9 is the highest bone used in the
    // whole chunk, which makes m_boneCount 10.
    geo.palette = {4, 9, 2};
    geo.seams = {1, 2, 3};
    g.geosets = {geo, MdlTestGeoset{}};
    CModelGeom* geom = nullptr;
    ASSERT_EQ(ParseGeom(g, &geom), MDL_LOAD_OK);
    EXPECT_EQ(geom->m_modelSig, 0x1111u);
    EXPECT_EQ(geom->m_visSig, 0x2222u);
    EXPECT_EQ(geom->m_geometryFlags, uint32_t(0x20 | 0x4 | 0x8));
    EXPECT_EQ(geom->m_geoCount, 2u);
    EXPECT_EQ(geom->m_boneCount, 10u);
    MdlFileGeosetHeader h = MdlTestGet<MdlFileGeosetHeader>(geom->m_geoHdrs[0]);
    // Spreads the stored bits into the runtime format. For 0x2013 the middle byte 0x010 moves up
    // to 0x100, bit 0x2000 comes down to 0x20 and the low four bits stay 0x3, giving 0x123.
    uint32_t fvf = ((0x2013u & 0xFF0) << 4) | ((0x2013u >> 8) & 0x30) | (0x2013u & 0xF);
    EXPECT_EQ(h.fvf, fvf);
    EXPECT_EQ(fvf, uint32_t(GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORD0 | GR_FVF_BITANGENT));
    // The count stays in the header even though level 2 has no index list of its own.
    EXPECT_EQ(h.indexCount[2], 3u);
    // The second record follows the first's body exactly: 36 + 6·2 + 3·2 + 4 vertices + groups,
    // palette and seams.
    uint64_t body = 12 + 6 + 4 * uint64_t(GrFvfGetVertexSize(fvf)) + 8 + 12 + 36;
    // Level 2 adds no bytes because it shares the list of level 1. The last three terms are 2
    // groups of 4 bytes, 3 palette entries of 4 bytes and 3 seams of 12 bytes. A wrong term would
    // shift the second record.
    EXPECT_EQ(geom->m_geoHdrs[1] - geom->m_geoHdrs[0], int64_t(36 + body));
    // Reads the second 16-bit index of the second geoset, just behind its 36-byte header. The
    // default list is 0, 1, 2, so a 1 here shows that the record starts in the right place.
    EXPECT_EQ(MdlTestGet<uint16_t>(geom->m_geoHdrs[1] + 36 + 2), 1u);
}

// The version is judged before the rest of the header. Three bytes are too few for the version
// itself and give MDL_LOAD_VERSION; four bytes hold a good version and fail later, as
// MDL_LOAD_HEADER. Geometry has to end exactly at its last section, so one extra byte gives
// MDL_LOAD_END.
TEST_F(MdlParse, GeometryHeaderBoundsAndEnd) {
    MdlBytes valid = MdlWriteGeometry(MdlTestGeometry{});
    EXPECT_EQ(ParseGeom(valid), MDL_LOAD_OK);
    EXPECT_EQ(ParseGeom(MdlBytes(valid.begin(), valid.begin() + 3)), MDL_LOAD_VERSION);
    EXPECT_EQ(ParseGeom(MdlBytes(valid.begin(), valid.begin() + 4)), MDL_LOAD_HEADER);
    EXPECT_EQ(ParseGeom(MdlBytes(valid.begin(), valid.begin() + 83)), MDL_LOAD_HEADER);
    MdlTestGeometry g;
    g.header.version = 37;
    EXPECT_EQ(ParseGeom(g), MDL_LOAD_VERSION);
    g = {};
    g.trailing = {0};
    EXPECT_EQ(ParseGeom(g), MDL_LOAD_END);

    // Each limit is tried at its last accepted and its first refused value. Growing a vector with
    // resize adds default entries that load by themselves, so the refusal comes from the count.
    struct Case {
        const char* name;
        std::function<void(MdlTestGeometry*)> edit;
        uint32_t code;
    } cases[] = {
        {"254 layered materials", [](MdlTestGeometry* t) { t->layered.resize(254); }, MDL_LOAD_OK},
        {"255 layered materials", [](MdlTestGeometry* t) { t->layered.resize(255); }, MDL_LOAD_MATERIALS},
        {"127 layered textures", [](MdlTestGeometry* t) { t->layered[0].texs.resize(127); }, MDL_LOAD_OK},
        {"128 layered textures", [](MdlTestGeometry* t) { t->layered[0].texs.resize(128); }, MDL_LOAD_MATERIALS},
        {"texture mode 7", [](MdlTestGeometry* t) { t->header.texModePresent = 7; }, MDL_LOAD_OK},
        {"texture mode 8", [](MdlTestGeometry* t) { t->header.texModePresent = 8; }, MDL_LOAD_MATERIALS},
        {"254 geosets", [](MdlTestGeometry* t) { t->geosets.resize(254); }, MDL_LOAD_OK},
        {"255 geosets", [](MdlTestGeometry* t) { t->geosets.resize(255); }, MDL_LOAD_GEOSETS},
    };
    for (const Case& c : cases) {
        MdlTestGeometry t;
        c.edit(&t);
        EXPECT_EQ(ParseGeom(t), c.code) << c.name;
    }
}

// Each section alone and last: its exact bytes load, one byte short fails with its code,
// one byte more fails the end check.
TEST_F(MdlParse, GeometrySectionsMeasuredAgainstTheChunkEnd) {
    // A short chunk is blamed on the section that runs out of bytes, so the section under test has
    // to be the last one written. Rows for sections ahead of the geosets therefore clear the
    // geosets, and the light rows clear the materials as well; sections that come earlier can
    // stay.
    struct Case {
        const char* name;
        std::function<void(MdlTestGeometry*)> edit;
        uint32_t code;
    } cases[] = {
        {"lights",
         [](MdlTestGeometry* t) {
             t->geosets.clear();
             t->layered.clear();
             t->lights.resize(2);
         },
         MDL_LOAD_LIGHTS},
        {"light animations",
         [](MdlTestGeometry* t) {
             // The light is there for the animation to refer to, since an animation of a light
             // that does not exist is refused. Both filled tracks have two rising keys, the fewest
             // a track with keys may have.
             t->geosets.clear();
             t->layered.clear();
             t->lights.resize(1);
             t->lightAnims.resize(1);
             t->lightAnims[0].times[0] = {0.0f, 1.0f};
             t->lightAnims[0].times[3] = {0.5f, 0.75f};
         },
         MDL_LOAD_LIGHTS},
        {"layered table",
         [](MdlTestGeometry* t) {
             t->geosets.clear();
             t->layered[0].texs.resize(2);
             t->header.texModePresent = 1;
         },
         MDL_LOAD_MATERIALS},
        {"binary table",
         [](MdlTestGeometry* t) {
             t->geosets.clear();
             t->binary.resize(1);
             t->binary[0].consts.resize(2);
             t->binaryTexs.resize(1);
             t->binaryParams = {{0, 5}};
         },
         MDL_LOAD_MATERIALS},
        {"binary constant names",
         [](MdlTestGeometry* t) {
             t->geosets.clear();
             t->binary.resize(1);
             t->binary[0].consts.resize(1);
         },
         MDL_LOAD_MATERIALS},
        {"cloth",
         [](MdlTestGeometry* t) {
             t->geosets.clear();
             t->cloth = true;
             // Zeroed first, then given the values the parser insists on: a rigidness of 0 is
             // refused, and the reduced vertex count may not exceed the vertex count here.
             MdlFileClothHeader cloth{};
             cloth.rigidness = 1;
             cloth.vertexCount = 4;
             cloth.reducedVertexCount = 3;
             cloth.indexCount = 6;
             cloth.layout = 1;
             t->cloths = {cloth};
         },
         MDL_LOAD_CLOTH},
        {"lightning",
         [](MdlTestGeometry* t) {
             t->geosets.clear();
             // The pair {0, 1} loads next to {1, 2}, whereas StreaksLightningAndBones shows the
             // same pair refused when it stands alone.
             t->lightning = {{1, 2}, {0, 1}};
         },
         MDL_LOAD_LIGHTNING},
        {"geosets", [](MdlTestGeometry*) {}, MDL_LOAD_GEOSETS},
        {"collision geosets",
         [](MdlTestGeometry* t) { t->collisions.resize(2); }, MDL_LOAD_GEOSETS},
        {"streaks",
         [](MdlTestGeometry* t) {
             t->streakBones = {2};
             t->streakEmitters = 1;
         },
         MDL_LOAD_STREAKS},
        {"visibility lists",
         [](MdlTestGeometry* t) { t->visLists = {{{0, 0}}, {}}; }, MDL_LOAD_VIS_LISTS},
        {"emitter block",
         [](MdlTestGeometry* t) {
             // The three lists have to agree: the default cloud owns one emitter, and one emitter
             // is supplied.
             t->clouds = {MdlTestCloud{}};
             t->emitterAttach = {0};
             t->planeTypes = {1};
         },
         MDL_LOAD_EMITTERS},
    };
    for (const Case& c : cases) {
        MdlTestGeometry t;
        c.edit(&t);
        // Written once and varied at the byte level, so the counts in the header stay the same in
        // all three parses and just the amount of data differs.
        MdlBytes bytes = MdlWriteGeometry(t);
        EXPECT_EQ(ParseGeom(bytes), MDL_LOAD_OK) << c.name;
        MdlBytes more = bytes;
        more.push_back(0);
        EXPECT_EQ(ParseGeom(more), MDL_LOAD_END) << c.name;
        bytes.pop_back();
        EXPECT_EQ(ParseGeom(bytes), c.code) << c.name;
    }
}

// Each row changes one property of a default geoset with 3 vertices, the indices 0, 1, 2, one
// group of one bone and material 0. Bad values have to be refused with a code here, because the
// later building steps take them for granted.
TEST_F(MdlParse, GeosetDataThatBuildingWouldAssertOnIsRefused) {
    struct Case {
        const char* name;
        std::function<void(MdlTestGeoset*)> edit;
        uint32_t code;
    } cases[] = {
        {"index at the last vertex", [](MdlTestGeoset* s) { s->indices[0] = {0, 1, 2}; }, MDL_LOAD_OK},
        {"index past the vertices", [](MdlTestGeoset* s) { s->indices[0] = {0, 1, 3}; }, MDL_LOAD_GEOSETS},
        {"level-1 index past", [](MdlTestGeoset* s) { s->indices[1] = {3}; }, MDL_LOAD_GEOSETS},
        {"level-2 index past", [](MdlTestGeoset* s) { s->indices[2] = {0, 0, 0, 9}; }, MDL_LOAD_GEOSETS},
        {"65,535 indices", [](MdlTestGeoset* s) { s->indices[0].assign(65535, 2); }, MDL_LOAD_OK},
        // Counts are 32-bit; only the index values are 16-bit.
        {"65,536 indices", [](MdlTestGeoset* s) { s->indices[0].assign(65536, 2); }, MDL_LOAD_OK},
        {"no indices", [](MdlTestGeoset* s) { s->indices[0].clear(); }, MDL_LOAD_GEOSETS},
        {"no vertices", [](MdlTestGeoset* s) { s->vertexCount = 0; s->indices[0] = {}; }, MDL_LOAD_GEOSETS},
        {"no groups", [](MdlTestGeoset* s) { s->groups.clear(); }, MDL_LOAD_GEOSETS},
        {"no palette", [](MdlTestGeoset* s) { s->palette.clear(); s->groups = {0}; }, MDL_LOAD_GEOSETS},
        {"a group of no bones", [](MdlTestGeoset* s) { s->groups = {0}; }, MDL_LOAD_GEOSETS},
        {"a group of four bones", [](MdlTestGeoset* s) { s->groups = {4}; s->palette = {0, 1, 2, 3}; }, MDL_LOAD_OK},
        {"a group of five bones", [](MdlTestGeoset* s) { s->groups = {5}; s->palette = {0, 1, 2, 3, 4}; }, MDL_LOAD_GEOSETS},
        {"groups and palette disagree", [](MdlTestGeoset* s) { s->groups = {2}; }, MDL_LOAD_GEOSETS},
        {"two groups without the group element",
         [](MdlTestGeoset* s) { s->groups = {1, 1}; s->palette = {0, 1}; }, MDL_LOAD_GEOSETS},
        {"vertex group at the last group",
         [](MdlTestGeoset* s) {
             // 0x3 is position plus group. Without the group bit, two groups are refused, as the
             // row before this one shows. With it, the geoset needs one group number for each of
             // its 3 vertices.
             s->storedFvf = 0x3;
             s->groups = {1, 1};
             s->palette = {0, 1};
             s->vertexGroups = {0, 1, 1};
         },
         MDL_LOAD_OK},
        {"vertex group past the groups",
         [](MdlTestGeoset* s) {
             // The same geoset as in the row above except for one vertex that names group 2, where
             // two groups make 1 the last valid number.
             s->storedFvf = 0x3;
             s->groups = {1, 1};
             s->palette = {0, 1};
             s->vertexGroups = {0, 2, 1};
         },
         MDL_LOAD_GEOSETS},
        {"no position", [](MdlTestGeoset* s) { s->storedFvf = 0x4; }, MDL_LOAD_GEOSETS},
        {"bone below the limit", [](MdlTestGeoset* s) { s->palette = {MDL_BONE_LIMIT - 1}; }, MDL_LOAD_OK},
        {"bone at the limit", [](MdlTestGeoset* s) { s->palette = {MDL_BONE_LIMIT}; }, MDL_LOAD_GEOSETS},
        {"seam at the last vertex", [](MdlTestGeoset* s) { s->seams = {0, 2}; }, MDL_LOAD_OK},
        {"seam past the vertices", [](MdlTestGeoset* s) { s->seams = {3}; }, MDL_LOAD_GEOSETS},
        {"seams out of order", [](MdlTestGeoset* s) { s->seams = {2, 1}; }, MDL_LOAD_GEOSETS},
        {"two seam entries for one vertex", [](MdlTestGeoset* s) { s->seams = {1, 1}; }, MDL_LOAD_GEOSETS},
        {"seam entries at vertex 0 and 1", [](MdlTestGeoset* s) { s->seams = {0, 1}; }, MDL_LOAD_OK},
        {"material past the tables", [](MdlTestGeoset* s) { s->mtl = 1; }, MDL_LOAD_GEOSETS},
    };
    // A new description for each row keeps the edits from piling up.
    for (const Case& c : cases) {
        MdlTestGeometry g;
        c.edit(&g.geosets[0]);
        EXPECT_EQ(ParseGeom(g), c.code) << c.name;
    }
}

// Checks the values of two materials word by word, then the references in their textures. Textures
// of all materials sit in one common table, so the third column below belongs to the second
// material.
TEST_F(MdlParse, LayeredMaterialsConvertAndCheckTheirTextures) {
    MdlTestGeometry g;
    g.header.texModePresent = 1;
    MdlTestLayeredMtl& a = g.layered[0];
    // Both bits together give the render value 0xE0000 and the kind bit 0x2; see the material
    // table in MdlConvert.
    a.flags = 0x6;
    a.sort = 0x80 | 8; // only the low 7 bits count
    a.key = 0xABCD;
    a.shader = 3;
    a.texs.resize(2);
    a.texs[0] = {0x1 | 0x8, 2, 0, 4, 0x80, 6}; // runtime 0x1 | 0x20: kind bit 0x1
    a.texs[1] = {0x1 | 0x4 | 0x40, -2, 0, 12, 0, 0x22}; // special array with 0x800: no flag
    // The second material keeps its default flags, so a kind of 0 for it shows that the kind bits
    // of the first material do not spill over.
    MdlTestLayeredMtl b;
    b.texs = {MdlTestLayeredTex{0x1 | 0x4, -1, 0, 13, 0x7F | 0x80, 6}}; // mode 5 with cube bit
    b.texs[0].flags |= 0x10;                                            // path index past, 0x200000
    g.layered.push_back(b);
    CModelGeom* geom = nullptr;
    ASSERT_EQ(ParseGeom(g, &geom), MDL_LOAD_OK);
    const MdlLayeredMtls& t = geom->m_layeredMtls;
    ASSERT_EQ(t.mtlCount, 2u);
    ASSERT_EQ(t.texCount, 3u);
    // Sort 8 gives 11 once bit 0x80 is masked off. The kind is made of 0x2 from the material's
    // flags and 0x1 from its first texture, whose runtime flags contain 0x20.
    const uint32_t mtl0[MDL_LMTL_WORDS] = {0xE0000, 0x2 | 0x1, 2, 11, 0xABCD, 0, 3};
    EXPECT_EQ(std::vector<uint32_t>(t.Mtl(0), t.Mtl(0) + MDL_LMTL_WORDS),
              std::vector<uint32_t>(mtl0, mtl0 + MDL_LMTL_WORDS));
    EXPECT_EQ(t.Mtl(1)[MDL_LMTL_KIND], 0u);
    // One row for each attribute and one column for each texture, the way the table itself is laid
    // out. The first row holds the modes: 6 with path bit 0x80 gives 5, and 0x22 gives 0x20 | 1.
    // The sixth holds the operations: codes 4, 12 and 13 give 7, 6 and 0.
    const std::vector<uint32_t> arrays[MDL_LTEX_ARRAYS] = {
        {5, 0x20 | 1, 5},
        {0x1 | 0x20, 0x1 | 0x8 | 0x800, 0x1 | 0x8 | 0x200000},
        {2, uint32_t(-2), uint32_t(-1)},
        {0, 0, 0},
        {0, 0, 0},
        {7, 6, 0},
        {0x80, 0, 0xFF},
    };
    for (uint32_t k = 0; k < MDL_LTEX_ARRAYS; ++k)
        EXPECT_EQ(std::vector<uint32_t>(t.Tex(k), t.Tex(k) + 3), arrays[k]) << k;
    // The special array without 0x800 reserves the projection transform.
    EXPECT_EQ(geom->m_geometryFlags, uint32_t(MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM));

    // The texture list of the record has one name, so path 0 is the last valid one. Array values
    // go down to -3, the same lower limit as in the effect layers.
    struct Case {
        const char* name;
        std::function<void(MdlTestGeometry*)> edit;
        uint32_t code;
    } cases[] = {
        {"path at the last name", [](MdlTestGeometry*) {}, MDL_LOAD_OK},
        {"path past the names", [](MdlTestGeometry* t) { t->layered[0].texs[0].path = 1; }, MDL_LOAD_MATERIALS},
        {"special array -3", [](MdlTestGeometry* t) { t->layered[0].texs[0].array = -3; }, MDL_LOAD_OK},
        {"array below -3", [](MdlTestGeometry* t) { t->layered[0].texs[0].array = -4; }, MDL_LOAD_MATERIALS},
        {"special array with a transform",
         [](MdlTestGeometry* t) {
             // -1 is a valid special array and a nonzero hash is fine elsewhere; it is the two
             // together that are refused.
             t->layered[0].texs[0].array = -1;
             t->layered[0].texs[0].hash = 9;
         },
         MDL_LOAD_MATERIALS},
        {"pixel shader 8", [](MdlTestGeometry* t) { t->layered[0].shader = 8; }, MDL_LOAD_MATERIALS},
        {"textures owned by no material",
         [](MdlTestGeometry* t) { t->extraLayeredTexs.resize(1); }, MDL_LOAD_MATERIALS},
    };
    for (const Case& c : cases) {
        MdlTestGeometry t;
        // A default texture to edit, already owned by the material, so that the rows can change
        // one field of something that loads.
        t.layered[0].texs.resize(1);
        c.edit(&t);
        EXPECT_EQ(ParseGeom(t), c.code) << c.name;
    }
}

// Constants of all binary materials lie in one list, and a material keeps the range that is its
// own. Three materials with 2, 0 and 1 constants get the ranges 0 to 2, 2 to 2 and 2 to 3, with
// the end excluded; the one in the middle shows that an empty range still has a valid position.
TEST_F(MdlParse, BinaryMaterialsKeepConstantRangesAndParameters) {
    MdlTestGeometry g;
    g.layered.clear();
    g.binary.resize(3);
    g.binary[0] = {0x1, 0, 0x77, 2, 1, {{1, 2, "MdlTestConstA"}, {3, 4, "MdlTestConstB"}}};
    g.binary[2].consts = {{5, 6, "MdlTestConstA"}};
    // The first value has a bit above the low byte. 0x104 is cut to 0x04, a blend bit with neither
    // 0x1 nor 0x2 beside it, so the clearing rules leave 0.
    g.binaryTexs = {{0x104, 0, 6}, {0x2 | 0x8, 0x80, 6}};
    g.binaryParams = {{1, 0x99}, {2, 0}};
    g.header.texModePresent = 1;
    CModelGeom* geom = nullptr;
    ASSERT_EQ(ParseGeom(g, &geom), MDL_LOAD_OK);
    const MdlBinaryMtls& t = geom->m_binaryMtls;
    ASSERT_EQ(t.mtlCount, 3u);
    const uint32_t mtl0[MDL_BMTL_WORDS] = {0x80, 0x1, 0, 2, 0x77, 0, 0, 2, 1};
    EXPECT_EQ(std::vector<uint32_t>(t.Mtl(0), t.Mtl(0) + MDL_BMTL_WORDS),
              std::vector<uint32_t>(mtl0, mtl0 + MDL_BMTL_WORDS));
    EXPECT_EQ(t.Mtl(1)[MDL_BMTL_CONST_FIRST], 2u);
    EXPECT_EQ(t.Mtl(1)[MDL_BMTL_CONST_END], 2u);
    EXPECT_EQ(t.Mtl(2)[MDL_BMTL_CONST_FIRST], 2u);
    EXPECT_EQ(t.Mtl(2)[MDL_BMTL_CONST_END], 3u);
    // Only the low byte of a binary texture's flags is converted.
    EXPECT_EQ(t.texs[0].flags, 0u);
    EXPECT_EQ(t.texs[1].flags, uint32_t(0x2 | 0x20));
    EXPECT_EQ(t.texs[1].mode, 5u);
    ASSERT_EQ(t.constCount, 3u);
    EXPECT_EQ(t.consts[1].flags, 3u);
    EXPECT_EQ(t.consts[1].key, 4u);
    EXPECT_STREQ(t.consts[1].name, "MdlTestConstB");
    // The id depends on the name alone, so the two constants called MdlTestConstA in different
    // materials end up with the same id.
    EXPECT_EQ(t.consts[1].id, GrMatConstGetId("MdlTestConstB"));
    EXPECT_EQ(t.consts[2].id, t.consts[0].id);
    EXPECT_EQ(t.params[0].key, 0x99u);
    EXPECT_EQ(t.params[1].flags, 2u);
    EXPECT_EQ(geom->m_geometryFlags, uint32_t(MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM));

    // Back to the defaults, so that the next two refusals each have a single cause: first a
    // material file index past the one material name, then a texture path past the one texture
    // name.
    g = {};
    g.binary.resize(1);
    g.binary[0].file = 1; // one material name only
    EXPECT_EQ(ParseGeom(g), MDL_LOAD_MATERIALS);
    g.binary[0].file = 0;
    g.binaryTexs = {{0, 1, 0}};
    EXPECT_EQ(ParseGeom(g), MDL_LOAD_MATERIALS);
}

// The rows pin the accepted rigidness range, 1 to 31, and two limits tied to the vertex count:
// neither the locks nor the reduced vertices may outnumber the vertices. Flag 0x2 lifts the second
// limit, which is why 5 reduced vertices of 4 load in one row and fail in another.
TEST_F(MdlParse, ClothRigidnessAndCounts) {
    struct Case {
        uint8_t rigidness;
        uint16_t vertices, locks, reduced;
        uint8_t flags;
        uint32_t code;
    } cases[] = {
        {1, 4, 0, 3, 0, MDL_LOAD_OK},     {31, 4, 4, 4, 0, MDL_LOAD_OK},
        {0, 4, 0, 3, 0, MDL_LOAD_CLOTH},  {32, 4, 0, 3, 0, MDL_LOAD_CLOTH},
        {1, 4, 5, 3, 0, MDL_LOAD_CLOTH},  {1, 4, 0, 5, 0, MDL_LOAD_CLOTH},
        {1, 4, 0, 5, 0x2, MDL_LOAD_OK},   {1, 4, 2, 0, 0x40, MDL_LOAD_OK},
    };
    for (const Case& c : cases) {
        MdlTestGeometry g;
        g.cloth = true;
        MdlFileClothHeader cloth{};
        cloth.rigidness = c.rigidness;
        cloth.vertexCount = c.vertices;
        cloth.lockCount = c.locks;
        cloth.reducedVertexCount = c.reduced;
        cloth.flags = c.flags;
        cloth.layout = 2;
        cloth.colliderCount = 1;
        cloth.groupCount = 1;
        cloth.paletteCount = 1;
        cloth.edgeCount = 3;
        // Counts the vertices that are not locked. The row with 5 locks on 4 vertices subtracts
        // nothing, as the difference of -1 would turn into 65535 in 16 bits and declare a huge
        // list.
        cloth.softLockCount = uint16_t(c.vertices - (c.locks > c.vertices ? 0 : c.locks));
        // Two equal cloths, so that the distance between their records measures exactly one header
        // of 46 bytes plus one body.
        g.cloths = {cloth, cloth};
        CModelGeom* geom = nullptr;
        EXPECT_EQ(ParseGeom(g, &geom), c.code) << int(c.rigidness) << " " << c.flags;
        if (c.code == MDL_LOAD_OK) {
            EXPECT_EQ(geom->m_clothCount, 2u);
            EXPECT_EQ(uint64_t(geom->m_clothHdrs[1] - geom->m_clothHdrs[0]), 46 + MdlClothBodyBytes(cloth));
            EXPECT_EQ(geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_EFFECTS, MODEL_GEOMETRY_FLAG_EFFECTS);
        }
    }
    // The body rule, term by term: c = 4, k = 2, t = 1, nx = 1, na = 1, e = 4 (flag 0x40),
    // nf = 2, ne1 = 3, ne2 = 0, ni0 = 6, ni1 = 3.
    MdlFileClothHeader h{};
    h.vertexCount = 4;
    h.layout = 2;
    h.reducedVertexCount = 3;
    h.colliderCount = 1;
    h.groupCount = 1;
    h.flags = 0x40;
    h.softLockCount = 2;
    h.edgeCount = 3;
    h.indexCount = 6;
    h.reducedIndexCount = 3;
    // The terms add up to 236 bytes. The expected value is spelled out by hand, so it checks the
    // size rule itself, which the comparison of record distances above cannot do because that
    // calls the same function.
    EXPECT_EQ(MdlClothBodyBytes(h), 4u * 28 + 1 * 4 + 4 * 4 + 2 * 4 + 6 * 2 + 36 + 3 * 8 + 3 * 2 + 18);
}

// Building and combining walk a cloth's palette group by group.
TEST_F(MdlParse, ClothGroupsCoverThePaletteExactly) {
    // Two rules are kept apart: a group has 1 to 4 bones, and the group sizes add up to the
    // palette count. The groups {0, 1} and {5} do match their palettes, so it is the group size
    // that gets them refused; {2, 2} and {2, 1} have valid sizes and fail on the sum.
    struct Case {
        const char* name;
        std::vector<uint32_t> groups;
        uint16_t palette;
        uint32_t code;
    } cases[] = {
        {"one group of one bone", {1}, 1, MDL_LOAD_OK},
        {"groups of four bones", {4, 4}, 8, MDL_LOAD_OK},
        {"no groups, no palette", {}, 0, MDL_LOAD_OK},
        {"a group of no bones", {0, 1}, 1, MDL_LOAD_CLOTH},
        {"a group of five bones", {5}, 5, MDL_LOAD_CLOTH},
        {"groups one past the palette", {2, 2}, 3, MDL_LOAD_CLOTH},
        {"groups one short of the palette", {2, 1}, 4, MDL_LOAD_CLOTH},
    };
    for (const Case& c : cases) {
        MdlTestGeometry g;
        g.cloth = true;
        MdlFileClothHeader cloth{};
        cloth.rigidness = 1;
        cloth.vertexCount = 3;
        cloth.indexCount = 3;
        cloth.layout = 1;
        cloth.flags = 0x2;
        cloth.groupCount = uint32_t(c.groups.size());
        cloth.paletteCount = c.palette;
        g.cloths = {cloth};
        g.clothGroups = {c.groups};
        EXPECT_EQ(ParseGeom(g), c.code) << c.name;
    }
}

// Stored times are seconds in floating point and become whole ticks of 1/100000 second. The
// fraction is cut off, not rounded: 1.0000099 seconds is about 100000.99 ticks and is kept as
// 100000.
TEST_F(MdlParse, LightAnimationsTurnSecondsIntoTicks) {
    MdlTestGeometry g;
    g.lights.resize(2);
    g.lightAnims.resize(1);
    g.lightAnims[0].lightId = 2;
    g.lightAnims[0].times[0] = {0.0f, 0.5f, 1.0000099f};
    g.lightAnims[0].times[2] = {-1.0f, 2.5f};
    CModelGeom* geom = nullptr;
    ASSERT_EQ(ParseGeom(g, &geom), MDL_LOAD_OK);
    ASSERT_EQ(geom->m_lightAnims.count, 1u);
    // The first track starts 24 bytes into the record, with its times one after the other at 4
    // bytes each.
    const uint8_t* at = geom->m_lightAnims.records[0] + 24;
    EXPECT_EQ(MdlTestGet<int32_t>(at), 0);
    EXPECT_EQ(MdlTestGet<int32_t>(at + 4), 50000);
    EXPECT_EQ(MdlTestGet<int32_t>(at + 8), int32_t(1.0000099f * 100000.0f));
    // Steps over a track of 3 keys at 7 bytes a key: the 4-byte time and 3 more bytes. The track
    // in between has no keys and takes no space, so the next time read belongs to times[2].
    at += 3 * 7;
    EXPECT_EQ(MdlTestGet<int32_t>(at), -100000);
    EXPECT_EQ(MdlTestGet<int32_t>(at + 4), 250000);

    // Light ids count from 1, so with two lights 2 is the last valid id and 0 is refused. The tick
    // range is that of a signed 32-bit value: 21474 seconds make 2147400000 ticks, just below
    // 2147483647, while 30000 seconds make 3000000000. A NaN has to be caught before the
    // conversion to an integer, which is undefined for it.
    struct Case {
        const char* name;
        uint32_t lightId;
        std::vector<float> times;
        uint32_t code;
    } cases[] = {
        {"last light", 2, {0.0f, 1.0f}, MDL_LOAD_OK},
        {"light past the lights", 3, {0.0f, 1.0f}, MDL_LOAD_LIGHTS},
        {"light id 0", 0, {0.0f, 1.0f}, MDL_LOAD_LIGHTS},
        {"one key", 1, {1.0f}, MDL_LOAD_LIGHTS},
        {"equal times", 1, {1.0f, 1.0f}, MDL_LOAD_LIGHTS},
        {"not a number", 1, {0.0f, std::nanf("")}, MDL_LOAD_LIGHTS},
        {"past the tick range", 1, {0.0f, 30000.0f}, MDL_LOAD_LIGHTS},
        {"within the tick range", 1, {0.0f, 21474.0f}, MDL_LOAD_OK},
    };
    for (const Case& c : cases) {
        MdlTestGeometry t;
        t.lights.resize(2);
        t.lightAnims.resize(1);
        t.lightAnims[0].lightId = c.lightId;
        t.lightAnims[0].times[1] = c.times;
        EXPECT_EQ(ParseGeom(t), c.code) << c.name;
    }
}

TEST_F(MdlParse, StreaksLightningAndBones) {
    MdlTestGeometry g;
    // MDL_NONE means no bone and must stay out of the bone count. Taking it as a number would ask
    // for a huge skeleton; the count of 7 comes from bone 6 alone.
    g.streakBones = {MDL_NONE, 6};
    g.streakEmitters = 2;
    g.lightning = {{2, 1}};
    CModelGeom* geom = nullptr;
    ASSERT_EQ(ParseGeom(g, &geom), MDL_LOAD_OK);
    EXPECT_EQ(geom->m_streakSystemCount, 2u);
    EXPECT_EQ(geom->m_streakEmitterCount, 2u);
    // Two streaks of 16 bytes come first and the emitters follow straight after.
    EXPECT_EQ(geom->m_streakEmitters - geom->m_streaks, 32);
    EXPECT_EQ(geom->m_boneCount, 7u);
    EXPECT_EQ(geom->m_lightningSystemCount, 1u);
    EXPECT_EQ(geom->m_lightningTargets - geom->m_lightningSources, 48);
    EXPECT_EQ(geom->m_geometryFlags, uint32_t(MODEL_GEOMETRY_FLAG_OWN_FRAME | MODEL_GEOMETRY_FLAG_EFFECTS));

    g = {};
    g.streakBones = {1};
    EXPECT_EQ(ParseGeom(g), MDL_LOAD_STREAKS); // no streak emitters
    g.streakBones.clear();
    g.header.streakEmitterCount = 3; // ignored without streaks
    EXPECT_EQ(ParseGeom(g), MDL_LOAD_OK);
    g = {};
    g.lightning = {{0, 1}};
    EXPECT_EQ(ParseGeom(g), MDL_LOAD_LIGHTNING);
    g.lightning = {{1, 0}};
    EXPECT_EQ(ParseGeom(g), MDL_LOAD_LIGHTNING);
    // Without section flag 0x80 the lightning count is not read.
    g = {};
    g.header.lightningCount = 5;
    EXPECT_EQ(ParseGeom(g), MDL_LOAD_OK);
}

TEST_F(MdlParse, VisibilityOperationsNameExistingParts) {
    // The chunk has one geoset, one light and one cloud. Type 0 counts geosets and clouds
    // together, so index 1 is valid and 2 is not; types 1 and 2 accept index 0 alone. Type 3 has
    // no such limit and takes 1000. Types 4 and 6 are refused even with index 0.
    struct Case {
        uint32_t type, index, code;
    } cases[] = {
        {0, 1, MDL_LOAD_OK},           {0, 2, MDL_LOAD_VIS_LISTS}, // a geoset and a cloud
        {5, 1, MDL_LOAD_OK},           {1, 0, MDL_LOAD_OK},        {1, 1, MDL_LOAD_VIS_LISTS},
        {2, 0, MDL_LOAD_OK},           {2, 1, MDL_LOAD_VIS_LISTS}, {3, 1000, MDL_LOAD_OK},
        {4, 0, MDL_LOAD_VIS_LISTS},    {6, 0, MDL_LOAD_VIS_LISTS},
    };
    for (const Case& c : cases) {
        MdlTestGeometry g;
        g.lights.resize(1);
        g.clouds = {MdlTestCloud{}};
        g.emitterAttach = {0};
        // The operation under test comes second, behind a valid one, so a check that looks at the
        // first entry of a list alone would not be enough.
        g.visLists = {{{0, 0}, {c.type, c.index}}};
        EXPECT_EQ(ParseGeom(g), c.code) << c.type << " " << c.index;
    }
}

// The parser reorders the emitters by key, so it also has to record for each which cloud it came
// from and its place within that cloud. Materials used by clouds are marked on the way.
TEST_F(MdlParse, EmitterBlockSortsEmittersAndMarksCloudMaterials) {
    MdlTestGeometry g;
    g.layered.resize(2);
    g.binary.resize(1);
    // The second cloud uses material 2. Material numbers run through the two layered materials
    // first and then into the binary ones, so this is binary material 0.
    g.clouds = {{MDL_NONE, 0, 3, 1}, {4, 2, 2, 0}};
    // Cloud 0 owns emitters 0..2, cloud 1 emitters 3..4; keys in the low byte.
    g.emitterAttach = {0x105, 0x205, 0x301, 0x400, 0x505};
    g.planeTypes = {3, 4};
    CModelGeom* geom = nullptr;
    ASSERT_EQ(ParseGeom(g, &geom), MDL_LOAD_OK);
    ASSERT_EQ(geom->m_emitterCount, 5u);
    std::vector<uint32_t> order, clouds, slots;
    for (uint32_t e = 0; e < 5; ++e) {
        // Emitter records are 80 bytes long, and their first byte shows which emitter of the chunk
        // it was, so this collects the original numbers in stored order.
        order.push_back(geom->m_emitters[80 * e]);
        clouds.push_back(geom->m_emitterCloud[e]);
        slots.push_back(geom->m_emitterSlot[e]);
    }
    // Keys 5, 5, 1, 0, 5: the first swap brings emitter 2 to the front.
    std::vector<uint32_t> expected(5);
    std::vector<uint8_t> keys = {5, 5, 1, 0, 5};
    std::vector<uint32_t> sorted(5);
    // The expected order is taken from the same sort, because the order of the three emitters with
    // key 5 depends on its swaps. The sort has its own test in MdlConvert.
    MdlSortEmitters(5, keys.data(), sorted.data());
    EXPECT_EQ(order, sorted);
    for (uint32_t e = 0; e < 5; ++e)
        EXPECT_EQ(clouds[e], sorted[e] < 3 ? 0u : 1u);
    uint32_t ranks[2] = {};
    // Slots count up separately for each cloud in sorted order. Emitter 3 has the lowest key and
    // gets slot 0 of cloud 1; emitter 2 comes next and gets slot 0 of cloud 0.
    for (uint32_t e = 0; e < 5; ++e)
        EXPECT_EQ(slots[e], ranks[clouds[e]]++);
    // The plane types lie behind 5 emitters of 80 bytes and 2 planes of 20 bytes. The clouds own a
    // single plane, so the first type is kept as 3 and the second, stored as 4, reads back as 0.
    const uint8_t* types = geom->m_emitters + 5 * 80 + 2 * 20;
    EXPECT_EQ(MdlTestGet<uint32_t>(types), 3u);
    EXPECT_EQ(MdlTestGet<uint32_t>(types + 4), 0u);
    EXPECT_EQ(geom->m_boneCount, 5u);
    EXPECT_EQ(geom->m_geometryFlags, uint32_t(MODEL_GEOMETRY_FLAG_OWN_FRAME | MODEL_GEOMETRY_FLAG_EFFECTS));
    // Being used by a cloud adds kind bit 0x8 and leaves the sort at 15. Material 1, which no
    // cloud uses, stays unmarked.
    EXPECT_EQ(geom->m_layeredMtls.Mtl(0)[MDL_LMTL_KIND], 0x8u);
    EXPECT_EQ(geom->m_layeredMtls.Mtl(0)[MDL_LMTL_SORT], 15u);
    EXPECT_EQ(geom->m_layeredMtls.Mtl(1)[MDL_LMTL_KIND], 0u);
    // 0x8 from the cloud on top of 0x1, a bit that a binary material has here without having a
    // texture.
    EXPECT_EQ(geom->m_binaryMtls.Mtl(0)[MDL_BMTL_KIND], 0x9u);

    // The starting point is one cloud with one emitter, one plane and two layered materials. The
    // emitter rows change the cloud's own count, the list, or both, since a cloud count that
    // differs from the list in either direction is refused. NaN needs its own row for the scale,
    // as a plain test for below 0 would let it through.
    struct Case {
        const char* name;
        std::function<void(MdlTestGeometry*)> edit;
        uint32_t code;
    } cases[] = {
        {"256 emitters in a cloud",
         [](MdlTestGeometry* t) {
             t->clouds[0].emitterCount = 256;
             t->emitterAttach.resize(256);
         },
         MDL_LOAD_OK},
        {"257 emitters in a cloud",
         [](MdlTestGeometry* t) {
             t->clouds[0].emitterCount = 257;
             t->emitterAttach.resize(257);
         },
         MDL_LOAD_EMITTERS},
        {"clouds own fewer emitters", [](MdlTestGeometry* t) { t->emitterAttach.resize(2); }, MDL_LOAD_EMITTERS},
        {"clouds own more emitters", [](MdlTestGeometry* t) { t->clouds[0].emitterCount = 2; }, MDL_LOAD_EMITTERS},
        {"last material", [](MdlTestGeometry* t) { t->clouds[0].mtl = 1; }, MDL_LOAD_OK},
        {"material past the tables", [](MdlTestGeometry* t) { t->clouds[0].mtl = 2; }, MDL_LOAD_EMITTERS},
        {"bone at the limit", [](MdlTestGeometry* t) { t->clouds[0].bone = MDL_BONE_LIMIT; }, MDL_LOAD_EMITTERS},
        {"planes for every cloud", [](MdlTestGeometry* t) { t->clouds[0].planeCount = 1; }, MDL_LOAD_OK},
        {"more planes than the block", [](MdlTestGeometry* t) { t->clouds[0].planeCount = 2; }, MDL_LOAD_EMITTERS},
        {"block one byte longer",
         [](MdlTestGeometry* t) {
             // One cloud of 88 bytes, one emitter of 80 and one plane of 24 make 192, and the
             // header claims 193. The trailing byte supplies that extra byte, so the refusal is
             // due to the block size and not to a chunk that ends early.
             t->header.emitterBlockBytes = 88 + 80 + 24 + 1;
             t->trailing = {0};
         },
         MDL_LOAD_EMITTERS},
        {"no emitters", [](MdlTestGeometry* t) { t->emitterAttach.clear(); t->clouds[0].emitterCount = 0; }, MDL_LOAD_EMITTERS},
        {"particle scale 0", [](MdlTestGeometry* t) { t->clouds[0].scale = 0.0f; }, MDL_LOAD_OK},
        {"particle scale below 0", [](MdlTestGeometry* t) { t->clouds[0].scale = -1e-30f; }, MDL_LOAD_EMITTERS},
        {"particle scale NaN", [](MdlTestGeometry* t) { t->clouds[0].scale = std::nanf(""); }, MDL_LOAD_EMITTERS},
    };
    for (const Case& c : cases) {
        MdlTestGeometry t;
        t.layered.resize(2);
        t.clouds = {MdlTestCloud{}};
        t.emitterAttach = {7};
        t.planeTypes = {1};
        c.edit(&t);
        MdlBytes bytes = MdlWriteGeometry(t);
        // The header field sits at byte 52. The replacement is done in the finished bytes because
        // the writer fills in its own size; 0 means that the row left the field alone.
        if (t.header.emitterBlockBytes) // the writer's own size, replaced
            std::memcpy(bytes.data() + 52, &t.header.emitterBlockBytes, 4);
        EXPECT_EQ(ParseGeom(bytes), c.code) << c.name;
    }
}

// The bloat step's second kind of position-only geosets sits between the collision
// geosets and the streaks; the sections after it are found behind it.
TEST_F(MdlParse, SecondPositionGeosetsAreSteppedOver) {
    MdlTestGeometry g;
    g.collisions.resize(1);
    // Two of these with different sizes, so that stepping over them needs their actual counts and
    // not a fixed stride.
    g.positionGeosets = {MdlTestCollision{{0, 1, 2, 3}, 5}, MdlTestCollision{}};
    g.streakBones = {3};
    g.streakEmitters = 1;
    CModelGeom* geom = nullptr;
    ASSERT_EQ(ParseGeom(g, &geom), MDL_LOAD_OK);
    EXPECT_EQ(geom->m_collisionCount, 1u);
    EXPECT_EQ(geom->m_streakSystemCount, 1u);
    EXPECT_EQ(geom->m_boneCount, 4u);
    MdlBytes bytes = MdlWriteGeometry(g);
    // Cuts off the whole streak section, one streak of 16 bytes and one emitter of 84. The chunk
    // then ends right behind the second kind of geosets, and the code for streaks shows that those
    // were passed without trouble.
    bytes.resize(bytes.size() - 16 - 84);
    EXPECT_EQ(ParseGeom(bytes), MDL_LOAD_STREAKS);
    g.streakBones.clear();
    bytes = MdlWriteGeometry(g);
    bytes.pop_back();
    EXPECT_EQ(ParseGeom(bytes), MDL_LOAD_GEOSETS);
}

TEST_F(MdlParse, CollisionGeosetsBecomePositionGeosets) {
    MdlTestGeometry g;
    g.collisions = {MdlTestCollision{{0, 1, 2, 2, 1, 3}, 4}, MdlTestCollision{}};
    CModelGeom* geom = nullptr;
    ASSERT_EQ(ParseGeom(g, &geom), MDL_LOAD_OK);
    ASSERT_EQ(geom->m_collisionCount, 2u);
    EXPECT_NE(geom->m_collisionGeosets[0], nullptr);
    EXPECT_NE(geom->m_collisionGeosets[1], nullptr);
    // The vertex count, read 4 bytes into the collision record.
    EXPECT_EQ(MdlTestGet<uint32_t>(geom->m_collisionRecs[0] + 4), 4u);
    // In order: an index equal to the vertex count, no indices at all, and no vertices, where even
    // index 0 is out of range.
    const MdlTestCollision bad[] = {{{0, 1, 4}, 4}, {{}, 4}, {{0}, 0}};
    for (const MdlTestCollision& c : bad) {
        g.collisions = {c};
        EXPECT_EQ(ParseGeom(g), MDL_LOAD_GEOSETS);
    }
}

// Covers the values that the parser works out, besides those it copies: cylinders for missing
// slots, event times in seconds, the event range of a sequence and the impostor distance.
TEST_F(MdlParse, SkeletonHeaderFlagsAndDerivedValues) {
    MdlTestSkeleton s;
    s.header.skeletonFlags = 0x1 | 0x4;
    s.header.modelSig = 7;
    s.header.visSig = 8;
    s.header.classFlags = 9;
    s.header.linkPoint = 0x4C4E4B;
    s.header.linkScale = 2.0f;
    s.header.nodeStack = 3;
    s.cylinders = {{0, 10.0f, 20.0f, 1.0f}, {2, 30.0f, 40.0f, 2.0f}, {5, 50.0f, 60.0f, 3.0f}};
    s.seqEvents = {{150000, 4}, {250, 9}};
    // Takes events 1 up to but not including 2, so the sequence has one event, the one with code 9
    // at tick 250.
    s.sequences = {{0, 3, 10, 20, 1, 2, 5, 1.5f}};
    CModelSkel* skel = nullptr;
    ASSERT_EQ(ParseSkel(s, &skel), MDL_LOAD_OK);
    EXPECT_EQ(skel->m_skeletonFlags, uint32_t(MODEL_SKELETON_FLAG_COMPOSITED | MODEL_SKELETON_FLAG_IMPOSTORS));
    EXPECT_EQ(skel->m_modelSig, 7u);
    EXPECT_EQ(skel->m_visSig, 8u);
    EXPECT_EQ(skel->m_classFlags, 9u);
    EXPECT_EQ(skel->m_linkPoint, 0x4C4E4Bu);
    EXPECT_EQ(skel->m_linkScale, 2.0f);
    EXPECT_EQ(skel->m_nodeStack, 3);
    // Slots 0, 2, 5: first, first, second.
    EXPECT_EQ(skel->m_cylinders[0].radius, 10.0f);
    // No cylinder is stored for slot 1, so it takes the one from slot 0. Slot 2 has its own, with
    // radius 30, and the entry for slot 5 does not show up in these three.
    EXPECT_EQ(skel->m_cylinders[1].radius, 10.0f);
    EXPECT_EQ(skel->m_cylinders[2].radius, 30.0f);
    ASSERT_EQ(skel->m_seqCount, 1u);
    const MdlSequence& seq = skel->m_seqs[0];
    EXPECT_EQ(seq.id, 3u);
    EXPECT_EQ(seq.start, 10);
    EXPECT_EQ(seq.end, 20);
    EXPECT_EQ(seq.loopStart, 5u);
    EXPECT_EQ(seq.param, 1.5f);
    ASSERT_EQ(seq.eventCount, 1u);
    EXPECT_EQ(seq.events->code, 9u);
    EXPECT_EQ(seq.events->seconds, 250.0f * 0.00001f);
    EXPECT_EQ(skel->m_seqEvents[0].seconds, 1.5f);
    // max(2 · 10, 20) · 5.2083335 / 0.767327 = 135.75..., clamped to 3000.
    EXPECT_EQ(skel->m_impostorDist, 3000.0f);

    // A stored distance above 0 is used as it is, so 77 stays although it is below the lower limit
    // of 3000. With 0 or less the distance is worked out from the larger of diameter and height:
    // 600 gives about 4073, within the limits, while 5000 gives about 33900 and is held at 16000.
    struct Case {
        float radius, height, stored, dist;
    } cases[] = {
        {300.0f, 100.0f, 0.0f, 600.0f * 5.208333492279053f / 0.7673270106315613f},
        {10.0f, 5000.0f, -1.0f, 16000.0f},
        {10.0f, 5000.0f, 77.0f, 77.0f},
    };
    for (const Case& c : cases) {
        MdlTestSkeleton t;
        t.cylinders = {{0, c.radius, c.height, 0.0f}};
        t.header.impostorDist = c.stored;
        ASSERT_EQ(ParseSkel(t, &skel), MDL_LOAD_OK);
        EXPECT_FLOAT_EQ(skel->m_impostorDist, c.dist);
        EXPECT_EQ(skel->m_cylinders[2].height, c.height);
    }
    // Without stored cylinders the defaults are a radius of 36 and a height of 72. Empty restores
    // the same radius, as the last test checks.
    ASSERT_EQ(ParseSkel(MdlTestSkeleton{}, &skel), MDL_LOAD_OK);
    EXPECT_EQ(skel->m_cylinders[1].radius, 36.0f);
    EXPECT_EQ(skel->m_cylinders[1].height, 72.0f);
}

// The default skeleton has one node without keys, one sequence and no tracks, and counts as still.
// Each row adds a single thing to it, so each condition is shown to be enough by itself to set the
// animated flag. Entries in keyed list A do not set it.
TEST_F(MdlParse, StaticPoseRule) {
    struct Case {
        const char* name;
        std::function<void(MdlTestSkeleton*)> edit;
        bool animated;
    } cases[] = {
        {"one still node", [](MdlTestSkeleton*) {}, false},
        {"two sequences", [](MdlTestSkeleton* s) { s->sequences.push_back({0, 2, 0, 9, 0, 0, 0, 0.0f}); }, true},
        {"two nodes", [](MdlTestSkeleton* s) { s->nodes.resize(2); }, true},
        {"a key", [](MdlTestSkeleton* s) { s->nodes[0].times[2] = {0, 1}; }, true},
        {"negative stack", [](MdlTestSkeleton* s) { s->header.nodeStack = -1; }, true},
        {"visibility track", [](MdlTestSkeleton* s) { s->visTracks.resize(1); }, true},
        {"texture track", [](MdlTestSkeleton* s) { s->texTracks.resize(1); }, true},
        {"colour animation", [](MdlTestSkeleton* s) { s->colorAnims.resize(1); }, true},
        {"keyed list A", [](MdlTestSkeleton* s) { s->keyedA.resize(1); }, false},
    };
    for (const Case& c : cases) {
        MdlTestSkeleton s;
        c.edit(&s);
        CModelSkel* skel = nullptr;
        ASSERT_EQ(ParseSkel(s, &skel), MDL_LOAD_OK) << c.name;
        EXPECT_EQ((skel->m_skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED) != 0, c.animated) << c.name;
    }
}

// A skeleton with something in each of its sections, valid against the default lists of NewSkel.
// Many values sit at a limit: visibility bit 31, deformer nodes 1 and 2 of two nodes, and an event
// range at the very end of the events. Tests then break one value or cut the bytes, so a change
// here can shift what they expect.
MdlTestSkeleton MdlFullSkeleton() {
    MdlTestSkeleton s;
    s.cylinders = {{0, 1.0f, 2.0f, 0.0f}};
    s.attachPoints = {{0x41, 0, 0, 0, 1, 0}};
    s.nodes.resize(2);
    s.nodes[1].times[0] = {0, 10};
    s.nodes[1].times[1] = {0, 5, 9};
    s.visTracks = {{31, 1, {0, 4}}};
    s.seqEvents = {{5, 1}};
    // The ids have to rise. The second sequence has the event range 1 to 1, which is empty and
    // starts just behind the single event, a position the parser accepts.
    s.sequences = {{0, 1, 0, 10, 0, 1, 0, 0.0f}, {0, 2, 10, 20, 1, 1, 0, 0.0f}};
    s.deformers = {{0, 1, 0, {1, 2}}};
    MdlTestSoundEvent sound;
    sound.key = 1;
    s.soundEvents = {sound};
    s.soundBindings = {{0, 0, 3}};
    s.texTracks = {{5, {0, 100}}};
    s.colorAnims = {{1, {0, 1}}};
    s.keyedA = {{2, {0, 2}}};
    s.keyedB = {{3, {0, 3}}};
    s.keyedC = {{4, {0, 4}}};
    s.keyedD = {{5, {0, 5}}};
    s.spawns = {{0, 0, 0}, {0x7FFFFFFF, 1, 0}};
    return s;
}

TEST_F(MdlParse, SkeletonSectionsMeasuredAgainstTheChunkEnd) {
    CModelSkel* skel = nullptr;
    MdlTestSkeleton full = MdlFullSkeleton();
    ASSERT_EQ(ParseSkel(full, &skel), MDL_LOAD_OK);
    EXPECT_EQ(skel->m_nodeCount, 2u);
    // The first node has no keys, so its track data is three 16-bit counts, 6 bytes in all. The
    // next line reads the second of these counts for the other node, whose second track has 3
    // keys.
    EXPECT_EQ(skel->m_nodes[1].tracks - skel->m_nodes[0].tracks, 6);
    EXPECT_EQ(MdlTestGet<uint16_t>(skel->m_nodes[1].tracks + 2), 3u);
    EXPECT_EQ(skel->m_attachCount, 1u);
    EXPECT_EQ(skel->m_visTrackCount, 1u);
    EXPECT_EQ(skel->m_deformers.count, 1u);
    EXPECT_EQ(skel->m_soundEventCount, 1u);
    EXPECT_EQ(skel->m_soundBindingCount, 1u);
    EXPECT_EQ(skel->m_texTrackCount, 1u);
    EXPECT_EQ(skel->m_texTracks[0].entry.key, 5u);
    EXPECT_EQ(skel->m_keyedD.count, 1u);
    EXPECT_EQ(skel->m_spawnEventCount, 2u);
    EXPECT_EQ(skel->m_spawnTimes[1], 0x7FFFFFFFu);
    // Entries take two values for each event, so index 2 is the first value of the second event.
    EXPECT_EQ(skel->m_spawnEntries[2], 1u);
    // Trailing bytes are allowed.
    full.trailing = {1, 2, 3};
    EXPECT_EQ(ParseSkel(full), MDL_LOAD_OK);

    MdlBytes valid = MdlWriteSkeleton(MdlTestSkeleton{});
    // As with geometry, a chunk too short for the version gives the version code, and a cut at 87
    // bytes gives the header code. At least one sequence and one node are required, unlike the
    // sections that may be empty.
    EXPECT_EQ(ParseSkel(MdlBytes(valid.begin(), valid.begin() + 3)), MDL_LOAD_VERSION);
    EXPECT_EQ(ParseSkel(MdlBytes(valid.begin(), valid.begin() + 87)), MDL_LOAD_HEADER);
    MdlTestSkeleton s;
    s.header.version = 39;
    EXPECT_EQ(ParseSkel(s), MDL_LOAD_VERSION);
    s = {};
    s.sequences.clear();
    EXPECT_EQ(ParseSkel(s), MDL_LOAD_SEQUENCES);
    s = {};
    s.nodes.clear();
    EXPECT_EQ(ParseSkel(s), MDL_LOAD_NODES);

    // The full skeleton cut inside each section (the byte before the section's end)
    // fails with that section's code.
    MdlBytes bytes = MdlWriteSkeleton(MdlFullSkeleton());
    struct Cut {
        const char* name;
        std::function<void(MdlTestSkeleton*)> drop; // removes the sections from this one on
        uint32_t code;
    } cuts[] = {
        {"cylinders", [](MdlTestSkeleton* t) { t->cylinders.clear(); }, MDL_LOAD_CYLINDERS},
        {"attachment points", [](MdlTestSkeleton* t) { t->attachPoints.clear(); }, MDL_LOAD_ATTACH_POINTS},
        {"nodes", [](MdlTestSkeleton* t) { t->nodes = {MdlTestNode{}}; t->nodes.clear(); }, MDL_LOAD_NODES},
        {"visibility tracks", [](MdlTestSkeleton* t) { t->visTracks.clear(); }, MDL_LOAD_VIS_TRACKS},
        {"sequence events", [](MdlTestSkeleton* t) { t->seqEvents.clear(); }, MDL_LOAD_SEQ_EVENTS},
        {"sequences", [](MdlTestSkeleton* t) { t->sequences.clear(); }, MDL_LOAD_SEQUENCES},
        {"deformers", [](MdlTestSkeleton* t) { t->deformers.clear(); }, MDL_LOAD_DEFORMERS},
        {"sound events", [](MdlTestSkeleton* t) { t->soundEvents.clear(); t->soundBindings.clear(); }, MDL_LOAD_SOUND_EVENTS},
        {"texture tracks", [](MdlTestSkeleton* t) { t->texTracks.clear(); }, MDL_LOAD_TEX_TRACKS},
        {"colour animations", [](MdlTestSkeleton* t) { t->colorAnims.clear(); }, MDL_LOAD_COLOR_ANIMS},
        {"keyed list A", [](MdlTestSkeleton* t) { t->keyedA.clear(); }, MDL_LOAD_KEYED_A},
        {"keyed list B", [](MdlTestSkeleton* t) { t->keyedB.clear(); }, MDL_LOAD_KEYED_B},
        {"keyed list C", [](MdlTestSkeleton* t) { t->keyedC.clear(); }, MDL_LOAD_KEYED_C},
        {"keyed list D", [](MdlTestSkeleton* t) { t->keyedD.clear(); }, MDL_LOAD_KEYED_D},
        {"spawn events", [](MdlTestSkeleton* t) { t->spawns.clear(); }, MDL_LOAD_SPAWN_EVENTS},
    };
    // Sections are written in this order: the bytes before section k are the full file's
    // bytes up to where the file without sections k.. ends (with the counts of the full one).
    MdlTestSkeleton partial = MdlFullSkeleton();
    std::vector<size_t> ends;
    // Goes from the last section to the first, dropping one more from the same skeleton each time.
    // Inserting at the front keeps ends in file order, so ends[k] is where section k starts and
    // ends[k + 1], after the full size is added, is where it stops.
    for (int k = int(std::size(cuts)) - 1; k >= 0; --k) {
        cuts[k].drop(&partial);
        ends.insert(ends.begin(), MdlWriteSkeleton(partial).size());
    }
    ends.push_back(bytes.size());
    for (size_t k = 0; k < std::size(cuts); ++k) {
        // The section's own last byte missing (sections of the full skeleton all have bytes).
        MdlBytes cut(bytes.begin(), bytes.begin() + ptrdiff_t(ends[k + 1] - 1));
        // The header still has the counts of the full skeleton, so the parser expects the missing
        // byte. A different code would mean that a section was measured too short or read in
        // another order.
        EXPECT_EQ(ParseSkel(cut), cuts[k].code) << cuts[k].name;
    }
}

// The index check runs eight and thirty-two indices at a time with a tail one by one: a
// bad index at every place of lists around those block sizes, in every level, and the
// 16-bit limits of the vertex count.
TEST_F(MdlParse, EveryIndexOfEveryLevelIsChecked) {
    // The sizes sit just below, at and just above the blocks of 8 and 32, with 40 and 71 adding
    // mixes of both block sizes and a tail. The levels get n + 2, n + 1 and n indices, so they
    // reach different block positions in the same round.
    for (uint32_t n : {1u, 7u, 8u, 9u, 31u, 32u, 33u, 40u, 71u}) {
        for (uint32_t level = 0; level < 3; ++level) {
            MdlTestGeometry g;
            MdlTestGeoset& geo = g.geosets[0];
            // Three different counts, so no level shares another's list.
            for (uint32_t l = 0; l < 3; ++l)
                geo.indices[l].assign(n + 2 - l, 2);
            // With 3 vertices, index 2 is the highest valid one. The unchanged lists must load
            // first, or the refusals below would prove nothing.
            EXPECT_EQ(ParseGeom(g), MDL_LOAD_OK) << n;
            for (uint32_t at = 0; at < geo.indices[level].size(); ++at) {
                MdlTestGeometry bad = g;
                bad.geosets[0].indices[level][at] = 3;
                ASSERT_EQ(ParseGeom(bad), MDL_LOAD_GEOSETS) << n << " level " << level << " at " << at;
                // 3 is the smallest bad index. 0xFFFF is tried as well because a signed 16-bit
                // comparison would read it as -1 and let it pass.
                bad.geosets[0].indices[level][at] = 0xFFFF;
                ASSERT_EQ(ParseGeom(bad), MDL_LOAD_GEOSETS) << n << " level " << level << " at " << at;
            }
        }
    }
    // With 0x10000 vertices each 16-bit index is valid, and the count itself no longer fits 16
    // bits. The 0x8000 rows stand at the sign bit, where signed and unsigned comparison part ways.
    struct Case {
        uint32_t vertices;
        uint16_t index;
        uint32_t code;
    } cases[] = {
        {0xFFFF, 0xFFFE, MDL_LOAD_OK},      {0xFFFF, 0xFFFF, MDL_LOAD_GEOSETS},
        {0x10000, 0xFFFF, MDL_LOAD_OK},     {0x8000, 0x7FFF, MDL_LOAD_OK},
        {0x8000, 0x8000, MDL_LOAD_GEOSETS}, {1, 1, MDL_LOAD_GEOSETS},
        {1, 0, MDL_LOAD_OK},
    };
    for (const Case& c : cases) {
        MdlTestGeometry g;
        g.geosets[0].vertexCount = c.vertices;
        g.geosets[0].indices[0].assign(40, 0);
        // Place 37 of 40 is behind the first block of 32, within the eight that follow. The
        // remaining indices are 0 and valid even for a single vertex.
        g.geosets[0].indices[0][37] = c.index;
        EXPECT_EQ(ParseGeom(g), c.code) << c.vertices << " " << c.index;
    }
}

// Key times are compared four pairs at a time with a tail one by one: a fall or a repeat
// at every place of tracks around that block size, in a node track (strictly rising) and a
// visibility track (repeats allowed).
TEST_F(MdlParse, EveryKeyTimeOfATrackIsChecked) {
    // n keys make n - 1 pairs, so 5 and 9 keys fill one and two blocks of four exactly, while 6
    // leaves one pair for the tail and 2 and 4 do not fill a block.
    for (uint32_t n : {2u, 4u, 5u, 6u, 8u, 9u, 13u}) {
        std::vector<int32_t> times;
        for (uint32_t k = 0; k < n; ++k)
            times.push_back(int32_t(k * 100) - 150);
        MdlTestSkeleton s = MdlFullSkeleton();
        s.nodes[0].times[1] = times;
        s.visTracks[0].times = times;
        EXPECT_EQ(ParseSkel(s), MDL_LOAD_OK) << n;
        for (uint32_t at = 1; at < n; ++at) {
            // Sets a key equal to the one before it or one below. The key after it is still
            // larger, so exactly one pair is wrong and each place is tested by itself.
            for (int32_t step : {0, -1}) {
                MdlTestSkeleton bad = s;
                bad.nodes[0].times[1][at] = times[at - 1] + step;
                ASSERT_EQ(ParseSkel(bad), MDL_LOAD_NODES) << n << " at " << at << " step " << step;
                bad = s;
                // The same change in a visibility track fails just for the step of -1, since equal
                // times are allowed there.
                bad.visTracks[0].times[at] = times[at - 1] + step;
                ASSERT_EQ(ParseSkel(bad), step ? MDL_LOAD_VIS_TRACKS : MDL_LOAD_OK)
                    << n << " at " << at << " step " << step;
            }
        }
    }
    // Signed times: the whole range rises from its lowest to its highest.
    MdlTestSkeleton s = MdlFullSkeleton();
    s.nodes[0].times[0] = {INT32_MIN, -1, 0, 1, 2, 3, 4, INT32_MAX};
    EXPECT_EQ(ParseSkel(s), MDL_LOAD_OK);
    // Falls from the highest to the lowest value in the last pair. Subtracting the two in 32 bits
    // would wrap to 1 and look like a rise, so the times have to be compared directly.
    s.nodes[0].times[0] = {INT32_MIN, -1, 0, 1, 2, 3, INT32_MAX, INT32_MIN};
    EXPECT_EQ(ParseSkel(s), MDL_LOAD_NODES);
}

// Each row breaks or stretches one value of the full skeleton, which has two nodes, one event, one
// sound path, one spawn file and no animation files. Deformer nodes count from 1, so 0 and 3 are
// both out of range there, while attachment nodes count from 0 and end at 1.
TEST_F(MdlParse, SkeletonDataThatLaterStagesAssertOnIsRefused) {
    struct Case {
        const char* name;
        std::function<void(MdlTestSkeleton*)> edit;
        uint32_t code;
    } cases[] = {
        {"attachment at the last node", [](MdlTestSkeleton* t) { t->attachPoints[0].node = 1; }, MDL_LOAD_OK},
        {"attachment past the nodes", [](MdlTestSkeleton* t) { t->attachPoints[0].node = 2; }, MDL_LOAD_ATTACH_POINTS},
        {"node track of one key", [](MdlTestSkeleton* t) { t->nodes[0].times[1] = {4}; }, MDL_LOAD_NODES},
        {"node keys not rising", [](MdlTestSkeleton* t) { t->nodes[0].times[0] = {4, 4}; }, MDL_LOAD_NODES},
        {"node keys falling", [](MdlTestSkeleton* t) { t->nodes[1].times[2] = {0, 5, -1}; }, MDL_LOAD_NODES},
        {"visibility bit 32", [](MdlTestSkeleton* t) { t->visTracks[0].bit = 32; }, MDL_LOAD_VIS_TRACKS},
        {"visibility state 2", [](MdlTestSkeleton* t) { t->visTracks[0].initial = 2; }, MDL_LOAD_VIS_TRACKS},
        {"visibility of one key", [](MdlTestSkeleton* t) { t->visTracks[0].times = {3}; }, MDL_LOAD_VIS_TRACKS},
        {"sequence id 0", [](MdlTestSkeleton* t) { t->sequences[0].id = 0; }, MDL_LOAD_SEQUENCES},
        {"sequences out of order", [](MdlTestSkeleton* t) { t->sequences[0].id = 3; }, MDL_LOAD_SEQUENCES},
        {"events at the end", [](MdlTestSkeleton* t) { t->sequences[1].firstEvent = 0; }, MDL_LOAD_OK},
        {"events past the end", [](MdlTestSkeleton* t) { t->sequences[1].endEvent = 2; }, MDL_LOAD_SEQUENCES},
        {"events backwards",
         [](MdlTestSkeleton* t) {
             // Both ends are within the single event's range of positions, so this is refused for
             // its order alone.
             t->sequences[1].firstEvent = 1;
             t->sequences[1].endEvent = 0;
         },
         MDL_LOAD_SEQUENCES},
        {"animation index past the files", [](MdlTestSkeleton* t) { t->sequences[0].animIndex = 1; }, MDL_LOAD_SEQUENCES},
        {"deformer node 0", [](MdlTestSkeleton* t) { t->deformers[0].nodes = {0}; }, MDL_LOAD_DEFORMERS},
        {"deformer node past", [](MdlTestSkeleton* t) { t->deformers[0].nodes = {3}; }, MDL_LOAD_DEFORMERS},
        {"sound path past", [](MdlTestSkeleton* t) { t->soundEvents[0].event.pathIndex = 1; }, MDL_LOAD_SOUND_EVENTS},
        {"binding path past", [](MdlTestSkeleton* t) { t->soundBindings[0].pathIndex = 1; }, MDL_LOAD_SOUND_EVENTS},
        {"sound keys falling",
         [](MdlTestSkeleton* t) {
             // The full skeleton's event has key 1, so an event with key 0 behind it breaks the
             // order.
             MdlTestSoundEvent e;
             e.key = 0;
             t->soundEvents.push_back(e);
         },
         MDL_LOAD_SOUND_EVENTS},
        {"sounds of no sequence last",
         [](MdlTestSkeleton* t) {
             // 0x10000 needs more than 16 bits. Cutting the key to its low half would turn it into
             // 0, which would then look like a falling key.
             MdlTestSoundEvent e;
             e.key = 0x10000;
             t->soundEvents.push_back(e);
         },
         MDL_LOAD_OK},
        {"texture keys not rising", [](MdlTestSkeleton* t) { t->texTracks[0].times = {5, 5}; }, MDL_LOAD_TEX_TRACKS},
        {"colour of one key", [](MdlTestSkeleton* t) { t->colorAnims[0].times = {5}; }, MDL_LOAD_COLOR_ANIMS},
        {"keyed list D not rising", [](MdlTestSkeleton* t) { t->keyedD[0].times = {9, 1}; }, MDL_LOAD_KEYED_D},
        {"spawn file past", [](MdlTestSkeleton* t) { t->spawns[0].file = 1; }, MDL_LOAD_SPAWN_EVENTS},
        // Spawns and visibility switches are looked up, not interpolated: equal times
        // are two events at one moment.
        {"spawn times at one moment", [](MdlTestSkeleton* t) { t->spawns[1].time = 0; }, MDL_LOAD_OK},
        {"spawn times falling", [](MdlTestSkeleton* t) { t->spawns[1].time = -1; }, MDL_LOAD_SPAWN_EVENTS},
        {"visibility keys at one moment", [](MdlTestSkeleton* t) { t->visTracks[0].times = {4, 4}; }, MDL_LOAD_OK},
        {"visibility keys falling", [](MdlTestSkeleton* t) { t->visTracks[0].times = {4, 3}; }, MDL_LOAD_VIS_TRACKS},
    };
    for (const Case& c : cases) {
        MdlTestSkeleton s = MdlFullSkeleton();
        c.edit(&s);
        EXPECT_EQ(ParseSkel(s), c.code) << c.name;
    }
    // An animation index up to the number of animation files.
    MdlTestSkeleton s = MdlFullSkeleton();
    // Index 0 is accepted even without files, so the valid range runs from 0 up to and including
    // the number of files: 2 loads with two files and 3 does not. New records are made here
    // because ParseSkel has no way to ask for animation files.
    s.sequences[0].animIndex = 2;
    CModelSkel* skel = NewSkel(1, 2, 1);
    MdlBytes bytes = MdlWriteSkeleton(s);
    EXPECT_EQ(MdlParseSkeleton(skel, bytes.data(), uint32_t(bytes.size())), MDL_LOAD_OK);
    s.sequences[0].animIndex = 3;
    skel = NewSkel(1, 2, 1);
    bytes = MdlWriteSkeleton(s);
    EXPECT_EQ(MdlParseSkeleton(skel, bytes.data(), uint32_t(bytes.size())), MDL_LOAD_SEQUENCES);
}

// Emptying releases what the chunk supplied but leaves the record itself alive and recognisable by
// name and kind. It stays in m_files, so TearDown still destroys it afterwards.
TEST_F(MdlParse, EmptiedRecordsLoseTheirBodyAndKeepTheirName) {
    CModelSkel* skel = nullptr;
    ASSERT_EQ(ParseSkel(MdlFullSkeleton(), &skel), MDL_LOAD_OK);
    skel->Empty();
    EXPECT_EQ(skel->m_seqCount, 0u);
    EXPECT_EQ(skel->m_nodes, nullptr);
    // Back to the default radius, not 0, so an emptied skeleton still has usable cylinders.
    EXPECT_EQ(skel->m_cylinders[0].radius, 36.0f);
    EXPECT_EQ(skel->m_blocks.Count(), 0u);
    EXPECT_EQ(std::u16string(skel->m_fileName), u"skel");
    CModelGeom* geom = nullptr;
    MdlTestGeometry g;
    // Gives the record a collision geoset, so that the null pointer checked after emptying is a
    // real change.
    g.collisions.resize(1);
    ASSERT_EQ(ParseGeom(g, &geom), MDL_LOAD_OK);
    geom->Empty();
    EXPECT_EQ(geom->m_geoCount, 0u);
    EXPECT_EQ(geom->m_collisionGeosets, nullptr);
    EXPECT_EQ(geom->m_kind, MODEL_FILE_KIND_GEOMETRY);
}

} // namespace

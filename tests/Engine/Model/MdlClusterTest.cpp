// Cluster models over parsed files in the record cache (recording back end): which files
// qualify, the messages of those that do not, textures shared per name and folder, and
// the flags.
#include "Engine/Model/MdlCluster.h"

#include "../Gr/GrDdiRecorder.h"
#include "../Gr/GrTestFixture.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlModel.h"
#include "MdlWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Stored codes that load as the simple material of a cluster model.
constexpr uint8_t kNoCulling = 0x1;     // render flag 0x80
constexpr uint8_t kOpModulate = 4;      // operation 7
constexpr uint16_t kTexAllowed = 0x20;  // texture flag 0x40000

// The baseline material. The cases further down start from it and change one thing, so a refusal
// can be traced to that change.
MdlTestLayeredMtl SimpleMtl() {
    MdlTestLayeredMtl m;
    m.flags = kNoCulling;
    MdlTestLayeredTex t;
    t.flags = kTexAllowed;
    t.op = kOpModulate;
    m.texs = {t};
    return m;
}

// The messages of the models, and those of the texture loads (the test has no image files).
std::vector<std::string> Messages(const CGrLogCapture& log, bool textures = false) {
    std::vector<std::string> out;
    // A message is kept when its being about a texture equals what the caller asks for. The
    // default call thus drops the load messages, which come up in good runs too, and a test can
    // demand that nothing else was logged.
    for (const std::string& m : log.Messages())
        if ((m.find("Texture '") != std::string::npos) == textures)
            out.push_back(m);
    return out;
}

class MdlCluster : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceSetCurrent(m_device);
    }
    void TearDown() override {
        // Geosets and textures go first, then models and cached records, and the device they were
        // made on last. m_close also holds nulls for files that gave no geoset, hence the call
        // that checks.
        for (HHandle h : m_close)
            HandleCloseIfValid(h);
        ModelShutdown();
        MdlCacheFlush();
        HandleClose(m_device);
        GrTest::TearDown();
    }
    // A geometry record cached under the name, as a loaded file's would be.
    static void Put(const char16_t* name, const MdlTestGeometry& g,
                    const std::vector<std::u16string>& texNames,
                    const std::vector<std::u16string>& mtlNames = {}) {
        // ModelClusterCreate finds the record by this name, so no file on disk is needed. It is
        // not destroyed here: the cache has it, and TearDown flushes that.
        CModelGeom* geom = CModelGeom::Create(name);
        IMdlCacheAdd(geom);
        MdlBytes names = MdlWriteNames(texNames);
        MdlReadNameList(geom, names.data(), uint32_t(names.size()), &geom->m_texNames);
        MdlBytes files = MdlWriteNames(mtlNames);
        MdlReadNameList(geom, files.data(), uint32_t(files.size()), &geom->m_mtlNames);
        MdlBytes bytes = MdlWriteGeometry(g);
        // ASSERT_EQ returns from Put only: a record that fails to parse is reported, but the
        // calling test runs on with it.
        ASSERT_EQ(MdlParseGeometry(geom, bytes.data(), uint32_t(bytes.size())), 0u);
    }
    static MdlTestGeometry Simple() {
        MdlTestGeometry g;
        g.layered = {SimpleMtl()};
        return g;
    }
    struct Result {
        std::vector<HGrGeoset> geosets;
        std::vector<uint32_t> indices, flags;
        std::vector<HGrTexture> textures;
        uint32_t textureCount = 99;
    };
    // Runs the call with one slot per file in each output array. That is enough for the textures,
    // since a file here brings at most one and shared ones take a single slot.
    Result Create(const std::vector<const char16_t*>& files) {
        Result r;
        const size_t n = files.size();
        // Stale values: every output slot must be written.
        r.geosets.assign(n, reinterpret_cast<HGrGeoset>(uintptr_t(0x10)));
        r.indices.assign(n, 77);
        r.flags.assign(n, 0xFF);
        r.textures.assign(n, reinterpret_cast<HGrTexture>(uintptr_t(0x20)));
        ModelClusterCreate(uint32_t(n), files.data(), r.geosets.data(), &r.textureCount,
                           r.indices.data(), r.textures.data(), r.flags.data());
        for (HGrGeoset g : r.geosets)
            m_close.push_back(g);
        // A shared texture sits in one slot however many files index it, so its handle is queued
        // for closing once.
        for (uint32_t i = 0; i < r.textureCount; ++i)
            m_close.push_back(r.textures[i]);
        return r;
    }

    CGrDdiRecorder m_rec;
    HHandle m_device = nullptr;
    std::vector<HHandle> m_close;
};

// Five files come down to three textures. Grass and fern both resolve to a\blade.dds, as letter
// case does not count; reed has the same name in another folder and gets its own; moss and lichen
// name one absolute path, so their folders play no part.
TEST_F(MdlCluster, TexturesAreSharedPerNameAndFolder) {
    Put(u"a\\grass.mdl", Simple(), {u"blade.dds"});
    Put(u"a\\fern.mdl", Simple(), {u"BLADE.DDS"});
    Put(u"b\\reed.mdl", Simple(), {u"blade.dds"});
    Put(u"c\\moss.mdl", Simple(), {u"c:\\shared\\moss.dds"});
    Put(u"d\\lichen.mdl", Simple(), {u"C:\\SHARED\\moss.dds"});
    CGrLogCapture log;
    Result r = Create({u"a\\grass.mdl", u"a\\fern.mdl", u"b\\reed.mdl", u"c\\moss.mdl",
                       u"d\\lichen.mdl"});
    EXPECT_TRUE(Messages(log).empty());
    // Relative names load from the model's folder, absolute ones as they stand.
    const std::vector<std::string> loads = Messages(log, true);
    // The count must hold before loads[0] to loads[2] are read. Loads come in order of first use,
    // in the spelling of the first file that names the texture.
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_THAT(loads[0], HasSubstr("'a\\blade.dds'"));
    EXPECT_THAT(loads[1], HasSubstr("'b\\blade.dds'"));
    EXPECT_THAT(loads[2], HasSubstr("'c:\\shared\\moss.dds'"));
    EXPECT_EQ(r.textureCount, 3u);
    EXPECT_EQ(r.indices, (std::vector<uint32_t>{0, 0, 1, 2, 2}));
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NE(r.textures[i], nullptr) << i;
    // The slots past the distinct textures are cleared.
    EXPECT_EQ(r.textures[3], nullptr);
    EXPECT_EQ(r.textures[4], nullptr);
    for (HGrGeoset g : r.geosets)
        EXPECT_NE(g, nullptr);
    // Records only the call used are gone at once.
    EXPECT_FALSE(ModelFileIsCached(MODEL_FILE_KIND_GEOMETRY, u"a\\grass.mdl"));
}

TEST_F(MdlCluster, ThreeFilesTwoSharingATexture) {
    Put(u"x\\one.mdl", Simple(), {u"t.dds"});
    Put(u"x\\two.mdl", Simple(), {u"t.dds"});
    Put(u"x\\three.mdl", Simple(), {u"u.dds"});
    Result r = Create({u"x\\one.mdl", u"x\\two.mdl", u"x\\three.mdl"});
    EXPECT_EQ(r.textureCount, 2u);
    // The last index is 1, not 2: it is a position among the distinct textures, not among the
    // files.
    EXPECT_EQ(r.indices, (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(r.textures[2], nullptr);
}

TEST_F(MdlCluster, FilesThatDoNotQualifyAreLoggedAndSkipped) {
    struct Case {
        const char* what;
        MdlTestGeometry geometry;
        bool qualifies;
    };
    std::vector<Case> cases;
    cases.push_back({"simple", Simple(), true});
    {
        MdlTestGeometry g = Simple();
        g.geosets = {MdlTestGeoset{}, MdlTestGeoset{}};
        cases.push_back({"two geosets", g, false});
    }
    {
        MdlTestGeometry g = Simple();
        g.layered.push_back(SimpleMtl());
        cases.push_back({"two materials", g, false});
    }
    {
        MdlTestGeometry g = Simple();
        g.header.texModePresent = 1;
        cases.push_back({"texture modes", g, false});
    }
    {
        MdlTestGeometry g = Simple();
        // The culling flag stays set, so the extra bit alone decides: stored 0x1 | 0x8 loads as
        // 0x80 | 0x40.
        g.layered[0].flags = kNoCulling | 0x8; // render flag 0x40 besides
        cases.push_back({"another render flag", g, false});
    }
    {
        MdlTestGeometry g = Simple();
        g.layered[0].texs[0].flags = kTexAllowed | 0x1 | 0x4; // 0x1 | 0x8 besides
        cases.push_back({"another texture flag", g, false});
    }
    {
        MdlTestGeometry g = Simple();
        // The flag is allowed but not required: a layer with no flags at all still qualifies.
        g.layered[0].texs[0].flags = 0;
        cases.push_back({"no texture flag", g, true});
    }
    {
        MdlTestGeometry g = Simple();
        g.layered[0].texs[0].op = 3; // operation 5
        cases.push_back({"another operation", g, false});
    }
    {
        MdlTestGeometry g = Simple();
        g.layered[0].texs.clear();
        cases.push_back({"no layer", g, false});
    }
    {
        MdlTestGeometry g = Simple();
        // With the layered material left in place the file would have two materials and be refused
        // for that.
        g.layered.clear();
        g.binary = {MdlTestBinaryMtl{}};
        cases.push_back({"one binary material", g, true});
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        // The third case, for example, is f\casec.mdl. A fresh name per case keeps the record
        // cached for an earlier case from being found.
        const std::u16string name = u"f\\case" + std::u16string(1, char16_t(u'a' + i)) + u".mdl";
        Put(name.c_str(), cases[i].geometry, {u"leaf.dds"}, {u"leaf.amat"});
        CGrLogCapture log;
        Result r = Create({u"missing.mdl", name.c_str()});
        // A file that does not open: no geoset, index 0, nothing logged.
        EXPECT_EQ(r.geosets[0], nullptr);
        EXPECT_EQ(r.indices[0], 0u);
        EXPECT_EQ(r.flags[0], 0u);
        if (cases[i].qualifies) {
            EXPECT_TRUE(Messages(log).empty()) << cases[i].what;
            EXPECT_NE(r.geosets[1], nullptr) << cases[i].what;
            EXPECT_EQ(r.textureCount, 1u) << cases[i].what;
            EXPECT_NE(r.textures[0], nullptr) << cases[i].what;
        } else {
            // Exactly one message also shows that missing.mdl, opened in the same call, added
            // none.
            ASSERT_EQ(Messages(log).size(), 1u) << cases[i].what;
            const std::string expected = "Model: GetClusterInfo failed on 'f\\case" +
                                         std::string(1, char('a' + i)) + ".mdl' (undefined)";
            EXPECT_THAT(Messages(log)[0], HasSubstr(expected)) << cases[i].what;
            EXPECT_EQ(r.geosets[1], nullptr) << cases[i].what;
            EXPECT_EQ(r.textureCount, 0u) << cases[i].what;
            EXPECT_EQ(r.textures[0], nullptr) << cases[i].what;
        }
        // Index 0 is right in both outcomes. A qualifying file is file 1, but its texture is the
        // first distinct one because missing.mdl brought none; a refused file gets 0 as well, so
        // the null geoset, not the index, marks a refusal.
        EXPECT_EQ(r.indices[1], 0u) << cases[i].what;
        EXPECT_EQ(r.textures[1], nullptr) << cases[i].what;
    }
}

TEST_F(MdlCluster, CulledMaterialIsUsedWithAWarning) {
    MdlTestGeometry g = Simple();
    // An extra render flag refuses the file, but the lack of the culling flag costs only a
    // warning: geoset and texture are still made.
    g.layered[0].flags = 0;
    Put(u"g\\bush.mdl", g, {u"bush.dds"});
    CGrLogCapture log;
    Result r = Create({u"g\\bush.mdl"});
    ASSERT_EQ(Messages(log).size(), 1u);
    EXPECT_THAT(Messages(log)[0],
                HasSubstr("ClusterModel 'g\\bush.mdl' doesn't use GR_MATERIAL_DISABLE_CULLING"));
    EXPECT_NE(r.geosets[0], nullptr);
    EXPECT_EQ(r.textureCount, 1u);
}

TEST_F(MdlCluster, FlagsFromTheGeometryAndTheVertexFormat) {
    // Class bit 0x1000 and stored format bit 0x10 each raise one cluster flag on their own, and
    // the last row gives both. The neighbouring bits 0x800 and 0x20 add nothing.
    const struct {
        uint32_t classFlags, storedFvf, expected;
    } cases[] = {
        {0, 0x1, 0},
        {0x1000, 0x1, MODEL_CLUSTER_FLAG_CLASS},
        {0x800, 0x1, 0},
        {0, 0x1 | 0x10, MODEL_CLUSTER_FLAG_TEXCOORDS},
        {0, 0x1 | 0x10 | 0x20, MODEL_CLUSTER_FLAG_TEXCOORDS},
        {0x1000, 0x1 | 0x10, MODEL_CLUSTER_FLAG_CLASS | MODEL_CLUSTER_FLAG_TEXCOORDS},
    };
    uint32_t n = 0;
    for (const auto& c : cases) {
        MdlTestGeometry g = Simple();
        g.header.classFlags = c.classFlags;
        g.geosets[0].storedFvf = c.storedFvf;
        const std::u16string name = u"h\\m" + std::u16string(1, char16_t(u'a' + n++)) + u".mdl";
        Put(name.c_str(), g, {u"t.dds"});
        Result r = Create({name.c_str()});
        EXPECT_EQ(r.flags[0], c.expected) << c.classFlags << " " << c.storedFvf;
    }
}

} // namespace

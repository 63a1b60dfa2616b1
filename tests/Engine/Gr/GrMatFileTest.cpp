// Material files; every file here is made by tools/gen/amat.py from the description
// beside it in data/.
#include "GrTestFixture.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMatShader.h"

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Returns a value, so it cannot use ASSERT; a missing file is recorded as a failure and the caller
// goes on with an empty vector.
std::vector<uint8_t> GrMatFileFixture(const std::string& name) {
    std::string path = std::string(KV_SOURCE_DIR) + "/tests/Engine/Gr/data/amat-" + name + ".bin";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

// Scripted files by name: the readers see them through the file procedures.
struct GrMatFileTestFile {
    std::vector<uint8_t> bytes;
    // Answers the ready procedure alone; locking hands out the bytes even while this is false.
    bool ready = false;
    // Counts successful opens, so a test can tell a shared reader from a second one.
    uint32_t opens = 0;
    bool open = false;
};
// Map nodes stay put when other names are added, so a locked pointer into bytes stays valid until
// that file's own bytes are replaced or the map is cleared.
std::map<std::u16string, GrMatFileTestFile> s_matFiles;
// The path of each open, in order. Entries remain after a close, so handles stay distinct until
// the next SetUp.
std::vector<std::u16string> s_matFileHandles;

// Undoes the numbering of GrMatFileTestOpen: the first open gives 16, and 16 / 16 - 1 is entry 0.
// Counting from 1 keeps that first handle from being null, which stands for a failed open.
GrMatFileTestFile& GrMatFileTestGet(HFile file) {
    return s_matFiles[s_matFileHandles[reinterpret_cast<uintptr_t>(file) / 16 - 1]];
}
HFile GrMatFileTestOpen(const char16_t* path) {
    // Looked up with find, because operator[] would create an empty file for a missing name and
    // the open would then succeed.
    auto it = s_matFiles.find(path);
    if (it == s_matFiles.end())
        return nullptr;
    ++it->second.opens;
    it->second.open = true;
    s_matFileHandles.push_back(path);
    return reinterpret_cast<HFile>(s_matFileHandles.size() * 16);
}
bool GrMatFileTestIsReady(HFile file) {
    return GrMatFileTestGet(file).ready;
}
const void* GrMatFileTestLock(HFile file, uint32_t* bytes) {
    GrMatFileTestFile& f = GrMatFileTestGet(file);
    *bytes = uint32_t(f.bytes.size());
    return f.bytes.data();
}
void GrMatFileTestUnlock(HFile, const void*) {}
void GrMatFileTestClose(HFile file) {
    GrMatFileTestGet(file).open = false;
}
const GrMaterialFileProcs s_matFileTestProcs = {GrMatFileTestOpen, GrMatFileTestIsReady,
                                                GrMatFileTestLock, GrMatFileTestUnlock,
                                                GrMatFileTestClose};

struct GrMatFileTestRec {
    uint32_t colorOp;
    int32_t layer, texArray, texTransform;
    bool operator==(const GrMatFileTestRec&) const = default;
};
std::ostream& operator<<(std::ostream& os, const GrMatFileTestRec& r) {
    return os << "{" << r.colorOp << ", " << r.layer << ", " << r.texArray << ", " << r.texTransform
              << "}";
}

// Runs each test on the scripted files and owns the handles that the helpers create. Materials and
// textures collect in the two lists until TearDown, so a test can use the object pointers from
// FromFile and FromData without closing anything itself.
class GrMatFile : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        s_matFiles.clear();
        s_matFileHandles.clear();
        GrMaterialSetFileProcs(&s_matFileTestProcs);
    }
    void TearDown() override {
        for (HGrMaterial material : m_materials)
            HandleClose(material);
        for (HGrTexture texture : m_textures)
            HandleClose(texture);
        // Checked while the test's procedures are still installed: a waiting reader would hold a
        // handle that only they understand.
        EXPECT_EQ(IGrMaterialPendingCount(), 0u);
        GrMaterialSetFileProcs(nullptr);
        GrTest::TearDown();
    }
    // A file under a name, ready to be read.
    void File(const std::u16string& name, const std::string& fixture, bool ready = true) {
        s_matFiles[name].bytes = GrMatFileFixture(fixture);
        s_matFiles[name].ready = ready;
    }
    // The returned handles are also kept in m_textures, which TearDown closes, so callers must not
    // close them.
    std::vector<HGrTexture> Textures(uint32_t count, uint32_t type = DDI_TEXTURE_2D) {
        std::vector<HGrTexture> made;
        for (uint32_t i = 0; i < count; ++i) {
            m_textures.push_back(IGrTextureCreate(type));
            made.push_back(m_textures.back());
        }
        return made;
    }
    // Makes fresh textures on each call, so two calls with the same name and a nonzero count get
    // different collages and hence different materials. A test that wants the same material has to
    // pass the first one's collage handles itself.
    CIGrMaterial* FromFile(const std::u16string& name, uint32_t textures,
                           std::vector<uint32_t> transforms, uint32_t flags = 0) {
        std::vector<HGrTexture> list = Textures(textures);
        m_materials.push_back(GrMaterialCreateFromFile(name.c_str(), textures, list.data(),
                                                       uint32_t(transforms.size()),
                                                       transforms.data(), flags));
        return IGrMaterialFromHandle(m_materials.back());
    }
    // Works as FromFile does, but with the bytes handed over directly. The local buffer ends with
    // this call, while the tests go on using the material.
    CIGrMaterial* FromData(const std::string& fixture, uint32_t textures,
                           std::vector<uint32_t> transforms, uint32_t flags = 0,
                           uint32_t type = DDI_TEXTURE_2D) {
        std::vector<uint8_t> bytes = GrMatFileFixture(fixture);
        std::vector<HGrTexture> list = Textures(textures, type);
        m_materials.push_back(
            GrMaterialCreateFromData(uint32_t(bytes.size()), bytes.data(), textures, list.data(),
                                     uint32_t(transforms.size()), transforms.data(), flags));
        return IGrMaterialFromHandle(m_materials.back());
    }
    static CIGrShaderBinary* Binary(CIGrMaterial* material) {
        return static_cast<CIGrShaderBinary*>(material->m_shader);
    }

    std::vector<HGrMaterial> m_materials;
    std::vector<HGrTexture> m_textures;
};

TEST_F(GrMatFile, TheHeaderChunkGivesSortOrderFlagsRangesAndPreloadMasks) {
    CIGrMaterial* material = FromData("basic", 2, {5}, 0x80 | 0x1 | 0x4000 | 0x2);
    // With the data at hand the material is built at once; one made from a file waits until it is
    // used.
    EXPECT_TRUE(material->m_built);
    EXPECT_TRUE(IGrMaterialIsValid(material));
    GrMaterialRenderInfo info{};
    IGrMaterialGetRenderInfo(material, &info);
    EXPECT_EQ(info.sortOrder, 7u); // sort code 4
    // The creation flags' file mapping, then file flags 0x81: 0x4000 and translucent.
    EXPECT_EQ(info.shaderFlags, 0x10u | 0x2 | 0x1000 | 0x4000 | 0x4000000);
    EXPECT_EQ(info.materialFlags, 0x80u | 0x1 | 0x4000 | 0x2);
    EXPECT_EQ(IGrMaterialGetTexArrayRange(material), 2u);
    EXPECT_EQ(IGrMaterialGetTexTransformRange(material), 6u); // one past index 5
    EXPECT_TRUE(DdiMaterialIsBinary(info.shaderId));
    CIGrShader* shader = material->m_shader;
    EXPECT_EQ(shader->GetPreloadMask(0), 0x1u);
    EXPECT_EQ(shader->GetPreloadMask(2), 0x3u);
    EXPECT_EQ(shader->GetPreloadMask(3), 0xFFFFFFFFu);
    EXPECT_TRUE(GrMaterialIsReady(m_materials.back()));

    // The same bytes again share the material; other flags make another material over
    // the same file data.
    CIGrMaterial* again = FromData("basic", 0, {5}, 0x80 | 0x1 | 0x4000 | 0x2);
    EXPECT_NE(again, material); // another collage (no textures)
    // File data is shared by content: these bytes came in a separate buffer and the collage
    // differs.
    EXPECT_EQ(Binary(again)->m_file, Binary(material)->m_file);
    std::vector<uint8_t> bytes = GrMatFileFixture("basic");
    // FromData would make new textures and so another collage. Passing the first material's own
    // handles and transform list makes the inputs equal, and the same material comes back with one
    // more reference to close.
    HGrMaterial same = GrMaterialCreateFromData(
        uint32_t(bytes.size()), bytes.data(), 2, material->m_collage->m_handles.Ptr(), 1,
        Binary(material)->m_texTransform.Ptr(), 0x80 | 0x1 | 0x4000 | 0x2);
    EXPECT_EQ(IGrMaterialFromHandle(same), material);
    HandleClose(same);
}

TEST_F(GrMatFile, BlendOnlyFlagsStayWhenTheFilesShaderMixesBlends) {
    // The shader learns that it mixes blends (file flag bit 8) only when it is built.
    const struct {
        const char* fixture;
        uint32_t flags, kept;
    } cases[] = {
        {"mixed", 0x20000, 0x20000}, {"mixed", 0x40000, 0x40000}, {"mixed", 0x80000 | 0x2, 0x80000 | 0x2},
        {"basic", 0xE0000 | 0x2, 0x2},
    };
    // The blend-only bits are 0x20000, 0x40000 and 0x80000. The mixed file keeps them; basic is
    // not mixed, so 0xE0000 | 0x2 loses those three and keeps 0x2.
    for (const auto& c : cases) {
        CIGrMaterial* material = FromData(c.fixture, 2, {5}, c.flags);
        GrMaterialRenderInfo info{};
        IGrMaterialGetRenderInfo(material, &info);
        EXPECT_EQ(info.materialFlags, c.kept) << c.fixture << " " << c.flags;
        EXPECT_EQ((info.shaderFlags & GR_SHADER_MIXED_BLEND) != 0, c.kept != 0x2) << c.fixture;
    }
    // Read from a file that arrives later, the same.
    File(u"late", "mixed", false);
    // The flag cannot be judged yet, because the shader's blend bit is in the unread file. It has
    // to survive creation and be settled when the render info is asked for.
    CIGrMaterial* late = FromFile(u"late", 2, {5}, 0x80000);
    s_matFiles[u"late"].ready = true;
    GrMaterialRenderInfo info{};
    IGrMaterialGetRenderInfo(late, &info);
    EXPECT_EQ(info.materialFlags, 0x80000u);
}

TEST_F(GrMatFile, FileCodesMapToThisSystemsValues) {
    // Indexed by file code. Codes 12 and 13 give 2, the same value that an out-of-range code such
    // as 255 falls back to.
    const uint32_t sorts[14] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9, 2, 2};
    for (uint32_t code = 0; code < 14; ++code)
        EXPECT_EQ(AmatMapSortCode(code), sorts[code]) << code;
    EXPECT_EQ(AmatMapSortCode(255), 2u);

    // These are the ends of each range: 0 and 5 stay, 6 and 14 move up by one, 15 takes the 6 this
    // leaves free, and 16 and 999 become 0.
    const std::pair<uint32_t, uint32_t> ops[] = {{0, 0},  {5, 5},  {6, 7},  {14, 15},
                                                 {15, 6}, {16, 0}, {999, 0}};
    for (auto [file, op] : ops)
        EXPECT_EQ(AmatMapTexOp(file), op) << file;

    // Two file bits may share one shader bit, as 0x2 and 0x4 do, and one may set two, as 0x8 does;
    // the bits in 0xFE00 add nothing.
    const std::pair<uint32_t, uint32_t> fileFlags[] = {
        {0x1, 0x4000},   {0x2, 0x80000},   {0x4, 0x80000},    {0x8, 0x300000},   {0x10, 0x40000000},
        {0x20, 0x20000}, {0x40, 0x100000}, {0x80, 0x4000000}, {0x100, 0x400000}, {0xFE00, 0},
    };
    for (auto [file, shader] : fileFlags)
        EXPECT_EQ(AmatMapFileFlags(file), shader) << file;

    // Bits 0x1 and 0x2 keep their place, while bits such as 0x10 and 0x4000 move up one, to 0x20
    // and 0x8000. In the row 0x1 | 0x8 | 0x20 | 0x4 the pair 0x8 and 0x20 drops out, so the 0x8 in
    // the result is the moved 0x4.
    const std::pair<uint32_t, uint32_t> layerFlags[] = {
        {0x200004, GR_TEXFLAG_MODULATE_2X_ARG | 0x8}, // modulate 2x by the constant colour
        {0x1 | 0x10, 0x1 | 0x20},
        {0x2 | 0x20 | 0x40, 0x2 | 0x40 | 0x80},
        {0x400 | 0x4000 | 0x10000 | 0x20000 | 0x100000,
         0x800 | 0x8000 | 0x20000 | 0x40000 | 0x200000},
        {0x1 | 0x2 | 0x4, 0},                // two op arguments: none left, and nothing of 0x7F
        {0x1, 0},                            // an op argument without an argument
        {0x4 | 0x10, 0},                     // arguments without an op argument
        {0x1 | 0x4 | 0x10, 0},               // both colour arguments cancel, then the op argument
        {0x1 | 0x8 | 0x20 | 0x4, 0x1 | 0x8}, // both alpha arguments cancel
        {0x40000 | 0x80000 | 0x400000 | 0x800000 | 0x1000000, 0},
    };
    for (auto [file, layer] : layerFlags)
        EXPECT_EQ(AmatMapLayerFlags(file), layer) << std::hex << file;

    // Values from -3 upward pass through; lower ones are read as -2, so -4 and -99 give the same
    // slot.
    const std::pair<int32_t, int32_t> slots[] = {{-1, -1},  {-2, -2}, {-3, -3}, {-4, -2},
                                                 {-99, -2}, {0, 0},   {7, 7}};
    for (auto [file, slot] : slots)
        EXPECT_EQ(AmatMapTexArray(file), slot) << file;

    // Creation flags reach a file's shader through five bits only.
    EXPECT_EQ(
        IGrMaterialFileShaderFlags(0x1 | 0x20 | 0x40 | 0x80 | 0x4000 | 0x2 | 0x2000 | 0x20000),
        0x2u | 0x80 | 0x100 | 0x10 | 0x1000);
}

TEST_F(GrMatFile, BadFilesLeaveAnInvalidMaterialWithTheirReason) {
    struct Case {
        // Null means that no file is registered under the name, so the open fails.
        const char* fixture;
        const char* message;
    };
    const Case cases[] = {
        {"short", "Failed to load material from 'short': No or insufficient data"},
        {"badsig", "Failed to load material from 'badsig': Incorrect signature"},
        {"v3", "Failed to load material from 'v3': Incorrect version"},
        {nullptr, "Material 'missing' file not found"},
        {"range9", "Material texArrayRange 9 invalid."},
        {"transform9", "Material texTransformRange 9 invalid."},
        {"nogrmt", nullptr},
        {"overflow", nullptr},
    };
    for (const Case& c : cases) {
        std::string name = c.fixture ? c.fixture : "missing";
        SCOPED_TRACE(name);
        std::u16string path(name.begin(), name.end());
        if (c.fixture)
            File(path, c.fixture);
        CGrLogCapture log;
        CIGrMaterial* material = FromFile(path, 1, {});
        // Asking for validity has the file read, so the messages are complete when they are
        // compared below.
        EXPECT_FALSE(IGrMaterialIsValid(material));
        EXPECT_FALSE(GrMaterialIsReady(m_materials.back()));
        GrMaterialRenderInfo info{};
        IGrMaterialGetRenderInfo(material, &info);
        EXPECT_EQ(info.sortOrder, 2u);
        if (c.message)
            EXPECT_THAT(log.Messages(), ElementsAre(c.message));
        else
            EXPECT_THAT(log.Messages(), IsEmpty());
        if (name == "nogrmt")
            continue; // its layers still make a pass; models skip invalid materials
        // No layers to draw: the back end gets the default pass.
        uint32_t counts[8] = {7};
        GrStageDef stages[8];
        uint32_t flags;
        bool last;
        // False comes with a filled-in default pass of two stages, so it does not mean that stages
        // is empty.
        EXPECT_FALSE(DdiMaterialGetPass(info.shaderId, 0, counts, stages, &flags, &last));
        EXPECT_EQ(counts[0], 2u);
    }
    // A missing archive file is not reported: it may still be downloading.
    char16_t idPath[FILE_ID_MAX_PATH];
    // This path is not among the scripted files, so the open fails just as for 'missing'; only the
    // form of the path keeps the log empty.
    MakeArchiveFileIdPath(500, idPath);
    CGrLogCapture log;
    EXPECT_FALSE(IGrMaterialIsValid(FromFile(idPath, 1, {})));
    EXPECT_THAT(log.Messages(), IsEmpty());
}

// Too many textures or transform indices are reported but leave the material valid, while too few
// make it invalid: sort12 wants 3 textures, accepts 4 with a message and refuses 2. A wrong
// texture type is only reported.
TEST_F(GrMatFile, CountsAndTypesThatDifferFromTheHeaderAreReported) {
    File(u"sort12", "sort12");
    File(u"cube", "cube");
    File(u"basic", "basic");
    struct Case {
        std::u16string name;
        uint32_t textures;
        std::vector<uint32_t> transforms;
        bool valid;
        const char* message;
    };
    const Case cases[] = {
        {u"sort12", 3, {}, true, nullptr},
        {u"sort12", 4, {}, true, "Material expected 3 textures but got 4."},
        {u"sort12", 2, {}, false, "Material expected 3 textures but got 2."},
        {u"cube", 1, {}, true, "Material 'cube' texture types 0x1 don't match collage 0x0!"},
        {u"basic", 2, {}, false, "Material basic expected 1 texture transform indices but got 0."},
        {u"basic",
         2,
         {0, 1},
         true,
         "Material basic expected 1 texture transform indices but got 2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "none");
        CGrLogCapture log;
        CIGrMaterial* material = FromFile(c.name, c.textures, c.transforms);
        EXPECT_EQ(IGrMaterialIsValid(material), c.valid);
        if (c.message)
            EXPECT_THAT(log.Messages(), ElementsAre(c.message));
        else
            EXPECT_THAT(log.Messages(), IsEmpty());
        if (c.valid && c.name == u"sort12") {
            GrMaterialRenderInfo info{};
            IGrMaterialGetRenderInfo(material, &info);
            EXPECT_EQ(info.sortOrder, 2u); // sort code 12
        }
    }
    CGrLogCapture log;
    // Data has no name to quote, so the message says embedded. Bit 0 of the file's mask asks for a
    // cube map as first texture, and the default 2D texture leaves the collage's mask at 0x0.
    FromData("cube", 1, {});
    EXPECT_THAT(log.Messages(),
                ElementsAre("Embedded material texture types 0x1 don't match collage 0x0!"));
    CIGrMaterial* cube = FromData("cube", 1, {}, 0, DDI_TEXTURE_CUBE);
    EXPECT_TRUE(IGrMaterialIsValid(cube));
}

TEST_F(GrMatFile, OneReaderPerNamePolledAtTheEndOfFrameOrWhenUsed) {
    File(u"basic", "basic", false);
    CIGrMaterial* one = FromFile(u"basic", 2, {3});
    const uint32_t three = 3;
    // Reuses the first material's texture handles and the same transform index 3, so this asks for
    // an equal material while the file is still unread.
    m_materials.push_back(
        GrMaterialCreateFromFile(u"basic", 2, one->m_collage->m_handles.Ptr(), 1, &three, 0));
    CIGrMaterial* two = IGrMaterialFromHandle(m_materials.back());
    // Transform index 4 and new textures give this one a shader of its own, but the name is
    // already being read, so no second open or reader follows.
    CIGrMaterial* other = FromFile(u"basic", 2, {4});
    EXPECT_EQ(s_matFiles[u"basic"].opens, 1u);
    EXPECT_EQ(IGrMaterialPendingCount(), 1u);
    EXPECT_EQ(one, two);
    EXPECT_NE(one->m_shader, other->m_shader);
    EXPECT_EQ(Binary(one)->m_file, Binary(other)->m_file);
    EXPECT_FALSE(one->m_built);

    // Nothing read yet: the end of frame leaves the reader waiting.
    {
        CGrDdiRecorder rec;
        HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        // The end of frame polls without waiting: while ready is false the reader stays pending,
        // and once it is true the next call reads and closes the file.
        GrDeviceEndFrame(device);
        EXPECT_EQ(IGrMaterialPendingCount(), 1u);
        s_matFiles[u"basic"].ready = true;
        GrDeviceEndFrame(device);
        EXPECT_EQ(IGrMaterialPendingCount(), 0u);
        HandleClose(device);
    }
    EXPECT_FALSE(s_matFiles[u"basic"].open);
    EXPECT_FALSE(one->m_built); // read, but built only when used
    EXPECT_TRUE(IGrMaterialIsValid(one));
    EXPECT_TRUE(one->m_built);

    // A use waits for a file that is not read yet.
    File(u"late", "sort12", false);
    CIGrMaterial* late = FromFile(u"late", 3, {});
    EXPECT_EQ(IGrMaterialPendingCount(), 1u);
    GrMaterialRenderInfo info{};
    // The file's ready flag is still false here; the query locks the file instead of leaving it to
    // the poll, and so finishes the reader itself.
    IGrMaterialGetRenderInfo(late, &info);
    EXPECT_EQ(IGrMaterialPendingCount(), 0u);
    EXPECT_TRUE(IGrMaterialIsValid(late));

    // A name whose file was missing is looked for again.
    CGrLogCapture log;
    // The failed open is not remembered, so registering the file and asking again opens it once.
    FromFile(u"gone", 1, {});
    File(u"gone", "sort12");
    EXPECT_TRUE(IGrMaterialIsValid(FromFile(u"gone", 3, {})));
    EXPECT_EQ(s_matFiles[u"gone"].opens, 1u);
}

TEST_F(GrMatFile, PassesComeFromTheLayerChunkThroughTheTransformList) {
    CIGrMaterial* material = FromData("basic", 2, {5});
    GrMaterialRenderInfo info{};
    IGrMaterialGetRenderInfo(material, &info);
    // The first entry is the room offered in stages and is overwritten with the number written, so
    // it is set to 7 again before every later call.
    uint32_t counts[8] = {7};
    GrStageDef stages[8];
    uint32_t flags;
    bool last = false;
    ASSERT_TRUE(DdiMaterialGetPass(info.shaderId, 0, counts, stages, &flags, &last));
    EXPECT_TRUE(last);
    EXPECT_EQ(flags, info.shaderFlags);
    std::vector<GrMatFileTestRec> records;
    for (uint32_t i = 0; i < counts[0]; ++i)
        records.push_back(
            {stages[i].colorOp, stages[i].textureId, stages[i].texArray, stages[i].texTransform});
    // Layer 1 (file op 13 is op 14): slot -5 read as -2, the file's layer number 7, transform
    // 0 -> list entry 5.
    EXPECT_THAT(records, ElementsAre(GrMatFileTestRec{0, 0, 0, -1}, GrMatFileTestRec{14, 7, -2, 5},
                                     GrMatFileTestRec{0, -1, GR_STAGE_NO_SLOT, -1}));
    EXPECT_EQ(stages[0].flags, 0x1u); // argument bits as for layered shaders
    EXPECT_EQ(stages[1].trailing[0], -1);

    // File op 15 reaches the builder as op 6, with the modulate-2x argument stage.
    CIGrMaterial* mapped = FromData("opmap", 1, {});
    IGrMaterialGetRenderInfo(mapped, &info);
    counts[0] = 7;
    ASSERT_TRUE(DdiMaterialGetPass(info.shaderId, 0, counts, stages, &flags, &last));
    bool op6 = false, modulate2x = false;
    // The last stage closes the pass and is left out. Written as i + 1 < count, the test also ends
    // the loop at once for a count of 0, where count - 1 would wrap.
    for (uint32_t i = 0; i + 1 < counts[0]; ++i) {
        op6 |= stages[i].colorOp == 6;
        modulate2x |= stages[i].colorOp == 14 && (stages[i].texFlags & GR_TEXFLAG_MODULATE_2X_ARG);
    }
    EXPECT_TRUE(op6);
    EXPECT_TRUE(modulate2x);

    // Layers the pass builder cannot place give the default pass, not a failed assertion.
    CIGrMaterial* unplaceable = FromData("unplaceable", 1, {});
    IGrMaterialGetRenderInfo(unplaceable, &info);
    counts[0] = 7;
    EXPECT_FALSE(DdiMaterialGetPass(info.shaderId, 0, counts, stages, &flags, &last));
    EXPECT_EQ(counts[0], 2u);

    // A transform index past the material's list gives no pass.
    CIGrShaderBinary* shader = Binary(material);
    // The layer still names transform 0, so with an empty list even index 0 is past the end. The
    // shader is asked directly, to see its own answer.
    shader->m_texTransform.SetCount(0);
    counts[0] = 7;
    EXPECT_FALSE(shader->GetPass(0, counts, stages, &last));
    shader->m_texTransform.Add(5);
}

TEST_F(GrMatFile, ShaderChunksReachBackEndsAndAreChecked) {
    // The file expects one transform index; the second is surplus and only reported, yet both come
    // back in the list below.
    CIGrMaterial* material = FromData("basic", 2, {5, 1});
    GrMaterialRenderInfo info{};
    IGrMaterialGetRenderInfo(material, &info);
    uint32_t flags = 0, count = 0, bytes = 0;
    const uint32_t* list = nullptr;
    auto chunk = static_cast<const uint8_t*>(
        DdiMaterialGetShaderData(info.shaderId, AMAT_CHUNK_DX9S, &flags, &count, &list, &bytes));
    ASSERT_TRUE(chunk);
    EXPECT_EQ(memcmp(chunk, "DX9S", 4), 0);
    EXPECT_EQ(flags, info.shaderFlags);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(list[0], 5u);
    EXPECT_EQ(list[1], 1u);
    EXPECT_TRUE(AmatDx9sIsValid(chunk, bytes));
    // The file has no chunk with this tag, so the answer is null rather than another back end's
    // chunk.
    EXPECT_FALSE(
        DdiMaterialGetShaderData(info.shaderId, AmatTag("GLES"), &flags, &count, &list, &bytes));
    // Any cut of the chunk leaves something pointing outside it.
    for (uint32_t cut = 0; cut < bytes; ++cut)
        EXPECT_FALSE(AmatDx9sIsValid(chunk, cut)) << cut;

    // The chunk is found in each of these files; the damage is inside it, so it takes the content
    // check to refuse it.
    for (const char* broken : {"version", "offset", "pixel", "textures", "tag", "param"}) {
        std::vector<uint8_t> file = GrMatFileFixture(std::string("dx9s-") + broken);
        uint32_t size = 0;
        const uint8_t* dx9s =
            AmatFindChunk(file.data(), uint32_t(file.size()), AMAT_CHUNK_DX9S, &size);
        ASSERT_TRUE(dx9s) << broken;
        EXPECT_FALSE(AmatDx9sIsValid(dx9s, size)) << broken;
    }
}

TEST_F(GrMatFile, ChunksAreFoundOnlyInsideTheData) {
    std::vector<uint8_t> file = GrMatFileFixture("basic");
    // Starts at 99 so that the size 24 must come from the call; a search that finds nothing writes
    // 0.
    uint32_t bytes = 99;
    const uint8_t* grmt =
        AmatFindChunk(file.data(), uint32_t(file.size()), AMAT_CHUNK_GRMT, &bytes);
    EXPECT_EQ(grmt, file.data() + 8);
    EXPECT_EQ(bytes, 24u);
    // The last chunk ends at the end; cut one byte and it is gone.
    EXPECT_TRUE(AmatFindChunk(file.data(), uint32_t(file.size()), AMAT_CHUNK_DX9S, &bytes));
    EXPECT_FALSE(AmatFindChunk(file.data(), uint32_t(file.size()) - 1, AMAT_CHUNK_DX9S, &bytes));
    EXPECT_EQ(bytes, 0u);
    // The first chunk starts at offset 8, so 15 bytes leave only 7 of it. The search must stop
    // there, and the signature's tag is not answered with a chunk either.
    EXPECT_FALSE(AmatFindChunk(file.data(), 15, AMAT_SIGNATURE, &bytes));
    std::vector<uint8_t> overflow = GrMatFileFixture("overflow");
    EXPECT_FALSE(
        AmatFindChunk(overflow.data(), uint32_t(overflow.size()), AMAT_CHUNK_GRMT, &bytes));
}

TEST_F(GrMatFile, DisplayNamesShowArchiveIds) {
    char16_t idPath[FILE_ID_MAX_PATH];
    // 0x1F4 is id 500. A path that stands for an archive id is shown as that id in six hex digits,
    // while the ordinary path below comes back unchanged.
    MakeArchiveFileIdPath(0x1F4, idPath);
    char16_t* shown = FileMakeDisplayName(idPath);
    EXPECT_EQ(std::u16string(shown), u"0x0001f4");
    // Both kinds of name come back as memory the caller frees, so each is released before the
    // pointer is used again.
    MemFree(shown);
    shown = FileMakeDisplayName(u"Materials\\a.amat");
    EXPECT_EQ(std::u16string(shown), u"Materials\\a.amat");
    MemFree(shown);
}

TEST_F(GrMatFile, FilesRefuseCreationFlagsTheyCannotHonour) {
    // The refused flag stops the process inside a child, so no material reaches m_materials, and
    // the file need not even be registered.
    EXPECT_EXIT(FromFile(u"basic", 0, {}, 0x10), ::testing::ExitedWithCode(1),
                HasSubstr("!(materialFlags & invalidFlags)"));
    EXPECT_EXIT(FromData("basic", 0, {}, 0x100000), ::testing::ExitedWithCode(1),
                HasSubstr("!(materialFlags & invalidFlags)"));
}

#if defined(_WIN32)

// The real file layer: a material file in a data archive and one in a folder.
TEST_F(GrMatFile, FilesAreReadFromTheArchiveAndFromFolders) {
    GrMaterialSetFileProcs(nullptr);
    CIoTestFolder folder("amat");
    uint32_t error = 0;
    // The default archive is set on a thread without a context.
    PropContext* context = PropContextGet();
    PropContextSet(nullptr);
    HArchive archive = ArchiveOpen(folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                   &error, nullptr);
    ASSERT_TRUE(archive);
    ArchiveSetDefault(archive);
    PropContextSet(context);
    std::vector<uint8_t> basic = GrMatFileFixture("basic");
    HFile file = FileOpenId(700, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    FileWrite(file, basic.data(), uint32_t(basic.size()));
    HandleClose(file);
    std::vector<uint8_t> sort12 = GrMatFileFixture("sort12");
    std::u16string plain = folder.Path(u"sort12.amat");
    file = FileOpen(plain.c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    FileWrite(file, sort12.data(), uint32_t(sort12.size()));
    HandleClose(file);
    // Waits until no bytes are pending, so that the reads below do not race the writes above.
    ASSERT_TRUE(IoTestWaitFor([] { return ExeFileGetPendingBytes() == 0; }));

    char16_t id[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(700, id);
    // The two fixtures sort differently, 7 for basic and 2 for sort12, so together with the
    // validity checks the values show which file was read.
    CIGrMaterial* fromArchive = FromFile(id, 2, {1});
    CIGrMaterial* fromFolder = FromFile(plain, 3, {});
    GrMaterialRenderInfo info{};
    IGrMaterialGetRenderInfo(fromArchive, &info);
    EXPECT_TRUE(IGrMaterialIsValid(fromArchive));
    EXPECT_EQ(info.sortOrder, 7u);
    IGrMaterialGetRenderInfo(fromFolder, &info);
    EXPECT_TRUE(IGrMaterialIsValid(fromFolder));
    EXPECT_EQ(info.sortOrder, 2u);

    CGrLogCapture log;
    MakeArchiveFileIdPath(701, id);
    EXPECT_FALSE(IGrMaterialIsValid(FromFile(id, 1, {})));
    EXPECT_THAT(log.Messages(), IsEmpty());
    std::u16string missing = folder.Path(u"missing.amat");
    EXPECT_FALSE(IGrMaterialIsValid(FromFile(missing, 1, {})));
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_THAT(log.Messages()[0], HasSubstr("missing.amat' file not found"));

    // The materials go before the archive that one of them was read from. Clearing the list then
    // keeps TearDown from closing the same handles again.
    for (HGrMaterial material : m_materials)
        HandleClose(material);
    m_materials.clear();
    PropContextSet(nullptr);
    HandleClose(archive);
    PropContextSet(context);
}

#else
// The committed files are what the generator makes of their descriptions.
TEST(GrMatFileFixtures, AreCurrent) {
    // A nonzero status here means that python3 could not run, which skips the test instead of
    // failing it.
    if (std::system("python3 -c '' 2>/dev/null"))
        GTEST_SKIP() << "no python3";
    const std::string cmd = "python3 " + std::string(KV_SOURCE_DIR) +
                            "/tools/gen/amat.py --check " + KV_SOURCE_DIR + "/tests/Engine/Gr/data";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen/amat.py on the stale files";
}
#endif

} // namespace

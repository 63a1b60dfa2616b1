// Model textures and the material rules on the recording back end: which textures a
// geometry loads and with which flags, blit slots and their replacement, the mip view,
// the placeholder, and what each rule hands the graphics core.
#include "Engine/Model/MdlTex.h"

#include "../Gr/GrDdiRecorder.h"
#include "../Gr/GrTestFixture.h"
#include "AmetWriter.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Gr/GrShape.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Model/MdlModel.h"
#include "MdlWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// One texture layer as a test writes it; MdlTexLayer{} is operation 0 on the first texture name.
// Mode 6 sends the texture to m_baseTexs; the blit tests put a slot number there instead, with
// MDL_TEX_MODE_SECOND added when the following name is wanted too.
struct MdlTexLayer {
    uint32_t op = 0, flags = 0, path = 0, mode = 6;
    int32_t array = 0;
};
// A layered material starts with one default layer, so MdlTexMtl{} is already usable. Assigning
// layers replaces that list, it does not add to it.
struct MdlTexMtl {
    uint32_t sort = 0, shader = 0, renderFlags = 0, kind = 0;
    std::vector<MdlTexLayer> layers = {MdlTexLayer{}};
};

// Keys are compared exactly, case included, so a test must add a file under the path that the
// loader ends up with, not the one written in the model. Map entries don't move when others are
// added, which keeps the pointers held by open files valid until the entry itself is removed.
std::map<std::u16string, std::vector<uint8_t>>& MdlTexFiles() {
    static std::map<std::u16string, std::vector<uint8_t>> files;
    return files;
}

// Image files served from memory, by exact name.
struct MdlTexMemFile {
    // Points into the MdlTexFiles entry and does not own it; closing the file frees this record
    // and leaves the bytes.
    const std::vector<uint8_t>* bytes;
};
// Every path a texture or material file was opened by, in order.
std::vector<std::u16string>& MdlTexOpened() {
    // Static, so it outlives a test; SetUp empties it. Within one test it keeps growing, and a
    // path opened by an earlier model is still found later on.
    static std::vector<std::u16string> opened;
    return opened;
}
// An exact compare: the lower-case, folded paths that the tests ask for prove the normalisation as
// well as the opening.
bool MdlTexWasOpened(const std::u16string& path) {
    for (const std::u16string& p : MdlTexOpened())
        if (p == path)
            return true;
    return false;
}
// Material files have no contents here. The path is noted, the handle is null, and the lock below
// reports 0 bytes, so tests can see which file a material asked for without supplying one.
HFile MdlTexMatOpen(const char16_t* path) {
    MdlTexOpened().push_back(path);
    return nullptr;
}
bool MdlTexMatReady(HFile) {
    return true;
}
const void* MdlTexMatLock(HFile, uint32_t* bytes) {
    *bytes = 0;
    return nullptr;
}
void MdlTexMatUnlock(HFile, const void*) {}
void MdlTexMatClose(HFile) {}
const GrMaterialFileProcs s_mdlTexMatProcs = {MdlTexMatOpen, MdlTexMatReady, MdlTexMatLock,
                                              MdlTexMatUnlock, MdlTexMatClose};

void* MdlTexOpen(const char16_t* path, uint32_t) {
    // Noted before the lookup, so a path counts as opened even when no such file was added.
    // Several tests rely on that: they check paths without adding images.
    MdlTexOpened().push_back(path);
    auto found = MdlTexFiles().find(path);
    return found == MdlTexFiles().end() ? nullptr : new MdlTexMemFile{&found->second};
}
// False: file reads are still under way (a forced load waits for them).
bool& MdlTexFilesReady() {
    // One switch for all the files in memory, not one per file. It is static too, and TearDown
    // sets it back to true so that a test which held reads back does not stall the next.
    static bool ready = true;
    return ready;
}
bool MdlTexReady(void*) {
    return MdlTexFilesReady();
}
// Hands out the stored bytes themselves, not a copy, which is why the unlock has nothing to
// release.
const void* MdlTexLock(void* file, uint32_t* bytes) {
    auto* f = static_cast<MdlTexMemFile*>(file);
    *bytes = uint32_t(f->bytes->size());
    return f->bytes->data();
}
void MdlTexUnlock(void*, const void*) {}
void MdlTexWrite(void*, const void*, uint32_t) {}
void MdlTexClose(void* file) {
    delete static_cast<MdlTexMemFile*>(file);
}
const GrFileProcs s_mdlTexProcs = {MdlTexOpen, MdlTexReady, MdlTexLock, MdlTexUnlock, MdlTexWrite,
                                   MdlTexClose};

// Goes from handle to texture to pixel data. Two handles, or two texture objects, may share one
// data record, so comparing results of this function tests for shared pixels and not for equal
// handles.
CIGrTexture2dData* MdlTexData(HGrTexture texture) {
    return IGrTextureGetData(IGrTextureFromHandle(texture));
}
CIGrMaterial* MdlTexMat(HGrMaterial material) {
    return IGrMaterialFromHandle(material);
}
// The stage records of a multi-pass or program material, closing records included.
const TArray<GrStageDef>& MdlTexRecords(HGrMaterial material) {
    // The reference points into the material's shader, so it is good only while the material
    // lives. Tests pass the material through Keep, and may then reuse their handle variable while
    // still holding the records.
    return MdlTexMat(material)->m_shader->m_data->passes.records;
}

// Fixture for texture and material tests: a windowed device on the recording back end, with file
// calls served from the tables above. Tests either build a geometry with Geom and call the
// material builders directly, or make a whole model with Model. Handles given to Keep are closed
// by TearDown; model handles are closed by the test.
class MdlTex : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceSetCurrent(m_device);
        // Every test starts with no capability bits; one that needs pixel programs raises them
        // itself.
        Caps(0);
        IGrFileSetProcs(&s_mdlTexProcs);
        GrMaterialSetFileProcs(&s_mdlTexMatProcs);
        MdlTexOpened().clear();
        ModelSwitchesReset();
    }
    // The order matters: kept handles go first, then the model module and its cache, all while the
    // file calls and the device are still there. Only then are the calls removed, the file table
    // emptied and the device closed.
    void TearDown() override {
        for (HHandle handle : m_close)
            HandleCloseIfValid(handle);
        ModelShutdown();
        MdlCacheFlush();
        IGrFileSetProcs(nullptr);
        GrMaterialSetFileProcs(nullptr);
        MdlTexFiles().clear();
        MdlTexFilesReady() = true;
        ModelSwitchesReset();
        HandleClose(m_device);
        // The error_code form does not throw, and tests that load no effects have no such folder
        // to remove.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::temp_directory_path() / "kv-mdltex-test", ignored);
        GrTest::TearDown();
    }
    // Sets the device's capability bits for what is built next. The tests use 0 for no pixel
    // programs, 0x8000 for pixel programs without the program bit, and 0x8000 | 0x200 for both. A
    // test can change them as often as it likes.
    void Caps(uint32_t caps) {
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
        GrDeviceFlush(m_device);
        GrDeviceEndFrame(m_device);
    }
    // Takes over the handle for closing in TearDown and returns it, so a creating call can be
    // wrapped in place. A handle passed here must not be closed by the test as well.
    HHandle Keep(HHandle handle) {
        m_close.push_back(handle);
        return handle;
    }
    // A geometry of layered materials (then binary ones) under the name; layer values
    // are set after the parse, as the loader would have converted them.
    CModelGeom* Geom(const char16_t* name, const std::vector<MdlTexMtl>& mtls,
                     const std::vector<std::u16string>& texNames = {u"a.dds"},
                     const MdlTestGeometry* binary = nullptr,
                     const std::vector<std::u16string>& mtlNames = {}) {
        // Binary materials, their textures and parameters come from the caller's geometry, if
        // there is one; its layered materials are dropped in favour of mtls.
        MdlTestGeometry g = binary ? *binary : MdlTestGeometry{};
        g.layered.clear();
        for (const MdlTexMtl& m : mtls) {
            MdlTestLayeredMtl stored;
            // The stored material needs one texture per layer, because the parsed table gets its
            // size from the written data and the loop after the parse fills those places by index.
            stored.texs.resize(m.layers.size());
            g.layered.push_back(stored);
        }
        CModelGeom* geom = CModelGeom::Create(name);
        IMdlCacheAdd(geom);
        MdlBytes texs = MdlWriteNames(texNames);
        MdlReadNameList(geom, texs.data(), uint32_t(texs.size()), &geom->m_texNames);
        MdlBytes mtlBytes = MdlWriteNames(mtlNames);
        MdlReadNameList(geom, mtlBytes.data(), uint32_t(mtlBytes.size()), &geom->m_mtlNames);
        MdlBytes bytes = MdlWriteGeometry(g);
        EXPECT_EQ(MdlParseGeometry(geom, bytes.data(), uint32_t(bytes.size())), 0u);
        MdlLayeredMtls& table = geom->m_layeredMtls;
        // Counts layers across all materials, since the texture columns are one flat run. With two
        // layers in each material, the first layer of material 1 is at t = 2. Restarting it for
        // each material would overwrite the first one's layers.
        uint32_t t = 0;
        for (uint32_t m = 0; m < mtls.size(); ++m) {
            uint32_t* rec = table.Mtl(m);
            rec[MDL_LMTL_SORT] = mtls[m].sort;
            rec[MDL_LMTL_SHADER] = mtls[m].shader;
            rec[MDL_LMTL_RENDER_FLAGS] = mtls[m].renderFlags;
            rec[MDL_LMTL_KIND] = mtls[m].kind;
            for (const MdlTexLayer& l : mtls[m].layers) {
                table.Tex(MDL_LTEX_OPERATION)[t] = l.op;
                table.Tex(MDL_LTEX_FLAGS)[t] = l.flags;
                table.Tex(MDL_LTEX_PATH)[t] = l.path;
                table.Tex(MDL_LTEX_MODE)[t] = l.mode;
                // The column holds unsigned words, so an array of -1 is stored as 0xFFFFFFFF.
                table.Tex(MDL_LTEX_ARRAY)[t] = uint32_t(l.array);
                table.Tex(MDL_LTEX_TRANSFORM)[t] = 0;
                ++t;
            }
        }
        // One handle more than there are names, so the size is not 0 for an empty name list.
        geom->m_baseTexs =
            static_cast<HGrTexture*>(geom->Keep(sizeof(HGrTexture) * (geom->m_texNames.count + 1)));
        // The builders are called directly on this geometry, so its textures have to be prepared
        // here. The fixture's blit slots are passed, the same array that the tests give to the
        // builders.
        IMdlTexPrepareTextures(geom, 0, m_blit, 0);
        return geom;
    }
    // Makes a full model through ModelCreateFromRecords. Only kind, path and mode are carried over
    // from mtls; sort, shader, render flags, operations and layer flags set by a test have no
    // effect here, and Geom is the one to use for them. The caller closes the returned model.
    HModel Model(const char16_t* name, const std::vector<MdlTexMtl>& mtls,
                 const std::vector<std::u16string>& texNames, uint32_t flags = 0) {
        MdlTestGeometry g;
        g.layered.clear();
        for (const MdlTexMtl& m : mtls) {
            MdlTestLayeredMtl stored;
            stored.texs.resize(m.layers.size());
            g.layered.push_back(stored);
        }
        CModelGeom* geom = CModelGeom::Create(name);
        IMdlCacheAdd(geom);
        MdlBytes texs = MdlWriteNames(texNames);
        MdlReadNameList(geom, texs.data(), uint32_t(texs.size()), &geom->m_texNames);
        MdlBytes bytes = MdlWriteGeometry(g);
        EXPECT_EQ(MdlParseGeometry(geom, bytes.data(), uint32_t(bytes.size())), 0u);
        uint32_t t = 0;
        for (uint32_t m = 0; m < mtls.size(); ++m) {
            geom->m_layeredMtls.Mtl(m)[MDL_LMTL_KIND] = mtls[m].kind;
            for (const MdlTexLayer& l : mtls[m].layers) {
                geom->m_layeredMtls.Tex(MDL_LTEX_PATH)[t] = l.path;
                // The index moves on in this last assignment, so path and mode of one layer go to
                // the same place.
                geom->m_layeredMtls.Tex(MDL_LTEX_MODE)[t++] = l.mode;
            }
        }
        // The skeleton goes into the cache under the same name as the geometry, a separate record
        // of its own.
        CModelSkel* skel = CModelSkel::Create(name);
        IMdlCacheAdd(skel);
        MdlBytes s = MdlWriteSkeleton(MdlTestSkeleton{});
        EXPECT_EQ(MdlParseSkeleton(skel, s.data(), uint32_t(s.size())), 0u);
        return ModelCreateFromRecords(skel, geom, flags, {0, 0, 0});
    }
    // The effects file written to a temporary file and loaded as table 0.
    void Effects(const AmetTestFile& file) {
        // TearDown removes this same folder by name; the two must stay alike.
        auto folder = std::filesystem::temp_directory_path() / "kv-mdltex-test";
        std::filesystem::create_directories(folder);
        std::vector<uint8_t> bytes = AmetWrite(file);
        // The stream is a temporary, destroyed at the end of the statement. That flushes and
        // closes the file before the loader opens it on the next line; a named stream would still
        // be open, perhaps with bytes unwritten.
        std::ofstream(folder / "fx.amet", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ModelEffectsInitialize(ModelEffectGetTable(0), (folder / "fx.amet").u16string().c_str());
        // ASSERT macros need a function returning void, and a failure here leaves this helper, not
        // the test that called it.
        ASSERT_NE(ModelEffectGetTable(0)->data, nullptr);
    }

    CGrDdiRecorder m_rec;
    HHandle m_device = nullptr;
    // All slots are null, so builders that are given this array see no replacement textures.
    HGrTexture m_blit[MODEL_NUM_TEX_BLITIDS] = {};
    std::vector<HHandle> m_close;
};

// ----- textures

TEST_F(MdlTex, GeometriesLoadTheirTexturesWithTheBlitAndEmitterFlags) {
    // Layers: a base texture, blit slot 2 with a second texture (next name), blit slot 4
    // whose second texture would be past the last name, a path past the names.
    MdlTexMtl mtl;
    mtl.kind = 0x8; // used by an emitter group
    mtl.layers = {{0, 0, 0, 6}, {0, 0, 1, 2 | MDL_TEX_MODE_SECOND}, {0, 0, 3, 4 | MDL_TEX_MODE_SECOND},
                  {0, 0, 9, 6}};
    const std::vector<std::u16string> names = {u"..\\Tex\\Base.DDS", u"skin.dds", u"skin2.dds",
                                               u"last.dds"};
    HModel a = Model(u"c:\\Art\\Models\\Thing.mdl", {mtl}, names, 0x80);
    CModel* model = ModelGet(a);
    CModelGeom* geom = model->m_geom;
    // The name is taken relative to the model's folder: c:\Art\Models with ..\Tex\Base.DDS folds
    // to c:\art\tex\base.dds, in lower case.
    EXPECT_TRUE(MdlTexWasOpened(u"c:\\art\\tex\\base.dds"));
    EXPECT_EQ(MdlTexData(geom->m_baseTexs[0])->GetFlags() & 0xE0, MDL_TEX_FLAG_EMITTER);
    EXPECT_EQ(geom->m_baseTexs[1], nullptr); // used only by a blit slot
    ASSERT_NE(geom->m_blitSourceTexs[2], nullptr);
    EXPECT_TRUE(MdlTexWasOpened(u"c:\\art\\models\\skin.dds"));
    // The blit source carries the emitter flag of the material's kind plus modification and
    // one-bit alpha; the base texture above has the emitter flag alone, and the second texture
    // below has none of the bits in the mask.
    EXPECT_EQ(MdlTexData(geom->m_blitSourceTexs[2])->GetFlags() & 0xE0,
              MDL_TEX_FLAG_EMITTER | GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_ONE_BIT_ALPHA);
    EXPECT_TRUE(MdlTexWasOpened(u"c:\\art\\models\\skin2.dds"));
    EXPECT_EQ(MdlTexData(geom->m_secondTexs[2])->GetFlags() & 0xE0, 0u);
    EXPECT_NE(geom->m_blitSourceTexs[4], nullptr);
    EXPECT_EQ(geom->m_secondTexs[4], nullptr); // no name after the last
    // Each instance has its own handle on the shared source.
    HModel b = Model(u"c:\\Art\\Models\\Thing.mdl", {mtl}, names);
    ASSERT_NE(model->m_blitTexs[2], nullptr);
    EXPECT_NE(model->m_blitTexs[2], geom->m_blitSourceTexs[2]);
    EXPECT_NE(model->m_blitTexs[2], ModelGet(b)->m_blitTexs[2]);
    // A modifiable source: each duplicate is a view of its own over the shared pixels.
    EXPECT_NE(IGrTextureFromHandle(model->m_blitTexs[2]), IGrTextureFromHandle(geom->m_blitSourceTexs[2]));
    // Distinct texture objects, yet one data record: changing which texture a model shows leaves
    // the others alone, while the pixels exist once.
    EXPECT_EQ(MdlTexData(model->m_blitTexs[2]), MdlTexData(geom->m_blitSourceTexs[2]));
    EXPECT_EQ(model->m_blitTexs[0], nullptr);

    // A replacement, then null: the slot gets the geometry's source again.
    HGrTexture custom = Keep(GrTextureCreateColor(0xFF00FF00));
    ModelSetTexture(a, 2, custom);
    // Compared as texture objects, since the slot need not hold the very handle that was passed
    // in.
    EXPECT_EQ(IGrTextureFromHandle(model->m_blitTexs[2]), IGrTextureFromHandle(custom));
    EXPECT_NE(model->m_iOpaqueMtls, nullptr);
    EXPECT_NE(model->m_iAlphaMtls, nullptr);
    // The slot is compared by data afterwards, because the restored texture is again a view of its
    // own and not the source object.
    ModelSetTexture(a, 2, nullptr);
    ASSERT_NE(model->m_blitTexs[2], nullptr);
    EXPECT_EQ(MdlTexData(model->m_blitTexs[2]), MdlTexData(geom->m_blitSourceTexs[2]));
    // Slots run from 0 to MODEL_NUM_TEX_BLITIDS - 1, so the count itself is the first value
    // refused. The call dies in a child process, and model a goes on unharmed here.
    EXPECT_DEATH(ModelSetTexture(a, MODEL_NUM_TEX_BLITIDS, nullptr), "blitTexId<MODEL_NUM_TEX_BLITIDS");
    HandleClose(a);
    HandleClose(b);

    // An archive model keeps its texture names as they are.
    char16_t idPath[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(0x1234, idPath);
    HModel c = Model(idPath, {mtl}, names);
    // The raw spelling is a different string from the lower-case path opened for the first models,
    // so the exact compare tells the two apart although the list was not cleared.
    EXPECT_TRUE(MdlTexWasOpened(u"..\\Tex\\Base.DDS"));
    HandleClose(c);
}

TEST_F(MdlTex, PathsAreNormalised) {
    // In turn: a folder followed by .. is dropped with it; a single dot goes and / becomes \; a ..
    // directly after the drive has nothing to remove and stays; in a\..\..\b the first .. cancels
    // a and the second is left at the front.
    const struct {
        const char16_t *in, *out;
    } cases[] = {{u"c:\\a\\b\\..\\c.dds", u"c:\\a\\c.dds"},
                 {u"c:\\a\\.\\b/c.dds", u"c:\\a\\b\\c.dds"},
                 {u"c:\\..\\a.dds", u"c:\\..\\a.dds"},
                 {u"a\\..\\..\\b", u"..\\b"}};
    for (const auto& c : cases) {
        char16_t path[MAX_PATH];
        StrCopy(path, c.in, MAX_PATH);
        // The path is rewritten in place, hence the copy into a writable buffer.
        MdlTexNormalizePath(path);
        EXPECT_EQ(std::u16string(path), std::u16string(c.out));
    }
}

// A DXT image of the size with a recognisable block on every level.
std::vector<uint8_t> MdlTexImage(uint32_t format, Coord2u dims, uint16_t c0, uint16_t c1) {
    uint32_t levels = GrImageCalcLevelCount(dims);
    uint8_t** bits = GrImageAllocate(format, dims, 0, nullptr);
    // Offset of the colour half inside a block: 0 for the 8-byte DXT1 block, 8 for the 16-byte
    // ones, where the alpha half comes first.
    uint32_t blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16, at = blockBytes - 8;
    for (uint32_t i = 0; i < levels; ++i) {
        // Blocks per side, rounded up: a side of 2 gives (2 + 3) / 4 = 1. A side already shifted
        // down to 0 gives 3 / 4 = 0, so the next lines raise it to 1, as even the smallest level
        // holds one block.
        uint32_t bx = ((dims.x >> i) + 3) / 4, by = ((dims.y >> i) + 3) / 4;
        bx = bx ? bx : 1;
        by = by ? by : 1;
        for (uint32_t b = 0; b < bx * by; ++b) {
            uint8_t* block = bits[i] + b * blockBytes;
            // The filler marks the alpha and index bytes, so a test can tell that recolouring left
            // them alone; only the two colour words are then overwritten.
            std::memset(block, 0x5A, blockBytes);
            std::memcpy(block + at, &c0, 2);
            std::memcpy(block + at + 2, &c1, 2);
        }
    }
    TArray<uint8_t> out;
    EXPECT_TRUE(GrImageSave(&out, u"x.dds", bits, nullptr, format, dims, 0));
    GrImageFree(bits);
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

// Copied out rather than read through a uint16_t pointer, which keeps alignment and aliasing rules
// for any byte address.
uint16_t MdlTexWord(const uint8_t* at) {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
}

TEST_F(MdlTex, TheMipViewColoursLevelsAndKeepsTheFirst) {
    MdlTexFiles()[u"c:\\m\\small.dds"] = MdlTexImage(GR_FORMAT_DXT1, {4, 4}, 0x1234, 0x0001);
    MdlTexFiles()[u"c:\\m\\wide.dds"] = MdlTexImage(GR_FORMAT_DXT5, {256, 64}, 0x1234, 0x0001);
    // The colours are swapped here, 0x0001 before 0x1234. In DXT1 the order of the two words
    // selects the block's mode, and the test needs one image in each.
    MdlTexFiles()[u"c:\\m\\three.dds"] = MdlTexImage(GR_FORMAT_DXT1, {16, 16}, 0x0001, 0x1234);
    // 4 x 4: levels 1 and 2 have no whole block, so nothing changes; three levels.
    HGrTexture small = Keep(MdlTexLoadTexture(u"c:\\m\\x.mdl", u"small.dds"));
    CIGrTexture2dData* data = MdlTexData(small);
    ASSERT_EQ(data->m_levels, 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(MdlTexWord(data->m_bits[i]), 0x1234u) << i;
    // 256 x 64 DXT5: seven levels, red, green, blue three times, the 4 x 1 one unchanged.
    HGrTexture wide = Keep(MdlTexLoadTexture(u"c:\\m\\x.mdl", u"wide.dds"));
    data = MdlTexData(wide);
    ASSERT_EQ(data->m_format, uint32_t(GR_FORMAT_DXT5));
    ASSERT_EQ(data->m_levels, 7u);
    // First and second colour for each level. Level 5 is 8 x 2, 16 texels or one block's worth,
    // and is still coloured; level 6 is 4 x 1 and keeps its source words. In every pair the first
    // is above the second, as in the source.
    const uint16_t expect[7][2] = {{0x1234, 0x0001}, {0xF800, 0xF000}, {0x07E0, 0x07D0},
                                   {0x001F, 0x001E}, {0x001F, 0x001E}, {0x001F, 0x001E},
                                   {0x1234, 0x0001}};
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(MdlTexWord(data->m_bits[i] + 8), expect[i][0]) << i;
        EXPECT_EQ(MdlTexWord(data->m_bits[i] + 10), expect[i][1]) << i;
        EXPECT_EQ(data->m_bits[i][0], 0x5A) << i; // the alpha half stays
        EXPECT_EQ(data->m_bits[i][12], 0x5A) << i; // and the index bits
    }
    // A DXT1 block in its second mode (first colour not above the second) keeps it.
    HGrTexture three = Keep(MdlTexLoadTexture(u"c:\\m\\x.mdl", u"three.dds"));
    data = MdlTexData(three);
    ASSERT_EQ(data->m_levels, 5u); // to 1 x 1; the last two have no whole block
    // The same red pair as in the wide image, but swapped: the source had its smaller word first,
    // and recolouring has to keep that order or the block would change mode.
    EXPECT_EQ(MdlTexWord(data->m_bits[1]), 0xF000u);
    EXPECT_EQ(MdlTexWord(data->m_bits[1] + 2), 0xF800u);

    // Failures: the white texture, with the reason in the log.
    MdlTexFiles()[u"c:\\m\\odd.dds"] = MdlTexImage(GR_FORMAT_DXT1, {12, 4}, 1, 2);
    CAmetTestLog log;
    HGrTexture missing = Keep(MdlTexLoadTexture(u"c:\\m\\x.mdl", u"none.dds"));
    HGrTexture odd = Keep(MdlTexLoadTexture(u"c:\\m\\x.mdl", u"odd.dds"));
    HGrTexture empty = Keep(MdlTexLoadTexture(u"c:\\m\\x.mdl", u""));
    // A null texture is turned into null data, so a failed load shows up as a mismatch and not as
    // a crash.
    for (HGrTexture t : {missing, odd, empty})
        EXPECT_EQ(IGrTextureFromHandle(t) ? MdlTexData(t) : nullptr,
                  MdlTexData(IMdlTexGetResources().white));
    EXPECT_EQ(log.Count("MdlTex: can't load texture 'c:\\m\\none.dds'"), 1u);
    EXPECT_EQ(log.Count("MdlTex: Invalid texture dimensions for 'c:\\m\\odd.dds'"), 1u);
    EXPECT_EQ(log.Lines().size(), 2u); // an empty name is no image, and no message
}

// While forced (a nested switch), textures finish loading as they are requested and
// models count as ready; otherwise the read waits for later frames.
TEST_F(MdlTex, ForcedTexturesLoadAtOnceAndCountAsReady) {
    // From here on each read reports that it is still under way, whatever the switches say.
    // Textures that become ready below do so because the load was forced.
    MdlTexFilesReady() = false;
    for (const char16_t* name : {u"c:\\m\\late.dds", u"c:\\m\\now.dds", u"c:\\m\\still.dds"})
        MdlTexFiles()[name] = MdlTexImage(GR_FORMAT_DXT1, {4, 4}, 0x1234, 0x0001);
    MdlTexMtl mtl;
    HModel late = Model(u"c:\\m\\late.mdl", {mtl}, {u"late.dds"});
    CIGrTexture2dData* lateData = MdlTexData(ModelGet(late)->m_geom->m_baseTexs[0]);
    EXPECT_FALSE(lateData->m_ready);
    EXPECT_FALSE(ModelAreMaterialsReady(late));

    ModelForceTextures(true);
    // The switch counts: on, on, off leaves 1, so forcing is still active. Only the matching
    // second off, further down, ends it.
    ModelForceTextures(true);
    ModelForceTextures(false);
    EXPECT_EQ(ModelSwitchesGet().forceTextures, 1);
    HModel now = Model(u"c:\\m\\now.mdl", {mtl}, {u"now.dds"});
    CIGrTexture2dData* nowData = MdlTexData(ModelGet(now)->m_geom->m_baseTexs[0]);
    EXPECT_TRUE(nowData->m_ready);
    EXPECT_EQ(nowData->m_levels, 3u);
    // While forcing is on, the answer does not depend on the textures: the model counts as ready
    // although the next line finds its data unread. With forcing off, the same question gets the
    // true state again.
    EXPECT_TRUE(ModelAreMaterialsReady(late)); // its read still pending
    EXPECT_FALSE(lateData->m_ready);
    ModelForceTextures(false);
    EXPECT_FALSE(ModelAreMaterialsReady(late));
    HModel still = Model(u"c:\\m\\still.mdl", {mtl}, {u"still.dds"});
    EXPECT_FALSE(MdlTexData(ModelGet(still)->m_geom->m_baseTexs[0])->m_ready);
    for (HModel m : {late, now, still})
        HandleClose(m);
}

TEST_F(MdlTex, ThePlaceholderIsOneWhiteBlockOnThreeLevels) {
    HGrTexture texture = Keep(MdlTexCreatePlaceholder(GR_TEXTURE_ENABLE_MODIFICATION));
    CIGrTexture2dData* data = MdlTexData(texture);
    ASSERT_EQ(data->m_format, uint32_t(GR_FORMAT_DXT1));
    EXPECT_EQ(data->m_dims.x, 4u);
    ASSERT_EQ(data->m_levels, 3u);
    EXPECT_TRUE(data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);
    const uint8_t block[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(data->m_bits[i], block, 8), 0) << i;
    // A layer without its texture shows the dark red of the missing texture.
    uint8_t red[16];
    // The call returns the format it chose for the block, and that decides how many bytes count: 8
    // for DXT1, 16 otherwise. The buffer has room for the larger.
    uint32_t format = GrColorToDxtBlock(0xFF300000, red);
    CIGrTexture2dData* missing = MdlTexData(IMdlTexGetResources().missing);
    ASSERT_EQ(missing->m_format, format);
    EXPECT_EQ(std::memcmp(missing->m_bits[0], red, format == GR_FORMAT_DXT1 ? 8 : 16), 0);
}

// ----- rules

TEST_F(MdlTex, LayeredMaterialsTheirTexturesModeAndEffects) {
    MdlTexMtl plain;
    plain.renderFlags = GR_MATERIAL_DISABLE_CULLING;
    plain.layers = {{0, 0x22, 0}, {13, 0, 9}}; // the second past the names
    MdlTexMtl sorted = plain;
    // Three copies of one material that differ only in sort order or first operation, so that any
    // difference in the effect cases below comes from that one field.
    sorted.sort = 11;
    MdlTexMtl adding = plain;
    adding.layers[0].op = 3;
    CModelGeom* geom = Geom(u"c:\\m\\a.mdl", {plain, sorted, adding});
    const HGrTexture missing = IMdlTexGetResources().missing;

    HGrMaterial mtl = Keep(IMdlTexBuildLayeredMtl(geom, 0, 0, m_blit, 0, 2, nullptr));
    CIGrMaterial* m = MdlTexMat(mtl);
    // The 2 is the flag argument of the call, joined with the material's own render flags.
    EXPECT_EQ(m->m_flags & 0xFFFF, GR_MATERIAL_DISABLE_CULLING | 2u);
    const CIGrShaderData* data = m->m_shader->m_data;
    ASSERT_EQ(data->normal.texOp.Count(), 2u);
    EXPECT_EQ(data->normal.layerFlags[0] & 0x3F, 0x22u);
    // Path 9 is past the single texture name, so the layer is kept and shows the missing texture.
    EXPECT_EQ(m->m_collage->m_texture[1], IGrTextureFromHandle(missing));

    // Mode 1: glow flags 0x2 become 0x4, and the material halves its colour.
    ModelSetMaterialMode(true);
    mtl = Keep(IMdlTexBuildLayeredMtl(geom, 0, 0, m_blit, 0, 2, nullptr));
    // 0x22 becomes 0x24: bit 0x2 is exchanged for 0x4 and bit 0x20 stays.
    EXPECT_EQ(MdlTexMat(mtl)->m_shader->m_data->normal.layerFlags[0] & 0x3F, 0x24u);
    EXPECT_TRUE(MdlTexMat(mtl)->m_flags & GR_MATERIAL_HALF_COLOR);
    // The mode is a global switch, not part of the geometry; left on, it would change all the
    // builds that follow.
    ModelSetMaterialMode(false);

    // An effect key appends the effect's layers, except for sort order 11 or a first
    // operation 3; an unknown key gives the fallback material.
    AmetTestFile fx;
    fx.effects = {{5, AMET_RECORD_EFFECT_COLOR, {{6, 0, 0, 0, 0}, {6, 1, 0, 0, -1}}}};
    fx.textureIds = {0x777};
    fx.colors = {0xFF0000FF};
    Effects(fx);
    const struct {
        uint32_t mtl, key, layers, bits;
        bool fallback;
    } cases[] = {{0, 5, 4, MODEL_FLAG_EFFECT_COLOR, false}, {1, 5, 2, 0, false},
                 {2, 5, 2, 0, false}, {0, 6, 0, 0, true}};
    for (const auto& c : cases) {
        // A new log for each case, so the line counts below belong to this build alone.
        CAmetTestLog log;
        uint32_t bits = 0;
        mtl = Keep(IMdlTexBuildLayeredMtl(geom, c.mtl, c.key, m_blit, 3, 0, &bits));
        EXPECT_EQ(bits, c.bits) << c.mtl;
        if (c.fallback) {
            EXPECT_EQ(MdlTexMat(mtl), MdlTexMat(IMdlTexGetResources().fallback));
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_EQ(log.Lines()[0].first, uint32_t(LOG_PERF));
            EXPECT_EQ(log.Lines()[0].second, "no effect found for 0x6");
        } else {
            EXPECT_EQ(MdlTexMat(mtl)->m_shader->m_data->normal.texOp.Count(), c.layers) << c.mtl;
            EXPECT_EQ(log.Count("no effect"), 0u);
        }
    }
    // 15 layers take one effect layer of the two.
    MdlTexMtl full;
    // 15 layers plus the effect's two would be 17; the material stops at 16. The table loaded
    // above still serves key 5.
    full.layers.assign(15, MdlTexLayer{13, 0, 0});
    full.layers[0].op = 0;
    CModelGeom* big = Geom(u"c:\\m\\big.mdl", {full});
    mtl = Keep(IMdlTexBuildLayeredMtl(big, 0, 5, m_blit, 3, 0, nullptr));
    EXPECT_EQ(MdlTexMat(mtl)->m_shader->m_data->normal.texOp.Count(), 16u);
}

TEST_F(MdlTex, TranslucentChainKey2AndMipView) {
    MdlTexMtl pass; // op 0 then 13: one pass of two stages
    // The expression comes to 0x40000, one of the bits in the mask 0x4007B that the translucent
    // build has to strip; the check on texFlags below would prove nothing if no such bit were set.
    pass.layers = {{0, 0x4007B & 0x40000, 0}, {13, 0x22, 0}};
    MdlTexMtl add;
    add.sort = 11;
    add.layers = {{3, 0, 0}, {3, 0x20000, 0}};
    MdlTexMtl glow;
    glow.shader = 1;
    glow.layers = {{0, 0, 0}, {5, 0x22, 0}};
    CModelGeom* geom = Geom(u"c:\\m\\t.mdl", {pass, add, glow});

    // The pass material: stage words, ops, stripped flags, sort order 11.
    HGrMaterial mtl = Keep(IMdlTexBuildAlphaLayeredMtl(geom, 0, m_blit, 0, 2, nullptr));
    const TArray<GrStageDef>& r = MdlTexRecords(mtl);
    // Two stages and a closing record. The closing one holds no texture stage; its colorOp is
    // where the frame blend is found, here and in the other pass tests.
    ASSERT_EQ(r.Count(), 3u);
    EXPECT_EQ(r[0].flags, 0x601u + 0x20); // glow (layer 1 has 0x22), first op 0
    EXPECT_EQ(r[0].colorOp, 13u);
    EXPECT_EQ(r[0].alphaOp, 13u);
    EXPECT_EQ(r[0].texFlags & 0x4007B, 0u);
    EXPECT_EQ(r[1].flags, 1u);
    EXPECT_EQ(r[1].colorOp, 13u);
    EXPECT_EQ(r[1].alphaOp, 16u);
    EXPECT_EQ(r[2].colorOp, 7u); // frame blend
    EXPECT_EQ(MdlTexMat(mtl)->m_sortOrder, 11u);
    // Refused by the device: the opaque material serves.
    m_rec.SetAnswer(DDI_VALIDATE_MATERIAL, DDI_RESULT_UNSUPPORTED);
    mtl = Keep(IMdlTexBuildAlphaLayeredMtl(geom, 0, m_blit, 0, 2, nullptr));
    EXPECT_EQ(MdlTexMat(mtl)->m_shader->m_data->normal.texOp.Count(), 2u);
    m_rec.SetAnswer(DDI_VALIDATE_MATERIAL, DDI_RESULT_OK);

    // Additive layers: ops 4, flags 0x12, sort 15 after 11.
    mtl = Keep(IMdlTexBuildAlphaLayeredMtl(geom, 1, m_blit, 0, 0, nullptr));
    const CIGrShaderData* d = MdlTexMat(mtl)->m_shader->m_data;
    ASSERT_EQ(d->normal.texOp.Count(), 2u);
    EXPECT_EQ(d->normal.texOp[0], 4u);
    EXPECT_EQ(d->normal.layerFlags[1] & 0x12, 0x12u);
    EXPECT_EQ(MdlTexMat(mtl)->m_sortOrder, 15u);

    // A two-layer glow on a device with programs: frame blend 7 and sort order 15.
    Caps(0x8000 | 0x200);
    mtl = Keep(IMdlTexBuildAlphaLayeredMtl(geom, 2, m_blit, 0, 0, nullptr));
    EXPECT_TRUE(MdlTexMat(mtl)->m_shader->m_flags & GR_SHADER_PROGRAM);
    EXPECT_EQ(MdlTexMat(mtl)->m_sortOrder, 15u);
    EXPECT_EQ(MdlTexRecords(mtl)[2].colorOp, 7u);
    EXPECT_EQ(MdlTexMat(mtl)->m_flags & 0x1800000, 0x1800000u);
    Caps(0);

    // Key 2: a first op other than 0 keeps the layers and adds the transparent one.
    mtl = Keep(IMdlTexBuildLayeredMtlKey2(geom, 1, m_blit, 2));
    d = MdlTexMat(mtl)->m_shader->m_data;
    ASSERT_EQ(d->normal.texOp.Count(), 3u);
    EXPECT_EQ(d->normal.texOp[2], 1u);
    EXPECT_EQ(d->normal.texArray[2], -1);
    EXPECT_EQ(MdlTexMat(mtl)->m_collage->m_texture[2],
              IGrTextureFromHandle(IMdlTexGetResources().transparent));
    EXPECT_EQ(MdlTexMat(mtl)->m_flags & 0x12, 0x12u);
    // A first op 0: one white layer.
    mtl = Keep(IMdlTexBuildLayeredMtlKey2(geom, 0, m_blit, 0));
    EXPECT_EQ(MdlTexMat(mtl)->m_shader->m_data->normal.texOp.Count(), 1u);
    EXPECT_EQ(MdlTexMat(mtl)->m_collage->m_texture[0],
              IGrTextureFromHandle(IMdlTexGetResources().white));

    // Mip view: the mip-view textures and flag 0x10000.
    mtl = Keep(IMdlTexBuildMipViewLayeredMtl(geom, 0));
    ASSERT_NE(geom->m_mipViewTexs, nullptr);
    EXPECT_EQ(MdlTexMat(mtl)->m_collage->m_texture[0],
              IGrTextureFromHandle(geom->m_mipViewTexs[0]));
    EXPECT_TRUE(MdlTexMat(mtl)->m_shader->m_data->normal.layerFlags[0] & 0x10000);
}

TEST_F(MdlTex, GlowFallsBackFromProgramsToFilesToPasses) {
    MdlTexMtl two;
    two.shader = 2;
    two.sort = 2;
    two.layers = {{0, 0, 0}, {13, 0, 0}};
    MdlTexMtl three = two;
    three.sort = 1;
    three.layers = {{0, 0, 0}, {13, 0, 0}, {3, 0, 0}};
    MdlTexMtl threeModeOne = three;
    threeModeOne.layers[2].op = 14;
    CModelGeom* geom = Geom(u"c:\\m\\g.mdl", {two, three, threeModeOne});
    // Pixel programs 1.1 but not the program bit: the built-in files.
    Caps(0x8000);
    const struct {
        // Layer count, operations and mode select the file: the two-layer material takes file 0 in
        // mode 0 and file 1 in mode 1, and the three-layer one ending in operation 14 takes file 4
        // in mode 1.
        uint32_t mtl, mode, file;
    } files[] = {{0, 0, 0}, {0, 1, 1}, {2, 1, 4}};
    for (const auto& c : files) {
        ModelSetMaterialMode(c.mode == 1);
        HGrMaterial mtl = Keep(IMdlTexBuildLayeredMtl(geom, c.mtl, 0, m_blit, 0, 0, nullptr));
        // Must hold before the cast on the next line, which checks nothing itself.
        ASSERT_TRUE(MdlTexMat(mtl)->m_shader->IsBinary()) << c.file;
        auto* shader = static_cast<CIGrShaderBinary*>(MdlTexMat(mtl)->m_shader);
        const TArray<uint8_t>& bytes = IGrMaterialFileRead(shader->m_file);
        // The sizes have to agree first, as the compare below reads that many bytes from both
        // sides.
        ASSERT_EQ(bytes.Count(), MDL_GLOW_FILES[c.file].count) << c.file;
        EXPECT_EQ(std::memcmp(bytes.Ptr(), MDL_GLOW_FILES[c.file].bytes, bytes.Count()), 0);
    }
    ModelSetMaterialMode(false);
    // Three layers in mode 0 have no file: the passes, layer 0 not drawn.
    HGrMaterial mtl = Keep(IMdlTexBuildLayeredMtl(geom, 1, 0, m_blit, 0, 0, nullptr));
    const TArray<GrStageDef>& r = MdlTexRecords(mtl);
    // Records 0 and 1 are the first pass and its closing record, 2 to 4 the second. The frame
    // blends are therefore in r[1] and r[4].
    ASSERT_EQ(r.Count(), 5u); // {1} + closing, {2, 1} + closing
    EXPECT_EQ(r[0].flags, 0xC03u);
    EXPECT_EQ(r[0].colorOp, 13u);
    EXPECT_EQ(r[0].alphaOp, 14u);
    EXPECT_EQ(r[1].colorOp, 7u); // frame blend b (sort 1)
    EXPECT_EQ(r[2].flags, 3u);   // no effect record
    EXPECT_EQ(r[2].alphaOp, 16u);
    EXPECT_TRUE(r[2].texFlags & 0x80000);
    EXPECT_EQ(r[3].flags, 2u);
    EXPECT_EQ(r[4].colorOp, 4u); // p(2): op 3 becomes 4
    // No pixel programs: two layers give one stage of layer 1.
    Caps(0);
    mtl = Keep(IMdlTexBuildLayeredMtl(geom, 0, 0, m_blit, 0, 0, nullptr));
    const TArray<GrStageDef>& one = MdlTexRecords(mtl);
    // The same material that took a built-in file above: without pixel programs it comes down to
    // one stage and its closing record.
    ASSERT_EQ(one.Count(), 2u);
    EXPECT_EQ(one[0].flags, 0x603u);
    EXPECT_EQ(one[0].colorOp, 14u);
    EXPECT_EQ(one[1].colorOp, 0u); // sort order 2, opaque: frame blend 0
}

TEST_F(MdlTex, BinaryMaterialsAndTheirEffectReplacements) {
    char16_t own[FILE_ID_MAX_PATH], other[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(0x100, own);
    MakeArchiveFileIdPath(0x300, other);
    MdlTestGeometry g;
    // The counts must agree with the lists below: 2 + 1 textures make the three in binaryTexs, and
    // 1 + 0 parameters the single one. The first material uses the file name own, the second
    // other.
    g.binary = {MdlTestBinaryMtl{0, 0, 0, 2, 1, {}}, MdlTestBinaryMtl{0, 1, 0, 1, 0, {}}};
    g.binaryTexs = {MdlTestBinaryTex{0, 0, 0}, MdlTestBinaryTex{0, 1, 0}, MdlTestBinaryTex{0, 0, 0}};
    g.binaryParams = {{0, 0}};
    CModelGeom* geom = Geom(u"c:\\m\\b.mdl", {MdlTexMtl{}}, {u"a.dds", u"b.dds"}, &g, {own, other});
    const ModelEffectTable* table = ModelEffectGetTable(0);

    // Without an effect table: its own file and textures; 0x4000 in mode 0.
    const uint8_t* entry = reinterpret_cast<const uint8_t*>(1);
    HGrMaterial mtl = Keep(IMdlTexBuildBinaryMtl(geom, 0, m_blit, 2, 1, table, &entry));
    EXPECT_EQ(entry, nullptr);
    EXPECT_TRUE(MdlTexMat(mtl)->m_shader->IsBinary());
    EXPECT_TRUE(MdlTexMat(mtl)->m_flags & GR_MATERIAL_FILE_AUX);
    ModelSetMaterialMode(true);
    mtl = Keep(IMdlTexBuildBinaryMtl(geom, 0, m_blit, 2, 0, table, &entry));
    EXPECT_FALSE(MdlTexMat(mtl)->m_flags & GR_MATERIAL_FILE_AUX);
    ModelSetMaterialMode(false);

    // The table pointer was fetched before this load and is used after it: the effects are read
    // into that same table 0.
    Effects(AmetTestIds()); // key 1: 0x100 -> 0x900 with {table 1, own 0}; 0x200 none
    const struct {
        uint32_t mtl, key;
        const char* log;
        uint32_t severity;
    } cases[] = {
        {0, 1, nullptr, 0},
        {1, 1, "binary material 0x300 lacks effect entry for for 0x1", LOG_PERF},
        {0, 0x0302, "binary material 0x100 lacks effect entry for for 0x302", LOG_PERF},
        {0, 7, "no effect found for 0x7", LOG_ERROR},
    };
    for (const auto& c : cases) {
        CAmetTestLog log;
        mtl = Keep(IMdlTexBuildBinaryMtl(geom, c.mtl, m_blit, 0, c.key, table, &entry));
        if (!c.log) {
            ASSERT_NE(entry, nullptr);
            // The entry names file 0x900 and supplies the first texture from the effect table,
            // while the second is the material's own texture 0, which is the geometry's first
            // name.
            EXPECT_EQ(AmetEntryReplacementId(entry), 0x900u);
            char16_t replacement[FILE_ID_MAX_PATH];
            MakeArchiveFileIdPath(0x900, replacement);
            EXPECT_TRUE(MdlTexWasOpened(replacement));
            EXPECT_EQ(MdlTexMat(mtl)->m_collage->m_texture[0],
                      IGrTextureFromHandle(table->textures[1]));
            EXPECT_EQ(MdlTexMat(mtl)->m_collage->m_texture[1],
                      IGrTextureFromHandle(geom->m_baseTexs[0]));
            EXPECT_TRUE(log.Lines().empty());
        } else {
            EXPECT_EQ(MdlTexMat(mtl), MdlTexMat(IMdlTexGetResources().fallback)) << c.log;
            ASSERT_EQ(log.Lines().size(), 1u) << c.log;
            EXPECT_EQ(log.Lines()[0].second, c.log);
            EXPECT_EQ(log.Lines()[0].first, c.severity);
        }
    }
}

TEST_F(MdlTex, NamedEffectKeysComeFromTheArtRoot) {
    MdlTestGeometry g;
    g.binary = {MdlTestBinaryMtl{0, 0, 0, 0, 0, {}}};
    // This model lies under the art root, so folder and material name give the key chars\a.amat;
    // the capital A must not matter. The second model lies elsewhere, has no path relative to the
    // root, and so gets no key.
    CModelGeom* inside = Geom(u"c:\\art\\chars\\x.mdl", {MdlTexMtl{}}, {u"a.dds"}, &g, {u"A.amat"});
    CModelGeom* outside = Geom(u"c:\\other\\y.mdl", {MdlTexMtl{}}, {u"a.dds"}, &g, {u"a.amat"});
    Effects(AmetTestNames()); // "chars\a.amat" -> "fx\ghost.amat" with table texture 0
    // The root is spelt with a capital C and the model paths with a small one, so the match has to
    // ignore case.
    ASSERT_EQ(std::u16string(ModelEffectGetArtRoot()), u"C:\\art\\");
    const ModelEffectTable* table = ModelEffectGetTable(0);
    const uint8_t* entry = nullptr;
    HGrMaterial mtl = Keep(IMdlTexBuildBinaryMtl(inside, 0, m_blit, 0, 1, table, &entry));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(MdlTexWasOpened(u"c:\\art\\fx\\ghost.amat"));
    CAmetTestLog log;
    mtl = Keep(IMdlTexBuildBinaryMtl(outside, 0, m_blit, 0, 1, table, &entry));
    // The entry was set by the build before, so null here means that the failed build cleared it.
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(MdlTexMat(mtl), MdlTexMat(IMdlTexGetResources().fallback));
    EXPECT_EQ(log.Count("unable to create effect key for model c:\\other\\y.mdl"), 1u);
}

#if !defined(_WIN32)
// The built-in glow data and the program's test file are what the generator makes.
TEST(MdlGlowData, IsCurrent) {
    // A non-zero status means that the interpreter did not start, and the test is skipped rather
    // than failed on machines without it.
    if (std::system("python3 -c '' 2>/dev/null"))
        GTEST_SKIP() << "no python3";
    const std::string root = KV_SOURCE_DIR;
    // Runs from the generator's own folder and gives it both files by full path; --check makes the
    // exit status tell whether they are current, so 0 is the only passing result.
    const std::string cmd = "cd " + root + "/tools/gen && python3 mdl_glow.py --check " + root +
                            "/src/Engine/Model/MdlGlowData.cpp " + root +
                            "/tests/Engine/Model/data/glow-program.amat";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen/mdl_glow.py on the stale files";
}
#endif

} // namespace

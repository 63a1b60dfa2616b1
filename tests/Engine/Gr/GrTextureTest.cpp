#include "GrTestFixture.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Files in memory behind the graphics core's file procedures; a file answers "ready"
// only once the test says so, as an asynchronous read would.
struct TexTestFile {
    std::vector<uint8_t> bytes;
    bool ready = true;
};
std::map<std::u16string, TexTestFile> s_texTestFiles;
uint32_t s_texTestOpens;
std::vector<std::u16string> s_texTestOpenNames;

void* TexTestOpen(const char16_t* path, uint32_t flags) {
    ++s_texTestOpens;
    s_texTestOpenNames.push_back(path);
    if (flags & FILE_OPEN_WRITE)
        return &s_texTestFiles[path];
    auto it = s_texTestFiles.find(path);
    return it == s_texTestFiles.end() ? nullptr : &it->second;
}
bool TexTestIsReady(void* file) {
    return static_cast<TexTestFile*>(file)->ready;
}
const void* TexTestLock(void* file, uint32_t* bytes) {
    auto* f = static_cast<TexTestFile*>(file);
    f->ready = true;
    *bytes = uint32_t(f->bytes.size());
    return f->bytes.data();
}
void TexTestUnlock(void*, const void*) {}
void TexTestWrite(void* file, const void* data, uint32_t bytes) {
    auto* f = static_cast<TexTestFile*>(file);
    f->bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
}
void TexTestClose(void*) {}
const GrFileProcs s_texTestProcs = {TexTestOpen, TexTestIsReady, TexTestLock,
                                    TexTestUnlock, TexTestWrite, TexTestClose};

// ARGB 8888 pixels of a solid colour in the chosen file kind.
std::vector<uint8_t> TexTestImageFile(const Coord2u& dims, uint32_t colour, const char* name = "a.tga",
                                      bool noise = false) {
    uint8_t** image = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    uint32_t state = 7;
    for (uint32_t i = 0; i < dims.x * dims.y; ++i) {
        uint32_t value = colour;
        if (noise) {
            state = state * 1664525 + 1013904223;
            value = state;
        }
        std::memcpy(image[0] + 4 * i, &value, 4);
    }
    TArray<uint8_t> file;
    EXPECT_EQ(GrImageSave(&file, name, image, nullptr, GR_FORMAT_ARGB_8888, dims, 1), 1u);
    GrImageFree(image);
    return std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count());
}

uint32_t TexTestPixel(CIGrTexture2dData* data, uint32_t level, uint32_t x, uint32_t y) {
    EXPECT_EQ(data->m_format, uint32_t(GR_FORMAT_ARGB_8888));
    uint32_t width = ImgCalcLevelSide(data->m_dims.x, level);
    uint32_t value;
    std::memcpy(&value, data->m_bits[level] + 4 * (y * width + x), 4);
    return value;
}

CIGrTexture2dData* TexTestData(HGrTexture texture) {
    return IGrTextureGetData(IGrTextureFromHandle(texture));
}

// A modifiable ARGB 8888 texture of one colour with its full chain.
HGrTexture TexTestSolid(const Coord2u& dims, uint32_t colour, uint32_t flags = GR_TEXTURE_ENABLE_MODIFICATION) {
    uint32_t levels = ImgCalcLevelCount(dims);
    uint8_t** bits = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, levels, nullptr);
    for (uint32_t l = 0; l < levels; ++l) {
        uint32_t count = ImgCalcLevelSide(dims.x, l) * ImgCalcLevelSide(dims.y, l);
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(bits[l] + 4 * i, &colour, 4);
    }
    return GrTextureCreate(bits, GR_FORMAT_ARGB_8888, dims, levels, flags | GR_TEXTURE_TRANSFER_OWNERSHIP);
}

void TexTestEndFrame() {
    GrTextureResetModificationCount();
    GrTextureEndFrame();
}

class GrTextureTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
        s_texTestFiles.clear();
        s_texTestOpens = 0;
        s_texTestOpenNames.clear();
        IGrFileSetProcs(&s_texTestProcs);
        GrTextureSetModificationLimit(true);
        GrTextureResetModificationCount();
    }
    void TearDown() override {
        GrTextureStats stats;
        IGrTextureGetStats(&stats);
        EXPECT_EQ(stats.dataCount, 0u) << "texture data left alive";
        IGrFileSetProcs(nullptr);
        GrTest::TearDown();
    }
};

TEST_F(GrTextureTest, CreationFlagsAreCompleted) {
    const struct {
        uint32_t given, stored;
    } cases[] = {
        {DDI_TEXTURE_RENDER_TARGET, DDI_TEXTURE_RENDER_TARGET | 0x20 | 0x10},
        {GR_TEXTURE_CURSOR, GR_TEXTURE_CURSOR | 0x20 | 0x10},
        {0x20, 0x30},
        {GR_TEXTURE_ENABLE_MODIFICATION, GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_BLIT_SOURCE},
        {GR_TEXTURE_TRANSFER_OWNERSHIP | 0x8, 0x8},
    };
    for (const auto& c : cases) {
        auto* data = new CIGrTexture2dData(c.given);
        EXPECT_EQ(data->GetFlags(), c.stored) << std::hex << c.given;
        delete data;
    }
    HGrTexture target = GrTextureCreateRenderTarget({100, 60}, true);
    HGrTexture plain = GrTextureCreateRenderTarget({8, 8}, false);
    HGrTexture priority = GrTextureCreateRenderTargetEx({64, 32}, GR_FORMAT_RGB_565, true);
    uint32_t width, height, levels, flags;
    ASSERT_TRUE(DdiTextureGetInfo(IGrTextureGetId(IGrTextureFromHandle(target)), &width, &height, &levels, &flags));
    EXPECT_EQ(width, 100u);
    EXPECT_EQ(height, 60u);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(flags, 0x10110u | 0x20);
    EXPECT_EQ(TexTestData(target)->GetFormat(), uint32_t(GR_FORMAT_ARGB_8888));
    EXPECT_EQ(TexTestData(plain)->GetFormat(), uint32_t(GR_FORMAT_XRGB_8888));
    EXPECT_EQ(TexTestData(priority)->GetFlags(), 0x10310u | 0x20);
    EXPECT_EQ(TexTestData(priority)->GetFormat(), uint32_t(GR_FORMAT_RGB_565));
    for (HGrTexture t : {target, plain, priority})
        HandleClose(t);
}

TEST_F(GrTextureTest, CursorTexturesMustBe32By32) {
    CGrLogCapture log;
    HGrTexture wrong = GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {16, 16}, 0, GR_TEXTURE_CURSOR);
    EXPECT_THAT(log.Messages(), ElementsAre(HasSubstr("Cursor dimensions must be 32x32")));
    EXPECT_FALSE(IGrTextureIsReady(IGrTextureFromHandle(wrong)));
    HGrTexture right = GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {32, 32}, 0, GR_TEXTURE_CURSOR);
    EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(right)));
    EXPECT_EQ(TexTestData(right)->m_levels, 1u);
    EXPECT_EQ(log.Messages().size(), 1u);

    // Pixels of the wrong size are refused too, and the offered block is not lost.
    uint8_t** bits = GrImageAllocate(GR_FORMAT_ARGB_8888, {8, 8}, 1, nullptr);
    HGrTexture offered =
        GrTextureCreate(bits, GR_FORMAT_ARGB_8888, {8, 8}, 1, GR_TEXTURE_CURSOR | GR_TEXTURE_TRANSFER_OWNERSHIP);
    EXPECT_EQ(TexTestData(offered)->m_bits, nullptr);
    EXPECT_EQ(log.Messages().size(), 2u);
    for (HGrTexture t : {wrong, right, offered})
        HandleClose(t);
}

// The candidates follow the classification rule and match the published table.
TEST_F(GrTextureTest, CandidateFormatsMatchTheTable) {
    enum : uint32_t {
        A8888 = GR_FORMAT_ARGB_8888, X8888 = GR_FORMAT_XRGB_8888, A4444 = GR_FORMAT_ARGB_4444,
        A1555 = GR_FORMAT_ARGB_1555, R888 = GR_FORMAT_RGB_888, R565 = GR_FORMAT_RGB_565,
        R555 = GR_FORMAT_RGB_555, AL88 = GR_FORMAT_AL_88, END = GR_FORMATS,
    };
    const std::vector<uint32_t> table[GR_FORMATS] = {
        {A4444},                                    // ARGB 8888
        {R565, R555, A1555, A4444, R888, A8888},    // XRGB 8888
        {A8888},                                    // ARGB 4444
        {A4444, A8888},                             // ARGB 1555
        {A8888, R565, R555, A1555, A4444},          // RGB 888
        {R555, A1555, A4444, R888, X8888, A8888},   // RGB 565
        {A1555, R565, A4444, R888, X8888, A8888},   // RGB 555
        {R565, R555, A1555, A4444, R888, X8888, A8888}, // R 32F
        {AL88, A4444, A8888},                       // AL 88
        {AL88, A4444, A8888},                       // AL 44
        {AL88, A4444, A8888},                       // AL 8
        {AL88, R565, R555, A1555, A4444, R888, X8888, A8888}, // L 8
        {A4444, A8888},                             // A 8
        {A1555, A4444, A8888},                      // P 8
        {},                                         // VU 88
        {GR_FORMAT_DXT3, A1555, A4444, A8888},      // DXT1
        {A4444, A8888},                             // DXT2
        {A4444, A8888},                             // DXT3
        {A4444, A8888},                             // DXT4
        {A4444, A8888},                             // DXT5
        {GR_FORMAT_DXT5, A4444, A8888},             // DXTA
        {R565, R555, A1555, A4444, R888, X8888, A8888}, // DXTL
        {R565, R555, A1555, A4444, R888, X8888, A8888}, // DXTN
    };
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        uint32_t out[16];
        uint32_t count = IGrTextureCandidateFormats(format, out);
        std::vector<uint32_t> want = {format};
        want.insert(want.end(), table[format].begin(), table[format].end());
        EXPECT_THAT(std::vector<uint32_t>(out, out + count), ElementsAreArray(want)) << format;
        EXPECT_EQ(out[count], uint32_t(END));
    }

    // Through the callback: a DXT1 file texture, one candidate per quality index.
    HGrTexture texture = GrTextureCreateFromFile(u"missing.dds", 0);
    uint32_t id = IGrTextureGetId(IGrTextureFromHandle(texture));
    std::vector<uint32_t> got;
    uint32_t format = 0, bits = 99;
    for (uint32_t quality = 0; DdiTextureGetFormat(id, quality, &format, &bits); ++quality)
        got.push_back(format);
    EXPECT_THAT(got, ElementsAre(GR_FORMAT_DXT1, GR_FORMAT_DXT3, A1555, A4444, A8888));
    EXPECT_EQ(format, uint32_t(END));
    EXPECT_EQ(bits, 0u);
    HandleClose(texture);
}

// A blit with bit 0 set counts 10 when its source is wider or taller than 64, else 1;
// 60 units a frame, so the seventh large blit waits for the next frame.
TEST_F(GrTextureTest, SixtyUnitsAFrame) {
    HGrTexture dest = TexTestSolid({256, 256}, 0xFF000000);
    HGrTexture big = TexTestSolid({128, 128}, 0xFF00FF00);
    HGrTexture small = TexTestSolid({64, 64}, 0xFF0000FF);
    IGrTextureMakeUnique(IGrTextureFromHandle(dest));
    for (uint32_t i = 0; i < 6; ++i) {
        GrTextureBlt(dest, {0, 0}, big, {0, 0, 4, 4}, 0, GR_BLT_BLEND);
        EXPECT_EQ(IGrTextureGetModificationCount(), 10 * (i + 1));
    }
    EXPECT_EQ(TexTestData(dest)->m_modHead, nullptr);
    GrTextureBlt(dest, {8, 0}, big, {0, 0, 4, 4}, 0, GR_BLT_BLEND);
    EXPECT_NE(TexTestData(dest)->m_modHead, nullptr);
    EXPECT_EQ(TexTestPixel(TexTestData(dest), 0, 8, 0), 0xFF000000u);
    TexTestEndFrame();
    EXPECT_EQ(TexTestData(dest)->m_modHead, nullptr);
    EXPECT_EQ(TexTestPixel(TexTestData(dest), 0, 8, 0), 0xFF00FF00u);
    EXPECT_EQ(IGrTextureGetModificationCount(), 10u);

    GrTextureResetModificationCount();
    GrTextureBlt(dest, {0, 0}, small, {0, 0, 4, 4}, 0, GR_BLT_BLEND);
    GrTextureBlt(dest, {0, 0}, big, {0, 0, 4, 4}, 0, 0);
    EXPECT_EQ(IGrTextureGetModificationCount(), 1u);
    GrTextureAdjust(dest, 0.1f, 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(IGrTextureGetModificationCount(), 2u);

    // Lifted, the limit no longer queues anything.
    GrTextureSetModificationLimit(false);
    for (uint32_t i = 0; i < 8; ++i)
        GrTextureBlt(dest, {0, 0}, big, {0, 0, 4, 4}, 0, GR_BLT_BLEND);
    EXPECT_EQ(TexTestData(dest)->m_modHead, nullptr);
    GrTextureSetModificationLimit(true);
    for (HGrTexture t : {dest, big, small})
        HandleClose(t);
}

// Blits into a target that is still loading wait, in order with later work on their
// source, and run when the load completes or when a back end asks for the texture.
TEST_F(GrTextureTest, QueuedWorkWaitsForLoadsAndKeepsItsOrder) {
    s_texTestFiles[u"b.tga"] = {TexTestImageFile({16, 16}, 0xFF112233), false};
    HGrTexture a = TexTestSolid({16, 16}, 0xFF808080);
    HGrTexture b = GrTextureCreateFromFile(u"b.tga", GR_TEXTURE_ENABLE_MODIFICATION);
    CIGrTexture2dData* bData = TexTestData(b);
    CIGrTexture2dData* aData = TexTestData(a);
    EXPECT_FALSE(bData->m_ready);

    CGrTestDevices devices(1);
    uint32_t device = devices.Ids()[0];
    DdiIdSetBit(device, DDI_ID_TEXTURE, bData->m_id);
    GrTestQueuesClear();
    GrTextureBlt(b, {0, 0}, a, {0, 0, 8, 8}, 0, 0);
    GrTextureBlt(b, {8, 8}, a, {0, 0, 8, 8}, 0, 0);
    // A's queue is not empty, so its adjustment waits behind both blits.
    GrTextureAdjust(a, 0.5f, 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(TexTestPixel(aData, 0, 0, 0), 0xFF808080u);
    std::vector<GrTestPacket> released = GrTestPackets(GrTestQueue(device, 0));
    ASSERT_EQ(released.size(), 1u); // the target's device copy went at once
    EXPECT_EQ(released[0].type, uint32_t(DDI_RELEASE));

    // Loads are polled every 10 frames: nothing runs before the file is read.
    for (uint32_t i = 0; i < 12; ++i)
        TexTestEndFrame();
    EXPECT_NE(bData->m_modHead, nullptr);
    s_texTestFiles[u"b.tga"].ready = true;
    for (uint32_t i = 0; i < 10; ++i)
        TexTestEndFrame();
    EXPECT_TRUE(bData->m_ready);
    EXPECT_EQ(bData->m_modHead, nullptr);
    EXPECT_EQ(aData->m_modHead, nullptr);
    EXPECT_EQ(TexTestPixel(bData, 0, 0, 0), 0xFF808080u);  // A before the adjustment
    EXPECT_EQ(TexTestPixel(bData, 0, 12, 12), 0xFF808080u);
    EXPECT_EQ(TexTestPixel(bData, 0, 12, 0), 0xFF112233u);
    EXPECT_NE(TexTestPixel(aData, 0, 0, 0), 0xFF808080u);  // adjusted last

    for (HGrTexture t : {a, b})
        HandleClose(t);
}

TEST_F(GrTextureTest, ForcedByABackEndWhileTheReadIsUnderWay) {
    s_texTestFiles[u"d.tga"] = {TexTestImageFile({32, 16}, 0xFF445566), false};
    HGrTexture a = TexTestSolid({16, 16}, 0xFF808080);
    HGrTexture d = GrTextureCreateFromFile(u"d.tga", GR_TEXTURE_ENABLE_MODIFICATION);
    for (uint32_t i = 0; i < 10; ++i)
        TexTestEndFrame(); // opened; the read is not done
    CIGrTexture2dData* data = TexTestData(d);
    ASSERT_TRUE(IGrTexFileIsOpen(data->m_file));
    GrTextureBlt(d, {0, 0}, a, {0, 0, 4, 4}, 0, 0);
    uint32_t width, height, levels, flags;
    DdiTextureGetInfo(data->m_id, &width, &height, &levels, &flags);
    EXPECT_EQ(width, 32u);
    EXPECT_EQ(height, 16u);
    EXPECT_EQ(levels, 6u);
    EXPECT_EQ(data->m_modHead, nullptr);
    EXPECT_EQ(TexTestPixel(data, 0, 0, 0), 0xFF808080u);
    EXPECT_EQ(TexTestPixel(data, 0, 8, 8), 0xFF445566u);
    HandleClose(a);
    HandleClose(d);
}

TEST_F(GrTextureTest, DataErrorsAreLoggedAndChangeNothing) {
    CGrLogCapture log;
    uint8_t** bits = GrImageAllocate(GR_FORMAT_DXT1, {4, 4}, 0, nullptr);
    for (uint32_t l = 0; l < 3; ++l)
        MemZero(bits[l], 8);
    HGrTexture dxt = GrTextureCreate(bits, GR_FORMAT_DXT1, {4, 4}, 3,
                                     GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP);
    GrTextureRemoveLevel(dxt, true);
    EXPECT_EQ(TexTestData(dxt)->m_levels, 3u);

    HGrTexture dest = TexTestSolid({16, 16}, 0xFF000000);
    HGrTexture source = TexTestSolid({8, 8}, 0xFFFFFFFF);
    GrTextureBlt(dest, {0, 0}, source, {8, 0, 12, 4}, 0, 0); // right of the source
    GrTextureBlt(dest, {0, 0}, source, {0, 0, 4, 4}, 4, 0);  // source has 4 levels
    EXPECT_EQ(TexTestPixel(TexTestData(dest), 0, 0, 0), 0xFF000000u);
    EXPECT_THAT(log.Messages(), ElementsAre(HasSubstr("ProcessRemoveLevel(): Attempted to remove last level"),
                                            HasSubstr("ProcessBlt(): Rectangle entirely outside bounds"),
                                            HasSubstr("ProcessBlt(): Level offset beyond available level data")));

    // A larger one loses its top level and halves.
    HGrTexture big = TexTestSolid({16, 8}, 0xFF123456);
    GrTextureRemoveLevel(big, false);
    EXPECT_EQ(TexTestData(big)->m_levels, 4u);
    EXPECT_EQ(TexTestData(big)->m_dims.x, 8u);
    EXPECT_EQ(TexTestData(big)->m_dims.y, 4u);
    EXPECT_EQ(TexTestPixel(TexTestData(big), 0, 7, 3), 0xFF123456u);
    for (HGrTexture t : {dxt, dest, source, big})
        HandleClose(t);
}

// Closing the last owner drops queued work into it; work it feeds into an owned
// texture stays queued and still runs.
TEST_F(GrTextureTest, ClosingTheLastOwnerDropsOnlyUnseenWork) {
    s_texTestFiles[u"slow.tga"] = {TexTestImageFile({16, 16}, 0xFF0000FF), false};
    HGrTexture loading = GrTextureCreateFromFile(u"slow.tga", GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture a = TexTestSolid({16, 16}, 0xFFAAAAAA);
    HGrTexture kept = TexTestSolid({16, 16}, 0xFF000000);
    GrTextureBlt(loading, {0, 0}, a, {0, 0, 16, 16}, 0, 0); // into the loading texture
    GrTextureBlt(kept, {0, 0}, loading, {0, 0, 16, 16}, 0, 0); // from it into an owned one
    GrTextureBlt(loading, {0, 0}, a, {0, 0, 4, 4}, 0, 0); // into it again: the tail
    GrTextureStats stats;
    IGrTextureGetStats(&stats);
    EXPECT_EQ(stats.pendingMods, 3u);
    HandleClose(loading);
    CIGrTexture2dData* keptData = TexTestData(kept);
    ASSERT_NE(keptData->m_modHead, nullptr);
    EXPECT_EQ(keptData->m_modHead->m_modType, uint32_t(GR_TEX_MOD_BLT));
    s_texTestFiles[u"slow.tga"].ready = true;
    for (uint32_t i = 0; i < 11; ++i)
        TexTestEndFrame();
    EXPECT_EQ(keptData->m_modHead, nullptr);
    // The first blit into the closed texture ran before the one from it; the last did not.
    EXPECT_EQ(TexTestPixel(keptData, 0, 0, 0), 0xFFAAAAAAu);
    IGrTextureGetStats(&stats);
    EXPECT_EQ(stats.pendingMods, 0u);
    HandleClose(a);
    HandleClose(kept);
}

// Changes of part of a texture reach holding devices as one rectangle (the union);
// changes of the whole texture release the devices' copies once until a back end
// fetches the description again.
TEST_F(GrTextureTest, RectangleUpdatesAndReleases) {
    CGrTestDevices devices(2);
    HGrTexture dest = TexTestSolid({64, 64}, 0xFF000000);
    HGrTexture source = TexTestSolid({16, 16}, 0xFFFFFFFF);
    CIGrTexture2dData* data = TexTestData(dest);
    uint32_t id = data->m_id;
    uint32_t width, height, levels, flags;
    DdiTextureGetInfo(id, &width, &height, &levels, &flags); // the upload is no longer pending
    for (uint32_t device : devices.Ids())
        DdiIdSetBit(device, DDI_ID_TEXTURE, id);
    GrTestQueuesClear();

    GrTextureBlt(dest, {4, 8}, source, {0, 0, 4, 4}, 0, 0);
    GrTextureBlt(dest, {20, 2}, source, {0, 0, 8, 4}, 0, 0);
    IGrTextureFlushUpdates();
    for (uint32_t device : devices.Ids()) {
        std::vector<GrTestPacket> packets = GrTestPackets(GrTestQueue(device, 1));
        ASSERT_EQ(packets.size(), 1u);
        ASSERT_EQ(packets[0].type, uint32_t(DDI_UPDATE_TEX));
        auto* update = reinterpret_cast<const DdiUpdateTex*>(packets[0].data);
        EXPECT_EQ(update->textureId, id);
        EXPECT_EQ(update->left, 4u);
        EXPECT_EQ(update->top, 2u);
        EXPECT_EQ(update->right, 28u);
        EXPECT_EQ(update->bottom, 12u);
    }
    IGrTextureFlushUpdates(); // nothing left
    EXPECT_EQ(GrTestPackets(GrTestQueue(devices.Ids()[0], 1)).size(), 1u);

    // A blit from a lower source level changes the whole texture's rectangle.
    GrTestQueuesClear();
    GrTextureBlt(dest, {0, 0}, source, {0, 0, 4, 4}, 1, 0);
    IGrTextureFlushUpdates();
    auto* whole = reinterpret_cast<const DdiUpdateTex*>(GrTestPackets(GrTestQueue(devices.Ids()[0], 1))[0].data);
    EXPECT_EQ(whole->right, 64u);
    EXPECT_EQ(whole->bottom, 64u);

    // Whole-texture changes: one release per period (until a back end fetches the
    // description again), and rectangles wait for the upload.
    GrTestQueuesClear();
    GrTextureRemoveLevel(dest, true);
    for (uint32_t device : devices.Ids())
        DdiIdSetBit(device, DDI_ID_TEXTURE, id);
    GrTextureBlt(dest, {0, 0}, source, {0, 0, 4, 4}, 0, 0);
    GrTextureRemoveLevel(dest, true);
    IGrTextureFlushUpdates();
    EXPECT_EQ(GrTestPackets(GrTestQueue(devices.Ids()[1], 0)).size(), 1u);
    EXPECT_TRUE(GrTestQueue(devices.Ids()[1], 1).empty());
    DdiTextureGetInfo(id, &width, &height, &levels, &flags);
    EXPECT_EQ(width, 16u);
    GrTextureRemoveLevel(dest, true);
    EXPECT_EQ(GrTestPackets(GrTestQueue(devices.Ids()[1], 0)).size(), 2u);
    HandleClose(dest);
    HandleClose(source);
}

TEST_F(GrTextureTest, FileTexturesShareByNameAndKey) {
    s_texTestFiles[u"Tex.tga"] = {TexTestImageFile({8, 8}, 0xFF010203), true};
    HGrTexture one = GrTextureCreateFromFile(u"Tex.tga", 0);
    HGrTexture two = GrTextureCreateFromFile(u"TEX.TGA", 0);
    EXPECT_EQ(IGrTextureFromHandle(one), IGrTextureFromHandle(two));
    HGrTexture single = GrTextureCreateFromFile(u"Tex.tga", 0x20);
    EXPECT_NE(TexTestData(single), TexTestData(one));
    EXPECT_EQ(TexTestData(single)->m_levels, 1u);
    GrTextureStats stats;
    IGrTextureGetStats(&stats);
    EXPECT_EQ(stats.cachedFiles, 2u);
    EXPECT_EQ(s_texTestOpens, 2u);

    s_texTestFiles[u"m.tga"] = {TexTestImageFile({8, 8}, 0xFF010203), true};
    HGrTexture modA = GrTextureCreateFromFile(u"m.tga", GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture modB = GrTextureCreateFromFile(u"m.tga", GR_TEXTURE_ENABLE_MODIFICATION);
    EXPECT_NE(IGrTextureFromHandle(modA), IGrTextureFromHandle(modB));
    EXPECT_EQ(TexTestData(modA), TexTestData(modB));
    uint32_t generation = IGrTextureGetGeneration();
    GrTextureAdjust(modA, 0.2f, 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_NE(TexTestData(modA), TexTestData(modB));
    EXPECT_EQ(IGrTextureGetGeneration(), generation + 1);
    for (HGrTexture t : {one, two, single, modA, modB})
        HandleClose(t);
    IGrTextureGetStats(&stats);
    EXPECT_EQ(stats.cachedFiles, 0u);
}

// The only owner of a loaded file texture modifies its data in place: the data leaves the
// cache, and the next texture of that name reads the file again.
TEST_F(GrTextureTest, AModifiedFileTextureLeavesTheCache) {
    s_texTestFiles[u"m.tga"] = {TexTestImageFile({8, 8}, 0xFF102030), true};
    HGrTexture edited = GrTextureCreateFromFile(u"m.tga", GR_TEXTURE_ENABLE_MODIFICATION);
    CIGrTexture2dData* data = TexTestData(edited);
    ASSERT_TRUE(data->m_ready);
    GrTextureAdjust(edited, 0.2f, 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(TexTestData(edited), data);
    EXPECT_EQ(data->m_file, nullptr);
    GrTextureStats stats;
    IGrTextureGetStats(&stats);
    EXPECT_EQ(stats.cachedFiles, 0u);

    HGrTexture fresh = GrTextureCreateFromFile(u"m.tga", GR_TEXTURE_ENABLE_MODIFICATION);
    EXPECT_NE(TexTestData(fresh), data);
    EXPECT_EQ(s_texTestOpens, 2u);
    EXPECT_EQ(TexTestPixel(TexTestData(fresh), 0, 0, 0), 0xFF102030u);
    HandleClose(edited);
    HandleClose(fresh);
    IGrTextureGetStats(&stats);
    EXPECT_EQ(stats.cachedFiles, 0u);
}

// Bad files: the message names the file (or the archive id), the texture shows the
// transparent 4 x 4 DXT1 placeholder with its chain, and only found files stay cached.
TEST_F(GrTextureTest, BadFilesGiveThePlaceholder) {
    s_texTestFiles[u"small.tga"] = {TexTestImageFile({3, 8}, 0xFF000000), true};
    s_texTestFiles[u"flat.tga"] = {TexTestImageFile({8, 2}, 0xFF000000), true};
    s_texTestFiles[u"odd.tga"] = {TexTestImageFile({12, 8}, 0xFF000000), true};
    s_texTestFiles[u"junk.bin"] = {std::vector<uint8_t>(100, 0x5A), true};
    char16_t idPath[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(0x1234, idPath);
    s_texTestFiles[idPath] = {std::vector<uint8_t>(10, 0x11), true};
    const struct {
        const char16_t* name;
        const char* message;
        uint32_t cached;
    } cases[] = {
        {u"nowhere.tga", "Texture 'nowhere.tga' file not found", 0},
        {u"small.tga", "Texture 'small.tga' dimensions too small", 1},
        {u"flat.tga", "Texture 'flat.tga' dimensions too small", 1},
        {u"odd.tga", "Texture 'odd.tga' dimensions not a power of two", 1},
        {u"junk.bin", "Texture 'junk.bin' format unrecognized", 1},
        {idPath, "Texture '0x001234' format unrecognized", 1},
    };
    for (const auto& c : cases) {
        CGrLogCapture log;
        HGrTexture texture = GrTextureCreateFromFile(c.name, 0);
        ASSERT_NE(texture, nullptr);
        EXPECT_THAT(log.Messages(), ElementsAre(HasSubstr(c.message)));
        CIGrTexture2dData* data = TexTestData(texture);
        EXPECT_FALSE(data->m_valid);
        uint32_t width, height, levels, flags;
        DdiTextureGetInfo(data->m_id, &width, &height, &levels, &flags);
        EXPECT_EQ(width, 4u);
        EXPECT_EQ(height, 4u);
        EXPECT_EQ(levels, 3u);
        EXPECT_EQ(data->GetFormat(), uint32_t(GR_FORMAT_DXT1));
        EXPECT_EQ(data->m_bits[0][0], 0xFF);
        // Uploaded as fully transparent texels.
        uint32_t texels[16];
        std::memset(texels, 0x77, sizeof(texels));
        EXPECT_TRUE(DdiTextureBlt(data->m_id, 0, texels, 16, GR_FORMAT_ARGB_8888));
        EXPECT_EQ(texels[0] >> 24, 0u);
        EXPECT_EQ(texels[15] >> 24, 0u);
        GrTextureStats stats;
        IGrTextureGetStats(&stats);
        EXPECT_EQ(stats.cachedFiles, c.cached);
        HandleClose(texture);
    }
}

// An archive file that is not there yet is asked for every 10 frames until it is; the
// service decodes a little over 64 KiB of files a frame.
TEST_F(GrTextureTest, PendingFilesArePolledUnderTheByteBudget) {
    char16_t idPath[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(77, idPath);
    HGrTexture late = GrTextureCreateFromFile(idPath, 0);
    EXPECT_EQ(s_texTestOpens, 1u);
    for (uint32_t i = 0; i < 25; ++i)
        TexTestEndFrame();
    EXPECT_EQ(s_texTestOpens, 3u); // frames 10 and 20
    s_texTestFiles[idPath] = {TexTestImageFile({8, 8}, 0xFF00FF00), true};
    for (uint32_t i = 0; i < 5; ++i)
        TexTestEndFrame();
    CIGrTexture2dData* lateData = TexTestData(late);
    EXPECT_TRUE(lateData->m_ready);
    EXPECT_TRUE(lateData->m_valid);
    EXPECT_EQ(TexTestPixel(lateData, 0, 1, 1), 0xFF00FF00u);

    // Three files of 32 KiB each: two decode in one frame, the third in the next.
    std::vector<HGrTexture> textures;
    for (const char16_t* name : {u"p1.tga", u"p2.tga", u"p3.tga"}) {
        s_texTestFiles[name] = {TexTestImageFile({128, 64}, 0, "a.tga", true), false};
        textures.push_back(GrTextureCreateFromFile(name, 0));
    }
    for (auto& [name, file] : s_texTestFiles)
        file.ready = true;
    uint32_t frames = 0;
    std::vector<uint32_t> pending;
    for (; frames < 12; ++frames) {
        TexTestEndFrame();
        GrTextureStats stats;
        IGrTextureGetStats(&stats);
        pending.push_back(stats.pendingLoads);
    }
    EXPECT_THAT(pending, ElementsAre(3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 0, 0));
    textures.push_back(late);
    for (HGrTexture t : textures)
        HandleClose(t);
}

// A texture whose pixels went to the devices reads its file again when asked; a plain
// file gone by then leaves the placeholder with one message.
TEST_F(GrTextureTest, DiscardedBitsReloadAndAVanishedFileKeepsThePlaceholder) {
    s_texTestFiles[u"dev.tga"] = {TexTestImageFile({8, 8}, 0xFF405060), true};
    HGrTexture texture = GrTextureCreateFromFile(u"dev.tga", DDI_TEXTURE_TRANSFER_DEVICE);
    CIGrTexture2dData* data = TexTestData(texture);
    ASSERT_TRUE(data->m_bits);
    DdiTextureDiscardBits(data->m_id);
    EXPECT_EQ(data->m_bits, nullptr);
    uint32_t texels[64] = {};
    // The placeholder until the file is read again (the devices are told then).
    EXPECT_TRUE(DdiTextureBlt(data->m_id, 0, texels, 32, GR_FORMAT_ARGB_8888));
    EXPECT_EQ(texels[0] >> 24, 0u);
    for (uint32_t i = 0; i < 10; ++i)
        TexTestEndFrame();
    EXPECT_TRUE(DdiTextureBlt(data->m_id, 0, texels, 32, GR_FORMAT_ARGB_8888));
    EXPECT_EQ(texels[63], 0xFF405060u);
    EXPECT_EQ(s_texTestOpens, 2u);

    DdiTextureDiscardBits(data->m_id);
    s_texTestFiles.erase(u"dev.tga");
    CGrLogCapture log;
    uint32_t width, height, levels, flags;
    DdiTextureGetInfo(data->m_id, &width, &height, &levels, &flags); // reload: not open yet
    for (uint32_t i = 0; i < 40; ++i)
        TexTestEndFrame();
    EXPECT_THAT(log.Messages(), ElementsAre(HasSubstr("Texture 'dev.tga' file not found")));
    DdiTextureGetInfo(data->m_id, &width, &height, &levels, &flags);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(levels, 3u);
    GrTextureStats stats;
    IGrTextureGetStats(&stats);
    EXPECT_EQ(stats.pendingLoads, 0u);
    HandleClose(texture);
}

TEST_F(GrTextureTest, RectangleUploadsAndAlphaSampling) {
    HGrTexture texture = TexTestSolid({16, 8}, 0xFF000000);
    HGrTexture patch = TexTestSolid({4, 4}, 0xFFFFFFFF);
    GrTextureBlt(texture, {4, 4}, patch, {0, 0, 4, 4}, 0, 0);
    CIGrTexture2dData* data = TexTestData(texture);
    // The changed rectangle of level 0 and the matching texels below it.
    uint32_t level0[16] = {}, level1[4] = {}, level2[1] = {}, level3[1] = {}, level4[1] = {};
    void* dest[5] = {level0, level1, level2, level3, level4};
    const uint32_t pitch[5] = {16, 8, 4, 4, 4};
    const uint32_t rect[4] = {4, 4, 8, 8};
    EXPECT_TRUE(DdiTextureBltRect(data->m_id, rect, dest, pitch, GR_FORMAT_ARGB_8888));
    EXPECT_EQ(level0[0], 0xFFFFFFFFu);
    EXPECT_EQ(level0[15], 0xFFFFFFFFu);
    EXPECT_NE(level1[0], 0x0u);
    EXPECT_FALSE(DdiTextureBltRect(0x7FFFFF, rect, dest, pitch, GR_FORMAT_ARGB_8888));

    // Alpha of a DXT5 texture made by converting ARGB through the blitters.
    uint8_t** bits = GrImageAllocate(GR_FORMAT_DXT5, {8, 8}, 1, nullptr);
    uint8_t** argb = GrImageAllocate(GR_FORMAT_ARGB_8888, {8, 8}, 1, nullptr);
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t value = (i % 8 < 4 ? 0x00u : 0xFFu) << 24;
        std::memcpy(argb[0] + 4 * i, &value, 4);
    }
    GrImageBlt(bits, nullptr, GR_FORMAT_DXT5, nullptr, argb, nullptr, GR_FORMAT_ARGB_8888, nullptr, {8, 8}, 1, 0,
               nullptr);
    GrImageFree(argb);
    HGrTexture dxt5 = GrTextureCreate(bits, GR_FORMAT_DXT5, {8, 8}, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    EXPECT_EQ(GrTextureSampleAlpha(dxt5, {0.0f, 0.5f}, 0), 0u);
    EXPECT_EQ(GrTextureSampleAlpha(dxt5, {1.0f, 0.5f}, 0), 0xFFu);
    EXPECT_EQ(TexTestData(dxt5)->m_levels, 4u);
    uint32_t last = GrTextureSampleAlpha(dxt5, {1.0f, 0.5f}, 3);
    EXPECT_GT(last, 0x40u); // the 1 x 1 level averages both halves
    EXPECT_LT(last, 0xC0u);
    // Levels from the count on are clamped to the last.
    for (uint32_t level : {4u, 5u, 9u})
        EXPECT_EQ(GrTextureSampleAlpha(dxt5, {1.0f, 0.5f}, level), last) << level;
    for (HGrTexture t : {texture, patch, dxt5})
        HandleClose(t);
}

// The device's end of frame runs the service: a pending file loads through frames.
TEST_F(GrTextureTest, DeviceEndOfFrameRunsTheService) {
    CGrDdiRecorder rec;
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    s_texTestFiles[u"frame.tga"] = {TexTestImageFile({8, 8}, 0xFF00FF00), false};
    HGrTexture texture = GrTextureCreateFromFile(u"frame.tga", 0);
    s_texTestFiles[u"frame.tga"].ready = true;
    for (uint32_t i = 0; i < 10; ++i)
        GrDeviceEndFrame(device);
    EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(texture)));
    HandleClose(texture);
    HandleClose(device);
}

#if defined(_WIN32)
// Plain files on the disk, through the file layer.
TEST_F(GrTextureTest, PlainFilesThroughTheFileLayer) {
    IGrFileSetProcs(nullptr);
    const std::string folder = ::testing::TempDir();
    std::u16string path(folder.begin(), folder.end());
    path += u"gr_texture_plain.tga";
    uint8_t** image = GrImageAllocate(GR_FORMAT_ARGB_8888, {8, 8}, 1, nullptr);
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t value = 0xFF102030;
        std::memcpy(image[0] + 4 * i, &value, 4);
    }
    ASSERT_EQ(GrImageSaveToFile(path.c_str(), image, nullptr, GR_FORMAT_ARGB_8888, {8, 8}, 1), 1u);
    GrImageFree(image);
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    ASSERT_EQ(GrImageLoadFromFile(path.c_str(), &bits, nullptr, &format, &dims, &levels), 1u);
    EXPECT_EQ(dims.x, 8u);
    GrImageFree(bits);

    HGrTexture texture = GrTextureCreateFromFile(path.c_str(), 0);
    uint32_t width, height, flags;
    DdiTextureGetInfo(IGrTextureGetId(IGrTextureFromHandle(texture)), &width, &height, &levels, &flags);
    EXPECT_EQ(width, 8u);
    EXPECT_EQ(levels, 4u);
    EXPECT_EQ(TexTestPixel(TexTestData(texture), 0, 3, 3), 0xFF102030u);
    HandleClose(texture);
    FileDelete(path.c_str(), nullptr);
}
#endif


// Texel blocks kept while an owner asks: a later texture of the same format, size and
// levels takes one, and shows only what is painted into it; other layouts, blocks past
// the bound and everything after the owner stops go back to the heap.
TEST_F(GrTextureTest, SpareTexelBlocksServeTheSameLayoutAndShowNoOldTexels) {
    const uint64_t block = 12 * sizeof(void*) + 4 * (4096 + 1024 + 256 + 64 + 16 + 4 + 1); // ARGB 64 x 64
    uint32_t count;
    uint64_t bytes;
    auto given = [&](uint32_t colour) {
        HGrTexture texture = TexTestSolid({64, 64}, colour);
        uint8_t** bits = TexTestData(texture)->m_bits;
        HandleClose(texture);
        return bits;
    };
    HGrTexture green = TexTestSolid({16, 16}, 0xFF00FF00);
    HGrTexture half = TexTestSolid({64, 64}, 0x80FF0000);

    // Bound: a block as large as the bound is kept, one byte less keeps none.
    for (uint64_t limit : {block - 1, block}) {
        GrTextureKeepSpareBits(limit);
        given(0xFFFFFFFF);
        IGrTextureGetSpareBits(&count, &bytes);
        EXPECT_EQ(count, limit == block ? 1u : 0u) << limit;
        EXPECT_EQ(bytes, limit == block ? block : 0u) << limit;
    }
    // Room for one: the older block goes, the newer is the one taken.
    uint8_t** newer = given(0xFFFFFFFF);
    IGrTextureGetSpareBits(&count, &bytes);
    EXPECT_EQ(count, 1u);
    // Another size or level count does not take it.
    HGrTexture other = GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {32, 64}, 0, 0);
    GrTextureBlt(other, {0, 0}, green, {0, 0, 16, 16}, 0, 0);
    HGrTexture single = GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {64, 64}, 0, GR_TEXTURE_SINGLE_LEVEL);
    GrTextureBlt(single, {0, 0}, green, {0, 0, 16, 16}, 0, 0);
    IGrTextureGetSpareBits(&count, &bytes);
    EXPECT_EQ(count, 1u);

    // A partial blit into the old white block: zeros around the green square.
    HGrTexture sheet = GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {64, 64}, 0, 0);
    GrTextureBlt(sheet, {8, 8}, green, {0, 0, 16, 16}, 0, 0);
    CIGrTexture2dData* data = TexTestData(sheet);
    EXPECT_EQ(data->m_bits, newer);
    IGrTextureGetSpareBits(&count, &bytes);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(TexTestPixel(data, 0, 8, 8), 0xFF00FF00u);
    for (auto [level, x, y] : {std::tuple{0u, 0u, 0u}, {0u, 63u, 63u}, {0u, 24u, 8u}, {2u, 15u, 15u}})
        EXPECT_EQ(TexTestPixel(data, level, x, y), 0u) << level << " " << x << "," << y;
    HandleClose(sheet);

    // A whole-texture blend into a fresh texture gives the same bytes on an old block.
    auto blended = [&](bool spare) {
        GrTextureKeepSpareBits(spare ? block : 0);
        if (spare)
            given(0xFFFFFFFF);
        HGrTexture texture = GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {64, 64}, 0, 0);
        GrTextureBlt(texture, {0, 0}, half, {0, 0, 64, 64}, 0, 1);
        CIGrTexture2dData* blend = TexTestData(texture);
        std::vector<uint32_t> pixels;
        for (uint32_t level = 0; level < blend->m_levels; ++level) {
            for (uint32_t y = 0; y < ImgCalcLevelSide(64, level); ++y) {
                for (uint32_t x = 0; x < ImgCalcLevelSide(64, level); ++x)
                    pixels.push_back(TexTestPixel(blend, level, x, y));
            }
        }
        IGrTextureGetSpareBits(&count, &bytes);
        EXPECT_EQ(count, 0u) << spare;
        HandleClose(texture);
        return pixels;
    };
    EXPECT_EQ(blended(true), blended(false));

    // Stopping frees what is kept and keeps nothing more.
    GrTextureKeepSpareBits(block);
    given(0xFFFFFFFF);
    GrTextureKeepSpareBits(0);
    given(0xFFFFFFFF);
    IGrTextureGetSpareBits(&count, &bytes);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(bytes, 0u);
    HandleClose(other);
    HandleClose(single);
    HandleClose(green);
    HandleClose(half);
}

} // namespace

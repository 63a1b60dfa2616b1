/*
 * Checks the debug material sets made by GrDebugCreate: the colours their entries hold, the entry
 * GrDebugPick chooses from incoming flags, and what a mode does to clears and the overlay.
 * DebugPick yields a collage id, DebugColours follows it to the textures and decodes a pixel of
 * each, and DebugNear compares the result. A set is a handle that the test has to close.
 */
#include "Engine/Gr/GrDebug.h"

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "GrDdiRecorder.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class GrDebugTest : public GrTest {
protected:
    // The debug sets fill their textures by blits, so image startup has to come before a test body
    // creates one.
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
    }
};

struct DebugPicked {
    uint32_t shaderId, shaderFlags, collageId, materialFlags;
};

// The ids start as 0xDEAD and 0xBEEF so that a pick that fails to write them shows up, while both
// flag words are changed in place. The field order differs from the parameter order.
DebugPicked DebugPick(HHandle set, uint32_t materialFlags, uint32_t shaderFlags) {
    DebugPicked p = {0xDEAD, shaderFlags, 0xBEEF, materialFlags};
    GrDebugPick(set, &p.shaderId, &p.shaderFlags, &p.collageId, &p.materialFlags);
    return p;
}

// The colour of each texture of a collage, decoded from its first level.
std::vector<uint32_t> DebugColours(uint32_t collageId) {
    // A 4 by 4 DXT1 level is a single block, and its pixel 0 stands for the whole texture, which
    // relies on the block being one flat colour.
    uint32_t count = 0;
    const uint32_t* ids = nullptr;
    DdiTextureListGet(collageId, &count, &ids);
    std::vector<uint32_t> colours;
    for (uint32_t i = 0; i < count; ++i) {
        auto data = IGrIdGet<CIGrTexture2dData>(DDI_ID_TEXTURE, ids[i]);
        uint8_t* bits = nullptr;
        uint32_t format = 0;
        Coord2u dims = {};
        data->GetLevel(0, &bits, &format, &dims);
        EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT1));
        EXPECT_EQ(dims.x, 4u);
        EXPECT_EQ(dims.y, 4u);
        uint32_t pixels[DXT_BLOCK_PIXELS];
        ImgDxtDecodeBlock(pixels, bits, 1, 0);
        colours.push_back(pixels[0]);
    }
    return colours;
}

// 565 storage loses the low bits of each channel.
bool DebugNear(uint32_t a, uint32_t b) {
    // Alpha is compared like the other bytes. A five-bit channel that keeps the top bits of 0xE0
    // holds 28 and reads back as 0xE7 when those bits are repeated; that is 7 away and passes.
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8)
            return false;
    return true;
}

// Odd entries carry material flag 0x80 on top of 0x100, so the low nine bits alternate between
// 0x100 and 0x180. The length of a colour list is also the expected number of textures in the
// collage.
TEST_F(GrDebugTest, SetsHoldTheirColouredMaterials) {
    const struct {
        uint32_t mode;
        uint32_t entries;
        std::vector<uint32_t> colours[6];
    } cases[] = {
        {2, 2, {{0xFF202020}, {0xFF202020}}},
        {3, 2, {{0xFF202020, 0xFF202020}, {0xFF202020, 0xFF202020}}},
        {4, 2, {{0xFFE0E0FF, 0xFF303040}, {0xFFE0E0FF, 0xFF303040}}},
        {5, 6, {{0xFFE0E0E0}, {0xFF00A0FF}, {0xFFFF0000}, {0xFFFF0000}, {0xFFE000E0}, {0xFFE000E0}}},
    };
    // Material flags and shader flags that choose entry i of the six-entry set.
    const uint32_t chooseFlags[6][2] = {{0, 0},       {0x80, 0},       {0, 0x4000000},
                                        {0x80, 0x4000000}, {0x20000, 0}, {0x20080, 0}};
    for (const auto& c : cases) {
        HHandle set = GrDebugCreate(c.mode);
        ASSERT_TRUE(set) << c.mode;
        EXPECT_EQ(IGrDebugGetEntryCount(set), c.entries);
        for (uint32_t i = 0; i < c.entries; ++i) {
            DebugPicked p = c.entries == 6 ? DebugPick(set, chooseFlags[i][0], chooseFlags[i][1])
                                           : DebugPick(set, i ? 0x80 : 0, 0);
            EXPECT_EQ(p.materialFlags & 0x1FF, i % 2 ? 0x180u : 0x100u) << c.mode << " " << i;
            std::vector<uint32_t> got = DebugColours(p.collageId);
            ASSERT_EQ(got.size(), c.colours[i].size()) << c.mode << " " << i;
            for (size_t k = 0; k < got.size(); ++k)
                EXPECT_TRUE(DebugNear(got[k], c.colours[i][k]))
                    << c.mode << " " << i << " " << std::hex << got[k];
        }
        HandleClose(set);
    }
}

// The flags under test and the plain flags of the expected entry must give the same outputs from
// the same set. For 0x80080 the blend bit leads to entry 4 and 0x80 adds one, so the plain pick is
// {0x20080, 0}. Equal outputs also show that the differing bits 0x80000 and 0x20000 are not passed
// through.
TEST_F(GrDebugTest, PickFollowsTheIncomingFlags) {
    HHandle six = GrDebugCreate(5);
    HHandle two = GrDebugCreate(4);
    const struct {
        HHandle set;
        uint32_t materialFlags, shaderFlags;
        uint32_t sameAs; // entry chosen, given as the flags of its plain pick
    } cases[] = {
        // Blend flags win over a binary shader, and bit 0x80 adds one.
        {six, 0x40000, 0x4000000, 4},
        {six, 0x80080, 0x4000000, 5},
        {six, 0x80, 0x4000000, 3},
        {six, 0x100, 0x4000, 0},
        // Two-entry sets look at 0x80 only.
        {two, 0xE0000, 0x4000000, 0},
        {two, 0xE0080, 0x4000000, 1},
    };
    const uint32_t plain[6][2] = {{0, 0},       {0x80, 0},       {0, 0x4000000},
                                  {0x80, 0x4000000}, {0x20000, 0}, {0x20080, 0}};
    for (const auto& c : cases) {
        DebugPicked got = DebugPick(c.set, c.materialFlags, c.shaderFlags);
        DebugPicked want = DebugPick(c.set, plain[c.sameAs][0], plain[c.sameAs][1]);
        EXPECT_EQ(got.shaderId, want.shaderId) << c.materialFlags;
        EXPECT_EQ(got.collageId, want.collageId) << c.materialFlags;
        EXPECT_EQ(got.materialFlags, want.materialFlags) << c.materialFlags;
        EXPECT_EQ(got.shaderFlags, want.shaderFlags) << c.materialFlags;
    }
    // Entry 5 of mode 5 is magenta with flags 0x180.
    DebugPicked magenta = DebugPick(six, 0x20000 | 0x80, 0);
    EXPECT_EQ(magenta.materialFlags & 0x1FF, 0x180u);
    EXPECT_TRUE(DebugNear(DebugColours(magenta.collageId).at(0), 0xFFE000E0));
    // Entries 2 and 4 are told apart by their colour.
    EXPECT_NE(DebugPick(six, 0, 0x4000000).collageId, DebugPick(six, 0x20000, 0).collageId);
    HandleClose(six);
    HandleClose(two);
}

// GrDebugCreate queues the overlay packet in every mode, with show 0 outside mode 1. Modes 0 and 1
// return no set, and GrDebugAdjustClear must accept that null and leave the clear alone.
TEST_F(GrDebugTest, ModesSwitchTheOverlayAndOverrideClears) {
    CGrDdiRecorder rec;
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    const uint32_t deviceId = IGrDeviceResolve(device)->m_id;
    // Drops whatever creating the device queued, so the one packet expected in each round comes
    // from GrDebugCreate.
    GrTestQueueClear(deviceId, GR_QUEUE_IDS);
    const uint32_t colour = 0xFF00FF00;
    const struct {
        uint32_t mode, hud;
        bool set, cleared;
    } cases[] = {
        {0, 0, false, false}, {1, 1, false, false}, {2, 0, true, true},
        {3, 0, true, true},   {4, 0, true, false},  {5, 0, true, false},
    };
    for (const auto& c : cases) {
        HHandle set = GrDebugCreate(c.mode);
        EXPECT_EQ(set != nullptr, c.set) << c.mode;
        std::vector<GrTestPacket> packets = GrTestPackets(GrTestQueue(deviceId, GR_QUEUE_IDS));
        ASSERT_EQ(packets.size(), 1u) << c.mode;
        EXPECT_EQ(packets[0].type, uint32_t(DDI_PERF_HUD));
        EXPECT_EQ(packets[0].size, DdiPacketSize(uint32_t(sizeof(DdiPerfHud))));
        DdiPerfHud hud;
        std::memcpy(&hud, packets[0].data, sizeof(hud));
        EXPECT_EQ(hud.show, c.hud) << c.mode;

        uint32_t flags = DDI_CLEAR_DEPTH, got = colour;
        GrDebugAdjustClear(set, &flags, &got);
        EXPECT_EQ(flags, c.cleared ? DDI_CLEAR_DEPTH | DDI_CLEAR_TARGET : DDI_CLEAR_DEPTH) << c.mode;
        EXPECT_EQ(got, c.cleared ? GR_DEBUG_CLEAR_COLOR : colour) << c.mode;
        HandleCloseIfValid(set);
        GrTestQueueClear(deviceId, GR_QUEUE_IDS);
    }
    HandleClose(device);
}

// Six entries and the set itself make at least seven allocations. Returning to the starting count
// shows that closing the set left none of them open.
TEST_F(GrDebugTest, ClosingTheSetReleasesItsMaterials) {
    HandleStats before;
    HandleGetStats(&before);
    HHandle set = GrDebugCreate(5);
    HandleStats during;
    HandleGetStats(&during);
    EXPECT_GT(during.allocCount, before.allocCount + 6);
    HandleClose(set);
    HandleStats after;
    HandleGetStats(&after);
    EXPECT_EQ(after.allocCount, before.allocCount);
}

TEST_F(GrDebugTest, PickWithoutASetAsserts) {
    EXPECT_EXIT(DebugPick(nullptr, 0, 0), ::testing::ExitedWithCode(1), HasSubstr("ptr"));
}

} // namespace

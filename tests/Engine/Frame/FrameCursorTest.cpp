/*
 * Checks which cursor picture is in effect, where it is drawn and when the device hears of it. A
 * stubbed file layer logs each path opened and finds no file, so the tests need no pictures on
 * disk. Restart brings the frame system up again under chosen adapter capabilities, which decide
 * between a software model and a hardware cursor. The software tests read the model's vertices and
 * translation, while the hardware fixture adds a recording device and reads back its cursor
 * packets. Teardown drops the frames, then the device, and only then counts the texture data left.
 */
#include "FrameGeomTest.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameModel.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Emptied in SetUp, so its size is the number of opens made by the current test.
std::vector<std::u16string> s_cursorTestOpens;

void* CursorTestOpen(const char16_t* path, uint32_t) {
    s_cursorTestOpens.push_back(path);
    return nullptr; // not there: the texture shows its placeholder
}
bool CursorTestIsReady(void*) {
    return true;
}
const void* CursorTestLock(void*, uint32_t* bytes) {
    *bytes = 0;
    return nullptr;
}
void CursorTestUnlock(void*, const void*) {}
void CursorTestWrite(void*, const void*, uint32_t) {}
void CursorTestClose(void*) {}
const GrFileProcs s_cursorTestProcs = {CursorTestOpen, CursorTestIsReady, CursorTestLock,
                                       CursorTestUnlock, CursorTestWrite, CursorTestClose};

int CursorTestDragProc(const FrameMsgHdr*, const void*, void*) {
    return 0;
}

EventMouseMsg CursorTestAt(float x, float y) {
    return {-1, 0, x, y, 0, 0};
}

// The DXT1 index of a pixel of the built-in arrow: 0 black, 1 white, 3 transparent.
uint32_t CursorTestPixel(uint32_t x, uint32_t y) {
    // The 32 x 32 picture is 8 blocks of 4 x 4 pixels across, with one 32-bit word per block and
    // two bits per pixel, lowest bits first. Pixel (1, 4) is in word (4 / 4) * 8 + 0 = 8 at shift
    // 2 * (0 * 4 + 1) = 2; pixel (31, 31) is in word 63 at shift 30.
    uint32_t word = FrameCursorGetBuiltinIndices()[(y / 4) * 8 + x / 4];
    return (word >> (2 * ((y % 4) * 4 + x % 4))) & 3;
}

} // namespace

// The geometry fixture's 1024 x 768 screen; frames start without a device, so the
// cursor is the software model unless a test overrides the adapter's capability.
class FrameCursorTest : public FrameGeomTest {
protected:
    void SetUp() override {
        ImgStartup();
        s_cursorTestOpens.clear();
        // The stubs go in before the base fixture starts, so a picture requested during its
        // start-up already goes through them.
        IGrFileSetProcs(&s_cursorTestProcs);
        FrameGeomTest::SetUp();
    }
    void TearDown() override {
        FrameGeomTest::TearDown();
        // Must come before the statistics are read: a device still holding a picture would keep
        // its texture data alive and fail the check below.
        ReleaseDevice();
        FrameCursorSetCapsOverride(nullptr);
        IGrFileSetProcs(nullptr);
        GrTextureStats stats;
        IGrTextureGetStats(&stats);
        EXPECT_EQ(stats.dataCount, 0u) << "texture data left alive";
    }
    // The device holds the last hardware picture.
    virtual void ReleaseDevice() {}
    // Starts the frame system again with the adapter reporting caps.
    void Restart(uint32_t caps) {
        // The choice of cursor is made while the frame system starts, so the override has to be
        // set between shutdown and initialization. Frames made before this call are gone
        // afterwards, and scale and layout have to be set up again.
        FrameShutdown();
        FrameCursorSetCapsOverride(&caps);
        FrameInitialize();
        FrameComputeScale(1024, 768);
        FrameLayoutRun();
    }
    static const FrameCursorArt* Sys(uint32_t kind) { return FrameCursorGetSystemArt(kind); }
    static const FrameCursorArt* Own(FrameId id) { return F(id)->cursor.m_art; }
    static const FrameModelVertex* ModelVertices() {
        // Valid only while the software cursor is in use; with a hardware cursor the model handle
        // is null.
        CIGrModel* model = IGrModelFromHandle(FrameCursorGetSoftwareModel());
        auto geoset = static_cast<CIGrGeoset*>(IGrModelGetSubmodelGeometry(model, 0));
        return reinterpret_cast<const FrameModelVertex*>(geoset->m_data->m_vertices);
    }
    static Coord2f ModelShift() {
        // The translation is in the fourth column of the matrix, so x and y come from rows 0 and
        // 1.
        const GrMatrix* world = IGrModelGetWorldTransform(IGrModelFromHandle(FrameCursorGetSoftwareModel()), 0);
        return {world->m[0][3], world->m[1][3]};
    }
};

TEST_F(FrameCursorTest, BuiltinArrowIsBlackWhiteAndTransparentWithItsTipAtTheTopLeft) {
    EXPECT_EQ(CursorTestPixel(0, 0), 0u); // the tip, where hot spot (0, 0) lies
    EXPECT_EQ(CursorTestPixel(1, 0), 3u);
    EXPECT_EQ(CursorTestPixel(1, 4), 1u);
    EXPECT_EQ(CursorTestPixel(31, 31), 3u);
    uint32_t counts[4] = {};
    for (uint32_t y = 0; y < FRAME_CURSOR_SIDE; ++y) {
        for (uint32_t x = 0; x < FRAME_CURSOR_SIDE; ++x)
            ++counts[CursorTestPixel(x, y)];
    }
    EXPECT_GT(counts[0], 30u);
    EXPECT_GT(counts[1], 60u);
    EXPECT_EQ(counts[2], 0u) << "no grey";

    // Every kind starts with the arrow at (0, 0), its own texture, marked for the hardware.
    for (uint32_t kind = 0; kind < FRAME_CURSORS; ++kind) {
        ASSERT_NE(Sys(kind)->texture, nullptr);
        EXPECT_EQ(Sys(kind)->hotX, 0u);
        EXPECT_EQ(Sys(kind)->hotY, 0u);
        // Kind 0 is skipped because it would be compared with itself.
        if (kind) {
            EXPECT_NE(Sys(kind)->texture, Sys(0)->texture);
        }
    }
    EXPECT_EQ(FrameCursorGetActiveArt(), Sys(0));
    EXPECT_DEATH(FrameSetCursor(FrameGetId(FrameGetRoot()), FRAME_CURSORS), "cursor < arrsize");
    EXPECT_DEATH(FrameSetSystemCursorArt(FRAME_CURSORS, u"a.tga", {0, 0}), "cursor < FRAME_CURSORS");
}

TEST_F(FrameCursorTest, TheHardwareCapabilityChoosesBetweenHardwareAndSoftwareCursor) {
    EXPECT_NE(FrameCursorGetSoftwareModel(), nullptr);
    // Sets every bit except the hardware one, which shows that no other capability turns the
    // hardware cursor on.
    Restart(0xFFFFFFFFu & ~FRAME_CURSOR_CAPS_HARDWARE);
    EXPECT_NE(FrameCursorGetSoftwareModel(), nullptr);
    Restart(FRAME_CURSOR_CAPS_HARDWARE);
    EXPECT_EQ(FrameCursorGetSoftwareModel(), nullptr);
}

TEST_F(FrameCursorTest, TheArtInEffectFollowsTheFrameUnderThePointer) {
    FrameId plain = MakeAt(0, 0, 0, 100, 100);
    FrameId own = MakeAt(0, 200, 0, 100, 100);
    FrameId later = MakeAt(0, 400, 0, 100, 100);
    FrameSetCursor(own, 3);
    FrameCursorSetSystemKind(2);
    EXPECT_EQ(FrameCursorGetActiveArt(), Sys(2)) << "over no frame: the current kind";

    FrameCursorActivate(F(plain));
    EXPECT_EQ(FrameCursorGetActiveArt(), Sys(0)) << "a frame without art: kind 0 whatever the current kind";
    // The new kind is stored although it does not show yet; it appears once no frame is active,
    // here and again after the destroy at the end of the test.
    FrameCursorSetSystemKind(4);
    EXPECT_EQ(FrameCursorGetActiveArt(), Sys(0)) << "the kind waits while a frame is active";
    FrameCursorActivate(F(own));
    EXPECT_EQ(FrameCursorGetActiveArt(), Own(own));
    FrameCursorActivate(nullptr);
    EXPECT_EQ(FrameCursorGetActiveArt(), Sys(4));

    // A setter changes the cursor at once under the pointer, elsewhere on entering.
    FrameCursorActivate(F(plain));
    FrameSetCursor(plain, 5);
    EXPECT_EQ(FrameCursorGetActiveArt(), Own(plain));
    FrameSetCursor(later, 1);
    EXPECT_EQ(FrameCursorGetActiveArt(), Own(plain));
    FrameCursorActivate(F(later));
    EXPECT_EQ(FrameCursorGetActiveArt(), Own(later));

    // Clearing the active frame's art falls back to kind 0; destroying it to the current kind.
    FrameClearCursor(later);
    EXPECT_EQ(Own(later), nullptr);
    EXPECT_EQ(FrameCursorGetActiveArt(), Sys(0));
    FrameCursorActivate(F(own));
    // The active frame is destroyed without being deactivated first, so the cursor itself has to
    // let go of the frame's art.
    FrameDestroy(own);
    EXPECT_EQ(FrameCursorGetActiveArt(), Sys(4));
}

TEST_F(FrameCursorTest, PicturesAreLoadedOncePerFileNameAndSetArtTakesEffectAtOnce) {
    // The three spellings differ only in case and must share one load, hence a single logged open.
    // The hot spot belongs to each art and not to the shared picture: it is 16 for kind 2 and 0
    // for the frame.
    FrameSetSystemCursorArt(2, u"Cursors\\Size.tga", {16, 16});
    FrameSetSystemCursorArt(3, u"CURSORS\\size.TGA", {16, 16});
    FrameId frame = MakeAt(0, 0, 0, 100, 100);
    FrameSetCursorFile(frame, u"cursors\\size.tga");
    EXPECT_EQ(s_cursorTestOpens.size(), 1u);
    EXPECT_EQ(Sys(2)->hotX, 16u);
    EXPECT_EQ(Own(frame)->hotX, 0u) << "a file alone keeps system art 0's hot spot";

    FrameId other = MakeAt(0, 200, 0, 100, 100);
    // No FrameCursorActivate call comes first, unlike with FrameSetCursor, which leaves the cursor
    // alone when given a frame that is not active.
    FrameSetCursorArt(other, u"Cursors\\Hand.tga", {8, 0});
    EXPECT_EQ(FrameCursorGetActiveArt(), Own(other)) << "set-art makes the frame the active one";
    EXPECT_EQ(Own(other)->hotX, 8u);
    // Hot spot (8, 0): the model moves left by 8.5 pixels and down by 31.5.
    Coord2f shift = ModelShift();
    EXPECT_FLOAT_EQ(shift.x, -8.5f);
    EXPECT_FLOAT_EQ(shift.y, -31.5f);
}

// The shift puts the centre of the hot pixel on the pointer. With y pointing up and a side of 32,
// hot spot (0, 0) gives x = -(0 + 0.5) = -0.5 and y = -(32 - 0 - 0.5) = -31.5.
TEST_F(FrameCursorTest, TheSoftwareModelStays32ScreenPixelsWideAndPutsTheHotPixelOnThePointer) {
    FrameCursorOnViewport();
    EXPECT_FLOAT_EQ(ModelVertices()[1].x - ModelVertices()[0].x, 32.0f);
    Coord2f shift = ModelShift();
    EXPECT_FLOAT_EQ(shift.x, -0.5f) << "hot spot (0, 0): the top-left pixel's centre";
    EXPECT_FLOAT_EQ(shift.y, -31.5f);

    FrameComputeScale(800, 600);
    FrameCursorOnViewport();
    float side = ModelVertices()[1].x - ModelVertices()[0].x;
    // Sizes are in UI units, so once the scale changes 32 screen pixels are no longer 32 units.
    EXPECT_FLOAT_EQ(side, 32.0f * FrameGetPixelSize());
    EXPECT_NE(FrameGetPixelSize(), 1.0f);
    // One cursor pixel is side / 32 units wide, so half a pixel is side / 64.
    EXPECT_FLOAT_EQ(ModelShift().x, -side / 64);
}

// Pointer positions are fractions of the screen. (0.5, 0.25) on 1024 x 768 is (512, 192); taking
// off the hot spot (10, 5) gives the corner (502, 187), and the 40 x 30 size gives the opposite
// corner (542, 217).
TEST_F(FrameCursorTest, TheDragImageFollowsThePointerFromItsBottomLeftHotSpot) {
    EventMouseMsg at = CursorTestAt(0.5f, 0.25f);
    FrameCursorOnMove(&at);
    FrameId drag = FrameCursorBeginDrag(0, CursorTestDragProc, nullptr, {40, 30}, {10, 5});
    ASSERT_NE(drag, 0u);
    EXPECT_EQ(FrameGetChildCode(drag), FRAME_CODE_DRAG_IMAGE);
    EXPECT_TRUE(FrameGetStyle(drag) & FRAME_STYLE_POPUP);
    EXPECT_TRUE(FrameCursorIsDragFrame(F(drag)));
    FrameLayoutRun();
    EXPECT_EQ(FrameRectOf(drag), (Rect2f{502, 187, 542, 217}));
    EXPECT_DEATH(FrameCursorBeginDrag(0, CursorTestDragProc, nullptr, {1, 1}, {0, 0}),
                 "frameProc && !s_dragFrame");

    // The pointer is now at (256, 384), so the corner moves to (246, 379) with the size unchanged.
    at = CursorTestAt(0.25f, 0.5f);
    FrameCursorOnMove(&at);
    FrameLayoutRun();
    EXPECT_EQ(FrameRectOf(drag), (Rect2f{246, 379, 286, 409}));

    FrameCursorEndDrag();
    EXPECT_FALSE(FrameIsValid(drag));
    FrameCursorEndDrag(); // nothing to end
    FrameId again = FrameCursorBeginDrag(0, CursorTestDragProc, nullptr, {4, 4}, {0, 0});
    ASSERT_NE(again, 0u);
    // Destroyed by other means, it is forgotten.
    FrameDestroy(again);
    // This begin would hit the assertion if the destroyed frame were still remembered as the drag
    // image.
    EXPECT_NE(FrameCursorBeginDrag(0, CursorTestDragProc, nullptr, {4, 4}, {0, 0}), 0u);
    EXPECT_DEATH(FrameCursorBeginDrag(0, nullptr, nullptr, {1, 1}, {0, 0}), "frameProc && !s_dragFrame");
}

// The hardware cursor on the recording back end: the device hears of a picture only
// when the art in effect changed, and at once when the cursor is hidden.
class FrameCursorHardwareTest : public FrameCursorTest {
protected:
    void SetUp() override {
        // The recorder is created before the device and released after it, so it is there for the
        // device's whole life.
        m_recorder = std::make_unique<CGrDdiRecorder>();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        FrameCursorTest::SetUp();
        // The base SetUp leaves the software cursor in place; this restart switches to the
        // hardware one.
        Restart(FRAME_CURSOR_CAPS_HARDWARE);
    }
    // Called from the base TearDown once the frames are gone.
    void ReleaseDevice() override {
        HandleClose(m_device);
        m_recorder.reset();
    }
    // The cursor packets the device received since the last call: {texture id, hot x, hot y}.
    std::vector<std::vector<int64_t>> Sent() {
        // Flushing first brings packets still queued in the device to the recorder.
        GrDeviceFlush(nullptr);
        std::vector<std::vector<int64_t>> sent;
        for (const GrDdiRecordedPacket& p : m_recorder->PacketsOf(DDI_SET_CURSOR)) {
            DdiSetCursor packet;
            // The packet is recorded as raw bytes, so it is copied into a typed struct instead of
            // being read through a cast pointer.
            std::memcpy(&packet, p.bytes.data(), sizeof(packet));
            // Texture ids are reduced to 1 for a picture and -1 for none, so expectations do not
            // depend on id values.
            sent.push_back({packet.textureId == DDI_INVALID_ID ? -1 : 1, packet.hotX, packet.hotY});
        }
        // Clears the whole recording, not just the cursor packets, so that the next call reports
        // only what came later.
        m_recorder->Clear();
        return sent;
    }

    std::unique_ptr<CGrDdiRecorder> m_recorder;
    HGrDevice m_device = nullptr;
};

TEST_F(FrameCursorHardwareTest, OnlyAChangedArtReachesTheDeviceAndTheShowCounterGovernsIt) {
    using Sends = std::vector<std::vector<int64_t>>;
    FrameCursorUpdate();
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(Sent(), (Sends{{1, 0, 0}}));
    FrameCursorUpdate();
    EXPECT_EQ(Sent(), Sends{}) << "unchanged: nothing sent";

    FrameId frame = MakeAt(0, 0, 0, 100, 100);
    FrameSetCursorArt(frame, u"hand.tga", {8, 0});
    FrameCursorUpdate();
    FrameCursorUpdate();
    EXPECT_EQ(Sent(), (Sends{{1, 8, 0}}));

    // Hidden twice, shown once: still hidden (-1), removed at the first hide only.
    FrameShowCursor(false);
    // The counter goes 0, -1, -2 over the two hides and back to -1 with the next show; the cursor
    // is visible again only at 0. The removal is sent without a FrameCursorUpdate.
    FrameShowCursor(false);
    EXPECT_EQ(Sent(), (Sends{{-1, 0, 0}}));
    FrameShowCursor(true);
    EXPECT_EQ(FrameCursorGetShowCount(), -1);
    FrameCursorUpdate();
    EXPECT_EQ(Sent(), Sends{});
    FrameShowCursor(true);
    FrameCursorUpdate();
    // The art is the same as before the hide, yet it is sent again, so hiding also has to forget
    // what the device was last given.
    EXPECT_EQ(Sent(), (Sends{{1, 8, 0}})) << "shown again: the picture goes back";
}

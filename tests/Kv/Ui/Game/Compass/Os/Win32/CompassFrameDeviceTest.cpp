// The whole compass frame drawn on a real Direct3D 9 device (Wine's under Xvfb) away from the
// screen's middle, as the game view places it: what it draws stays inside its rectangle.
#include "Kv/Ui/UiKit/Os/Win32/UiKitDevice.h"

#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Party/Cli/PyCliContext.h"
#include "Kv/Ui/Game/Compass/Compass.h"
#include "Kv/Ui/UiContext.h"

#include "Kv/Ui/Game/Compass/CompassModel.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Agent/Agent.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A corner of the 1024 x 768 screen, as far from its middle as the game view's compass.
constexpr uint32_t COMPASS_FRAME_DEVICE_X = 860, COMPASS_FRAME_DEVICE_Y = 8, COMPASS_FRAME_DEVICE_SIDE = 156;

// A white view under the compass, so that black drawn anywhere shows.
int CompassFrameDeviceWhite(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT_DONE) {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (done->layers & 1)
            UiCtlContentAddColor(hdr->frameId, done->frame, 0xFFFFFFFF, 0, 0);
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class CompassFrameDeviceTest : public UiKitDeviceTest {
protected:
    void SetUp() override {
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        PropRegisterCreateProc(PROP_SLOT_PARTY_CLI, PartyCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_PARTY_CLI, PartyCliContextDestroy);
        UiKitDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        WriteFace();
        UiContextCreate();
        MapStandInCreate({0, 0, 20000, 20000});
        m_ready = true;
    }
    void TearDown() override {
        if (m_ready) {
            if (FrameIsValid(m_compass))
                FrameDestroy(m_compass);
            MapStandInDestroy();
            UiContextDestroy();
            MissionCliTestReset();
        }
        UiKitDeviceTest::TearDown();
    }
    // The face's layers, 64 x 64: the first an opaque red rim between 0.40 and 0.48 of the
    // side from the middle, clear elsewhere; the turning one clear; the last neutral grey (the doubling leaves the others).
    void WriteFace() {
        for (uint32_t layer = 0; layer < 3; ++layer) {
            std::vector<uint32_t> pixels(64 * 64, layer == 2 ? 0xFF808080u : 0u);
            for (uint32_t y = 0; y < 64 && layer == 0; ++y)
                for (uint32_t x = 0; x < 64; ++x) {
                    const float r = std::hypot((x + 0.5f) / 64 - 0.5f, (y + 0.5f) / 64 - 0.5f);
                    if (r > 0.40f && r < 0.48f)
                        pixels[y * 64 + x] = 0xFFFF0000u;
                }
            uint8_t* level[1] = {reinterpret_cast<uint8_t*>(pixels.data())};
            TArray<uint8_t> data;
            ASSERT_TRUE(GrImageSave(&data, u"face.dds", level, nullptr, GR_FORMAT_ARGB_8888, {64, 64}, 1));
            uint32_t error = 0;
            HFile out = FileOpenArchiveId(m_archive, COMPASS_FACE_FILES[layer], 0, FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(out) << COMPASS_FACE_FILES[layer];
            FileWrite(out, data.Ptr(), data.Count());
            HandleClose(out);
        }
    }
    // The read-back pixel at (x, y) of the frame, y up.
    static uint32_t FramePixel(float x, float y) {
        return Rgb(COMPASS_FRAME_DEVICE_X + uint32_t(std::lround(x)), COMPASS_FRAME_DEVICE_Y + uint32_t(std::lround(y)));
    }
    static bool Red(uint32_t rgb) {
        return ((rgb >> 16) & 0xFF) > 0x60 && ((rgb >> 8) & 0xFF) < 0x40 && (rgb & 0xFF) < 0x40;
    }

    bool m_ready = false;
    FrameId m_compass = 0;
};

TEST_F(CompassFrameDeviceTest, DrawsOnlyInsideItsRectangleWithTheRimRoundTheMiddle) {
    // The compass inside the view, so that it is drawn after it: the order of overlapping
    // siblings' layers is the renderer's state order, which ids recycled by earlier tests change.
    const FrameId view = FrameCreate(m_parent, 0, 0, CompassFrameDeviceWhite, nullptr, nullptr);
    FrameSetRect(view, {0, 0}, FrameGetScreenSize());
    // The screen without the compass, pixel for pixel.
    Render();
    Render();
    const std::vector<uint32_t> before = UiKitDevicePixels();
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(Rgb(UI_KIT_DEVICE_CX / 2, UI_KIT_DEVICE_CY / 2), 0xFFFFFFu) << "the white view";

    const float unit = FrameGetScreenSize().x / UI_KIT_DEVICE_CX;
    m_compass = FrameCreate(view, 0, 14, CompassFrameProc, nullptr, nullptr);
    FrameSetRect(m_compass, {COMPASS_FRAME_DEVICE_X * unit, COMPASS_FRAME_DEVICE_Y * unit},
                 {COMPASS_FRAME_DEVICE_SIDE * unit, COMPASS_FRAME_DEVICE_SIDE * unit});
    for (int i = 0; i < 10; ++i)
        Render();
    const std::vector<uint32_t>& after = UiKitDevicePixels();
    ASSERT_EQ(after.size(), before.size());

    // The frame's rectangle in read-back rows (the frame's y runs up, row 0 is the screen's
    // bottom), one pixel of slack.
    const uint32_t x0 = COMPASS_FRAME_DEVICE_X - 1, x1 = COMPASS_FRAME_DEVICE_X + COMPASS_FRAME_DEVICE_SIDE + 1;
    const uint32_t y0 = UI_KIT_DEVICE_CY - 1 - (COMPASS_FRAME_DEVICE_Y + COMPASS_FRAME_DEVICE_SIDE),
                   y1 = UI_KIT_DEVICE_CY + 1 - COMPASS_FRAME_DEVICE_Y;
    uint32_t changed = 0, inside = 0;
    for (uint32_t y = 0; y < UI_KIT_DEVICE_CY; ++y)
        for (uint32_t x = 0; x < UI_KIT_DEVICE_CX; ++x) {
            const size_t i = size_t(y) * UI_KIT_DEVICE_CX + x;
            const bool same = (before[i] & 0xFFFFFF) == (after[i] & 0xFFFFFF);
            if (x >= x0 && x < x1 && y >= y0 && y < y1) {
                inside += !same;
                continue;
            }
            if (!same && ++changed <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << UI_KIT_DEVICE_CY - 1 - y << ") changed: 0x" << std::hex
                              << (before[i] & 0xFFFFFF) << " -> 0x" << (after[i] & 0xFFFFFF);
        }
    EXPECT_EQ(changed, 0u) << "pixels outside the compass's rectangle";
    EXPECT_GT(inside, 0u) << "the compass drew nothing";

    // The face covers the compass's square with the rim round the square's middle, on all
    // four sides of it.
    float arc = 0;
    const Rect2f rect = CompassLayoutRect(COMPASS_FRAME_DEVICE_SIDE, COMPASS_FRAME_DEVICE_SIDE, &arc);
    const float side = rect.x1 - rect.x0, cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2;
    const float rim = side * 0.44f;
    for (const Coord2f& d : {Coord2f{1, 0}, Coord2f{-1, 0}, Coord2f{0, 1}, Coord2f{0, -1}}) {
        const uint32_t got = FramePixel(cx + d.x * rim, cy + d.y * rim);
        EXPECT_TRUE(Red(got)) << "the rim at (" << d.x << ", " << d.y << "): 0x" << std::hex << got;
    }
    // Nothing of the rim well inside it (a face placed or mapped off the middle).
    for (const Coord2f& d : {Coord2f{1, 0}, Coord2f{-1, 0}, Coord2f{0, 1}, Coord2f{0, -1}}) {
        const uint32_t got = FramePixel(cx + d.x * side * 0.3f, cy + d.y * side * 0.3f);
        EXPECT_FALSE(Red(got)) << "inside the rim at (" << d.x << ", " << d.y << "): 0x" << std::hex << got;
    }
}

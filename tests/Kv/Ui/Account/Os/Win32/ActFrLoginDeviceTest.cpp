// The login screen drawn on a real Direct3D 9 device: the logo's place and size by
// language, read back from the screen (every fixture art is 0x808080).
#include "Kv/Ui/UiKit/Os/Win32/UiKitDevice.h"

namespace {

constexpr uint32_t kArt = 0x808080;

class ActFrLoginDeviceTest : public UiKitDeviceTest {
protected:
    void OpenScreen() {
        m_screen = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 0, ActFrLoginFrameProc, nullptr,
                               nullptr);
    }
    FrameId m_screen = 0;
};

// 512 x 128 at offset -18: columns 256..767, rows 622..749 (y up) of the 768-unit screen.
TEST_F(ActFrLoginDeviceTest, TheLogoIsDrawnCentredAtTheTop) {
    OpenScreen();
    ASSERT_EQ(RenderUntil(300, 686, kArt), kArt);
    EXPECT_EQ(Rgb(256, 686), kArt) << "its left column";
    EXPECT_NE(Rgb(254, 686), kArt) << "left of it";
    EXPECT_EQ(Rgb(767, 686), kArt) << "its right column";
    EXPECT_NE(Rgb(769, 686), kArt) << "right of it";
    EXPECT_NE(Rgb(300, 618), kArt) << "below it";
    EXPECT_NE(Rgb(300, 753), kArt) << "above it";
}

// Language 7: 512 x 256 at offset 26, rows 538 up to the screen's top.
TEST_F(ActFrLoginDeviceTest, TheSimplifiedChineseLogoIsTallerAndHigher) {
    TextSetLanguage(LANGUAGE_CHINESE_SIMPLIFIED);
    OpenScreen();
    ASSERT_EQ(RenderUntil(300, 600, kArt), kArt);
    EXPECT_EQ(Rgb(300, 540), kArt);
    EXPECT_NE(Rgb(300, 535), kArt) << "below it";
}

} // namespace

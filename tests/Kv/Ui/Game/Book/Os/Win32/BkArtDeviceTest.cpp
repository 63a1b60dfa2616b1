// The page corners drawn on a real Direct3D 9 device (Wine's under Xvfb) and read back: a
// corner art whose left half and right half differ in colour shows the mirroring of the
// left corner, and the pixels name where each 64 x 64 corner lies.
#include "Kv/Ui/UiKit/Os/Win32/UiKitDevice.h"

#include "Kv/Ui/Game/Book/BkArt.h"
#include "Kv/Ui/Game/Book/BkContext.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrShape.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t BK_DEV_LEFT_RGB = 0x2040C0, BK_DEV_RIGHT_RGB = 0xC04020;

// A 64 x 64 24-bit BMP: columns 0..31 one colour, 32..63 the other.
std::vector<uint8_t> BkDevCornerBmp() {
    std::vector<uint8_t> out = UiCtlTestBmp(64, 64, 0xFF000000 | BK_DEV_LEFT_RGB);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 32; x < 64; ++x) {
            uint8_t* pixel = &out[54 + y * 64 * 3 + x * 3];
            pixel[0] = uint8_t(BK_DEV_RIGHT_RGB);
            pixel[1] = uint8_t(BK_DEV_RIGHT_RGB >> 8);
            pixel[2] = uint8_t(BK_DEV_RIGHT_RGB >> 16);
        }
    }
    return out;
}

int BkDevCornerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT_DONE &&
        (static_cast<const FramePaintDoneMsg*>(param)->layers & 2)) {
        const Rect2f rect = static_cast<const FramePaintDoneMsg*>(param)->frame;
        BkArtDrawCorner(hdr->frameId, true, rect);
        BkArtDrawCorner(hdr->frameId, false, rect);
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class BkArtDeviceTest : public UiKitDeviceTest {
protected:
    void SetUp() override {
        UiKitDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        uint32_t error = 0;
        HFile out =
            FileOpenArchiveId(m_archive, BkArtGetFileId(BK_ART_CORNER), 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(out);
        const std::vector<uint8_t> bmp = BkDevCornerBmp();
        FileWrite(out, bmp.data(), uint32_t(bmp.size()));
        HandleClose(out);
        BkArtLoad(0);
        m_backdrop = FrameCreate(m_parent, 0, 50, CtlImgProc, nullptr, nullptr);
        HGrMaterial white = GrMaterialCreateColor(0xFFFFFFFF);
        CtlImgSetImage(m_backdrop, white, {1, 1}, {1, 1}, {0, 0});
        HandleClose(white);
        FrameSetRect(m_backdrop, {0, 0}, {UI_KIT_DEVICE_CX, UI_KIT_DEVICE_CY});
        m_page = FrameCreate(m_parent, 0, 1, BkDevCornerProc, nullptr, nullptr);
        FrameSetRect(m_page, {300, 100}, {256, 450});
        FrameSetLayer(m_page, 1);
        m_ready = true;
    }
    void TearDown() override {
        if (m_ready) {
            FrameDestroy(m_page);
            FrameDestroy(m_backdrop);
            BkArtRelease();
        }
        UiKitDeviceTest::TearDown();
    }
    FrameId m_backdrop = 0, m_page = 0;
    bool m_ready = false;
};

TEST_F(BkArtDeviceTest, CornersSitAtTheBottomAndTheLeftOneIsMirrored) {
    // The right corner: x 492..556, y 102..166; its texture runs left to right.
    ASSERT_EQ(RenderUntil(500, 134, BK_DEV_LEFT_RGB), BK_DEV_LEFT_RGB) << "the corner art";
    EXPECT_EQ(Rgb(548, 134), BK_DEV_RIGHT_RGB);
    EXPECT_EQ(Rgb(500, 103), BK_DEV_LEFT_RGB);
    EXPECT_EQ(Rgb(500, 100), 0xFFFFFFu) << "2 pixels above the page's bottom";
    EXPECT_EQ(Rgb(500, 168), 0xFFFFFFu) << "64 high";
    EXPECT_EQ(Rgb(488, 134), 0xFFFFFFu) << "64 wide";
    // The left corner: x 296..360, 4 pixels past the page's edge; mirrored.
    EXPECT_EQ(Rgb(298, 134), BK_DEV_RIGHT_RGB);
    EXPECT_EQ(Rgb(356, 134), BK_DEV_LEFT_RGB);
    EXPECT_EQ(Rgb(293, 134), 0xFFFFFFu);
    EXPECT_EQ(Rgb(363, 134), 0xFFFFFFu);
}

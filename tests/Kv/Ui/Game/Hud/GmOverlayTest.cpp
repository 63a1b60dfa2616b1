// The colour overlay: one quad of its colour over the whole frame on content layer 8,
// also when the colour is fully transparent, and no mouse input at all.
#include "../../UiCtlTest.h"

#include "Engine/Frame/FrameObject.h"
#include "Kv/Ui/Game/Hud/GmOverlay.h"

#include <gtest/gtest.h>

namespace {

class GmOverlayTest : public UiCtlTest {};

TEST_F(GmOverlayTest, OneQuadOnLayerEightWithNoMouseInput) {
    for (uint32_t color : {0x80FF2040u, 0x00000000u}) {
        const FrameId overlay = Make(GmOverlayFrameProc, 0, {300, 200}, &color);
        ASSERT_TRUE(FrameIsValid(overlay)) << std::hex << color;
        Paint(overlay);
        EXPECT_EQ(ModelCount(overlay, GM_OVERLAY_LAYER), 1u) << std::hex << color;
        for (uint32_t layer = 0; layer < 8; ++layer)
            EXPECT_EQ(ModelCount(overlay, layer), 0u) << layer;
        EXPECT_EQ(F(overlay)->mouse.m_mask, 0u);
        FrameDestroy(overlay);
    }
}

} // namespace

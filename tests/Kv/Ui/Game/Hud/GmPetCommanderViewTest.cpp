// The game view's pet-commander rows: the bar is the pet commander, and a close request for
// one pet closes only the bar that shows it.
#include "../GmViewTestFixture.h"

#include "Kv/Ui/Game/GmViewDialog.h"
#include "Kv/Ui/Game/Hud/GmPetCommander.h"

#include <gtest/gtest.h>

namespace {

class GmPetCommanderViewTest : public GmViewTestBase {};

TEST_F(GmPetCommanderViewTest, CloseRequestClosesOnlyThatPetsBar) {
    View();
    const auto word = [](uintptr_t pet) { return reinterpret_cast<const void*>(pet); };
    const FrameId own = GmViewDialogShow(m_view, GM_DIALOG_PET_PLAYER, true, word(60));
    const FrameId hero = GmViewDialogShow(m_view, GM_DIALOG_PET_PLAYER + 1, true, word(61));
    ASSERT_TRUE(own && hero);
    EXPECT_TRUE(FrameHasClass(own, GmPetCommanderFrameProc));
    const uint32_t pet[1] = {61};
    FrameBroadcast(UI_MSG_PET_COMMANDER_CLOSE, pet, nullptr);
    Turn();
    EXPECT_EQ(GmViewDialogGetFrame(m_view, GM_DIALOG_PET_PLAYER), own);
    EXPECT_FALSE(GmViewDialogGetFrame(m_view, GM_DIALOG_PET_PLAYER + 1));
}

} // namespace

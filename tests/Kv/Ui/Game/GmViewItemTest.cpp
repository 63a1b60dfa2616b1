// The game view's own subscriptions to the windows' item requests.
#include "GmViewTestFixture.h"

#include "Kv/Ui/Game/GmItemHelpers.h"
#include "Kv/Ui/Game/GmViewDialog.h"

namespace {

// Broadcasts item messages to a live game view and reads back what it kept: the kit pair, which a
// later {0, 0} record empties again, and dialog 11, absent before the dye message and present
// after it.
class GmViewItemTest : public GmViewTestBase {};

TEST_F(GmViewItemTest, TheViewKeepsTheSalvageSelectionAndOpensTheDyeWindow) {
    View();
    const uint32_t kit[2] = {5, 6};
    FrameBroadcast(UI_MSG_ITEM_KIT_SELECT, kit, nullptr);
    EXPECT_EQ(GmViewGetPendingKit()[0], 5u);
    EXPECT_EQ(GmViewGetPendingKit()[1], 6u);
    const uint32_t none[2] = {0, 0};
    FrameBroadcast(UI_MSG_ITEM_KIT_SELECT, none, nullptr);
    EXPECT_EQ(GmViewGetPendingKit()[0], 0u);
    EXPECT_FALSE(GmViewDialogGetFrame(m_view, 11));
    const uint32_t dye[2] = {7, 8};
    FrameBroadcast(UI_MSG_ITEM_DYE, dye, nullptr);
    EXPECT_TRUE(GmViewDialogGetFrame(m_view, 11)) << "Dye";
}

} // namespace

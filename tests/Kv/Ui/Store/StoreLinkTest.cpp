// The link panel: the two choices tell the store which road the player takes, the fields
// follow the choice (also when the link pages show again), and the store's reset empties
// only the password.
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/Store/StoreLink.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/UiCtlTest.h"
#include "Kv/Ui/UiCtlTestText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Drives the link page through frame messages and checks what it tells its parent. A small store
// proc records the page's notifications as {id, value} pairs, and the fixture creates that store
// with the page as its child. The helpers click, type and read back; Notes() hands over the
// recorded pairs and empties the list, so a comparison covers what happened since the previous
// call and the order of steps in a test matters.
std::vector<std::pair<uint32_t, uint32_t>> s_storeLinkNotes; // {id, value}

int StoreLinkTestStoreProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX) {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // A notification without data is kept as 99, so it cannot pass for the 0 and 1 the tests
        // expect.
        s_storeLinkNotes.push_back(
            {notify->notifyId, notify->data ? *static_cast<const uint32_t*>(notify->data) : 99u});
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class StoreLinkTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        s_storeLinkNotes.clear();
        m_store = FrameCreate(m_parent, 0, 0, StoreLinkTestStoreProc, nullptr, nullptr);
        FrameSetRect(m_store, {0, 0}, {1024, 768});
        m_link = FrameCreate(m_store, 0, STORE_CHILD_LINK_EXISTING, StoreLinkExistingProc, nullptr, nullptr);
        FrameSetRect(m_link, {100, 100}, {500, 400});
    }
    // The store goes first, while the text context and the base fixture still exist; the page is
    // its child and gets no destroy call of its own.
    void TearDown() override {
        FrameDestroy(m_store);
        m_text.reset();
        UiCtlTest::TearDown();
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_link, code); }
    // Sets the text, then reports the change by hand from the field to the page; the tests expect
    // one note for each call.
    void Type(int32_t code, const char16_t* text) {
        FrameSendMessage(Child(code), CTL_EDIT_MSG_SET_TEXT, text, nullptr);
        FrameNotifyParent(Child(code), CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }
    void Choose(int32_t code) { FrameSendMessage(Child(code), CTL_BTN_MSG_CLICK, nullptr, nullptr); }
    std::vector<std::pair<uint32_t, uint32_t>> Notes() {
        std::vector<std::pair<uint32_t, uint32_t>> notes;
        notes.swap(s_storeLinkNotes);
        return notes;
    }
    bool FieldsOn() const {
        return FrameIsEnabled(Child(STORE_LINK_CHILD_NAME)) && FrameIsEnabled(Child(STORE_LINK_CHILD_PASSWORD));
    }
    // Not the opposite of FieldsOn(): with one field on and the other off, both helpers return
    // false.
    bool FieldsOff() const {
        return !FrameIsEnabled(Child(STORE_LINK_CHILD_NAME)) && !FrameIsEnabled(Child(STORE_LINK_CHILD_PASSWORD));
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    FrameId m_store = 0;
    FrameId m_link = 0;
};

TEST_F(StoreLinkTest, TheChoiceDrivesTheFieldsAndTheStore) {
    ASSERT_TRUE(Child(STORE_LINK_CHILD_EXISTING) && Child(STORE_LINK_CHILD_NEW));
    EXPECT_TRUE(FieldsOff()) << "greyed until the player picks an existing account";

    Choose(STORE_LINK_CHILD_EXISTING);
    // The choice is told first (7 with 1), then that the fields are not filled yet (6 with 0).
    // Typing the name alone gives 6 with 0 again; adding the password gives 6 with 1.
    EXPECT_EQ(Notes(), (std::vector<std::pair<uint32_t, uint32_t>>{{7, 1}, {6, 0}}));
    EXPECT_TRUE(FieldsOn());
    EXPECT_TRUE(FrameHasKeyFocus(StoreFieldGetEdit(Child(STORE_LINK_CHILD_NAME))));
    Type(STORE_LINK_CHILD_NAME, u"player");
    Type(STORE_LINK_CHILD_PASSWORD, u"pw");
    EXPECT_EQ(Notes(), (std::vector<std::pair<uint32_t, uint32_t>>{{6, 0}, {6, 1}}));

    StoreLinkRecord record{};
    FrameSendMessage(m_link, STORE_LINK_MSG_FILL, &record, nullptr);
    EXPECT_EQ(std::u16string(record.name), u"player");
    EXPECT_EQ(std::u16string(record.password), u"pw");

    // The store's reset empties only the password.
    FrameSendMessage(m_link, STORE_LINK_MSG_RESET, nullptr, nullptr);
    // Cleared so that the name checked next must come from the second fill and not be left over
    // from the first.
    record = {};
    FrameSendMessage(m_link, STORE_LINK_MSG_FILL, &record, nullptr);
    EXPECT_EQ(std::u16string(record.name), u"player");
    EXPECT_EQ(std::u16string(record.password), u"");

    Choose(STORE_LINK_CHILD_NEW);
    // The list was last emptied before the fills and the reset, so this also shows that none of
    // them sent a note.
    EXPECT_EQ(Notes(), (std::vector<std::pair<uint32_t, uint32_t>>{{7, 0}}));
    EXPECT_TRUE(FieldsOff());
    // Starts at 1, so a message that goes unanswered fails the check.
    uintptr_t checked = 1;
    FrameSendMessage(Child(STORE_LINK_CHILD_EXISTING), CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    EXPECT_EQ(checked, 0u) << "one choice at a time";
}

// Showing the link pages again applies the choice: the new account keeps the fields
// greyed; the existing one makes them usable and tells the store whether they are filled.
TEST_F(StoreLinkTest, TheLinkPagesShowingAgainApplyTheChoice) {
    FrameBroadcast(STORE_MSG_LINK_SHOWN, nullptr, nullptr);
    EXPECT_TRUE(Notes().empty()) << "no choice yet";
    Choose(STORE_LINK_CHILD_NEW);
    Notes();
    // Puts one field out of step with the choice, so FieldsOff() below holds only if the broadcast
    // greys it again.
    FrameEnable(Child(STORE_LINK_CHILD_NAME), 1);
    FrameBroadcast(STORE_MSG_LINK_SHOWN, nullptr, nullptr);
    EXPECT_TRUE(FieldsOff());
    EXPECT_TRUE(Notes().empty());
    Choose(STORE_LINK_CHILD_EXISTING);
    Type(STORE_LINK_CHILD_NAME, u"a");
    Type(STORE_LINK_CHILD_PASSWORD, u"b");
    Notes();
    FrameEnable(Child(STORE_LINK_CHILD_PASSWORD), 0);
    FrameBroadcast(STORE_MSG_LINK_SHOWN, nullptr, nullptr);
    EXPECT_TRUE(FieldsOn());
    EXPECT_EQ(Notes(), (std::vector<std::pair<uint32_t, uint32_t>>{{6, 1}}));
}

// Child 0 is the game's panel border over the whole page, and it takes no clicks.
TEST_F(StoreLinkTest, ThePageWearsThePanelBorder) {
    const FrameId border = Child(STORE_CHILD_BORDER);
    ASSERT_TRUE(border);
    EXPECT_TRUE(FrameHasClass(border, UiCtlPanelProc));
    FrameLayoutRun();
    const Rect2f page = FrameGetClipRect(m_link), drawn = FrameGetClipRect(border);
    EXPECT_EQ(drawn.x0, page.x0);
    EXPECT_EQ(drawn.y0, page.y0);
    EXPECT_EQ(drawn.x1, page.x1);
    EXPECT_EQ(drawn.y1, page.y1);
    // Rules out two empty rectangles, which would pass the four comparisons above.
    EXPECT_GT(page.x1 - page.x0, 0.0f);
}

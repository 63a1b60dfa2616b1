// The vote dialog on the UI test kit: which reason shows for the remembered one, what a
// reason button remembers, what submit sends, and the dialog the game view opens for a
// vote message.
#include "GmViewTestFixture.h"

#include "Engine/Frame/FrameApi.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmViewDialog.h"
#include "Kv/Ui/Game/Trade/GmVote.h"

#include <string>
#include <vector>

namespace {

struct VoteSent {
    std::u16string name;
    uintptr_t reason;
};
std::vector<VoteSent>& VotesSent() {
    static std::vector<VoteSent> sent;
    return sent;
}
void VoteRecord(const uintptr_t* values, uint32_t count) {
    if (count == 3 && values[0] == 0xbf)
        VotesSent().push_back({reinterpret_cast<const char16_t*>(values[1]), values[2]});
}

} // namespace

class GmVoteTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        VotesSent().clear();
        CharMsgTestSetSend(VoteRecord);
        m_savedReason = PrefGetValue(PREF_VALUE_VOTE);
    }
    void TearDown() override {
        if (FrameIsValid(m_vote))
            FrameDestroy(m_vote);
        PrefSetValue(PREF_VALUE_VOTE, m_savedReason);
        CharMsgTestSetSend(nullptr);
        UiKitTest::TearDown();
    }
    void OpenVote(uint32_t enableLeech, uint32_t remembered) {
        PrefSetValue(PREF_VALUE_VOTE, remembered);
        const GmVoteCreate create = {enableLeech, u"Rook"};
        m_vote = Open(GmVoteFrameProc, FRAME_STYLE_FILL_PARENT, &create);
    }
    bool Checked(int32_t button) const {
        uintptr_t checked = 0;
        FrameSendMessage(At(m_vote, {button}), CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
        return checked != 0;
    }
    // The one checked button, -1 for none or several.
    int32_t CheckedButton() const {
        int32_t found = -1;
        for (int32_t button = 0; button < int32_t(CHAR_VOTES); ++button) {
            if (Checked(button)) {
                if (found >= 0)
                    return -1;
                found = button;
            }
        }
        return found;
    }
    std::u16string Description() const {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(At(m_vote, {GM_VOTE_DESCRIPTION}), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }

    FrameId m_vote = 0;
    uint32_t m_savedReason = 0;
};

// Reasons and buttons map both ways as the table says; each remembered reason opens with
// its own button checked and its description shown.
TEST_F(GmVoteTest, RememberedReasonIsShown) {
    struct Row {
        uint32_t reason;
        int32_t button;
        uint32_t description;
    };
    const Row rows[] = {{0, 3, 77609}, {1, 1, 77611}, {2, 0, 77614},
                        {3, 5, 77616}, {4, 2, 77618}, {5, 4, 83741}};
    for (const Row& row : rows) {
        EXPECT_EQ(GmVoteReasonButton(row.reason), row.button);
        EXPECT_EQ(GmVoteButtonReason(row.button), row.reason);
        OpenVote(1, row.reason);
        EXPECT_EQ(CheckedButton(), row.button) << row.reason;
        EXPECT_EQ(Description(), std::u16string(TextEncodeId(row.description))) << row.reason;
        FrameDestroy(m_vote);
    }
}

// Without the leech reason and with it remembered, reason 2 shows and is what submit
// sends; the leech button cannot be chosen.
TEST_F(GmVoteTest, LeechOffShowsReasonTwo) {
    OpenVote(0, CHAR_VOTE_LEECH);
    EXPECT_FALSE(FrameIsEnabled(At(m_vote, {5})));
    EXPECT_TRUE(FrameHasTip(At(m_vote, {5})));
    EXPECT_EQ(CheckedButton(), 0);
    EXPECT_EQ(Description(), std::u16string(TextEncodeId(77614)));
    Notify(At(m_vote, {GM_VOTE_SUBMIT}), CTL_BTN_NOTIFY_CLICKED);
    ASSERT_EQ(VotesSent().size(), 1u);
    EXPECT_EQ(VotesSent()[0].name, u"Rook");
    EXPECT_EQ(VotesSent()[0].reason, 2u);
    EXPECT_FALSE(FrameIsValid(m_vote));

    // With the leech reason offered, the same preference shows and sends 3.
    VotesSent().clear();
    OpenVote(1, CHAR_VOTE_LEECH);
    EXPECT_TRUE(FrameIsEnabled(At(m_vote, {5})));
    EXPECT_FALSE(FrameHasTip(At(m_vote, {5})));
    EXPECT_EQ(CheckedButton(), 5);
    Notify(At(m_vote, {GM_VOTE_SUBMIT}), CTL_BTN_NOTIFY_CLICKED);
    ASSERT_EQ(VotesSent().size(), 1u);
    EXPECT_EQ(VotesSent()[0].reason, CHAR_VOTE_LEECH);
}

// A chosen reason stays in the preference after cancel and opens the next vote.
TEST_F(GmVoteTest, ChosenReasonOutlivesCancel) {
    OpenVote(1, 0);
    Notify(At(m_vote, {2}), CTL_BTN_NOTIFY_CLICKED);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 4u);
    EXPECT_EQ(CheckedButton(), 2);
    Notify(At(m_vote, {GM_VOTE_CANCEL}), CTL_BTN_NOTIFY_CLICKED);
    EXPECT_FALSE(FrameIsValid(m_vote));
    EXPECT_TRUE(VotesSent().empty());
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 4u);
    const GmVoteCreate create = {1, u"Next"};
    m_vote = Open(GmVoteFrameProc, FRAME_STYLE_FILL_PARENT, &create);
    EXPECT_EQ(CheckedButton(), 2);
    Notify(At(m_vote, {GM_VOTE_SUBMIT}), CTL_BTN_NOTIFY_CLICKED);
    ASSERT_EQ(VotesSent().size(), 1u);
    EXPECT_EQ(VotesSent()[0].name, u"Next");
    EXPECT_EQ(VotesSent()[0].reason, 4u);
}

// A stored reason past the six (the preference keeps any value) shows and sends reason 2.
TEST_F(GmVoteTest, StoredReasonPastTheTable) {
    for (uint32_t stored : {6u, 7u, 0xFFFFFFFFu}) {
        VotesSent().clear();
        OpenVote(1, stored);
        EXPECT_EQ(CheckedButton(), 0) << stored;
        Notify(At(m_vote, {GM_VOTE_SUBMIT}), CTL_BTN_NOTIFY_CLICKED);
        ASSERT_EQ(VotesSent().size(), 1u);
        EXPECT_EQ(VotesSent()[0].reason, 2u);
    }
}

class GmViewVoteTest : public GmViewTestBase {};

// The vote message opens the view's "Vote" dialog with its data; one without a name is
// logged and opens nothing.
TEST_F(GmViewVoteTest, VoteMessageOpensTheDialog) {
    CharMsgTestSetSend(VoteRecord);
    VotesSent().clear();
    const uint32_t saved = PrefGetValue(PREF_VALUE_VOTE);
    PrefSetValue(PREF_VALUE_VOTE, CHAR_VOTE_LEECH);
    View();
    const CharCliNotice6DMsg nameless = {0, nullptr};
    FrameBroadcast(UI_MSG_NOTICE_6D, &nameless, nullptr);
    EXPECT_FALSE(GmViewDialogGetFrame(m_view, GM_DIALOG_VOTE));
    const CharCliNotice6DMsg vote = {0, u"Rook"};
    FrameBroadcast(UI_MSG_NOTICE_6D, &vote, nullptr);
    const FrameId dialog = GmViewDialogGetFrame(m_view, GM_DIALOG_VOTE);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, 5)));
    Notify(FrameGetChild(dialog, GM_VOTE_SUBMIT), CTL_BTN_NOTIFY_CLICKED);
    ASSERT_EQ(VotesSent().size(), 1u);
    EXPECT_EQ(VotesSent()[0].name, u"Rook");
    EXPECT_EQ(VotesSent()[0].reason, 2u);
    CharMsgTestSetSend(nullptr);
    PrefSetValue(PREF_VALUE_VOTE, saved);
}

// The gold and stack amount dialogs on the UI test kit: what enables Ok, what Max does,
// what the parent is told, the typed and spun counts against a stack that changes, and
// when they close by themselves.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Engine/Frame/FrameApi.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/Trade/GmSplit.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t SPLIT_ITEM = 40, SPLIT_OTHER = 41;

struct SplitNote {
    uint32_t notifyId;
    std::vector<uint32_t> words;
};
std::vector<SplitNote>& SplitNotes() {
    static std::vector<SplitNote> notes;
    return notes;
}
uint32_t& SplitNoteWords() {
    static uint32_t words = 1;
    return words;
}
// The opener: keeps what its dialog tells it.
int SplitParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto note = static_cast<const FrameNotifyMsg*>(param);
    // The frame system's own notices (children made and gone) are not the dialog's.
    if (hdr->msgId == FRAME_MSG_NOTIFY && note->notifyId >= FRAME_NOTIFY_EX) {
        SplitNote kept = {note->notifyId, {}};
        auto words = static_cast<const uint32_t*>(note->data);
        for (uint32_t i = 0; words && i < SplitNoteWords(); ++i)
            kept.words.push_back(words[i]);
        SplitNotes().push_back(kept);
    }
    return FrameDefProc(hdr, param, result);
}

uint32_t& SplitGoldValue() {
    static uint32_t value = 0;
    return value;
}
// The gold edit answers its value.
int SplitGoldEditAnswer(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == GM_GOLD_EDIT_MSG_GET_VALUE && result)
        *static_cast<uint32_t*>(result) = SplitGoldValue();
    return FrameDefProc(hdr, param, result);
}

std::vector<std::u16string>& SplitLabels() {
    static std::vector<std::u16string> labels;
    return labels;
}
int SplitLabelRecorder(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CTL_BTN_MSG_SET_CODED_TEXT && param) {
        std::u16string text;
        for (auto p = static_cast<const char16_t*>(param); *p; ++p)
            text += *p;
        SplitLabels().push_back(text);
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class GmSplitTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        ItemCliTestReset();
        SplitNotes().clear();
        SplitLabels().clear();
        SplitGoldValue() = 0;
        m_opener = FrameCreate(m_parent, 0, 0, SplitParentProc, nullptr, nullptr);
    }
    void TearDown() override {
        FrameDestroy(m_opener);
        ItemCliTestReset();
        GmStandInTestReset();
        UiKitTest::TearDown();
    }

    FrameId OpenGold(uint32_t style = 0) {
        SplitNoteWords() = 1;
        const GmGoldSplitCreate create = {TextEncodeId(809), TextEncodeId(808)};
        m_dialog = FrameCreate(m_opener, style, 107, GmGoldSplitFrameProc, &create, nullptr);
        if (FrameIsValid(m_dialog))
            FrameAddClass(At(m_dialog, {GM_GOLD_SPLIT_EDIT}), SplitGoldEditAnswer, uint32_t(0));
        return m_dialog;
    }
    FrameId OpenStack(uint32_t quantity, uint32_t item = SPLIT_ITEM) {
        SplitNoteWords() = 2;
        ItemCliTestAdd(item, 2, quantity);
        const GmItemSplitCreate create = {item, TextEncodeId(806), TextEncodeId(807)};
        m_dialog = FrameCreate(m_opener, 0, 0, GmItemSplitFrameProc, &create, nullptr);
        if (FrameIsValid(m_dialog))
            FrameAddClass(At(m_dialog, {GM_ITEM_SPLIT_MAX}), SplitLabelRecorder, uint32_t(0));
        return m_dialog;
    }
    FrameId Part(int32_t code) const { return At(m_dialog, {code}); }
    void EditNote(uint32_t notifyId, uint32_t value) {
        Notify(Part(GM_GOLD_SPLIT_EDIT), notifyId, &value);
    }
    std::u16string Typed() const {
        char16_t text[16] = {};
        CtlEditGetText(Part(GM_ITEM_SPLIT_EDIT), 16, text);
        return text;
    }
    void TypeText(const char16_t* text) {
        CtlEditSetText(Part(GM_ITEM_SPLIT_EDIT), text);
        Notify(Part(GM_ITEM_SPLIT_EDIT), CTL_EDIT_NOTIFY_CHANGED);
    }
    void Spin(uint32_t notifyId) { Notify(Part(GM_ITEM_SPLIT_SPINNER), notifyId); }
    bool OkEnabled(int32_t code) const { return FrameIsEnabled(Part(code)); }
    static std::u16string WithNumber(uint32_t textId, uint32_t number) {
        const TextParam params[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, number),
                                    TEXT_PARAM_END};
        TextWordArray words;
        return TextEncodeIdParamsTo(&words, textId, params);
    }

    FrameId m_opener = 0;
    FrameId m_dialog = 0;
};

// Ok waits for a non-zero amount and reports the edit's value to the opener; Max fills
// the edit's maximum and enables Ok at once.
TEST_F(GmSplitTest, GoldOkNeedsAnAmount) {
    OpenGold();
    ASSERT_TRUE(FrameIsValid(m_dialog));
    EXPECT_TRUE(FrameHasKeyFocus(Part(GM_GOLD_SPLIT_EDIT)));
    EXPECT_FALSE(OkEnabled(GM_GOLD_SPLIT_OK));
    EditNote(GM_GOLD_EDIT_NOTIFY_VALUE, 12);
    EXPECT_TRUE(OkEnabled(GM_GOLD_SPLIT_OK));
    EditNote(GM_GOLD_EDIT_NOTIFY_VALUE, 0);
    EXPECT_FALSE(OkEnabled(GM_GOLD_SPLIT_OK));

    Notify(Part(GM_GOLD_SPLIT_MAX), CTL_BTN_NOTIFY_CLICKED);
    EXPECT_EQ(GmStandInGetCount(Part(GM_GOLD_SPLIT_EDIT), GM_GOLD_EDIT_MSG_SET_MAXIMUM), 1u);
    EXPECT_TRUE(OkEnabled(GM_GOLD_SPLIT_OK));
    EXPECT_TRUE(SplitNotes().empty());

    SplitGoldValue() = 5000;
    Notify(Part(GM_GOLD_SPLIT_OK), CTL_BTN_NOTIFY_CLICKED);
    ASSERT_EQ(SplitNotes().size(), 1u);
    EXPECT_EQ(SplitNotes()[0].notifyId, GM_SPLIT_NOTIFY_DONE);
    EXPECT_EQ(SplitNotes()[0].words, std::vector<uint32_t>{5000});
    EXPECT_FALSE(FrameIsValid(m_dialog));
}

// The Max label names the edit's maximum as money; the dialog's style picks whose gold
// the edit counts (deposit first).
TEST_F(GmSplitTest, GoldMaxLabelAndEditKind) {
    OpenGold();
    FrameAddClass(Part(GM_GOLD_SPLIT_MAX), SplitLabelRecorder, uint32_t(0));
    EditNote(GM_GOLD_EDIT_NOTIFY_MAXIMUM, 1234);
    const TextParam params[] = {
        TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, ItemCliFormatMoney(1234, 1)),
        TEXT_PARAM_END};
    TextWordArray words;
    EXPECT_EQ(SplitLabels(), std::vector<std::u16string>{TextEncodeIdParamsTo(&words, 963, params)});
    FrameDestroy(m_dialog);

    struct Kind {
        uint32_t dialogStyle, editBit;
    };
    for (const Kind& kind : {Kind{0, GM_GOLD_SPLIT_STYLE_CARRIED},
                             Kind{GM_GOLD_SPLIT_STYLE_DEPOSIT, GM_GOLD_SPLIT_STYLE_DEPOSIT},
                             Kind{GM_GOLD_SPLIT_STYLE_WITHDRAW, GM_GOLD_SPLIT_STYLE_WITHDRAW},
                             Kind{GM_GOLD_SPLIT_STYLE_DEPOSIT | GM_GOLD_SPLIT_STYLE_WITHDRAW,
                                  GM_GOLD_SPLIT_STYLE_DEPOSIT}}) {
        OpenGold(kind.dialogStyle);
        const uint32_t style = FrameGetStyle(Part(GM_GOLD_SPLIT_EDIT));
        const uint32_t bits = GM_GOLD_SPLIT_STYLE_DEPOSIT | GM_GOLD_SPLIT_STYLE_WITHDRAW |
                              GM_GOLD_SPLIT_STYLE_CARRIED;
        EXPECT_EQ(style & bits, kind.editBit) << kind.dialogStyle;
        FrameDestroy(m_dialog);
    }
}

// Cancel, or a maximum below the edit's minimum, closes without a word to the opener.
TEST_F(GmSplitTest, GoldClosesWithoutNotifying) {
    OpenGold();
    EditNote(GM_GOLD_EDIT_NOTIFY_VALUE, 3);
    EditNote(GM_GOLD_EDIT_NOTIFY_BELOW_MINIMUM, 0);
    EXPECT_FALSE(FrameIsValid(m_dialog));
    OpenGold();
    Notify(Part(GM_GOLD_SPLIT_CANCEL), CTL_BTN_NOTIFY_CLICKED);
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_TRUE(SplitNotes().empty());
}

// A stack of 5: the count starts at 1, the spinner steps 1..5 and stops at both ends.
TEST_F(GmSplitTest, StackSpinnerStopsAtBothEnds) {
    OpenStack(5);
    ASSERT_TRUE(FrameIsValid(m_dialog));
    EXPECT_EQ(Typed(), u"1");
    EXPECT_TRUE(OkEnabled(GM_ITEM_SPLIT_OK));
    EXPECT_TRUE(FrameHasKeyFocus(Part(GM_ITEM_SPLIT_EDIT)));
    Spin(6);
    EXPECT_EQ(Typed(), u"1");
    for (const char16_t* expected : {u"2", u"3", u"4", u"5", u"5", u"5"}) {
        Spin(7);
        EXPECT_EQ(Typed(), expected);
    }
    for (const char16_t* expected : {u"4", u"3", u"2", u"1", u"1"}) {
        Spin(6);
        EXPECT_EQ(Typed(), expected);
    }
}

// Typed text is read with an automatic base; above the maximum the count stays; text that
// reads as 0 empties the edit and disables Ok.
TEST_F(GmSplitTest, StackTypedCount) {
    OpenStack(12);
    struct Step {
        const char16_t* typed;
        const char16_t* shown;
        bool ok;
    };
    // The edit is numeric: it keeps only the digits ("0x3" arrives as "03").
    const Step steps[] = {
        {u"0x3", u"3", true},    {u"12", u"12", true}, {u"13", u"12", true},
        {u"010", u"8", true},    {u"014", u"12", true}, {u"015", u"12", true},
        {u"abc", u"", false},    {u"", u"", false},     {u"0", u"", false},
        {u"7", u"7", true},      {u"9999999", u"7", true},
    };
    for (const Step& step : steps) {
        TypeText(step.typed);
        EXPECT_EQ(Typed(), step.shown) << UiKitNarrow(step.typed);
        EXPECT_EQ(OkEnabled(GM_ITEM_SPLIT_OK), step.ok) << UiKitNarrow(step.typed);
    }
    // Max fills the maximum and gives the edit the focus; Ok reports {item, count}.
    FrameSetKeyFocus(Part(GM_ITEM_SPLIT_OK));
    Notify(Part(GM_ITEM_SPLIT_MAX), CTL_BTN_NOTIFY_CLICKED);
    EXPECT_EQ(Typed(), u"12");
    EXPECT_TRUE(FrameHasKeyFocus(Part(GM_ITEM_SPLIT_EDIT)));
    Spin(6);
    Notify(Part(GM_ITEM_SPLIT_OK), CTL_BTN_NOTIFY_CLICKED);
    ASSERT_EQ(SplitNotes().size(), 1u);
    EXPECT_EQ(SplitNotes()[0].notifyId, GM_SPLIT_NOTIFY_DONE);
    EXPECT_EQ(SplitNotes()[0].words, (std::vector<uint32_t>{SPLIT_ITEM, 11}));
    EXPECT_FALSE(FrameIsValid(m_dialog));
}

// The stack changes under the open dialog: a shrink lowers the count and relabels Max, a
// change of another item does nothing, and the item's removal closes the dialog.
TEST_F(GmSplitTest, StackFollowsItsItem) {
    ItemCliTestAdd(SPLIT_OTHER, 2, 3);
    OpenStack(10);
    TypeText(u"8");
    ItemCliTestAdd(SPLIT_ITEM, 2, 6);
    uint32_t other = SPLIT_OTHER;
    FrameBroadcast(UI_MSG_ITEM_CHANGE, &other, nullptr);
    EXPECT_EQ(Typed(), u"8");
    EXPECT_TRUE(SplitLabels().empty());
    uint32_t item = SPLIT_ITEM;
    FrameBroadcast(UI_MSG_ITEM_CHANGE, &item, nullptr);
    EXPECT_EQ(Typed(), u"6");
    EXPECT_EQ(SplitLabels(), std::vector<std::u16string>{WithNumber(962, 6)});
    // Unchanged quantity: no relabel.
    FrameBroadcast(UI_MSG_ITEM_CHANGE, &item, nullptr);
    EXPECT_EQ(SplitLabels().size(), 1u);
    // Growth keeps the count.
    ItemCliTestAdd(SPLIT_ITEM, 2, 9);
    FrameBroadcast(UI_MSG_ITEM_CHANGE, &item, nullptr);
    EXPECT_EQ(Typed(), u"6");

    const uint32_t otherGone[4] = {7, SPLIT_OTHER, 0, 1};
    FrameBroadcast(UI_MSG_ITEM_REMOVE, otherGone, nullptr);
    EXPECT_TRUE(FrameIsValid(m_dialog));
    const uint32_t gone[4] = {7, SPLIT_ITEM, 0, 1};
    FrameBroadcast(UI_MSG_ITEM_REMOVE, gone, nullptr);
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_TRUE(SplitNotes().empty());
}

// The opener keeps an inventory slot with the dialog.
TEST_F(GmSplitTest, StackKeepsTheSlot) {
    OpenStack(4);
    const GmItemSplitSlot slot = {3, 17};
    FrameSendMessage(m_dialog, GM_ITEM_SPLIT_MSG_SET_SLOT, &slot, nullptr);
    GmItemSplitSlot read = {};
    FrameSendMessage(m_dialog, GM_ITEM_SPLIT_MSG_GET_SLOT, nullptr, &read);
    EXPECT_EQ(read.word1, 3u);
    EXPECT_EQ(read.word2, 17u);
    Notify(Part(GM_ITEM_SPLIT_CANCEL), CTL_BTN_NOTIFY_CLICKED);
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_TRUE(SplitNotes().empty());
}

// A stack that shrank to one (or went) before the dialog was made closes it at once
// instead of failing; two is the smallest stack it opens for.
TEST_F(GmSplitTest, StackOfOneClosesAtCreation) {
    OpenStack(1);
    ASSERT_TRUE(FrameIsValid(m_dialog));
    EXPECT_FALSE(FrameIsEnabled(m_dialog));
    Notify(Part(GM_ITEM_SPLIT_OK), CTL_BTN_NOTIFY_CLICKED);
    Turn();
    EXPECT_FALSE(FrameIsValid(m_dialog));
    // An id the item client does not know reads as quantity 0.
    const GmItemSplitCreate create = {SPLIT_OTHER + 5, TextEncodeId(806), TextEncodeId(807)};
    m_dialog = FrameCreate(m_opener, 0, 0, GmItemSplitFrameProc, &create, nullptr);
    Turn();
    EXPECT_FALSE(FrameIsValid(m_dialog));
    OpenStack(2);
    ASSERT_TRUE(FrameIsValid(m_dialog));
    Spin(7);
    Spin(7);
    EXPECT_EQ(Typed(), u"2");
    EXPECT_TRUE(SplitNotes().empty());
}

/*
 * Runs an edit box with a completion list against a small string file and checks which candidates
 * appear, what text the box takes and where the list sits. Candidates go in as coded string ids;
 * their texts are read after the string file has delivered. Keys, characters and clicks are sent
 * straight to a frame's classes, and the results are read back from the box's text and its list
 * child. The skin in between can record and replace the list settings that the box asks for.
 */
#include "CtlRangeTest.h"
#include "CtlStringFileTest.h"

#include "Base/Os/OsInput.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace CtlEditAutoComplete;

namespace {

// tests/Engine/Controls/data/autocomplete.txt: 0 "Alpha", 1 "alpine", 2 "Beta", 3 "a",
// 4 "b", 5 "c".
enum : uint32_t { AC_ALPHA, AC_ALPINE, AC_BETA, AC_A, AC_B, AC_C };

// The record as the skin received it, kept so that a test can check the box's defaults even when
// the skin answers with its own.
CtlEditAutoCompleteList s_autoSeen;
CtlEditAutoCompleteList s_autoAnswer;
bool s_autoAnswerSet = false;
// Serves as the frame's own procedure and names CtlEditAutoCompleteProc as its base on the class
// query. For the list request, result is both input and output: it arrives with the defaults
// filled in, and whatever it holds on return is used.
int AutoTestSkin(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlEditAutoCompleteProc;
    if (hdr->msgId == CTL_EDIT_AUTOCOMPLETE_MSG_GET_LIST) {
        auto list = static_cast<CtlEditAutoCompleteList*>(result);
        // Copied before the answer overwrites it; the other way round, s_autoSeen would hold the
        // test's own numbers.
        s_autoSeen = *list;
        if (s_autoAnswerSet)
            *list = s_autoAnswer;
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class CtlEditAutoCompleteTest : public CtlRangeTest {
protected:
    // The answer flag is a global that outlives a test, so it is reset here. s_autoAnswer may stay
    // stale, since it is read only while the flag is set.
    void SetUp() override {
        CtlRangeTest::SetUp();
        ASSERT_TRUE(m_file.Install("tests/Engine/Controls/data/autocomplete.bin", true));
        s_autoAnswerSet = false;
    }
    // The order matters: the string context ends first, the frames go down with the base fixture,
    // and the file is uninstalled last, so it is still there during the base teardown.
    void TearDown() override {
        m_file.EndContext();
        CtlRangeTest::TearDown();
        m_file.Uninstall();
    }
    // The default y of 300 leaves room for a list under the box. A test that wants the list above
    // passes a small y instead.
    FrameId Box(uint32_t style, Coord2f at = {100, 300}) {
        FrameId id = FrameCreate(m_parent, style, 0, AutoTestSkin, nullptr, nullptr);
        FrameSetRect(id, at, {200, 24});
        Update();
        return id;
    }
    // Packs the candidates back to back in one array, each ended by its own zero. With
    // emptyBetween, two ids become code, 0, 0, code, 0, 0, so an empty entry follows each
    // candidate. No ids at all sends an empty array.
    static void SetCandidates(FrameId box, const std::vector<uint32_t>& ids, bool emptyBetween = false) {
        TArray<char16_t> all;
        for (uint32_t id : ids) {
            const char16_t* coded = TextEncodeId(id);
            // The + 1 copies the terminator, which is what separates one entry from the next.
            all.Add(coded, StrLen(coded) + 1);
            if (emptyBetween)
                all.Add(u'\0');
        }
        FrameSendMessage(box, CTL_EDIT_AUTOCOMPLETE_MSG_SET_CANDIDATES, &all, nullptr);
    }
    // Gives 0 while the list is closed, which the tests use as the check for open or closed.
    static FrameId List(FrameId box) { return FrameGetChild(box, CHILD_CANDIDATE_LIST); }
    static std::u16string ItemText(FrameId item) {
        TArray<char16_t> text;
        CtlTextSelectableGetText(item, &text);
        return text.Ptr();
    }
    // The list's items in order: code -> decoded text, "*" marking the hidden ones.
    static std::vector<std::pair<int32_t, std::u16string>> Items(FrameId box) {
        std::vector<std::pair<int32_t, std::u16string>> items;
        // Needs an open list. The items are children of the list's page, not of the list itself.
        FrameId page = CtlViewGetPageFrame(List(box));
        for (FrameId item = FrameGetRelative(page, FRAME_RELATION_FIRST, 0); item;
             item = FrameGetRelative(page, FRAME_RELATION_NEXT, item))
            items.emplace_back(FrameGetChildCode(item), (FrameIsShown(item) ? u"" : u"*") + ItemText(item));
        return items;
    }
    // Works on the "*" mark that Items puts in front, so a candidate whose own text began with an
    // asterisk would be dropped as hidden. None in the data file does.
    static std::vector<std::u16string> Shown(FrameId box) {
        std::vector<std::u16string> shown;
        for (auto& [code, text] : Items(box)) {
            if (text.empty() || text[0] != u'*')
                shown.push_back(text);
        }
        return shown;
    }
    // Needed between setting candidates and comparing their texts; Update then lets the box work
    // with the delivered strings.
    void Deliver() {
        m_file.Deliver();
        Update();
    }
    // Sends one message per UTF-16 unit and updates once at the end, so a test that needs the
    // state between two letters calls it once per letter.
    static void Type(FrameId id, const std::u16string& text) {
        for (char16_t c : text) {
            FrameCharMsg msg{c, 0, 0};
            FrameMsgSendToClasses(F(id), FRAME_MSG_CHAR, &msg, nullptr);
        }
        Update();
    }
    static void Key(FrameId id, uint32_t key) {
        FrameKeyMsg msg{key, 0, 0};
        FrameMsgSendToClasses(F(id), FRAME_MSG_KEY_DOWN, &msg, nullptr);
        Update();
    }
    static std::u16string Text(FrameId id) {
        char16_t buffer[256];
        CtlEditGetText(id, 256, buffer);
        return buffer;
    }
    // Item codes start at 0, so -1 is free to mean no selection.
    static int32_t Selected(FrameId box) {
        int32_t code = -1;
        return CtlFrameListGetSelection(List(box), &code) ? code : -1;
    }

    CtlStringFile m_file;
};

// Codes count upward for as long as the box lives. a and b get 0 and 1, c gets 2, and a, once
// dropped, returns as 3 and not as 0. The order follows the text and not the code, hence 3, 1, 2
// for a, b, c.
TEST_F(CtlEditAutoCompleteTest, CandidateIdsAreNeverReused) {
    FrameId box = Box(CTL_EDIT_STYLE_LIST_ON_FOCUS);
    SetCandidates(box, {AC_A, AC_B});
    FrameSetKeyFocus(box);
    Deliver();
    ASSERT_TRUE(List(box));
    // Compared with the whole mask, because a plain true test would pass with a single one of its
    // bits set.
    EXPECT_TRUE(FrameTestStyles(List(box), LIST_STYLE) == LIST_STYLE);
    EXPECT_EQ(FrameGetLayer(List(box)), -1);
    EXPECT_EQ(Items(box), (std::vector<std::pair<int32_t, std::u16string>>{{0, u"a"}, {1, u"b"}}));
    // b keeps its item and id; a goes; c comes with a new id, into its sorted place.
    SetCandidates(box, {AC_B, AC_C});
    Deliver();
    EXPECT_EQ(Items(box), (std::vector<std::pair<int32_t, std::u16string>>{{1, u"b"}, {2, u"c"}}));
    SetCandidates(box, {AC_A, AC_B, AC_C});
    Deliver();
    EXPECT_EQ(Items(box), (std::vector<std::pair<int32_t, std::u16string>>{{3, u"a"}, {1, u"b"}, {2, u"c"}}));
    // Twice in one set is one item; empty entries are skipped; an empty set empties the list.
    SetCandidates(box, {AC_C, AC_C}, true);
    Deliver();
    EXPECT_EQ(Items(box), (std::vector<std::pair<int32_t, std::u16string>>{{2, u"c"}}));
    SetCandidates(box, {});
    EXPECT_TRUE(Items(box).empty());
    // A last entry without its terminator ends with the array.
    TArray<char16_t> cut;
    const char16_t* coded = TextEncodeId(AC_B);
    // Without the + 1 of SetCandidates, the array ends right after the last coded unit. b was
    // dropped by the empty set, so it comes back with the new code 4.
    cut.Add(coded, StrLen(coded));
    FrameSendMessage(box, CTL_EDIT_AUTOCOMPLETE_MSG_SET_CANDIDATES, &cut, nullptr);
    Deliver();
    EXPECT_EQ(Items(box), (std::vector<std::pair<int32_t, std::u16string>>{{4, u"b"}}));
    // The set lives with the list closed too.
    FrameSetKeyFocus(0);
    EXPECT_FALSE(List(box));
    // Sent while no list exists. On reopening, b still has 4 and c, dropped earlier, gets 5, so
    // the codes belong to the box and not to the list frame.
    SetCandidates(box, {AC_B, AC_C});
    FrameSetKeyFocus(box);
    Deliver();
    EXPECT_EQ(Items(box), (std::vector<std::pair<int32_t, std::u16string>>{{4, u"b"}, {5, u"c"}}));
}

TEST_F(CtlEditAutoCompleteTest, TypingShowsMatchesAndCompletes) {
    FrameId box = Box(0);
    SetCandidates(box, {AC_ALPHA, AC_ALPINE, AC_BETA});
    FrameSetKeyFocus(box);
    EXPECT_FALSE(List(box)) << "no list for an empty text without the style";
    Type(box, u"a");
    ASSERT_TRUE(List(box));
    Deliver();
    EXPECT_EQ(Shown(box), (std::vector<std::u16string>{u"Alpha", u"alpine"}));
    // Matching ignores case: "al" fits both, and the first shown item fills in the rest, which
    // also turns the typed "al" into the candidate's "Al".
    Type(box, u"l");
    EXPECT_EQ(Shown(box), (std::vector<std::u16string>{u"Alpha", u"alpine"}));
    EXPECT_EQ(Text(box), u"Alpha");
    // The completed tail is selected: typing replaces it.
    Type(box, u"p");
    EXPECT_EQ(Text(box), u"Alpha");
    // The selected tail "ha" gives way to the i. Only alpine begins with "alpi", so the text takes
    // that spelling.
    Type(box, u"i");
    EXPECT_EQ(Text(box), u"alpine");
    // Backspace takes the tail and completes nothing.
    Key(box, KEY_BACKSPACE);
    EXPECT_EQ(Text(box), u"alpi");
    EXPECT_EQ(Shown(box), (std::vector<std::u16string>{u"alpine"}));
    Key(box, KEY_BACKSPACE);
    EXPECT_EQ(Text(box), u"alp");
    EXPECT_EQ(Shown(box), (std::vector<std::u16string>{u"Alpha", u"alpine"}));
    // A text nothing begins with: no item shown, nothing completed.
    Type(box, u"x");
    EXPECT_EQ(Text(box), u"alpx");
    EXPECT_TRUE(Shown(box).empty());
    // Emptied without the style: the list closes.
    for (int i = 0; i < 4; ++i)
        Key(box, KEY_BACKSPACE);
    EXPECT_EQ(Text(box), u"");
    EXPECT_FALSE(List(box));
    // Without the focus nothing opens.
    FrameSetKeyFocus(0);
    // Setting the text and reporting the change by hand leaves the missing focus as the reason for
    // no list, since "b" would match Beta.
    CtlEditSetText(box, u"b");
    FrameNotifyParent(box, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    EXPECT_FALSE(List(box));
}

// The walk is a ring of three stops: the typed "a", Alpha and alpine. Down passes through them in
// that order and Up in reverse, and the typed text is the stop where nothing is selected.
TEST_F(CtlEditAutoCompleteTest, UpAndDownWalkTheShownItems) {
    FrameId box = Box(0);
    SetCandidates(box, {AC_ALPHA, AC_ALPINE, AC_BETA});
    FrameSetKeyFocus(box);
    Key(box, KEY_DOWN);
    EXPECT_EQ(Text(box), u"") << "no list: nothing";
    Type(box, u"a");
    Deliver();
    Key(box, KEY_DOWN);
    EXPECT_EQ(Text(box), u"Alpha");
    EXPECT_EQ(Selected(box), int32_t(AC_ALPHA));
    Key(box, KEY_DOWN);
    EXPECT_EQ(Text(box), u"alpine");
    // Past the last shown item (Beta is hidden): the typed text comes back.
    Key(box, KEY_DOWN);
    EXPECT_EQ(Text(box), u"a");
    EXPECT_EQ(Selected(box), -1);
    // From the typed text, Up enters the ring at its far end, the last shown item.
    Key(box, KEY_UP);
    EXPECT_EQ(Text(box), u"alpine");
    Key(box, KEY_UP);
    Key(box, KEY_UP);
    EXPECT_EQ(Text(box), u"a");
    EXPECT_EQ(Selected(box), -1);
    // Up and Down never reach the edit box (which would move its cursor).
    Key(box, KEY_UP);
    EXPECT_EQ(Text(box), u"alpine");
}

TEST_F(CtlEditAutoCompleteTest, AClickTakesTheItemAndClosesTheList) {
    FrameId box = Box(0);
    SetCandidates(box, {AC_ALPHA, AC_ALPINE, AC_BETA});
    FrameSetKeyFocus(box);
    Type(box, u"b");
    Deliver();
    ASSERT_EQ(Shown(box), (std::vector<std::u16string>{u"Beta"}));
    // The child code equals the enum value here because a fresh box numbers its first set from 0
    // in the order given.
    FrameId item = FrameGetChild(CtlViewGetPageFrame(List(box)), AC_BETA);
    FrameMouseMsg press{0, 0, 5, 5, 1, 1, 0};
    FrameMsgSendToClasses(F(item), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    FrameMouseMsg release{0, 0, 5, 5, 1, 0, 0};
    FrameMsgSendToClasses(F(item), FRAME_MSG_MOUSE_UP, &release, nullptr);
    Update();
    EXPECT_EQ(Text(box), u"Beta");
    EXPECT_FALSE(List(box));
    // The whole text selected: typing replaces it.
    Type(box, u"z");
    EXPECT_EQ(Text(box), u"z");
}

TEST_F(CtlEditAutoCompleteTest, TheListOnFocusAndItsPlace) {
    FrameId box = Box(CTL_EDIT_STYLE_LIST_ON_FOCUS);
    SetCandidates(box, {AC_ALPHA, AC_ALPINE, AC_BETA});
    FrameSetKeyFocus(box);
    Deliver();
    ASSERT_TRUE(List(box));
    EXPECT_EQ(Shown(box).size(), 3u);
    EXPECT_EQ(s_autoSeen.itemProc, CtlTextSelectableProc);
    EXPECT_EQ(s_autoSeen.listProc, CtlViewProc);
    // In the order of the record's numbers; the maximum height is the only default that is not 0.
    const float defaults[] = {s_autoSeen.xOffset, s_autoSeen.widthAdjust, s_autoSeen.offsetAbove,
                              s_autoSeen.offsetBelow, s_autoSeen.maxHeight};
    EXPECT_EQ(std::vector<float>(defaults, defaults + 5), (std::vector<float>{0, 0, 0, 0, 100}));
    // Below the box, as wide as it.
    Coord2f pos, size;
    FrameInsets insets = FrameGetInsets(box);
    FrameGetClientGeometry(List(box), &pos, &size, nullptr, nullptr);
    // Positions are relative to the box's client area and y grows upward. The list's top edge
    // therefore meets the outer bottom edge of the box, one inset below the client's 0.
    EXPECT_EQ(pos.y + size.y, -insets.bottom);
    EXPECT_EQ(pos.x, -insets.left);
    EXPECT_EQ(size.x, 200 - insets.left - insets.right);
    EXPECT_GT(size.y, 0.0f);
    EXPECT_LE(size.y, 100.0f);
    // Typing a letter and taking it back leaves it open.
    Type(box, u"z");
    Key(box, KEY_BACKSPACE);
    EXPECT_TRUE(List(box));
    EXPECT_EQ(Shown(box).size(), 3u);
    FrameSetKeyFocus(0);
    EXPECT_FALSE(List(box));

    // Near the bottom of the screen: above the box, with the offsets of a skin.
    s_autoAnswerSet = true;
    s_autoAnswer = {CtlTextSelectableProc, CtlViewProc, 5, 10, 3, 0, 50};
    // With 20 units under it, this box has too little room for the list below.
    FrameId low = Box(CTL_EDIT_STYLE_LIST_ON_FOCUS, {100, 20});
    SetCandidates(low, {AC_ALPHA, AC_ALPINE, AC_BETA});
    FrameSetKeyFocus(low);
    Deliver();
    ASSERT_TRUE(List(low));
    FrameGetClientGeometry(List(low), &pos, &size, nullptr, nullptr);
    // The list's bottom edge sits at the outer bottom plus the client height, 24 less both insets,
    // plus the skin's offset of 3. The insets measured on the first box serve here too, as both
    // have the same style and size.
    EXPECT_EQ(pos.y, -insets.bottom + (24 - insets.bottom - insets.top) + 3);
    EXPECT_EQ(pos.x, -insets.left + 5);
    // The x offset of 5 is taken off the width before the adjustment of 10 is added, so the list
    // ends up 5 wider than the default.
    EXPECT_EQ(size.x, 200 - insets.left - insets.right - 5 + 10);
    EXPECT_LE(size.y, 50.0f);
}

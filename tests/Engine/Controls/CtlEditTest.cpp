/*
 * Tests the edit box from its plain rules up to its painting. The rule tests call free functions
 * without a frame, while the fixtures build real boxes and send messages straight to their
 * classes. Clipboard, input method and caps lock go through a table of procedures that record into
 * globals or answer from them, and notifications are gathered and read with Taken. Text and
 * selection can be read right after a message, but scroll, models and paint requests need an
 * Update first.
 */
#include "CtlRangeTest.h"

#include "Engine/Controls/CtlEdit.h"
#include "Base/Os/OsInput.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Gr/GrDdi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

std::u16string g_editClip;
// The first number is the kind of call: 0 for text, 1 for selection, 2 for the rectangle. The
// order of the calls is part of what the tests check.
std::vector<std::vector<uint32_t>> g_editImeCalls; // {kind, args...}
bool g_editCaps = false;

bool g_editClipOverfills = false; // a source that gives more than it was asked for
// maxChars counts the terminator and 0 means no limit. Asked for 10 with 20 characters held, it
// adds 9 and the zero. With the overfill flag the limit is ignored, which shows whether the box
// itself holds to its room.
uint32_t EditTestClipGet(uint32_t maxChars, TArray<char16_t>* text) {
    uint32_t n = uint32_t(std::min<size_t>(g_editClip.size(), maxChars && !g_editClipOverfills ? maxChars - 1 : SIZE_MAX));
    text->Add(g_editClip.data(), n);
    text->Add(u'\0');
    return text->Count();
}
void EditTestClipSet(const char16_t* text) {
    g_editClip = text;
}
// Keeps the count alone, which includes the terminator.
void EditTestImeText(const char16_t*, uint32_t count) {
    g_editImeCalls.push_back({0, count});
}
void EditTestImeSel(uint32_t a, uint32_t b, uint32_t c) {
    g_editImeCalls.push_back({1, a, b, c});
}
// Negative coordinates survive as wrapped unsigned values; readers cast them back to int before
// comparing.
void EditTestImeRect(int l, int t, int r, int b) {
    g_editImeCalls.push_back({2, uint32_t(l), uint32_t(t), uint32_t(r), uint32_t(b)});
}
bool EditTestCaps() {
    return g_editCaps;
}

// Destroys the box when it reports a change.
bool g_editDestroyOnChange = false;

} // namespace

class CtlEditTest : public CtlRangeTest {
protected:
    // These globals outlive a test, so leftovers would show up in the next one. The procedures go
    // in before any box exists.
    void SetUp() override {
        CtlRangeTest::SetUp();
        g_editClip.clear();
        g_editImeCalls.clear();
        g_editCaps = false;
        g_editDestroyOnChange = false;
        CtlEditOsProcs procs{EditTestClipGet, EditTestClipSet, EditTestImeText,
                             EditTestImeSel,  EditTestImeRect, EditTestCaps};
        CtlEditTestSetOsProcs(&procs);
    }
    // The hook goes first, so that nothing reported while the base fixture tears its frames down
    // can still run a test's lambda.
    void TearDown() override {
        g_ctlRangeOnNotify = nullptr;
        CtlEditTestSetOsProcs(nullptr);
        CtlEditEnableOnScreenKeyboard(false);
        CtlRangeTest::TearDown();
    }
    FrameId Edit(uint32_t style, Coord2f size = {300, 24}) {
        return Make(CtlEditProc, style, size);
    }
    // Does not call Update, so a test decides itself when layout and painting happen.
    static void Type(FrameId id, const std::u16string& text) {
        for (char16_t c : text) {
            FrameCharMsg msg{c, 0, 0};
            FrameMsgSendToClasses(F(id), FRAME_MSG_CHAR, &msg, nullptr);
        }
    }
    // Letters are given as offsets from KEY_A: + 2 is C, + 21 is V and + 23 is X, which with Ctrl
    // make copy, paste and cut.
    static void Key(FrameId id, uint32_t key, uint32_t modifiers = 0) {
        FrameKeyMsg msg{key, 0, modifiers};
        FrameMsgSendToClasses(F(id), FRAME_MSG_KEY_DOWN, &msg, nullptr);
    }
    // Holds 255 characters and the terminator. Tests with longer texts compare the length from
    // CtlGetMsg73 instead.
    static std::u16string Text(FrameId id) {
        char16_t buffer[256];
        CtlEditGetText(id, 256, buffer);
        return buffer;
    }
    // A frame can carry several classes, such as a skin above the box, so the object is found by
    // its procedure and not by position. Gives null for a frame without the edit class; Sel relies
    // on having one.
    static CCtlEdit* Instance(FrameId id) {
        for (const FrameClassEntry& entry : F(id)->msg.m_classes) {
            if (entry.proc == CtlEditProc)
                return static_cast<CCtlEdit*>(entry.slot);
        }
        return nullptr;
    }
    // first is the cursor and second the fixed end of the selection; equal values mean that
    // nothing is selected. {5, 0} is five characters selected with the cursor at the right.
    static CtlPairMsg Sel(FrameId id) {
        auto edit = Instance(id);
        return {edit->TestCursor(), edit->TestSelection()};
    }
    static void SetSel(FrameId id, uint32_t cursor, uint32_t selection) {
        CtlSetPairMsg78(id, cursor, selection);
    }
    static std::vector<uint32_t> Ids(const Notes& notes) {
        std::vector<uint32_t> ids;
        for (auto& [id, data] : notes)
            ids.push_back(id);
        return ids;
    }
    // Packets are stored as raw bytes, so each command is copied into a proper struct instead of
    // being read through a cast pointer.
    std::vector<uint32_t> WindowCommands() const {
        std::vector<uint32_t> commands;
        for (const GrDdiRecordedPacket& packet : m_recorder->PacketsOf(DDI_WINDOW_COMMAND)) {
            DdiWindowCommand cmd;
            std::memcpy(&cmd, packet.bytes.data(), sizeof(cmd));
            commands.push_back(cmd.command);
        }
        return commands;
    }
};

// EXPECT_EQ needs it to compare Sel results. The order counts: {3, 0} and {0, 3} cover the same
// text with the cursor at opposite ends.
static bool operator==(const CtlPairMsg& a, const CtlPairMsg& b) {
    return a.first == b.first && a.second == b.second;
}

TEST(CtlEditRules, FilterTable) {
    struct Case {
        uint32_t style;
        // The typed character, its neighbours before and after with 0 for none, and the expected
        // result, where 0 means refused.
        char16_t c, p, n, out;
    };
    const uint32_t mw = CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA;
    // The two case styles together give title case: a letter is raised at the start or after a
    // space and lowered after another letter.
    const uint32_t both = CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE;
    // In the multiword rows a space passes only with a letter before it and no space after it.
    // That keeps out leading and double spaces whichever side they are typed from. A tab is turned
    // into a space first and then judged as one.
    const Case cases[] = {
        {0, u'\t', 0, 0, u' '},
        {0, 127, 0, 0, u' '},
        {0, u'\n', 0, 0, u' '},
        {CTL_EDIT_STYLE_MULTILINE, u'\n', 0, 0, u'\n'},
        {CTL_EDIT_STYLE_MULTILINE | CTL_EDIT_STYLE_NO_NEWLINE, u'\n', 0, 0, 0},
        {CTL_EDIT_STYLE_NO_WHITESPACE, u' ', u'a', u'b', 0},
        {CTL_EDIT_STYLE_LOWERCASE, u'Q', 0, 0, u'q'},
        {CTL_EDIT_STYLE_UPPERCASE, u'q', 0, 0, u'Q'},
        {both, u'q', 0, 0, u'Q'},
        {both, u'Q', u'a', 0, u'q'},
        {both, u'q', u' ', 0, u'Q'},
        {mw, u' ', 0, 0, 0},
        {mw, u' ', u'a', 0, u' '},
        {mw, u'\t', u'a', u'b', u' '},
        {mw, u' ', u' ', 0, 0},
        {mw, u' ', u'a', u' ', 0},
        {mw, u'1', u'a', 0, 0},
        {CTL_EDIT_STYLE_NUMERIC, u'7', 0, 0, u'7'},
        {CTL_EDIT_STYLE_NUMERIC, u'x', 0, 0, 0},
        {CTL_EDIT_STYLE_NUMERIC | CTL_EDIT_STYLE_ALPHA, u'x', 0, 0, u'x'},
        {CTL_EDIT_STYLE_ALPHA, u'\u00e9', 0, 0, u'\u00e9'},
        {CTL_EDIT_STYLE_ALPHA, u'-', 0, 0, 0},
        {CTL_EDIT_STYLE_ALPHA, 0xD800, 0, 0, 0}, // a lone surrogate is no letter
        {0, 0xDC00, 0, 0, 0xDC00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CtlEditFilter(c.style, c.c, c.p, c.n), c.out) << std::hex << c.style << " " << int(c.c);
}

TEST(CtlEditRules, WordMoves) {
    // The letters of cd sit at 3 and 4 and the space at 2. Going back from 2 skips the space and
    // ends at the start of ab, 0; going forward from 1 skips the rest of ab and the space, ending
    // at 3. With no word left, the ends of the text are the answer.
    const char16_t* t = u"ab cd";
    EXPECT_EQ(CtlEditWordBack(t, 5, 3), 3u);  // Ctrl+Left from 4 looks back from 3
    EXPECT_EQ(CtlEditWordBack(t, 5, 2), 0u);  // from 3
    EXPECT_EQ(CtlEditWordBack(t, 5, 0), 0u);
    EXPECT_EQ(CtlEditWordForward(t, 5, 1), 3u);
    EXPECT_EQ(CtlEditWordForward(t, 5, 4), 5u);
    EXPECT_EQ(CtlEditWordBack(u"  ", 2, 1), 0u);
}

// Kinds 1 and 13 are the colours that the caret and selection models are searched for further
// down.
TEST(CtlEditRules, PlainLookColours) {
    EXPECT_EQ(CtlEditPaintColor(0, false), 0xff464646u);
    EXPECT_EQ(CtlEditPaintColor(0, true), 0xff555555u);
    EXPECT_EQ(CtlEditPaintColor(1, false), 0xfff0f0f0u);
    EXPECT_EQ(CtlEditPaintColor(3, false), 0x80fa3232u);
    EXPECT_EQ(CtlEditPaintColor(4, false), 0u);
    EXPECT_EQ(CtlEditPaintColor(10, false), 0x4032c8c8u);
    EXPECT_EQ(CtlEditPaintColor(12, false), 0u);
    EXPECT_EQ(CtlEditPaintColor(13, false), 0x60a096dcu);
    EXPECT_EQ(CtlEditPaintColor(14, false), 0u);
}

TEST_F(CtlEditTest, TheMaximumCountsTheTerminatorAndBoundsPastes) {
    FrameId id = Edit(0);
    // Ten with the terminator leaves nine characters, so the j is refused.
    CtlSetMsg75(id, 10);
    Type(id, u"abcdefghij");
    EXPECT_EQ(Text(id), u"abcdefghi");
    EXPECT_EQ(CtlGetMsg73(id), 9u);
    // Full: a key typed at the start is refused, not let in to push the last one out.
    SetSel(id, 0, 0);
    Taken();
    Type(id, u"z");
    EXPECT_EQ(Text(id), u"abcdefghi");
    EXPECT_EQ(Sel(id), (CtlPairMsg{0, 0}));
    EXPECT_TRUE(Taken().empty());

    CtlEditSetText(id, u"");
    g_editClip = u"0123456789abcdefghij";
    Key(id, KEY_A + 21, OS_MODIFIER_CTRL);
    // The paste is cut to the room of nine and not refused as a whole.
    EXPECT_EQ(Text(id), u"012345678");
    EXPECT_EQ(Ids(Taken()).back(), uint32_t(CTL_EDIT_NOTIFY_CHANGED));

    // Nine held, three selected: three come in.
    SetSel(id, 5, 2);
    Key(id, KEY_A + 21, OS_MODIFIER_CTRL);
    EXPECT_EQ(Text(id), u"010125678");
    EXPECT_EQ(Sel(id), (CtlPairMsg{5, 5}));

    // A megabyte on the clipboard still takes only the room.
    CtlSetMsg75(id, CTL_EDIT_MAX_CHARS);
    CtlEditSetText(id, u"");
    g_editClip.assign(1 << 20, u'x');
    Key(id, KEY_A + 21, OS_MODIFIER_CTRL);
    EXPECT_EQ(CtlGetMsg73(id), CTL_EDIT_MAX_CHARS - 1);
    Type(id, u"y");
    EXPECT_EQ(CtlGetMsg73(id), CTL_EDIT_MAX_CHARS - 1);

    // The room holds whatever the source gives.
    CtlSetMsg75(id, 10);
    CtlEditSetText(id, u"012345678");
    SetSel(id, 5, 2);
    g_editClipOverfills = true;
    g_editClip = u"0123456789abcdefghij";
    Key(id, KEY_A + 21, OS_MODIFIER_CTRL);
    g_editClipOverfills = false;
    EXPECT_EQ(Text(id), u"010125678");
    CtlSetMsg75(id, CTL_EDIT_MAX_CHARS);
    CtlEditSetText(id, std::u16string(20, u'x').c_str());

    // A smaller maximum cuts.
    CtlSetMsg75(id, 4);
    EXPECT_EQ(Text(id), u"xxx");
}


TEST_F(CtlEditTest, StylesFilterTypingAndRefilterAfterEdits) {
    FrameId words = Edit(CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA);
    // The two leading spaces and the second one in the middle are refused, while the last stays in
    // the box. Both the text and the length of 5 are read without it.
    Type(words, u"  ab  cd ");
    char16_t raw[16];
    CtlEditGetText(words, 16, raw);
    EXPECT_EQ(std::u16string(raw), u"ab cd");
    EXPECT_EQ(CtlGetMsg73(words), 5u);
    // The box keeps the trailing space the reading drops: typing goes on after it.
    Type(words, u"e");
    EXPECT_EQ(Text(words), u"ab cd e");
    // A space left at the start goes, and the cursor before it stays put.
    Key(words, KEY_HOME);
    Key(words, KEY_DELETE);
    Key(words, KEY_DELETE);
    EXPECT_EQ(Text(words), u"cd e");
    EXPECT_EQ(Sel(words), (CtlPairMsg{0, 0}));

    FrameId caps = Edit(CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE);
    Type(caps, u"hELLO wORLD");
    EXPECT_EQ(Text(caps), u"Hello World");
    // Backspace from 6 removes the space. W then follows a letter, so refiltering lowers it, and
    // the cursor stays at 5.
    SetSel(caps, 6, 6);
    Key(caps, KEY_BACKSPACE);
    EXPECT_EQ(Text(caps), u"Helloworld");
    EXPECT_EQ(Sel(caps), (CtlPairMsg{5, 5}));

    // Set text filters and cuts too.
    FrameId digits = Edit(CTL_EDIT_STYLE_NUMERIC);
    CtlSetMsg75(digits, 4);
    // Filtering comes before cutting: the digits 1234 are cut to 123. Cutting to three units first
    // would leave "a1b" and so only "1".
    CtlEditSetText(digits, u"a1b2c3d4");
    EXPECT_EQ(Text(digits), u"123");
    EXPECT_EQ(Sel(digits), (CtlPairMsg{3, 3}));
}

// Follows one text, "ab cd", through movement, reports, the clipboard and read-only mode, so each
// step starts from the state that the one before it left.
TEST_F(CtlEditTest, KeysMoveEditAndReport) {
    FrameId id = Edit(0);
    Type(id, u"ab cd");
    Taken();
    SetSel(id, 4, 4);
    Key(id, KEY_LEFT, OS_MODIFIER_CTRL);
    EXPECT_EQ(Sel(id), (CtlPairMsg{3, 3}));
    Key(id, KEY_LEFT, OS_MODIFIER_CTRL);
    EXPECT_EQ(Sel(id), (CtlPairMsg{0, 0}));
    Key(id, KEY_RIGHT, OS_MODIFIER_CTRL);
    EXPECT_EQ(Sel(id), (CtlPairMsg{3, 3}));
    // Shift moves the cursor and leaves the other end where it was.
    Key(id, KEY_RIGHT, OS_MODIFIER_SHIFT);
    EXPECT_EQ(Sel(id), (CtlPairMsg{4, 3}));
    Key(id, KEY_LEFT); // a selection collapses to its lower end
    EXPECT_EQ(Sel(id), (CtlPairMsg{3, 3}));
    Key(id, KEY_END, OS_MODIFIER_SHIFT);
    EXPECT_EQ(Sel(id), (CtlPairMsg{5, 3}));
    Key(id, KEY_A, OS_MODIFIER_CTRL);
    EXPECT_EQ(Sel(id), (CtlPairMsg{5, 0}));
    Key(id, KEY_A, OS_MODIFIER_CTRL | OS_MODIFIER_ALT); // Alt: nothing
    Key(id, KEY_HOME);
    EXPECT_EQ(Sel(id), (CtlPairMsg{0, 0}));
    Taken();

    // Backspace at 0 and Delete at the end change nothing and still report.
    Key(id, KEY_BACKSPACE);
    Key(id, KEY_END);
    Key(id, KEY_DELETE);
    EXPECT_EQ(Text(id), u"ab cd");
    Key(id, KEY_RETURN);
    Key(id, KEY_ESCAPE);
    Key(id, KEY_TAB);
    Key(id, KEY_NUMPAD_ENTER);
    // Backspace and Delete report 6 each, Return and the numpad's Enter both 9, Escape 10 and Tab
    // 11. End is among the keys too, but reports nothing.
    EXPECT_EQ(Ids(Taken()), (std::vector<uint32_t>{6, 6, 9, 10, 11, 9}));

    // Copy, cut and paste.
    SetSel(id, 0, 2);
    Key(id, KEY_A + 2, OS_MODIFIER_CTRL);
    EXPECT_EQ(g_editClip, u"ab");
    Key(id, KEY_A + 23, OS_MODIFIER_CTRL);
    EXPECT_EQ(Text(id), u" cd");
    Key(id, KEY_END);
    Key(id, KEY_A + 21, OS_MODIFIER_CTRL);
    EXPECT_EQ(Text(id), u" cdab");
    // Three clipboard keys but two reports: copying changes nothing and stays silent.
    EXPECT_EQ(Ids(Taken()), (std::vector<uint32_t>{6, 6}));

    // Read-only: no cut, no paste, no typing.
    FrameSendMessage(id, CTL_EDIT_MSG_SET_READ_ONLY, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(CtlGetMsg71(id), 1u);
    Key(id, KEY_A, OS_MODIFIER_CTRL);
    Key(id, KEY_A + 23, OS_MODIFIER_CTRL);
    Key(id, KEY_A + 21, OS_MODIFIER_CTRL);
    Type(id, u"z");
    Key(id, KEY_BACKSPACE);
    EXPECT_EQ(Text(id), u" cdab");
    // Select all still works in a read-only box. The refused edits stay silent, unlike a backspace
    // at 0 in a writable one.
    EXPECT_TRUE(Taken().empty());
}

// The cut does not delete the text either, so a refused cut cannot lose what was typed.
TEST_F(CtlEditTest, APasswordIsNeverCopied) {
    FrameId id = Edit(CTL_EDIT_STYLE_PASSWORD);
    Type(id, u"secret");
    g_editClip = u"before";
    Key(id, KEY_A, OS_MODIFIER_CTRL);
    Key(id, KEY_A + 2, OS_MODIFIER_CTRL);
    Key(id, KEY_A + 23, OS_MODIFIER_CTRL);
    EXPECT_EQ(g_editClip, u"before");
    EXPECT_EQ(Text(id), u"secret");
}

TEST_F(CtlEditTest, DoubleClickSelectsTheWordAndDraggingExtends) {
    FrameId id = Edit(0);
    Type(id, u"ab cd");
    FrameSetKeyFocus(id);
    SetSel(id, 1, 1);
    // The second field set to 1 makes this press a double click. The selected word includes the
    // space after it, hence 3 and not 2.
    FrameMouseMsg twice{0, 1, 5, 5, 1, 1, 0};
    FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_DOWN, &twice, nullptr);
    EXPECT_EQ(Sel(id), (CtlPairMsg{3, 0}));
    // A press left of the text puts the cursor at 0; far right at the end.
    Mouse(id, FRAME_MSG_MOUSE_DOWN, -5, 5, 1);
    EXPECT_EQ(Sel(id), (CtlPairMsg{0, 0}));
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 1000, 5, 1);
    EXPECT_EQ(Sel(id), (CtlPairMsg{5, 0}));
}

// The notification is sent in the middle of handling a key, and the parent may destroy the box
// inside it. The key must then end without touching the box again, so exactly one note may arrive.
TEST_F(CtlEditTest, AParentDestroyingTheBoxEndsTheKey) {
    for (uint32_t key : {uint32_t(KEY_BACKSPACE), uint32_t(KEY_RETURN), uint32_t(KEY_ESCAPE), uint32_t(KEY_TAB)}) {
        FrameId id = Edit(0);
        Type(id, u"abc");
        Taken();
        // The lambda holds the id of this round's box, so it is replaced for each key. The
        // validity check keeps a later note from destroying the frame twice.
        g_ctlRangeOnNotify = [id](const FrameNotifyMsg& note) {
            if (note.frameId == id && FrameIsValid(id))
                FrameDestroy(id);
        };
        Key(id, key);
        EXPECT_FALSE(FrameIsValid(id)) << key;
        g_ctlRangeOnNotify = nullptr;
        EXPECT_EQ(Taken().size(), 1u) << key;
    }
}

// Walks one box through gaining focus, a composition and losing focus, checking the order of the
// window commands and of the notes at each stage.
TEST_F(CtlEditTest, FocusSelectsAllAndTheImeOpensAndCloses) {
    FrameId id = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    Type(id, u"abc");
    SetSel(id, 1, 1);
    FrameImeStateMsg state{1, 0};
    FrameMsgSendToClasses(F(id), FRAME_MSG_IME_STATE, &state, nullptr);
    Taken();
    m_recorder->Clear();
    g_editImeCalls.clear();
    ASSERT_EQ(FrameSetKeyFocus(id), 1);
    EXPECT_EQ(Sel(id), (CtlPairMsg{3, 0}));
    EXPECT_EQ(WindowCommands(), (std::vector<uint32_t>{DDI_WINDOW_IME_ON}));
    EXPECT_EQ(EventGetImeState(), 5u);
    ASSERT_GE(g_editImeCalls.size(), 2u);
    // The text goes out before the selection. Its count is 4, three letters and the terminator.
    EXPECT_EQ(g_editImeCalls[0], (std::vector<uint32_t>{0, 4}));
    EXPECT_EQ(g_editImeCalls[1], (std::vector<uint32_t>{1, 3, 3, 0}));

    // A composition: the record's counts are held to its text.
    FrameImeStateMsg active{1, 1};
    FrameMsgSendToClasses(F(id), FRAME_MSG_IME_STATE, &active, nullptr);
    const char16_t comp[] = u"abcXY";
    // The 999 here and the 99 in the record lie past the five characters. The cursor comes back as
    // 5, cut to the length of the text.
    EditClause clauses[2] = {{3, 4, 1}, {4, 999, 2}};
    FrameImeCompositionMsg msg{{99, 5, 0, 2, 0}, comp, 6, clauses, 2};
    FrameMsgSendToClasses(F(id), FRAME_MSG_IME_COMPOSITION, &msg, nullptr);
    EXPECT_EQ(Text(id), u"abcXY");
    EXPECT_EQ(Sel(id), (CtlPairMsg{5, 5}));
    Update();
    // Covers the time since the focus was set: 7 comes first, then 6 for the composition's text.
    EXPECT_EQ(Ids(Taken()), (std::vector<uint32_t>{7, 6}));

    m_recorder->Clear();
    FrameSetKeyFocus(0);
    // The open composition is cancelled and its candidates closed before the input method is
    // switched off. The text is reported once more, 6, before the 8.
    EXPECT_EQ(WindowCommands(), (std::vector<uint32_t>{DDI_WINDOW_IME_CANCEL, DDI_WINDOW_IME_CLOSE_CANDIDATES,
                                                       DDI_WINDOW_IME_OFF}));
    EXPECT_EQ(EventGetImeState(), 0u);
    EXPECT_EQ(Ids(Taken()), (std::vector<uint32_t>{6, 8}));
}

// An open composition's selected span does not count against the maximum: a text whose
// rest fills the room exactly stays whole; one more character cuts.
TEST_F(CtlEditTest, ACompositionAtTheMaximumIsNotCut) {
    FrameId id = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    FrameImeStateMsg active{1, 1};
    FrameMsgSendToClasses(F(id), FRAME_MSG_IME_STATE, &active, nullptr);
    // With a maximum of 6 the six counted units just fit. With 5 they do not, and the ordinary
    // limit applies: four characters and the terminator, "abcX".
    const struct {
        uint32_t max;
        const char16_t* text;
    } cases[] = {{6, u"abcXYZ"}, {5, u"abcX"}};
    for (const auto& c : cases) {
        CtlSetMsg75(id, c.max);
        // Seven units with the terminator, one of them selected: six count.
        const char16_t comp[] = u"abcXYZ";
        FrameImeCompositionMsg msg{{3, 4, 0, 6, 0}, comp, 7, nullptr, 0};
        FrameMsgSendToClasses(F(id), FRAME_MSG_IME_COMPOSITION, &msg, nullptr);
        EXPECT_EQ(Text(id), c.text) << c.max;
    }
}

// By default focus selects the whole text and losing it collapses the selection to the cursor. The
// keep style leaves both ends alone each time.
TEST_F(CtlEditTest, KeepSelectionAndReadOnlyKeepTheSelectionOnFocus) {
    FrameId keep = Edit(CTL_EDIT_STYLE_KEEP_SELECTION);
    Type(keep, u"abc");
    SetSel(keep, 1, 2);
    FrameSetKeyFocus(keep);
    EXPECT_EQ(Sel(keep), (CtlPairMsg{1, 2}));
    FrameSetKeyFocus(0);
    EXPECT_EQ(Sel(keep), (CtlPairMsg{1, 2}));

    FrameId plain = Edit(0);
    Type(plain, u"abc");
    FrameSetKeyFocus(plain);
    EXPECT_EQ(Sel(plain), (CtlPairMsg{3, 0}));
    FrameSetKeyFocus(0);
    EXPECT_EQ(Sel(plain), (CtlPairMsg{3, 3}));
}

// The scroll is the x at which the text starts, so it is 0 or negative here and falls as the view
// moves right.
TEST_F(CtlEditTest, ASingleLineScrollsInStepsOf80AndKeepsTheCaretInside) {
    FrameId id = Edit(0, {100, 24});
    Update();
    EXPECT_EQ(Instance(id)->TestScroll(), 0.0f);
    Type(id, std::u16string(30, u'm'));
    Update();
    // At the end no empty space follows the text.
    float total = FrameMeasureText(id, std::u16string(30, u'm').c_str(), FRAME_TEXT_ALL, {0, 0, 1e6f, 100},
                                   FRAME_TEXT_SINGLE_LINE, -1, 0, 0, nullptr)
                      .x;
    float width = Instance(id)->TestWidth();
    // The text's right end meets the box's right edge, so the start lies at width - total, which
    // is negative for a text wider than the box.
    EXPECT_FLOAT_EQ(Instance(id)->TestScroll(), width - total);
    Key(id, KEY_HOME);
    Update();
    EXPECT_EQ(Instance(id)->TestScroll(), 0.0f);
    // Taking the count also resets it, so the check below covers just the one cursor move.
    CtlEditTestTakeMeasureCount();
    // A point past the right edge scrolls by whole steps of 80.
    SetSel(id, 15, 15);
    Update();
    EXPECT_EQ(Instance(id)->TestScroll(), -80.0f);
    // Far fewer than the 30 characters of the text: the caret's place has to be found without
    // measuring letter by letter.
    EXPECT_LE(CtlEditTestTakeMeasureCount(), 5u);
    // The caret at x 0 lies inside the frame.
    HGrModel caret = Model(id, CTL_EDIT_CARET_LAYER);
    ASSERT_TRUE(caret);
    EXPECT_GE(Placed(caret).x0, 0.0f);
}

namespace {

// A skin above the box: logs element requests, answers the caps-lock request.
struct EditTestPaint {
    uint32_t kind;
    Rect2f rect;
    uint32_t layer;
};
// Shared by all boxes that wear the skin and added to with each painting, so a test clears it
// through Repaint before it counts.
std::vector<EditTestPaint> g_editPaints;
const void* g_editCapsCreate = nullptr;

// Paint requests are logged and then passed on, so the plain look is still drawn. The caps request
// is answered only when a test has supplied a create parameter; otherwise it goes on like any
// other message.
int EditTestSkin(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        auto paint = static_cast<const FramePaintMsg*>(param);
        g_editPaints.push_back({paint->first, paint->rect, paint->layer});
    } else if (hdr->msgId == CTL_EDIT_MSG_GET_CAPS_INDICATOR && g_editCapsCreate) {
        static_cast<CtlEditCapsIndicator*>(result)->createParam = g_editCapsCreate;
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

std::vector<EditTestPaint> EditTestPaintsOf(uint32_t kind) {
    std::vector<EditTestPaint> found;
    for (const EditTestPaint& paint : g_editPaints) {
        if (paint.kind == kind)
            found.push_back(paint);
    }
    return found;
}

} // namespace

class CtlEditDrawTest : public CtlEditTest {
protected:
    void SetUp() override {
        CtlEditTest::SetUp();
        g_editPaints.clear();
        g_editCapsCreate = nullptr;
    }
    // The skin is added on top of CtlEditProc, so it gets the box's requests before the default
    // look. Whatever the Update here paints stays in the log until Repaint.
    FrameId Skinned(uint32_t style, Coord2f size = {300, 24}) {
        FrameId id = FrameCreate(m_parent, style, 0, CtlEditProc, nullptr, nullptr);
        FrameAddClass(id, EditTestSkin, uint32_t(0));
        FrameSetRect(id, {100, 100}, size);
        Update();
        return id;
    }
    // The log is emptied before the content is cleared, so after Update it holds one complete
    // painting and nothing older.
    static void Repaint(FrameId id) {
        g_editPaints.clear();
        FrameContentClear(id);
        Update();
    }
    // A reading of 0 can also mean that nobody answered, so tests that expect 0 pair it with
    // readings that are not.
    static uintptr_t BarWord(FrameId id, uint32_t msgId) {
        uintptr_t word = 0;
        FrameSendMessage(FrameGetChild(id, CTL_EDIT_CHILD_SCROLL), msgId, nullptr, &word);
        return word;
    }
    // Starts at -1 so that a missing answer cannot pass for a range that begins at 0.
    static CtlRangeMsg BarRange(FrameId id) {
        CtlRangeMsg range{-1, -1};
        FrameSendMessage(FrameGetChild(id, CTL_EDIT_CHILD_SCROLL), CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
        return range;
    }
};

TEST_F(CtlEditDrawTest, ThePlainLookDrawsCaretAndSelectionInTheirLayers) {
    FrameId id = Edit(0);
    Type(id, u"abc");
    Update();
    HGrModel caret = Model(id, CTL_EDIT_CARET_LAYER);
    ASSERT_TRUE(caret);
    EXPECT_TRUE(SolidIn(caret, 0xfff0f0f0));
    EXPECT_FALSE(Model(id, CTL_EDIT_SELECTION_LAYER));
    EXPECT_TRUE(Model(id, CTL_EDIT_TEXT_LAYER));
    SetSel(id, 0, 3);
    Update();
    HGrModel selection = Model(id, CTL_EDIT_SELECTION_LAYER);
    ASSERT_TRUE(selection);
    EXPECT_TRUE(SolidIn(selection, 0x60a096dc));
    EXPECT_FALSE(Model(id, CTL_EDIT_CARET_LAYER)); // no caret beside a selection
}

TEST_F(CtlEditDrawTest, TheImeReservesRoomAndDrawsItsIndicator) {
    FrameId id = Skinned(CTL_EDIT_STYLE_ENABLE_IME);
    Type(id, u"abc");
    FrameImeStateMsg active{0, 1};
    FrameMsgSendToClasses(F(id), FRAME_MSG_IME_STATE, &active, nullptr);
    Repaint(id);
    float lh = FrameGetFontHeight(id);
    // The text starts 1.2 line heights to the right to make room for the indicator, so the scroll
    // is positive here, with the text still at its beginning.
    EXPECT_FLOAT_EQ(Instance(id)->TestScroll(), 1.2f * lh);
    auto indicator = EditTestPaintsOf(12);
    ASSERT_EQ(indicator.size(), 1u);
    EXPECT_EQ(indicator[0].layer, CTL_EDIT_INDICATOR_LAYER);
    // As high as a line but at least 16 pixels, so that it stays readable with a small font.
    float side = std::max(16 * FrameGetPixelSize(), lh);
    EXPECT_FLOAT_EQ(indicator[0].rect.x1 - indicator[0].rect.x0, side);
    // The composition's clauses: kind attribute + 5, in layer 4, inset by one across.
    FrameSetKeyFocus(id);
    const char16_t comp[] = u"abcXY";
    EditClause clauses[1] = {{3, 5, 1}};
    FrameImeCompositionMsg msg{{5, 5, 0, 2, 0}, comp, 6, clauses, 1};
    FrameMsgSendToClasses(F(id), FRAME_MSG_IME_COMPOSITION, &msg, nullptr);
    // Cleared after the composition message, so the rectangle looked for below must come from the
    // painting itself.
    g_editImeCalls.clear();
    Repaint(id);
    auto clause = EditTestPaintsOf(6);
    ASSERT_EQ(clause.size(), 1u);
    EXPECT_EQ(clause[0].layer, CTL_EDIT_CLASS_LAYER);
    // The composition target shows as a selection and the window is told where it is.
    EXPECT_EQ(EditTestPaintsOf(13).size(), 1u);
    bool rect = false;
    for (const auto& call : g_editImeCalls)
        rect |= call[0] == 2;
    EXPECT_TRUE(rect);
}

TEST_F(CtlEditDrawTest, ClassesPaintRunsAndThePlaceholderShowsWhileEmpty) {
    FrameId id = Skinned(0);
    Type(id, u"abcdef");
    // A run is painted with kind class + 2: the two 1s give one request of kind 3, and the 3s from
    // index 4 give one of kind 5. The text has six characters, so the 9 at index 7 must not give a
    // kind 11.
    uint32_t classes[8] = {0, 1, 1, 0, 3, 3, 3, 9}; // the last lies past the text
    CtlSetPairMsg74(id, 8, reinterpret_cast<uintptr_t>(classes));
    Repaint(id);
    EXPECT_EQ(EditTestPaintsOf(3).size(), 1u);
    EXPECT_EQ(EditTestPaintsOf(5).size(), 1u);
    EXPECT_TRUE(EditTestPaintsOf(11).empty());
    // A password shows asterisks: the classes still follow character indices.
    FrameId pw = Skinned(CTL_EDIT_STYLE_PASSWORD);
    Type(pw, u"abc");
    Repaint(pw);
    EXPECT_EQ(EditTestPaintsOf(1).size(), 1u);
}

TEST_F(CtlEditDrawTest, ACapsLockIndicatorNeedsASkinAndFades) {
    // The caps lock state alone is not enough: with no create parameter set, the skin passes the
    // request on and no child is created.
    FrameId bare = Skinned(CTL_EDIT_STYLE_PASSWORD);
    g_editCaps = true;
    FrameSetKeyFocus(bare);
    EXPECT_FALSE(FrameGetChild(bare, CTL_EDIT_CHILD_CAPS));
    FrameSetKeyFocus(0);

    struct {
        CodedString coded = nullptr;
    } record;
    g_editCapsCreate = &record;
    FrameId id = Skinned(CTL_EDIT_STYLE_PASSWORD);
    FrameSetKeyFocus(id);
    FrameId caps = FrameGetChild(id, CTL_EDIT_CHILD_CAPS);
    ASSERT_TRUE(caps);
    Tick(0.2f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(caps), 1.0f);
    Type(id, u"x"); // typing fades it out
    Tick(0.2f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(caps), 0.0f);
    // The child is still there right after caps lock goes off; the key does not remove it on the
    // spot.
    g_editCaps = false;
    Key(id, KEY_CAPS_LOCK);
    EXPECT_TRUE(FrameGetChild(id, CTL_EDIT_CHILD_CAPS));
}

TEST_F(CtlEditDrawTest, AMultiLineBoxThatFitsScrollsNowhere) {
    FrameId id = Skinned(CTL_EDIT_STYLE_MULTILINE, {300, 200});
    EXPECT_TRUE(FrameGetChild(id, CTL_EDIT_CHILD_SCROLL));
    CtlEditSetText(id, u"one\ntwo\nthree");
    // A multi-line box puts the cursor at the start when its text is set, where a single-line one
    // puts it at the end.
    EXPECT_EQ(Sel(id), (CtlPairMsg{0, 0}));
    Update();
    EXPECT_EQ(BarWord(id, CTL_SCROLL_MSG_GET_SIZE), 3u);
    CtlRangeMsg range = BarRange(id);
    EXPECT_EQ(range.min, 0);
    EXPECT_EQ(range.max, 2);
    // One notch down. The three lines fit, so the position has to stay 0.
    FrameMouseMsg wheel{-120, 0, 5, 5, 1, 0, 0};
    FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_WHEEL, &wheel, nullptr);
    Update();
    EXPECT_EQ(BarWord(id, CTL_SCROLL_MSG_GET_POS), 0u);
    // Enter types a newline, then reports.
    Taken();
    Key(id, KEY_END, OS_MODIFIER_CTRL);
    Key(id, KEY_RETURN);
    EXPECT_EQ(Text(id), u"one\ntwo\nthree\n");
    // Unlike in a single-line box, Return edits here, so a change is reported first and the key
    // itself second.
    EXPECT_EQ(Ids(Taken()), (std::vector<uint32_t>{6, 9}));
}

TEST_F(CtlEditDrawTest, AMultiLineBoxScrollsByLinesPagesAndPositions) {
    FrameId id = Skinned(CTL_EDIT_STYLE_MULTILINE, {300, 100});
    std::u16string text;
    // Twenty lines of five units each, newline included, and the "end" make 21 lines, the number
    // that the page counts below start from.
    for (int i = 0; i < 20; ++i)
        text += u"line\n";
    text += u"end";
    CtlEditSetText(id, text.c_str());
    Update();
    EXPECT_EQ(BarWord(id, CTL_SCROLL_MSG_GET_SIZE), 1u);
    CtlRangeMsg range = BarRange(id);
    EXPECT_EQ(range.min, 0);
    ASSERT_GT(range.max, 0);
    // A page is as many lines as fit with two pixels between them; the last page ends it.
    float lh = FrameGetFontHeight(id), p = FrameGetPixelSize();
    int32_t fit = 1;
    // n lines need n line heights and n - 1 gaps of two pixels, so the test for one more line uses
    // fit gaps.
    while (float(fit + 1) * lh + float(fit) * 2 * p <= 100)
        ++fit;
    EXPECT_EQ(range.max, 21 - fit);
    EXPECT_EQ(ModelCount(id, CTL_EDIT_TEXT_LAYER), uint32_t(fit));
    // The text wraps inside the bar and a further quarter line: a line that fills the width
    // less the bar alone (its last word grown by narrow letters) wraps once more.
    {
        float limit = 300 - FrameMeasure(FrameGetChild(id, CTL_EDIT_CHILD_SCROLL), {0, 100}).x;
        auto width = [&](const std::u16string& s) {
            return FrameMeasureText(id, s.c_str(), FRAME_TEXT_ALL, {0, 0, 1e6f, 100}, FRAME_TEXT_SINGLE_LINE, -1, 0,
                                    0, nullptr)
                .x;
        };
        // The line is grown by one i at a time, so an i must be narrower than the quarter line.
        // Otherwise the growth could step over the strip it is meant to end in.
        ASSERT_LT(width(u"i"), lh / 4);
        std::u16string wide;
        while (width(wide + u"mm i") <= limit)
            wide += u"mm ";
        wide += u"i";
        while (width(wide + u"i") <= limit)
            wide += u"i";
        ASSERT_GT(width(wide), limit - lh / 4);
        FrameId other = Skinned(CTL_EDIT_STYLE_MULTILINE, {300, 100});
        CtlEditSetText(other, (text + u"\n" + wide).c_str());
        Update();
        // 21 lines and the wide one are 22; its wrapped second row makes 23.
        EXPECT_EQ(BarRange(other).max, 23 - fit) << "the last line wraps";
        FrameDestroy(other);
    }
    {
        // Four lines with one and a half pixels between them would fit; with two, three do.
        FrameId other = Skinned(CTL_EDIT_STYLE_MULTILINE, {300, 4 * lh + 4.5f * p});
        CtlEditSetText(other, text.c_str());
        Update();
        EXPECT_EQ(BarRange(other).max, 21 - 3);
        FrameDestroy(other);
    }
    FrameMouseMsg wheel{-120, 0, 5, 5, 1, 0, 0};
    FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_WHEEL, &wheel, nullptr);
    Update();
    EXPECT_EQ(BarWord(id, CTL_SCROLL_MSG_GET_POS), 1u);
    wheel.button = 120;
    FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_WHEEL, &wheel, nullptr);
    Update();
    EXPECT_EQ(BarWord(id, CTL_SCROLL_MSG_GET_POS), 0u);
    // A position beyond the last line shows the last page.
    FrameNotifyMsg note{FrameGetChild(id, 0), 0, CTL_SCROLL_NOTIFY_POS, reinterpret_cast<const void*>(999), nullptr};
    FrameMsgSendToClasses(F(id), FRAME_MSG_NOTIFY, &note, nullptr);
    Update();
    EXPECT_EQ(intptr_t(BarWord(id, CTL_SCROLL_MSG_GET_POS)), range.max);
    EXPECT_GT(ModelCount(id, CTL_EDIT_TEXT_LAYER), 1u); // a page, not the last line alone
    // Page Down from the top and Down keep the cursor in view; the bar follows.
    note.data = nullptr;
    FrameMsgSendToClasses(F(id), FRAME_MSG_NOTIFY, &note, nullptr);
    Update();
    Key(id, KEY_PAGE_DOWN);
    Update();
    EXPECT_GT(Sel(id).first, 0u);
    EXPECT_GT(BarWord(id, CTL_SCROLL_MSG_GET_POS), 0u);
    Key(id, KEY_UP, OS_MODIFIER_CTRL);
    Key(id, KEY_HOME, OS_MODIFIER_CTRL);
    Update();
    EXPECT_EQ(Sel(id), (CtlPairMsg{0, 0}));
    EXPECT_EQ(BarWord(id, CTL_SCROLL_MSG_GET_POS), 0u);
    // Updated after each key because moving by a line works on the laid-out rows.
    for (int i = 0; i < 10; ++i) {
        Key(id, KEY_DOWN);
        Update();
    }
    // Ten lines down at five units a line is 50, the start of the eleventh.
    EXPECT_EQ(Sel(id).first, 50u);
    EXPECT_GT(BarWord(id, CTL_SCROLL_MSG_GET_POS), 0u);
}

TEST_F(CtlEditDrawTest, UpAndDownKeepThePreferredX) {
    FrameId id = Skinned(CTL_EDIT_STYLE_MULTILINE, {300, 200});
    CtlEditSetText(id, u"abcdef\nab\nabcdef");
    Update();
    // Right moves the cursor to column 5. The short line ends at 9, so Down stops there, but the
    // remembered x is kept and the next Down reaches 10 + 5 = 15.
    SetSel(id, 4, 4);
    Key(id, KEY_RIGHT); // remembered at the next layout
    Update();
    Key(id, KEY_DOWN);
    Update();
    EXPECT_EQ(Sel(id).first, 9u); // the short line's end
    Key(id, KEY_DOWN);
    Update();
    EXPECT_EQ(Sel(id).first, 15u); // back to x of 5 characters
    Key(id, KEY_DOWN); // the last line: the same line
    Update();
    EXPECT_EQ(Sel(id).first, 15u);
    Key(id, KEY_HOME);
    EXPECT_EQ(Sel(id).first, 10u);
    SetSel(id, 0, 0);
    Update();
    Key(id, KEY_UP); // nothing at 0
    EXPECT_EQ(Sel(id).first, 0u);
}

namespace {

// Claims that it can show a keyboard and keeps the last rectangle, so an empty vector means it was
// not asked.
class EditTestKeyboard : public IOsInputProvider {
public:
    void Poll(OsInputMsgProc, void*) override {}
    bool CanShowKeyboard() override { return true; }
    bool ShowKeyboard(const float rect[4]) override {
        shown.assign(rect, rect + 4);
        return true;
    }
    std::vector<float> shown;
};

} // namespace

TEST_F(CtlEditDrawTest, TheOnScreenKeyboardGetsTheBoxSnappedToPixels) {
    EditTestKeyboard keyboard;
    OsInputRegisterProvider(&keyboard, 1000);
    FrameId id = Skinned(0, {120.3f, 24.6f});
    FrameSetKeyFocus(id);
    EXPECT_TRUE(keyboard.shown.empty()); // off until switched on
    // The request comes with gaining the focus, so the focus has to go and come back after the
    // switch is turned on.
    FrameSetKeyFocus(0);
    CtlEditEnableOnScreenKeyboard(true);
    FrameSetKeyFocus(id);
    // The provider lives on this test's stack, so it is unregistered before the first ASSERT,
    // which could leave the function early.
    OsInputUnregisterProvider(&keyboard);
    ASSERT_EQ(keyboard.shown.size(), 4u);
    float p = FrameGetPixelSize();
    FrameId root = FrameGetId(FrameGetRoot());
    Coord2f a = FrameMapPoint(id, {0, 0}, root);
    for (float v : keyboard.shown)
        EXPECT_FLOAT_EQ(std::round(v / p) * p, v);
    // Snapping may move an edge outward, or the right one inward by less than two pixels, but not
    // further.
    EXPECT_LE(keyboard.shown[0], a.x);
    EXPECT_GE(keyboard.shown[2], a.x + 120.3f - 2 * p);
}

TEST_F(CtlEditDrawTest, TheCompositionRectangleIsInScreenPixels) {
    FrameId id = Skinned(CTL_EDIT_STYLE_ENABLE_IME, {200.7f, 30.3f});
    FrameSetRect(id, {100.4f, 100.3f}, {200.7f, 30.3f}); // off the pixel grid
    Type(id, u"abc");
    FrameSetKeyFocus(id);
    FrameImeStateMsg active{0, 1};
    FrameMsgSendToClasses(F(id), FRAME_MSG_IME_STATE, &active, nullptr);
    g_editImeCalls.clear();
    Repaint(id);
    std::vector<uint32_t> rect;
    // Keeps the last rectangle of the painting. Without one the vector stays empty and the size
    // check, kind plus four edges, fails.
    for (const auto& call : g_editImeCalls) {
        if (call[0] == 2)
            rect = call;
    }
    ASSERT_EQ(rect.size(), 5u);
    // From the caret's x to the client's right, from the caret's y up to the client's top;
    // y counted downward from the root's top.
    float p = FrameGetPixelSize();
    float rootHeight = FrameGetScreenSize().y;
    EXPECT_LE(int(rect[1]), int(rect[3]));
    EXPECT_LE(int(rect[2]), int(rect[4]));
    FrameId root = FrameGetId(FrameGetRoot());
    Coord2f bottom = FrameMapPoint(id, {0, 0}, root);
    // Frame y grows upward from the root's bottom and screen y downward from its top, so the box's
    // bottom is taken from the root's height and then divided into pixels.
    EXPECT_EQ(int(rect[4]), int(std::lround((rootHeight - bottom.y) / p)));
}

namespace {

// Takes the box's text requests: what remains is the box's own work.
int EditTestNoText(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CTL_EDIT_MSG_DRAW_TEXT)
        return 0;
    return FrameDefProc(hdr, param, result);
}

} // namespace

// Measures the box's own work apart from drawing text, by taking the text requests away in one of
// two runs. Only that run is held to a limit; the other is printed.
TEST_F(CtlEditDrawTest, AKeystrokeInALongMultiLineBoxIsCheap) {
    std::u16string text;
    while (text.size() < 4000)
        text += u"the quick brown fox jumps over the lazy dog\n";
    text.resize(4000);
    // The best of ten rounds: a busy machine only ever slows a round down.
    auto time = [&](bool drawText) {
        FrameId id = Skinned(CTL_EDIT_STYLE_MULTILINE, {400, 300});
        if (!drawText)
            FrameAddClass(id, EditTestNoText, uint32_t(0));
        CtlEditSetText(id, text.c_str());
        // Typing in the middle leaves 2000 characters after the cursor that each new letter pushes
        // along.
        SetSel(id, 2000, 2000);
        Update();
        constexpr int rounds = 10, perRound = 10;
        double ms = 1e9;
        for (int round = 0; round < rounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < perRound; ++i) {
                Type(id, u"x");
                Update();
            }
            ms = std::min(ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                                  perRound);
        }
        // 4000 and a hundred letters. This shows that the keys really went in, as refused ones
        // would make the timing meaningless.
        EXPECT_EQ(CtlGetMsg73(id), 4000u + rounds * perRound);
        FrameDestroy(id);
        return ms;
    };
    double own = time(false), whole = time(true);
    std::printf("keystroke in a 4,000-character box: %.3f ms, %.3f ms with the text models\n", own, whole);
#if !defined(__SANITIZE_ADDRESS__)
    // The limit is skipped under the address sanitizer, whose checks slow the code down too much
    // for it to mean anything.
    EXPECT_LE(own, 0.5);
#endif
}

TEST_F(CtlEditDrawTest, APressTakesTheNearerEdgeAndTheCaretStaysInside) {
    FrameId id = Skinned(0);
    Type(id, u"abcd");
    FrameSetKeyFocus(id);
    float cw = FrameMeasureText(id, u"a", FRAME_TEXT_ALL, {0, 0, 1e6f, 100}, FRAME_TEXT_SINGLE_LINE, -1, 0, 0, nullptr).x;
    // In units of one letter's width the middle of the second letter is 1.5. A press at 1.7
    // therefore goes to its right edge, 2, and one at 1.3 to its left edge, 1.
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 1.7f * cw, 5, 1);
    EXPECT_EQ(Sel(id), (CtlPairMsg{2, 2}));
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 1.3f * cw, 5, 1);
    EXPECT_EQ(Sel(id), (CtlPairMsg{1, 1}));
    Key(id, KEY_HOME);
    Repaint(id);
    auto caret = EditTestPaintsOf(1);
    ASSERT_EQ(caret.size(), 1u);
    float p = FrameGetPixelSize();
    // At the start of the text the caret is not centred on its position but pushed inside, its
    // full two pixels beginning at 0.
    EXPECT_FLOAT_EQ(caret[0].rect.x0, 0.0f);
    EXPECT_FLOAT_EQ(caret[0].rect.x1, 2 * p);
    EXPECT_EQ(caret[0].layer, CTL_EDIT_CARET_LAYER);
}

#if defined(_WIN32)
// The desktop's own clipboard (Wine's under Xvfb).
class CtlEditClipboardTest : public CtlEditTest {
protected:
    void SetUp() override {
        CtlEditTest::SetUp();
        // The two null entries leave reading and writing the clipboard to the system, while the
        // input method and caps lock stay faked. This replaces the table that the base SetUp has
        // just installed.
        CtlEditOsProcs procs{nullptr, nullptr, EditTestImeText, EditTestImeSel, EditTestImeRect, EditTestCaps};
        CtlEditTestSetOsProcs(&procs);
    }
};

TEST_F(CtlEditClipboardTest, CutAndPasteGoThroughTheSystemClipboard) {
    FrameId from = Edit(0);
    Type(from, u"copy \u00e9 me");
    // Takes "copy " with its space. The accented letter stays behind and checks that the rest of
    // the text is untouched.
    SetSel(from, 0, 5);
    Key(from, KEY_A + 23, OS_MODIFIER_CTRL);
    EXPECT_EQ(Text(from), u"\u00e9 me");
    FrameId to = Edit(0);
    CtlSetMsg75(to, 4);
    Key(to, KEY_A + 21, OS_MODIFIER_CTRL);
    // A maximum of 4 lets three characters in, also with the real clipboard as the source.
    EXPECT_EQ(Text(to), u"cop");
    // A password box leaves the clipboard as it was.
    FrameId pw = Edit(CTL_EDIT_STYLE_PASSWORD);
    Type(pw, u"secret");
    Key(pw, KEY_A, OS_MODIFIER_CTRL);
    Key(pw, KEY_A + 2, OS_MODIFIER_CTRL);
    // A box without a set maximum reads the clipboard back. The whole "copy " shows that neither
    // the shortened paste nor the password box changed it.
    FrameId check = Edit(0);
    Key(check, KEY_A + 21, OS_MODIFIER_CTRL);
    EXPECT_EQ(Text(check), u"copy ");
}
#endif

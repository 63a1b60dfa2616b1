// The options window's key page: the table of 117 keys, assigning, removing, the defaults
// and the table at opening, the buttons' states and the key field's capture rules.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Base/Os/OsInput.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameKeyPart.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstKey.h"
#include "Kv/Ui/Options/DlgKey.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Key downs a frame heard, and notifications (id, data) the page heard from its key field.
std::vector<uint32_t> s_dlgKeyTestHeard;
// Kept at file scope because frame procs are plain functions with no object to write to. The data
// pointer is stored as a number, so that a plain value such as -1 can be compared. Tests clear the
// list just before the step they look at.
std::vector<std::pair<uint32_t, intptr_t>> s_dlgKeyTestNotes;

// Notes the key and still hands the message to FrameDefProc. A key shows up here only if routing
// brought it to this frame, so an empty list means another frame took it.
int DlgKeyTestGlobalProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_KEY_DOWN)
        s_dlgKeyTestHeard.push_back(static_cast<const FrameKeyMsg*>(param)->key);
    return FrameDefProc(hdr, param, result);
}

// Added on top of the page's own class with FrameAddClass. It only listens: the message goes on
// through FrameDefProc, and the test using it goes on to expect the page's own reactions, such as
// a changed binding text.
int DlgKeyTestNoteTap(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->childCode == DLG_KEY_CHILD_FIELD)
            s_dlgKeyTestNotes.push_back({note->notifyId, reinterpret_cast<intptr_t>(note->data)});
    }
    return FrameDefProc(hdr, param, result);
}

// Fixture that opens the page under the test parent and drives it through its children. The keys
// it works with are picked out of the default table instead of being fixed numbers, so the tests
// hold for other default bindings too. The page writes to the stored preferences, which outlive a
// single test.
class DlgKeyTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        const uint32_t* defaults = ConstKeyGetDefaultBindings();
        // The table is indexed by key and holds the action of each key. A copy is taken so that
        // expected tables can be built from it without touching the original.
        m_defaults.assign(defaults, defaults + CONST_KEYS);
        // The first action with two keys, a key of another action, and an unbound key.
        for (uint32_t action = CONST_KEY_FIRST; action < CONST_KEY_TERM && !m_action; ++action) {
            // Two keys at least are needed, so that removing one leaves others that must stay.
            // Zero means "not found yet" and keeps the loop going.
            if (KeysOf(m_defaults, action).size() >= 2)
                m_action = action;
        }
        for (uint32_t key = 0; key < CONST_KEYS; ++key) {
            // Bound by default, but to an action other than m_action, so assigning it has to take
            // it away from its owner. Key 116 is left out because the field does not capture it.
            if (!m_other && m_defaults[key] >= CONST_KEY_FIRST && m_defaults[key] != m_action &&
                key != 116)
                m_other = key;
            // An unbound key maps to itself in the table. Keys 9, 18, 20 and 22 are left out
            // because they edit a field that already holds text, which would make a plain press
            // depend on what the field holds.
            if (!m_unbound && m_defaults[key] == key && key != 116 && key != 9 && key != 18 &&
                key != 20 && key != 22)
                m_unbound = key;
        }
        // A fatal failure in SetUp keeps the test body from running, so no test works with a zero
        // action or key.
        ASSERT_TRUE(m_action && m_other && m_unbound);
    }
    void TearDown() override {
        // The bindings live in the preferences and not in the fixture, so a table changed by one
        // test would be the starting table of the next. The text context then goes before the base
        // fixture, the reverse of SetUp.
        PrefSetKeys(CONST_KEYS, ConstKeyGetDefaultBindings());
        m_text.reset();
        UiCtlTest::TearDown();
    }
    // Turns the key-to-action table around: the keys of one action in rising key order. This is
    // also the order in which the page is expected to list them when it fills the list from the
    // table.
    static std::vector<uint32_t> KeysOf(const std::vector<uint32_t>& table, uint32_t action) {
        std::vector<uint32_t> keys;
        for (uint32_t key = 0; key < CONST_KEYS; ++key) {
            if (table[key] == action)
                keys.push_back(key);
        }
        return keys;
    }
    // Copies the stored table, so a later change to the preferences does not alter the result.
    static std::vector<uint32_t> Stored() {
        return std::vector<uint32_t>(PrefGetKeys(), PrefGetKeys() + CONST_KEYS);
    }
    FrameId Open() {
        // The page always sits under child code 1, so an earlier one is destroyed before its
        // successor is created. The stored table must be set before this call, because Revert goes
        // back to what was stored at the opening.
        if (FrameId old = FrameGetChild(m_parent, 1))
            FrameDestroy(old);
        FrameId page = FrameCreate(m_parent, 0, 1, DlgKeyFrameProc, nullptr, nullptr);
        FrameSetRect(page, {0, 0}, {700, 500});
        return page;
    }
    static void Choose(FrameId page, uint32_t action) {
        // The action list lies inside a scrolling view, so the page frame of the view is asked for
        // first. Its items are addressed by the action number itself, not by a row.
        CtlFrameListSelect(CtlViewGetPageFrame(FrameGetChild(page, DLG_KEY_CHILD_ACTIONS)),
                           int32_t(action));
    }
    static void Click(FrameId page, int32_t code) {
        // Sends the notification of a click straight to the page, with no mouse input. The tests
        // therefore check the button's enabled state separately.
        FrameNotifyParent(FrameGetChild(page, code), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    }
    static void Press(FrameId page, uint32_t key) {
        // Hands the key directly to the field's classes, past focus and hotkeys. Where routing
        // matters, CFrameKey::RouteKeyDown is used instead.
        FrameKeyMsg msg = {key, 0, 0};
        FrameMsgSendToClasses(FrameFromId(FrameGetChild(page, DLG_KEY_CHILD_FIELD)),
                              FRAME_MSG_KEY_DOWN, &msg, nullptr);
    }
    static bool Enabled(FrameId page, int32_t code) {
        return FrameIsEnabled(FrameGetChild(page, code));
    }
    // The keys the list shows, in its order.
    static std::vector<uint32_t> Rows(FrameId page) {
        FrameId list = FrameGetChild(page, DLG_KEY_CHILD_KEYS);
        uint32_t count = 0;
        FrameSendMessage(list, CTL_LIST_MSG_GET_ROW_COUNT, &count, nullptr);
        std::vector<uint32_t> rows;
        for (uint32_t row = 0; row < count; ++row) {
            CtlListItem item = {};
            // Only the parameter is asked for; the page keeps the key number of the row there.
            item.fieldMask = CtlListItem::FIELD_PARAM;
            item.index = row;
            FrameSendMessage(list, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
            rows.push_back(item.param);
        }
        return rows;
    }
    static std::u16string Binding(FrameId page) {
        // The coded text is compared, not the decoded one, so no decoding has to finish first. A
        // count of zero gives an empty string, since there would be no terminator to read up to.
        TArray<char16_t> coded;
        FrameSendMessage(FrameGetChild(page, DLG_KEY_CHILD_BINDING), CTL_TEXT_MSG_GET_CODED_TEXT,
                         nullptr, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    // Builds the expected binding text: text 164 with one coded segment in it. The segment is the
    // name of the action that holds the key, or text 165 for a key that is unbound.
    static std::u16string BoundTo(const char16_t* what) {
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, what),
                                    TEXT_PARAM_END};
        return TextEncodeIdParams(164, params);
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    std::vector<uint32_t> m_defaults;
    // All three are zero until SetUp has found them; m_action is an action, the other two are
    // keys.
    uint32_t m_action = 0, m_other = 0, m_unbound = 0;
};

// Walks through one assignment: the state at opening, keys that are refused, an unbound key, then
// a key taken from another action. Each step checks the buttons and the binding text, and the
// assignment also checks the stored table.
TEST_F(DlgKeyTest, AssigningMovesAKeyAndStoresTheTable) {
    FrameId page = Open();
    // Every action is listed; the first one is selected with its keys.
    FrameId actions = CtlViewGetPageFrame(FrameGetChild(page, DLG_KEY_CHILD_ACTIONS));
    for (uint32_t action = CONST_KEY_FIRST; action < CONST_KEY_TERM; ++action)
        ASSERT_TRUE(CtlFrameListGetItemFrameId(actions, int32_t(action))) << action;
    EXPECT_EQ(Rows(page), KeysOf(m_defaults, CONST_KEY_FIRST));
    // Nothing is captured, no row is selected, and the stored table equals both the default one
    // and the one at opening, so each of the four buttons has nothing to do.
    EXPECT_FALSE(Enabled(page, DLG_KEY_CHILD_ASSIGN));
    EXPECT_FALSE(Enabled(page, DLG_KEY_CHILD_REMOVE));
    EXPECT_FALSE(Enabled(page, DLG_KEY_CHILD_DEFAULTS));
    EXPECT_FALSE(Enabled(page, DLG_KEY_CHILD_REVERT));
    // Text 1 is what the binding line shows while no key is captured.
    EXPECT_EQ(Binding(page), std::u16string(TextEncodeId(1)));

    Choose(page, m_action);
    EXPECT_EQ(Rows(page), KeysOf(m_defaults, m_action));
    // A key of the action itself, and key 116, cannot be assigned.
    Press(page, KeysOf(m_defaults, m_action)[0]);
    EXPECT_FALSE(Enabled(page, DLG_KEY_CHILD_ASSIGN));
    CtlEditSetText(FrameGetChild(page, DLG_KEY_CHILD_FIELD), u"");
    Press(page, 116);
    EXPECT_FALSE(Enabled(page, DLG_KEY_CHILD_ASSIGN));
    Press(page, m_unbound);
    EXPECT_TRUE(Enabled(page, DLG_KEY_CHILD_ASSIGN));
    EXPECT_EQ(Binding(page), BoundTo(TextEncodeId(165)));
    // Emptying the field matters here: m_other is not kept apart from 9, 18, 20 and 22, and on a
    // filled field those would edit the text instead of being captured.
    CtlEditSetText(FrameGetChild(page, DLG_KEY_CHILD_FIELD), u"");
    Press(page, m_other);
    EXPECT_EQ(Binding(page), BoundTo(ConstKeyGetName(m_defaults[m_other])));

    Click(page, DLG_KEY_CHILD_ASSIGN);
    // Exactly one entry may change. As the table holds one action for each key, writing the new
    // action also takes the key from the old one.
    std::vector<uint32_t> want = m_defaults;
    want[m_other] = m_action;
    EXPECT_EQ(Stored(), want);
    std::vector<uint32_t> rows = KeysOf(m_defaults, m_action);
    // The new key goes to the end of the list even if its number is lower than the others: keys 30
    // and 40 with 12 assigned show as 30, 40, 12.
    rows.push_back(m_other);
    EXPECT_EQ(Rows(page), rows);
    // Assigning uses up the captured key, so the button goes off and the binding line returns to
    // its empty text. Defaults and Revert come on because the table now differs from both of
    // theirs.
    EXPECT_FALSE(Enabled(page, DLG_KEY_CHILD_ASSIGN));
    EXPECT_EQ(Binding(page), std::u16string(TextEncodeId(1)));
    EXPECT_TRUE(Enabled(page, DLG_KEY_CHILD_DEFAULTS));
    EXPECT_TRUE(Enabled(page, DLG_KEY_CHILD_REVERT));
    // The key left its old action.
    Choose(page, m_defaults[m_other]);
    // If m_other was the only key of its old action, the list is empty and the loop has nothing to
    // compare.
    for (uint32_t key : Rows(page))
        EXPECT_NE(key, m_other);
}

// Three tables are kept apart here: the default one, the one at opening and the current one.
// Defaults is enabled while the current table differs from the first, Revert while it differs from
// the second.
TEST_F(DlgKeyTest, RemoveDefaultsAndRevert) {
    // Opened on a table that is not the default one.
    std::vector<uint32_t> opening = m_defaults;
    // The action now has at least three keys, and the opening table differs from the default one
    // in this single entry.
    opening[m_unbound] = m_action;
    PrefSetKeys(CONST_KEYS, opening.data());
    FrameId page = Open();
    EXPECT_TRUE(Enabled(page, DLG_KEY_CHILD_DEFAULTS));
    EXPECT_FALSE(Enabled(page, DLG_KEY_CHILD_REVERT));
    Choose(page, m_action);
    const std::vector<uint32_t> keys = KeysOf(opening, m_action);
    ASSERT_EQ(Rows(page), keys);

    FrameId list = FrameGetChild(page, DLG_KEY_CHILD_KEYS);
    // The row is selected in the list and the page is then told of it by a separate notification.
    // Both carry row 0 in the pointer itself, which is not an address.
    FrameSendMessage(list, CTL_LIST_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(0)), nullptr);
    FrameNotifyParent(list, CTL_LIST_NOTIFY_SELECTION, reinterpret_cast<const void*>(uintptr_t(0)),
                      nullptr);
    EXPECT_TRUE(Enabled(page, DLG_KEY_CHILD_REMOVE));
    Click(page, DLG_KEY_CHILD_REMOVE);
    // Row 0 is the lowest key of the action. Should that be m_unbound, removing it already brings
    // back the default table, so the state of the Defaults button depends on the bindings and
    // cannot be expected here.
    std::vector<uint32_t> want = opening;
    want[keys[0]] = keys[0]; // unbound: maps to itself; the action's other keys stay
    EXPECT_EQ(Stored(), want);
    EXPECT_EQ(Rows(page), std::vector<uint32_t>(keys.begin() + 1, keys.end()));
    EXPECT_TRUE(Enabled(page, DLG_KEY_CHILD_REVERT));

    Click(page, DLG_KEY_CHILD_DEFAULTS);
    // Goes to the default table in one step, so the removed key is back if it was a default one,
    // and the extra key m_unbound is gone.
    EXPECT_EQ(Stored(), m_defaults);
    EXPECT_EQ(Rows(page), KeysOf(m_defaults, m_action));
    EXPECT_FALSE(Enabled(page, DLG_KEY_CHILD_DEFAULTS));
    EXPECT_TRUE(Enabled(page, DLG_KEY_CHILD_REVERT));
    // The list was filled anew and has no selected row, so there is nothing to remove.
    EXPECT_FALSE(Enabled(page, DLG_KEY_CHILD_REMOVE));

    // Revert restores the table the page was opened with, not the default one, so the two buttons
    // change places again.
    Click(page, DLG_KEY_CHILD_REVERT);
    EXPECT_EQ(Stored(), opening);
    EXPECT_EQ(Rows(page), keys);
    EXPECT_FALSE(Enabled(page, DLG_KEY_CHILD_REVERT));
    EXPECT_TRUE(Enabled(page, DLG_KEY_CHILD_DEFAULTS));
}

// The same key can be captured or can edit, depending on whether the field holds text. The test
// goes through the empty field, the filled field, backspace and finally key 116, which is refused
// in both cases.
TEST_F(DlgKeyTest, TheKeyFieldCapturesExceptEditingKeysOnAFilledField) {
    FrameId page = Open();
    FrameId field = FrameGetChild(page, DLG_KEY_CHILD_FIELD);
    ASSERT_TRUE(FrameHasClass(field, UiCtlEditFrameProc));
    // On an empty field 9, 20, 22 and 18 are keys like any other.
    for (uint32_t key : {9u, 20u, 22u, 18u}) {
        // Emptied before each press, because the editing meaning applies as soon as the field
        // holds text.
        CtlEditSetText(field, u"");
        Press(page, key);
        EXPECT_EQ(Binding(page), BoundTo(m_defaults[key] == key ? TextEncodeId(165)
                                                                : ConstKeyGetName(m_defaults[key])))
            << key;
    }
    // On a filled field they edit: the edit box has them (escape, enter, tab) and the
    // captured key stays.
    CtlEditSetText(field, u"");
    Press(page, m_unbound);
    const std::u16string captured = Binding(page);
    // The tap is added only after the capture above, so that capture's notification is not among
    // those it hears.
    FrameAddClass(page, DlgKeyTestNoteTap, 0u);
    // Fills the field without a key press, so the captured key is still m_unbound.
    CtlEditSetText(field, u"name");
    struct Passed {
        uint32_t key, notify;
    };
    for (Passed p : {Passed{9, CTL_EDIT_NOTIFY_ESCAPE}, Passed{20, CTL_EDIT_NOTIFY_ENTER},
                     Passed{22, CTL_EDIT_NOTIFY_TAB}}) {
        s_dlgKeyTestNotes.clear();
        Press(page, p.key);
        EXPECT_EQ(Binding(page), captured) << p.key;
        // The whole list is compared: one edit notification with null data and nothing else, so no
        // capture is reported alongside it.
        EXPECT_EQ(s_dlgKeyTestNotes, (std::vector<std::pair<uint32_t, intptr_t>>{{p.notify, 0}}))
            << p.key;
    }
    EXPECT_TRUE(Enabled(page, DLG_KEY_CHILD_ASSIGN));
    // Backspace empties the field and forgets the key.
    s_dlgKeyTestNotes.clear();
    Press(page, 18);
    // Starts with a non-zero character, so the zero checked below must have been written by
    // CtlEditGetText.
    char16_t text[8] = {1};
    CtlEditGetText(field, 8, text);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(Binding(page), std::u16string(TextEncodeId(1)));
    EXPECT_FALSE(Enabled(page, DLG_KEY_CHILD_ASSIGN));
    ASSERT_FALSE(s_dlgKeyTestNotes.empty());
    // Only the last notification is checked, since emptying the field may report other things
    // first. The data -1 stands for "no key".
    EXPECT_EQ(s_dlgKeyTestNotes.back(), std::make_pair(uint32_t(DLG_KEY_NOTIFY_CAPTURED), intptr_t(-1)));
    // 116 is never captured, on an empty field or a filled one, nor passed on.
    for (const char16_t* filled : {u"", u"name"}) {
        CtlEditSetText(field, filled);
        // Cleared after the text is set, so that only the press itself can add a notification.
        s_dlgKeyTestNotes.clear();
        Press(page, 116);
        EXPECT_EQ(Binding(page), std::u16string(TextEncodeId(1)));
        EXPECT_TRUE(s_dlgKeyTestNotes.empty());
    }
}

// Here the keys go through the real routing, where another frame holds them as hotkeys. With the
// focus on the field that frame must hear nothing; without it, it must hear each key.
TEST_F(DlgKeyTest, WhileFocusedTheFieldTakesEscapeAndTheFunctionKeysFromTheirHotkeys) {
    // The game's own frames hold Escape (ahead of the focus) and F1..F12 (with Ctrl).
    FrameId global = FrameCreate(m_parent, 0, 2, DlgKeyTestGlobalProc, nullptr, nullptr);
    FrameSetRect(global, {0, 600}, {100, 100});
    FrameAddHotkey(global, 9, FRAME_HOTKEY_PRIORITY);
    // The twelve function keys are the numbers 32 to 43.
    for (uint32_t key = 32; key <= 43; ++key)
        FrameAddHotkey(global, key, FRAME_HOTKEY_CTRL);
    FrameId page = Open();
    FrameId field = FrameGetChild(page, DLG_KEY_CHILD_FIELD);
    auto press = [](uint32_t key) {
        // Each key is sent the way its hotkey expects it: 9 plain, the function keys with Ctrl.
        // Otherwise the hotkey would not match, and its silence would prove nothing. The key up
        // follows at once, so no key stays down for the next one.
        const uint32_t modifiers = key == 9 ? 0 : OS_MODIFIER_CTRL;
        CFrameKey::RouteKeyDown(key, 0, modifiers);
        CFrameKey::RouteKeyUp(key, 0, modifiers);
    };
    std::vector<uint32_t> keys = {9};
    for (uint32_t key = 32; key <= 43; ++key)
        keys.push_back(key);
    // Without the focus the loop below would test the wrong case, so the test stops here if the
    // field does not get it.
    ASSERT_EQ(FrameSetKeyFocus(field), 1);
    for (uint32_t key : keys) {
        CtlEditSetText(field, u"");
        s_dlgKeyTestHeard.clear();
        press(key);
        EXPECT_TRUE(s_dlgKeyTestHeard.empty()) << key;
        EXPECT_EQ(Binding(page), BoundTo(m_defaults[key] == key ? TextEncodeId(165)
                                                                : ConstKeyGetName(m_defaults[key])))
            << key;
    }
    // Without the focus they are the game's again.
    FrameSetKeyFocus(0);
    s_dlgKeyTestHeard.clear();
    for (uint32_t key : keys)
        press(key);
    // Thirteen keys, each heard once and in the order pressed, which also shows that the hotkeys
    // worked all along.
    EXPECT_EQ(s_dlgKeyTestHeard, keys);
    FrameDestroy(global);
}

// The page is 700 by 500 and y grows upward, so the column reads from the bottom: Defaults and
// Revert side by side, then Assign, the key field and the key list.
TEST_F(DlgKeyTest, TheRightColumnHoldsTheKeysAndTheButtonsAtTheBottom) {
    FrameId page = Open();
    Update();
    auto rect = [page](int32_t code) {
        // Turns position and size into edges: x0, y0 is the lower left corner and x1, y1 the upper
        // right one.
        Coord2f pos = {}, size = {};
        FrameGetClientGeometry(FrameGetChild(page, code), &pos, &size, nullptr, nullptr);
        return Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    };
    const Rect2f keys = rect(DLG_KEY_CHILD_KEYS), actions = rect(DLG_KEY_CHILD_ACTIONS);
    const Rect2f revert = rect(DLG_KEY_CHILD_REVERT), defaults = rect(DLG_KEY_CHILD_DEFAULTS);
    const Rect2f assign = rect(DLG_KEY_CHILD_ASSIGN), field = rect(DLG_KEY_CHILD_FIELD);
    // The key list ends at the right edge of the page, 700, and takes at least 162 units; the
    // action list stays to the left of it with a gap.
    EXPECT_GE(keys.x1 - keys.x0, 162.0f);
    EXPECT_FLOAT_EQ(keys.x1, 700.0f);
    EXPECT_LT(actions.x1, keys.x0);
    EXPECT_FLOAT_EQ(revert.y0, 0.0f);
    EXPECT_FLOAT_EQ(revert.x1, 700.0f);
    // Revert spans 570 to 700, so Defaults has to end at exactly 570.
    EXPECT_FLOAT_EQ(revert.x1 - revert.x0, 130.0f);
    EXPECT_FLOAT_EQ(defaults.x1, revert.x0);
    EXPECT_GT(assign.y0, revert.y1);
    EXPECT_GT(field.y0, assign.y1);
    EXPECT_GE(keys.y0, field.y1);
    EXPECT_GT(actions.y0, rect(DLG_KEY_CHILD_DESCRIPTION).y1);
}

} // namespace

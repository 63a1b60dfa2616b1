/*
 * Runs the chat window as one frame procedure over a CGmChat record kept in the frame's param
 * slot. Creation builds the child frames, restores saved text and preferences, and then hands over
 * to GmChatSetState, which shows or hides the children and stores the new state and tab. Keys,
 * clicks and edits come back from the children as notifications; a sent line is composed, tried as
 * a local command and otherwise passed to CommCliSendText. The failure flags from the latest text
 * check are shared between validation, drawing and the Enter key. The tab strip must exist before
 * a tab can be chosen, because usability is answered from the strip and the usablePages bits
 * together.
 */
#include "Kv/Ui/Game/Chat/GmChatFrame.h"

#include "Kv/Ui/Game/Chat/GmChatCompose.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Chat/CtApi.h"
#include "Kv/Chat/CtChatEdit.h"
#include "Kv/Chat/CtChatLog.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlEditBox.h"
#include "Kv/Ui/Game/Chat/GmChatBtn.h"
#include "Kv/Ui/Game/Chat/GmChatLog.h"
#include "Kv/Ui/Game/Chat/GmChatPage.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/GmViewDev.h"
#include "Kv/Ui/Game/GmViewMsg.h"
#include "Kv/Ui/UiApi.h"

#include <new>

namespace {

// Engine key codes the edits act on.
constexpr uint32_t GM_CHAT_KEY_ESCAPE = 9;
constexpr uint32_t GM_CHAT_KEY_ENTER = 20;
constexpr uint32_t GM_CHAT_KEY_TAB = 22;
constexpr uint32_t GM_CHAT_KEY_DOWN = 28;
constexpr uint32_t GM_CHAT_KEY_UP = 31;
constexpr uint32_t GM_CHAT_KEY_PAD_ENTER = 105;
constexpr uint32_t GM_CHAT_MODIFIER_SHIFT = 4;
constexpr uint32_t GM_CHAT_HOOK_FLAGS = 5;

constexpr uint32_t GM_CHAT_MESSAGE_STYLE = 0x2020000;
constexpr uint32_t GM_CHAT_NAME_STYLE = 0x492E000;
constexpr uint32_t GM_CHAT_BUTTON_STYLE = 0x10000;
constexpr uint32_t GM_CHAT_HINT_STYLE = 0x120;
constexpr uint32_t GM_CHAT_PANEL_FLAGS = 4;
// The GM_CHAT_PROMPT_* values are text ids for the edits' placeholders. IGmChatSetPrompt encodes
// them, and 0 stands for no prompt.
constexpr uint32_t GM_CHAT_PROMPT_OUTPOST = 728;
constexpr uint32_t GM_CHAT_PROMPT_WHISPER = 729;
constexpr uint32_t GM_CHAT_PROMPT_NAME = 730;
constexpr uint32_t GM_CHAT_URL_WIKI = 20;
constexpr uint32_t GM_CHAT_URL_CHARS = 256;
constexpr float GM_CHAT_HINT_WIDTH = 400.0f;
// Private: the record's fields for the tests.
constexpr uint32_t GM_CHAT_MSG_TEST_VIEW = 0x7FFFFFF0;

// Class messages to the log, the state button and the tab strip.
constexpr uint32_t GM_CHAT_LOG_MSG_OPEN = 71;

// Bits of GmChatTabRow::pageFlags. Each names a condition that switches the tab off, and one match
// is enough; a row with 0 stays on whatever the player's situation.
constexpr uint32_t GM_CHAT_PAGE_OFF_OBSERVING = 1;
constexpr uint32_t GM_CHAT_PAGE_OFF_NO_GUILD = 2;

// One tab of the strip. The rest of the code identifies a tab by the `tab` field, not by its place
// in the table: the second row is tab 2 and the fifth is tab 1. Indexing the table with a tab
// number therefore gives the wrong row; go through IGmChatTabRow.
struct GmChatTabRow {
    uint32_t tab;
    uint32_t textId, observerTextId;
    uint32_t pageFlags;
    // Used twice: as a Shift hotkey of the chat frame, and by GmChatKeyToTab for a key pressed in
    // an empty edit.
    uint32_t key;
    // Colour of the typed text while this tab is chosen, unless the text fails its check or begins
    // with a slash.
    uint32_t editColor;
};
// In strip order.
constexpr GmChatTabRow s_gmChatTabRows[CHAT_TABS] = {
    {0, 722, 722, GM_CHAT_PAGE_OFF_OBSERVING, 49, 0xFFFFFFFF},
    {2, 723, 723, GM_CHAT_PAGE_OFF_NO_GUILD, 50, 0xFF00FF60},
    {3, 725, 724, 0, 51, 0xFF80C0FF},
    {4, 726, 726, GM_CHAT_PAGE_OFF_OBSERVING, 52, 0xFFFFC0C4},
    {1, 16194, 16194, GM_CHAT_PAGE_OFF_NO_GUILD, 53, 0xFFFFC060},
    {5, 727, 727, 0, 3, 0xFFE0E0E0},
};

// One channel filter button. commType leads to the preference flag that hides the channel in the
// log.
struct GmChatFilterRow {
    uint32_t commType;
    uint32_t textId, observerTextId;
};
// The row index is also the button's child code and its place from the left, so reordering the
// rows moves the buttons and nothing else has to follow.
constexpr GmChatFilterRow s_gmChatFilterRows[CHAT_TABS] = {
    {3, 718, 718}, {9, 717, 717}, {11, 720, 719}, {12, 721, 721}, {0, 27504, 27504}, {6, 716, 716},
};
constexpr uint32_t GM_CHAT_FILTER_STYLE = 0x8000;
constexpr uint32_t GM_CHAT_FILTER_CHECK = 72;
constexpr uint32_t GM_CHAT_NOTIFY_CHECKED = 7;
constexpr uint32_t GM_CHAT_NOTIFY_UNCHECKED = 8;

// The window's record, created in FRAME_MSG_CREATE and freed in FRAME_MSG_DESTROY. Its initialiser
// there lists values by position, so a field added or moved here must be matched there.
struct CGmChat {
    FrameId frame;
    // Becomes 1 with the first line that goes to the server, which is when the current tab is
    // written to the preferences once.
    uint32_t sentOnce;
    // A GM_CHAT_STATE_* value. It is GM_CHAT_STATE_UNSET until creation makes its first
    // GmChatSetState call, and GmChatBuildTabs uses that to leave the state alone while the window
    // is still being put together.
    uint32_t m_state;
    uint32_t m_tab;
    // Position of the frame class that GmChatSetState swaps between the active and the passive
    // procedure.
    uint32_t classSlot;
    // Result of the latest text check. Nonzero blocks Enter and turns the text white.
    uint32_t failureFlags;
    // 1 or 0. It decides whether the tabs marked GM_CHAT_PAGE_OFF_NO_GUILD are usable; the strip
    // reads it only while being built, so a change must be followed by GmChatBuildTabs.
    uint32_t guild;
    uint32_t usablePages; // bit per tab: what the strip was told is switched on
};

const GmChatTabRow& IGmChatTabRow(uint32_t tab) {
    for (const GmChatTabRow& row : s_gmChatTabRows)
        if (row.tab == tab)
            return row;
    // An unknown tab still yields a row after the assertion, so callers can use the reference
    // without a test.
    ASSERT_MSG(false, "tab < CHAT_TABS");
    return s_gmChatTabRows[0];
}

FrameId IGmChatChild(const CGmChat* obj, int32_t code) {
    return FrameGetChild(obj->frame, code);
}

// Length in characters, or 0 when there is no edit, so callers treat a missing edit like an empty
// one.
uint32_t IGmChatEditLength(FrameId edit) {
    uintptr_t length = 0;
    if (edit)
        FrameSendMessage(edit, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
    return uint32_t(length);
}

// `chars` is the buffer size with the terminator, hence the MAX + 1 at the callers. The terminator
// is written first, so a missing edit leaves an empty string instead of uninitialised characters.
void IGmChatEditText(FrameId edit, uint32_t chars, char16_t* buffer) {
    buffer[0] = 0;
    if (edit)
        CtlEditGetText(edit, chars, buffer);
}

void IGmChatSetPrompt(FrameId edit, uint32_t textId) {
    if (edit)
        FrameSendMessage(edit, CTL_EDIT_MSG_SET_PLACEHOLDER, textId ? TextEncodeId(textId) : nullptr,
                         nullptr);
}

// Takes the limit without the terminator and sends one more: a limit of 121 goes out as 122. The
// number travels in the pointer argument itself.
void IGmChatSetMaxChars(FrameId edit, uint32_t chars) {
    if (edit)
        FrameSendMessage(edit, CTL_EDIT_MSG_SET_MAX_CHARS,
                         reinterpret_cast<const void*>(uintptr_t(chars + 1)), nullptr);
}

void IGmChatSetText(FrameId edit, const char16_t* text) {
    if (edit)
        CtlEditSetText(edit, text);
}

// The caret and the selection at the end of the text.
void IGmChatCaretToEnd(FrameId edit) {
    // Both ends of the selection are the text length, which selects nothing and leaves the caret
    // behind the last character.
    const uint32_t length = IGmChatEditLength(edit);
    const CtlPairMsg pair = {length, length};
    FrameSendMessage(edit, CTL_EDIT_MSG_SET_SELECTION, &pair, nullptr);
}

// Passes `word` as the pointer value, not as the address of a value, so the receiver must cast the
// pointer back, as GmChatEditClassProc does for GM_CHAT_EDIT_MSG_HINT.
void IGmChatSend(FrameId frame, uint32_t msg, uintptr_t word) {
    if (frame)
        FrameSendMessage(frame, msg, reinterpret_cast<const void*>(word), nullptr);
}

// The preference flag is cleared by GmChatSendLine, so the hint ends with the first line handled
// in an outpost.
bool IGmChatOutpostHint() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST && PrefGetFlag(GM_CHAT_PREF_OUTPOST_HINT);
}

// The range test comes first: it keeps the shift within the used bits and answers false for
// GM_CHAT_TAB_NONE. The shift binds tighter than the mask, so tab 5 reads bit 5. Without a strip
// no tab is usable, whatever the bits say.
bool IGmChatPageUsable(const CGmChat* obj, uint32_t tab) {
    return tab < CHAT_TABS && (obj->usablePages >> tab & 1) && IGmChatChild(obj, GM_CHAT_CHILD_TABS);
}

} // namespace

// Key 50 gives tab 2. A key without a tab gives CHAT_TABS, which is also GM_CHAT_TAB_NONE, so
// callers need a range test before using the result.
uint32_t GmChatKeyToTab(uint32_t key) {
    for (const GmChatTabRow& row : s_gmChatTabRows)
        if (row.key == key)
            return row.tab;
    return CHAT_TABS;
}

namespace {

// Rechecks the message edit for `tab`, marks the offending characters and brings the hint up to
// date. The tab matters because its channel decides which scripts are accepted, so the check runs
// on a tab change as well as on a text change.
void GmChatValidateInput(CGmChat* obj, uint32_t tab) {
    if (tab >= CHAT_TABS)
        return;
    const FrameId edit = IGmChatChild(obj, GM_CHAT_CHILD_MESSAGE);
    char16_t text[GM_CHAT_MESSAGE_MAX + 1];
    IGmChatEditText(edit, GM_CHAT_MESSAGE_MAX + 1, text);
    const bool observing = MissionCliIsObserver();
    // The district is asked about only when not observing; GmChatAllowAll accepts all scripts for
    // an observer anyway.
    const bool allowAll = GmChatAllowAll(GmChatTabToCommType(tab), observing,
                                         !observing && MissionCliIsInternationalDistrict());
    char16_t checked[GM_CHAT_COMPOSED_MAX + 1];
    uint32_t marks[GM_CHAT_MESSAGE_MAX];
    const GmChatCheck check = GmChatValidateText(text, GM_CHAT_MESSAGE_MAX, uint32_t(KcApiGetTerritory()),
                                                 allowAll, checked, marks);
    if (edit) {
        // `marks` lives on this stack frame, so the pointer in the pair is good only while the
        // message is being handled. When nothing differs, a zero count and pointer are sent in
        // place of the marks.
        const CtlPairMsg pair = check.anyMarked ? CtlPairMsg{check.chars, reinterpret_cast<uintptr_t>(marks)}
                                                : CtlPairMsg{0, 0};
        FrameSendMessage(edit, CTL_EDIT_MSG_SET_CLASSES, &pair, nullptr);
    }
    // The hint is sent only when the flags change, so typing on with the same failure doesn't set
    // the popup's text again at each character. The marks above have no such test, because their
    // positions can move while the flags stay equal.
    if (check.failureFlags == obj->failureFlags)
        return;
    obj->failureFlags = check.failureFlags;
    IGmChatSend(edit, GM_CHAT_EDIT_MSG_HINT, GmChatHintTextId(check.failureFlags));
}

// Needed after any change to the name, since in the whisper tab name and message share one limit:
// a 5-character name leaves 115 characters, a 20-character name 100. The text is then checked
// again.
void GmChatUpdateMessageLimit(CGmChat* obj) {
    const uint32_t nameChars = IGmChatEditLength(IGmChatChild(obj, GM_CHAT_CHILD_NAME));
    IGmChatSetMaxChars(IGmChatChild(obj, GM_CHAT_CHILD_MESSAGE), GmChatMessageLimit(obj->m_tab, nameChars));
    GmChatValidateInput(obj, obj->m_tab);
}

// The one place that changes m_state and m_tab after creation. Children are shown or hidden first,
// then the form, class and prompts are set, then the record is updated, and last come the steps
// that depend on the new values. An invalid state or tab returns before the record changes.
void GmChatSetState(CGmChat* obj, uint32_t state, uint32_t tab) {
    // Nothing is redone when both values are unchanged. A caller that has replaced a child must
    // therefore bring that child up to date itself, as GmChatBuildTabs does with a new strip.
    if (state == obj->m_state && tab == obj->m_tab)
        return;
    const FrameId frame = obj->frame;
    const FrameId message = IGmChatChild(obj, GM_CHAT_CHILD_MESSAGE);
    const FrameId name = IGmChatChild(obj, GM_CHAT_CHILD_NAME);
    const FrameId tabs = IGmChatChild(obj, GM_CHAT_CHILD_TABS);
    const FrameId filters = IGmChatChild(obj, GM_CHAT_CHILD_FILTERS);
    // These defaults are what the closed state uses: passive class, empty form and no prompt. The
    // other states replace what they need.
    FrameProc classProc = GmChatPassiveClassProc;
    const char16_t* form = u"";
    uint32_t prompt = 0;
    switch (state) {
    case GM_CHAT_STATE_CLOSED:
        for (FrameId child : {message, name, tabs, filters})
            if (child)
                FrameShow(child, 0);
        break;
    case GM_CHAT_STATE_OPEN:
        classProc = GmChatActiveClassProc;
        if (filters)
            FrameShow(filters, 1);
        break;
    // Typing shows the edits and the strip but not the filters; in the open state the filters are
    // shown too.
    case GM_CHAT_STATE_TYPING:
        if (filters)
            FrameShow(filters, 0);
        break;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'state'");
        return;
    }
    if (state != GM_CHAT_STATE_CLOSED) {
        for (FrameId child : {tabs, message})
            if (child)
                FrameShow(child, 1);
        // Tabs 0 to 4 use the form with the message alone; the whisper tab adds the name edit and
        // its own prompt.
        if (tab < GM_CHAT_TAB_WHISPER) {
            form = u"GmChat-MessageOnly";
            if (name)
                FrameShow(name, 0);
            prompt = IGmChatOutpostHint() ? GM_CHAT_PROMPT_OUTPOST : 0;
        } else if (tab == GM_CHAT_TAB_WHISPER) {
            form = u"GmChat-NameAndMessage";
            if (name)
                FrameShow(name, 1);
            prompt = GM_CHAT_PROMPT_WHISPER;
        } else {
            ASSERT_MSG(false, "No valid case for switch variable 'tab'");
            return;
        }
    }
    // The log is shown in all three states. It receives 1 only for the open state, so typing and
    // closed look the same to it.
    if (const FrameId log = IGmChatChild(obj, GM_CHAT_CHILD_LOG)) {
        FrameShow(log, 1);
        IGmChatSend(log, GM_CHAT_LOG_MSG_OPEN, state == GM_CHAT_STATE_OPEN ? 1 : 0);
    }
    FrameApplyForm(frame, form);
    // The class is replaced in its existing slot rather than added, so repeated changes don't pile
    // up classes. classSlot must be set by then, which is why creation adds the class before its
    // first call here.
    FrameSetClassAt(frame, obj->classSlot, classProc, 0);
    FrameContentClear(frame);
    FrameInvalidateLayout(frame, 1);
    IGmChatSend(IGmChatChild(obj, GM_CHAT_CHILD_STATE_BUTTON), GM_CHAT_BTN_MSG_STATE, state);
    IGmChatSend(tabs, GM_CHAT_PAGE_MSG_STATE, state);
    IGmChatSetPrompt(message, prompt);
    IGmChatSend(message, GM_CHAT_EDIT_MSG_REDRAW, 0);
    const uint32_t oldState = obj->m_state, oldTab = obj->m_tab;
    // Stored before the limit, the check and the strip's selection. If selecting a page makes the
    // strip notify this window, the nested GmChatSetState finds the new values already in place
    // and returns at once.
    obj->m_state = state;
    obj->m_tab = tab;
    // Must follow the tab change: going from tab 0 to the whisper tab with a 10-character name
    // lowers the limit from 121 to 110.
    IGmChatSetMaxChars(message, GmChatMessageLimit(tab, IGmChatEditLength(name)));
    GmChatValidateInput(obj, tab);
    if (tab != oldTab)
        IGmChatSend(tabs, CTL_PAGE_MSG_SELECT, tab);
    // The state is saved whenever it differs from the old one, and that includes the first call
    // during creation.
    if (state != GM_CHAT_STATE_UNSET && state != oldState)
        PrefSetValue(GM_CHAT_PREF_STATE, state);
    // The first tab chosen isn't saved, since the old one is then GM_CHAT_TAB_NONE. A substitute
    // for an unusable saved tab thus doesn't overwrite the preference just by opening the window;
    // GmChatSendLine saves it with the first line sent.
    if (oldTab != GM_CHAT_TAB_NONE && oldTab != tab)
        PrefSetValue(GM_CHAT_PREF_TAB, tab);
}

// Returns `wanted` if it can be used, else the usable tab with the lowest number, not the first in
// the strip. An observer without a guild loses tabs 0, 1, 2 and 4, so a wish for tab 0 ends at tab
// 3. Out-of-range values, such as a bad preference, take the same path.
uint32_t GmChatChooseTab(const CGmChat* obj, uint32_t wanted) {
    if (IGmChatPageUsable(obj, wanted))
        return wanted;
    for (uint32_t tab = 0; tab < CHAT_TABS; ++tab)
        if (IGmChatPageUsable(obj, tab))
            return tab;
    ASSERT_MSG(false, "chosenTab != CHAT_TABS");
    return 0;
}

// Replaces the whole strip, because labels depend on observing and the usable pages on observing
// and guild. Selection and visibility are taken from the old strip before it is destroyed.
void GmChatBuildTabs(CGmChat* obj) {
    uint32_t selected = GM_CHAT_TAB_NONE;
    // Without an old strip the new one is shown; later GmChatSetState hides it if the window
    // starts closed.
    bool shown = true;
    if (const FrameId old = IGmChatChild(obj, GM_CHAT_CHILD_TABS)) {
        selected = obj->m_tab;
        shown = FrameIsShown(old);
        FrameDestroy(old);
    }
    const FrameId tabs = FrameCreate(obj->frame, 0, GM_CHAT_CHILD_TABS, GmChatPageFrameProc, nullptr, u"Tabs");
    if (tabs)
        FrameSetLayer(tabs, -1);
    FrameApplyForm(obj->frame, u"GmChat");
    const bool observing = MissionCliIsObserver();
    // Cleared before the loop so that a tab that is now switched off can't keep its old bit.
    obj->usablePages = 0;
    for (const GmChatTabRow& row : s_gmChatTabRows) {
        struct {
            const char16_t* label;
        } tabCreate = {TextEncodeId(observing ? row.observerTextId : row.textId)};
        // The page code is the tab number, so the strip's notifications and selections need no
        // translation from strip position. The create data is a local of this loop pass and is
        // good only during the message.
        const CtlPageAddMsg add = {&tabCreate, 0, int32_t(row.tab), nullptr, nullptr};
        if (tabs)
            FrameSendMessage(tabs, CTL_PAGE_MSG_ADD_PAGE, &add, nullptr);
        const bool off = ((row.pageFlags & GM_CHAT_PAGE_OFF_OBSERVING) && observing) ||
                         ((row.pageFlags & GM_CHAT_PAGE_OFF_NO_GUILD) && !obj->guild);
        // A switched-off page stays in the strip but is disabled, and its bit in usablePages stays
        // clear.
        if (off)
            IGmChatSend(tabs, CTL_PAGE_MSG_DISABLE_TAB, row.tab);
        else
            obj->usablePages |= 1u << row.tab;
    }
    // The new strip must be told the old selection here: if the tab is still usable, the
    // GmChatSetState call at the end sees no change and returns before selecting it.
    if (IGmChatPageUsable(obj, selected))
        IGmChatSend(tabs, CTL_PAGE_MSG_SELECT, selected);
    if (tabs)
        FrameShow(tabs, shown ? 1 : 0);
    // Skipped during creation, where GmChatOnCreate chooses the state later. Afterwards it moves
    // the window off a tab that has just become unusable: a player on tab 2 who leaves the guild
    // goes to tab 0, or to tab 3 when observing.
    if (obj->m_state != GM_CHAT_STATE_UNSET)
        GmChatSetState(obj, obj->m_state, GmChatChooseTab(obj, obj->m_tab));
}

// Turns to the whisper tab with an empty message. A given name replaces the one in the edit;
// without one, a name already there is kept, else the last whisper name is used. Focus goes to the
// message once there is a name, otherwise to the name edit.
void GmChatWhisper(CGmChat* obj, const char16_t* name) {
    if (!IGmChatPageUsable(obj, GM_CHAT_TAB_WHISPER))
        return;
    // A closed window opens for typing only; an open one keeps its state, so the filters don't
    // disappear.
    GmChatSetState(obj, obj->m_state == GM_CHAT_STATE_CLOSED ? GM_CHAT_STATE_TYPING : obj->m_state,
                   GM_CHAT_TAB_WHISPER);
    const FrameId message = IGmChatChild(obj, GM_CHAT_CHILD_MESSAGE);
    const FrameId nameEdit = IGmChatChild(obj, GM_CHAT_CHILD_NAME);
    IGmChatSetText(message, u"");
    if (name && name[0]) {
        // The size passed on includes the terminator, so the copy has room for 20 characters.
        char16_t copy[GM_CHAT_NAME_MAX + 1];
        ChatCopyPlayerName(copy, name, GM_CHAT_NAME_MAX + 1);
        IGmChatSetText(nameEdit, copy);
        FrameSetKeyFocus(message);
    } else if (!IGmChatEditLength(nameEdit)) {
        if (const char16_t* last = ChatEditGetLastWhisperName()) {
            IGmChatSetText(nameEdit, last);
            FrameSetKeyFocus(message);
        } else
            FrameSetKeyFocus(nameEdit);
    } else
        FrameSetKeyFocus(message);
    // GmChatSetState worked out the limit from the name that was there before, so it has to be set
    // again now that the name may have changed.
    GmChatUpdateMessageLimit(obj);
}

// Switches by key, which drops the message typed so far; a click in the strip goes through
// GmChatOnNotify and keeps it. The whisper tab is handed to GmChatWhisper, which also has to
// settle the name.
void GmChatSelectTab(CGmChat* obj, uint32_t tab) {
    if (!IGmChatPageUsable(obj, tab))
        return;
    if (tab == GM_CHAT_TAB_WHISPER) {
        GmChatWhisper(obj, nullptr);
        return;
    }
    GmChatSetState(obj, obj->m_state == GM_CHAT_STATE_CLOSED ? GM_CHAT_STATE_TYPING : obj->m_state, tab);
    const FrameId message = IGmChatChild(obj, GM_CHAT_CHILD_MESSAGE);
    IGmChatSetText(message, u"");
    FrameSetKeyFocus(message);
}

// Appends at the end of the message, not at the caret. A text that doesn't fit is refused as a
// whole with a line in the log: 100 characters plus 20 are accepted, 100 plus 21 are not.
void GmChatInsertText(CGmChat* obj, const char16_t* text) {
    if (!text)
        return;
    if (obj->m_state == GM_CHAT_STATE_CLOSED)
        GmChatSetState(obj, GM_CHAT_STATE_OPEN, obj->m_tab);
    const FrameId message = IGmChatChild(obj, GM_CHAT_CHILD_MESSAGE);
    const uint64_t length = IGmChatEditLength(message);
    uint64_t added = 0;
    // Counting stops at 121, which is already too many for an empty message, so a very long text
    // isn't walked to its end.
    while (added <= GM_CHAT_INSERT_MAX && text[added])
        ++added;
    if (length + added > GM_CHAT_INSERT_MAX) {
        CommCliShowText(GM_CHAT_INSERT_COMM_TYPE, TextEncodeId(GM_CHAT_TEXT_INSERT_TOO_LONG));
        return;
    }
    char16_t joined[GM_CHAT_INSERT_MAX + 1];
    // The end is found in the copy itself rather than taken from the length above, and the append
    // loop is bounded again, so `at` can't pass the place kept for the terminator.
    IGmChatEditText(message, GM_CHAT_INSERT_MAX + 1, joined);
    uint32_t at = 0;
    while (at < GM_CHAT_INSERT_MAX && joined[at])
        ++at;
    for (uint32_t i = 0; i < added && at < GM_CHAT_INSERT_MAX; ++i)
        joined[at++] = text[i];
    joined[at] = 0;
    IGmChatSetText(message, joined);
    GmChatUpdateMessageLimit(obj);
}

// True means the line is finished here. False passes it on to the client commands and then to the
// server, as happens to every line of a player who isn't a game master.
bool GmChatRunGmCommand(const char16_t* raw) {
    if (!MissionCliIsGameMaster())
        return false;
    const char16_t* argument = nullptr;
    switch (GmChatFindGmCommand(raw, &argument)) {
    case GM_CHAT_GM_EXAMINE:
        // Needs a manual target and no argument. Otherwise the line counts as no local command and
        // goes on.
        if (!AvGetManualTarget() || argument[0])
            return false;
        FrameBroadcast(GM_VIEW_MSG_EXAMINE, nullptr, nullptr);
        return true;
    case GM_CHAT_GM_TOGGLE_EXAMINE:
        FrameBroadcast(GM_VIEW_MSG_EXAMINE_TOGGLE, nullptr, nullptr);
        return true;
    case GM_CHAT_GM_CHAT_DUMP:
        ChatLogDump();
        return true;
    default:
        return false;
    }
}

// Same contract as GmChatRunGmCommand: true ends the line, false lets it be sent as text.
bool GmChatRunClientCommand(CGmChat* obj, const char16_t* raw) {
    const char16_t* argument = nullptr;
    switch (GmChatFindClientCommand(raw, &argument)) {
    case GM_CHAT_CMD_WIKI: {
        char url[GM_CHAT_URL_CHARS];
        // With an argument the address is a search for it, without one the fixed page. An empty
        // result opens nothing, yet the command still counts as handled and isn't sent to the
        // server.
        if (argument[0])
            UrlGetSearch(argument, GM_CHAT_URL_CHARS, url);
        else
            UrlGet(GM_CHAT_URL_WIKI, GM_CHAT_URL_CHARS, url);
        if (url[0])
            UiUrlOpenText(url);
        return true;
    }
    case GM_CHAT_CMD_REPORT: {
        // Handled here only without an argument, in the whisper tab and with a name entered. In
        // the other cases the line is sent as typed.
        if (argument[0] || obj->m_tab != GM_CHAT_TAB_WHISPER)
            return false;
        char16_t name[GM_CHAT_NAME_MAX + 1];
        IGmChatEditText(IGmChatChild(obj, GM_CHAT_CHILD_NAME), GM_CHAT_NAME_MAX + 1, name);
        if (!name[0])
            return false;
        // `report` and `name` are locals, so a receiver that needs the name after the broadcast
        // must copy it.
        const CharCliNotice6DMsg report = {0, name};
        FrameBroadcast(UI_MSG_NOTICE_6D, &report, nullptr);
        return true;
    }
    case GM_CHAT_CMD_HELP:
        FrameBroadcast(GM_VIEW_MSG_HELP, nullptr, nullptr);
        return true;
    default:
        return false;
    }
}

// Sends or runs the line in the message edit without clearing it; the caller does that afterwards.
// With the name Ann and the message hi, the whisper tab composes its designator followed by
// Ann,hi.
void GmChatSendLine(CGmChat* obj) {
    const uint32_t tab = obj->m_tab;
    if (tab >= CHAT_TABS)
        return;
    char16_t raw[GM_CHAT_MESSAGE_MAX + 1], name[GM_CHAT_NAME_MAX + 1];
    IGmChatEditText(IGmChatChild(obj, GM_CHAT_CHILD_MESSAGE), GM_CHAT_MESSAGE_MAX + 1, raw);
    IGmChatEditText(IGmChatChild(obj, GM_CHAT_CHILD_NAME), GM_CHAT_NAME_MAX + 1, name);
    char16_t composed[GM_CHAT_COMPOSED_MAX + 1];
    GmChatComposeText(composed, tab, raw, GM_CHAT_MESSAGE_MAX, name);
    // A blank line ends here, before the history and the outpost hint are touched.
    if (GmChatIsLineEmpty(composed, raw))
        return;
    // The raw text is stored, without designator or name, so recalling it gives back what was
    // typed. Commands are matched on the raw text too.
    ChatEditHistoryAdd(raw);
    if (!GmChatRunGmCommand(raw) && !GmChatRunClientCommand(obj, raw)) {
        // A target goes along only with a slash line, and only if one was chosen manually;
        // ordinary text is sent with 0.
        const uint32_t target = raw[0] == u'/' && AvGetManualTarget() ? AvGetTarget() : 0;
        if (!obj->sentOnce) {
            obj->sentOnce = 1;
            PrefSetValue(GM_CHAT_PREF_TAB, tab);
        }
        CommCliSendText(composed, target);
    }
    // Local commands count as well: any line that isn't blank ends the outpost hint and removes
    // its prompt.
    if (IGmChatOutpostHint()) {
        PrefSetFlag(GM_CHAT_PREF_OUTPOST_HINT, 0);
        IGmChatSetPrompt(IGmChatChild(obj, GM_CHAT_CHILD_MESSAGE), 0);
    }
}

// Escape in either edit, and what follows a sent line.
void IGmChatLeaveEdit(CGmChat* obj, bool clear) {
    // The message edit passes true. The name edit passes false, so leaving it keeps the message
    // already written.
    if (clear) {
        IGmChatSetText(IGmChatChild(obj, GM_CHAT_CHILD_MESSAGE), u"");
        ChatEditHistoryResetCursor();
    }
    FrameSetKeyFocus(0);
    // A window opened just for typing closes again; one in the open state stays open without
    // focus.
    if (obj->m_state == GM_CHAT_STATE_TYPING)
        GmChatSetState(obj, GM_CHAT_STATE_CLOSED, obj->m_tab);
}

// Shift and a designator key in an empty edit pick the tab; the character that follows
// is caught by the chat frame's key hook and dropped.
void IGmChatDesignatorKey(CGmChat* obj, FrameId edit, const FrameKeyMsg& key) {
    const uint32_t tab = GmChatKeyToTab(key.key);
    // A nonempty edit takes the key as an ordinary character, so designators can still be typed
    // within a message.
    if (tab >= CHAT_TABS || !(key.modifiers & GM_CHAT_MODIFIER_SHIFT) || IGmChatEditLength(edit))
        return;
    GmChatSelectTab(obj, tab);
    FrameAddKeyHook(obj->frame, GM_CHAT_HOOK_FLAGS);
}

// A null line means there is nothing to recall, and the text stays as it is. A recalled line is
// checked at once, because it may have been typed in a tab that accepts other scripts.
void IGmChatRecall(CGmChat* obj, FrameId edit, const char16_t* line) {
    if (!line)
        return;
    IGmChatSetText(edit, line);
    GmChatValidateInput(obj, obj->m_tab);
}

void IGmChatMessageKey(CGmChat* obj, FrameId edit, const FrameKeyMsg& key) {
    switch (key.key) {
    case GM_CHAT_KEY_ENTER:
    case GM_CHAT_KEY_PAD_ENTER:
        // A text that failed its check isn't sent; it stays in the edit with the focus, so it can
        // be corrected.
        if (obj->failureFlags)
            return;
        // Sending comes first, because leaving the edit clears the text that GmChatSendLine reads.
        GmChatSendLine(obj);
        IGmChatLeaveEdit(obj, true);
        return;
    case GM_CHAT_KEY_ESCAPE:
        IGmChatLeaveEdit(obj, true);
        return;
    case GM_CHAT_KEY_TAB:
        FrameSetKeyFocus(IGmChatChild(obj, GM_CHAT_CHILD_NAME));
        return;
    case GM_CHAT_KEY_UP:
        IGmChatRecall(obj, edit, ChatEditHistoryOlder());
        return;
    case GM_CHAT_KEY_DOWN:
        IGmChatRecall(obj, edit, ChatEditHistoryNewer());
        return;
    default:
        IGmChatDesignatorKey(obj, edit, key);
        return;
    }
}

// Enter goes on to the message only when a name is there; with an empty name it leaves the edit,
// as Escape does. Tab moves on in either case.
void IGmChatNameKey(CGmChat* obj, FrameId edit, const FrameKeyMsg& key) {
    const bool named = IGmChatEditLength(edit) != 0;
    if (key.key == GM_CHAT_KEY_TAB ||
        (named && (key.key == GM_CHAT_KEY_ENTER || key.key == GM_CHAT_KEY_PAD_ENTER)))
        FrameSetKeyFocus(IGmChatChild(obj, GM_CHAT_CHILD_MESSAGE));
    else if (key.key == GM_CHAT_KEY_ENTER || key.key == GM_CHAT_KEY_PAD_ENTER ||
             key.key == GM_CHAT_KEY_ESCAPE)
        IGmChatLeaveEdit(obj, false);
    else
        IGmChatDesignatorKey(obj, edit, key);
}

// Runs when an edit reports its destruction, and keeps its text and focus for GmChatOnCreate to
// restore in the next window. The buffer is sized from the actual length plus the terminator.
void IGmChatSaveFragment(FrameId edit, bool message) {
    TArray<char16_t> text;
    const uint32_t length = IGmChatEditLength(edit);
    text.SetCount(length + 1);
    IGmChatEditText(edit, length + 1, text.Ptr());
    const uint32_t focus = FrameHasKeyFocus(edit) ? 1 : 0;
    if (message)
        ChatEditSetMessageFragment(text.Ptr(), focus);
    else
        ChatEditSetWhisperFragment(text.Ptr(), focus);
}

void GmChatOnNotify(CGmChat* obj, const FrameNotifyMsg* notify) {
    switch (notify->childCode) {
    case GM_CHAT_CHILD_STATE_BUTTON:
        if (notify->notifyId != FRAME_NOTIFY_EX)
            return;
        // The button toggles: open and typing both lead to closed, and closed leads to open, not
        // to typing.
        switch (obj->m_state) {
        case GM_CHAT_STATE_OPEN:
        case GM_CHAT_STATE_TYPING:
            GmChatSetState(obj, GM_CHAT_STATE_CLOSED, obj->m_tab);
            return;
        default:
            ASSERT_MSG(obj->m_state == GM_CHAT_STATE_CLOSED, "No valid case for switch variable 'm_state'");
            GmChatSetState(obj, GM_CHAT_STATE_OPEN, obj->m_tab);
            return;
        }
    case GM_CHAT_CHILD_MESSAGE:
        switch (notify->notifyId) {
        case FRAME_NOTIFY_CHILD_DESTROYED:
            IGmChatSaveFragment(notify->frameId, true);
            return;
        case CTL_EDIT_NOTIFY_CHANGED:
            GmChatValidateInput(obj, obj->m_tab);
            return;
        case GM_CHAT_NOTIFY_COLOR: {
            // The notification's data is an output: it points to the sender's colour variable, so
            // the const is cast away to write the answer.
            auto* color = static_cast<uint32_t*>(const_cast<void*>(notify->data));
            if (!color)
                return;
            // Two characters of buffer are enough to see whether the text begins with a slash.
            char16_t first[2];
            IGmChatEditText(notify->frameId, 2, first);
            // White applies to commands and failing texts; other text has the tab's colour. With
            // no tab chosen the colour stays as sent, and GmChatEditClassProc takes 0 as a request
            // for default drawing.
            if (obj->failureFlags || first[0] == u'/')
                *color = 0xFFFFFFFF;
            else if (obj->m_tab < CHAT_TABS)
                *color = IGmChatTabRow(obj->m_tab).editColor;
            else
                ASSERT_MSG(false, "No valid case for switch variable 'm_tab'");
            return;
        }
        case GM_CHAT_NOTIFY_KEY_DOWN:
            if (notify->data)
                IGmChatMessageKey(obj, notify->frameId, *static_cast<const FrameKeyMsg*>(notify->data));
            return;
        default:
            return;
        }
    case GM_CHAT_CHILD_NAME:
        switch (notify->notifyId) {
        case FRAME_NOTIFY_CHILD_DESTROYED:
            IGmChatSaveFragment(notify->frameId, false);
            return;
        case CTL_EDIT_NOTIFY_CHANGED:
            // The name's length changes the room left for the message, so the limit is renewed
            // along with the check.
            GmChatUpdateMessageLimit(obj);
            return;
        case GM_CHAT_NOTIFY_KEY_DOWN:
            if (notify->data)
                IGmChatNameKey(obj, notify->frameId, *static_cast<const FrameKeyMsg*>(notify->data));
            return;
        default:
            return;
        }
    case GM_CHAT_CHILD_LOG:
        // The log sends a player name, and the window turns to whispering to that player.
        if (notify->notifyId == FRAME_NOTIFY_EX)
            GmChatWhisper(obj, static_cast<const char16_t*>(notify->data));
        return;
    case GM_CHAT_CHILD_TABS: {
        if (notify->notifyId != FRAME_NOTIFY_EX)
            return;
        // The page number is carried in the pointer itself, and equals the tab number given when
        // the page was added.
        const uintptr_t page = reinterpret_cast<uintptr_t>(notify->data);
        ASSERT_MSG(page < CHAT_TABS, "pageCode < CHAT_TABS");
        if (page >= CHAT_TABS)
            return;
        GmChatSetState(obj, obj->m_state, uint32_t(page));
        const FrameId name = IGmChatChild(obj, GM_CHAT_CHILD_NAME);
        // The whisper tab asks for a missing name first; otherwise typing goes on in the message.
        FrameSetKeyFocus(page == GM_CHAT_TAB_WHISPER && !IGmChatEditLength(name)
                             ? name
                             : IGmChatChild(obj, GM_CHAT_CHILD_MESSAGE));
        return;
    }
    default:
        return;
    }
}

// Puts a saved fragment back into its edit; the focus and the caret come back with it.
void IGmChatRestoreFragment(FrameId edit, const TArray<char16_t>& text, uint32_t hadFocus) {
    // An empty fragment restores nothing, not even the focus it had.
    if (!edit || !text.Count() || !text[0])
        return;
    IGmChatSetText(edit, text.Ptr());
    if (hadFocus) {
        FrameSetKeyFocus(edit);
        IGmChatCaretToEnd(edit);
    }
}

// Builds the children and then the starting state. The order matters: the name must be restored
// before the whisper tab is judged, the strip must exist before GmChatChooseTab, and the class
// slot must be known before GmChatSetState.
void GmChatOnCreate(CGmChat* obj) {
    const FrameId frame = obj->frame;
    FrameCreate(frame, GM_CHAT_BUTTON_STYLE, GM_CHAT_CHILD_STATE_BUTTON, GmChatBtnFrameProc, nullptr,
                u"BtnStateSwitch");
    const FrameId message = FrameCreate(frame, GM_CHAT_MESSAGE_STYLE, GM_CHAT_CHILD_MESSAGE,
                                        UiCtlEditFrameProc, nullptr, u"EditMessage");
    const FrameId name = FrameCreate(frame, GM_CHAT_NAME_STYLE, GM_CHAT_CHILD_NAME,
                                     UiCtlEditAutoFrameProc, nullptr, u"EditName");
    FrameCreate(frame, 0, GM_CHAT_CHILD_FILTERS, GmChatFiltersProc, nullptr, u"Filters");
    const FrameId log = FrameCreate(frame, FRAME_STYLE_HIDDEN, GM_CHAT_CHILD_LOG, GmChatLogFrameProc,
                                    nullptr, u"Log");
    for (FrameId edit : {message, name})
        if (edit)
            FrameAddClass(edit, GmChatEditClassProc, 0u);
    IGmChatSetMaxChars(name, GM_CHAT_NAME_MAX);
    IGmChatSetPrompt(name, GM_CHAT_PROMPT_NAME);
    if (log) {
        FrameShow(log, 0);
        FrameSetLayer(log, -1);
    }
    FrameApplyForm(frame, u"GmChat");

    // A game view that comes up before any login starts the chat has nothing to restore.
    TArray<char16_t> fragment;
    uint32_t hadFocus = 0;
    if (ChatEditHasFragments()) {
        ChatEditGetMessageFragment(&fragment, &hadFocus);
        IGmChatRestoreFragment(message, fragment, hadFocus);
        // Reuses the array that held the message fragment. If there were no fragments it is still
        // empty, and the last whisper name is used instead.
        ChatEditGetWhisperFragment(&fragment, &hadFocus);
    }
    if (fragment.Count() && fragment[0])
        IGmChatRestoreFragment(name, fragment, hadFocus);
    else if (const char16_t* last = ChatEditGetLastWhisperName())
        IGmChatSetText(name, last);

    GmChatBuildTabs(obj);
    FrameAddClass(frame, UiCtlPanelProc, GM_CHAT_PANEL_FLAGS);
    obj->classSlot = FrameAddClass(frame, GmChatActiveClassProc, 0u);

    uint32_t state = PrefGetValue(GM_CHAT_PREF_STATE);
    // Values from GM_CHAT_STATE_UNSET upwards are no state to start in, so a bad preference ends
    // up closed.
    if (state >= GM_CHAT_STATE_UNSET)
        state = GM_CHAT_STATE_CLOSED;
    uint32_t tab = PrefGetValue(GM_CHAT_PREF_TAB);
    // The whisper tab isn't reopened without a name to write to; tab 0 is tried instead.
    if (tab == GM_CHAT_TAB_WHISPER && !IGmChatEditLength(name))
        tab = 0;
    tab = GmChatChooseTab(obj, tab);
    // While the outpost hint is pending, a closed window comes up in the typing state so that the
    // prompt can be seen.
    if (state == GM_CHAT_STATE_CLOSED && IGmChatOutpostHint())
        state = GM_CHAT_STATE_TYPING;
    // The record still holds GM_CHAT_STATE_UNSET and no tab, so this call can't take the early
    // return and sets up each child.
    GmChatSetState(obj, state, tab);

    TArray<char16_t> names;
    ChatEditGetNames(&names);
    if (name)
        FrameSendMessage(name, CTL_EDIT_AUTOCOMPLETE_MSG_SET_CANDIDATES, &names, nullptr);

    for (const GmChatTabRow& row : s_gmChatTabRows) {
        ASSERT_MSG(row.key < FRAME_KEYS, "KEYS != tabHotKey");
        FrameAddHotkey(frame, row.key, FRAME_HOTKEY_SHIFT);
    }
    FrameAddHotkey(frame, GM_CHAT_KEY_COMMAND, FRAME_HOTKEY_ANY_MODIFIERS);
    // Each message in this list has its case in GmChatFrameProc; a new one needs both.
    for (uint32_t msg : {UI_MSG_CHAT_NAMES, UI_MSG_GUILD_JOINED, UI_MSG_GUILD_LEFT, UI_MSG_PREF_FLAG,
                         UI_MSG_CHAT_INSERT_TEXT})
        FrameSubscribe(frame, msg);
}

// Handles the hotkeys registered in GmChatOnCreate. The command key keeps the current tab and
// starts the message with a slash, replacing what was there, with the caret behind it for the
// command word.
void IGmChatOnKeyDown(CGmChat* obj, const FrameKeyMsg& key) {
    const uint32_t tab = GmChatKeyToTab(key.key);
    if (tab < CHAT_TABS) {
        GmChatSelectTab(obj, tab);
        return;
    }
    if (key.key != GM_CHAT_KEY_COMMAND)
        return;
    GmChatSetState(obj, obj->m_state == GM_CHAT_STATE_CLOSED ? GM_CHAT_STATE_TYPING : obj->m_state,
                   obj->m_tab);
    const FrameId message = IGmChatChild(obj, GM_CHAT_CHILD_MESSAGE);
    IGmChatSetText(message, u"/");
    FrameSetKeyFocus(message);
    IGmChatCaretToEnd(message);
}

void IGmChatFocus(CGmChat* obj) {
    const FrameId name = IGmChatChild(obj, GM_CHAT_CHILD_NAME);
    const FrameId message = IGmChatChild(obj, GM_CHAT_CHILD_MESSAGE);
    // An empty, visible name edit comes first, since a whisper can't be addressed without it.
    if (name && FrameIsVisible(name) && !IGmChatEditLength(name))
        FrameSetKeyFocus(name);
    else if (message && FrameIsVisible(message))
        FrameSetKeyFocus(message);
}

CGmChat* IGmChatGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CGmChat*>(*hdr->param) : nullptr;
}

} // namespace

// Messages are handled in two switches. The first covers those that must work without a record;
// past the null test, the second can rely on one.
int GmChatFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    CGmChat* obj = IGmChatGet(hdr);
    switch (hdr->msgId) {
    // Drops the character that follows a designator key and takes away the hook set by
    // IGmChatDesignatorKey, so just that one character is lost.
    case FRAME_MSG_CHAR:
        FrameRemoveKeyHook(hdr->frameId);
        return 1;
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!obj, "!obj");
        obj = new (MemAlloc(sizeof(CGmChat), MEM_FLAG_ZERO, __FILE__))
            CGmChat{hdr->frameId, 0, GM_CHAT_STATE_UNSET, GM_CHAT_TAB_NONE, 0, 0, 1, 0};
        *hdr->param = obj;
        GmChatOnCreate(obj);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        if (obj) {
            // The object was made with placement new in memory from MemAlloc, so it is destroyed
            // explicitly and the memory freed apart from it.
            obj->~CGmChat();
            MemFree(obj);
            *hdr->param = nullptr;
        }
        return 0;
    default:
        break;
    }
    if (!obj)
        return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_KEY_DOWN:
        if (param)
            IGmChatOnKeyDown(obj, *static_cast<const FrameKeyMsg*>(param));
        return 1;
    case FRAME_MSG_NOTIFY:
        if (param)
            GmChatOnNotify(obj, static_cast<const FrameNotifyMsg*>(param));
        return 0;
    case FRAME_MSG_MEASURE: {
        const auto* measure = static_cast<const FrameMeasureMsg*>(param);
        // Asks for all the space on offer.
        if (measure && measure->desired)
            *measure->desired = {measure->availWidth, measure->availHeight};
        return 1;
    }
    case GM_CHAT_MSG_CLOSE:
        GmChatSetState(obj, GM_CHAT_STATE_CLOSED, obj->m_tab);
        return 0;
    case GM_CHAT_MSG_FOCUS:
        IGmChatFocus(obj);
        return 0;
    case GM_CHAT_MSG_IS_CLOSED:
        if (result)
            *static_cast<uint32_t*>(result) = obj->m_state == GM_CHAT_STATE_CLOSED ? 1 : 0;
        return 0;
    case GM_CHAT_MSG_OPEN:
        // Opening acts on a closed window alone, so it doesn't turn the typing state into the open
        // one; the same test guards the typing message below.
        if (obj->m_state == GM_CHAT_STATE_CLOSED)
            GmChatSetState(obj, GM_CHAT_STATE_OPEN, obj->m_tab);
        return 0;
    case GM_CHAT_MSG_OPEN_TYPING:
        if (obj->m_state == GM_CHAT_STATE_CLOSED)
            GmChatSetState(obj, GM_CHAT_STATE_TYPING, obj->m_tab);
        return 0;
    case GM_CHAT_MSG_WHISPER:
        GmChatWhisper(obj, static_cast<const char16_t*>(param));
        return 0;
    case UI_MSG_CHAT_NAMES: {
        const auto* names = static_cast<const ChatEditNamesMsg*>(param);
        if (const FrameId name = IGmChatChild(obj, GM_CHAT_CHILD_NAME); name && names && names->names)
            FrameSendMessage(name, CTL_EDIT_AUTOCOMPLETE_MSG_SET_CANDIDATES, names->names, nullptr);
        return 0;
    }
    case UI_MSG_GUILD_JOINED:
    case UI_MSG_GUILD_LEFT:
        // The flag must change first, because the rebuild reads it to decide which pages are
        // usable.
        obj->guild = hdr->msgId == UI_MSG_GUILD_JOINED ? 1 : 0;
        GmChatBuildTabs(obj);
        return 0;
    case UI_MSG_PREF_FLAG: {
        const auto* pref = static_cast<const PrefMsg*>(param);
        if (pref && (pref->pref == 4 || (pref->pref >= 7 && pref->pref <= 10)))
            GmChatBuildTabs(obj);
        return 0;
    }
    case GM_CHAT_MSG_TEST_VIEW:
        if (!result)
            return 0;
        *static_cast<GmChatTestView*>(result) = {obj->m_state, obj->m_tab, obj->failureFlags, obj->guild};
        // 1 tells GmChatTestGetView that the view was filled in.
        return 1;
    case UI_MSG_CHAT_INSERT_TEXT:
        // `param` is the address of a text pointer, not the text itself; GmChatInsertText ignores
        // a null text.
        GmChatInsertText(obj, param ? *static_cast<const char16_t* const*>(param) : nullptr);
        return 0;
    default:
        return 0;
    }
}

bool GmChatTestGetView(FrameId chat, GmChatTestView* view) {
    ASSERT(view);
    return FrameIsValid(chat) && FrameHasClass(chat, GmChatFrameProc) &&
           FrameSendMessage(chat, GM_CHAT_MSG_TEST_VIEW, nullptr, view) == 1;
}

// The row of channel filters. A checked button means a visible channel, while the preference flag
// means a hidden one, so the value is inverted in both directions.
int GmChatFiltersProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const bool observing = MissionCliIsObserver();
        for (int32_t i = int32_t(CHAT_TABS) - 1; i >= 0; --i) {
            const GmChatFilterRow& row = s_gmChatFilterRows[i];
            const FrameId button = FrameCreate(frame, GM_CHAT_FILTER_STYLE, i, UiCtlBtnProc, nullptr, nullptr);
            if (!button)
                continue;
            CtlBtnSetCodedText(button, TextEncodeId(observing ? row.observerTextId : row.textId));
            if (!ChatLogIsChannelHidden(row.commType))
                IGmChatSend(button, GM_CHAT_FILTER_CHECK, 1);
        }
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        // The child code indexes the table below, so it is range-checked first.
        if (!notify || notify->childCode < 0 || notify->childCode >= int32_t(CHAT_TABS) ||
            (notify->notifyId != GM_CHAT_NOTIFY_CHECKED && notify->notifyId != GM_CHAT_NOTIFY_UNCHECKED))
            break;
        const uint32_t pref = ChatLogGetChannelPref(s_gmChatFilterRows[notify->childCode].commType);
        ASSERT_MSG(pref != PREF_FLAGS, "PREF_FLAGS != prefFilterFlag");
        if (pref != PREF_FLAGS)
            PrefSetFlag(pref, notify->notifyId == GM_CHAT_NOTIFY_CHECKED ? 0 : 1);
        return 0;
    }
    case FRAME_MSG_RESIZED: {
        const auto* resized = static_cast<const FrameResizedMsg*>(param);
        if (!resized)
            break;
        // Equal shares of the width: at 600 each button is 100 wide, and the third starts at 200.
        const float width = resized->clientWidth / float(CHAT_TABS);
        for (uint32_t i = 0; i < CHAT_TABS; ++i)
            if (const FrameId button = FrameGetChild(frame, int32_t(i)))
                FrameSetRect(button, {width * float(i), 0}, {width, resized->clientHeight});
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

namespace {

// The hint popup beside the edit, towards the middle of the screen.
void IGmChatPlaceHint(FrameId edit, FrameId popup, const FrameResizedMsg& resized) {
    // The popup goes on the side of the edit that faces the middle of the screen. On a screen 1000
    // wide, an edit centred at 300 gets it at its far edge, x = clientWidth; one centred at 700
    // gets it at minus the popup's width. The height works the same way.
    const Coord2f size = FrameMeasure(popup, {0, 0});
    const Coord2f centre = FrameMapPoint(edit, {resized.clientWidth / 2, resized.clientHeight / 2}, 0);
    const Coord2f screen = FrameGetScreenSize();
    const float x = centre.x < screen.x / 2 ? resized.clientWidth : -size.x;
    const float y = centre.y < screen.y / 2 ? resized.clientHeight : -size.y;
    FrameSetRect(popup, {x, y}, size);
}

} // namespace

// Added to both edits. It lets the chat window see keys first and choose the text colour, and it
// owns the hint popup as a child of the edit.
int GmChatEditClassProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId edit = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_KEY_DOWN:
        FrameNotifyParent(edit, GM_CHAT_NOTIFY_KEY_DOWN, param, nullptr);
        // The parent's handling can send a line, close the window or move the focus, so the edit
        // is tested again before the key is passed on to it.
        if (!FrameIsValid(edit))
            return 1;
        break;
    case CTL_EDIT_MSG_DRAW_TEXT: {
        uint32_t color = 0;
        FrameNotifyParent(edit, GM_CHAT_NOTIFY_COLOR, &color, nullptr);
        const auto* request = static_cast<const FrameTextRequest*>(param);
        // Without a colour from the parent, the edit draws its text in the default way.
        if (!color || !request)
            break;
        FrameContentAddText(edit, request->text, request->count, request->rect, request->layoutFlags,
                            FRAME_TEXT_STYLE_DEFAULT, request->fontFlags, color, request->params,
                            request->models, CTL_EDIT_TEXT_LAYER);
        return 1;
    }
    case GM_CHAT_EDIT_MSG_REDRAW:
        // Discards the drawn content; GmChatSetState sends this after a change because the text
        // colour may differ in the new tab.
        FrameContentClear(edit);
        return 0;
    case GM_CHAT_EDIT_MSG_HINT: {
        const uint32_t textId = uint32_t(reinterpret_cast<uintptr_t>(param));
        FrameId popup = FrameGetChild(edit, GM_CHAT_CHILD_HINT);
        if (textId == GM_CHAT_HINT_NONE) {
            if (popup)
                FrameDestroy(popup);
            return 0;
        }
        // One popup is kept while the failure lasts, and only its text changes when another
        // failure takes over.
        if (!popup)
            popup = FrameCreate(edit, GM_CHAT_HINT_STYLE, GM_CHAT_CHILD_HINT, GmChatHintProc, nullptr, nullptr);
        if (popup)
            CtlTextMlSetCodedText(popup, TextEncodeId(textId));
        return 0;
    }
    case FRAME_MSG_RESIZED:
        if (const FrameId popup = FrameGetChild(edit, GM_CHAT_CHILD_HINT); popup && param)
            IGmChatPlaceHint(edit, popup, *static_cast<const FrameResizedMsg*>(param));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// The popup is a multi-line text with the tip class added, limited in width so that long hints
// wrap.
int GmChatHintProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlTextMlProc;
        return 0;
    case FRAME_MSG_CREATE:
        FrameAddClass(hdr->frameId, UiCtlTipProc, 0u);
        break;
    case FRAME_MSG_MEASURE: {
        const auto* measure = static_cast<const FrameMeasureMsg*>(param);
        if (!measure)
            break;
        // The request is const, so a copy is changed. A width of 900 becomes 400, 250 stays, and 0
        // or less, meaning no usable bound, becomes 400 as well.
        FrameMeasureMsg bounded = *measure;
        if (bounded.availWidth <= 0 || bounded.availWidth > GM_CHAT_HINT_WIDTH)
            bounded.availWidth = GM_CHAT_HINT_WIDTH;
        return FrameDefProc(hdr, &bounded, result);
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Class of the closed window. Answering hit tests with 0 keeps the frame from claiming the pointer
// over its area.
int GmChatPassiveClassProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE:
        return 0;
    case FRAME_MSG_HIT_TEST_CLIENT:
    case FRAME_MSG_HIT_TEST:
        if (const auto* hit = static_cast<const FrameHitTestMsg*>(param); hit && hit->result)
            *hit->result = 0;
        return 0;
    default:
        return FrameDefProc(hdr, param, result);
    }
}

// Class of the open and typing window. It changes nothing itself; its place in the slot is what
// removes the passive behaviour.
int GmChatActiveClassProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FrameDefProc(hdr, param, result);
}

/*
 * Lets the user pick an action, see the keys bound to it, and capture a key to bind or release.
 * Two frame procedures share the work: the key field turns a key press into a notification, and
 * the page keeps that key in s_currKey until it is assigned or cleared. The working table and both
 * selections are file-level variables, so only one page may exist at a time. A change to the table
 * ends in a refresh of the buttons and binding text, then a store to the preferences. Creation has
 * to load the table before it selects the first action.
 */
#include "Kv/Ui/Options/DlgKey.h"

#include "Base/Rtl/Err.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstKey.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"

#include <cstring>
#include <iterator>

namespace {

// Negative, so it cannot collide with a key number. Cast to uint32_t it becomes 0xFFFFFFFF, which
// fails the comparisons with CONST_KEYS.
constexpr int32_t DLG_KEY_NONE = -1;
// The last index of the 117-entry table. A range check alone would let it through, so it is tested
// by itself in both the capture and the Assign state.
constexpr uint32_t DLG_KEY_NEVER = 116; // never bound from here
constexpr uint32_t DLG_KEY_ESCAPE = 9;
constexpr uint32_t DLG_KEY_BACKSPACE = 18;
constexpr uint32_t DLG_KEY_PASS_A = 20; // passed to a filled field
constexpr uint32_t DLG_KEY_PASS_B = 22;
constexpr uint32_t DLG_KEY_HOTKEY_FIRST = 32;
constexpr uint32_t DLG_KEY_HOTKEY_LAST = 43;
constexpr uint32_t DLG_KEY_NAME_DECODE = 0x4B4559; // the field's own decoding
constexpr uint32_t DLG_KEY_LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t DLG_KEY_ROW_FIELDS = CtlListItem::FIELD_PARAM | CtlListItem::FIELD_TEXT;
constexpr float DLG_KEY_COLUMN_MIN = 162.0f;
constexpr float DLG_KEY_BUTTON_WIDTH = 130.0f;
// The table is copied and compared as one block: 117 keys of 4 bytes make 468. A change of
// CONST_KEYS fails the build here instead of silently altering how much is copied.
constexpr uint32_t DLG_KEY_BYTES = CONST_KEYS * sizeof(uint32_t);
static_assert(DLG_KEY_BYTES == 468);

// Indexed by key, holding the action. An entry equal to its own index means unbound, so an action
// number must never equal the key it is stored under.
uint32_t s_keys[CONST_KEYS];
// The table as it was when the page was created. It stays untouched while the page lives, so
// Revert undoes all changes since opening and not just the last one.
uint32_t s_dlgKeyOpening[CONST_KEYS];
// The captured key, waiting to be assigned: DLG_KEY_NONE or an index below CONST_KEYS, which lets
// it index s_keys after a single test against DLG_KEY_NONE.
int32_t s_currKey = DLG_KEY_NONE;
// Counts live pages. Creation expects to find 0 and destruction expects to come back to 0, because
// the variables around it hold the state of one page.
uint32_t s_dlgKeyInstance;
uint32_t s_dlgKeyAction; // the selected action, 0 before the first

bool IDlgKeyDiffers(const uint32_t* table) {
    return std::memcmp(s_keys, table, DLG_KEY_BYTES) != 0;
}

void IDlgKeyStore() {
    PrefSetKeys(CONST_KEYS, s_keys);
}

// A zero color keeps the control's own color, and a null text leaves the label empty. The
// description and binding labels start that way and are filled once an action is selected.
FrameId IDlgKeyLabel(FrameId page, int32_t code, uint32_t style, uint32_t color, const char16_t* coded) {
    FrameId label = FrameCreate(page, style, code, CtlTextProc, nullptr, nullptr);
    if (color)
        FrameSendMessage(label, CTL_TEXT_MSG_SET_COLOR, reinterpret_cast<const void*>(uintptr_t(color)),
                         nullptr);
    if (coded)
        CtlTextSetCodedText(label, coded);
    return label;
}

FrameId IDlgKeyButton(FrameId page, int32_t code, uint32_t style, uint32_t text) {
    FrameId button = FrameCreate(page, style, code, UiCtlBtnProc, nullptr, nullptr);
    CtlBtnSetCodedText(button, TextEncodeId(text));
    return button;
}

// The row's param holds the key number. Remove reads it back from there, so the mapping survives
// whatever position the row has in the list.
void IDlgKeyAddRow(FrameId list, uint32_t key) {
    CtlListItem item = {};
    item.fieldMask = DLG_KEY_ROW_FIELDS;
    item.param = key;
    item.text = const_cast<char16_t*>(ConstKeyGetName(key));
    FrameSendMessage(list, CTL_LIST_MSG_INSERT_ROW, &item, nullptr);
}

// Rebuilds the key list by scanning the whole table for the selected action, since the table is
// indexed by key and has no reverse lookup. One action may therefore list several keys or none.
void IDlgKeyFillKeys(FrameId page) {
    // Action 0 would match key 0 when that key is unbound, because its entry is then 0 as well.
    ASSERT_MSG(s_dlgKeyAction, "actionSelected");
    // Clearing the list drops its selection, so Remove has no row to work on until a new selection
    // is reported.
    FrameEnable(FrameGetChild(page, DLG_KEY_CHILD_REMOVE), 0);
    FrameId list = FrameGetChild(page, DLG_KEY_CHILD_KEYS);
    FrameSendMessage(list, CTL_LIST_MSG_CLEAR, nullptr, nullptr);
    for (uint32_t key = 0; key < CONST_KEYS; ++key) {
        if (s_keys[key] == s_dlgKeyAction)
            IDlgKeyAddRow(list, key);
    }
}

// Pass tableButtons only when s_keys may have changed. Selecting an action or capturing a key
// leaves the table alone, so the two table comparisons can be skipped.
void IDlgKeyUpdateState(FrameId page, bool tableButtons) {
    if (tableButtons) {
        FrameEnable(FrameGetChild(page, DLG_KEY_CHILD_DEFAULTS),
                    IDlgKeyDiffers(ConstKeyGetDefaultBindings()));
        FrameEnable(FrameGetChild(page, DLG_KEY_CHILD_REVERT), IDlgKeyDiffers(s_dlgKeyOpening));
    }
    const int32_t key = s_currKey;
    // The test for DLG_KEY_NONE must come first, as it guards the index into s_keys. The last test
    // turns Assign off for a key already bound to this action, which also keeps a duplicate row
    // out of the list.
    FrameEnable(FrameGetChild(page, DLG_KEY_CHILD_ASSIGN),
                key != DLG_KEY_NONE && uint32_t(key) != DLG_KEY_NEVER &&
                    s_keys[key] != s_dlgKeyAction);
    FrameId binding = FrameGetChild(page, DLG_KEY_CHILD_BINDING);
    if (key == DLG_KEY_NONE) {
        CtlTextSetCodedText(binding, TextEncodeId(1));
        return;
    }
    // An entry equal to its index is shown with text 165 as unbound. Otherwise the entry is an
    // action, and ConstKeyGetName names actions as well as keys. For key 40, an entry of 40 gives
    // text 165 and any other entry gives that action's name.
    const char16_t* now = s_keys[key] == uint32_t(key) ? TextEncodeId(165) : ConstKeyGetName(s_keys[key]);
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, now), TEXT_PARAM_END};
    CtlTextSetCodedText(binding, TextEncodeIdParams(164, params));
}

// The action must be set first, because both the list fill and the Assign state compare table
// entries with it.
void IDlgKeySelectAction(FrameId page, uint32_t action) {
    s_dlgKeyAction = action;
    CtlTextSetCodedText(FrameGetChild(page, DLG_KEY_CHILD_DESCRIPTION), ConstKeyGetDescription(action));
    IDlgKeyFillKeys(page);
    IDlgKeyUpdateState(page, false);
}

void IDlgKeyCreate(FrameId page) {
    ASSERT_MSG(!s_dlgKeyInstance++, "!s_instance++");
    const uint32_t* stored = PrefGetKeys();
    // Without stored bindings the defaults become the working table. They are not written to the
    // preferences until the user changes something.
    std::memcpy(s_keys, stored ? stored : ConstKeyGetDefaultBindings(), DLG_KEY_BYTES);
    std::memcpy(s_dlgKeyOpening, s_keys, DLG_KEY_BYTES);
    s_currKey = DLG_KEY_NONE;

    FrameSetTextStyle(IDlgKeyLabel(page, DLG_KEY_CHILD_HEADER, 0, 0, TextEncodeId(38703)), 8);
    IDlgKeyLabel(page, DLG_KEY_CHILD_ACTIONS_LABEL, 0, DLG_KEY_LABEL_COLOR, TextEncodeId(167));
    const CtlViewFrameCreate list = {0, CtlFrameListSelectProc, nullptr};
    FrameId view = FrameCreate(page, 0, DLG_KEY_CHILD_ACTIONS, UiCtlViewProc, &list, nullptr);
    FrameAddClass(view, UiCtlPanelProc, 0u);
    FrameId actions = CtlViewGetPageFrame(view);
    CtlFrameListSetSortHandler(actions, CtlTextSelectableSortCompare);
    for (uint32_t action = CONST_KEY_FIRST; action < CONST_KEY_TERM; ++action) {
        // The item's code is the action number. It comes back as the data word of the selection
        // notification, where IDlgKeyNotify reads it.
        FrameId item = CtlFrameListAddItem(actions, CTL_TEXTSEL_STYLE_SINGLE_LINE, int32_t(action),
                                           UiCtlSelectableTextFrameProc, nullptr);
        FrameSendMessage(item, CTL_TEXTSEL_MSG_SET_CODED_TEXT, ConstKeyGetName(action), nullptr);
    }
    IDlgKeyLabel(page, DLG_KEY_CHILD_DESCRIPTION, 0x40100, 0, nullptr);
    IDlgKeyLabel(page, DLG_KEY_CHILD_KEYS_LABEL, 0, DLG_KEY_LABEL_COLOR, TextEncodeId(169));
    FrameId keys = FrameCreate(page, 0, DLG_KEY_CHILD_KEYS, UiCtlListProc, nullptr, nullptr);
    FrameAddClass(keys, UiCtlPanelProc, 0u);
    IDlgKeyLabel(page, DLG_KEY_CHILD_FIELD_LABEL, 0, DLG_KEY_LABEL_COLOR, TextEncodeId(168));
    IDlgKeyLabel(page, DLG_KEY_CHILD_BINDING, 0x40100, DLG_KEY_LABEL_COLOR, nullptr);
    FrameCreate(page, 0x100, DLG_KEY_CHILD_FIELD, DlgKeyCaptureFrameProc, nullptr, nullptr);
    IDlgKeyButton(page, DLG_KEY_CHILD_ASSIGN, 0x224102, 20);
    IDlgKeyButton(page, DLG_KEY_CHILD_REMOVE, 0x220102, 21);
    IDlgKeyButton(page, DLG_KEY_CHILD_DEFAULTS, 0x220100, 41930);
    IDlgKeyButton(page, DLG_KEY_CHILD_REVERT, 0x220100, 41982);

    // Selecting an action writes to the description, the key list, the binding label and the
    // buttons, so this has to wait until all of them have been created.
    CtlFrameListSelect(actions, int32_t(CONST_KEY_FIRST));
    IDlgKeySelectAction(page, CONST_KEY_FIRST);
    // The selection above leaves Defaults and Revert alone, so their first state is set here.
    // Revert starts disabled, as the working table still equals the opening copy.
    IDlgKeyUpdateState(page, true);
}

// Text and captured key are reset together; otherwise Assign could act on a key the field no
// longer shows.
void IDlgKeyClearField(FrameId page) {
    CtlEditSetText(FrameGetChild(page, DLG_KEY_CHILD_FIELD), u"");
    s_currKey = DLG_KEY_NONE;
}

// The action list, the key list and the field have their own notifications and return early, as
// none of them changes the table. Everything else must be a button click. The four known buttons
// edit s_keys and fall out of the switch to the shared refresh and store, while a failed check
// returns before both.
void IDlgKeyNotify(FrameId page, const FrameNotifyMsg& note) {
    const uintptr_t word = reinterpret_cast<uintptr_t>(note.data);
    switch (note.childCode) {
    case DLG_KEY_CHILD_ACTIONS:
        if (note.notifyId == CTL_FRAMELIST_NOTIFY_SELECT)
            IDlgKeySelectAction(page, uint32_t(word));
        return;
    case DLG_KEY_CHILD_KEYS:
        if (note.notifyId == CTL_LIST_NOTIFY_SELECTION)
            FrameEnable(FrameGetChild(page, DLG_KEY_CHILD_REMOVE), uint32_t(word) != CTL_LIST_INDEX_NULL);
        return;
    case DLG_KEY_CHILD_FIELD:
        if (note.notifyId == DLG_KEY_NOTIFY_CAPTURED) {
            const int32_t key = int32_t(intptr_t(word));
            // Maps the field's -1 and anything outside the table to DLG_KEY_NONE: 65 stays 65,
            // while 200 becomes -1.
            s_currKey = key >= 0 && uint32_t(key) < CONST_KEYS ? key : DLG_KEY_NONE;
            IDlgKeyUpdateState(page, false);
        }
        return;
    default:
        break;
    }
    if (note.notifyId != CTL_BTN_NOTIFY_CLICKED)
        return;
    FrameId keys = FrameGetChild(page, DLG_KEY_CHILD_KEYS);
    switch (note.childCode) {
    case DLG_KEY_CHILD_ASSIGN:
        ASSERT_MSG(s_dlgKeyAction, "actionSelected");
        ASSERT_MSG(uint32_t(s_currKey) < CONST_KEYS, "s_currKey < arrsize(s_keys)");
        if (!s_dlgKeyAction || uint32_t(s_currKey) >= CONST_KEYS)
            return;
        // A key holds one action, so this replaces any earlier binding. The former action's list
        // is rebuilt from the table when that action is next selected, and needs no update here.
        s_keys[s_currKey] = s_dlgKeyAction;
        IDlgKeyAddRow(keys, uint32_t(s_currKey));
        // Resets s_currKey before the shared refresh, which then disables Assign and resets the
        // binding text. The row above still needed the key.
        IDlgKeyClearField(page);
        break;
    case DLG_KEY_CHILD_REMOVE: {
        CtlListItem item = {};
        // Works in two steps: the selection gives the row's index, then that index fetches the
        // row's param, which is the key to release.
        FrameSendMessage(keys, CTL_LIST_MSG_GET_SELECTION, &item.index, nullptr);
        ASSERT_MSG(item.index != CTL_LIST_INDEX_NULL, "item.index != CTL_LIST_INDEX_NULL");
        if (item.index == CTL_LIST_INDEX_NULL)
            return;
        item.fieldMask = CtlListItem::FIELD_PARAM;
        FrameSendMessage(keys, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
        ASSERT_MSG(item.param < CONST_KEYS, "(unsigned)item.param < arrsize(s_keys)");
        if (item.param >= CONST_KEYS)
            return;
        // Writing the key's own index marks it unbound; 0 would not do so except for key 0.
        s_keys[item.param] = item.param;
        FrameSendMessage(keys, CTL_LIST_MSG_DELETE_ROW, reinterpret_cast<const void*>(uintptr_t(item.index)),
                         nullptr);
        break;
    }
    case DLG_KEY_CHILD_DEFAULTS:
        std::memcpy(s_keys, ConstKeyGetDefaultBindings(), DLG_KEY_BYTES);
        // The whole table may have changed, so the list is rebuilt. The captured key is kept, and
        // the refresh below shows its new binding.
        IDlgKeyFillKeys(page);
        break;
    case DLG_KEY_CHILD_REVERT:
        std::memcpy(s_keys, s_dlgKeyOpening, DLG_KEY_BYTES);
        IDlgKeyFillKeys(page);
        break;
    default:
        return;
    }
    IDlgKeyUpdateState(page, true);
    IDlgKeyStore();
}

// Only the first character is looked at, so a two-element buffer is enough. It starts zeroed, and
// a read that writes nothing counts as empty.
bool IDlgKeyFieldFilled(FrameId field) {
    char16_t first[2] = {};
    CtlEditGetText(field, 2, first);
    return first[0] != 0;
}

// True when the key is taken (not passed to the edit box).
bool IDlgKeyCapture(FrameId field, uint32_t key) {
    if (key == DLG_KEY_NEVER)
        return true;
    const bool filled = IDlgKeyFieldFilled(field);
    // These keys keep their usual effect once a key has been captured. With an empty field they
    // are captured like others, so Escape can be bound by pressing it first.
    if (filled && (key == DLG_KEY_ESCAPE || key == DLG_KEY_PASS_A || key == DLG_KEY_PASS_B))
        return false;
    // Backspace empties a filled field and tells the page that no key is held. In an empty field
    // it falls through and is captured as key 18.
    if (filled && key == DLG_KEY_BACKSPACE) {
        CtlEditSetText(field, u"");
        FrameNotifyParent(field, DLG_KEY_NOTIFY_CAPTURED,
                          reinterpret_cast<const void*>(intptr_t(DLG_KEY_NONE)), nullptr);
        return true;
    }
    if (key >= CONST_KEYS)
        return true;
    // The name is coded text and arrives later as FRAME_MSG_TEXT_DECODED carrying this tag. The
    // page is told the key number at once and does not depend on the text.
    FrameDecodeText(field, ConstKeyGetName(key), DLG_KEY_NAME_DECODE);
    FrameNotifyParent(field, DLG_KEY_NOTIFY_CAPTURED, reinterpret_cast<const void*>(uintptr_t(key)),
                      nullptr);
    return true;
}

// While the field has the focus, Escape and the keys that have a global meaning reach it.
void IDlgKeyHotkeys(FrameId field, bool add) {
    auto apply = add ? FrameAddHotkey : FrameRemoveHotkey;
    apply(field, DLG_KEY_ESCAPE, FRAME_HOTKEY_PRIORITY);
    for (uint32_t key = DLG_KEY_HOTKEY_FIRST; key <= DLG_KEY_HOTKEY_LAST; ++key)
        apply(field, key, FRAME_HOTKEY_ANY_MODIFIERS);
}

float IDlgKeyHeight(FrameId child, float width) {
    return FrameMeasure(child, {width, 0}).y;
}

// Header on top; the right column holds the key list and, from the bottom up, the table
// buttons, the key buttons, the binding text and the key field; the left column the
// action list over the description.
void IDlgKeyResized(FrameId page, const FrameResizedMsg& msg) {
    const float width = msg.clientWidth, height = msg.clientHeight;
    if (width <= 0 || height <= 0)
        return;
    auto child = [page](int32_t code) { return FrameGetChild(page, code); };
    const float h = FrameGetTextStyleHeight(0);
    const float half = h * 0.5f;
    FrameId header = child(DLG_KEY_CHILD_HEADER);
    const float headerHeight = IDlgKeyHeight(header, width);
    FrameSetRect(header, {0, height - headerHeight}, {width, headerHeight});
    // Y grows upward from the bottom edge. This is the upper limit of both columns, one text line
    // below the header.
    const float top = height - headerHeight - h;

    // The right column is as wide as its widest label but at least 162: measured widths of 120,
    // 150 and 190 give 190.
    float column = DLG_KEY_COLUMN_MIN;
    for (int32_t code : {DLG_KEY_CHILD_KEYS_LABEL, DLG_KEY_CHILD_BINDING, DLG_KEY_CHILD_FIELD_LABEL}) {
        const float measured = FrameMeasure(child(code), {0, 0}).x;
        column = measured > column ? measured : column;
    }
    const float right = width - column;
    float y = 0;
    // Places a pair of buttons against the right edge and moves y up past them, so the calls run
    // from the lowest row to the next one above. The right button's height serves both.
    auto buttons = [&](int32_t leftCode, int32_t rightCode) {
        const float buttonHeight = IDlgKeyHeight(child(rightCode), DLG_KEY_BUTTON_WIDTH);
        FrameSetRect(child(rightCode), {width - DLG_KEY_BUTTON_WIDTH, y},
                     {DLG_KEY_BUTTON_WIDTH, buttonHeight});
        FrameSetRect(child(leftCode), {width - 2 * DLG_KEY_BUTTON_WIDTH, y},
                     {DLG_KEY_BUTTON_WIDTH, buttonHeight});
        y += buttonHeight + half;
    };
    buttons(DLG_KEY_CHILD_DEFAULTS, DLG_KEY_CHILD_REVERT);
    buttons(DLG_KEY_CHILD_ASSIGN, DLG_KEY_CHILD_REMOVE);
    FrameSetRect(child(DLG_KEY_CHILD_BINDING), {right, y}, {column, h * 2.5f});
    y += h * 2.5f + half;
    for (int32_t code : {DLG_KEY_CHILD_FIELD, DLG_KEY_CHILD_FIELD_LABEL}) {
        const float rowHeight = IDlgKeyHeight(child(code), column);
        FrameSetRect(child(code), {right, y}, {column, rowHeight});
        y += rowHeight;
    }
    const float labelHeight = IDlgKeyHeight(child(DLG_KEY_CHILD_KEYS_LABEL), column);
    FrameSetRect(child(DLG_KEY_CHILD_KEYS_LABEL), {right, top - labelHeight}, {column, labelHeight});
    const float listTop = top - labelHeight;
    // The key list takes what is left between the field's label and its own label. In a low window
    // that would be negative, so it is cut to 0.
    FrameSetRect(child(DLG_KEY_CHILD_KEYS), {right, y}, {column, listTop > y ? listTop - y : 0});

    const float left = right - h; // the gap between the columns
    const float label1 = IDlgKeyHeight(child(DLG_KEY_CHILD_ACTIONS_LABEL), left);
    FrameSetRect(child(DLG_KEY_CHILD_ACTIONS_LABEL), {0, top - label1}, {left, label1});
    FrameSetRect(child(DLG_KEY_CHILD_DESCRIPTION), {0, 0}, {left, h * 4.5f});
    // The description takes 4.5 text lines and one more is left as a gap. With a line height of 16
    // the action list starts at 72 + 16 = 88.
    const float actionsBottom = h * 4.5f + h;
    const float actionsTop = top - label1;
    FrameSetRect(child(DLG_KEY_CHILD_ACTIONS), {0, actionsBottom},
                 {left, actionsTop > actionsBottom ? actionsTop - actionsBottom : 0});
}

} // namespace

// Messages handled here still go on to FrameDefProc. Destruction stores nothing, since each change
// was stored when it was made; it only drops the selected action.
int DlgKeyFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IDlgKeyCreate(hdr->frameId);
        break;
    case FRAME_MSG_DESTROY:
        ASSERT_MSG(!--s_dlgKeyInstance, "!--s_instance");
        s_dlgKeyAction = 0;
        break;
    case FRAME_MSG_NOTIFY:
        IDlgKeyNotify(hdr->frameId, *static_cast<const FrameNotifyMsg*>(param));
        break;
    case FRAME_MSG_RESIZED:
        IDlgKeyResized(hdr->frameId, *static_cast<const FrameResizedMsg*>(param));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Returning 1 ends a message here, while a break hands it to FrameDefProc. A key press that
// IDlgKeyCapture declines takes the second way and keeps its usual effect.
int DlgKeyCaptureFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = UiCtlEditFrameProc;
        break;
    // Characters are swallowed, so the field shows only the key names set by this code.
    case FRAME_MSG_CHAR:
        return 1;
    case FRAME_MSG_KEY_DOWN:
        if (IDlgKeyCapture(hdr->frameId, static_cast<const FrameKeyMsg*>(param)->key))
            return 1;
        break;
    case FRAME_MSG_KEY_FOCUS:
        IDlgKeyHotkeys(hdr->frameId, reinterpret_cast<uintptr_t>(param) != 0);
        break;
    case FRAME_MSG_TEXT_DECODED: {
        auto decoded = static_cast<const FrameTextDecodedMsg*>(param);
        // The tag tells this request apart from other decoded texts, which go on to the default
        // handling.
        if (decoded->userValue == DLG_KEY_NAME_DECODE) {
            CtlEditSetText(hdr->frameId, decoded->text);
            return 1;
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

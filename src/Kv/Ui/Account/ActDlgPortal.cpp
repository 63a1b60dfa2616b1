/*
 * Provides three frame classes: a dialog that picks one of the player's game accounts, the list
 * item it shows for an account, and a form that asks for a secondary authentication code. The
 * chooser fetches the accounts from the step API, adds an item per usable name, and on OK hands
 * the selected name to its parent. Items report mouse presses upwards and are told by the list
 * when their selection changes. The authentication form passes the typed code to the same API and
 * then waits for the login event before it tells its parent it is done.
 */
#include "Kv/Ui/Account/ActDlgPortal.h"

#include "Kv/Ui/Account/ActDlgStep.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/UiApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"

namespace {

using Ui::CLayout;

constexpr uint32_t ACT_PORTAL_TEXT_CANCEL = 24;
constexpr uint32_t ACT_PORTAL_TEXT_OK = 173;
constexpr uint32_t ACT_PORTAL_TEXT_STYLE = 256;
constexpr uint32_t ACT_CHOOSE_LIST_STYLE = 0x20000;
constexpr uint32_t ACT_CHOOSE_LIST_SELECT_STYLE = 0x18000;
constexpr uint32_t ACT_CHOOSE_BTN_STYLE = 0x20100;
constexpr uint32_t ACT_CHOOSE_NAME_STYLE = 0x20300;
constexpr uintptr_t ACT_CHOOSE_NAME_FORMAT = 64;
constexpr float ACT_CHOOSE_BTN_WIDTH = 100;
constexpr float ACT_CHOOSE_ITEM_HEIGHT = 32;
// The chooser sends this with the chosen name as data; the authentication form sends it with null
// data, both after the login event and on Cancel.
constexpr uint32_t ACT_PORTAL_NOTIFY_DONE = 6;
constexpr uint32_t ACT_PORTAL_NOTIFY_CANCEL = 7;
// Item notifications to the list: a press selects, a double click presses OK.
constexpr uint32_t ACT_CHOOSE_ITEM_NOTIFY_PRESS = 7;
constexpr uint32_t ACT_CHOOSE_ITEM_NOTIFY_DOUBLE = 8;
// Compared with the data word of an anchor click, so a click on an anchor with another value opens
// nothing.
constexpr uintptr_t ACT_PORTAL_LINK = 1;
constexpr uint32_t ACT_PORTAL_URL_CHARS = 512;

constexpr uint32_t ACT_AUTH2_EDIT_STYLE = 0xC00100;
constexpr uint32_t ACT_AUTH2_CHECK_STYLE = 0x8000;
constexpr uint32_t ACT_AUTH2_OK_STYLE = 0x24100;
constexpr uint32_t ACT_AUTH2_CANCEL_STYLE = 0x22100;
// Excludes the terminator: the buffer that receives the code is one character longer.
constexpr uint32_t ACT_AUTH2_READ_CHARS = 16;
constexpr float ACT_AUTH2_EDIT_WIDTH = 100;
constexpr Coord2f ACT_AUTH2_SIZE = {400, 200};

// The create parameter is the address of a local pointer, so it is valid just while FrameCreate
// runs; the text must be taken during creation.
FrameId ActPortalMarkup(FrameId parent, int32_t code, const char16_t* coded) {
    return FrameCreate(parent, ACT_PORTAL_TEXT_STYLE, code, CtlTextMlProc, &coded, nullptr);
}

// As with the markup helper, the control gets the address of a local pointer that dies on return.
// The name is the frame's name and may be null.
FrameId ActPortalButton(FrameId parent, uint32_t style, int32_t code, uint32_t text,
                        const char16_t* name) {
    const char16_t* coded = TextEncodeId(text);
    return FrameCreate(parent, style, code, UiCtlBtnProc, &coded, name);
}

// A name the library handed out: read up to the account-name field, never past it.
bool ActPortalCopyName(const char16_t* source, char16_t name[NET_ACCOUNT_NAME_CHARS]) {
    // The bound is tested before the character is read, so a source without a terminator is read
    // for NET_ACCOUNT_NAME_CHARS characters at most. Swapping the two conditions would read one
    // past that.
    uint32_t length = 0;
    while (length < NET_ACCOUNT_NAME_CHARS && source[length])
        ++length;
    // Reaching the full field size means no terminator was found inside it. A name one character
    // shorter than the field stops the loop earlier and is copied whole; a longer one loses its
    // tail to make room for the terminator.
    if (length == NET_ACCOUNT_NAME_CHARS) {
        LogMsg(LOG_ERROR, "ActDlgChooseAcct: a game-account name of %u or more characters is cut",
               NET_ACCOUNT_NAME_CHARS);
        length = NET_ACCOUNT_NAME_CHARS - 1;
    }
    // At most NET_ACCOUNT_NAME_CHARS - 1 characters follow, so the zero fill supplies the
    // terminator and leaves no stale characters behind it.
    MemZero(name, NET_ACCOUNT_NAME_CHARS * sizeof(char16_t));
    for (uint32_t i = 0; i < length; ++i)
        name[i] = source[i];
    // False for an empty name, which lets the caller skip the account.
    return length != 0;
}

// ---- List item ----

class CActChooseItem final : public CtlInstance<CActChooseItem> {
public:
    // The name is required. It is copied into the item because the chooser passes a buffer that
    // lives for one turn of its loop.
    void OnCreate(const void* createParam) {
        auto name = static_cast<const char16_t*>(createParam);
        ASSERT_MSG(name, "msg.createParam");
        StrCopy(m_name, name, NET_ACCOUNT_NAME_CHARS);
        const FrameId highlight =
            FrameCreate(m_frameId, 0, ACT_CHOOSE_ITEM_CHILD_HIGHLIGHT, FrameDefProc, nullptr, nullptr);
        // The highlight starts hidden; from then on Select decides whether it shows.
        if (FrameIsValid(highlight)) {
            FrameSetLayer(highlight, -1);
            FrameShow(highlight, 0);
        }
        const FrameId text = FrameCreate(m_frameId, ACT_CHOOSE_NAME_STYLE,
                                         ACT_CHOOSE_ITEM_CHILD_NAME, CtlTextProc, nullptr, nullptr);
        if (FrameIsValid(text)) {
            CtlTextSetText(text, m_name);
            FrameSendMessage(text, CTL_TEXT_MSG_SET_FLAGS,
                             reinterpret_cast<const void*>(ACT_CHOOSE_NAME_FORMAT), nullptr);
        }
        // Comes after both children are created, since Select looks them up by code; it gives the
        // name its unselected colour.
        Select(false);
    }
    void OnLayoutCreated(CLayout* layout) override {
        layout->BeginColumn(3, 3, 1)->SetMargins({2, 2, 2, 2});
        layout->AddFrame(ACT_CHOOSE_ITEM_CHILD_HIGHLIGHT, 3, 3, 0);
        layout->AddFrame(ACT_CHOOSE_ITEM_CHILD_NAME, 3, 3, 1)->SetMargins({6, 6, 6, 6});
        layout->End();
    }
    // Takes the full width on offer and a fixed height.
    void OnMeasure(const FrameMeasureMsg& msg) { *msg.desired = {msg.availWidth, ACT_CHOOSE_ITEM_HEIGHT}; }
    // The item does not mark itself when pressed. It notifies its parent, and its look changes
    // when the list answers with a selected or deselected message.
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result) {
        switch (hdr->msgId) {
        case CTL_FRAMELIST_ITEM_MSG_DESELECTED:
            Select(false);
            break;
        case CTL_FRAMELIST_ITEM_MSG_SELECTED:
            Select(true);
            break;
        // The parameter is not a pointer but the size of the result buffer in characters, cast to
        // one; ActChooseItemName is the matching sender.
        case ACT_CHOOSE_ITEM_MSG_GET_NAME:
            ASSERT_MSG(result, "name");
            StrCopy(static_cast<char16_t*>(result), m_name,
                    uint32_t(reinterpret_cast<uintptr_t>(param)));
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            auto mouse = static_cast<const FrameMouseMsg*>(param);
            // Other buttons are ignored. A press flagged as a double click is reported as DOUBLE
            // in place of PRESS, so one mouse message gives one notification.
            if (mouse && mouse->button == 0)
                FrameNotifyParent(m_frameId,
                                  mouse->doubleClick ? ACT_CHOOSE_ITEM_NOTIFY_DOUBLE
                                                     : ACT_CHOOSE_ITEM_NOTIFY_PRESS,
                                  nullptr, nullptr);
            break;
        }
        default:
            break;
        }
    }
    const char16_t* Name() const { return m_name; }

private:
    // Keeps text colour and highlight in step. A child that could not be created is passed over,
    // so the item still works without it.
    void Select(bool on) {
        if (FrameId text = FrameGetChild(m_frameId, ACT_CHOOSE_ITEM_CHILD_NAME))
            FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR,
                             reinterpret_cast<const void*>(uintptr_t(
                                 on ? ACT_CHOOSE_ITEM_COLOR_SELECTED : ACT_CHOOSE_ITEM_COLOR)),
                             nullptr);
        if (FrameId highlight = FrameGetChild(m_frameId, ACT_CHOOSE_ITEM_CHILD_HIGHLIGHT))
            FrameShow(highlight, on);
    }

    char16_t m_name[NET_ACCOUNT_NAME_CHARS];
};

// The buffer is made an empty string first, so the caller can read it even if the item does not
// answer. It needs room for at least one character.
void ActChooseItemName(FrameId item, char16_t* name, uint32_t chars) {
    name[0] = 0;
    FrameSendMessage(item, ACT_CHOOSE_ITEM_MSG_GET_NAME, reinterpret_cast<const void*>(uintptr_t(chars)),
                     name);
}

// Items by name, as the account-name window sorts them.
int ActChooseSort(FrameId a, FrameId b) {
    // Returns 1 when a belongs after b, otherwise 0, equal names included. For "bob" and "alice"
    // the result is 1, and with the two swapped it is 0.
    char16_t nameA[NET_ACCOUNT_NAME_CHARS], nameB[NET_ACCOUNT_NAME_CHARS];
    ActChooseItemName(a, nameA, NET_ACCOUNT_NAME_CHARS);
    ActChooseItemName(b, nameB, NET_ACCOUNT_NAME_CHARS);
    return StrCmpI(nameA, nameB) > 0;
}

// ---- Choose account ----

class ActDlgChooseAcct final : public CtlInstance<ActDlgChooseAcct> {
public:
    void OnCreate(const void*) {
        const FrameId id = m_frameId;
        ActPortalMarkup(id, ACT_CHOOSE_CHILD_TEXT, TextEncodeId(ACT_CHOOSE_TEXT));
        const FrameId list = FrameCreate(id, ACT_CHOOSE_LIST_STYLE | ACT_CHOOSE_LIST_SELECT_STYLE,
                                         ACT_CHOOSE_CHILD_LIST, CtlFrameListSelectProc, nullptr,
                                         nullptr);
        if (FrameIsValid(list))
            FrameAddClass(list, UiCtlPanelProc, UI_CTL_PANEL_FLAG_INSET);
        ActPortalButton(id, ACT_CHOOSE_BTN_STYLE, ACT_CHOOSE_CHILD_CANCEL, ACT_PORTAL_TEXT_CANCEL,
                        u"Cancel");
        ActPortalButton(id, ACT_CHOOSE_BTN_STYLE, ACT_CHOOSE_CHILD_OK, ACT_PORTAL_TEXT_OK, u"OK");
        if (!FrameIsValid(list))
            return;
        // Set before the first item is added, so the handler is in place for the whole fill.
        CtlFrameListSetSortHandler(list, ActChooseSort);
        // Zeroed so that a call which fills in nothing reads as an empty list.
        NetGameAccountList accounts = {};
        ActStepGetApi().getGameAccounts(&accounts);
        // A null name array counts as no accounts, whatever the count says.
        uint32_t count = accounts.names ? accounts.count : 0;
        if (count > ACT_CHOOSE_ACCOUNTS_MAX) {
            LogMsg(LOG_ERROR, "ActDlgChooseAcct: %u game accounts, the first %u listed", count,
                   ACT_CHOOSE_ACCOUNTS_MAX);
            count = ACT_CHOOSE_ACCOUNTS_MAX;
        }
        // The account's index becomes its item code, and skipped accounts leave gaps: if the
        // second of three has no name, the codes are 0 and 2.
        for (uint32_t i = 0; i < count; ++i) {
            char16_t name[NET_ACCOUNT_NAME_CHARS];
            if (!accounts.names[i] || !ActPortalCopyName(accounts.names[i], name)) {
                LogMsg(LOG_ERROR, "ActDlgChooseAcct: game account %u has no name", i);
                continue;
            }
            CtlFrameListAddItem(list, 0, int32_t(i), ActDlgChooseAcctItemProc, name);
        }
        // The first item is asked for by position because sorting and skipped accounts mean it
        // need not have code 0. With an empty list, first stays 0 and nothing is selected.
        FrameId first = 0;
        int32_t code = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_RELATION_FIRST, 0, &first, &code);
        if (first)
            CtlFrameListSelect(list, code);
        // Called directly so that OK gets its proper state even when the list is empty and no
        // selection was made.
        UpdateOk();
    }
    void OnLayoutCreated(CLayout* layout) override {
        const float line = FrameGetTextStyleHeight(16);
        layout->BeginColumn(3, 3, 1);
        layout->AddFrame(ACT_CHOOSE_CHILD_TEXT, 3, 0, 1);
        layout->AddSpace(line, 0, 0);
        layout->BeginRow(2, 2, 1);
        layout->AddFrame(ACT_CHOOSE_CHILD_CANCEL, 0, 2, 1)
            ->SetDims({ACT_CHOOSE_BTN_WIDTH, 0}, CLayout::DIMS_FIXED);
        layout->AddFrame(ACT_CHOOSE_CHILD_OK, 0, 2, 1)
            ->SetDims({ACT_CHOOSE_BTN_WIDTH, 0}, CLayout::DIMS_FIXED);
        layout->End();
        layout->AddFrame(ACT_CHOOSE_CHILD_LIST, 3, 3, 1);
        layout->End();
    }
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId == FRAME_MSG_NOTIFY && param)
            OnNotify(*static_cast<const FrameNotifyMsg*>(param));
    }

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // The selected item, 0 when none.
    FrameId Selected() const {
        // The list reports a selection as an item code, which is turned into the item's frame
        // here. Callers test for 0 before they ask for a name.
        const FrameId list = Child(ACT_CHOOSE_CHILD_LIST);
        int32_t code = 0;
        if (!list || !CtlFrameListGetSelection(list, &code))
            return 0;
        return CtlFrameListGetItemFrameId(list, code);
    }

    // Recomputes the OK button from scratch: it needs a selected item, no busy or issued flag, and
    // a name that differs from the current account. Call it after a change to either the selection
    // or the flags.
    void UpdateOk() {
        const FrameId ok = Child(ACT_CHOOSE_CHILD_OK);
        const FrameId item = Selected();
        bool enable = item && !(m_flags & (ACT_CHOOSE_FLAG_BUSY | FLAG_TRANSACTION_ISSUED));
        if (enable) {
            char16_t name[NET_ACCOUNT_NAME_CHARS];
            ActChooseItemName(item, name, NET_ACCOUNT_NAME_CHARS);
            // A missing record, null name or empty name means there is no current account, so any
            // selection may be confirmed. If the current name is "main", selecting "main" disables
            // OK, as there is nothing to switch to.
            const CharCliAcctNameData* current = CharCliGetAcctNameData();
            if (current && current->name && current->name[0] && !StrCmp(name, current->name))
                enable = false;
        }
        FrameEnable(ok, enable);
    }

    // Requires a selected item and no earlier choice. The flag is set before UpdateOk so that the
    // button goes disabled before the parent hears of the choice. Nothing in this class clears the
    // flag, so one dialog instance issues one choice.
    void Ok() {
        ASSERT_MSG(!(m_flags & FLAG_TRANSACTION_ISSUED), "!(m_flags & FLAG_TRANSACTION_ISSUED)");
        const FrameId item = Selected();
        ASSERT_MSG(item, "selected");
        ASSERT_MSG(FrameGetChild(item, ACT_CHOOSE_ITEM_CHILD_NAME), "nameFrame");
        ActChooseItemName(item, m_chosen, NET_ACCOUNT_NAME_CHARS);
        m_flags |= FLAG_TRANSACTION_ISSUED;
        UpdateOk();
        // The parent receives a pointer into this dialog, not a copy; it is good for as long as
        // the dialog exists.
        FrameNotifyParent(m_frameId, ACT_PORTAL_NOTIFY_DONE, m_chosen, nullptr);
    }

    // Notifications are told apart by the child that sent them first, because the ids are defined
    // per control.
    void OnNotify(const FrameNotifyMsg& note) {
        switch (note.childCode) {
        case ACT_CHOOSE_CHILD_TEXT:
            if (note.notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED &&
                reinterpret_cast<uintptr_t>(note.data) == ACT_PORTAL_LINK)
                UiUrlOpen(ACT_CHOOSE_URL);
            break;
        case ACT_CHOOSE_CHILD_LIST:
            // The list wraps an item's notification in its own, so the data is itself a
            // notification message and the item's id is read from there. Plain presses are not
            // handled here; the resulting selection change arrives as the SELECT case.
            if (note.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && note.data &&
                static_cast<const FrameNotifyMsg*>(note.data)->notifyId ==
                    ACT_CHOOSE_ITEM_NOTIFY_DOUBLE) {
                // Pressing OK by code: the button decides whether it is enabled.
                CtlSendMsg71(Child(ACT_CHOOSE_CHILD_OK));
            } else if (note.notifyId == CTL_FRAMELIST_NOTIFY_SELECT) {
                UpdateOk();
            }
            break;
        case ACT_CHOOSE_CHILD_CANCEL:
            if (note.notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, ACT_PORTAL_NOTIFY_CANCEL, nullptr, nullptr);
            break;
        case ACT_CHOOSE_CHILD_OK:
            if (note.notifyId == CTL_BTN_NOTIFY_CLICKED)
                Ok();
            break;
        default:
            break;
        }
    }

    // Bits that block OK; see UpdateOk.
    uint32_t m_flags = 0;
    // A member rather than a local because the done notification points to it. It has no
    // meaningful content until Ok fills it.
    char16_t m_chosen[NET_ACCOUNT_NAME_CHARS];
};

// ---- Secondary authentication ----

class CActSecondaryAuth final : public CtlInstance<CActSecondaryAuth> {
public:
    // The create parameter is a small number carried in the pointer, not an address, and must not
    // be dereferenced. The value 4 selects a different introduction text.
    void OnCreate(const void* createParam) {
        const FrameId id = m_frameId;
        const uintptr_t word = reinterpret_cast<uintptr_t>(createParam);
        ActPortalMarkup(id, ACT_AUTH2_CHILD_TEXT,
                        TextEncodeId(word == 4 ? ACT_AUTH2_TEXT_WORD_4 : ACT_AUTH2_TEXT));
        // The address comes as UTF-8 and the text system takes UTF-16, so it is converted before
        // being placed in the link text as a parameter. The parameter array must end with
        // TEXT_PARAM_END.
        char url[ACT_PORTAL_URL_CHARS];
        UrlGet(ACT_CHOOSE_URL, ACT_PORTAL_URL_CHARS, url);
        char16_t address[ACT_PORTAL_URL_CHARS];
        StrFromUtf8(address, url, ACT_PORTAL_URL_CHARS);
        const TextParam params[] = {TextParamText(7, address), TEXT_PARAM_END};
        ActPortalMarkup(id, ACT_AUTH2_CHILD_LINK, TextEncodeIdParams(ACT_AUTH2_TEXT_LINK, params));
        const char16_t* label = TextEncodeId(ACT_AUTH2_TEXT_LABEL);
        FrameCreate(id, 0, ACT_AUTH2_CHILD_LABEL, CtlTextProc, &label, nullptr);
        const FrameId edit = FrameCreate(id, ACT_AUTH2_EDIT_STYLE, ACT_AUTH2_CHILD_CODE,
                                         UiCtlEditFrameProc, nullptr, nullptr);
        if (FrameIsValid(edit))
            CtlSetMsg75(edit, ACT_AUTH2_CODE_CHARS + 1);
        const FrameId check = ActPortalButton(id, ACT_AUTH2_CHECK_STYLE, ACT_AUTH2_CHILD_REMEMBER,
                                              ACT_AUTH2_TEXT_REMEMBER, nullptr);
        if (FrameIsValid(check))
            CtlSetMsg72(check, 1);
        ActPortalButton(id, ACT_AUTH2_OK_STYLE, ACT_AUTH2_CHILD_OK, ACT_PORTAL_TEXT_OK, nullptr);
        ActPortalButton(id, ACT_AUTH2_CANCEL_STYLE, ACT_AUTH2_CHILD_CANCEL, ACT_PORTAL_TEXT_CANCEL,
                        nullptr);
        // Without this subscription the login event would not reach OnMessage, and the form would
        // stay open after OK.
        FrameSubscribe(id, FRAME_MSG_APP_EVENT);
        if (FrameIsValid(edit))
            FrameSetKeyFocus(edit);
    }
    // Covers the form being closed by its parent without OK or Cancel having cleared the code.
    void OnDestroy() { WipeCode(); }
    void OnLayoutCreated(CLayout* layout) override {
        const float line = FrameGetTextStyleHeight(0);
        layout->BeginColumn(3, 3, 1);
        layout->AddFrame(ACT_AUTH2_CHILD_TEXT, 3, 0, 1);
        layout->AddSpace(line, 0, 0);
        layout->AddFrame(ACT_AUTH2_CHILD_LABEL, 3, 0, 1);
        layout->AddFrame(ACT_AUTH2_CHILD_CODE, 0, 0, 1)
            ->SetDims({ACT_AUTH2_EDIT_WIDTH, 0}, CLayout::DIMS_FIXED);
        layout->AddSpace(line / 2, 0, 0);
        layout->AddFrame(ACT_AUTH2_CHILD_REMEMBER, 0, 0, 1);
        layout->BeginRow(2, 2, 1);
        layout->AddFrame(ACT_AUTH2_CHILD_CANCEL, 0, 2, 1)
            ->SetDims({ACT_CHOOSE_BTN_WIDTH, 0}, CLayout::DIMS_FIXED);
        layout->AddFrame(ACT_AUTH2_CHILD_OK, 0, 2, 1)
            ->SetDims({ACT_CHOOSE_BTN_WIDTH, 0}, CLayout::DIMS_FIXED);
        layout->End();
        layout->AddFrame(ACT_AUTH2_CHILD_LINK, 3, 2, 1);
        layout->End();
    }
    void OnMeasure(const FrameMeasureMsg& msg) { *msg.desired = ACT_AUTH2_SIZE; }
    // Both messages handled here carry a structure, so a null parameter is dropped up front. OK
    // itself does not notify the parent; that happens when the login event arrives.
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        if (!param)
            return;
        if (hdr->msgId == FRAME_MSG_NOTIFY)
            OnNotify(*static_cast<const FrameNotifyMsg*>(param));
        else if (hdr->msgId == FRAME_MSG_APP_EVENT &&
                 static_cast<const FrameAppEventMsg*>(param)->code == NET_EVENT_LOGIN)
            // Whatever the result: the login dialog shows it.
            FrameNotifyParent(m_frameId, ACT_PORTAL_NOTIFY_DONE, nullptr, nullptr);
    }

private:
    // Replaces the edit's text with an empty string, and does nothing if the edit is absent. It
    // can be called repeatedly, as happens when OK or Cancel is followed by destruction.
    void WipeCode() {
        if (FrameId edit = FrameGetChild(m_frameId, ACT_AUTH2_CHILD_CODE))
            CtlEditSetText(edit, u"");
    }

    void OnNotify(const FrameNotifyMsg& note) {
        switch (note.childCode) {
        case ACT_AUTH2_CHILD_LINK:
            if (note.notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED &&
                reinterpret_cast<uintptr_t>(note.data) == ACT_PORTAL_LINK)
                UiUrlOpen(ACT_CHOOSE_URL);
            break;
        case ACT_AUTH2_CHILD_OK: {
            if (note.notifyId != CTL_BTN_NOTIFY_CLICKED)
                break;
            // Disabled before the request goes out, so a second click cannot send the code again.
            // Nothing in this class enables it afterwards.
            FrameEnable(note.frameId, 0);
            char16_t code[ACT_AUTH2_READ_CHARS + 1];
            // Zeroed so that the code is a terminated empty string if the edit supplies nothing.
            MemZero(code, sizeof(code));
            CtlEditGetText(FrameGetChild(m_frameId, ACT_AUTH2_CHILD_CODE), ACT_AUTH2_READ_CHARS + 1,
                           code);
            // Reduces any nonzero check state to exactly 1, the form handed to the library.
            const uint32_t remember =
                uint32_t(CtlGetMsg73(FrameGetChild(m_frameId, ACT_AUTH2_CHILD_REMEMBER)) != 0);
            ActStepGetApi().secondaryAuth(code, remember);
            // The library has its copy: none stays in the form.
            MemWipe(code, sizeof(code));
            WipeCode();
            break;
        }
        case ACT_AUTH2_CHILD_CANCEL:
            if (note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                // Cancel reports DONE with null data, so the parent cannot tell it from a login
                // event by the notification alone. The notification comes last, leaving the form
                // untouched once the parent has reacted.
                FrameEnable(note.frameId, 0);
                WipeCode();
                FrameNotifyParent(m_frameId, ACT_PORTAL_NOTIFY_DONE, nullptr, nullptr);
            }
            break;
        default:
            break;
        }
    }
};

} // namespace

// The create parameter is ignored; the accounts are fetched from the step API during creation.
int ActDlgChooseAcctProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return ActDlgChooseAcct::Proc(hdr, param, result);
}

// Passed by the chooser to its list for each item. The create parameter must be a terminated
// account name, and null trips an assertion.
int ActDlgChooseAcctItemProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CActChooseItem::Proc(hdr, param, result);
}

// The create parameter is a number cast to a pointer, and null is a valid value that selects the
// ordinary text.
int ActDlgSecondaryAuthProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CActSecondaryAuth::Proc(hdr, param, result);
}

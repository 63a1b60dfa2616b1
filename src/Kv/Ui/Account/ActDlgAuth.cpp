/*
 * Runs a modal popup that checks a password by making a real login request with it. Creation fills
 * in the names and builds the form, and the panel's notifications switch the OK button on and off.
 * A click sends the credentials, puts up a wait frame and disables the dialog; the login event
 * removes the wait frame, then tells the parent, re-enables the form or shows a message whose OK
 * leads back to it. No state is kept outside the frames: the steps find each other's children by
 * code.
 */
#include "Kv/Ui/Account/ActDlgAuth.h"

#include "Kv/Ui/Account/ActDlgLogin.h"
#include "Kv/Ui/Account/ActDlgStep.h"
#include "Kv/Ui/Account/ActFrLogin.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Chat/CtApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Dialog/DlgNetCancel.h"
#include "Kv/Ui/UiError.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

#include <cstring>

namespace {

constexpr int32_t ACT_DLG_AUTH_TITLE_FONT = 1;
constexpr uint32_t ACT_DLG_AUTH_OK_STYLE = 0x224002;
constexpr uint32_t ACT_DLG_AUTH_CANCEL_STYLE = 0x222000;
constexpr uint32_t ACT_DLG_AUTH_PREF_CHARACTER = 2;
constexpr uint32_t ACT_DLG_AUTH_ERROR_11 = 11;
// Codes received from the children. The header's 6 and 7 have the same values but go the other
// way, from this dialog to its parent.
constexpr uint32_t ACT_DLG_AUTH_NOTIFY_OK = 6;
constexpr uint32_t ACT_DLG_AUTH_NOTIFY_CANCEL = 7;

FrameId ActAuthChild(FrameId id, int32_t code) {
    return FrameGetChild(id, code);
}

void ActAuthCreate(FrameId id) {
    char16_t account[NET_ACCOUNT_NAME_CHARS];
    // Zeroed first, so the name reads as empty if the call below writes nothing.
    MemZero(account, sizeof(account));
    ActStepGetApi().getAccountName(account, NET_ACCOUNT_NAME_CHARS);
    char16_t character[NET_CHARACTER_NAME_CHARS];
    character[0] = 0;
    if (const char16_t* own = CharCliPlayerGetCharNameEx(MissionCliGetPlayerId()))
        ChatCopyPlayerName(character, own, NET_CHARACTER_NAME_CHARS);
    // The saved preference is used only when the current player yields no name. If it is null too,
    // the name stays empty.
    if (!character[0]) {
        const char16_t* pref = PrefGetString(ACT_DLG_AUTH_PREF_CHARACTER);
        StrCopy(character, pref ? pref : u"", NET_CHARACTER_NAME_CHARS);
    }

    const char16_t* title = TextEncodeId(ACT_DLG_AUTH_TEXT_TITLE);
    const FrameId text = FrameCreate(id, 0, ACT_DLG_AUTH_CHILD_TITLE, CtlTextProc, &title, u"TxtTitle");
    if (FrameIsValid(text))
        FrameSetTextStyle(text, ACT_DLG_AUTH_TITLE_FONT);
    // Holds pointers into this function's stack buffers, so they are valid only until it returns.
    const ActDlgLoginPanelCreate panel = {account, character};
    // With a character name the style is 0x1000 | 0x4000 | 0x2000 = 0x7000, without one 0x5000.
    const uint32_t style =
        ACT_DLG_AUTH_PANEL_STYLE | (character[0] ? ACT_DLG_AUTH_PANEL_STYLE_CHARACTER : 0);
    FrameCreate(id, style, ACT_DLG_AUTH_CHILD_LOGIN, ActDlgLoginPanelProc, &panel, u"CtlLogin");
    const char16_t* ok = TextEncodeId(ACT_DLG_AUTH_TEXT_OK);
    const FrameId login =
        FrameCreate(id, ACT_DLG_AUTH_OK_STYLE, ACT_DLG_AUTH_CHILD_OK, UiCtlBtnProc, &ok, u"BtnLogin");
    // Starts disabled; the panel's notification in ActAuthOnNotify turns it on.
    FrameEnable(login, 0);
    const char16_t* cancel = TextEncodeId(ACT_DLG_AUTH_TEXT_CANCEL);
    FrameCreate(id, ACT_DLG_AUTH_CANCEL_STYLE, ACT_DLG_AUTH_CHILD_CANCEL, UiCtlBtnProc, &cancel,
                u"BtnCancel");
    FrameApplyForm(id, u"ActDlgAuth");
}

// Subscribes before calling login, so an answer raised during the call is not missed. The password
// must be read from the panel before the last line clears it there.
void ActAuthStart(FrameId id) {
    const FrameId panel = ActAuthChild(id, ACT_DLG_AUTH_CHILD_LOGIN);
    ActLoginCredentials credentials;
    MemZero(&credentials, sizeof(credentials));
    FrameSendMessage(panel, ACT_CTL_LOGIN_MSG_READ, &credentials, nullptr);
    FrameCreate(id, 0, ACT_DLG_AUTH_CHILD_WAIT, DlgNetCancelFrameProc, nullptr, nullptr);
    FrameSubscribe(id, FRAME_MSG_APP_EVENT);
    FrameEnable(id, 0);
    ActLoginGetApi().login(credentials.account, credentials.password, nullptr);
    // The client API has its copy: none stays in the form.
    MemWipe(&credentials, sizeof(credentials));
    FrameSendMessage(panel, ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
}

void ActAuthOnNotify(FrameId id, const FrameNotifyMsg& note) {
    const uint32_t n = note.notifyId;
    switch (note.childCode) {
    case ACT_DLG_AUTH_CHILD_LOGIN:
        // The flag is the data pointer's own value, not something it points to: null disables OK,
        // any other value enables it.
        if (n == ACT_DLG_AUTH_NOTIFY_OK)
            FrameEnable(ActAuthChild(id, ACT_DLG_AUTH_CHILD_OK),
                        reinterpret_cast<uintptr_t>(note.data) != 0);
        break;
    case ACT_DLG_AUTH_CHILD_OK:
        if (n == CTL_BTN_NOTIFY_CLICKED)
            ActAuthStart(id);
        break;
    case ACT_DLG_AUTH_CHILD_CANCEL:
        if (n == CTL_BTN_NOTIFY_CLICKED) {
            // Cleared before the parent is told, because the parent may close the dialog in
            // response.
            FrameSendMessage(ActAuthChild(id, ACT_DLG_AUTH_CHILD_LOGIN),
                             ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
            FrameNotifyParent(id, ACT_DLG_AUTH_NOTIFY_CANCELLED, nullptr, nullptr);
        }
        break;
    case ACT_DLG_AUTH_CHILD_WAIT:
        // Only requests the cancel. The wait frame is disabled against a second click and stays up
        // until the login event removes it.
        if (n == ACT_DLG_AUTH_NOTIFY_CANCEL) {
            ActLoginGetApi().cancel(TRANS_TYPE_LOGIN);
            FrameEnable(note.frameId, 0);
        }
        break;
    case ACT_DLG_AUTH_CHILD_MESSAGE_11:
    case ACT_DLG_AUTH_CHILD_MESSAGE_RETRY:
    case ACT_DLG_AUTH_CHILD_MESSAGE:
        // The dialog has been disabled since the request, so it is enabled again before the focus
        // message goes to the panel.
        if (n == ACT_DLG_AUTH_NOTIFY_OK) {
            if (const FrameId message = ActAuthChild(id, note.childCode))
                FrameDestroy(message);
            FrameEnable(id, 1);
            FrameSendMessage(ActAuthChild(id, ACT_DLG_AUTH_CHILD_LOGIN),
                             note.childCode == ACT_DLG_AUTH_CHILD_MESSAGE_11
                                 ? ACT_CTL_LOGIN_MSG_FOCUS
                                 : ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT,
                             nullptr, nullptr);
        }
        break;
    default:
        break;
    }
}

void ActAuthOnEvent(FrameId id, const FrameAppEventMsg& event) {
    if (event.code != NET_EVENT_LOGIN)
        return;
    // A record of the wrong size returns before anything is torn down, so the wait frame and
    // subscription remain for a later valid one.
    if (event.bytes != sizeof(NetLoginRecord) || !event.data) {
        LogMsg(LOG_ERROR, "ActDlgAuthProc(event %u): %u bytes, not a login record", event.code,
               event.bytes);
        return;
    }
    NetLoginRecord record;
    std::memcpy(&record, event.data, sizeof(record));
    if (const FrameId wait = ActAuthChild(id, ACT_DLG_AUTH_CHILD_WAIT))
        FrameDestroy(wait);
    // One request takes one answer; ActAuthStart subscribes again on the next try.
    FrameUnsubscribe(id, FRAME_MSG_APP_EVENT);
    UiErrorRecord error = {};
    error.code = record.error;
    error.territory = record.territory;
    error.address = record.gameAddr;
    // Only the three fields copied above are needed from here on, so the local record is wiped
    // before any branch runs.
    MemWipe(&record, sizeof(record));
    switch (error.code) {
    case 0:
        // Comes before the notification, so the parent does not act on old masks. The dialog is
        // left disabled here.
        MissionCliInvalidateChapterMasks();
        FrameNotifyParent(id, ACT_DLG_AUTH_NOTIFY_CONFIRMED, nullptr, nullptr);
        break;
    // Returns to the form without showing a message.
    case 1:
        FrameEnable(id, 1);
        break;
    case ACT_DLG_AUTH_ERROR_11:
        UiErrorShow(id, ACT_DLG_AUTH_CHILD_MESSAGE_11, NET_EVENT_LOGIN, &error);
        break;
    case ACT_DLG_LOGIN_ERROR_RETRY:
        // Replaces the code after the switch has chosen the case: the text changes, but the
        // message keeps its own child code, which ActAuthOnNotify uses to pick the focus.
        error.code = ACT_DLG_LOGIN_ERROR_SHOWN_AS;
        UiErrorShow(id, ACT_DLG_AUTH_CHILD_MESSAGE_RETRY, NET_EVENT_LOGIN, &error);
        break;
    case ACT_DLG_LOGIN_ERROR_LOGOUT:
        // Logs out first, then shows the message with the error code unchanged.
        ActLoginGetApi().logout();
        [[fallthrough]];
    default:
        UiErrorShow(id, ACT_DLG_AUTH_CHILD_MESSAGE, NET_EVENT_LOGIN, &error);
        break;
    }
}

} // namespace

// Handled messages break instead of returning, so FrameDefProc sees each one afterwards and
// supplies the return value. A null param skips the handler but still gets there.
int ActDlgAuthProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY: {
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->baseProc = CtlDefDlgProc;
        *query->style |= FRAME_STYLE_MODAL | FRAME_STYLE_POPUP;
        break;
    }
    case FRAME_MSG_CREATE:
        ActAuthCreate(id);
        break;
    case FRAME_MSG_NOTIFY:
        if (param)
            ActAuthOnNotify(id, *static_cast<const FrameNotifyMsg*>(param));
        break;
    case FRAME_MSG_APP_EVENT:
        if (param)
            ActAuthOnEvent(id, *static_cast<const FrameAppEventMsg*>(param));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

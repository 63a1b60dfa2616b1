/*
 * Runs the account login form as a chain of nested frames: the dialog holds a panel, the panel a
 * page control, its page the login control, and that one the account and password edits. Requests
 * such as read, clear, focus and set territory go down the chain as messages, and whether the form
 * can be sent comes back up as notifications that switch the login button. Starting a login reads
 * the credentials, checks the account name, puts up a wait frame, subscribes to application events
 * and calls the client API, in that order. The login event then removes the wait frame and either
 * tells the parent or leads back to the open form, sometimes through an error message. The e-mail
 * status comes in an event of its own and is kept in the dialog's object until the login succeeds.
 */
#include "Kv/Ui/Account/ActDlgLogin.h"

#include "Kv/Ui/UiArt.h"

#include "Kv/Ui/Account/ActFrLogin.h"

#include "Kv/Friend/FriendApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlAnimSelection.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Dialog/DlgNetCancel.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Ui/UiLang.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Net/GameLib/GmName.h"

#include <cstring>

namespace {

// ---- Texts, styles and values ----

constexpr uint32_t ACT_LOGIN_TEXT_ACCOUNT = 171;
constexpr uint32_t ACT_LOGIN_TEXT_PASSWORD = 172;
constexpr uint32_t ACT_LOGIN_TEXT_REMEMBER = 175;
constexpr uint32_t ACT_LOGIN_TEXT_PAGE = 89218;
constexpr uint32_t ACT_LOGIN_LABEL_STYLE = 0x20000;
constexpr int32_t ACT_LOGIN_LABEL_FONT = 8;
constexpr uint32_t ACT_LOGIN_SUFFIX_STYLE = 0x20100;
constexpr uint32_t ACT_LOGIN_SUFFIX_COLOR = 0x60FFFFFF;
constexpr float ACT_LOGIN_SUFFIX_GAP = 4;
constexpr int32_t ACT_LOGIN_EDIT_CHILD_SUFFIX = 0;
constexpr uint32_t ACT_LOGIN_PAGE_STYLE = 0x22300;
// Only these bits of the panel's own style are handed on to the login page. A style flag meant for
// the login control has no effect when it lies outside this mask.
constexpr uint32_t ACT_LOGIN_PAGE_STYLE_MASK = 0x17000;
constexpr uint32_t ACT_LOGIN_TIMER_FOCUS = 1;
// Refused focus attempts per request: the counter goes 1, 2, 3 with a new timer each time, and the
// fourth refusal ends the request.
constexpr uint32_t ACT_LOGIN_FOCUS_TRIES = 4;
// The account edit's own: the control's child (a word) to focus once laid out.
constexpr uint32_t ACT_LOGIN_EDIT_MSG_FOCUS_LATER = 85;
// ValidateEmailChar's flag that also allows ';' and '\'.
constexpr uint32_t ACT_LOGIN_CHAR_FLAGS = 4;

constexpr uint32_t ACT_DLG_LOGIN_BTN_STYLE = 0x224002;
constexpr int32_t ACT_DLG_LOGIN_BTN_FONT = 1;
constexpr uint32_t ACT_DLG_LOGIN_TEXT_LOGIN = 173;
constexpr uint32_t ACT_DLG_LOGIN_TEXT_CREATE = 174;
constexpr uint32_t ACT_DLG_LOGIN_TEXT_FORGOT = 177;
constexpr uint32_t ACT_DLG_LOGIN_TEXT_NET_DIAG = 82770;
constexpr uint32_t ACT_DLG_LOGIN_TEXT_TERRITORY = 47364;
constexpr uint32_t ACT_DLG_LOGIN_LINK_COLOR = 0xFFFFEAB8;
constexpr uint32_t ACT_DLG_LOGIN_LINK_HOVER_COLOR = 0xFFFFF5DF;
constexpr uintptr_t ACT_DLG_LOGIN_SUPPORT_LINK = 13;
constexpr uint32_t ACT_DLG_LOGIN_URL_FORGOT = 11;
constexpr float ACT_DLG_LOGIN_TERRITORY_LIST_HEIGHT = 100.0f;
constexpr float ACT_DLG_LOGIN_ERROR_SIZE = 500;
constexpr uint32_t ACT_DLG_LOGIN_SOUND_FADE_MS = 100;
constexpr uint32_t ACT_DLG_LOGIN_REPORT_CHARS = 260;
// Notifications.
constexpr uint32_t ACT_LOGIN_NOTIFY_VALUE = 6;
constexpr uint32_t ACT_LOGIN_NOTIFY_CANCEL = 7;

// Pairs a suffix kind, as SuffixKind returns it, with the text appended to an account name typed
// without an '@'.
struct ActLoginSuffix {
    uint32_t kind;
    const char16_t* text;
};
// Kinds 1, 3 and 4 come from the language or the auth region, 5 and 6 from the territory chosen. A
// kind returned by SuffixKind needs a row here, or the account name is read without a suffix.
const ActLoginSuffix s_actLoginSuffixes[] = {
    {1, u"@tarnwick"}, {3, u"@tarntaiwan"}, {4, u"@tarnjapan"},
    {5, u"@ruzad-oz"}, {6, u"@doriz-ara"},
};

// Territory drop list: text, the value sent to the control, the region that selects it.
struct ActDlgLoginTerritory {
    uint32_t text;
    uint32_t value;
    int32_t region;
};
// Each row's value equals its index. ActDlgSyncTerritory selects by index, the items are added
// with the value, and ActDlgOnNotify uses the word it gets back as an index, so the two must stay
// equal when rows change.
const ActDlgLoginTerritory s_actDlgLoginTerritories[LOGIN_TERRITORIES] = {
    {47369, 0, 7},
    {47368, 1, 5},
    {47759, 2, 6},
};

// Tests: the diagnostics run in place of the modal utility.
void (*s_actDlgLoginTestNetDiag)(const char16_t* reportPath);

// The word starts at -1, which none of the callers' region tests match. Without an answer
// SuffixKind finds no suffix from the region and ActDlgSyncTerritory falls back to region 7.
int32_t ActLoginAuthRegion() {
    int32_t word = -1;
    KcApiGetAuthState(&word);
    return word;
}

// The length starts at 0, so an edit that gives no answer counts as empty.
uint32_t ActLoginEditLength(FrameId edit) {
    uintptr_t length = 0;
    FrameSendMessage(edit, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
    return uint32_t(length);
}

// ---- Account-name edit ----

class ActCtlLoginAccountEdit final : public UiCtlInstance {
public:
    // True means that answer holds the result of the message, false that answer is untouched.
    // Cases that need the object first check that the frame's slot holds one, and still count the
    // message as answered when it does not.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        switch (hdr.msgId) {
        case FRAME_MSG_CLASS_QUERY: {
            // The style is extended with an OR, so the bits the creator passed stay set.
            auto query = static_cast<const FrameClassQuery*>(param);
            *query->baseProc = UiCtlEditFrameProc;
            *query->style |= CTL_EDIT_STYLE_NO_WHITESPACE;
            return false;
        }
        // The parameter is the buffer size in characters and the result pointer is the buffer
        // itself. Without an object nothing is written, which is why ActCtlRead and ActCtlIsValid
        // clear their buffers before they ask.
        case ACT_CTL_LOGIN_EDIT_MSG_GET_ACCOUNT:
            if (hdr.param && *hdr.param && result)
                Self(hdr)->GetAccount(uint32_t(reinterpret_cast<uintptr_t>(param)),
                                      static_cast<char16_t*>(result));
            *answer = 0;
            return true;
        case ACT_CTL_LOGIN_EDIT_MSG_SET_TERRITORY: {
            const uintptr_t territory = reinterpret_cast<uintptr_t>(param);
            // LOGIN_TERRITORIES itself stands for no territory chosen. It is the member's start
            // value and cannot be set again through this message.
            ASSERT_MSG(territory < LOGIN_TERRITORIES, "territory < LOGIN_TERRITORIES");
            if (hdr.param && *hdr.param) {
                Self(hdr)->m_territory = uint32_t(territory);
                // Forced, so the suffix text is set again even if the new territory leads to the
                // same kind.
                Self(hdr)->UpdateSuffix(true);
            }
            *answer = 0;
            return true;
        }
        case ACT_LOGIN_EDIT_MSG_FOCUS_LATER:
            if (hdr.param && *hdr.param) {
                // Only notes the request. The attempts are made in OnTimer after a timer of 0,
                // when the current message has been handled, and the counter restarts so that a
                // new request gets its full number of tries.
                Self(hdr)->m_focusLater = int32_t(reinterpret_cast<uintptr_t>(param));
                Self(hdr)->m_focusTries = 0;
                FrameSetTimer(hdr.frameId, ACT_LOGIN_TIMER_FOCUS, 0);
            }
            *answer = 0;
            return true;
        case CTL_EDIT_MSG_SET_TEXT:
            // The edit takes the text first; the suffix follows it.
            *answer = FrameDefProc(&hdr, param, result);
            if (hdr.param && *hdr.param && FrameIsValid(hdr.frameId)) {
                // The suffix text changes only with its kind, but the layout is invalidated in any
                // case: the suffix stands behind the typed text, whose width has just changed.
                Self(hdr)->UpdateSuffix(false);
                FrameInvalidateLayout(hdr.frameId, 1);
            }
            return true;
        default:
            return false;
        }
    }

    void OnCreate(const void*) override {
        // One past the last territory, so SuffixKind passes over its territory tests and decides
        // by language and auth region until a territory is set.
        m_territory = LOGIN_TERRITORIES;
        CtlSetMsg75(m_frameId, ACT_LOGIN_ACCOUNT_CHARS);
        UpdateSuffix(false);
        FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
    }
    // Matters only while the territory is neither 1 nor 2, because SuffixKind puts those two
    // before the language.
    void OnLanguageChanged(const void*) override { UpdateSuffix(false); }
    // Gives the key focus to the child asked for by ACT_LOGIN_EDIT_MSG_FOCUS_LATER. If some frame
    // already has the focus it is left there, and no further timer is set.
    void OnTimer(const void* param) override {
        auto timer = static_cast<const FrameTimerMsg*>(param);
        if (!timer || timer->code != ACT_LOGIN_TIMER_FOCUS || m_focusLater < 0 ||
            FrameGetKeyFocus())
            return;
        // The code is looked up in the parent, so this edit can also pass the focus to its
        // sibling, the password edit.
        const FrameId target = FrameGetChild(FrameGetParent(m_frameId), m_focusLater);
        // Another turn is asked for only when the target exists, refused the focus and tries are
        // left. The counter is raised only on a refusal, because the tests run from left to right.
        if (target && !FrameSetKeyFocus(target) && ++m_focusTries < ACT_LOGIN_FOCUS_TRIES) {
            FrameSetTimer(m_frameId, ACT_LOGIN_TIMER_FOCUS, 0);
            return;
        }
        // Reached on success, with no such child, or after the last refusal; -1 makes a late timer
        // message do nothing.
        m_focusLater = -1;
    }
    // Runs on each change of the text: marks the characters that are not allowed, then brings the
    // suffix and its position in line with what is typed.
    void OnNotifySelf(const void* param, void*) override {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (!note || note->notifyId != CTL_EDIT_NOTIFY_CHANGED)
            return;
        char16_t text[ACT_LOGIN_ACCOUNT_CHARS];
        CtlEditGetText(m_frameId, ACT_LOGIN_ACCOUNT_CHARS, text);
        // Characters outside the allowed set are marked, not refused.
        uint32_t flags[ACT_LOGIN_ACCOUNT_CHARS];
        uint32_t count = 0;
        // Stops at the terminator or at the end of the buffer, so count is the number of
        // characters typed and of flags filled in.
        for (; count < ACT_LOGIN_ACCOUNT_CHARS && text[count]; ++count) {
            char16_t c = text[count];
            // Only the copy being tested is lowered, so that 'A' is judged like 'a'; the text in
            // the edit keeps its case.
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c - u'A' + u'a');
            flags[count] = ValidateEmailChar(c, ACT_LOGIN_CHAR_FLAGS) ? 0 : 1;
        }
        // The flags beyond count are not initialised, so the count has to go with the array. A
        // flag of 1 marks its character.
        CtlSetPairMsg74(m_frameId, count, reinterpret_cast<uintptr_t>(flags));
        if (!FrameIsValid(m_frameId))
            return;
        UpdateSuffix(false);
        FrameInvalidateLayout(m_frameId, 1);
    }
    // Places the suffix directly behind the typed text. A name measured 120 wide puts the suffix
    // at x = 124, over the whole client height.
    void OnResized(const void* param) override {
        const FrameId suffix = FrameGetChild(m_frameId, ACT_LOGIN_EDIT_CHILD_SUFFIX);
        auto resized = static_cast<const FrameResizedMsg*>(param);
        if (!suffix || !resized)
            return;
        char16_t text[ACT_LOGIN_ACCOUNT_CHARS];
        CtlEditGetText(m_frameId, ACT_LOGIN_ACCOUNT_CHARS, text);
        // The width is made huge so that the name is measured as one line, not wrapped at the
        // client width.
        const Rect2f room = {0, 0, 1e6f, resized->clientHeight};
        const Coord2f typed = FrameMeasureText(m_frameId, text, FRAME_TEXT_ALL, room, 0,
                                               FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr);
        const Coord2f size = FrameMeasure(suffix, {resized->clientWidth, resized->clientHeight});
        FrameSetRect(suffix, {typed.x + ACT_LOGIN_SUFFIX_GAP, 0}, {size.x, resized->clientHeight});
    }

private:
    static ActCtlLoginAccountEdit* Self(const FrameMsgHdr& hdr) {
        return static_cast<ActCtlLoginAccountEdit*>(Ptr(hdr));
    }

    // Decides in a fixed order: territory 2 or 1 first, then the text language, then the auth
    // region. Territory 0 and no territory behave alike and fall through to the language.
    uint32_t SuffixKind() const {
        if (m_territory == 2)
            return 6;
        if (m_territory == 1)
            return 5;
        switch (uint32_t(TextGetLanguage())) {
        case 1:
            return 1;
        case 6:
            return 3;
        case 8:
            return 4;
        default:
            break;
        }
        const int32_t region = ActLoginAuthRegion();
        // For these three regions the region number is also the kind: region 3 gives kind 3.
        // Regions 5 and 6 are not taken here; their suffixes are reached only through the
        // territory.
        return region == 1 || region == 3 || region == 4 ? uint32_t(region) : ACT_LOGIN_SUFFIX_NONE;
    }

    // Creates, changes or destroys the suffix child to match the typed text. The child's user data
    // holds the kind now shown, and GetAccount reads it from there.
    void UpdateSuffix(bool force) {
        const FrameId id = m_frameId;
        char16_t text[ACT_LOGIN_ACCOUNT_CHARS];
        CtlEditGetText(id, ACT_LOGIN_ACCOUNT_CHARS, text);
        FrameId suffix = FrameGetChild(id, ACT_LOGIN_EDIT_CHILD_SUFFIX);
        // A typed '@' means the name is already complete: with "bob" the suffix is shown, with
        // "bob@" it is destroyed.
        const uint32_t kind = StrChr(text, u'@') ? ACT_LOGIN_SUFFIX_NONE : SuffixKind();
        if (kind == ACT_LOGIN_SUFFIX_NONE) {
            if (suffix)
                FrameDestroy(suffix);
            return;
        }
        if (!suffix) {
            suffix = FrameCreate(id, ACT_LOGIN_SUFFIX_STYLE, ACT_LOGIN_EDIT_CHILD_SUFFIX,
                                 CtlTextProc, nullptr, nullptr);
            if (!FrameIsValid(suffix))
                return;
            const uint32_t color = ACT_LOGIN_SUFFIX_COLOR;
            FrameSendMessage(suffix, CTL_TEXT_MSG_SET_COLOR,
                             reinterpret_cast<const void*>(uintptr_t(color)), nullptr);
            // Marks the new child as having no text yet. The kind is a real one at this point, so
            // the comparison below cannot match and the first text is set.
            FrameSetUserData(suffix, ACT_LOGIN_SUFFIX_NONE);
        }
        // Leaves the text alone while the kind stays the same, since this runs on every change of
        // the edit.
        if (FrameGetUserData(suffix) == kind && !force)
            return;
        const TextParam params[] = {TextParamText(7, ActLoginSuffixText(kind)), TEXT_PARAM_END};
        CtlTextSetCodedText(suffix, TextEncodeIdParams(8, params));
        FrameSetUserData(suffix, kind);
    }

    // The typed text and the suffix shown, at most chars characters with the terminator.
    void GetAccount(uint32_t chars, char16_t* out) {
        // Not even the terminator fits into 0 characters, so the buffer is left untouched.
        if (!chars)
            return;
        CtlEditGetText(m_frameId, chars, out);
        const FrameId suffix = FrameGetChild(m_frameId, ACT_LOGIN_EDIT_CHILD_SUFFIX);
        // Taken from the suffix child and not worked out anew, so the name handed out is the one
        // the user sees. A name with its own '@' has no such child and goes out as typed.
        const char16_t* text =
            suffix ? ActLoginSuffixText(uint32_t(FrameGetUserData(suffix))) : nullptr;
        if (text)
            StrCat(out, text, chars);
    }

    // LOGIN_TERRITORIES while none has been set.
    uint32_t m_territory = LOGIN_TERRITORIES;
    int32_t m_focusLater = -1; // the control's child to focus once laid out
    // Attempts refused since the last request; compared with ACT_LOGIN_FOCUS_TRIES.
    uint32_t m_focusTries = 0;
};

// ---- Account login control ----

FrameId ActCtlChild(FrameId id, int32_t code) {
    return FrameGetChild(id, code);
}

// Tells, as 1 or 0, whether the form can be sent. An account name is required, and with it either
// a password or a backslash in the name: "bob" alone gives 0, "bob" with a password 1, and "x\bob"
// without a password 1.
uint32_t ActCtlIsValid(FrameId id) {
    const FrameId account = ActCtlChild(id, ACT_CTL_LOGIN_CHILD_ACCOUNT);
    if (!account || !ActLoginEditLength(account))
        return 0;
    if (ActLoginEditLength(ActCtlChild(id, ACT_CTL_LOGIN_CHILD_PASSWORD)))
        return 1;
    char16_t full[ACT_LOGIN_ACCOUNT_CHARS] = {};
    FrameSendMessage(account, ACT_CTL_LOGIN_EDIT_MSG_GET_ACCOUNT,
                     reinterpret_cast<const void*>(uintptr_t(ACT_LOGIN_ACCOUNT_CHARS)), full);
    return StrChr(full, u'\\') ? 1 : 0;
}

// Sends the validity up as the data word. It passes through the page control and the panel to the
// dialog, which switches the login button by it.
void ActCtlNotifyValidity(FrameId id) {
    FrameNotifyParent(id, ACT_LOGIN_NOTIFY_VALUE,
                      reinterpret_cast<const void*>(uintptr_t(ActCtlIsValid(id))), nullptr);
}

// Callers follow this with ActCtlNotifyValidity, because without a password the form may no longer
// be valid.
void ActCtlClearPassword(FrameId id) {
    if (const FrameId password = ActCtlChild(id, ACT_CTL_LOGIN_CHILD_PASSWORD))
        CtlEditSetText(password, u"");
}

// The account edit gets the focus only while it is enabled and still empty. A filled or fixed
// account sends the user straight to the password.
void ActCtlFocus(FrameId id) {
    const FrameId account = ActCtlChild(id, ACT_CTL_LOGIN_CHILD_ACCOUNT);
    if (account && FrameIsEnabled(account) && !ActLoginEditLength(account))
        FrameSetKeyFocus(account);
    else
        FrameSetKeyFocus(ActCtlChild(id, ACT_CTL_LOGIN_CHILD_PASSWORD));
}

// Builds the labels, the edits and the optional check box, then picks the first focus. The create
// parameter is required and is read only during this call.
void ActCtlCreate(FrameId id, const ActDlgLoginPanelCreate* create) {
    FrameSetMouseInputMask(id, 0, ~0u);
    ASSERT_MSG(create, "msg.createParam");
    const uint32_t style = FrameGetStyle(id);
    // The text controls and the check box take the address of a text pointer as their create
    // parameter, hence the local variables.
    const char16_t* account = TextEncodeId(ACT_LOGIN_TEXT_ACCOUNT);
    FrameId label = FrameCreate(id, ACT_LOGIN_LABEL_STYLE, ACT_CTL_LOGIN_CHILD_TXT_ACCOUNT,
                                CtlTextProc, &account, u"TxtAccount");
    FrameSetTextStyle(label, ACT_LOGIN_LABEL_FONT);
    const FrameId edit = FrameCreate(id, 0, ACT_CTL_LOGIN_CHILD_ACCOUNT, ActCtlLoginAccountEditProc,
                                     nullptr, u"EditAccount");
    if (style & ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT)
        FrameEnable(edit, 0);
    // An empty name counts as none: the account edit then gets the first focus instead of the
    // password edit.
    const bool given = create->account && create->account[0];
    if (given)
        CtlEditSetText(edit, create->account);
    // Without the check box the stored preference stays as it is, and the dialog still goes by it.
    if (!(style & ACT_CTL_LOGIN_STYLE_NO_REMEMBER)) {
        const char16_t* remember = TextEncodeId(ACT_LOGIN_TEXT_REMEMBER);
        const FrameId check = FrameCreate(id, CTL_BTN_STYLE_CHECK, ACT_CTL_LOGIN_CHILD_REMEMBER,
                                          UiCtlBtnProc, &remember, u"BtnRemember");
        CtlSetMsg72(check, PrefGetFlag(ACT_DLG_LOGIN_PREF_REMEMBER));
    }
    const char16_t* password = TextEncodeId(ACT_LOGIN_TEXT_PASSWORD);
    label = FrameCreate(id, ACT_LOGIN_LABEL_STYLE, ACT_CTL_LOGIN_CHILD_TXT_PASSWORD, CtlTextProc,
                        &password, u"TxtPassword");
    FrameSetTextStyle(label, ACT_LOGIN_LABEL_FONT);
    const FrameId secret = FrameCreate(id, CTL_EDIT_STYLE_PASSWORD, ACT_CTL_LOGIN_CHILD_PASSWORD,
                                       UiCtlEditFrameProc, nullptr, u"EditPassword");
    CtlSetMsg75(secret, ACT_LOGIN_PASSWORD_CHARS);
    // A frame not laid out yet loses the focus at its first layout: while nothing else
    // has it, the account edit gives it again on the next turns.
    FrameSetKeyFocus(given ? secret : edit);
    FrameSendMessage(edit, ACT_LOGIN_EDIT_MSG_FOCUS_LATER,
                     reinterpret_cast<const void*>(uintptr_t(given ? ACT_CTL_LOGIN_CHILD_PASSWORD
                                                                   : ACT_CTL_LOGIN_CHILD_ACCOUNT)),
                     nullptr);
    FrameApplyForm(id, u"ActCtlLogin");
}

// Everything is zeroed first, so a missing child leaves an empty string. The account includes the
// suffix shown. The password is written in plain text into the caller's structure, which
// ActDlgLoginStart wipes after use.
void ActCtlRead(FrameId id, ActLoginCredentials* credentials) {
    MemZero(credentials, sizeof(*credentials));
    if (const FrameId account = ActCtlChild(id, ACT_CTL_LOGIN_CHILD_ACCOUNT))
        FrameSendMessage(account, ACT_CTL_LOGIN_EDIT_MSG_GET_ACCOUNT,
                         reinterpret_cast<const void*>(uintptr_t(ACT_LOGIN_ACCOUNT_CHARS)),
                         credentials->account);
    if (const FrameId password = ActCtlChild(id, ACT_CTL_LOGIN_CHILD_PASSWORD))
        CtlEditGetText(password, ACT_LOGIN_PASSWORD_CHARS, credentials->password);
}

// Passes the control's enabled state on to the edits and puts the focus where input is still
// needed: the account if it is empty, else the password.
void ActCtlOnEnable(FrameId id, uint32_t enable) {
    const FrameId account = ActCtlChild(id, ACT_CTL_LOGIN_CHILD_ACCOUNT);
    const FrameId password = ActCtlChild(id, ACT_CTL_LOGIN_CHILD_PASSWORD);
    const bool empty = !account || !ActLoginEditLength(account);
    // When the control is switched off or its account is fixed, the account edit stays off. Only
    // the password edit follows the enable word.
    if (!enable || (FrameGetStyle(id) & ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT)) {
        FrameEnable(account, 0);
        FrameEnable(password, enable);
        if (enable)
            FrameSetKeyFocus(empty ? account : password);
        return;
    }
    FrameEnable(account, 1);
    FrameEnable(password, 1);
    FrameSetKeyFocus(empty ? account : password);
}

// Handles the control's own messages. True makes ActCtlLoginLegacyProc return 0 without the
// default handling.
bool ActCtlMessage(FrameId id, uint32_t msgId, const void* param, void* result) {
    switch (msgId) {
    case ACT_CTL_LOGIN_MSG_READ:
        // The message parameter is the output here: the caller's credentials are filled through
        // it, so the const has to be cast away.
        if (param)
            ActCtlRead(id, static_cast<ActLoginCredentials*>(const_cast<void*>(param)));
        return true;
    case ACT_CTL_LOGIN_MSG_CLEAR:
        ActCtlClearPassword(id);
        ActCtlNotifyValidity(id);
        // The notification runs the handlers of the parents, so the frame is checked before the
        // account is cleared too.
        if (!FrameIsValid(id))
            return true;
        if (const FrameId account = ActCtlChild(id, ACT_CTL_LOGIN_CHILD_ACCOUNT)) {
            CtlEditSetText(account, u"");
            FrameSetKeyFocus(account);
        }
        // Sent a second time because a name with a backslash is still valid without a password;
        // only the emptied account makes the form invalid.
        ActCtlNotifyValidity(id);
        return true;
    case ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD:
        ActCtlClearPassword(id);
        ActCtlNotifyValidity(id);
        return true;
    case ACT_CTL_LOGIN_MSG_IS_VALID:
        if (result)
            *static_cast<uint32_t*>(result) = ActCtlIsValid(id);
        return true;
    case ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT:
        FrameSetKeyFocus(ActCtlChild(id, ACT_CTL_LOGIN_CHILD_ACCOUNT));
        return true;
    case ACT_CTL_LOGIN_MSG_FOCUS:
        ActCtlFocus(id);
        return true;
    // Passes the word on unchanged; the account edit checks its range.
    case ACT_CTL_LOGIN_MSG_SET_TERRITORY:
        FrameSendMessage(ActCtlChild(id, ACT_CTL_LOGIN_CHILD_ACCOUNT),
                         ACT_CTL_LOGIN_EDIT_MSG_SET_TERRITORY, param, nullptr);
        return true;
    default:
        return false;
    }
}

void ActCtlOnNotify(FrameId id, const FrameNotifyMsg& note) {
    switch (note.childCode) {
    case ACT_CTL_LOGIN_CHILD_ACCOUNT:
    case ACT_CTL_LOGIN_CHILD_PASSWORD:
        if (note.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
            ActCtlNotifyValidity(id);
        } else if (note.notifyId == CTL_EDIT_NOTIFY_TAB) {
            // Tab goes back and forth between the two edits and does not reach the check box.
            FrameSetKeyFocus(ActCtlChild(id, note.childCode == ACT_CTL_LOGIN_CHILD_ACCOUNT
                                                 ? ACT_CTL_LOGIN_CHILD_PASSWORD
                                                 : ACT_CTL_LOGIN_CHILD_ACCOUNT));
        }
        break;
    case ACT_CTL_LOGIN_CHILD_REMEMBER:
        // Stored at the click and not at login. A later successful login reads the preference to
        // decide whether the account name is kept.
        if (note.notifyId == CTL_BTN_NOTIFY_CHECKED || note.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
            PrefSetFlag(ACT_DLG_LOGIN_PREF_REMEMBER, note.notifyId == CTL_BTN_NOTIFY_CHECKED);
        break;
    default:
        break;
    }
}

// ---- Account login panel ----

FrameId ActPanelPage(FrameId id) {
    const FrameId pages = FrameGetChild(id, 0);
    if (!pages)
        return 0;
    // Starts at -1, so a page control without a current page, or one that gives no answer, leads
    // to 0 and not to page 0.
    uintptr_t current = uintptr_t(-1);
    FrameSendMessage(pages, CTL_PAGE_MSG_GET_CURRENT, nullptr, &current);
    return intptr_t(current) < 0 ? 0 : FrameGetChild(pages, int32_t(current));
}

void ActPanelCreate(FrameId id, const void* createParam) {
    const FrameId pages =
        FrameCreate(id, ACT_LOGIN_PAGE_STYLE, 0, UiCtlPageFrameProc, nullptr, nullptr);
    if (!FrameIsValid(pages))
        return;
    const char16_t* title = TextEncodeId(ACT_LOGIN_TEXT_PAGE);
    // The page gets the panel's create parameter unchanged. ActCtlCreate reads its style flags
    // from the bits let through here.
    CtlPageAddPage(pages, &title, FrameGetStyle(id) & ACT_LOGIN_PAGE_STYLE_MASK, 0,
                   ActCtlLoginLegacyProc, createParam);
}

void ActPanelOnNotify(FrameId id, const FrameNotifyMsg& note) {
    if (note.childCode != 0)
        return;
    // After a change of page the password of the page selected is cleared, and its validity is
    // sent up, since the login button still shows the state of the page before.
    if (note.notifyId == CTL_PAGE_NOTIFY_SELECTED) {
        const FrameId page =
            FrameGetChild(note.frameId, int32_t(reinterpret_cast<intptr_t>(note.data)));
        if (!page)
            return;
        FrameSendMessage(page, ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
        // Stays 0 if the page does not answer, which turns the login button off.
        uint32_t valid = 0;
        FrameSendMessage(page, ACT_CTL_LOGIN_MSG_IS_VALID, nullptr, &valid);
        FrameNotifyParent(id, ACT_LOGIN_NOTIFY_VALUE,
                          reinterpret_cast<const void*>(uintptr_t(valid)), nullptr);
    } else if (note.notifyId == CTL_PAGE_NOTIFY_PAGE && note.data) {
        auto relay = static_cast<const CtlPageNotifyMsg*>(note.data);
        // Notifications of a page arrive wrapped in one of the page control. Those from
        // FRAME_NOTIFY_EX up are sent on under their own id and data; lower ones end here.
        if (relay->notifyId >= FRAME_NOTIFY_EX)
            FrameNotifyParent(id, relay->notifyId, relay->data, note.result);
    }
}

// ---- Login dialog ----

struct ActDlgLogin {
    // Last word of NET_EVENT_LOGIN_STATUS, 0 before the first one; given to the parent with a
    // successful login.
    uint32_t emailStatus;
    bool focusing; // inside its own focus change: the hand-over to a child is no loss
};

FrameId ActDlgChild(FrameId id, int32_t code) {
    return FrameGetChild(id, code);
}

// The panel asks its current page. With no panel or no page the value stays 0, so the login button
// is disabled.
uint32_t ActDlgPanelValid(FrameId panel) {
    uint32_t valid = 0;
    FrameSendMessage(panel, ACT_CTL_LOGIN_MSG_IS_VALID, nullptr, &valid);
    return valid;
}

void ActDlgLinkColors(FrameId button) {
    if (!FrameIsValid(button))
        return;
    const uint32_t color = ACT_DLG_LOGIN_LINK_COLOR;
    const uint32_t hover = ACT_DLG_LOGIN_LINK_HOVER_COLOR;
    FrameSendMessage(button, CTL_TEXTBTN_MSG_SET_COLOR, &color, nullptr);
    FrameSendMessage(button, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, &hover, nullptr);
}

FrameId ActDlgTextButton(FrameId id, int32_t code, uint32_t text, const char16_t* name) {
    CodedString coded = TextEncodeId(text);
    const FrameId button = FrameCreate(id, 0, code, CtlTextBtnProc, &coded, name);
    ActDlgLinkColors(button);
    if (FrameIsValid(button))
        FrameAddClass(button, UiArtBulletProc, 0u);
    return button;
}

// Brings the drop list, the panel's territory and the visibility of the list in line with the
// language and the auth region. Language 7 leads to region 5, row 1 and territory 1, hence suffix
// kind 5. Another language with auth region 3 is taken as region 7, row 0 and territory 0.
void ActDlgSyncTerritory(FrameId id, uint32_t language) {
    int32_t region = 5;
    if (language != 7) {
        region = ActLoginAuthRegion();
        if (region != 5 && region != 6)
            region = 7;
    }
    // Row 0 also serves when no row has the region.
    uint32_t index = 0;
    for (uint32_t i = 0; i < LOGIN_TERRITORIES; ++i)
        if (s_actDlgLoginTerritories[i].region == region)
            index = i;
    FrameSendMessage(ActDlgChild(id, ACT_DLG_LOGIN_CHILD_TERRITORY), CTL_DROPLIST_MSG_SELECT,
                     reinterpret_cast<const void*>(uintptr_t(index)), nullptr);
    // Sent to the panel directly, so the account suffix does not depend on the drop list reporting
    // this selection.
    FrameSendMessage(
        ActDlgChild(id, ACT_DLG_LOGIN_CHILD_PANEL), ACT_CTL_LOGIN_MSG_SET_TERRITORY,
        reinterpret_cast<const void*>(uintptr_t(s_actDlgLoginTerritories[index].value)), nullptr);
    const int territory = UiLanguageGetInstallTerritory();
    // The choice is offered only for install territories 5 and 6 or language 7. Otherwise both
    // frames are hidden, but the selection made above still applies.
    const uint32_t show = territory == 5 || territory == 6 || language == 7;
    FrameShow(ActDlgChild(id, ACT_DLG_LOGIN_CHILD_TERRITORY), show);
    FrameShow(ActDlgChild(id, ACT_DLG_LOGIN_CHILD_TXT_TERRITORY), show);
}

// Picks the account name from three sources, each later one replacing the one before: the
// remembered name, the name passed in by the creator, and the e-mail parameter. Empty strings
// replace nothing. The character comes only from the preference or its own parameter.
void ActDlgCreate(FrameId id, const void* createParam) {
    const char16_t* account = nullptr;
    const char16_t* character = nullptr;
    if (PrefGetFlag(ACT_DLG_LOGIN_PREF_REMEMBER)) {
        account = PrefGetString(ACT_DLG_LOGIN_PREF_ACCOUNT);
        character = PrefGetString(ACT_DLG_LOGIN_PREF_CHARACTER);
    }
    // The pregame's account name (after a log-out) comes before the remembered one.
    const auto given = static_cast<const char16_t*>(createParam);
    if (given && given[0])
        account = given;
    const char16_t* option = ParamGetString(PARAM_STRING_EMAIL);
    if (option && option[0])
        account = option;
    option = ParamGetString(PARAM_STRING_CHARACTER);
    if (option && option[0])
        character = option;

    // Lives only in this call. The login control reads it while it is being created, so no pointer
    // to it may be kept.
    const ActDlgLoginPanelCreate panelCreate = {account, character};
    const FrameId panel =
        FrameCreate(id, 0, ACT_DLG_LOGIN_CHILD_PANEL, ActDlgLoginPanelProc, &panelCreate, u"Login");
    if (FrameIsValid(panel))
        FrameSetLayer(panel, -1);
    const char16_t* login = TextEncodeId(ACT_DLG_LOGIN_TEXT_LOGIN);
    const FrameId button = FrameCreate(id, ACT_DLG_LOGIN_BTN_STYLE, ACT_DLG_LOGIN_CHILD_LOGIN,
                                       UiCtlBtnProc, &login, u"BtnLogin");
    FrameSetTextStyle(button, ACT_DLG_LOGIN_BTN_FONT);
    ActDlgTextButton(id, ACT_DLG_LOGIN_CHILD_CREATE, ACT_DLG_LOGIN_TEXT_CREATE, u"BtnCreate");
    const FrameId drop = FrameCreate(id, 0, ACT_DLG_LOGIN_CHILD_TERRITORY, UiCtlDropListProc,
                                     nullptr, u"DrpTerritory");
    if (FrameIsValid(drop)) {
        FrameSetLayer(drop, 1);
        for (const ActDlgLoginTerritory& row : s_actDlgLoginTerritories)
            CtlDropListAddItem(drop, TextEncodeId(row.text), row.value);
        const float height = ACT_DLG_LOGIN_TERRITORY_LIST_HEIGHT;
        FrameSendMessage(drop, CTL_DROPLIST_MSG_SET_MAX_HEIGHT, &height, nullptr);
    }
    const char16_t* territory = TextEncodeId(ACT_DLG_LOGIN_TEXT_TERRITORY);
    const FrameId label = FrameCreate(id, 0, ACT_DLG_LOGIN_CHILD_TXT_TERRITORY, CtlTextProc,
                                      &territory, u"TxtTerritory");
    if (FrameIsValid(label))
        FrameSetLayer(label, 1);
    ActDlgTextButton(id, ACT_DLG_LOGIN_CHILD_FORGOT, ACT_DLG_LOGIN_TEXT_FORGOT, u"BtnForgot");
    const FrameId support =
        FrameCreate(id, 0, ACT_DLG_LOGIN_CHILD_SUPPORT, UiCtlUrlProc,
                    reinterpret_cast<const void*>(ACT_DLG_LOGIN_SUPPORT_LINK), u"UrlSupport");
    if (FrameIsValid(support))
        FrameAddClass(support, UiArtBulletProc, 0u);
    ActDlgTextButton(id, ACT_DLG_LOGIN_CHILD_NET_DIAG, ACT_DLG_LOGIN_TEXT_NET_DIAG, u"BtnNetDiag");
    // Has to come after the panel, the drop list and its label have been created, because it sends
    // messages to them and shows or hides them.
    ActDlgSyncTerritory(id, uint32_t(TextGetLanguage()));
    FrameApplyForm(id, u"ActDlgLogin");
    FrameSubscribe(id, FRAME_MSG_LANGUAGE_CHANGED);
}

// Opens the form again after a failed attempt: dialog and panel enabled, password empty, focus on
// the edit that needs input.
void ActDlgReenable(FrameId id) {
    const FrameId panel = ActDlgChild(id, ACT_DLG_LOGIN_CHILD_PANEL);
    ASSERT_MSG(panel, "loginId");
    FrameEnable(id, 1);
    FrameEnable(panel, 1);
    FrameEnable(ActDlgChild(id, ACT_DLG_LOGIN_CHILD_LOGIN), ActDlgPanelValid(panel));
    // Clearing also sends the validity up, so the button state set just above is corrected:
    // without a password it goes off, unless the account name holds a backslash.
    FrameSendMessage(panel, ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
    FrameSendMessage(panel, ACT_CTL_LOGIN_MSG_FOCUS, nullptr, nullptr);
}

// Starts a login from the button (submit is null) or from ACT_DLG_LOGIN_MSG_SUBMIT. Each field
// that submit carries replaces the one read from the form; null fields keep what was typed.
void ActDlgLoginStart(FrameId id, const ActDlgLoginSubmit* submit) {
    const FrameId panel = ActDlgChild(id, ACT_DLG_LOGIN_CHILD_PANEL);
    ActLoginCredentials credentials;
    MemZero(&credentials, sizeof(credentials));
    FrameSendMessage(panel, ACT_CTL_LOGIN_MSG_READ, &credentials, nullptr);
    if (submit && submit->account)
        StrCopy(credentials.account, submit->account, ACT_LOGIN_ACCOUNT_CHARS);
    if (submit && submit->password) {
        // Zeroed before the copy, so that no tail of a longer typed password stays behind the
        // terminator of a shorter one.
        MemZero(credentials.password, sizeof(credentials.password));
        StrCopy(credentials.password, submit->password, ACT_LOGIN_PASSWORD_CHARS);
    }
    // Disabled before the check and the request, so that the button cannot start a second login
    // meanwhile. ActDlgReenable undoes it once the error message is answered or the login has
    // failed.
    FrameEnable(id, 0);
    FrameEnable(panel, 0);
    char16_t cleaned[ACT_LOGIN_ACCOUNT_CHARS];
    if (GmNameValidateEmail(cleaned, credentials.account, ACT_LOGIN_ACCOUNT_CHARS,
                            ACT_DLG_LOGIN_EMAIL_MODE) != GM_TEXT_SUCCESS) {
        // This path ends before the API call, so the credentials are wiped here as well.
        MemWipe(&credentials, sizeof(credentials));
        FrameSendMessage(panel, ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
        const TextParam params[] = {TextParamText(7, cleaned), TEXT_PARAM_END};
        // The answer to this message comes back as a notification of ACT_DLG_LOGIN_CHILD_ERROR,
        // and that opens the form again. Until then it stays disabled.
        const FrameId error = UiErrorCreateFrame(
            id, ACT_DLG_LOGIN_CHILD_ERROR, TextEncodeIdParams(ACT_DLG_LOGIN_TEXT_BAD_EMAIL, params),
            true, false);
        if (FrameIsValid(error))
            FrameSetSize(error, {ACT_DLG_LOGIN_ERROR_SIZE, ACT_DLG_LOGIN_ERROR_SIZE});
        return;
    }
    // The wait frame and the subscription come before the login call, so its event finds both in
    // place. The wait frame also tells ActDlgOnShowOrFocus that a login is under way.
    FrameCreate(id, 0, ACT_DLG_LOGIN_CHILD_WAIT, DlgNetCancelFrameProc, nullptr, nullptr);
    FrameSubscribe(id, FRAME_MSG_APP_EVENT);
    FriendClear();
    // A character in submit wins over the parameter even when it is an empty string; the API then
    // gets null and the parameter is not used.
    const char16_t* character =
        submit && submit->character ? submit->character : ParamGetString(PARAM_STRING_CHARACTER);
    ActLoginGetApi().login(credentials.account, credentials.password,
                           character && character[0] ? character : nullptr);
    // The client API has its own copy now: none stays behind in the form.
    MemWipe(&credentials, sizeof(credentials));
    FrameSendMessage(panel, ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
}

// Ends the attempt begun in ActDlgLoginStart: removes the wait frame and the subscription, then
// acts on the error code, where 0 is success.
void ActDlgOnLogin(FrameId id, ActDlgLogin* obj, const FrameAppEventMsg& event) {
    // The size must match exactly, because the whole record is copied from the event below.
    if (event.bytes != sizeof(NetLoginRecord) || !event.data) {
        LogMsg(LOG_ERROR, "ActDlgLoginProc(event %u): %u bytes, not a login record", event.code,
               event.bytes);
        return;
    }
    if (const FrameId wait = ActDlgChild(id, ACT_DLG_LOGIN_CHILD_WAIT))
        FrameDestroy(wait);
    // Application events are wanted only while a login is under way; the next attempt subscribes
    // again.
    FrameUnsubscribe(id, FRAME_MSG_APP_EVENT);
    NetLoginRecord record;
    // Worked on as a copy, since the terminator is forced into it and it is wiped at the end.
    std::memcpy(&record, event.data, sizeof(record));
    // An account name without its end stops at the field's end.
    record.accountName[NET_ACCOUNT_NAME_CHARS - 1] = 0;
    if (record.error)
        LogMsg(LOG_DEBUG, "OnAccountLogin err=%u", record.error);
    UiErrorRecord error = {};
    error.code = record.error;
    error.territory = record.territory;
    error.address = record.gameAddr;
    switch (record.error) {
    case 0: {
        // With the preference off, an empty string is stored, so a name remembered earlier is
        // removed as well.
        PrefSetString(ACT_DLG_LOGIN_PREF_ACCOUNT,
                      PrefGetFlag(ACT_DLG_LOGIN_PREF_REMEMBER) ? record.accountName : u"");
        PrefSetString(ACT_DLG_LOGIN_PREF_CHARACTER, u"");
        MissionCliInvalidateChapterMasks();
        // Points to the local record, which is wiped before this method returns. The parent must
        // copy what it wants to keep while it handles the notification.
        const ActDlgLoginDone done = {&record, obj->emailStatus};
        FrameNotifyParent(id, ACT_DLG_LOGIN_NOTIFY_DONE, &done, nullptr);
        break;
    }
    // Code 1 shows no message; the form just opens again.
    case 1:
        ActDlgReenable(id);
        break;
    // Shown under another code and in a child whose notifications ActDlgOnNotify does not handle.
    // The form is therefore opened right here and does not wait for an answer.
    case ACT_DLG_LOGIN_ERROR_RETRY:
        error.code = ACT_DLG_LOGIN_ERROR_SHOWN_AS;
        UiErrorShow(id, ACT_DLG_LOGIN_CHILD_MESSAGE, NET_EVENT_LOGIN, &error);
        if (FrameIsValid(id))
            ActDlgReenable(id);
        break;
    // Logs out first, then shows the error like any other code.
    case ACT_DLG_LOGIN_ERROR_LOGOUT:
        ActLoginGetApi().logout();
        [[fallthrough]];
    default:
        // The form stays disabled here. The answer to the message comes through
        // ACT_DLG_LOGIN_CHILD_ERROR and opens it again.
        UiErrorShow(id, ACT_DLG_LOGIN_CHILD_ERROR, NET_EVENT_LOGIN, &error);
        break;
    }
    MemWipe(&record, sizeof(record));
}

// Sorts the application events that arrive while a login is under way. The status word is only
// stored, so it has to come before the login event, which reads it and ends the subscription.
void ActDlgOnEvent(FrameId id, ActDlgLogin* obj, const FrameAppEventMsg& event) {
    if (event.code == NET_EVENT_LOGIN) {
        ActDlgOnLogin(id, obj, event);
        return;
    }
    if (event.code != NET_EVENT_LOGIN_STATUS && event.code != NET_EVENT_PORTAL_VALUE)
        return;
    // Longer data is accepted, as only the first word is read.
    if (event.bytes < sizeof(uint32_t) || !event.data) {
        LogMsg(LOG_ERROR, "ActDlgLoginProc(event %u): %u bytes, too short", event.code,
               event.bytes);
        return;
    }
    uint32_t word;
    // Copied bytewise, so the event data need not be aligned for a word.
    std::memcpy(&word, event.data, sizeof(word));
    if (event.code == NET_EVENT_LOGIN_STATUS)
        obj->emailStatus = word;
    else
        FrameNotifyParent(id, ACT_DLG_LOGIN_NOTIFY_PORTAL,
                          reinterpret_cast<const void*>(uintptr_t(word)), nullptr);
}

void ActDlgNetDiag() {
    // The sounds are faded out before the diagnostics take over.
    SndStopAll(ACT_DLG_LOGIN_SOUND_FADE_MS);
    char16_t report[ACT_DLG_LOGIN_REPORT_CHARS];
    IActDlgLoginNetDiagPath(report, ACT_DLG_LOGIN_REPORT_CHARS);
    if (s_actDlgLoginTestNetDiag)
        s_actDlgLoginTestNetDiag(report);
    else
        IActDlgLoginNetDiagRun(report);
}

void ActDlgOnNotify(FrameId id, const FrameNotifyMsg& note) {
    // The same id 6 means different things by sender: the validity for the panel, a click for the
    // buttons, a selection for the drop list, an answer for the error message.
    const bool done = note.notifyId == ACT_LOGIN_NOTIFY_VALUE;
    switch (note.childCode) {
    case ACT_DLG_LOGIN_CHILD_PANEL:
        if (done)
            FrameEnable(ActDlgChild(id, ACT_DLG_LOGIN_CHILD_LOGIN),
                        reinterpret_cast<uintptr_t>(note.data) != 0);
        break;
    case ACT_DLG_LOGIN_CHILD_LOGIN:
        if (done)
            ActDlgLoginStart(id, nullptr);
        break;
    case ACT_DLG_LOGIN_CHILD_CREATE:
        if (done)
            FrameNotifyParent(id, ACT_DLG_LOGIN_NOTIFY_CREATE, nullptr, nullptr);
        break;
    case ACT_DLG_LOGIN_CHILD_TERRITORY: {
        // The word is unsigned, so a selection of -1 becomes a huge value and fails the range
        // check like any other bad index.
        const uintptr_t index = reinterpret_cast<uintptr_t>(note.data);
        if (done && index < LOGIN_TERRITORIES)
            FrameSendMessage(
                ActDlgChild(id, ACT_DLG_LOGIN_CHILD_PANEL), ACT_CTL_LOGIN_MSG_SET_TERRITORY,
                reinterpret_cast<const void*>(uintptr_t(s_actDlgLoginTerritories[index].value)),
                nullptr);
        break;
    }
    case ACT_DLG_LOGIN_CHILD_FORGOT:
        if (done)
            UiUrlOpen(ACT_DLG_LOGIN_URL_FORGOT);
        break;
    case ACT_DLG_LOGIN_CHILD_NET_DIAG:
        if (done)
            ActDlgNetDiag();
        break;
    case ACT_DLG_LOGIN_CHILD_WAIT:
        if (note.notifyId == ACT_LOGIN_NOTIFY_CANCEL) {
            // Only asks for the cancel. The wait frame stays up until the login event arrives and
            // is disabled so that the request is not sent twice.
            ActLoginGetApi().cancel(TRANS_TYPE_LOGIN);
            FrameEnable(note.frameId, 0);
        }
        break;
    case ACT_DLG_LOGIN_CHILD_ERROR:
        // The message frame goes by itself once it has told its answer.
        if (done)
            ActDlgReenable(id);
        break;
    default:
        break;
    }
}

// Shown or focused: the panel gets the focus; hidden or unfocused: the password goes.
void ActDlgOnShowOrFocus(FrameId id, ActDlgLogin* obj, uint32_t on) {
    // While a login is under way the form is disabled and its password already cleared, so neither
    // focus nor button is touched.
    if (ActDlgChild(id, ACT_DLG_LOGIN_CHILD_WAIT))
        return;
    const FrameId panel = ActDlgChild(id, ACT_DLG_LOGIN_CHILD_PANEL);
    if (!panel)
        return;
    if (!on) {
        // Focus passing from the dialog to one of its own edits also arrives here as a loss.
        // Without this test, a password being typed would be erased by it.
        if (!obj->focusing)
            FrameSendMessage(panel, ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
        return;
    }
    obj->focusing = true;
    FrameSendMessage(panel, ACT_CTL_LOGIN_MSG_FOCUS, nullptr, nullptr);
    obj->focusing = false;
    // Worked out anew, as the panel's content may have changed while the dialog was hidden or
    // without focus.
    FrameEnable(ActDlgChild(id, ACT_DLG_LOGIN_CHILD_LOGIN), ActDlgPanelValid(panel));
}

} // namespace

// Returns null for a kind without a row; GetAccount then appends nothing.
const char16_t* ActLoginSuffixText(uint32_t kind) {
    for (const ActLoginSuffix& suffix : s_actLoginSuffixes)
        if (suffix.kind == kind)
            return suffix.text;
    return nullptr;
}

int ActCtlLoginAccountEditProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<ActCtlLoginAccountEdit>(hdr, param, result);
}

int ActCtlLoginLegacyProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // The create message carries a pointer to the creator's parameter, and that parameter is
        // itself a pointer, hence the two levels.
        ActCtlCreate(id,
                     param ? *static_cast<const ActDlgLoginPanelCreate* const*>(param) : nullptr);
        break;
    case FRAME_MSG_ENABLE: {
        // The default handling goes first, so the control has its new state before ActCtlOnEnable
        // sets the edits and the focus. The frame is checked in between.
        const int answer = FrameDefProc(hdr, param, result);
        if (FrameIsValid(id))
            ActCtlOnEnable(id, reinterpret_cast<uintptr_t>(param) != 0);
        return answer;
    }
    case FRAME_MSG_NOTIFY:
        if (param)
            ActCtlOnNotify(id, *static_cast<const FrameNotifyMsg*>(param));
        break;
    default:
        if (ActCtlMessage(id, hdr->msgId, param, result))
            return 0;
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int ActDlgLoginPanelProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ActPanelCreate(id, param ? *static_cast<const void* const*>(param) : nullptr);
        break;
    case FRAME_MSG_RESIZED:
        if (param) {
            auto resized = static_cast<const FrameResizedMsg*>(param);
            FrameSetRect(FrameGetChild(id, 0), {0, 0},
                         {resized->clientWidth, resized->clientHeight});
        }
        break;
    case FRAME_MSG_MEASURE:
        if (param) {
            auto measure = static_cast<const FrameMeasureMsg*>(param);
            // The panel has no size of its own and wants what its page control wants; without one
            // the default handling answers.
            if (const FrameId pages = FrameGetChild(id, 0)) {
                *measure->desired =
                    FrameMeasure(pages, {measure->availWidth, measure->availHeight});
                return 0;
            }
        }
        break;
    case FRAME_MSG_NOTIFY:
        if (param)
            ActPanelOnNotify(id, *static_cast<const FrameNotifyMsg*>(param));
        break;
    default:
        // Relies on the control's message ids being consecutive from READ to SET_TERRITORY. They
        // are taken here even with no page open, and the result then keeps the value the caller
        // gave it.
        if (hdr->msgId >= ACT_CTL_LOGIN_MSG_READ && hdr->msgId <= ACT_CTL_LOGIN_MSG_SET_TERRITORY) {
            if (const FrameId page = ActPanelPage(id))
                FrameSendMessage(page, hdr->msgId, param, result);
            return 0;
        }
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int ActDlgLoginProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto obj = hdr->param ? static_cast<ActDlgLogin*>(*hdr->param) : nullptr;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefDlgProc;
        break;
    case FRAME_MSG_CREATE:
        ASSERT_MSG(!obj, "!obj");
        // Zeroed memory gives the start state: no e-mail status and no focus change under way. The
        // object is put into the slot before the children are created, so messages that arrive
        // during their creation find it.
        obj = static_cast<ActDlgLogin*>(
            MemAlloc(sizeof(ActDlgLogin), MEM_FLAG_ZERO, __FILE__, __LINE__));
        *hdr->param = obj;
        ActDlgCreate(id, param ? *static_cast<const void* const*>(param) : nullptr);
        break;
    case FRAME_MSG_DESTROY:
        ASSERT_MSG(obj, "obj");
        MemFree(obj);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        if (param)
            ActDlgSyncTerritory(id, static_cast<const FrameLanguageMsg*>(param)->language);
        break;
    case FRAME_MSG_NOTIFY:
        if (param)
            ActDlgOnNotify(id, *static_cast<const FrameNotifyMsg*>(param));
        break;
    case FRAME_MSG_APP_EVENT:
        if (obj && param)
            ActDlgOnEvent(id, obj, *static_cast<const FrameAppEventMsg*>(param));
        return 0;
    case FRAME_MSG_SHOW:
    case FRAME_MSG_KEY_FOCUS: {
        // Without the object there is no focusing flag to guard the password, so only the default
        // handling runs.
        if (!obj)
            break;
        const uint32_t on = reinterpret_cast<uintptr_t>(param) != 0;
        const bool was = obj->focusing;
        // The default handling may itself move the focus to a child, which sends a nested loss to
        // this dialog. The flag is raised during that time, and the old value is put back
        // afterwards so that nested calls unwind correctly.
        obj->focusing = obj->focusing || on;
        const int answer = FrameDefProc(hdr, param, result);
        obj->focusing = was;
        if (FrameIsValid(id))
            ActDlgOnShowOrFocus(id, obj, on);
        return answer;
    }
    case ACT_DLG_LOGIN_MSG_SUBMIT:
        ActDlgLoginStart(id, static_cast<const ActDlgLoginSubmit*>(param));
        return 0;
    // Translates the dialog's two messages into those of the login control, which the panel hands
    // to its current page.
    case ACT_DLG_LOGIN_MSG_CLEAR:
    case ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD:
        FrameSendMessage(ActDlgChild(id, ACT_DLG_LOGIN_CHILD_PANEL),
                         hdr->msgId == ACT_DLG_LOGIN_MSG_CLEAR ? ACT_CTL_LOGIN_MSG_CLEAR
                                                               : ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD,
                         nullptr, nullptr);
        return 0;
    // The parameter is the credentials structure to fill. It is passed down unchanged, and whoever
    // sent it holds the plain password afterwards.
    case ACT_DLG_LOGIN_MSG_READ:
        FrameSendMessage(ActDlgChild(id, ACT_DLG_LOGIN_CHILD_PANEL), ACT_CTL_LOGIN_MSG_READ, param,
                         nullptr);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

void ActDlgLoginTestSetNetDiag(void (*run)(const char16_t* reportPath)) {
    // Null brings back the real diagnostics.
    s_actDlgLoginTestNetDiag = run;
}

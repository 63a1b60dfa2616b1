/*
 * Drives the account editor as a state machine whose current state selects the child frames, the
 * title and the form. Refresh applies a state; button clicks and panel notifications change it or
 * set the next one. The web-form panels ask the editor for its state and report whether their
 * fields are complete. Change and Reset read those fields, and Start locks the editor and opens a
 * wait frame before the request goes out. The reply reaches OnEvent, where Finish ends the wait
 * and a success or error frame follows. The requests go through one replaceable function table.
 */
#include "Kv/Ui/Account/ActEdit.h"

#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Account/ActCrAddress.h"
#include "Kv/Ui/Account/ActEdContent.h"
#include "Kv/Ui/Account/ActFrLogin.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Dialog/DlgNetCancel.h"
#include "Kv/Ui/Store/StoreWizard.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiChildFrame.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Ui/UiInterfaceState.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/GmName.h"

#include <cstring>
#include <iterator>

namespace {

const ActEditApi s_actEditProductApi = {KcApiGetAccountKind, KcApiChangeEmail, KcApiChangePassword,
                                        KcApiRequestPasswordReset, KcApiCancel};
const ActEditApi* s_actEditApi = &s_actEditProductApi;

// State 13 gives 0x2000. The states must stay below 32 to fit the mask; the table below ends at
// 24.
constexpr uint32_t Bit(uint32_t state) {
    return 1u << state;
}
constexpr uint32_t ACT_EDIT_WEB_STATES =
    Bit(4) | Bit(5) | Bit(6) | Bit(7) | Bit(8) | Bit(9) | Bit(10);
constexpr uint32_t ACT_EDIT_TYPE_STATES = Bit(15) | Bit(17) | Bit(18) | Bit(19) | Bit(20) | Bit(21);
constexpr uint32_t ACT_EDIT_NEXT_STATES = Bit(14) | ACT_EDIT_TYPE_STATES;
constexpr uint32_t ACT_EDIT_CONTENT_STATES = Bit(16) | Bit(23);

constexpr float ACT_EDIT_FADE_SECONDS = 0.25f;
constexpr uint32_t ACT_EDIT_BTN_STYLE = 0x4000 | 0x20000;
constexpr uint32_t ACT_EDIT_TYPE_BTN_STYLE = 0x40000;
constexpr uint32_t ACT_EDIT_EXPLAIN_BORDER = 8;
constexpr int32_t ACT_EDIT_EXPLAIN_TEXT_STYLE = 8;
constexpr uint32_t ACT_EDIT_NOTIFY_LINK = 7;
constexpr uintptr_t ACT_EDIT_VANTREL_LINK = 1;

// ---- The rows' frame classes: the game's controls with their captions ----

// The caption lives from the class query to the base's create, which runs right after.
int IActEditCaptioned(const FrameMsgHdr* hdr, const void* param, void* result, CodedString* caption,
                      FrameProc base, uint32_t textId, uint32_t style) {
    // The style bits are added to those the creator gave. The caption's address is handed out
    // here, which is why callers pass a static and not a local.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->style |= style;
        *caption = TextEncodeId(textId);
        *query->baseCreateParam = caption;
        *query->baseProc = base;
    }
    return FrameDefProc(hdr, param, result);
}

// Each pair of text id and style makes a function of its own with its own static caption, so the
// buttons don't overwrite each other's text.
template <uint32_t TextId, uint32_t Style>
int IActEditButtonProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    static CodedString s_caption;
    return IActEditCaptioned(hdr, param, result, &s_caption, UiCtlBtnProc, TextId, Style);
}

int IActEditTitleProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    static CodedString s_caption;
    return IActEditCaptioned(hdr, param, result, &s_caption, UiCtlTitleTextProc, 348, 0);
}

int IActEditExplainProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    static CodedString s_caption;
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameSetTextStyle(hdr->frameId, ACT_EDIT_EXPLAIN_TEXT_STYLE);
    return IActEditCaptioned(hdr, param, result, &s_caption, CtlTextProc, 136, 0);
}

int IActEditVantrelProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    static CodedString s_caption;
    return IActEditCaptioned(hdr, param, result, &s_caption, CtlTextMlProc, 41047, 0);
}

int IActEditBorderProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameAddClass(hdr->frameId, UiCtlPanelProc, 0u);
        FrameSetMouseInputMask(hdr->frameId, 0, 0xFFFFFFFFu);
    }
    return FrameDefProc(hdr, param, result);
}

constexpr uint32_t B = UI_CHILD_FRAME_BORDER;
// A row carries no child code, so its position counts: the empty rows hold places and must not be
// removed. ActEditWebProc serves four rows and builds different fields depending on the editor's
// state. Example: state 15 selects the explanation, the three type buttons, the Vantrel text and
// BtnNext, while state 21 lacks the account-name button because that row names 15 and 17 only.
const UiChildFrameDef s_actEditRows[ACT_EDIT_CHILD_ROWS] = {
    {},
    {u"AccountEditWeb", ActEditWebProc, ACT_EDIT_WEB_STATES, 0, B},
    {u"Address", ActCrAddressFrameProc, Bit(2), 0, UI_CHILD_FRAME_FOCUS | B},
    {u"BottomBar", ActFrBottomBarProc, UI_CHILD_FRAME_ALL_STATES, -1, 0},
    {},
    {},
    {},
    {u"BtnCancel", WizardBtnCancelProc, 0, 1, 0},
    {u"BtnChange", IActEditButtonProc<33, ACT_EDIT_BTN_STYLE>, Bit(2) | Bit(3) | Bit(11), 1,
     UI_CHILD_FRAME_IF_NEXT},
    {},
    {u"BtnNext", WizardBtnNextProc, ACT_EDIT_NEXT_STATES, 1, UI_CHILD_FRAME_IF_NEXT},
    {u"BtnPrev", WizardBtnPrevProc, 0, 1, UI_CHILD_FRAME_IF_PREV},
    {u"BtnReset", IActEditButtonProc<31, ACT_EDIT_BTN_STYLE>, Bit(13), 1, UI_CHILD_FRAME_IF_NEXT},
    {u"TopBarText", IActEditTitleProc, UI_CHILD_FRAME_ALL_STATES, 1, 0},
    {u"Email", ActEditWebProc, Bit(11), 1, UI_CHILD_FRAME_FOCUS | B},
    {u"Password", ActEditWebProc, Bit(3), 1, UI_CHILD_FRAME_FOCUS | B},
    {u"PasswordReset", ActEditWebProc, Bit(13) | Bit(14), 0, UI_CHILD_FRAME_FOCUS | B},
    {u"TypeExplainText", IActEditExplainProc, ACT_EDIT_TYPE_STATES, -1, B},
    {u"TypeAccountNameBtn", IActEditButtonProc<137, ACT_EDIT_TYPE_BTN_STYLE>, Bit(15) | Bit(17), 0,
     0},
    {},
    {u"TypePasswordBtn", IActEditButtonProc<140, ACT_EDIT_TYPE_BTN_STYLE>, ACT_EDIT_TYPE_STATES, 0,
     0},
    {u"TypeAddressBtn", IActEditButtonProc<138, ACT_EDIT_TYPE_BTN_STYLE>, ACT_EDIT_TYPE_STATES, 0,
     0},
    {u"Border", IActEditBorderProc, 0, 0, 0},
    {u"VantrelExplain", IActEditVantrelProc, ACT_EDIT_TYPE_STATES, 1, 0},
    {u"Content", ActEdContentFrameProc, ACT_EDIT_CONTENT_STATES, 0, B},
};

// Per state: the title's text id and the form (0 and null for the states never current).
struct ActEditStateRow {
    // Looked up with the state as index, so the order of the rows has to match the state numbers.
    uint32_t title;
    const char16_t* form;
};
constexpr const char16_t* ACT_EDIT_FORM_BASE = u"ActEdit-Base";
constexpr const char16_t* ACT_EDIT_FORM_DEFAULT = u"ActEdit-TypeDefault";
constexpr const char16_t* ACT_EDIT_FORM_TARN = u"ActEdit-TypeTarnCoin";
const ActEditStateRow s_actEditStates[EDIT_STATES] = {
    {0, nullptr},
    {0, nullptr},
    {147, ACT_EDIT_FORM_BASE},
    {146, ACT_EDIT_FORM_BASE},
    {80, ACT_EDIT_FORM_BASE},
    {148, ACT_EDIT_FORM_BASE},
    {80, ACT_EDIT_FORM_BASE},
    {80, ACT_EDIT_FORM_BASE},
    {80, ACT_EDIT_FORM_BASE},
    {80, ACT_EDIT_FORM_BASE},
    {80, ACT_EDIT_FORM_BASE},
    {148, ACT_EDIT_FORM_BASE},
    {0, nullptr},
    {339, ACT_EDIT_FORM_BASE},
    {339, ACT_EDIT_FORM_BASE},
    {149, ACT_EDIT_FORM_DEFAULT},
    {47370, ACT_EDIT_FORM_BASE},
    {149, ACT_EDIT_FORM_DEFAULT},
    {151, ACT_EDIT_FORM_TARN},
    {150, ACT_EDIT_FORM_TARN},
    {152, ACT_EDIT_FORM_TARN},
    {153, u"ActEdit-TypeVantrel"},
    {0, nullptr},
    {154, ACT_EDIT_FORM_BASE},
    {0, nullptr},
};

// The state an account opens on.
uint32_t IActEditOpeningState(uint32_t style, uint32_t kind) {
    // The content style wins over the reset style, and both win over the account kind. A kind
    // without a case opens the default type panel.
    if (style & ACT_EDIT_STYLE_CONTENT)
        return EDIT_STATE_CONTENT;
    if (style & ACT_EDIT_STYLE_RESET)
        return EDIT_STATE_RESET;
    switch (kind) {
    case 4:
    case 13:
        return EDIT_STATE_TYPE_KIND_4;
    case 8:
        return EDIT_STATE_TYPE_KIND_8;
    case 9:
        return EDIT_STATE_TYPE_KIND_9;
    case 10:
    case 12:
        return EDIT_STATE_CONTENT_BILLING;
    default:
        return EDIT_STATE_TYPE_DEFAULT;
    }
}

// The account-type panel's choices: the next state by button and current state.
uint32_t IActEditChoice(int32_t button, uint32_t state) {
    // The result becomes the next state and is not entered yet. Example: in state 20 the password
    // button gives 9 and the address button 10; in state 21 the address button gives 8, while the
    // password button falls to the default. A button not listed gives no next state.
    switch (button) {
    case ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME:
        return state == EDIT_STATE_TYPE_DEFAULT_B ? EDIT_STATE_WEB_ACCOUNT_NAME : EDIT_STATE_EMAIL;
    case ACT_EDIT_CHILD_TYPE_PASSWORD:
        switch (state) {
        case 16:
            return 4;
        case 18:
            return 7;
        case 19:
            return 6;
        case 20:
            return 9;
        default:
            return EDIT_STATE_PASSWORD;
        }
    case ACT_EDIT_CHILD_TYPE_ADDRESS:
        switch (state) {
        case 16:
            return 4;
        case 18:
            return 7;
        case 19:
            return 6;
        case 21:
            return 8;
        case 20:
            return 10;
        default:
            return EDIT_STATE_ADDRESS;
        }
    default:
        return UI_INTERFACE_STATE_NONE;
    }
}

// A reply's error word and whether the record is whole. Data shorter than the error word
// reads as an error no table knows, so the player sees the generic text.
constexpr uint32_t ACT_EDIT_ERROR_UNREADABLE = 0xFFFFFFFF;
// Once this returns 0 the data holds at least wholeBytes, so OnEvent can read the names without
// further checks. A short record with a real error keeps that error: 4 bytes holding 5 give 5, but
// 4 bytes holding 0 are unreadable when the record is longer.
uint32_t IActEditReplyError(const FrameAppEventMsg& event, uint32_t wholeBytes) {
    uint32_t error = ACT_EDIT_ERROR_UNREADABLE;
    if (!event.data || event.bytes < sizeof(error)) {
        LogMsg(LOG_ERROR, "ActEdit(event %u): %u bytes, no error word", event.code, event.bytes);
        return error;
    }
    std::memcpy(&error, event.data, sizeof(error));
    if (error == 0 && event.bytes < wholeBytes) {
        LogMsg(LOG_ERROR, "ActEdit(event %u): %u bytes, a success needs %u", event.code,
               event.bytes, wholeBytes);
        return ACT_EDIT_ERROR_UNREADABLE;
    }
    return error;
}

// A name of a reply record: at most its field, terminated here.
void IActEditName(char16_t (&out)[NET_ACCOUNT_NAME_CHARS + 1], const uint8_t* data,
                  uint32_t offset) {
    // Copies the full field whether or not it holds a terminator; the extra character of out takes
    // the one written below. The record must have passed IActEditReplyError, since nothing here
    // checks its length.
    std::memcpy(out, data + offset, NET_ACCOUNT_NAME_CHARS * sizeof(char16_t));
    out[NET_ACCOUNT_NAME_CHARS] = 0;
}

class CActEdit final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnDestroy() override;
    void OnEvent(const void* param) override;
    void OnNotify(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // UI_INTERFACE_STATE_NONE stands for no next state. EDIT_STATE_COMPLETE does count as one,
    // which is how a filled-in panel makes this true.
    bool HasNext() const { return m_state.GetNextState() != UI_INTERFACE_STATE_NONE; }
    void Refresh();
    void EnableAll(bool enable);
    void SetNext(uint32_t next);
    void JumpTo(uint32_t state);
    void Next();
    void Close();
    void Choose(int32_t button);
    void Change();
    void Reset();
    void OnResetPanel(uint32_t notifyId);
    void Start(uint32_t type);
    bool Finish(uint32_t type);
    void ShowError(uint32_t eventCode, uint32_t error);
    void ShowSuccess(const char16_t* coded);

    // Holds the current, previous and next state. Frames don't follow it by themselves: after a
    // change, Refresh has to run.
    UiInterfaceState m_state{EDIT_STATES};

    friend uint32_t ::ActEditTestGetState(uint32_t* next);
    friend void ::ActEditTestJumpToState(uint32_t state);
};

// The editor alive (the Game frame holds at most one).
CActEdit* s_actEditLive = nullptr;

// Adds the class's style bits and returns false, so the query still gets its normal handling.
bool CActEdit::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int*) {
    if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
        auto query = static_cast<const FrameClassQuery*>(param);
        if (query && query->style)
            *query->style |= ACT_EDIT_STYLE_CLASS;
    }
    return false;
}

void CActEdit::OnCreate(const void*) {
    s_actEditLive = this;
    const uint32_t style =
        FrameTestStyles(m_frameId, ACT_EDIT_STYLE_CONTENT | ACT_EDIT_STYLE_RESET);
    const bool byKind = !(style & (ACT_EDIT_STYLE_CONTENT | ACT_EDIT_STYLE_RESET));
    // The state must be set before Refresh, because a web panel created there asks for it at once.
    // The account kind is requested only when neither style has already decided the opening state.
    m_state.SetState(IActEditOpeningState(style, byKind ? s_actEditApi->getAccountKind() : 0));
    Refresh();
}

// The editor keeps no flag for a running request; the wait child with the request's type in its
// code is the sign, and the cancel goes by it. The live pointer is cleared only if it is still
// this editor's.
void CActEdit::OnDestroy() {
    if (s_actEditLive == this)
        s_actEditLive = nullptr;
    // A request still under way goes with the editor.
    for (uint32_t type :
         {TRANS_TYPE_CHANGE_EMAIL, TRANS_TYPE_PASSWORD_RESET, TRANS_TYPE_CHANGE_PASSWORD})
        if (Child(ACT_EDIT_CHILD_WAIT + int32_t(type)))
            s_actEditApi->cancel(type);
}

void CActEdit::Refresh() {
    const uint32_t state = m_state.GetState();
    ASSERT_MSG(m_state.ValidateState(state), "m_state.ValidateState(state)");
    // The children come first, as the title and the form below work on frames this call may have
    // just made.
    UiChildFramesRefresh(m_frameId, s_actEditRows, ACT_EDIT_CHILD_ROWS, state, HasNext(),
                         m_state.GetPrevState() != UI_INTERFACE_STATE_NONE, nullptr);
    // Refresh runs many times over the life of one frame, so the border class is added only if the
    // explanation lacks it.
    if (const FrameId explain = Child(ACT_EDIT_CHILD_TYPE_EXPLAIN);
        explain && !FrameHasClass(explain, ActFrBorderProc))
        FrameAddClass(explain, ActFrBorderProc, ACT_EDIT_EXPLAIN_BORDER);
    const ActEditStateRow& row = s_actEditStates[state];
    // A state with title 0 or no form leaves what was set before.
    if (row.title)
        CtlTextSetCodedText(Child(ACT_EDIT_CHILD_TITLE), TextEncodeId(row.title));
    if (row.form)
        FrameApplyForm(m_frameId, row.form);
}

void CActEdit::EnableAll(bool enable) {
    UiChildFramesEnable(m_frameId, s_actEditRows, ACT_EDIT_CHILD_ROWS, enable, HasNext());
}

// Sets only the target; the current state stays. The refresh is needed because the frames are
// chosen with HasNext as well.
void CActEdit::SetNext(uint32_t next) {
    m_state.SetNextState(next);
    Refresh();
}

void CActEdit::JumpTo(uint32_t state) {
    if (m_state.JumpToState(state))
        Refresh();
}

void CActEdit::Next() {
    const uint32_t next = m_state.GetNextState();
    // Choices in this range are handled on the account web page. The editor's state stays as it
    // is, so the player comes back to the same panel. Example: next state 9 opens the page and
    // returns.
    if (next >= EDIT_STATE_ADDRESS && next <= EDIT_STATE_EMAIL) {
        UiUrlOpen(ACT_EDIT_URL_ACCOUNT);
        return;
    }
    // The complete mark is no state to move to.
    if (!m_state.ValidateState(next) || next == EDIT_STATE_COMPLETE)
        return;
    // ValidateState has turned away a missing next state by now, so a click without a choice does
    // nothing.
    m_state.GoToNextState();
    Refresh();
}

void CActEdit::Close() {
    // Disabled first, so that no click lands during the fade. The frame destroys itself when the
    // fade ends, yet the parent is told at once: for 0.25 seconds after the notification the
    // editor still exists.
    FrameEnable(m_frameId, 0);
    FrameFadeOpacity(m_frameId, 1.0f, 0.0f, ACT_EDIT_FADE_SECONDS, FRAME_FADE_DESTROY);
    FrameNotifyParent(m_frameId, ACT_EDIT_NOTIFY_CLOSED, nullptr, nullptr);
}

void CActEdit::Choose(int32_t button) {
    // A choice equal to the current state is ignored, since there would be nothing to move to.
    const uint32_t next = IActEditChoice(button, m_state.GetState());
    if (next != m_state.GetState())
        SetNext(next);
}

// Every table child off, the application events heard, the wait dialog of the request.
void CActEdit::Start(uint32_t type) {
    // Callers run this before the API call, so even a reply raised during that call finds the
    // subscription and the wait frame. Without the wait frame Finish would take the reply for a
    // stray one and drop it.
    EnableAll(false);
    FrameSubscribe(m_frameId, FRAME_MSG_APP_EVENT);
    // The code carries the transaction type. Finish and OnDestroy look the frame up by it, and
    // OnNotify subtracts ACT_EDIT_CHILD_WAIT to get the type back.
    FrameCreate(m_frameId, 0, ACT_EDIT_CHILD_WAIT + int32_t(type), DlgNetCancelFrameProc, nullptr,
                nullptr);
}

void CActEdit::Change() {
    // One record serves both requests; the state decides which offsets are filled and read. In any
    // other state nothing is sent.
    ActEditWebRecord record;
    MemZero(&record, sizeof(record));
    const uint32_t state = m_state.GetState();
    if (state == EDIT_STATE_PASSWORD) {
        const FrameId password = Child(ACT_EDIT_CHILD_PASSWORD);
        ASSERT_MSG(password, "password");
        // Answered by CActEditWeb::ClassMessage, which writes the fields straight into this record
        // before the call returns.
        FrameSendMessage(password, ACT_EDIT_WEB_MSG_READ, &record, nullptr);
        Start(TRANS_TYPE_CHANGE_PASSWORD);
        s_actEditApi->changePassword(record.text + ACT_EDIT_WEB_OLD_PASSWORD,
                                     record.text + ACT_EDIT_WEB_NEW_PASSWORD);
        // The password fields are emptied only after the request has its texts, so a failed change
        // has to be typed again.
        FrameSendMessage(password, ACT_EDIT_WEB_MSG_CLEAR, nullptr, nullptr);
    } else if (state == EDIT_STATE_EMAIL) {
        const FrameId emailFrame = Child(ACT_EDIT_CHILD_EMAIL);
        ASSERT_MSG(emailFrame, "emailFrame");
        FrameSendMessage(emailFrame, ACT_EDIT_WEB_MSG_READ, &record, nullptr);
        Start(TRANS_TYPE_CHANGE_EMAIL);
        s_actEditApi->changeEmail(record.text + ACT_EDIT_WEB_ADDRESS,
                                  record.text + ACT_EDIT_WEB_PASSWORD);
        FrameSendMessage(emailFrame, ACT_EDIT_WEB_MSG_CLEAR, nullptr, nullptr);
    }
    // The client API keeps its own copy while the request runs: none stays here.
    MemWipe(&record, sizeof(record));
}

// Sends the address alone. The panel gets no clear message, so the address stays in its field for
// another try.
void CActEdit::Reset() {
    const FrameId passResetFrame = Child(ACT_EDIT_CHILD_PASSWORD_RESET);
    ASSERT_MSG(passResetFrame, "passResetFrame");
    ActEditWebRecord record;
    MemZero(&record, sizeof(record));
    FrameSendMessage(passResetFrame, ACT_EDIT_WEB_MSG_READ, &record, nullptr);
    Start(TRANS_TYPE_PASSWORD_RESET);
    s_actEditApi->requestPasswordReset(record.text + ACT_EDIT_WEB_ADDRESS);
    MemWipe(&record, sizeof(record));
}

void CActEdit::OnResetPanel(uint32_t notifyId) {
    // Any notification of the panel first returns to the reset step, so editing the address after
    // a chosen way takes that choice back.
    JumpTo(EDIT_STATE_RESET);
    // Moves to the second reset step and sets its target. The first jump needs no refresh of its
    // own, because SetNext does one for both changes.
    auto nextStep = [this](uint32_t next) {
        m_state.JumpToState(EDIT_STATE_RESET_NEXT);
        SetNext(next);
    };
    // 7 and 8 are what CActEditWeb::Evaluate sends for a complete and an incomplete address. The
    // others pick a web page: 9 leads to the second step with next state 6, and the Next button
    // then opens the account page.
    switch (notifyId) {
    case 6:
        nextStep(4);
        break;
    case 7:
        SetNext(EDIT_STATE_COMPLETE);
        break;
    case 8:
        SetNext(UI_INTERFACE_STATE_NONE);
        break;
    case 9:
        nextStep(6);
        break;
    case 10:
        nextStep(7);
        break;
    case 11:
        nextStep(8);
        break;
    default:
        break;
    }
}

void CActEdit::OnNotify(const void* param) {
    const auto& note = *static_cast<const FrameNotifyMsg*>(param);
    const uint32_t n = note.notifyId;
    const int32_t code = note.childCode;
    // Handled ahead of everything else, as a web panel asks this while it is being created and
    // waits for the answer in result.
    if (n == ACT_EDIT_WEB_NOTIFY_STATE) {
        if (note.result)
            *static_cast<uint32_t*>(note.result) = m_state.GetState();
        return;
    }
    // The wait frames take a run of codes, one for each request type. Cancelling here does not end
    // the wait; Finish does that when the event arrives.
    if (code >= ACT_EDIT_CHILD_WAIT + int32_t(TRANS_TYPE_CHANGE_EMAIL) &&
        code <= ACT_EDIT_CHILD_WAIT + int32_t(TRANS_TYPE_CHANGE_PASSWORD)) {
        // The request's event still comes (as cancelled) and ends the wait.
        if (n >= FRAME_NOTIFY_EX)
            s_actEditApi->cancel(uint32_t(code - ACT_EDIT_CHILD_WAIT));
        return;
    }
    // Notifications below FRAME_NOTIFY_EX are dropped here, so the cases below see only those from
    // that id upwards.
    if (n < FRAME_NOTIFY_EX)
        return;
    const bool clicked = n == CTL_BTN_NOTIFY_CLICKED;
    switch (code) {
    case ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME:
    case ACT_EDIT_CHILD_TYPE_PASSWORD:
    case ACT_EDIT_CHILD_TYPE_ADDRESS:
        if (clicked)
            Choose(code);
        break;
    case ACT_EDIT_CHILD_NEXT:
        if (clicked)
            Next();
        break;
    case ACT_EDIT_CHILD_PREV:
        // The check keeps a click without a previous state from moving the editor to an invalid
        // one.
        if (clicked && m_state.ValidateState(m_state.GetPrevState())) {
            m_state.GoToPrevState();
            Refresh();
        }
        break;
    case ACT_EDIT_CHILD_CANCEL:
        if (clicked)
            Close();
        break;
    case ACT_EDIT_CHILD_SUCCESS:
        // Dismissing the success message closes the whole editor, not just the message.
        if (n == 6)
            Close();
        break;
    case ACT_EDIT_CHILD_VANTREL_EXPLAIN:
        // The data is the number of the clicked link stored in the pointer itself, so it is
        // compared and not dereferenced.
        if (n == ACT_EDIT_NOTIFY_LINK &&
            reinterpret_cast<uintptr_t>(note.data) == ACT_EDIT_VANTREL_LINK)
            UiUrlOpen(ACT_EDIT_URL_VANTREL);
        break;
    case ACT_EDIT_CHILD_CONTENT:
        if (n == ACT_CONTENT_NOTIFY_STORE)
            FrameNotifyParent(m_frameId, ACT_EDIT_NOTIFY_STORE, nullptr, nullptr);
        break;
    case ACT_EDIT_CHILD_ADDRESS:
    case ACT_EDIT_CHILD_PASSWORD:
    case ACT_EDIT_CHILD_EMAIL:
        // 6 means the fields are complete and 7 that they are not, as sent by
        // CActEditWeb::Evaluate. Each edit can switch between the two, so the next state is also
        // taken away again.
        if (n == 6)
            SetNext(EDIT_STATE_COMPLETE);
        else if (n == 7)
            SetNext(UI_INTERFACE_STATE_NONE);
        break;
    case ACT_EDIT_CHILD_CHANGE:
        if (clicked)
            Change();
        break;
    case ACT_EDIT_CHILD_PASSWORD_RESET:
        // The id goes through unmapped because the reset panel numbers its answers differently:
        // its 7 means complete, where the panels above use 6.
        OnResetPanel(n);
        break;
    case ACT_EDIT_CHILD_RESET:
        if (clicked)
            Reset();
        break;
    case ACT_EDIT_CHILD_ERROR:
        if (n == 6 || n == 7) {
            // OnEvent left the editor switched off because this child existed, so switching it on
            // again is up to this case. The next state is dropped before that, since EnableAll
            // passes HasNext on.
            FrameDestroy(note.frameId);
            m_state.SetNextState(UI_INTERFACE_STATE_NONE);
            EnableAll(true);
        }
        break;
    default:
        break;
    }
}

// The wait of the request ends; false when none was waiting (a late or stray event).
bool CActEdit::Finish(uint32_t type) {
    // The wait frame doubles as the mark that this type was requested; a reply without one changes
    // nothing.
    const FrameId wait = Child(ACT_EDIT_CHILD_WAIT + int32_t(type));
    if (!wait)
        return false;
    FrameDestroy(wait);
    // Ending the whole subscription fits because Start switches the table's children off, so they
    // can't begin a second request beside the first.
    FrameUnsubscribe(m_frameId, FRAME_MSG_APP_EVENT);
    return true;
}

void CActEdit::ShowError(uint32_t eventCode, uint32_t error) {
    UiErrorRecord record = {};
    record.code = error;
    UiErrorShow(m_frameId, ACT_EDIT_CHILD_ERROR, eventCode, &record);
}

void CActEdit::ShowSuccess(const char16_t* coded) {
    UiErrorCreateFrame(m_frameId, ACT_EDIT_CHILD_SUCCESS, coded, true, false);
}

void CActEdit::OnEvent(const void* param) {
    const auto& event = *static_cast<const FrameAppEventMsg*>(param);
    uint32_t type;
    uint32_t whole;
    // Gives each reply its request type and the size a success must have. The password change
    // sends back nothing but the error word, so 4 bytes are enough there, while the other two need
    // their full records for the names.
    switch (event.code) {
    case NET_EVENT_CHANGE_EMAIL:
        type = TRANS_TYPE_CHANGE_EMAIL;
        whole = sizeof(KcChangeEmailRecord);
        break;
    case NET_EVENT_PASSWORD_RESET:
        type = TRANS_TYPE_PASSWORD_RESET;
        whole = sizeof(KcAccountNameRecord);
        break;
    case NET_EVENT_CHANGE_PASSWORD:
        type = TRANS_TYPE_CHANGE_PASSWORD;
        whole = sizeof(uint32_t);
        break;
    default:
        return;
    }
    if (!Finish(type))
        return;
    const uint32_t error = IActEditReplyError(event, whole);
    const auto* data = static_cast<const uint8_t*>(event.data);
    // The text parameters point into these buffers, so they are declared outside the branches that
    // encode the messages.
    char16_t first[NET_ACCOUNT_NAME_CHARS + 1], second[NET_ACCOUNT_NAME_CHARS + 1];
    if (error == 0 && event.code == NET_EVENT_CHANGE_EMAIL) {
        IActEditName(first, data, offsetof(KcChangeEmailRecord, accountName));
        IActEditName(second, data, offsetof(KcChangeEmailRecord, newEmail));
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, first),
                                    TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST + 1, second),
                                    TEXT_PARAM_END};
        ShowSuccess(TextEncodeIdParams(ACT_EDIT_TEXT_SUCCESS_EMAIL, params));
    } else if (error == 0 && event.code == NET_EVENT_PASSWORD_RESET) {
        IActEditName(first, data, offsetof(KcAccountNameRecord, name));
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, first),
                                    TEXT_PARAM_END};
        ShowSuccess(TextEncodeIdParams(ACT_EDIT_TEXT_SUCCESS_RESET, params));
    } else if (error == 0) {
        ShowSuccess(TextEncodeId(ACT_EDIT_TEXT_SUCCESS_PASSWORD));
    } else if (error == ACT_EDIT_ERROR_RESET_WEB && event.code == NET_EVENT_PASSWORD_RESET) {
        // This error means the reset has to go on at the web page. The editor moves to the second
        // reset step with 10 as target, and Next opens the page at once, as if the player had
        // pressed the button.
        m_state.JumpToState(EDIT_STATE_RESET_NEXT);
        SetNext(10);
        Next();
    } else if (error != 1) {
        // Error 1 gets no message; the editor is just switched on again below.
        ShowError(event.code, error);
    }
    // An error keeps the editor off until the player has read it.
    if (!Child(ACT_EDIT_CHILD_ERROR))
        EnableAll(true);
}

} // namespace

int ActEditFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CActEdit>(hdr, param, result);
}

void ActEditTestSetApi(const ActEditApi* api) {
    // The table is not copied, so it must stay valid until another one or null is set.
    s_actEditApi = api ? api : &s_actEditProductApi;
}

uint32_t ActEditTestGetState(uint32_t* next) {
    ASSERT_MSG(s_actEditLive, "s_actEditLive");
    if (next)
        *next = s_actEditLive->m_state.GetNextState();
    return s_actEditLive->m_state.GetState();
}

void ActEditTestJumpToState(uint32_t state) {
    ASSERT_MSG(s_actEditLive, "s_actEditLive");
    s_actEditLive->JumpTo(state);
}

// ---- The web-form panel ----

namespace {

constexpr uint32_t ACT_EDIT_WEB_TITLE_STYLE = 0x24000;
constexpr uint32_t ACT_EDIT_WEB_TITLE_TEXT = 97913;
constexpr int32_t ACT_EDIT_WEB_TITLE_TEXT_STYLE = 8;
constexpr uint32_t ACT_EDIT_WEB_BORDER = 9;

class CActEditWeb final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnShow(const void* param) override;
    void OnNotify(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    uint32_t AskState() const;
    bool Passwords() const { return m_state == EDIT_STATE_PASSWORD; }
    // Both reset steps count, so the panel keeps its single address field and its own notification
    // ids when the editor moves from one to the other.
    bool Reset() const { return m_state == EDIT_STATE_RESET || m_state == EDIT_STATE_RESET_NEXT; }
    void CreateFields();
    void Read(ActEditWebRecord* record) const;
    void Clear();
    void Evaluate();

    // The panel's copy of the editor's state, fetched on create and again on show. The fields are
    // built once, on create; later the copy decides how they are read and which ids Evaluate
    // sends.
    uint32_t m_state = UI_INTERFACE_STATE_NONE;
};

bool CActEditWeb::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
    // The two messages need a live object. Without one in the frame's slot they return false and
    // get the normal handling, as other messages do.
    if ((hdr.msgId != ACT_EDIT_WEB_MSG_READ && hdr.msgId != ACT_EDIT_WEB_MSG_CLEAR) || !hdr.param ||
        !*hdr.param)
        return false;
    // For a read, param is the caller's own record and is written to, hence the cast that removes
    // const. A null one is skipped but still answered.
    auto self = static_cast<CActEditWeb*>(Ptr(hdr));
    if (hdr.msgId == ACT_EDIT_WEB_MSG_CLEAR)
        self->Clear();
    else if (param)
        self->Read(static_cast<ActEditWebRecord*>(const_cast<void*>(param)));
    *answer = 0;
    return true;
}

uint32_t CActEditWeb::AskState() const {
    // The editor writes the answer through the result pointer before the call returns. If the
    // parent leaves it alone the state stays NONE, and CreateFields then makes no fields.
    uint32_t state = UI_INTERFACE_STATE_NONE;
    FrameNotifyParent(m_frameId, ACT_EDIT_WEB_NOTIFY_STATE, nullptr, &state);
    return state;
}

void CActEditWeb::OnCreate(const void*) {
    CodedString title = TextEncodeId(ACT_EDIT_WEB_TITLE_TEXT);
    const FrameId text = FrameCreate(m_frameId, ACT_EDIT_WEB_TITLE_STYLE, ACT_EDIT_WEB_CHILD_TITLE,
                                     CtlTextProc, &title, u"Title");
    FrameSetTextStyle(text, ACT_EDIT_WEB_TITLE_TEXT_STYLE);
    FrameAddClass(m_frameId, ActFrBorderProc, ACT_EDIT_WEB_BORDER);
    // Must come before CreateFields, which picks the fields by this state.
    m_state = AskState();
    CreateFields();
    FrameApplyForm(m_frameId, u"ActEditWeb");
}

void CActEditWeb::OnShow(const void*) {
    m_state = AskState();
}

// The password change takes the old and the new password; the e-mail change the new
// address and the password; the reset the address.
void CActEditWeb::CreateFields() {
    const bool email = m_state == EDIT_STATE_EMAIL;
    // The states that only lead to the web page stop here and show the title without any field.
    if (!Passwords() && !email && !Reset())
        return;
    struct Field {
        int32_t code;
        const char16_t* name;
        uint32_t style;
        uint32_t chars;
    };
    // The first field is either this address or the old password; both use the same child code, so
    // Read and Clear have to look at the state to know which it is.
    const Field address = {ACT_EDIT_WEB_CHILD_FIRST, u"EmailEdit", 0, ACT_EDIT_WEB_ADDRESS_CHARS};
    const Field fields[2] = {
        Passwords() ? Field{ACT_EDIT_WEB_CHILD_FIRST, u"PasswordOldEdit", CTL_EDIT_STYLE_PASSWORD,
                            ACT_EDIT_WEB_PASSWORD_CHARS}
                    : address,
        {ACT_EDIT_WEB_CHILD_SECOND, Passwords() ? u"PasswordNewEdit" : u"PasswordEdit",
         CTL_EDIT_STYLE_PASSWORD, ACT_EDIT_WEB_PASSWORD_CHARS},
    };
    // A reset stops after the first field. Read relies on that: a missing second child means there
    // is no password to fetch.
    const uint32_t count = Reset() ? 1 : 2;
    for (uint32_t i = 0; i < count; ++i) {
        const FrameId edit = FrameCreate(m_frameId, fields[i].style, fields[i].code,
                                         UiCtlEditFrameProc, nullptr, fields[i].name);
        // The limit travels as a number inside the pointer parameter, not as an address.
        FrameSendMessage(edit, CTL_EDIT_MSG_SET_MAX_CHARS,
                         reinterpret_cast<const void*>(uintptr_t(fields[i].chars)), nullptr);
    }
    if (const FrameId first = Child(ACT_EDIT_WEB_CHILD_FIRST))
        FrameSetKeyFocus(first);
}

void CActEditWeb::Read(ActEditWebRecord* record) const {
    // Zeroed first, so slots that the current state does not fill read as empty strings.
    MemZero(record, sizeof(*record));
    const FrameId first = Child(ACT_EDIT_WEB_CHILD_FIRST),
                  second = Child(ACT_EDIT_WEB_CHILD_SECOND);
    if (Passwords()) {
        CtlEditGetText(first, ACT_EDIT_WEB_PASSWORD_CHARS,
                       record->text + ACT_EDIT_WEB_OLD_PASSWORD);
        CtlEditGetText(second, ACT_EDIT_WEB_PASSWORD_CHARS,
                       record->text + ACT_EDIT_WEB_NEW_PASSWORD);
        return;
    }
    CtlEditGetText(first, ACT_EDIT_WEB_ADDRESS_CHARS, record->text + ACT_EDIT_WEB_ADDRESS);
    if (second)
        CtlEditGetText(second, ACT_EDIT_WEB_PASSWORD_CHARS, record->text + ACT_EDIT_WEB_PASSWORD);
}

void CActEditWeb::Clear() {
    // In the password state both fields are emptied. In the e-mail state only the second one is,
    // so the typed address stays.
    if (Passwords())
        CtlEditSetText(Child(ACT_EDIT_WEB_CHILD_FIRST), u"");
    CtlEditSetText(Child(ACT_EDIT_WEB_CHILD_SECOND), u"");
}

// Complete: the old password and a long enough new one; an address of the form "*@*.*"
// and (e-mail change) the password.
void CActEditWeb::Evaluate() {
    // Runs on each change of a field, so a deleted character can take completeness back. Example:
    // in the e-mail state a valid address with an empty password sends 7, and the first password
    // character turns that into 6.
    ActEditWebRecord record;
    Read(&record);
    bool complete;
    if (Passwords()) {
        complete = record.text[ACT_EDIT_WEB_OLD_PASSWORD] &&
                   GmPasswordIsLongEnough(record.text + ACT_EDIT_WEB_NEW_PASSWORD);
    } else {
        // Only the verdict matters here; the checked copy is not used. The extra character leaves
        // room for the terminator.
        char16_t checked[ACT_EDIT_WEB_ADDRESS_CHARS + 1];
        complete = GmNameValidateEmail(checked, record.text + ACT_EDIT_WEB_ADDRESS,
                                       ACT_EDIT_WEB_ADDRESS_CHARS + 1, 0) == GM_TEXT_SUCCESS &&
                   (Reset() || record.text[ACT_EDIT_WEB_PASSWORD]);
    }
    // The record held the typed passwords, and this function runs while they are being typed, so
    // the copy is wiped before the parent is told.
    MemWipe(&record, sizeof(record));
    // The reset answers are one higher because the editor's OnResetPanel uses 6 for something
    // else. Sending 6 for a complete address would start the web way with target 4.
    const uint32_t yes = Reset() ? 7 : 6, no = Reset() ? 8 : 7;
    FrameNotifyParent(m_frameId, complete ? yes : no, nullptr, nullptr);
}

void CActEditWeb::OnNotify(const void* param) {
    const auto& note = *static_cast<const FrameNotifyMsg*>(param);
    // Changes in other children are ignored; the two edit fields are the whole input of Evaluate.
    if (note.notifyId == CTL_EDIT_NOTIFY_CHANGED &&
        (note.childCode == ACT_EDIT_WEB_CHILD_FIRST || note.childCode == ACT_EDIT_WEB_CHILD_SECOND))
        Evaluate();
}

} // namespace

int ActEditWebProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CActEditWeb>(hdr, param, result);
}

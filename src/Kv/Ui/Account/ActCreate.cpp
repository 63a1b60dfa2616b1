/*
 * Runs the account wizard: a start panel offers logging in with an existing account or creating a
 * new one, and the creation path leads on to the e-mail panel. The interface state decides which
 * children of the table stand, and its next state tells whether the forward button applies. Child
 * notifications change that state, after which the children are refreshed. Requests go out through
 * replaceable API tables, with the children disabled and a wait dialog shown; their results return
 * as application events. The wizard itself takes the creation result, while the start panel takes
 * the login results and reports back to the wizard.
 */
#include "Kv/Ui/Account/ActCreate.h"

#include "Kv/Ui/Account/ActCrEmail.h"
#include "Kv/Ui/Account/ActDlgLogin.h"
#include "Kv/Ui/Account/ActDlgPortal.h"
#include "Kv/Ui/Account/ActDlgStep.h"
#include "Kv/Ui/Account/ActFrLogin.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Char/CharCreate.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Dialog/DlgNetCancel.h"
#include "Kv/Ui/Store/StoreWizard.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Ui/UiInterfaceState.h"

#include <cstring>

namespace {

constexpr uint32_t ACT_CREATE_BTN_STYLE = 0x4000 | 0x20000;
constexpr uint32_t ACT_CREATE_START_BTN_STYLE = 0x40000;
constexpr uint32_t ACT_CREATE_HEADER_TEXT_STYLE = 8;
constexpr uint32_t ACT_CREATE_BORDER_FLAGS = 16;
constexpr uint32_t ACT_CREATE_BANNER_TEX_FLAGS = 0x30;
constexpr uint32_t ACT_CREATE_BANNER_TEX_OP = 7;
constexpr uint32_t ACT_CREATE_BANNER_LAYER_FLAGS = 26;
constexpr uint32_t ACT_CREATE_BANNER_MATERIAL_FLAGS = 0x3E0;
// This login error gets its own dialog child, so that closing it can send the login panel a
// different focus message than other errors do.
constexpr uint32_t ACT_CREATE_LOGIN_ERROR_11 = 11;
// The step after a filled-in form: the request itself. The chain links to it while the
// form may be sent, and never enters it.
constexpr uint32_t ACT_CREATE_STATE_SUBMIT = 3;

int ActCreateBtnCreateProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActCreateTitleProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The third column is a mask of states, one bit per state. BtnCancel has the bits of the start and
// login states; in the account state BtnPrev applies instead. Rows marked IF_NEXT also depend on a
// next state being set, which is how an incomplete form withholds its button.
const UiChildFrameDef s_actCreateChildren[ACT_CREATE_CHILD_ROWS] = {
    {u"BottomBar", ActFrBottomBarProc, UI_CHILD_FRAME_ALL_STATES, -1, 0},
    {nullptr, nullptr, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
    {u"Email", ActCrEmailFrameProc, 1u << CREATE_STATE_ACCOUNT, 0,
     UI_CHILD_FRAME_FOCUS | UI_CHILD_FRAME_BORDER},
    {nullptr, nullptr, 0, 0, 0},
    {u"BtnCancel", WizardBtnCancelProc, (1u << CREATE_STATE_START) | (1u << CREATE_STATE_LOGIN), 1,
     0},
    {u"BtnCreate", ActCreateBtnCreateProc, 1u << CREATE_STATE_ACCOUNT, 1, UI_CHILD_FRAME_IF_NEXT},
    {u"Login", ActCreateStartProc, (1u << CREATE_STATE_START) | (1u << CREATE_STATE_LOGIN), 0,
     UI_CHILD_FRAME_BORDER},
    {u"BtnLogin", WizardBtnNextProc, 1u << CREATE_STATE_LOGIN, 1, UI_CHILD_FRAME_IF_NEXT},
    {u"BtnNext", WizardBtnNextProc, 1u << CREATE_STATE_START, 1, UI_CHILD_FRAME_IF_NEXT},
    {nullptr, nullptr, 0, 0, 0},
    {u"BtnPrev", WizardBtnPrevProc, 1u << CREATE_STATE_ACCOUNT, 1, 0},
    {u"TopBarText", ActCreateTitleProc, UI_CHILD_FRAME_ALL_STATES, 1, 0},
};

const ActCreateApi s_actCreateProductApi = {KcApiCreateAccount};
// Create calls through this pointer without a check; it starts at the product table and
// ActCreateTestSetApi never leaves it null.
const ActCreateApi* s_actCreateApi = &s_actCreateProductApi;

// The button's class query hands out this variable's address, so the caption has to outlive that
// call and cannot be a local.
CodedString s_actCreateBtnCaption;

// Notifications carry small numbers in their data pointer. This and ActCreateData convert between
// the two forms; such a pointer is a plain value and must not be followed.
uintptr_t ActCreateWord(const void* data) {
    return reinterpret_cast<uintptr_t>(data);
}

const void* ActCreateData(uintptr_t word) {
    return reinterpret_cast<const void*>(word);
}

// A child that is not there is fine, so callers can clear a dialog without knowing whether it was
// ever opened.
void ActCreateDestroyChild(FrameId parent, int32_t code) {
    if (const FrameId child = FrameGetChild(parent, code))
        FrameDestroy(child);
}

// ---- The wizard ----

class CActCreate final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnLanguageChanged(const void* param) override;
    void OnEvent(const void* param) override;
    void OnNotify(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // True when the step may be left forwards. It steers the IF_NEXT rows and is asked again when
    // a button's click arrives.
    bool HasNext() const { return m_state.GetNextState() != UI_INTERFACE_STATE_NONE; }
    void Refresh();
    void EnableChildren(bool enable);
    void OnChoice(uint32_t choice);
    void OnValidity(bool valid);
    void OnEmailValidity(bool valid);
    void Create();
    void OnCreated(const FrameAppEventMsg& event);
    void Login();
    void Close();
    void OnStartNotify(const FrameNotifyMsg& note);

    // 1 while the player is creating an account, 0 once logging in was chosen. The initial value
    // fits the initial state.
    uint32_t m_create = 1;
    // The login panel's last reported validity. It is stored in any state, so a later switch to
    // login starts from the right value.
    uint32_t m_valid = 0;
    bool m_creating = false; // a create request is out: its event is awaited
    UiInterfaceState m_state{CREATE_STATES, CREATE_STATE_START};
};

bool CActCreate::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int*) {
    if (hdr.msgId == FRAME_MSG_CLASS_QUERY && param)
        *static_cast<const FrameClassQuery*>(param)->style |= ACT_CREATE_CLASS_STYLE;
    return false;
}

// Subscribes to application events for the creation result and to language changes for the texts,
// then builds the first set of children.
void CActCreate::OnCreate(const void*) {
    FrameSubscribe(m_frameId, FRAME_MSG_APP_EVENT);
    FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
    Refresh();
}

void CActCreate::OnLanguageChanged(const void*) {
    Refresh();
}

// Brings children, title and layout in line with the current state. It changes no state itself, so
// calling it again is how a language change is handled.
void CActCreate::Refresh() {
    const uint32_t state = m_state.GetState();
    ASSERT_MSG(m_state.ValidateState(state), "m_state.ValidateState(state)");
    UiChildFramesRefresh(m_frameId, s_actCreateChildren, ACT_CREATE_CHILD_ROWS, state, HasNext(),
                         m_state.GetPrevState() != UI_INTERFACE_STATE_NONE, this);
    // A title of 0 means the state has none, and the text is left as it stands.
    if (const FrameId title = Child(ACT_CREATE_CHILD_TITLE))
        if (const uint32_t text = ActCreateStateTitle(state))
            CtlTextSetCodedText(title, TextEncodeId(text));
    FrameApplyForm(m_frameId, u"ActCreate-Base");
}

// Callers use it in pairs: off when a request goes out, on again when the request ends or its
// error dialog is dismissed.
void CActCreate::EnableChildren(bool enable) {
    UiChildFramesEnable(m_frameId, s_actCreateChildren, ACT_CREATE_CHILD_ROWS, enable, HasNext());
}

// Switches the start panel between its two uses. The jump comes first and the next state is set
// for the state just entered. Any choice other than login counts as creating.
void CActCreate::OnChoice(uint32_t choice) {
    if (choice == ACT_CREATE_CHOICE_LOGIN) {
        m_create = 0;
        m_state.JumpToState(CREATE_STATE_LOGIN);
        // If the login panel reported valid before the choice was made, the login button is
        // available at once; otherwise it waits for OnValidity.
        m_state.SetNextState(m_valid ? ACT_CREATE_STATE_SUBMIT : UI_INTERFACE_STATE_NONE);
    } else {
        m_create = 1;
        m_state.JumpToState(CREATE_STATE_START);
        m_state.SetNextState(CREATE_STATE_ACCOUNT);
    }
    Refresh();
}

// The value is stored before the state test, because the report may come while the start state is
// still current.
void CActCreate::OnValidity(bool valid) {
    m_valid = valid ? 1 : 0;
    if (m_state.GetState() != CREATE_STATE_LOGIN)
        return;
    m_state.SetNextState(!m_create && m_valid ? ACT_CREATE_STATE_SUBMIT : UI_INTERFACE_STATE_NONE);
    Refresh();
}

// Reports that come after the account state was left are ignored; otherwise they would overwrite
// another state's next step.
void CActCreate::OnEmailValidity(bool valid) {
    if (m_state.GetState() != CREATE_STATE_ACCOUNT)
        return;
    m_state.SetNextState(valid ? ACT_CREATE_STATE_SUBMIT : UI_INTERFACE_STATE_NONE);
    Refresh();
}

// Sends the creation request. The order matters: the panel is read while its fields are still
// full, and emptied only after the request has its texts.
void CActCreate::Create() {
    const FrameId panel = Child(ACT_CREATE_CHILD_EMAIL);
    // A second click while a request is out does nothing, so one form cannot create two requests.
    if (!panel || m_creating)
        return;
    EnableChildren(false);
    FrameCreate(m_frameId, 0, ACT_CREATE_CHILD_WAIT, DlgNetCancelFrameProc, nullptr, nullptr);
    ActCrEmailRecord record;
    FrameSendMessage(panel, ACT_CR_EMAIL_MSG_READ, &record, nullptr);
    // Set before the call, since OnCreated drops any event that finds it false, even one raised
    // during the call itself.
    m_creating = true;
    s_actCreateApi->createAccount(record.address, record.password);
    // The client API keeps a hash only: no copy of the password stays behind.
    MemWipe(&record, sizeof(record));
    // Emptying the edits makes the panel evaluate again. Its invalid report then runs through
    // OnEmailValidity and takes the next state away, so the passwords must be typed again before
    // another try.
    FrameSendMessage(panel, ACT_CR_EMAIL_MSG_CLEAR_PASSWORDS, nullptr, nullptr);
}

// Ends the request started by Create. The flag is cleared and the wait dialog removed before the
// event's contents are looked at, so a malformed event cannot leave the wizard waiting.
void CActCreate::OnCreated(const FrameAppEventMsg& event) {
    if (!m_creating)
        return;
    m_creating = false;
    ActCreateDestroyChild(m_frameId, ACT_CREATE_CHILD_WAIT);
    // At least four bytes are needed for the error code; longer events are accepted and the rest
    // is ignored. The children stay disabled until the error dialog is closed.
    if (event.bytes < sizeof(uint32_t) || !event.data) {
        LogMsg(LOG_ERROR, "ActCreate(event %u): %u bytes, too short", event.code, event.bytes);
        UiErrorCreateFrame(m_frameId, ACT_CREATE_CHILD_ERROR, TextEncodeId(UI_ERROR_TEXT_UNKNOWN),
                           false, false);
        return;
    }
    UiErrorRecord error = {};
    // Copied bytewise because the event's data carries no promise of alignment.
    std::memcpy(&error.code, event.data, sizeof(error.code));
    // Only a cancelled request enables the children here. Success goes on to the done dialog,
    // whose answer closes the wizard, and other codes wait for their error dialog to be dismissed.
    switch (error.code) {
    case 0:
        UiErrorCreateFrame(m_frameId, ACT_CREATE_CHILD_DONE, TextEncodeId(ACT_CREATE_TEXT_CREATED),
                           true, false);
        break;
    case NET_ERROR_CANCELLED:
        EnableChildren(true);
        break;
    default:
        UiErrorShow(m_frameId, ACT_CREATE_CHILD_ERROR, NET_EVENT_CREATE_ACCOUNT, &error);
        break;
    }
}

void CActCreate::OnEvent(const void* param) {
    auto event = static_cast<const FrameAppEventMsg*>(param);
    if (event && event->code == NET_EVENT_CREATE_ACCOUNT)
        OnCreated(*event);
}

// Sends the login request from the credentials in the start panel's login child. The wait dialog
// and the event subscription belong to the start panel, which also handles the answer.
void CActCreate::Login() {
    const FrameId start = Child(ACT_CREATE_CHILD_LOGIN);
    const FrameId auth = FrameGetChild(start, ACT_CREATE_START_CHILD_AUTH);
    if (!auth)
        return;
    ActLoginCredentials credentials;
    // Zeroed first, so the login call gets empty texts instead of stack contents if the message
    // below fills nothing.
    MemZero(&credentials, sizeof(credentials));
    FrameSendMessage(auth, ACT_CTL_LOGIN_MSG_READ, &credentials, nullptr);
    // A wait dialog from an earlier attempt would hold the same child code, so it goes before the
    // new one is made.
    ActCreateDestroyChild(start, ACT_CREATE_START_CHILD_WAIT);
    FrameCreate(start, 0, ACT_CREATE_START_CHILD_WAIT, DlgNetCancelFrameProc, nullptr, nullptr);
    // Subscribed before the request goes out, so that the result cannot be missed.
    // ActCreateStartOnLogin ends the subscription.
    FrameSubscribe(start, FRAME_MSG_APP_EVENT);
    ActLoginGetApi().login(credentials.account, credentials.password, nullptr);
    MemWipe(&credentials, sizeof(credentials));
    FrameSendMessage(auth, ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
    EnableChildren(false);
}

// Shared by the cancel button and the done dialog. The frame is destroyed by the fade, and the
// parent is told and the login ended right after starting it.
void CActCreate::Close() {
    FrameFadeOpacity(m_frameId, 1, 0, ACT_CREATE_FADE_SECONDS, FRAME_FADE_DESTROY);
    FrameNotifyParent(m_frameId, 6, nullptr, nullptr);
    ActLoginGetApi().logout();
}

void CActCreate::OnStartNotify(const FrameNotifyMsg& note) {
    switch (note.notifyId) {
    // The number sent along, 1 for success and 0 for failure, is not read here: both outcomes end
    // the request and enable the children.
    case ACT_CREATE_START_NOTIFY_LOGIN:
        ASSERT_MSG(m_state.GetState() == CREATE_STATE_LOGIN,
                   "m_state.GetState() == CREATE_STATE_LOGIN");
        EnableChildren(true);
        break;
    case ACT_CREATE_START_NOTIFY_VALID:
        OnValidity(ActCreateWord(note.data) != 0);
        break;
    case ACT_CREATE_START_NOTIFY_CHOICE:
        OnChoice(uint32_t(ActCreateWord(note.data)));
        break;
    // A question, not a report: the state is written through the result pointer before the
    // notification returns.
    case ACT_CREATE_START_NOTIFY_STATE:
        if (note.result)
            *static_cast<uint32_t*>(note.result) = m_state.GetState();
        break;
    default:
        break;
    }
}

// Sorts notifications by the child that sent them. The same number means different things for
// different children: 6 closes the wizard when it comes from the done dialog, but only dismisses
// the error dialog.
void CActCreate::OnNotify(const void* param) {
    auto note = static_cast<const FrameNotifyMsg*>(param);
    if (!note)
        return;
    const uint32_t n = note->notifyId;
    switch (note->childCode) {
    case ACT_CREATE_CHILD_LOGIN:
        OnStartNotify(*note);
        break;
    case ACT_CREATE_CHILD_EMAIL:
        if (n == ACT_CR_EMAIL_NOTIFY_VALID || n == ACT_CR_EMAIL_NOTIFY_INVALID)
            OnEmailValidity(n == ACT_CR_EMAIL_NOTIFY_VALID);
        break;
    case ACT_CREATE_CHILD_NEXT:
        // The next state is tested again here, as it may have been withdrawn since the button was
        // shown.
        if (n == CTL_BTN_NOTIFY_CLICKED && HasNext()) {
            m_state.GoToNextState();
            Refresh();
        }
        break;
    case ACT_CREATE_CHILD_PREV:
        if (n == CTL_BTN_NOTIFY_CLICKED && m_state.GetPrevState() != UI_INTERFACE_STATE_NONE) {
            m_state.GoToPrevState();
            Refresh();
        }
        break;
    case ACT_CREATE_CHILD_CREATE:
        // Unlike the next button, this one does not advance the state: the submit step only marks
        // that the form may be sent, and Create does the work. The login button below follows the
        // same pattern.
        if (n == CTL_BTN_NOTIFY_CLICKED && HasNext())
            Create();
        break;
    case ACT_CREATE_CHILD_BTN_LOGIN:
        if (n == CTL_BTN_NOTIFY_CLICKED && HasNext())
            Login();
        break;
    case ACT_CREATE_CHILD_CANCEL:
        if (n == CTL_BTN_NOTIFY_CLICKED)
            Close();
        break;
    case ACT_CREATE_CHILD_DONE:
        if (n == 6)
            Close();
        break;
    case ACT_CREATE_CHILD_ERROR:
        if (n == 6) {
            // The children were left disabled by OnCreated, and closing the error is what gives
            // them back.
            ActCreateDestroyChild(m_frameId, ACT_CREATE_CHILD_ERROR);
            EnableChildren(true);
        }
        break;
    case ACT_CREATE_CHILD_WAIT:
        if (n == 7) {
            // Cancelling only asks. The dialog stays, disabled so that it cannot ask twice, until
            // the request's event arrives and OnCreated removes it.
            ActLoginGetApi().cancel(TRANS_TYPE_CREATE_ACCOUNT);
            FrameEnable(note->frameId, 0);
        }
        break;
    default:
        break;
    }
}

// ---- Start panel ----

uint32_t ActCreateStartWizardState(FrameId id) {
    // Preset to none, so if the parent does not answer, the comparison with the login state fails
    // and the event is ignored.
    uint32_t state = UI_INTERFACE_STATE_NONE;
    FrameNotifyParent(id, ACT_CREATE_START_NOTIFY_STATE, nullptr, &state);
    return state;
}

// Sends the wizard a number in the notification's data pointer, to be unpacked there by
// ActCreateWord.
void ActCreateStartNotify(FrameId id, uint32_t notifyId, uintptr_t word) {
    FrameNotifyParent(id, notifyId, ActCreateData(word), nullptr);
}

// Makes a decorative frame that takes no mouse input and lies on layer -1, so the controls it
// surrounds stay clickable.
FrameId ActCreateStartBorder(FrameId id, int32_t code, const char16_t* name) {
    const FrameId border = FrameCreate(id, 0, code, UiCtlPanelProc, nullptr, name);
    if (FrameIsValid(border)) {
        FrameSetMouseInputMask(border, 0, ~0u);
        FrameSetLayer(border, -1);
        FrameSetClassFlags(border, UiCtlPanelProc, ACT_CREATE_BORDER_FLAGS, 0);
    }
    return border;
}

// Builds the banner's material from an archive texture. If the image frame cannot be made, it
// returns before loading anything.
void ActCreateStartBanner(FrameId id) {
    const FrameId image =
        FrameCreate(id, 0, ACT_CREATE_START_CHILD_BANNER, CtlImgProc, nullptr, u"ImgBanner");
    if (!FrameIsValid(image))
        return;
    FrameSetLayer(image, 1);
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(ACT_CREATE_ART_BANNER, path);
    HGrTexture texture = GrTextureCreateFromFile(path, ACT_CREATE_BANNER_TEX_FLAGS);
    const uint32_t texOp = ACT_CREATE_BANNER_TEX_OP, layerFlags = ACT_CREATE_BANNER_LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr,
                                            ACT_CREATE_BANNER_MATERIAL_FLAGS, 0);
    // Each local handle is closed once it has been handed on: the texture after the material is
    // made, the material after the image has it.
    HandleCloseIfValid(texture);
    CtlImgSetImage(image, material, {512, 64}, {1, 1}, {0, 0});
    HandleCloseIfValid(material);
}

// Fills the start panel: two borders, the login fields, the two choice buttons, a header and the
// banner. The form is applied last, when all of them exist.
void ActCreateStartCreate(FrameId id, const void* createParam) {
    ASSERT_MSG(createParam, "msg.createParam");
    // The login dialog's presets: the remembered account and character, then the options.
    const char16_t* account = nullptr;
    const char16_t* character = nullptr;
    // Remembered values are taken only if remembering is switched on; otherwise both start as
    // null.
    if (PrefGetFlag(ACT_DLG_LOGIN_PREF_REMEMBER)) {
        account = PrefGetString(ACT_DLG_LOGIN_PREF_ACCOUNT);
        character = PrefGetString(ACT_DLG_LOGIN_PREF_CHARACTER);
    }
    // Options win over preferences, each on its own: given only a character option, the remembered
    // account stays and just the character is replaced. An empty option counts as not given.
    const char16_t* option = ParamGetString(PARAM_STRING_EMAIL);
    if (option && option[0])
        account = option;
    option = ParamGetString(PARAM_STRING_CHARACTER);
    if (option && option[0])
        character = option;
    ActCreateStartBorder(id, ACT_CREATE_START_CHILD_BORDER_ADD, u"BorderAdd");
    ActCreateStartBorder(id, ACT_CREATE_START_CHILD_BORDER_CREATE, u"BorderCreate");
    const ActDlgLoginPanelCreate panel = {account, character};
    const FrameId auth = FrameCreate(id, ACT_CREATE_AUTH_STYLE, ACT_CREATE_START_CHILD_AUTH,
                                     ActDlgLoginPanelProc, &panel, u"Auth");
    // The wizard begins in its start state, so the login fields are locked until the add button is
    // clicked.
    FrameEnable(auth, 0);
    const char16_t* add = TextEncodeId(ACT_CREATE_TEXT_ADD);
    FrameCreate(id, ACT_CREATE_START_BTN_STYLE, ACT_CREATE_START_CHILD_ADD, UiCtlBtnProc, &add,
                u"BtnAdd");
    const char16_t* create = TextEncodeId(ACT_CREATE_TEXT_NEW);
    FrameCreate(id, ACT_CREATE_START_BTN_STYLE, ACT_CREATE_START_CHILD_CREATE, UiCtlBtnProc,
                &create, u"BtnCreate");
    const char16_t* header = TextEncodeId(ACT_CREATE_TEXT_HEADER);
    const FrameId text =
        FrameCreate(id, 0, ACT_CREATE_START_CHILD_HEADER, CtlTextProc, &header, u"Header");
    if (FrameIsValid(text))
        FrameSetTextStyle(text, ACT_CREATE_HEADER_TEXT_STYLE);
    ActCreateStartBanner(id);
    FrameApplyForm(id, u"ActCreate-CreateLogin");
}

// A login result while the wizard logs in.
void ActCreateStartOnLogin(FrameId id, const FrameAppEventMsg& event) {
    // These two steps undo what Login set up, and come first so that they also happen for a
    // malformed record.
    ActCreateDestroyChild(id, ACT_CREATE_START_CHILD_WAIT);
    FrameUnsubscribe(id, FRAME_MSG_APP_EVENT);
    UiErrorRecord error = {};
    // The size must match exactly because the whole record is copied, unlike the creation event,
    // where the leading code is enough.
    if (event.bytes != sizeof(NetLoginRecord) || !event.data) {
        LogMsg(LOG_ERROR, "ActCreateStart(event %u): %u bytes, not a login record", event.code,
               event.bytes);
        UiErrorCreateFrame(id, ACT_CREATE_START_CHILD_ERROR, TextEncodeId(UI_ERROR_TEXT_UNKNOWN),
                           false, false);
        ActCreateStartNotify(id, ACT_CREATE_START_NOTIFY_LOGIN, 0);
        return;
    }
    NetLoginRecord record;
    std::memcpy(&record, event.data, sizeof(record));
    error.code = record.error;
    error.territory = record.territory;
    error.address = record.gameAddr;
    // Only three values are needed from the record, so the local copy is wiped as soon as they are
    // out.
    MemWipe(&record, sizeof(record));
    switch (error.code) {
    case 0:
        MissionCliInvalidateChapterMasks();
        ActCreateStartNotify(id, ACT_CREATE_START_NOTIFY_LOGIN, 1);
        return;
    // The player ended the login, so no error is shown; the wizard is still told below, which
    // enables its children.
    case NET_ERROR_CANCELLED:
        break;
    case ACT_CREATE_LOGIN_ERROR_11:
        UiErrorShow(id, ACT_CREATE_START_CHILD_ERROR_11, NET_EVENT_LOGIN, &error);
        break;
    default:
        UiErrorShow(id, ACT_CREATE_START_CHILD_ERROR, NET_EVENT_LOGIN, &error);
        break;
    }
    // Reached by every failed or cancelled login with a readable record. It is sent at once,
    // without waiting for an error dialog to be closed.
    ActCreateStartNotify(id, ACT_CREATE_START_NOTIFY_LOGIN, 0);
}

// Opens a dialog over the start panel and lays the panel out again with the login frame's form,
// now that the new child exists.
FrameId ActCreateStartDialog(FrameId id, int32_t code, uint32_t style, FrameProc proc,
                             const void* createParam, const char16_t* name) {
    const FrameId dialog = FrameCreate(id, style, code, proc, createParam, name);
    if (FrameIsValid(dialog))
        FrameAddClass(dialog, UiCtlDlgProc, 0u);
    FrameApplyForm(id, u"ActFrLogin");
    return dialog;
}

// Handles what can come back while a login runs: its final result, or one of two portal events
// that need another answer from the player first. The latter open a dialog and keep the
// subscription, since the login result is still to come.
void ActCreateStartOnEvent(FrameId id, const FrameAppEventMsg& event) {
    if (event.code != NET_EVENT_LOGIN && event.code != NET_EVENT_PORTAL_VALUE &&
        event.code != ACT_CREATE_EVENT_PORTAL_ACCOUNTS)
        return;
    // The panel keeps no state of its own and asks the wizard. Outside the login state, the events
    // are not for it.
    if (ActCreateStartWizardState(id) != CREATE_STATE_LOGIN)
        return;
    if (event.code == NET_EVENT_LOGIN) {
        ActCreateStartOnLogin(id, event);
        return;
    }
    ActCreateDestroyChild(id, ACT_CREATE_START_CHILD_WAIT);
    if (event.code == NET_EVENT_PORTAL_VALUE) {
        // If the event is too short, this is logged and the dialog still opens, with 0 as its
        // word.
        uint32_t word = 0;
        if (event.data && event.bytes >= sizeof(word))
            std::memcpy(&word, event.data, sizeof(word));
        else
            LogMsg(LOG_ERROR, "ActCreateStart(event %u): %u bytes, too short", event.code,
                   event.bytes);
        // An open dialog of the same kind is replaced, so a repeated event does not leave two
        // children with one code.
        ActCreateDestroyChild(id, ACT_CREATE_START_CHILD_SECONDARY);
        ActCreateStartDialog(id, ACT_CREATE_START_CHILD_SECONDARY, ACT_CREATE_SECONDARY_STYLE,
                             ActDlgSecondaryAuthProc, ActCreateData(word), nullptr);
    } else {
        // The account choice also removes the secondary dialog, so only one of the two is open at
        // a time.
        ActCreateDestroyChild(id, ACT_CREATE_START_CHILD_SECONDARY);
        ActCreateDestroyChild(id, ACT_CREATE_START_CHILD_CHOOSE);
        ActCreateStartDialog(id, ACT_CREATE_START_CHILD_CHOOSE, ACT_CREATE_CHOOSE_STYLE,
                             ActDlgChooseAcctProc, nullptr, u"ChooseAccount");
    }
}

// Turns the clicks and answers of the panel's children into API calls or into reports to the
// wizard; it does not change the wizard's state directly.
void ActCreateStartOnNotify(FrameId id, const FrameNotifyMsg& note) {
    const uint32_t n = note.notifyId;
    switch (note.childCode) {
    case ACT_CREATE_START_CHILD_AUTH:
        // The login panel's validity (its notification 6), passed on.
        if (n == 6)
            ActCreateStartNotify(id, ACT_CREATE_START_NOTIFY_VALID, ActCreateWord(note.data));
        break;
    case ACT_CREATE_START_CHILD_ADD:
        if (n == CTL_BTN_NOTIFY_CLICKED) {
            // The fields are unlocked before the wizard is told, so they are ready when it
            // switches to the login state.
            FrameEnable(FrameGetChild(id, ACT_CREATE_START_CHILD_AUTH), 1);
            ActCreateStartNotify(id, ACT_CREATE_START_NOTIFY_CHOICE, ACT_CREATE_CHOICE_LOGIN);
        }
        break;
    case ACT_CREATE_START_CHILD_CREATE:
        if (n == CTL_BTN_NOTIFY_CLICKED) {
            const FrameId auth = FrameGetChild(id, ACT_CREATE_START_CHILD_AUTH);
            // Going back to creating an account discards the typed password and locks the fields
            // again, the reverse of the add button.
            FrameSendMessage(auth, ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
            FrameEnable(auth, 0);
            ActCreateStartNotify(id, ACT_CREATE_START_NOTIFY_CHOICE, ACT_CREATE_CHOICE_CREATE);
        }
        break;
    case ACT_CREATE_START_CHILD_CHOOSE:
        if (n == 6) {
            // The dialog owns the name: hand it on before the dialog goes.
            ActStepGetApi().chooseGameAccount(static_cast<const char16_t*>(note.data));
            // The chooser is replaced by a new wait dialog, because the login goes on with the
            // chosen account. Any older wait dialog goes first to free its child code.
            ActCreateDestroyChild(id, ACT_CREATE_START_CHILD_CHOOSE);
            ActCreateDestroyChild(id, ACT_CREATE_START_CHILD_WAIT);
            FrameCreate(id, 0, ACT_CREATE_START_CHILD_WAIT, DlgNetCancelFrameProc, nullptr,
                        nullptr);
        } else if (n == 7) {
            // Backing out of the choice gives up the whole login, not just the dialog.
            ActLoginGetApi().cancel(TRANS_TYPE_LOGIN);
            ActCreateDestroyChild(id, ACT_CREATE_START_CHILD_CHOOSE);
        }
        break;
    case ACT_CREATE_START_CHILD_SECONDARY:
        if (n == 6) {
            ActCreateDestroyChild(id, ACT_CREATE_START_CHILD_SECONDARY);
            ActLoginGetApi().cancel(TRANS_TYPE_LOGIN);
        }
        break;
    case ACT_CREATE_START_CHILD_WAIT:
        if (n == 7) {
            ActLoginGetApi().cancel(TRANS_TYPE_LOGIN);
            // Disabled so that the cancel cannot be sent twice; the dialog itself goes when the
            // next login event arrives.
            FrameEnable(note.frameId, 0);
        }
        break;
    case ACT_CREATE_START_CHILD_ERROR_11:
    case ACT_CREATE_START_CHILD_ERROR:
        if (n == 6) {
            // Both error dialogs are closed alike and differ only in where the focus goes: error
            // 11 sends the general focus message, the others send the one for the account field.
            ActCreateDestroyChild(id, note.childCode);
            FrameSendMessage(FrameGetChild(id, ACT_CREATE_START_CHILD_AUTH),
                             note.childCode == ACT_CREATE_START_CHILD_ERROR_11
                                 ? ACT_CTL_LOGIN_MSG_FOCUS
                                 : ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT,
                             nullptr, nullptr);
        }
        break;
    default:
        break;
    }
}

// ---- Buttons of the table ----

int ActCreateBtnCreateProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The button is the standard one with two style bits and a caption added. Both have to be
    // supplied in the class query, as this is where the base procedure and its create parameter
    // are named.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY && param) {
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->style |= ACT_CREATE_BTN_STYLE;
        s_actCreateBtnCaption = TextEncodeId(ACT_CREATE_TEXT_CREATE);
        *query->baseCreateParam = &s_actCreateBtnCaption;
        *query->baseProc = UiCtlBtnProc;
    }
    return FrameDefProc(hdr, param, result);
}

int ActCreateTitleProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CharCreateStateTitleFrameProc(hdr, param, result);
}

} // namespace

const UiChildFrameDef* ActCreateGetChildTable() {
    return s_actCreateChildren;
}

// Start and login share one title, since they show the same panel. Other states, the submit step
// among them, give 0, which Refresh takes as no change.
uint32_t ActCreateStateTitle(uint32_t state) {
    switch (state) {
    case CREATE_STATE_START:
    case CREATE_STATE_LOGIN:
        return ACT_CREATE_TEXT_TITLE_START;
    case CREATE_STATE_ACCOUNT:
        return ACT_CREATE_TEXT_TITLE_ACCOUNT;
    default:
        return 0;
    }
}

int ActCreateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CActCreate>(hdr, param, result);
}

// The start panel is a plain frame procedure without an object. What it needs to remember lies in
// its child frames or is asked of the wizard.
int ActCreateStartProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // The create message's parameter points to the create parameter, hence the extra step. A
        // null one is passed on and caught by the assertion in ActCreateStartCreate.
        ActCreateStartCreate(id, param ? *static_cast<const void* const*>(param) : nullptr);
        break;
    case FRAME_MSG_NOTIFY:
        if (param)
            ActCreateStartOnNotify(id, *static_cast<const FrameNotifyMsg*>(param));
        break;
    case FRAME_MSG_APP_EVENT:
        if (param)
            ActCreateStartOnEvent(id, *static_cast<const FrameAppEventMsg*>(param));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Only the pointer is kept, so the table given has to stay alive until another is set. Null
// restores the product table. The login calls go through ActLoginGetApi and are not affected.
void ActCreateTestSetApi(const ActCreateApi* api) {
    s_actCreateApi = api ? api : &s_actCreateProductApi;
}

/*
 * Implements an agreement reader and two e-mail dialogs as frame procedures that report to their
 * parent by notification. The agreement locks the file for its territory and language and, on a
 * resize, wraps the text into one list item per line; the items point into the locked text, so the
 * list is cleared before the lock goes. The e-mail dialogs share a request cycle: disable the
 * dialog, show a wait child, subscribe to application events, send. The matching event ends the
 * wait and then notifies the parent, enables the dialog or shows an error.
 */
#include "Kv/Ui/Account/ActDlgEula.h"

#include "Kv/Ui/Account/ActDlgLogin.h"
#include "Kv/Ui/Account/ActDlgStep.h"
#include "Kv/Ui/Account/ActFrLogin.h"

#include "Kv/Const/ConstEula.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Dialog/DlgNetCancel.h"
#include "Kv/Ui/UiError.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/GmName.h"

#include <cstring>

namespace {

using Ui::CLayout;

constexpr uint32_t ACT_EULA_TITLE_STYLE = 8;
constexpr uint32_t ACT_EULA_VIEW_STYLE = 0x20000;
constexpr uint32_t ACT_EULA_ACCEPT_STYLE = 0x24000;
constexpr uint32_t ACT_EULA_DECLINE_STYLE = 0x22000;
constexpr uint32_t ACT_EULA_LINE_FLAGS = 16;
constexpr uint32_t ACT_EULA_LINE_COLOR = 0xFFFFFFFF;
// Used both as a bit number, 1 << 6 = 64, to test which layers were painted, and as the layer the
// text is added to. The two uses must agree.
constexpr uint32_t ACT_EULA_LINE_LAYER = 6;
constexpr char16_t ACT_EULA_BOM = 0xFEFF;
// These two codes are read from the wait and message children, and the change-e-mail dialog also
// sends them to its own parent.
constexpr uint32_t ACT_STEP_NOTIFY_OK = 6;
constexpr uint32_t ACT_STEP_NOTIFY_CANCEL = 7;
constexpr uint32_t ACT_STEP_TEXT_CANCEL = 24;

#if defined(_WIN32)
// The three wrappers keep the platform difference out of ActDlgEula: a file opened here is locked
// for reading, then unlocked and closed in that order.
HFile IActEulaOpen(uint32_t fileId, uint32_t* error) {
    return FileOpenId(fileId, FILE_OPEN_READ, error);
}
const void* IActEulaLock(HFile file, uint32_t* bytes) {
    return FileLockData(file, bytes);
}
void IActEulaUnlock(HFile file, const void* text) {
    FileUnlockData(file, text);
}
#else
// The host build has no data archive: no agreement file opens.
HFile IActEulaOpen(uint32_t, uint32_t* error) {
    *error = 0;
    // Load treats the null handle as a failed open and logs it with error 0.
    return nullptr;
}
const void* IActEulaLock(HFile, uint32_t* bytes) {
    *bytes = 0;
    return nullptr;
}
void IActEulaUnlock(HFile, const void*) {}
#endif

// ---- Agreement line ----

class ActDlgEulaLine final : public UiCtlInstance {
public:
    // The parameter points to a pointer to the line record. The record is copied because the array
    // it comes from is a local of ActDlgEula::Layout and ends with that call.
    void OnCreate(const void* param) override {
        auto line = param ? *static_cast<const FrameTextLine* const*>(param) : nullptr;
        ASSERT_MSG(line, "data.createParam");
        m_line = *line;
        ASSERT_MSG(m_line.start, "m_lineData.text");
        FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
    }
    void OnLanguageChanged(const void*) override { FrameContentClear(m_frameId); }
    void OnPaintDone(const void* param) override {
        // The text is added only after a paint that included layer 6; other paints leave the
        // content as it is.
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (!done || !(done->layers & (1u << ACT_EULA_LINE_LAYER)))
            return;
        UiCtlContentAddText(m_frameId, m_line.start, m_line.drawn, done->client, ACT_EULA_LINE_FLAGS,
                            -1, 0, ACT_EULA_LINE_COLOR, nullptr, nullptr, ACT_EULA_LINE_LAYER);
    }
    // The size is that of the wrapped line's box plus 2 in height: a box from y 10 to y 24 asks
    // for 16.
    void OnMeasure(const void* param) override {
        auto msg = static_cast<const FrameMeasureMsg*>(param);
        if (msg && msg->desired)
            *msg->desired = {m_line.box.x1 - m_line.box.x0, m_line.box.y1 - m_line.box.y0 + 2};
    }

private:
    // The copy still points at characters owned by the agreement's locked file, so this frame must
    // not outlive that lock.
    FrameTextLine m_line = {};
};

// ---- Agreement ----

class ActDlgEula final : public UiCtlInstance {
public:
    void OnCreate(const void* param) override {
        // The territory number travels as the pointer value itself, not as the address of a
        // number. Without a parameter it is 0.
        const intptr_t territory =
            param ? reinterpret_cast<intptr_t>(*static_cast<const void* const*>(param)) : 0;
        // The sign is tested first, because a negative number cast to unsigned would become a huge
        // one. Load uses the value to pick the table row.
        ASSERT_MSG(territory >= 0 && uintptr_t(territory) < TERRITORIES, "m_territory < TERRITORIES");
        m_territory = int32_t(territory);
        const FrameId id = m_frameId;
        const char16_t* title = TextEncodeId(ACT_EULA_TEXT_TITLE);
        const FrameId text = FrameCreate(id, 0, ACT_EULA_CHILD_TITLE, CtlTextProc, &title, u"TxtTitle");
        if (FrameIsValid(text))
            FrameSetTextStyle(text, ACT_EULA_TITLE_STYLE);
        // The view gets a frame list as its page; Page() fetches that list later to fill and clear
        // it.
        const CtlViewFrameCreate page = {0, CtlFrameListProc, nullptr};
        FrameCreate(id, ACT_EULA_VIEW_STYLE, ACT_EULA_CHILD_TEXT, UiCtlViewProc, &page, u"TxtEula");
        const char16_t* accept = TextEncodeId(ACT_EULA_TEXT_ACCEPT);
        FrameCreate(id, ACT_EULA_ACCEPT_STYLE, ACT_EULA_CHILD_ACCEPT, UiCtlBtnProc, &accept,
                    u"BtnAccept");
        const char16_t* decline = TextEncodeId(ACT_EULA_TEXT_DECLINE);
        FrameCreate(id, ACT_EULA_DECLINE_STYLE, ACT_EULA_CHILD_DECLINE, UiCtlBtnProc, &decline,
                    u"BtnDecline");
        // The form is applied after the four named children have been created.
        FrameApplyForm(id, u"ActDlgEula");
        FrameSubscribe(id, FRAME_MSG_LANGUAGE_CHANGED);
        // This only opens and locks the text. The line frames are made in Layout, once a resize
        // has supplied a width.
        Load();
    }
    void OnDestroy() override { Unload(); }
    // Unload has to come first, since Load asserts that no file or text is held. The lines of the
    // old language go with it, and the layout is invalidated for the new text.
    void OnLanguageChanged(const void*) override {
        Unload();
        Load();
        FrameInvalidateLayout(m_frameId, 1);
    }
    // Only the width matters, because it decides where lines break; the height plays no part in
    // building the list.
    void OnResized(const void* param) override {
        auto msg = static_cast<const FrameResizedMsg*>(param);
        if (msg)
            Layout(msg->clientWidth);
    }
    void OnNotify(const void* param) override {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (!note || note->notifyId != CTL_BTN_NOTIFY_CLICKED ||
            (note->childCode != ACT_EULA_CHILD_ACCEPT && note->childCode != ACT_EULA_CHILD_DECLINE))
            return;
        // Both buttons are disabled before the parent is told, so a second click cannot send
        // another answer. Accepting passes the agreement's version as the notification's pointer
        // value; declining passes null.
        FrameEnable(FrameGetChild(m_frameId, ACT_EULA_CHILD_ACCEPT), 0);
        FrameEnable(FrameGetChild(m_frameId, ACT_EULA_CHILD_DECLINE), 0);
        if (note->childCode == ACT_EULA_CHILD_ACCEPT)
            FrameNotifyParent(m_frameId, ACT_EULA_NOTIFY_ACCEPT,
                              reinterpret_cast<const void*>(uintptr_t(m_version)), nullptr);
        else
            FrameNotifyParent(m_frameId, ACT_EULA_NOTIFY_DECLINE, nullptr, nullptr);
    }

private:
    // Returns 0 when the view child does not exist, which lets Unload skip the list. Layout, which
    // needs the list, asserts instead.
    FrameId Page() const {
        const FrameId view = FrameGetChild(m_frameId, ACT_EULA_CHILD_TEXT);
        return view ? CtlViewGetPageFrame(view) : 0;
    }

    // Takes the table row of the territory and the file id of the current language from it. On
    // success the file stays open and locked until Unload, because the line frames read straight
    // from it.
    void Load() {
        ASSERT_MSG(!m_file, "!m_file");
        ASSERT_MSG(!m_text, "!m_text");
        const ConstEula* row = ConstEulaGetData(uint32_t(m_territory));
        uint32_t language = uint32_t(TextGetLanguage());
        // A language beyond the table's columns falls back to column 0 rather than reading past
        // the array.
        if (language >= CONST_EULA_LANGUAGES)
            language = 0;
        uint32_t error = 0;
        m_file = IActEulaOpen(row->fileId[language], &error);
        if (!m_file) {
            LogMsg(LOG_ERROR, "ActDlgEula: agreement file %u of territory %d: error %u",
                   row->fileId[language], m_territory, error);
            return;
        }
        uint32_t bytes = 0;
        m_text = IActEulaLock(m_file, &bytes);
        // The size is kept only together with a text, so a failed lock leaves null and 0.
        m_bytes = m_text ? bytes : 0;
        m_version = row->value;
        if (!m_text)
            FrameEnable(FrameGetChild(m_frameId, ACT_EULA_CHILD_ACCEPT), 0);
    }

    // The lines point into the text: they go before it does.
    void Unload() {
        // Each step is guarded by its own check, so this also works after a Load that stopped
        // halfway. The order is fixed: lines first, then the lock, then the file handle that the
        // unlock still needs.
        if (const FrameId page = Page())
            FrameSendMessage(page, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        if (m_text)
            IActEulaUnlock(m_file, m_text);
        m_text = nullptr;
        m_bytes = 0;
        if (m_file)
            HandleClose(m_file);
        m_file = nullptr;
    }

    // Rebuilds the list from nothing, as a new width can change each line break. Without a text it
    // returns at once; Unload has already emptied the list.
    void Layout(float width) {
        if (!m_text)
            return;
        const FrameId page = Page();
        ASSERT_MSG(page, "list");
        FrameSendMessage(page, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        // Whole characters only, up to the first terminator or the file's end.
        auto text = static_cast<const char16_t*>(m_text);
        // Rounds down to whole UTF-16 units: 7 bytes give 3, and the odd byte is ignored.
        uint32_t count = m_bytes / sizeof(char16_t);
        // The byte order mark is skipped so that it is not measured or drawn as a character.
        if (count && text[0] == ACT_EULA_BOM) {
            ++text;
            --count;
        }
        // The scan is bounded by count because the file need not end in a terminator. For a mark,
        // A, B, 0, C in 10 bytes, count goes from 5 to 4 after the mark and to 2 at the
        // terminator.
        for (uint32_t i = 0; i < count; ++i) {
            if (!text[i]) {
                count = i;
                break;
            }
        }
        if (!count)
            return;
        TArray<FrameTextLine> lines;
        FrameTextParams params = {FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &lines, nullptr};
        // The inset leaves room beside the text, and a dialog narrower than it gives a width of 0
        // instead of a negative one.
        const float w = width - ACT_EULA_TEXT_INSET;
        // The measured size is not used; the call is made for the wrapped lines it puts into the
        // array through params.
        FrameMeasureText(m_frameId, text, count, {0, 0, w > 0 ? w : 0, ACT_EULA_TEXT_HEIGHT}, 0, -1, 0,
                         0, &params);
        // The line's index serves as its child code. Each frame keeps its own copy of its record,
        // so the array can go when this function returns.
        for (uint32_t i = 0; i < lines.Count(); ++i)
            CtlFrameListAddItem(page, 0, int32_t(i), ActDlgEulaLineProc, &lines[i]);
    }

    // Open for as long as m_text is locked, and null exactly when no file is held.
    HFile m_file = nullptr;
    // -1 until OnCreate has checked and stored the real value.
    int32_t m_territory = -1;
    // The locked contents of m_file, not a copy; it must be given back with IActEulaUnlock before
    // the handle closes.
    const void* m_text = nullptr;
    // Size of the raw file in bytes, not characters, with any byte order mark and terminator still
    // counted.
    uint32_t m_bytes = 0;
    // Comes from the table row, not from the file, and is sent to the parent when the player
    // accepts.
    uint32_t m_version = 0;
};

// ---- Shared by the two e-mail dialogs ----

FrameId ActStepChild(FrameId id, int32_t code) {
    return FrameGetChild(id, code);
}

FrameId ActStepButton(FrameId parent, uint32_t style, int32_t code, uint32_t text,
                      const char16_t* name) {
    const char16_t* coded = TextEncodeId(text);
    return FrameCreate(parent, style, code, UiCtlBtnProc, &coded, name);
}

// The event's error word; false (logged) when the record is shorter than `need`.
bool ActStepEventError(const FrameAppEventMsg& event, uint32_t need, uint32_t* error) {
    // `need` must be at least 4, or the copy below could read past the record; the callers pass
    // sizeof(uint32_t). The word is copied with memcpy, so the data needs no particular alignment.
    if (event.bytes < need || !event.data) {
        LogMsg(LOG_ERROR, "ActDlg(event %u): %u bytes, too short", event.code, event.bytes);
        return false;
    }
    std::memcpy(error, event.data, sizeof(*error));
    return true;
}

// ---- Validation error ----

constexpr uint32_t ACT_VALIDATION_TEXT_TITLE = 334;
// Text i goes to child ACT_VALIDATION_CHILD_CHANGE + i, in creation and in layout alike, so this
// order and the child codes must stay in step.
constexpr uint32_t ACT_VALIDATION_TEXTS[3] = {335, 336, 337};
constexpr uint32_t ACT_VALIDATION_TITLE_STYLE = 0x20300;
constexpr uint32_t ACT_VALIDATION_MARKUP_STYLE = 0x300;
constexpr uint32_t ACT_VALIDATION_CANCEL_STYLE = 0x222300;
constexpr uint32_t ACT_VALIDATION_COLOR_TEXT = 0xFFF0F0F0;
constexpr uint32_t ACT_VALIDATION_COLOR_LINK = 0xFFFFEAB8;
constexpr uint32_t ACT_VALIDATION_COLOR_HOVER = 0xFFFFF5DF;

// Offers what to do about a validation mail that was rejected or returned. Three of the choices
// are links in markup text and the fourth is a button; resending is handled here, while the others
// are passed to the parent.
class ActDlgValidationError final : public CtlInstance<ActDlgValidationError> {
public:
    static void OnClassQuery(const FrameClassQuery* query) { *query->baseProc = CtlDefDlgProc; }
    void OnCreate(const void* createParam) {
        auto done = static_cast<const ActDlgLoginDone*>(createParam);
        ASSERT_MSG(done && done->login, "msg.createParam");
        // Only these two states lead to this dialog; other states are a caller's error.
        ASSERT_MSG(done->emailStatus == NET_MAIL_VALIDATION_REJECTED ||
                       done->emailStatus == NET_MAIL_VALIDATION_RETURNED,
                   "login.emailStatus == NET_MAIL_VALIDATION_REJECTED || login.emailStatus == "
                   "NET_MAIL_VALIDATION_RETURNED");
        const FrameId id = m_frameId;
        char16_t name[NET_ACCOUNT_NAME_CHARS];
        // The name is cut to the local buffer's size and goes into the title as text parameter 7.
        StrCopy(name, done->login->accountName, NET_ACCOUNT_NAME_CHARS);
        const TextParam params[] = {TextParamText(7, name), TEXT_PARAM_END};
        const char16_t* title = TextEncodeIdParams(ACT_VALIDATION_TEXT_TITLE, params);
        FrameCreate(id, ACT_VALIDATION_TITLE_STYLE, ACT_VALIDATION_CHILD_TITLE, CtlTextProc, &title,
                    nullptr);
        for (int32_t i = 0; i < 3; ++i) {
            const char16_t* coded = TextEncodeId(ACT_VALIDATION_TEXTS[i]);
            const FrameId text = FrameCreate(id, ACT_VALIDATION_MARKUP_STYLE,
                                             ACT_VALIDATION_CHILD_CHANGE + i, CtlTextMlProc, &coded,
                                             nullptr);
            // A text that could not be created is skipped, and the remaining ones are still made.
            if (!FrameIsValid(text))
                continue;
            FrameSendMessage(text, CTL_TEXTML_MSG_SET_TEXT_COLOR, &ACT_VALIDATION_COLOR_TEXT, nullptr);
            FrameSendMessage(text, CTL_TEXTML_MSG_SET_ANCHOR_COLOR, &ACT_VALIDATION_COLOR_LINK,
                             nullptr);
            FrameSendMessage(text, CTL_TEXTML_MSG_SET_ANCHOR_HOVER_COLOR, &ACT_VALIDATION_COLOR_HOVER,
                             nullptr);
        }
        ActStepButton(id, ACT_VALIDATION_CANCEL_STYLE, ACT_VALIDATION_CHILD_CANCEL,
                      ACT_STEP_TEXT_CANCEL, u"Cancel");
    }
    // Stacks title, three texts and button in one column, with a gap of one line before each child
    // after the title.
    void OnLayoutCreated(CLayout* layout) override {
        const float line = FrameGetFontHeight(m_frameId);
        layout->BeginColumn(3, 0, 1);
        layout->AddFrame(ACT_VALIDATION_CHILD_TITLE, 3, 0, 1);
        for (int32_t i = 0; i < 3; ++i) {
            layout->AddSpace(line, 0, 0);
            layout->AddFrame(ACT_VALIDATION_CHILD_CHANGE + i, 3, 0, 1);
        }
        layout->AddSpace(line, 0, 0);
        layout->AddFrame(ACT_VALIDATION_CHILD_CANCEL, 2, 0, 1);
        layout->End();
    }
    // Messages without a parameter are ignored, because both handlers take theirs by reference.
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        if (!param)
            return;
        if (hdr->msgId == FRAME_MSG_NOTIFY)
            OnNotify(*static_cast<const FrameNotifyMsg*>(param));
        else if (hdr->msgId == FRAME_MSG_APP_EVENT)
            OnEvent(*static_cast<const FrameAppEventMsg*>(param));
    }

private:
    // The subscription is made before the request goes out, so the answer cannot arrive unheard.
    // The dialog stays disabled until OnEvent or the error message gives it back.
    void SendAgain() {
        const FrameId id = m_frameId;
        FrameEnable(id, 0);
        FrameCreate(id, 0, ACT_VALIDATION_CHILD_WAIT, DlgNetCancelFrameProc, nullptr, nullptr);
        FrameSubscribe(id, FRAME_MSG_APP_EVENT);
        ActStepGetApi().resendValidationMail();
    }

    void OnNotify(const FrameNotifyMsg& note) {
        const uint32_t n = note.notifyId;
        switch (note.childCode) {
        case ACT_VALIDATION_CHILD_CHANGE:
            // The markup text tells a clicked link with 7 (and lists its links with 6).
            if (n == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED || n == CTL_TEXTML_NOTIFY_ANCHOR_LIST)
                FrameNotifyParent(m_frameId, ACT_VALIDATION_NOTIFY_CHANGE, nullptr, nullptr);
            break;
        case ACT_VALIDATION_CHILD_RESEND:
            if (n == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED)
                SendAgain();
            break;
        case ACT_VALIDATION_CHILD_GO_ON:
            if (n == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED)
                FrameNotifyParent(m_frameId, ACT_VALIDATION_NOTIFY_GO_ON, nullptr, nullptr);
            break;
        case ACT_VALIDATION_CHILD_CANCEL:
            if (n == CTL_BTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, ACT_VALIDATION_NOTIFY_CANCEL, nullptr, nullptr);
            break;
        // From the error message, 7 sends the request once more and 6 closes the matter and
        // enables the dialog.
        case ACT_VALIDATION_CHILD_MESSAGE:
            if (n == ACT_STEP_NOTIFY_CANCEL)
                SendAgain();
            else if (n == ACT_STEP_NOTIFY_OK)
                FrameEnable(m_frameId, 1);
            break;
        case ACT_VALIDATION_CHILD_WAIT:
            if (n == ACT_STEP_NOTIFY_CANCEL) {
                // The notifying frame is disabled so that one wait sends one cancel. The dialog
                // itself keeps waiting for the event, which does the cleaning up.
                FrameEnable(note.frameId, 0);
                // The request is the validation mail's (the event it completes with is 17).
                ActLoginGetApi().cancel(TRANS_TYPE_VALIDATION_MAIL);
            }
            break;
        default:
            break;
        }
    }

    void OnEvent(const FrameAppEventMsg& event) {
        uint32_t error = 0;
        // Application events of other kinds arrive here too while subscribed, so the code is
        // checked before the record is read.
        if (event.code != NET_EVENT_EMAIL_VALIDATION ||
            !ActStepEventError(event, sizeof(uint32_t), &error))
            return;
        const FrameId id = m_frameId;
        // The subscription and the wait child both go before the result is acted on; SendAgain
        // makes new ones for another try.
        FrameUnsubscribe(id, FRAME_MSG_APP_EVENT);
        if (const FrameId wait = ActStepChild(id, ACT_VALIDATION_CHILD_WAIT))
            FrameDestroy(wait);
        // Error 0 tells the parent, 1 gives the dialog back without a message, and any other
        // value, say 5, shows an error while the dialog stays disabled.
        if (error == 0) {
            FrameNotifyParent(id, ACT_VALIDATION_NOTIFY_SENT, nullptr, nullptr);
        } else if (error == 1) {
            FrameEnable(id, 1);
        } else {
            UiErrorRecord record = {};
            record.code = error;
            UiErrorShow(id, ACT_VALIDATION_CHILD_MESSAGE, NET_EVENT_EMAIL_VALIDATION, &record);
        }
    }
};

// ---- Change e-mail ----

constexpr uint32_t ACT_EMAIL_TEXT_TITLE = 310;
constexpr uint32_t ACT_EMAIL_TEXT_1 = 312;
constexpr uint32_t ACT_EMAIL_TEXT_2 = 313;
constexpr uint32_t ACT_EMAIL_TEXT_PASSWORD = 172;
constexpr uint32_t ACT_EMAIL_TEXT_SUBMIT = 33;
constexpr uint32_t ACT_EMAIL_TITLE_STYLE = 0x40000;
constexpr uint32_t ACT_EMAIL_SUBMIT_STYLE = 0x224002;
constexpr uint32_t ACT_EMAIL_CANCEL_STYLE = 0x222000;
constexpr uint32_t ACT_EMAIL_LABEL_COLOR = 0xFFFFEAB8;
// GmNameValidateEmail's mode for a new address: "*@*.*".
constexpr uint32_t ACT_EMAIL_MODE = 0;

// `chars` counts characters, so the clearing multiplies by their size. Zeroing first leaves an
// empty string if the control writes nothing.
void ActEmailRead(FrameId edit, char16_t* text, uint32_t chars) {
    MemZero(text, chars * sizeof(char16_t));
    CtlEditGetText(edit, chars, text);
}

void ActEmailCreate(FrameId id) {
    char16_t name[NET_ACCOUNT_NAME_CHARS];
    MemZero(name, sizeof(name));
    ActStepGetApi().getAccountName(name, NET_ACCOUNT_NAME_CHARS);
    const TextParam params[] = {TextParamText(7, name), TEXT_PARAM_END};
    const char16_t* title = TextEncodeIdParams(ACT_EMAIL_TEXT_TITLE, params);
    FrameCreate(id, ACT_EMAIL_TITLE_STYLE, ACT_EMAIL_CHILD_TITLE, CtlTextProc, &title, u"TxtTitle");
    // One row makes a label and the edit beside it. The password row differs by its style, which
    // hides the input, and by its own character count.
    const struct {
        int32_t label, edit;
        uint32_t text;
        const char16_t* labelName;
        const char16_t* editName;
        uint32_t style, chars;
    } rows[] = {
        {ACT_EMAIL_CHILD_TXT_EMAIL_1, ACT_EMAIL_CHILD_EMAIL_1, ACT_EMAIL_TEXT_1, u"TxtEmail1",
         u"EditEmail1", 0, ACT_EMAIL_ADDRESS_CHARS},
        {ACT_EMAIL_CHILD_TXT_EMAIL_2, ACT_EMAIL_CHILD_EMAIL_2, ACT_EMAIL_TEXT_2, u"TxtEmail2",
         u"EditEmail2", 0, ACT_EMAIL_ADDRESS_CHARS},
        {ACT_EMAIL_CHILD_TXT_PASSWORD, ACT_EMAIL_CHILD_PASSWORD, ACT_EMAIL_TEXT_PASSWORD, u"TxtPass",
         u"EditPass", CTL_EDIT_STYLE_PASSWORD, ACT_EMAIL_PASSWORD_CHARS},
    };
    for (const auto& row : rows) {
        const char16_t* label = TextEncodeId(row.text);
        const FrameId text = FrameCreate(id, 0, row.label, CtlTextProc, &label, row.labelName);
        if (FrameIsValid(text))
            FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR,
                             reinterpret_cast<const void*>(uintptr_t(ACT_EMAIL_LABEL_COLOR)), nullptr);
        const FrameId edit =
            FrameCreate(id, row.style, row.edit, UiCtlEditFrameProc, nullptr, row.editName);
        if (FrameIsValid(edit))
            CtlSetMsg75(edit, row.chars);
    }
    const FrameId submit = ActStepButton(id, ACT_EMAIL_SUBMIT_STYLE, ACT_EMAIL_CHILD_SUBMIT,
                                         ACT_EMAIL_TEXT_SUBMIT, u"BtnSubmit");
    // The fields start out empty, so there is nothing to submit yet; ActEmailUpdateSubmit turns
    // the button on.
    FrameEnable(submit, 0);
    ActStepButton(id, ACT_EMAIL_CANCEL_STYLE, ACT_EMAIL_CHILD_CANCEL, ACT_STEP_TEXT_CANCEL,
                  u"BtnCancel");
    FrameApplyForm(id, u"ActCtlChangeEmail");
    // Focus is set last, once the children exist and the form has been applied.
    if (const FrameId first = ActStepChild(id, ACT_EMAIL_CHILD_EMAIL_1))
        FrameSetKeyFocus(first);
}

// The length starts at 0, so an edit that does not answer the message counts as empty.
uint32_t ActEmailLength(FrameId edit) {
    uintptr_t length = 0;
    FrameSendMessage(edit, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
    return uint32_t(length);
}

// Also called while the dialog is being destroyed, when the edit may no longer exist, hence the
// check.
void ActEmailClearPassword(FrameId id) {
    if (const FrameId edit = ActStepChild(id, ACT_EMAIL_CHILD_PASSWORD))
        CtlEditSetText(edit, u"");
}

// Only asks whether all three fields hold something; format and equality are left to
// ActEmailSubmit. Once a field is found empty, the later ones are not asked.
void ActEmailUpdateSubmit(FrameId id) {
    bool all = true;
    for (int32_t code : {ACT_EMAIL_CHILD_EMAIL_1, ACT_EMAIL_CHILD_EMAIL_2, ACT_EMAIL_CHILD_PASSWORD})
        all = all && ActEmailLength(ActStepChild(id, code)) != 0;
    FrameEnable(ActStepChild(id, ACT_EMAIL_CHILD_SUBMIT), all);
}

// The form is disabled under the message, and the message's answer comes back to ActEmailOnNotify
// as child ACT_EMAIL_CHILD_MESSAGE.
void ActEmailMessage(FrameId id, const char16_t* coded) {
    FrameEnable(id, 0);
    UiErrorCreateFrame(id, ACT_EMAIL_CHILD_MESSAGE, coded, false, false);
}

// Checks the address's form, then that it differs from the current account name, then that both
// entries match. The first failure shows its message and returns, so nothing is sent.
void ActEmailSubmit(FrameId id) {
    char16_t address[ACT_EMAIL_ADDRESS_CHARS];
    ActEmailRead(ActStepChild(id, ACT_EMAIL_CHILD_EMAIL_1), address, ACT_EMAIL_ADDRESS_CHARS);
    char16_t cleaned[ACT_EMAIL_ADDRESS_CHARS];
    if (GmNameValidateEmail(cleaned, address, ACT_EMAIL_ADDRESS_CHARS, ACT_EMAIL_MODE) !=
        GM_TEXT_SUCCESS) {
        // The validator's output is used for this message only; the comparisons and the request
        // below take the address as it was read.
        const TextParam params[] = {TextParamText(7, cleaned), TEXT_PARAM_END};
        ActEmailMessage(id, TextEncodeIdParams(ACT_EMAIL_TEXT_BAD, params));
        return;
    }
    char16_t current[NET_ACCOUNT_NAME_CHARS];
    MemZero(current, sizeof(current));
    ActStepGetApi().getAccountName(current, NET_ACCOUNT_NAME_CHARS);
    // StrCmp gives 0 for equal strings, so this branch means that the new address is the one
    // already in use.
    if (!StrCmp(address, current)) {
        ActEmailMessage(id, TextEncodeId(ACT_EMAIL_TEXT_SAME));
        return;
    }
    char16_t second[ACT_EMAIL_PASSWORD_CHARS];
    ActEmailRead(ActStepChild(id, ACT_EMAIL_CHILD_EMAIL_2), second, ACT_EMAIL_PASSWORD_CHARS);
    if (StrCmp(address, second)) {
        ActEmailMessage(id, TextEncodeId(ACT_EMAIL_TEXT_MISMATCH));
        return;
    }
    // The password is read only after the address checks have passed, so the early returns above
    // never hold a copy on the stack.
    char16_t password[ACT_EMAIL_PASSWORD_CHARS];
    ActEmailRead(ActStepChild(id, ACT_EMAIL_CHILD_PASSWORD), password, ACT_EMAIL_PASSWORD_CHARS);
    FrameEnable(id, 0);
    FrameCreate(id, 0, ACT_EMAIL_CHILD_WAIT, DlgNetCancelFrameProc, nullptr, nullptr);
    // Subscribed before the request is made, so that its answer finds a listener.
    FrameSubscribe(id, FRAME_MSG_APP_EVENT);
    ActStepGetApi().changeEmail(address, password);
    // The client API has its copy: none stays in the form.
    MemWipe(password, sizeof(password));
    ActEmailClearPassword(id);
}

void ActEmailOnNotify(FrameId id, const FrameNotifyMsg& note) {
    const uint32_t n = note.notifyId;
    switch (note.childCode) {
    case ACT_EMAIL_CHILD_EMAIL_1:
    case ACT_EMAIL_CHILD_EMAIL_2:
    case ACT_EMAIL_CHILD_PASSWORD:
        if (n == CTL_EDIT_NOTIFY_CHANGED)
            ActEmailUpdateSubmit(id);
        break;
    case ACT_EMAIL_CHILD_SUBMIT:
        if (n == CTL_BTN_NOTIFY_CLICKED)
            ActEmailSubmit(id);
        break;
    case ACT_EMAIL_CHILD_CANCEL:
        if (n == CTL_BTN_NOTIFY_CLICKED) {
            // The password is cleared before the parent is told, since the parent may close the
            // dialog in its handler.
            ActEmailClearPassword(id);
            FrameNotifyParent(id, ACT_STEP_NOTIFY_CANCEL, nullptr, nullptr);
        }
        break;
    case ACT_EMAIL_CHILD_MESSAGE:
        if (n == ACT_STEP_NOTIFY_CANCEL) {
            ActEmailSubmit(id);
        } else if (n == ACT_STEP_NOTIFY_OK) {
            // The order matters: the message goes before the form is enabled, and the submit
            // button is set from the fields as they are after the clearing. Focus then moves to
            // the password, which has to be typed again.
            ActEmailClearPassword(id);
            if (const FrameId message = ActStepChild(id, ACT_EMAIL_CHILD_MESSAGE))
                FrameDestroy(message);
            FrameEnable(id, 1);
            ActEmailUpdateSubmit(id);
            if (const FrameId edit = ActStepChild(id, ACT_EMAIL_CHILD_PASSWORD))
                FrameSetKeyFocus(edit);
        }
        break;
    case ACT_EMAIL_CHILD_WAIT:
        if (n == ACT_STEP_NOTIFY_CANCEL) {
            // As in the validation dialog, the wait is disabled against a second cancel and stays
            // until the event arrives.
            FrameEnable(note.frameId, 0);
            ActLoginGetApi().cancel(TRANS_TYPE_CHANGE_EMAIL);
        }
        break;
    default:
        break;
    }
}

void ActEmailOnEvent(FrameId id, const FrameAppEventMsg& event) {
    uint32_t error = 0;
    // The error word alone is enough for a failure, so at first only four bytes are required.
    if (event.code != NET_EVENT_CHANGE_EMAIL || !ActStepEventError(event, sizeof(uint32_t), &error))
        return;
    // A success hands the whole record on: a short one is dropped.
    if (error == 0 && event.bytes < sizeof(KcChangeEmailRecord)) {
        LogMsg(LOG_ERROR, "ActCtlChangeEmail(event %u): %u bytes, too short", event.code, event.bytes);
        return;
    }
    if (const FrameId wait = ActStepChild(id, ACT_EMAIL_CHILD_WAIT))
        FrameDestroy(wait);
    // Wait and subscription are gone before the parent is notified, because it may destroy the
    // dialog in response.
    FrameUnsubscribe(id, FRAME_MSG_APP_EVENT);
    if (error == 0) {
        // The parent receives the address of this local copy, which is valid only during the
        // notification.
        KcChangeEmailRecord record;
        std::memcpy(&record, event.data, sizeof(record));
        FrameNotifyParent(id, ACT_STEP_NOTIFY_OK, &record, nullptr);
    } else if (error == 1) {
        FrameEnable(id, 1);
    } else {
        UiErrorRecord record = {};
        record.code = error;
        // The error uses the same child code as ActEmailMessage, so both kinds of message are
        // answered in one place.
        UiErrorShow(id, ACT_EMAIL_CHILD_MESSAGE, NET_EVENT_CHANGE_EMAIL, &record);
    }
}

} // namespace

int ActDlgEulaProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<ActDlgEula>(hdr, param, result);
}

int ActDlgEulaLineProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<ActDlgEulaLine>(hdr, param, result);
}

int ActDlgValidationErrorProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return ActDlgValidationError::Proc(hdr, param, result);
}

// Keeps no instance: what the dialog knows is in its child frames, and the helpers look them up by
// code. Handled messages also go on to FrameDefProc.
int ActCtlChangeEmailProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefDlgProc;
        break;
    case FRAME_MSG_CREATE:
        ActEmailCreate(id);
        break;
    // Covers the ways of closing that do not pass through the cancel button or a submit.
    case FRAME_MSG_DESTROY:
        ActEmailClearPassword(id);
        break;
    case FRAME_MSG_NOTIFY:
        if (param)
            ActEmailOnNotify(id, *static_cast<const FrameNotifyMsg*>(param));
        break;
    case FRAME_MSG_APP_EVENT:
        if (param)
            ActEmailOnEvent(id, *static_cast<const FrameAppEventMsg*>(param));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

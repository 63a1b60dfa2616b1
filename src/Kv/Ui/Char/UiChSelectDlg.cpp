/*
 * Three dialogs over a character's name: a delete confirmation, a rename, and a rename that spends
 * an unlock. Each copies the name it was opened for, keeps its confirming button disabled until
 * the typed input qualifies, and reports done or cancel to its parent before it closes. The delete
 * dialog sends no request itself; it hands the name to the parent. The renames send theirs through
 * UiChSelectGetApi, disable themselves and wait for the application event that carries the same
 * two names; success closes them, an error leaves them open for another try. Measuring and placing
 * share one layout walk over the same child lists.
 */
#include "Kv/Ui/Char/UiChSelectDlg.h"

#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiChar.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Char/UiChSelect.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Dialog/DlgNetCancel.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Ui/UiNameCreator.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Text/Text.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t CH_DLG_TEXT_STYLE = 8;
constexpr uint32_t CH_DLG_TEXT_PLACE = 276;
constexpr uint32_t CH_DLG_EDIT_PLACE = 304;
// Width of the strip kept free left of a mark's text for its image. It is also added to the paid
// dialog's minimum width: 250 + 32 = 282.
constexpr uint32_t CH_DLG_PAID_INDENT = 32;
constexpr uint32_t CH_DLG_BOX_STYLE = 0x254000;

// Blanks are the space and the control characters 0x09 to 0x0D. Other Unicode spaces, such as the
// no-break space, count as letters and so prevent a match.
bool IChDlgIsWhite(char16_t ch) {
    return ch == ' ' || (ch >= 0x09 && ch <= 0x0D);
}

// The name a dialog was opened for, from its create parameter (a pointer to a pointer to
// the name).
const char16_t* IChDlgCreateName(const void* param) {
    // The create message points at the create parameter.
    const auto* createParam = param ? *static_cast<const char16_t* const* const*>(param) : nullptr;
    // Both pointer levels are tested, so a missing parameter arrives at the assertion as a null
    // name.
    const char16_t* name = createParam ? *createParam : nullptr;
    ASSERT_MSG(name, "msg.createParam");
    return name;
}

// The edit box's whole text.
void IChDlgEditText(FrameId edit, TArray<char16_t>* text) {
    // The length leaves out the terminator, so "abc" gives a buffer of 4. It starts at 0, so an
    // edit box that does not answer still yields a valid empty string.
    uintptr_t length = 0;
    FrameSendMessage(edit, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
    text->SetCount(uint32_t(length) + 1);
    CtlEditGetText(edit, text->Count(), text->Ptr());
    (*text)[text->Count() - 1] = 0;
}

// Reads the box afresh on each call, so the answer belongs to the text as it stands now. Only the
// typed side is tidied before the comparison; the name is taken as it is.
bool IChDlgEditMatches(FrameId edit, const char16_t* name) {
    TArray<char16_t> typed;
    IChDlgEditText(edit, &typed);
    return UiChDlgNameMatches(typed.Ptr(), name);
}

// The text is encoded after the button exists, for the reason given at IChDlgText. The code is
// what the parent's notify handler later tells the buttons apart by.
FrameId IChDlgButton(FrameId parent, uint32_t style, int32_t code, uint32_t textId) {
    FrameId button = FrameCreate(parent, style, code, UiCtlBtnProc, nullptr, nullptr);
    CtlBtnSetCodedText(button, TextEncodeId(textId));
    return button;
}

// The text is encoded once the frame exists: making a frame may reuse the encoder's
// temporary buffers.
FrameId IChDlgText(FrameId parent, uint32_t style, int32_t code, FrameProc proc) {
    // The frame comes back without a text; the caller encodes one and sets it as the next step.
    return FrameCreate(parent, style, code, proc, nullptr, nullptr);
}

// Puts the name into the text as a literal parameter. Hand the result to a control before making
// another frame, which may reuse the buffers it lies in.
const char16_t* IChDlgLiteral(uint32_t textId, const char16_t* name) {
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, name),
                                TEXT_PARAM_END};
    return TextEncodeIdParams(textId, params);
}

// The dialogs' layout: the given children from the top, half a font line apart, then the
// two buttons side by side at the bottom, each at least the given width.
Coord2f IChDlgWalk(FrameId id, Rect2f margins, const int32_t* top, uint32_t topCount,
                   int32_t left, int32_t right, float buttonWidth, bool apply) {
    // One walk serves both passes, so what is measured and what is placed cannot drift apart. The
    // sum matters only when measuring; the resize path drops the return value.
    Coord2f used = {0, 0};
    const float gap = FrameGetFontHeight(id) / 2;
    for (uint32_t i = 0; i < topCount; ++i) {
        const FrameId child = FrameGetChild(id, top[i]);
        // A child that does not exist takes no gap either, so it leaves no hole in the layout.
        if (!child)
            continue;
        if (apply)
            FrameMarginsPlace(child, CH_DLG_TEXT_PLACE, &margins, nullptr);
        else
            FrameMarginsMeasure(child, CH_DLG_TEXT_PLACE, &margins, &used, nullptr);
        // The gap follows the last child too, which keeps the buttons off the content above them.
        // With a font height of 16 each gap is 8.
        FrameMarginsConsume(gap, FRAME_MARGINS_TOP, &margins, &used);
    }
    FrameMarginsParams params = {};
    params.inputMask = FRAME_MARGINS_WIDTH_MAX;
    params.givenWidth = buttonWidth;
    // Each button takes its width out of the margins, so the second one lands beside the first and
    // not on top of it.
    const uint32_t place = FRAME_MARGINS_BOTTOM | FRAME_MARGINS_CONSUME_X;
    for (int32_t code : {left, right}) {
        const FrameId button = FrameGetChild(id, code);
        if (!button)
            continue;
        // When placing, the two buttons go to opposite edges. When measuring, both are taken from
        // the left, since only the widths they add up to matter then.
        if (apply)
            FrameMarginsPlace(button, place | (code == left ? FRAME_MARGINS_LEFT : FRAME_MARGINS_RIGHT),
                              &margins, &params);
        else
            FrameMarginsMeasure(button, place | FRAME_MARGINS_LEFT, &margins, &used, &params);
    }
    return used;
}

// Places the children in the rectangle the message gives. The list, the codes and the button width
// must be those passed to IChDlgMeasure, or the dialog is sized for another layout than it shows.
void IChDlgResized(FrameId id, const void* param, const int32_t* top, uint32_t count,
                   int32_t left, int32_t right, float buttonWidth) {
    const auto* resized = static_cast<const FrameResizedMsg*>(param);
    if (resized)
        IChDlgWalk(id, {resized->x0, resized->y0, resized->x1, resized->y1}, top, count, left,
                   right, buttonWidth, true);
}

// Lays the children out in at most the width given by within and reports the size used. With 800
// available and a limit of 300, texts wrap at 300; the available height is passed on uncut.
void IChDlgMeasure(FrameId id, const void* param, const int32_t* top, uint32_t count,
                   int32_t left, int32_t right, float buttonWidth, float minWidth, float within) {
    const auto* measure = static_cast<const FrameMeasureMsg*>(param);
    if (!measure || !measure->desired)
        return;
    const float width = measure->availWidth < within ? measure->availWidth : within;
    Coord2f used = IChDlgWalk(id, {0, 0, width, measure->availHeight}, top, count, left, right,
                              buttonWidth, false);
    // The minimum is applied after the walk, so it wins over the available width: with 200
    // available and a minimum of 240, the dialog still asks for 240.
    if (used.x < minWidth)
        used.x = minWidth;
    *measure->desired = used;
}

// ---- Delete ----

struct ChDeleteDialog {
    // The dialog's own copy, made on create and freed on destroy, so it does not depend on how
    // long the caller's string lives.
    char16_t* name;
};

// Top to bottom as shown. Both layout calls pass its length as a literal 2, which must change
// together with the list.
const int32_t s_chDeleteTop[] = {UI_CH_DELETE_CHILD_TEXT, UI_CH_DELETE_CHILD_EDIT};

// The dialog's state hangs on the frame's parameter slot and is null until create has run and
// again after destroy. Cases that break go on to FrameDefProc; cases that return 0 end here.
int IChDeleteProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    auto* dialog = hdr->param ? static_cast<ChDeleteDialog*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        if (param)
            *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefDlgProc;
        return 0;
    case FRAME_MSG_CREATE: {
        const char16_t* name = IChDlgCreateName(param);
        // Plain MemAlloc memory with a trivial struct in it, so destroy can release it with
        // MemFree and no destructor call.
        dialog = new (MemAlloc(sizeof(ChDeleteDialog))) ChDeleteDialog{StrDup(name)};
        *hdr->param = dialog;
        FrameSetTextStyle(id, CH_DLG_TEXT_STYLE);
        FrameId text = IChDlgText(id, 0x300, UI_CH_DELETE_CHILD_TEXT, CtlTextProc);
        CtlTextSetCodedText(text, IChDlgLiteral(UI_CH_DELETE_TEXT, dialog->name));
        FrameId edit =
            FrameCreate(id, 0x2C300, UI_CH_DELETE_CHILD_EDIT, UiCtlEditFrameProc, nullptr, nullptr);
        FrameId remove =
            IChDlgButton(id, 0x24300, UI_CH_DELETE_CHILD_DELETE, UI_CH_DELETE_TEXT_DELETE);
        // The edit box starts empty and cannot match a name yet; from here on only its change
        // notification switches this button.
        FrameEnable(remove, 0);
        IChDlgButton(id, 0x22300, UI_CH_DELETE_CHILD_CANCEL, UI_CH_DELETE_TEXT_CANCEL);
        FrameSetKeyFocus(edit);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (dialog) {
            // The name is freed first because it is reached through the struct. Clearing the slot
            // makes any later message see no dialog and not freed memory.
            MemFree(dialog->name);
            MemFree(dialog);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_NOTIFY: {
        const auto& note = *static_cast<const FrameNotifyMsg*>(param);
        if (!dialog)
            break;
        if (note.childCode == UI_CH_DELETE_CHILD_EDIT && note.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
            FrameEnable(FrameGetChild(id, UI_CH_DELETE_CHILD_DELETE),
                        IChDlgEditMatches(FrameGetChild(id, UI_CH_DELETE_CHILD_EDIT), dialog->name));
        } else if (note.childCode == UI_CH_DELETE_CHILD_DELETE &&
                   note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
            // The parent gets a pointer to the dialog's own copy, which destroying the dialog
            // frees, so it is good only during this call. The parent may itself destroy the dialog
            // in answer, hence the validity check, and the return keeps FrameDefProc from running
            // on a frame that is gone.
            FrameNotifyParent(id, UI_CH_DLG_NOTIFY_DONE, dialog->name, nullptr);
            if (FrameIsValid(id))
                FrameDestroy(id);
            return 0;
        } else if (note.childCode == UI_CH_DELETE_CHILD_CANCEL &&
                   note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
            // Same course as for deleting, but no name goes with a cancel.
            FrameNotifyParent(id, UI_CH_DLG_NOTIFY_CANCEL, nullptr, nullptr);
            if (FrameIsValid(id))
                FrameDestroy(id);
            return 0;
        }
        break;
    }
    case FRAME_MSG_RESIZED:
        IChDlgResized(id, param, s_chDeleteTop, 2, UI_CH_DELETE_CHILD_CANCEL,
                      UI_CH_DELETE_CHILD_DELETE, 120);
        return 0;
    case FRAME_MSG_MEASURE:
        // Two buttons of at least 120 fill the minimum width of 240; the texts may widen the
        // dialog, wrapping at 300.
        IChDlgMeasure(id, param, s_chDeleteTop, 2, UI_CH_DELETE_CHILD_CANCEL,
                      UI_CH_DELETE_CHILD_DELETE, 120, 240, 300);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// ---- Renames ----

HFrameImageList s_chPaidImageList = nullptr;

// Runs a rename from request to reply for both rename dialogs. It has two states: idle, with
// m_requested empty and the frame enabled, and waiting, with m_requested set, the frame disabled
// and the wait child up.
class CCharRenameBase : public UiCtlInstance {
public:
    void OnEvent(const void* param) override;
    void OnEnable(const void* param) override;

protected:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The name entry's name (20 characters) and whether it is valid.
    bool NewName(char16_t name[NET_CHARACTER_NAME_CHARS + 1]) const;
    void Request(const char16_t* newName);
    // The four hooks in which the renames differ: where the new name is typed, which event
    // answers, which request is sent, and when the buttons may be pressed.
    virtual int32_t NameChild() const = 0;
    virtual uint32_t ReplyEvent() const = 0;
    virtual void Send(const char16_t* newName) = 0;
    virtual void UpdateButtons() = 0;
    void Cancel();

    // Set once on create. It goes out with the request and is checked against the reply.
    char16_t m_oldCharacterName[NET_CHARACTER_NAME_CHARS + 1] = {};
    // The name sent and not yet answered; empty means no request is pending, and OnEvent then
    // ignores replies.
    char16_t m_requested[NET_CHARACTER_NAME_CHARS + 1] = {};

protected:
    // Not virtual and not public, so a dialog cannot be deleted through this base; the derived
    // classes are final.
    ~CCharRenameBase() = default;
};

// Fills the buffer even when the entry calls the name invalid, so the text may be used only
// together with the returned flag or after Accept was enabled by it.
bool CCharRenameBase::NewName(char16_t name[NET_CHARACTER_NAME_CHARS + 1]) const {
    // Cleared first, so an entry that does not answer leaves an empty name.
    std::memset(name, 0, (NET_CHARACTER_NAME_CHARS + 1) * sizeof(char16_t));
    const FrameId entry = Child(NameChild());
    uint32_t valid = 0;
    FrameSendMessage(entry, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
    // The capacity travels in the pointer parameter itself. It is 20 while the buffer holds 21,
    // and the last place is kept for the terminator set below.
    FrameSendMessage(entry, UI_NAME_CREATOR_MSG_GET_TEXT,
                     reinterpret_cast<const void*>(uintptr_t(NET_CHARACTER_NAME_CHARS)), name);
    name[NET_CHARACTER_NAME_CHARS] = 0;
    return valid != 0;
}

// Enters the waiting state. The pending name and the subscription are in place before Send, so
// even a reply that comes during the call is recognised.
void CCharRenameBase::Request(const char16_t* newName) {
    StrCopy(m_requested, newName, NET_CHARACTER_NAME_CHARS + 1);
    // Disabling the frame leads to OnEnable, which disables the entry and the buttons, so a second
    // request cannot start while one is pending.
    FrameEnable(m_frameId, 0);
    if (!Child(UI_CH_RENAME_CHILD_WAIT))
        FrameCreate(m_frameId, 0, UI_CH_RENAME_CHILD_WAIT, DlgNetCancelFrameProc, nullptr, nullptr);
    FrameSubscribe(m_frameId, FRAME_MSG_APP_EVENT);
    Send(newName);
}

// Reached from the Cancel button, which UpdateButtons disables while a request is pending.
void CCharRenameBase::Cancel() {
    FrameNotifyParent(m_frameId, UI_CH_DLG_NOTIFY_CANCEL, nullptr, nullptr);
    if (FrameIsValid(m_frameId))
        FrameDestroy(m_frameId);
}

// Takes the state from the frame and not from the message. The entry simply follows it, but Accept
// also depends on what is typed, so the buttons are worked out anew.
void CCharRenameBase::OnEnable(const void*) {
    const bool enabled = FrameIsEnabled(m_frameId);
    FrameEnable(Child(NameChild()), enabled);
    UpdateButtons();
}

// Only a full record for this dialog's own request ends the wait; anything else returns early and
// leaves the waiting state as it is.
void CCharRenameBase::OnEvent(const void* param) {
    const auto& event = *static_cast<const FrameAppEventMsg*>(param);
    if (event.code != ReplyEvent() || !m_requested[0])
        return;
    // A record shorter than the struct is never copied; a longer one is accepted and its tail
    // ignored.
    if (!event.data || event.bytes < sizeof(NetCharacterRenameRecord)) {
        LogMsg(LOG_ERROR, "UiChRename: reply of %u bytes", event.bytes);
        return;
    }
    // Copied into a local, so the event's bytes need no particular alignment.
    NetCharacterRenameRecord reply;
    std::memcpy(&reply, event.data, sizeof(reply));
    // The names are the server's: cut at 20 characters, never read past.
    char16_t oldName[NET_CHARACTER_NAME_CHARS + 1] = {};
    char16_t newName[NET_CHARACTER_NAME_CHARS + 1] = {};
    std::memcpy(oldName, reply.oldCharacterName, sizeof(reply.oldCharacterName));
    std::memcpy(newName, reply.newCharacterName, sizeof(reply.newCharacterName));
    // The event code alone does not tell whose rename was answered, so both names must be the ones
    // asked for.
    if (StrCmp(m_oldCharacterName, oldName, NET_CHARACTER_NAME_CHARS) ||
        StrCmp(m_requested, newName, NET_CHARACTER_NAME_CHARS)) {
        LogMsg(LOG_ERROR, u"UiChRename: reply for '%s' -> '%s', asked '%s' -> '%s'; ignored",
               oldName, newName, m_oldCharacterName, m_requested);
        return;
    }
    // Back to idle before anything is reported, so a repeated reply finds no pending name and is
    // dropped.
    m_requested[0] = 0;
    FrameUnsubscribe(m_frameId, FRAME_MSG_APP_EVENT);
    if (FrameId wait = Child(UI_CH_RENAME_CHILD_WAIT))
        FrameDestroy(wait);
    // Leads to OnEnable again, which re-enables the entry and judges the typed name anew, so after
    // an error the user can change it and retry.
    FrameEnable(m_frameId, 1);
    // Code 0 reports the rename and closes the dialog. Code 1 shows no message and only leaves the
    // dialog usable again; any other code opens an error child.
    if (reply.error == 0) {
        UiChSelectRename done;
        // The fields hold exactly 20 characters. A name of that length fills its field without a
        // terminator, so readers must stop at the field's size.
        std::memcpy(done.oldName, oldName, sizeof(done.oldName));
        std::memcpy(done.newName, newName, sizeof(done.newName));
        FrameNotifyParent(m_frameId, UI_CH_DLG_NOTIFY_DONE, &done, nullptr);
        // Only the paid rename is counted, since UiChDlgRenamesLeft subtracts this count from the
        // unlocked renames.
        if (ReplyEvent() == NET_EVENT_CHARACTER_RENAME_PAID)
            KcApiAddRenameCount();
        if (FrameIsValid(m_frameId))
            FrameDestroy(m_frameId);
    } else if (reply.error != 1) {
        // The new error takes the same child code, so one left from an earlier try has to go
        // first.
        if (FrameId old = Child(UI_CH_RENAME_CHILD_ERROR))
            FrameDestroy(old);
        UiErrorRecord record = {};
        record.code = reply.error;
        record.name = newName;
        UiErrorShow(m_frameId, UI_CH_RENAME_CHILD_ERROR, ReplyEvent(), &record);
    }
}

// The rename the server requires.
class CCharRenameFrame final : public CCharRenameBase {
public:
    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;
    void OnMeasure(const void* param) override;

private:
    int32_t NameChild() const override { return UI_CH_RENAME_CHILD_NAME; }
    uint32_t ReplyEvent() const override { return NET_EVENT_CHARACTER_RENAME; }
    void Send(const char16_t* newName) override {
        UiChSelectGetApi().renameCharacter(m_oldCharacterName, newName);
    }
    void UpdateButtons() override;
};

const int32_t s_chRenameTop[] = {UI_CH_RENAME_CHILD_TEXT, UI_CH_RENAME_CHILD_NAME};

void CCharRenameFrame::OnCreate(const void* param) {
    // The buffer has room for 20 characters and the terminator; the copy is bounded to that.
    StrCopy(m_oldCharacterName, IChDlgCreateName(param), NET_CHARACTER_NAME_CHARS + 1);
    IChDlgButton(m_frameId, 0x222300, UI_CH_RENAME_CHILD_CANCEL, UI_CH_RENAME_TEXT_CANCEL);
    IChDlgButton(m_frameId, 0x224300, UI_CH_RENAME_CHILD_ACCEPT, UI_CH_RENAME_TEXT_ACCEPT);
    FrameId entry =
        FrameCreate(m_frameId, 0x300, UI_CH_RENAME_CHILD_NAME, UiNameCreatorFrameProc, nullptr,
                    nullptr);
    FrameId text = IChDlgText(m_frameId, 0x300, UI_CH_RENAME_CHILD_TEXT, CtlTextProc);
    CtlTextSetCodedText(text, IChDlgLiteral(UI_CH_RENAME_TEXT, m_oldCharacterName));
    FrameSetKeyFocus(entry);
    // Comes last because it reads the entry and switches both buttons, which must exist by then.
    UpdateButtons();
}

// Accept needs an enabled frame, a valid name and one that differs from the old. Case counts as a
// difference, so "Anna" to "anna" passes if the entry finds it valid.
void CCharRenameFrame::UpdateButtons() {
    const bool enabled = FrameIsEnabled(m_frameId);
    FrameEnable(Child(UI_CH_RENAME_CHILD_CANCEL), enabled);
    char16_t name[NET_CHARACTER_NAME_CHARS + 1];
    const bool valid = NewName(name);
    FrameEnable(Child(UI_CH_RENAME_CHILD_ACCEPT),
                enabled && valid && StrCmp(name, m_oldCharacterName, NET_CHARACTER_NAME_CHARS));
}

void CCharRenameFrame::OnNotify(const void* param) {
    const auto& note = *static_cast<const FrameNotifyMsg*>(param);
    if (note.childCode == UI_CH_RENAME_CHILD_NAME && note.notifyId == UI_NAME_CREATOR_NOTIFY_CHANGED) {
        UpdateButtons();
    } else if (note.childCode == UI_CH_RENAME_CHILD_ACCEPT &&
               note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
        char16_t name[NET_CHARACTER_NAME_CHARS + 1];
        // The validity is not asked again here: the click comes from Accept, which is enabled only
        // for a valid, changed name.
        NewName(name);
        Request(name);
    } else if (note.childCode == UI_CH_RENAME_CHILD_CANCEL &&
               note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
        Cancel();
    }
}

void CCharRenameFrame::OnResized(const void* param) {
    IChDlgResized(m_frameId, param, s_chRenameTop, 2, UI_CH_RENAME_CHILD_CANCEL,
                  UI_CH_RENAME_CHILD_ACCEPT, 100);
}

// The 0 sets no minimum width, so the dialog is as wide as its content, laid out in at most 450.
void CCharRenameFrame::OnMeasure(const void* param) {
    IChDlgMeasure(m_frameId, param, s_chRenameTop, 2, UI_CH_RENAME_CHILD_CANCEL,
                  UI_CH_RENAME_CHILD_ACCEPT, 100, 0, 450);
}

// The rename that spends a rename unlock.
class CCharPaidRenameFrame final : public CCharRenameBase {
public:
    // Static because the class messages concern the image list shared by all instances and not one
    // dialog.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                             int* answer);
    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;
    void OnMeasure(const void* param) override;

private:
    int32_t NameChild() const override { return UI_CH_PAID_CHILD_NAME; }
    uint32_t ReplyEvent() const override { return NET_EVENT_CHARACTER_RENAME_PAID; }
    void Send(const char16_t* newName) override {
        UiChSelectGetApi().renameCharacterPaid(m_oldCharacterName, newName);
    }
    void UpdateButtons() override;
    void Mark(int32_t image, int32_t text, bool good, uint32_t goodText, uint32_t badText);
};

// The two mark images are left out: OnResized sets them beside their texts once these are placed.
// The count of 7 is passed as a literal to both layout calls.
const int32_t s_chPaidTop[] = {UI_CH_PAID_CHILD_TEXT,        UI_CH_PAID_CHILD_REMAINING_TEXT,
                               UI_CH_PAID_CHILD_TEXT2,       UI_CH_PAID_CHILD_CONFIRM,
                               UI_CH_PAID_CHILD_MATCH_TEXT,  UI_CH_PAID_CHILD_TEXT3,
                               UI_CH_PAID_CHILD_NAME};

// True means the message is fully answered here; every other message returns false and is left to
// the instance.
bool CCharPaidRenameFrame::ClassMessage(const FrameMsgHdr& hdr, const void*, void*, int* answer) {
    if (hdr.msgId == FRAME_MSG_CLASS_INIT) {
        ASSERT_MSG(!s_chPaidImageList, "!sm_imageList");
        s_chPaidImageList =
            UiCtlImageListFromArt(0, 7, 26, {32, 32}, {64, 64}, UI_CH_PAID_ART, 4);
        *answer = 0;
        return true;
    }
    if (hdr.msgId == FRAME_MSG_CLASS_SHUTDOWN) {
        ASSERT_MSG(s_chPaidImageList, "sm_imageList");
        HandleClose(s_chPaidImageList);
        // Cleared after closing, so that a later class init passes its assertion and makes a new
        // list.
        s_chPaidImageList = nullptr;
        *answer = 0;
        return true;
    }
    return false;
}

void CCharPaidRenameFrame::OnCreate(const void* param) {
    StrCopy(m_oldCharacterName, IChDlgCreateName(param), NET_CHARACTER_NAME_CHARS + 1);
    IChDlgButton(m_frameId, 0x222300, UI_CH_RENAME_CHILD_CANCEL, UI_CH_RENAME_TEXT_CANCEL);
    IChDlgButton(m_frameId, 0x224300, UI_CH_RENAME_CHILD_ACCEPT, UI_CH_RENAME_TEXT_ACCEPT);
    FrameId confirm =
        FrameCreate(m_frameId, 0x2C300, UI_CH_PAID_CHILD_CONFIRM, UiCtlEditFrameProc, nullptr,
                    nullptr);
    FrameCreate(m_frameId, 0x300, UI_CH_PAID_CHILD_NAME, UiNameCreatorFrameProc, nullptr, nullptr);
    // Can be negative when more renames are counted than unlocked; the text then shows 0, so 3
    // unlocked and 5 used read as none left.
    const int64_t left = UiChDlgRenamesLeft();
    const TextParam params[] = {
        TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, m_oldCharacterName),
        TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, left > 0 ? uint32_t(left) : 0),
        TEXT_PARAM_END};
    FrameId text = IChDlgText(m_frameId, 0x300, UI_CH_PAID_CHILD_TEXT, CtlTextMlProc);
    CtlTextSetCodedText(text, TextEncodeIdParams(UI_CH_PAID_TEXT, params));
    text = IChDlgText(m_frameId, 0x300, UI_CH_PAID_CHILD_TEXT2, CtlTextProc);
    CtlTextSetCodedText(text, TextEncodeId(UI_CH_PAID_TEXT2));
    text = IChDlgText(m_frameId, 0x300, UI_CH_PAID_CHILD_TEXT3, CtlTextProc);
    CtlTextSetCodedText(text, TextEncodeId(UI_CH_PAID_TEXT3));
    // Each mark's text has the code of its image plus one, and OnResized relies on this too.
    // Renumbering one of them would tear the pairs apart.
    for (int32_t code : {UI_CH_PAID_CHILD_REMAINING_IMAGE, UI_CH_PAID_CHILD_MATCH_IMAGE}) {
        CtlImageListImage image{s_chPaidImageList, UI_CH_PAID_IMAGE_BAD};
        FrameCreate(m_frameId, 0x300, code, CtlImageListProc, &image, nullptr);
        FrameCreate(m_frameId, 0x20300, code + 1, CtlTextProc, nullptr, nullptr);
    }
    // The remaining mark is set only here, on create; UpdateButtons refreshes just the match mark.
    Mark(UI_CH_PAID_CHILD_REMAINING_IMAGE, UI_CH_PAID_CHILD_REMAINING_TEXT, left > 0,
         UI_CH_PAID_TEXT_LEFT, UI_CH_PAID_TEXT_NONE_LEFT);
    FrameSetKeyFocus(confirm);
    UpdateButtons();
}

// Switches image and text together, so they cannot contradict each other. The image index travels
// in the pointer parameter.
void CCharPaidRenameFrame::Mark(int32_t image, int32_t text, bool good, uint32_t goodText,
                                uint32_t badText) {
    FrameSendMessage(Child(image), CTL_IMAGELIST_MSG_SET_INDEX,
                     reinterpret_cast<const void*>(
                         uintptr_t(good ? UI_CH_PAID_IMAGE_GOOD : UI_CH_PAID_IMAGE_BAD)),
                     nullptr);
    CtlTextSetCodedText(Child(text), TextEncodeId(good ? goodText : badText));
}

// While the frame is disabled Accept stays off and the match mark keeps its last state; otherwise
// both follow what is typed.
void CCharPaidRenameFrame::UpdateButtons() {
    const bool enabled = FrameIsEnabled(m_frameId);
    FrameEnable(Child(UI_CH_RENAME_CHILD_CANCEL), enabled);
    bool accept = false;
    if (enabled) {
        const bool matches =
            IChDlgEditMatches(Child(UI_CH_PAID_CHILD_CONFIRM), m_oldCharacterName);
        // Set before the new name is looked at, so the mark answers for the confirmation alone
        // even when the new name is still invalid.
        Mark(UI_CH_PAID_CHILD_MATCH_IMAGE, UI_CH_PAID_CHILD_MATCH_TEXT, matches,
             UI_CH_PAID_TEXT_MATCH, UI_CH_PAID_TEXT_NO_MATCH);
        char16_t name[NET_CHARACTER_NAME_CHARS + 1];
        const bool valid = NewName(name);
        // More renames used than unlocked leaves none, as none left does.
        accept = valid && StrCmp(name, m_oldCharacterName, NET_CHARACTER_NAME_CHARS) && matches &&
                 UiChDlgRenamesLeft() > 0;
    }
    FrameEnable(Child(UI_CH_RENAME_CHILD_ACCEPT), accept);
}

// Accept sends nothing yet: it opens a question box, and only that box's button 6 starts the
// request. Button 4 has no branch here, so the dialog stays as it was.
void CCharPaidRenameFrame::OnNotify(const void* param) {
    const auto& note = *static_cast<const FrameNotifyMsg*>(param);
    if ((note.childCode == UI_CH_PAID_CHILD_CONFIRM && note.notifyId == CTL_EDIT_NOTIFY_CHANGED) ||
        (note.childCode == UI_CH_PAID_CHILD_NAME && note.notifyId == UI_NAME_CREATOR_NOTIFY_CHANGED)) {
        UpdateButtons();
    } else if (note.childCode == UI_CH_RENAME_CHILD_ACCEPT &&
               note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
        // The box has a fixed child code, so one still there is removed before the next is made.
        if (FrameId old = Child(UI_CH_PAID_CHILD_BOX))
            FrameDestroy(old);
        const char16_t* text = TextEncodeId(UI_CH_PAID_TEXT_BOX);
        FrameId box = FrameCreate(m_frameId, CH_DLG_BOX_STYLE, UI_CH_PAID_CHILD_BOX,
                                  UiCtlDlgFrameProc, &text, nullptr);
        FrameSendMessage(box, DLG_MSG_MSG_SET_BTN6_TEXT, TextEncodeId(UI_CH_PAID_TEXT_BOX_YES),
                         nullptr);
        FrameSendMessage(box, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncodeId(UI_CH_PAID_TEXT_BOX_NO),
                         nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0u);
    } else if (note.childCode == UI_CH_PAID_CHILD_BOX && note.notifyId == DLG_MSG_NOTIFY_BTN6) {
        // The name is read from the entry when the answer comes, not kept from the Accept click.
        char16_t name[NET_CHARACTER_NAME_CHARS + 1];
        NewName(name);
        Request(name);
    } else if (note.childCode == UI_CH_RENAME_CHILD_CANCEL &&
               note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
        Cancel();
    }
}

void CCharPaidRenameFrame::OnResized(const void* param) {
    const auto* resized = static_cast<const FrameResizedMsg*>(param);
    if (!resized)
        return;
    // The texts must be placed first, because the images' rectangles are taken from the texts' new
    // geometry.
    IChDlgResized(m_frameId, param, s_chPaidTop, 7, UI_CH_RENAME_CHILD_CANCEL,
                  UI_CH_RENAME_CHILD_ACCEPT, 100);
    // The marks' images stand left of their texts, which are indented for them.
    for (int32_t code : {UI_CH_PAID_CHILD_REMAINING_IMAGE, UI_CH_PAID_CHILD_MATCH_IMAGE}) {
        Coord2f position, size;
        FrameGetClientGeometry(Child(code + 1), &position, &size, nullptr, nullptr);
        // A text at (10, 60) with a height of 20 gives its image the rectangle from (10, 60) to
        // (42, 80), the strip its indent leaves free.
        Rect2f rect = {position.x, position.y, position.x + CH_DLG_PAID_INDENT,
                       position.y + size.y};
        FrameMarginsPlace(Child(code), FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP, &rect, nullptr);
    }
}

void CCharPaidRenameFrame::OnMeasure(const void* param) {
    IChDlgMeasure(m_frameId, param, s_chPaidTop, 7, UI_CH_RENAME_CHILD_CANCEL,
                  UI_CH_RENAME_CHILD_ACCEPT, 100, 250 + CH_DLG_PAID_INDENT, 450);
}

} // namespace

bool UiChDlgNameMatches(const char16_t* typed, const char16_t* name) {
    ASSERT_MSG(typed && name, "typed && name");
    // Runs of blanks are one blank and the ends are trimmed; the letters stay as typed,
    // so the comparison sees their case.
    TArray<char16_t> text;
    bool gap = false;
    for (const char16_t* c = typed; *c; ++c) {
        if (IChDlgIsWhite(*c)) {
            // A blank is only noted here, and only once a letter has been stored, so leading
            // blanks vanish.
            gap = text.Count() != 0;
            continue;
        }
        // The single blank is written when the next letter arrives, so trailing ones are never
        // stored: "  Ann   Lee " becomes "Ann Lee".
        if (gap)
            text.Add(u' ');
        gap = false;
        text.Add(*c);
    }
    // Typing nothing, or only blanks, leaves an empty string, which matches only an empty name.
    text.Add(0);
    return !StrCmp(text.Ptr(), name);
}

// Both counts are widened to signed 64 bits before the subtraction, so 3 unlocked and 5 used give
// -2 and not a huge unsigned number. Callers test for more than 0.
int64_t UiChDlgRenamesLeft() {
    return int64_t(KcApiGetUnlockCount(UI_CH_SELECT_UNLOCK_RENAMES)) -
           int64_t(KcApiGetRenameCount());
}

int UiChDeleteFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return IChDeleteProc(hdr, param, result);
}

int UiChRenameFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CCharRenameFrame>(hdr, param, result);
}

int UiChPaidRenameFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CCharPaidRenameFrame>(hdr, param, result);
}

// Null before the class is initialised and again after its shutdown. The handle is lent:
// ClassMessage closes it.
HandleRec* UiChPaidRenameTestGetImageList() {
    return s_chPaidImageList;
}

/*
 * Builds a header row from an expand button and a text button, and makes the two act as one
 * control. The open state and the name live in these children, so the messages look them up and
 * forward to them. A press on the name is passed to the expand button, and the parent hears of the
 * change through that button's notification. The helper that reads a text button's text can be
 * called from elsewhere and copes with a null frame.
 */
#include "Kv/Ui/Controls/UiCtlHint.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"

namespace {

constexpr int32_t GROUP_HEADER_CHECK = UiCtlGroupHeaderChild::CHECK_OPEN;
constexpr int32_t GROUP_HEADER_NAME = UiCtlGroupHeaderChild::NAME;
constexpr uint32_t GROUP_HEADER_NAME_STYLE = 0xA0000;
constexpr uint32_t GROUP_HEADER_NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t GROUP_HEADER_NAME_HOVER_COLOR = 0xFFFFF5DF;
constexpr uint32_t GROUP_HEADER_NAME_FLAGS = 16;
constexpr int32_t GROUP_HEADER_NAME_TEXT_STYLE = 8;

// Has no fields of its own: a copy of the open state here could drift from the button that the
// user clicks.
class UiCtlGroupHeader final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        // Needs the header's message ids to be consecutive, from get open to set name; others
        // return false.
        if (hdr.msgId < UI_CTL_GROUP_HEADER_MSG_GET_OPEN ||
            hdr.msgId > UI_CTL_GROUP_HEADER_MSG_SET_NAME)
            return false;
        auto self = static_cast<UiCtlGroupHeader*>(Ptr(hdr));
        // Either child may be missing, so the cases below test for null or, for the name, leave
        // that to the helper.
        FrameId check = FrameGetChild(self->m_frameId, GROUP_HEADER_CHECK);
        FrameId name = FrameGetChild(self->m_frameId, GROUP_HEADER_NAME);
        switch (hdr.msgId) {
        case UI_CTL_GROUP_HEADER_MSG_GET_OPEN:
            ASSERT_MSG(result, "isOpen");
            *static_cast<uint32_t*>(result) = check ? uint32_t(CtlGetMsg73Raw(check)) : 0;
            break;
        case UI_CTL_GROUP_HEADER_MSG_GET_NAME: {
            ASSERT_MSG(result, "decodedName");
            // A missing name child yields an empty string, not an untouched array.
            IUiCtlTextBtnGetText(name, static_cast<TArray<char16_t>*>(result));
            break;
        }
        case UI_CTL_GROUP_HEADER_MSG_SET_OPEN:
            if (check)
                CtlSetMsg72(check, reinterpret_cast<uintptr_t>(param));
            break;
        case UI_CTL_GROUP_HEADER_MSG_SET_NAME:
            ASSERT_MSG(param, "codedName");
            if (name)
                CtlTextBtnSetCodedText(name, static_cast<const char16_t*>(param));
            break;
        default:
            break;
        }
        *answer = 0;
        return true;
    }

    void OnCreate(const void* param) override {
        FrameId id = m_frameId;
        // Read once up front; its bits are applied at the end, when the children exist.
        const uint32_t style = FrameGetStyle(id);
        FrameId check =
            FrameCreate(id, 0, GROUP_HEADER_CHECK, UiCtlBtnExpandFrameProc, nullptr, u"CheckOpen");
        // Param points to the text pointer. The local keeps that pointer, as the text button wants
        // its address in turn.
        CodedString coded = *static_cast<const char16_t* const*>(param);
        FrameId name = FrameCreate(id, GROUP_HEADER_NAME_STYLE, GROUP_HEADER_NAME, CtlTextBtnProc,
                                   &coded, u"TxtName");
        if (FrameIsValid(name)) {
            // These messages take the address of the value and not the value as a word, so each
            // needs a variable.
            const uint32_t color = GROUP_HEADER_NAME_COLOR;
            const uint32_t hover = GROUP_HEADER_NAME_HOVER_COLOR;
            const uint32_t flags = GROUP_HEADER_NAME_FLAGS;
            FrameSendMessage(name, CTL_TEXTBTN_MSG_SET_COLOR, &color, nullptr);
            FrameSendMessage(name, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, &hover, nullptr);
            FrameSendMessage(name, CTL_TEXTBTN_MSG_SET_FLAGS, &flags, nullptr);
            FrameSetTextStyle(name, GROUP_HEADER_NAME_TEXT_STYLE);
        }
        // Comes before the style bits, so that hiding and disabling below have the last word over
        // the form.
        FrameApplyForm(id, u"UiCtlGroupHeader");
        if ((style & UI_CTL_GROUP_HEADER_STYLE_NAME_NO_MOUSE) && FrameIsValid(name))
            FrameSetMouseInputMask(name, 0, ~0u);
        // The button is hidden, not destroyed, so the open state can still be read and set by
        // message.
        if (style & UI_CTL_GROUP_HEADER_STYLE_NO_EXPAND) {
            if (FrameIsValid(check))
                FrameShow(check, 0);
            if (FrameIsValid(name))
                FrameEnable(name, 0);
        }
    }

    void OnNotify(const void* param) override {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        FrameId id = m_frameId;
        if (note->childCode == GROUP_HEADER_CHECK) {
            // Other notifications of the button stop here. The parent gets 1 for checked and 0 for
            // unchecked.
            if (note->notifyId == CTL_BTN_NOTIFY_CHECKED ||
                note->notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                FrameNotifyParent(id, UI_CTL_GROUP_HEADER_NOTIFY_OPEN,
                                  reinterpret_cast<const void*>(
                                      uintptr_t(note->notifyId == CTL_BTN_NOTIFY_CHECKED ? 1 : 0)),
                                  nullptr);
        } else if (note->childCode == GROUP_HEADER_NAME) {
            if (note->notifyId == FRAME_NOTIFY_MOUSE_DOWN) {
                auto mouse = static_cast<const FrameMouseMsg*>(note->data);
                if (mouse && mouse->button == 0) {
                    // No open notification is sent from here, as the button reports its own change
                    // through the branch above; sending one as well would tell the parent twice.
                    if (FrameId check = FrameGetChild(id, GROUP_HEADER_CHECK))
                        CtlSendMsg71(check);
                }
            } else if (note->notifyId == CTL_TEXTBTN_NOTIFY_DECODED) {
                // Passed on with its data unchanged, so the parent sees what the text button sent.
                FrameNotifyParent(id, UI_CTL_GROUP_HEADER_NOTIFY_DECODED, note->data, nullptr);
            }
        }
    }
};

} // namespace

// Asks for the length first, then fetches the text. With a null frame the length stays 0 and no
// call is made on the frame.
void IUiCtlTextBtnGetText(FrameId frameId, TArray<char16_t>* text) {
    uint32_t length = 0;
    if (frameId)
        FrameSendMessage(frameId, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, &length, nullptr);
    // One more for the terminator: a length of 5 gives 6 elements, and a length of 0 gives a
    // single element holding just the terminator.
    text->SetCount(length + 1);
    (*text)[0] = 0;
    if (length)
        CtlTextBtnGetText(frameId, text->Ptr(), length + 1);
}

int UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<UiCtlGroupHeader>(hdr, param, result);
}

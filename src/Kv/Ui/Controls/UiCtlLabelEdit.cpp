/*
 * Builds a compound control from two children, an edit box and a text label, and makes it answer
 * much like the edit box. Enable messages and the edit box's own message range go down to the edit
 * child, and its notifications 6 to 11 go up to the parent, so callers need not know the child.
 * The label is reached through two extra messages, one for its size and one for its colour.
 * Children are looked up by code at each use, so one that could not be created is skipped.
 */
#include "Kv/Ui/Controls/UiCtl.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameText.h"

#include <algorithm>

namespace {

constexpr int32_t LABEL_EDIT_CHILD_EDIT = 0;
constexpr int32_t LABEL_EDIT_CHILD_LABEL = 1;

struct UiCtlLabelEdit final : CtlInstance<UiCtlLabelEdit> {
    void OnCreate(const void* createParam) {
        // A null create parameter is allowed: it gives no extra edit style and a null label.
        auto create = static_cast<const UiCtlLabelEditCreate*>(createParam);
        uint32_t editStyle = create ? create->editStyle : 0;
        CodedString label = create ? create->label : nullptr;
        FrameCreate(m_frameId, editStyle | 0x300, LABEL_EDIT_CHILD_EDIT, UiCtlEditFrameProc,
                    nullptr, nullptr);
        FrameId text =
            FrameCreate(m_frameId, 0, LABEL_EDIT_CHILD_LABEL, CtlTextMlProc, &label, nullptr);
        if (!text)
            return;
        FrameSendMessage(text, CTL_TEXTML_MSG_SET_TEXT_FLAGS,
                         reinterpret_cast<const void*>(uintptr_t(16)), nullptr);
        FrameSetMouseInputMask(text, 0, 0xFFFFFFFFu);
    }
    FrameId Edit() const { return FrameGetChild(m_frameId, LABEL_EDIT_CHILD_EDIT); }
    FrameId Label() const { return FrameGetChild(m_frameId, LABEL_EDIT_CHILD_LABEL); }
    static Coord2f Size(FrameId child, Coord2f available) {
        return child ? FrameMeasure(child, available) : Coord2f{0, 0};
    }

    // The label at the left, centred against the edit box, then half a line, then the box.
    void OnResize(const FrameResizedMsg& msg) {
        FrameId edit = Edit(), label = Label();
        Coord2f avail{msg.clientWidth, msg.clientHeight};
        Coord2f labelSize = Size(label, avail);
        Coord2f editSize = Size(edit, avail);
        // y grows upwards, so the label hangs down from top. With client height 30, edit height 20
        // and label height 12, top becomes 30 - 4 = 26 and the label covers 14 to 26, level with
        // the middle of an edit box of 10 to 30.
        float top = msg.clientHeight;
        if (editSize.y > labelSize.y)
            top -= (editSize.y - labelSize.y) / 2;
        float x = 0;
        if (label) {
            FrameSetRect(label, {0, top - labelSize.y}, labelSize);
            x = labelSize.x + FrameGetFontHeight(m_frameId) / 2;
        }
        // A label wider than the client would leave a negative width, so the box stops at zero.
        if (edit)
            FrameSetRect(edit, {x, 0}, {std::max(msg.clientWidth - x, 0.0f), msg.clientHeight});
    }
    void OnMeasure(const FrameMeasureMsg& msg) {
        Coord2f avail{msg.availWidth, msg.availHeight};
        *msg.desired = {msg.availWidth, std::max(Size(Edit(), avail).y, Size(Label(), avail).y)};
    }
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result) {
        uint32_t msgId = hdr->msgId;
        if (msgId == FRAME_MSG_ENABLE) {
            if (FrameId edit = Edit())
                FrameEnable(edit, uint32_t(reinterpret_cast<uintptr_t>(param)));
        } else if (msgId == FRAME_MSG_NOTIFY) {
            auto note = static_cast<const FrameNotifyMsg*>(param);
            if (note->childCode == LABEL_EDIT_CHILD_EDIT && note->notifyId >= 6 &&
                note->notifyId <= 11)
                FrameNotifyParent(m_frameId, note->notifyId, note->data, note->result);
        } else if (msgId >= FRAME_MSG_EX && msgId <= FRAME_MSG_EX + 11) {
            // The edit box's own messages work on the compound control.
            if (FrameId edit = Edit())
                FrameSendMessage(edit, msgId, param, result);
        } else if (msgId == UI_CTL_LABEL_EDIT_MSG_GET_LABEL_SIZE && result) {
            *static_cast<Coord2f*>(result) = Size(Label(), {0, 0});
        } else if (msgId == UI_CTL_LABEL_EDIT_MSG_SET_LABEL_COLOR) {
            if (FrameId label = Label())
                FrameSendMessage(label, CTL_TEXTML_MSG_SET_TEXT_COLOR, param, nullptr);
        }
    }
};

} // namespace

int UiCtlLabelEditProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlLabelEdit::Proc(hdr, param, result);
}

Coord2f UiCtlLabelEditGetLabelSize(FrameId frameId) {
    // Remains {0, 0} if the frame does not answer the message.
    Coord2f size{0, 0};
    FrameSendMessage(frameId, UI_CTL_LABEL_EDIT_MSG_GET_LABEL_SIZE, nullptr, &size);
    return size;
}

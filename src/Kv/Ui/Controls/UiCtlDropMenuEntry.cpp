/*
 * Draws and lays out one row of a drop menu: an optional icon at the left and an optional text.
 * The create record decides which children exist, and later steps look them up and skip what is
 * absent. Hover and enable changes recolour the children, while the highlight behind them is
 * painted by the row itself. Releasing the mouse on the row notifies its parent, the list, through
 * which the drop menu learns of the choice.
 */
#include "Kv/Ui/Controls/UiCtlDropMenu.h"

#include "Base/Rtl/Err.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Kv/Ui/UiArt.h"

namespace {

constexpr int32_t ENTRY_CHILD_ICON = 0;
constexpr int32_t ENTRY_CHILD_TEXT = 1;
constexpr uint32_t ENTRY_ICON_STYLE = 0x1300;
constexpr uint32_t ENTRY_TEXT_STYLE = 0xA0200;
constexpr uint32_t ENTRY_TEXT_FLAGS = 64;
constexpr float ENTRY_SIDE = 2;
constexpr float ENTRY_ICON_GAP = 4;

// Disabled wins over hovered: a disabled row keeps the grey text and its icon is told it is not
// hovered, even with the pointer on it.
void IUiCtlDropMenuEntryRecolor(FrameId id, bool hovered) {
    bool enabled = FrameIsEnabled(id);
    if (FrameId text = FrameGetChild(id, ENTRY_CHILD_TEXT)) {
        uint32_t color = !enabled ? 0xFFA0A0A0 : hovered ? 0xFFFFEAB8 : 0xFFF0F0F0;
        FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR,
                         reinterpret_cast<const void*>(uintptr_t(color)), nullptr);
    }
    if (FrameId icon = FrameGetChild(id, ENTRY_CHILD_ICON))
        FrameSendMessage(icon, UI_CTL_TOGGLE_MSG_SET_HOVER,
                         reinterpret_cast<const void*>(uintptr_t(hovered && enabled)), nullptr);
}

// Layout and measure walk the same steps: the sides, the icon at the left, a gap, the text.
Coord2f IUiCtlDropMenuEntryPlace(FrameId id, Rect2f margins, bool apply) {
    // With apply set the children are placed and the returned size is of no use; without it
    // nothing moves and used collects the size. Both modes must consume the same amounts in the
    // same order, or the measured size will not fit the layout.
    Coord2f used{0, 0};
    FrameMarginsConsume(ENTRY_SIDE, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &margins, &used);
    if (FrameId icon = FrameGetChild(id, ENTRY_CHILD_ICON)) {
        constexpr uint32_t flags =
            FRAME_MARGINS_CONSUME_X | FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER;
        if (apply)
            FrameMarginsPlace(icon, flags, &margins, nullptr);
        else
            FrameMarginsMeasure(icon, flags, &margins, &used, nullptr);
        // The gap belongs to the icon: a row without one starts its text right after the side
        // margin.
        FrameMarginsConsume(ENTRY_ICON_GAP, FRAME_MARGINS_LEFT, &margins, &used);
    }
    if (FrameId text = FrameGetChild(id, ENTRY_CHILD_TEXT)) {
        if (apply) {
            FrameMarginsPlace(text, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &margins,
                              nullptr);
        } else {
            // Measured at its natural size: filling would report the space given.
            Coord2f size = FrameMeasure(text, {margins.x1 - margins.x0, margins.y1 - margins.y0});
            // Widths add up while the height is the larger one: a used height of 20 and a text 14
            // high stay at 20.
            used.x += size.x;
            used.y = used.y > size.y ? used.y : size.y;
        }
    }
    return used;
}

} // namespace

int UiCtlDropMenuEntryFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        auto create = *static_cast<const UiCtlDropMenuEntryCreate* const*>(param);
        ASSERT_MSG(create, "msg.createParam");
        if (create->iconProc)
            FrameCreate(id, ENTRY_ICON_STYLE, ENTRY_CHILD_ICON, create->iconProc,
                        create->iconCreateParam, nullptr);
        if (create->text) {
            // The text control gets the address of the text pointer, not the text itself.
            FrameId text = FrameCreate(id, ENTRY_TEXT_STYLE, ENTRY_CHILD_TEXT, CtlTextProc,
                                       &create->text, nullptr);
            if (FrameIsValid(text))
                FrameSendMessage(text, CTL_TEXT_MSG_SET_FLAGS,
                                 reinterpret_cast<const void*>(uintptr_t(ENTRY_TEXT_FLAGS)),
                                 nullptr);
        }
        // Runs after both children exist, since it colours them by lookup. An entry added as
        // disabled is enabled with 0 afterwards and recoloured by that message.
        IUiCtlDropMenuEntryRecolor(id, false);
        break;
    }
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // The highlight is added with the first layer only and reads the hover state at that
        // moment.
        if (done->layers & 0x1)
            UiArtAddHighlight(id, done->frame, FrameIsHovered(id), false, 0, nullptr);
        break;
    }
    case FRAME_MSG_ENABLE:
        IUiCtlDropMenuEntryRecolor(id, FrameIsHovered(id));
        break;
    case FRAME_MSG_HOVER:
        // The message brings the new hover state in param, so the frame is not asked for it.
        IUiCtlDropMenuEntryRecolor(id, param != nullptr);
        // Recolouring reaches only the children; the row's own highlight needs its content built
        // again.
        FrameContentClear(id);
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {0, 2, 0, 2};
        return 0;
    case FRAME_MSG_MOUSE_UP: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        if (mouse && mouse->button == 0 && mouse->underPointer) {
            // The id must stay FRAME_NOTIFY_EX, which the drop menu tests for. It closes the list
            // in reply, which destroys this row, so the case returns at once instead of passing
            // the message on with a dead frame.
            FrameNotifyParent(id, FRAME_NOTIFY_EX, nullptr, nullptr);
            return 0;
        }
        break;
    }
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        // Uses the client size, so the insets of 2 given above are already taken off.
        IUiCtlDropMenuEntryPlace(id, {0, 0, resized->clientWidth, resized->clientHeight}, true);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        *measure->desired =
            IUiCtlDropMenuEntryPlace(id, {0, 0, measure->availWidth, measure->availHeight}, false);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

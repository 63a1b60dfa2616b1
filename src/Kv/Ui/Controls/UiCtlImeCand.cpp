/*
 * Gives the input-method candidate and reading windows the game's look by layering thin frame
 * procedures over existing controls. Each procedure names its base class when queried, changes a
 * few messages and leaves the rest to FrameDefProc. The candidate window's metrics answer ties the
 * parts together: it hands the engine control the procedures for page buttons, entries, scrolling
 * and page text. The two page buttons share one implementation and differ only in their label.
 */
#include "Kv/Ui/Controls/UiCtlEditBox.h"

#include "Base/Rtl/Err.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameText.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"

namespace {

// Valid only for FRAME_MSG_CLASS_QUERY, where param really is a FrameClassQuery; for another
// message the cast would write through unrelated data.
void IUiCtlImeCandBase(const void* param, FrameProc base) {
    *static_cast<const FrameClassQuery*>(param)->baseProc = base;
}

// The page buttons: a check-button look with an arrow label.
int IUiCtlImeCandPage(const FrameMsgHdr* hdr, const void* param, void* result,
                      const char16_t* label) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlImeCandBase(param, UiCtlCheckBtnFrameProc);
        break;
    case FRAME_MSG_CREATE:
        CtlBtnSetText(id, label);
        break;
    // Both sets add up to 8 in each direction (6 + 2 and 4 + 4), so the label shifts by 2 on each
    // axis while the space left for it keeps its size.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) =
            CtlGetMsg74(id) ? FrameInsets{6, 2, 2, 6} : FrameInsets{4, 4, 4, 4};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

int UiCtlImeCandFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlImeCandBase(param, CtlImeCandProc);
        break;
    case FRAME_MSG_CREATED:
        // Not at create: a class pushed while the stack is being created would be
        // created twice.
        if (FrameIsValid(hdr->frameId))
            FrameAddClass(hdr->frameId, UiCtlPanelProc, UI_CTL_PANEL_FLAG_LIGHT);
        break;
    case FRAME_MSG_PAINT_DONE:
        // The panel above draws the window; the engine's plain background stays out.
        return 0;
    // The list is filled by position, with the next-page procedure before the previous-page one,
    // so its order must follow CtlImeCandMetrics. Returning at once keeps the classes below from
    // answering over it.
    case CTL_IME_CAND_MSG_GET_METRICS:
        ASSERT_MSG(result, "param");
        *static_cast<CtlImeCandMetrics*>(result) = {UiCtlImeCandNextPageFrameProc,
                                                    UiCtlImeCandPrevPageFrameProc,
                                                    UiCtlImeCandEntryFrameProc,
                                                    UiCtlScrollProc,
                                                    UiCtlImeCandPageTextFrameProc,
                                                    2,
                                                    3,
                                                    6,
                                                    16,
                                                    60,
                                                    24};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlImeReadingFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlImeCandBase(param, CtlImeReadingProc);
        break;
    case FRAME_MSG_CREATED:
        // Not at create: a class pushed while the stack is being created would be
        // created twice.
        if (FrameIsValid(hdr->frameId))
            FrameAddClass(hdr->frameId, UiCtlPanelProc, UI_CTL_PANEL_FLAG_LIGHT);
        break;
    case FRAME_MSG_PAINT:
        // Only a paint marked first reaches the classes below; the others end here.
        if (!static_cast<const FramePaintMsg*>(param)->first)
            return 0;
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlImeCandNextPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return IUiCtlImeCandPage(hdr, param, result, u">");
}

int UiCtlImeCandPrevPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return IUiCtlImeCandPage(hdr, param, result, u"<");
}

int UiCtlImeCandEntryFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlImeCandBase(param, UiCtlSelectableTextFrameProc);
        break;
    case CTL_TEXTSEL_MSG_DRAW_NUMBER: {
        // The request belongs to the sender and is const, so the font flag is set on a copy. The
        // copy lives on this stack frame, just long enough for the call that passes it down.
        FrameTextRequest request = *static_cast<const FrameTextRequest*>(param);
        request.fontFlags |= 1;
        return FrameDefProc(hdr, &request, result);
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlImeCandPageTextFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlImeCandBase(param, CtlTextProc);
        break;
    case FRAME_MSG_CREATE:
        // The number 17 (bits 0x10 and 0x01) is carried in the pointer value itself; there is no
        // memory behind it to read.
        FrameSendMessage(hdr->frameId, CTL_TEXT_MSG_SET_FLAGS,
                         reinterpret_cast<const void*>(uintptr_t(17)), nullptr);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

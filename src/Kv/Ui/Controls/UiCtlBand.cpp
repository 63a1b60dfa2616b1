/*
 * Answers the class query with UiCtlSeparatorProc as base and adds no other behaviour.
 */
#include "Kv/Ui/Controls/UiCtlHint.h"

int UiCtlBandProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
        *static_cast<const FrameClassQuery*>(param)->baseProc = UiCtlSeparatorProc;
    return FrameDefProc(hdr, param, result);
}

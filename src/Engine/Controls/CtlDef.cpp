#include "Engine/Controls/Ctl.h"

#include "Base/Rtl/Err.h"

int CtlDefProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT:
        // A rebuild draws nothing by default; element requests reach the plain painter.
        if (!static_cast<const FramePaintMsg*>(param)->first)
            return 0;
        break;
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = FrameLayerColorProc;
        break;
    case FRAME_MSG_CREATE:
        ASSERT_MSG(FrameHasClass(hdr->frameId, CtlDefProc), "FrameHasClass(frameId, CtlDefProc)");
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

/*
 * Both screen procedures pass their message, parameter and result slot straight to FrameDefProc
 * and keep no state.
 */
#include "Kv/Ui/Account/ActFrame.h"

#include "Engine/Frame/Frame.h"

int ActCreateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FrameDefProc(hdr, param, result);
}

int ActEditFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FrameDefProc(hdr, param, result);
}

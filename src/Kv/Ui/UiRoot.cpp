#include "Kv/Ui/UiRoot.h"

int UiRootFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FrameDefProc(hdr, param, result);
}

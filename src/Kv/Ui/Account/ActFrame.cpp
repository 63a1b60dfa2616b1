#include "Kv/Ui/Account/ActFrame.h"

#include "Engine/Frame/Frame.h"

int ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FrameDefProc(hdr, param, result);
}

#include "Kv/Ui/Char/CharCreate.h"

#include "Engine/Frame/Frame.h"

int CharCreateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Reported once the frame exists: the parent may then change its screens.
    if (hdr->msgId == FRAME_MSG_CREATED) {
        CharCreated created = {{1}, CHAR_CREATE_STAND_IN_NAME, CHAR_CREATE_STAND_IN_MISSION, {}};
        FrameNotifyParent(hdr->frameId, CHAR_CREATE_NOTIFY_CREATED, &created, nullptr);
    }
    return FrameDefProc(hdr, param, result);
}

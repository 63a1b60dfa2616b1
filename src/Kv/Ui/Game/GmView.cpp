#include "Kv/Ui/Game/GmView.h"

#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Ui/Game/GmCam.h"

#include "Engine/Frame/Frame.h"

namespace {

struct GmViewCamera {
    bool set;
    Coord3f position;
    Coord3f lookAt;
};

GmViewCamera s_gmViewCamera = {};

} // namespace

void GmViewSetCamera(const Coord3f& position, const Coord3f& lookAt) {
    s_gmViewCamera = {true, position, lookAt};
}

void GmViewClearCamera() {
    s_gmViewCamera = {};
}

int GmViewFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSubscribe(hdr->frameId, UI_MSG_CAMERA_GET_VIEW);
        break;
    case UI_MSG_CAMERA_GET_VIEW:
        if (s_gmViewCamera.set) {
            auto* view = static_cast<const CinematicCameraView*>(param);
            *view->position = s_gmViewCamera.position;
            *view->lookAt = s_gmViewCamera.lookAt;
            *view->fov = GmCamGetFov();
        }
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

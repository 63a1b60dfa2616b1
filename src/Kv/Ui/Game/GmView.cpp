#include "Kv/Ui/Game/GmView.h"

#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Ui/Game/GmCam.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCamera.h"

namespace {

struct GmViewCamera {
    bool set;
    Coord3f position;
    Coord3f lookAt;
};

GmViewCamera s_gmViewCamera = {};

constexpr uint32_t GM_VIEW_CINEMATIC_ENDED = 1; // CinematicCliUpdate's out flag

// A running cut-scene moves the view's camera; otherwise the view looks as the map does.
void IGmViewUpdate(float seconds) {
    if (CinematicCliIsRunning()) {
        Coord3f position, lookAt;
        float fov = 0;
        uint32_t flags = 0;
        CinematicCliUpdate(seconds, &position, &lookAt, &fov, &flags);
        if (!(flags & GM_VIEW_CINEMATIC_ENDED))
            GmViewSetCamera(position, lookAt);
    } else if (MapIsCreated()) {
        Coord3f position, target;
        MapGetCamera(&position, &target);
        GmViewSetCamera(position, target);
    }
}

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
        FrameSubscribe(hdr->frameId, FRAME_MSG_UPDATE);
        break;
    case FRAME_MSG_UPDATE:
        IGmViewUpdate(static_cast<const FrameUpdateMsg*>(param)->elapsed);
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

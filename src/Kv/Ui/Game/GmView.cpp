#include "Kv/Ui/Game/GmView.h"

#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliProgress.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Dialog/DlgDevSound.h"
#include "Kv/Ui/Game/GmCam.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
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
constexpr uint32_t GM_VIEW_DEV_HOTKEY_FLAGS = 0x29;
constexpr uint32_t GM_VIEW_DEV_MODIFIERS = 6; // Ctrl+Shift, no Alt

// An open developer dialog closes; a closed one opens.
bool IGmViewToggleChild(FrameId view, int32_t code) {
    FrameId child = FrameGetChild(view, code);
    if (child && !FrameIsDestroying(child)) {
        FrameDestroy(child);
        return false;
    }
    return true;
}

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

bool GmViewOnDevKey(FrameId view, uint32_t key, uint32_t modifiers) {
    ASSERT_MSG(MissionCliIsGameMaster(), "MissionCliIsGameMaster()");
    if (modifiers != GM_VIEW_DEV_MODIFIERS)
        return false;
    switch (key) {
    case GM_VIEW_KEY_DEV_SOUND:
        if (IGmViewToggleChild(view, GM_VIEW_CHILD_DEV_SOUND)) {
            FrameId dialog = FrameCreate(view, 0x20, GM_VIEW_CHILD_DEV_SOUND, DlgDevSoundFrameProc,
                                         nullptr, nullptr);
            FrameAddClass(dialog, UiCtlDlgProc, GM_VIEW_DEV_SOUND_DLG_FLAGS);
        }
        return true;
    case GM_VIEW_KEY_DEV_TEXT:
        if (IGmViewToggleChild(view, GM_VIEW_CHILD_DEV_TEXT)) {
            FrameCreate(view, 0, GM_VIEW_CHILD_DEV_TEXT, DlgDevTextFrameProc, nullptr, u"DevText");
            FrameApplyForm(view, u"GmView-Dialog");
        }
        return true;
    default:
        return false;
    }
}

int GmViewFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSubscribe(hdr->frameId, UI_MSG_CAMERA_GET_VIEW);
        FrameSubscribe(hdr->frameId, FRAME_MSG_UPDATE);
        if (MissionCliIsGameMaster())
            for (uint32_t key : {GM_VIEW_KEY_DEV_SOUND, GM_VIEW_KEY_DEV_TEXT})
                FrameAddHotkey(hdr->frameId, key, GM_VIEW_DEV_HOTKEY_FLAGS);
        break;
    case FRAME_MSG_KEY_DOWN: {
        auto* key = static_cast<const FrameKeyMsg*>(param);
        if (MissionCliIsGameMaster() && GmViewOnDevKey(hdr->frameId, key->key, key->modifiers))
            return 1;
        break;
    }
    case FRAME_MSG_UPDATE: {
        const float elapsed = static_cast<const FrameUpdateMsg*>(param)->elapsed;
        MissionCliProgressTick(elapsed); // the bars move between the server's updates
        IGmViewUpdate(elapsed);
        break;
    }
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

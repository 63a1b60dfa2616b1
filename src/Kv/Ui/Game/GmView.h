// The game view, as far as it is built: its frame procedure answers the game camera's
// view query (UI_MSG_CAMERA_GET_VIEW) with the view it last took: each frame update the
// running cut-scene's camera (the update advances the cut-scene), else the map's. Each
// update also moves the mission's progress bars; a game master's F5 / F6 toggle the
// developer dialogs.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : uint32_t {
    GM_VIEW_KEY_DEV_SOUND = 36, // F5
    GM_VIEW_KEY_DEV_TEXT = 37,  // F6
};
enum : int32_t {
    GM_VIEW_CHILD_DEV_SOUND = 17,
    GM_VIEW_CHILD_DEV_TEXT = 18,
};
constexpr uint32_t GM_VIEW_DEV_SOUND_DLG_FLAGS = 0x41; // a popup game dialog

int GmViewFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The game camera's view of this frame; until one is given the query stays unanswered.
void GmViewSetCamera(const Coord3f& position, const Coord3f& lookAt);
void GmViewClearCamera();
// A game master's developer key with its modifier bits: the sound and text dialogs open or
// close with Ctrl+Shift+F5 / F6. True when handled.
bool GmViewOnDevKey(FrameId view, uint32_t key, uint32_t modifiers);

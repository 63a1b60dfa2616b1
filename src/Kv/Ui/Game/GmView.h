// The game view, as far as it is built: its frame procedure answers the game camera's
// view query (UI_MSG_CAMERA_GET_VIEW) with the view it last took: each frame update the
// running cut-scene's camera (the update advances the cut-scene), else the map's.
#pragma once

#include "Base/Rtl/Math.h"

struct FrameMsgHdr;

int GmViewFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The game camera's view of this frame; until one is given the query stays unanswered.
void GmViewSetCamera(const Coord3f& position, const Coord3f& lookAt);
void GmViewClearCamera();

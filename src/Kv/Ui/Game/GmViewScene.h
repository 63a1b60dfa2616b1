// The game view's 3-D scene: the projection from the camera, the world draw of every
// render turn (models, map, agent models, water reflection, hover pick and cursor) and
// the post-processing pass of the view's custom draw.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr float GM_VIEW_FAR = 48000.0f;
constexpr float GM_VIEW_FRUSTUM_BOUND = 1000000.0f;
constexpr uint32_t GM_VIEW_PICK_PERIOD = 4;
constexpr uint32_t GM_VIEW_PICK_MASK_FULL = 0x40026DB;
constexpr uint32_t GM_VIEW_PICK_MASK_REDUCED = 0x200; // gadgets only, while an item is dragged
constexpr uint32_t GM_VIEW_PICK_MASK_PLAYING = 0x2000000;
constexpr uint32_t GM_VIEW_CURSOR_HOSTILE = 9077;
constexpr uint32_t GM_VIEW_CURSOR_AGENT = 9075;

// The view transform looks from position to target; the frame's perspective follows the
// field of view (never 0). A view volume past the bound is logged and the view transform
// falls back to identity for the turn.
void GmViewSetProjection(FrameId view, const Coord3f& position, const Coord3f& target, float fov);
// The corners of the view volume (near plane, then far) within the bound on every axis.
bool GmViewFrustumIsValid(const Coord3f points[8]);
void GmViewRenderWorld(FrameId view, float elapsed);
// The world draw's hover pick and cursor step.
void GmViewPickAndCursor(FrameId view);
// The post-processing pass of the view's custom draw.
void GmViewDrawPost();

// Tests: the pick stands in for the agent views' ray query (the agent it names must have
// a view; while it is armed no cursor art is loaded), and what the cursor was last made (0 cleared, else the art's file id) with the
// count of changes.
using GmViewScenePickProc = AgentId (*)(uint32_t mask, float x, float y);
void GmViewSceneTestSetPick(GmViewScenePickProc proc);
uint32_t GmViewSceneTestGetCursor(uint32_t* changes);
// The world draw looks from this camera in place of the view's (null: the view's again).
void GmViewSceneTestSetCamera(const Coord3f* position, const Coord3f* target);
// The pick rhythm and remembered cursor type as at program start.
void GmViewSceneTestReset();

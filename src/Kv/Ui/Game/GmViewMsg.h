// The game view's reactions to the game clients' UI messages that drive the camera, the
// agent texts, the selection and the post-processing presets (one table, one row per
// code). Agent ids in these messages come from the server: one past the ranged child
// families (GM_VIEW_RANGE_IDS) is logged and ignored.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : uint32_t {
    GM_VIEW_MSG_AGENT_REMOVED = 0x10000008,
    GM_VIEW_MSG_TEXT_REMOVE = 0x1000000E,
    GM_VIEW_MSG_NUMBER_REMOVE = 0x10000010,
    GM_VIEW_MSG_MODEL_TEXT_REMOVE = 0x10000012,
    GM_VIEW_MSG_BUBBLE_REMOVE = 0x10000018,
    GM_VIEW_MSG_PLATE_REMOVE = 0x1000001A,
    GM_VIEW_MSG_FOCUS = 0x10000022,
    GM_VIEW_MSG_POST_PRESET = 0x10000034, // {preset, strength (float)}
    GM_VIEW_MSG_ANCHOR_REMOVE = 0x10000057,
    GM_VIEW_MSG_CAM_MARKER = 0x1000006F,
    GM_VIEW_MSG_CAM_SHAKE = 0x10000070,        // {amplitude, seconds}
    GM_VIEW_MSG_CAM_SHAKE_SMOOTH = 0x10000071, // {amplitude, period, seconds}
    GM_VIEW_MSG_CUTSCENE_BEGIN = 0x10000075,
    GM_VIEW_MSG_CUTSCENE_END = 0x10000079,
    GM_VIEW_MSG_FACE_AGENT_ON = 0x1000008B,
    GM_VIEW_MSG_FACE_AGENT_OFF = 0x1000008C,
    GM_VIEW_MSG_SELECT = 0x100000B1,        // {select flags, agent}
    GM_VIEW_MSG_SELECT_PLAYER = 0x100000B2, // {select flags, player}
    GM_VIEW_MSG_SUPPRESS_QUERY = 0x1000019B,
    GM_VIEW_MSG_UI_HOVER = 0x10000185, // value: agent (0: released)
    GM_VIEW_MSG_AUTO_TOURN = 0x10000041,
    GM_VIEW_MSG_FEAT_BOARD = 0x10000042,
    GM_VIEW_MSG_HAIR = 0x10000043,
    GM_VIEW_MSG_ROSTER = 0x10000044,
    GM_VIEW_MSG_LEAVE_ASK = 0x10000045,
    GM_VIEW_MSG_AUTO_TOURN_TOGGLE = 0x1000016A,
    GM_VIEW_MSG_AUTO_TOURN_SET = 0x10000187,
    GM_VIEW_MSG_HAIR_B = 0x10000193,
    GM_VIEW_MSG_HELP = 0x10000196,
    GM_VIEW_MSG_OVERLAY = 0x1000001F,
    GM_VIEW_MSG_PARTY_BATTLE_SHOW = 0x100001A3,
    GM_VIEW_MSG_PARTY_SEARCH_TOGGLE = 0x100001A8,
};
constexpr uint32_t GM_VIEW_SELECT_TOUCH = 0x2;
constexpr uint32_t GM_VIEW_SELECT_NO_INTERACT = 0x4; // FLAG_NO_INTERACT
constexpr uint32_t GM_VIEW_SOUND_FACE_ON = 265625, GM_VIEW_SOUND_FACE_OFF = 265626;

void GmViewMsgSubscribe(FrameId view);
// True when the code is one of the table's (handled or logged).
bool GmViewOnUiMessage(FrameId view, uint32_t msg, const void* param, void* result);
// Preset 0..8 at a strength: preset 0 scales with it, the others with its square; 0
// fades the chain out. Nothing before post-processing is set up.
void GmViewApplyPostPreset(uint32_t preset, float strength);

// The game view, as far as it is built: each frame update steps the game camera (GmCam.h),
// which answers the view query (UI_MSG_CAMERA_GET_VIEW); while no camera controller makes
// the view, the view takes the running cut-scene's camera (the update advances the
// cut-scene), else the map's. Destroying the view resets the camera. Each update also
// moves the mission's progress bars. While it lives the chat keeps its whisper
// partners and known names. A game master gets the developer keys whose targets exist.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// A game master's developer keys (held with Ctrl+Shift).
enum : uint32_t {
    GM_VIEW_KEY_DEV_POINT_BACK = 26, // Page Down
    GM_VIEW_KEY_DEV_POINT_NEXT = 27, // Page Up
    GM_VIEW_KEY_DEV_CELLS = 33,      // F2
    GM_VIEW_KEY_DEV_DETAIL = 34,     // F3: full detail, no impostors
    GM_VIEW_KEY_DEV_MODELS = 35,     // F4
    GM_VIEW_KEY_DEV_SOUND = 36,      // F5
    GM_VIEW_KEY_DEV_TEXT = 37,       // F6
    GM_VIEW_KEY_DEV_POST = 38,       // F7: the next post-processing preset
    GM_VIEW_KEY_DEV_PROPS = 39,      // F8
    GM_VIEW_KEY_DEV_CLOTH = 40,      // F9: cloth on or off
    GM_VIEW_KEY_DEV_WRITE = 41,      // F10: "/.write"
    GM_VIEW_KEY_DEV_PROP_HIT = 42,   // F11
    GM_VIEW_KEY_DEV_LOG = 'A',
    GM_VIEW_KEY_DEV_CONCISE = 'D', // held: the other skill description mode
    GM_VIEW_KEY_DEV_NONE = 'E',    // taken, nothing done
    GM_VIEW_KEY_DEV_FLY = 'F',
    GM_VIEW_KEY_DEV_MAP = 'K',
    GM_VIEW_KEY_DEV_MONITOR = 'L', // skill activity into the chat
    GM_VIEW_KEY_DEV_OVERLAY = 'O',
    GM_VIEW_KEY_DEV_HIGHLIGHT = 'P',
    GM_VIEW_KEY_DEV_COMMAND = 'R', // not taken: the ordinary command goes on
    GM_VIEW_KEY_DEV_AGENTS = 'S',
    GM_VIEW_KEY_DEV_GO_POINTER = 'T',
    GM_VIEW_KEY_DEV_MAP_PREF = 'V', // map preference 0 between 1 and 0
    GM_VIEW_KEY_DEV_HOTKEY = 'Z',   // "/.hotkey 1 4"
};
constexpr uint32_t GM_VIEW_POST_PRESETS = 9;

// The developer switches (kept for the program's life) and the view's own bits.
struct GmViewDevState {
    uint32_t fullDetail;
    uint32_t cloth;
    int32_t postPreset; // -1: off
    bool conciseHeld;
    bool monitor;
};
enum : int32_t {
    GM_VIEW_CHILD_DEV_SOUND = 17,
    GM_VIEW_CHILD_DEV_TEXT = 18,
};
constexpr uint32_t GM_VIEW_DEV_SOUND_DLG_FLAGS = 0x41; // a popup game dialog

int GmViewFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// A game master's developer key with its modifier bits (only Ctrl+Shift counts). True
// when handled.
bool GmViewOnDevKey(FrameId view, uint32_t key, uint32_t modifiers);
// Registers the 25 developer keys on the view (a game master's only).
void GmViewRegisterDevHotkeys(FrameId view);
// The skill-activity monitor's line for its UI message {agent, skill}, into the chat.
void GmViewSkillActivityLine(uint32_t msg, const uint32_t* words);
const GmViewDevState& GmViewGetDevState();
// Tests: the switches as at program start.
void GmViewTestResetDevState();

// The game view: the frame the Game frame creates on every map entry. It is the root of
// the head-up display (every HUD widget and every floating game window is its child), the
// subscriber of the game's UI messages and the owner of the per-frame duties: each update
// moves the walking module, the agent views, the mission's progress bars and the mission
// clock; each render-begin steps the game camera (GmCam.h), which answers the view query
// (UI_MSG_CAMERA_GET_VIEW). A child directly mapped to a code below 136 is shown exactly
// while its hide-mask byte is 0 (one bit per reason: its own condition, the cut-scene,
// the world map, the player's customization). A game master gets the developer keys.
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

// Child codes of the view.
enum : int32_t {
    GM_VIEW_CHILD_CINEMATIC = 1,
    GM_VIEW_CHILD_ERROR = 4,
    GM_VIEW_CHILD_PERF = 7,
    GM_VIEW_CHILD_BUNDLE = 11,
    GM_VIEW_CHILD_SWIPE = 12,
    GM_VIEW_CHILD_CHAT = 13,
    GM_VIEW_CHILD_COMPASS = 14,
    GM_VIEW_CHILD_DIALOG_FIRST = 19, // floating dialog n at 19 + n
    GM_VIEW_CHILD_EFFECTS = 76,
    GM_VIEW_CHILD_DISTRICT = 77,
    GM_VIEW_CHILD_JOYSTICK = 80,
    GM_VIEW_CHILD_OBSERVE_AUTO = 88,
    GM_VIEW_CHILD_OBSERVED_PARTIES = 90,
    GM_VIEW_CHILD_PARTY_MAIN = 91, // CONTROL_PARTY_MAIN
    GM_VIEW_CHILD_SCORE_SUMMARY = 102,
    GM_VIEW_CHILD_SKILL_BAR = 103,
    GM_VIEW_CHILD_START_MENU = 112,
    GM_VIEW_CHILD_BTN_TRADE = 114,
    GM_VIEW_CHILD_WEAPON_BAR = 115,
    GM_VIEW_CHILD_WORLD_MAP = 135,
    GM_VIEW_CHILD_TERM = 136,          // CONTROL_DIRECTLY_MAPPED_TERM
    GM_VIEW_CHILD_PARTY_SPAWNED = 136, // CONTROL_PARTY_SPAWNED, any number
    GM_VIEW_CHILD_FLOATING_TEXT = 0x1000000,
    GM_VIEW_CHILD_MONOLOGUE = 0x2000000,
    GM_VIEW_CHILD_NAME_PLATE = 0x3000000,
    GM_VIEW_CHILD_PARTY_TAG = 0x4000000,
};
constexpr uint32_t GM_VIEW_RANGE_IDS = 0x1000000; // ids of a ranged child family

// Show types: one bit each in a directly mapped child's hide mask.
enum : uint32_t {
    GM_VIEW_SHOW_OWN = 0,
    GM_VIEW_SHOW_CUTSCENE = 1,
    GM_VIEW_SHOW_WORLD_MAP = 2,
    GM_VIEW_SHOW_CUSTOMIZE = 3,
    GM_VIEW_SHOW_TYPES = 4,
};

// The view flag word.
enum : uint32_t {
    GM_VIEW_FLAG_POINTER_MOVED = 0x1,
    GM_VIEW_FLAG_UI_HOVER = 0x2,
    GM_VIEW_FLAG_MONITOR = 0x4,
    GM_VIEW_FLAG_EXAMINE = 0x8,
    GM_VIEW_FLAG_MATCH_CREATED = 0x10,
    GM_VIEW_FLAG_CAPTION_CUTSCENE = 0x20,
    GM_VIEW_FLAG_CAPTION_WAIT = 0x40,
    GM_VIEW_FLAG_NO_DOUBLE_CLICK = 0x80,
    GM_VIEW_FLAG_POINTER_OVER = 0x100,
    GM_VIEW_FLAG_REDUCED_PICK = 0x200,
    GM_VIEW_FLAG_NO_CLICK_WALK = 0x400,
    GM_VIEW_FLAG_REFLECT_AGENTS = 0x800,
    GM_VIEW_FLAG_POST = 0x1000,
    GM_VIEW_FLAG_NAMES_A = 0x4000,
    GM_VIEW_FLAG_NAMES_B = 0x8000,
    GM_VIEW_FLAG_SUPPRESS = 0x10000,
    GM_VIEW_FLAG_CONCISE_HELD = 0x20000,
    GM_VIEW_FLAG_OPENING_LAYOUT = 0x40000,
    GM_VIEW_FLAG_WORLD_MAP = 0x80000,
};

// The view's create parameter: the Game frame's mission-connect flag word; bit 0: the map
// opens with a cut-scene.
constexpr uint32_t GM_VIEW_CREATE_CUTSCENE = 0x1;

// The world map's user data.
enum : uintptr_t {
    GM_VIEW_WORLD_MAP_OPENING = 0,
    GM_VIEW_WORLD_MAP_CLOSING = 1,
    GM_VIEW_WORLD_MAP_OPEN = 2,
};
constexpr float GM_VIEW_WORLD_MAP_FADE = 0.3f;

// The customizable children, not observing and observing.
constexpr uint32_t GM_VIEW_CUSTOMIZE_PLAYING = 26;
constexpr uint32_t GM_VIEW_CUSTOMIZE_OBSERVING = 9;
constexpr int32_t GM_VIEW_CUSTOMIZE_HANDLE_FIRST = 137;

int GmViewFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Clears (shown) or sets the show type's bit of the code's mask, then shows an existing
// child exactly when its whole mask is 0.
void GmViewSetShown(FrameId view, int32_t code, bool shown, uint32_t showType);
// Type 1 over codes 10..135, type 2 over 11..133; while observing the spawned party
// windows follow the party window's own bit.
void GmViewShowHud(FrameId view, uint32_t showType, bool shown);
// The player's placement and visibility of customizable child `index`.
void GmViewApplyCustomization(FrameId view, uint32_t index);
void GmViewCreateHud(FrameId view);
void GmViewCreatePartyTag(FrameId view, uint32_t playerId);
// Destroys every child with code rangeFirst + id.
void GmViewDestroyRanged(FrameId view, int32_t rangeFirst, uint32_t id);
// Command key 140 and start-menu item 8.
void GmViewWorldMapToggle(FrameId view);
// The chat's notice of a hero with at least 10 attribute points unspent, more than half
// of its total; nothing for an agent that is no activated hero or has no attributes.
void GmViewReportAttribPoints(uint32_t agent);
Coord2f GmViewGetViewSize();
uint32_t GmViewGetFlags();
// Sets the flag bits of `mask` to those of `value`.
void GmViewSetFlags(uint32_t mask, uint32_t value);
// Stores the pointer position and sets GM_VIEW_FLAG_POINTER_MOVED; false when unchanged.
bool GmViewSetPointer(const Coord2f& pointer);
Coord2f GmViewGetPointer();
// The camera the render-begin turn stored.
void GmViewGetCamera(Coord3f* position, Coord3f* target);
// The post-processing state word the map pass and the post-processing pass share.
uint32_t* GmViewGetPostState();
bool GmViewHasMobileHud();
uint8_t GmViewGetHideMask(int32_t code);
float GmViewGetReminderCountdown();
void GmViewSetReminderCountdown(float countdown);
// The last trade action's time (ms): an item dropped soon after one asks first.
uint32_t GmViewGetDropTime();
void GmViewSetDropTime(uint32_t ms);

// The item requests' kept words: the salvage selection {item, kit} ({0, 0}: none) and
// the upgrade {target item, result class, item the server names, component}.
void GmViewSetPendingKit(uint32_t item, uint32_t kit);
const uint32_t* GmViewGetPendingKit();
// Sets words 0, 1 and 3.
void GmViewSetPendingUpgrade(uint32_t targetItem, uint32_t resultClass, uint32_t component);
const uint32_t* GmViewGetPendingUpgrade();
void GmViewSetPendingUpgradeValue(uint32_t value);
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

// The skill bar: eight slots, one per skill hot key of an agent (the own character on the
// head-up display, a hero in the hero command bars, any agent in the template builder).
// The bar lays its slots out by its shape and draws the border art of its mode; a slot
// holds a skill image that it feeds from the character client and the skill messages,
// uses its skill, and takes skills dragged from other slots or the skill lists. Game
// thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

using AgentId = uint32_t;

// Slot style bits, passed on by the bar; the last two are the bar's own.
constexpr uint32_t SKILL_SLOT_STYLE_ALWAYS_TIP = 0x1000;
constexpr uint32_t SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON = 0x2000;
constexpr uint32_t SKILL_SLOT_STYLE_USE = 0x4000;
constexpr uint32_t SKILL_BAR_STYLE_MODE_ART = 0x8000;
constexpr uint32_t SKILL_BAR_STYLE_SINGLE_ROW = 0x10000;
constexpr uint32_t SKILL_BAR_SLOT_STYLES = 0x7000;

constexpr uint32_t MODE_EDGES = 4; // 4 = not set
constexpr uint32_t MODE_TYPES = 2; // 0 locked (a game map), 1 unlocked (an outpost); 2 = not set

// Class messages.
constexpr uint32_t GM_SK_BAR_MSG_ICON_DIMS = 71; // Coord2f*: slot 0's icon size
constexpr uint32_t GM_SK_BAR_MSG_SET_AGENT = 72; // the agent id as the parameter
constexpr uint32_t GM_SK_SLOT_MSG_SET_AGENT = 71;
constexpr uint32_t GM_SK_SLOT_MSG_SET_MODE = 72; // GmSkSlotMode*

struct GmSkSlotMode {
    uint32_t edge, type;
};

// Children of a slot.
constexpr int32_t GM_SK_SLOT_CHILD_DARKENER = 0;
constexpr int32_t GM_SK_SLOT_CHILD_IMAGE = 2;

// Skill-image messages (the image control's).
enum : uint32_t {
    GM_SK_IMAGE_MSG_FLASH = 71,
    GM_SK_IMAGE_MSG_AGENT = 73,
    GM_SK_IMAGE_MSG_ADRENALINE = 74, // GmSkImageAdrenaline* or null
    GM_SK_IMAGE_MSG_ADRENALINE_TIMER = 75,
    GM_SK_IMAGE_MSG_DISABLED = 76,
    GM_SK_IMAGE_MSG_DARKENED = 77,
    GM_SK_IMAGE_MSG_UNAVAILABLE = 79,
    GM_SK_IMAGE_MSG_KEY = 81, // FRAME_KEYS = none
    GM_SK_IMAGE_MSG_HOVER = 82,
    GM_SK_IMAGE_MSG_PENDING = 83,
    GM_SK_IMAGE_MSG_ACTIVE = 84,
    GM_SK_IMAGE_MSG_RECHARGE = 85, // float[2]*: remaining, total seconds
    GM_SK_IMAGE_MSG_DROP_TARGET = 86,
    GM_SK_IMAGE_MSG_USABLE = 87,
    GM_SK_IMAGE_MSG_SKILL = 88,
};
struct GmSkImageAdrenaline {
    uint32_t adrenaline;
    uint32_t cost;
};

// The skill bar's UI messages beyond the character client's skill messages.
constexpr uint32_t UI_MSG_SKILL_BAR_DARKEN = 0x1000018B;       // the flag
constexpr uint32_t UI_MSG_SKILL_BAR_DARKEN_QUERY = 0x1000018C; // result: start darkened
constexpr uint32_t UI_MSG_SKILL_BAR_BUILDER_OPEN = 0x1000018D; // {agent}
constexpr uint32_t UI_MSG_SKILL_BAR_FLASH = 0x1000019A;        // hot key + 6
constexpr uint32_t UI_MSG_SKILL_BAR_SUPPRESS_QUERY = 0x1000019B;
constexpr uint32_t GM_SK_BAR_PREF_NO_TIPS = 52;
constexpr uint32_t GM_SK_BAR_FIRST_COMMAND = 164; // the command of hot key 0
constexpr uint32_t GM_SK_BAR_FLASH_BASE = 6;

// Drags of skills: the record names a hot key, or CHAR_SKILL_HOTKEYS for a skill list's.
constexpr uint32_t MOUSE_OP_DRAG_SKILL = 8;
struct GmSkDragRecord {
    uint32_t skillId;
    uint32_t agentId;
    uint32_t hotKeyIndex;
};
static_assert(sizeof(GmSkDragRecord) == 12);
constexpr uint32_t GM_SK_DRAG_ACCEPT = 3;
constexpr intptr_t GM_SK_DRAG_RESULT_REMOVE = 5; // the drag's end empties the source
// The dragging slot's cursor: one art while a target accepts, another with a cursor file not.
constexpr uint32_t GM_SK_CURSOR_ART_ACCEPTED = 0x01002472;
constexpr uint32_t GM_SK_CURSOR_ART_REFUSED = 0x010023FC;
constexpr uint32_t GM_SK_CURSOR_FILE_REFUSED = 0x010160DB;

// Assignment.
constexpr uint32_t GM_SK_SKILL_FLAG_LINKED = 0x400000;
constexpr uint32_t GM_SK_SKILL_FLAG_TWO_PER_BAR = 0x80000;
constexpr uint32_t GM_SK_TEXT_TWO_PER_BAR = 72196;
constexpr uint32_t GM_SK_CHAT_CHANNEL = 10;
constexpr uint32_t GM_SK_DARKENER_COLOR = 0xA0000000;

int GmSkBarFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmSkSlotFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

struct GmSkBarGrid {
    uint32_t columns, rows;
    float iconSize;
};
GmSkBarGrid GmSkBarComputeGrid(float width, float height, uint32_t style);
// The screen edge the bar lies nearest to (FRAME_MSG_MOVED's record).
uint32_t GmSkBarComputeEdge(const FrameMovedMsg& moved);

struct GmSkBarModeRow {
    uint32_t artFileId;
    const char16_t* artPath;
    float border[4]; // left, top, right, bottom
    uint32_t tipFlags[2];
    float tipOffset[2];
    uint32_t flip; // 0 none, 1 swap left and right, 2 swap top and bottom
};
const GmSkBarModeRow& GmSkBarGetModeRow(uint32_t type, uint32_t edge);
// Sends every slot of the bar its mode.
void GmSkBarSetMode(FrameId bar, uint32_t edge, uint32_t type);

// What the bar asks of the character, mission and account clients and the game windows;
// the product's by default, null restores them.
struct GmSkBarCalls {
    void (*getHotKey)(AgentId agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy);
    uint32_t (*adrenaline)(AgentId agent, uint32_t hotKey);
    bool (*disabled)(AgentId agent, uint32_t hotKey);
    bool (*pending)(AgentId agent, uint32_t hotKey);
    bool (*active)(AgentId agent, uint32_t hotKey);
    uint32_t (*rechargeMs)(AgentId agent, uint32_t hotKey); // 0x7FFFFFFF: no end
    uint32_t (*map)();
    uint32_t (*mission)();
    AgentId (*controlled)();
    bool (*isActivatedHero)(AgentId agent);
    bool (*isAvailable)(uint32_t skill);
    bool (*isCallKeyDown)();
    void (*sendAgentCall)(uint8_t kind, AgentId agent);
    void (*useHotKey)(AgentId agent, uint32_t hotKey);
    // A hero's hot key: used on the target, its skill cancelled, or toggled.
    void (*heroUseSkill)(AgentId hero, uint32_t hotKey, AgentId target);
    void (*heroCancelSkill)(AgentId hero, uint32_t hotKey);
    void (*heroToggleSkill)(AgentId hero, uint32_t hotKey);
    AgentId (*target)();
    void (*swapHotKeys)(AgentId agent, uint32_t hotKey1, uint32_t hotKey2);
    void (*setHotKey)(AgentId agent, uint32_t hotKey, uint32_t skill, uint32_t copy);
    uint32_t (*copiesOwned)(uint32_t skill);
    bool (*isUnlocked)(uint32_t skill);
    void (*showText)(uint32_t channel, const char16_t* codedText);
    // A frame's own cursor, by archive file id (hot spot (0, 0) for art).
    void (*setCursorArt)(FrameId frame, uint32_t fileId);
    void (*setCursorFile)(FrameId frame, uint32_t fileId);
};
void GmSkBarTestSetCalls(const GmSkBarCalls* calls);

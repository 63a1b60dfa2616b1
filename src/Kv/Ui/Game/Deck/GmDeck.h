// The skill-template builder: the dialog that edits the skills and the secondary
// profession of the player or of one of the player's activated heroes, and its skill
// panel (the agent's skill bar with the list of skills it may take). The skill list,
// attribute list, posse roster and templates menu are still their stand-ins. Game thread
// only.
#pragma once

#include "Kv/Ui/Game/Deck/GmDeckFill.h"

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// Children of the builder.
enum : int32_t {
    GM_DECK_CHILD_ATTRIB = 0,
    GM_DECK_CHILD_PROFESSIONS = 1,
    GM_DECK_CHILD_BAND = 2,
    GM_DECK_CHILD_CAPTION = 3,
    GM_DECK_CHILD_ROSTER = 4,
    GM_DECK_CHILD_SKILLS = 5,
    GM_DECK_CHILD_TEMPLATES = 6,
};
// Children of the skill panel.
enum : int32_t {
    GM_DECK_PANEL_CHILD_TOGGLE = 0,
    GM_DECK_PANEL_CHILD_VIEW = 1,
    GM_DECK_PANEL_CHILD_BAR = 2,
    GM_DECK_PANEL_CHILD_LIST = 3,
    GM_DECK_PANEL_CHILD_EMPTY = 4,
    GM_DECK_PANEL_CHILD_LOCKED = 5,
};

// The description page: children 0..7 the skill images of hot keys 0..7, 8..15 their texts.
constexpr uint32_t GM_DECK_DESC_SLOTS = 8;

// Children of the attribute area.
enum : int32_t {
    GM_DECK_ATTRIB_CHILD_LIST = 0,
    GM_DECK_ATTRIB_CHILD_HEADER = 1,
};
constexpr uint32_t GM_DECK_TEXT_ATTRIB_POINTS = 57737;

// Class messages: the agent shown, as a word (builder children, roster, skill panel).
constexpr uint32_t GM_DECK_MSG_AGENT = 71;
constexpr uint32_t GM_DECK_ROSTER_MSG_SELECT = 72;     // the roster: this agent first
constexpr uint32_t GM_DECK_TEMPLATES_MSG_INIT = 72;    // the templates menu, with 0
// The skill list's class messages.
enum : uint32_t {
    GM_DECK_LIST_MSG_CLEAR = 71,
    GM_DECK_LIST_MSG_ADD = 72,       // const GmDeckListAdd*
    GM_DECK_LIST_MSG_REMOVE = 73,    // the skill as a word
    GM_DECK_LIST_MSG_IS_EMPTY = 74,  // result: uint32_t
    GM_DECK_LIST_MSG_GET_SCROLL = 75, // result: uint32_t
    GM_DECK_LIST_MSG_SET_SCROLL = 77, // the position as a word
    GM_DECK_LIST_MSG_AGENT = 78,
    GM_DECK_LIST_MSG_BUILDER = 80,
    GM_DECK_LIST_MSG_TITLE = 81,     // coded title
};
struct GmDeckListAdd {
    uint32_t skill;
    uint32_t zero;
};
// Notifications from the skill list (its going, FRAME_NOTIFY_CHILD_DESTROYED, keeps its
// position).
enum : uint32_t {
    GM_DECK_LIST_NOTIFY_DRAG_SIZE = 6,
    GM_DECK_LIST_NOTIFY_CAN_DRAG = 7,
};

constexpr uint32_t UI_MSG_SEALED_DECK_FILTER = 0x1000018F; // const GmDeckSealedFilterMsg*
struct GmDeckSealedFilterMsg {
    uint32_t seed, count;
    uint32_t groups[5];
    uint32_t allProfessions;
};

// Preferences the builder reads and writes.
constexpr uint32_t GM_DECK_PREF_ATTRIB_OPEN = 11;
constexpr uint32_t GM_DECK_PREF_LIST_MODE = 12; // set: the skill list, clear: descriptions
constexpr uint32_t GM_DECK_PREF_SEALED_SEED = 34, GM_DECK_PREF_SEALED_COUNT = 35;
constexpr uint32_t GM_DECK_PREF_SEALED_GROUP_FIRST = 73; // 73..77
constexpr uint32_t GM_DECK_PREF_ATTRIB_SEEN = 49;

// Texts.
constexpr uint32_t GM_DECK_TEXT_TITLE = 35886, GM_DECK_TEXT_TITLE_CHAPTER5 = 78942;
constexpr uint32_t GM_DECK_TEXT_TITLE_AGENT = 51772;
constexpr uint32_t GM_DECK_TEXT_PROFESSION_CAPTION = 44161;
constexpr uint32_t GM_DECK_TEXT_PROFESSION_PAIR = 44162;
constexpr uint32_t GM_DECK_TEXT_NONE = 3;
constexpr uint32_t GM_DECK_TEXT_HERO_FLAG_SET = 10, GM_DECK_TEXT_HERO_FLAG_CLEAR = 11;
constexpr uint32_t GM_DECK_TEXT_LIST_TITLE = 44160;
constexpr uint32_t GM_DECK_TEXT_EMPTY = 43670;
constexpr uint32_t GM_DECK_TEXT_LOCKED = 43669, GM_DECK_TEXT_LOCKED_CHAPTER5 = 78941;
constexpr uint32_t GM_DECK_TEXT_SEALED = 82871;
constexpr uint32_t GM_DECK_CHAT_CHANNEL = 10;
constexpr uint32_t GM_DECK_SEALED_SEED_COUNT = 20; // a seed message's deck size
constexpr uint32_t GM_DECK_DROP_EFFECT_REMOVE = 5;

// Child 0 of the builder: the agent's unspent attribute points over its attribute list,
// which opens and closes with flag preference 11. Class message 71 {agent}.
int GmDeckAttribProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The dialog "DeckBuilder": create parameter {agent id} or null.
int GmDeckBuilderFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Child 5 of the builder: class message 71 {agent}.
int GmDeckSkillPanelProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The skill panel's mode toggle: checked shows the descriptions.
int GmDeckToggleProc(const FrameMsgHdr* hdr, const void* param, void* result);
HandleRec* GmDeckToggleTestGetImageList();
// The page of the panel's description view: class message 71 {agent}.
int GmDeckDescPageProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The builder shows `agent` (nothing when it already does): children, profession list,
// title, and the skill bar is told.
void GmDeckSelectAgent(FrameId builder, AgentId agent);
// Rebuilds the builder's secondary-profession list for its agent.
void GmDeckProfessionList(FrameId builder);
// The agent the builder shows (0: none or not a builder).
AgentId GmDeckGetAgent(FrameId builder);

// What the builder reads of the character, mission and account clients; the product's by
// default, null restores them.
struct GmDeckCalls {
    AgentId (*controlled)();
    bool (*isActivatedHero)(AgentId agent);
    // The index among the activated heroes in their enumeration order; ~0u when not one.
    uint32_t (*heroIndex)(AgentId agent);
    uint32_t (*heroFlags)(AgentId agent); // the hero's pool record's flag word
    const char16_t* (*agentName)(AgentId agent); // coded; null when unknown
    uint32_t (*primary)(AgentId agent);
    uint32_t (*secondary)(AgentId agent);
    uint32_t (*secondaryBits)(AgentId agent);
    // The agent's unspent and total attribute points; false for an agent without them.
    bool (*attribPoints)(AgentId agent, uint32_t* avail, uint32_t* total);
    uint32_t (*map)(); // 0: an outpost
    bool (*chapter5)();
    bool (*sealedMission)();
    void (*fill)(AgentId agent, const GmDeckSealed& sealed, TArray<uint32_t>* out);
    void (*setSecondary)(AgentId agent, uint8_t profession);
    void (*showText)(uint32_t channel, const char16_t* codedText);
    uint32_t (*hotKey)(AgentId agent, uint32_t slot); // the skill, 0 when empty
};
void GmDeckTestSetCalls(const GmDeckCalls* calls);
const GmDeckCalls* GmDeckGetCalls();

// The hero command bar: one hero (or other agent linked to the player) with its portrait,
// effects, skill bar, health and energy, three AI-mode buttons and a target button that
// sets or clears the hero's target, or drops the bundle a linked agent carries.
// Game thread only.
#pragma once

#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliContext.h"

#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

int GmAgentCommanderFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmAgentCommanderAiModeProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmAgentCommanderTargetProc(const FrameMsgHdr* hdr, const void* param, void* result);

enum : int32_t {
    GM_COMMANDER_CHILD_MODE_FIRST = 0, // 0..2: the AI-mode buttons
    GM_COMMANDER_CHILD_PORTRAIT = 3,
    GM_COMMANDER_CHILD_EFFECTS = 4,
    GM_COMMANDER_CHILD_SKILLS = 5,
    GM_COMMANDER_CHILD_STATUS_LOWER = 6,
    GM_COMMANDER_CHILD_STATUS_UPPER = 7,
    GM_COMMANDER_CHILD_TARGET = 8,
    GM_COMMANDER_CHILD_EFFECTS_ROW = 9,
};

// Class messages: the bar's and the buttons' agent (the id as the pointer's value); an
// AI-mode button's mode likewise.
constexpr uint32_t GM_COMMANDER_MSG_SET_AGENT = 71;
constexpr uint32_t GM_COMMANDER_MSG_SET_MODE = 72;

enum : uint32_t {
    UI_MSG_COMMANDER_CLOSED = 0x10000181, // {agent}
    UI_MSG_COMMANDER_QUERY = 0x10000182,  // {agent}, result word: 1 when a bar shows it
    UI_MSG_COMMANDER_AGENT = 0x10000183,  // {agent}: a bar shows the agent now
    UI_MSG_CHAR_PROFESSION_LEVEL = 0x1000001E,
};

constexpr uint32_t GM_COMMANDER_TEXT_HERO_TITLE = 50497;
constexpr uint32_t GM_COMMANDER_TEXT_TITLE = 44155;
constexpr uint32_t GM_COMMANDER_TEXT_MODES[CHAR_AI_MODES] = {44156, 44157, 44158};
constexpr uint32_t GM_COMMANDER_TEXT_LINKED = 57912;
constexpr uint32_t GM_COMMANDER_TEXT_OUTPOST = 56288;
constexpr uint32_t GM_COMMANDER_TEXT_TARGETED = 56286;
constexpr uint32_t GM_COMMANDER_TEXT_OFFER = 56285;
constexpr uint32_t GM_COMMANDER_TEXT_NO_TARGET = 56287;
constexpr uint32_t GM_COMMANDER_TEXT_UNKNOWN = 704;
constexpr uint32_t GM_COMMANDER_MODE_ART = 265563;
constexpr uint32_t GM_COMMANDER_TARGET_ART = 265564;
constexpr uint32_t GM_COMMANDER_HIGHLIGHT_ART = 152636;
constexpr uint32_t GM_COMMANDER_SKILLS_STYLE_EXPLORABLE = 0x14100;
constexpr uint32_t GM_COMMANDER_SKILLS_STYLE_OUTPOST = 0x16100;

// The target button's image: disabled 2, a linked agent 3, else 1 with a target.
constexpr uint32_t GmCommanderTargetImage(bool enabled, bool linked, bool hasTarget) {
    return !enabled ? 2 : linked ? 3 : hasTarget ? 1 : 0;
}

// What the bar asks the rest of the client; the product's come from the character, item
// and mission clients, the agent views and the hero commanders. Null restores them.
struct GmAgentCommanderCalls {
    const HeroActivated* (*hero)(AgentId agent);
    uint32_t (*rosterIndex)(uint32_t hero); // ~0: no commander
    const char16_t* (*agentName)(AgentId agent);
    const char16_t* (*professions)(AgentId agent);
    bool (*validate)(AgentId agent);
    uint32_t (*agentType)(AgentId agent);
    uint32_t (*allegiance)(AgentId agent);
    AgentId (*playerTarget)();
    uint32_t (*mapKind)();
    AgentId (*linked)(AgentId agent);
    const char16_t* (*itemName)(AgentId linked);
    AgentId (*controlled)();
    void (*setMode)(AgentId agent, uint32_t mode);
    void (*setTarget)(AgentId agent, AgentId target);
    void (*linkedCommand)(AgentId agent);
    void (*controlledLinkCommand)();
};
void GmAgentCommanderTestSetCalls(const GmAgentCommanderCalls* calls);

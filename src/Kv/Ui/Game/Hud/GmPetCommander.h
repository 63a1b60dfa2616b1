// The pet command bar: one pet of the player or of a hero, its portrait, health, effects
// and three AI-mode buttons that send the pet's mode and attack target. The aggressive
// button locks the pet onto the player's target; while a target is locked the server's
// mode announcements are not shown. Game thread only.
#pragma once

#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliContext.h"

#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// Create parameter: the pet's agent id as the pointer's value.
int GmPetCommanderFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Create parameter: the AI mode as the pointer's value (below CHAR_AI_MODES).
int GmPetModeButtonProc(const FrameMsgHdr* hdr, const void* param, void* result);

enum : int32_t {
    GM_PET_CHILD_MODE_FIRST = 0, // 0..2: the mode buttons
    GM_PET_CHILD_PORTRAIT = 4,
    GM_PET_CHILD_EFFECTS = 5,
    GM_PET_CHILD_STATUS = 6,
    GM_PET_CHILD_EFFECTS_ROW = 7,
};

constexpr uint32_t GM_PET_MODE_AGGRESSIVE = 0;
// Each AI mode has an icon pair in the buttons' art.
constexpr uint32_t AI_MODE_ICONS = 3;
// The bar answers class message 71 with its pet.
constexpr uint32_t GM_PET_MSG_GET_PET = 71;
// What the buttons ask the bar (answered through the result word).
enum : uint32_t {
    GM_PET_NOTIFY_PET = 6,
    GM_PET_NOTIFY_MODE = 7, // data non-zero: 0 while a target is locked
    GM_PET_NOTIFY_LOCKED = 8,
    GM_PET_NOTIFY_LOCK = 9, // data: the target to lock (0 releases)
};
// A mode button's own message: choose its mode, as a left press does.
constexpr uint32_t GM_PET_BUTTON_MSG_CHOOSE = 71;

constexpr uint32_t GM_PET_TEXT_TITLE = 63271;
constexpr uint32_t GM_PET_TEXT_UNKNOWN = 704;
constexpr uint32_t GM_PET_TEXT_TARGETED = 56286;
constexpr uint32_t GM_PET_TEXT_OFFER = 56285;
constexpr uint32_t GM_PET_TEXT_NO_TARGET = 56287;
constexpr uint32_t GM_PET_TEXT_AGGRESSIVE = 58774;
constexpr uint32_t GM_PET_TEXT_MODES[CHAR_AI_MODES] = {GM_PET_TEXT_AGGRESSIVE, 58775, 58776};
constexpr uint32_t GM_PET_BUTTON_ART = 0x1045A5E;
constexpr uint32_t GM_PET_HIGHLIGHT_ART = 0x102573B;
constexpr uint32_t UI_MSG_PET_BAR_QUERY = 0x100001AC; // {pet}, result word: 1 when shown

// The image of a mode button: its pair, the odd one when it is the shown mode.
constexpr uint32_t GmPetModeImage(uint32_t mode, uint32_t shownMode) {
    return 2 * mode + (mode == shownMode ? 1 : 0);
}

// What the bar asks the rest of the client; the product's come from the character
// client and the agent views. Null restores them.
struct GmPetCommanderCalls {
    bool (*petData)(AgentId pet, PetRecord* out);
    const char16_t* (*agentName)(AgentId agent);
    bool (*validate)(AgentId agent);
    uint32_t (*agentType)(AgentId agent);
    uint32_t (*allegiance)(AgentId agent);
    AgentId (*playerTarget)();
    void (*setTarget)(AgentId pet, AgentId target);
    void (*setMode)(AgentId pet, uint32_t mode);
};
void GmPetCommanderTestSetCalls(const GmPetCommanderCalls* calls);

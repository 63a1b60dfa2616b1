// The quest-complete screen: a reward model plays one animation in the middle of the
// screen under its own light, a completion text and a rewards text fade in at opposite
// ends clear of the cinematic bars, both also go to the chat, and the frame goes once
// all of it is gone. Game thread only.
#pragma once

#include "Kv/Const/ConstChar.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : uint32_t {
    UI_MSG_QUEST_COMPLETE = 0x10000150,         // UiMsgQuestComplete
    UI_MSG_QUEST_COMPLETE_B = 0x10000151,       // UiMsgQuestComplete
    UI_MSG_QUEST_COMPLETE_MEDAL = 0x10000152,   // UiMsgQuestCompleteMedal
    UI_MSG_QUEST_COMPLETE_MISSION = 0x10000153, // UiMsgQuestCompleteMissionNonMedal
    UI_MSG_QUEST_COMPLETE_E = 0x10000154,       // UiMsgQuestComplete
};

constexpr uint32_t CHAR_MISSION_MEDALS = 4; // medals are 1..3; CHAR_MISSION_MEDAL_NONE is 0
constexpr uint32_t GM_QUEST_REWARD_SIMPLE = 4;
enum : uint32_t {
    COMPLETION_FLAG_PRIMARY = 1,
    COMPLETION_FLAG_SECONDARY = 2,
};

struct GmQuestReward {
    uint32_t kind; // a mission medal 1..3, or GM_QUEST_REWARD_SIMPLE
    uint32_t a, b, c;
    uint32_t more[4];
};
static_assert(sizeof(GmQuestReward) == 32);

struct UiMsgQuestComplete {
    const char16_t* text; // coded, may be null
    uint32_t rewardCount;
    const GmQuestReward* rewards;
};
struct UiMsgQuestCompleteMedal {
    const char16_t* text;
    uint32_t rewardCount;
    const GmQuestReward* rewards;
    uint32_t medal;
};
struct UiMsgQuestCompleteMissionNonMedal {
    const char16_t* text;
    uint32_t rewardCount;
    const GmQuestReward* rewards;
    uint32_t flagsHeld;
    uint32_t flagsGained;
};

enum : int32_t {
    GM_QUEST_COMPLETE_CHILD_TEXT = 0,
    GM_QUEST_COMPLETE_CHILD_REWARDS = 1,
};
constexpr float GM_QUEST_COMPLETE_HOLD = 7.0f, GM_QUEST_COMPLETE_FADE = 1.0f;
constexpr float GM_QUEST_COMPLETE_POLL = 1.0f;
constexpr uint32_t GM_QUEST_COMPLETE_CHANNEL = 10;

int GmQuestCompleteFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The model to play for a message, from its payload and the present mission; false when
// the payload names a case outside the tables (logged by the caller).
struct GmQuestModel {
    uint32_t file;
    uint32_t sequence;
};
bool GmQuestCompleteModelFor(uint32_t msg, const void* payload, uint32_t missionMode,
                             uint32_t world, GmQuestModel* model);

// What the screen asks of the rest of the client. Null restores the product's.
struct GmQuestCompleteCalls {
    uint32_t (*missionMode)();
    uint32_t (*world)(); // the present mission's world word (9 when there is no mission)
    // The first run of the sequence on the model: its length in seconds; false when the
    // model has none.
    bool (*sequenceSeconds)(HHandle model, uint32_t sequence, float* seconds);
};
void GmQuestCompleteTestSetCalls(const GmQuestCompleteCalls* calls);
// The frame's model file and sequence (0 when no model), and whether the light exists.
struct GmQuestCompleteTestState {
    uint32_t file, sequence;
    bool model, light;
};
GmQuestCompleteTestState GmQuestCompleteTestGet(FrameId frame);

// The quest-complete screen: a reward model plays one animation in the middle of the
// screen under its own light, a completion text and a rewards text fade in at opposite
// ends clear of the cinematic bars, both also go to the chat, and the frame goes once
// all of it is gone. Game thread only.
#pragma once

#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Const/ConstChar.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// The five notices and their records are the character client's (ChCliProgress.h).
enum : uint32_t {
    UI_MSG_QUEST_COMPLETE = UI_MSG_QUEST_NOTICE,          // UiMsgQuestComplete
    UI_MSG_QUEST_COMPLETE_B = UI_MSG_NOTICE_151,          // UiMsgQuestComplete
    UI_MSG_QUEST_COMPLETE_MEDAL = UI_MSG_RECORDS,         // UiMsgQuestCompleteMedal
    UI_MSG_QUEST_COMPLETE_MISSION = UI_MSG_NOTICE_153,    // UiMsgQuestCompleteMissionNonMedal
    UI_MSG_QUEST_COMPLETE_E = UI_MSG_LOCATION,            // UiMsgQuestComplete
};

constexpr uint32_t CHAR_MISSION_MEDALS = 4; // medals are 1..3; CHAR_MISSION_MEDAL_NONE is 0
constexpr uint32_t GM_QUEST_REWARD_SIMPLE = CHAR_CLI_REWARD_PLAIN;
enum : uint32_t {
    COMPLETION_FLAG_PRIMARY = 1,
    COMPLETION_FLAG_SECONDARY = 2,
};

// kind: a mission medal 1..3, or GM_QUEST_REWARD_SIMPLE.
using GmQuestReward = CharCliRecord8;
static_assert(sizeof(GmQuestReward) == 32);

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

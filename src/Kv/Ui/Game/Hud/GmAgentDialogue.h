// One line of speech by an agent in the head-up display's dialogue queues: a tooltip box
// with the speaker's portrait, name and words. It fades in once the queue lets it and its
// hold is known, stays for a time that grows with the line's length (at most four seconds
// while other lines wait), hands the line to the chat and fades out. A click removes it.
// Game thread only.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// The create parameter points at this record; holdMs 0 takes the hold from the decoded
// speech.
struct GmAgentDialogueCreate {
    AgentId agent;
    const char16_t* codedName;
    const char16_t* codedSpeech;
    uint32_t holdMs;
};
int GmAgentDialogueFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

enum : int32_t {
    GM_AGENT_DIALOGUE_CHILD_NAME = 0,
    GM_AGENT_DIALOGUE_CHILD_SPEECH = 1,
    GM_AGENT_DIALOGUE_CHILD_PORTRAIT = 2,
};
constexpr uint32_t GM_AGENT_DIALOGUE_TIMER = 0;
constexpr uint32_t GM_AGENT_DIALOGUE_SOUND = 175322;
// The longest stay while other lines wait.
constexpr float GM_AGENT_DIALOGUE_WAIT_HOLD = 4.0f;
// The chat channel the shown line goes to.
constexpr uint32_t GM_AGENT_DIALOGUE_CHANNEL = 11;
constexpr float GM_AGENT_DIALOGUE_PORTRAIT_SIDE = 70.0f;
// The frame style that puts the portrait on the right.
constexpr uint32_t GM_AGENT_DIALOGUE_STYLE_RIGHT = 0x1000;
// Result: the hold in seconds (float; 0 while unknown).
constexpr uint32_t GM_AGENT_DIALOGUE_MSG_GET_HOLD = 90;

// The effects bar: a row of small icons that shows what acts on an agent (every buff on
// it, grouped by the buff skill's type, plus a counter and a percentage icon), or, with
// style GM_EFFECT_STYLE_UPKEEP, the buffs the agent maintains on others. Icons pop in with
// an effect floater, show the time left, blink faster towards their end and can be
// clicked to select or call. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

using AgentId = uint32_t;
struct BuffTarget;
struct BuffSource;

constexpr uint32_t GM_EFFECT_STYLE_TAKE_SIZE = 0x1000; // takes the offered size; small floater
constexpr uint32_t GM_EFFECT_STYLE_UPKEEP = 0x2000;
constexpr uint32_t GM_EFFECT_STYLE_ICON_INPUT = 0x4000; // icons made with style 0x1300

// Child codes of the bar.
constexpr int32_t CTL_EFFECT_MISSION = 1;
constexpr int32_t CTL_EFFECT_COUNTER = 2;
constexpr int32_t CTL_EFFECT_PERCENT = 3;
constexpr int32_t CTL_EFFECT_SKILL_FIRST = 4;
constexpr int32_t CTL_EFFECT_SKILL_TERM = 0x1000004;
constexpr int32_t CTL_EFFECT_UPKEEP_FIRST = CTL_EFFECT_SKILL_TERM;
constexpr int32_t CTL_EFFECT_UPKEEP_TERM = 0x2000004;
// Buff ids from the server past this have no child code.
constexpr uint32_t GM_EFFECT_BUFF_IDS = 0x1000000;

// Sort groups (an icon's user data); GM_EFFECT_GROUP_UNSORTED until it is placed.
constexpr uint32_t GM_EFFECT_GROUP_UNSORTED = 14;

// Class messages.
constexpr uint32_t GM_EFFECT_MSG_SET_AGENT = 71; // the bar: the agent id as the parameter
constexpr uint32_t GM_EFFECT_MSG_ICON_SIZE = 72; // the bar: const float*, the largest icon size
constexpr uint32_t GM_EFFECT_ICON_MSG_ACTIVATE = 71;
constexpr uint32_t GM_EFFECT_ICON_MSG_EDGES = 72;    // the edge bits as the parameter
constexpr uint32_t GM_EFFECT_ICON_MSG_ADD_BUFF = 73; // const BuffTarget*
constexpr uint32_t GM_EFFECT_NOTIFY_SORT = 6;
constexpr uint32_t GM_EFFECT_NOTIFY_DESTROY = 7;

// The character client's buff and agent-value messages the bar and its icons read.
constexpr uint32_t UI_MSG_EFFECT_COUNTER = 0x10000046; // {agent, value}
constexpr uint32_t UI_MSG_EFFECT_PERCENT = 0x10000047; // {agent, morale}
constexpr uint32_t GM_EFFECT_PREF_NO_TIPS = 51;

// Children of the icons.
constexpr int32_t GM_EFFECT_SKILL_CHILD_IMAGE = 0;
constexpr int32_t GM_EFFECT_SKILL_CHILD_FLOATER = 1;
constexpr int32_t GM_EFFECT_OTHER_CHILD_FLOATER = 0;
constexpr int32_t GM_EFFECT_OTHER_CHILD_IMAGE = 1;
constexpr int32_t GM_EFFECT_OTHER_CHILD_TEXT = 2;
constexpr int32_t GM_EFFECT_MISSION_CHILD_BAR = 2;
constexpr int32_t GM_EFFECT_MISSION_CHILD_TEXT = 3;

// Skill-image messages the buff icons send.
constexpr uint32_t GM_EFFECT_IMAGE_MSG_TIMER = 78; // float[2]*: seconds to run, longest
constexpr uint32_t GM_EFFECT_IMAGE_MSG_SKILL = 88;

constexpr float GM_EFFECT_BLINK_OPACITY = 0.25f;

int GmEffectFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmEffectSkillIconProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmEffectUpkeepIconProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmEffectCounterIconProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmEffectPercentIconProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmEffectMissionIconProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The sort group of an icon's code (for buffs: of the skill's type); logs a skill type
// without a group and gives GM_EFFECT_GROUP_UNSORTED.
uint32_t GmEffectGetGroup(int32_t code);
// Seconds before the end at which a buff of x seconds starts to blink, and the next
// blink interval at a blink time within a buff of `duration` seconds.
float GmEffectBlinkStart(float seconds);
float GmEffectBlinkInterval(float duration, float blinkTime);
// Where the current mission stands for its medal icon.
enum GmEffectMedalState : uint32_t {
    GM_EFFECT_MEDAL_NONE,     // no mission, or one that cannot be completed
    GM_EFFECT_MEDAL_OPEN,     // not complete yet
    GM_EFFECT_MEDAL_MEDALS,   // not complete yet; completed by medals
    GM_EFFECT_MEDAL_COMPLETE, // complete
};
GmEffectMedalState GmEffectGetMissionMedalState(uint32_t mission);
// The image index of the mission icon: 1 in the good state.
bool GmEffectMissionIsGood(uint32_t mission, GmEffectMedalState state, uint32_t counterFlag);
// The tooltip flags of the bar's edge bits.
void GmEffectTipFlags(uint32_t edges, uint32_t* first, uint32_t* second);
// The percentage icon's text: the value minus 100 as "%+i%%".
void GmEffectFormatPercent(uint32_t value, char16_t* text, uint32_t chars);

// What the bar asks of the character client, the agent views and the chat window; the
// product's by default, null restores them.
struct GmEffectCalls {
    const BuffTarget* (*enumEffects)(AgentId agent, uint32_t* index);
    const BuffSource* (*enumMaintained)(AgentId agent, uint32_t* index);
    uint32_t (*counter)(AgentId agent);
    uint32_t (*percent)(AgentId agent); // 100 neutral
    AgentId (*controlled)();
    bool (*validate)(AgentId agent);
    void (*setTarget)(AgentId agent);
    bool (*isCallKeyDown)();
    void (*sendAgentCall)(uint8_t kind, AgentId agent);
    void (*sendCallEffect)(AgentId agent, uint32_t skill);
    void (*sendCallBuff)(AgentId agent, uint32_t buffId);
    void (*sendDropBuff)(uint32_t buffId);
    void (*addRecentSkill)(uint32_t skill);
    uint32_t (*nowMs)();
    uint32_t (*mission)(); // the current mission, CONST_MISSIONS for none
    uint32_t (*missionCompletion)(uint32_t mission); // 3: both completion bits
    uint32_t (*missionCounterFlag)();
    uint32_t (*missionCounter)();
};
void GmEffectTestSetCalls(const GmEffectCalls* calls);

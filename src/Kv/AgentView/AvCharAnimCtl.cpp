// Which character animation a character view plays, and the view's triggers.
#include "Kv/AgentView/AvChar.h"

#include "Base/Rtl/Err.h"

using IAgentView::ActionChar;
using IAgentView::CChar;
using IAgentView::CTrigger;

void CChar::PlayAnimation(uint32_t animation) {
    (void)animation;
}

void CChar::PlayAnimationTimed(uint32_t animation, float duration) {
    (void)animation;
    (void)duration;
}

void CChar::SetAnimation(uint32_t animation, uint32_t sequenceId, int32_t sequenceIndex,
                         float duration) {
    (void)animation;
    (void)sequenceId;
    (void)sequenceIndex;
    (void)duration;
}

void CChar::StartSequence(uint32_t sequenceId, int32_t sequenceIndex, float duration) {
    (void)sequenceId;
    (void)sequenceIndex;
    (void)duration;
}

void CChar::ApplySequence() {}

uint32_t CChar::ChooseMoveAnimation() {
    return CHAR_ANIM_NONE;
}

uint32_t CChar::ChooseIdleAnimation() {
    return 2;
}

uint32_t CChar::ChooseBaseAnimation() {
    return 2;
}

CTrigger* CChar::AddTrigger(float delay, uint32_t code, uint32_t value1, uint32_t value2) {
    (void)delay;
    (void)code;
    (void)value1;
    (void)value2;
    return nullptr;
}

CTrigger* CChar::FindTrigger(uint32_t code) {
    (void)code;
    return nullptr;
}

CTrigger* CChar::FindPendingTrigger(uint32_t code) {
    (void)code;
    return nullptr;
}

void CChar::CancelTriggers(uint32_t code) {
    (void)code;
}

void CChar::CancelFirstTrigger(uint32_t code) {
    (void)code;
}

void CChar::FlushTriggers() {}

void CChar::OnSequenceEvent(const void* event) {
    (void)event;
}

void CChar::OnAnimationEnd(uint32_t animation) {
    (void)animation;
}

void CChar::EnterCombat() {}

void CChar::LeaveCombat(bool keepTrigger) {
    (void)keepTrigger;
}

void CChar::StartAttackTiming(uint32_t animation, uint32_t sequenceId, int32_t sequenceIndex,
                              bool critical, float interval, uint32_t streakMain,
                              uint32_t streakOff, float* length, float* hitTime,
                              uint8_t* attackFlags) {
    (void)animation;
    (void)sequenceId;
    (void)sequenceIndex;
    (void)critical;
    (void)streakMain;
    (void)streakOff;
    (void)attackFlags;
    *length = interval;
    *hitTime = interval * 0.5f;
}

void CChar::PlayHitReaction(AgentId attacker, AgentId victim, uint32_t flags, uint32_t streak) {
    (void)attacker;
    (void)victim;
    (void)flags;
    (void)streak;
}

void CChar::SpawnHitSpark(AgentId otherAgent, uint32_t kind) {
    (void)otherAgent;
    (void)kind;
}

bool CChar::PlayExplicitSequence(uint32_t sequenceId, bool looped, uint32_t alternative) {
    (void)sequenceId;
    (void)looped;
    (void)alternative;
    return false;
}

void CChar::EndExplicitSequence() {}

void CChar::SetAttackSpeed(float interval, float modifier) {
    m_attackInterval = interval;
    m_attackModifier = modifier;
}

void CChar::ScheduleIdleVariation() {}

void CChar::PlayIdleVariation() {}

void CChar::StartSeatedPose() {}

void CChar::Footstep(uint32_t foot) {
    (void)foot;
}

void CChar::StartWeaponStreaks(uint32_t streakClass, float time) {
    (void)streakClass;
    (void)time;
}

void CChar::PlayAttack(ActionChar* action) {
    ReleaseAction(action);
}

void CChar::PlaySkillAttack(ActionChar* action) {
    ReleaseAction(action);
}

void CChar::PlaySkillActivation(ActionChar* action) {
    ReleaseAction(action);
}

void CChar::PreloadSkillModels(uint32_t skill) {
    (void)skill;
}

void CChar::SpawnSkillGhosts(uint32_t skill, float activationTime) {
    (void)skill;
    (void)activationTime;
}

void CChar::PlayKnockDown(float time) {
    (void)time;
}

void CChar::ChangeDeadStatus(uint32_t status) {
    (void)status;
}

void CChar::StartDeath() {}

void CChar::PlayPostureChange(uint32_t oldStatus, uint32_t newStatus) {
    (void)oldStatus;
    (void)newStatus;
}

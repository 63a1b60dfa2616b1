#include "Kv/AgentView/AvApi.h"

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

namespace {

constexpr uint32_t AV_UI_MSG_CHAR_REMOVED = 0x10000008;

struct AvStandIn {
    TArray<AvTestCall> calls{16};
    TArray<AvUpdateProc> afterUpdate{4};
    bool suspended = false;
    uint32_t manualTarget = 0;
};

AvStandIn& IAvState() {
    static AvStandIn state;
    return state;
}

} // namespace

void AvCreateChar(uint32_t agent) {
    IAvState().calls.Add({AV_TEST_CREATE_CHAR, agent, 0, 0});
}

void AvCreatePlayerChar(uint32_t agent, uint32_t playerId) {
    IAvState().calls.Add({AV_TEST_CREATE_PLAYER_CHAR, agent, playerId, 0});
}

void AvCharEffect8(uint32_t agent, uint32_t allegiance) {
    IAvState().calls.Add({AV_TEST_CHAR_EFFECT8, agent, allegiance, 0});
}

bool AvIsSuspended() {
    return IAvState().suspended;
}

void AvRemoveChar(uint32_t agent) {
    IAvState().calls.Add({AV_TEST_REMOVE_CHAR, agent, 0, 0});
    const uint32_t payload = agent;
    FrameBroadcast(AV_UI_MSG_CHAR_REMOVED, &payload, nullptr);
}

void AvResetCharData(uint32_t agent) {
    IAvState().calls.Add({AV_TEST_RESET_CHAR_DATA, agent, 0, 0});
}

void AvCharShowGain(uint32_t agent, uint32_t delta) {
    IAvState().calls.Add({AV_TEST_SHOW_GAIN, agent, delta, 0});
}

void AvCharShowGainKind(uint32_t agent, uint32_t kind, uint32_t delta) {
    IAvState().calls.Add({AV_TEST_SHOW_GAIN_KIND, agent, kind, delta});
}

uint32_t AvGetManualTarget() {
    return IAvState().manualTarget;
}

void AvSetTarget(uint32_t agent) {
    IAvState().calls.Add({AV_TEST_SET_TARGET, agent, 0, 0});
    IAvState().manualTarget = agent;
}

void AvSetFocusAgent(uint32_t agent) {
    IAvState().calls.Add({AV_TEST_SET_FOCUS_AGENT, agent, 0, 0});
}

void AvSetFocusMarker(uint32_t markerId) {
    IAvState().calls.Add({AV_TEST_SET_FOCUS_MARKER, 0, markerId, 0});
}

void AvRunAfterUpdate(AvUpdateProc proc) {
    IAvState().afterUpdate.Add(proc);
}

void AvTestReset() {
    IAvState().calls.Clear();
    IAvState().afterUpdate.Clear();
    IAvState().suspended = false;
    IAvState().manualTarget = 0;
}

void AvTestSetManualTarget(uint32_t agent) {
    IAvState().manualTarget = agent;
}

void AvTestSetSuspended(bool suspended) {
    IAvState().suspended = suspended;
}

uint32_t AvTestCallCount() {
    return IAvState().calls.Count();
}

AvTestCall AvTestCallGet(uint32_t index) {
    return IAvState().calls[index];
}

void AvTestRunUpdateEnd() {
    TArray<AvUpdateProc> procs(4);
    procs.Add(IAvState().afterUpdate.Ptr(), IAvState().afterUpdate.Count());
    IAvState().afterUpdate.Shrink(0);
    for (AvUpdateProc proc : procs)
        proc();
}

uint32_t AvTestPendingUpdateProcs() {
    return IAvState().afterUpdate.Count();
}

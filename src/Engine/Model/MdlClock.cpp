// The model clock, the periodic model work of a frame and the nested detail and
// impostor switches.
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlKeys.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlMtlSet.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlTex.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Prop.h"

namespace {

// Unsigned so that the clock and the sums wrap without overflow; read back as signed.
uint32_t s_mdlClock = 0;
uint32_t s_mdlSweepElapsed = 0;
int32_t s_mdlFullDetail = 0;
int32_t s_mdlImpostorsOff = 0;
void (*s_mdlPreloadHook)() = ModelPreloadTick;
void (*s_mdlMtlClockHook)(int32_t elapsed) = IMdlTexAdvanceMtlClock;

} // namespace

void ModelTick(float seconds) {
    ASSERT(PropIsInteractive());
    // Impostor housekeeping sees the clock before this tick.
    MdlImpostorTick(int32_t(s_mdlClock));
    int32_t elapsed = MdlSecondsToTicks(seconds);
    s_mdlClock += uint32_t(elapsed);
    if (s_mdlPreloadHook)
        s_mdlPreloadHook();
    s_mdlSweepElapsed += uint32_t(elapsed);
    if (s_mdlSweepElapsed >= MODEL_SWEEP_TICKS) {
        s_mdlSweepElapsed = 0;
        ModelSweepUnused();
    }
    if (s_mdlMtlClockHook)
        s_mdlMtlClockHook(elapsed);
}

int32_t ModelClockNow() {
    return int32_t(s_mdlClock);
}

int32_t ModelClockSince(int32_t then) {
    return int32_t(s_mdlClock - uint32_t(then));
}

void IMdlClockSetHooks(void (*preload)(), void (*mtlClock)(int32_t elapsed)) {
    // Without one given, the preload queue runs.
    s_mdlPreloadHook = preload ? preload : ModelPreloadTick;
    // Without one given, the material sets keep their clock.
    s_mdlMtlClockHook = mtlClock ? mtlClock : IMdlTexAdvanceMtlClock;
}

void ModelForceFullDetail(bool force) {
    s_mdlFullDetail += force ? 1 : -1;
}

int32_t ModelDisableImpostors(bool disable) {
    int32_t step = disable ? 1 : -1;
    s_mdlImpostorsOff += step;
    return step;
}

int32_t ModelGetFullDetailCount() {
    return s_mdlFullDetail;
}

int32_t ModelGetImpostorsDisabledCount() {
    return s_mdlImpostorsOff;
}

namespace {
bool s_mdlDevSwitch = false;
} // namespace

void ModelDevToggle() {
    s_mdlDevSwitch = !s_mdlDevSwitch;
}

bool ModelDevGetSwitch() {
    return s_mdlDevSwitch;
}

void IMdlClockResetSwitches() {
    s_mdlFullDetail = 0;
    s_mdlImpostorsOff = 0;
}

ModelSwitchState ModelSwitchesGet() {
    ModelSwitchState state{};
    state.forceFullDetail = s_mdlFullDetail;
    state.disableImpostors = s_mdlImpostorsOff;
    state.forceTextures = IMdlTexForcedTextures();
    state.materialMode = ModelGetMaterialMode() != 0;
    state.materialModeCalls = IMdlMtlModeCalls();
    return state;
}

void ModelSwitchesReset() {
    IMdlClockResetSwitches();
    IMdlTexResetForced();
    IMdlMtlResetMode();
}

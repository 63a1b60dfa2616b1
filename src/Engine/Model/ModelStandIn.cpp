#include "Engine/Model/MdlModel.h"

namespace {

ModelStandInState s_modelStandIn;

} // namespace

void ModelForceTextures(bool force) {
    s_modelStandIn.forceTextures += force ? 1 : -1;
}

void ModelSetMaterialMode(bool alternate) {
    s_modelStandIn.materialMode = alternate;
    ++s_modelStandIn.materialModeCalls;
}

const ModelStandInState& ModelStandInGet() {
    // The detail and impostor counts are the real switches'.
    s_modelStandIn.forceFullDetail = ModelGetFullDetailCount();
    s_modelStandIn.disableImpostors = ModelGetImpostorsDisabledCount();
    return s_modelStandIn;
}

void ModelStandInReset() {
    s_modelStandIn = {};
    IMdlClockResetSwitches();
}

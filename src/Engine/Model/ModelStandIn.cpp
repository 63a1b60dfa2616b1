#include "Engine/Model/MdlModel.h"

namespace {

ModelStandInState s_modelStandIn;

} // namespace

void ModelForceTextures(bool force) {
    s_modelStandIn.forceTextures += force ? 1 : -1;
}

void ModelSetMaterialMode(bool alternate) {
    // Sets in use keep their materials until rebuilt; unheld ones would come back stale.
    if (alternate != s_modelStandIn.materialMode)
        IMdlTexFreeUnusedMtlSets();
    s_modelStandIn.materialMode = alternate;
    ++s_modelStandIn.materialModeCalls;
}

uint32_t ModelGetMaterialMode() {
    return s_modelStandIn.materialMode ? 1 : 0;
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

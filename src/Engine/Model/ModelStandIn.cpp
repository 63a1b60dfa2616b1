#include "Engine/Model/Model.h"

namespace {

ModelStandInState s_modelStandIn;

} // namespace

void ModelForceFullDetail(bool force) {
    s_modelStandIn.forceFullDetail += force ? 1 : -1;
}

void ModelDisableImpostors(bool disable) {
    s_modelStandIn.disableImpostors += disable ? 1 : -1;
}

void ModelForceTextures(bool force) {
    s_modelStandIn.forceTextures += force ? 1 : -1;
}

void ModelSetMaterialMode(bool alternate) {
    s_modelStandIn.materialMode = alternate;
    ++s_modelStandIn.materialModeCalls;
}

const ModelStandInState& ModelStandInGet() {
    return s_modelStandIn;
}

void ModelStandInReset() {
    s_modelStandIn = {};
}

#include "Engine/Model/Model.h"

#include "Base/Rtl/Log.h"

namespace {

ModelStandInState s_modelStandIn;

} // namespace

void ModelSetKeepCache(bool keep) {
    s_modelStandIn.keepCache = keep;
}

void ModelForceFullDetail(bool force) {
    s_modelStandIn.forceFullDetail += force ? 1 : -1;
}

void ModelDisableImpostors(bool disable) {
    s_modelStandIn.disableImpostors += disable ? 1 : -1;
}

void ModelSetMaterialMode(bool alternate) {
    s_modelStandIn.materialMode = alternate;
    ++s_modelStandIn.materialModeCalls;
}

void ModelShutdown() {
    ++s_modelStandIn.shutdowns;
    s_modelStandIn.keepCache = false;
    LogMsg(LOG_DEBUG, "Model: shut down");
}

const ModelStandInState& ModelStandInGet() {
    return s_modelStandIn;
}

void ModelStandInReset() {
    s_modelStandIn = {};
}

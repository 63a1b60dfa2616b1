// The model builder's switches as the client shell uses them. Until the model code
// comes this is a stand-in that keeps what it is told, so that start-up and the close
// handler can be read back.
#pragma once

#include <cstdint>

// While set, idle model data stays cached when its last model is released.
void ModelSetKeepCache(bool keep);
// Nested switches: each true call needs its false call.
void ModelForceFullDetail(bool force);
void ModelDisableImpostors(bool disable);
// The alternate-material flag used when model materials are built (a map's material
// level of 3 or more turns it on while the map is loaded).
void ModelSetMaterialMode(bool alternate);
// Frees the idle list and the model textures.
void ModelShutdown();

struct ModelStandInState {
    bool keepCache;
    int32_t forceFullDetail; // nesting counts
    int32_t disableImpostors;
    uint32_t shutdowns;
    bool materialMode;
    uint32_t materialModeCalls;
};
const ModelStandInState& ModelStandInGet();
void ModelStandInReset();

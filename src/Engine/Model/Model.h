// The model builder's switches as the client shell uses them. The detail, impostor and
// material switches are still a stand-in that keeps what it is told, so that start-up
// and the map can be read back.
#pragma once

#include <cstdint>

// While set, released model files wait for the sweep even when the last model goes;
// while clear they are freed with the last model.
void ModelSetKeepUnused(uint32_t keep);
uint32_t ModelGetKeepUnused();
// Nested switches: each true call needs its false call.
void ModelForceFullDetail(bool force);
void ModelDisableImpostors(bool disable);
// The alternate-material flag used when model materials are built (a map's material
// level of 3 or more turns it on while the map is loaded).
void ModelSetMaterialMode(bool alternate);
// Frees the released model files and the unused material sets.
void ModelShutdown();

struct ModelStandInState {
    int32_t forceFullDetail; // nesting counts
    int32_t disableImpostors;
    bool materialMode;
    uint32_t materialModeCalls;
};
const ModelStandInState& ModelStandInGet();
void ModelStandInReset();

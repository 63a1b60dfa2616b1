// Composites as the client shell uses them. Until their code comes this is a stand-in
// that keeps what it is told, so that the shell's start and close can be read back.
#pragma once

#include <cstdint>

// The composite data lives in this archive file.
constexpr uint32_t COMPOSITE_FILE_ID = 13290;

void CompositeInitialize();
void CompositeShutdown();

struct AgentStandInState {
    bool compositeUp;
    uint32_t compositeInits;
    uint32_t compositeShutdowns;
};
const AgentStandInState& AgentStandInGet();
void AgentStandInReset();

// Named material shader constants: every distinct (case-sensitive) name gets a
// process-wide id from 0 and the number of four-float registers it spans. Game thread.
#pragma once

#include <cstdint>

// The id of the name; a name met before keeps its id, and the smaller register count
// when the two differ (logged).
uint32_t GrMatConstRegister(const char* name, uint32_t registers);
uint32_t GrMatConstGetId(const char* name);
// The name of an id, or "" for an id never handed out.
const char* GrMatConstGetName(uint32_t id);
// The register count of an id, or 0 for an id never handed out.
uint32_t GrMatConstGetRegisters(uint32_t id);

// Re-bloating of downloaded model and animation files.
#pragma once

#include <cstdint>

// An expansion that goes on over several calls; null when none.
struct MdlBloatState;

// False on failure. With a state slot the work may be split over calls: the caller
// calls again while *state is not null. Until the model code brings its expansion,
// every file is kept as it came and the slot stays null.
bool MdlBloatFile(uint32_t fileId, uint32_t bytes, const void* data, MdlBloatState** state);

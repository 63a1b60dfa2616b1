// Unpredictable bytes from the operating system's generator.
#pragma once

#include <cstdint>

// Fills the buffer; false when the system could not (the buffer is then unchanged
// or partly filled, and callers must not rely on it alone).
bool OsRandomFill(void* buffer, uint32_t bytes);

// The random pool: unpredictable bytes for the network layer (key-exchange values,
// encryption seeds). One pool per process; any thread.
#pragma once

#include <cstdint>

// Mixes the buffer's bytes into the pool, then replaces them with unpredictable
// bytes; the buffer need not be initialised. bytes >= 1.
void GmRandomGetBytes(void* buffer, uint32_t bytes);
void GmRandomGetWord(void* buffer);

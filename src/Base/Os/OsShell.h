// The Windows shell's "open" verb for web addresses.
#pragma once

#include <cstdint>

// The shell's result as it stands (above 32 means it started something). The host
// build has no shell and answers 0.
intptr_t OsShellOpen(const char16_t* url);

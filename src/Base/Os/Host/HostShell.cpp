// Host build: no shell to open anything with.
#include "Base/Os/OsShell.h"

intptr_t OsShellOpen(const char16_t*) {
    return 0;
}

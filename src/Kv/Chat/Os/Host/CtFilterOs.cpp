#include "Kv/Chat/CtFilter.h"

// The host build has no file layer: the player's word list is never there.
void IChatFilterUserPath(const char16_t*, char16_t* path, uint32_t chars) {
    if (chars)
        path[0] = 0;
}

bool IChatFilterFileSize(const char16_t*, uint64_t*) {
    return false;
}

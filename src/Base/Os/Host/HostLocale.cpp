// Host build: no user locale to ask, so English.
#include "Base/Os/OsSys.h"

uint32_t OsGetUserLanguage() {
    return 0;
}

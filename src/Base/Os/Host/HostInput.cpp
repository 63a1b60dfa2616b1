// The host build has no keyboard layout: no key gives a character.
#include "Base/Os/OsInput.h"

char16_t OsInputKeyToChar(uint32_t) {
    return 0;
}

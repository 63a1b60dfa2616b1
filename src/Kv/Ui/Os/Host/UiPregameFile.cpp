#include "Kv/Ui/UiPregame.h"

// The host build has no archive.
bool IUiPregameFilePresent(uint32_t) {
    return false;
}

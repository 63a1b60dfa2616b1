#include "Kv/Ui/UiScreen.h"

// The host build has no file layer: no folder, no name.
bool UiScreenGetFileName(uint32_t, char16_t*) {
    return false;
}

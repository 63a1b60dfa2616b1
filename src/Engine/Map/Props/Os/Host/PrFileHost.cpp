// Without the file layer no archive holds anything to miss.
#include "Engine/Map/Props/PrInt.h"

uint32_t IPropsMissingArchiveFile(const char16_t*) {
    return 0;
}

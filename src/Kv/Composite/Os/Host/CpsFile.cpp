#include "Kv/Composite/CpsInt.h"

// The host build has no archive.
bool ICompositeFileResident(uint32_t) {
    return false;
}

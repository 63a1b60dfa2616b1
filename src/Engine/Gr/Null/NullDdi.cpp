// The back end that refuses everything: no device can be created on it, so the
// interface choice passes over it.
#include "Engine/Gr/GrDdi.h"

uint32_t NullDdiExecute(uint32_t, uint32_t, void*) {
    return DDI_RESULT_UNSUPPORTED;
}

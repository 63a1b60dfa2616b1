#include "Engine/Model/MdlBloat.h"

bool MdlBloatFile(uint32_t fileId, uint32_t bytes, const void* data, MdlBloatState** state) {
    (void)fileId;
    (void)bytes;
    (void)data;
    if (state)
        *state = nullptr;
    return true;
}

#include "Engine/Map/MapBloat.h"

bool MapBloat(uint32_t fileId, uint32_t bytes, const void* data, TArray<uint8_t>* output,
              MapProgressProc progress, void* user) {
    (void)fileId;
    (void)bytes;
    (void)data;
    (void)output;
    (void)progress;
    (void)user;
    return true;
}

bool MapBloatTerrainTexture(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    (void)bytes;
    (void)data;
    if (output)
        output->Shrink(0);
    return true;
}

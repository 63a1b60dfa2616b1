#include "Kv/Composite/CpsUiImpostor.h"

// The host build has no files to load pictures from.
void CompositeUiImpostorLoad(const char16_t*, HGrTexture* main, uint32_t, HGrTexture* second,
                             uint32_t) {
    if (main)
        *main = nullptr;
    if (second)
        *second = nullptr;
}

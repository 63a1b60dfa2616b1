#include "Kv/Ui/Game/Style/GmHairStyle.h"

namespace {

constexpr uint32_t HAIR_STYLE_SCALE_NEUTRAL = 8;

} // namespace

uint32_t GmHairStyleWrap(uint32_t value, uint32_t highest) {
    if (value <= highest)
        return value;
    return uint64_t(value) == uint64_t(highest) + 1 ? 0 : highest;
}

uint32_t GmHairStyleScaleToHeight(uint32_t scale) {
    return (scale - HAIR_STYLE_SCALE_NEUTRAL) & GM_HAIR_STYLE_SCALE_MAX;
}

uint32_t GmHairStyleHeightToScale(uint32_t height) {
    return (height - HAIR_STYLE_SCALE_NEUTRAL) & GM_HAIR_STYLE_SCALE_MAX;
}

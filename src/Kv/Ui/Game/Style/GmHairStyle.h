// The stylist's rules: how a chosen index keeps within a part's highest index, and how
// the scale slider maps to the appearance's height field.
#pragma once

#include <cstdint>

constexpr uint32_t GM_HAIR_STYLE_SCALE_MAX = 15;

// A part set to v with highest index m: m + 1 wraps to 0, anything larger (a step below 0
// included) stays at m.
uint32_t GmHairStyleWrap(uint32_t value, uint32_t highest);
// Slider value s (0..15) to height field and back: both (x - 8) mod 16, so 8 is neutral.
uint32_t GmHairStyleScaleToHeight(uint32_t scale);
uint32_t GmHairStyleHeightToScale(uint32_t height);

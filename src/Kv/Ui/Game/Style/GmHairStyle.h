// The stylist's rules: how a chosen index keeps within a part's highest index, how the
// scale slider maps to the appearance's height field, the highest index of every part for
// a profession and sex, the appearance word a choice makes and the hair style the
// hair-colour icons show.
#pragma once

#include <cstdint>

constexpr uint32_t GM_HAIR_STYLE_SCALE_MAX = 15;
// Field values a word holds: hair style 6 bits, face and colours 5 bits.
constexpr uint32_t GM_HAIR_STYLE_HAIR_VALUES = 64;
constexpr uint32_t GM_HAIR_STYLE_VALUES = 32;

// A part set to v with highest index m: m + 1 wraps to 0, anything larger (a step below 0
// included) stays at m.
uint32_t GmHairStyleWrap(uint32_t value, uint32_t highest);
// Slider value s (0..15) to height field and back: both (x - 8) mod 16, so 8 is neutral.
uint32_t GmHairStyleScaleToHeight(uint32_t scale);
uint32_t GmHairStyleHeightToScale(uint32_t height);

struct GmHairStyleHighest {
    uint32_t face, hairColor, hairStyle, skinColor, scale;
};
// The highest index of every part for the profession (1..10) and sex. A profession the
// tables lack (server data) gives false and 0 everywhere but the scale.
bool GmHairStyleGetHighest(uint32_t profession, uint32_t sex, GmHairStyleHighest* highest);
// The choices of an appearance part (0 face, 1 hair colour, 2 hair style, 7 skin colour)
// over the three chapters; 0 for a profession the tables lack.
uint32_t GmHairStyleChoiceSum(uint32_t part, uint32_t profession, uint32_t sex);

// The word the choices make from the current one: hair style when below 64, hair colour,
// skin colour and face when below 32, the height when the scale is at most 15; the sex
// inverted with the sex change.
uint32_t GmHairStyleCompose(uint32_t current, uint32_t hairStyle, uint32_t hairColor,
                            uint32_t skinColor, uint32_t face, uint32_t scale, bool sexChange);
// The word with one part set to value (ignored when the field cannot hold it).
uint32_t GmHairStyleSetPart(uint32_t word, uint32_t part, uint32_t value);
// Some hair styles hide the hair colour: the hair-colour icons show a substitute.
uint32_t GmHairStyleRemapHair(uint32_t word);

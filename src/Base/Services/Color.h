// Colour routines (RGB averages, HSL and RGB in 0..1) and the conversion chain that
// brings stored data of an older layout version up to the current one, one version
// step per converter.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// One version step: fills `output` (emptied before the call) from the input; false
// when the input cannot be converted.
using ConvertProc = bool (*)(uint32_t bytes, const void* data, void* param,
                             TArray<uint8_t>* output);

// Runs converters[first] .. converters[end - 1], each on the previous one's output,
// stopping at a null entry or a failed step. Gives the index where it stopped (end
// when every step ran); the last successful output (or the input when none ran) is
// left in `out`.
uint32_t ConvertChainRun(uint32_t bytes, const void* data, uint32_t first, uint32_t end,
                         const ConvertProc* converters, void* param, TArray<uint8_t>* out);

// Per byte position, the average over `count` (at least 1) RGB triples, rounded up.
void ColorAverageRgb(uint32_t count, const uint8_t* triples, uint8_t out[3]);
// Mixes `count` (at least 1) RGB triples as paints do: per channel 255 minus the integer
// average of (255 - channel), so a darker colour pulls the mix down.
void ColorMixSubtractive(uint32_t count, const uint8_t* triples, uint8_t out[3]);
void ColorHslToRgb(float h, float s, float l, float* r, float* g, float* b);
void ColorRgbToHsl(float r, float g, float b, float* h, float* s, float* l);

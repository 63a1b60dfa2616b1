/*
 * Converts colours between RGB and HSL, averages RGB triples, and runs a chain of layout
 * converters over a block of data. The colour functions are pure arithmetic on their arguments.
 * The chain passes data between the caller's array and one temporary, and ends with the result in
 * the caller's array.
 */
#include "Base/Services/Color.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"


namespace {

// Single-precision values of these constants, not exact thirds: stored colours
// depend on them.
constexpr float COLOR_ONE_THIRD = 0.333333f;
constexpr float COLOR_TWO_THIRDS = 0.666666f;

float IColorHue(float p, float q, float t) {
    if (t < 0.0f)
        t += 1.0f;
    else if (t > 1.0f)
        t -= 1.0f;
    float v;
    if (6.0f * t < 1.0f)
        v = p + (q - p) * 6.0f * t;
    else if (2.0f * t < 1.0f)
        v = q;
    else if (3.0f * t < 2.0f)
        v = p + (q - p) * (COLOR_TWO_THIRDS - t) * 6.0f;
    else
        v = p;
    // The clamp absorbs the shortened thirds: with t just under 2/3, COLOR_TWO_THIRDS - t can be
    // slightly negative, which takes v below p, and so below 0 when p is 0.
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

uint32_t ConvertChainRun(uint32_t bytes, const void* data, uint32_t first, uint32_t end,
                         const ConvertProc* converters, void* param, TArray<uint8_t>* out) {
    ASSERT(out);
    ASSERT(data || !bytes);
    TArray<uint8_t> temp;
    TArray<uint8_t>* buffers[2] = {out, &temp};
    const TArray<uint8_t>* last = nullptr; // null: the input itself
    uint32_t step = first;
    // The buffer to write next. It flips only after a successful step, so a failing step spoils
    // the spare buffer and leaves the last good output whole.
    uint32_t which = 0;
    for (; step < end; ++step) {
        if (!converters[step])
            break;
        TArray<uint8_t>* output = buffers[which];
        output->Shrink(0);
        const uint8_t* inData = last ? last->Ptr() : static_cast<const uint8_t*>(data);
        uint32_t inBytes = last ? last->Count() : bytes;
        if (!converters[step](inBytes, inData, param, output))
            break;
        last = output;
        which ^= 1;
    }
    if (!last) {
        out->Shrink(0);
        out->Add(static_cast<const uint8_t*>(data), bytes);
    } else if (last != out) {
        out->Shrink(0);
        out->Add(last->Ptr(), last->Count());
    }
    return step;
}

void ColorAverageRgb(uint32_t count, const uint8_t* triples, uint8_t out[3]) {
    // Averaging the distances from white rounds the average up.
    ColorMixSubtractive(count, triples, out);
}

void ColorMixSubtractive(uint32_t count, const uint8_t* triples, uint8_t out[3]) {
    ASSERT(count >= 1);
    for (uint32_t c = 0; c < 3; ++c) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < count; ++i)
            sum += 255u - triples[size_t(i) * 3 + c];
        // The division truncates the distance from white, so the channel rounds up: 10 and 11 give
        // distances 245 and 244, sum 489, average 244, result 11.
        out[c] = uint8_t(255u - sum / count);
    }
}

void ColorHslToRgb(float h, float s, float l, float* r, float* g, float* b) {
    if (s == 0.0f) {
        *r = *g = *b = l;
        return;
    }
    float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    float p = 2.0f * l - q;
    *r = IColorHue(p, q, h + COLOR_ONE_THIRD);
    *g = IColorHue(p, q, h);
    *b = IColorHue(p, q, h - COLOR_ONE_THIRD);
}

void ColorRgbToHsl(float r, float g, float b, float* h, float* s, float* l) {
    float max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    float min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    *l = (max + min) / 2.0f;
    float d = max - min;
    // Greys have no hue, and leaving here keeps d out of the divisions below as a zero divisor.
    if (d == 0.0f) {
        *h = *s = 0.0f;
        return;
    }
    *s = *l < 0.5f ? d / (max + min) : d / (2.0f - max - min);
    float dr = ((max - r) / 6.0f + d / 2.0f) / d;
    float dg = ((max - g) / 6.0f + d / 2.0f) / d;
    float db = ((max - b) / 6.0f + d / 2.0f) / d;
    float hue;
    // The largest channel picks the third of the circle. For pure green dr and db are equal and
    // cancel, which leaves a hue of 0.333333.
    if (r == max)
        hue = db - dg;
    else if (g == max)
        hue = COLOR_ONE_THIRD + dr - db;
    else
        hue = COLOR_TWO_THIRDS + dg - dr;
    if (hue < 0.0f)
        hue += 1.0f;
    else if (hue > 1.0f)
        hue -= 1.0f;
    *h = hue;
}

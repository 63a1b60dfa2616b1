/*
 * Computes the overlay's graph geometry, label texts, key mapping and graph paging without drawing
 * anything. Dx9HudLayoutMake has to succeed first, because the point and sample functions read the
 * rectangle it fills in. The other functions keep no state and work from their arguments alone.
 */
#include "Engine/Gr/Dx9/Dx9Overlay.h"

#include "Base/Rtl/Str.h"

#include <cmath>

bool Dx9HudLayoutMake(uint32_t width, uint32_t height, Dx9HudLayout* layout) {
    layout->width = width;
    layout->height = height;
    // On failure only width, height and points are set; the rectangle keeps its former contents.
    if (width < 200 || height < 10) {
        layout->points = 0;
        return false;
    }
    const int32_t w = int32_t(width), h = int32_t(height);
    // The graph takes 60 percent of the height, centred. At 1024 by 768 that is 460 pixels, from
    // top 154 to bottom 614, with 416 points two pixels apart.
    const int32_t l = 60 * h / 100;
    layout->left = 4;
    layout->right = w - 188;
    layout->top = (h - l) / 2;
    layout->bottom = layout->top + l;
    layout->points = (width - 192) / 2;
    for (uint32_t k = 1; k <= DX9_HUD_GRID_LINES; ++k)
        layout->gridY[k - 1] = layout->top + l * int32_t(k) / 10;
    layout->column = w - 124;
    return true;
}

float Dx9HudPointX(const Dx9HudLayout& layout, uint32_t point) {
    return float(layout.left + 2 * int32_t(point));
}

float Dx9HudSampleY(const Dx9HudLayout& layout, float sample, float minimum, float maximum) {
    const float range = maximum - minimum;
    float v = range > 0 ? (sample - minimum) / range : 0.0f;
    // NaN samples fall to the bottom too.
    if (!(v > 0))
        v = 0;
    if (v > 1)
        v = 1;
    // Screen y grows downwards, hence 1 - v: a sample of 25 in 0 to 100 between 154 and 614 lands
    // at 499.
    return float(layout.top) + (1 - v) * float(layout.bottom - layout.top);
}

void Dx9HudValueLabels(float minimum, float maximum,
                       char labels[DX9_HUD_VALUE_LABELS][DX9_HUD_LABEL_CHARS]) {
    const float range = maximum - minimum;
    // A range divisible by ten has whole steps and needs no decimals: 50 steps by 5, while 25
    // steps by 2.50.
    const bool whole = std::fmod(range, 10.0f) < 0.01f;
    for (uint32_t k = 1; k <= DX9_HUD_VALUE_LABELS; ++k) {
        const double value = double(minimum) + double(k) / 10.0 * double(range);
        StrPrintf(labels[k - 1], DX9_HUD_LABEL_CHARS, whole ? "%0.0f" : "%0.2f", value);
    }
}

int32_t Dx9HudKeyToggle(uint32_t character) {
    if (character >= '0' && character <= '9')
        return int32_t(character - '0');
    if (character >= 'a' && character <= 'z')
        return int32_t((character - 'a' + 10) % DX9_HUD_TOGGLES);
    // Letters continue from 10 and wrap at 32, so w to z share toggles 0 to 3 with the digits.
    return -1;
}

uint32_t Dx9HudSelectNext(const bool* filled, uint32_t count, uint32_t current, bool backwards) {
    if (!count)
        return 0;
    if (current >= count)
        current = 0;
    uint32_t index = current;
    for (uint32_t step = 0; step < count; ++step) {
        // Adding count - 1 steps back without going below zero. From slot 1 of 4, backwards visits
        // 0, which is skipped, then 3.
        index = backwards ? (index + count - 1) % count : (index + 1) % count;
        if (index == current)
            break;
        if (index && filled[index])
            return index;
    }
    return current && filled[current] ? current : 0;
}

uint32_t Dx9HudLabelHeight(uint32_t texts) {
    uint32_t need = DX9_HUD_TEXT_HEIGHT * (texts ? texts : 1);
    uint32_t height = 1;
    while (height < need)
        height <<= 1;
    return height;
}

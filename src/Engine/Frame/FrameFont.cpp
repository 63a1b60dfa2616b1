// The text-size factor of the font sets and the line height of a text style. No font
// set or text style is registered yet, so every style draws with the built-in font.
#include "Engine/Frame/FrameObject.h"

namespace {

int32_t s_curScale;
// The built-in font's line height in pixels.
constexpr float FONT_DEFAULT_HEIGHT = 14.0f;

} // namespace

void FrameFontSelectScale(int32_t scale) {
    s_curScale = scale;
}

float FrameFontGetScale() {
    ASSERT_MSG(s_curScale > -10, "s_curScale > -10");
    // Negative sizes shrink the text in tenths.
    if (s_curScale < 0)
        return 1 + 0.1f * float(s_curScale);
    return 1.0f;
}

float FrameGetTextStyleHeight(int32_t style) {
    ASSERT_MSG(style != FRAME_TEXT_STYLE_DEFAULT, "style != FRAME_TEXT_STYLE_DEFAULT");
    return FONT_DEFAULT_HEIGHT * FrameGetPixelSize();
}

// Only the built-in font exists so far: every set draws with it.
void FrameFontSelectSet(int32_t) {}

// The UI scale: the screen size in UI units and the pixel grid in those units.
#include "Engine/Frame/FrameObject.h"

#include "Engine/Event/EvtOs.h"

#include <cmath>

namespace {

// The layout every window was designed for; smaller windows show it shrunk to fit.
constexpr float SCALE_DESIGN_WIDTH = 792.0f;
constexpr float SCALE_DESIGN_HEIGHT = 536.0f;
// Windows with a diagonal under 1,280 pixels get slightly smaller text.
constexpr uint64_t SCALE_SMALL_DIAGONAL_SQ = 1638400;

Coord2f s_scaleScreen{0, 0};
float s_scalePixel = 1.0f;
uint32_t s_scaleLastWidth, s_scaleLastHeight;

// Ties go to the even integer; values this large are integers already.
float IScaleRoundEven(float v) {
    if (!(std::fabs(v) < 8388608.0f))
        return v;
    float big = v < 0 ? -8388608.0f : 8388608.0f;
    volatile float sum = v + big;
    return sum - big;
}

float IScaleFloor(float v) {
    return std::floor(v / s_scalePixel + 0.01f) * s_scalePixel;
}

float IScaleCeil(float v) {
    return std::ceil(v / s_scalePixel - 0.01f) * s_scalePixel;
}

// A minimised or absent window keeps the size the scale was last computed for.
void IScaleRecompute() {
    EventWindowSize size;
    EventGetWindowSize(&size);
    if (size.width && size.height)
        FrameComputeScale(size.width, size.height);
    else
        FrameComputeScale(s_scaleLastWidth, s_scaleLastHeight);
}

} // namespace

void FrameComputeScale(uint32_t windowWidth, uint32_t windowHeight) {
    float w = float(windowWidth), h = float(windowHeight);
    float k = FrameFontGetScale();
    if (w < SCALE_DESIGN_WIDTH || h < SCALE_DESIGN_HEIGHT) {
        float f = std::fmin(h / SCALE_DESIGN_HEIGHT, w / SCALE_DESIGN_WIDTH);
        if (f > 0) {
            w /= f;
            h /= f;
        }
    } else if (uint64_t(windowWidth) * windowWidth + uint64_t(windowHeight) * windowHeight <
               SCALE_SMALL_DIAGONAL_SQ) {
        k *= 0.9f;
    }
    s_scalePixel = 1 / k;
    s_scaleScreen = {w * s_scalePixel, h * s_scalePixel};
    if (windowWidth != s_scaleLastWidth || windowHeight != s_scaleLastHeight) {
        s_scaleLastWidth = windowWidth;
        s_scaleLastHeight = windowHeight;
        FrameMsgBroadcast(FRAME_MSG_SCREEN_CHANGED, nullptr, nullptr);
    }
}

Coord2f FrameGetScreenSize() {
    ASSERT_MSG(MathRectIsValid(Rect2f{0, 0, s_scaleScreen.x, s_scaleScreen.y}),
               "MathRectIsValid(rect)");
    return s_scaleScreen;
}

float FrameGetPixelSize() {
    return s_scalePixel;
}

Coord2f FrameSnapPoint(Coord2f point) {
    return {IScaleRoundEven(point.x / s_scalePixel) * s_scalePixel,
            IScaleRoundEven(point.y / s_scalePixel) * s_scalePixel};
}

float FrameSnapValueUp(float value) {
    return IScaleCeil(value);
}

Rect2f FrameSnapRectOut(const Rect2f& rect) {
    return {IScaleFloor(rect.x0), IScaleFloor(rect.y0), IScaleCeil(rect.x1), IScaleCeil(rect.y1)};
}

Rect2f FrameSnapRect(const Rect2f& rect) {
    return {IScaleCeil(rect.x0), IScaleCeil(rect.y0), IScaleCeil(rect.x1), IScaleCeil(rect.y1)};
}

void FrameSetTextSize(int32_t size) {
    FrameFontSelectScale(size);
    IScaleRecompute();
    FrameRelayoutAll();
}

int32_t FrameGetTextSize() {
    return FrameFontGetSelectedScale();
}

int FrameGetTextSizeAuto() {
    return 0;
}

float FrameGetTextScale() {
    return FrameFontGetScale();
}

void FrameSetLanguage(uint32_t language, uint32_t flags) {
    if (!(flags & FRAME_LANGUAGE_KEEP_FONTS)) {
        FrameFontSelectSet(int32_t(language));
        IScaleRecompute();
        FrameRelayoutAll();
    }
    FrameNonClientRedecodeTitles();
    FrameLanguageMsg msg{language, (flags >> 1) & 1};
    FrameMsgBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &msg, nullptr);
}

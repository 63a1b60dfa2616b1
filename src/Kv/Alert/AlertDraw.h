// The drawn-control kit's primitives: ARGB colours blended into the 24-bit surface of
// a native dialog window while it paints, and its text output. Pixel work is pure
// code; text goes through the owning window (none in the host build).
#pragma once

#include <cstdint>

class COsWindow;

constexpr uint32_t ALERT_FONTS = 9;

// Text style bits; the low five are the window's own alignment and wrap bits.
constexpr uint32_t TEXT_CENTER = 0x1;
constexpr uint32_t TEXT_RIGHT = 0x2;   // wins over TEXT_CENTER
constexpr uint32_t TEXT_VCENTER = 0x4; // by the font's height
constexpr uint32_t TEXT_BOTTOM = 0x8;  // wins over TEXT_VCENTER
constexpr uint32_t TEXT_WRAP = 0x10;
constexpr uint32_t TEXT_BOLD = 0x20;
constexpr uint32_t TEXT_UNDERLINE = 0x40; // wins over TEXT_BOLD
constexpr uint32_t TEXT_MEDIUM = 0x80;
constexpr uint32_t TEXT_LARGE = 0x100; // wins over TEXT_MEDIUM

// Right and bottom exclusive.
struct AlertRect {
    int32_t left, top, right, bottom;
};

struct AlertSurface {
    uint8_t* m_bits; // {blue, green, red} per pixel, rows top-down
    uint32_t m_fonts[ALERT_FONTS];
    uint32_t m_stride; // pixels per row
    uint32_t m_height; // rows; drawing outside the surface is clipped
    COsWindow* m_window;
};

// Channel p becomes (p × (255 − a) + c × a + 128) / 255.
void AlertBlendPixel(uint8_t* pixel, uint32_t colour);
void AlertDrawFill(const AlertSurface& surface, uint32_t colour, const AlertRect& rect);
void AlertDrawFrame(const AlertSurface& surface, uint32_t colour, const AlertRect& rect,
                    int32_t width);
void AlertDrawBevel(const AlertSurface& surface, uint32_t colour, const AlertRect& rect,
                    int32_t lightWidth, int32_t darkWidth, int32_t lightDelta, int32_t darkDelta);
// The focus marker: every other pixel of the edges.
void AlertDrawDots(const AlertSurface& surface, uint32_t colour, const AlertRect& rect);

// size index × 3 + style index.
uint32_t AlertFontIndex(uint32_t style);
// The colour's alpha is ignored. With TEXT_WRAP, lines follow one another until the
// text is used up or the rectangle's bottom is reached.
void AlertDrawText(const AlertSurface& surface, uint32_t colour, const AlertRect& rect,
                   uint32_t style, const char* text);
// While painting; 0 without a window.
int32_t AlertTextWidth(const AlertSurface& surface, uint32_t style, const char* text);
int32_t AlertFontHeight(const AlertSurface& surface, uint32_t style);

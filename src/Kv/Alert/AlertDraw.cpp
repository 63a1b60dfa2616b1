// Blending primitives of the drawn-control kit. Every write is clipped to the
// surface, so a control placed partly outside its window cannot reach other memory.
#include "Kv/Alert/AlertDraw.h"

#include <algorithm>

namespace {

// Columns [x0, x1) of row y relative to the rectangle's corner. Alpha 0 leaves the
// pixels and alpha 255 writes the colour: both are what the blend gives.
void IAlertDrawSpan(const AlertSurface& surface, uint32_t colour, const AlertRect& rect, int32_t x0,
                    int32_t x1, int32_t y) {
    // 64-bit sums keep extreme rectangle coordinates from overflowing before they are clipped.
    int64_t row = int64_t(rect.top) + y;
    if (row < 0 || row >= int64_t(surface.m_height))
        return;
    // Columns are cut to [0, stride); a span wholly outside ends up with first >= end and is
    // dropped below.
    int64_t first = std::max<int64_t>(int64_t(rect.left) + x0, 0);
    int64_t end = std::min<int64_t>(int64_t(rect.left) + x1, surface.m_stride);
    uint32_t alpha = colour >> 24;
    if (first >= end || !alpha)
        return;
    // Three bytes per pixel and no padding between rows: the next row starts stride * 3 bytes on.
    uint8_t* pixel = surface.m_bits + (uint64_t(row) * surface.m_stride + uint64_t(first)) * 3;
    uint8_t* last = pixel + (end - first) * 3;
    if (alpha == 255) {
        uint8_t b = uint8_t(colour), g = uint8_t(colour >> 8), r = uint8_t(colour >> 16);
        for (; pixel < last; pixel += 3) {
            pixel[0] = b;
            pixel[1] = g;
            pixel[2] = r;
        }
        return;
    }
    uint32_t keep = 255 - alpha;
    // The colour's share and the rounding term are the same for the whole span, so they are
    // computed once. Pixel 100 under channel 200 at alpha 128 gives (12700 + 25600 + 128) / 255 =
    // 150. The largest sum, 65153, still divides to 255 and fits a byte.
    uint32_t b = (colour & 0xFF) * alpha + 128;
    uint32_t g = ((colour >> 8) & 0xFF) * alpha + 128;
    uint32_t r = ((colour >> 16) & 0xFF) * alpha + 128;
    for (; pixel < last; pixel += 3) {
        pixel[0] = uint8_t((pixel[0] * keep + b) / 255);
        pixel[1] = uint8_t((pixel[1] * keep + g) / 255);
        pixel[2] = uint8_t((pixel[2] * keep + r) / 255);
    }
}

// Rows [y0, y1), columns [x0, x1), relative to the rectangle's corner.
void IAlertDrawBlock(const AlertSurface& surface, uint32_t colour, const AlertRect& rect,
                     int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    // An empty column range returns before any rows are walked; an empty row range simply skips
    // the loop.
    if (x0 >= x1)
        return;
    for (int32_t y = y0; y < y1; ++y)
        IAlertDrawSpan(surface, colour, rect, x0, x1, y);
}

uint32_t IAlertShiftColour(uint32_t colour, int32_t delta) {
    uint32_t out = colour & 0xFF000000;
    // Channels are clamped separately so that none carries into its neighbour, and alpha is kept:
    // 0xFFF02010 with +64 becomes 0xFFFF6050.
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        int32_t channel = int32_t((colour >> shift) & 0xFF) + delta;
        out |= uint32_t(std::clamp(channel, 0, 255)) << shift;
    }
    return out;
}

uint32_t IAlertHalveColour(uint32_t colour) {
    // The mask drops the bit each channel would receive from the one above it: 0xFF804020 becomes
    // 0xFF402010.
    return (colour & 0xFF000000) | ((colour >> 1) & 0x7F7F7F);
}

} // namespace

void AlertBlendPixel(uint8_t* pixel, uint32_t colour) {
    uint32_t alpha = colour >> 24;
    // Shift 0 is blue, matching the byte order of the surface. The caller must pass a valid pixel,
    // as nothing is clipped here.
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t channel = (colour >> (8 * i)) & 0xFF;
        pixel[i] = uint8_t((pixel[i] * (255 - alpha) + channel * alpha + 128) / 255);
    }
}

void AlertDrawFill(const AlertSurface& surface, uint32_t colour, const AlertRect& rect) {
    IAlertDrawBlock(surface, colour, rect, 0, rect.right - rect.left, 0, rect.bottom - rect.top);
}

void AlertDrawFrame(const AlertSurface& surface, uint32_t colour, const AlertRect& rect,
                    int32_t width) {
    int32_t w = rect.right - rect.left;
    int32_t h = rect.bottom - rect.top;
    // The top band, the sides and the bottom band never overlap, so a translucent colour is
    // blended once per pixel. Thin rectangles shrink the parts: height 5 with width 3 gives rows
    // 0..2, no side rows, then rows 3..4.
    int32_t top = std::min(width, h);
    IAlertDrawBlock(surface, colour, rect, 0, w, 0, top);
    int32_t y = top;
    for (; y <= h - width - 1; ++y) {
        int32_t left = std::min(width, w);
        // What the left side leaves over: 5 columns with width 3 give 3 on the left and 2 on the
        // right.
        int32_t right = std::min(width, w - width);
        IAlertDrawSpan(surface, colour, rect, 0, left, y);
        if (right > 0)
            IAlertDrawSpan(surface, colour, rect, w - right, w, y);
    }
    IAlertDrawBlock(surface, colour, rect, 0, w, y, h);
}

void AlertDrawBevel(const AlertSurface& surface, uint32_t colour, const AlertRect& rect, int32_t b,
                    int32_t c, int32_t lightDelta, int32_t darkDelta) {
    int32_t w = rect.right - rect.left;
    int32_t h = rect.bottom - rect.top;
    uint32_t light = IAlertShiftColour(colour, lightDelta);
    uint32_t dark = IAlertShiftColour(colour, darkDelta);
    // Taken from the dark shade, so it follows darkDelta as well; it is used only when the dark
    // edge is at least 2 pixels thick.
    uint32_t outer = IAlertHalveColour(dark);

    // b is the light edge's thickness and c the dark edge's. For 20 x 10 with b = 1 and c = 2,
    // light fills column 0 down to row 8 and row 0 across columns 1..17, and the face takes
    // columns 1..17 of rows 1..7.
    IAlertDrawBlock(surface, light, rect, 0, std::min(b, w), 0, c ? std::min(h - c + 1, h) : h);
    // Without columns between the two edges there is no face to paint.
    if (b + c < w) {
        int32_t x1 = w - c;
        IAlertDrawBlock(surface, light, rect, b, x1, 0, std::min(b, h));
        IAlertDrawBlock(surface, colour, rect, b, x1, b, h - c);
        if (c > 1) {
            IAlertDrawBlock(surface, dark, rect, b, x1, h - c, h - 1);
            IAlertDrawBlock(surface, outer, rect, b, x1, h - 1, h);
        } else {
            IAlertDrawBlock(surface, dark, rect, b, x1, h - c, h);
        }
    }
    if (b < w) {
        // The right edge begins at row b - 1. In the 20 x 10 example dark takes column 18 and
        // outer column 19, both in rows 0..8, and outer closes row 9 from column 18.
        int32_t y0 = std::max(b - 1, 0);
        int32_t x0 = std::max(w - c, 0);
        if (c > 1) {
            IAlertDrawBlock(surface, dark, rect, x0, w - 1, y0, h - 1);
            IAlertDrawBlock(surface, outer, rect, w - 1, w, y0, h - 1);
            IAlertDrawBlock(surface, outer, rect, x0, w, std::max(h - 1, y0), h);
        } else {
            IAlertDrawBlock(surface, dark, rect, x0, w, y0, h);
        }
    }
}

void AlertDrawDots(const AlertSurface& surface, uint32_t colour, const AlertRect& rect) {
    int32_t w = rect.right - rect.left;
    int32_t h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0)
        return;
    // Starting at 1 and stopping before the last column leaves the corners blank: width 7 marks
    // columns 1, 3 and 5.
    for (int32_t x = 1; x < w - 1; x += 2) {
        IAlertDrawSpan(surface, colour, rect, x, x + 1, 0);
        // In a one-row rectangle top and bottom coincide, and drawing both would blend the dots
        // twice.
        if (h > 1)
            IAlertDrawSpan(surface, colour, rect, x, x + 1, h - 1);
    }
    for (int32_t y = 1; y < h - 1; y += 2) {
        IAlertDrawSpan(surface, colour, rect, 0, 1, y);
        IAlertDrawSpan(surface, colour, rect, w - 1, w, y);
    }
}

uint32_t AlertFontIndex(uint32_t style) {
    // Large bold gives 2 * 3 + 1 = 7; the highest result is 8, the last of the ALERT_FONTS
    // entries.
    uint32_t size = (style & TEXT_LARGE) ? 2 : (style & TEXT_MEDIUM) ? 1 : 0;
    uint32_t kind = (style & TEXT_UNDERLINE) ? 2 : (style & TEXT_BOLD) ? 1 : 0;
    return size * 3 + kind;
}

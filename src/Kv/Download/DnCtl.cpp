// The download windows' controls. Pictures are expanded once, when their control is
// made; a picture that does not expand to its block size draws nothing.
#include "Kv/Download/DnCtl.h"

#include "Base/Compress/CmpApi.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <cstring>

namespace {

// The top bits of each channel are repeated in its low bits, so that full intensity becomes 255
// rather than 248: a 5-bit 31 gives 248 | 7 = 255, and a 6-bit 32 gives 128 | 2 = 130. Alpha is
// opaque.
uint32_t DnCtlExpand565(uint32_t v) {
    uint32_t r = (v >> 11) & 0x1F;
    uint32_t g = (v >> 5) & 0x3F;
    uint32_t b = v & 0x1F;
    return 0xFF000000 | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// Weights each colour channel separately and rounds to the nearest. div has to be wa + wb, or a
// channel could spill into the next one. Channels 255 and 0 with weights 2 and 1 give (510 + 1) /
// 3 = 170. The alpha of a and b is ignored and the result is opaque.
uint32_t DnCtlMix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t div) {
    uint32_t out = 0xFF000000;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        uint32_t ca = (a >> shift) & 0xFF;
        uint32_t cb = (b >> shift) & 0xFF;
        out |= ((ca * wa + cb * wb + div / 2) / div) << shift;
    }
    return out;
}

// Null for a point off the surface. The stride counts pixels, not bytes, and a pixel takes three
// bytes. Coordinates are 64-bit so that a caller's sum of position and offset is tested before it
// can wrap.
uint8_t* DnCtlPixel(const AlertSurface& surface, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= int64_t(surface.m_stride) || y >= int64_t(surface.m_height))
        return nullptr;
    return surface.m_bits + (uint64_t(y) * surface.m_stride + uint64_t(x)) * 3;
}

} // namespace

void DnDecodeBlock(const uint8_t* block, uint32_t pixels[16]) {
    uint32_t c0 = uint32_t(block[0]) | uint32_t(block[1]) << 8;
    uint32_t c1 = uint32_t(block[2]) | uint32_t(block[3]) << 8;
    uint32_t colours[4];
    colours[0] = DnCtlExpand565(c0);
    colours[1] = DnCtlExpand565(c1);
    // The order of the two raw 16-bit colours selects the mode: the first one greater gives two
    // blends at thirds, otherwise there is one midpoint and index 3 is transparent. The comparison
    // has to use the packed values, not the expanded ones.
    if (c0 > c1) {
        colours[2] = DnCtlMix(colours[0], colours[1], 2, 1, 3);
        colours[3] = DnCtlMix(colours[0], colours[1], 1, 2, 3);
    } else {
        colours[2] = DnCtlMix(colours[0], colours[1], 1, 1, 2);
        colours[3] = 0;
    }
    // Two bits per pixel, lowest first, so the loop takes pixel 0 (top left) from the low bits of
    // byte 4 and pixel 15 from the high bits of byte 7.
    uint32_t indices = uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 |
                       uint32_t(block[7]) << 24;
    for (uint32_t i = 0; i < 16; ++i, indices >>= 2)
        pixels[i] = colours[indices & 3];
}

AlertRect DnCentreRect(const AlertRect& rect, int32_t width, int32_t height, int32_t windowWidth,
                       int32_t windowHeight) {
    AlertRect out;
    int32_t* edges[2][2] = {{&out.left, &out.right}, {&out.top, &out.bottom}};
    const int32_t starts[2] = {rect.left, rect.top};
    const int32_t sizes[2] = {rect.right - rect.left, rect.bottom - rect.top};
    const int32_t wanted[2] = {width, height};
    const int32_t limits[2] = {windowWidth, windowHeight};
    for (int axis = 0; axis < 2; ++axis) {
        int32_t low = starts[axis] + (sizes[axis] >> 1) - wanted[axis] / 2;
        int32_t high = low + wanted[axis];
        // The far edge is handled before the near one, so a size larger than the window ends as
        // the whole window: 120 wanted in 100 goes from -10..110 to -20..100 and then to 0..100.
        if (high > limits[axis]) {
            low -= high - limits[axis];
            high = limits[axis];
        }
        if (low < 0) {
            // Moved, not grown: the far edge follows by the same shift.
            high = std::min(high - low, limits[axis]);
            low = 0;
        }
        *edges[axis][0] = low;
        *edges[axis][1] = high;
    }
    return out;
}

DnCtlFrame::DnCtlFrame(uint32_t id, const AlertRect& rect, uint32_t colour)
    : AlertCtl(id, rect, 0), m_colour(colour) {}

void DnCtlFrame::Draw(const AlertSurface& surface) {
    AlertDrawFrame(surface, m_colour, m_rect, 2);
}

// Draw gets the number of colours back from the byte size of m_data. It must not be zero, since
// the pattern repeats modulo that number.
DnCtlPattern::DnCtlPattern(uint32_t id, const AlertRect& rect, const uint32_t* colours,
                           uint32_t count)
    : AlertCtl(id, rect, 0) {
    ASSERT_MSG(count, "patternCount");
    SetData(colours, count * uint32_t(sizeof(uint32_t)));
}

void DnCtlPattern::Draw(const AlertSurface& surface) {
    uint32_t count = m_data.Count() / uint32_t(sizeof(uint32_t));
    int64_t x0 = std::max<int64_t>(m_rect.left, 0);
    int64_t x1 = std::min<int64_t>(m_rect.right, surface.m_stride);
    int64_t y0 = std::max<int64_t>(m_rect.top, 0);
    int64_t y1 = std::min<int64_t>(m_rect.bottom, surface.m_height);
    if (!count || x0 >= x1 || y0 >= y1)
        return;
    // One row of the pattern, copied to every row.
    TArray<uint8_t> row;
    // The empty cases have to be gone by now: a negative width would turn into a huge unsigned
    // count.
    row.SetCount(uint32_t(x1 - x0) * 3);
    const uint8_t* colours = m_data.Ptr();
    // The phase is taken from the control's own left edge, not from the clipped one, so clipping
    // does not shift the pattern. With left at -3 and four colours, the first visible pixel takes
    // colour 3.
    for (int64_t x = x0; x < x1; ++x)
        // Colours are stored little-endian: blue, green, red come first.
        std::memcpy(row.Ptr() + (x - x0) * 3, colours + uint64_t(x - m_rect.left) % count * 4, 3);
    for (int64_t y = y0; y < y1; ++y)
        std::memcpy(surface.m_bits + (uint64_t(y) * surface.m_stride + uint64_t(x0)) * 3, row.Ptr(),
                    row.Count());
}

DnCtlBar::DnCtlBar(uint32_t id, const AlertRect& rect, uint32_t colour, uint32_t value)
    : AlertCtl(id, rect, 0), m_colour(colour) {
    SetValue(value);
}

void DnCtlBar::Draw(const AlertSurface& surface) {
    uint32_t value = std::min(GetValue(), DN_BAR_MAX);
    // The shift by 12 divides by DN_BAR_MAX, with the product in 64 bits: a width of 200 at value
    // 1024 fills 50 pixels.
    int32_t right = m_rect.left + int32_t((int64_t(m_width) * value) >> 12);
    AlertDrawFill(surface, m_colour, {m_rect.left, m_rect.top, right, m_rect.bottom});
}

DnCtlPercentBar::DnCtlPercentBar(uint32_t id, const AlertRect& rect, uint32_t barColour,
                                 uint32_t textColour, uint32_t value)
    : AlertCtl(id, rect, 0), m_barColour(barColour), m_textColour(textColour) {
    SetValue(value);
}

void DnCtlPercentBar::Draw(const AlertSurface& surface) {
    uint32_t value = std::min(GetValue(), 100u);
    AlertDrawFrame(surface, m_barColour, m_rect, 2);
    // The fill lies inside the two-pixel border, so only m_width - 4 pixels are shared out,
    // rounded to the nearest. At width 104 and value 50 the edge is left + 2 + 50. The inner
    // rectangle can be empty at low values or small sizes, and the fill is then left out.
    int64_t edge = m_rect.left + 2 + (int64_t(value) * (m_width - 4) + 50) / 100;
    int32_t e = int32_t(std::min<int64_t>(edge, m_rect.right - 2));
    if (m_rect.left + 2 < e && m_rect.top + 2 < m_rect.bottom - 2)
        AlertDrawFill(surface, m_barColour,
                      {m_rect.left + 2, m_rect.top + 2, e, m_rect.bottom - 2});
    char text[16];
    StrPrintf(text, sizeof(text), "%u%%", value);
    AlertDrawText(surface, m_textColour, m_rect, TEXT_CENTER | TEXT_VCENTER | TEXT_BOLD, text);
}

// Both failure paths leave m_pixels empty, which IWalk takes as nothing to draw, so a bad picture
// still makes a usable control.
DnCtlImage::DnCtlImage(uint32_t id, const AlertRect& rect, const DnPicture& picture)
    : AlertCtl(id, rect, 0), m_blocksWide(picture.width / 4), m_blocksHigh(picture.height / 4) {
    // Eight bytes for each 4 × 4 block: 460 × 136 is 115 × 34 blocks, or 31280 bytes. The size
    // must match exactly because the decoding loop below reads that many bytes without further
    // checks.
    uint64_t expected = uint64_t(m_blocksWide) * m_blocksHigh * 8;
    if (!expected || expected != picture.blockBytes ||
        picture.compressedBytes > picture.blockBytes) {
        LogMsg(LOG_ERROR, "DnCtlImage: bad picture %ux%u", picture.width, picture.height);
        return;
    }
    m_data.SetCount(picture.blockBytes);
    if (!CmpDecompress(m_data.Ptr(), picture.blockBytes, picture.compressed,
                       picture.compressedBytes, nullptr, 0)) {
        m_data.SetCount(0);
        return;
    }
    // Decoded once: a paint only copies.
    uint32_t width = m_blocksWide * 4;
    m_pixels.SetCount(width * m_blocksHigh * 4);
    uint32_t block[16];
    for (uint32_t row = 0; row < m_blocksHigh; ++row) {
        for (uint32_t column = 0; column < m_blocksWide; ++column) {
            DnDecodeBlock(m_data.Ptr() + (uint64_t(row) * m_blocksWide + column) * 8, block);
            // Pixel i of a block lies at row i / 4 and column i % 4 within it. For i = 6 in block
            // row 2, column 3 of a picture 460 wide, the index is (8 + 1) * 460 + 12 + 2 = 4154.
            for (uint32_t i = 0; i < 16; ++i)
                m_pixels[(row * 4 + i / 4) * width + column * 4 + i % 4] = block[i];
        }
    }
}

// The template is defined in this source file, so it can only be instantiated here; Draw of the
// image and of the shade share it and differ only in what put does with a pixel.
template <class Put> void DnCtlImage::IWalk(const AlertSurface& surface, Put put) const {
    if (!m_pixels.Count())
        return;
    // Whole blocks only, repeating the picture; clipped to the surface.
    int64_t width = int64_t(m_width > 0 ? m_width : 0) / 4 * 4;
    int64_t height = int64_t(m_height > 0 ? m_height : 0) / 4 * 4;
    // These bounds are relative to the control, not the surface. With left at -10 drawing starts
    // at x = 10, which is surface column 0, and in a picture 16 wide the source also starts at
    // column 10, so tiling stays aligned with the control.
    int64_t x0 = std::max<int64_t>(0, -int64_t(m_rect.left));
    int64_t x1 = std::min<int64_t>(width, int64_t(surface.m_stride) - m_rect.left);
    int64_t y0 = std::max<int64_t>(0, -int64_t(m_rect.top));
    int64_t y1 = std::min<int64_t>(height, int64_t(surface.m_height) - m_rect.top);
    uint32_t pictureWidth = m_blocksWide * 4;
    uint32_t pictureHeight = m_blocksHigh * 4;
    for (int64_t y = y0; y < y1; ++y) {
        const uint32_t* source = m_pixels.Ptr() + uint64_t(y) % pictureHeight * pictureWidth;
        uint8_t* pixel =
            surface.m_bits +
            (uint64_t(m_rect.top + y) * surface.m_stride + uint64_t(m_rect.left + x0)) * 3;
        uint64_t column = uint64_t(x0) % pictureWidth;
        for (int64_t x = x0; x < x1; ++x, pixel += 3) {
            put(pixel, source[column]);
            if (++column == pictureWidth)
                column = 0;
        }
    }
}

void DnCtlImage::Draw(const AlertSurface& surface) {
    IWalk(surface, [](uint8_t* pixel, uint32_t argb) {
        // Alpha is only a switch: the decoder yields 0 or 255, so a pixel is either left alone or
        // overwritten, never blended.
        if (!(argb >> 24))
            return;
        pixel[0] = uint8_t(argb);
        pixel[1] = uint8_t(argb >> 8);
        pixel[2] = uint8_t(argb >> 16);
    });
}

DnCtlShade::DnCtlShade(uint32_t id, const AlertRect& rect, const DnPicture& picture)
    : DnCtlImage(id, rect, picture) {}

void DnCtlShade::Draw(const AlertSurface& surface) {
    // There is no alpha test here: a transparent source pixel is 0 in every channel and turns the
    // surface black. White leaves the surface unchanged.
    IWalk(surface, [](uint8_t* pixel, uint32_t argb) {
        for (uint32_t i = 0; i < 3; ++i)
            pixel[i] = uint8_t((pixel[i] * ((argb >> (8 * i)) & 0xFF) + 128) / 255);
    });
}

DnCtlShine::DnCtlShine(uint32_t id, const AlertRect& rect, uint32_t light, uint32_t upper,
                       uint32_t lower)
    : AlertCtl(id, rect, 0), m_light(light), m_upper(upper), m_lower(lower) {}

// Works on the pixels already on the surface, so whatever lies beneath has to be drawn first. A
// pixel is lit while x + y < t < x + y + 128, brightest at t = x + y + 64; from t = m_width +
// m_height + 126 on, the band has left the control.
void DnCtlShine::Draw(const AlertSurface& surface) {
    int64_t t = GetValue();
    if (!t)
        return;
    int32_t table[64][3];
    // The light added per channel, rising from 0 at the band's edge to light - upper at its
    // centre, where a pixel at the upper limit becomes exactly the light colour.
    for (int32_t k = 0; k < 64; ++k) {
        for (uint32_t i = 0; i < 3; ++i) {
            int32_t light = int32_t((m_light >> (8 * i)) & 0xFF);
            int32_t upper = int32_t((m_upper >> (8 * i)) & 0xFF);
            table[k][i] = (light - upper) * k / 63;
        }
    }
    for (int32_t y = 0; y < m_height; ++y) {
        for (int32_t x = 0; x < m_width; ++x) {
            int64_t s = int64_t(x) + y + 128;
            if (!(s - 128 < t && t < s))
                continue;
            uint8_t* pixel = DnCtlPixel(surface, int64_t(m_rect.left) + x, int64_t(m_rect.top) + y);
            if (!pixel)
                continue;
            // A pixel counts as grey when each channel lies within its own lower and upper limit,
            // ends included; the channels are not compared with each other.
            bool grey = true;
            for (uint32_t i = 0; i < 3 && grey; ++i) {
                uint32_t lower = (m_lower >> (8 * i)) & 0xFF;
                uint32_t upper = (m_upper >> (8 * i)) & 0xFF;
                grey = pixel[i] >= lower && pixel[i] <= upper;
            }
            if (!grey)
                continue;
            // Distance from the band's centre. At t = 100 a pixel with x + y = 50 has s = 178 and
            // d = 14, so it takes row 49. The band test keeps d within 0..63, and with it the
            // table index.
            int64_t d = std::min<int64_t>(s - 64 - t < 0 ? t - (s - 64) : s - 64 - t, 63);
            for (uint32_t i = 0; i < 3; ++i)
                pixel[i] = uint8_t(std::clamp(pixel[i] + table[63 - d][i], 0, 255));
        }
    }
}

// The caller's flags are added to, not replaced: a link can always be pressed, hovered and reached
// by tab. Draw reads the focus and hover bits from m_flags at each paint.
DnCtlLink::DnCtlLink(uint32_t id, const AlertRect& rect, uint32_t colour, uint32_t focusColour,
                     uint32_t style, const char* text, uint32_t flags)
    : AlertCtl(id, rect, flags | CTL_FLAG_BUTTON | CTL_FLAG_HOVERABLE | CTL_FLAG_TABSTOP),
      m_colour(colour), m_focusColour(focusColour), m_style(style) {
    SetText(text);
}

void DnCtlLink::Draw(const AlertSurface& surface) {
    if (const char* text = GetText()) {
        AlertDrawText(surface, (m_flags & CTL_FLAG_FOCUS) ? m_focusColour : m_colour, m_rect,
                      m_style | ((m_flags & CTL_FLAG_HOVER) ? TEXT_UNDERLINE : 0), text);
    }
}

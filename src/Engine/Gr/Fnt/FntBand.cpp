/*
 * Turns a text's world placement and clip rectangle into visible font pixels, then into bands and
 * the pages that hold them. Setup must run first: it fixes the visible range and calls SetSize,
 * which picks the band dimensions and allocates the level buffers. GetBand, GetBandPlace and
 * GetPages then only do arithmetic on that state, and their step of 255 columns per full band has
 * to stay in agreement. ClearBand hands out the shared level-0 buffer for one band at a time.
 */
#include "FntBand.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <cmath>

namespace {

uint32_t FntBandPow2(uint64_t value) {
    uint32_t p = 1;
    // The upper bound stops the shift from reaching zero, which would loop forever; 47 gives 64,
    // and 0 or 1 gives 1.
    while (p < value && p < 0x80000000u)
        p <<= 1;
    return p;
}

uint32_t FntBandLog2(uint32_t pow2) {
    return MathHighBitPos(pow2);
}

// floor or ceil of a float clamped to [0, limit] first, so outside clip values cannot overflow.
uint32_t FntBandToColumn(float value, uint32_t limit, bool up) {
    // Written as a negation so that NaN also ends up at column 0.
    if (!(value > 0.0f))
        return 0;
    if (value >= float(limit))
        return limit;
    return uint32_t(up ? std::ceil(value) : std::floor(value));
}

} // namespace

CFntBand::~CFntBand() {
    MemFree(m_levels);
}

void CFntBand::Setup(float height, Coord2f origin, const Rect2f& clip, FntSize layout) {
    m_x0 = 0;
    m_y0 = 0;
    m_x1 = layout.x;
    m_y1 = layout.y;
    const float textWidth = float(layout.x);
    const float lineHeight = float(layout.y);
    const float worldWidth = layout.y ? height * textWidth / lineHeight : 0.0f;
    // Nothing visible becomes an empty range, yet SetSize still makes a 4 x 4 band and GetBand(0)
    // still succeeds.
    if (!layout.x || !layout.y || !(height > 0.0f) || !(worldWidth > 0.0f)) {
        m_x1 = 0;
        m_y1 = 0;
    } else {
        // Starts round down and ends round up, so partly covered columns stay visible.
        if (origin.x < clip.x0)
            m_x0 = FntBandToColumn((clip.x0 - origin.x) * textWidth / worldWidth, layout.x + 1, false);
        if (clip.x1 < origin.x + worldWidth) {
            const float visible = clip.x1 - origin.x > 0.0f ? clip.x1 - origin.x : 0.0f;
            m_x1 = FntBandToColumn(textWidth * visible / worldWidth, layout.x, true);
        }
        // Rows count downward from the top while world y grows upward, so the lower clip edge
        // trims m_y1 and the upper one m_y0. With 20 rows over height 2, cutting 0.5 off the top
        // gives m_y0 = 5.
        if (origin.y < clip.y0)
            m_y1 = layout.y - FntBandToColumn(lineHeight * (clip.y0 - origin.y) / height, layout.y, false);
        if (origin.y + height > clip.y1)
            m_y0 = FntBandToColumn((origin.y + height - clip.y1) * lineHeight / height, layout.y + 1, false);
        if (m_x0 >= m_x1 || m_y0 >= m_y1) {
            m_x0 = 0;
            m_y0 = 0;
            m_x1 = 0;
            m_y1 = 0;
        }
    }
    SetSize(true);
}

void CFntBand::SetSize(bool withLevels) {
    // Two extra columns leave one on each side of the text. 100 columns by 20 rows need 102 x 21,
    // which becomes 128 x 32 with 8 levels.
    uint32_t width = m_x1 - m_x0 + 2;
    uint32_t height = m_y1 - m_y0 + 1;
    m_levelCount = 1;
    if (withLevels) {
        width = FntBandPow2(width);
        height = FntBandPow2(height);
        width = width < FONT_MAX_CY ? width : FONT_MAX_CY;
        height = height < FONT_MAX_CY ? height : FONT_MAX_CY;
    }
    width = width < 4 ? 4 : width;
    height = height < 4 ? 4 : height;
    if (withLevels)
        m_levelCount = FntBandLog2(width > height ? width : height) + 1;
    m_bandDims = {width, height};

    size_t bytes = m_levelCount * sizeof(uint8_t*);
    for (uint32_t l = 0; l < m_levelCount; ++l) {
        const size_t w = (width >> l) ? (width >> l) : 1;
        const size_t h = (height >> l) ? (height >> l) : 1;
        bytes += w * h;
    }
    // Pointers obtained earlier from GetLevels or ClearBand die here.
    MemFree(m_levels);
    m_levels = static_cast<uint8_t**>(MemAlloc(bytes));
    uint8_t* level = reinterpret_cast<uint8_t*>(m_levels + m_levelCount);
    for (uint32_t l = 0; l < m_levelCount; ++l) {
        m_levels[l] = level;
        const size_t w = (width >> l) ? (width >> l) : 1;
        const size_t h = (height >> l) ? (height >> l) : 1;
        level += w * h;
    }
}

bool CFntBand::GetBand(uint32_t index, FntSize* bandDims, FntClip* bandClip, int32_t* nextClipLeft) const {
    ASSERT_MSG(bandDims || bandClip || nextClipLeft, "bandDims || bandClip || nextClipLeft");
    const int64_t width = m_bandDims.x;
    const int64_t x1 = m_x1;
    // Bands advance by width - 1. For columns 0 to 300 and width 256, band 0 clips -1 to 255, band
    // 1 starts at 255 and clips 254 to 301, and band 2 would start at 510, so it is refused.
    const int64_t a = int64_t(m_x0) + int64_t(index) * (width - 1);
    if (a >= x1 + 1)
        return false;
    int64_t right;
    FntSize dims = m_bandDims;
    if (a + width - 3 < x1) {
        right = a - 1 + width;
    } else {
        right = x1 + 1;
        // The final band shrinks to the power of two that holds its columns: 47 become 64.
        dims.x = FntBandPow2(uint64_t(x1 - a + 2));
        dims.x = dims.x < 4 ? 4 : dims.x;
    }
    if (bandDims)
        *bandDims = dims;
    if (bandClip)
        *bandClip = {int32_t(a - 1), int32_t(m_y0), int32_t(right), int32_t(m_y1)};
    if (nextClipLeft)
        *nextClipLeft = int32_t(right - 1);
    return true;
}

void CFntBand::GetBandPlace(uint32_t index, uint32_t* page, FntSize* position) const {
    // Bands 32 high stack 8 to a page, so index 9 lands on page 1 at y 32.
    uint32_t bandsPerPage = FONT_MAX_CY / m_bandDims.y;
    bandsPerPage = bandsPerPage ? bandsPerPage : 1;
    if (page)
        *page = index / bandsPerPage;
    if (position)
        *position = {0, (index % bandsPerPage) * m_bandDims.y};
}

uint32_t CFntBand::GetPages(uint32_t* pageCount, FntSize* fullPageSize, FntSize* lastPageSize,
                            uint32_t* fullLevels, uint32_t* lastLevels) const {
    const uint32_t bandHeight = m_bandDims.y;
    const uint32_t bandsPerPage = bandHeight ? FONT_MAX_CY / bandHeight : 0;
    // Band heights must divide 256 exactly, as the powers of two from SetSize(true) do.
    ASSERT_MSG(bandsPerPage * m_bandDims.y == FONT_MAX_CY, "bandsPerPage * m_bandDims.y == FONT_MAX_CY");
    const uint32_t span = m_x1 - m_x0;
    // Equals span / 255 + 1, matching where GetBand stops, so an empty span still counts one band.
    const uint32_t bandCount = uint32_t((uint64_t(span) + 255) / 255);
    const uint32_t pages = (bandCount + bandsPerPage - 1) / bandsPerPage;
    const uint32_t onLast = bandCount - (pages - 1) * bandsPerPage;

    FntSize last;
    if (onLast >= 2) {
        last = {FONT_MAX_CY, FntBandPow2(uint64_t(onLast) * bandHeight)};
    } else {
        const uint32_t lastBand = span + 2 <= FONT_MAX_CY ? span + 2 : uint32_t((uint64_t(span) + 255) % 255) + 2;
        last = {FntBandPow2(lastBand), bandHeight};
        last.x = last.x < bandHeight ? bandHeight : last.x;
    }
    last.x = last.x < 4 ? 4 : last.x;
    last.y = last.y < 4 ? 4 : last.y;
    // Keeps the page at most eight times as wide as it is high: 256 x 16 grows to 256 x 32.
    while (FntBandLog2(last.x) > FntBandLog2(last.y) + 3)
        last.y <<= 1;

    const uint32_t lastSide = last.x > last.y ? last.x : last.y;
    const uint32_t lastLevelCount = m_levelCount < FntBandLog2(lastSide) + 1 ? m_levelCount : FntBandLog2(lastSide) + 1;
    if (pageCount)
        *pageCount = pages;
    if (lastPageSize)
        *lastPageSize = last;
    if (fullPageSize)
        *fullPageSize = pages >= 2 ? FntSize{FONT_MAX_CY, FONT_MAX_CY} : last;
    if (fullLevels)
        *fullLevels = pages >= 2 ? m_levelCount : lastLevelCount;
    if (lastLevels)
        *lastLevels = lastLevelCount;
    return lastLevelCount;
}

uint8_t* CFntBand::ClearBand(FntSize size) {
    ASSERT(m_levels);
    ASSERT_MSG(uint64_t(size.x) * size.y <= uint64_t(m_bandDims.x) * m_bandDims.y, "size within the band");
    MemZero(m_levels[0], size_t(size.x) * size.y);
    return m_levels[0];
}

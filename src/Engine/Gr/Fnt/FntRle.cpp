/*
 * Decodes run-length packed glyphs a nibble at a time, and checks, measures and draws them. Init
 * reads the top, size and type, then loads the first run; ReadPixel, ReadRun and Skip use up runs
 * and load the next as soon as one is spent. While pixels remain and nothing has failed, the
 * current run is therefore never empty. The glyph functions each start a fresh decoder at the
 * glyph's offset and report failure on bad data they meet.
 */
#include "FntRle.h"

const uint8_t FONT_RLE_LEVELS[16] = {0,   102, 121, 141, 151, 165, 175, 189,
                                     198, 206, 214, 222, 231, 239, 247, 255};

uint32_t CFntRle::INibble() {
    if (m_ptr >= m_end) {
        m_failed = true;
        return 0;
    }
    // The low nibble of a byte comes first; the pointer moves on only after the high one.
    if (!m_half) {
        m_half = true;
        return *m_ptr & 15u;
    }
    m_half = false;
    return *m_ptr++ >> 4;
}

uint32_t CFntRle::ISmall() {
    uint32_t n = INibble();
    if (n < 8)
        return n;
    // Nibbles 13 and 2 give 5 + 16 = 21; the largest value is 127.
    return (n & 7u) | (INibble() << 3);
}

// Nibbles 15, 15, 3 give 16 + 15 + 3 = 34; a run of exactly 16 needs a 0 after the 15.
uint32_t CFntRle::ICount() {
    uint32_t n = INibble();
    uint32_t count = n + 1;
    // Stop adding once the run is already too long, so a flood of 15s cannot wrap the count.
    while (n == 15 && !m_failed && count <= m_remaining) {
        n = INibble();
        count += n;
    }
    return count;
}

void CFntRle::IPrepareRun() {
    uint32_t count;
    if (m_rleType != 1) {
        m_level = static_cast<uint8_t>(~m_level);
        count = ICount();
    } else {
        uint32_t nibble = INibble();
        m_level = FONT_RLE_LEVELS[nibble];
        // Only the two extreme levels carry a count; the levels between are single pixels.
        count = (nibble == 0 || nibble == 15) ? ICount() : 1;
    }
    if (m_failed || count == 0 || count > m_remaining) {
        m_failed = true;
        m_spanCount = 0;
        return;
    }
    m_spanCount = count;
}

bool CFntRle::Init(const uint8_t* record, const uint8_t* dataEnd) {
    m_ptr = record;
    m_end = dataEnd;
    m_half = false;
    m_failed = record == nullptr || record >= dataEnd;
    m_top = ISmall();
    m_width = ISmall() + 1;
    m_height = ISmall() + 1;
    m_rleType = static_cast<int32_t>(INibble());
    m_remaining = m_width * m_height;
    m_spanCount = 0;
    if (m_failed || (m_rleType != 0 && m_rleType != 1 && m_rleType != 15)) {
        m_failed = true;
        return false;
    }
    // Seeded with the inverse because IPrepareRun flips the level before each run: type 0 starts
    // at 0, type 15 at 255.
    if (m_rleType != 1)
        m_level = static_cast<uint8_t>(~FONT_RLE_LEVELS[m_rleType]);
    IPrepareRun();
    return !m_failed;
}

bool CFntRle::ReadPixel(uint8_t* level) {
    if (m_failed || !m_remaining)
        return false;
    *level = m_level;
    --m_spanCount;
    --m_remaining;
    // A bad next run still lets this pixel through; the failure shows on the next call.
    if (!m_spanCount && m_remaining)
        IPrepareRun();
    return true;
}

bool CFntRle::ReadRun(uint8_t* level, uint32_t* count) {
    if (m_failed || !m_remaining)
        return false;
    *level = m_level;
    *count = m_spanCount;
    m_remaining -= m_spanCount;
    m_spanCount = 0;
    if (m_remaining)
        IPrepareRun();
    return true;
}

bool CFntRle::Skip(uint32_t n) {
    while (n && m_remaining && !m_failed) {
        uint32_t advance = n < m_spanCount ? n : m_spanCount;
        m_spanCount -= advance;
        m_remaining -= advance;
        // FNT_RLE_ALL is not counted down, so the loop ends only at the last pixel or on failure.
        if (n != FNT_RLE_ALL)
            n -= advance;
        if (!m_spanCount && m_remaining)
            IPrepareRun();
    }
    return !m_failed && (n == 0 || n == FNT_RLE_ALL);
}

uint32_t GlyphInfoInit(CFntGlyphInfo* info, const uint8_t* data, uint32_t dataBytes, uint32_t offset,
                       uint32_t rangeIndex) {
    info->offset = static_cast<int32_t>(offset);
    info->rangeIndex = rangeIndex;
    info->profile = {};
    if (offset >= dataBytes || offset > 0x7FFFFFFFu)
        return 0;
    CFntRle rle;
    // Walking the whole record checks it and finds where it ends.
    if (!rle.Init(data + offset, data + dataBytes) || !rle.Skip(FNT_RLE_ALL))
        return 0;
    return static_cast<uint32_t>(rle.End() - (data + offset));
}

bool GlyphInfoMeasure(CFntGlyphInfo* info, const uint8_t* data, uint32_t dataBytes, FntSize lineExtents,
                      uint32_t threshold, bool letter) {
    CFntGlyphProfile& profile = info->profile;
    CFntRle rle;
    bool good = info->offset >= 0 && uint32_t(info->offset) < dataBytes &&
                rle.Init(data + info->offset, data + dataBytes);
    uint32_t width = good ? rle.Width() : 0;
    if (!letter || !good || !lineExtents.y) {
        for (uint32_t q = 0; q < 4; ++q) {
            profile.left[q] = 0;
            profile.extent[q] = width;
        }
        profile.valid = 0;
        return good;
    }
    uint32_t lo[4] = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    uint32_t hi[4] = {};
    for (uint32_t r = 0; r < rle.Height(); ++r) {
        // Rows below the line box count with the bottom quarter.
        uint32_t q = 4 * (rle.Top() + r) / lineExtents.y;
        if (q > 3)
            q = 3;
        for (uint32_t c = 0; c < width; ++c) {
            uint8_t level;
            // Zero dataBytes makes the repeated call take the fallback path with width 0 and
            // return false.
            if (!rle.ReadPixel(&level))
                return GlyphInfoMeasure(info, data, 0, lineExtents, threshold, false);
            if (level >= threshold) {
                lo[q] = c < lo[q] ? c : lo[q];
                hi[q] = c > hi[q] ? c : hi[q];
            }
        }
    }
    for (uint32_t q = 0; q < 4; ++q) {
        // A quarter without ink keeps left at UINT32_MAX, so extent has to be tested first.
        profile.left[q] = lo[q];
        profile.extent[q] = lo[q] == UINT32_MAX ? 0 : hi[q] - lo[q] + 1;
    }
    profile.valid = 1;
    return true;
}

bool GlyphInfoBlit(const CFntGlyphInfo& info, uint8_t* dest, const uint8_t* data, uint32_t dataBytes,
                   uint32_t destPitch, const FntClip& clip) {
    CFntRle rle;
    if (info.offset < 0 || uint32_t(info.offset) >= dataBytes || !rle.Init(data + info.offset, data + dataBytes))
        return false;
    int64_t top = rle.Top();
    int64_t rowStart = top > clip.y0 ? top : clip.y0;
    int64_t rowEnd = top + rle.Height() < clip.y1 ? top + rle.Height() : clip.y1;
    int64_t colStart = clip.x0 > 0 ? clip.x0 : 0;
    int64_t colEnd = int64_t(rle.Width()) < clip.x1 ? int64_t(rle.Width()) : clip.x1;
    if (rowStart >= rowEnd || colStart >= colEnd)
        return true;
    // Top 3, width 10 and a clip starting at row 5, column 2 skip 2 * 10 + 2 = 22 pixels.
    if (!rle.Skip(uint32_t((rowStart - top) * rle.Width() + colStart)))
        return false;
    for (int64_t r = rowStart; r < rowEnd; ++r) {
        uint8_t* out = dest + (r - clip.y0) * int64_t(destPitch) + (colStart - clip.x0);
        for (int64_t c = colStart; c < colEnd; ++c, ++out) {
            uint8_t level;
            if (!rle.ReadPixel(&level))
                return false;
            *out = *out > level ? *out : level;
        }
        // Passes the columns right of the clip and those left of it on the next row; the last row
        // needs no skip.
        if (r + 1 < rowEnd && !rle.Skip(uint32_t(rle.Width() - colEnd + colStart)))
            return false;
    }
    return !rle.Failed();
}

// A good glyph is at least 1 by 1, so {0, 0} can only mean a bad record or offset.
FntSize GlyphInfoGetSize(const CFntGlyphInfo& info, const uint8_t* data, uint32_t dataBytes) {
    CFntRle rle;
    if (info.offset < 0 || uint32_t(info.offset) >= dataBytes || !rle.Init(data + info.offset, data + dataBytes))
        return {0, 0};
    return {rle.Width(), rle.Height()};
}

bool FntGlyphIsLetter(uint32_t ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= 0xC0 && ch <= 0x17F);
}

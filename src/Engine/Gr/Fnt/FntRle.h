// Run-length glyph records of 8-bit coverage and the per-glyph info kept for each.
// Font files are archive data, so every read is bounded by the end of the data and a
// bad record makes the reader fail rather than assert.
#pragma once

#include <cstdint>

constexpr uint32_t FNT_RLE_ALL = 0xFFFFFFFFu;

extern const uint8_t FONT_RLE_LEVELS[16];

class CFntRle {
public:
    // False for a record that is cut short or has an invalid encoding.
    bool Init(const uint8_t* record, const uint8_t* dataEnd);
    bool ReadPixel(uint8_t* level);
    bool ReadRun(uint8_t* level, uint32_t* count);
    // n = FNT_RLE_ALL skips to the end; false when the record ran out or failed first.
    bool Skip(uint32_t n);
    const uint8_t* End() const { return m_ptr + (m_half ? 1 : 0); }
    bool Failed() const { return m_failed; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t Top() const { return m_top; }
    uint32_t Remaining() const { return m_remaining; }

private:
    uint32_t INibble();
    uint32_t ISmall();
    uint32_t ICount();
    void IPrepareRun();

    const uint8_t* m_ptr = nullptr;
    const uint8_t* m_end = nullptr;
    bool m_half = false;
    bool m_failed = true;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_top = 0;
    uint32_t m_remaining = 0;
    uint32_t m_spanCount = 0;
    uint8_t m_level = 0;
    int32_t m_rleType = 0;
};

// The glyph's shape in the four horizontal quarters of the line box.
struct CFntGlyphProfile {
    uint32_t left[4];
    uint32_t extent[4];
    uint32_t valid;
};
static_assert(sizeof(CFntGlyphProfile) == 36, "glyph profiles are 36 bytes");

struct CFntGlyphInfo {
    int32_t offset;
    CFntGlyphProfile profile;
    uint32_t rangeIndex;
};
static_assert(sizeof(CFntGlyphInfo) == 44, "glyph info is 44 bytes on every architecture");

struct FntSize {
    uint32_t x;
    uint32_t y;
};

// Size in bytes of the record at data + offset, or 0 when it is bad or runs past dataBytes.
uint32_t GlyphInfoInit(CFntGlyphInfo* info, const uint8_t* data, uint32_t dataBytes, uint32_t offset,
                       uint32_t rangeIndex);
// False when the record is bad; the info then holds a plain box of width 0.
bool GlyphInfoMeasure(CFntGlyphInfo* info, const uint8_t* data, uint32_t dataBytes, FntSize lineExtents,
                      uint32_t threshold, bool letter);
// Columns relative to the glyph's left edge, rows to the line box; limits are exclusive.
struct FntClip {
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
};

// Writes max(existing, coverage) for the clipped pixels; destination row 0 is clip row y0 and
// column 0 is clip column x0. False when the record is bad (pixels before the fault stay written).
bool GlyphInfoBlit(const CFntGlyphInfo& info, uint8_t* dest, const uint8_t* data, uint32_t dataBytes,
                   uint32_t destPitch, const FntClip& clip);
FntSize GlyphInfoGetSize(const CFntGlyphInfo& info, const uint8_t* data, uint32_t dataBytes);

// Characters spaced by measured profiles; all others get plain boxes.
bool FntGlyphIsLetter(uint32_t ch);

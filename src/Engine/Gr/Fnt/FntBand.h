// The band layout of one text: its coverage is rendered into bands of at most 256
// columns, which are stacked downward at the left edge of 256 x 256 pages.
#pragma once

#include "Base/Rtl/Math.h"
#include "FntRle.h"

#include <cstdint>

constexpr uint32_t FONT_MAX_CY = 256;

class CFntBand {
public:
    CFntBand() = default;
    ~CFntBand();
    CFntBand(const CFntBand&) = delete;
    CFntBand& operator=(const CFntBand&) = delete;

    // height: world height of the line box; layout: {text width, line height} in font pixels.
    void Setup(float height, Coord2f origin, const Rect2f& clip, FntSize layout);
    void SetSize(bool withLevels);

    // Clip is {first text column, y0, right edge (exclusive), y1}; the first column is one left
    // of the band's start, so consecutive bands overlap by one column. False past the last band.
    bool GetBand(uint32_t index, FntSize* bandDims, FntClip* bandClip, int32_t* nextClipLeft) const;
    void GetBandPlace(uint32_t index, uint32_t* page, FntSize* position) const;
    // Returns the last page's level count.
    uint32_t GetPages(uint32_t* pageCount, FntSize* fullPageSize, FntSize* lastPageSize, uint32_t* fullLevels,
                      uint32_t* lastLevels) const;
    // The level-0 buffer with its first size.x * size.y bytes zeroed; rows are size.x apart.
    uint8_t* ClearBand(FntSize size);
    uint8_t* const* GetLevels() const { return m_levels; }

    FntSize GetBandDims() const { return m_bandDims; }
    uint32_t GetLevelCount() const { return m_levelCount; }
    // Visible columns x0..x1 and rows y0..y1 of the text.
    uint32_t m_x0 = 0;
    uint32_t m_y0 = 0;
    uint32_t m_x1 = 0;
    uint32_t m_y1 = 0;

private:
    FntSize m_bandDims = {0, 0};
    uint8_t** m_levels = nullptr; // pointer table, then the level buffers, in one block
    uint32_t m_levelCount = 0;
};

// Blits: every copy of pixels between images goes through ImgBltRect or ImgBltLevels,
// which hand whole rectangles to the converter (blitter) registered for the
// destination format, source format and blit flags, or convert in two passes through
// ARGB 8888 when none is. The registry is filled by ImgBltStartup and only read
// afterwards; the entry points keep no state, so any thread may blit.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t GR_BLT_BLEND = 0x1;
constexpr uint32_t GR_BLT_PRESERVE_DEST_ALPHA = 0x2;
constexpr uint32_t GR_BLT_PRESERVE_DEST_RGB = 0x4;

// A blit handles fewer levels than this (12: a 2,048-pixel image down to 1 x 1).
constexpr uint32_t MAX_LEVEL_COUNT = 13;

// x1 and y1 exclusive.
struct ImgRect {
    uint32_t x0, y0, x1, y1;
};
static_assert(sizeof(ImgRect) == 16);

struct ImgBltKey {
    uint32_t destFormat, sourceFormat, bltFlags;

    // The fields overlap: the value only picks a slot.
    uint32_t GetHash() const { return ((sourceFormat << 3) | destFormat) << 3 | bltFlags; }
    bool operator==(const ImgBltKey& other) const {
        return destFormat == other.destFormat && sourceFormat == other.sourceFormat &&
               bltFlags == other.bltFlags;
    }
};

class CImgBlitter : public ImgBltKey {
public:
    CImgBlitter(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags)
        : ImgBltKey{destFormat, sourceFormat, bltFlags} {}
    CImgBlitter(const CImgBlitter&) = delete;
    CImgBlitter& operator=(const CImgBlitter&) = delete;

    // Converts one rectangle of dims (destination pixels) between two separate areas;
    // the bits point at the rectangle's first pixel or block, the pitches are the
    // levels' row bytes. The palettes and the inverse are given only for P 8.
    virtual void Blit(uint8_t* destBits, const uint32_t* destPalette, const uint8_t* destInverse,
                      uint32_t destPitch, const uint8_t* sourceBits, const uint32_t* sourcePalette,
                      uint32_t sourcePitch, const Coord2u& dims) const = 0;

    THashLink<CImgBlitter> m_link;

protected:
    ~CImgBlitter() = default; // registered blitters live until the process ends
};

// Registers the blitters (once; later calls do nothing).
void ImgBltStartup();
uint32_t ImgBltGetCount();
// The blitter of exactly this key, or null.
const CImgBlitter* ImgBltLookup(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags);
// Adds a blitter to the registry (start-up lists only).
void ImgBltRegister(CImgBlitter* blitter);

// One direct blitter (passTwo null), or ARGB 8888 <- source with flags 0 then
// destination <- ARGB 8888 with all flags. palettesEqual compares palette pointers.
void ImgBltFindBlitters(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags,
                        bool palettesEqual, const CImgBlitter** passOne,
                        const CImgBlitter** passTwo);

// Row bytes of each level (one row of pixels, or of 4 x 4 blocks).
void ImgBltCalcPitches(uint32_t format, uint32_t width, uint32_t levels, uint32_t* pitches);

// Whole levels of equal size dims. Pitches may be null. result (optional) gets 1 for
// one blitter, 2 for the two-pass route.
void ImgBltLevels(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                  const uint32_t* destPitches, const uint8_t* const* sourceBits,
                  const uint32_t* sourcePalette, uint32_t sourceFormat,
                  const uint32_t* sourcePitches, const Coord2u& dims, uint32_t levels,
                  uint32_t bltFlags, uint32_t* result);

// sourceRect of the source's level 0 (and the matching areas of the next levels) to
// destPos; the destination rectangle is clipped to the destination, the source one
// is not. Levels whose areas stop lining up are rebuilt from the destination's own
// level above.
void ImgBltRect(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                const Coord2u& destPos, const Coord2u& destDims, const uint32_t* destPitches,
                const uint8_t* const* sourceBits, const uint32_t* sourcePalette,
                uint32_t sourceFormat, const ImgRect& sourceRect, const Coord2u& sourceDims,
                const uint32_t* sourcePitches, uint32_t levels, uint32_t bltFlags,
                uint32_t* result);

// Recomputes rect (in blocks of level `level`, not 0) of a destination level from the
// same area of the level above, through the format's mip filter.
void ImgBltRebuildMipRect(uint8_t* const* destBits, uint32_t destFormat, const Coord2u& destDims,
                          const uint32_t* destPitches, const Coord2u& blockDims,
                          uint32_t blockBytes, const ImgRect& rect, uint32_t level);

// The converters of uncompressed formats (ImgBltConv): registered by ImgBltStartup.
void ImgBltConvRegister();

// Image flips: every level of an image mirrored in place, horizontally, vertically or
// both. Block formats are mirrored without decoding (blocks moved, index bits
// rearranged); levels that are not whole blocks in a flipped direction and larger
// than one block go through ARGB 8888. The registry is filled by ImgFlipStartup and
// only read afterwards.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

// kind: the pixel size in bits (8, 16, 24, 32), or a block kind: 0 colour only (DXT1),
// 1 explicit alpha and colour (DXT2, DXT3), 2 interpolated alpha and colour (DXT4,
// DXT5, DXTL), 3 interpolated alpha only (DXTA).
struct ImgFlipKey {
    uint32_t kind, flipX, flipY;

    uint32_t GetHash() const {
        return (flipX + flipY) ^ (kind * 4) ^ (kind >= 8 ? MathHighBitPos(kind) : 0);
    }
    bool operator==(const ImgFlipKey& other) const {
        return kind == other.kind && flipX == other.flipX && flipY == other.flipY;
    }
};

class CImgFlipper : public ImgFlipKey {
public:
    CImgFlipper(uint32_t kind, uint32_t flipX, uint32_t flipY) : ImgFlipKey{kind, flipX, flipY} {}
    CImgFlipper(const CImgFlipper&) = delete;
    CImgFlipper& operator=(const CImgFlipper&) = delete;

    // One level in place; pitch is the distance between rows (of blocks).
    virtual void Flip(uint8_t* bits, const Coord2u& dims, uint32_t pitch) const = 0;

    THashLink<CImgFlipper> m_link;

protected:
    ~CImgFlipper() = default; // registered flippers live until the process ends
};

// Registers the 24 flippers (once; later calls do nothing).
void ImgFlipStartup();
uint32_t ImgFlipGetCount();
const CImgFlipper* ImgFlipLookup(uint32_t kind, uint32_t flipX, uint32_t flipY);

// Mirrors levelCount levels of width x height (the base level's size) in place.
void ImgFlip(uint8_t* const* levels, uint32_t format, uint32_t width, uint32_t height,
             uint32_t levelCount, uint32_t flipX, uint32_t flipY);

// One block whose used area (dims, each side 1 to 3) is mirrored; index fields outside
// it and the endpoints stay.
void ImgFlipPartialDxt1(uint8_t* block, const Coord2u& dims, uint32_t flipX, uint32_t flipY);
void ImgFlipPartialExplicit(uint8_t* block, const Coord2u& dims, uint32_t flipX, uint32_t flipY);
void ImgFlipPartialInterpolated(uint8_t* block, const Coord2u& dims, uint32_t flipX,
                                uint32_t flipY);
void ImgFlipPartialDxta(uint8_t* block, const Coord2u& dims, uint32_t flipX, uint32_t flipY);

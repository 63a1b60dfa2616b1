// Mip-map generation: each new level is the previous one halved in every side still
// larger than 1, through the reduce filter of the pixel format. Runs on the caller's
// thread; the filter registry is filled by ImgMipStartup and only read afterwards.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

// One format's reduce filter. A pitch of 0 is the tight layout: width x pixel bytes,
// or block columns x block bytes for DXT formats. The source of ShrinkBoth and
// ShrinkX is twice as wide as the destination, that of ShrinkY as wide.
class CImgMipFilter : public THashKeyVal<uint32_t> {
public:
    explicit CImgMipFilter(uint32_t format) : THashKeyVal<uint32_t>(format) {}
    CImgMipFilter(const CImgMipFilter&) = delete;
    CImgMipFilter& operator=(const CImgMipFilter&) = delete;

    // 2 x 2 source samples per destination sample.
    virtual void ShrinkBoth(uint8_t* dest, uint32_t destPitch, const Coord2u& destDims,
                            const uint8_t* source, uint32_t sourcePitch) const = 0;
    // 2 x 1: the source is one row high.
    virtual void ShrinkX(uint8_t* dest, uint32_t destPitch, const Coord2u& destDims,
                         const uint8_t* source, uint32_t sourcePitch) const = 0;
    // 1 x 2: the source is one column wide.
    virtual void ShrinkY(uint8_t* dest, uint32_t destPitch, const Coord2u& destDims,
                         const uint8_t* source, uint32_t sourcePitch) const = 0;

    uint32_t GetFormat() const { return m_value; }

    THashLink<CImgMipFilter> m_link;

protected:
    ~CImgMipFilter() = default; // registered filters live until the process ends
};

// Writes levels levelsProvided .. levelsRequested - 1 of an image (its level-pointer
// array) from level levelsProvided - 1. dims is the base size; pitches holds a row
// pitch per level, or is null for the tight layout everywhere. Asserts on paletted
// formats, on formats without filter ("shrink"), on odd sides other than 1 and on a
// level that would shrink nothing.
void ImgMipGenerate(uint8_t* const* levels, uint32_t format, const Coord2u& dims,
                    const uint32_t* pitches, uint32_t levelsProvided, uint32_t levelsRequested);

// Registers the filters (once; later calls do nothing).
void ImgMipStartup();
// The registered filters: 19 after start-up.
uint32_t ImgMipGetFilterCount();
// The filter of a format, or null.
const CImgMipFilter* ImgMipFindFilter(uint32_t format);

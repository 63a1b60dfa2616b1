// Alpha unpacking: an alpha channel that carries two masks in one byte (values below
// 128 one mask, from 128 the other) has one of them expanded to 0..255. Runs on the
// caller's thread; the unpacker registry is filled by ImgUnpackStartup.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

// Mode 1: a becomes 2a below 128, else 255. Mode 0: 0 below 128, else 2(a - 128).
struct ImgUnpackKey {
    uint32_t format, mode;

    // The format, shifted left by one for a non-zero mode.
    uint32_t GetHash() const { return mode ? format << 1 : format; }
    bool operator==(const ImgUnpackKey& other) const {
        return format == other.format && mode == other.mode;
    }
};

class CImgUnpacker : public ImgUnpackKey {
public:
    CImgUnpacker(uint32_t format, uint32_t mode) : ImgUnpackKey{format, mode} {}
    CImgUnpacker(const CImgUnpacker&) = delete;
    CImgUnpacker& operator=(const CImgUnpacker&) = delete;

    // Rewrites the alpha of one level; colour is never changed.
    virtual void Unpack(uint8_t* bits, const Coord2u& dims) const = 0;

    THashLink<CImgUnpacker> m_link;

protected:
    ~CImgUnpacker() = default; // registered unpackers live until the process ends
};

// Applies the unpacker of (format, mode) to levels 0 .. levelCount - 1 of an image
// (its level-pointer array; dims the base size). Asserts "unpack" when there is none:
// only ARGB 8888 and DXT5 with mode 0 or 1 have one.
void ImgUnpack(uint8_t* const* levels, uint32_t format, const Coord2u& dims, uint32_t levelCount,
               uint32_t mode);

// Registers the unpackers (once; later calls do nothing).
void ImgUnpackStartup();
// The registered unpackers: 4 after start-up.
uint32_t ImgUnpackGetCount();

// Images for the file reader and writer tests: made, filled, decoded through a reader
// pair, and compared.
#pragma once

#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "ImgTestRandom.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"

#include <cstring>
#include <vector>

using ImgFileTestReadProc = uint32_t (*)(const uint8_t*, uint32_t, uint32_t*, Coord2u*, uint32_t*);
using ImgFileTestDecodeProc = uint32_t (*)(const uint8_t*, uint32_t, uint32_t, const Coord2u&,
                                           uint32_t, uint8_t* const*, uint32_t*);
using ImgFileTestWriteProc = uint32_t (*)(uint8_t* const*, const uint32_t*, uint32_t,
                                          const Coord2u&, uint32_t, TArray<uint8_t>*);

// Owns the block behind bits and frees it in the destructor, so copying is deleted to prevent a
// double free. The palette pointer comes out of the same ImgMemAlloc call and is never freed
// separately here.
struct ImgFileTestImage {
    uint8_t** bits = nullptr;
    uint32_t* palette = nullptr;
    uint32_t format = GR_FORMATS;
    Coord2u dims = {0, 0};
    uint32_t levels = 0;

    ImgFileTestImage() = default;
    ImgFileTestImage(const ImgFileTestImage&) = delete;
    ImgFileTestImage& operator=(const ImgFileTestImage&) = delete;
    ~ImgFileTestImage() { MemFree(bits); }

    // Can be called again on the same object: the earlier block is released first, so old bits and
    // palette pointers go stale. A count of 0 asks for the full chain, and levels then holds the
    // computed number rather than 0.
    void Alloc(uint32_t fmt, Coord2u size, uint32_t count) {
        MemFree(bits);
        format = fmt;
        dims = size;
        levels = count ? count : ImgCalcLevelCount(size);
        bits = ImgMemAlloc(fmt, size, count, &palette);
    }
    uint32_t LevelBytes(uint32_t level) const {
        return ImgCalcFormatLevelSize(format, dims, level);
    }
    std::vector<uint8_t> Level(uint32_t level) const {
        return std::vector<uint8_t>(bits[level], bits[level] + LevelBytes(level));
    }
    // Random bytes; with runs set, stretches of equal pixels as well.
    void Fill(uint32_t seed, bool runs) {
        ImgTestRandom rnd = {seed};
        // A format under 8 bits a pixel gives 0 here. The run loop below would then never advance,
        // so it is skipped and the level stays pure noise.
        uint32_t bpp = ImgFmtGetBitCount(format) / 8;
        for (uint32_t level = 0; level < levels; ++level) {
            uint32_t bytes = LevelBytes(level);
            for (uint32_t i = 0; i < bytes; ++i)
                bits[level][i] = uint8_t(rnd.Next() >> 7);
            if (runs && bpp) {
                // Starts at the second pixel because each step copies the one before it. Three
                // draws in four copy, and copies chain into longer runs, which may cross row ends.
                // The bound leaves a trailing partial pixel untouched.
                for (uint32_t i = bpp; i + bpp <= bytes; i += bpp)
                    if (rnd.Next() % 4)
                        std::memcpy(bits[level] + i, bits[level] + i - bpp, bpp);
            }
        }
        // Formats without a palette leave the pointer null and skip this; otherwise all 256
        // entries get random colours with alpha 255.
        for (uint32_t i = 0; palette && i < 256; ++i)
            palette[i] = 0xFF000000 | (rnd.Next() & 0xFFFFFF);
    }
};

// Header and decoder in one; false when either refuses.
inline bool ImgFileTestRead(ImgFileTestReadProc read, ImgFileTestDecodeProc decode,
                            const TArray<uint8_t>& file, ImgFileTestImage* image) {
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims = {};
    // The header has to be read first, since its format and size decide how much memory the
    // decoder is given.
    if (!read(file.Ptr(), file.Count(), &format, &dims, &levels))
        return false;
    // Room is made for the full chain, then levels is cut to the count in the header, so later
    // loops over the image visit just the levels the file holds.
    image->Alloc(format, dims, 0);
    image->levels = levels;
    return decode(file.Ptr(), file.Count(), format, dims, levels, image->bits, image->palette) == 1;
}

inline void ImgFileTestAssign(TArray<uint8_t>* file, const std::vector<uint8_t>& bytes) {
    file->SetCount(uint32_t(bytes.size()));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(file->Ptr(), bytes.data(), bytes.size());
}
inline std::vector<uint8_t> ImgFileTestBytes(const TArray<uint8_t>& file) {
    return std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count());
}

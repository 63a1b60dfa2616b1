// Images for the graphics core: loading image files of any supported kind from
// memory (the readers of the image library, tried in a fixed order), cube maps from
// DDS data, saving by file extension, whole-image blits and scaling, and the
// re-bloating of downloaded ATEX textures. Images are image-library blocks (ImgMem.h):
// the pointer to their level slots; free them with GrImageFree.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Img/ImgAtex.h"

#include <cstdint>

// The byte array a saver hands to every writer grows in steps of this.
constexpr uint32_t GR_IMAGE_SAVE_CHUNK = 65536;

// 1 with a new image (full chain allocated; *levels the levels the file held, at most
// the chain), 0 with *bits null and *format GR_FORMATS when no reader took the data or
// its decoder refused it. A paletted image is turned into ARGB 8888 (palette with
// translucent entries) or RGB 888 unless a palette out-pointer is given.
uint32_t GrImageLoadFromMemory(uint32_t bytes, const void* data, uint8_t*** bits, uint32_t** palette,
                               uint32_t* format, Coord2u* dims, uint32_t* levels);
// A cube map: only DDS data with six faces; *faceBits as ImgMemAllocCube gives it.
uint32_t GrImageLoad(uint32_t bytes, const void* data, uint8_t**** faceBits, uint32_t* format,
                     Coord2u* dims, uint32_t* levels);

// The writer chosen by the text after the name's last '.' (the whole name without one),
// ignoring case: "atex", "attx", "bmp", "dcx", "dds", "jpg", "pcx", "psd", "raw", "rle",
// "tga"; 0 for any other. The array is emptied and given a 64 KB growth chunk first.
// levels 0, or more than the chain, means the full chain.
uint32_t GrImageSave(TArray<uint8_t>* fileData, const char16_t* fileName, uint8_t* const* bits,
                     const uint32_t* palette, uint32_t format, const Coord2u& dims, uint32_t levels);
uint32_t GrImageSave(TArray<uint8_t>* fileData, const char* fileName, uint8_t* const* bits,
                     const uint32_t* palette, uint32_t format, const Coord2u& dims, uint32_t levels);
// The same with the extension alone ("tga", no dot).
uint32_t GrImageSaveByExtension(TArray<uint8_t>* fileData, const char16_t* extension,
                                uint8_t* const* bits, const uint32_t* palette, uint32_t format,
                                const Coord2u& dims, uint32_t levels);

// levels 0 = the full chain; palette gets the palette of a paletted format.
uint8_t** GrImageAllocate(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t** palette);
void GrImageFree(void* bits);
uint32_t GrImageCalcLevelCount(const Coord2u& dims);

// Whole levels between any two formats (compressing for a block format). Pitches may be
// null; *passes (optional) gets 1 for a direct blitter, 2 for two passes through ARGB.
void GrImageBlt(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                const uint32_t* destPitches, const uint8_t* const* sourceBits,
                const uint32_t* sourcePalette, uint32_t sourceFormat,
                const uint32_t* sourcePitches, const Coord2u& dims, uint32_t levels,
                uint32_t flags, uint32_t* passes);

// One level resampled to another size and format; the bits are the levels' pixels.
struct GrImageScaleParams {
    uint8_t* destBits;
    const uint32_t* destPalette;
    uint32_t destFormat;
    Coord2u destDims;
    const uint8_t* sourceBits;
    const uint32_t* sourcePalette;
    uint32_t sourceFormat;
    Coord2u sourceDims;
    float sharpness;
};
void GrImageScale(const GrImageScaleParams& params);

// The downloader's re-bloating of a texture file: for data longer than 3 bytes that
// begins with "ATEX", ImgAtexBloat into the output (one step per call with a state
// slot); 0 for anything else.
uint32_t GrImageAtexDecode(uint32_t bytes, const void* data, TArray<uint8_t>* output,
                           ImgAtexBloatState** state);

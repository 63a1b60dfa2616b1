// Images for the graphics core: loading image files of any supported kind from
// memory (the readers of the image library, tried in a fixed order), cube maps from
// DDS data, saving by file extension, whole-image blits and scaling, and the
// re-bloating of downloaded ATEX textures. Images are image-library blocks (ImgMem.h):
// the pointer to their level slots; free them with GrImageFree.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgBlt.h"

#include <cstdint>

// The byte array a saver hands to every writer grows in steps of this.
constexpr uint32_t GR_IMAGE_SAVE_CHUNK = 65536;

// 1 with a new image (full chain allocated; *levels the levels the file held, at most
// the chain), 0 with *bits null and *format GR_FORMATS when no reader took the data or
// its decoder refused it. A paletted image is turned into ARGB 8888 (palette with
// translucent entries) or RGB 888 unless a palette out-pointer is given. bits may be
// null to ask only for the description: then nothing is decoded unless the format of a
// paletted image depends on its palette.
uint32_t GrImageLoadFromMemory(uint32_t bytes, const void* data, uint8_t*** bits, uint32_t** palette,
                               uint32_t* format, Coord2u* dims, uint32_t* levels);
// Files go through GrFileProcs (below); 0 when the file cannot be opened or read.
uint32_t GrImageLoadFromFile(const char16_t* fileName, uint8_t*** bits, uint32_t** palette,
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
// Encodes as GrImageSave and replaces the file's content; 0 when the name has no
// writer or the file cannot be opened for writing.
uint32_t GrImageSaveToFile(const char16_t* fileName, uint8_t* const* bits, const uint32_t* palette,
                           uint32_t format, const Coord2u& dims, uint32_t levels);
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

// A rectangle of the source's level 0 (and the matching areas below) to destPos of the
// destination. Positions, sizes and rectangle edges are whole blocks of the destination
// format and all sizes powers of two (asserted); levels 0 = as many as both chains have.
// Returns the blitter count as GrImageBlt's passes.
uint32_t GrImageBltRect(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                        const Coord2u& destPos, const Coord2u& destDims, const uint8_t* const* sourceBits,
                        const uint32_t* sourcePalette, uint32_t sourceFormat, const ImgRect& sourceRect,
                        const Coord2u& sourceDims, uint32_t levels, uint32_t flags);

// Builds levels levelsProvided .. levelsWanted - 1 (0 or past the chain: the full chain)
// by scaling each from the one above through ARGB 8888.
void GrImageGenerateMips(uint8_t* const* bits, const uint32_t* palette, uint32_t format,
                         const Coord2u& dims, uint32_t levelsProvided, uint32_t levelsWanted,
                         float sharpness);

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

// How the graphics core reaches files (texture files, images by name). The default is
// the file layer (Base/Rtl/File.h), which the host build lacks: there every open fails
// unless a test or benchmark installs procedures of its own.
struct GrFileProcs {
    void* (*open)(const char16_t* path, uint32_t flags); // FILE_OPEN_READ / FILE_OPEN_WRITE
    bool (*isReady)(void* file);
    const void* (*lock)(void* file, uint32_t* bytes);
    void (*unlock)(void* file, const void* data);
    void (*write)(void* file, const void* data, uint32_t bytes);
    void (*close)(void* file);
};
const GrFileProcs& IGrFileGetProcs();
// Null restores the default.
void IGrFileSetProcs(const GrFileProcs* procs);

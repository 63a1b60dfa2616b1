/*
 * Loads, saves, converts and scales images held as arrays of level pointers, leaving pixel and
 * format work to the Img routines. Loading takes the first reader that accepts the header, bounds
 * the level count and decodes into a new allocation; saving picks a writer by extension and fills
 * a byte array. Mip generation and scaling run on ARGB 8888, so other formats pass through
 * GrImageBlt on the way in and out. File access goes through one replaceable table of procedures.
 * Loaded images belong to the caller, who releases them with GrImageFree.
 */
#include "Engine/Gr/GrImage.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDds.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgJpeg.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPcx.h"
#include "Engine/Gr/Img/ImgPsd.h"
#include "Engine/Gr/Img/ImgScale.h"
#include "Engine/Gr/Img/ImgTga.h"

namespace {

using GrImageReadHeaderProc = uint32_t (*)(const uint8_t* data, uint32_t bytes, uint32_t* format,
                                           Coord2u* dims, uint32_t* levels);
using GrImageDecodeProc = uint32_t (*)(const uint8_t* data, uint32_t bytes, uint32_t format,
                                       const Coord2u& dims, uint32_t levels, uint8_t* const* bits,
                                       uint32_t* palette);
using GrImageWriteProc = uint32_t (*)(uint8_t* const* bits, const uint32_t* palette, uint32_t format,
                                      const Coord2u& dims, uint32_t levels, TArray<uint8_t>* output);

struct GrImageReader {
    GrImageReadHeaderProc readHeader;
    GrImageDecodeProc decode;
};

struct GrImageWriter {
    const char16_t* extension;
    GrImageWriteProc write;
};

uint32_t GrImageAtexReadHeader(const uint8_t* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                               uint32_t* levels) {
    return ImgAtexReadHeader(data, bytes, format, dims, levels);
}

uint32_t GrImageAtexDecodeLevels(const uint8_t* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                                 uint32_t levels, uint8_t* const* bits, uint32_t* palette) {
    return ImgAtexDecode(data, bytes, format, dims, levels, bits, palette);
}

// The reader table has no place for the DDS kind, so it is dropped here. GrImageLoad reads the
// same header but insists on kind 2.
uint32_t GrImageDdsReadPlaneHeader(const uint8_t* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                                   uint32_t* levels) {
    uint32_t kind = 0;
    return ImgDdsReadHeader(data, bytes, format, dims, levels, &kind);
}

// The order in which files are recognised.
const GrImageReader s_grImageReaders[] = {
    {GrImageAtexReadHeader, GrImageAtexDecodeLevels},
    {GrImageDdsReadPlaneHeader, ImgDdsDecodePlane},
    {ImgBmpReadHeader, ImgBmpDecode},
    {ImgDcxReadHeader, ImgDcxDecode},
    {ImgPcxReadHeader, ImgPcxDecode},
    {ImgPsdReadHeader, ImgPsdDecode},
    {ImgTgaReadHeader, ImgTgaDecode},
};

const GrImageWriter s_grImageWriters[] = {
    {u"atex", ImgAtexWrite},
    {u"attx", ImgAttxWrite},
    {u"bmp", ImgBmpWrite},
    {u"dcx", ImgDcxWrite},
    {u"dds", ImgDdsWrite},
    {u"jpg", ImgJpegWrite},
    {u"pcx", ImgPcxWrite},
    {u"psd", ImgPsdWrite},
    {u"raw", ImgRawWrite},
    {u"rle", ImgRleWrite},
    {u"tga", ImgTgaWrite},
};

// Room for the longest extension and a little more; longer ones match nothing.
constexpr uint32_t GR_IMAGE_EXTENSION_CHARS = 16;

// Whatever a reader reports, images from files stay within the caps.
bool GrImageSizeAllowed(uint32_t format, const Coord2u& dims) {
    return format < GR_FORMATS && ImgFileDimsAllowed(format, dims);
}

Coord2u GrImageLevelDims(const Coord2u& dims, uint32_t level) {
    return {ImgCalcLevelSide(dims.x, level), ImgCalcLevelSide(dims.y, level)};
}

const GrImageWriter* GrImageFindWriter(const char16_t* extension) {
    for (const GrImageWriter& writer : s_grImageWriters)
        if (!StrCmpI(extension, writer.extension))
            return &writer;
    return nullptr;
}

uint32_t GrImageWrite(TArray<uint8_t>* fileData, const char16_t* extension, uint8_t* const* bits,
                      const uint32_t* palette, uint32_t format, const Coord2u& dims, uint32_t levels) {
    ASSERT_MSG(fileData, "fileData");
    ASSERT_MSG(palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED),
               "palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    uint32_t full = ImgCalcLevelCount(dims);
    // Zero levels asks for the full chain, and a larger request is cut to it: with a full count of
    // 9, both 0 and 12 become 9, while 3 stays 3. bits must hold as many levels as result from
    // this.
    if (!levels || levels > full)
        levels = full;
    // The writer is looked up before the output is replaced, so an unknown extension returns 0
    // with fileData as the caller left it. On a match, whatever the array held is discarded.
    const GrImageWriter* writer = GrImageFindWriter(extension);
    if (!writer)
        return 0;
    *fileData = TArray<uint8_t>(GR_IMAGE_SAVE_CHUNK);
    return writer->write(bits, palette, format, dims, levels, fileData);
}

} // namespace

// Returns 1 on success. Without bits the header alone answers, except for a paletted image: its
// reported format depends on whether the palette has alpha, so it is decoded and then thrown away.
// With palette given, a paletted image keeps its format and its palette is handed out; without it
// the format becomes ARGB 8888 or RGB 888.
uint32_t GrImageLoadFromMemory(uint32_t bytes, const void* data, uint8_t*** bits, uint32_t** palette,
                               uint32_t* format, Coord2u* dims, uint32_t* levels) {
    ASSERT_MSG(bits || !palette, "bits || !palette");
    if (bits)
        *bits = nullptr;
    if (palette)
        *palette = nullptr;
    *format = GR_FORMATS;
    *dims = Coord2u{};
    *levels = 0;
    if (!data || !bytes)
        return 0;
    const GrImageReader* reader = nullptr;
    uint32_t f = GR_FORMATS, l = 0;
    Coord2u d{};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The first reader to accept the header wins, and a later decoding failure does not move on to
    // the next one. Order therefore matters: TGA has no signature at its start and is tried last.
    for (const GrImageReader& r : s_grImageReaders) {
        if (r.readHeader(p, bytes, &f, &d, &l)) {
            reader = &r;
            break;
        }
    }
    if (!reader || !l || !GrImageSizeAllowed(f, d))
        return 0;
    // The header's level count is only a claim; it is cut to what the dimensions allow before it
    // reaches the decoder or the blitter.
    uint32_t full = ImgCalcLevelCount(d);
    if (l > full)
        l = full;
    const bool paletted = ImgFmtClassify(f) & IMG_FMT_PALETTED;
    if (bits || (paletted && !palette)) {
        uint32_t* pal = nullptr;
        uint8_t** image = ImgMemAlloc(f, d, 0, paletted ? &pal : nullptr);
        if (!reader->decode(p, bytes, f, d, l, image, pal)) {
            MemFree(image);
            return 0;
        }
        if (paletted && !palette) {
            // The palette decides the target: with alpha in it the pixels become ARGB 8888,
            // without it RGB 888. When bits is null, this choice is all that the decoding was
            // needed for, and no pixels are converted.
            uint32_t dest = ImgPalHasAlpha(pal) ? GR_FORMAT_ARGB_8888 : GR_FORMAT_RGB_888;
            uint8_t** converted = nullptr;
            if (bits) {
                converted = ImgMemAlloc(dest, d, 0, nullptr);
                uint32_t passes = 0;
                GrImageBlt(converted, nullptr, dest, nullptr, image, pal, f, nullptr, d, l, 0, &passes);
                if (passes == 2)
                    IGrReportMissingBlitter(__FILE__, __LINE__, "Depalettize()", dest, f, 0);
            }
            MemFree(image);
            image = converted;
            pal = nullptr;
            f = dest;
        }
        if (bits)
            *bits = image;
        else
            MemFree(image);
        if (palette)
            *palette = pal;
    }
    *format = f;
    *dims = d;
    *levels = l;
    return 1;
}

uint32_t GrImageLoadFromFile(const char16_t* fileName, uint8_t*** bits, uint32_t** palette,
                             uint32_t* format, Coord2u* dims, uint32_t* levels) {
    ASSERT(fileName);
    const GrFileProcs& procs = IGrFileGetProcs();
    void* file = procs.open(fileName, FILE_OPEN_READ);
    if (!file) {
        // GrImageLoadFromMemory is not reached on this path, so its clearing of the outputs is
        // repeated here.
        if (bits)
            *bits = nullptr;
        if (palette)
            *palette = nullptr;
        *format = GR_FORMATS;
        *dims = Coord2u{};
        *levels = 0;
        return 0;
    }
    uint32_t bytes = 0;
    const void* data = procs.lock(file, &bytes);
    uint32_t result = GrImageLoadFromMemory(bytes, data, bits, palette, format, dims, levels);
    // The lock is held until decoding ends because the readers work on the locked bytes
    // themselves; the images they fill lie in separate allocations.
    procs.unlock(file, data);
    procs.close(file);
    return result;
}

// Loads a DDS of kind 2 into one level array per face. Paletted formats are refused, since there
// is no output to return a palette through. On failure only faceBits is written, with null;
// format, dims and levels keep the caller's values, unlike in GrImageLoadFromMemory.
uint32_t GrImageLoad(uint32_t bytes, const void* data, uint8_t**** faceBits, uint32_t* format,
                     Coord2u* dims, uint32_t* levels) {
    *faceBits = nullptr;
    uint32_t f = GR_FORMATS, l = 0, kind = 0;
    Coord2u d{};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!ImgDdsReadHeader(p, bytes, &f, &d, &l, &kind) || kind != 2 || !l ||
        !GrImageSizeAllowed(f, d) || (ImgFmtClassify(f) & IMG_FMT_PALETTED))
        return 0;
    uint32_t full = ImgCalcLevelCount(d);
    if (l > full)
        l = full;
    uint8_t*** cube = ImgMemAllocCube(f, d, 0);
    if (!ImgDdsDecode(p, bytes, f, d, l, cube)) {
        MemFree(cube);
        return 0;
    }
    *faceBits = cube;
    *format = f;
    *dims = d;
    *levels = l;
    return 1;
}

uint32_t GrImageSave(TArray<uint8_t>* fileData, const char16_t* fileName, uint8_t* const* bits,
                     const uint32_t* palette, uint32_t format, const Coord2u& dims, uint32_t levels) {
    // The search starts with the whole name, so a name without a dot is itself taken as the
    // extension. Otherwise the text after the last dot counts, as tga in shot.01.tga.
    const char16_t* extension = fileName;
    for (const char16_t* p = fileName; *p; ++p)
        if (*p == u'.')
            extension = p + 1;
    return GrImageWrite(fileData, extension, bits, palette, format, dims, levels);
}

uint32_t GrImageSave(TArray<uint8_t>* fileData, const char* fileName, uint8_t* const* bits,
                     const uint32_t* palette, uint32_t format, const Coord2u& dims, uint32_t levels) {
    const char* extension = fileName;
    for (const char* p = fileName; *p; ++p)
        if (*p == '.')
            extension = p + 1;
    char16_t wide[GR_IMAGE_EXTENSION_CHARS];
    uint32_t n = 0;
    // Copies at most 15 characters, leaving the sixteenth place for the terminator. The step
    // through uint8_t keeps bytes above 0x7F from being sign-extended where char is signed: 0xE9
    // becomes 0x00E9, not 0xFFE9.
    for (; extension[n] && n + 1 < GR_IMAGE_EXTENSION_CHARS; ++n)
        wide[n] = char16_t(uint8_t(extension[n]));
    if (extension[n])
        n = 0; // too long to name a writer
    wide[n] = 0;
    return GrImageWrite(fileData, wide, bits, palette, format, dims, levels);
}

uint32_t GrImageSaveByExtension(TArray<uint8_t>* fileData, const char16_t* extension,
                                uint8_t* const* bits, const uint32_t* palette, uint32_t format,
                                const Coord2u& dims, uint32_t levels) {
    return GrImageWrite(fileData, extension, bits, palette, format, dims, levels);
}

uint32_t GrImageSaveToFile(const char16_t* fileName, uint8_t* const* bits, const uint32_t* palette,
                           uint32_t format, const Coord2u& dims, uint32_t levels) {
    TArray<uint8_t> fileData(256);
    // Encoding comes before opening, so an unknown extension or a failed writer does not touch the
    // file on disk.
    if (!GrImageSave(&fileData, fileName, bits, palette, format, dims, levels))
        return 0;
    const GrFileProcs& procs = IGrFileGetProcs();
    void* file = procs.open(fileName, FILE_OPEN_WRITE);
    if (!file)
        return 0;
    procs.write(file, fileData.Ptr(), fileData.Count());
    procs.close(file);
    return 1;
}

uint8_t** GrImageAllocate(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t** palette) {
    return ImgMemAlloc(format, dims, levels, palette);
}

// Takes the outermost pointer of an image or cube, as given by the loaders or GrImageAllocate, not
// the pointer of a single level.
void GrImageFree(void* bits) {
    MemFree(bits);
}

uint32_t GrImageCalcLevelCount(const Coord2u& dims) {
    return ImgCalcLevelCount(dims);
}

// Converts the levels in batches of at most MAX_LEVEL_COUNT - 1, each addressed from its own first
// level. If a batch held 11, 13 levels would go as 0 to 10 and then 11 to 12, the second batch
// with the dimensions of level 11. passes may be null; otherwise it receives the highest value of
// any batch, or 0 when levels is 0.
void GrImageBlt(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                const uint32_t* destPitches, const uint8_t* const* sourceBits,
                const uint32_t* sourcePalette, uint32_t sourceFormat,
                const uint32_t* sourcePitches, const Coord2u& dims, uint32_t levels,
                uint32_t flags, uint32_t* passes) {
    uint32_t most = 0;
    // The blitter takes fewer than MAX_LEVEL_COUNT levels at a time.
    for (uint32_t first = 0; first < levels; first += MAX_LEVEL_COUNT - 1) {
        uint32_t count = levels - first < MAX_LEVEL_COUNT - 1 ? levels - first : MAX_LEVEL_COUNT - 1;
        uint32_t result = 0;
        ImgBltLevels(destBits + first, destPalette, destFormat, destPitches ? destPitches + first : nullptr,
                     sourceBits + first, sourcePalette, sourceFormat,
                     sourcePitches ? sourcePitches + first : nullptr, GrImageLevelDims(dims, first), count,
                     flags, &result);
        if (result > most)
            most = result;
    }
    if (passes)
        *passes = most;
}

uint32_t GrImageBltRect(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                        const Coord2u& destPos, const Coord2u& destDims, const uint8_t* const* sourceBits,
                        const uint32_t* sourcePalette, uint32_t sourceFormat, const ImgRect& sourceRect,
                        const Coord2u& sourceDims, uint32_t levels, uint32_t flags) {
    ASSERT_MSG(destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED),
               "destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)");
    ASSERT_MSG(sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED),
               "sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)");
    // Compressed formats are addressed in blocks of 4 x 4, and ORing the values lets one mask test
    // them together. With x 8 and width 16, 24 & 3 is 0 and passes; with x 6 and width 16, 22 & 3
    // is 2 and the assertion fails.
    Coord2u destBlock = ImgFmtClassify(destFormat) & IMG_FMT_COMPRESSED ? Coord2u{4, 4} : Coord2u{1, 1};
    ASSERT_MSG(!((destPos.x | destDims.x) & (destBlock.x - 1)), "!((destPos.x | destDims.x) & (destBlock.x - 1))");
    ASSERT_MSG(!((destPos.y | destDims.y) & (destBlock.y - 1)), "!((destPos.y | destDims.y) & (destBlock.y - 1))");
    ASSERT_MSG(!((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (destBlock.x - 1)),
               "!((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (destBlock.x - 1))");
    ASSERT_MSG(!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (destBlock.y - 1)),
               "!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (destBlock.y - 1))");
    ASSERT_MSG(MathIsPow2(destDims.x), "MathIsPow2(destDims.x)");
    ASSERT_MSG(MathIsPow2(destDims.y), "MathIsPow2(destDims.y)");
    ASSERT_MSG(MathIsPow2(sourceDims.x), "MathIsPow2(sourceDims.x)");
    ASSERT_MSG(MathIsPow2(sourceDims.y), "MathIsPow2(sourceDims.y)");
    // The count is the least of both full chains, the caller's request unless that is 0, and the
    // batch limit. Levels beyond the limit are dropped here, where GrImageBlt would go on with
    // another batch.
    uint32_t count = ImgCalcLevelCount(destDims);
    uint32_t sourceCount = ImgCalcLevelCount(sourceDims);
    if (sourceCount < count)
        count = sourceCount;
    if (levels && levels < count)
        count = levels;
    if (count > MAX_LEVEL_COUNT - 1)
        count = MAX_LEVEL_COUNT - 1;
    uint32_t result = 0;
    ImgBltRect(destBits, destPalette, destFormat, destPos, destDims, nullptr, sourceBits, sourcePalette,
               sourceFormat, sourceRect, sourceDims, nullptr, count, flags, &result);
    if (result > 1)
        IGrReportMissingBlitter(__FILE__, __LINE__, "GrImageBlt()", destFormat, sourceFormat, flags);
    return result;
}

// Fills the levels from levelsProvided up to levelsWanted - 1, each scaled from the one before it,
// so at least level 0 must be there. bits must already have memory for every wanted level. A
// levelsWanted of 0, or more than the dimensions allow, means the full chain. With 1 provided and
// 4 wanted, level 0 yields 1, 1 yields 2 and 2 yields 3.
void GrImageGenerateMips(uint8_t* const* bits, const uint32_t* palette, uint32_t format,
                         const Coord2u& dims, uint32_t levelsProvided, uint32_t levelsWanted,
                         float sharpness) {
    ASSERT_MSG(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_MSG(levelsProvided, "levelsProvided");
    uint32_t full = ImgCalcLevelCount(dims);
    if (!levelsWanted || levelsWanted > full)
        levelsWanted = full;
    if (levelsProvided >= levelsWanted)
        return;
    uint8_t** argb = nullptr;
    // An ARGB 8888 image is extended in place; other formats use a temporary chain that first
    // receives the provided levels.
    uint8_t* const* work = bits;
    if (format != GR_FORMAT_ARGB_8888) {
        argb = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, levelsWanted, nullptr);
        GrImageBlt(argb, nullptr, GR_FORMAT_ARGB_8888, nullptr, bits, palette, format, nullptr, dims,
                   levelsProvided, 0, nullptr);
        work = argb;
    }
    // Each step reads the ARGB result of the last one, so losses from converting to the image's
    // own format do not build up down the chain.
    for (uint32_t level = levelsProvided; level < levelsWanted; ++level)
        ImgScale(reinterpret_cast<uint32_t*>(work[level]), GrImageLevelDims(dims, level),
                 reinterpret_cast<const uint32_t*>(work[level - 1]), GrImageLevelDims(dims, level - 1),
                 sharpness);
    if (argb) {
        // Only the new levels are converted back, so the provided ones keep their exact pixels and
        // go through no second round of compression or palette matching.
        GrImageBlt(bits + levelsProvided, palette, format, nullptr, argb + levelsProvided, nullptr,
                   GR_FORMAT_ARGB_8888, nullptr, GrImageLevelDims(dims, levelsProvided),
                   levelsWanted - levelsProvided, 0, nullptr);
        MemFree(argb);
    }
}

// Resizes a single level. A source or destination that is not ARGB 8888 gets a temporary in that
// format; when both already are, ImgScale goes straight from sourceBits to destBits.
void GrImageScale(const GrImageScaleParams& p) {
    ASSERT_MSG(p.destFormat < GR_FORMATS, "destFormat < GR_FORMATS");
    ASSERT_MSG(p.destDims.x, "destDims.x");
    ASSERT_MSG(p.destDims.y, "destDims.y");
    ASSERT_MSG(p.sourceFormat < GR_FORMATS, "sourceFormat < GR_FORMATS");
    ASSERT_MSG(p.sourceDims.x, "sourceDims.x");
    ASSERT_MSG(p.sourceDims.y, "sourceDims.y");
    uint8_t** sourceArgb = nullptr;
    const uint8_t* source = p.sourceBits;
    if (p.sourceFormat != GR_FORMAT_ARGB_8888) {
        sourceArgb = ImgMemAlloc(GR_FORMAT_ARGB_8888, p.sourceDims, 1, nullptr);
        const uint8_t* from[1] = {p.sourceBits};
        GrImageBlt(sourceArgb, nullptr, GR_FORMAT_ARGB_8888, nullptr, from, p.sourcePalette,
                   p.sourceFormat, nullptr, p.sourceDims, 1, 0, nullptr);
        source = sourceArgb[0];
    }
    uint8_t** destArgb = nullptr;
    uint8_t* dest = p.destBits;
    if (p.destFormat != GR_FORMAT_ARGB_8888) {
        destArgb = ImgMemAlloc(GR_FORMAT_ARGB_8888, p.destDims, 1, nullptr);
        dest = destArgb[0];
    }
    ImgScale(reinterpret_cast<uint32_t*>(dest), p.destDims, reinterpret_cast<const uint32_t*>(source),
             p.sourceDims, p.sharpness);
    if (destArgb) {
        uint8_t* to[1] = {p.destBits};
        const uint8_t* from[1] = {destArgb[0]};
        GrImageBlt(to, p.destPalette, p.destFormat, nullptr, from, nullptr, GR_FORMAT_ARGB_8888, nullptr,
                   p.destDims, 1, 0, nullptr);
    }
    MemFree(sourceArgb);
    MemFree(destArgb);
}

uint32_t GrImageAtexDecode(uint32_t bytes, const void* data, TArray<uint8_t>* output,
                           ImgAtexBloatState** state) {
    // The length is tested first because the signature comparison reads four bytes.
    if (bytes <= 3 || MemCmp(data, "ATEX", 4))
        return 0;
    return ImgAtexBloat(bytes, data, output, state);
}


namespace {

#if defined(_WIN32)
void* GrFileOpenDefault(const char16_t* path, uint32_t flags) {
    return FileOpen(path, flags, nullptr);
}
bool GrFileIsReadyDefault(void* file) {
    return FileIsReady(static_cast<HFile>(file));
}
const void* GrFileLockDefault(void* file, uint32_t* bytes) {
    return FileLockData(static_cast<HFile>(file), bytes);
}
void GrFileUnlockDefault(void* file, const void* data) {
    FileUnlockData(static_cast<HFile>(file), data);
}
void GrFileWriteDefault(void* file, const void* data, uint32_t bytes) {
    FileWrite(static_cast<HFile>(file), data, bytes);
}
void GrFileCloseDefault(void* file) {
    HandleClose(static_cast<HFile>(file));
}
#else
// On other platforms the default open fails at once, so GrImageLoadFromFile and GrImageSaveToFile
// return 0 until IGrFileSetProcs supplies a working table.
void* GrFileOpenDefault(const char16_t*, uint32_t) {
    return nullptr;
}
bool GrFileIsReadyDefault(void*) {
    return true;
}
const void* GrFileLockDefault(void*, uint32_t* bytes) {
    *bytes = 0;
    return nullptr;
}
void GrFileUnlockDefault(void*, const void*) {}
void GrFileWriteDefault(void*, const void*, uint32_t) {}
void GrFileCloseDefault(void*) {}
#endif

const GrFileProcs s_grFileDefault = {GrFileOpenDefault, GrFileIsReadyDefault, GrFileLockDefault,
                                     GrFileUnlockDefault, GrFileWriteDefault, GrFileCloseDefault};
const GrFileProcs* s_grFileProcs = &s_grFileDefault;

} // namespace

const GrFileProcs& IGrFileGetProcs() {
    return *s_grFileProcs;
}

// Keeps the pointer, not a copy, so the table must stay alive while it is in use. Null goes back
// to the default procedures.
void IGrFileSetProcs(const GrFileProcs* procs) {
    s_grFileProcs = procs ? procs : &s_grFileDefault;
}

#include "Engine/Gr/GrImage.h"

#include "Base/Rtl/Err.h"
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
    if (!levels || levels > full)
        levels = full;
    const GrImageWriter* writer = GrImageFindWriter(extension);
    if (!writer)
        return 0;
    *fileData = TArray<uint8_t>(GR_IMAGE_SAVE_CHUNK);
    return writer->write(bits, palette, format, dims, levels, fileData);
}

} // namespace

uint32_t GrImageLoadFromMemory(uint32_t bytes, const void* data, uint8_t*** bits, uint32_t** palette,
                               uint32_t* format, Coord2u* dims, uint32_t* levels) {
    *bits = nullptr;
    if (palette)
        *palette = nullptr;
    *format = GR_FORMATS;
    const GrImageReader* reader = nullptr;
    uint32_t f = GR_FORMATS, l = 0;
    Coord2u d{};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (const GrImageReader& r : s_grImageReaders) {
        if (r.readHeader(p, bytes, &f, &d, &l)) {
            reader = &r;
            break;
        }
    }
    if (!reader || !l || !GrImageSizeAllowed(f, d))
        return 0;
    uint32_t full = ImgCalcLevelCount(d);
    if (l > full)
        l = full;
    const bool paletted = ImgFmtClassify(f) & IMG_FMT_PALETTED;
    uint32_t* pal = nullptr;
    uint8_t** image = ImgMemAlloc(f, d, 0, paletted ? &pal : nullptr);
    if (!reader->decode(p, bytes, f, d, l, image, pal)) {
        MemFree(image);
        return 0;
    }
    if (paletted && !palette) {
        uint32_t dest = ImgPalHasAlpha(pal) ? GR_FORMAT_ARGB_8888 : GR_FORMAT_RGB_888;
        uint8_t** converted = ImgMemAlloc(dest, d, 0, nullptr);
        uint32_t passes = 0;
        GrImageBlt(converted, nullptr, dest, nullptr, image, pal, f, nullptr, d, l, 0, &passes);
        if (passes == 2)
            IGrReportMissingBlitter(__FILE__, __LINE__, "Depalettize()", dest, f, 0);
        MemFree(image);
        image = converted;
        pal = nullptr;
        f = dest;
    }
    *bits = image;
    if (palette)
        *palette = pal;
    *format = f;
    *dims = d;
    *levels = l;
    return 1;
}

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

uint8_t** GrImageAllocate(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t** palette) {
    return ImgMemAlloc(format, dims, levels, palette);
}

void GrImageFree(void* bits) {
    MemFree(bits);
}

uint32_t GrImageCalcLevelCount(const Coord2u& dims) {
    return ImgCalcLevelCount(dims);
}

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
    if (bytes <= 3 || MemCmp(data, "ATEX", 4))
        return 0;
    return ImgAtexBloat(bytes, data, output, state);
}


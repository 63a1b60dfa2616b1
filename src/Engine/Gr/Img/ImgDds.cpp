// DirectDraw surface files.
#include "Engine/Gr/Img/ImgDds.h"

#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <cstring>

namespace {

constexpr uint32_t DDS_FLAGS_REQUIRED = 0x1006; // height, width, pixel format
constexpr uint32_t DDS_FLAGS_WRITTEN = 0x1007;  // and caps
constexpr uint32_t DDS_FLAG_PITCH = 0x8;
constexpr uint32_t DDS_FLAG_MIPMAP_COUNT = 0x20000;
constexpr uint32_t DDS_FLAG_LINEAR_SIZE = 0x80000;
constexpr uint32_t DDS_PF_ALPHA_PIXELS = 0x1;
constexpr uint32_t DDS_PF_ALPHA = 0x2;
constexpr uint32_t DDS_PF_FOURCC = 0x4;
constexpr uint32_t DDS_PF_RGB = 0x40;
constexpr uint32_t DDS_PF_LUMINANCE = 0x20000;
constexpr uint32_t DDS_PF_BUMP_DUDV = 0x80000;
constexpr uint32_t DDS_CAPS_TEXTURE = 0x1000;
constexpr uint32_t DDS_CAPS_MIPMAP = 0x400008;
constexpr uint32_t DDS_CAPS2_CUBE = 0x200;
constexpr uint32_t DDS_CAPS2_ALL_FACES = 0xFC00;
constexpr uint32_t DDS_CAPS2_VOLUME = 0x200000;

// "DXT1" .. "DXTN" in file order of the formats that follow GR_FORMAT_VU_88.
constexpr char s_ddsFourCc[][5] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};
// Parser and writer convert between a format and its table row by adding or subtracting
// GR_FORMAT_DXT1, so the table must be as long as that run of formats.
static_assert(sizeof(s_ddsFourCc) / sizeof(s_ddsFourCc[0]) == GR_FORMAT_DXTN - GR_FORMAT_DXT1 + 1);

// What ImgDdsParse accepted. levels is the count that can be read, which may be below the file's
// own; dataOffset is where the first face's level 0 starts, and faceBytes is the distance from one
// cube face to the next.
struct ImgDdsInfo {
    uint32_t format, levels, kind;
    Coord2u dims;
    uint64_t dataOffset, faceBytes;
};

// Bytes of consecutive levels starting at level 0, summed in 64 bits. The loop runs levels times,
// so a count taken from a file has to be limited to the full chain first. An 8 x 8 DXT1 chain of 4
// levels is 32 + 8 + 8 + 8 = 56 bytes.
uint64_t ImgDdsChainBytes(uint32_t format, const Coord2u& dims, uint32_t levels) {
    uint64_t sum = 0;
    for (uint32_t level = 0; level < levels; ++level)
        sum += ImgCalcFormatLevelSize(format, dims, level);
    return sum;
}

// The one place that interprets a header: the header reader and both decoders call it, so they
// agree on format, kind and offsets. info is written only at the end, after the last test has
// passed.
bool ImgDdsParse(const uint8_t* data, uint32_t bytes, ImgDdsInfo* info) {
    if (!data || bytes < DDS_FILE_HEADER_BYTES || ImgFileLoadLe32(data) != DDS_MAGIC)
        return false;
    uint32_t headerBytes = ImgFileLoadLe32(data + 4);
    uint32_t flags = ImgFileLoadLe32(data + 8);
    uint32_t mipCount = ImgFileLoadLe32(data + 28);
    // The stated header size decides where the pixels begin: 120 puts them at byte 124, and a
    // larger header is skipped whole. The fields themselves are read at fixed offsets within the
    // 128 bytes required above.
    if ((headerBytes < DDS_HEADER_BYTES && headerBytes != 120) ||
        (flags & DDS_FLAGS_REQUIRED) != DDS_FLAGS_REQUIRED ||
        ((flags & DDS_FLAG_MIPMAP_COUNT) && !mipCount) ||
        ImgFileLoadLe32(data + DDS_PIXEL_FORMAT_OFFSET) != DDS_PIXEL_FORMAT_BYTES)
        return false;
    uint32_t pfFlags = ImgFileLoadLe32(data + 80), fourCc = ImgFileLoadLe32(data + 84);
    // The four-character flag and a non-zero code must come together or both be missing.
    if (!(pfFlags & DDS_PF_FOURCC) != !fourCc)
        return false;

    uint32_t caps2 = ImgFileLoadLe32(data + 112), kind;
    if (caps2 & DDS_CAPS2_CUBE) {
        if ((caps2 & DDS_CAPS2_ALL_FACES) != DDS_CAPS2_ALL_FACES)
            return false;
        kind = DDS_KIND_CUBE;
    } else {
        kind = (caps2 & DDS_CAPS2_VOLUME) ? DDS_KIND_VOLUME : DDS_KIND_PLANE;
    }

    // GR_FORMATS stands for "no match" through the branches below and is refused together with bad
    // dimensions.
    uint32_t format = GR_FORMATS;
    if (fourCc) {
        for (uint32_t i = 0; i <= GR_FORMAT_DXTN - GR_FORMAT_DXT1; ++i)
            if (fourCc == ImgFileLoadLe32(reinterpret_cast<const uint8_t*>(s_ddsFourCc[i])))
                format = GR_FORMAT_DXT1 + i;
    } else if (pfFlags & DDS_PF_BUMP_DUDV) {
        if (ImgFileLoadLe32(data + 88) == 16 && ImgFileLoadLe32(data + 92) == 0xFF &&
            ImgFileLoadLe32(data + 96) == 0xFF00)
            format = GR_FORMAT_VU_88;
    } else {
        ImgChannelMasks masks = {ImgFileLoadLe32(data + 100), ImgFileLoadLe32(data + 96),
                                 ImgFileLoadLe32(data + 92), 0};
        // Masks the flags do not claim are cleared, so that leftover values in those fields cannot
        // spoil the lookup. Luminance is looked up by its red mask alone.
        if (pfFlags & DDS_PF_ALPHA)
            masks.red = masks.green = masks.blue = 0;
        bool luminance = pfFlags & DDS_PF_LUMINANCE;
        if (luminance)
            masks.green = masks.blue = 0;
        if (pfFlags & (DDS_PF_ALPHA_PIXELS | DDS_PF_ALPHA))
            masks.alpha = ImgFileLoadLe32(data + 104);
        format = ImgFmtFindByMasks(masks, luminance);
    }
    Coord2u dims = {ImgFileLoadLe32(data + 16), ImgFileLoadLe32(data + 12)};
    // This must come before the chain is computed: ImgCalcLevelCount asserts non-zero sides, and
    // the level sizes are only 32 bits wide.
    if (format == GR_FORMATS || !ImgFileDimsAllowed(format, dims))
        return false;

    // In 64 bits because the header size is any number the file states: 4 + 0xFFFFFFFF would wrap
    // to 3 in 32. An offset past the end leaves a room of 0 instead of a wrapped difference.
    uint64_t dataOffset = 4 + uint64_t(headerBytes);
    uint64_t room = dataOffset <= bytes ? bytes - dataOffset : 0;
    uint32_t chain = ImgCalcLevelCount(dims);
    uint32_t levels = (flags & DDS_FLAG_MIPMAP_COUNT) ? mipCount : 1;
    if (kind == DDS_KIND_CUBE) {
        // Every face is laid out with the stated count, so the count must stand.
        if (levels > chain || ImgDdsChainBytes(format, dims, levels) * IMG_CUBE_FACES > room ||
            dataOffset > bytes)
            return false;
    } else {
        // The count is cut to the full chain before any sum is formed, since the file's number may
        // be huge.
        if (kind == DDS_KIND_VOLUME || levels > chain)
            levels = kind == DDS_KIND_VOLUME ? 1 : chain;
        // A shortened plane file still gives its larger levels. With 45 bytes of room, the 8 x 8
        // DXT1 chain drops from 56 to 48 to 40 bytes and reports 2 levels.
        while (levels && (dataOffset > bytes || ImgDdsChainBytes(format, dims, levels) > room))
            --levels;
        if (!levels)
            return false;
    }
    *info = {format, levels, kind, dims, dataOffset, ImgDdsChainBytes(format, dims, levels)};
    return true;
}

// Format and dimensions must be equal, but a caller may ask for fewer levels than the file has,
// down to one.
bool ImgDdsMatches(const ImgDdsInfo& info, uint32_t format, const Coord2u& dims, uint32_t levels) {
    return info.format == format && info.dims.x == dims.x && info.dims.y == dims.y && levels &&
           levels <= info.levels;
}

// Levels lie back to back, largest first, without padding. The callers have checked the level
// pointers and that the source holds this many levels.
void ImgDdsCopyLevels(const uint8_t* source, const ImgDdsInfo& info, uint32_t levels,
                      uint8_t* const* levelBits) {
    for (uint32_t level = 0; level < levels; ++level) {
        uint32_t size = ImgCalcFormatLevelSize(info.format, info.dims, level);
        std::memcpy(levelBits[level], source, size);
        source += size;
    }
}

} // namespace

uint32_t ImgDdsReadHeader(const uint8_t* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                          uint32_t* levels, uint32_t* kind) {
    ImgDdsInfo info;
    if (!ImgDdsParse(data, bytes, &info))
        return 0;
    *format = info.format;
    *dims = info.dims;
    *levels = info.levels;
    if (kind)
        *kind = info.kind;
    return 1;
}

// The kind is not tested: dataOffset is where the first face or slice begins, so the same copy
// serves all three kinds. A non-null palette gives 0.
uint32_t ImgDdsDecodePlane(const uint8_t* data, uint32_t bytes, uint32_t format,
                           const Coord2u& dims, uint32_t levels, uint8_t* const* levelBits,
                           uint32_t* palette) {
    ImgDdsInfo info;
    if (palette || !levelBits || !ImgDdsParse(data, bytes, &info) ||
        !ImgDdsMatches(info, format, dims, levels))
        return 0;
    // The level pointers are tested before the first copy, so a refusal leaves the image
    // untouched.
    for (uint32_t level = 0; level < levels; ++level)
        if (!levelBits[level])
            return 0;
    ImgDdsCopyLevels(data + info.dataOffset, info, levels, levelBits);
    return 1;
}

uint32_t ImgDdsDecode(const uint8_t* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                      uint32_t levels, uint8_t** const* faces) {
    ImgDdsInfo info;
    if (!faces || !ImgDdsParse(data, bytes, &info) || info.kind != DDS_KIND_CUBE ||
        !ImgDdsMatches(info, format, dims, levels))
        return 0;
    // As for a plane, every pointer of all six faces is tested before anything is written.
    for (uint32_t face = 0; face < IMG_CUBE_FACES; ++face) {
        if (!faces[face])
            return 0;
        for (uint32_t level = 0; level < levels; ++level)
            if (!faces[face][level])
                return 0;
    }
    // Faces are laid out with the file's full level count even when fewer are asked.
    for (uint32_t face = 0; face < IMG_CUBE_FACES; ++face)
        ImgDdsCopyLevels(data + info.dataOffset + face * info.faceBytes, info, levels, faces[face]);
    return 1;
}

uint32_t ImgDdsWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                     const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output) {
    (void)palette;
    if (format >= GR_FORMATS || !levels || !output || !dims.x || !dims.y || !levelCount ||
        levelCount > ImgCalcLevelCount(dims))
        return 0;
    uint32_t cls = ImgFmtClassify(format);
    if (cls & IMG_FMT_PALETTED)
        return 0;
    for (uint32_t level = 0; level < levelCount; ++level)
        if (!levels[level])
            return 0;
    uint64_t dataBytes = ImgDdsChainBytes(format, dims, levelCount);
    // The sum is compared in 64 bits before it is narrowed, which keeps the file size below 2^31.
    // This is the last refusal; output is not touched before it.
    if (DDS_FILE_HEADER_BYTES + dataBytes > UINT32_MAX / 2)
        return 0;
    uint32_t fileSize = uint32_t(DDS_FILE_HEADER_BYTES + dataBytes);
    uint32_t bitCount = ImgFmtGetBitCount(format);

    output->SetCount(fileSize);
    uint8_t* f = output->Ptr();
    // Fields not stored below, among them the cube and volume bits, must read as zero, or the
    // parser could take the file for another kind.
    std::memset(f, 0, DDS_FILE_HEADER_BYTES);
    ImgFileStoreLe32(f, DDS_MAGIC);
    ImgFileStoreLe32(f + 4, DDS_HEADER_BYTES);
    uint32_t flags = DDS_FLAGS_WRITTEN, caps = DDS_CAPS_TEXTURE;
    // The field at 20 has two meanings, told apart by the flag: all bytes of level 0 for block
    // formats, the bytes of one row for the others.
    if (cls & IMG_FMT_COMPRESSED) {
        flags |= DDS_FLAG_LINEAR_SIZE;
        ImgFileStoreLe32(f + 20, ImgCalcFormatLevelSize(format, dims, 0));
    } else {
        flags |= DDS_FLAG_PITCH;
        ImgFileStoreLe32(f + 20, uint32_t(uint64_t(dims.x) * bitCount / 8));
    }
    // A single level needs neither count nor flag, since the parser assumes 1 without them.
    if (levelCount > 1) {
        flags |= DDS_FLAG_MIPMAP_COUNT;
        caps |= DDS_CAPS_MIPMAP;
        ImgFileStoreLe32(f + 28, levelCount);
    }
    ImgFileStoreLe32(f + 8, flags);
    ImgFileStoreLe32(f + 12, dims.y);
    ImgFileStoreLe32(f + 16, dims.x);
    ImgFileStoreLe32(f + 108, caps);

    uint8_t* pf = f + DDS_PIXEL_FORMAT_OFFSET;
    ImgFileStoreLe32(pf, DDS_PIXEL_FORMAT_BYTES);
    if (cls & IMG_FMT_COMPRESSED) {
        ImgFileStoreLe32(pf + 4, DDS_PF_FOURCC);
        std::memcpy(pf + 8, s_ddsFourCc[format - GR_FORMAT_DXT1], 4);
    } else {
        // The code at pf + 8 stays zero here, because the parser refuses a code without its flag.
        uint32_t pfFlags;
        if (format == GR_FORMAT_VU_88) {
            pfFlags = DDS_PF_BUMP_DUDV;
        } else if ((cls & IMG_FMT_ALPHA) && !(cls & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE))) {
            pfFlags = DDS_PF_ALPHA;
        } else {
            pfFlags = ((cls & IMG_FMT_LUMINANCE) ? DDS_PF_LUMINANCE : 0) |
                      ((cls & IMG_FMT_COLOR) ? DDS_PF_RGB : 0) |
                      ((cls & IMG_FMT_ALPHA) ? DDS_PF_ALPHA_PIXELS : 0);
        }
        ImgChannelMasks masks;
        ImgFmtGetChannelMasks(&masks, format);
        ImgFileStoreLe32(pf + 4, pfFlags);
        ImgFileStoreLe32(pf + 12, bitCount);
        ImgFileStoreLe32(pf + 16, masks.red);
        ImgFileStoreLe32(pf + 20, masks.green);
        ImgFileStoreLe32(pf + 24, masks.blue);
        ImgFileStoreLe32(pf + 28, masks.alpha);
    }
    // Same packing as ImgDdsCopyLevels reads: no gap between levels.
    uint8_t* out = f + DDS_FILE_HEADER_BYTES;
    for (uint32_t level = 0; level < levelCount; ++level) {
        uint32_t size = ImgCalcFormatLevelSize(format, dims, level);
        std::memcpy(out, levels[level], size);
        out += size;
    }
    return 1;
}

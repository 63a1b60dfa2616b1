// PSD files.
#include "Engine/Gr/Img/ImgPsd.h"

#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstring>

namespace {

constexpr uint32_t PSD_MODE_GREYSCALE = 1;
constexpr uint32_t PSD_MODE_INDEXED = 2;
constexpr uint32_t PSD_MODE_RGB = 3;

// Byte of a pixel each of the first four channels fills.
constexpr uint32_t s_psdChannelByte[4] = {2, 1, 0, 3};

// channels is the file's own count, which can exceed the number decoded; the run-length row table
// is sized by it.
struct ImgPsdInfo {
    uint32_t format, channels;
    Coord2u dims;
};

// Reads only the fixed header, so a file accepted here can still fail in ImgPsdDecode. *info is
// set on success only.
bool ImgPsdParse(const uint8_t* data, uint32_t bytes, ImgPsdInfo* info) {
    if (!data || bytes < PSD_HEADER_BYTES || ImgFileLoadBe32(data) != PSD_SIGNATURE ||
        ImgFileLoadBe16(data + 4) != 1 || ImgFileLoadBe16(data + 22) != 8)
        return false;
    uint32_t channels = ImgFileLoadBe16(data + 12), format;
    switch (ImgFileLoadBe16(data + 24)) {
    case PSD_MODE_GREYSCALE:
        format = GR_FORMAT_L_8;
        break;
    case PSD_MODE_INDEXED:
        if (channels != 1)
            return false;
        format = GR_FORMAT_P_8;
        break;
    case PSD_MODE_RGB:
        if (channels < 3)
            return false;
        format = channels == 3 ? GR_FORMAT_RGB_888 : GR_FORMAT_ARGB_8888;
        break;
    default:
        return false;
    }
    // The file stores the height (byte 14) before the width (byte 18).
    Coord2u dims = {ImgFileLoadBe32(data + 18), ImgFileLoadBe32(data + 14)};
    // Only greyscale can get here with 0 channels; the other modes have tested their count above.
    if (!channels || !ImgFileDimsAllowed(format, dims))
        return false;
    *info = {format, channels, dims};
    return true;
}

// Steps over one section (a big-endian length and its bytes); false when it runs past
// the data.
bool ImgPsdSkipSection(const uint8_t* data, uint32_t bytes, uint64_t* offset) {
    // The offset is 64-bit so that a stored length near 4 GB cannot wrap round and pass the check.
    // After false it may point past the data.
    if (*offset + 4 > bytes)
        return false;
    *offset += 4 + uint64_t(ImgFileLoadBe32(data + *offset));
    return *offset <= bytes;
}

// PackBits: false unless the row's data ends exactly at its end. Bytes past the row's
// width are dropped.
bool ImgPsdUnpackRow(uint8_t* out, uint32_t stride, uint32_t width, const uint8_t* p,
                     const uint8_t* rowEnd) {
    // x keeps counting past the width while the writes stop. A row that unpacks short leaves its
    // remaining pixels as they were, which is why the decoder clears the image first.
    uint32_t x = 0;
    while (p < rowEnd) {
        // A control byte below 128 is followed by n + 1 literal bytes; above 128, the next byte is
        // repeated 257 - n times, so 254 gives 3 copies. 128 does nothing.
        uint32_t n = *p++;
        if (n < 128) {
            if (uint64_t(rowEnd - p) < n + 1)
                return false;
            for (uint32_t i = 0; i <= n; ++i, ++x)
                if (x < width)
                    out[size_t(x) * stride] = p[i];
            p += n + 1;
        } else if (n > 128) {
            if (p == rowEnd)
                return false;
            uint8_t v = *p++;
            for (uint32_t i = 0; i < 257 - n; ++i, ++x)
                if (x < width)
                    out[size_t(x) * stride] = v;
        }
    }
    return true;
}

} // namespace

uint32_t ImgPsdReadHeader(const uint8_t* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                          uint32_t* levels) {
    ImgPsdInfo info;
    if (!ImgPsdParse(data, bytes, &info))
        return 0;
    *format = info.format;
    *dims = info.dims;
    *levels = 1;
    return 1;
}

uint32_t ImgPsdDecode(const uint8_t* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                      uint32_t levels, uint8_t* const* levelBits, uint32_t* palette) {
    ImgPsdInfo info;
    if (!ImgPsdParse(data, bytes, &info) || info.format != format || info.dims.x != dims.x ||
        info.dims.y != dims.y || levels != 1 || !levelBits || !levelBits[0])
        return 0;
    uint64_t offset = PSD_HEADER_BYTES;
    // The indexed palette is planar: 256 reds, then 256 greens, then 256 blues. Its size is
    // checked even when the caller passes no palette.
    if (format == GR_FORMAT_P_8) {
        if (offset + 4 + PSD_COLOR_MODE_PALETTE_BYTES > bytes ||
            ImgFileLoadBe32(data + offset) != PSD_COLOR_MODE_PALETTE_BYTES)
            return 0;
        const uint8_t* planes = data + offset + 4;
        for (uint32_t i = 0; palette && i < 256; ++i)
            palette[i] = 0xFF000000 | uint32_t(planes[i]) << 16 | uint32_t(planes[256 + i]) << 8 |
                         planes[512 + i];
    }
    // offset still stands at the end of the header, also for P 8, so the first section skipped is
    // the colour data just read. The other two are the image resources and the layer data.
    for (int section = 0; section < 3; ++section)
        if (!ImgPsdSkipSection(data, bytes, &offset))
            return 0;
    if (offset + 2 > bytes)
        return 0;
    uint32_t compression = ImgFileLoadBe16(data + offset);
    offset += 2;
    if (compression != PSD_COMP_RAW && compression != PSD_COMP_RLE)
        return 0;

    uint32_t bpp = ImgFmtGetBitCount(format) / 8;
    // One-byte formats take the first channel alone; RGB takes up to four and ignores the rest.
    uint32_t decoded = bpp == 1 ? 1 : (info.channels < 4 ? info.channels : 4);
    uint64_t plane = uint64_t(dims.x) * dims.y;
    uint8_t* dest = levelBits[0];
    // Pixels that a short raw plane or a short row never reaches must read as 0.
    std::memset(dest, 0, plane * bpp);

    if (compression == PSD_COMP_RAW) {
        for (uint32_t c = 0; c < decoded; ++c) {
            uint8_t* out = dest + (bpp == 1 ? 0 : s_psdChannelByte[c]);
            // Raw planes follow one another without padding. A plane that starts past the end has
            // avail 0 and is left cleared, and the decode still succeeds.
            uint64_t start = offset + c * plane;
            uint64_t avail = start < bytes ? bytes - start : 0;
            uint64_t count = avail < plane ? avail : plane;
            for (uint64_t i = 0; i < count; ++i)
                out[i * bpp] = data[start + i];
        }
        return 1;
    }
    // The table holds a two-byte size for each row of every channel, including channels that are
    // not decoded: 5 channels of 10 rows put the row data 100 bytes further on.
    uint64_t rows = uint64_t(info.channels) * dims.y;
    if (offset + rows * 2 > bytes)
        return 0;
    const uint8_t* table = data + offset;
    uint64_t rowStart = offset + rows * 2;
    for (uint32_t c = 0; c < decoded; ++c) {
        uint8_t* out = dest + (bpp == 1 ? 0 : s_psdChannelByte[c]);
        for (uint32_t y = 0; y < dims.y; ++y) {
            // Rows have no stored offsets, only sizes, so rowStart must run on through all rows
            // and from one channel to the next.
            uint64_t rowEnd = rowStart + ImgFileLoadBe16(table + 2 * (uint64_t(c) * dims.y + y));
            if (rowEnd > bytes || !ImgPsdUnpackRow(out + size_t(y) * dims.x * bpp, bpp, dims.x,
                                                   data + rowStart, data + rowEnd))
                return 0;
            rowStart = rowEnd;
        }
    }
    return 1;
}

// All refusals come before output is resized, so a failed call leaves it unchanged.
uint32_t ImgPsdWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                     const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output) {
    if (levelCount != 1 || !levels || !levels[0] || !output || !dims.x || !dims.y)
        return 0;
    uint32_t mode;
    switch (format) {
    case GR_FORMAT_ARGB_8888:
    case GR_FORMAT_RGB_888:
        mode = PSD_MODE_RGB;
        break;
    case GR_FORMAT_L_8:
        mode = PSD_MODE_GREYSCALE;
        break;
    case GR_FORMAT_P_8:
        if (!palette)
            return 0;
        mode = PSD_MODE_INDEXED;
        break;
    default:
        return 0;
    }
    uint32_t bpp = ImgFmtGetBitCount(format) / 8;
    uint32_t colorBytes = format == GR_FORMAT_P_8 ? PSD_COLOR_MODE_PALETTE_BYTES : 0;
    uint64_t plane = uint64_t(dims.x) * dims.y;
    // The header, the colour length and its data, two empty section lengths and the compression
    // word: 40 bytes, or 808 with a palette.
    uint64_t headerBytes = PSD_HEADER_BYTES + 4 + colorBytes + 4 + 4 + 2;
    if (headerBytes + plane * bpp > UINT32_MAX / 2)
        return 0;
    uint32_t fileSize = uint32_t(headerBytes + plane * bpp);
    output->SetCount(fileSize);
    uint8_t* f = output->Ptr();
    // The zeros also serve as the two empty section lengths and as PSD_COMP_RAW, none of which is
    // stored explicitly below.
    std::memset(f, 0, size_t(headerBytes));
    ImgFileStoreBe32(f, PSD_SIGNATURE);
    ImgFileStoreBe16(f + 4, 1);
    // These formats use one byte per channel, so bytes per pixel is also the channel count.
    ImgFileStoreBe16(f + 12, bpp);
    ImgFileStoreBe32(f + 14, dims.y);
    ImgFileStoreBe32(f + 18, dims.x);
    ImgFileStoreBe16(f + 22, 8);
    ImgFileStoreBe16(f + 24, mode);
    ImgFileStoreBe32(f + 26, colorBytes);
    // The colours start at 30, after the 26-byte header and the 4-byte length. Palette alpha is
    // not stored.
    if (colorBytes) {
        for (uint32_t i = 0; i < 256; ++i) {
            f[30 + i] = uint8_t(palette[i] >> 16);
            f[30 + 256 + i] = uint8_t(palette[i] >> 8);
            f[30 + 512 + i] = uint8_t(palette[i]);
        }
    }
    uint8_t* out = f + headerBytes;
    // Mirrors the raw branch of ImgPsdDecode: whole planes in turn, through the same
    // s_psdChannelByte order, so red is written first from byte 2.
    for (uint32_t c = 0; c < bpp; ++c) {
        const uint8_t* in = levels[0] + (bpp == 1 ? 0 : s_psdChannelByte[c]);
        for (uint64_t i = 0; i < plane; ++i)
            *out++ = in[i * bpp];
    }
    return 1;
}

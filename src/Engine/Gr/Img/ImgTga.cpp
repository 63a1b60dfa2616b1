// TGA files and raw level data.
#include "Engine/Gr/Img/ImgTga.h"

#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPrec.h"

#include <cstring>
#include <utility>

namespace {

constexpr uint32_t TGA_TYPE_MAPPED = 1;
constexpr uint32_t TGA_TYPE_TRUE_COLOR = 2;
constexpr uint32_t TGA_TYPE_GREY = 3;
constexpr uint32_t TGA_TYPE_RLE = 8;
constexpr uint32_t TGA_DESC_RIGHT_TO_LEFT = 0x10;
constexpr uint32_t TGA_DESC_TOP_DOWN = 0x20;

// Offsets count from the start of the file. The 64-bit fields keep sums and products of header
// values from wrapping.
struct ImgTgaInfo {
    uint32_t format, descriptor, bpp;
    bool rle;
    Coord2u dims;
    uint64_t mapOffset, mapEntries, mapFirst, mapBits, pixelOffset, pixelEnd;
};

// Checks the header, the colour map's extent and the footer before anything is decoded. *info is
// written only at the very end, so a refused file leaves it untouched.
bool ImgTgaParse(const uint8_t* data, uint32_t bytes, ImgTgaInfo* info) {
    if (!data || bytes < TGA_HEADER_BYTES)
        return false;
    // Clearing the run-length bit folds types 9, 10 and 11 onto 1, 2 and 3; the bit itself is read
    // again below for rle.
    uint32_t mapType = data[1], type = data[2] & ~TGA_TYPE_RLE, depth = data[16];
    uint32_t descriptor = data[17], alphaBits = descriptor & 15;
    bool hasMap = mapType & 1;
    if (type == TGA_TYPE_MAPPED) {
        if (!hasMap || depth != 8)
            return false;
    } else if (type == TGA_TYPE_TRUE_COLOR) {
        if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
            return false;
    } else if (type != TGA_TYPE_GREY || depth != 8) {
        return false;
    }
    if (alphaBits > depth || alphaBits > 8 ||
        ((depth == 15 || depth == 16 || depth == 24) && alphaBits > 1))
        return false;

    uint32_t mapFirst = ImgFileLoadLe16(data + 3), mapLength = ImgFileLoadLe16(data + 5);
    uint32_t mapBits = data[7];
    uint64_t mapBytes = 0;
    // A true-colour or grey file may carry a map too. It is measured all the same, since the
    // pixels start after it.
    if (hasMap) {
        if (!mapLength || mapFirst + mapLength > 256 ||
            (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32))
            return false;
        // Entries take whole bytes: 15 bits give (15 + 7) / 8 = 2.
        mapBytes = uint64_t(mapLength) * ((mapBits + 7) / 8);
    }
    Coord2u dims = {ImgFileLoadLe16(data + 12), ImgFileLoadLe16(data + 14)};
    bool rle = data[2] & TGA_TYPE_RLE;
    uint32_t bpp = (depth + 7) / 8;
    uint64_t mapOffset = TGA_HEADER_BYTES + uint64_t(data[0]);
    uint64_t pixelOffset = mapOffset + mapBytes;
    // The length of run-length data is unknown until it is decoded, so only its start is checked
    // here. The product needs 64 bits: 65535 x 65535 pixels of 4 bytes pass 32 bits.
    uint64_t required = pixelOffset + (rle ? 0 : uint64_t(dims.x) * dims.y * bpp);
    if (required > bytes)
        return false;

    uint64_t pixelEnd = bytes;
    const uint8_t* footer = bytes > TGA_FOOTER_BYTES ? data + bytes - TGA_FOOTER_BYTES : nullptr;
    // The comparison includes the signature's 0 byte. A file without this ending is still
    // accepted, and its pixel data may then run to the last byte.
    if (footer && !std::memcmp(footer + 8, TGA_SIGNATURE, sizeof(TGA_SIGNATURE))) {
        if (required + TGA_FOOTER_BYTES > bytes)
            return false;
        pixelEnd = bytes - TGA_FOOTER_BYTES;
        // The footer starts with two file offsets, where 0 means absent. The nearest one ends the
        // pixel data: in a 100-byte file pixelEnd starts at 74, and an offset of 40 lowers it to
        // 40. An offset inside the map or plain pixels refuses the file.
        for (uint32_t i = 0; i < 2; ++i) {
            uint32_t area = ImgFileLoadLe32(footer + 4 * i);
            if (!area)
                continue;
            if (area >= bytes || area < required)
                return false;
            if (area < pixelEnd)
                pixelEnd = area;
        }
    }

    // The alpha bit count decides between formats of equal depth: 8 bits make an 8-bit image A 8
    // rather than L 8, and 1 bit makes a 16-bit image ARGB 1555 rather than RGB 555. At 32 bits it
    // makes no difference.
    uint32_t format;
    if (type == TGA_TYPE_MAPPED)
        format = GR_FORMAT_P_8;
    else if (depth == 8)
        format = alphaBits == 8 ? GR_FORMAT_A_8 : GR_FORMAT_L_8;
    else if (depth == 16)
        format = alphaBits ? GR_FORMAT_ARGB_1555 : GR_FORMAT_RGB_555;
    else if (depth == 15)
        format = GR_FORMAT_RGB_555;
    else if (depth == 24)
        format = GR_FORMAT_RGB_888;
    else
        format = GR_FORMAT_ARGB_8888;
    if (!ImgFileDimsAllowed(format, dims))
        return false;
    *info = {format,    descriptor, bpp,     rle,         dims,    mapOffset,
             mapLength, mapFirst,   mapBits, pixelOffset, pixelEnd};
    return true;
}

// Where file pixel i (file order) goes in the image.
struct ImgTgaPlacer {
    uint8_t* dest;
    Coord2u dims;
    uint32_t bpp, descriptor;
    // Without flags the first file row is the bottom one. In a 4 x 3 image, i = 1 gives fy 0 and
    // fx 1, so y = 2, x = 1 and image pixel 9; top-down gives pixel 1, right-to-left pixel 10.
    // dims.x must not be 0.
    uint8_t* At(uint64_t i) const {
        uint32_t fy = uint32_t(i / dims.x), fx = uint32_t(i % dims.x);
        uint32_t y = (descriptor & TGA_DESC_TOP_DOWN) ? fy : dims.y - 1 - fy;
        uint32_t x = (descriptor & TGA_DESC_RIGHT_TO_LEFT) ? dims.x - 1 - fx : fx;
        return dest + (size_t(y) * dims.x + x) * bpp;
    }
};

} // namespace

// Needs the whole file, not just its first 18 bytes, because the parse also checks the data's
// extent and the footer. The outputs are set only on success.
uint32_t ImgTgaReadHeader(const uint8_t* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                          uint32_t* levels) {
    ImgTgaInfo info;
    if (!ImgTgaParse(data, bytes, &info))
        return 0;
    *format = info.format;
    *dims = info.dims;
    *levels = 1;
    return 1;
}

// The map's size is not passed in, so the caller must make sure that length entries are readable;
// ImgTgaDecode relies on ImgTgaParse for that.
uint32_t ImgTgaReadPalette(uint32_t palette[256], const uint8_t* map, uint32_t first,
                           uint32_t length, uint32_t entryBits) {
    // The sum is taken in 64 bits so that a huge first cannot wrap round and pass.
    if (uint64_t(first) + length > 256 ||
        (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32))
        return 0;
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000;
    uint32_t step = (entryBits + 7) / 8;
    for (uint32_t i = 0; i < length; ++i, map += step) {
        uint32_t c;
        if (step == 2) {
            uint32_t w = ImgFileLoadLe16(map);
            c = EQ_UP(8, 5, (w >> 10) & 31) << 16 | EQ_UP(8, 5, (w >> 5) & 31) << 8 |
                EQ_UP(8, 5, w & 31);
            // A 15-bit entry is always opaque. In a 16-bit entry the top bit is the alpha: 0x8000
            // gives opaque black, 0x7FFF a fully transparent white.
            c |= (entryBits == 15 || (w & 0x8000)) ? 0xFF000000 : 0;
        } else if (step == 3) {
            // The bytes are stored blue, green, red: 0x10, 0x20, 0x30 become 0xFF302010.
            c = 0xFF000000 | uint32_t(map[2]) << 16 | uint32_t(map[1]) << 8 | map[0];
        } else {
            c = ImgFileLoadLe32(map);
        }
        palette[first + i] = c;
    }
    return 1;
}

// Parses the file again and requires the caller's format and size to match, since levelBits[0] was
// sized from them: it must hold dims.x * dims.y tightly packed pixels. Pixels are copied without
// conversion, so the pixel widths must agree too. The palette may be null; the indices are then
// decoded alone.
uint32_t ImgTgaDecode(const uint8_t* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                      uint32_t levels, uint8_t* const* levelBits, uint32_t* palette) {
    ImgTgaInfo info;
    if (!ImgTgaParse(data, bytes, &info) || info.format != format || info.dims.x != dims.x ||
        info.dims.y != dims.y || levels != 1 || !levelBits || !levelBits[0] ||
        info.bpp != ImgFmtGetBitCount(format) / 8)
        return 0;
    uint64_t pixels = uint64_t(dims.x) * dims.y;
    if (!info.rle && info.pixelOffset + pixels * info.bpp > info.pixelEnd)
        return 0;
    if (palette && format == GR_FORMAT_P_8)
        ImgTgaReadPalette(palette, data + info.mapOffset, uint32_t(info.mapFirst),
                          uint32_t(info.mapEntries), uint32_t(info.mapBits));

    uint32_t bpp = info.bpp;
    ImgTgaPlacer place = {levelBits[0], dims, bpp, info.descriptor};
    const uint8_t* p = data + info.pixelOffset;
    if (!info.rle) {
        size_t line = size_t(dims.x) * bpp;
        for (uint32_t fy = 0; fy < dims.y; ++fy, p += line) {
            // At gives the place of the row's first file pixel, so the vertical flip is settled
            // here and whole rows can be copied at once.
            uint8_t* row = place.At(uint64_t(fy) * dims.x);
            if (!(info.descriptor & TGA_DESC_RIGHT_TO_LEFT)) {
                std::memcpy(row, p, line);
                continue;
            }
            // The first file pixel of a row goes to its right end.
            for (uint32_t x = 0; x < dims.x; ++x)
                std::memcpy(row - size_t(x) * bpp, p + size_t(x) * bpp, bpp);
        }
        return 1;
    }
    std::memset(levelBits[0], 0, size_t(pixels) * bpp);
    const uint8_t* end = data + info.pixelEnd;
    uint64_t i = 0;
    while (i < pixels && p < end) {
        // The low seven bits hold the count less one: 0x83 repeats one pixel 4 times, 0x03 is
        // followed by 4 separate pixels.
        uint32_t header = *p++, count = (header & 127) + 1;
        if (header & 128) {
            if (uint64_t(end - p) < bpp)
                break;
            // Each pixel is placed by its own index, so a packet may run on from one row into the
            // next. The test on i stops a run that passes the last pixel.
            for (; count && i < pixels; --count, ++i)
                std::memcpy(place.At(i), p, bpp);
            p += bpp;
        } else {
            // The remaining bytes are tested for each pixel, so a packet cut short still delivers
            // its complete pixels.
            for (; count && i < pixels && uint64_t(end - p) >= bpp; --count, ++i, p += bpp)
                std::memcpy(place.At(i), p, bpp);
            // Pixels still owed here mean that the data ran out. Without the break, a leftover
            // part of a pixel would be read as the next packet header.
            if (count && i < pixels)
                break;
        }
    }
    return 1;
}

// Greedy: two or more equal pixels in a row become a repeat packet, and lone pixels gather in a
// raw packet. Runs may cross rows. Neither size may be 0, as the cursor starts on row dims.y - 1.
uint32_t ImgTgaRleEncode(uint8_t* destStart, uint8_t* destEnd, const uint8_t* source,
                         uint32_t bytesPerPixel, const Coord2u& dims) {
    uint8_t* out = destStart;
    // Bytes that do not fit are dropped, so output that was cut short always fills the buffer
    // exactly.
    auto put = [&](const uint8_t* bytes, uint32_t count) {
        for (uint32_t k = 0; k < count && out < destEnd; ++k)
            *out++ = bytes[k];
    };
    size_t line = size_t(dims.x) * bytesPerPixel;
    // File order runs through the rows bottom to top; a cursor avoids a division per pixel.
    struct Cursor {
        const uint8_t* px;
        uint32_t x, rowsLeft;
    };
    auto step = [&](Cursor* c) {
        c->px += bytesPerPixel;
        if (++c->x == dims.x) {
            c->x = 0;
            // After a row's last pixel, px stands at the start of the row below in the image; two
            // lines back is the start of the row above. After the top row it stays put, as no row
            // is left.
            if (--c->rowsLeft)
                c->px -= 2 * line;
        }
    };
    uint8_t* rawHeader = nullptr; // the open raw packet's header, null when none
    uint32_t rawCount = 0;
    Cursor at = {source + (dims.y - 1) * line, 0, dims.y};
    while (at.rowsLeft) {
        Cursor next = at;
        step(&next);
        uint32_t same = 0;
        // At most 127 repeats follow the first pixel, the most that seven bits hold. rowsLeft is
        // tested first so that nothing past the last pixel is compared.
        while (same < 127 && next.rowsLeft && !std::memcmp(next.px, at.px, bytesPerPixel)) {
            ++same;
            step(&next);
        }
        if (same) {
            // Five equal pixels give same = 4 and the header 0x84, which the decoder reads as 4 +
            // 1.
            uint8_t header = uint8_t(0x80 | same);
            put(&header, 1);
            put(at.px, bytesPerPixel);
            // The repeat packet ends the raw one: later pixels would no longer follow its bytes
            // directly.
            rawHeader = nullptr;
            at = next;
            continue;
        }
        // A header of 0 stands for one pixel, and each further pixel adds 1 to it. At 128 pixels
        // it holds 127, and one more would spill into the repeat bit.
        if (!rawHeader || rawCount == 128) {
            if (out >= destEnd)
                break;
            rawHeader = out;
            *out++ = 0;
            rawCount = 1;
        } else {
            ++*rawHeader;
            ++rawCount;
        }
        put(at.px, bytesPerPixel);
        step(&at);
    }
    return uint32_t(out - destStart);
}

uint32_t ImgTgaWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                     const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output) {
    // The header stores each side in 16 bits, hence the limit of 0xFFFF.
    if (levelCount != 1 || !levels || !levels[0] || !output || !dims.x || !dims.y ||
        dims.x > 0xFFFF || dims.y > 0xFFFF)
        return 0;
    uint32_t type = TGA_TYPE_TRUE_COLOR;
    switch (format) {
    case GR_FORMAT_ARGB_8888:
    case GR_FORMAT_ARGB_1555:
    case GR_FORMAT_RGB_888:
    case GR_FORMAT_RGB_555:
        break;
    case GR_FORMAT_L_8:
    case GR_FORMAT_A_8:
        type = TGA_TYPE_GREY;
        break;
    case GR_FORMAT_P_8:
        if (!palette)
            return 0;
        type = TGA_TYPE_MAPPED;
        break;
    default:
        return 0;
    }
    uint32_t bitCount = ImgFmtGetBitCount(format), bpp = bitCount / 8;
    // The map takes 4 bytes an entry only if the palette has alpha: 1024 bytes in all, otherwise
    // 768.
    uint32_t mapBits = type == TGA_TYPE_MAPPED ? (ImgPalHasAlpha(palette) ? 32 : 24) : 0;
    uint32_t mapBytes = mapBits ? 256 * mapBits / 8 : 0;
    uint64_t plain = uint64_t(dims.x) * dims.y * bpp;
    // An upper bound for either form, because the run-length attempt may use no more room than the
    // plain rows.
    uint64_t most = TGA_HEADER_BYTES + mapBytes + plain + TGA_FOOTER_BYTES;
    if (most > UINT32_MAX / 2)
        return 0;
    TArray<uint8_t> file;
    file.SetCount(uint32_t(most));
    uint8_t* f = file.Ptr();
    std::memset(f, 0, TGA_HEADER_BYTES);
    uint8_t* pixelsOut = f + TGA_HEADER_BYTES + mapBytes;
    // Run-length data only when it is shorter than the plain rows.
    uint32_t rleBytes = ImgTgaRleEncode(pixelsOut, pixelsOut + plain, levels[0], bpp, dims);
    // The test must be strict: a count equal to plain may mean that the encoder ran out of room.
    // The plain rows then overwrite its attempt.
    bool rle = rleBytes < plain;
    if (!rle) {
        size_t line = size_t(dims.x) * bpp;
        for (uint32_t y = 0; y < dims.y; ++y)
            std::memcpy(pixelsOut + y * line, levels[0] + size_t(dims.y - 1 - y) * line, line);
    }
    if (mapBits) {
        f[1] = 1;
        ImgFileStoreLe16(f + 5, 256);
        f[7] = uint8_t(mapBits);
        uint8_t* entry = f + TGA_HEADER_BYTES;
        for (uint32_t i = 0; i < 256; ++i) {
            *entry++ = uint8_t(palette[i]);
            *entry++ = uint8_t(palette[i] >> 8);
            *entry++ = uint8_t(palette[i] >> 16);
            if (mapBits == 32)
                *entry++ = uint8_t(palette[i] >> 24);
        }
    }
    f[2] = uint8_t(type | (rle ? TGA_TYPE_RLE : 0));
    ImgFileStoreLe16(f + 12, dims.x);
    ImgFileStoreLe16(f + 14, dims.y);
    f[16] = uint8_t(bitCount);
    // The low four bits give the alpha bits; on a grey image, 8 makes the reader choose A 8. The
    // two direction flags stay clear, which matches rows written bottom to top.
    f[17] = uint8_t(format == GR_FORMAT_P_8 ? 8 : ImgFmtGetAlphaBits(format));
    uint8_t* footer = pixelsOut + (rle ? rleBytes : plain);
    // Zero offsets tell the reader that there are no further areas, so the pixel data runs up to
    // the footer.
    std::memset(footer, 0, 8);
    std::memcpy(footer + 8, TGA_SIGNATURE, sizeof(TGA_SIGNATURE));
    file.Shrink(uint32_t(footer + TGA_FOOTER_BYTES - f));
    *output = std::move(file);
    return 1;
}

uint32_t ImgRawWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                     const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output) {
    (void)palette;
    // The format's range is tested before ImgFmtClassify is asked about it. Paletted formats are
    // refused because the output has no place for a palette.
    if (levelCount != 1 || !levels || !levels[0] || !output || !dims.x || !dims.y ||
        format >= GR_FORMATS || (ImgFmtClassify(format) & IMG_FMT_PALETTED))
        return 0;
    uint32_t size = ImgCalcFormatLevelSize(format, dims, 0);
    output->SetCount(size);
    std::memcpy(output->Ptr(), levels[0], size);
    return 1;
}

// Windows bitmap files and the limits shared by the image file readers.
#include "Engine/Gr/Img/ImgBmp.h"

#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstring>

bool ImgFileDimsAllowed(uint32_t format, const Coord2u& dims) {
    // The format is checked before it is used in the lookups below, and an empty side is refused
    // along with an oversized one.
    if (format >= GR_FORMATS || !dims.x || !dims.y || dims.x > IMG_FILE_MAX_SIDE ||
        dims.y > IMG_FILE_MAX_SIDE)
        return false;
    // Storage is counted in whole blocks, so each side is rounded up to a multiple of the block's.
    // The product is formed in 64 bits before it is compared with the limit.
    Coord2u block;
    ImgFmtGetBlockDims(&block, format);
    uint64_t w = MathNextMultiplePow2(dims.x, block.x), h = MathNextMultiplePow2(dims.y, block.y);
    return w * h * ImgFmtGetBitCount(format) / 8 <= IMG_FILE_MAX_LEVEL0_BYTES;
}

namespace {

// What the header reader learnt beyond the contract's outputs.
struct ImgBmpInfo {
    uint32_t format;
    Coord2u dims;
    // maskBytes is non-zero only when the masks follow the header as a separate block; the palette
    // then starts after them.
    uint32_t infoBytes, dataOffset, bitCount, compression, maskBytes;
};

// Checks the headers and works out the image format. Every field is read only after the file is
// known to reach that far, so the order of the tests matters. On failure info is left unwritten.
bool ImgBmpParse(const uint8_t* data, uint32_t bytes, ImgBmpInfo* info) {
    if (!data || bytes < 30)
        return false;
    uint32_t infoBytes = ImgFileLoadLe32(data + 14);
    // 16 is the shortest header that still holds the bit count: the header starts at 14, and 14 +
    // 16 = 30 is the end of that field.
    if (infoBytes < 16 || infoBytes > bytes)
        return false;
    // The stored file size must equal the buffer length exactly, so trailing bytes make the file
    // fail.
    if (ImgFileLoadLe16(data) != BMP_SIGNATURE || ImgFileLoadLe32(data + 2) != bytes ||
        ImgFileLoadLe32(data + 6) != 0)
        return false;
    uint32_t dataOffset = ImgFileLoadLe32(data + 10);
    // The headers must lie inside the file before any field past offset 30 is read.
    if (dataOffset < uint64_t(BMP_FILE_HEADER_BYTES) + infoBytes || dataOffset > bytes)
        return false;
    uint32_t bitCount = ImgFileLoadLe16(data + 28);
    if (ImgFileLoadLe16(data + 26) != 1 ||
        (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32))
        return false;

    // Headers shorter than 40 bytes are taken to have no compression field and count as
    // uncompressed; the colour count below gets the same treatment.
    uint32_t compression = infoBytes >= 40 ? ImgFileLoadLe32(data + 30) : BMP_COMPRESSION_RGB;
    if (compression != BMP_COMPRESSION_RGB && compression != BMP_COMPRESSION_BITFIELDS &&
        !(compression == BMP_COMPRESSION_RLE8 && bitCount == 8))
        return false;

    uint32_t usedColors = infoBytes >= 40 ? ImgFileLoadLe32(data + 46) : 0;
    uint32_t format, maskBytes = 0;
    if (compression == BMP_COMPRESSION_BITFIELDS && bytes >= 66) {
        ImgChannelMasks masks;
        masks.red = ImgFileLoadLe32(data + 54);
        masks.green = ImgFileLoadLe32(data + 58);
        masks.blue = ImgFileLoadLe32(data + 62);
        masks.alpha = infoBytes >= 56 ? ImgFileLoadLe32(data + 66) : 0;
        // An 8-bit file that claims bit fields but has four zero masks and a colour count is read
        // as palettised rather than refused.
        if (bitCount == 8 && usedColors && !masks.red && !masks.green && !masks.blue &&
            !masks.alpha) {
            format = GR_FORMAT_P_8;
        } else {
            format = ImgFmtFindByMasks(masks, false);
            // The image format may be narrower than the file's pixel but not wider, because
            // ImgBmpDecode copies the image's pixel size out of each file pixel.
            if (format == GR_FORMATS || ImgFmtGetBitCount(format) > bitCount)
                return false;
        }
        // With the basic header the masks come after it and push the palette back; a longer header
        // counts them in its own size.
        if (infoBytes == BMP_INFO_HEADER_BYTES)
            maskBytes = BMP_MASK_BYTES;
    } else {
        // 24 and 32 bits both become RGB 888; for 32 bits the decoder skips the fourth byte of
        // each pixel.
        format = bitCount == 8    ? GR_FORMAT_P_8
                 : bitCount == 16 ? GR_FORMAT_RGB_555
                                  : GR_FORMAT_RGB_888;
    }

    uint64_t headersEnd = uint64_t(BMP_FILE_HEADER_BYTES) + infoBytes + maskBytes;
    // The colour table has to end before the pixel data. The sum is done in 64 bits so that a huge
    // colour count cannot wrap. ImgBmpDecode relies on this when it subtracts the table's start
    // from the data offset.
    if (format == GR_FORMAT_P_8 &&
        (infoBytes < 40 || headersEnd + uint64_t(usedColors) * 4 > dataOffset))
        return false;

    uint32_t imageSize = infoBytes >= 24 ? ImgFileLoadLe32(data + 34) : 0;
    if (uint64_t(dataOffset) + imageSize > bytes)
        return false;

    // Taken as signed: a top-down file (negative height) is refused.
    Coord2u dims = {ImgFileLoadLe32(data + 18), ImgFileLoadLe32(data + 22)};
    if (int32_t(dims.y) < 0 || !ImgFileDimsAllowed(format, dims))
        return false;
    // Run-length data has no size to check beforehand; ImgBmpRleDecode copes with a stream that
    // ends early.
    if (compression != BMP_COMPRESSION_RLE8) {
        // Every row must be in the file, whatever the image size field says.
        uint64_t rowBytes = MathNextMultiplePow2((uint64_t(bitCount) * dims.x + 7) / 8, 4);
        uint64_t need = rowBytes * dims.y;
        if ((imageSize && imageSize < need) || bytes - dataOffset < need)
            return false;
    }
    *info = {format, dims, infoBytes, dataOffset, bitCount, compression, maskBytes};
    return true;
}

// Emits into [p, end) and counts what it could not write as well, so a caller sees
// that the destination was too small.
struct ImgBmpSink {
    uint8_t* p;
    uint8_t* end;
    void Put(uint8_t v) {
        // At the end of the buffer p stops moving and further bytes are dropped, so a result that
        // fills the buffer exactly may have been cut short.
        if (p < end)
            *p++ = v;
    }
};

void ImgBmpRleFlushLiterals(ImgBmpSink* sink, const uint8_t* lit, uint32_t count) {
    // After a zero byte the values 0, 1 and 2 are escape codes, so a literal block needs at least
    // 3 bytes. One or two literals go out as runs of length 1 instead.
    if (count >= 3) {
        sink->Put(0);
        sink->Put(uint8_t(count));
        for (uint32_t i = 0; i < count; ++i)
            sink->Put(lit[i]);
        // Literal blocks are padded to an even length; the decoder skips the same byte.
        if (count & 1)
            sink->Put(0);
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            sink->Put(1);
            sink->Put(lit[i]);
        }
    }
}

} // namespace

uint32_t ImgBmpReadHeader(const uint8_t* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                          uint32_t* levels) {
    ImgBmpInfo info;
    // The outputs are written only after the whole header has passed, so a refused file leaves the
    // caller's values alone.
    if (!ImgBmpParse(data, bytes, &info))
        return 0;
    *format = info.format;
    *dims = info.dims;
    *levels = 1;
    return 1;
}

uint32_t ImgBmpDecode(const uint8_t* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                      uint32_t levels, uint8_t* const* levelBits, uint32_t* palette) {
    ImgBmpInfo info;
    // The header is parsed again, and the format and size passed in must match it, since the
    // caller's buffers were sized from them. Nothing is written on a mismatch.
    if (!ImgBmpParse(data, bytes, &info) || info.format != format || info.dims.x != dims.x ||
        info.dims.y != dims.y || levels != 1 || !levelBits || !levelBits[0])
        return 0;

    if (palette && format == GR_FORMAT_P_8) {
        uint64_t tableStart = uint64_t(BMP_FILE_HEADER_BYTES) + info.infoBytes + info.maskBytes;
        // The number of entries comes from the gap before the pixel data, not from the colour
        // count field. A table starting at 54 with data at 1080 gives 1026 / 4 = 256. Entries
        // beyond the gap become opaque black.
        uint64_t n = (info.dataOffset - tableStart) / 4;
        if (n > 256)
            n = 256;
        const uint8_t* entry = data + tableStart;
        for (uint32_t i = 0; i < 256; ++i, entry += 4)
            palette[i] =
                i < n ? 0xFF000000 | uint32_t(entry[2]) << 16 | uint32_t(entry[1]) << 8 | entry[0]
                      : 0xFF000000;
    }

    uint8_t* dest = levelBits[0];
    if (info.compression == BMP_COMPRESSION_RLE8) {
        ImgBmpRleDecode(dest, data + info.dataOffset, data + bytes, dims);
        return 1;
    }
    uint32_t fileBpp = info.bitCount / 8, imageBpp = ImgFmtGetBitCount(format) / 8;
    size_t rowBytes = MathNextMultiplePow2(size_t(fileBpp) * dims.x, 4);
    const uint8_t* row = data + info.dataOffset;
    for (uint32_t y = 0; y < dims.y; ++y, row += rowBytes) {
        // The file stores the bottom row first and the image the top row first, so file row 0 goes
        // to the last image row. Image rows are packed without padding.
        uint8_t* out = dest + size_t(dims.y - 1 - y) * dims.x * imageBpp;
        if (fileBpp == imageBpp) {
            std::memcpy(out, row, size_t(dims.x) * imageBpp);
        } else {
            // The file's pixel is wider here, for example 4 bytes against 3, so its low bytes are
            // copied and the rest is skipped.
            for (uint32_t x = 0; x < dims.x; ++x)
                std::memcpy(out + size_t(x) * imageBpp, row + size_t(x) * fileBpp, imageBpp);
        }
    }
    return 1;
}

void ImgBmpRleDecode(uint8_t* dest, const uint8_t* dataStart, const uint8_t* dataEnd,
                     const Coord2u& dims) {
    const uint8_t* p = dataStart;
    // Past the end it yields zeros. The pair 0, 0 means end of row, so a cut-off stream still
    // moves up row by row and the loop ends.
    auto next = [&]() -> uint32_t { return p < dataEnd ? *p++ : 0; };
    uint32_t x = 0, r = 0; // column, row counted from the bottom
    auto at = [&](uint32_t col, uint32_t rowUp) {
        return dest + size_t(dims.y - 1 - rowUp) * dims.x + col;
    };
    // Also stops once the top row is full, so the end mark may be absent.
    while (r < dims.y && !(r == dims.y - 1 && x == dims.x)) {
        uint32_t count = next(), value = next();
        if (count) {
            // A run does not carry over into the next row; what exceeds the row is dropped.
            while (count-- && x < dims.x)
                *at(x++, r) = uint8_t(value);
        } else if (value == 0) {
            // The rest of an ended row gets index 255, and so does whatever an early end mark
            // leaves below. Pixels passed over by a move get 0 instead.
            std::memset(at(x, r), 255, dims.x - x);
            ++r;
            x = 0;
        } else if (value == 1) {
            std::memset(at(x, r), 255, dims.x - x);
            // The rows above are earlier in memory.
            std::memset(dest, 255, size_t(dims.y - 1 - r) * dims.x);
            return;
        } else if (value == 2) {
            uint32_t dx = next(), dy = next();
            // A move is taken as a distance in pixels counted from the bottom left, so it can run
            // over a row's end. With width 10, from row 2, column 8, a move of 5 right and 1 up
            // gives 3 x 10 + 13 = 43, which is row 4, column 3.
            uint64_t target = uint64_t(r + dy) * dims.x + x + dx;
            uint64_t last = uint64_t(dims.y) * dims.x; // one past the top row's end
            // Keeps the fill loop inside the image when the move points past its end.
            if (target > last)
                target = last;
            uint64_t pos = uint64_t(r) * dims.x + x;
            while (pos < target) {
                *at(uint32_t(pos % dims.x), uint32_t(pos / dims.x)) = 0;
                ++pos;
            }
            r = uint32_t(pos / dims.x);
            x = uint32_t(pos % dims.x);
            // Row dims.y does not exist, so the position is rewritten as the end of the top row,
            // the state the loop condition tests for.
            if (r == dims.y) { // the top row ended exactly
                r = dims.y - 1;
                x = dims.x;
            }
        } else if (x < dims.x) {
            for (uint32_t i = 0; i < value; ++i) {
                uint32_t v = next();
                // Surplus bytes are still read, just not stored, so the stream stays in step.
                if (x < dims.x)
                    *at(x++, r) = uint8_t(v);
            }
            if (value & 1)
                next();
        }
    }
}

uint32_t ImgBmpRleEncode(uint8_t* destStart, uint8_t* destEnd, const uint8_t* source,
                         const Coord2u& dims) {
    ImgBmpSink sink = {destStart, destEnd};
    for (uint32_t r = 0; r < dims.y; ++r) {
        // Rows are encoded bottom first, the order the decoder fills them in.
        const uint8_t* row = source + size_t(dims.y - 1 - r) * dims.x;
        const uint8_t* lit = row;
        uint32_t literals = 0, x = 0;
        while (x < dims.x) {
            uint32_t run = 1;
            while (run < 255 && x + run < dims.x && row[x + run] == row[x])
                ++run;
            // Four equal bytes shrink to two, while shorter repeats join the literals, so that
            // they do not break up a block. The row 5 5 5 5 7 8 becomes 4 5, then 1 7 1 8, then
            // the row's mark.
            if (run >= 4) {
                // Waiting literals precede the run in the row, so they must go out first.
                ImgBmpRleFlushLiterals(&sink, lit, literals);
                literals = 0;
                sink.Put(uint8_t(run));
                sink.Put(row[x]);
                x += run;
                continue;
            }
            // Literals are adjacent source bytes, so the start and a count describe the whole
            // block.
            if (!literals)
                lit = row + x;
            ++literals;
            ++x;
            // 254 is the largest even count that fits a byte, so a full block needs no padding.
            if (literals == 254) {
                ImgBmpRleFlushLiterals(&sink, lit, literals);
                literals = 0;
            }
        }
        ImgBmpRleFlushLiterals(&sink, lit, literals);
        sink.Put(0);
        // The top row closes with the end-of-image code 1 in place of the end-of-row code 0.
        sink.Put(r + 1 == dims.y ? 1 : 0);
    }
    return uint32_t(sink.p - destStart);
}

// Writes the plain or run-length form of one image. Every refusal comes before output is resized,
// so a failed call leaves its contents as they were.
uint32_t ImgBmpWriteFile(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                         const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output,
                         uint32_t rle) {
    // The height field is read back as a signed number, so larger sides could not be represented.
    if (levelCount != 1 || !levels || !levels[0] || !output || !dims.x || !dims.y ||
        dims.x > INT32_MAX || dims.y > INT32_MAX)
        return 0;
    uint32_t compression = BMP_COMPRESSION_RGB, maskBytes = 0, paletteBytes = 0;
    switch (format) {
    case GR_FORMAT_XRGB_8888:
    case GR_FORMAT_RGB_565:
        // Bit fields are needed here: without masks the reader takes 16 bits as RGB 555 and 32
        // bits as RGB 888.
        compression = BMP_COMPRESSION_BITFIELDS;
        maskBytes = BMP_MASK_BYTES;
        break;
    case GR_FORMAT_RGB_888:
    case GR_FORMAT_RGB_555:
        break;
    case GR_FORMAT_P_8:
        if (!palette)
            return 0;
        paletteBytes = 1024;
        break;
    default:
        return 0;
    }
    uint32_t bitCount = ImgFmtGetBitCount(format), bpp = bitCount / 8;
    uint32_t headersEnd = BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES + maskBytes + paletteBytes;
    uint32_t plainOffset = uint32_t(MathNextMultiplePow2(headersEnd, 4));
    uint64_t rowBytes = MathNextMultiplePow2(uint64_t(bpp) * dims.x, 4);
    uint64_t plainData = rowBytes * dims.y;
    if (plainOffset + plainData > UINT32_MAX / 2)
        return 0;

    // The run-length form pays when it is shorter than the plain file; its data starts
    // right after the palette, two bytes before the plain data would.
    TArray<uint8_t> rleData;
    uint32_t rleBytes = 0;
    bool useRle = false;
    if (rle && format == GR_FORMAT_P_8) {
        // Room is what the plain file uses after the headers, alignment gap included, so the
        // comparison below is really between the two file sizes.
        uint64_t room = plainData + (plainOffset - headersEnd);
        rleData.SetCount(uint32_t(room));
        rleBytes = ImgBmpRleEncode(rleData.Ptr(), rleData.Ptr() + room, levels[0], dims);
        // Must be strictly smaller: a count equal to room may mean that the sink ran full and
        // dropped bytes.
        useRle = rleBytes < room;
    }
    uint32_t dataOffset = useRle ? headersEnd : plainOffset;
    uint32_t fileSize = useRle ? headersEnd + rleBytes : uint32_t(plainOffset + plainData);

    output->SetCount(fileSize);
    uint8_t* f = output->Ptr();
    // Clearing the file first supplies the row padding, the reserved fields and the fourth byte of
    // each palette entry.
    std::memset(f, 0, fileSize);
    ImgFileStoreLe16(f, BMP_SIGNATURE);
    ImgFileStoreLe32(f + 2, fileSize);
    ImgFileStoreLe32(f + 10, dataOffset);
    ImgFileStoreLe32(f + 14, BMP_INFO_HEADER_BYTES);
    ImgFileStoreLe32(f + 18, dims.x);
    ImgFileStoreLe32(f + 22, dims.y);
    ImgFileStoreLe16(f + 26, 1);
    ImgFileStoreLe16(f + 28, bitCount);
    ImgFileStoreLe32(f + 30, useRle ? BMP_COMPRESSION_RLE8 : compression);
    ImgFileStoreLe32(f + 34, fileSize - dataOffset);
    if (format == GR_FORMAT_P_8) {
        // All 256 entries are declared, and ImgBmpParse checks that this many fit before the pixel
        // data.
        ImgFileStoreLe32(f + 46, 256);
        ImgFileStoreLe32(f + 50, 256);
        uint8_t* entry = f + BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES;
        // Entries are stored blue, green, red. Palette alpha is not kept, and the reader makes
        // every entry opaque.
        for (uint32_t i = 0; i < 256; ++i, entry += 4) {
            entry[0] = uint8_t(palette[i]);
            entry[1] = uint8_t(palette[i] >> 8);
            entry[2] = uint8_t(palette[i] >> 16);
        }
    }
    if (maskBytes) {
        ImgChannelMasks masks;
        ImgFmtGetChannelMasks(&masks, format);
        ImgFileStoreLe32(f + 54, masks.red);
        ImgFileStoreLe32(f + 58, masks.green);
        ImgFileStoreLe32(f + 62, masks.blue);
    }
    if (useRle) {
        std::memcpy(f + dataOffset, rleData.Ptr(), rleBytes);
        return 1;
    }
    size_t lineBytes = size_t(bpp) * dims.x;
    // Source rows are lineBytes apart and file rows rowBytes apart, and the order is turned round
    // so that the bottom row comes first.
    for (uint32_t y = 0; y < dims.y; ++y)
        std::memcpy(f + dataOffset + y * rowBytes, levels[0] + size_t(dims.y - 1 - y) * lineBytes,
                    lineBytes);
    return 1;
}

uint32_t ImgBmpWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                     const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output) {
    return ImgBmpWriteFile(levels, palette, format, dims, levelCount, output, 0);
}

uint32_t ImgRleWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                     const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output) {
    // Asks for the run-length form but does not guarantee it: formats other than P_8, and images
    // it would not shorten, are written plain.
    return ImgBmpWriteFile(levels, palette, format, dims, levelCount, output, 1);
}

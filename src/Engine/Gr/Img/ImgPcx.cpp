// PCX files and DCX containers.
#include "Engine/Gr/Img/ImgPcx.h"

#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstring>
#include <utility>

namespace {

struct ImgPcxInfo {
    uint32_t format, planes;
    Coord2u dims;
};

bool ImgPcxParse(const uint8_t* data, uint32_t bytes, ImgPcxInfo* info) {
    if (!data || bytes < PCX_HEADER_BYTES || data[0] != 10 || data[1] < 5 || data[2] != 1 ||
        data[3] != 8)
        return false;
    uint32_t xmin = ImgFileLoadLe16(data + 4), ymin = ImgFileLoadLe16(data + 6);
    uint32_t xmax = ImgFileLoadLe16(data + 8), ymax = ImgFileLoadLe16(data + 10);
    uint32_t planes = data[65], paletteInfo = ImgFileLoadLe16(data + 68);
    // The stored line length must equal the width exactly, because the decoder steps dims.x bytes
    // per plane line and knows no padding: a 99-wide image with 100-byte lines is refused.
    if (xmax < xmin || ymax < ymin || data[64] != 0 || (planes != 1 && planes != 3) ||
        ImgFileLoadLe16(data + 66) != xmax - xmin + 1 || (paletteInfo != 1 && paletteInfo != 2))
        return false;
    uint32_t format;
    uint64_t tail = 0;
    if (planes == 3) {
        format = GR_FORMAT_RGB_888;
    } else if (paletteInfo == 2) {
        format = GR_FORMAT_L_8;
    } else {
        format = GR_FORMAT_P_8;
        // 897 is the 128-byte header plus the 769-byte palette, so the index below cannot wrap and
        // the palette cannot overlap the header.
        if (bytes < 897 || data[bytes - PCX_PALETTE_BYTES] != PCX_PALETTE_MARKER)
            return false;
        tail = PCX_PALETTE_BYTES;
    }
    Coord2u dims = {xmax - xmin + 1, ymax - ymin + 1};
    // A plane line takes at least one encoded byte, which sets a floor under the file size. It
    // does not prove the pixel data complete; the decoder copes with a short stream itself.
    if (uint64_t(PCX_HEADER_BYTES) + uint64_t(planes) * dims.y + tail > bytes ||
        !ImgFileDimsAllowed(format, dims))
        return false;
    *info = {format, planes, dims};
    return true;
}

// Runs never cross a plane line: at most 63 equal bytes, written as a count byte when
// longer than 1 or when the byte itself would read as a count.
uint8_t* ImgPcxEncodeLine(uint8_t* out, const uint8_t* pixels, uint32_t stride, uint32_t count) {
    uint32_t x = 0;
    while (x < count) {
        uint8_t v = pixels[size_t(x) * stride];
        uint32_t run = 1;
        while (run < 63 && x + run < count && pixels[size_t(x + run) * stride] == v)
            ++run;
        // 100 bytes of 7 become FF 07 E5 07 (runs of 63 and 37), and a lone C8 becomes C1 C8.
        if (run > 1 || v >= 0xC0)
            *out++ = uint8_t(0xC0 | run);
        *out++ = v;
        x += run;
    }
    return out;
}

} // namespace

uint32_t ImgPcxReadHeader(const uint8_t* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                          uint32_t* levels) {
    ImgPcxInfo info;
    if (!ImgPcxParse(data, bytes, &info))
        return 0;
    *format = info.format;
    *dims = info.dims;
    *levels = 1;
    return 1;
}

// The caller's format and size must match the file's, since levelBits[0] is filled as tightly
// packed rows of dims.x x planes bytes. The palette may be null and is written for P 8 only.
uint32_t ImgPcxDecode(const uint8_t* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                      uint32_t levels, uint8_t* const* levelBits, uint32_t* palette) {
    ImgPcxInfo info;
    if (!ImgPcxParse(data, bytes, &info) || info.format != format || info.dims.x != dims.x ||
        info.dims.y != dims.y || levels != 1 || !levelBits || !levelBits[0])
        return 0;
    // A P 8 file's palette is kept out of the pixel stream, so a short stream reads zeros instead
    // of palette bytes.
    uint32_t end = format == GR_FORMAT_P_8 ? bytes - PCX_PALETTE_BYTES : bytes;
    const uint8_t* p = data + PCX_HEADER_BYTES;
    const uint8_t* pEnd = data + end;
    uint32_t planes = info.planes;
    uint8_t* dest = levelBits[0];
    for (uint32_t y = 0; y < dims.y; ++y) {
        uint8_t* row = dest + size_t(y) * dims.x * planes;
        for (uint32_t j = 0; j < planes; ++j) {
            // Plane 0 is red but pixels are stored blue first, so with three planes they fill
            // bytes 2, 1 and 0 in turn. A single plane lands on offset 0.
            uint8_t* out = row + (planes - 1 - j);
            uint32_t x = 0;
            while (x < dims.x) {
                // Past the end of the data each read gives a run of one zero, so x still advances
                // and the loop ends.
                uint32_t b = p < pEnd ? *p++ : 0, run = 1;
                if (b >= 0xC0) {
                    // A count byte of C0 is a run of 0: its value byte is consumed and no pixel is
                    // written.
                    run = b & 0x3F;
                    b = p < pEnd ? *p++ : 0;
                }
                // What is left of a run at the end of the line is dropped.
                for (; run && x < dims.x; --run, ++x)
                    out[size_t(x) * planes] = uint8_t(b);
            }
        }
    }
    if (palette && format == GR_FORMAT_P_8) {
        // Skips the marker byte. The file holds no alpha, so every entry is made opaque.
        const uint8_t* entry = data + bytes - PCX_PALETTE_BYTES + 1;
        for (uint32_t i = 0; i < 256; ++i, entry += 3)
            palette[i] = 0xFF000000 | uint32_t(entry[0]) << 16 | uint32_t(entry[1]) << 8 | entry[2];
    }
    return 1;
}

// The file is built in a local array and moved out at the end, so a refusal leaves *output as it
// was.
uint32_t ImgPcxWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                     const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output) {
    if (levelCount != 1 || !levels || !levels[0] || !output || !dims.x || !dims.y ||
        dims.x > 0xFFFF || dims.y > 0xFFFF)
        return 0;
    uint32_t planes;
    if (format == GR_FORMAT_RGB_888)
        planes = 3;
    else if (format == GR_FORMAT_L_8 || (format == GR_FORMAT_P_8 && palette))
        planes = 1;
    else
        return 0;
    // Each byte at worst becomes two.
    uint64_t most = PCX_HEADER_BYTES + uint64_t(dims.x) * dims.y * planes * 2 + PCX_PALETTE_BYTES;
    if (most > UINT32_MAX / 2)
        return 0;
    TArray<uint8_t> file;
    file.SetCount(uint32_t(most));
    uint8_t* f = file.Ptr();
    // The minimum corner at bytes 4 to 7 stays 0, so the inclusive maxima below are the size minus
    // 1: 639 for a width of 640.
    std::memset(f, 0, PCX_HEADER_BYTES);
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    ImgFileStoreLe16(f + 8, dims.x - 1);
    ImgFileStoreLe16(f + 10, dims.y - 1);
    ImgFileStoreLe16(f + 12, 72);
    ImgFileStoreLe16(f + 14, 72);
    f[65] = uint8_t(planes);
    ImgFileStoreLe16(f + 66, dims.x);
    // ImgPcxParse tells L 8 from P 8 by this word alone.
    ImgFileStoreLe16(f + 68, format == GR_FORMAT_L_8 ? 2 : 1);

    uint8_t* out = f + PCX_HEADER_BYTES;
    for (uint32_t y = 0; y < dims.y; ++y) {
        const uint8_t* row = levels[0] + size_t(y) * dims.x * planes;
        for (uint32_t j = 0; j < planes; ++j)
            out = ImgPcxEncodeLine(out, row + (planes - 1 - j), planes, dims.x);
    }
    // L 8 files carry a palette too, a grey ramp in which entry 128 is 808080.
    if (planes == 1) {
        *out++ = PCX_PALETTE_MARKER;
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = format == GR_FORMAT_P_8 ? palette[i] : i * 0x010101;
            *out++ = uint8_t(c >> 16);
            *out++ = uint8_t(c >> 8);
            *out++ = uint8_t(c);
            // Entries 240 to 255 are repeated in header bytes 16 to 63.
            if (i >= 240) {
                uint8_t* small = f + 16 + (i - 240) * 3;
                small[0] = uint8_t(c >> 16);
                small[1] = uint8_t(c >> 8);
                small[2] = uint8_t(c);
            }
        }
    }
    file.Shrink(uint32_t(out - f));
    *output = std::move(file);
    return 1;
}

namespace {

// offset counts from the start of the container; bytes reaches to the next page or, for the last
// one, to the end of the data.
struct ImgDcxPage {
    uint32_t offset, bytes;
};

// Fills pages (DCX_MAX_PAGES entries) and gives the page count, 0 when refused.
uint32_t ImgDcxParse(const uint8_t* data, uint32_t bytes, ImgDcxPage* pages, uint32_t* format,
                     Coord2u* dims) {
    if (!data || bytes < 12 || ImgFileLoadLe32(data) != DCX_MAGIC || !ImgFileLoadLe32(data + 4))
        return 0;
    uint32_t n = 0;
    // The list ends at a zero offset, or after DCX_MAX_PAGES entries without one.
    while (n < DCX_MAX_PAGES) {
        if (4 + 4 * uint64_t(n) + 4 > bytes)
            return 0;
        uint32_t offset = ImgFileLoadLe32(data + 4 + 4 * n);
        if (!offset)
            break;
        // Strictly rising offsets let a page's size be taken as the distance to the next.
        if (n && offset <= pages[n - 1].offset)
            return 0;
        pages[n++].offset = offset;
    }
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t end = k + 1 < n ? pages[k + 1].offset : bytes;
        // No page may start among the offsets: with 3 pages the lowest one allowed is 4 + 12 = 16.
        if (pages[k].offset < 4 + 4 * uint64_t(n) || end > bytes || pages[k].offset >= end)
            return 0;
        pages[k].bytes = end - pages[k].offset;
        uint32_t pageFormat, levels;
        Coord2u pageDims;
        // The page is parsed as a file of its own, so a P 8 palette is sought at the end of the
        // page, not of the container.
        if (!ImgPcxReadHeader(data + pages[k].offset, pages[k].bytes, &pageFormat, &pageDims,
                              &levels) ||
            levels != 1)
            return 0;
        if (!k) {
            *format = pageFormat;
            *dims = pageDims;
            // More pages than levels would run past the image.
            if (n > ImgCalcLevelCount(pageDims))
                return 0;
        } else if (pageFormat != *format || pageDims.x != ImgCalcLevelSide(dims->x, k) ||
                   pageDims.y != ImgCalcLevelSide(dims->y, k)) {
            return 0;
        }
    }
    return n;
}

} // namespace

uint32_t ImgDcxReadHeader(const uint8_t* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                          uint32_t* levels) {
    ImgDcxPage pages[DCX_MAX_PAGES];
    // Locals, because ImgDcxParse fills them from page 0 and may still refuse a later page; the
    // caller's outputs then stay untouched.
    uint32_t pageFormat = GR_FORMATS;
    Coord2u pageDims = {0, 0};
    uint32_t n = ImgDcxParse(data, bytes, pages, &pageFormat, &pageDims);
    if (!n)
        return 0;
    *format = pageFormat;
    *dims = pageDims;
    *levels = n;
    return 1;
}

// levels may be less than the page count, which decodes the first pages only. A failure midway
// leaves the earlier levels written, and for P 8 the palette of the last page decoded is the one
// that stays.
uint32_t ImgDcxDecode(const uint8_t* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                      uint32_t levels, uint8_t* const* levelBits, uint32_t* palette) {
    ImgDcxPage pages[DCX_MAX_PAGES];
    uint32_t pageFormat = GR_FORMATS;
    Coord2u pageDims = {0, 0};
    uint32_t n = ImgDcxParse(data, bytes, pages, &pageFormat, &pageDims);
    if (!n || pageFormat != format || pageDims.x != dims.x || pageDims.y != dims.y || !levels ||
        levels > n || !levelBits)
        return 0;
    for (uint32_t k = 0; k < levels; ++k) {
        Coord2u levelDims = {ImgCalcLevelSide(dims.x, k), ImgCalcLevelSide(dims.y, k)};
        if (!ImgPcxDecode(data + pages[k].offset, pages[k].bytes, format, levelDims, 1,
                          levelBits + k, palette))
            return 0;
    }
    return 1;
}

uint32_t ImgDcxWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                     const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output) {
    if (!levelCount || levelCount > DCX_MAX_PAGES || !levels || !output || !dims.x || !dims.y ||
        levelCount > ImgCalcLevelCount(dims))
        return 0;
    // The closing zero is left out only when the list is full: 3 levels take 4 + 12 + 4 = 20
    // bytes. Clearing the list below writes that zero.
    uint32_t listBytes = 4 + 4 * levelCount + (levelCount < DCX_MAX_PAGES ? 4 : 0);
    TArray<uint8_t> file, page;
    file.SetCount(listBytes);
    std::memset(file.Ptr(), 0, listBytes);
    ImgFileStoreLe32(file.Ptr(), DCX_MAGIC);
    for (uint32_t k = 0; k < levelCount; ++k) {
        Coord2u levelDims = {ImgCalcLevelSide(dims.x, k), ImgCalcLevelSide(dims.y, k)};
        if (!ImgPcxWrite(levels + k, palette, format, levelDims, 1, &page) ||
            uint64_t(file.Count()) + page.Count() > UINT32_MAX / 2)
            return 0;
        // Must come before the page is added, while Count() is still the page's start. The pointer
        // is fetched anew each round rather than kept across Add.
        ImgFileStoreLe32(file.Ptr() + 4 + 4 * k, file.Count());
        file.Add(page.Ptr(), page.Count());
    }
    *output = std::move(file);
    return 1;
}

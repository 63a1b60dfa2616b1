// bench-libs: Img
// Image file decoding against stb_image on the same files, made by our writers: BMP,
// TGA (plain and run-length) and PSD, 1024 x 1024. Each side reads the header,
// allocates the image and decodes it (stb_image into its own interleaved layout, which
// for PSD is always 4 channels and for a paletted BMP is the expanded colours); figures
// in megapixels per second.
#include "BenchUtil.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgPsd.h"
#include "Engine/Gr/Img/ImgTga.h"

#include "Base/Rtl/Mem.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PSD
#include <stb/stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr Coord2u FILE_BENCH_DIMS = {1024, 1024};

using FileBenchRead = uint32_t (*)(const uint8_t*, uint32_t, uint32_t*, Coord2u*, uint32_t*);
using FileBenchDecode = uint32_t (*)(const uint8_t*, uint32_t, uint32_t, const Coord2u&, uint32_t,
                                     uint8_t* const*, uint32_t*);
using FileBenchWrite = uint32_t (*)(uint8_t* const*, const uint32_t*, uint32_t, const Coord2u&,
                                    uint32_t, TArray<uint8_t>*);

// Smooth shading with flat areas, so run-length forms have runs to find, plus noise
// where flat is false.
void FileBenchFill(uint8_t* bits, uint32_t* palette, uint32_t format, bool flat) {
    uint32_t bpp = ImgFmtGetBitCount(format) / 8, state = 99;
    for (uint32_t y = 0; y < FILE_BENCH_DIMS.y; ++y) {
        for (uint32_t x = 0; x < FILE_BENCH_DIMS.x; ++x) {
            uint8_t* p = bits + (size_t(y) * FILE_BENCH_DIMS.x + x) * bpp;
            state = state * 1664525 + 1013904223;
            uint32_t n = flat ? 0 : state >> 29;
            uint32_t band =
                flat ? (x / 37 + y / 29) * 23 : uint32_t(128 + 100 * std::sin(x / 50.0 + y / 70.0));
            for (uint32_t c = 0; c < bpp; ++c)
                p[c] = uint8_t(band + c * 40 + n);
        }
    }
    for (uint32_t i = 0; palette && i < 256; ++i)
        palette[i] = 0xFF000000 | i * 0x010203;
}

// stb_image wants a bitmap's pixels right after its headers, masks and palette, while
// ours begin at a multiple of 4; the copy it reads has the gap taken out.
void FileBenchTightBmp(TArray<uint8_t>* file) {
    uint8_t* f = file->Ptr();
    uint32_t offset = ImgFileLoadLe32(f + 10), bitCount = ImgFileLoadLe16(f + 28);
    uint32_t end = 54 + (ImgFileLoadLe32(f + 30) == 3 ? 12 : 0) + (bitCount == 8 ? 1024 : 0);
    std::memmove(f + end, f + offset, file->Count() - offset);
    file->Shrink(file->Count() - (offset - end));
    ImgFileStoreLe32(f + 2, file->Count());
    ImgFileStoreLe32(f + 10, end);
}

void FileBenchRow(bench::Table* table, const char* name, uint32_t format, bool flat,
                  FileBenchWrite write, FileBenchRead read, FileBenchDecode decode) {
    uint32_t* palette = nullptr;
    uint8_t** image = ImgMemAlloc(format, FILE_BENCH_DIMS, 1, &palette);
    FileBenchFill(image[0], palette, format, flat);
    TArray<uint8_t> file;
    if (!write(image, palette, format, FILE_BENCH_DIMS, 1, &file)) {
        std::printf("%s: not written\n", name);
        MemFree(image);
        return;
    }
    MemFree(image);
    TArray<uint8_t> peerFile;
    peerFile.Add(file.Ptr(), file.Count());
    if (write == ImgBmpWrite)
        FileBenchTightBmp(&peerFile);
    double ours = bench::BestSeconds([&] {
        uint32_t f, levels;
        Coord2u dims;
        read(file.Ptr(), file.Count(), &f, &dims, &levels);
        uint32_t* pal = nullptr;
        uint8_t** bits = ImgMemAlloc(f, dims, 1, &pal);
        if (!decode(file.Ptr(), file.Count(), f, dims, levels, bits, pal))
            std::printf("%s: not decoded\n", name);
        bench::Keep(bits[0][7]);
        MemFree(bits);
    });
    double peer = bench::BestSeconds([&] {
        int w, h, n;
        stbi_uc* out = stbi_load_from_memory(peerFile.Ptr(), int(peerFile.Count()), &w, &h, &n, 0);
        if (!out)
            std::printf("%s: stb_image refused it: %s\n", name, stbi_failure_reason());
        bench::Keep(out ? out[7] : 0);
        stbi_image_free(out);
    });
    double mp = double(FILE_BENCH_DIMS.x) * FILE_BENCH_DIMS.y / 1e6;
    table->Row(name, mp / ours, mp / peer);
}

} // namespace

int main() {
    bench::Table table("Image file decoding, 1024 x 1024, header + allocation + decode", "MP/s",
                       "stb_image");
    FileBenchRow(&table, "BMP RGB 888", GR_FORMAT_RGB_888, false, ImgBmpWrite, ImgBmpReadHeader,
                 ImgBmpDecode);
    FileBenchRow(&table, "BMP XRGB 8888 (bit fields)", GR_FORMAT_XRGB_8888, false, ImgBmpWrite,
                 ImgBmpReadHeader, ImgBmpDecode);
    FileBenchRow(&table, "BMP P 8 (stb expands)", GR_FORMAT_P_8, false, ImgBmpWrite,
                 ImgBmpReadHeader, ImgBmpDecode);
    FileBenchRow(&table, "TGA ARGB 8888 plain", GR_FORMAT_ARGB_8888, false, ImgTgaWrite,
                 ImgTgaReadHeader, ImgTgaDecode);
    FileBenchRow(&table, "TGA ARGB 8888 run-length", GR_FORMAT_ARGB_8888, true, ImgTgaWrite,
                 ImgTgaReadHeader, ImgTgaDecode);
    FileBenchRow(&table, "TGA RGB 888 run-length", GR_FORMAT_RGB_888, true, ImgTgaWrite,
                 ImgTgaReadHeader, ImgTgaDecode);
    FileBenchRow(&table, "PSD RGB 888 (stb gives 4 ch)", GR_FORMAT_RGB_888, false, ImgPsdWrite,
                 ImgPsdReadHeader, ImgPsdDecode);
    FileBenchRow(&table, "PSD ARGB 8888", GR_FORMAT_ARGB_8888, false, ImgPsdWrite, ImgPsdReadHeader,
                 ImgPsdDecode);
    return 0;
}

// The skill icon texture cache: a hit (GetTexture and closing the handle it gives) against
// a plain hash map lookup with the same handle duplicate and close; and a cold window of
// 300 icons, each a 64 x 64 ARGB 8888 file loaded through the cache and converted to a
// 64 x 64 DXT1 texture, in icons per second beside stb_dxt compressing the same pixels.
// The window's goal: 300 icons cold within 100 ms.
// bench-libs: Ui Gr Img
#include "Kv/Ui/Game/Controls/GmCtlTextureCache.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include "BenchUtil.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace {

// Generates icons in memory, serves them to the texture code through a table of file callbacks,
// and times cache hits and cold loads against simpler peers. Each generated icon is kept twice: as
// a DDS file under its archive path, which the cache loads, and as raw pixels, which stb_dxt
// compresses. All icons exist before the first cache asks for one, and the callbacks stay
// installed until the last cache is gone. The hit test keeps its references for its whole length,
// while each cold window makes and destroys a cache of its own.
constexpr uint32_t ICON_BENCH_SIDE = 64;
constexpr uint32_t ICON_BENCH_FIRST_ID = 400000;
constexpr double ICON_BENCH_GOAL_MS = 100.0;

// IconBenchOpen hands out pointers to these vectors as file handles. Map nodes do not move on
// insertion, but an entry must not be replaced or erased while such a handle is in use.
std::map<std::u16string, std::vector<uint8_t>> s_iconBenchFiles;
// Indexed by icon number, which holds because main makes the icons in ascending order.
std::vector<std::vector<uint32_t>> s_iconBenchPixels;

void* IconBenchOpen(const char16_t* path, uint32_t) {
    auto it = s_iconBenchFiles.find(path);
    return it == s_iconBenchFiles.end() ? nullptr : &it->second;
}
bool IconBenchIsReady(void*) {
    // The bytes are already in memory, so no load waits for a disk.
    return true;
}
const void* IconBenchLock(void* file, uint32_t* bytes) {
    auto* data = static_cast<std::vector<uint8_t>*>(file);
    *bytes = uint32_t(data->size());
    // The caller reads the vector's own storage. Nothing is allocated, so unlock and close have
    // nothing to free.
    return data->data();
}
void IconBenchUnlock(void*, const void*) {}
void IconBenchWrite(void*, const void*, uint32_t) {}
void IconBenchClose(void*) {}
const GrFileProcs s_iconBenchProcs = {IconBenchOpen,   IconBenchIsReady, IconBenchLock,
                                      IconBenchUnlock, IconBenchWrite,   IconBenchClose};

std::u16string IconBenchPath(uint32_t fileId) {
    char16_t path[FILE_ID_MAX_PATH];
    // The lookup in IconBenchOpen is exact, so this key has to equal the path the loader asks for,
    // character for character.
    MakeArchiveFileIdStreamPath(fileId, 0, path);
    return path;
}

// An icon of smooth colour with noise, as a DDS file of one level.
void IconBenchMake(uint32_t index) {
    const Coord2u dims{ICON_BENCH_SIDE, ICON_BENCH_SIDE};
    uint8_t** image = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    auto* texels = reinterpret_cast<uint32_t*>(image[0]);
    // The seed depends on the index, so icons differ in their noise but are the same on each run.
    uint32_t state = index * 2654435761u + 1;
    for (uint32_t y = 0; y < ICON_BENCH_SIDE; ++y) {
        for (uint32_t x = 0; x < ICON_BENCH_SIDE; ++x) {
            state = state * 1664525 + 1013904223;
            // The top three bits give noise from 0 to 7.
            const uint32_t noise = state >> 29;
            // Alpha is opaque, and the masks make the colour ramps wrap instead of spilling into
            // the next channel: for index 10 at x = 63, red is 262 & 0xFF = 6.
            texels[y * ICON_BENCH_SIDE + x] = 0xFF000000u | ((x * 4 + index) & 0xFF) << 16 |
                                              ((y * 4 + noise) & 0xFF) << 8 | ((x + y) * 2 & 0xFF);
        }
    }
    // Copied here because texels points into the image, which is freed below.
    s_iconBenchPixels.emplace_back(texels, texels + ICON_BENCH_SIDE * ICON_BENCH_SIDE);
    TArray<uint8_t> file;
    GrImageSave(&file, "a.dds", image, nullptr, GR_FORMAT_ARGB_8888, dims, 1);
    GrImageFree(image);
    s_iconBenchFiles[IconBenchPath(ICON_BENCH_FIRST_ID + index)] =
        std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count());
}

// The peer: stb_dxt over the same pixels, 16 blocks a row.
void IconBenchStb(const std::vector<uint32_t>& pixels, uint8_t* out) {
    for (uint32_t by = 0; by < ICON_BENCH_SIDE / 4; ++by) {
        for (uint32_t bx = 0; bx < ICON_BENCH_SIDE / 4; ++bx) {
            uint32_t block[16];
            // Gathers a 4 x 4 block row by row: for by = 0, bx = 1, i = 5 it reads row 1, column
            // 5, which is pixels[69].
            for (uint32_t i = 0; i < 16; ++i)
                block[i] = pixels[(by * 4 + i / 4) * ICON_BENCH_SIDE + bx * 4 + i % 4];
            stb_compress_dxt_block(out, reinterpret_cast<const unsigned char*>(block), 0,
                                   STB_DXT_NORMAL);
            // A DXT1 block without alpha takes 8 bytes.
            out += 8;
        }
    }
}

// One cold window: every icon loaded, converted and its texels made. Returns seconds.
double IconBenchColdWindow(uint32_t icons) {
    // A new cache for each window, so that no icon is left over from an earlier one.
    GmCtlTextureCache* cache = GmCtlTextureCache::Create();
    const GmCtlTextureConversion dxt1 = {GR_FORMAT_DXT1, ICON_BENCH_SIDE, ICON_BENCH_SIDE};
    // Set before the first AddReference, so that it applies to each icon of the window.
    cache->SetConversion(&dxt1);
    std::vector<HGrTexture> textures(icons);
    const auto t0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < icons; ++i) {
        cache->AddReference(ICON_BENCH_FIRST_ID + i, &textures[i]);
        // Forces the texels to be made inside the loop, so that the work is not put off past the
        // window.
        IGrTextureUpdate(IGrTextureFromHandle(textures[i]));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (uint32_t i = 0; i < icons; ++i) {
        uint8_t* bits = nullptr;
        uint32_t format = 0;
        Coord2u dims{};
        IGrTextureGetData(IGrTextureFromHandle(textures[i]))->GetLevel(0, &bits, &format, &dims);
        // Ends the program with status 1 if an icon is not DXT1, since the figures would then not
        // include the conversion.
        if (!bits || format != GR_FORMAT_DXT1) {
            std::printf("icon %u was not converted\n", i);
            std::exit(1);
        }
        // AddReference gave both a handle and a reference on the cache; each is given back
        // separately.
        HandleClose(textures[i]);
        cache->Release(ICON_BENCH_FIRST_ID + i);
    }
    GmCtlTextureCache::Destroy(cache);
    return seconds;
}

} // namespace

int main() {
    ImgStartup();
    IGrFileSetProcs(&s_iconBenchProcs);
    const uint32_t icons = bench::Size(300u, 8u);
    for (uint32_t i = 0; i < icons; ++i)
        IconBenchMake(i);

    // Hits.
    bench::Table hits("Icon cache hit: GetTexture and close, against a hash map lookup (M/s)",
                      "M/s", "map");
    GmCtlTextureCache* cache = GmCtlTextureCache::Create();
    std::unordered_map<uint32_t, HGrTexture> map;
    for (uint32_t i = 0; i < icons; ++i) {
        HGrTexture texture = nullptr;
        // These references are held through both timed loops, so GetTexture finds each icon
        // already loaded. The map keeps the handles for the peer.
        cache->AddReference(ICON_BENCH_FIRST_ID + i, &texture);
        map[ICON_BENCH_FIRST_ID + i] = texture;
    }
    const uint32_t rounds = bench::Size(2000u, 2u);
    const double ours = bench::BestSeconds([&] {
        for (uint32_t r = 0; r < rounds; ++r) {
            for (uint32_t i = 0; i < icons; ++i) {
                HGrTexture texture = nullptr;
                // Stepping by 7 visits each icon once a round in scattered order, as 7 shares no
                // factor with 300 or 8: with 300 icons, i = 43 gives 301 % 300 = 1.
                cache->GetTexture(ICON_BENCH_FIRST_ID + ((i * 7) % icons), &texture);
                HandleClose(texture);
            }
        }
    });
    const double peer = bench::BestSeconds([&] {
        for (uint32_t r = 0; r < rounds; ++r) {
            for (uint32_t i = 0; i < icons; ++i) {
                // Duplicating and closing matches the handle work of a cache hit, which leaves the
                // lookup as the difference.
                HGrTexture texture =
                    HandleDuplicate(map.find(ICON_BENCH_FIRST_ID + ((i * 7) % icons))->second);
                HandleClose(texture);
            }
        }
    });
    const double lookups = double(rounds) * icons;
    hits.Row("GetTexture + HandleClose", lookups / ours / 1e6, lookups / peer / 1e6);
    std::printf("%-34s %14.1f ns\n", "one hit", ours / lookups * 1e9);
    for (auto& [id, texture] : map) {
        HandleClose(texture);
        cache->Release(id);
    }
    GmCtlTextureCache::Destroy(cache);

    // Cold windows.
    bench::Table cold(
        "Cold icons: load + 64x64 DXT1 conversion, against stb_dxt on the pixels (icons/s)",
        "icons/s", "stb_dxt");
    const double window = bench::BestSeconds([&] { IconBenchColdWindow(icons); });
    // Half a byte per pixel: 64 x 64 / 2 = 2048 bytes, or 256 blocks of 8. Each icon overwrites
    // the one before.
    std::vector<uint8_t> blocks(ICON_BENCH_SIDE * ICON_BENCH_SIDE / 2);
    const double stb = bench::BestSeconds([&] {
        for (uint32_t i = 0; i < icons; ++i)
            IconBenchStb(s_iconBenchPixels[i], blocks.data());
        bench::Keep(blocks[0]);
    });
    cold.Row("300 icons, cold", icons / window, icons / stb);
    // Scaled to 300 icons when fewer are run: 8 icons in 2 ms print as 75 ms. A missed goal is
    // only printed and does not change the exit status.
    std::printf("%-34s %14.2f ms (goal %.0f ms) %s\n", "a 300-icon window, cold",
                window * 1e3 * 300 / icons, ICON_BENCH_GOAL_MS,
                window * 1e3 * 300 / icons <= ICON_BENCH_GOAL_MS ? "met" : "MISSED");
    IGrFileSetProcs(nullptr);
    return window > 0 && ours > 0 ? 0 : 1;
}

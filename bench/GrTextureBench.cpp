// Texture files loading over frames: 200 files (about 2 MB) handed to the per-frame
// service with their reads done just after the textures were asked for, decoded under its 64 KiB-a-frame budget.
// Reports the frames until all are resident and the worst and mean frame times, beside
// decoding the same files all in one frame (no budget).
// bench-libs: Gr Img
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include "BenchUtil.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t BENCH_FILES = 200;

std::map<std::u16string, std::vector<uint8_t>> s_benchFiles;

void* BenchOpen(const char16_t* path, uint32_t) {
    auto it = s_benchFiles.find(path);
    return it == s_benchFiles.end() ? nullptr : &it->second;
}
// As an asynchronous read: not done while the textures are being created.
bool s_benchReady;
bool BenchIsReady(void*) {
    return s_benchReady;
}
const void* BenchLock(void* file, uint32_t* bytes) {
    auto* data = static_cast<std::vector<uint8_t>*>(file);
    *bytes = uint32_t(data->size());
    return data->data();
}
void BenchUnlock(void*, const void*) {}
void BenchWrite(void*, const void*, uint32_t) {}
void BenchClose(void*) {}
const GrFileProcs s_benchProcs = {BenchOpen, BenchIsReady, BenchLock, BenchUnlock, BenchWrite, BenchClose};

// A 64 x 32 ARGB 8888 DDS with its full chain (about 11 KB).
std::vector<uint8_t> BenchMakeFile(uint32_t seed) {
    const Coord2u dims{64, 32};
    uint8_t** image = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 0, nullptr);
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t level = 0; level < ImgCalcLevelCount(dims); ++level) {
        for (uint32_t i = 0; i < ImgCalcFormatLevelSize(GR_FORMAT_ARGB_8888, dims, level); ++i) {
            state = state * 1664525 + 1013904223;
            image[level][i] = uint8_t(state >> 24);
        }
    }
    TArray<uint8_t> file;
    GrImageSave(&file, "a.dds", image, nullptr, GR_FORMAT_ARGB_8888, dims, 0);
    GrImageFree(image);
    return std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count());
}

std::u16string BenchName(uint32_t i) {
    std::string name = "tex" + std::to_string(i) + ".dds";
    return std::u16string(name.begin(), name.end());
}

double BenchMs(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main() {
    ImgStartup();
    IGrFileSetProcs(&s_benchProcs);
    uint64_t total = 0;
    for (uint32_t i = 0; i < BENCH_FILES; ++i) {
        s_benchFiles[BenchName(i)] = BenchMakeFile(i);
        total += s_benchFiles[BenchName(i)].size();
    }

    // Budgeted: the files load through the per-frame service.
    std::vector<HGrTexture> textures;
    for (uint32_t i = 0; i < BENCH_FILES; ++i)
        textures.push_back(GrTextureCreateFromFile(BenchName(i).c_str(), 0));
    s_benchReady = true;
    uint32_t frames = 0;
    double worst = 0, sum = 0;
    for (;;) {
        GrTextureStats stats;
        IGrTextureGetStats(&stats);
        if (!stats.pendingLoads || frames > 100000)
            break;
        auto t0 = std::chrono::steady_clock::now();
        GrTextureResetModificationCount();
        GrTextureEndFrame();
        double ms = BenchMs(t0);
        worst = ms > worst ? ms : worst;
        sum += ms;
        ++frames;
    }
    for (HGrTexture t : textures)
        HandleClose(t);
    textures.clear();

    // Unbudgeted: every file forced in one frame.
    auto t0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < BENCH_FILES; ++i) {
        HGrTexture t = GrTextureCreateFromFile(BenchName(i).c_str(), 0);
        IGrTextureUpdate(IGrTextureFromHandle(t));
        textures.push_back(t);
    }
    double oneFrame = BenchMs(t0);
    for (HGrTexture t : textures)
        HandleClose(t);

    std::printf("\nTexture files resident under the per-frame budget (%u files, %.2f MB)\n", BENCH_FILES,
                double(total) / (1024.0 * 1024.0));
    std::printf("%-44s %10u\n", "frames until all resident", frames);
    std::printf("%-44s %10u\n", "  of which waiting for the first poll", GR_TEXTURE_POLL_FRAMES);
    std::printf("%-44s %10.3f ms\n", "worst frame (budgeted)", worst);
    std::printf("%-44s %10.3f ms\n", "mean frame (budgeted)", frames ? sum / frames : 0.0);
    std::printf("%-44s %10.3f ms\n", "all files in one frame (no budget)", oneFrame);
    std::printf("%-44s %9.1fx\n", "one unbudgeted frame / worst budgeted frame", worst > 0 ? oneFrame / worst : 0.0);
    IGrFileSetProcs(nullptr);
    return 0;
}

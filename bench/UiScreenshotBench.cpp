// bench-libs: jpeg
// Screenshots: JPEG encoding of a 1280 x 1024 and a 1920 x 1080 frame, ours against
// libjpeg-turbo (Debian's libjpeg62-turbo, quality 95 as ours) on the same pixels
// (bench/UiScreenshotPixels.h), in one run. Ours is the screenshot's writer, which exists
// only in the Windows build (the system's GDI+): this program runs the Windows half
// (build/win64/bin/ui_screenshot_bench.exe, bench/Win32/UiScreenshotWineBench.cpp) under
// Wine and takes its figures; that half also reads the back buffer of a Direct3D 9 device
// of the size, and the hitch is read-back + encode. Ratio = our throughput / the peer's.
#include "BenchUtil.h"
#include "UiScreenshotPixels.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int UI_SHOT_QUALITY = 95;

// One encode into memory; the file's size.
unsigned long UiShotTurbo(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long bytes = 0;
    jpeg_mem_dest(&cinfo, &out, &bytes);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX; // XRGB words in memory order
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, UI_SHOT_QUALITY, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(
            const_cast<uint32_t*>(pixels.data() + size_t(cinfo.next_scanline) * width));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

std::string UiShotRoot() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string exe(path, n > 0 ? size_t(n) : 0);
    for (int up = 0; up < 4; ++up) // bin, bench, build, the tree
        exe = exe.substr(0, exe.find_last_of('/'));
    return exe;
}

struct UiShotOurs {
    double readbackMs = 0, encodeMs = 0;
    unsigned bytes = 0;
};

// The Windows half's figures by case; empty when it is not built or cannot run.
std::vector<UiShotOurs> UiShotRunWine(const std::string& root) {
    std::vector<UiShotOurs> ours;
    const std::string exe = root + "/build/win64/bin/ui_screenshot_bench.exe";
    if (access(exe.c_str(), R_OK))
        return ours;
    const bool ownSession = !std::getenv("KV_WINE_SESSION");
    if (ownSession)
        setenv("KV_WINE_SESSION", ("uishot-" + std::to_string(getpid())).c_str(), 1);
    const std::string wine = root + "/tools/wine-run.sh";
    if (FILE* pipe = popen((wine + " " + exe).c_str(), "r")) {
        unsigned w, h, bytes;
        double readback, encode;
        while (std::fscanf(pipe, "%u %u %lf %lf %u", &w, &h, &readback, &encode, &bytes) == 5)
            ours.push_back({readback, encode, bytes});
        pclose(pipe);
    }
    if (ownSession)
        std::system((wine + " --stop").c_str());
    return ours;
}

} // namespace

int main() {
    // The short mode leaves the Windows half to the Windows build's own short run.
    const std::vector<UiShotOurs> ours = bench::Short() ? std::vector<UiShotOurs>() : UiShotRunWine(UiShotRoot());
    bool whole = ours.size() == std::size(s_uiShotCases);
    if (!whole && !bench::Short())
        std::printf("(no Windows half: build win64 ui_screenshot_bench; ours shows 0)\n");
    // The first encodes of the process run several times slower (the allocator settling):
    // a warm-up keeps that out of the first case.
    {
        const UiShotCase& last = s_uiShotCases[std::size(s_uiShotCases) - 1];
        const std::vector<uint32_t> pixels = UiShotPixels(last.width, last.height);
        bench::BestSeconds([&] { UiShotTurbo(pixels, last.width, last.height); }, 1.0);
    }
    bench::Table table("Screenshot JPEG encode (quality 95), megapixels/s", "MP/s", "libjpeg-turbo");
    uint32_t index = 0;
    for (const UiShotCase& c : s_uiShotCases) {
        const std::vector<uint32_t> pixels = UiShotPixels(c.width, c.height);
        unsigned long bytes = 0;
        const double peer = bench::BestSeconds([&] { bytes = UiShotTurbo(pixels, c.width, c.height); }, 1.0);
        const double megapixels = double(c.width) * c.height / 1e6;
        const UiShotOurs mine = index < ours.size() ? ours[index] : UiShotOurs{};
        table.Row(c.name, mine.encodeMs > 0 ? megapixels / (mine.encodeMs / 1000) : 0, megapixels / peer);
        std::printf("%-34s hitch %.1f ms (read-back %.1f + encode %.1f); encode %.1f ms vs %.1f ms; "
                    "file %u vs %lu bytes\n",
                    "", mine.readbackMs + mine.encodeMs, mine.readbackMs, mine.encodeMs, mine.encodeMs,
                    peer * 1000, mine.bytes, bytes);
        ++index;
        whole = whole && mine.encodeMs > 0 && mine.readbackMs > 0;
    }
    if (!whole && !bench::Short()) {
        std::printf("bench_UiScreenshotBench: our side measured nothing\n");
        return 1;
    }
    return 0;
}

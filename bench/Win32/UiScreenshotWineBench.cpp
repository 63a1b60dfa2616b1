// The Windows half of the screenshot benchmark (bench/UiScreenshotBench.cpp runs it under
// Wine and prints the table): for each frame size, a Direct3D 9 device of that size, the
// back buffer read back as ARGB 8888 (GrDeviceReadBackBuffer) and the shared frame encoded
// by the screenshot's JPEG writer (ImgJpegWrite, the system's GDI+). One line a case:
// "width height readback-ms encode-ms bytes", best of several runs.
#include "BenchUtil.h"
#include "UiScreenshotPixels.h"

#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "BenchDevice.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgJpeg.h"

#include <cstdio>
#include <vector>

int main() {
    bool measured = true;
    for (const UiShotCase& c : s_uiShotCases) {
        const Coord2u dims = {c.width, c.height};
        std::vector<uint32_t> pixels = UiShotPixels(c.width, c.height);
        uint8_t* levels[] = {reinterpret_cast<uint8_t*>(pixels.data())};
        TArray<uint8_t> out;
        const double encode = bench::BestSeconds(
            [&] { ImgJpegWrite(levels, nullptr, GR_FORMAT_XRGB_8888, dims, 1, &out); }, 1.0);
        double readback = 0;
        HGrDevice device = Dx9TestCreateSuiteDevice(c.width, c.height, false);
        if (device) {
            GrDeviceSetCurrent(device);
            std::vector<uint32_t> back(pixels.size());
            bool read = true;
            readback = bench::BestSeconds([&] {
                read = GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888, dims, back.data()) && read;
            }, 1.0);
            if (!read || !BenchDeviceAlive(device, "ui_screenshot_bench"))
                readback = 0;
            Dx9TestCloseSuiteDevice(device);
        } else {
            std::printf("no Direct3D 9 device of %u x %u on this display\n", c.width, c.height);
        }
        measured = measured && readback > 0 && encode > 0 && out.Count();
        std::printf("%u %u %.3f %.3f %u\n", c.width, c.height, readback * 1000, encode * 1000,
                    out.Count());
    }
    ImgJpegShutdown();
    return measured ? 0 : 1;
}

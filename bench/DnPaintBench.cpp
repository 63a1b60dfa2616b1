// bench-libs: Download Alert
// Paint time of full download windows: every control of a screen drawn into a
// 512 x 360 surface, as the window's paint does (the host build has no GDI text, so
// the texts cost nothing here). Peer: a plain copy of the finished surface, the
// least any paint costs.
#include "BenchUtil.h"
#include "Kv/Download/DnCtl.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Screen = std::vector<std::unique_ptr<AlertCtl>>;

// The count passed along with this array must match its four entries.
const uint32_t s_benchStripes[4] = {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D};

// Has to run first on a new screen: controls are drawn in the order they were added, and the
// pattern spans the whole surface, so anything added earlier would be painted over.
void BenchBackground(Screen& s) {
    s.emplace_back(new DnCtlPattern(0, {0, 0, 512, 360}, s_benchStripes, 4));
    s.emplace_back(new DnCtlImage(0, {28, 50, 488, 186}, g_dnPictureLogo));
}

Screen BenchChooseLocation() {
    Screen s;
    BenchBackground(s);
    s.emplace_back(new DnCtlImage(0, {415, 292, 495, 356}, g_dnPictureEmblem));
    // Added after the emblem, whose top it overlaps between y 292 and 298, and before the path
    // box, which lies inside it and must be drawn on top.
    s.emplace_back(new DnCtlShade(0, {0, 214, 512, 298}, g_dnPictureShade));
    s.emplace_back(new AlertCtlFill(0, {15, 230, 404, 254}, 0xFFD4D0C8));
    // Same rectangle as the fill before it, so it has to follow the fill to stay visible; the
    // folder picture and the path text then go inside.
    s.emplace_back(new DnCtlFrame(0, {15, 230, 404, 254}, 0xFF404040));
    s.emplace_back(new DnCtlImage(0, {22, 234, 38, 252}, g_dnPictureFolder));
    s.emplace_back(new AlertCtlText(0, {42, 234, 402, 252}, 0xFF000000, 0, "C:\\Games\\Quorvast"));
    s.emplace_back(new AlertCtlButton(3, {417, 258, 496, 282},
                                      CTL_FLAG_DEFAULT | CTL_FLAG_FOCUS | CTL_FLAG_DEFAULT_SHOWN,
                                      0xFFD4D0C8, 0xFF000000, "OK", false));
    s.emplace_back(
        new AlertCtlButton(2, {417, 230, 496, 254}, 0, 0xFFD4D0C8, 0xFF000000, "Change...", false));
    return s;
}

Screen BenchConnected() {
    Screen s;
    BenchBackground(s);
    s.emplace_back(new AlertCtlText(0, {60, 298, 502, 326}, 0xFF464646, TEXT_LARGE, "Connecting"));
    s.emplace_back(new DnCtlBar(5, {80, 330, 404, 334}, 0xFF464646, 4096));
    s.emplace_back(new DnCtlImage(0, {415, 292, 495, 356}, g_dnPictureEmblem));
    auto* shine = new DnCtlShine(1, {415, 292, 495, 356}, 0xFFE0E0E0, 0xFF6A6A6A, 0xFF404040);
    // Set once while the typed pointer is at hand. The screen takes ownership on the next line,
    // and main calls nothing but Draw afterwards.
    shine->SetValue(120);
    s.emplace_back(shine);
    return s;
}

Screen BenchFailure() {
    Screen s;
    BenchBackground(s);
    s.emplace_back(new DnCtlPercentBar(2, {28, 254, 484, 278}, 0xFF464646, 0xFFE0E0E0, 42));
    // This rectangle encloses the percent bar, so the bar has to be drawn first to lie underneath.
    // The frame that follows uses the same colour with a top byte of 0xFF instead of 0xC0.
    s.emplace_back(new AlertCtlFill(0, {20, 180, 492, 340}, 0xC0C02040));
    s.emplace_back(new DnCtlFrame(0, {20, 180, 492, 340}, 0xFFC02040));
    s.emplace_back(new AlertCtlButton(6, {400, 308, 484, 332}, CTL_FLAG_DEFAULT, 0xE0E0E0C0,
                                      0x20202020, "OK", false));
    return s;
}

} // namespace

int main() {
    // Three bytes per pixel make 552,960 bytes in all.
    std::vector<uint8_t> pixels(512 * 360 * 3, 0xD4);
    std::vector<uint8_t> copy(pixels.size());
    AlertSurface surface = {};
    surface.m_bits = pixels.data();
    // The width in pixels, not the 1,536 bytes that a row takes in the buffer.
    surface.m_stride = 512;
    surface.m_height = 360;
    bench::Table table("Download window paint, 512 x 360 (paints per second; goal: 2 ms or less)",
                       "paints/s", "copy");
    // Holds functions instead of finished screens, so each screen is built just before its timing,
    // outside the timed part, and freed at the end of its turn.
    const struct {
        const char* name;
        Screen (*make)();
    } cases[] = {{"choose location (pictures, shade)", BenchChooseLocation},
                 {"connected (emblem, shine)", BenchConnected},
                 {"connection failure (blends)", BenchFailure}};
    for (const auto& c : cases) {
        Screen screen = c.make();
        const int rounds = 50;
        double ours = bench::BestSeconds([&] {
            // The surface is not cleared between rounds; each screen starts with the full-size
            // pattern, which takes the place of a clear.
            for (int i = 0; i < rounds; ++i) {
                for (auto& control : screen)
                    control->Draw(surface);
                bench::Keep(pixels[i]);
            }
        });
        double peer = bench::BestSeconds([&] {
            for (int i = 0; i < rounds; ++i) {
                std::memcpy(copy.data(), pixels.data(), pixels.size());
                bench::Keep(copy[i]);
            }
        });
        // Fifty rounds in 0.1 s give 500 paints per second here and 2 ms per paint on the line
        // below.
        table.Row(c.name, rounds / ours, rounds / peer);
        std::printf("%-34s %14.3f ms per paint\n", "", ours / rounds * 1000);
    }
    return 0;
}

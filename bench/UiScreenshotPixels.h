// The frame both halves of the screenshot benchmark encode: a game-like picture in XRGB
// 8888 (smooth shading, edges and some noise), the same bits in the host and Windows
// builds.
#pragma once

#include <cstdint>
#include <vector>

struct UiShotCase {
    const char* name;
    uint32_t width, height;
};
inline constexpr UiShotCase s_uiShotCases[] = {{"1280 x 1024", 1280, 1024}, {"1920 x 1080", 1920, 1080}};

inline std::vector<uint32_t> UiShotPixels(uint32_t width, uint32_t height) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    uint32_t state = 12345;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            const uint32_t noise = (state >> 16) & 15;
            const uint32_t band = ((x / 97) + (y / 61)) & 1 ? 60 : 0;
            const uint32_t r = (x * 255 / width + noise + band) & 0xFF;
            const uint32_t g = (y * 255 / height + noise) & 0xFF;
            const uint32_t b = ((x + y) * 255 / (width + height) + band) & 0xFF;
            pixels[size_t(y) * width + x] = r << 16 | g << 8 | b;
        }
    }
    return pixels;
}

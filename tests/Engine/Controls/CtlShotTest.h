// Screenshots read back from a real Direct3D 9 device against committed images: binary
// PPM files (rows top first) in tests/Engine/Controls/data.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string CtlShotPath(const char* name) {
    return std::string(KV_SOURCE_DIR) + "/tests/Engine/Controls/data/" + name + ".ppm";
}

inline void CtlShotWrite(const char* name, uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels) {
    std::ofstream out(CtlShotPath(name), std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (uint32_t argb : pixels) {
        char rgb[3] = {char(argb >> 16), char(argb >> 8), char(argb)};
        out.write(rgb, 3);
    }
}

// Empty when the image is missing or not of this size.
inline std::vector<uint32_t> CtlShotRead(const char* name, uint32_t w, uint32_t h) {
    std::ifstream in(CtlShotPath(name), std::ios::binary);
    std::string magic;
    uint32_t fileW = 0, fileH = 0, max = 0;
    in >> magic >> fileW >> fileH >> max;
    in.get();
    if (magic != "P6" || fileW != w || fileH != h || max != 255)
        return {};
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != size_t(w) * h * 3)
        return {};
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = uint32_t(uint8_t(bytes[i * 3])) << 16 | uint32_t(uint8_t(bytes[i * 3 + 1])) << 8 |
                    uint8_t(bytes[i * 3 + 2]);
    }
    return pixels;
}

// Pixels of two images of one size that differ by more than `tolerance` in a channel.
inline size_t CtlShotCountOff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance) {
    size_t off = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        for (uint32_t shift : {0u, 8u, 16u}) {
            if (std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF)) > tolerance) {
                ++off;
                break;
            }
        }
    }
    return off;
}

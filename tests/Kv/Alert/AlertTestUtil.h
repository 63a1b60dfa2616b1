// A small drawing surface for the kit's pixel tests, read back as rows of letters.
#pragma once

#include "Kv/Alert/AlertDraw.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class AlertTestSurface {
public:
    AlertTestSurface(uint32_t width, uint32_t height, uint8_t fill = 0)
        : m_pixels(size_t(width) * height * 3, fill), m_surface() {
        m_surface.m_bits = m_pixels.data();
        m_surface.m_stride = width;
        m_surface.m_height = height;
    }
    const AlertSurface& Get() const { return m_surface; }
    uint8_t* Pixel(uint32_t x, uint32_t y) { return &m_pixels[(y * m_surface.m_stride + x) * 3]; }
    // One letter per pixel from its blue channel ('?' for a value not in the legend);
    // grey pixels are expected wherever a legend is used.
    std::vector<std::string> Rows(const std::map<uint8_t, char>& legend) const {
        std::vector<std::string> rows;
        for (uint32_t y = 0; y < m_surface.m_height; ++y) {
            std::string row;
            for (uint32_t x = 0; x < m_surface.m_stride; ++x) {
                auto found = legend.find(m_pixels[(y * m_surface.m_stride + x) * 3]);
                row += found == legend.end() ? '?' : found->second;
            }
            rows.push_back(row);
        }
        return rows;
    }

private:
    std::vector<uint8_t> m_pixels;
    AlertSurface m_surface;
};

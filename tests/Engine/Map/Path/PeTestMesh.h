// Meshes of the path-finding library's stand-in (format in Stub/PathEngine/StubPathEngine.h).
#pragma once

#include "Stub/PathEngine/StubPathEngine.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

struct PeTestPolygon {
    int32_t height;
    std::vector<int32_t> corners; // x, y pairs, counter-clockwise
};

inline PeTestPolygon PeTestRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t height) {
    return {height, {x0, y0, x1, y0, x1, y1, x0, y1}};
}

inline std::vector<uint8_t> PeTestMesh(std::initializer_list<PeTestPolygon> polygons) {
    std::vector<uint8_t> out;
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    put(PE_STUB_MESH_MAGIC);
    put(uint32_t(polygons.size()));
    for (const PeTestPolygon& p : polygons) {
        put(uint32_t(p.corners.size() / 2));
        put(uint32_t(p.height));
        for (int32_t c : p.corners)
            put(uint32_t(c));
    }
    return out;
}

// Three rooms side by side, joined by a bridge at the top of the first gap and one at
// the bottom of the second: from the first room's foot to the third's head the way
// turns at four wall corners.
inline std::vector<uint8_t> PeTestZigzag() {
    return PeTestMesh({PeTestRect(0, 0, 40, 80, 0), PeTestRect(0, 80, 40, 100, 0),
                       PeTestRect(40, 80, 60, 100, 0), PeTestRect(60, 0, 100, 20, 0),
                       PeTestRect(60, 20, 100, 80, 0), PeTestRect(60, 80, 100, 100, 0),
                       PeTestRect(100, 0, 120, 20, 0), PeTestRect(120, 0, 160, 20, 0),
                       PeTestRect(120, 20, 160, 100, 0)});
}

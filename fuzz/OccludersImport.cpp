// fuzz-libs: Map Gr Base
// Occluders payloads: accepted exactly when the header, every occluder's vertices and
// the end tag fit; the query then hands out three points per triangle found.
#include "Engine/Map/Occluders/Occluders.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    bool expected = size >= 11 && std::memcmp(in.get(), "BCUF\x01\0\0\0\0", 9) == 0;
    uint32_t count = expected ? uint32_t(in[9]) | uint32_t(in[10]) << 8 : 0;
    size_t p = 11;
    for (uint32_t i = 0; expected && i < count; ++i) {
        if (size - p < 5 || size - p - 5 < size_t(in[p]) * 12) {
            expected = false;
            break;
        }
        p += 5 + size_t(in[p]) * 12;
    }
    expected = expected && p < size && in[p] == 255;
    OccludersData* set = OccludersImport(uint32_t(size), in.get(), nullptr);
    FuzzCheck(!!set == expected);
    if (set) {
        FuzzCheck(set->occluders.Count() == count);
        TArray<Coord3f> points;
        Coord3f camera = {0, 0, 0};
        if (count)
            camera = set->occluders[0]->centre;
        OccludersGetTriangles(set, camera, &points);
        FuzzCheck(points.Count() % 3 == 0);
        OccludersDestroy(set);
    }
    return 0;
}

// fuzz-libs: Map Base
// Bloated Path chunks: whatever the bytes, the import either refuses them or gives
// planes every query walks without leaving them: located trapezoids belong to the
// point's plane, the walks leave their stack and visited set empty.
#include "Engine/Map/Path/PathApi.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

namespace {

bool PathFuzzOwns(const PathState* path, uint32_t plane, const PathTrapezoid* t) {
    if (!t)
        return true;
    const PathMap& map = path->staticData->map[plane];
    return t >= map.trapezoids && t < map.trapezoids + map.trapezoidCount;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The copy is exactly as long as a non-empty input, so an overread leaves the heap block,
    // where a sanitizer can see it.
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    const uint32_t guid[4] = {1, 2, 3, 4};
    PathState* path = PathImport(guid, size ? in.get() : nullptr, uint32_t(size), &progress);
    // Checked before the null return, so a refused import must also leave exactly one task.
    FuzzCheck(progress.m_tasks.Count() == 1);
    if (!path)
        return 0;
    uint32_t planes = PathGetPlaneCount(path);
    FuzzCheck(path->planeFlags.Count() == planes);
    FuzzCheck(path->nodes.Count() == path->staticData->trapezoidCount);
    const Rect2f rect = {-4096, -4096, 4096, 4096};
    const float coords[] = {0, 50, 100, 149, 150, 200, 300, 500, -49, 1e6f};
    // The loop goes one past the last plane: with 2 planes it tries 0, 1 and 2, and PathLocate
    // must find nothing on 2. With 4 or more planes it stops at 3.
    for (uint32_t plane = 0; plane <= planes && plane < 4; ++plane) {
        for (float x : coords) {
            for (float y : coords) {
                PathPoint p = {x, y, plane, nullptr}, located;
                FuzzCheck(PathFuzzOwns(path, plane, PathFindTrapezoid(path, p)) || plane == planes);
                const PathTrapezoid* t = PathLocate(path, p, &located);
                FuzzCheck(located.trapezoid == t);
                FuzzCheck(plane < planes ? PathFuzzOwns(path, plane, t) : !t);
                // Both containers belong to the path and outlive the query, so anything left here
                // would carry over into the next point's walk.
                FuzzCheck(path->nodeCache.Count() == 0 && path->stack.Count() == 0);
                PathIsWalkable(path, rect, p);
            }
        }
    }
    for (uint32_t plane = 0; plane < planes + 2; ++plane) {
        int32_t prop = 0, layer = 0;
        PathGetProp(path, plane, &prop, &layer);
        // Plane 0 and ids past the end are left out. The bound is <= so that a lower plane with
        // the same prop and layer is accepted too.
        if (prop >= 0 && layer >= 0 && plane < planes && plane)
            FuzzCheck(PathGetPropMap(path, uint32_t(prop), uint32_t(layer)) <= plane);
    }
    PathDestroy(path);
    return 0;
}

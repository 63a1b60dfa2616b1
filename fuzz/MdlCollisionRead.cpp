// fuzz-libs: Model Gr Base
// The collision data beside a model file: any bytes give class flags, path points,
// bounding cylinders and plane groups that lie inside their chunks, or nothing; never a
// crash, an assertion or a leak.
#include "Engine/Model/MdlModel.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 24))
        return 0;
    std::unique_ptr<uint8_t[]> in(new uint8_t[size]);
    std::memcpy(in.get(), data, size);
    uint32_t skel = 0, geom = 0;
    TArray<ModelPathPoint> paths;
    TArray<ModelCylinderEntry> cylinders;
    MdlReadCollisionInfo(in.get(), uint32_t(size), &skel, &geom, &paths, &cylinders);
    FuzzCheck(uint64_t(paths.Count()) * 16 <= size && uint64_t(cylinders.Count()) * 16 <= size);
    TArray<uint32_t> flags, counts;
    TArray<ModelPlane> planes;
    MdlReadPlanes(in.get(), uint32_t(size), &flags, &counts, &planes);
    FuzzCheck(flags.Count() == counts.Count());
    uint64_t total = 0;
    for (uint32_t i = 0; i < flags.Count(); ++i) {
        FuzzCheck(flags[i] == 12 || flags[i] == 13 || flags[i] == 14 || flags[i] == 4 ||
                  flags[i] == 8);
        total += counts[i];
    }
    FuzzCheck(total == planes.Count() && total * 16 <= size);
    return 0;
}

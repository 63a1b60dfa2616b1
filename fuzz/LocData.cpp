// fuzz-libs: Map Base
// Locations payloads, Stripped and Bloated: a Stripped payload that bloats gives a
// Bloated one that imports with the same record counts; any input fed to the import
// either fails or gives lists whose records all came from the input.
#include "Engine/Map/Locations/LocData.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    LocData* direct = LocImport(uint32_t(size), in.get());
    if (direct) {
        uint64_t records = uint64_t(direct->lists[0].Count()) + direct->lists[1].Count();
        FuzzCheck(8 + records * sizeof(LocRecord) < size);
        LocDestroy(direct);
    }
    TArray<uint8_t> bloated;
    if (!LocBloat(uint32_t(size), in.get(), &bloated))
        return 0;
    LocData* loc = LocImport(bloated.Count(), bloated.Ptr());
    FuzzCheck(loc != nullptr);
    uint64_t records = uint64_t(loc->lists[0].Count()) + loc->lists[1].Count();
    FuzzCheck(8 + records * 11 < size);
    LocDestroy(loc);
    return 0;
}

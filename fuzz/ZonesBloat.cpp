// fuzz-libs: Map Base
// Stripped Zones payloads: the bloat fails, or gives the same bytes twice and a
// Bloated payload that imports with every zone of at most 100 points.
#include "Engine/Map/Zone/Zones.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every model a payload of this size can name has a dependency name.
    if (size > 32768)
        return 0;
    std::unique_ptr<uint8_t[]> in(new uint8_t[size + 1]);
    if (size)
        std::memcpy(in.get(), data, size);
    static const std::u16string names = [] {
        std::u16string all;
        for (int i = 0; i < 4096; ++i)
            all += u"m.mdl" + std::u16string(1, u'\0');
        return all + u'\0';
    }();
    const Rect2f map = {0, 0, 6144, 6144};
    TArray<uint8_t> out;
    if (!ZonesBloat(map, 0, uint32_t(size), in.get(), &out)) {
        FuzzCheck(out.Count() == 0);
        return 0;
    }
    TArray<uint8_t> again;
    FuzzCheck(ZonesBloat(map, 0, uint32_t(size), in.get(), &again));
    FuzzCheck(again.Count() == out.Count() &&
              std::memcmp(again.Ptr(), out.Ptr(), out.Count()) == 0);
    Zones* zones = ZonesImport(map, 0, out.Count(), out.Ptr(), names.c_str());
    FuzzCheck(zones != nullptr);
    ZonesDestroy(zones);
    return 0;
}

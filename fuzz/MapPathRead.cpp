// fuzz-libs: Map Base
// Dependency lists: an accepted list appends whole names of 1 to 259 units, each with
// its zero; a refused one leaves the text as it was.
#include "Engine/Map/MapPath.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0; // the reader asserts a count
    std::unique_ptr<uint8_t[]> in(new uint8_t[size]);
    std::memcpy(in.get(), data, size);
    TArray<char16_t> names;
    names.Add(u'x');
    names.Add(0);
    bool ok = MapPathRead(uint32_t(size), in.get(), &names);
    if (!ok) {
        FuzzCheck(names.Count() == 2);
        return 0;
    }
    FuzzCheck(size >= 5);
    FuzzCheck((names.Count() - 2) * 2 <= size - 5);
    uint32_t length = 0;
    for (uint32_t i = 2; i < names.Count(); ++i) {
        if (names[i]) {
            ++length;
            continue;
        }
        FuzzCheck(length >= 1 && length <= MAP_PATH_MAX_NAME);
        length = 0;
    }
    FuzzCheck(length == 0);
    return 0;
}

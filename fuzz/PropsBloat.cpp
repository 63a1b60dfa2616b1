// fuzz-libs: Map Base
// Stripped Props payloads: the bloat fails or gives a Bloated payload that imports with
// the same prop count.
#include "Engine/Map/Props/Props.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    std::unique_ptr<uint8_t[]> in(new uint8_t[size]);
    std::memcpy(in.get(), data, size);
    static const char16_t names[] = u"a.mdl\0b.mdl\0";
    TArray<uint8_t> out;
    if (!PropsBloat(uint32_t(size), in.get(), names, nullptr, &out))
        return 0;
    uint32_t count = uint32_t(in[6]) | uint32_t(in[7]) << 8;
    Props* props = PropsImport({0, 0, 6144, 6144}, out.Count(), out.Ptr(), names, false);
    // Keys of the Stripped table are copied unchecked; a key past the props fails the import.
    if (props) {
        FuzzCheck(PropsGetCount(props) == count);
        PropsDestroy(props);
    }
    return 0;
}

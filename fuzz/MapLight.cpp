// fuzz-libs: Map Gr Base
// Light payloads: accepted exactly when the header is right and the count's entries
// fit; then one omni light per entry, all closed again by the destroy.
#include "Engine/Map/MapLight.h"

#include "Base/Rtl/Prop.h"
#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Lights are made on a game thread: an interactive context for each input.
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    MapLight* list = MapLightCreate();
    bool ok = MapLightImport(list, uint32_t(size), in.get());
    uint32_t count = size >= 7 ? uint32_t(in[5]) | uint32_t(in[6]) << 8 : 0;
    bool expected = size >= 7 && std::memcmp(in.get(), "LITE\x02", 5) == 0 &&
                    7 + uint64_t(count) * 24 <= size;
    FuzzCheck(ok == expected);
    FuzzCheck(list->lights.Count() == (ok ? count : 0));
    FuzzCheck(list->handles.Count() == list->lights.Count());
    MapLightDestroy(list);
    PropContextSet(previous);
    PropContextDestroy(context);
    return 0;
}

// Until the item-name builder exists: the name, the singular name and the description
// are the base name as given, whatever the code says.
#include "Kv/Item/ItemName.h"

namespace {

uint32_t s_itemNameBuilds = 0;

} // namespace

const char16_t* ItemNameBuild(const char16_t* baseName, uint32_t, uint32_t, uint32_t, uint32_t,
                              uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t*,
                              const char16_t** outName, const char16_t** outSingular,
                              const char16_t** outDescription) {
    ++s_itemNameBuilds;
    const char16_t* name = baseName;
    if (outName)
        *outName = name;
    if (outSingular)
        *outSingular = name;
    if (outDescription)
        *outDescription = nullptr;
    return name;
}

uint32_t ItemNameTestGetBuildCount() {
    return s_itemNameBuilds;
}

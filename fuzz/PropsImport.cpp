// fuzz-libs: Map Base
// Bloated Props payloads: the import fails or gives a record whose props, keys and
// outline points all came from the input; keys always name an existing prop.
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
    Props* props = PropsImport({0, 0, 6144, 6144}, uint32_t(size), in.get(), names, true);
    if (!props)
        return 0;
    uint32_t count = PropsGetCount(props);
    FuzzCheck(5 + 5 + 2 + uint64_t(count) * PROPS_BLOATED_RECORD_BYTES < size);
    FuzzCheck(uint64_t(props->vertexPool.Count()) * 8 < size);
    for (PropsKey* key : props->keyArray)
        FuzzCheck(key->propIndex < count && PropsFind(props, key->GetValue()) < count);
    TArray<PropsExportRow> rows;
    PropsExport(props, &rows);
    FuzzCheck(rows.Count() == count);
    PropsUpdate(props, {100, 100, 0}, {200, 200, 0}, 5000);
    PropsDestroy(props);
    return 0;
}

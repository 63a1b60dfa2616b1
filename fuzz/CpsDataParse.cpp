// fuzz-libs: Composite Base
// Composite data files: any bytes parse or fail, never a crash, an assertion or a leak.
// A parsed file keeps every list inside the id pool (whose starts are u16), names only ids
// that have a record, and keeps every record's file ids in the slots of its header bits;
// a failed one leaves no tables.
#include "Kv/Composite/Data/CpsData.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    const bool ok = CompositeDataParse(in.get(), uint32_t(size));
    uint32_t items = 0;
    const CompositeDataItem* records = CompositeDataGetItems(&items);
    const uint32_t rows = CompositeDataGetRowCount();
    FuzzCheck(ok || (!items && !rows));
    FuzzCheck(!ok || size >= 1);
    FuzzCheck(!ok || rows == in[0]);
    FuzzCheck(uint64_t(items) * 4 <= size);
    uint64_t ids = 0;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t p = 0; p < COMPOSITE_PROFESSIONS; ++p)
            for (uint32_t t = 0; t < COMPOSITE_TYPES; ++t) {
                uint32_t count = 0;
                const uint16_t* list = CompositeDataGetIds(t, r, p, &count);
                FuzzCheck((list == nullptr) == (count == 0));
                for (uint32_t i = 0; i < count; ++i) {
                    ids += list[i]; // read every id: ASan checks each lies in the pool
                    // and names a record: the composites look each one up.
                    FuzzCheck(list[i] != 0 && list[i] < items);
                }
            }
    (void)ids;
    for (uint32_t id = 0; id < items; ++id)
        for (uint32_t slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot)
            FuzzCheck(records[id].file[slot] == 0 || ((records[id].header >> slot) & 1));
    CompositeDataClear();
    return 0;
}

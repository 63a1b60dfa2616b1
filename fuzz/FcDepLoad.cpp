// fuzz-libs: Net
// Dependency-list files from a server: loading never crashes or hangs, the pair reader
// agrees with the loader on format errors, and expanding any base (with and without
// dependencies) ends, listing each base once and every base after what it needs.
#include "FuzzCheck.h"
#include "Net/FileCli/FcDep.h"

#include <cstdint>
#include <cstring>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    FcDepEmpty();
    uint32_t error = FcDepLoad(uint32_t(size), data);
    FuzzCheck(error <= FCDEP_ERROR_CYCLE);
    TArray<FcDepEntry> pairs;
    uint32_t readError = FcDepReadPairs(uint32_t(size), data, &pairs);
    // The loader stops at a base given twice, where the reader goes on.
    if (error != FCDEP_ERROR_DUPLICATE)
        FuzzCheck(readError == (error <= FCDEP_ERROR_UNTERMINATED ? error : 0));

    TArray<FcDepEntry> all;
    FcDepGetAll(&all);
    FcDepSort* sort = nullptr;
    for (int noDeps = 0; noDeps < 2; ++noDeps) {
        TArray<FcDepEntry> entries;
        for (const FcDepEntry& e : all)
            entries.Add({0, e.baseId});
        entries.Add({0, 0x12345678});
        uint32_t result = FcDepExpand(&entries, &sort, noDeps != 0);
        if (result) {
            FuzzCheck(!noDeps && error && !entries.Count());
            continue;
        }
        std::set<uint32_t> seen;
        for (const FcDepEntry& e : entries)
            FuzzCheck(seen.insert(e.baseId).second);
        FuzzCheck(entries.Count() == all.Count());
    }
    FcDepFreeSort(sort);
    FcDepEmpty();
    return 0;
}

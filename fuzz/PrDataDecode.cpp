// fuzz-libs: Pref
// Preference blobs from the servers, of every version and both locations: decoding
// never crashes, reads past the data or hangs, and what a decoded store encodes
// decodes back to the same blob once offsets have settled.
#include "Kv/Param/Param.h"
#include "Kv/Pref/PrefInt.h"

#include <cstdlib>
#include <vector>

namespace {

void PrFuzzNoTimerSet(float, EventHandler, uint32_t) {}
void PrFuzzNoTimerKill(EventHandler, uint32_t) {}
uint32_t PrFuzzNow() {
    return 0;
}
bool PrFuzzNoFile(void*) {
    return false;
}

void PrFuzzInit() {
    static bool s_prFuzzReady;
    if (s_prFuzzReady)
        return;
    s_prFuzzReady = true;
    PrefTestSeams seams = {PrFuzzNow, PrFuzzNoTimerSet, PrFuzzNoTimerKill, PrFuzzNoFile,
                           PrFuzzNoFile};
    PrefTestSetSeams(&seams);
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    PrefInitialize();
}

std::vector<uint8_t> PrFuzzBuild(uint32_t location) {
    TArray<uint8_t> blob;
    PrDataBuild(location, &blob);
    if (blob.Count() > (location == PREF_LOCATION_ACCT ? PR_DATA_MAX_ACCT : PR_DATA_MAX_CHAR))
        std::abort();
    return std::vector<uint8_t>(blob.begin(), blob.end());
}

std::vector<uint8_t> PrFuzzRound(uint32_t location, const std::vector<uint8_t>& blob) {
    PrefResetAccount();
    PrDataDecode(location, uint32_t(blob.size()), blob.data());
    return PrFuzzBuild(location);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192)
        return 0;
    PrFuzzInit();
    uint32_t location = (data[0] & 1) ? PREF_LOCATION_CHAR : PREF_LOCATION_ACCT;
    PrefResetAccount();
    // An exact copy, so that a read past the input is a read past the heap block.
    std::vector<uint8_t> input(data + 1, data + size);
    PrDataDecode(location, uint32_t(input.size()), input.empty() ? nullptr : input.data());
    std::vector<uint8_t> second = PrFuzzRound(location, PrFuzzBuild(location));
    std::vector<uint8_t> third = PrFuzzRound(location, second);
    if (PrFuzzRound(location, third) != third)
        std::abort();
    return 0;
}

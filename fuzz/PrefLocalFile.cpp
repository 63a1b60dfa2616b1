// fuzz-libs: Pref
// "Prefs" profiles from the disk: loading never crashes, leaves every enum index
// inside its table and every value where its clamp puts it.
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "FuzzCheck.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/PrefInt.h"

#include <vector>

namespace {

void PrLocalFuzzNoTimerSet(float, EventHandler, uint32_t) {}
void PrLocalFuzzNoTimerKill(EventHandler, uint32_t) {}
uint32_t PrLocalFuzzNow() {
    return 0;
}
// Kept at file scope because the load hook receives only the profile; the entry point refills it
// for each input it runs.
std::vector<char16_t> s_prLocalFuzzText;
bool PrLocalFuzzLoad(void* profile) {
    ProfileParseChars(static_cast<HProfile>(profile), s_prLocalFuzzText.data(),
                      uint32_t(s_prLocalFuzzText.size()));
    return true;
}
bool PrLocalFuzzSave(void*) {
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    // The byte order mark goes first, so even an empty input gives one unit.
    s_prLocalFuzzText.assign(1, 0xFEFF);
    // Each pair is read low byte first: 41 00 becomes 0x0041. An odd last byte is dropped, so 3
    // bytes give one unit.
    for (size_t i = 0; i + 1 < size; i += 2)
        s_prLocalFuzzText.push_back(char16_t(data[i] | data[i + 1] << 8));
    PrefTestSeams seams = {PrLocalFuzzNow, PrLocalFuzzNoTimerSet, PrLocalFuzzNoTimerKill,
                           PrLocalFuzzLoad, PrLocalFuzzSave};
    PrefTestSetSeams(&seams);
    // One process runs many inputs, so state is reset before initializing again.
    PrefTestReset();
    PrefInitialize();
    for (uint32_t pref = 0; pref < PREF_ENUMS; ++pref)
        FuzzCheck(IPrefGetEnumIndex(pref) < g_prefEnumInfo[pref].count);
    for (uint32_t pref = 0; pref < PREF_VALUES; ++pref) {
        const PrefValueInfo& info = g_prefValueInfo[pref];
        // Clamping a stored value again must change nothing: with a 0..100 clamp, a stored 250
        // would come back as 100 and fail.
        if (info.clampProc)
            FuzzCheck(info.clampProc(pref, PrefGetValue(pref)) == PrefGetValue(pref));
    }
    for (uint32_t pref = 0; pref < PREF_STRINGS; ++pref)
        FuzzCheck(StrLen(PrefGetString(pref)) < PREF_STRING_CHARS);
    PrefFlush();
    return 0;
}

/*
 * Lifts a stored record one version at a time, with the version number as the index of the step to
 * run. Each step writes to a second array, so when one fails, the caller still holds the data of
 * the version returned.
 */
#include "Base/Services/DataUpgrade.h"

#include "Base/Rtl/Err.h"

uint32_t DataUpgrade(uint32_t bytes, const void* data, uint32_t storedVersion,
                     uint32_t currentVersion, const DataUpgradeStep* steps, uint32_t stepCount,
                     void* context, TArray<uint8_t>* out) {
    ASSERT_MSG(out, "out");
    ASSERT_MSG(bytes == 0 || data, "!bytes || data");
    out->SetCount(0);
    out->Add(static_cast<const uint8_t*>(data), bytes);
    TArray<uint8_t> next;
    uint32_t version = storedVersion;
    while (version < currentVersion && version < stepCount && steps[version]) {
        next.SetCount(0);
        if (!steps[version](out->Count(), out->Ptr(), context, &next))
            break;
        out->SetCount(0);
        out->Add(next.Ptr(), next.Count());
        ++version;
    }
    return version;
}

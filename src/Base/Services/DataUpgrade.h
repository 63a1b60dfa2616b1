// Version chains of stored records: each step turns data of version v into data of
// version v + 1.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// One step: reads `bytes` of version-v data, writes version v + 1 to `out` (emptied
// first); false when the data cannot be converted.
using DataUpgradeStep = bool (*)(uint32_t bytes, const uint8_t* data, void* context,
                                 TArray<uint8_t>* out);

// Runs step[v] from the stored version upward while a step exists and succeeds
// (steps has `stepCount` entries, indexed by the version they start from; null
// entries have no step). `out` holds the data of the version reached (a copy of the
// input when no step ran); gives that version.
uint32_t DataUpgrade(uint32_t bytes, const void* data, uint32_t storedVersion,
                     uint32_t currentVersion, const DataUpgradeStep* steps, uint32_t stepCount,
                     void* context, TArray<uint8_t>* out);

#include "Kv/Ui/UiContext.h"

void UiContextCreate() {}
void UiContextDestroy() {}
void UiContextSetAccount(const uint8_t* /*key*/) {}
UiContext* UiContextGet() {
    return nullptr;
}

void DistrictCountsContextCreate() {}
void DistrictCountsContextDestroy() {}
void DistrictCountsRequest(uint32_t /*mission*/, uint32_t /*key*/) {}
uint32_t DistrictCountsGetState(uint32_t /*mission*/, uint32_t /*key*/) {
    return DISTRICT_COUNTS_NONE;
}
uint32_t DistrictCountsGet(uint32_t /*mission*/, uint32_t /*key*/, uint32_t /*language*/) {
    return 0;
}
void DistrictCountsForgetOld() {}
void DistrictCountsContextReset() {}

uint32_t UiAccountFeatureGetMax(uint32_t /*unlockType*/) {
    return 0;
}
uint32_t UiAccountFeatureGetUnlockCount(uint32_t /*unlockType*/) {
    return 0;
}
uint32_t UiAccountFeatureGetUnlockType(uint32_t /*feature*/) {
    return 0;
}

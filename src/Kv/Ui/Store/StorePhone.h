// The store's payment by telephone (child "PhonePayment", shown in the phone state): the
// buy-now item is priced for two payment methods on two cards; the chosen method's
// details panel shows the provider's instructions, takes the player's number and places
// the order. Links open the provider's terms, privacy and support pages. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Kv/Net/Cli/KcApiStore.h"

#include <cstdint>

enum : int32_t {
    STORE_PHONE_CHILD_CARD0 = 0,
    STORE_PHONE_CHILD_CARD1 = 1,
    STORE_PHONE_CHILD_DETAILS0 = 2,
    STORE_PHONE_CHILD_DETAILS1 = 3,
    STORE_PHONE_CHILD_WAIT = 4,
};
// Children of a details panel.
enum : int32_t {
    STORE_PHONE_DETAILS_BUY = 0,
    STORE_PHONE_DETAILS_PICTURE = 4, // shown for the first region's instructions
    STORE_PHONE_DETAILS_NUMBER = 6,
    STORE_PHONE_DETAILS_PRICE = 7,
    STORE_PHONE_DETAILS_NAME = 8,
    STORE_PHONE_DETAILS_INSTRUCTION = 9,
    STORE_PHONE_DETAILS_HELP_LINK = 10,
    STORE_PHONE_DETAILS_PRIVACY = 13,
    STORE_PHONE_DETAILS_SUPPORT = 14,
    STORE_PHONE_DETAILS_TERMS = 15,
    STORE_PHONE_DETAILS_HELP = 17,
};
constexpr uint32_t STORE_PHONE_METHOD_NONE = 2;
constexpr uint32_t STORE_PHONE_NUMBER_CHARS = 18;
constexpr uint32_t STORE_PHONE_TEXT_WAIT = 41250;
constexpr uint32_t STORE_PHONE_TEXT_METHOD0 = 63045; // {instructions}
constexpr uint32_t STORE_PHONE_TEXT_METHOD1 = 77599; // {instructions}
constexpr uint32_t STORE_PHONE_LINK_CHARS = 256;

// The provider's link sets and product groups; -1 / 0 where none applies.
int32_t StorePhoneProductGroup(uint32_t item);
// 0 for "GB" and any other code, 1 for "DE".
uint32_t StorePhoneRegion(const char16_t code[4]);
uint32_t StorePhoneLinkSet(uint32_t region, uint32_t method);
uint32_t StorePhonePaywinId(uint32_t set, int32_t group);
// The provider's page for the item, region and method into out; false (and out empty)
// when the item has no id there.
bool StorePhoneLinkAddress(const char* page, uint32_t item, uint32_t region, uint32_t method,
                           char (&out)[STORE_PHONE_LINK_CHARS]);

// The client API's phone requests; tests put in their own, null restores the product's.
struct StorePhoneProcs {
    void (*query)(uint32_t productCode, uint32_t flag);
    void (*purchase)(const uint32_t words[3], const char16_t* number);
};
void StorePhoneSetProcs(const StorePhoneProcs* procs);

int StorePhonePaymentProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Create parameter: const uint32_t* method (0 or 1).
int StorePhoneMethodCardProc(const FrameMsgHdr* hdr, const void* param, void* result);
int StorePhoneDetailsProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Create parameter: the instruction text (const char16_t*).
int StorePhoneHelpProc(const FrameMsgHdr* hdr, const void* param, void* result);

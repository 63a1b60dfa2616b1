// fuzz-libs: GameModules
// Item data and a modifier code of any words through the item-name builder: the first
// 16 bytes give quantity, type, display flags, item flags (two bytes each), value,
// restriction and price; the rest are 32-bit code words. Whatever the server puts in a
// code, the builder must make valid coded texts and never stop the process.
#include "Engine/Text/Text.h"
#include "FuzzCheck.h"
#include "Kv/Item/ItemName.h"

#include "Base/Rtl/Prop.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t FUZZ_NAME_HEADER = 16;
constexpr uint32_t FUZZ_NAME_WORDS_MAX = 128;

uint32_t FuzzNameRead16(const uint8_t* data) {
    return uint32_t(data[0]) | uint32_t(data[1]) << 8;
}

void FuzzNameCheckText(const char16_t* text) {
    if (text)
        FuzzCheck(TextValidateCoded(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        TextStartup();
        return true;
    }();
    if (size < FUZZ_NAME_HEADER || !ready)
        return 0;
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    const uint32_t quantity = FuzzNameRead16(data);
    const uint32_t type = data[2] % (ITEM_TYPES + 2);
    const uint32_t displayFlags = FuzzNameRead16(data + 3) & 0x7ff;
    const uint32_t itemFlags = FuzzNameRead16(data + 5) | FuzzNameRead16(data + 7) << 16;
    const uint32_t value = FuzzNameRead16(data + 9);
    const uint32_t restriction = data[11];
    const uint32_t price = FuzzNameRead16(data + 12);
    uint32_t code[FUZZ_NAME_WORDS_MAX];
    uint32_t count = 0;
    for (size_t at = FUZZ_NAME_HEADER; at + 4 <= size && count < FUZZ_NAME_WORDS_MAX; at += 4)
        std::memcpy(&code[count++], data + at, 4);
    const char16_t* base = TextEncodeId(40000);
    const char16_t* name = nullptr;
    const char16_t* singular = nullptr;
    const char16_t* description = nullptr;
    ItemNameBuild(base, quantity, type, restriction, displayFlags, itemFlags, value, price, count,
                  code, &name, &singular, &description);
    FuzzCheck(name && singular);
    FuzzNameCheckText(name);
    FuzzNameCheckText(singular);
    FuzzNameCheckText(description);
    TextReleaseBuffers();
    PropContextSet(previous);
    PropContextDestroy(context);
    return 0;
}

// fuzz-libs: Map Base
// Packed lists: never reads outside the data; on success consumes exactly the bytes
// the count and width announce and gives values that fit the width, and the encoder
// codes them back to a list that decodes the same.
#include "Engine/Map/Terrain/TrnPackedList.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    const uint8_t* cursor = in.get();
    TArray<uint8_t> values;
    if (!TrnPackedListDecode(&cursor, in.get() + size, &values)) {
        FuzzCheck(cursor == in.get());
        return 0;
    }
    uint32_t count = in[0];
    FuzzCheck(values.Count() == count);
    uint32_t width = count ? in[1] >> 5 : 0;
    FuzzCheck(uint32_t(cursor - in.get()) == (count ? (11 + width * count + 7) / 8 : 1));
    for (uint8_t v : values)
        FuzzCheck(v >> width == 0);
    TArray<uint8_t> coded, back;
    FuzzCheck(TrnPackedListEncode(values.Ptr(), values.Count(), &coded));
    const uint8_t* c = coded.Ptr();
    FuzzCheck(TrnPackedListDecode(&c, coded.Ptr() + coded.Count(), &back));
    FuzzCheck(c == coded.Ptr() + coded.Count() && back.Count() == values.Count());
    FuzzCheck(!values.Count() || std::memcmp(back.Ptr(), values.Ptr(), values.Count()) == 0);
    return 0;
}

/*
 * Writes and reads a list of up to 255 values, each at most 127, as one bit stream. Both functions
 * must agree on the field order and on the size formula, since the decoder steps its cursor by the
 * size it works out itself.
 */
#include "Engine/Map/Terrain/TrnPackedList.h"

#include "Engine/Map/Terrain/TrnBitStore.h"

bool TrnPackedListDecode(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* values) {
    if (end <= *cursor)
        return false;
    uint64_t available = uint64_t(end - *cursor);
    uint32_t count = **cursor;
    if (!count) {
        values->Shrink(0);
        *cursor += 1;
        return true;
    }
    TrnBitStore::Reader r(*cursor, available > 256 ? 256 : uint32_t(available));
    r.Skip(8);
    uint32_t width = r.Read(3);
    // The 11 bits are count and width, and the 7 rounds up to whole bytes: three values of width 5
    // take 26 bits, so 4 bytes.
    uint32_t bytes = (11 + width * count + 7) / 8;
    if (!width || bytes > available)
        return false;
    values->SetCount(count);
    // At most 255 values of 7 bits: within the 256 bytes the reader was given.
    for (uint32_t i = 0; i < count; ++i)
        (*values)[i] = uint8_t(r.Read(width));
    *cursor += bytes;
    return true;
}

bool TrnPackedListEncode(const uint8_t* values, uint32_t count, TArray<uint8_t>* output) {
    if (count > 255)
        return false;
    uint8_t largest = 0;
    for (uint32_t i = 0; i < count; ++i)
        largest = values[i] > largest ? values[i] : largest;
    if (largest > 127)
        return false;
    // Starts at 1 because the decoder rejects width 0, even for a list of zeros.
    uint32_t width = 1;
    while (largest >> width)
        ++width;
    uint32_t bytes = count ? (11 + width * count + 7) / 8 : 1;
    uint32_t base = output->Count();
    output->SetCount(base + bytes);
    TrnBitStore::Writer w(output->Ptr() + base, bytes);
    w.Write(8, count);
    if (count) {
        w.Write(3, width);
        for (uint32_t i = 0; i < count; ++i)
            w.Write(width, values[i]);
    }
    w.Finish();
    return true;
}

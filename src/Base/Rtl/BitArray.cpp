/*
 * Changes to the bit set follow one pattern: grow with zero words, write, then trim, so the last
 * word held is nonzero. Searches rely on the word count alone and scan no further.
 */
#include "Base/Rtl/BitArray.h"

#include <cstring>

void CBitArray::IGrowZero(uint32_t words) {
    uint32_t old = Count();
    if (words <= old)
        return;
    SetCount(words, words);
    // The array leaves new elements uninitialised, and stray bits there would count as set.
    std::memset(Ptr() + old, 0, size_t(words - old) * sizeof(uint32_t));
}

void CBitArray::SetBytes(const void* data, uint32_t bytes) {
    // Rounds up to whole words in 64 bits: 5 bytes give (40 + 31) / 32 = 2 words.
    IGrowZero(uint32_t((uint64_t(bytes) * 8 + 31) / 32));
    ASSERT(Bytes() >= bytes);
    if (bytes)
        std::memcpy(Ptr(), data, bytes);
    Trim(Count());
}

void CBitArray::Or(const CBitArray& other) {
    IGrowZero(other.Count());
    // Fetched after growing, which may move the block.
    uint32_t* words = Ptr();
    const uint32_t* source = other.Ptr();
    for (uint32_t i = 0, n = other.Count(); i < n; ++i)
        words[i] |= source[i];
    Trim(Count());
}

int CBitArray::FindSet(uint32_t startWord, uint32_t mask) const {
    const uint32_t* words = Ptr();
    for (uint32_t i = startWord, n = Count(); i < n; ++i) {
        uint32_t bits = words[i];
        if (i == startWord)
            bits &= mask;
        // Also needed because __builtin_ctz is undefined for 0.
        if (bits)
            return int(i * 32 + uint32_t(__builtin_ctz(bits)));
    }
    return -1;
}

int CBitArray::FindClear(uint32_t startWord, uint32_t mask) const {
    const uint32_t* words = Ptr();
    for (uint32_t i = startWord, n = Count(); i < n; ++i) {
        uint32_t bits = ~words[i];
        if (i == startWord)
            bits &= mask;
        if (bits)
            return int(i * 32 + uint32_t(__builtin_ctz(bits)));
    }
    return -1;
}

void CBitArray::SetBits(uint32_t position, uint32_t count, uint32_t value) {
    // Checked first: the shift below is only defined for counts up to 31.
    ASSERT_MSG(count <= 8 * sizeof(unsigned), "count <= 8 * sizeof(unsigned)");
    // The value must fit in count bits, or it would spill over its neighbours. A count of 32 is
    // tested apart because that shift is undefined.
    ASSERT_MSG((count == 8 * sizeof(value)) || !(value >> count),
               "(count == 8 * sizeof(value)) || !(value >> count)");
    if (!count)
        return;
    uint32_t first = position >> 5, shift = position & 31;
    uint32_t last = uint32_t((uint64_t(position) + count - 1) >> 5);
    if (value)
        IGrowZero(last + 1);
    else if (first >= Count())
        return; // zeros beyond the last word are already there
    uint32_t* words = Ptr();
    uint32_t mask = count == 32 ? ~0u : (1u << count) - 1;
    words[first] = (words[first] & ~(mask << shift)) | (value << shift);
    // Position 30, count 5, value 22: word 0 takes the low two bits, and word 1 gets 22 >> 2 = 5
    // under mask 7. Crossing a boundary implies a nonzero shift, so high is 1 to 31.
    if (last != first && last < Count()) {
        uint32_t high = 32 - shift;
        words[last] = (words[last] & ~(mask >> high)) | (value >> high);
    }
    // Only a write that reaches the last word can leave it zero.
    if (last + 1 >= Count())
        Trim(Count());
}

void CBitArray::Trim(uint32_t wordCount) {
    uint32_t n = wordCount < Count() ? wordCount : Count();
    const uint32_t* words = Ptr();
    while (n && !words[n - 1])
        --n;
    Shrink(n);
}

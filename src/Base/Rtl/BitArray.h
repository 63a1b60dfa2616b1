// CBitArray: a bit set in 32-bit words; bit n is bit (n AND 31) of word n >> 5. No
// bit count is kept: trailing zero words are trimmed after every change, so the word
// count reaches just up to the highest set bit.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

class CBitArray : public TArray<uint32_t> {
public:
    explicit CBitArray(uint32_t chunk = DEFAULT_CHUNK) : TArray<uint32_t>(chunk) {}

    bool GetBit(uint32_t bit) const {
        uint32_t word = bit >> 5;
        return word < Count() && ((*this)[word] >> (bit & 31) & 1);
    }

    // Copies `bytes` bytes over the low words, growing with zero words as needed.
    void SetBytes(const void* data, uint32_t bytes);
    // this = this OR other.
    void Or(const CBitArray& other);
    // The lowest set (clear) bit at or after `startWord` whose bit in the start word
    // is selected by `mask`, or -1. Clear bits count only within the words held.
    int FindSet(uint32_t startWord, uint32_t mask) const;
    int FindClear(uint32_t startWord, uint32_t mask) const;
    // Writes `value` into bits [position, position + count), count 1..32, across a
    // word boundary when needed.
    void SetBits(uint32_t position, uint32_t count, uint32_t value);
    // Drops the zero words at the end of the first `wordCount` words and everything
    // after them.
    void Trim(uint32_t wordCount);

private:
    void IGrowZero(uint32_t words);
};

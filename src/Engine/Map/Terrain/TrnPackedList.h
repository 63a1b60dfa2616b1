// Short lists of small numbers (the stripped tile tables): a count byte, a 3-bit
// width and count values of that width, most significant bit first.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Replaces values with the decoded list and advances *cursor past it. False when the
// data is shorter than the list announces or the width is 0 with values to read.
bool TrnPackedListDecode(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* values);
// Appends the list in the narrowest width; false for more than 255 values or a value
// above 127.
bool TrnPackedListEncode(const uint8_t* values, uint32_t count, TArray<uint8_t>* output);

// The dictionary coder: LZ77 symbols (literals, window matches, old-source
// copies) coded with the block tables of CmpHuff.
#pragma once

#include <cstdint>

// Decodes a coded stream (plain or delta by its mode field) into exactly
// outputBytes bytes; false on corrupt data.
bool CmpDictDecode(uint8_t* output, uint32_t outputBytes, const uint8_t* compressed,
                   uint32_t compressedBytes, const uint8_t* oldSource, uint32_t oldSourceBytes);

// The same with the portable fast loop, which CmpDictDecode takes where the CPU has
// no BMI2 (ICmpDictDecodeBmi2Available() false); tests hold the two against each other.
bool ICmpDictDecodePortable(uint8_t* output, uint32_t outputBytes, const uint8_t* compressed,
                            uint32_t compressedBytes, const uint8_t* oldSource,
                            uint32_t oldSourceBytes);
bool ICmpDictDecodeBmi2Available();

// Codes source into output (room for sourceBytes rounded down to whole words),
// as a delta against oldSource when it is not null. Gives the bytes stored, or
// sourceBytes when the coded form did not fit.
uint32_t CmpDictEncode(uint8_t* output, const uint8_t* source, uint32_t sourceBytes,
                       const uint8_t* oldSource, uint32_t oldSourceBytes);

// CmpDictEncode that also gives the number of old-source positions compared (tests
// bound the delta search's work with it).
uint32_t ICmpDictEncodeCounted(uint8_t* output, const uint8_t* source, uint32_t sourceBytes,
                               const uint8_t* oldSource, uint32_t oldSourceBytes,
                               uint64_t* oldCandidates);

// Module-internal, for tests: the search limits of the match finders.
constexpr uint32_t CMP_WINDOW_SIZE = 32768;
constexpr uint32_t CMP_MAX_CANDIDATES = 255;
constexpr uint32_t CMP_WINDOW_GOOD_ENOUGH = 10;
constexpr uint32_t CMP_OLD_GOOD_ENOUGH = 13;

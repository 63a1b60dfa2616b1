// The system's lossless codec for byte buffers: LZ77 with per-block Huffman
// codes, plain or as a delta against an old version the decoder already has.
// A compressed buffer as large as its source is the source itself (stored form).
#pragma once

#include <cstdint>

// Produces exactly outputBytes bytes; the caller knows that size from its own
// records. compressedBytes must not exceed outputBytes. The old source matters
// only to delta-coded data (null and 0 otherwise). False, logged, on corrupt data;
// the output then holds whatever was written so far.
bool CmpDecompress(void* outputData, uint32_t outputBytes, const void* compressedData,
                   uint32_t compressedBytes, const void* oldSourceData, uint32_t oldSourceBytes);

// outputData has room for sourceBytes bytes; *outputBytes receives the compressed
// size, equal to sourceBytes for the stored form. A non-null old source of about
// the same size (within a factor of two) makes a delta; flags must be 0.
void CmpCompress(void* outputData, uint32_t* outputBytes, const void* sourceData,
                 uint32_t sourceBytes, const void* oldSourceData, uint32_t oldSourceBytes,
                 uint32_t flags);

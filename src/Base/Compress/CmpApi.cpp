// Entry points of the codec: preconditions, the stored form, and the choice
// between plain and delta coding.
#include "Base/Compress/CmpApi.h"

#include "Base/Compress/CmpDict.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"

#include <cstring>

namespace {

// Ranges are half-open, so buffers that merely touch do not overlap: 50 bytes at 100 and a buffer
// at 150 fail the first test, 150 < 150. The 64-bit sizes keep the sums from wrapping where
// pointers are 32 bits wide.
bool IOverlap(const void* a, uint64_t aBytes, const void* b, uint64_t bBytes) {
    if (!a || !b || !aBytes || !bBytes)
        return false;
    uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y + bBytes && y < x + aBytes;
}

} // namespace

bool CmpDecompress(void* outputData, uint32_t outputBytes, const void* compressedData,
                   uint32_t compressedBytes, const void* oldSourceData, uint32_t oldSourceBytes) {
    ASSERT(compressedBytes <= outputBytes);
    ASSERT(oldSourceData || !oldSourceBytes);
    ASSERT_MSG(!IOverlap(outputData, outputBytes, compressedData, compressedBytes),
               "output overlaps compressedData");
    ASSERT_MSG(!IOverlap(outputData, outputBytes, oldSourceData, oldSourceBytes),
               "output overlaps oldSourceData");

    // Equal sizes are the only mark of the stored form. CmpCompress keeps a coded result only when
    // it is at least 4 bytes smaller, so the two cannot be confused.
    if (compressedBytes == outputBytes) {
        // memcpy must not get null pointers even for zero bytes, and an empty buffer may have
        // them.
        if (outputBytes)
            std::memcpy(outputData, compressedData, outputBytes);
        return true;
    }
    if (!CmpDictDecode(static_cast<uint8_t*>(outputData), outputBytes,
                       static_cast<const uint8_t*>(compressedData), compressedBytes,
                       static_cast<const uint8_t*>(oldSourceData), oldSourceBytes)) {
        LogMsg(LOG_ERROR, "CmpDecompress(): corrupt data");
        return false;
    }
    return true;
}

void CmpCompress(void* outputData, uint32_t* outputBytes, const void* sourceData,
                 uint32_t sourceBytes, const void* oldSourceData, uint32_t oldSourceBytes,
                 uint32_t flags) {
    ASSERT(!flags);
    // The output's extent is taken as sourceBytes, since *outputBytes is only written, never read
    // as a capacity.
    ASSERT_MSG(!IOverlap(outputData, sourceBytes, sourceData, sourceBytes),
               "output overlaps sourceData");
    ASSERT_MSG(!IOverlap(outputData, sourceBytes, oldSourceData, oldSourceBytes),
               "output overlaps oldSourceData");

    // Delta only against an old version of about the same size.
    bool delta = oldSourceData && uint64_t(oldSourceBytes) * 2 >= sourceBytes &&
                 uint64_t(sourceBytes) * 2 >= oldSourceBytes;
    if (delta) {
        ASSERT(oldSourceData);
        ASSERT(oldSourceBytes);
    }
    // An old source outside the factor of two is dropped here: for 100 source bytes, 200 old bytes
    // give a delta, 201 a plain stream.
    uint32_t bytes = CmpDictEncode(
        static_cast<uint8_t*>(outputData), static_cast<const uint8_t*>(sourceData), sourceBytes,
        delta ? static_cast<const uint8_t*>(oldSourceData) : nullptr, delta ? oldSourceBytes : 0);
    // Coding must save at least a word, else the source is kept as it is.
    if (uint64_t(bytes) + 4 > sourceBytes) {
        // Of 100 source bytes, 96 coded are kept but 97 are not. An encoder that ran out of room
        // returns sourceBytes and also lands here, its partial output overwritten by the copy.
        bytes = sourceBytes;
        if (sourceBytes)
            std::memcpy(outputData, sourceData, sourceBytes);
    }
    *outputBytes = bytes;
    ASSERT(*outputBytes <= sourceBytes);
}

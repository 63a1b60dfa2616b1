// fuzz-libs: Base
// What an input method hands over: the first byte picks the page rules, the rest is a
// candidate list; the same bytes are also read as a version resource.
#include "Base/Os/OsImeBlock.h"
#include "Base/Rtl/Mem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 1u << 20)
        return 0;
    uint8_t mode = data[0];
    // An exact copy, so that any read past the end is caught.
    auto* bytes = static_cast<uint8_t*>(std::malloc(size - 1 ? size - 1 : 1));
    std::memcpy(bytes, data + 1, size - 1);
    ImeCandidateList list(bytes, uint32_t(size - 1));
    ImeCandidateRules rules = {mode & 1u, (mode >> 1) & 1u, (mode & 4) != 0, (mode & 8) != 0,
                               (mode & 16) != 0};
    if (void* block = ImeBuildCandidateBlock(list, rules)) {
        ImeCandidateHeader header;
        MemCopy(&header, block, sizeof(header));
        if (header.strings > IME_MAX_PAGE || sizeof(header) + header.bytes > IME_CANDIDATE_BLOCK_BYTES)
            std::abort();
        MemFree(block);
    }
    ImeVersionIdFromBlock(bytes, uint32_t(size - 1));
    std::free(bytes);
    return 0;
}

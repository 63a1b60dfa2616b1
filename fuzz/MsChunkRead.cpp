// fuzz-libs: Map Base
// Sub-chunk headers: the readers never move the cursor outside [begin, end], a true
// read leaves its payload inside the data, and walking a chunk by skips ends.
#include "Engine/Map/MsChunk.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint32_t stage = data[0] % MAP_STAGES;
    uint32_t tag = data[1];
    std::unique_ptr<uint8_t[]> in(new uint8_t[size - 2 ? size - 2 : 1]);
    std::memcpy(in.get(), data + 2, size - 2);
    const uint8_t* begin = in.get();
    const uint8_t* end = begin + (size - 2);

    const uint8_t* cursor = begin;
    while (cursor < end) {
        const uint8_t* before = cursor;
        uint32_t bytes = 0, found = 0;
        bool ok = MsChunkReadTag(stage, &cursor, end, tag,
                                 stage == MAP_STAGE_STRIP ? nullptr : &bytes);
        FuzzCheck(cursor >= before && cursor <= end);
        if (ok && stage != MAP_STAGE_STRIP)
            FuzzCheck(bytes <= uint64_t(end - cursor));
        cursor = before;
        ok = MsChunkReadAnyTag(stage, &cursor, end, &found, &bytes);
        FuzzCheck(cursor >= before && cursor <= end);
        if (cursor == before)
            break;
        if (stage == MAP_STAGE_STRIP) {
            FuzzCheck(ok && found == before[0]);
            continue;
        }
        cursor = before;
        ok = MsChunkSkip(stage, &cursor, end);
        FuzzCheck(cursor > before && cursor <= end);
        if (!ok) {
            FuzzCheck(cursor == end);
            break;
        }
    }
    return 0;
}

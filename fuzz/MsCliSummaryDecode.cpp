// fuzz-libs: GameModules Map
// Character summaries of every version and length from the servers: decoding never
// crashes or reads past the record, a decoded summary keeps to its fields' widths, and
// what it encodes to decodes back to the same words.
#include "FuzzCheck.h"
#include "Kv/Mission/Cli/MsCliSummary.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    // An exact-size copy so a read past the record is caught.
    std::vector<uint8_t> record(data, data + size);
    uint32_t words[MISSION_SUMMARY_WORDS];
    bool upgraded = false;
    const bool ok =
        MissionCliSummaryDecode(static_cast<uint32_t>(size), record.data(), words, &upgraded);
    if (size >= 2)
        FuzzCheck(!upgraded || (data[0] == 3 && data[1] == 0));
    if (!ok) {
        for (uint32_t w : words)
            FuzzCheck(w == 0);
        return 0;
    }
    const uint32_t count = words[MISSION_SUMMARY_COUNT];
    FuzzCheck(count <= MISSION_SUMMARY_ENTRIES_MAX);
    FuzzCheck(words[MISSION_SUMMARY_FIELD0] <= 0xF && words[MISSION_SUMMARY_FIELD1] <= 0x1F &&
              words[MISSION_SUMMARY_FIELD2] <= 1 && words[MISSION_SUMMARY_FIELD3] <= 0xF &&
              words[MISSION_SUMMARY_FIELD4] <= 1 && words[MISSION_SUMMARY_HEADER_VALUE] <= 0xFFFF);
    for (uint32_t i = 0; i < MISSION_SUMMARY_ENTRIES_MAX; ++i) {
        FuzzCheck(words[MISSION_SUMMARY_ENTRY_ID + i] <= 0xFFFF &&
                  words[MISSION_SUMMARY_ENTRY_COLOR + i] <= 0xFFFF &&
                  words[MISSION_SUMMARY_ENTRY_THIRD + i] <= 0xFF);
        if (i >= count)
            FuzzCheck(!words[MISSION_SUMMARY_ENTRY_ID + i] &&
                      !words[MISSION_SUMMARY_ENTRY_COLOR + i] &&
                      !words[MISSION_SUMMARY_ENTRY_THIRD + i]);
    }
    TArray<uint8_t> encoded;
    MissionCliSummaryEncode(words, &encoded);
    FuzzCheck(encoded.Count() == 37 + 5 * count);
    uint32_t again[MISSION_SUMMARY_WORDS];
    bool upgradedAgain = true;
    FuzzCheck(MissionCliSummaryDecode(encoded.Count(), encoded.Ptr(), again, &upgradedAgain));
    FuzzCheck(!upgradedAgain && !std::memcmp(words, again, sizeof(words)));
    return 0;
}

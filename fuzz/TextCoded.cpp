// fuzz-libs: Text
// Coded strings as they arrive from servers: any words are checked leniently; the
// ones that pass go through the chat filter (resolver results taken from the input,
// valid or not), the id collection and the security lookup. The input is the words
// (little-endian); the first word picks the filter's kinds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextParser.h"

namespace {

std::vector<char16_t> s_fuzzTextResolved;

const char16_t* FuzzTextResolve(uint32_t value) {
    if (value % 3 == 0)
        return nullptr;
    return s_fuzzTextResolved.data() + value % s_fuzzTextResolved.size();
}

// A fresh context per input: none may be left current at exit.
struct CFuzzTextContext {
    CFuzzTextContext() {
        TextStartup();
        PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
    }
    ~CFuzzTextContext() { PropContextDestroy(PropContextGet()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzTextContext context;
    if (size < 2)
        return 0;
    const uint32_t pick = data[0] | data[1] << 8;
    std::vector<char16_t> words;
    for (size_t i = 2; i + 1 < size; i += 2)
        words.push_back(char16_t(data[i] | data[i + 1] << 8));
    // The exact range, which need not end in a terminator.
    if (!words.empty()) {
        const char16_t* term = words.data() + words.size();
        const char16_t* end = CParser::Validate(words.data(), term, false);
        if (end && (end <= words.data() || end > term))
            std::abort();
    }
    words.push_back(0);
    s_fuzzTextResolved = words;
    if (TextValidateCoded(words.data())) {
        const char16_t* term = TextCodedTerm(words.data());
        TArray<uint32_t> ids;
        if (CParser::CollectIds(words.data(), term, nullptr, &ids) != term || !ids.Count())
            std::abort();
        uint64_t security;
        CParser::FindSecurity(words.data(), term, ids[0], &security);
        // Resolved kinds are numeric: 1..6 or 13..15.
        const uint32_t lowest = pick & 0x100 ? 1 + pick % 6 : 13 + pick % 3;
        const uint32_t last = pick & 0x100 ? 6 : 15;
        const uint32_t highest = lowest + (pick >> 4) % 3 > last ? last : lowest + (pick >> 4) % 3;
        const char16_t* filtered =
            TextFilterCoded(words.data(), lowest, highest, FuzzTextResolve);
        if (!TextValidateCoded(filtered))
            std::abort();
        TextWordArray kept;
        TextAppendCoded(&kept, filtered);
    }
    TextReleaseBuffers();
    return 0;
}

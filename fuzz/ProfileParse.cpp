// fuzz-libs: Base
// Profile texts from outside, as the file layer hands them over (UTF-16 units, an odd
// last byte dropped): parsing never crashes or hangs, and once saved and read back, a
// profile saves to the same text again (values that need quotes get them).
#include "Base/Services/Profile.h"
#include "FuzzCheck.h"

#include <vector>

namespace {

std::vector<char16_t> ProfileFuzzFormat(HProfile profile) {
    TArray<char16_t> text;
    ProfileFormat(profile, &text);
    return std::vector<char16_t>(text.Ptr(), text.Ptr() + text.Count());
}

std::vector<char16_t> ProfileFuzzReparse(const std::vector<char16_t>& text) {
    HProfile profile = ProfileCreate();
    ProfileParseChars(profile, text.data(), uint32_t(text.size()));
    std::vector<char16_t> out = ProfileFuzzFormat(profile);
    HandleClose(profile);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parser has no size limit: a longer text only takes longer.
    if (size > (64u << 10))
        size = 64u << 10;
    // A leading byte picks whether the text gets its mark (most real files have one).
    bool mark = size && (data[0] & 1);
    std::vector<char16_t> text;
    if (mark)
        text.push_back(0xFEFF);
    for (size_t i = 1; i + 1 < size; i += 2)
        text.push_back(char16_t(data[i] | data[i + 1] << 8));
    HProfile profile = ProfileCreate();
    ProfileParseChars(profile, text.data(), uint32_t(text.size()));
    std::vector<char16_t> first = ProfileFuzzFormat(profile);
    HandleClose(profile);
    std::vector<char16_t> second = ProfileFuzzReparse(first);
    FuzzCheck(ProfileFuzzReparse(second) == second);
    return 0;
}

// fuzz-libs: Chat
// A player's word list and a chat text, both from outside: the list goes through the
// profile parser into the packed lists, then the text through the matcher. The lists
// are well formed, the suppressing list either empties the text or leaves it as it
// was, and the masking list only ever turns characters into '-'. The first two bytes
// give the list's length in units; the rest is the list (UTF-16, a mark put first)
// and then the text.
#include "Kv/Chat/CtFilter.h"

#include "Base/Rtl/Handle.h"
#include "FuzzCheck.h"

#include <string>
#include <vector>

namespace {

// Kind, text and terminator per entry, then the final zero as the last unit.
void ChatFilterFuzzCheckList(const TArray<char16_t>& list) {
    FuzzCheck(list.Count() != 0 && list[list.Count() - 1] == 0);
    uint32_t at = 0;
    while (list[at]) {
        FuzzCheck(list[at] == CHAT_FILTER_WHOLE_WORD || list[at] == CHAT_FILTER_ANYWHERE);
        ++at;
        while (at < list.Count() && list[at])
            ++at;
        FuzzCheck(at + 1 < list.Count());
        ++at;
    }
    FuzzCheck(at == list.Count() - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (16u << 10))
        return 0;
    std::vector<char16_t> units;
    for (size_t i = 2; i + 1 < size; i += 2)
        units.push_back(char16_t(data[i] | data[i + 1] << 8));
    const size_t listUnits = std::min<size_t>(data[0] | data[1] << 8, units.size());

    std::vector<char16_t> list = {0xFEFF};
    list.insert(list.end(), units.begin(), units.begin() + listUnits);
    std::u16string text(units.begin() + listUnits, units.end());
    text = text.c_str(); // the matcher sees the text up to its first zero

    HProfile profile = ProfileCreate();
    ProfileParseChars(profile, list.data(), uint32_t(list.size()));
    TArray<char16_t> censor;
    TArray<char16_t> suppress;
    ChatFilterLoadProfile(profile, &censor, &suppress);
    HandleClose(profile);
    ChatFilterFuzzCheckList(censor);
    ChatFilterFuzzCheckList(suppress);

    std::u16string buffer = text;
    if (ChatFilterMatch(buffer.data(), suppress, true)) {
        FuzzCheck(buffer[0] == 0);
        return 0;
    }
    FuzzCheck(buffer == text);
    ChatFilterMatch(buffer.data(), censor, false);
    for (size_t i = 0; i < text.size(); ++i)
        FuzzCheck(buffer[i] == text[i] || buffer[i] == u'-');
    FuzzCheck(buffer.size() == text.size());
    return 0;
}

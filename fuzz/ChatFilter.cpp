// fuzz-libs: Chat
// A player's word list and a chat text, both from outside: the list goes through the
// profile parser into the packed lists, then the text through the matcher. The lists
// are well formed, the suppressing list either empties the text or leaves it as it
// was, and the masking list only ever turns characters into '-'. The first two bytes
// give the list's length in units; the rest is the list (UTF-16, a mark put first)
// and then the text. The matcher also gives what a plain search of each entry in turn
// gives (its pre-check of three-character runs never skips a real occurrence).
#include "Kv/Chat/CtFilter.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "FuzzCheck.h"

#include <string>
#include <string_view>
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

bool ChatFilterFuzzIsBoundary(char16_t ch) {
    return !ch || std::u16string_view(u" \",-.:;<>").find(ch) != std::u16string_view::npos;
}

// The plain form: each entry searched in turn (StrStrI), the first occurrence only.
bool ChatFilterFuzzPlain(char16_t* text, const TArray<char16_t>& list, bool suppress) {
    bool matched = false;
    for (const char16_t* entry = list.Ptr(); *entry;) {
        const bool wholeWord = *entry++ == CHAT_FILTER_WHOLE_WORD;
        const char16_t* word = entry;
        const uint32_t chars = StrLen(word);
        entry += chars + 1;
        char16_t* found = StrStrI(text, word);
        if (!found || (wholeWord && ((found > text && !ChatFilterFuzzIsBoundary(found[-1])) ||
                                     !ChatFilterFuzzIsBoundary(found[chars]))))
            continue;
        matched = true;
        if (suppress) {
            text[0] = 0;
            break;
        }
        for (uint32_t i = 0; i < chars; ++i)
            found[i] = u'-';
    }
    return matched;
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

    std::u16string plain = text;
    const bool plainSuppressed = ChatFilterFuzzPlain(plain.data(), suppress, true);
    if (!plainSuppressed)
        ChatFilterFuzzPlain(plain.data(), censor, false);

    // The text in a heap block of exactly its size: a read before its start or past its
    // end is the sanitizer's to see.
    std::vector<char16_t> block(text.c_str(), text.c_str() + text.size() + 1);
    if (ChatFilterMatch(block.data(), suppress, true)) {
        FuzzCheck(plainSuppressed);
        FuzzCheck(block[0] == 0);
        return 0;
    }
    std::u16string buffer = block.data();
    FuzzCheck(buffer == text && !plainSuppressed);
    ChatFilterMatch(block.data(), censor, false);
    buffer = block.data();
    FuzzCheck(buffer == plain);
    for (size_t i = 0; i < text.size(); ++i)
        FuzzCheck(buffer[i] == text[i] || buffer[i] == u'-');
    FuzzCheck(buffer.size() == text.size());
    return 0;
}

// fuzz-libs: Net
// Text that players type for other players and for their own names: every name
// validator, the e-mail syntax, blank normalisation, the chat text check and the
// chat word filter over any 16-bit text and destination size. The first byte
// picks the destination size, the second the mode, territory and filter level;
// the rest is the text (UTF-16, little-endian).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/Net/Const/ConstFilterRef.h"
#include "Net/Const/ConstFilterChat.h"
#include "Net/GameLib/GmChatText.h"
#include "Net/GameLib/GmName.h"

namespace {

// Terminated within chars, nothing written past it.
void FuzzGmCheckTerminated(const std::vector<char16_t>& dst, uint32_t chars) {
    bool terminated = false;
    for (uint32_t i = 0; i < chars && !terminated; ++i)
        terminated = dst[i] == 0;
    if (!terminated || dst[chars] != 0xBEEF)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint32_t chars = 1 + data[0] % 64;
    const uint32_t pick = data[1];
    std::u16string text;
    for (size_t i = 2; i + 1 < size; i += 2)
        text += char16_t(data[i] | data[i + 1] << 8);
    const uint32_t length = uint32_t(std::char_traits<char16_t>::length(text.c_str()));

    uint32_t failed, vacant;
    if (chars > 1) {
        for (uint32_t mode = 0; mode < NAME_MODES; ++mode) {
            std::vector<char16_t> dst(chars + 1, 0xBEEF);
            GmNameValidate(dst.data(), text.c_str(), chars, mode, &failed, &vacant);
            FuzzGmCheckTerminated(dst, chars);
            GmNameValidateLong(dst.data(), text.c_str(), chars, mode, &failed, &vacant);
            FuzzGmCheckTerminated(dst, chars);
            if (length >= chars && failed != NAME_RULE_FLAG_MAXIMUM_CHARS)
                std::abort();
            GmNameValidateShort(dst.data(), text.c_str(), chars, mode, &failed, &vacant);
            FuzzGmCheckTerminated(dst, chars);
        }
    }

    std::vector<char16_t> dst(chars + 1, 0xBEEF);
    const uint32_t email = GmNameValidateEmail(dst.data(), text.c_str(), chars, pick & 6);
    FuzzGmCheckTerminated(dst, chars);
    if ((email == GM_TEXT_TOO_LONG) != (length >= chars))
        std::abort();

    uint32_t flags = 0;
    const uint32_t chat =
        GmChatTextValidate(dst.data(), text.c_str(), chars, pick & 15, (pick & 16) != 0, &flags);
    FuzzGmCheckTerminated(dst, chars);
    if ((chat != 0) != (flags != 0) || ((flags & GM_CHAT_TEXT_CUT) != 0) != (length >= chars))
        std::abort();

    std::u16string name = text;
    GmNameNormalizeSpaces(name.data());
    if (std::char_traits<char16_t>::length(name.c_str()) > length)
        std::abort();

    // The filter masks in place, never changes the length, and masks what the
    // naive per-word search masks.
    static const std::vector<filterref::Word> words = filterref::WordsOf(CONST_FILTER_CHAT_TABLE);
    const int level = int(pick >> 5) % 5;
    std::u16string ours = text, naive = text, copy;
    ConstFilterChat(ours.data(), level);
    filterref::NaiveFilter(words, naive.data(), level, copy);
    if (ours.size() != text.size() || ours != naive)
        std::abort();
    return 0;
}

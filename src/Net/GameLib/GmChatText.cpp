#include "Net/GameLib/GmChatText.h"

#include <atomic>
#include <initializer_list>

#include "Base/Rtl/Err.h"
#include "Base/Services/Char.h"

namespace {

constexpr int GM_CHAT_RANGE_CONTROL = 0;
constexpr int GM_CHAT_RANGE_IDEOGRAPHS = 11;

constexpr uint32_t IGmChatRanges(std::initializer_list<int> ranges) {
    uint32_t mask = 0;
    for (int range : ranges)
        mask |= 1u << range;
    return mask;
}

struct GmChatTerritory {
    uint32_t ranges;    // bit r: script range r is accepted
    uint8_t ideographs; // an ideograph is accepted when its property byte has one of these
};

constexpr GmChatTerritory GM_CHAT_TERRITORIES[8] = {
    {IGmChatRanges({1, 2, 3, 4}), 0},
    {IGmChatRanges({1, 2, 4, 5, 6, 10, 12, 13, 14, 16}), 0x03},
    {IGmChatRanges({1, 2, 3, 4}), 0},
    {IGmChatRanges({1, 2, 4, 5, 6, 9, 13, 14, 16}), 0x10},
    {IGmChatRanges({1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16}), 0x0C},
    {IGmChatRanges({1, 2, 4, 6, 13, 14, 16}), 0xC0},
    {IGmChatRanges({1, 2, 4, 6, 13, 14, 16}), 0xC0},
    {IGmChatRanges({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16}), 0xFF},
};
constexpr GmChatTerritory GM_CHAT_UNRESTRICTED = {0xFFFFFFFF, 0xFF};

// The last character looked up and its range, kept from one call to the next in
// one word, so that a reader never pairs one character with another's range:
// (range + 1) << 16 | character; 0 is empty.
std::atomic<uint32_t> s_chatRangeCache{0};

} // namespace

uint32_t GmChatTextValidate(char16_t* dst, const char16_t* src, uint32_t maxDstChars,
                            uint32_t territory, bool unrestricted, uint32_t* failureFlags) {
    ASSERT(dst);
    ASSERT(maxDstChars);
    ASSERT(src);
    ASSERT(failureFlags);
    const GmChatTerritory& accept =
        unrestricted ? GM_CHAT_UNRESTRICTED : GM_CHAT_TERRITORIES[territory < 8 ? territory : 0];
    uint32_t flags = 0;
    uint32_t cache = s_chatRangeCache.load(std::memory_order_relaxed);
    uint32_t i = 0;
    for (; i < maxDstChars; ++i) {
        const char16_t ch = src[i];
        dst[i] = ch;
        if (!ch)
            break;
        // Printable ASCII, most of any chat line, is range 1 without a look-up.
        int range = 1;
        if (ch < 0x20 || ch > 0x7E) {
            if (cache && char16_t(cache) == ch) {
                range = int(cache >> 16) - 1;
            } else {
                range = CharGetScriptRange(ch);
                cache = uint32_t(range + 1) << 16 | ch;
            }
        }
        if (range < 0 || range == GM_CHAT_RANGE_CONTROL) {
            dst[i] = '#';
            flags |= GM_CHAT_TEXT_INVALID_CHAR;
        } else if (range == GM_CHAT_RANGE_IDEOGRAPHS ? !(CharGetCjkProperty(ch) & accept.ideographs)
                                                     : !(accept.ranges & (1u << range))) {
            dst[i] = '#';
            flags |= GM_CHAT_TEXT_TERRITORY_CHAR;
        }
    }
    if (i == maxDstChars) {
        dst[maxDstChars - 1] = 0;
        flags |= GM_CHAT_TEXT_CUT;
    }
    s_chatRangeCache.store(cache, std::memory_order_relaxed);
    *failureFlags = flags;
    return flags ? GM_CHAT_TEXT_REJECTED : 0;
}

#include "Net/Const/ConstFilterChat.h"

#include "Base/Rtl/Err.h"

namespace {

constexpr char16_t CONST_FILTER_BLANK = ' ';
constexpr char16_t CONST_FILTER_MASK = '-';

struct ConstFilterLatin {
    char16_t map[256];
};

constexpr ConstFilterLatin IConstFilterMakeLatin() {
    ConstFilterLatin latin{};
    for (uint32_t c = 0; c < 256; ++c) {
        char16_t n = char16_t(c);
        if (c >= 'A' && c <= 'Z')
            n = char16_t(c + ('a' - 'A'));
        else if ((c >= 0x20 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                 (c >= 0x7B && c <= 0xBF))
            n = CONST_FILTER_BLANK;
        latin.map[c] = n;
    }
    return latin;
}
constexpr ConstFilterLatin CONST_FILTER_LATIN = IConstFilterMakeLatin();

// Half-width katakana U+FF66..U+FF9F as hiragana.
constexpr char16_t CONST_FILTER_HALF_WIDTH[0xFF9F - 0xFF66 + 1] = {
    0x3092,                                         // FF66
    0x3041, 0x3043, 0x3045, 0x3047, 0x3049,         // FF67..FF6B small vowels
    0x3083, 0x3085, 0x3087,                         // FF6C..FF6E small ya, yu, yo
    0x3063,                                         // FF6F small tsu
    0x309C,                                         // FF70
    0x3042, 0x3044, 0x3046, 0x3048, 0x304A,         // FF71..FF75
    0x304B, 0x304D, 0x304F, 0x3051, 0x3053, 0x3055, // FF76..FF81
    0x3057, 0x3059, 0x305B, 0x305D, 0x305F, 0x3061, //
    0x3063,                                         // FF82
    0x3066, 0x3068,                                 // FF83, FF84
    0x306A, 0x306B, 0x306C, 0x306D, 0x306E, 0x306F, // FF85..FF8A
    0x3072, 0x3075, 0x3078, 0x307B,                 // FF8B..FF8E
    0x307E, 0x307F, 0x3080, 0x3081, 0x3082,         // FF8F..FF93
    0x3084, 0x3086, 0x3088,                         // FF94..FF96
    0x3089, 0x308A, 0x308B, 0x308C, 0x308D,         // FF97..FF9B
    0x308F,                                         // FF9C
    0x3093,                                         // FF9D
    0x309B,                                         // FF9E
    0x309C,                                         // FF9F
};
static_assert(sizeof(CONST_FILTER_HALF_WIDTH) / sizeof(CONST_FILTER_HALF_WIDTH[0]) == 58);

// One match in progress: a path down the tree from a start position.
struct ConstFilterState {
    uint32_t start;
    uint32_t end; // position after the last accepted character; 0: none yet
    uint16_t firstChild;
    uint16_t childCount;
    bool wordStart;
};

const FilterRec* IConstFilterFind(const FilterRec* nodes, uint32_t first, uint32_t count,
                                  char16_t ch) {
    uint32_t low = first, high = first + count;
    while (low < high) {
        const uint32_t mid = (low + high) / 2;
        if (nodes[mid].character < ch)
            low = mid + 1;
        else
            high = mid;
    }
    return low < first + count && nodes[low].character == ch ? &nodes[low] : nullptr;
}

// One character of a state's path matched: move to the node's children and take its
// action for the level. lastBlank is the position + 1 of the latest blank.
inline void IConstFilterStep(ConstFilterState& state, const FilterRec& node, uint32_t levelIndex,
                             uint32_t k, char16_t next, uint32_t lastBlank) {
    state.firstChild = node.firstChild;
    state.childCount = node.childCount;
    const bool noBlank = lastBlank <= state.start;
    switch (node.level[levelIndex]) {
    case CONST_FILTER_NO_BLANKS:
        if (noBlank)
            state.end = k + 1;
        break;
    case CONST_FILTER_ALWAYS:
        state.end = k + 1;
        break;
    case CONST_FILTER_WORD_START:
        if (noBlank && state.wordStart)
            state.end = k + 1;
        break;
    case CONST_FILTER_WHOLE_WORD:
        if (noBlank && state.wordStart && (!next || next == CONST_FILTER_BLANK))
            state.end = k + 1;
        break;
    default:
        break;
    }
}

// Masks the span's characters that are not blanks as matched; the blanks and the
// punctuation inside it stay as typed.
void IConstFilterMask(char16_t* text, uint32_t start, uint32_t end) {
    for (uint32_t pos = start; pos < end; ++pos)
        if (ConstFilterChatNormalize(text[pos]) != CONST_FILTER_BLANK)
            text[pos] = CONST_FILTER_MASK;
}

} // namespace

char16_t ConstFilterChatNormalize(char16_t ch) {
    if (ch >= 0xFF01 && ch <= 0xFF5E)
        ch = char16_t(ch - 0xFEE0);
    if (ch < 0x100)
        return CONST_FILTER_LATIN.map[ch];
    if ((ch >= 0x3000 && ch <= 0x301F) || (ch >= 0x2010 && ch <= 0x2670) ||
        (ch >= 0xFF61 && ch <= 0xFF65))
        return CONST_FILTER_BLANK;
    if (ch >= 0x30A1 && ch <= 0x30F6)
        return char16_t(ch - 0x60);
    if (ch >= 0xFF66 && ch <= 0xFF9F)
        return CONST_FILTER_HALF_WIDTH[ch - 0xFF66];
    return ch;
}

void ConstFilterChatWith(const ConstFilterTable& table, char16_t* text, int level) {
    ASSERT(text);
    if (level == 0 || level > CONST_FILTER_LEVELS)
        return;
    const uint32_t filterLevelIndex = uint32_t(level - 1);
    ASSERT_MSG(filterLevelIndex < sizeof(FilterRec::level) / sizeof(FilterRec::level[0]),
               "filterLevelIndex < marrsize(FilterRec, level)");

    // The text is normalised as it is read, one character ahead: masking only ever
    // writes behind the position being matched, so no copy of the text is needed.
    const FilterRec* nodes = table.nodes;
    ConstFilterState states[CONST_FILTER_STATES];
    uint32_t active = 0; // bit s: states[s] is matching
    uint32_t slot = 0;
    bool wordStart = true;
    uint32_t lastBlank = 0; // position + 1 of the latest blank; 0: none yet
    char16_t ch = ConstFilterChatNormalize(text[0]);
    for (uint32_t k = 0;; ++k) {
        if (ch == CONST_FILTER_BLANK) {
            // A blank neither starts nor feeds a match.
            wordStart = true;
            lastBlank = k + 1;
            ch = ConstFilterChatNormalize(text[k + 1]);
            continue;
        }
        const char16_t next = ch ? ConstFilterChatNormalize(text[k + 1]) : char16_t(0);

        // The next ring slot starts a state at k; whatever it held is dropped
        // unmasked (with words of at most 16 characters every state has ended by
        // then). A first character that starts no word would fail at once: no
        // state is kept for it.
        active &= ~(1u << slot);
        const uint32_t startSlot = slot;
        slot = slot + 1 == CONST_FILTER_STATES ? 0 : slot + 1;

        for (uint32_t bits = active; bits;) {
            const uint32_t s = uint32_t(__builtin_ctz(bits));
            bits &= bits - 1;
            ConstFilterState& state = states[s];
            const FilterRec* node =
                ch ? IConstFilterFind(nodes, state.firstChild, state.childCount, ch) : nullptr;
            if (!node) {
                if (state.end)
                    IConstFilterMask(text, state.start, state.end);
                active &= ~(1u << s);
                continue;
            }
            IConstFilterStep(state, *node, filterLevelIndex, k, next, lastBlank);
        }
        if (const FilterRec* node =
                ch ? IConstFilterFind(nodes, 0, table.rootCount, ch) : nullptr) {
            ConstFilterState& state = states[startSlot];
            state = {k, 0, 0, 0, wordStart};
            IConstFilterStep(state, *node, filterLevelIndex, k, next, lastBlank);
            active |= 1u << startSlot;
        }
        if (!ch)
            break;
        wordStart = false;
        ch = next;
    }
}

void ConstFilterChat(char16_t* text, int level) {
    ConstFilterChatWith(CONST_FILTER_CHAT_TABLE, text, level);
}

#include "Kv/Chat/CtFilter.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr const char16_t* CT_FILTER_SECTION = u"ChatFilter";

bool ICtFilterIsBoundary(char16_t ch) {
    switch (ch) {
    case 0:
    case u' ':
    case u'"':
    case u',':
    case u'-':
    case u'.':
    case u':':
    case u';':
    case u'<':
    case u'>':
        return true;
    default:
        return false;
    }
}

// The runs of three neighbouring characters (A to Z folded) a text holds, hashed into
// bits: an entry whose first three characters are not among them cannot occur, so most
// entries of a long list are passed over without a search.
class CtFilterRuns {
public:
    explicit CtFilterRuns(const char16_t* text) { AddFrom(text, text, nullptr); }
    // After a change inside [from, to): the runs that start from two before it on.
    void AddFrom(const char16_t* text, const char16_t* from, const char16_t* to) {
        for (const char16_t* at = from - (from - text < 2 ? from - text : 2);
             at[0] && at[1] && at[2] && (!to || at < to); ++at) {
            const uint32_t hash = Hash(at);
            m_bits[hash >> 6] |= uint64_t(1) << (hash & 63);
        }
    }
    bool Has(const char16_t* word) const {
        const uint32_t hash = Hash(word);
        return m_bits[hash >> 6] >> (hash & 63) & 1;
    }

private:
    static uint64_t Fold(char16_t ch) { return ch >= u'A' && ch <= u'Z' ? ch + (u'a' - u'A') : ch; }
    static uint32_t Hash(const char16_t* run) {
        const uint64_t key = Fold(run[0]) << 32 | Fold(run[1]) << 16 | Fold(run[2]);
        return uint32_t((key * 0x9E3779B97F4A7C15ull) >> (64 - CT_FILTER_RUN_SHIFT));
    }
    static constexpr uint32_t CT_FILTER_RUN_SHIFT = 14;
    uint64_t m_bits[(1u << CT_FILTER_RUN_SHIFT) / 64] = {};
};

} // namespace

void ChatFilterLoadProfile(HProfile profile, TArray<char16_t>* censor, TArray<char16_t>* suppress) {
    HProfKeyEnum keys = ProfileEnumKeys(profile, CT_FILTER_SECTION);
    while (const char16_t* key = ProfileEnumKeyNext(keys)) {
        const char16_t* action = ProfileGetString(profile, CT_FILTER_SECTION, key, u"Censor", 0);
        TArray<char16_t>* list = nullptr;
        if (!StrCmpI(action, u"Censor"))
            list = censor;
        else if (!StrCmpI(action, u"Suppress"))
            list = suppress;
        else
            continue;
        const char16_t* kind = ProfileGetString(profile, CT_FILTER_SECTION, key, nullptr, 1);
        list->Add(kind && !StrCmpI(kind, u"Word") ? CHAT_FILTER_WHOLE_WORD : CHAT_FILTER_ANYWHERE);
        list->Add(key, StrLen(key) + 1);
    }
    HandleClose(keys);
    censor->Add(0);
    suppress->Add(0);
}

bool ChatFilterMatch(char16_t* text, const TArray<char16_t>& matches, bool suppress) {
    ASSERT_MSG(matches.Count() != 0, "matches.Count() != 0");
    const char16_t* entry = matches.Ptr();
    if (!*entry)
        return false; // an empty list: no runs to gather
    CtFilterRuns runs(text);
    bool matched = false;
    while (*entry) {
        const bool wholeWord = *entry++ == CHAT_FILTER_WHOLE_WORD;
        const char16_t* word = entry;
        // The walk to the terminator stands in for a length call per entry; an entry of
        // three characters or more whose first or last run the text lacks is passed
        // over without a search (every run of an occurrence is a run of the text).
        const char16_t* end = word;
        while (end < word + 3 && *end)
            ++end;
        const bool runsChecked = end == word + 3;
        if (runsChecked && !runs.Has(word)) {
            while (*end)
                ++end;
            entry = end + 1;
            continue;
        }
        while (*end)
            ++end;
        const uint32_t chars = uint32_t(end - word);
        entry = end + 1;
        if (runsChecked && !runs.Has(end - 3))
            continue;
        // Only the first occurrence counts, also when it fails the word test.
        char16_t* found = StrStrI(text, word);
        if (!found)
            continue;
        if (wholeWord &&
            ((found > text && !ICtFilterIsBoundary(found[-1])) || !ICtFilterIsBoundary(found[chars])))
            continue;
        matched = true;
        if (suppress) {
            text[0] = 0;
            break;
        }
        for (uint32_t i = 0; i < chars; ++i)
            found[i] = u'-';
        runs.AddFrom(text, found, found + chars);
    }
    return matched;
}

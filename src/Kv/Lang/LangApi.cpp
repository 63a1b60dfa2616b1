/*
 * Checks and resolves speech languages, and keeps the ordered list of selectable ones. The id and
 * name tables are parallel and never move; start-up only permutes s_langOrder, through which the
 * position-based getters read. Lookups by language id search the fixed table instead, so they do
 * not depend on that order.
 */
#include "Kv/Lang/LangApi.h"

#include "Base/Os/OsSys.h"
#include "Base/Rtl/Err.h"

#include <iterator>

bool LangIsValid(uint32_t language) {
    return language <= 5 || language == 7;
}

uint32_t LangResolve(uint32_t language) {
    if (LangIsValid(language))
        return language;
    uint32_t user = OsGetUserLanguage();
    // The user's language can be a listed one without speech, such as 6 or 17; those fall back to
    // 0.
    return LangIsValid(user) ? user : 0;
}

namespace {

// Ids match their positions except the last, where position 11 holds language 17, so an id must
// not be used as an index.
constexpr uint32_t s_langEnumLUT[LANG_ENUM_COUNT] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17};
constexpr uint32_t s_langEnumName[LANG_ENUM_COUNT] = {0xa03,  0xa04,  0xa05,  0xa06,
                                                      0xa07,  0xa08,  0xa09,  0xa0a,
                                                      0xe1c3, 0xac93, 0xe59d, 0xa0c};
static_assert(std::size(s_langEnumLUT) == std::size(s_langEnumName));

// Table positions in list order (identity until start-up orders it).
uint32_t s_langOrder[LANG_ENUM_COUNT] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

} // namespace

void LangStartup() {
    LangStartupFor(OsGetUserLanguage());
}

void LangStartupFor(uint32_t userLanguage) {
    uint32_t first = 0;
    for (uint32_t i = 0; i < LANG_ENUM_COUNT; ++i) {
        if (s_langEnumLUT[i] == userLanguage)
            first = i;
    }
    // The order is rebuilt in full from the fixed table, so a repeated call does not build on the
    // previous order. Language 3 gives 3, 0, 1, 2, 4 and so on; language 17 gives position 11
    // first, then 0 to 10.
    uint32_t n = 0;
    s_langOrder[n++] = first;
    for (uint32_t i = 0; i < LANG_ENUM_COUNT; ++i) {
        if (i != first)
            s_langOrder[n++] = i;
    }
}

uint32_t LangGetEnum(uint32_t index) {
    ASSERT_MSG(index < std::size(s_langEnumLUT), "index < arrsize(s_langEnumLUT)");
    return s_langEnumLUT[s_langOrder[index]];
}

uint32_t LangGetEnumName(uint32_t index) {
    ASSERT_MSG(index < std::size(s_langEnumLUT), "index < arrsize(s_langEnumLUT)");
    return s_langEnumName[s_langOrder[index]];
}

// Before LangStartupFor has run the order is the identity, so this returns language 0.
uint32_t LangGetCurrent() {
    return LangGetEnum(0);
}

uint32_t LangGetCurrentName() {
    return LangGetEnumName(0);
}

uint32_t LangGetCount() {
    return LANG_ENUM_COUNT;
}

namespace {

constexpr uint32_t LANG_TEXT_EMPTY = 100298;
constexpr uint32_t s_langAltName[LANG_ENUM_COUNT] = {57796, 57797, 57798, 57799, 57800, 57801,
                                                     57802, 57803, 57804, 57805, 58782, 57806};
static_assert(std::size(s_langAltName) == std::size(s_langEnumLUT));

constexpr LangFlagToken s_langFlagTokens[LANG_FLAG_TOKENS] = {
    {"LangEnglish", 1},  {"LangKorean", 2},   {"LangFrench", 4}, {"LangGerman", 8},
    {"LangItalian", 16}, {"LangSpanish", 32}, {"LangCHT", 64},   {"LangCHS", 128},
    {"LangJPN", 256},
};

// The array reference accepts only tables of LANG_ENUM_COUNT entries, which keeps the index found
// in s_langEnumLUT valid for names.
uint32_t ILangFindName(uint32_t language, const uint32_t (&names)[LANG_ENUM_COUNT]) {
    for (uint32_t i = 0; i < LANG_ENUM_COUNT; ++i) {
        if (s_langEnumLUT[i] == language)
            return names[i];
    }
    return LANG_TEXT_EMPTY;
}

} // namespace

uint32_t LangGetName(uint32_t language) {
    return ILangFindName(language, s_langEnumName);
}

uint32_t LangGetAltName(uint32_t language) {
    return ILangFindName(language, s_langAltName);
}

const LangFlagToken* LangGetFlagTokens() {
    return s_langFlagTokens;
}

// Grammar fix-ups: the text of a finished decode carries bracketed tags (articles,
// plural endings, gender and number markers, digit separators) that become words
// agreeing with their neighbours in the decode's language. Tags are found by the
// case-insensitive hash of their text in a fixed table; string files address them
// by that hash, so the table's keys never change.
#pragma once

#include "Engine/Text/Text.h"

#include <cstdint>

constexpr uint32_t FIXUP_LANGUAGE_ANY = LANGUAGES;
constexpr uint32_t FIXUP_POSITION_AFTER_WORD = 0;
constexpr uint32_t FIXUP_POSITION_NOT_AFTER_WORD = 1;
constexpr uint32_t FIXUP_POSITION_ANY = 2;

enum : uint32_t {
    FIXUP_TYPE_STOP = 0,
    FIXUP_TYPE_ESCAPE = 1,
    FIXUP_TYPE_SEX = 2,
    FIXUP_TYPE_PLURAL = 3,
    FIXUP_TYPE_PROPERTY = 4,
    FIXUP_TYPE_ARTICLE = 5,
    FIXUP_TYPE_PARTICLE = 6,
};

// Tag hashes the code acts on. Several tags are known only by their hash.
enum : uint32_t {
    FIXUP_KEEP_WORD = 0x0477E01A,
    FIXUP_M = 0x0B81B762,
    FIXUP_PROPER = 0x0C5AEFEC,
    FIXUP_NO_ARTICLE = 0x0EE05402,
    FIXUP_E = 0x0EE05432,
    FIXUP_KO_WA = 0x0F42F2A2,
    FIXUP_EINEM = 0x16B35BF5,
    FIXUP_PN = 0x1BFFDE88,
    FIXUP_PF = 0x25A194EB,
    FIXUP_DEN = 0x2BF9BD5E,
    FIXUP_AN = 0x2D1887E4,
    FIXUP_NOSEP = 0x2F8DE7BE,
    FIXUP_S = 0x33A5EAC2,
    FIXUP_UNDERSCORE = 0x37CA9163,
    FIXUP_F = 0x41CD9892,
    FIXUP_CLOSE_BRACKET = 0x45FB21B0,
    FIXUP_KO_NEUN = 0x46E6B73D,
    FIXUP_EN = 0x47988030,
    FIXUP_UN = 0x47988080,
    FIXUP_PLUR = 0x48D633B8,
    FIXUP_A = 0x5B0236BF,
    FIXUP_EINES = 0x5EAF9055,
    FIXUP_EL = 0x66DDF346,
    FIXUP_OPEN_BRACKET = 0x69D5F712,
    FIXUP_HI = 0x6E0D3F25,
    FIXUP_I = 0x6F0D9D1D,
    FIXUP_KO_RO = 0x733972C1,
    FIXUP_ER = 0x7754090C,
    FIXUP_SEP = 0x782D2CF2,
    FIXUP_DER = 0x7A253792,
    FIXUP_REPLACE_WORD = 0x7E23DCAA,
    FIXUP_SEX_FORM = 0x81FF8DB2,
    FIXUP_DES = 0x820B988D,
    FIXUP_EINEN = 0x86A175A2,
    FIXUP_NOTHING = 0x9439A742,
    FIXUP_N = 0x9BB7CEB3,
    FIXUP_SING = 0x9F439ECD,
    FIXUP_LE = 0x9FAFBBCC,
    FIXUP_P = 0x9FFDDB59,
    FIXUP_ES = 0xAF66AC63,
    FIXUP_EIN = 0xB3910700,
    FIXUP_THE = 0xC067241E,
    FIXUP_AUX = 0xCFDDB272,
    FIXUP_PM = 0xD2D31168,
    FIXUP_DEM = 0xDBEFE72D,
    FIXUP_KO_GA = 0xE55CD33A,
    FIXUP_IL = 0xE7DD7DAA,
    FIXUP_QUOTED_PLURAL = 0xE87B47C7,
    FIXUP_STOP = 0xE87B47E7,
    FIXUP_KO_REUL = 0xF29C088E,
    FIXUP_NAMED_PLURAL = 0xF327AD12,
    FIXUP_X = 0xF86832CC,
};
constexpr uint32_t FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR = FIXUP_SEP;

struct TextFixupEntry {
    uint32_t language; // a Language, or FIXUP_LANGUAGE_ANY
    uint32_t type;
    uint32_t fixup; // StrHashI of the tag text
    uint32_t position;
};
static_assert(sizeof(TextFixupEntry) == 16);

constexpr uint32_t TEXT_FIXUP_ENTRIES = 59;
// The table, sorted by hash; equal hashes keep their order.
const TextFixupEntry* TextFixupTable();
// The first entry for the hash that fits the language (or any) and the position
// (or either); null when none does.
const TextFixupEntry* TextFixupLookup(uint32_t hash, uint32_t language, uint32_t position);

enum : uint32_t {
    SPAN_TYPE_FIXUP = 0,
    SPAN_TYPE_MARKUP = 1,
    SPAN_TYPE_WORD = 2,
    SPAN_TYPE_OTHER = 3,
};

struct TextSpan {
    uint32_t start; // index of the first character
    uint32_t end;   // one past the last; a leading space dropped moves start
    uint32_t spanType;
    const TextFixupEntry* fixupData;
};

// Writes the final text of a decode's literal coded string, zero-terminated, into
// dest (replacing its contents).
void TextFixupRun(TextWordArray* dest, const char16_t* source, uint32_t language,
                  uint32_t playerSex);

// Latin-1 lower case: A..Z, U+00C0..U+00D6 and U+00D9..U+00DD.
char16_t CharToLowerLatin1(char16_t ch);

// One run over one text; the language rules are its members.
class CTextFixup {
public:
    CTextFixup(TArray<TextSpan>* spans, TextWordArray* dest, const char16_t* source,
               uint32_t language, uint32_t playerSex)
        : m_spans(*spans), m_dest(dest), m_source(source), m_language(language),
          m_playerSex(playerSex) {}

    void Run();

private:
    void Scan();
    void Assign();
    void Write();
    void WriteChars(uint32_t start, uint32_t end);
    void WriteText(const char* text);
    void WriteText(const char16_t* text);
    void WriteQuoted(const TextSpan& span);

    // Shared look-ups; `at` is the index of the tag span.
    void RemoveFollowingSpace(uint32_t at);
    char16_t NextWord(uint32_t at, char16_t* second = nullptr) const;
    char16_t LastWordChar(uint32_t at) const;
    bool IsPlural(uint32_t at) const;
    bool IsPluralAhead(uint32_t at) const;
    uint32_t GenderAhead(uint32_t at) const;
    uint32_t GenderNumberAhead(uint32_t at) const;
    bool HasAhead(uint32_t at, uint32_t property) const;
    bool HasProperAhead(uint32_t at) const { return HasAhead(at, FIXUP_PROPER); }
    bool HasNoArticleAhead(uint32_t at) const { return HasAhead(at, FIXUP_NO_ARTICLE); }
    void RemovePrecedingWord();
    void DropArticle(uint32_t at);

    void Special(uint32_t at);
    void RuleEnglish(uint32_t at);
    void RuleKorean(uint32_t at);
    void RuleFrench(uint32_t at);
    void RuleFrenchDefinite(uint32_t at);
    void RuleGerman(uint32_t at);
    void RuleGermanDefinite(uint32_t at, uint32_t fixup);
    void RuleItalian(uint32_t at);
    void RuleItalianDefinite(uint32_t at, uint32_t initialClass);
    void RuleSpanish(uint32_t at);
    void RuleSpanishDefinite(uint32_t at);

    TArray<TextSpan>& m_spans;
    TextWordArray* m_dest;
    const char16_t* m_source;
    uint32_t m_language;
    uint32_t m_playerSex;
};

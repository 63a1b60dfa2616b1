// The fix-up rules of Korean, French, German, Italian and Spanish.
#include "Engine/Text/TextFixup.h"

#include "Base/Rtl/Err.h"

namespace {

// Lower-casing first lets capitals match too: U+00C0 folds to 0xE0. A zero, which stands for a
// missing second letter, is not a vowel.
bool ITextFixupLangIsItalianVowel(char16_t ch) {
    switch (CharToLowerLatin1(ch)) {
    case u'a':
    case u'e':
    case u'i':
    case u'o':
    case u'u':
    case 0xE0:
    case 0xE4:
    case 0xE8:
    case 0xEB:
    case 0xEC:
    case 0xEF:
    case 0xF2:
    case 0xF6:
    case 0xF9:
    case 0xFC:
        return true;
    default:
        return false;
    }
}

// 0: the word ends in a final consonant, 1: it does not, 3: unknown.
uint32_t ITextFixupLangKoreanSound(char16_t ch) {
    // Hangul syllables are laid out in runs of 28 that share all but the final consonant, the
    // first of each run having none. So 0xAC00 leaves remainder 0 and gives 1, while 0xAC01 leaves
    // 1 and gives 0.
    if (ch >= 0xAC00 && ch <= 0xD7A3)
        return (ch - 0xAC00) % 28 ? 0 : 1;
    // Digits go by how they are read aloud in Korean: the names of 2, 4, 5 and 9 end in a vowel,
    // those of the others in a consonant.
    if (ch >= u'0' && ch <= u'9')
        return ch == u'2' || ch == u'4' || ch == u'5' || ch == u'9' ? 1 : 0;
    return 3;
}

struct TextFixupParticle {
    uint32_t fixup;
    const char16_t* forms[3]; // sound 0, 1 and 3
};
const TextFixupParticle s_textFixupParticles[] = {
    {FIXUP_KO_NEUN, {u"\uC740", u"\uB294", u"\uC740(\uB294)"}},
    {FIXUP_KO_WA, {u"\uACFC", u"\uC640", u"\uACFC(\uC640)"}},
    {FIXUP_KO_RO, {u"\uC73C\uB85C", u"\uB85C", u"(\uC73C)\uB85C"}},
    {FIXUP_KO_GA, {u"\uC774", u"\uAC00", u"\uC774(\uAC00)"}},
    {FIXUP_KO_REUL, {u"\uC744", u"\uB97C", u"\uC744(\uB97C)"}},
};

// German definite articles: plural, "m", "f", "n".
struct TextFixupGerman {
    uint32_t fixup;
    uint32_t definite; // the rule an indefinite article follows before a proper noun
    // A null plural form marks an indefinite article. RuleGerman branches on it, and it must not
    // reach WriteText.
    const char* forms[4];
};
const TextFixupGerman s_textFixupGerman[] = {
    {FIXUP_DER, FIXUP_DER, {"die", "der", "die", "das"}},
    {FIXUP_DEN, FIXUP_DEN, {"die", "den", "die", "das"}},
    {FIXUP_DEM, FIXUP_DEM, {"den", "dem", "der", "dem"}},
    {FIXUP_DES, FIXUP_DES, {"der", "des", "der", "des"}},
    {FIXUP_EIN, FIXUP_DER, {nullptr, "ein", "eine", "ein"}},
    {FIXUP_EINEN, FIXUP_DEN, {nullptr, "einen", "eine", "ein"}},
    {FIXUP_EINEM, FIXUP_DEM, {nullptr, "einem", "einer", "einem"}},
    {FIXUP_EINES, FIXUP_DES, {nullptr, "eines", "einer", "eines"}},
};

const TextFixupGerman* ITextFixupLangGerman(uint32_t fixup) {
    for (const TextFixupGerman& article : s_textFixupGerman) {
        if (article.fixup == fixup)
            return &article;
    }
    return nullptr;
}

// Gives 1 to 3, since column 0 is the plural that callers choose beforehand. Whatever is neither
// "m" nor "f", a missing gender included, counts as neuter.
uint32_t ITextFixupLangGenderIndex(uint32_t gender) {
    return gender == FIXUP_M ? 1 : gender == FIXUP_F ? 2 : 3;
}

} // namespace

void CTextFixup::RuleKorean(uint32_t at) {
    const uint32_t fixup = m_spans[at].fixupData->fixup;
    for (const TextFixupParticle& particle : s_textFixupParticles) {
        if (particle.fixup != fixup)
            continue;
        const uint32_t sound = ITextFixupLangKoreanSound(LastWordChar(at));
        // Sound 3 is stored at index 2. With FIXUP_KO_GA after a word ending in U+AC00, the sound
        // is 1 and U+AC00 is written.
        WriteText(particle.forms[sound == 3 ? 2 : sound]);
        return;
    }
}

// Serves FIXUP_LE and also FIXUP_UN before a proper noun. The order of tests matters: "les" is not
// shortened before a vowel, so the plural is settled before the first letter is looked at, and
// gender counts only when neither applied.
void CTextFixup::RuleFrenchDefinite(uint32_t at) {
    if (HasNoArticleAhead(at)) {
        DropArticle(at);
        return;
    }
    if (IsPluralAhead(at)) {
        WriteText("les");
        return;
    }
    const char16_t next = CharToLowerLatin1(NextWord(at));
    if (next == u'a' || next == u'e' || next == u'i' || next == u'o' || next == u'u' ||
        next == u'y') {
        WriteText("l'");
        RemoveFollowingSpace(at);
        return;
    }
    const uint32_t gender = GenderAhead(at);
    WriteText(gender == FIXUP_M ? "le" : gender == FIXUP_F ? "la" : "le(la)");
}

// Endings ask IsPlural and follow the word already written to m_dest; articles use the Ahead
// look-ups, since their noun comes later.
void CTextFixup::RuleFrench(uint32_t at) {
    switch (m_spans[at].fixupData->fixup) {
    case FIXUP_S:
        if (IsPlural(at))
            WriteText("s");
        break;
    case FIXUP_X:
        if (IsPlural(at))
            WriteText("x");
        break;
    case FIXUP_AUX:
        // cheval, chevaux: the final 'l' becomes "ux".
        if (IsPlural(at) && m_dest->Count() && *m_dest->Top() == u'l') {
            m_dest->Shrink(m_dest->Count() - 1);
            WriteText("ux");
        }
        break;
    case FIXUP_LE:
        RuleFrenchDefinite(at);
        break;
    case FIXUP_UN: {
        if (HasNoArticleAhead(at)) {
            DropArticle(at);
            break;
        }
        // A proper noun takes the definite article even where the text asks for an indefinite one.
        // The German, Italian and Spanish rules do the same.
        if (HasProperAhead(at)) {
            RuleFrenchDefinite(at);
            break;
        }
        if (IsPluralAhead(at)) {
            WriteText("des");
            break;
        }
        const uint32_t gender = GenderAhead(at);
        WriteText(gender == FIXUP_M ? "un" : gender == FIXUP_F ? "une" : "un(e)");
        break;
    }
    default:
        break;
    }
}

// The hash must name a row with a plural form, so indefinite articles pass their `definite` column
// instead of their own tag: FIXUP_EINEN before a proper noun uses the FIXUP_DEN row and gives
// "die" for a feminine.
void CTextFixup::RuleGermanDefinite(uint32_t at, uint32_t fixup) {
    const TextFixupGerman* article = ITextFixupLangGerman(fixup);
    ASSERT(article);
    if (IsPluralAhead(at))
        WriteText(article->forms[0]);
    else
        WriteText(article->forms[ITextFixupLangGenderIndex(GenderAhead(at))]);
}

void CTextFixup::RuleGerman(uint32_t at) {
    const uint32_t fixup = m_spans[at].fixupData->fixup;
    switch (fixup) {
    case FIXUP_E:
    case FIXUP_S:
    case FIXUP_EN:
    case FIXUP_ER:
    case FIXUP_N:
        if (IsPlural(at)) {
            const char* endings[] = {"e", "s", "en", "er", "n"};
            const uint32_t index = fixup == FIXUP_E ? 0 : fixup == FIXUP_S ? 1 : fixup == FIXUP_EN ? 2 : fixup == FIXUP_ER ? 3 : 4;
            WriteText(endings[index]);
        }
        return;
    default:
        break;
    }
    const TextFixupGerman* article = ITextFixupLangGerman(fixup);
    if (!article)
        return;
    if (HasNoArticleAhead(at)) {
        DropArticle(at);
        return;
    }
    if (article->forms[0]) {
        RuleGermanDefinite(at, fixup);
        return;
    }
    // This comes before the plural test, so a plural proper noun gets a definite article such as
    // "die" instead of losing its article.
    if (HasProperAhead(at)) {
        RuleGermanDefinite(at, article->definite);
        return;
    }
    // German has no plural of "ein", and forms[0] is null here, so the article is dropped.
    if (IsPluralAhead(at)) {
        DropArticle(at);
        return;
    }
    WriteText(article->forms[ITextFixupLangGenderIndex(GenderAhead(at))]);
}

namespace {

// The initial class of the word after an Italian article: 0 plain consonant, 1 vowel,
// 2 the consonant groups that take "lo", 3 no word.
uint32_t ITextFixupLangItalianClass(char16_t c1, char16_t c2) {
    if (!c1)
        return 3;
    c1 = CharToLowerLatin1(c1);
    c2 = CharToLowerLatin1(c2);
    // An "i" before another vowel sounds like a consonant and takes "lo": "io" gives 2, "is" gives
    // 1. "h" and "y" are treated as vowels.
    if (ITextFixupLangIsItalianVowel(c1) || c1 == u'h' || c1 == u'y')
        return (c1 == u'i' || c1 == 0xEC || c1 == 0xEF) && ITextFixupLangIsItalianVowel(c2) ? 2 : 1;
    switch (c1) {
    case u'g':
        return c2 == u'n' ? 2 : 0;
    case u'p':
        return c2 == u'n' || c2 == u's' ? 2 : 0;
    case u's':
        // "st" gives 2 and "so" gives 0. A lone "s" has a zero second letter and also gives 2.
        return ITextFixupLangIsItalianVowel(c2) ? 0 : 2;
    case u'x':
    case u'z':
        return 2;
    default:
        return 0;
    }
}

// Columns: "m"/"n"/"pn", "f", "pm", "pf".
uint32_t ITextFixupLangNumberIndex(uint32_t genderNumber) {
    // Neuter, neuter plural and an unknown gender share column 0 with the masculine singular.
    switch (genderNumber) {
    case FIXUP_F:
        return 1;
    case FIXUP_PM:
        return 2;
    case FIXUP_PF:
        return 3;
    default:
        return 0;
    }
}

} // namespace

void CTextFixup::RuleItalianDefinite(uint32_t at, uint32_t initialClass) {
    static const char* const s_forms[3][4] = {
        {"il", "la", "i", "le"},
        {"l'", "l'", "gli", "le"},
        {"lo", "la", "gli", "le"},
    };
    // The table has no row for class 3, so this must come before the look-up.
    if (initialClass == 3)
        return;
    const uint32_t column = ITextFixupLangNumberIndex(GenderNumberAhead(at));
    WriteText(s_forms[initialClass][column]);
    // Of the forms in row 1 only the two "l'" join the word; "gli" and "le" keep the space.
    if (initialClass == 1 && column < 2)
        RemoveFollowingSpace(at);
}

void CTextFixup::RuleItalian(uint32_t at) {
    const uint32_t fixup = m_spans[at].fixupData->fixup;
    switch (fixup) {
    case FIXUP_UNDERSCORE:
    case FIXUP_E:
    case FIXUP_A:
    case FIXUP_I:
    case FIXUP_HI:
        // The ending replaces the final vowel: "porta" with FIXUP_E becomes "porte", "banco" with
        // FIXUP_HI becomes "banchi". FIXUP_UNDERSCORE only removes it. An empty output or a final
        // consonant is left alone.
        if (IsPlural(at) && m_dest->Count() && ITextFixupLangIsItalianVowel(*m_dest->Top())) {
            m_dest->Shrink(m_dest->Count() - 1);
            WriteText(fixup == FIXUP_UNDERSCORE ? "" : fixup == FIXUP_E ? "e" : fixup == FIXUP_A ? "a" : fixup == FIXUP_I ? "i" : "hi");
        }
        return;
    case FIXUP_IL:
    case FIXUP_UN:
        break;
    default:
        return;
    }
    if (HasNoArticleAhead(at)) {
        DropArticle(at);
        return;
    }
    char16_t second = 0;
    const char16_t first = NextWord(at, &second);
    const uint32_t initialClass = ITextFixupLangItalianClass(first, second);
    if (fixup == FIXUP_IL || HasProperAhead(at)) {
        RuleItalianDefinite(at, initialClass);
        return;
    }
    static const char* const s_forms[3][4] = {
        {"un", "una", "dei", "delle"},
        {"un", "un'", "degli", "delle"},
        {"uno", "una", "degli", "delle"},
    };
    if (initialClass == 3)
        return;
    const uint32_t column = ITextFixupLangNumberIndex(GenderNumberAhead(at));
    WriteText(s_forms[initialClass][column]);
    // Only the feminine "un'" joins its word; the masculine "un" keeps the space.
    if (initialClass == 1 && column == 1)
        RemoveFollowingSpace(at);
}

// Unlike the French one, this leaves the no-article test to its callers, and both make it first.
void CTextFixup::RuleSpanishDefinite(uint32_t at) {
    static const char* const s_forms[4] = {"el", "la", "los", "las"};
    WriteText(s_forms[ITextFixupLangNumberIndex(GenderNumberAhead(at))]);
}

void CTextFixup::RuleSpanish(uint32_t at) {
    const uint32_t fixup = m_spans[at].fixupData->fixup;
    switch (fixup) {
    case FIXUP_S:
    case FIXUP_ES:
        if (IsPlural(at))
            WriteText(fixup == FIXUP_S ? "s" : "es");
        break;
    case FIXUP_EL:
        if (HasNoArticleAhead(at))
            DropArticle(at);
        else
            RuleSpanishDefinite(at);
        break;
    case FIXUP_UN: {
        if (HasNoArticleAhead(at)) {
            DropArticle(at);
            break;
        }
        if (HasProperAhead(at)) {
            RuleSpanishDefinite(at);
            break;
        }
        static const char* const s_forms[4] = {"un", "una", "unos", "unas"};
        WriteText(s_forms[ITextFixupLangNumberIndex(GenderNumberAhead(at))]);
        break;
    }
    default:
        break;
    }
}

// The fix-up engine: spans, the tag table, the rules every language shares and the
// English rules.
#include "Engine/Text/TextFixup.h"

#include "Engine/Text/TextContext.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t EN = LANGUAGE_ENGLISH, KO = LANGUAGE_KOREAN, FR = LANGUAGE_FRENCH,
                   DE = LANGUAGE_GERMAN, IT = LANGUAGE_ITALIAN, ES = LANGUAGE_SPANISH,
                   ANY = FIXUP_LANGUAGE_ANY;
constexpr uint32_t AFTER = FIXUP_POSITION_AFTER_WORD, NOT_AFTER = FIXUP_POSITION_NOT_AFTER_WORD,
                   EITHER = FIXUP_POSITION_ANY;

// Rows must stay in ascending order of their FIXUP value, the hash of the tag's text, because
// TextFixupLookup searches by halves. Equal hashes stand side by side and are told apart by
// language and position: FIXUP_N is a German plural ending after a word and a property elsewhere.
// A missing row would leave a zero-filled one at the end and break the order.
const TextFixupEntry s_textFixupTable[TEXT_FIXUP_ENTRIES] = {
    {ANY, FIXUP_TYPE_PROPERTY, FIXUP_KEEP_WORD, NOT_AFTER},
    {ANY, FIXUP_TYPE_PROPERTY, FIXUP_M, NOT_AFTER},
    {ANY, FIXUP_TYPE_PROPERTY, FIXUP_PROPER, NOT_AFTER},
    {ANY, FIXUP_TYPE_PROPERTY, FIXUP_NO_ARTICLE, NOT_AFTER},
    {IT, FIXUP_TYPE_PLURAL, FIXUP_E, AFTER},
    {DE, FIXUP_TYPE_PLURAL, FIXUP_E, AFTER},
    {KO, FIXUP_TYPE_PARTICLE, FIXUP_KO_WA, EITHER},
    {DE, FIXUP_TYPE_ARTICLE, FIXUP_EINEM, EITHER},
    {ANY, FIXUP_TYPE_PROPERTY, FIXUP_PN, NOT_AFTER},
    {ANY, FIXUP_TYPE_PROPERTY, FIXUP_PF, NOT_AFTER},
    {DE, FIXUP_TYPE_ARTICLE, FIXUP_DEN, EITHER},
    {EN, FIXUP_TYPE_ARTICLE, FIXUP_AN, EITHER},
    {ANY, FIXUP_TYPE_PROPERTY, FIXUP_NOSEP, NOT_AFTER},
    {ES, FIXUP_TYPE_PLURAL, FIXUP_S, AFTER},
    {EN, FIXUP_TYPE_PLURAL, FIXUP_S, AFTER},
    {FR, FIXUP_TYPE_PLURAL, FIXUP_S, AFTER},
    {DE, FIXUP_TYPE_PLURAL, FIXUP_S, AFTER},
    {IT, FIXUP_TYPE_PLURAL, FIXUP_UNDERSCORE, AFTER},
    {ANY, FIXUP_TYPE_PROPERTY, FIXUP_F, NOT_AFTER},
    {ANY, FIXUP_TYPE_ESCAPE, FIXUP_CLOSE_BRACKET, EITHER},
    {KO, FIXUP_TYPE_PARTICLE, FIXUP_KO_NEUN, EITHER},
    {DE, FIXUP_TYPE_PLURAL, FIXUP_EN, AFTER},
    {ES, FIXUP_TYPE_ARTICLE, FIXUP_UN, EITHER},
    {FR, FIXUP_TYPE_ARTICLE, FIXUP_UN, EITHER},
    {IT, FIXUP_TYPE_ARTICLE, FIXUP_UN, EITHER},
    {ANY, FIXUP_TYPE_PROPERTY, FIXUP_PLUR, EITHER},
    {IT, FIXUP_TYPE_PLURAL, FIXUP_A, AFTER},
    {DE, FIXUP_TYPE_ARTICLE, FIXUP_EINES, EITHER},
    {ES, FIXUP_TYPE_ARTICLE, FIXUP_EL, EITHER},
    {ANY, FIXUP_TYPE_ESCAPE, FIXUP_OPEN_BRACKET, EITHER},
    {IT, FIXUP_TYPE_PLURAL, FIXUP_HI, AFTER},
    {IT, FIXUP_TYPE_PLURAL, FIXUP_I, AFTER},
    {KO, FIXUP_TYPE_PARTICLE, FIXUP_KO_RO, EITHER},
    {DE, FIXUP_TYPE_PLURAL, FIXUP_ER, AFTER},
    {ANY, FIXUP_TYPE_ESCAPE, FIXUP_SEP, EITHER},
    {DE, FIXUP_TYPE_ARTICLE, FIXUP_DER, EITHER},
    {ANY, FIXUP_TYPE_PROPERTY, FIXUP_REPLACE_WORD, NOT_AFTER},
    {ANY, FIXUP_TYPE_SEX, FIXUP_SEX_FORM, AFTER},
    {DE, FIXUP_TYPE_ARTICLE, FIXUP_DES, EITHER},
    {DE, FIXUP_TYPE_ARTICLE, FIXUP_EINEN, EITHER},
    {ANY, FIXUP_TYPE_ESCAPE, FIXUP_NOTHING, EITHER},
    {DE, FIXUP_TYPE_PLURAL, FIXUP_N, AFTER},
    {ANY, FIXUP_TYPE_PROPERTY, FIXUP_N, NOT_AFTER},
    {ANY, FIXUP_TYPE_PROPERTY, FIXUP_SING, EITHER},
    {FR, FIXUP_TYPE_ARTICLE, FIXUP_LE, EITHER},
    {ANY, FIXUP_TYPE_PROPERTY, FIXUP_P, NOT_AFTER},
    {ES, FIXUP_TYPE_PLURAL, FIXUP_ES, AFTER},
    {DE, FIXUP_TYPE_ARTICLE, FIXUP_EIN, EITHER},
    {EN, FIXUP_TYPE_ARTICLE, FIXUP_THE, EITHER},
    {FR, FIXUP_TYPE_PLURAL, FIXUP_AUX, AFTER},
    {ANY, FIXUP_TYPE_PROPERTY, FIXUP_PM, NOT_AFTER},
    {DE, FIXUP_TYPE_ARTICLE, FIXUP_DEM, EITHER},
    {KO, FIXUP_TYPE_PARTICLE, FIXUP_KO_GA, EITHER},
    {IT, FIXUP_TYPE_ARTICLE, FIXUP_IL, EITHER},
    {ANY, FIXUP_TYPE_PLURAL, FIXUP_QUOTED_PLURAL, AFTER},
    {ANY, FIXUP_TYPE_STOP, FIXUP_STOP, EITHER},
    {KO, FIXUP_TYPE_PARTICLE, FIXUP_KO_REUL, EITHER},
    {ANY, FIXUP_TYPE_PLURAL, FIXUP_NAMED_PLURAL, AFTER},
    {FR, FIXUP_TYPE_PLURAL, FIXUP_X, AFTER},
};

// Digits, ASCII letters and everything from C0 hex up count as word characters, so Korean text
// forms words as well. The underscore and the apostrophe separate.
bool ITextFixupIsSeparator(char16_t ch) {
    return ch <= 0x2F || (ch >= 0x3A && ch <= 0x40) || (ch >= 0x5B && ch <= 0x60) ||
           (ch >= 0x7B && ch <= 0xBF);
}

// The hashed part of a tag span [start, end): the name through its opening quote
// for a quoted tag, else what lies between the brackets; 0 for short tags.
uint32_t ITextFixupHash(const char16_t* source, const TextSpan& span) {
    const uint32_t chars = span.end - span.start;
    const char16_t* text = source + span.start;
    // The argument varies, so it must stay out of the hash. In [x:"ab"] the first quote is at
    // index 3, and the three characters x:" are hashed.
    if (chars >= 4 && text[chars - 2] == u'"') {
        const char16_t* quote = StrChr(text + 1, u'"', chars - 1);
        return StrHashI(text + 1, uint32_t(quote - text));
    }
    if (chars >= 3)
        return StrHashI(text + 1, chars - 2);
    return 0;
}

bool ITextFixupIsTag(const TextSpan& span) {
    return span.spanType == SPAN_TYPE_FIXUP;
}
// Tags that bound a search: a stop or the next article begins another phrase. It reads fixupData,
// so callers must test for a tag first.
bool ITextFixupEndsLookAhead(const TextSpan& span) {
    return span.fixupData->type == FIXUP_TYPE_STOP || span.fixupData->type == FIXUP_TYPE_ARTICLE;
}

} // namespace

char16_t CharToLowerLatin1(char16_t ch) {
    // Within Latin-1 the capital is 20 hex below its small letter: C9 becomes E9. The gap at D7
    // keeps the multiplication sign as it is.
    if ((ch >= u'A' && ch <= u'Z') || (ch >= 0xC0 && ch <= 0xD6) || (ch >= 0xD9 && ch <= 0xDD))
        return char16_t(ch + 0x20);
    return ch;
}

const TextFixupEntry* TextFixupTable() {
    return s_textFixupTable;
}

// Finds the first row with the hash, then takes the first of the equal rows that fits both
// language and position. Null means that the tag has no meaning at this place.
const TextFixupEntry* TextFixupLookup(uint32_t hash, uint32_t language, uint32_t position) {
    uint32_t low = 0, high = TEXT_FIXUP_ENTRIES;
    while (low < high) {
        uint32_t middle = (low + high) / 2;
        if (s_textFixupTable[middle].fixup < hash)
            low = middle + 1;
        else
            high = middle;
    }
    for (uint32_t i = low; i < TEXT_FIXUP_ENTRIES && s_textFixupTable[i].fixup == hash; ++i) {
        const TextFixupEntry& entry = s_textFixupTable[i];
        if ((entry.language == language || entry.language == FIXUP_LANGUAGE_ANY) &&
            (entry.position == position || entry.position == FIXUP_POSITION_ANY))
            return &entry;
    }
    return nullptr;
}

// The span array belongs to the context and is shared, so one run must end before another begins;
// Run empties it on its way out. The source must be zero-terminated and must not be the
// destination, which is cleared first.
void TextFixupRun(TextWordArray* dest, const char16_t* source, uint32_t language,
                  uint32_t playerSex) {
    TextContext* context = TextContextGet();
    ASSERT_MSG(!context->m_spanArray.Count(), "!m_spanArray.Count()");
    CTextFixup(&context->m_spanArray, dest, source, language, playerSex).Run();
}

// Three passes in a fixed order. Write looks ahead to tags it has not reached yet, so every span
// must be cut and have its table row before the first character is written. The result holds at
// least the terminating zero.
void CTextFixup::Run() {
    m_dest->SetCount(0);
    Scan();
    Assign();
    Write();
    m_spans.SetCount(0);
    m_dest->Add(0);
}

// Cuts the text into half-open spans of words, tags, markup and the rest, without gaps. "a [x]dog"
// gives a word at 0 to 1, other at 1 to 2, a tag at 2 to 5 and a word at 5 to 8.
void CTextFixup::Scan() {
    uint32_t escape = 0;
    bool inTag = false;
    bool inMarkup = false;
    uint32_t spanStart = 0;
    uint32_t spanType = SPAN_TYPE_OTHER;
    uint32_t i = 0;
    for (;; ++i) {
        const char16_t ch = m_source[i];
        if (!ch)
            break;
        uint32_t type;
        bool opensTag = false;
        // These words stand between literal elements and are not text: they end the running span
        // but leave the escape, tag and markup states alone.
        if (ch == TERM_INTERMEDIATE || ch == CONCAT_LITERAL) {
            type = SPAN_TYPE_OTHER;
        } else {
            // Set to 2 at a backslash and lowered before each character, the counter is 1 for the
            // next character and 0 for the one after, so exactly one is escaped. A second
            // backslash is that one and starts no new escape.
            if (escape)
                --escape;
            if (ch == u'\\') {
                type = SPAN_TYPE_OTHER;
                if (!escape)
                    escape = 2;
            } else if (escape) {
                type = SPAN_TYPE_OTHER;
            } else if (ch == u'[') {
                // Tested before the markup state, so a tag inside markup is still found and the
                // markup goes on after it.
                type = SPAN_TYPE_FIXUP;
                inTag = true;
                opensTag = true;
            } else if (inTag) {
                type = SPAN_TYPE_FIXUP;
                // The closing bracket still belongs to the tag; the state changes for the
                // character after it.
                inTag = ch != u']';
            } else if (ch == u'<') {
                type = SPAN_TYPE_MARKUP;
                inMarkup = true;
            } else if (inMarkup) {
                type = SPAN_TYPE_MARKUP;
                inMarkup = ch != u'>';
            } else {
                type = ITextFixupIsSeparator(ch) ? SPAN_TYPE_OTHER : SPAN_TYPE_WORD;
            }
        }
        // An opening bracket cuts even between spans of the same type; otherwise two tags in a row
        // would merge into one.
        if (i && (opensTag || type != spanType)) {
            m_spans.Add({spanStart, i, spanType, nullptr});
            spanStart = i;
        }
        spanType = type;
    }
    if (i)
        m_spans.Add({spanStart, i, spanType, nullptr});
}

// Gives each tag its table row. The position is that of the last span that was not a tag, so
// several tags after one word all count as standing after it.
void CTextFixup::Assign() {
    uint32_t position = FIXUP_POSITION_NOT_AFTER_WORD;
    for (TextSpan& span : m_spans) {
        if (span.spanType == SPAN_TYPE_MARKUP || span.spanType == SPAN_TYPE_OTHER) {
            position = FIXUP_POSITION_NOT_AFTER_WORD;
            continue;
        }
        if (span.spanType == SPAN_TYPE_WORD) {
            position = FIXUP_POSITION_AFTER_WORD;
            continue;
        }
        const uint32_t hash = ITextFixupHash(m_source, span);
        span.fixupData = TextFixupLookup(hash, m_language, position);
        // English tags work in the other languages too, as a fallback.
        if (!span.fixupData && m_language != LANGUAGE_ENGLISH)
            span.fixupData = TextFixupLookup(hash, LANGUAGE_ENGLISH, position);
        if (span.fixupData)
            continue;
        char16_t tag[16];
        // The size passed is at most 16, the length of the array, so a long tag is cut for the
        // log.
        StrCopy(tag, m_source + span.start, (span.end - span.start < 15 ? span.end - span.start : 15) + 1);
        LogMsg(LOG_ERROR, "Invalid text fixup %S hash %u language %u position %u", tag, hash,
               m_language, position);
        LogMsg(LOG_ERROR, "in text string \"%S\"", m_source);
        // From here on the tag is ordinary text and is written with its brackets. This also keeps
        // the rule that every span still marked as a tag has a table row, on which the later
        // searches rely.
        span.spanType = SPAN_TYPE_OTHER;
    }
}

void CTextFixup::Write() {
    for (uint32_t at = 0; at < m_spans.Count(); ++at) {
        const TextSpan& span = m_spans[at];
        if (span.spanType != SPAN_TYPE_FIXUP) {
            WriteChars(span.start, span.end);
            continue;
        }
        Special(at);
        // The row's language chooses the rule, not the text's, so an English tag in a French text
        // follows the English rule. Rows for any language are done after Special.
        switch (span.fixupData->language) {
        case LANGUAGE_ENGLISH:
            RuleEnglish(at);
            break;
        case LANGUAGE_KOREAN:
            RuleKorean(at);
            break;
        case LANGUAGE_FRENCH:
            RuleFrench(at);
            break;
        case LANGUAGE_GERMAN:
            RuleGerman(at);
            break;
        case LANGUAGE_ITALIAN:
            RuleItalian(at);
            break;
        case LANGUAGE_SPANISH:
            RuleSpanish(at);
            break;
        default:
            break;
        }
    }
}

// Plain characters: the decoder's words between literal elements are skipped and an
// unescaped '\' makes the next character literal. Escapes never cross a tag.
void CTextFixup::WriteChars(uint32_t start, uint32_t end) {
    bool escaped = false;
    for (uint32_t i = start; i < end; ++i) {
        const char16_t ch = m_source[i];
        if (ch == TERM_INTERMEDIATE || ch == CONCAT_LITERAL)
            continue;
        ASSERT_MSG(ch >= STRING_CHAR_FIRST, "ch >= STRING_CHAR_FIRST");
        if (ch == u'\\' && !escaped) {
            escaped = true;
            continue;
        }
        escaped = false;
        m_dest->Add(ch);
    }
}

void CTextFixup::WriteText(const char* text) {
    // The cast through an unsigned byte keeps Latin-1 characters in range: E9 hex stays 00E9 where
    // a signed char would give FFE9.
    for (; *text; ++text)
        m_dest->Add(char16_t(uint8_t(*text)));
}

void CTextFixup::WriteText(const char16_t* text) {
    for (; *text; ++text)
        m_dest->Add(*text);
}

// The argument of a quoted tag: between the first quote and the closing one.
void CTextFixup::WriteQuoted(const TextSpan& span) {
    const char16_t* text = m_source + span.start;
    const uint32_t chars = span.end - span.start;
    const char16_t* quote = StrChr(text + 1, u'"', chars - 1);
    const uint32_t first = uint32_t(quote - m_source) + 1;
    const uint32_t last = span.end - 2; // the closing quote
    // False for an empty argument, and also for a tag with a single quote, where opening and
    // closing quote are the same character.
    if (first < last)
        WriteChars(first, last);
}

// Moves the start of the next span past one space. This works because Write has not reached that
// span yet; an emptied span then writes nothing.
void CTextFixup::RemoveFollowingSpace(uint32_t at) {
    if (at + 1 >= m_spans.Count())
        return;
    TextSpan& next = m_spans[at + 1];
    if (next.spanType == SPAN_TYPE_OTHER && next.start < next.end && m_source[next.start] == u' ')
        ++next.start;
}

// First character of the next word in the source, or 0 if there is none. The second character is 0
// for a one-letter word; without a word it is not set, so the caller must initialise it.
char16_t CTextFixup::NextWord(uint32_t at, char16_t* second) const {
    for (uint32_t i = at + 1; i < m_spans.Count(); ++i) {
        const TextSpan& span = m_spans[i];
        if (span.spanType != SPAN_TYPE_WORD)
            continue;
        if (second)
            *second = span.end - span.start > 1 ? m_source[span.start + 1] : 0;
        return m_source[span.start];
    }
    return 0;
}

// Reads the source, not the output, so it does not see endings or replacements written by tags.
// The loop starts at the span before the tag and stops at index 0 without wrapping.
char16_t CTextFixup::LastWordChar(uint32_t at) const {
    for (uint32_t i = at; i-- > 0;) {
        const TextSpan& span = m_spans[i];
        if (span.spanType == SPAN_TYPE_WORD)
            return m_source[span.end - 1];
    }
    return 0;
}

// Searches backwards; the nearest number tag decides, and a stop, an article or the start of the
// text means singular. For PLUR, the word dog and S, the search from S passes the word, meets PLUR
// and returns true.
bool CTextFixup::IsPlural(uint32_t at) const {
    for (uint32_t i = at; i-- > 0;) {
        const TextSpan& span = m_spans[i];
        if (!ITextFixupIsTag(span))
            continue;
        if (ITextFixupEndsLookAhead(span))
            return false;
        switch (span.fixupData->fixup) {
        case FIXUP_PN:
        case FIXUP_PF:
        case FIXUP_PLUR:
        case FIXUP_P:
        case FIXUP_PM:
            return true;
        case FIXUP_SING:
            return false;
        default:
            break;
        }
    }
    return false;
}

namespace {
bool ITextFixupIsDigit(char16_t ch) {
    return ch >= u'0' && ch <= u'9';
}
} // namespace

// The forward counterpart, used before the noun is written. FIXUP_PLUR counts only if no word lies
// between, since after a word it speaks of what follows it. Words that start with a digit do not
// count as such: 5 and then PLUR is plural, dog and then PLUR is not.
bool CTextFixup::IsPluralAhead(uint32_t at) const {
    bool wordSeen = false;
    for (uint32_t i = at + 1; i < m_spans.Count(); ++i) {
        const TextSpan& span = m_spans[i];
        if (span.spanType == SPAN_TYPE_WORD) {
            if (!ITextFixupIsDigit(m_source[span.start]))
                wordSeen = true;
            continue;
        }
        if (!ITextFixupIsTag(span))
            continue;
        if (ITextFixupEndsLookAhead(span))
            return false;
        switch (span.fixupData->fixup) {
        case FIXUP_PN:
        case FIXUP_PF:
        case FIXUP_P:
        case FIXUP_PM:
            return true;
        case FIXUP_PLUR:
            if (!wordSeen)
                return true;
            break;
        case FIXUP_SING:
            return false;
        default:
            break;
        }
    }
    return false;
}

// The first gender tag ahead decides, in its singular form even when the tag is a plural one;
// neuter is the answer when none is found.
uint32_t CTextFixup::GenderAhead(uint32_t at) const {
    for (uint32_t i = at + 1; i < m_spans.Count(); ++i) {
        const TextSpan& span = m_spans[i];
        if (!ITextFixupIsTag(span))
            continue;
        if (ITextFixupEndsLookAhead(span))
            return FIXUP_N;
        switch (span.fixupData->fixup) {
        case FIXUP_M:
        case FIXUP_PM:
            return FIXUP_M;
        case FIXUP_N:
        case FIXUP_PN:
            return FIXUP_N;
        case FIXUP_F:
        case FIXUP_PF:
            return FIXUP_F;
        default:
            break;
        }
    }
    return FIXUP_N;
}

// Joins gender and number into one value: M followed by P gives PM. Unlike IsPluralAhead it reads
// on to the end of the phrase, so the first gender tag but the last number tag counts.
uint32_t CTextFixup::GenderNumberAhead(uint32_t at) const {
    bool wordSeen = false;
    bool plural = false;
    uint32_t base = 0;
    for (uint32_t i = at + 1; i < m_spans.Count(); ++i) {
        const TextSpan& span = m_spans[i];
        if (span.spanType == SPAN_TYPE_WORD) {
            if (!ITextFixupIsDigit(m_source[span.start]))
                wordSeen = true;
            continue;
        }
        if (!ITextFixupIsTag(span))
            continue;
        if (ITextFixupEndsLookAhead(span))
            break;
        const uint32_t fixup = span.fixupData->fixup;
        switch (fixup) {
        case FIXUP_M:
        case FIXUP_F:
        case FIXUP_N:
        case FIXUP_PM:
        case FIXUP_PF:
        case FIXUP_PN:
            if (!base)
                base = fixup;
            break;
        case FIXUP_PLUR:
            if (!wordSeen)
                plural = true;
            break;
        case FIXUP_P:
            plural = true;
            break;
        case FIXUP_SING:
            plural = false;
            break;
        default:
            break;
        }
    }
    if (!base)
        base = FIXUP_N;
    // A base that is already a plural form matches none of the three tests and is returned
    // unchanged.
    if (plural) {
        if (base == FIXUP_M)
            return FIXUP_PM;
        if (base == FIXUP_F)
            return FIXUP_PF;
        if (base == FIXUP_N)
            return FIXUP_PN;
    }
    return base;
}

bool CTextFixup::HasAhead(uint32_t at, uint32_t property) const {
    for (uint32_t i = at + 1; i < m_spans.Count(); ++i) {
        const TextSpan& span = m_spans[i];
        if (!ITextFixupIsTag(span))
            continue;
        if (ITextFixupEndsLookAhead(span))
            return false;
        if (span.fixupData->fixup == property)
            return true;
    }
    return false;
}

// Cuts the output back to the last separator, taking along any ending already written to the word.
// "the actor" becomes "the " and is ready for the replacement.
void CTextFixup::RemovePrecedingWord() {
    while (m_dest->Count() && !ITextFixupIsSeparator(*m_dest->Top()))
        m_dest->Shrink(m_dest->Count() - 1);
}

// The space after the article goes with it, or two spaces would meet or the text would begin with
// one.
void CTextFixup::DropArticle(uint32_t at) {
    RemoveFollowingSpace(at);
}

// What a tag writes by its hash, before its language's rule.
void CTextFixup::Special(uint32_t at) {
    const TextSpan& span = m_spans[at];
    switch (span.fixupData->fixup) {
    case FIXUP_OPEN_BRACKET:
        m_dest->Add(u'[');
        break;
    case FIXUP_CLOSE_BRACKET:
        m_dest->Add(u']');
        break;
    case FIXUP_SEP: {
        ASSERT_MSG(span.fixupData->type == FIXUP_TYPE_ESCAPE, "fixupData->type == FIXUP_TYPE_ESCAPE");
        // Looks back through the number this separator belongs to; a FIXUP_NOSEP there suppresses
        // it. Digits form word spans, so the first other span or a stop marks the number's
        // beginning.
        for (uint32_t i = at; i-- > 0;) {
            const TextSpan& before = m_spans[i];
            if (before.spanType == SPAN_TYPE_OTHER)
                break;
            if (!ITextFixupIsTag(before))
                continue;
            if (before.fixupData->type == FIXUP_TYPE_STOP)
                break;
            if (before.fixupData->fixup == FIXUP_NOSEP)
                return;
        }
        // Taken from the text's language because the row itself is valid for any. 1 and 000 become
        // 1.000 in German and 1,000 in English.
        const bool dot = m_language == LANGUAGE_FRENCH || m_language == LANGUAGE_GERMAN ||
                         m_language == LANGUAGE_ITALIAN || m_language == LANGUAGE_SPANISH;
        m_dest->Add(dot ? u'.' : u',');
        break;
    }
    case FIXUP_SEX_FORM: {
        // The player's sex is the default. The first keep or replace tag anywhere in the text,
        // before or after this one, overrides it.
        bool replace = m_playerSex != 0;
        for (const TextSpan& tag : m_spans) {
            if (!ITextFixupIsTag(tag))
                continue;
            if (tag.fixupData->fixup == FIXUP_KEEP_WORD || tag.fixupData->fixup == FIXUP_REPLACE_WORD) {
                replace = tag.fixupData->fixup == FIXUP_REPLACE_WORD;
                break;
            }
        }
        if (replace) {
            RemovePrecedingWord();
            WriteQuoted(span);
        }
        break;
    }
    case FIXUP_QUOTED_PLURAL:
    case FIXUP_NAMED_PLURAL:
        // In the singular the word stays as written and the tag's argument is dropped.
        if (IsPlural(at)) {
            RemovePrecedingWord();
            WriteQuoted(span);
        }
        break;
    default:
        break;
    }
}

// Articles look ahead for properties of the noun, while the plural ending looks back to the
// number.
void CTextFixup::RuleEnglish(uint32_t at) {
    switch (m_spans[at].fixupData->fixup) {
    case FIXUP_AN: {
        if (HasProperAhead(at) || HasNoArticleAhead(at)) {
            DropArticle(at);
            break;
        }
        const char16_t next = NextWord(at);
        // With no word to judge by, both forms are shown.
        if (!next) {
            WriteText("a(n)");
            break;
        }
        const char16_t lower = CharToLowerLatin1(next);
        // The digit 8 is read as a word that begins with a vowel, hence "an 8".
        const bool vowel = lower == u'a' || lower == u'e' || lower == u'i' || lower == u'o' ||
                           lower == u'u' || lower == u'8';
        WriteText(vowel ? "an" : "a");
        break;
    }
    case FIXUP_THE:
        if (HasProperAhead(at) || HasNoArticleAhead(at))
            DropArticle(at);
        else
            WriteText("the");
        break;
    case FIXUP_S:
        if (IsPlural(at))
            WriteText("s");
        break;
    default:
        break;
    }
}

/*
 * Runs texts with tags in square brackets through TextFixupRun and compares the finished text,
 * language by language. Fix does one run and also checks the state it leaves behind, and Check
 * feeds it a list of cases. A tag is looked up by the hash of its text together with the language
 * and its position, which is 0 after a word and 1 after a space, for example. Some tags leave a
 * mark such as number or gender; articles and endings look ahead or back for these marks and write
 * text to suit.
 */
#include "TextFixture.h"

#include "Engine/Text/TextFixup.h"

#include "Base/Rtl/Str.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>

#include <string>

namespace {

// One run of the fixup: the player sex passed in, the text with its tags, and the text that must
// come out. The language is left out because a whole list shares it.
struct FixupCase {
    uint32_t sex;
    const char16_t* source;
    const char16_t* expected;
};

} // namespace

class TextFixupTest : public TextTest {
protected:
    // Returns the finished text of one run into a fresh array. The checks inside are EXPECTs
    // because GoogleTest's ASSERT macros need a function that returns void.
    static std::u16string Fix(uint32_t language, uint32_t sex, const char16_t* source) {
        TextWordArray dest;
        TextFixupRun(&dest, source, language, sex);
        // The span array belongs to the per-thread context and outlives the run, so each run has
        // to leave it empty for the next one.
        EXPECT_FALSE(Context()->m_spanArray.Count());
        // The count is tested first because an empty array has no last word to read. The
        // terminator must be part of the array, since the string below is built up to the first 0.
        EXPECT_TRUE(dest.Count() && !*dest.Top());
        return std::u16string(dest.Ptr());
    }
    static void Check(uint32_t language, std::initializer_list<FixupCase> cases) {
        // The cases of a list share one line number, so the message adds the language and the
        // source text to tell them apart.
        for (const FixupCase& c : cases)
            EXPECT_EQ(Fix(language, c.sex, c.source), c.expected)
                << "language " << language << ": " << LogTestNarrow(c.source);
    }
};

TEST_F(TextFixupTest, TableIsSortedAndKeyedByTheTagHashes) {
    const TextFixupEntry* table = TextFixupTable();
    // Equal neighbours are allowed: one hash can have several entries that differ by language or
    // position, as FIXUP_N does below.
    for (uint32_t i = 1; i < TEXT_FIXUP_ENTRIES; ++i)
        EXPECT_LE(table[i - 1].fixup, table[i].fixup) << i;
    // Named tags and the texts that give the entries known only by hash.
    const struct {
        const char16_t* text;
        uint32_t hash;
    } names[] = {
        {u"an", 0x2D1887E4}, {u"sep", 0x782D2CF2}, {u"\"", 0xE87B47C7}, {u"x", 0xF86832CC},
        {u"m", FIXUP_M}, {u"proper", FIXUP_PROPER}, {u"e", FIXUP_E}, {u"einem", FIXUP_EINEM},
        {u"pn", FIXUP_PN}, {u"pf", FIXUP_PF}, {u"den", FIXUP_DEN}, {u"nosep", FIXUP_NOSEP},
        {u"s", FIXUP_S}, {u"_", FIXUP_UNDERSCORE}, {u"f", FIXUP_F}, {u"en", FIXUP_EN},
        {u"un", FIXUP_UN}, {u"plur", FIXUP_PLUR}, {u"a", FIXUP_A}, {u"eines", FIXUP_EINES},
        {u"el", FIXUP_EL}, {u"hi", FIXUP_HI}, {u"i", FIXUP_I}, {u"er", FIXUP_ER},
        {u"der", FIXUP_DER}, {u"des", FIXUP_DES}, {u"einen", FIXUP_EINEN}, {u"n", FIXUP_N},
        {u"sing", FIXUP_SING}, {u"le", FIXUP_LE}, {u"p", FIXUP_P}, {u"es", FIXUP_ES},
        {u"ein", FIXUP_EIN}, {u"the", FIXUP_THE}, {u"pm", FIXUP_PM}, {u"dem", FIXUP_DEM},
        {u"il", FIXUP_IL},
        {u"f:\"", 0x81FF8DB2}, {u"pl:\"", 0xF327AD12}, {u"al", 0xCFDDB272}, {u"u", 0x0EE05402},
        {u"b", 0xE87B47E7}, {u"null", 0x9439A742}, {u"\uC740\uB294", 0x46E6B73D},
        {u"\uACFC\uC640", 0x0F42F2A2}, {u"\uC73C\uB85C\uB85C", 0x733972C1},
        {u"\uC774\uAC00", 0xE55CD33A}, {u"\uC744\uB97C", 0xF29C088E},
        {u"etxggwl", 0x69D5F712}, {u"fybtyyc", 0x45FB21B0}, {u"rc\"ryve", 0x0477E01A},
        {u"gqdyoqc", 0x7E23DCAA},
    };
    for (const auto& name : names) {
        // The text is hashed at run time and must give the constant, so a slip in either column
        // fails here.
        EXPECT_EQ(StrHashI(name.text), name.hash) << LogTestNarrow(name.text);
        // A tag may exist for just one language or one position, so it is enough that one of these
        // lookups finds it.
        EXPECT_TRUE(TextFixupLookup(name.hash, FIXUP_LANGUAGE_ANY, FIXUP_POSITION_ANY) ||
                    TextFixupLookup(name.hash, LANGUAGE_ENGLISH, 0) ||
                    TextFixupLookup(name.hash, LANGUAGE_ENGLISH, 1) ||
                    TextFixupLookup(name.hash, LANGUAGE_KOREAN, 0) ||
                    TextFixupLookup(name.hash, LANGUAGE_FRENCH, 0) ||
                    TextFixupLookup(name.hash, LANGUAGE_GERMAN, 0) ||
                    TextFixupLookup(name.hash, LANGUAGE_ITALIAN, 0) ||
                    TextFixupLookup(name.hash, LANGUAGE_SPANISH, 0))
            << std::hex << name.hash;
    }

    // Equal hashes in table order, by language and position.
    const TextFixupEntry* n = TextFixupLookup(FIXUP_N, LANGUAGE_GERMAN, 0);
    // After a word, as in Katze[n], this tag is a plural ending; before one, as in [n]Kind, it is
    // a property. The hash is the same, so the position decides.
    ASSERT_TRUE(n);
    EXPECT_EQ(n->type, FIXUP_TYPE_PLURAL);
    n = TextFixupLookup(FIXUP_N, LANGUAGE_GERMAN, 1);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->type, FIXUP_TYPE_PROPERTY);
    EXPECT_EQ(TextFixupLookup(FIXUP_S, LANGUAGE_FRENCH, 0)->language, uint32_t(LANGUAGE_FRENCH));
    EXPECT_FALSE(TextFixupLookup(FIXUP_S, LANGUAGE_ITALIAN, 0));
    EXPECT_FALSE(TextFixupLookup(FIXUP_S, LANGUAGE_ENGLISH, 1));
    // The lookup returns a pointer into the table itself, so the addresses can be compared.
    EXPECT_EQ(TextFixupLookup(table[0].fixup, LANGUAGE_KOREAN, 1), &table[0]);
    EXPECT_EQ(TextFixupLookup(table[58].fixup, LANGUAGE_FRENCH, 0), &table[58]);
    // These are the lowest and the highest possible keys, and neither may match. For 0 this
    // matters in practice: very short tags hash to 0 and have to count as unknown.
    EXPECT_FALSE(TextFixupLookup(0, LANGUAGE_ENGLISH, 1));
    EXPECT_FALSE(TextFixupLookup(0xFFFFFFFF, LANGUAGE_ENGLISH, 1));
}

TEST_F(TextFixupTest, ScannerEscapesMarkupAndPosition) {
    // The C++ literals double each backslash. In the second case the scanner sees two, the first
    // escapes the second and the tag still works; with three, the last one escapes the bracket.
    // Some literals are split in pieces because a hex escape would otherwise take the letter a
    // after it as another digit.
    Check(LANGUAGE_ENGLISH, {
        {0, u"\\[x\\]", u"[x]"},
        {0, u"a\\\\[an] orc", u"a\\an orc"}, // an escaped '\' escapes nothing
        {0, u"\\\\\\[an]", u"\\[an]"},
        {0, u"<b>[an] orc</b>", u"<b>an orc</b>"},
        {0, u"<c=[an] x>y", u"<c=a x>y"},     // a tag inside markup; the markup goes on
        {0, u"[etxggwl]x[fybtyyc]", u"[x]"},
        {0, u"a[null]b", u"ab"},
        {0, u"\x03" u"a \x01\x03" u"[an] orc\x01", u"a an orc"}, // element words
        {0, u"[\"mice\"]x", u"[\"mice\"]x"}, // a plural ending needs a word before it
        {0, u"", u""},
    });
}

TEST_F(TextFixupTest, UnknownTagsAreLoggedAndWrittenAsText) {
    CLogCapture log;
    // The tag stands after a space, hence position 1 in the message, and it stays in the output as
    // it was. The language is logged as a number: 0 is English here, 3 below is German.
    EXPECT_EQ(Fix(LANGUAGE_ENGLISH, 0, u"x [zz] y"), u"x [zz] y");
    EXPECT_EQ(log.Take(), "Error: Invalid text fixup [zz] hash " + std::to_string(StrHashI(u"zz")) +
                              " language 0 position 1\nError: in text string \"x [zz] y\"\n");
    // Short tags hash to 0; the tag text is cut at 15 characters; position 0 after a word.
    EXPECT_EQ(Fix(LANGUAGE_GERMAN, 0, u"a[]b[abcdefghijklmnopq]"), u"a[]b[abcdefghijklmnopq]");
    EXPECT_EQ(log.Take(),
              "Error: Invalid text fixup [] hash 0 language 3 position 0\n"
              "Error: in text string \"a[]b[abcdefghijklmnopq]\"\n"
              "Error: Invalid text fixup [abcdefghijklmn hash " +
                  std::to_string(StrHashI(u"abcdefghijklmnopq")) +
                  " language 3 position 0\nError: in text string \"a[]b[abcdefghijklmnopq]\"\n");
    // "s" exists only after a word.
    EXPECT_EQ(Fix(LANGUAGE_ENGLISH, 0, u"5[plur] [s]"), u"5 [s]");
}

// The article [an] goes by the word that follows, looking past markup, and 8 takes "an" like a
// vowel. With nothing after it, it writes both forms, "a(n)". Before a name marked [proper] or [u]
// the article is dropped together with one space.
TEST_F(TextFixupTest, English) {
    // The ending [s] looks back for a number mark: 5[plur] gives "swords", while 1[sing] or no
    // mark gives "sword". A tag in between, such as [b] or [an], ends that search. In the last
    // group the sex passed in picks between "He" and "She", but [rc"ryve] keeps "He" even for sex
    // 1 and [gqdyoqc] gives "She" even for sex 0.
    Check(LANGUAGE_ENGLISH, {
        {0, u"[an] apple", u"an apple"},
        {0, u"[an] 8-bit word", u"an 8-bit word"},
        {0, u"[an] house", u"a house"},
        {0, u"[AN] Orc [an] \u00c0x", u"an Orc a \u00c0x"}, // case-insensitive tag
        {0, u"[an] <b>orc</b>", u"an <b>orc</b>"},
        {0, u"[an]", u"a(n)"},
        {0, u"[the] [proper]Harbor", u"Harbor"},
        {0, u"[an] [u]Harbor", u"Harbor"},
        {0, u"[the]  [u]x", u" x"},  // one following space only
        {0, u"[the] sword", u"the sword"},
        {0, u"[the] [b][proper]x", u"the x"}, // a stop tag ends the look-ahead
        {0, u"5[plur] sword[s]", u"5 swords"},
        {0, u"1[sing] sword[s]", u"1 sword"},
        {0, u"sword[s]", u"sword"},
        {0, u"5[plur] [b] sword[s]", u"5  sword"},
        {0, u"5[plur] [an] sword[s]", u"5 a sword"},
        {0, u"1[sep]234", u"1,234"},
        {0, u"[nosep]1[sep]234[sep]567", u"1234567"},
        {0, u"[nosep] 1[sep]234", u" 1,234"}, // a separator span ends the search
        {0, u"2[plur] mouse[\"mice\"]", u"2 mice"},
        {0, u"1[sing] mouse[\"mice\"]", u"1 mouse"},
        {0, u"2[plur] child[pl:\"children\"]", u"2 children"},
        {0, u"He[f:\"She\"] ran", u"He ran"},
        {1, u"He[f:\"She\"] ran", u"She ran"},
        {1, u"[rc\"ryve]He[f:\"She\"] ran", u"He ran"},
        {0, u"[gqdyoqc]He[f:\"She\"] ran", u"She ran"},
        {0, u"[gqdyoqc][rc\"ryve]He[f:\"\"] ran", u" ran"},
    });
}

TEST_F(TextFixupTest, OtherLanguagesFallBackToEnglishTags) {
    Check(LANGUAGE_GERMAN, {{0, u"[an] apple", u"an apple"}, {0, u"[the] x", u"the x"}});
    Check(LANGUAGE_KOREAN, {{0, u"5[plur] sword[s]", u"5 swords"}});
    // Without an entry of its own kind a language gets the English comma; French, German and
    // Spanish below write a point instead.
    Check(LANGUAGE_CHINESE_SIMPLIFIED, {{0, u"1[sep]000", u"1,000"}});
}

TEST_F(TextFixupTest, Korean) {
    Check(LANGUAGE_KOREAN, {
        {0, u"\ucc45[\uc740\ub294]", u"\ucc45\uc740"},
        {0, u"\uc0ac\uacfc[\uc740\ub294]", u"\uc0ac\uacfc\ub294"},
        {0, u"2[\uc774\uac00]", u"2\uac00"},
        {0, u"4[\uc774\uac00] 5[\uc744\ub97c] 9[\uacfc\uc640]", u"4\uac00 5\ub97c 9\uc640"},
        {0, u"7[\uc774\uac00]", u"7\uc774"},
        {0, u"abc[\uc744\ub97c]", u"abc\uc744(\ub97c)"},
        {0, u"[\uc73c\ub85c\ub85c]", u"(\uc73c)\ub85c"},
        {0, u"\ucc45 [\uc73c\ub85c\ub85c]", u"\ucc45 \uc73c\ub85c"},
        {0, u"\uc0ac\uacfc[\uacfc\uc640]", u"\uc0ac\uacfc\uc640"},
        {0, u"\ud7a3[\uacfc\uc640] \uac00[\uacfc\uc640]", u"\ud7a3\uacfc \uac00\uc640"},
    });
}

TEST_F(TextFixupTest, French) {
    // [le] and [un] take gender and number from the marks after them and write "le(la)" or "un(e)"
    // when there are none. Before a vowel [le] becomes "l'" and loses the space. [proper] turns
    // [un] into the definite article, as in "la Marie". The ending [al] changes a final "al" to
    // "aux", so "chat" stays as it is.
    Check(LANGUAGE_FRENCH, {
        {0, u"[le] arbre", u"l'arbre"},
        {0, u"[le] Yeux", u"l'Yeux"},
        {0, u"[le] [f]maison", u"la maison"},
        {0, u"[le] [m]chat", u"le chat"},
        {0, u"[le] chat", u"le(la) chat"},
        {0, u"[le] 2[plur] chats", u"les 2 chats"},
        {0, u"[le] [u]Paris", u"Paris"},
        {0, u"[un] 3[plur] chats", u"des 3 chats"},
        {0, u"[un] [f]pomme", u"une pomme"},
        {0, u"[un] [pf]pommes", u"des pommes"},
        {0, u"[un] [m]chat", u"un chat"},
        {0, u"[un] chat", u"un(e) chat"},
        {0, u"[un] [proper][f]Marie", u"la Marie"},
        {0, u"[un] [proper]Anne", u"l'Anne"},
        {0, u"[un] [u]x", u"x"},
        {0, u"2[plur] cheval[al]", u"2 chevaux"},
        {0, u"1[sing] cheval[al]", u"1 cheval"},
        {0, u"2[plur] chat[al]", u"2 chat"},
        {0, u"2[plur] chat[s] bijou[x]", u"2 chats bijoux"},
        {0, u"1[sep]234[plur]", u"1.234"},
    });
}

TEST_F(TextFixupTest, German) {
    // The tag names the case and the marks after it choose the form: [dem] gives "der" for [f] and
    // "den" for a plural. [ein] has no plural form and vanishes before "2 Hunde". With [proper]
    // the indefinite tags write the definite article, and a name without a gender is treated as
    // neuter, hence "das Mann".
    Check(LANGUAGE_GERMAN, {
        {0, u"[ein] [f]Frau", u"eine Frau"},
        {0, u"[einen] [proper][m]Mann", u"den Mann"},
        {0, u"[einen] [proper]Mann", u"das Mann"},
        {0, u"[ein] 2[plur] Hunde", u"2 Hunde"},
        {0, u"[ein] [u]Hund", u"Hund"},
        {0, u"[der] [m]Mann", u"der Mann"},
        {0, u"[der] [n]Kind", u"das Kind"},
        {0, u"[der] 2[plur] Kinder", u"die 2 Kinder"},
        {0, u"[den] [f]Frau [den] [n]Kind", u"die Frau das Kind"},
        {0, u"[dem] [f]Frau", u"der Frau"},
        {0, u"[dem] [pm]M\u00e4nner", u"den M\u00e4nner"},
        {0, u"[des] 2[plur] x", u"der 2 x"},
        {0, u"[des] [m]x", u"des x"},
        {0, u"[der] [u]Berlin", u"Berlin"},
        {0, u"[eines] [n]Kind", u"eines Kind"},
        {0, u"[einem] [f]Frau", u"einer Frau"},
        {0, u"[einem] [proper][f]Frau", u"der Frau"},
        {0, u"[eines] [proper]x", u"des x"},
        {0, u"[einen] [m]Hund", u"einen Hund"},
        {0, u"2[plur] Katze[n]", u"2 Katzen"},
        {0, u"2[plur] Kind[er] Hund[e] Auto[s] Frau[en]", u"2 Kinder Hunde Autos Frauen"},
        {0, u"1[sing] Kind[er]", u"1 Kind"},
        {0, u"1[sep]234", u"1.234"},
    });
}

TEST_F(TextFixupTest, Italian) {
    // The article depends on the sound that follows: "lo" before z, gn, ps, x or s with a
    // consonant, "l'" before a vowel, and "il" otherwise. Plural endings replace the last vowel,
    // so "amico" with [hi] gives "amichi" and [_] just removes it. "bar" has no final vowel and
    // stays unchanged.
    Check(LANGUAGE_ITALIAN, {
        {0, u"[il] [m]zio", u"lo zio"},
        {0, u"[il] [m]amico", u"l'amico"},
        {0, u"[un] [f]amica", u"un'amica"},
        {0, u"[il] [m]psicologo", u"lo psicologo"},
        {0, u"[il] [m]pane", u"il pane"},
        {0, u"[il] [m]sole", u"il sole"},
        {0, u"[il] [m]stato", u"lo stato"},
        {0, u"[il] [m]iato", u"lo iato"},
        {0, u"[il] [m]gnomo [il] [m]gatto", u"lo gnomo il gatto"},
        {0, u"[il] [m]xilofono [il] [m]yogurt", u"lo xilofono l'yogurt"},
        {0, u"[il] [f]casa [il] [f]amica", u"la casa l'amica"},
        {0, u"[il] [pm]amici [il] [pm]libri", u"gli amici i libri"},
        {0, u"[il] [pf]case", u"le case"},
        {0, u"[il] 2[plur] [m]libri", u"i 2 libri"},
        {0, u"[il]", u""},
        {0, u"[il] [u]Roma", u"Roma"},
        {0, u"[un] [m]gnomo [un] [m]amico [un] [m]libro", u"uno gnomo un amico un libro"},
        {0, u"[un] [pm]libri [un] [pm]amici [un] [pf]amiche", u"dei libri degli amici delle amiche"},
        {0, u"[un] [proper][f]Roma", u"la Roma"},
        {0, u"[un]", u""},
        {0, u"2[plur] libro[i]", u"2 libri"},
        {0, u"2[plur] amico[hi] casa[e] uovo[a] re[_]", u"2 amichi case uova r"},
        {0, u"2[plur] citt\u00c0[i]", u"2 citti"},
        {0, u"2[plur] bar[i]", u"2 bar"},
        {0, u"1[sing] libro[i]", u"1 libro"},
    });
}

TEST_F(TextFixupTest, Spanish) {
    // Without a gender mark the masculine form is used. Marks are read in order and a later one
    // wins: [m][p] gives "unos", and a [sing] after them brings back "un". The ending [s] also
    // follows [pm] and [pf], not just a number with [plur].
    Check(LANGUAGE_SPANISH, {
        {0, u"[el] [f]casa", u"la casa"},
        {0, u"[el] [m]perro", u"el perro"},
        {0, u"[el] perro", u"el perro"},
        {0, u"[el] [pm]perro[s]", u"los perros"},
        {0, u"[el] [pf]casa[s]", u"las casas"},
        {0, u"[el] 2[plur] [m]perro[s]", u"los 2 perros"},
        {0, u"[el] [m]perro 2[plur]", u"el perro 2"}, // plural after the noun: not its number
        {0, u"[el] [u]Juan", u"Juan"},
        {0, u"[un] [pm]perro[s]", u"unos perros"},
        {0, u"[un] [pf]casa[s]", u"unas casas"},
        {0, u"[un] [f]casa", u"una casa"},
        {0, u"[un] [proper][f]X", u"la X"},
        {0, u"[un] [m][p]x", u"unos x"},
        {0, u"[un] [m][p][sing]x", u"un x"},
        {0, u"2[plur] flor[es]", u"2 flores"},
        {0, u"1[sep]000[plur]", u"1.000"},
    });
}

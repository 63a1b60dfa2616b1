/*
 * Checks the command-line option store: how a line is split into flags, numbers and texts, and how
 * the getters and setters treat their limits. The store is global to the process and takes one
 * parse until ParamReset, so the tests reset it before each line they parse and again at the end.
 * Log captures prove that texts which may be passwords never reach the log. Lengths are tested on
 * both sides of the limit of PARAM_STRING_CHARS - 1 characters.
 */
#include "Kv/Param/Param.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// One line paired with one id to read back. Listing the same line twice with different ids also
// proves that the option leaves its neighbour alone.
struct ParamLineCase {
    const char16_t* line;
    uint32_t id;
    uint32_t expected; // flag or value
};

// Flags, values and where their text may stand.
const ParamLineCase s_paramLineCases[] = {
    {u"-windowed", PARAM_FLAG_WINDOWED, 1},
    {u"/windowed", PARAM_FLAG_WINDOWED, 1},
    {u"-windowed+", PARAM_FLAG_WINDOWED, 1},
    {u"-windowed-", PARAM_FLAG_WINDOWED, 0},
    {u"-windowed -windowed-", PARAM_FLAG_WINDOWED, 0}, // the later one counts
    {u"-windowed- -windowed", PARAM_FLAG_WINDOWED, 1},
    {u"-nosound", PARAM_FLAG_NOSOUND, 1},
    {u"-nosound", PARAM_FLAG_NOSHADERS, 0},
    {u"-noshaders", PARAM_FLAG_NOSHADERS, 1},
    {u"-noshaders", PARAM_FLAG_NOSOUND, 0},
    {u"-update", PARAM_FLAG_UPDATE, 1},
    {u"-update", PARAM_FLAG_UNINSTALL, 0},
    {u"-uninstall", PARAM_FLAG_UNINSTALL, 1},
    {u"-uninstall", PARAM_FLAG_UPDATE, 0},
    {u"-exit", PARAM_FLAG_EXIT, 1},
    {u"-prefresetlocal", PARAM_FLAG_PREFRESETLOCAL, 1},
    {u"-fps 45", PARAM_VALUE_FPS, 45},
    {u"-fps=120", PARAM_VALUE_FPS, 120},
    {u"-fps:0x10", PARAM_VALUE_FPS, 16},
    {u"-fps010", PARAM_VALUE_FPS, 8},
    {u"-fps 7 -fps 9", PARAM_VALUE_FPS, 9},
    {u"-fps 12x", PARAM_VALUE_FPS, 12}, // the number read up to the bad character
    {u"-stress 3", PARAM_VALUE_STRESS, 3},
    {u"-port 6112", PARAM_VALUE_PORT, 6112},
    {u"-sai 2", PARAM_VALUE_SAI, 2},
    {u"-fps 30 -bogus", PARAM_VALUE_FPS, 30}, // an unknown option does not undo the rest
    {u"", PARAM_VALUE_FPS, 0},
};

// Relies on the flag ids lying below the value ids. It is meant for those two kinds only, since
// the getters assert on an id of another kind.
bool ParamIsValueId(uint32_t id) {
    return id >= PARAM_VALUE_FIRST;
}

} // namespace

TEST(Param, TheLineSetsFlagsAndValues) {
    for (const ParamLineCase& c : s_paramLineCases) {
        // Without the reset the second row would already be ignored, because a parsed store does
        // not take another line.
        ParamReset();
        ParamParseCommandLine(c.line);
        // Numbers follow the C prefixes: "0x10" reads as 16 and "010" as 8, while "45" is decimal.
        uint32_t got = ParamIsValueId(c.id) ? ParamGetValue(c.id) : ParamGetFlag(c.id);
        EXPECT_EQ(got, c.expected) << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line))
                                   << " id " << c.id;
    }
    ParamReset();
}

TEST(Param, TextsComeFromTheLineAndOthersStayEmpty) {
    ParamReset();
    // 300 characters are more than the field holds, so 259 must come back, and the option after
    // the long text must still be read.
    std::u16string longText(300, u'b');
    std::u16string line = u"-email=a@b.example -character:Some -portal srv.example -authsrv " +
                          longText + u" -map x";
    ParamParseCommandLine(line.c_str());
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_EMAIL)), u"a@b.example");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_CHARACTER)), u"Some");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_PORTAL)), u"srv.example");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_AUTHSRV)), std::u16string(259, u'b'));
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_MAP)), u"x");
    // Text ids that the line above does not name. They must answer with an empty text, never with
    // null, so callers may read the first character unchecked.
    for (uint32_t id : {39u, 44u, 45u, 46u, 47u, 48u, 50u}) {
        ASSERT_NE(ParamGetString(id), nullptr);
        EXPECT_EQ(ParamGetString(id)[0], u'\0') << id;
    }
    // No option on this line is a flag, so a text option that touched a flag by mistake would show
    // here.
    for (uint32_t id = PARAM_FLAG_FIRST; id < PARAM_FLAGS; ++id)
        EXPECT_EQ(ParamGetFlag(id), 0u) << id;

    // Parsed once: a second line changes nothing.
    ParamParseCommandLine(u"-email other -windowed");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_EMAIL)), u"a@b.example");
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_WINDOWED), 0u);
    ParamReset();
}

// A text past the field is cut, and says so in one line with the option's name and
// the length only (the text may be a password).
TEST(Param, ACutTextLeavesOneLineWithoutTheText) {
    struct Case {
        const char16_t* option;
        size_t chars;
        const char* logged; // null: nothing
    };
    // 259 characters just fit and log nothing; 260 is the first length that is cut. The log gives
    // the typed length, not the stored one.
    const Case cases[] = {
        {u"authsrv", 259, nullptr},
        {u"authsrv", 260, "Error: Option authsrv: 260 characters, cut to 259\n"},
        {u"password", 3000, "Error: Option password: 3000 characters, cut to 259\n"},
    };
    for (const Case& c : cases) {
        ParamReset();
        CLogCapture log;
        std::u16string line = u"-" + std::u16string(c.option) + u" " + std::u16string(c.chars, u'q');
        ParamParseCommandLine(line.c_str());
        EXPECT_EQ(log.Take(), c.logged ? c.logged : "") << c.chars;
    }
    ParamReset();
}

// A word past the options is never shown: it may be the rest of a password with a blank.
TEST(Param, StrayWordsAreNotLogged) {
    // "second" counts 6 characters. An unknown option gives two lines: its name without the dash,
    // then the same word counted with it, 12 + 1 = 13.
    const struct {
        const char16_t* line;
        const char* logged;
    } cases[] = {
        {u"-password first second", "Error: Too many arguments: a word of 6 characters, not shown\n"},
        {u"-windowed", ""},
        {u"-nosuchoption", "Error: Invalid argument: nosuchoption\n"
                           "Error: Too many arguments: a word of 13 characters, not shown\n"},
    };
    for (const auto& c : cases) {
        ParamReset();
        CLogCapture log;
        ParamParseCommandLine(c.line);
        EXPECT_EQ(log.Take(), c.logged) << LogTestNarrow(c.line);
    }
    ParamReset();
}

#if defined(_WIN32)
TEST(Param, AResponseFileAddsItsArguments) {
    std::string path = ::testing::TempDir() + "KvParam-args.txt";
    {
        // The inner scope closes the file, and so flushes it, before the parser opens it. The text
        // is written as raw UTF-16 with its byte order mark in front, two bytes per character.
        std::ofstream out(path, std::ios::binary);
        std::u16string text = u"\xFEFF-fps 33 -password secret";
        out.write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size() * 2));
    }
    // The arguments from the file count at the place where the @ word stands: -fps 33 is read
    // first and the later -fps 44 replaces it.
    std::u16string line = u"-windowed @" + std::u16string(path.begin(), path.end()) + u" -fps 44";
    ParamReset();
    ParamParseCommandLine(line.c_str());
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_WINDOWED), 1u);
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_PASSWORD)), u"secret");
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_FPS), 44u);
    ParamReset();
    std::remove(path.c_str());
}
#endif

TEST(Param, TheClientApiOverwritesFqdn) {
    // As the client-API start does it: the typed flag is replaced.
    for (const char16_t* line : {u"", u"-fqdn", u"-nofqdn", u"-fqdn -nofqdn"}) {
        ParamReset();
        ParamParseCommandLine(line);
        ParamSetFlag(PARAM_FLAG_FQDN, 1);
        if (ParamGetFlag(PARAM_FLAG_NOFQDN))
            ParamSetFlag(PARAM_FLAG_FQDN, 0);
        // NOFQDN alone decides the outcome. For "-fqdn -nofqdn" FQDN is set to 1 and then to 0;
        // for the empty line it stays 1 though nobody typed it.
        EXPECT_EQ(ParamGetFlag(PARAM_FLAG_FQDN), ParamGetFlag(PARAM_FLAG_NOFQDN) ? 0u : 1u);
    }
    ParamReset();
}

using ParamDeathTest = ::testing::Test;

// The asserted comparison catches both directions: an id above the range gives too large a
// difference, and one below it wraps round to a huge unsigned number.
TEST_F(ParamDeathTest, IdsOutsideTheirKindAssert) {
    // The threadsafe style starts the child process afresh instead of going on from a fork in the
    // middle of the run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ParamGetFlag(PARAM_STRING_FIRST),
                 "flag - PARAM_FLAG_FIRST < \\(sizeof\\(s_flags\\)");
    EXPECT_DEATH(ParamGetString(PARAM_VALUE_FIRST),
                 "string - PARAM_STRING_FIRST < \\(sizeof\\(s_strings\\)");
    EXPECT_DEATH(ParamGetValue(PARAM_FLAG_NOFQDN),
                 "value - PARAM_VALUE_FIRST < \\(sizeof\\(s_values\\)");
}

TEST(Param, IdsKeepTheirOwnKindsAndStartUnset) {
    ParamReset();
    EXPECT_FALSE(ParamGetFlag(PARAM_FLAG_FQDN));
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_PORTAL_PORT), 0u);
    // Starts as "x" so that an unset text must really be written as empty to pass.
    char16_t text[PARAM_STRING_CHARS] = u"x";
    ParamGetString(PARAM_STRING_PORTAL, text, PARAM_STRING_CHARS);
    EXPECT_EQ(text[0], u'\0');

    ParamSetFlag(PARAM_FLAG_NOFQDN, true);
    ParamSetValue(PARAM_VALUE_PORTAL_PORT, 4242);
    ParamSetString(PARAM_STRING_PORTAL, u"portal.example:443");
    EXPECT_TRUE(ParamGetFlag(PARAM_FLAG_NOFQDN));
    EXPECT_FALSE(ParamGetFlag(PARAM_FLAG_FQDN));
    EXPECT_FALSE(ParamGetFlag(PARAM_FLAG_GLES));
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_PORTAL_PORT), 4242u);
    ParamGetString(PARAM_STRING_PORTAL, text, PARAM_STRING_CHARS);
    EXPECT_EQ(std::u16string(text), u"portal.example:443");

    ParamReset();
    EXPECT_FALSE(ParamGetFlag(PARAM_FLAG_NOFQDN));
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_PORTAL_PORT), 0u);
}

TEST(Param, TextsAreCutToTheirCapacityAndToTheReader) {
    ParamReset();
    std::u16string longText(400, u'a');
    ParamSetString(PARAM_STRING_PORTAL, longText.c_str());
    // The buffer is ten characters longer than the field, so the cut seen here was made when
    // storing. The five-character buffer below then tests the reader's own limit: four characters
    // and the terminator.
    char16_t text[PARAM_STRING_CHARS + 10];
    ParamGetString(PARAM_STRING_PORTAL, text, PARAM_STRING_CHARS + 10);
    EXPECT_EQ(std::u16string(text), std::u16string(PARAM_STRING_CHARS - 1, u'a'));
    char16_t small[5];
    ParamGetString(PARAM_STRING_PORTAL, small, 5);
    EXPECT_EQ(std::u16string(small), u"aaaa");
    // A null text is accepted and clears the field.
    ParamSetString(PARAM_STRING_PORTAL, nullptr);
    ParamGetString(PARAM_STRING_PORTAL, text, PARAM_STRING_CHARS);
    EXPECT_EQ(text[0], u'\0');
    ParamReset();
}

// A replaced text (a password on the command line) leaves nothing of itself in the
// store, whether the new text is shorter, empty, absent, as long or the same buffer.
TEST(Param, ReplacedTextsLeaveNothingBehind) {
    const std::u16string full(PARAM_STRING_CHARS - 1, u's');
    struct Case {
        const char16_t* replacement; // null: none
        size_t keptChars;
    };
    const Case cases[] = {
        {u"ab", 2}, {u"", 0}, {nullptr, 0}, {full.c_str(), PARAM_STRING_CHARS - 1},
    };
    for (const Case& c : cases) {
        ParamReset();
        ParamSetString(PARAM_STRING_PASSWORD, u"hunter2-secret-password");
        ParamSetString(PARAM_STRING_PASSWORD, c.replacement);
        const char16_t* store = ParamGetString(PARAM_STRING_PASSWORD);
        EXPECT_EQ(std::u16string(store), std::u16string(c.replacement ? c.replacement : u""));
        // Checks the rest of the field, not just the first terminator. After "ab" every place from
        // 2 on must be zero; after the full-length text only the last place is left to check.
        for (size_t k = c.keptChars; k < PARAM_STRING_CHARS; ++k)
            ASSERT_EQ(store[k], u'\0') << c.keptChars << " at " << k;
    }
    // Set to itself: kept whole.
    ParamSetString(PARAM_STRING_PASSWORD, u"abc");
    // Source and destination are the same memory here, so a setter that cleared the field before
    // copying would lose the text.
    ParamSetString(PARAM_STRING_PASSWORD, ParamGetString(PARAM_STRING_PASSWORD));
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_PASSWORD)), u"abc");
    ParamReset();
}

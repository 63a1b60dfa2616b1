/*
 * Drives the command line parser with literal lines and compares what it stored, reported and
 * returned. The table-driven tests build a parser from a definition table, run one parse with a
 * Recorder as user pointer, and turn the stored values into one string with Dump, so a whole
 * outcome fits in a table row. Separate tests cover repeated parses, name ties, logging, long
 * tokens and assertions. Response file tests at the end write real files and therefore build on
 * Windows only. A parser keeps its values between parses and has to be closed with HandleClose,
 * after its values have been read.
 */
#include "Base/Rtl/Cmd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/LogCapture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAreArray;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// Gives an empty string for null as well as for empty text, so callers need no null check but
// cannot tell the two apart. Anything from 0x80 up becomes '?', one for each UTF-16 unit.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// One object serves both callbacks through the user pointer, so a test can check errors and
// surplus tokens of the same parse.
struct Recorder {
    std::vector<std::string> errors; // "code:message"
    std::vector<std::string> extra;  // tokens given to the extra-argument procedure
    bool extraResult = true;
};

// Puts the code in front of the message so that one string comparison covers both, as in
// "1:Invalid file: args.txt". The two unnamed strings are not checked.
void RecordError(const char16_t* message, uint32_t code, const char16_t*, const char16_t*,
                 void* user) {
    static_cast<Recorder*>(user)->errors.push_back(std::to_string(code) + ":" + Narrow(message));
}

bool RecordExtra(const char16_t* token, void* user) {
    auto* rec = static_cast<Recorder*>(user);
    // The token is recorded before the answer is given, so a refused token still appears in the
    // list.
    rec->extra.push_back(Narrow(token));
    return rec->extraResult;
}

// "name=value" for every argument the parse set, in table order.
std::string Dump(HCmdParser parser, const CmdArgDef* defs, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        // Looking up an id the parser does not know is an assertion, so the table passed here must
        // be the one the parser was created from.
        const CmdArg* arg = CmdGetArg(parser, defs[i].id);
        // Untouched defaults are left out: vsync starts at 1 but appears only once a line has
        // named it.
        if (!arg->set)
            continue;
        // Text longer than 61 characters would be cut here, since the two quotes and the
        // terminator take the other three places. LongTokens reads its value directly for that
        // reason.
        char value[64];
        // The type shares the flags word with bits such as CMD_FLAG_DEFAULT_ON, so it has to be
        // masked out before the comparison.
        switch (arg->flags & CMD_TYPE_MASK) {
        case CMD_TYPE_FLOAT:
            std::snprintf(value, sizeof(value), "%g", double(arg->value.f));
            break;
        case CMD_TYPE_INT:
            std::snprintf(value, sizeof(value), "%d", int(arg->value.i));
            break;
        case CMD_TYPE_TEXT:
            std::snprintf(value, sizeof(value), "'%s'", Narrow(arg->value.text).c_str());
            break;
        // Unsigned values and flags both end up here; a flag prints as 1 or 0.
        default:
            std::snprintf(value, sizeof(value), "%u", unsigned(arg->value.u));
        }
        if (!out.empty())
            out += ' ';
        // Positional arguments have a null name and are shown by id, for example "#2='in'".
        if (arg->name)
            out.append(Narrow(arg->name));
        else
            out.append(1, '#').append(std::to_string(defs[i].id));
        out.append(1, '=').append(value);
    }
    return out;
}

enum : uint32_t {
    ID_FPS = 1,
    ID_FPSMAX,
    ID_MUTE,
    ID_WINDOWED,
    ID_NOSOUND,
    ID_NOMUSIC,
    ID_VSYNC,
    ID_SCALE,
    ID_PORT,
    ID_NAME,
    ID_LOD = 500, // beyond the id table: found by search
};

// The names overlap on purpose: fps begins fpsmax, and nosound and nomusic share "no". The order
// matters to the expected strings because Dump follows it: "-mute-fps 7" gives "fps=7 mute=0"
// although mute came first on the line.
const CmdArgDef OPTIONS[] = {
    {CMD_TYPE_INT, u"fps", ID_FPS},
    {CMD_TYPE_INT, u"fpsmax", ID_FPSMAX},
    {CMD_TYPE_FLAG, u"mute", ID_MUTE},
    {CMD_TYPE_FLAG, u"windowed", ID_WINDOWED},
    {CMD_TYPE_FLAG, u"nosound", ID_NOSOUND},
    {CMD_TYPE_FLAG, u"nomusic", ID_NOMUSIC},
    {CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON, u"vsync", ID_VSYNC},
    {CMD_TYPE_FLOAT, u"scale", ID_SCALE},
    {CMD_TYPE_UNSIGNED, u"port", ID_PORT},
    {CMD_TYPE_TEXT, u"name", ID_NAME},
    {CMD_TYPE_INT | CMD_FLAG_CASE_SENSITIVE, u"Lod", ID_LOD},
};

// The errors are listed in the order they are reported. The result is separate from them: a
// malformed number reports code 2 and the parse still returns true.
struct Case {
    const char16_t* line;
    const char* values; // Dump() after the parse
    std::vector<std::string> errors;
    bool result;
};

class CmdOptions : public ::testing::TestWithParam<Case> {};

TEST_P(CmdOptions, Parse) {
    const Case& c = GetParam();
    // A fresh parser for each case keeps values of one line from showing up in the next.
    HCmdParser parser = CmdParserCreate(OPTIONS, std::size(OPTIONS));
    Recorder rec;
    EXPECT_EQ(CmdParse(parser, nullptr, RecordError, c.line, &rec), c.result);
    EXPECT_EQ(Dump(parser, OPTIONS, std::size(OPTIONS)), c.values);
    EXPECT_THAT(rec.errors, ElementsAreArray(c.errors));
    HandleClose(parser);
}

// Some rows traced: in "-nosoundmusic" the rest after nosound is "music", which matches nomusic
// without its shared "no". In "-mutex" mute is stored first, then the left-over "x" is reported,
// and the whole token is refused as a positional argument because this table has none. That
// refusal ends the parse, which is why "-bogus -fps 60" leaves fps unset. A bad value is
// different: "60abc" stores 60, reports code 2 and goes on.
INSTANTIATE_TEST_SUITE_P(
    Syntax, CmdOptions,
    ::testing::Values(
        // Every way of giving a value, and the case rule.
        Case{u"-fps 60", "fps=60", {}, true}, Case{u"-fps=60", "fps=60", {}, true},
        Case{u"-fps:60", "fps=60", {}, true}, Case{u"-fps60", "fps=60", {}, true},
        Case{u"/fps 60", "fps=60", {}, true}, Case{u"/FPS=60", "fps=60", {}, true},
        Case{u"-FPS 60", "fps=60", {}, true}, Case{u"\"-fps\" \"60\"", "fps=60", {}, true},
        Case{u"-fps\t5\r\n-mute\x1A", "fps=5 mute=1", {}, true},
        // Base 0 conversions; a waiting option takes the next token whatever it is.
        Case{u"-fps 0x20 -port 010", "fps=32 port=8", {}, true},
        Case{u"-fps -5", "fps=-5", {}, true},
        Case{u"-port 4294967295 -scale 1.5", "scale=1.5 port=4294967295", {}, true},
        Case{u"-name \"a b\"", "name='a b'", {}, true},
        Case{u"-name=x:y -name:C:\\dir", "name='C:\\dir'", {}, true},
        // Longest name wins; names are never abbreviated.
        Case{u"-fpsmax 30", "fpsmax=30", {}, true}, Case{u"-fpsmax30", "fpsmax=30", {}, true},
        Case{u"-fp 3", "", {"0:Invalid argument: fp", "4:Too many arguments: -fp"}, false},
        // Flags: signs, bare (the opposite of the default), several in one token.
        Case{u"-mute+", "mute=1", {}, true}, Case{u"-mute-", "mute=0", {}, true},
        Case{u"-mute", "mute=1", {}, true}, Case{u"-vsync", "vsync=0", {}, true},
        Case{u"-vsync+", "vsync=1", {}, true}, Case{u"-mute=+", "mute=1", {}, true},
        Case{u"-mute-windowed", "mute=0 windowed=1", {}, true},
        Case{u"-mute/windowed+", "mute=1 windowed=1", {}, true},
        Case{u"-nosoundmute", "mute=1 nosound=1", {}, true},
        // The second name may drop the prefix it shares with the first.
        Case{u"-nosoundmusic", "nosound=1 nomusic=1", {}, true},
        Case{u"-mute-fps 7", "fps=7 mute=0", {}, true},
        // Lone prefixes and separators.
        Case{u"- / -fps 7", "fps=7", {}, true}, Case{u"", "", {}, true},
        Case{u"=", "", {"4:Too many arguments: ="}, false},
        // A last option without its value keeps its initial value.
        Case{u"-fps", "", {}, true},
        // Exact-case names.
        Case{u"-Lod 3", "Lod=3", {}, true},
        Case{u"-lod 3", "", {"0:Invalid argument: lod", "4:Too many arguments: -lod"}, false},
        // Errors.
        Case{u"-mutex", "mute=1", {"0:Invalid argument: x", "4:Too many arguments: -mutex"}, false},
        Case{u"-bogus -fps 60",
             "",
             {"0:Invalid argument: bogus", "4:Too many arguments: -bogus"},
             false},
        Case{u"-fps 60abc", "fps=60", {"2:Argument fps invalid value: 60abc"}, true},
        Case{u"-scale 1.5x -port 7",
             "scale=1.5 port=7",
             {"2:Argument scale invalid value: 1.5x"},
             true},
        Case{u"-mute=on", "mute=0", {"2:Argument mute invalid value: on"}, true},
        Case{u"plain", "", {"4:Too many arguments: plain"}, false},
        // A response file that cannot be opened: reported, the parse fails.
        Case{u"-fps 1 @args.txt -fps 2", "fps=1", {"1:Invalid file: args.txt"}, false}));

// ID_COUNT is the id of an ordinary integer argument with the value 3, not the number of ids.
// These values repeat those of the first table, which is harmless because ids are looked up within
// one parser.
enum : uint32_t { ID_OUT = 1, ID_IN, ID_COUNT, ID_FLAG };

// The optional argument comes first in the table but after the required ones on the line.
const CmdArgDef POSITIONAL[] = {
    {CMD_ARG_OPTIONAL | CMD_TYPE_TEXT, nullptr, ID_OUT},
    {CMD_ARG_REQUIRED | CMD_TYPE_TEXT, nullptr, ID_IN},
    {CMD_ARG_REQUIRED | CMD_TYPE_INT, nullptr, ID_COUNT},
    {CMD_TYPE_FLAG, u"v", ID_FLAG},
};

struct PositionalCase {
    const char16_t* line;
    bool withExtra;
    // Has an effect only when withExtra is true, since otherwise no procedure is passed that could
    // return it.
    bool extraResult;
    const char* values;
    std::vector<std::string> extra;
    std::vector<std::string> errors;
    bool result;
};

class CmdPositional : public ::testing::TestWithParam<PositionalCase> {};

TEST_P(CmdPositional, Parse) {
    const PositionalCase& c = GetParam();
    HCmdParser parser = CmdParserCreate(POSITIONAL, std::size(POSITIONAL));
    Recorder rec;
    // Must be set before the parse, because RecordExtra reads it while the parse is running.
    rec.extraResult = c.extraResult;
    EXPECT_EQ(CmdParse(parser, c.withExtra ? RecordExtra : nullptr, RecordError, c.line, &rec),
              c.result);
    EXPECT_EQ(Dump(parser, POSITIONAL, std::size(POSITIONAL)), c.values);
    EXPECT_THAT(rec.extra, ElementsAreArray(c.extra));
    EXPECT_THAT(rec.errors, ElementsAreArray(c.errors));
    HandleClose(parser);
}

// In "in 3 out" the required ids 2 and 3 are filled first and the optional id 1 gets what is left.
// In "in 3 out a -v" the procedure sees "a" and returns false, which becomes error 4 and stops the
// parse before -v. With "-x 3" the unknown option is reported, but the token then fills id 2, so
// the parse still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CmdPositional,
    ::testing::Values(
        PositionalCase{u"in 3 out", false, true, "#1='out' #2='in' #3=3", {}, {}, true},
        PositionalCase{u"in -v 3", false, true, "#2='in' #3=3 v=1", {}, {}, true},
        PositionalCase{u"in", false, true, "#2='in'", {}, {"3:Too few arguments"}, false},
        PositionalCase{u"in 3 out more",
                       false,
                       true,
                       "#1='out' #2='in' #3=3",
                       {},
                       {"4:Too many arguments: more"},
                       false},
        PositionalCase{u"in 3 out a b", true, true, "#1='out' #2='in' #3=3", {"a", "b"}, {}, true},
        PositionalCase{u"in 3 out a -v",
                       true,
                       false,
                       "#1='out' #2='in' #3=3",
                       {"a"},
                       {"4:Too many arguments: a"},
                       false},
        // An unknown option goes on as a positional token.
        PositionalCase{u"-x 3", false, true, "#2='-x' #3=3", {}, {"0:Invalid argument: x"}, true},
        PositionalCase{u"in", true, true, "#2='in'", {}, {"3:Too few arguments"}, false},
        // A positional argument has no name to show.
        PositionalCase{u"in 3x",
                       false,
                       true,
                       "#2='in' #3=3",
                       {},
                       {"2:Argument (null) invalid value: 3x"},
                       true}));

// Of equally long names the later wins, unless the earlier already took the whole piece.
TEST(Cmd, EquallyLongNames) {
    // The first two names differ only in case and so match the same input. With "-level5" both
    // match five characters and leave "5", so the later one wins. With "-level 4" the first
    // already uses up the whole token and keeps it. The shorter "lev" loses both times.
    const CmdArgDef defs[] = {
        {CMD_TYPE_INT, u"level", 1},
        {CMD_TYPE_INT, u"LEVEL", 2},
        {CMD_TYPE_INT, u"lev", 3},
    };
    HCmdParser parser = CmdParserCreate(defs, std::size(defs));
    EXPECT_TRUE(CmdParse(parser, nullptr, nullptr, u"-level5", nullptr));
    EXPECT_EQ(Dump(parser, defs, std::size(defs)), "LEVEL=5");
    HandleClose(parser);
    // A new parser is needed here: the old one still holds LEVEL=5, and Dump would print both
    // arguments.
    parser = CmdParserCreate(defs, std::size(defs));
    EXPECT_TRUE(CmdParse(parser, nullptr, nullptr, u"-level 4", nullptr));
    EXPECT_EQ(Dump(parser, defs, std::size(defs)), "level=4");
    HandleClose(parser);
}

TEST(Cmd, InitialValuesAndAnotherParseOverwrites) {
    HCmdParser parser = CmdParserCreate(OPTIONS, std::size(OPTIONS));
    EXPECT_EQ(CmdGetValue(parser, ID_VSYNC).u, 1u);
    EXPECT_EQ(CmdGetValue(parser, ID_MUTE).u, 0u);
    EXPECT_EQ(CmdGetValue(parser, ID_FPS).i, 0);
    EXPECT_EQ(CmdGetValue(parser, ID_SCALE).f, 0.0f);
    // Narrow turns null into an empty string, so this accepts either as the initial text.
    EXPECT_EQ(Narrow(CmdGetValue(parser, ID_NAME).text), "");

    ASSERT_TRUE(CmdParse(parser, nullptr, nullptr, u"-name first -fps 3", nullptr));
    // This line does not mention fps, so the 3 checked below shows that a new parse overwrites
    // only what it names and resets nothing.
    ASSERT_TRUE(CmdParse(parser, nullptr, nullptr, u"-name second", nullptr));
    EXPECT_EQ(Narrow(CmdGetValue(parser, ID_NAME).text), "second");
    EXPECT_EQ(CmdGetValue(parser, ID_FPS).i, 3);
    HandleClose(parser);
}

TEST(Cmd, NamesAreCopied) {
    char16_t name[] = u"fps";
    const CmdArgDef defs[] = {{CMD_TYPE_INT, name, 1}};
    HCmdParser parser = CmdParserCreate(defs, 1);
    // Changed after creation but before the parse: a parser that kept the caller's pointer would
    // now know the option as "xps" and reject "-fps".
    name[0] = u'x';
    EXPECT_TRUE(CmdParse(parser, nullptr, nullptr, u"-fps 9", nullptr));
    EXPECT_EQ(CmdGetValue(parser, 1).i, 9);
    HandleClose(parser);
}

// Without an error procedure each parse error is still logged at LOG_ERROR with its
// text, and the parse ends as it would with one.
TEST(Cmd, WithoutErrorProcedureAnUnknownOptionEndsTheParse) {
    HCmdParser parser = CmdParserCreate(OPTIONS, std::size(OPTIONS));
    CLogCapture log;
    EXPECT_FALSE(CmdParse(parser, nullptr, nullptr, u"-mute -bogus -fps 60", nullptr));
    // The missing fps shows that nothing after -bogus was read, while mute, set before it, is
    // kept.
    EXPECT_EQ(Dump(parser, OPTIONS, std::size(OPTIONS)), "mute=1");
    EXPECT_EQ(log.Take(), "Error: Invalid argument: bogus\nError: Too many arguments: -bogus\n");
    EXPECT_TRUE(CmdParse(parser, nullptr, nullptr, u"-fps 6x", nullptr));
    EXPECT_EQ(CmdGetValue(parser, ID_FPS).i, 6);
    // Only the newer message is expected, so the earlier Take must have emptied the capture.
    EXPECT_EQ(log.Take(), "Error: Argument fps invalid value: 6x\n");
    HandleClose(parser);
}

TEST(Cmd, LongTokens) {
    HCmdParser parser = CmdParserCreate(OPTIONS, std::size(OPTIONS));
    std::u16string value(10000, u'v');
    std::u16string line(u"-name ");
    line.append(value).append(u" -fps=").append(value);
    Recorder rec;
    // Returns true in spite of the bad fps value, because a conversion error does not fail the
    // parse.
    EXPECT_TRUE(CmdParse(parser, nullptr, RecordError, line.c_str(), &rec));
    EXPECT_EQ(CmdGetValue(parser, ID_NAME).text, value);
    ASSERT_EQ(rec.errors.size(), 1u);
    // The message must carry the value uncut: 30 characters of code and fixed text plus 10000, so
    // 10030 in all.
    EXPECT_EQ(rec.errors[0].size(), std::string("2:Argument fps invalid value: ").size() + 10000);
    HandleClose(parser);
}

#ifdef _WIN32
// The process's own line is read without the program path: what is left are the test
// program's own options, unknown here and passed on as extra arguments.
TEST(Cmd, OwnCommandLineSkipsTheProgram) {
    const CmdArgDef defs[] = {{CMD_TYPE_FLAG, u"unused", 1}};
    HCmdParser parser = CmdParserCreate(defs, 1);
    Recorder rec;
    // A null line selects the process's own command line. The result is not checked, as it depends
    // on the options the test program was started with; with none, the loop below has nothing to
    // do.
    CmdParse(parser, RecordExtra, RecordError, nullptr, &rec);
    for (const std::string& token : rec.extra) {
        EXPECT_THAT(token, ::testing::Not(HasSubstr("base_tests")));
        EXPECT_EQ(token.substr(0, 2), "--");
    }
    HandleClose(parser);
}
#endif

// EXPECT_EXIT runs its statement in a child process, so the assertion ends only the child and the
// parser created here stays usable until it is closed.
TEST(CmdDeathTest, DefinitionAndLookupErrors) {
    const CmdArgDef namedPositional[] = {{CMD_ARG_REQUIRED, u"in", 1}};
    EXPECT_EXIT(CmdParserCreate(namedPositional, 1), ExitedWithCode(1),
                HasSubstr("Assertion: flagged || !def[loop].name"));
    const CmdArgDef badType[] = {{0x500, u"x", 1}};
    EXPECT_EXIT(CmdParserCreate(badType, 1), ExitedWithCode(1),
                HasSubstr("Assertion: No valid case for switch variable 'argType'"));
    HCmdParser parser = CmdParserCreate(OPTIONS, std::size(OPTIONS));
    // 499 lies in the gap between ID_NAME, which is 10, and ID_LOD, which is 500, so no definition
    // has it.
    EXPECT_EXIT(CmdGetValue(parser, 499), ExitedWithCode(1), HasSubstr("Assertion: arg"));
    EXPECT_EXIT(CmdParse(nullptr, nullptr, nullptr, u"", nullptr), ExitedWithCode(1),
                HasSubstr("Assertion: ptr"));
    HandleClose(parser);
}

} // namespace

// Response files are read through the file layer: Windows only.
#if defined(_WIN32)

#include "Base/Os/Win32/IoFileTestUtil.h"

namespace {

class CmdResponseFile : public ::testing::Test {
protected:
    // Writes the bytes and gives "@path".
    std::u16string File(const char16_t* name, const std::string& bytes) {
        // The path goes into the line without quotes, so a space in it would split it into two
        // tokens.
        std::u16string path = m_folder.Path(name);
        IoTestWriteFile(path, bytes);
        return u"@" + path;
    }
    // Uses a new parser for each call and replaces the caller's error list instead of adding to
    // it, so one vector can serve several calls in a test.
    std::string Parse(const std::u16string& line, std::vector<std::string>* errors, bool* ok) {
        HCmdParser parser = CmdParserCreate(OPTIONS, std::size(OPTIONS));
        Recorder rec;
        *ok = CmdParse(parser, nullptr, RecordError, line.c_str(), &rec);
        // Dump copies the text values into its own string, which is why the result can be returned
        // after the parser is closed.
        std::string values = Dump(parser, OPTIONS, std::size(OPTIONS));
        *errors = rec.errors;
        HandleClose(parser);
        return values;
    }

    CIoTestFolder m_folder{"cmd"};
};

TEST_F(CmdResponseFile, TokensOfTheFileJoinTheLine) {
    const char* text = "-fps 60 -mute -name \"two words\"";
    // The bytes FF FE are the little-endian byte order mark, so each character that follows is
    // written low byte first: 'f' becomes 66 00.
    std::string utf16 = "\xFF\xFE";
    for (const char* p = text; *p; ++p)
        utf16 += std::string(1, *p) + '\0';
    struct FileCase {
        const char* what;
        std::string bytes;
    } const cases[] = {
        {"ANSI, no mark", "-fps 60\r\n-name \"two words\"\r\n-mute"},
        {"UTF-16 with the mark", utf16},
        {"UTF-16 with an odd byte count", utf16 + "Z"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Options stand on both sides of the file to show that the line goes on after it. The odd
        // "Z" byte of the last case is half a UTF-16 unit and must change nothing.
        std::u16string line = u"-port 7 " + File(u"args.txt", c.bytes) + u" -scale 2";
        std::vector<std::string> errors;
        bool ok;
        EXPECT_EQ(Parse(line, &errors, &ok), "fps=60 mute=1 scale=2 port=7 name='two words'");
        EXPECT_TRUE(ok);
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(CmdResponseFile, AWaitingValueCarriesOutOfTheFile) {
    std::vector<std::string> errors;
    bool ok;
    // The file ends while fps still waits for its value, and the next token of the outer line, 42,
    // supplies it.
    EXPECT_EQ(Parse(File(u"wait.txt", "-fps") + u" 42", &errors, &ok), "fps=42");
    EXPECT_TRUE(ok);
}

TEST_F(CmdResponseFile, UnreadableAndSelfNamingFilesFailTheParse) {
    std::vector<std::string> errors;
    bool ok = true;
    std::u16string missing = m_folder.Path(u"missing.txt");
    EXPECT_EQ(Parse(u"-fps 1 @" + missing, &errors, &ok), "fps=1");
    EXPECT_FALSE(ok);
    ASSERT_EQ(errors.size(), 1u);
    // Only the start is compared because the rest is a path that differs between machines.
    EXPECT_THAT(errors[0], HasSubstr("1:Invalid file: "));

    std::u16string self = m_folder.Path(u"self.txt");
    // The file names itself. Reading it sets mute once, then the inner reference is reported as an
    // invalid file, which gives exactly one error and a failed parse.
    std::string selfLine = "-mute @";
    for (char16_t c : self)
        selfLine += char(c);
    IoTestWriteFile(self, selfLine);
    EXPECT_EQ(Parse(u"@" + self, &errors, &ok), "mute=1");
    EXPECT_FALSE(ok);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("1:Invalid file: "));

    // A name that reads as an archive file id is no response file.
    EXPECT_EQ(Parse(u"@\u0100\u0100", &errors, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(errors.size(), 1u);
}

} // namespace

#endif

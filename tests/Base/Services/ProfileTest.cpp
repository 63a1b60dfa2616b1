/*
 * Feeds ini-style text to a profile and checks what can be read back by section, key and value
 * index. The fixture owns one profile per test; its helpers widen plain literals for the parser
 * and narrow the results for comparison. Later tests cover merging of several texts, number
 * conversion with its log messages, and formatting that must survive another parse. On Windows a
 * last test does the same through real files, where writing finishes in the background and has to
 * be waited for.
 */
#include "Base/Services/Profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/LogCapture.h"

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Puts a byte order mark in front, because the parser rejects text without one. The cast through
// uint8_t keeps bytes above 0x7F from being sign-extended into wrong characters.
std::u16string IProfTestWide(const std::string& text) {
    std::u16string out(1, u'\uFEFF');
    for (char c : text)
        out += char16_t(uint8_t(c));
    return out;
}

// A null result means no value was stored, and becomes a visible marker so that it differs from an
// empty string. Characters outside ASCII turn into question marks.
std::string IProfTestNarrow(const char16_t* text) {
    if (!text)
        return "<default>";
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

class Profile : public testing::Test {
protected:
    void SetUp() override { m_profile = ProfileCreate(); }
    void TearDown() override { HandleClose(m_profile); }
    void Parse(const std::string& text) { ProfileParse(m_profile, IProfTestWide(text).c_str()); }
    // Passes null as the default, so an unset value comes out as "<default>".
    std::string Get(const char16_t* section, const char16_t* key, uint32_t index = 0) {
        return IProfTestNarrow(ProfileGetString(m_profile, section, key, nullptr, index));
    }
    // Reads eight indexes and trims unset ones from the end only, so a gap between two values
    // stays visible. A list longer than eight would be cut here.
    std::vector<std::string> Values(const char16_t* section, const char16_t* key) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < 8; ++i)
            out.push_back(Get(section, key, i));
        while (!out.empty() && out.back() == "<default>")
            out.pop_back();
        return out;
    }
    std::string Format() {
        TArray<char16_t> text;
        ProfileFormat(m_profile, &text);
        // The narrowing helper reads up to a zero, so one is added to the formatted text; the + 1
        // below skips the leading byte order mark.
        text.Add(u'\0');
        return IProfTestNarrow(text.Ptr() + 1);
    }

    HProfile m_profile = nullptr;
};

TEST_F(Profile, ValueListsQuotesAndComments) {
    Parse("a = 1 , 2 ,3\r\n"
          "b=1,,3\r\n"
          "c=1,\r\n"
          "q=\" x, y ;z \",\"two\r\nlines\"\r\n"
          "k=v ;note\r\n"
          "m=v;note\r\n"
          "bare\r\n"
          "[Sec One]\r\n"
          "s=1\r\n"
          "[Sec2] z=9\n"
          "last = end   ");
    EXPECT_EQ(Values(u"", u"a"), (std::vector<std::string>{"1", "2", "3"}));
    // An empty place between commas keeps its index but holds no value, so 3 stays at index 2.
    EXPECT_EQ(Values(u"", u"b"), (std::vector<std::string>{"1", "<default>", "3"}));
    EXPECT_EQ(Values(u"", u"c"), (std::vector<std::string>{"1"}));
    // Quotes protect spaces, commas and semicolons and let a value run over a line end, whose
    // carriage return is dropped. The key is found although its case differs.
    EXPECT_EQ(Values(u"", u"Q"), (std::vector<std::string>{" x, y ;z ", "two\nlines"}));
    EXPECT_EQ(Get(u"", u"k"), "v");
    // A semicolon starts a comment only after white space, so here it belongs to the value.
    EXPECT_EQ(Get(u"", u"m"), "v;note");
    EXPECT_EQ(Get(u"", u"bare"), "<default>");
    EXPECT_EQ(Get(u"sec one", u"s"), "1");
    // A key may follow the section header on the same line.
    EXPECT_EQ(Get(u"Sec2", u"z"), "9");
    EXPECT_EQ(Get(u"Sec2", u"last"), "end");

    // Names come in the order they were read and in their original case, including a key without a
    // value. The caller closes the enumeration handle.
    HProfKeyEnum keys = ProfileEnumKeys(m_profile, u"");
    std::vector<std::string> names;
    while (const char16_t* name = ProfileEnumKeyNext(keys))
        names.push_back(IProfTestNarrow(name));
    HandleClose(keys);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "q", "k", "m", "bare"}));
    HProfSectionEnum sections = ProfileEnumSections(m_profile);
    names.clear();
    while (const char16_t* name = ProfileEnumSectionNext(sections))
        names.push_back(IProfTestNarrow(name));
    HandleClose(sections);
    // Keys ahead of the first header live in a section with an empty name.
    EXPECT_EQ(names, (std::vector<std::string>{"", "Sec One", "Sec2"}));
}

TEST_F(Profile, LaterTextsReplaceValuesIndexByIndex) {
    Parse("a=1,2,3");
    Parse("A=x");
    // Only index 0 was given again, so 2 and 3 survive from the first text.
    EXPECT_EQ(Values(u"", u"a"), (std::vector<std::string>{"x", "2", "3"}));
    CLogCapture log;
    // Passed without the byte order mark: the text is refused with a message and the stored x must
    // stay.
    ProfileParse(m_profile, u"a=y");
    EXPECT_THAT(log.Take(), HasSubstr("Profile: Invalid unicode file"));
    EXPECT_EQ(Get(u"", u"a"), "x");
}

TEST_F(Profile, NumbersAndTheirTwoMessages) {
    Parse("[n]\nhex=0x10\nmixed=12abc\nspace=7 \t\nword=abc\nempty=,\nf=2.5\nu=4000000000");
    CLogCapture log;
    // The fourth argument is the default and the last the value index; a 0x prefix selects base
    // 16.
    EXPECT_EQ(ProfileGetInt(m_profile, u"n", u"hex", -1, 0), 16);
    EXPECT_EQ(ProfileGetInt(m_profile, u"n", u"space", -1, 0), 7);
    EXPECT_EQ(log.Take(), "");
    // The leading digits still count, so the result is 12 and not the default, but the rest is
    // reported.
    EXPECT_EQ(ProfileGetInt(m_profile, u"n", u"mixed", -1, 0), 12);
    EXPECT_THAT(log.Take(), HasSubstr("The profile string [n]:mixed:'12abc' contains trailing non-whitespace characters."));
    EXPECT_EQ(ProfileGetInt(m_profile, u"n", u"word", -1, 0), -1);
    EXPECT_THAT(log.Take(), HasSubstr("The profile string [n]:word:'abc' is not a valid integer."));
    EXPECT_EQ(ProfileGetInt(m_profile, u"n", u"empty", -1, 0), -1);
    EXPECT_THAT(log.Take(), HasSubstr("is not a valid integer."));
    EXPECT_EQ(ProfileGetInt(m_profile, u"n", u"missing", -1, 0), -1);
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so it needs the unsigned
    // getter.
    EXPECT_EQ(ProfileGetUnsigned(m_profile, u"n", u"u", 1, 0), 4000000000u);
    EXPECT_EQ(ProfileGetFloat(m_profile, u"n", u"f", 0.0f, 0), 2.5f);
    EXPECT_EQ(ProfileGetFloat(m_profile, u"n", u"word", 1.5f, 0), 1.5f);
    EXPECT_THAT(log.Take(), HasSubstr("is not a valid float."));
}

TEST_F(Profile, FormatQuotesWhatWouldNotReadBackAndRefusesWhatCannot) {
    ProfileSetString(m_profile, u"", u"top", u"1", 0);
    // Setting index 2 alone leaves 0 and 1 unset; they are written as empty places, gap=,,v, so
    // that v keeps its index.
    ProfileSetString(m_profile, u"S", u"gap", u"v", 2);
    ProfileSetUnsigned(m_profile, u"S", u"n", 42, 0);
    const char16_t* awkward[] = {u"a,b", u"x ;y", u"x;y", u" lead", u"trail\t", u"two\nlines", u""};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_TRUE(ProfileSetString(m_profile, u"Q", u"k", awkward[i], i));
    CLogCapture log;
    EXPECT_FALSE(ProfileSetString(m_profile, u"Q", u"bad", u"a\"b", 0));
    // Reading drops a carriage return inside quotes, so this value could not come back unchanged.
    EXPECT_FALSE(ProfileSetString(m_profile, u"Q", u"bad", u"a\rb", 0));
    EXPECT_THAT(log.Take(), HasSubstr("refused"));
    std::string text = Format();
    // Quotes appear only where needed: x;y goes out bare because no space precedes its semicolon.
    // The empty seventh value leaves just the trailing comma.
    EXPECT_EQ(text, "[]\r\ntop=1\r\n\r\n[S]\r\ngap=,,v\r\nn=42\r\n\r\n"
                    "[Q]\r\nk=\"a,b\",\"x ;y\",x;y,\" lead\",\"trail\t\",\"two\nlines\",\r\n\r\n");

    HProfile again = ProfileCreate();
    TArray<char16_t> wide;
    ProfileFormat(m_profile, &wide);
    ProfileParseChars(again, wide.Ptr(), wide.Count());
    // Stops before index 6: nothing follows the last comma, so that empty string reads back as
    // unset.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(IProfTestNarrow(ProfileGetString(again, u"Q", u"k", nullptr, i)),
                  IProfTestNarrow(awkward[i]));
    EXPECT_EQ(IProfTestNarrow(ProfileGetString(again, u"S", u"gap", nullptr, 2)), "v");
    HandleClose(again);
}

} // namespace

// Files come through the file handles: Windows only.
#if defined(_WIN32)

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"

namespace {

TEST_F(Profile, LoadQueuesFilesAndSaveWritesThem) {
    CIoTestFolder folder("profile");
    std::u16string first = folder.Path(u"one.ini");
    std::u16string second = folder.Path(u"two.ini");
    IoTestWriteFile(first, "[s]\r\na=1,2,3\r\n");                        // ANSI
    // UTF-16 little-endian with its byte order mark, 16 bytes, plus one stray byte that must not
    // spoil the value x.
    IoTestWriteFile(second, std::string("\xFF\xFE[\0s\0]\0\n\0a\0=\0x\0", 16) + "Z"); // odd length
    EXPECT_TRUE(ProfileLoad(m_profile, first.c_str()));
    EXPECT_TRUE(ProfileLoad(m_profile, second.c_str()));
    EXPECT_FALSE(ProfileLoad(m_profile, folder.Path(u"missing.ini").c_str()));
    // The second file replaced index 0 only, and the failed load of the missing file changed
    // nothing.
    EXPECT_EQ(Values(u"s", u"a"), (std::vector<std::string>{"x", "2", "3"}));

    std::u16string saved = folder.Path(u"saved.ini");
    ASSERT_TRUE(ProfileSave(m_profile, saved.c_str()));
    // Saving returns before the bytes are written, so the pending count must reach zero before the
    // file is read again.
    EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
    HProfile back = ProfileCreate();
    // The written file closes on the file's own thread after its last task.
    ASSERT_TRUE(IoTestWaitFor([&] { return ProfileLoad(back, saved.c_str()); }));
    EXPECT_EQ(IProfTestNarrow(ProfileGetString(back, u"S", u"A", nullptr, 1)), "2");
    HandleClose(back);
    EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
}

} // namespace

#endif

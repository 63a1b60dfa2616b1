/*
 * Checks the path functions on UTF-16 text: splitting into drive, directory, name and extension,
 * joining the parts again, finding or replacing single parts, and building a relative path. Most
 * tests walk a table of inputs and expected texts, and the split cases are also joined again to
 * show that both directions agree. A server and share prefix counts as the drive throughout, and
 * results use backslashes where a path is rebuilt. Guard characters behind the buffers reveal
 * writes past the stated capacity, and the closing death tests cover arguments that are refused by
 * assertion.
 */
#include "Base/Rtl/Path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using ::testing::HasSubstr;

// Narrows each UTF-16 unit to a char, which keeps ASCII intact. That is enough for the failure
// messages it feeds; it is no general conversion.
std::string INarrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// One path with the four parts it must split into. The parts keep their separators: the directory
// its slashes, the extension its dot. Joined in order they therefore give the path back.
struct SplitCase {
    const char16_t* path;
    const char16_t* drive;
    const char16_t* dir;
    const char16_t* fname;
    const char16_t* ext;
};

TEST(PathSplit, PartsOfEveryDriveForm) {
    // The last dot of the last component starts the extension, so file.tar.gz yields .gz, .profile
    // is all extension, and the dot in old.dir counts for nothing. A server without a share is
    // still a drive, whereas two bare slashes are a directory.
    const SplitCase cases[] = {
        {u"\\\\server\\share\\dir\\file.tar.gz", u"\\\\server\\share", u"\\dir\\", u"file.tar",
         u".gz"},
        {u"//server/share/a.b/c", u"//server/share", u"/a.b/", u"c", u""},
        {u"old.dir\\file", u"", u"old.dir\\", u"file", u""},
        {u"C:\\a/b\\c.txt", u"C:", u"\\a/b\\", u"c", u".txt"},
        {u"C:file.", u"C:", u"", u"file", u"."},
        {u"C:", u"C:", u"", u"", u""},
        {u"\\\\server", u"\\\\server", u"", u"", u""},
        {u"\\\\server\\", u"\\\\server", u"\\", u"", u""},
        {u"\\\\server\\share", u"\\\\server\\share", u"", u"", u""},
        {u"\\\\", u"", u"\\\\", u"", u""},
        {u".profile", u"", u"", u"", u".profile"},
        {u"", u"", u"", u"", u""},
    };
    for (const SplitCase& c : cases) {
        char16_t drive[MAX_PATH], dir[PATH_COMPONENT_CHARS], fname[PATH_COMPONENT_CHARS],
            ext[PATH_COMPONENT_CHARS];
        PathSplit(c.path, drive, dir, fname, ext);
        SCOPED_TRACE(INarrow(c.path));
        EXPECT_EQ(std::u16string(drive), c.drive);
        EXPECT_EQ(std::u16string(dir), c.dir);
        EXPECT_EQ(std::u16string(fname), c.fname);
        EXPECT_EQ(std::u16string(ext), c.ext);
        // Joining the parts again never asserts and gives the path back, slashes turned.
        char16_t joined[MAX_PATH];
        // The parts already carry their separators here, so PathMake must not add a second slash
        // or dot. For "C:file." the extension is a lone dot, and it has to come back as just one.
        PathMake(joined, MAX_PATH, drive, dir, fname, ext);
        std::u16string expected = c.path;
        for (char16_t& ch : expected)
            ch = ch == u'/' ? u'\\' : ch;
        EXPECT_EQ(std::u16string(joined), expected);
        // Null outputs are allowed.
        PathSplit(c.path, nullptr, nullptr, nullptr, nullptr);
    }
}

TEST(PathSplit, OverlongPathsAreCutToTheComponentBuffers) {
    for (size_t length : {259u, 260u, 261u, 600u}) {
        // The prefix takes 3 characters and "\n.ext" takes 6, so the filler brings the path to
        // exactly the wanted length. 259 to 261 lie around MAX_PATH, and 600 is far beyond it.
        std::u16string path = u"C:\\" + std::u16string(length - 3 - 6, u'd') + u"\\n.ext";
        ASSERT_EQ(path.size(), length);
        // Guard characters past each buffer catch any overrun.
        char16_t drive[MAX_PATH + 1], dir[PATH_COMPONENT_CHARS + 1],
            fname[PATH_COMPONENT_CHARS + 1], ext[PATH_COMPONENT_CHARS + 1];
        drive[MAX_PATH] = dir[PATH_COMPONENT_CHARS] = fname[PATH_COMPONENT_CHARS] =
            ext[PATH_COMPONENT_CHARS] = u'#';
        PathSplit(path.c_str(), drive, dir, fname, ext);
        EXPECT_EQ(std::u16string(drive), u"C:");
        // The directory is the path without "C:" and "n.ext", hence length - 7. For 261 that is
        // 254 and still fits; for 600 it is 593 and is cut to 255 plus the terminator.
        EXPECT_EQ(std::u16string(dir).size(), std::min<size_t>(length - 7, 255)) << length;
        EXPECT_EQ(std::u16string(fname), u"n");
        EXPECT_EQ(std::u16string(ext), u".ext");
        EXPECT_EQ(dir[PATH_COMPONENT_CHARS], u'#');
        EXPECT_EQ(drive[MAX_PATH], u'#');

        char16_t out[MAX_PATH + 1];
        out[MAX_PATH] = u'#';
        PathRemoveExtension(out, path.c_str(), MAX_PATH);
        EXPECT_EQ(out[MAX_PATH], u'#');
        EXPECT_LE(std::u16string(out).size(), 259u);
        // Both finders return a pointer into the caller's text rather than a copy, so even the
        // 600-character path is not cut: ".ext" starts 4 from the end and "n.ext" 5.
        EXPECT_EQ(PathFindExtension(path.c_str()), path.c_str() + length - 4);
        EXPECT_EQ(PathFindFileName(path.c_str()), path.c_str() + length - 5);
    }
}

TEST(PathMake, JoinsAndCuts) {
    char16_t path[MAX_PATH];
    // The directory lacks its closing slash and the extension its dot; both are supplied. The next
    // call brings them along and must give the same text.
    PathMake(path, MAX_PATH, u"C:", u"\\a/b", u"c", u"txt");
    EXPECT_EQ(std::u16string(path), u"C:\\a\\b\\c.txt");
    PathMake(path, MAX_PATH, u"C:", u"\\a\\b\\", u"c", u".txt");
    EXPECT_EQ(std::u16string(path), u"C:\\a\\b\\c.txt");
    // No slash is put between drive and directory, because that would turn a path relative to the
    // drive's current folder into one from its root.
    PathMake(path, MAX_PATH, u"C:", u"a\\b", u"c", u"txt");
    EXPECT_EQ(std::u16string(path), u"C:a\\b\\c.txt");
    // A name's leading slash after the directory's is dropped; a bare slash adds nothing.
    PathMake(path, MAX_PATH, nullptr, u"x/", u"/y/z", nullptr);
    EXPECT_EQ(std::u16string(path), u"x\\y\\z");
    PathMake(path, MAX_PATH, nullptr, u"x", u"\\", u"");
    EXPECT_EQ(std::u16string(path), u"x\\");
    PathMake(path, MAX_PATH, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::u16string(path), u"");

    char16_t small[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
    // A capacity of 5 leaves room for 4 characters and the terminator, so the full C:\abc\d.e is
    // cut to C:\a without an error.
    PathMake(small, 5, u"C:", u"\\abc", u"d", u"e");
    EXPECT_EQ(std::u16string(small), u"C:\\a");
    EXPECT_EQ(small[5], u'#');
    small[0] = u'#';
    // With a capacity of 0 there is no room even for a terminator, so nothing may be written.
    PathMake(small, 0, u"C:", nullptr, nullptr, nullptr);
    EXPECT_EQ(small[0], u'#');
}

TEST(PathMake, NameSlashIsDroppedOnlyAfterASlash) {
    // Dropping a rooted name's slash after a bare drive would name another file:
    // "C:x" is relative to drive C's current folder, "\\srv\sharex" another share.
    struct Case {
        const char16_t *drive, *dir, *fname, *expected;
    } cases[] = {
        {u"C:", nullptr, u"\\x", u"C:\\x"},
        {u"C:", u"", u"/x", u"C:\\x"},
        {u"\\\\srv\\share", nullptr, u"\\x", u"\\\\srv\\share\\x"},
        {nullptr, nullptr, u"\\x", u"\\x"},
        {u"C:", nullptr, u"\\", u"C:\\"},
        {u"C:", u"\\", u"\\x", u"C:\\x"},
        {u"C:", u"a", u"\\", u"C:a\\"},
        {nullptr, u"a/", u"//x", u"a\\\\x"}, // one slash is dropped, not every one
    };
    for (const Case& c : cases) {
        char16_t path[MAX_PATH];
        PathMake(path, MAX_PATH, c.drive, c.dir, c.fname, nullptr);
        EXPECT_EQ(std::u16string(path), c.expected)
            << INarrow(c.drive ? c.drive : u"") << " + " << INarrow(c.fname);
    }
    char16_t path[MAX_PATH];
    // An empty directory is not a slash, so the name keeps its own and stays rooted.
    PathCombine(path, u"", u"\\x", MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"\\x");
}

TEST(PathFind, FileNameExtensionAndRelative) {
    EXPECT_EQ(std::u16string(PathFindFileName(u"C:file")), u"file");
    EXPECT_EQ(std::u16string(PathFindFileName(u"a/b\\c.d")), u"c.d");
    // The share belongs to the drive, so it is not taken for a file name and the result is an
    // empty string, not null.
    EXPECT_EQ(std::u16string(PathFindFileName(u"\\\\server\\share")), u"");
    EXPECT_EQ(std::u16string(PathFindFileName(u"\\\\server")), u"");
    EXPECT_EQ(std::u16string(PathFindFileName(u"\\\\server\\share\\f")), u"f");
    EXPECT_EQ(std::u16string(PathFindExtension(u"old.dir\\file")), u"");
    EXPECT_EQ(std::u16string(PathFindExtension(u"a\\file.tar.gz")), u".gz");

    EXPECT_TRUE(PathIsRelative(u""));
    EXPECT_TRUE(PathIsRelative(u"a\\b"));
    EXPECT_TRUE(PathIsRelative(u"x"));
    EXPECT_FALSE(PathIsRelative(u"\\x"));
    EXPECT_FALSE(PathIsRelative(u"/x"));
    // A drive prefix alone makes the answer false, even though C:x still depends on the drive's
    // current folder.
    EXPECT_FALSE(PathIsRelative(u"C:x"));
    EXPECT_FALSE(PathIsRelative(u"C:"));
}

TEST(PathTexts, ExtensionsNamesAndAliasing) {
    char16_t path[MAX_PATH];
    PathAddExtension(path, u"dir.x\\Kv", u".log", MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"dir.x\\Kv.log");
    // An extension that is already there wins: PathAddExtension leaves .txt alone, while
    // PathRenameExtension below replaces it and supplies the missing dot.
    PathAddExtension(path, u"dir\\Kv.txt", u"log", MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"dir\\Kv.txt");
    PathRenameExtension(path, u"C:/dir/Kv.txt", u"log", MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"C:\\dir\\Kv.log");

    // The destination may be the source.
    std::u16string source = u"C:\\a\\b.c.d";
    std::copy(source.begin(), source.end() + 1, path);
    PathRemoveExtension(path, path, MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"C:\\a\\b.c");
    // Works on the result of the step before, C:\a\b.c, and moves the name to the front of the
    // very buffer it is read from.
    PathGetFileName(path, path, MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"b.c");
    std::copy(source.begin(), source.end() + 1, path);
    // The directory keeps its closing slash, so the result can be told from a file named a.
    PathRemoveFileName(path, path, MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"C:\\a\\");
    PathCombine(path, path, u"x\\y.z", MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"C:\\a\\x\\y.z");
    char16_t name[MAX_PATH] = u"n";
    // Here the second part is the destination. It has to be read before "d\" is written over it,
    // or the n would be lost.
    PathCombine(name, u"d", name, MAX_PATH);
    EXPECT_EQ(std::u16string(name), u"d\\n");
    PathRemoveFileName(path, u"\\\\server\\share", MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"\\\\server\\share");
}

// One call and its outcome. When result is false, expected is empty, since a refusal also clears
// the destination.
struct RelativeCase {
    uint32_t fromFlags;
    const char16_t* from;
    const char16_t* to;
    bool result;
    const char16_t* expected;
};

TEST(PathRelativePathTo, Cases) {
    const RelativeCase cases[] = {
        {0, u"C:\\a\\b\\f.txt", u"C:\\a\\c\\g.txt", true, u"..\\c\\g.txt"},
        {PATH_FLAG_DIR, u"C:\\a\\", u"C:\\a\\c\\g.txt", true, u".\\c\\g.txt"},
        {PATH_FLAG_DIR, u"C:\\a", u"C:\\a\\c\\g.txt", true, u"..\\a\\c\\g.txt"},
        {0, u"C:\\a\\b\\c\\f", u"C:\\x", true, u"..\\..\\..\\x"},
        {0, u"c:\\A\\b\\f", u"C:\\a\\B\\g", true, u".\\g"},
        // Names differing only in their first letter are different components.
        {0, u"C:\\ab\\f", u"C:\\xb\\g", true, u"..\\xb\\g"},
        {PATH_FLAG_DIR, u"C:\\a\\", u"C:\\a\\", true, u"."},
        {PATH_FLAG_DIR, u"C:", u"C:", true, u"."},
        {0, u"\\\\server\\share\\a\\f", u"\\\\server\\share\\b\\g", true, u"..\\b\\g"},
        {0, u"C:\\a\\f", u"D:\\a\\g", false, u""},
        {0, u"", u"C:\\a", false, u""},
        {0, u"\\\\server", u"\\\\server", true, u"."},
    };
    for (const RelativeCase& c : cases) {
        SCOPED_TRACE(INarrow(c.from) + " -> " + INarrow(c.to));
        // Filled beforehand so that a refusal which leaves the buffer alone cannot pass for an
        // empty result.
        char16_t dst[MAX_PATH] = u"junk";
        EXPECT_EQ(PathRelativePathTo(dst, c.fromFlags, c.from, 0, c.to, MAX_PATH), c.result);
        EXPECT_EQ(std::u16string(dst), c.expected);
    }
}

TEST(PathRelativePathTo, ResultThatDoesNotFitIsRefused) {
    char16_t dst[11] = {};
    dst[10] = u'#';
    EXPECT_TRUE(PathRelativePathTo(dst, 0, u"C:\\a\\b\\f", 0, u"C:\\a\\c\\g", 10));
    EXPECT_EQ(std::u16string(dst), u"..\\c\\g");
    // "..\ccccc\g" has 10 characters and needs 11 with its terminator, one more than the capacity.
    // Unlike PathMake, this function refuses instead of cutting, as a shortened relative path
    // would name another file.
    EXPECT_FALSE(PathRelativePathTo(dst, 0, u"C:\\a\\b\\f", 0, u"C:\\a\\ccccc\\g", 10));
    EXPECT_EQ(std::u16string(dst), u"");
    EXPECT_EQ(dst[10], u'#');

    // Over-long inputs (beyond MAX_PATH) stay inside every buffer.
    std::u16string longFrom = u"C:\\" + std::u16string(300, u'a') + u"\\f";
    std::u16string longTo = u"C:\\" + std::u16string(300, u'a') + u"\\g";
    char16_t big[1024];
    // Both paths are 305 characters long and share their 300-character folder, so only the file
    // name is left after ".\".
    EXPECT_TRUE(PathRelativePathTo(big, 0, longFrom.c_str(), 0, longTo.c_str(), 1024));
    EXPECT_EQ(std::u16string(big), u".\\g");
}

TEST(PathDeathTest, Assertions) {
    char16_t path[MAX_PATH];
    // A drive must come without a closing slash: "C:" is accepted, "C:\" is not, because the root
    // slash belongs to the directory part.
    EXPECT_EXIT(PathMake(path, MAX_PATH, u"C:\\", nullptr, nullptr, nullptr),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: !IsSlash(path[-1])"));
    // The directory output may not be the input buffer, since writing one would overwrite the
    // other while it is still being split.
    EXPECT_EXIT(PathSplit(path, nullptr, path, nullptr, nullptr), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: path != dir"));
    // The new extension may not lie at the start of the destination, where the rebuilt path is
    // written.
    EXPECT_EXIT(PathRenameExtension(path, u"a", path, MAX_PATH), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: dst != ext"));
}

} // namespace

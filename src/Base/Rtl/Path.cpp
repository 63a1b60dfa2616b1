/*
 * Takes 16-bit path texts apart and joins them again in caller buffers. PathSplit finds where
 * drive, directory, name and extension meet, and PathMake writes such parts back through
 * CPathWriter, which bounds the output. The functions that edit an extension or file name run
 * these two in sequence over a PathParts on the stack, so the source is fully copied before the
 * destination is written. PathRelativePathTo instead measures the shared leading components and
 * builds its answer with CPathAppender, which records whether a piece did not fit.
 */
#include "Base/Rtl/Path.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// Length of the drive at the start of the path: "X:", or a UNC prefix. A prefix
// never ends with a slash, so joining the parts again never asserts: "\\server\"
// has the drive "\\server", and two slashes with no server name are no drive.
uint32_t IPathDriveLength(const char16_t* path) {
    // For "\\srv\pub\a.txt" the scan stops at 5 after the server and at 9 after the share, so the
    // directory starts with the slash at 9.
    if (PathIsSlash(path[0]) && PathIsSlash(path[1])) {
        uint32_t i = 2;
        while (path[i] && !PathIsSlash(path[i]))
            ++i;
        if (i == 2)
            return 0;
        if (PathIsSlash(path[i]) && path[i + 1] && !PathIsSlash(path[i + 1])) {
            ++i;
            while (path[i] && !PathIsSlash(path[i]))
                ++i;
        }
        return i;
    }
    // Any first character before the colon counts, not just a letter. Testing path[0] first keeps
    // an empty text from being read past its terminator.
    if (path[0] && path[1] == u':')
        return 2;
    return 0;
}

// Copies `count` characters, cut to the buffer, and terminates.
void IPathCopyPart(char16_t* dst, const char16_t* src, uint32_t count, uint32_t chars) {
    if (!dst)
        return;
    // Needs chars of at least 1, since chars - 1 would wrap at 0; one place stays free for the
    // terminator.
    if (count > chars - 1)
        count = chars - 1;
    MemCopy(dst, src, count * sizeof(char16_t));
    dst[count] = 0;
}

// Writes characters up to the room, turning '/' into '\'.
class CPathWriter {
public:
    CPathWriter(char16_t* dst, uint32_t chars) : m_dst(dst), m_room(chars - 1) {}
    void Put(char16_t ch) {
        // Recorded even when the room is used up, so PathMake decides about slashes from the full
        // parts, not from the cut output.
        m_last = ch;
        if (m_pos < m_room)
            m_dst[m_pos++] = ch == u'/' ? u'\\' : ch;
    }
    void Put(const char16_t* text) {
        while (*text)
            Put(*text++);
    }
    // The last character given, written or not.
    char16_t Last() const { return m_last; }
    void Finish() { m_dst[m_pos] = 0; }

private:
    char16_t* m_dst;
    // Leaves out the terminator's place. m_pos never passes it, so Finish stays inside the buffer.
    uint32_t m_room;
    uint32_t m_pos = 0;
    char16_t m_last = 0;
};

// Characters of the component at `text`: up to and including the next slash, or
// to the end.
uint32_t IPathComponentLength(const char16_t* text) {
    uint32_t i = 0;
    while (text[i] && !PathIsSlash(text[i]))
        ++i;
    return text[i] ? i + 1 : i;
}

// Length of the leading components the two paths share.
uint32_t IPathCommonPrefix(const char16_t* src1, const char16_t* src2) {
    ASSERT(src1);
    ASSERT(src2);
    uint32_t prefix = 0;
    while (src1[prefix] && src2[prefix]) {
        uint32_t length = IPathComponentLength(src1 + prefix);
        // The lengths include the trailing slash, so "a" (1) and "a\" (2) do not match. "C:\a\b"
        // and "C:\a\c" share 3 + 2 = 5 characters.
        if (length != IPathComponentLength(src2 + prefix) ||
            StrCmpI(src1 + prefix, src2 + prefix, length))
            break;
        prefix += length;
    }
    return prefix;
}

// Appends within the destination and remembers whether anything was cut.
class CPathAppender {
public:
    CPathAppender(char16_t* dst, uint32_t chars) : m_dst(dst), m_chars(chars) { m_dst[0] = 0; }
    void Put(const char16_t* text, uint32_t count) {
        // A piece goes in whole or not at all. Equality is refused too, because the terminator
        // needs a place: with 4 characters free, 3 fit. This keeps m_pos below m_chars, so the
        // subtraction cannot wrap.
        if (count >= m_chars - m_pos) {
            m_overflow = true;
            return;
        }
        MemCopy(m_dst + m_pos, text, count * sizeof(char16_t));
        m_pos += count;
        m_dst[m_pos] = 0;
    }
    void Put(const char16_t* text) { Put(text, StrLen(text)); }
    bool Overflow() const { return m_overflow; }

private:
    char16_t* m_dst;
    uint32_t m_chars;
    uint32_t m_pos = 0;
    bool m_overflow = false;
};

// The sizes must match what PathSplit assumes for its out buffers, as it is passed no lengths.
struct PathParts {
    char16_t drive[MAX_PATH];
    char16_t dir[PATH_COMPONENT_CHARS];
    char16_t fname[PATH_COMPONENT_CHARS];
    char16_t ext[PATH_COMPONENT_CHARS];
};

void IPathSplitAll(const char16_t* src, PathParts* parts) {
    PathSplit(src, parts->drive, parts->dir, parts->fname, parts->ext);
}

} // namespace

void PathMake(char16_t* path, uint32_t chars, const char16_t* drive, const char16_t* dir,
              const char16_t* fname, const char16_t* ext) {
    ASSERT(path);
    // The parts are read while the path is being written, so a shared buffer would overwrite text
    // not yet read. Null parts pass these checks.
    ASSERT(path != drive);
    ASSERT(path != dir);
    ASSERT(path != fname);
    ASSERT(path != ext);
    if (!chars)
        return;
    CPathWriter out(path, chars);
    if (drive && *drive) {
        out.Put(drive);
        ASSERT_MSG(!PathIsSlash(out.Last()), "!IsSlash(path[-1])");
    }
    if (dir && *dir) {
        out.Put(dir);
        // Keeps the directory and the name apart: "a" and "f" give "a\f". An empty directory adds
        // no slash, so the result stays relative.
        if (!PathIsSlash(out.Last()))
            out.Put(u'\\');
    }
    if (fname && *fname) {
        // Only right after a slash: a name "\x" alone keeps its root.
        if (PathIsSlash(*fname) && PathIsSlash(out.Last()))
            ++fname;
        out.Put(fname);
    }
    if (ext && *ext) {
        if (*ext != u'.')
            out.Put(u'.');
        out.Put(ext);
    }
    out.Finish();
}

void PathSplit(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname,
               char16_t* ext) {
    ASSERT(path);
    ASSERT(path != drive);
    ASSERT(path != dir);
    ASSERT(path != fname);
    ASSERT(path != ext);
    uint32_t length = StrLen(path);
    uint32_t driveEnd = IPathDriveLength(path);
    uint32_t nameStart = driveEnd;
    // Starting after the drive keeps the slashes of a UNC prefix out of the directory. With no
    // later slash the directory is empty and the name starts at driveEnd.
    for (uint32_t i = driveEnd; i < length; ++i) {
        if (PathIsSlash(path[i]))
            nameStart = i + 1;
    }
    uint32_t dot = length;
    // Stopping at nameStart keeps a dot in a folder name from counting. In "C:\d.x\f.tar.gz" the
    // name starts at 7 and the last dot is at 12, giving "f.tar" and ".gz".
    for (uint32_t i = length; i > nameStart; --i) {
        if (path[i - 1] == u'.') {
            dot = i - 1;
            break;
        }
    }
    // The four ranges adjoin and cover the whole path, so the parts lose nothing unless one is cut
    // to its buffer.
    IPathCopyPart(drive, path, driveEnd, MAX_PATH);
    IPathCopyPart(dir, path + driveEnd, nameStart - driveEnd, PATH_COMPONENT_CHARS);
    IPathCopyPart(fname, path + nameStart, dot - nameStart, PATH_COMPONENT_CHARS);
    IPathCopyPart(ext, path + dot, length - dot, PATH_COMPONENT_CHARS);
}

const char16_t* PathFindFileName(const char16_t* path) {
    ASSERT(path);
    const char16_t* name = path + IPathDriveLength(path);
    for (const char16_t* p = name; *p; ++p) {
        // A colon ends a prefix here but not in PathSplit: "ab:c" gives "c", where PathSplit keeps
        // "ab:c" as the name.
        if (PathIsSlash(*p) || *p == u':')
            name = p + 1;
    }
    return name;
}

const char16_t* PathFindExtension(const char16_t* path) {
    ASSERT(path);
    const char16_t* name = PathFindFileName(path);
    const char16_t* dot = StrChrR(name, u'.');
    // Pointing at the terminator instead of null lets callers test for an empty text directly.
    return dot ? dot : name + StrLen(name);
}

bool PathIsRelative(const char16_t* src) {
    ASSERT(src);
    if (!src[0])
        return true;
    // "C:x" is not relative either, though no slash follows the colon. The empty check above makes
    // reading src[1] valid.
    return !PathIsSlash(src[0]) && src[1] != u':';
}

bool PathRelativePathTo(char16_t* dst, uint32_t fromFlags, const char16_t* from, uint32_t toFlags,
                        const char16_t* to, uint32_t dstChars) {
    ASSERT(dst);
    ASSERT(from);
    ASSERT(to);
    ASSERT(dstChars);
    dst[0] = 0;
    uint32_t prefixLength = IPathCommonPrefix(from, to);
    if (!prefixLength)
        return false;
    // "C:" alone stands for the drive's root folder.
    if (prefixLength == 2 && from[1] == u':')
        prefixLength = 3;

    char16_t folder[MAX_PATH];
    if (fromFlags & PATH_FLAG_DIR)
        StrCopy(folder, from, MAX_PATH);
    else
        PathRemoveFileName(folder, from, MAX_PATH);

    CPathAppender out(dst, dstChars);
    uint32_t folderLength = StrLen(folder);
    // The folder can be shorter than the prefix: two equal paths "C:\a\f.txt" share 10 characters,
    // but the folder "C:\a\" has 5. The clamp then leaves rest on the terminator.
    const char16_t* rest = folder + (prefixLength < folderLength ? prefixLength : folderLength);
    if (PathIsSlash(*rest))
        ++rest;
    if (!*rest)
        out.Put(u".");
    while (*rest) {
        // Stepping before the test leaves the last ".." without a slash, because the text taken
        // from `to` brings its own. From "C:\a\b\f.txt" to "C:\a\c\g.txt" the prefix is 5, "b\"
        // becomes ".." and "\c\g.txt" follows.
        rest += IPathComponentLength(rest);
        out.Put(*rest ? u"..\\" : u"..");
    }

    uint32_t toLength = StrLen(to);
    if (toLength > prefixLength) {
        // When `to` goes on after the prefix, the last shared component ended in a slash, so
        // stepping back one character finds it.
        uint32_t start = PathIsSlash(to[prefixLength]) ? prefixLength : prefixLength - 1;
        ASSERT_MSG(PathIsSlash(to[start]), "IsSlash(to[prefixLength])");
        out.Put(to + start);
    }
    // A cut relative path names some other file: refuse rather than return it.
    if (out.Overflow()) {
        dst[0] = 0;
        return false;
    }
    return true;
}

void PathCombine(char16_t* dst, const char16_t* dir, const char16_t* name, uint32_t dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    // Either input may be the destination.
    char16_t dirCopy[MAX_PATH];
    char16_t nameCopy[MAX_PATH];
    // A null input becomes an empty text, which PathMake skips. The name is joined as it stands,
    // with no ".." resolved.
    StrCopy(dirCopy, dir ? dir : u"", MAX_PATH);
    StrCopy(nameCopy, name ? name : u"", MAX_PATH);
    PathMake(dst, dstChars, nullptr, dirCopy, nameCopy, nullptr);
}

void PathAddExtension(char16_t* dst, const char16_t* src, const char16_t* ext, uint32_t dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    ASSERT(dst != ext);
    PathParts parts;
    IPathSplitAll(src, &parts);
    // A lone trailing dot counts as an extension, so "a." stays "a." and `ext` is not used.
    PathMake(dst, dstChars, parts.drive, parts.dir, parts.fname, parts.ext[0] ? parts.ext : ext);
}

void PathRenameExtension(char16_t* dst, const char16_t* src, const char16_t* ext,
                         uint32_t dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    ASSERT(dst != ext);
    PathParts parts;
    IPathSplitAll(src, &parts);
    // Just the last extension is replaced: "f.tar.gz" with "zip" gives "f.tar.zip". A null or
    // empty `ext` removes it.
    PathMake(dst, dstChars, parts.drive, parts.dir, parts.fname, ext);
}

void PathRemoveExtension(char16_t* dst, const char16_t* src, uint32_t dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    PathParts parts;
    IPathSplitAll(src, &parts);
    PathMake(dst, dstChars, parts.drive, parts.dir, parts.fname, nullptr);
}

void PathRemoveFileName(char16_t* dst, const char16_t* src, uint32_t dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    PathParts parts;
    IPathSplitAll(src, &parts);
    // A bare "f.txt" has neither drive nor directory, so the result is empty.
    PathMake(dst, dstChars, parts.drive, parts.dir, nullptr, nullptr);
}

void PathGetFileName(char16_t* dst, const char16_t* src, uint32_t dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    PathParts parts;
    IPathSplitAll(src, &parts);
    // A path ending in a slash gives an empty text.
    PathMake(dst, dstChars, nullptr, nullptr, parts.fname, parts.ext);
}

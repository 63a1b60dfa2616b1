// Path texts: splitting, joining and relating 16-bit paths. Forward slashes are
// accepted everywhere and written as backslashes. Pure text: nothing here touches
// the file system (the folder operations are in Base/Os/Win32/OsPath.h).
//
// A drive is "X:" or a UNC prefix: two slashes, the server name, a slash and the
// share name (up to, not including, the slash after the share).
#pragma once

#include <cstdint>

// Paths are at most MAX_PATH characters including the terminator (the system's
// own value; the same token sequence, so <windows.h> may follow or precede).
#ifndef MAX_PATH
#define MAX_PATH 260
#endif
// Directory, name and extension buffers of PathSplit: 255 characters and terminator.
constexpr uint32_t PATH_COMPONENT_CHARS = 256;

// Kind flags of a path (search entries, search filters and PathRelativePathTo).
enum : uint32_t {
    PATH_FLAG_FILE = 1,
    PATH_FLAG_DIR = 2,
    PATH_FLAG_HIDDEN = 4,
    PATH_FLAG_SYSTEM = 8,
    PATH_FLAG_RECURSE = 0x10, // PathFindFiles only
};

inline bool PathIsSlash(char16_t ch) {
    return ch == u'\\' || ch == u'/';
}

// Joins the parts (each may be null) into `path`, cut to chars - 1 characters and
// always terminated (chars 0 writes nothing). The directory gets a trailing
// backslash; a leading slash of the name is dropped right after one; the extension
// gets its dot. The destination must be none of the parts.
void PathMake(char16_t* path, uint32_t chars, const char16_t* drive, const char16_t* dir,
              const char16_t* fname, const char16_t* ext);
// Splits a path. Out buffers may be null; `drive` holds MAX_PATH characters, the
// others PATH_COMPONENT_CHARS; longer parts are cut. Directory: up to and including
// the last slash; extension: from the last dot after it.
void PathSplit(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname,
               char16_t* ext);
// The part after the last '\', '/' or ':' (past a UNC prefix).
const char16_t* PathFindFileName(const char16_t* path);
// The last '.' of the file-name part, or the path's terminator.
const char16_t* PathFindExtension(const char16_t* path);
inline char16_t* PathFindFileName(char16_t* path) {
    return const_cast<char16_t*>(PathFindFileName(const_cast<const char16_t*>(path)));
}
inline char16_t* PathFindExtension(char16_t* path) {
    return const_cast<char16_t*>(PathFindExtension(const_cast<const char16_t*>(path)));
}
// True for an empty path; false when it starts with a slash or has a drive letter.
bool PathIsRelative(const char16_t* src);

// The relative path from `from` to `to` ("..\c\g.txt"); PATH_FLAG_DIR in
// fromFlags says `from` is a folder, else its file name is dropped. False (and an
// empty destination) when the two share no leading component or the result does
// not fit. Components compare with A-Z folded.
bool PathRelativePathTo(char16_t* dst, uint32_t fromFlags, const char16_t* from, uint32_t toFlags,
                        const char16_t* to, uint32_t dstChars);

// The rest take a destination of dstChars characters that may be the source itself
// (not the extension), and cut what does not fit.
// The directory joined with the name (which may hold further components).
void PathCombine(char16_t* dst, const char16_t* dir, const char16_t* name, uint32_t dstChars);
// The path with its own extension when it has one, else with `ext`.
void PathAddExtension(char16_t* dst, const char16_t* src, const char16_t* ext, uint32_t dstChars);
// The path with its extension replaced by `ext`.
void PathRenameExtension(char16_t* dst, const char16_t* src, const char16_t* ext,
                         uint32_t dstChars);
void PathRemoveExtension(char16_t* dst, const char16_t* src, uint32_t dstChars);
// Drive and directory, with the directory's trailing backslash.
void PathRemoveFileName(char16_t* dst, const char16_t* src, uint32_t dstChars);
// Name and extension.
void PathGetFileName(char16_t* dst, const char16_t* src, uint32_t dstChars);

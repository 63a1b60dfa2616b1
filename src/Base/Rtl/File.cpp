// File handles over the raw file layer (Base/Rtl/Exe/ExeFile.h).
#include "Base/Rtl/File.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

// An id in path text: (id - 1) mod 65280 + 256, then (id - 1) / 65280 + 256, so both
// units are at least 0x100, which no ordinary path begins with.
namespace {

constexpr uint32_t FILE_ID_UNIT_BASE = 0x100;
// The count of values a unit can take, 0x100 to 0xFFFF.
constexpr uint32_t FILE_ID_UNIT_RANGE = 0xFF00;

} // namespace

void MakeArchiveFileIdPath(uint32_t fileId, char16_t* path) {
    MakeArchiveFileIdStreamPath(fileId, 0, path);
}

// Writes up to four units, terminator included. Id 65281 has index 65280 and gives the units
// 0x100, 0x101; ExtractArchiveFileId reverses this.
void MakeArchiveFileIdStreamPath(uint32_t fileId, uint8_t stream, char16_t* path) {
    ASSERT_MSG(fileId, "fileId");
    ASSERT_MSG(path, "path");
    // At this limit the second unit is 65279 + 256 = 0xFFFF; a larger id would be cut by the cast
    // to char16_t.
    ASSERT_MSG(uint64_t(fileId) <= uint64_t(FILE_ID_UNIT_RANGE) * FILE_ID_UNIT_RANGE,
               "fileId <= 65280 * 65280");
    uint32_t index = fileId - 1;
    path[0] = char16_t(index % FILE_ID_UNIT_RANGE + FILE_ID_UNIT_BASE);
    path[1] = char16_t(index / FILE_ID_UNIT_RANGE + FILE_ID_UNIT_BASE);
    if (stream) {
        // The base bit keeps the unit at 0x100 or above, and the stream number stays in its low
        // byte: stream 5 becomes 0x105.
        path[2] = char16_t(FILE_ID_UNIT_BASE | stream);
        path[3] = 0;
    } else {
        path[2] = 0;
    }
}

// Returns 0 for a path that is not in id form, which is how callers tell the two kinds of path
// apart.
uint32_t ExtractArchiveFileId(const char16_t* path, uint8_t* stream) {
    ASSERT_MSG(path, "path");
    if (stream)
        *stream = 0;
    // The order matters: an empty path fails on its first unit, so path[1] is not read beyond the
    // terminator.
    if (path[0] < FILE_ID_UNIT_BASE || path[1] < FILE_ID_UNIT_BASE)
        return 0;
    // A third unit must be a stream unit and the last one; otherwise the text is an ordinary path.
    if (path[2] && (path[2] < FILE_ID_UNIT_BASE || path[3]))
        return 0;
    if (stream)
        *stream = uint8_t(path[2]);
    // The constant is 256 + 256 * 65280 - 1, which removes both unit bases and adds back the 1
    // taken from the id. Units 0x100, 0x101 give 16777216 - 16711935 = 65281. Two units of 0xFFFF
    // sum to 4278190335, which still fits 32 bits, and the smallest pair gives 1, so a valid path
    // never yields 0.
    return uint32_t(path[0]) + uint32_t(path[1]) * FILE_ID_UNIT_RANGE - 0xFF00FF;
}

// An id path is shown as the id in hexadecimal, since its units are not readable text. Both
// branches return a new string from StrDup.
char16_t* FileMakeDisplayName(const char16_t* path) {
    uint32_t id = ExtractArchiveFileId(path, nullptr);
    if (!id)
        return StrDup(path);
    char16_t text[16];
    StrPrintf(text, 16, u"%#08x", id);
    return StrDup(text);
}

// The raw layer runs on the OS layer's file operations, which exist on Windows only.
#if defined(_WIN32)

#include "Base/Rtl/Prop.h"

// The Windows layer's full-path conversion (Base/Os/Win32/OsPath.h, which brings in
// the system headers this module keeps out).
bool PathFromString(char16_t* dst, const char16_t* path, uint32_t dstChars);

namespace {

// One class serves three kinds of handle: an archive (m_archive set, m_fileId 0), a stream in an
// archive (both set) and an ordinary file (m_standalone set). HFile and HArchive share
// FILE_HANDLE_KEY, so functions tell the kinds apart by these fields.
class CFileHandle : public CHandleObject {
public:
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }
    ~CFileHandle() override;

    CExeFileArchive* m_archive = nullptr;
    CExeFilePath* m_standalone = nullptr;
    uint32_t m_fileId = 0;
    uint8_t stream = 0;
    uint32_t m_flags = 0;
    // Filled by ExeFileOpen, then passed by address to each archive write and to the close.
    uint32_t opened = 0;
    // Locks taken through this handle and not yet released; it must be back at 0 when the handle
    // is destroyed.
    uint32_t m_lockCount = 0;

    void CheckInvariant() const {
        ASSERT_MSG((m_archive != nullptr) != (m_standalone != nullptr),
                   "(m_archive != NULL) != (m_standalone != NULL)");
    }
};

// Set once at start-up; not reference counted.
CFileHandle* s_fileDefaultArchive;

CFileHandle::~CFileHandle() {
    ASSERT_MSG(!m_lockCount, "!m_lockCount");
    if (this == s_fileDefaultArchive) {
        ASSERT_MSG(PropIsDefault(), "PropIsDefault()");
        s_fileDefaultArchive = nullptr;
    }
    // A stream is closed before its archive reference goes, because the close still uses the
    // archive. An archive handle gives up its archive through ExeArchiveRelease instead, the
    // counterpart of ExeArchiveOpen.
    if (m_fileId) {
        ExeFileClose(m_archive, m_fileId, stream, &opened);
        ExeArchiveReleaseRef(m_archive);
    } else if (m_archive) {
        ExeArchiveRelease(m_archive);
    } else if (m_standalone) {
        ExeFileClosePath(m_standalone);
    }
}

CFileHandle* IFileGet(HandleRec* handle) {
    return static_cast<CFileHandle*>(HandleGet(handle, FILE_HANDLE_KEY));
}

// For functions that work on content: it accepts ordinary files and streams, while a handle of an
// archive itself fails the m_fileId assertion.
CFileHandle* IFileGetOpen(HFile file) {
    CFileHandle* object = IFileGet(file);
    ASSERT_MSG(object, "file");
    object->CheckInvariant();
    if (object->m_archive)
        ASSERT_MSG(object->m_fileId, "m_fileId");
    return object;
}

// The raw archive of an archive handle, or the default archive's for null.
CExeFileArchive* IFileArchive(HArchive archive) {
    CFileHandle* object = archive ? IFileGet(archive) : s_fileDefaultArchive;
    return object ? object->m_archive : nullptr;
}

void IFileSetError(uint32_t* error, uint32_t code) {
    if (error)
        *error = code;
}

// The buffer at full must hold MAX_PATH units. An empty path is refused before the conversion.
bool IFileFullPath(const char16_t* path, char16_t* full, uint32_t* error) {
    if (!*path || !PathFromString(full, path, MAX_PATH)) {
        IFileSetError(error, FILE_ERROR_BAD_PATH);
        return false;
    }
    return true;
}

// The common end of every open by id. A null source means that no default archive is set; a source
// without m_archive is an ordinary file's handle. Both are reported as FILE_ERROR_NO_ARCHIVE, as
// is id 0.
HFile IFileOpenIn(CFileHandle* source, uint32_t fileId, uint8_t stream, uint32_t flags,
                  uint32_t* error) {
    if (!source || !source->m_archive || !fileId) {
        ASSERT_MSG(source && source->m_archive, "archivePtr");
        ASSERT_MSG(fileId, "fileId");
        IFileSetError(error, FILE_ERROR_NO_ARCHIVE);
        return nullptr;
    }
    // A stream may not ask for more access than its source was opened with: a write flag on a
    // source with only the read flag trips this.
    ASSERT_MSG(!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source->m_flags),
               "!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source.m_flags)");
    uint32_t opened = 0;
    if (!ExeFileOpen(source->m_archive, fileId, stream, flags, &opened)) {
        IFileSetError(error, FILE_ERROR_NOT_FOUND);
        return nullptr;
    }
    auto* object = new CFileHandle;
    object->m_archive = source->m_archive;
    // The stream handle holds its own reference on the archive; the destructor returns it with
    // ExeArchiveReleaseRef.
    ExeArchiveAddRef(object->m_archive);
    object->m_fileId = fileId;
    object->stream = stream;
    object->m_flags = flags;
    object->opened = opened;
    IFileSetError(error, FILE_SUCCESS);
    return HandleCreate(object, "HFile", FILE_HANDLE_KEY);
}

} // namespace

// The id form is tested first, so that id paths go to the default archive and never reach the
// full-path conversion.
HFile FileOpen(const char16_t* path, uint32_t flags, uint32_t* error) {
    ASSERT_MSG(path, "path");
    uint8_t stream;
    if (uint32_t fileId = ExtractArchiveFileId(path, &stream))
        return IFileOpenIn(s_fileDefaultArchive, fileId, stream, flags, error);

    char16_t full[MAX_PATH];
    if (!IFileFullPath(path, full, error))
        return nullptr;
    uint32_t code;
    CExeFilePath* raw = ExeFileOpenPath(full, flags, &code);
    // The code is passed on even when the open succeeds: a file the OS layer could open but not
    // for writing comes back with a handle and a nonzero code.
    IFileSetError(error, code);
    if (!raw)
        return nullptr;
    auto* object = new CFileHandle;
    object->m_standalone = raw;
    object->m_flags = flags;
    return HandleCreate(object, "HFile", FILE_HANDLE_KEY);
}

HFile FileOpenId(uint32_t fileId, uint32_t flags, uint32_t* error) {
    return IFileOpenIn(s_fileDefaultArchive, fileId, 0, flags, error);
}

HFile FileOpenArchiveId(HArchive archive, uint32_t fileId, uint8_t stream, uint32_t flags,
                        uint32_t* error) {
    return IFileOpenIn(archive ? IFileGet(archive) : s_fileDefaultArchive, fileId, stream, flags,
                       error);
}

bool FileIsReady(HFile file) {
    CFileHandle* object = IFileGetOpen(file);
    // The flag is checked per handle, because handles of one path share the raw file. An open for
    // reading also ensures the m_buffer that ExeFileIsReadyPath asserts.
    ASSERT_MSG(object->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    if (object->m_archive)
        return ExeFileIsReady(object->m_archive, object->m_fileId, object->stream);
    return ExeFileIsReadyPath(object->m_standalone);
}

// Waits for a read still in progress on an ordinary file, so a caller that must not block asks
// FileIsReady first. Each call needs its own FileUnlockData before the handle is closed.
const void* FileLockData(HFile file, uint32_t* bytes) {
    CFileHandle* object = IFileGetOpen(file);
    ASSERT_MSG(object->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    ASSERT_MSG(bytes, "bytes");
    ++object->m_lockCount;
    if (object->m_archive)
        return ExeFileLockData(object->m_archive, object->m_fileId, object->stream, bytes);
    return ExeFileLockDataPath(object->m_standalone, bytes);
}

// The lock taken by FileLockData stays held when this returns, so the caller still owes a
// FileUnlockData.
const char16_t* FileLockText(HFile file, uint32_t* bytes) {
    uint32_t dataBytes;
    const void* data = FileLockData(file, &dataBytes);
    return static_cast<const char16_t*>(ExeFileDataToText(data, dataBytes, bytes));
}

void FileUnlockData(HFile file, const void* ptr) {
    CFileHandle* object = IFileGetOpen(file);
    ASSERT_MSG(object->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    ASSERT_MSG(object->m_lockCount, "m_lockCount");
    --object->m_lockCount;
    // The pointer alone identifies the buffer. Data locked before a FileWrite to an ordinary file
    // can thus still be released after the write has put a new buffer in place.
    ExeFileUnlockData(ptr);
}

// An ordinary file has its whole content replaced, not a part of it. The write-through flag is
// looked at for ordinary files only.
void FileWrite(HFile file, const void* data, uint32_t bytes) {
    CFileHandle* object = IFileGetOpen(file);
    ASSERT_MSG(object->m_flags & FILE_OPEN_WRITE, "m_flags & FILE_OPEN_WRITE");
    if (object->m_archive)
        ExeFileWrite(object->m_archive, object->m_fileId, object->stream, data, bytes, 0,
                     &object->opened);
    else
        ExeFileWritePath(object->m_standalone, data, bytes,
                         (object->m_flags & FILE_OPEN_WRITE_THROUGH) != 0);
}

bool FileDelete(const char16_t* path, uint32_t* error) {
    ASSERT_MSG(path, "path");
    // The stream part of an id path is ignored here, as the archive deletes by id. An ordinary
    // file that is still open fails with FILE_ERROR_IN_USE.
    if (uint32_t fileId = ExtractArchiveFileId(path, nullptr)) {
        if (!s_fileDefaultArchive) {
            ASSERT_MSG(s_fileDefaultArchive, "archivePtr");
            IFileSetError(error, FILE_ERROR_NO_ARCHIVE);
            return false;
        }
        bool deleted = ExeFileDelete(s_fileDefaultArchive->m_archive, fileId);
        IFileSetError(error, deleted ? FILE_SUCCESS : FILE_ERROR_NOT_FOUND);
        return deleted;
    }
    char16_t full[MAX_PATH];
    if (!IFileFullPath(path, full, error))
        return false;
    return ExeFileDeletePath(full, error);
}

bool FileDeleteId(HArchive archive, uint32_t fileId) {
    CExeFileArchive* raw = IFileArchive(archive);
    ASSERT_MSG(raw, "archivePtr");
    return ExeFileDelete(raw, fileId);
}

bool FileExistsId(HArchive archive, uint32_t fileId, uint8_t stream) {
    CExeFileArchive* raw = IFileArchive(archive);
    ASSERT_MSG(raw, "archivePtr");
    return ExeFileExists(raw, fileId, stream);
}

// Takes id paths only; an ordinary path gives id 0 and trips the assertion.
bool FileExistsIdPath(HArchive archive, const char16_t* path) {
    uint8_t stream;
    uint32_t fileId = ExtractArchiveFileId(path, &stream);
    ASSERT_MSG(fileId, "fileId");
    return FileExistsId(archive, fileId, stream);
}

bool FileGetLinkRange(HArchive archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
    CExeFileArchive* raw = IFileArchive(archive);
    ASSERT_MSG(raw, "archivePtr");
    return ExeFileGetLinkRange(raw, fileId, lowest, highest);
}

// A stream handle reports the time of its whole archive. IFileGet is used rather than IFileGetOpen
// so that archive handles are accepted too.
uint64_t FileGetLastWriteTime(HFile file) {
    CFileHandle* object = IFileGet(file);
    ASSERT_MSG(object, "file");
    object->CheckInvariant();
    if (object->m_archive)
        return ExeArchiveGetLastWriteTime(object->m_archive);
    return ExeFileGetLastWriteTimePath(object->m_standalone);
}

// The result is a CExeFileArchive or a CExeFilePath depending on the handle, so the caller must
// know which kind it passed. No reference is added for the caller.
void* FileGetRaw(HandleRec* handle) {
    CFileHandle* object = IFileGet(handle);
    ASSERT_MSG(object, "file");
    object->CheckInvariant();
    if (object->m_archive)
        return object->m_archive;
    return object->m_standalone;
}

HArchive ArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                     ArchiveProgressProc progress) {
    if (!path) {
        ASSERT_MSG(path, "path");
        IFileSetError(error, FILE_ERROR_NO_ARCHIVE);
        return nullptr;
    }
    ASSERT_MSG(!ExtractArchiveFileId(path, nullptr), "!ExtractArchiveFileId(path, 0)");
    char16_t full[MAX_PATH];
    if (!IFileFullPath(path, full, error))
        return nullptr;
    uint32_t code;
    CExeFileArchive* raw = ExeArchiveOpen(full, flags, &code, progress);
    IFileSetError(error, code);
    if (!raw)
        return nullptr;
    auto* object = new CFileHandle;
    // The handle takes over the opened archive without a further reference. m_fileId stays 0,
    // which marks it as an archive handle, and m_flags limits later opens of its streams.
    object->m_archive = raw;
    object->m_flags = flags;
    return HandleCreate(object, "HArchive", FILE_HANDLE_KEY);
}

void ArchiveSetDefault(HArchive archive) {
    ASSERT_MSG(PropIsDefault(), "PropIsDefault()");
    CFileHandle* object = IFileGet(archive);
    // A stream handle also has m_archive set, so the id must be checked to be 0 as well.
    ASSERT_MSG(object && object->m_archive && !object->m_fileId, "archive");
    // No reference is taken, so the default lasts only as long as this handle; its destructor
    // clears the pointer.
    s_fileDefaultArchive = object;
}

void ArchiveSetAutoFlush(HArchive archive, bool on) {
    CExeFileArchive* raw = IFileArchive(archive);
    ASSERT_MSG(raw, "archivePtr");
    ExeArchiveSetAutoFlush(raw, on);
}

uint64_t FileGetSize(HFile file) {
    CFileHandle* object = IFileGet(file);
    ASSERT_MSG(object, "file");
    object->CheckInvariant();
    // Archive and stream handles give 0. For an ordinary file this is the content's size, which
    // can differ from the size on disk: writing 10 bytes over 100 without write-through returns 10
    // at once, while the file is cut when its last reference goes.
    return object->m_archive ? 0 : ExeFileGetSizePath(object->m_standalone);
}

#endif

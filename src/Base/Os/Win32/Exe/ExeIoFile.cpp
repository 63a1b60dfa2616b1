// The I/O core's file calls: each checks its arguments and forwards to the table of
// platform operations.
#include "Base/Os/IoFile.h"
#include "Base/Os/Win32/Exe/ExeIoApi.h"
#include "Base/Os/Win32/OsFile.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"

namespace {

// The path must already be a full path; only A-Z case may differ from its normal form.
void IIoFileCheckPath(const char16_t* fullPath) {
    ASSERT_MSG(fullPath, "fullPath");
    // The normal form has to fit in MAX_PATH characters, terminator included.
    char16_t temp[MAX_PATH];
    ASSERT_MSG(PathFromString(temp, fullPath, MAX_PATH),
               "PathFromString(temp, fullPath, arrsize(temp))");
    ASSERT_MSG(!StrCmpI(fullPath, temp), "!StrCmpI(fullPath, temp)");
}

} // namespace

// Opening is where a file's life in the I/O core begins, so this call runs IoInitialize before it
// uses the table. The notify procedure and the error pointer are required; notifyParam, size and
// lastWrite are passed on unchecked.
IoFile* IoFileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                   uint32_t flags, void* notifyParam, uint64_t* size, uint64_t* lastWrite) {
    IIoFileCheckPath(fullPath);
    ASSERT_MSG(notifyProc, "notifyProc");
    ASSERT_MSG(error, "error");
    IoInitialize();
    return IoGetApi().fileOpen(fullPath, notifyProc, error, flags, notifyParam, size, lastWrite);
}

// Neither this nor the read, write, flush and barrier calls run IoInitialize: they need a file,
// and IoFileOpen has already done it.
void IoFileClose(IoFile* file, uint64_t newSize) {
    ASSERT_MSG(file, "file");
    IoGetApi().fileClose(file, newSize);
}

uint32_t IoFileRead(IoFile* file, void* buffer, uint64_t offset, uint32_t bytes, uint32_t flags,
                    void* param) {
    ASSERT_MSG(file, "file");
    ASSERT_MSG(buffer, "buffer");
    // A transfer of zero bytes is a caller error, here and in IoFileWrite.
    ASSERT_MSG(bytes, "bytes");
    return IoGetApi().fileRead(file, buffer, offset, bytes, flags, param);
}

uint32_t IoFileWrite(IoFile* file, const void* buffer, uint64_t offset, uint32_t bytes,
                     uint32_t flags, void* param) {
    ASSERT_MSG(file, "file");
    ASSERT_MSG(buffer, "buffer");
    ASSERT_MSG(bytes, "bytes");
    return IoGetApi().fileWrite(file, buffer, offset, bytes, flags, param);
}

uint32_t IoFileFlush(IoFile* file, bool notify, uint64_t size, void* param) {
    ASSERT_MSG(file, "file");
    return IoGetApi().fileFlush(file, notify, size, param);
}

uint32_t IoFileBarrier(IoFile* file, bool notify, void* param) {
    ASSERT_MSG(file, "file");
    return IoGetApi().fileBarrier(file, notify, param);
}

// Takes a path rather than an open file and goes straight to OsDeleteFile, past the table, so it
// needs no IoInitialize. The path must meet the same full-path rule as in IoFileOpen.
bool IoFileDelete(const char16_t* fullPath) {
    IIoFileCheckPath(fullPath);
    return OsDeleteFile(fullPath);
}

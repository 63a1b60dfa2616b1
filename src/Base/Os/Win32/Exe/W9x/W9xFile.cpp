// OS files for the I/O core: the open with its share modes, reads and writes at once
// or as worker tasks, flushes, barriers and the close. The tasks of one file run one
// at a time in queue order: a task takes the file's lock before it leaves the worker
// lock, and its completion is reported before the next task of the file reports.
#include "Base/Os/Win32/Exe/W9x/W9xFile.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Io.h"
#include "Base/Os/Win32/OsFile.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <windows.h>

#include <cstddef>
#include <new>

struct IoFile {
    IoTaskOwner owner; // first: the worker layer sees the file as its tasks' owner
    // Held while an operation runs: the tasks of the file run one at a time.
    CCritSect lock;
    // Taken before `lock` is left and held while the notify procedure runs: two
    // workers never report the tasks of one file out of order.
    CCritSect notifyLock;
    HANDLE handle;
    IoFileNotifyProc notifyProc;
    void* notifyParam;
};

namespace {

// One queued task. The notify procedure is given `view`.
struct CW9xFileOp {
    uint32_t code;
    uint32_t notify;
    IoFileCompletion view;
};

W9xFileTestSeams s_w9xFileSeams;

void IW9xFileDestroy(IoTaskOwner* owner) {
    IoFile* file = reinterpret_cast<IoFile*>(owner);
    CloseHandle(file->handle);
    file->~IoFile();
    MemFree(file);
}

// Reads at the offset without moving a shared file position; the bytes that did not
// arrive become zero bytes.
uint32_t IW9xFileDoRead(IoFile* file, void* buffer, uint64_t offset, uint32_t bytes) {
    OVERLAPPED at = {};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD done = 0;
    uint32_t result = FILE_SUCCESS;
    if (!ReadFile(file->handle, buffer, bytes, &done, &at)) {
        // The end of the file is no failure: the rest is padding.
        if (GetLastError() != ERROR_HANDLE_EOF)
            result = IoErrorFromWin32();
        done = 0;
    }
    if (done < bytes)
        MemZero(static_cast<uint8_t*>(buffer) + done, bytes - done);
    return result;
}

[[noreturn]] void IW9xFileDiskFull() {
    if (s_w9xFileSeams.onMessageBox)
        s_w9xFileSeams.onMessageBox(u"Disk full!", u"Error");
    else
        MessageBoxW(nullptr, L"Disk full!", L"Error", MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
    MemSkipLeakReport();
    TerminateProcess(GetCurrentProcess(), 1);
    for (;;)
        Sleep(INFINITE);
}

uint32_t IW9xFileDoWrite(IoFile* file, const void* buffer, uint64_t offset, uint32_t bytes) {
    OVERLAPPED at = {};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD done = 0;
    BOOL ok;
    if (s_w9xFileSeams.writeError) {
        SetLastError(s_w9xFileSeams.writeError);
        ok = FALSE;
    } else {
        ok = WriteFile(file->handle, buffer, bytes, &done, &at);
    }
    if (ok && done == bytes)
        return FILE_SUCCESS;
    // A disk file takes fewer bytes without an error only when the disk is full.
    DWORD error = ok ? DWORD(ERROR_DISK_FULL) : GetLastError();
    if (error == ERROR_DISK_FULL)
        IW9xFileDiskFull();
    SetLastError(error);
    uint32_t result = IoErrorFromWin32();
    LogMsg(LOG_ERROR, "WriteFile() failed %#x", unsigned(error));
    return result;
}

// Sets the end of the file without the shared file position, so that a close on the
// caller's thread and a flush on a worker cannot disturb each other.
uint32_t IW9xFileSetEnd(IoFile* file, uint64_t size) {
    FILE_END_OF_FILE_INFO info;
    info.EndOfFile.QuadPart = LONGLONG(size);
    if (SetFileInformationByHandle(file->handle, FileEndOfFileInfo, &info, sizeof(info)))
        return FILE_SUCCESS;
    DWORD error = GetLastError();
    LogMsg(LOG_ERROR, "SetEndOfFile() failed %#x", unsigned(error));
    SetLastError(error);
    return IoErrorFromWin32();
}

uint32_t IW9xFileDoFlush(IoFile* file, uint64_t size) {
    uint32_t result = FILE_SUCCESS;
    if (size != IO_FILE_DONT_TRUNCATE)
        result = IW9xFileSetEnd(file, size);
    if (!FlushFileBuffers(file->handle) && result == FILE_SUCCESS) {
        DWORD error = GetLastError();
        LogMsg(LOG_ERROR, "FlushFileBuffers() failed %#x", unsigned(error));
        SetLastError(error);
        result = IoErrorFromWin32();
    }
    return result;
}

void IW9xFileRun(IoTaskOwner* owner, void* param, CCritSect* workerLock, uint32_t key) {
    IoFile* file = reinterpret_cast<IoFile*>(owner);
    auto* op = static_cast<CW9xFileOp*>(param);
    file->lock.Enter();
    workerLock->Leave();
    IoFileCompletion& view = op->view;
    if (s_w9xFileSeams.onTask)
        s_w9xFileSeams.onTask(op->code, view.offset, view.bytes);
    switch (op->code) {
    case IO_FILE_OP_READ:
        view.result = IW9xFileDoRead(file, view.buffer, view.offset, view.bytes);
        break;
    case IO_FILE_OP_WRITE:
        view.result = IW9xFileDoWrite(file, view.buffer, view.offset, view.bytes);
        break;
    case IO_FILE_OP_FLUSH:
        view.result = IW9xFileDoFlush(file, view.offset);
        break;
    default:
        break;
    }
    file->notifyLock.Enter();
    file->lock.Leave();
    if (op->notify) {
        view.key = key;
        file->notifyProc(file, op->code, &view, &file->notifyParam);
    }
    file->notifyLock.Leave();
}

void IW9xFileReleaseOp(void* param) {
    MemFree(param);
}

const IoTaskOwnerProcs s_w9xFileProcs = {IW9xFileDestroy, IW9xFileRun, IW9xFileReleaseOp};

uint32_t IW9xFileQueue(IoFile* file, uint32_t code, bool notify, void* param, uint64_t offset,
                       void* buffer, uint32_t bytes) {
    auto* op = static_cast<CW9xFileOp*>(MemAlloc(sizeof(CW9xFileOp), MEM_FLAG_ZERO));
    op->code = code;
    op->notify = notify;
    op->view.param = param;
    op->view.offset = offset;
    op->view.buffer = buffer;
    op->view.bytes = bytes;
    return IoQueueTask(&file->owner, op);
}

HANDLE IW9xFileCreate(const char16_t* path, DWORD access, DWORD share, DWORD disposition,
                      uint32_t* error) {
    HANDLE handle = OsCreateFile(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    if (handle != INVALID_HANDLE_VALUE)
        return handle;
    DWORD attributes = OsGetFileAttributes(path);
    // A folder is refused with "access denied"; for the caller it is no file at all.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        *error = FILE_ERROR_NOT_FOUND;
    else
        *error = IoErrorFromWin32();
    return nullptr;
}

} // namespace

IoFile* W9xFileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                    uint32_t flags, void* notifyParam, uint64_t* size, uint64_t* lastWrite) {
    constexpr uint32_t FLAGS = IO_FILE_OPEN_WRITE | IO_FILE_OPEN_SHARE_READ;
    ASSERT_MSG((flags & FLAGS) != FLAGS, "(flags & FLAGS) != FLAGS");

    HANDLE handle = nullptr;
    if (flags & IO_FILE_OPEN_SHARE_READ) {
        *error = FILE_ERROR_IN_USE;
    } else {
        handle = IW9xFileCreate(fullPath, GENERIC_READ | GENERIC_WRITE, 0,
                                (flags & IO_FILE_OPEN_WRITE) ? OPEN_ALWAYS : OPEN_EXISTING, error);
        if (handle)
            *error = FILE_SUCCESS;
    }
    if (!handle) {
        if (flags & IO_FILE_OPEN_WRITE)
            return nullptr;
        // The code of the read-write attempt stays: it tells the caller that the file
        // is not writable.
        uint32_t readError = FILE_SUCCESS;
        handle = IW9xFileCreate(fullPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &readError);
        if (!handle) {
            *error = readError;
            return nullptr;
        }
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        *error = FILE_ERROR_NOT_FOUND;
        return nullptr;
    }
    if (size) {
        LARGE_INTEGER bytes;
        if (!GetFileSizeEx(handle, &bytes)) {
            *error = IoErrorFromWin32();
            CloseHandle(handle);
            return nullptr;
        }
        *size = uint64_t(bytes.QuadPart);
    }
    if (lastWrite) {
        FILETIME time = {};
        GetFileTime(handle, nullptr, nullptr, &time);
        *lastWrite = uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    }

    auto* file = new (MemAlloc(sizeof(IoFile))) IoFile;
    file->owner.procs = &s_w9xFileProcs;
    file->owner.refCount = 1;
    file->handle = handle;
    file->notifyProc = notifyProc;
    file->notifyParam = notifyParam;
    return file;
}

void W9xFileClose(IoFile* file, uint64_t newSize) {
    if (newSize != IO_FILE_DONT_TRUNCATE)
        IW9xFileSetEnd(file, newSize);
    IoTaskOwnerRelease(&file->owner);
}

uint32_t W9xFileRead(IoFile* file, void* buffer, uint64_t offset, uint32_t bytes, uint32_t flags,
                     void* param) {
    if (flags & IO_FILE_NOW)
        return IW9xFileDoRead(file, buffer, offset, bytes);
    return IW9xFileQueue(file, IO_FILE_OP_READ, flags & IO_FILE_NOTIFY, param, offset, buffer,
                         bytes);
}

uint32_t W9xFileWrite(IoFile* file, const void* buffer, uint64_t offset, uint32_t bytes,
                      uint32_t flags, void* param) {
    if (flags & IO_FILE_NOW)
        return IW9xFileDoWrite(file, buffer, offset, bytes);
    return IW9xFileQueue(file, IO_FILE_OP_WRITE, flags & IO_FILE_NOTIFY, param, offset,
                         const_cast<void*>(buffer), bytes);
}

uint32_t W9xFileFlush(IoFile* file, bool notify, uint64_t size, void* param) {
    return IW9xFileQueue(file, IO_FILE_OP_FLUSH, notify, param, size, nullptr, 0);
}

uint32_t W9xFileBarrier(IoFile* file, bool notify, void* param) {
    return IW9xFileQueue(file, IO_FILE_OP_BARRIER, notify, param, 0, nullptr, 0);
}

void W9xFileTestSetSeams(const W9xFileTestSeams* seams) {
    s_w9xFileSeams = seams ? *seams : W9xFileTestSeams{};
}

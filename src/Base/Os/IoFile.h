// Files through the I/O core: OS files opened by full path, read and written either
// at once on the calling thread or as tasks on the worker threads. The tasks of one
// file run one at a time in the order they were queued, and each completed task with
// the notify flag is reported to the file's notify procedure (on a worker thread).
// The raw file layer is the only caller.
#pragma once

#include "Base/Os/Io.h"

#include <cstdint>

struct IoFile;

// Open flags. Both together are a programming error.
constexpr uint32_t IO_FILE_OPEN_WRITE = 1;      // must be writable; created when missing
constexpr uint32_t IO_FILE_OPEN_SHARE_READ = 8; // read only, shared with other readers

// Read and write flags.
constexpr uint32_t IO_FILE_NOTIFY = 1; // report the completion to the notify procedure
constexpr uint32_t IO_FILE_NOW = 2;    // do it on the calling thread, without a task

// Operation codes of completions.
enum : uint32_t {
    IO_FILE_OP_FLUSH = 0,
    IO_FILE_OP_READ = 1,
    IO_FILE_OP_BARRIER = 2,
    IO_FILE_OP_WRITE = 3,
};

// What the notify procedure is given (its `view`). `result` is FILE_SUCCESS or the
// I/O result code of a failed read, write or flush; a read that fails or ends early
// still fills the rest of the buffer with zero bytes. For a flush `offset` is the new
// size (IO_FILE_DONT_TRUNCATE: unchanged) and `buffer` is null.
struct IoFileCompletion {
    void* param;
    uint32_t key;
    uint32_t result;
    uint64_t offset;
    void* buffer;
    uint32_t bytes;
};

// `view` is the IoFileCompletion of the operation; `notifyParam` the address of the
// word given at open. Runs on a worker thread with no lock of the file held.
using IoFileNotifyProc = void (*)(IoFile* file, uint32_t op, void* view, void** notifyParam);

// `fullPath` must be a full path (it may differ from its normalised form in A-Z case
// only). Without IO_FILE_OPEN_WRITE or IO_FILE_OPEN_SHARE_READ, reading and writing is
// tried first and shared reading second: a file returned with a non-zero *error is
// open for reading only. Null and the result code on failure.
IoFile* IoFileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                   uint32_t flags, void* notifyParam, uint64_t* size, uint64_t* lastWrite);
// Sets the file's end at `newSize` unless it is IO_FILE_DONT_TRUNCATE, then drops the
// caller's reference. Queued tasks still run; the last one closes the OS file.
void IoFileClose(IoFile* file, uint64_t newSize);
// A task key; with IO_FILE_NOW the result code instead (FILE_SUCCESS when every byte
// was transferred), as nothing is queued. Reads past the end give zero bytes.
uint32_t IoFileRead(IoFile* file, void* buffer, uint64_t offset, uint32_t bytes, uint32_t flags,
                    void* param);
uint32_t IoFileWrite(IoFile* file, const void* buffer, uint64_t offset, uint32_t bytes,
                     uint32_t flags, void* param);
// Sets the end at `size` (unless IO_FILE_DONT_TRUNCATE) and flushes the OS buffers.
uint32_t IoFileFlush(IoFile* file, bool notify, uint64_t size, void* param);
// Does nothing but completes after every earlier task of the file.
uint32_t IoFileBarrier(IoFile* file, bool notify, void* param);
// Deletes an ordinary file by full path; false when the OS refuses.
bool IoFileDelete(const char16_t* fullPath);

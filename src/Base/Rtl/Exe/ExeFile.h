// The raw file layer: one shared object per open OS file, its content read whole into
// one reference-counted buffer, locks on that content, and whole-content writes.
// Ordinary files are opened by full path here; archive streams sit on the same
// buffers, lock and table of open files (ExeFileInt.h). One program-wide lock guards
// all of it; callers may be on any thread.
#pragma once

#include <cstdint>

// Open flags of the file handles.
constexpr uint32_t FILE_OPEN_READ = 1;          // read the whole content at once
constexpr uint32_t FILE_OPEN_WRITE = 2;         // written with whole contents
constexpr uint32_t FILE_OPEN_WRITE_THROUGH = 4; // ordinary files: the size on disk stays exact
constexpr uint32_t FILE_OPEN_SHARE_READ = 8;    // open the OS file for shared reading only

class CExeFilePath;

// An ordinary file by full path, with one reference, or null and the result code
// (Base/Os/Io.h). A file given with a non-zero code is open for reading only (the
// code of its read-write attempt). A path open in this program is shared: a second open sees the same
// content. With FILE_OPEN_READ the whole file is read at once (asynchronously).
CExeFilePath* ExeFileOpenPath(const char16_t* path, uint32_t flags, uint32_t* error);
void ExeFileClosePath(CExeFilePath* file);
// False while the content is being read; never blocks.
bool ExeFileIsReadyPath(CExeFilePath* file);
// The content and its byte count, waiting for the read; released with
// ExeFileUnlockData. The bytes are followed by a 16-bit zero.
const void* ExeFileLockDataPath(CExeFilePath* file, uint32_t* bytes);
// Replaces the whole content (asynchronously). With write-through, a shorter content
// cuts the file at once behind a flush, and a longer one writes its new tail and
// flushes it before any old byte is overwritten.
void ExeFileWritePath(CExeFilePath* file, const void* data, uint32_t bytes, bool writeThrough);
// The first failure of a write or flush of this file (FILE_SUCCESS when none).
uint32_t ExeFileGetErrorPath(CExeFilePath* file);
// False and FILE_ERROR_IN_USE while this program has the path open; false and
// FILE_ERROR_ACCESS when the OS refuses.
bool ExeFileDeletePath(const char16_t* path, uint32_t* error);
// The OS file's last-write time when it was opened (100-ns units since 1601).
uint64_t ExeFileGetLastWriteTimePath(CExeFilePath* file);

// Releases a lock given by any of the lock calls.
void ExeFileUnlockData(const void* ptr);

// While not 0, opens and writes wait until fewer bytes than this are in flight.
void ExeFileSetThrottle(uint32_t bytes);

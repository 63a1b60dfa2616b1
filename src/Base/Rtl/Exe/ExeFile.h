// The raw file layer: one shared object per open OS file, its content read whole into
// one reference-counted buffer, locks on that content, and whole-content writes.
// Ordinary files are opened by full path here; archive streams sit on the same
// buffers, lock and table of open files (ExeFileInt.h). One program-wide lock guards
// all of it; callers may be on any thread.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ExeArchive.h"

#include <cstdint>

// File ids of the archive. 0 names no file; ids with the reserved bit are temporary
// (the archive copy) or kept old versions, never ordinary files.
constexpr uint32_t FILE_ID_UNUSED = 0;
constexpr uint32_t FILE_ID_RESERVED_BIT = 0x80000000;

// Open flags of the file handles.
constexpr uint32_t FILE_OPEN_READ = 1;          // read the whole content at once
constexpr uint32_t FILE_OPEN_WRITE = 2;         // written with whole contents
constexpr uint32_t FILE_OPEN_WRITE_THROUGH = 4; // ordinary files: the size on disk stays exact
constexpr uint32_t FILE_OPEN_SHARE_READ = 8;    // open the OS file for shared reading only

class CExeFilePath;
class CExeFileArchive;

// Write flag of ExeFileWrite: store the bytes as they are, never compressed.
constexpr uint32_t FILE_WRITE_UNCOMPRESSED = 1;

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
// The size of the content: the OS file's size at open, or the last written content's.
uint64_t ExeFileGetSizePath(CExeFilePath* file);

// Releases a lock given by any of the lock calls.
void ExeFileUnlockData(const void* ptr);

// While not 0, opens and writes wait until fewer bytes than this are in flight.
void ExeFileSetThrottle(uint32_t bytes);
uint32_t ExeFileGetThrottle();

// Data archives. An archive path open in this program is shared; a path open as an
// ordinary file cannot be opened as an archive (FILE_ERROR_IN_USE), nor the other way
// round. Null and FILE_ERROR_BAD_ARCHIVE when the file is no archive and cannot be
// made one. The object has one user reference; ExeArchiveRelease drops it, and the
// last user's release with streams still open is a crash that lists them.
CExeFileArchive* ExeArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                                ArchiveProgressProc progress);
void ExeArchiveRelease(CExeFileArchive* archive);
// A reference that keeps the object alive without counting as a user (file handles).
void ExeArchiveAddRef(CExeFileArchive* archive);
void ExeArchiveReleaseRef(CExeFileArchive* archive);
void ExeArchiveSetAutoFlush(CExeFileArchive* archive, bool on);
void ExeArchiveListFiles(CExeFileArchive* archive, TArray<ArchiveListRecord>* files);
// The OS file's last-write time when it was opened.
uint64_t ExeArchiveGetLastWriteTime(CExeFileArchive* archive);

// Progress of ExeArchiveCopyFiles: bytes done and in all; 0 cancels the copy.
using ArchiveCopyProgressProc = int (*)(void* param, uint64_t done, uint64_t total);
// Copies the listed streams of the source (ExeArchiveListFiles of the source) that
// the destination lacks, each file under a temporary id until its streams are in
// place. The list is sorted and its copy flags set (ExeFileCopy.h).
void ExeArchiveCopyFiles(CExeFileArchive* src, CExeFileArchive* dst,
                         TArray<ArchiveListRecord>* srcFiles, ArchiveCopyProgressProc progress,
                         void* param, bool* canceled);

// Streams of an archive. `opened` is the caller's mark of the references an open
// (with read) or its first write took: 0 before, and ExeFileClose follows with it.
bool ExeFileExists(CExeFileArchive* archive, uint32_t fileId, uint8_t stream);
// Without read and write: whether the stream exists. With read: false when it does
// not (true with write too, the mark left 0); else its stored bytes are read at once,
// shared with every other open of the same stored data.
bool ExeFileOpen(CExeFileArchive* archive, uint32_t fileId, uint8_t stream, uint32_t flags,
                 uint32_t* opened);
// False while the stream's content is being read; never blocks.
bool ExeFileIsReady(CExeFileArchive* archive, uint32_t fileId, uint8_t stream);
// The content, checked and expanded, waiting for the read; released with
// ExeFileUnlockData. A corrupt stream gives 0 bytes, is logged, and in an archive
// opened for writing asks for a repair at the next open.
const void* ExeFileLockData(CExeFileArchive* archive, uint32_t fileId, uint8_t stream,
                            uint32_t* bytes);
// The locked content as UTF-16 text beginning with the mark 0xFEFF: as it is when it
// has the mark, byte-swapped when it has the swapped mark, else converted from the
// ANSI code page (2 * bytes + 2 bytes). The lock moves to the text.
const void* ExeFileDataToText(const void* ptr, uint32_t bytes, uint32_t* textBytes);
// Replaces the stream's content (asynchronously); compressed unless
// FILE_WRITE_UNCOMPRESSED or compression saves too little.
void ExeFileWrite(CExeFileArchive* archive, uint32_t fileId, uint8_t stream, const void* data,
                  uint32_t bytes, uint32_t flags, uint32_t* opened);
void ExeFileClose(CExeFileArchive* archive, uint32_t fileId, uint8_t stream, uint32_t* opened);
bool ExeFileLink(CExeFileArchive* archive, uint32_t newFileId, uint32_t existingFileId);
bool ExeFileDelete(CExeFileArchive* archive, uint32_t fileId);
bool ExeFileGetLinkRange(CExeFileArchive* archive, uint32_t fileId, uint32_t* lowest,
                         uint32_t* highest);
// Open-file records of the archive, for tests.
uint32_t ExeArchiveCountOpenRecords(CExeFileArchive* archive);

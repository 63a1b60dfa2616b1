// File handles: every file the program reads or writes, by archive file id or by
// ordinary path, behind one handle type. Opening with FILE_OPEN_READ starts reading
// the whole content; FileIsReady polls, FileLockData waits and hands the bytes out.
// Data archives are opened behind HArchive; one of them is the default archive that
// id-based calls use when given none. An archive file id can travel through any
// interface that takes a path, encoded in the first units of the path text.
//
// Result codes (the optional out-parameters) are the I/O codes of Base/Os/Io.h.
// Close handles with HandleClose; a handle still holding a lock asserts.
#pragma once

#include "Base/Os/Io.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Handle.h"

#include <cstdint>

typedef HandleRec* HFile;
typedef HandleRec* HArchive;

constexpr uint32_t FILE_HANDLE_KEY = HandleKey("file");
// Longest path text of an id, terminator included.
constexpr uint32_t FILE_ID_MAX_PATH = 4;

// The id in two units of 0x100 or more, then the terminator (room for 3 units).
void MakeArchiveFileIdPath(uint32_t fileId, char16_t* path);
// As above, with a third unit 0x100 | stream when the stream is not 0 (room for
// FILE_ID_MAX_PATH units).
void MakeArchiveFileIdStreamPath(uint32_t fileId, uint8_t stream, char16_t* path);
// The id a path text encodes (and its stream), or 0 for an ordinary path.
uint32_t ExtractArchiveFileId(const char16_t* path, uint8_t* stream);
// A path as messages show it: "%#08x" of the archive file id it encodes, else a copy;
// MemFree it.
char16_t* FileMakeDisplayName(const char16_t* path);

// A path that encodes an id opens that id and stream in the default archive; any
// other path opens an ordinary file. Null and the result code on failure.
HFile FileOpen(const char16_t* path, uint32_t flags, uint32_t* error);
HFile FileOpenId(uint32_t fileId, uint32_t flags, uint32_t* error);
// A null archive means the default archive.
HFile FileOpenArchiveId(HArchive archive, uint32_t fileId, uint8_t stream, uint32_t flags,
                        uint32_t* error);
bool FileIsReady(HFile file);
// The whole content, waiting for the read; a corrupt stream gives 0 bytes.
const void* FileLockData(HFile file, uint32_t* bytes);
// The content as UTF-16 text beginning with 0xFEFF (ExeFileDataToText).
const char16_t* FileLockText(HFile file, uint32_t* bytes);
void FileUnlockData(HFile file, const void* ptr);
// Replaces the whole content (asynchronously).
void FileWrite(HFile file, const void* data, uint32_t bytes);
// An id path deletes every stream of the id from the default archive.
bool FileDelete(const char16_t* path, uint32_t* error);
bool FileDeleteId(HArchive archive, uint32_t fileId);
bool FileExistsId(HArchive archive, uint32_t fileId, uint8_t stream);
bool FileExistsIdPath(HArchive archive, const char16_t* path);
bool FileGetLinkRange(HArchive archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest);
// The last-write time (100-ns units since 1601) of the OS file behind the handle (the
// archive file for an archive file) as it stood when that file was opened.
uint64_t FileGetLastWriteTime(HFile file);
// The raw archive object (CExeFileArchive*) of an HArchive or archive file, else the
// raw ordinary-file object (CExeFilePath*).
void* FileGetRaw(HandleRec* handle);

// Opens, repairs or (with FILE_OPEN_WRITE) creates the archive at an ordinary path.
HArchive ArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                     ArchiveProgressProc progress);
// Only on a thread without a per-thread context. The default lasts until its handle
// is released.
void ArchiveSetDefault(HArchive archive);
void ArchiveSetAutoFlush(HArchive archive, bool on);

// The byte count of the ordinary file behind the handle as this program knows it (its
// size at open, or the content last written); 0 for an archive file.
uint64_t FileGetSize(HFile file);

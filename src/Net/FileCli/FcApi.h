// The file client: the downloader asks it for base files; it expands them through the
// dependency lists, asks the file server for what the archive lacks, checks and
// expands each file that arrives and stores it in the archive. Windows only (the
// archive's file layer).
#pragma once

#include "Base/Rtl/Array.h"
#include "Net/FileCli/FcSrv.h"

#include <cstdint>

class CExeFileArchive;
struct PropContext;
// The downloader's incremental expansion state (opaque here).
struct DnBloatState;

constexpr uint32_t FILECLI_NUM_PRIORITY = 3;
// FileCliRequest flags (bits 0..1: the priority).
constexpr uint32_t FILECLI_REQ_PRIORITY_MASK = 3;
constexpr uint32_t FILECLI_REQ_NOTIFY = 0x10;     // post FILECLI_EVENT_FILE_DONE at the end
constexpr uint32_t FILECLI_REQ_NO_DEPENDS = 0x20; // only the bases given
constexpr uint32_t FILECLI_REQ_ALL = 0x40;        // every file of the dependency lists
constexpr uint32_t FILECLI_STATE_READY = 3;

// Base ids of the special files.
constexpr uint32_t FILECLI_BASE_DEPLIST_OLD = 4096;
constexpr uint32_t FILECLI_BASE_DEPLIST = 4097;
constexpr uint32_t FILECLI_BASE_PROGRAM = 4102;
// Base ids up to this are never touched when new lists arrive.
constexpr uint32_t FILECLI_BASE_KEEP_MAX = 8191;

// The application-event code of a task's end (the network layer's NET_EVENT_FILE_DONE);
// the data is the task's 4-byte sequence number.
constexpr uint32_t FILECLI_EVENT_FILE_DONE = 0;

// A bad file (check, delta or expansion failed) is asked for again this many times in
// all, first as a whole file, then from another server; then it is given up.
constexpr uint32_t FILECLI_MAX_FAILURES = 4;

struct FileCliProgress {
    uint32_t fileBytesReceived; // of the file in transfer
    uint32_t fileBytes;         // its compressed size
    uint32_t downloadIndex;     // requests whose file arrived or needed no transfer
    uint32_t skipped;           // requests that needed no transfer
    uint32_t bloatIndex;        // requests released
    uint32_t indexTotal;        // requests created
    uint32_t totalBytesReceived;
    uint32_t preparing; // 1 while the program file id is unknown or a task is not expanded
};
static_assert(sizeof(FileCliProgress) == 32);

// The downloader's expansion, which sits above this layer: given at initialisation.
struct FileCliBloatProcs {
    uint32_t (*getFlags)(uint32_t bytes, const void* data);
    void (*bloat)(uint32_t fileId, uint32_t bytes, const void* data, uint32_t* failed,
                  TArray<uint8_t>* newData, DnBloatState** state);
};

// On the client's event context (its close ends the client-context work), or outside
// any context (then files that must expand there are parked). archive stays the
// caller's; bloat must stay valid until FileCliDestroy.
void FileCliInitialize(CExeFileArchive* archive, uint32_t lookupFlags,
                       const FileCliBloatProcs* bloat);
// After the client context has closed.
void FileCliDestroy();
// Sequence number of the new task, per calling context: 1, 2, ...
uint32_t FileCliRequest(const uint32_t* baseIds, uint32_t count, uint32_t flags);
uint32_t FileCliRequestProgram();
void FileCliCancel(uint32_t sequence);
// The file-server state while the task (0: any) exists, else FILECLI_STATE_READY.
uint32_t FileCliGetTaskState(uint32_t sequence);
uint32_t FileCliGetState(uint32_t* programFileId);
uint32_t FileCliGetProgress(FileCliProgress* progress);
// Bits 0..1: lowest priority expanded now; bit 30: defer expensive expansions;
// bit 31: the file servers' second window.
void FileCliSetMode(uint32_t mode);
// On the client context: one step of its expansions. 1 when a file was finished.
uint32_t FileCliProcess();
// A bad file: both ids are deleted and the file asked for again, within
// FILECLI_MAX_FAILURES; nothing for error 0.
void FileCliReportCorrupt(uint32_t fileId, uint32_t baseId, uint32_t error);
// The last file given up after FILECLI_MAX_FAILURES (0: none) and how many were.
uint32_t FileCliGetFailedFile(uint32_t* baseId, uint32_t* count);
PropContext* FileCliGetBackgroundContext();

// Inside the file client: the archive side (FcArchive.cpp) and what it tells the
// request layer (FcApi.cpp). Lock order: the request lock, then the archive lock; the
// archive side calls up only with its lock released.
#pragma once

#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcDep.h"

#include <cstdint>

struct EventContext;

// The trailer of data parked in stream 255, after the data padded to 4 bytes.
struct FcParkedTrailer {
    uint32_t checksum;
    uint32_t expandedBytes;
    uint32_t compressedBytes; // 0: the data is the expanded bytes
};
static_assert(sizeof(FcParkedTrailer) == 12);
constexpr uint8_t FCARCHIVE_PARK_STREAM = 255;

// From the client context, before FcArchiveInitialize.
void FcArchiveSetClientContext();
void FcArchiveInitialize(CExeFileArchive* archive, const FileCliBloatProcs* bloat,
                         PropContext* background);
void FcArchiveDestroy();
void FcArchiveSetMode(uint32_t threshold, bool defer);
// 1 when the file is present. Else its record exists (made now when needed) and
// *oldVersion is its delta base, *held 1 when its data is here (in memory or parked).
uint32_t FcArchiveQuery(FcDepSort** state, uint32_t priority, uint32_t fileId, uint32_t baseId,
                        uint32_t* oldVersion, uint32_t* held);
// Takes the data (a MemAlloc block).
void FcArchiveFileArrived(uint32_t fileId, uint32_t oldVersion, uint32_t checksum,
                          uint32_t expandedBytes, uint32_t compressedBytes, uint8_t* data);
void FcArchiveLowerAll();
// Old versions of changed files are kept as delta bases; request lock not held.
void FcArchiveSync();
// Forgets a file given up (its record and parked data).
void FcArchiveForget(uint32_t fileId);
// 1 while any record has data to work on.
bool FcArchiveHasWork();
// One pass of the client list (FileCliProcess): 1 when a file was finished.
uint32_t FcArchiveClientProcess();
// The background timer's procedure (tests call it to run passes themselves).
int32_t FcArchiveTimerProc(void* param);

// The calling thread's event context; null also on a thread without a context.
EventContext* FcActiveEventContext();

// Notices of the archive side, each taking the request lock.
void FcApiRerequest(uint32_t fileId, uint32_t baseId);
uint32_t FcApiOnDependencyFile(uint32_t baseId, uint32_t bytes, const void* data);
void FcApiArchiveDone(bool fileFinished);

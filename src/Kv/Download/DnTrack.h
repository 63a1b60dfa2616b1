// The download tracker: turns the file client's counters into a value that moves
// smoothly from 0 to 4096 without running ahead of the work, a percentage, a phase,
// the bytes received, a rate and the files left. While it runs the archive's file
// table is written at most every DN_TRACK_FLUSH_MS.
#pragma once

#include "Net/FileCli/FcApi.h"

#include <cstdint>

constexpr uint32_t DN_TRACK_VALUE_MAX = 4096;
constexpr uint32_t DN_TRACK_FLUSH_MS = 5000;

enum : uint32_t {
    DN_TRACK_PHASE_CONNECTING = 0,
    DN_TRACK_PHASE_DOWNLOADING = 2,
    DN_TRACK_PHASE_DECOMPRESSING = 3,
    DN_TRACK_PHASE_LOADING = 4,
    DN_TRACK_PHASE_FAILED = 5,
};

// The file-client services the tracker and the request layer use, replaceable for
// tests; `now` is the millisecond clock.
struct DnFileCliProcs {
    uint32_t (*process)();
    uint32_t (*getState)(uint32_t* programFileId);
    uint32_t (*getProgress)(FileCliProgress* progress);
    uint32_t (*request)(const uint32_t* baseIds, uint32_t count, uint32_t flags);
    void (*cancel)(uint32_t sequence);
    uint32_t (*getTaskState)(uint32_t sequence);
    void (*setMode)(uint32_t mode);
    uint32_t (*now)();
    void (*destroy)();
};
// Null: the real file client and the system clock.
void DnFileCliSet(const DnFileCliProcs* procs);
const DnFileCliProcs& DnFileCli();

// Turns auto-flush off, takes the baseline and starts the smoother and the rate ring
// afresh. wait: nothing is counted until a tracked request was made.
void ITrackStart(bool wait, bool loadingScreen);
void ITrackStop();
void ITrackClearWait();
bool ITrackIsLoadingScreenActive();
// Bytes received since the start (file-client states 2 and 3, else 0).
void ITrackGetBytes(uint32_t state, const FileCliProgress* progress, uint32_t* bytes);
// percent and value may be null. remaining is 0xFFFFFFFF when unknown. key changes
// whenever anything shown changes.
void ITrackGetProgress(uint32_t state, const FileCliProgress* progress, uint32_t* key,
                       uint32_t* percent, uint32_t* value, uint32_t* phase, uint32_t* bytes,
                       uint32_t* rate, uint32_t* remaining);

// The downloading line: kilobytes below 1,024,000 bytes, else megabytes of 1,024,000
// bytes with one tenth; the rate in KB/sec.
void DnTrackFormatDownloading(uint32_t bytes, uint32_t rate, char16_t* dest, uint32_t chars);

// Byte sums are kept in 64 bits: 32-bit sums of a large download would wrap and stall
// or jump the value. The change key and the percentage keep their 32-bit forms, which
// callers compare.
#include "Kv/Download/DnTrack.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Kv/Download/DnArchive.h"
#include "Kv/Download/Download.h"

namespace {

constexpr uint32_t DN_TRACK_FLAG_WAIT = 1;
constexpr uint32_t DN_TRACK_FLAG_LOADING_SCREEN = 2;
constexpr uint32_t DN_TRACK_RATE_SAMPLES = 8;
constexpr uint64_t DN_TRACK_DEFAULT_FILE_BYTES = 15360;
// Below this many finished files the measured average size is blended with the default, so a few
// odd files cannot swing the estimate.
constexpr uint64_t DN_TRACK_BLEND_FILES = 32;
constexpr uint64_t DN_TRACK_PAD_BYTES = 131072;

struct DnTrackSample {
    uint32_t bytes;
    uint32_t time;
};

// State of one tracking run. base is the snapshot that later counters are measured against,
// instant counts files left out of the pacing, and consumed is the part of the received bytes
// already spent on raising value. ITrackStart resets it all.
struct DnTrackState {
    uint32_t flags;
    FileCliProgress base;
    uint32_t lastBloatIndex;
    uint32_t lastTime;
    uint32_t instant;
    uint64_t consumed;
    uint32_t value;
    uint32_t lastWrite;
    bool tracking; // between start and stop: auto-flush is off
    DnTrackSample samples[DN_TRACK_RATE_SAMPLES];
    uint32_t newest;
    uint32_t next;
};

DnTrackState s_track;

#if defined(_WIN32)
uint32_t DnTrackNowReal() {
    return TimeGetSystemMs();
}

const DnFileCliProcs s_trackRealProcs = {
    FileCliProcess,      FileCliGetState, FileCliGetProgress, FileCliRequest, FileCliCancel,
    FileCliGetTaskState, FileCliSetMode,  DnTrackNowReal,     FileCliDestroy,
};
const DnFileCliProcs* s_trackProcs = &s_trackRealProcs;
#else
// The file client is Windows only: elsewhere the procedures come from the caller.
const DnFileCliProcs* s_trackProcs = nullptr;
#endif

uint32_t DnTrackAfter(uint32_t i) {
    return i == DN_TRACK_RATE_SAMPLES - 1 ? 0 : i + 1;
}

// Moves the value forward and never back within a run. Waiting and preparing return early without
// touching lastTime or lastBloatIndex, so the next full pass measures files and time over the
// whole gap.
uint32_t DnTrackCompute(const FileCliProgress& p, uint32_t now) {
    DnTrackState& t = s_track;
    if ((t.flags & DN_TRACK_FLAG_WAIT) || p.preparing)
        return t.value;
    // The maximum is reached only here, when every file is stored, and then stays until the next
    // start; the loop below stops one short of it.
    if (p.bloatIndex == p.indexTotal)
        t.value = DN_TRACK_VALUE_MAX;
    if (t.value == DN_TRACK_VALUE_MAX)
        return t.value;

    uint32_t n = (p.downloadIndex - p.skipped) - (t.base.downloadIndex - t.base.skipped);
    uint64_t received = p.totalBytesReceived - t.base.totalBytesReceived;
    uint64_t avg = DN_TRACK_DEFAULT_FILE_BYTES;
    if (n) {
        // The current file's partial bytes are taken out, as n counts finished files only. With n
        // = 8 and an average of 40000, the blend gives (40000 * 8 + 15360 * 24) / 32 = 21520.
        avg = received > p.fileBytesReceived ? (received - p.fileBytesReceived) / n : 0;
        if (n < DN_TRACK_BLEND_FILES)
            avg = (avg * n + DN_TRACK_DEFAULT_FILE_BYTES * (DN_TRACK_BLEND_FILES - n)) /
                  DN_TRACK_BLEND_FILES;
    }
    uint32_t downloadingFile = p.downloadIndex != p.indexTotal && p.fileBytes ? 1 : 0;
    ASSERT_MSG(uint64_t(p.downloadIndex) + downloadingFile <= p.indexTotal,
               "progress.downloadIndex + downloadingFile <= progress.totalFileCount");
    uint64_t notStarted = p.indexTotal - downloadingFile - p.downloadIndex;
    // Bytes still to come: the files not started at the average size, a pad while there are such
    // files, and the rest of the current file. Ten files at 20000 with 40000 left of the current
    // one give 371072.
    int64_t expected = int64_t(notStarted * avg + (notStarted ? DN_TRACK_PAD_BYTES : 0)) -
                       int64_t(p.fileBytesReceived) + int64_t(p.fileBytes);
    if (expected < 0)
        expected = 0;

    // Files stored faster than one per 10 ms must not hold the value back.
    uint32_t ticks = (now - t.lastTime) / 10;
    uint32_t advance = p.bloatIndex - t.lastBloatIndex;
    // With 12 files stored in 50 ms, 5 are paced and 7 go to instant. At most the advance itself
    // is added, so instant never exceeds the files stored since the start and the subtractions
    // below do not wrap.
    if (advance > ticks)
        t.instant += advance - ticks;
    t.lastBloatIndex = p.bloatIndex;
    t.lastTime = now;

    uint64_t done = uint64_t(p.bloatIndex) - t.instant - t.base.bloatIndex;
    uint64_t span = uint64_t(p.indexTotal) - t.instant - t.base.bloatIndex;
    // Holds the value to the share of paced files stored, counting one ahead: 3 done of 16 allow a
    // quarter of the maximum.
    uint64_t cap = span ? ((done + 1) * DN_TRACK_VALUE_MAX + span / 2) / span : DN_TRACK_VALUE_MAX;

    uint32_t v = t.value;
    while (v != DN_TRACK_VALUE_MAX - 1) {
        int64_t budget = int64_t(received) - int64_t(t.consumed);
        // The unspent and expected bytes divided over the steps left, rounded up. With 5000
        // unspent and 814000 expected at v = 0, a step costs 200 and the value can rise by 25.
        // Bytes held back by the cap remain in the budget for later calls. With no bytes left at
        // all a step costs 0 and only the cap limits the rise.
        int64_t step = (budget - v + expected + 4094) / (4095 - v);
        if (budget < step || v >= cap)
            break;
        t.consumed += uint64_t(step);
        ++v;
    }
    t.value = v;
    return v;
}

// Bytes per second over a ring of the last eight samples. A sample is taken only when the byte
// count has grown, and two are needed before the rate is other than 0.
uint32_t DnTrackRate(uint32_t received, uint32_t now) {
    DnTrackState& t = s_track;
    if (received > t.samples[t.newest].bytes) {
        t.newest = t.next;
        t.next = DnTrackAfter(t.next);
        t.samples[t.newest] = {received, now};
    }
    uint64_t pairs = 0, sumBytes = 0, sumTime = 0;
    if (t.next != t.newest) {
        // next is the slot to be overwritten, hence the oldest; the walk goes from there to newest
        // over neighbouring pairs. Slots with 0 bytes have not been filled yet and are skipped.
        for (uint32_t i = t.next;; i = DnTrackAfter(i)) {
            uint32_t j = DnTrackAfter(i);
            if (t.samples[i].bytes) {
                ++pairs;
                sumBytes += t.samples[j].bytes - t.samples[i].bytes;
                sumTime += t.samples[j].time - t.samples[i].time;
            }
            if (j == t.newest)
                break;
        }
    }
    if (pairs) {
        // A stalled transfer lowers the rate: the window grows while no sample comes.
        uint64_t twice = 2 * sumTime / pairs;
        // A silence longer than twice the mean gap counts as transfer time. Two gaps totalling 400
        // ms with 50000 bytes give 125000 per second; after 1000 ms of silence 600 ms are added
        // and the rate is 50000.
        uint32_t since = now - t.samples[t.newest].time;
        if (since > twice)
            sumTime += since - twice;
    }
    return sumTime ? uint32_t((sumBytes * 1000 + sumTime / 2) / sumTime) : 0;
}

} // namespace

// Null brings back the real procedures on Windows; elsewhere it leaves none, and DnFileCli
// asserts.
void DnFileCliSet(const DnFileCliProcs* procs) {
#if defined(_WIN32)
    s_trackProcs = procs ? procs : &s_trackRealProcs;
#else
    s_trackProcs = procs;
#endif
}

const DnFileCliProcs& DnFileCli() {
    ASSERT(s_trackProcs);
    return *s_trackProcs;
}

// The archive has to be open, as switching auto-flush asserts it. The file client is processed
// before the snapshot, so that base holds its current counters.
void ITrackStart(bool wait, bool loadingScreen) {
    DnArchiveSetAutoFlush(false);
    DnTrackState& t = s_track;
    t = DnTrackState{};
    t.flags = (wait ? DN_TRACK_FLAG_WAIT : 0) | (loadingScreen ? DN_TRACK_FLAG_LOADING_SCREEN : 0);
    DnFileCli().process();
    DnFileCli().getProgress(&t.base);
    uint32_t now = DnFileCli().now();
    t.lastBloatIndex = t.base.bloatIndex;
    t.lastTime = now;
    t.lastWrite = now;
    t.tracking = true;
    t.newest = DN_TRACK_RATE_SAMPLES - 1;
    t.next = 0;
}

// base and value are kept, so progress can still be asked for after the stop; clearing tracking
// ends the periodic writes.
void ITrackStop() {
    DnArchiveSetAutoFlush(true);
    s_track.flags = 0;
    s_track.tracking = false;
}

// Bytes that arrived during the wait are still unspent, so the value may jump at the next progress
// call, up to its cap.
void ITrackClearWait() {
    s_track.flags &= ~DN_TRACK_FLAG_WAIT;
}

bool ITrackIsLoadingScreenActive() {
    return (s_track.flags & DN_TRACK_FLAG_LOADING_SCREEN) != 0;
}

void ITrackGetBytes(uint32_t state, const FileCliProgress* progress, uint32_t* bytes) {
    *bytes = state == 2 || state == 3
                 ? progress->totalBytesReceived - s_track.base.totalBytesReceived
                 : 0;
}

// percent and value may be null, the other outputs may not. The key is a sum for detecting change:
// its middle term is the whole percentage shifted left by 25, to which phase, bytes, rate and
// remaining are added, so different states can in principle share a key.
void ITrackGetProgress(uint32_t state, const FileCliProgress* progress, uint32_t* key,
                       uint32_t* percent, uint32_t* value, uint32_t* phase, uint32_t* bytes,
                       uint32_t* rate, uint32_t* remaining) {
    DnTrackState& t = s_track;
    *bytes = 0;
    *rate = 0;
    *remaining = 0xFFFFFFFF;
    // With downloading disabled neither progress nor the file client is touched; the result
    // depends on the wait flag alone.
    if (!DownloadIsEnabled()) {
        bool waiting = (t.flags & DN_TRACK_FLAG_WAIT) != 0;
        if (percent)
            *percent = waiting ? 0 : 100;
        if (value)
            *value = waiting ? 0 : DN_TRACK_VALUE_MAX;
        *key = waiting ? 0 : 100;
        *phase = DN_TRACK_PHASE_LOADING;
        return;
    }
    uint32_t now = DnFileCli().now();
    // Once stopped the switch would turn auto-flush off again and leave it so.
    if (t.tracking && now - t.lastWrite >= DN_TRACK_FLUSH_MS) {
        t.lastWrite = now;
        DnArchiveSetAutoFlush(false); // writes what is pending
    }
    const FileCliProgress& p = *progress;
    uint32_t v = DnTrackCompute(p, now);
    // Rounded down, so 4095 still shows 99.
    if (percent)
        *percent = v * 100 >> 12;
    if (value)
        *value = v;
    uint32_t received = p.totalBytesReceived - t.base.totalBytesReceived;
    uint32_t computedRate = DnTrackRate(received, now);
    switch (state) {
    case 0:
    case 1:
        *phase = DN_TRACK_PHASE_CONNECTING;
        break;
    case 2:
    case 3:
        *bytes = received;
        *rate = computedRate;
        // Loading is reported only once the value is at its maximum. With all files stored but the
        // value still held by a wait or by preparing, the phase stays at connecting.
        if (p.downloadIndex != p.indexTotal)
            *phase = DN_TRACK_PHASE_DOWNLOADING;
        else if (p.bloatIndex != p.indexTotal)
            *phase = DN_TRACK_PHASE_DECOMPRESSING;
        else if (v == DN_TRACK_VALUE_MAX)
            *phase = DN_TRACK_PHASE_LOADING;
        else
            *phase = DN_TRACK_PHASE_CONNECTING;
        *remaining = (t.flags & DN_TRACK_FLAG_WAIT) || p.preparing ? 0xFFFFFFFF
                                                                   : p.indexTotal - p.bloatIndex;
        break;
    case 4:
        *phase = DN_TRACK_PHASE_FAILED;
        break;
    default:
        ASSERT_NO_VALID_CASE(state);
    }
    *key = (*phase << 22) + ((v * 819200u) & 0xFE000000u) + *bytes + *rate + *remaining;
}

void DnTrackFormatDownloading(uint32_t bytes, uint32_t rate, char16_t* dest, uint32_t chars) {
    // The rate is rounded to the nearest KB, while the amounts are cut off. A megabyte is 1024000
    // bytes here, so 1023999 shows as 999KB, 1024000 as 1.0MB and 1536000 as 1.5MB.
    uint32_t rateKb = (rate + 512) >> 10;
    if (bytes < 1024000)
        StrPrintf(dest, chars, u"Downloading %uKB (%uKB/sec)", bytes >> 10, rateKb);
    else
        StrPrintf(dest, chars, u"Downloading %u.%uMB (%uKB/sec)", bytes / 1024000,
                  (bytes / 102400) % 10, rateKb);
}

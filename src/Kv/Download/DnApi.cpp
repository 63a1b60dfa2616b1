/*
 * Takes lists of file ids, passes them to the file client as requests and runs procedures when the
 * work is done. DownloadRequest either submits at once or, in a nonzero mode, gathers ids in a
 * batch that DnApiFlush later sends as one request. Cancelable requests are also filed as entries,
 * so they can be cancelled, suspended and sent again. Completion is noticed only inside the two
 * progress getters, so one of them must be polled for the waiting procedures to run.
 */
#include "Kv/Download/Download.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Kv/Const/ConstManifest.h"
#include "Kv/Download/DnArchive.h"
#include "Kv/Download/DnTrack.h"
#if defined(_WIN32)
#include "Kv/Download/Os/Win32/DnPhase.h"
#endif

#include <cstdint>

namespace {

constexpr int32_t DN_API_NOT_SUBMITTED = -1;
constexpr uint32_t DN_API_SUSPENDABLE = DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA;

// Owned by the list it is filed in. It holds its own ids and flags, so that DnApiResumeList can
// submit it again.
struct DownloadEntry {
    TArray<uint32_t> fileIds{64};
    uint32_t flags = 0;
    int32_t seq = DN_API_NOT_SUBMITTED;
};

using DnApiList = TArray<DownloadEntry*>;

// Game thread only.
struct DnApiState {
    DnApiList cancelable;
    DnApiList extra;
    // Ids waiting for DnApiFlush, all under the one batchFlags value.
    TArray<uint32_t> batch{64};
    uint32_t batchFlags = 0;
    // Both procedure sets are kept sorted by address, without duplicates, for DnApiFind.
    TArray<DownloadProc> downloaded;
    TArray<DownloadProc> installed;
    bool disabled = false;
    bool pending = false;
    bool suspended = false;
    uint32_t mode = 0;
};

DnApiState& DnApi() {
    static DnApiState state;
    return state;
}

void DnApiFreeList(DnApiList* list) {
    for (DownloadEntry* entry : *list)
        delete entry;
    list->Clear();
}

// Cancels the tasks still running, then forgets the list.
void DnApiCancelList(DnApiList* list) {
    for (DownloadEntry* entry : *list) {
        if (DnFileCli().getTaskState(uint32_t(entry->seq)) < 3)
            DnFileCli().cancel(uint32_t(entry->seq));
    }
    DnApiFreeList(list);
}

int32_t DnApiSubmit(uint32_t count, const uint32_t* fileIds, uint32_t flags) {
    ASSERT_MSG(count && DownloadIsEnabled(), "count && DownloadIsEnabled()");
    ASSERT_MSG(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || (flags & DN_API_SUSPENDABLE),
               "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || (flags & (DOWNLOAD_FLAG_CANCELABLE | "
               "DOWNLOAD_FLAG_CANCELABLE_EXTRA))");
    ASSERT_MSG(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive(),
               "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive()");
    DnApiState& s = DnApi();
    // Nothing is sent, but the caller still files the entry, and resuming submits it.
    if (s.suspended && (flags & DN_API_SUSPENDABLE))
        return DN_API_NOT_SUBMITTED;
    // High priority wins if both bits are set; neither gives 1.
    uint32_t word = (flags & DOWNLOAD_FLAG_HIGH_PRIORITY)  ? 2
                    : (flags & DOWNLOAD_FLAG_LOW_PRIORITY) ? 0
                                                           : 1;
    if (flags & DOWNLOAD_FLAG_NO_DEPENDENCIES)
        word |= FILECLI_REQ_NO_DEPENDS;
    if (flags & DOWNLOAD_FLAG_IMAGE)
        word |= FILECLI_REQ_ALL;
    uint32_t seq = DnFileCli().request(fileIds, count, word);
    s.pending = true;
    return int32_t(seq);
}

void DnApiFile(uint32_t count, const uint32_t* fileIds, uint32_t flags, int32_t seq) {
    DnApiState& s = DnApi();
    // The extra list wins if both flags are set. Requests with neither flag are not kept and
    // cannot be cancelled later.
    DnApiList* list = (flags & DOWNLOAD_FLAG_CANCELABLE_EXTRA) ? &s.extra
                      : (flags & DOWNLOAD_FLAG_CANCELABLE)     ? &s.cancelable
                                                               : nullptr;
    if (!list)
        return;
    DownloadEntry* entry = new DownloadEntry;
    entry->fileIds.Add(fileIds, count);
    entry->flags = flags;
    entry->seq = seq;
    list->Add(entry);
}

void DnApiFlush() {
    DnApiState& s = DnApi();
    if (!s.batch.Count())
        return;
    // Taken out first: the submit may run with the batch's own storage otherwise.
    TArray<uint32_t> ids = static_cast<TArray<uint32_t>&&>(s.batch);
    s.batch = TArray<uint32_t>(64);
    uint32_t flags = s.batchFlags;
    int32_t seq = DnApiSubmit(ids.Count(), ids.Ptr(), flags);
    DnApiFile(ids.Count(), ids.Ptr(), flags, seq);
    if (flags & DOWNLOAD_FLAG_TRACKED)
        ITrackClearWait();
}

// Finds the first position whose address is not below the procedure's. When it is absent, that is
// where it belongs: seeking 25 in 10, 20, 30 gives 2.
uint32_t DnApiFind(const TArray<DownloadProc>& set, DownloadProc procedure, bool* found) {
    uintptr_t key = reinterpret_cast<uintptr_t>(procedure);
    uint32_t lo = 0, hi = set.Count();
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (reinterpret_cast<uintptr_t>(set[mid]) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < set.Count() && set[lo] == procedure;
    return lo;
}

void DnApiRemove(TArray<DownloadProc>* set, DownloadProc procedure) {
    bool found;
    uint32_t at = DnApiFind(*set, procedure, &found);
    if (!found)
        return;
    for (uint32_t i = at + 1; i < set->Count(); ++i)
        (*set)[i - 1] = (*set)[i];
    set->Shrink(set->Count() - 1);
}

// From the end: a procedure may add or cancel others while it runs.
void DnApiRunSet(TArray<DownloadProc>* set) {
    while (set->Count()) {
        // Taken off before the call, so the set is already consistent if the procedure changes it.
        DownloadProc procedure = *set->Top();
        set->Shrink(set->Count() - 1);
        procedure();
    }
}

void DnApiComplete(uint32_t state, const FileCliProgress& p) {
    DnApiState& s = DnApi();
    if (p.downloadIndex != p.indexTotal)
        return;
    // Cleared before the procedures run: one that submits again sets it anew, and clearing it
    // afterwards would lose that.
    s.pending = false;
    DnApiRunSet(&s.downloaded);
    if (state != FILECLI_STATE_READY)
        return;
    // While suspended, the entries are what resuming will send, so they stay.
    if (!s.suspended) {
        DnApiFreeList(&s.cancelable);
        DnApiFreeList(&s.extra);
    }
    DnApiRunSet(&s.installed);
}

// Suspending: unsent entries stay, finished ones go, running ones are cancelled and kept.
void DnApiSuspendList(DnApiList* list) {
    // Survivors move to the front in place; kept never passes i, so no unread entry is
    // overwritten.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list->Count(); ++i) {
        DownloadEntry* entry = (*list)[i];
        if (entry->seq != DN_API_NOT_SUBMITTED) {
            if (DnFileCli().getTaskState(uint32_t(entry->seq)) >= 3) {
                delete entry;
                continue;
            }
            DnFileCli().cancel(uint32_t(entry->seq));
        }
        (*list)[kept++] = entry;
    }
    list->Shrink(kept);
}

// The suspended flag must be clear by now, or DnApiSubmit would refuse the entries again. Each
// entry takes the sequence number of its new request.
void DnApiResumeList(DnApiList* list) {
    for (DownloadEntry* entry : *list)
        entry->seq = DnApiSubmit(entry->fileIds.Count(), entry->fileIds.Ptr(), entry->flags);
}

void DnApiRequestManifest(uint32_t manifest, uint32_t flags) {
    uint32_t count = 0;
    const uint32_t* ids = ConstManifestGet(manifest, &count);
    DownloadRequest(count, ids, flags);
}

} // namespace

void DownloadRequest(uint32_t count, const uint32_t* fileIds, uint32_t flags) {
    DnApiState& s = DnApi();
    if (count && !s.disabled) {
        // A batch has one flags value, so other flags send the old batch first. In a nonzero mode
        // two requests with equal flags become one submit; a third with different flags flushes
        // them and starts its own batch.
        if (s.batch.Count() && (s.mode == 0 || flags != s.batchFlags))
            DnApiFlush();
        if (s.mode != 0) {
            s.batch.Add(fileIds, count);
            s.batchFlags = flags;
            return;
        }
        int32_t seq = DnApiSubmit(count, fileIds, flags);
        DnApiFile(count, fileIds, flags, seq);
    }
    // Reached after a direct submit or when there was nothing to send; a batched request clears
    // the wait in DnApiFlush instead.
    if (flags & DOWNLOAD_FLAG_TRACKED)
        ITrackClearWait();
}

void DownloadWhenDone(DownloadProc procedure, uint32_t installed) {
    // Without this, ids still in the batch would not count as pending and the procedure could run
    // too early.
    DnApiFlush();
    DnApiState& s = DnApi();
    if (!s.pending) {
        procedure();
        return;
    }
    TArray<DownloadProc>* set = installed ? &s.installed : &s.downloaded;
    bool found;
    uint32_t at = DnApiFind(*set, procedure, &found);
    if (found)
        return;
    // Grows the set by one, then shifts the tail to open the slot: 20 into 10, 30 passes through
    // 10, 30, 30 to 10, 20, 30.
    set->Add(procedure);
    for (uint32_t i = set->Count() - 1; i > at; --i)
        (*set)[i] = (*set)[i - 1];
    (*set)[at] = procedure;
}

void DownloadCancelWhenDone(DownloadProc procedure) {
    DnApiFlush();
    DnApiRemove(&DnApi().installed, procedure);
    DnApiRemove(&DnApi().downloaded, procedure);
}

void DownloadCancelAll() {
    // Sends the batch so that its entry is filed and can be cancelled with the rest.
    DnApiFlush();
    DnApiCancelList(&DnApi().cancelable);
    DnApiCancelList(&DnApi().extra);
}

void DownloadSuspend(uint32_t suspend) {
    DnApiState& s = DnApi();
    s.suspended = suspend != 0;
    if (s.suspended) {
        DnApiSuspendList(&s.cancelable);
        DnApiSuspendList(&s.extra);
    } else {
        DnApiResumeList(&s.cancelable);
        DnApiResumeList(&s.extra);
    }
}

void DownloadUpdate() {
    ASSERT(PropIsInteractive());
    DnApiFlush();
}

void DownloadProcess() {
    DnFileCli().process();
}

void DownloadGetProgress(uint32_t* bytes) {
    DnApiFlush();
    FileCliProgress p;
    uint32_t state = DnFileCli().getProgress(&p);
    // Tracking reads the progress before DnApiComplete runs procedures that may start new
    // requests.
    ITrackGetBytes(state, &p, bytes);
    DnApiComplete(state, p);
}

void DownloadGetTrackProgress(uint32_t* key, uint32_t* percent, uint32_t* phase, uint32_t* bytes,
                              uint32_t* rate, uint32_t* remaining) {
    DnApiFlush();
    FileCliProgress p;
    uint32_t state = DnFileCli().getProgress(&p);
    ITrackGetProgress(state, &p, key, percent, nullptr, phase, bytes, rate, remaining);
    DnApiComplete(state, p);
}

bool DownloadIsPending() {
    return DnApi().pending;
}

bool DownloadIsEnabled() {
    return !DnApi().disabled;
}

bool DownloadIsLoadingScreenActive() {
    return ITrackIsLoadingScreenActive();
}

void DownloadSetMode(uint32_t mode) {
    DnApiFlush();
    uint32_t word;
    switch (mode) {
    case 0:
    // Modes 0 and 3 give the client the same word, yet 3 batches requests here and 0 does not.
    case 3:
        word = 1;
        break;
    case 1:
    case 2:
        word = 0x40000002;
        break;
    case 4:
        word = 0xC0000002;
        break;
    default:
        ASSERT_NO_VALID_CASE(mode);
    }
    DnApi().mode = mode;
    DnFileCli().setMode(word);
}

void DownloadRequestBackground() {
    // Drops the extra requests filed earlier, so repeated calls do not pile up.
    DnApiCancelList(&DnApi().extra);
    DnApiRequestManifest(1, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    DnApiRequestManifest(2, DOWNLOAD_FLAG_CANCELABLE_EXTRA | DOWNLOAD_FLAG_LOW_PRIORITY);
}

void DownloadRequestLoadManifest() {
    DnApiCancelList(&DnApi().extra);
    // No flags: normal priority and not filed, so DownloadCancelAll does not reach it.
    DnApiRequestManifest(1, 0);
}

void DownloadTrackStart(uint32_t waitForTrackedRequest, uint32_t loadingScreen) {
    // Clears the wait for an earlier tracked batch before the new tracking starts, not during it.
    DnApiFlush();
    ITrackStart(waitForTrackedRequest != 0, loadingScreen != 0);
}

void DownloadTrackStop() {
    ITrackStop();
}

void DownloadEnable(bool enable) {
    DnApiState& s = DnApi();
    s.disabled = !enable;
    if (!enable) {
        DnApiFreeList(&s.cancelable);
        DnApiFreeList(&s.extra);
    }
}

void DownloadShutdown() {
    ASSERT(PropIsDefault());
#if defined(_WIN32)
    DownloadCloseDialog();
#endif
    // The entries are freed after this without a cancel, as there is no client left to ask.
    DnFileCli().destroy();
    DnArchiveRelease();
    DnApiFreeList(&DnApi().cancelable);
    DnApiFreeList(&DnApi().extra);
    LogMsg(LOG_DEBUG, "Download: shut down");
}

// The file client's request layer: tasks of the callers, the requests they share, the
// files in flight and the loading of the dependency lists.
#include "Net/FileCli/FcArchive.h"

// The archive's file layer exists on Windows only.
#if defined(_WIN32)

#include "Base/Os/CritSect.h"
#include "Base/Os/Io.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtApi.h"

#include <cstring>

namespace {

constexpr uint32_t FCAPI_MAX_IN_FLIGHT = 32;
constexpr uint32_t FCAPI_BATCH = FCSRV_MAX_REQUEST_FILES;
constexpr uint32_t FCAPI_REQUEST_SLOTS = 2048;
constexpr uint32_t FCAPI_ARRAY_STEP = 64;

// The server flag and the program-known flag are set together when a server reports its ids, but
// losing the server clears just the first. The load timer can therefore still be started while no
// server is connected.
enum : uint32_t {
    FCAPI_FLAG_SERVER = 1,
    FCAPI_FLAG_PROGRAM_KNOWN = 2,
    FCAPI_FLAG_REQUESTED = 4,
    FCAPI_FLAG_TIMER_STARTED = 8,
    FCAPI_FLAG_DEPS_LOADED = 0x10,
    FCAPI_FLAG_DEPS_FIRST_STEP = 0x40,
    // The dependency list was given up: tasks that need it end without it.
    FCAPI_FLAG_DEPS_FAILED = 0x80,
};

enum : uint32_t {
    FCTASK_NO_DEPENDS = 1,
    FCTASK_NOTIFY = 2,
    FCTASK_ALL = 4,
};

// These bits live as long as the request object does. A new task that shares a given-up request
// therefore ends without the file too, and a request made afresh after the old one died starts
// with none of them.
enum : uint32_t {
    FCREQ_GIVEN_UP = 0x20000000,
    FCREQ_NO_DELTA = 0x40000000,
    FCREQ_COUNTED = 0x80000000,
};

// One file wanted by one or more tasks, found by file id in the hash. Each entry in a task's array
// holds one reference and the in-flight list holds one more, so a request still in flight outlives
// the tasks that asked for it.
struct FcRequest : THashKeyVal<uint32_t> {
    THashLink<FcRequest> hashLink;
    TLink<FcRequest> reqLink; // in flight
    uint32_t fileId;          // 0: a cancel marker
    uint32_t baseId;
    uint32_t oldVersion;
    uint32_t flags;
    uint32_t refs;
    uint32_t failures;
};

struct FileCliTask {
    TLink<FileCliTask> link;
    uint32_t priority;
    uint32_t sequence;
    // Requests before this index have been looked at by FcApiIssueRequests and are not looked at
    // again until it is set back to 0. Whatever drops requests from flight unanswered must do
    // that, or they are not sent again.
    uint32_t scanIndex;
    EventContext* eventContext;
    PropContext* propContext;
    uint32_t flags;
    // Non-empty means the task still waits to be expanded through the dependency lists. Such a
    // task cannot complete, and clearing the array is what marks it as prepared.
    TArray<uint32_t> baseIds{FCAPI_ARRAY_STEP};
    TArray<FcRequest*> requests{FCAPI_ARRAY_STEP};
};

// The state shared by the callers, the timer and the server callbacks, guarded by the lock. A
// task's base ids become requests, requests move through the in-flight list, and the archive's
// answers remove them from the tasks until an empty task ends. Some paths take the lock again
// while holding it, such as FcApiTimerProc through FileCliReportCorrupt, so it must allow nested
// entry by one thread.
struct FcApiState {
    CCritSect lock;
    CExeFileArchive* archive = nullptr;
    PropContext* background = nullptr;
    TList<FileCliTask> tasks{LinkOffset<FileCliTask>(&FileCliTask::link)};
    THash<FcRequest, THashKeyVal<uint32_t>> requests{LinkOffset<FcRequest>(&FcRequest::hashLink),
                                                     FCAPI_REQUEST_SLOTS, FCAPI_REQUEST_SLOTS};
    TList<FcRequest> inFlight{LinkOffset<FcRequest>(&FcRequest::reqLink)};
    // Counts files only, not cancel markers, so it can be 0 while the list still holds a marker.
    uint32_t inFlightCount = 0;
    uint32_t programFileId = 0;
    uint32_t depListFileId = 0;
    uint32_t extraWord = 0;
    uint32_t flags = 0;
    IoTimer* loadTimer = nullptr;
    uint32_t indexTotal = 0;
    uint32_t downloadIndex = 0;
    uint32_t skipped = 0;
    uint32_t bloatIndex = 0;
    FcDepSort* sort = nullptr;
    uint32_t failedFileId = 0;
    uint32_t failedBaseId = 0;
    uint32_t failedCount = 0;
};

// Made on first use and not deleted, so it is valid for static constructors and during process
// exit, whatever the order of static objects.
FcApiState& FcApiModule() {
    static FcApiState& state = *new FcApiState;
    return state;
}

void FcApiOnContextDestroy(void* value);

// The constructor registers the destroy proc during static initialization, before any task can
// store a sequence in the slot.
struct FcApiStartup {
    FcApiStartup() { PropRegisterDestroyProc(PROP_SLOT_FILECLI, FcApiOnContextDestroy); }
} s_fcApiStartup;

// The new request carries one reference, which belongs to the caller: a task entry, or the
// in-flight list for a marker. File id 0 makes a marker, which stays out of the hash and out of
// the progress counters.
FcRequest* FcApiRequestCreate(uint32_t fileId, uint32_t baseId) {
    FcApiState& m = FcApiModule();
    FcRequest* req = new FcRequest{};
    req->SetValue(fileId);
    req->fileId = fileId;
    req->baseId = baseId;
    req->refs = 1;
    if (fileId) {
        m.requests.Add(req);
        ++m.indexTotal;
    }
    return req;
}

void FcApiRequestRelease(FcRequest* req) {
    FcApiState& m = FcApiModule();
    ASSERT_MSG(req->refs, "m_refCount");
    if (--req->refs)
        return;
    ASSERT_MSG(!req->reqLink.IsLinked(), "!reqLink.IsLinked()");
    if (req->fileId) {
        m.requests.Remove(req);
        ++m.bloatIndex;
        // A request that dies before it was counted was dropped without a download, so it is
        // entered as done and skipped here. This keeps downloadIndex level with indexTotal once no
        // request is left.
        if (!(req->flags & FCREQ_COUNTED)) {
            ++m.downloadIndex;
            ++m.skipped;
        }
    }
    delete req;
}

// Raises downloadIndex at most once per request, however many paths reach it: held at creation,
// received, or given up.
void FcApiCount(FcRequest* req) {
    if (req->flags & FCREQ_COUNTED)
        return;
    req->flags |= FCREQ_COUNTED;
    ++FcApiModule().downloadIndex;
}

FcRequest* FcApiFind(uint32_t fileId) {
    return FcApiModule().requests.Find(THashKeyVal<uint32_t>(fileId));
}

// Unlinks a request or marker from the in-flight list and drops that reference.
void FcApiLeaveFlight(FcRequest* req) {
    FcApiState& m = FcApiModule();
    m.inFlight.Unlink(req);
    if (req->fileId) {
        --m.inFlightCount;
        if (!m.inFlightCount)
            FcSrvSetActive(false);
    }
    // This may delete the request, so callers must not touch it after this function.
    FcApiRequestRelease(req);
}

void FcApiReleaseInFlight() {
    FcApiState& m = FcApiModule();
    while (FcRequest* req = m.inFlight.Head())
        FcApiLeaveFlight(req);
}

// Sequences are numbered per property context, so two contexts can both have a task 1. The context
// is compared as well, which also keeps one context from finding another's task.
FileCliTask* FcApiTaskFind(uint32_t sequence) {
    PropContext* context = PropContextGet();
    for (FileCliTask* t = FcApiModule().tasks.Head(); t; t = FcApiModule().tasks.Next(t)) {
        if (t->sequence == sequence && t->propContext == context)
            return t;
    }
    return nullptr;
}

FileCliTask* FcApiCreateTask(uint32_t priority) {
    uint32_t sequence = uint32_t(reinterpret_cast<uintptr_t>(PropGet(PROP_SLOT_FILECLI))) + 1;
    // After 0xFFFFFFFF the sum wraps to 0, which FileCliGetTaskState takes to mean any task, so
    // numbering goes on at 1.
    if (!sequence)
        sequence = 1;
    PropSet(PROP_SLOT_FILECLI, reinterpret_cast<void*>(uintptr_t(sequence)));
    FileCliTask* task = new FileCliTask;
    task->link.InitUnlinked();
    task->priority = priority;
    task->sequence = sequence;
    task->scanIndex = 0;
    task->eventContext = FcActiveEventContext();
    task->propContext = PropContextGet();
    task->flags = 0;
    ASSERT_MSG(FcApiTaskFind(sequence) == nullptr, "!TaskFind(sequence)");
    // The task is not linked yet. The caller must link it, since FcApiDestroyTask unlinks without
    // a check.
    return task;
}

// Before the first task of a lower priority.
void FcApiLinkTask(FileCliTask* task) {
    FcApiState& m = FcApiModule();
    ASSERT_MSG(!task->link.IsLinked(), "!task->link.IsLinked()");
    FileCliTask* at = m.tasks.Head();
    // Passing equal priorities keeps tasks of one priority in order of arrival: with 3, 2, 2, 0 in
    // the list, a new 2 goes between the second 2 and the 0.
    while (at && at->priority >= task->priority)
        at = m.tasks.Next(at);
    ASSERT_MSG(at != task, "link != task");
    m.tasks.Link(task, LIST_LINK_BEFORE, at);
}

// Drops the task without any event. A request that is in flight stays alive through the list's own
// reference.
void FcApiDestroyTask(FileCliTask* task) {
    FcApiModule().tasks.Unlink(task);
    for (FcRequest* req : task->requests)
        FcApiRequestRelease(req);
    delete task;
}

// Adds the entries that the archive does not report as present. A file already wanted elsewhere
// shares its request, so a file listed twice sits in the array twice with two references.
void FcApiAddRequests(FileCliTask* task, const TArray<FcDepEntry>& entries) {
    FcApiState& m = FcApiModule();
    for (const FcDepEntry& e : entries) {
        if (!e.fileId)
            continue;
        uint32_t old = 0, held = 0;
        if (FcArchiveQuery(&m.sort, task->priority, e.fileId, e.baseId, &old, &held))
            continue;
        FcRequest* req = FcApiFind(e.fileId);
        if (req) {
            ++req->refs;
        } else {
            req = FcApiRequestCreate(e.fileId, e.baseId);
            // A held file is not sent for, because FcApiIssueRequests passes it over, so it counts
            // as skipped at once. The task keeps the request all the same and waits until the
            // archive reports the file as present.
            if (held) {
                FcApiCount(req);
                ++m.skipped;
            }
        }
        task->requests.Add(req);
    }
}

// A priority-2 task of one file at the head of the list.
void FcApiRequestFile(uint32_t fileId, uint32_t baseId) {
    FcApiState& m = FcApiModule();
    FileCliTask* task = FcApiCreateTask(2);
    // The head matters: FcApiIssueRequests stops at the first task that waits for the dependency
    // lists, so the list file itself would not be asked for from behind such a task. The caller
    // still has to issue the requests.
    m.tasks.LinkHead(task);
    TArray<FcDepEntry> entries;
    entries.Add({fileId, baseId});
    FcApiAddRequests(task, entries);
}

// False while the task must wait for the dependency lists.
bool FcApiPrepareTask(FileCliTask* task) {
    FcApiState& m = FcApiModule();
    if (!task->baseIds.Count())
        return true;
    if (m.flags & FCAPI_FLAG_DEPS_FAILED) {
        // Without lists nothing can be expanded: the task ends (the failure is recorded).
        task->baseIds.Clear();
        return true;
    }
    // The base ids stay in place, so the next pass of FcApiIssueRequests tries again.
    if (!(m.flags & FCAPI_FLAG_DEPS_LOADED))
        return false;
    TArray<FcDepEntry> entries;
    // For such a task the ids themselves are not used; they have just kept it waiting until the
    // lists were loaded.
    if (task->flags & FCTASK_ALL) {
        FcDepGetAll(&entries);
    } else {
        for (uint32_t base : task->baseIds) {
            ASSERT_MSG(base, "task->baseIds[i]");
            // File id 0 stands for not yet known. An entry that still has it after the expansion
            // is skipped by FcApiAddRequests.
            entries.Add({0, base});
        }
    }
    FcDepExpand(&entries, &m.sort, (task->flags & FCTASK_NO_DEPENDS) != 0);
    FcApiAddRequests(task, entries);
    task->baseIds.Clear();
    return true;
}

// Walks the tasks in list order and sends what is neither present, held, given up nor already in
// flight, in batches. It must run with the lock held and does nothing without a server.
void FcApiIssueRequests() {
    FcApiState& m = FcApiModule();
    if (!(m.flags & FCAPI_FLAG_SERVER))
        return;
    FcSrvRequest batch[FCAPI_BATCH];
    uint32_t collected = 0;
    bool stop = false;
    for (FileCliTask* task = m.tasks.Head(); task && !stop; task = m.tasks.Next(task)) {
        // A waiting task also holds back the tasks behind it, which keeps the list order as the
        // order of sending.
        if (!FcApiPrepareTask(task))
            break;
        for (; task->scanIndex < task->requests.Count(); ++task->scanIndex) {
            FcRequest* req = task->requests[task->scanIndex];
            if (req->flags & FCREQ_GIVEN_UP)
                continue;
            uint32_t old = 0, held = 0;
            uint32_t present =
                FcArchiveQuery(&m.sort, task->priority, req->fileId, req->baseId, &old, &held);
            if (present || held || req->reqLink.IsLinked())
                continue;
            // A new batch is begun only when a full one fits under the limit, while a batch
            // already begun may fill up to it. If a batch were 16 files, 16 in flight would allow
            // a new one and 17 would not, as just 15 places are left.
            if (m.inFlightCount >= FCAPI_MAX_IN_FLIGHT ||
                (!collected && FCAPI_MAX_IN_FLIGHT - m.inFlightCount < FCAPI_BATCH)) {
                stop = true;
                // Leaves before the index moves on, so the next call starts with this same
                // request.
                break;
            }
            // The version is kept because FcApiOnFileReceived must give the archive the same one
            // that was sent with the request. Zero is sent once a request has been marked for no
            // delta.
            req->oldVersion = (req->flags & FCREQ_NO_DELTA) ? 0 : old;
            // This reference belongs to the in-flight list and is dropped by FcApiLeaveFlight.
            ++req->refs;
            m.inFlight.LinkTail(req);
            if (!m.inFlightCount++)
                FcSrvSetActive(true);
            batch[collected++] = {req->fileId, req->oldVersion};
            if (collected == FCAPI_BATCH) {
                FcSrvSendRequest(collected, batch);
                collected = 0;
            }
        }
    }
    // Sends the last, partly filled batch, also when the limit ended the walk.
    if (collected)
        FcSrvSendRequest(collected, batch);
}

void FcApiEndTask(FileCliTask* task) {
    // The events come before the destroy because they read the sequence from the task.
    if (task->eventContext) {
        EventNotifyDone(task->eventContext, task->sequence);
        if (task->flags & FCTASK_NOTIFY)
            EventPost(task->eventContext, 0, FILECLI_EVENT_FILE_DONE, &task->sequence,
                      sizeof(task->sequence));
    }
    FcApiDestroyTask(task);
}

// Removes finished requests from the prepared tasks and ends each task left with none. Normally
// the entries up to scanIndex are checked; a limit of ~0u covers the whole array, which is needed
// when requests may be done that were not yet scanned.
void FcApiCompleteTasks(uint32_t limit) {
    FcApiState& m = FcApiModule();
    for (FileCliTask* task = m.tasks.Head(); task;) {
        // Taken first because FcApiEndTask deletes the task.
        FileCliTask* next = m.tasks.Next(task);
        if (task->baseIds.Count()) {
            task = next;
            continue;
        }
        uint32_t end = task->scanIndex > limit ? task->scanIndex : limit;
        for (uint32_t k = 0; k < end && k < task->requests.Count();) {
            FcRequest* req = task->requests[k];
            uint32_t old = 0, held = 0;
            bool done =
                (req->flags & FCREQ_GIVEN_UP) ||
                FcArchiveQuery(&m.sort, task->priority, req->fileId, req->baseId, &old, &held);
            if (!done) {
                ++k;
                continue;
            }
            uint32_t count = task->requests.Count();
            std::memmove(task->requests.Ptr() + k, task->requests.Ptr() + k + 1,
                         (count - k - 1) * sizeof(FcRequest*));
            task->requests.SetCount(count - 1);
            // The entries behind k have moved down by one, so both bounds follow and k stays. With
            // scanIndex and end at 3 and entry 1 removed, both become 2 and the former entry 2 is
            // checked next at index 1.
            if (task->scanIndex > k)
                --task->scanIndex;
            if (end > k)
                --end;
            FcApiRequestRelease(req);
        }
        if (!task->requests.Count())
            FcApiEndTask(task);
        task = next;
    }
}

// Issuing comes first because it expands waiting tasks and moves scanIndex on, which decides what
// the completion looks at.
void FcApiIssueAndComplete(uint32_t limit = 0) {
    FcApiIssueRequests();
    FcApiCompleteTasks(limit);
}

// The dependency list's data: loaded, and the archive brought in line. The request
// lock is held on entry and exit.
uint32_t FcApiLoadDependencies(uint32_t bytes, const void* data) {
    FcApiState& m = FcApiModule();
    FcDepEmpty();
    uint32_t error = FcDepLoad(bytes, data);
    if (error) {
        FcDepEmpty();
        return error;
    }
    m.flags |= FCAPI_FLAG_DEPS_FIRST_STEP;
    // The lock is open during the sync, so other threads can change the state meanwhile. The
    // loaded flag is set only afterwards, which keeps tasks from being expanded before the archive
    // is in line. Leave gives up a single level, so a caller holding the lock twice would still
    // keep others out.
    m.lock.Leave();
    FcArchiveSync();
    m.lock.Enter();
    m.flags |= FCAPI_FLAG_DEPS_LOADED | FCAPI_FLAG_DEPS_FIRST_STEP;
    m.flags &= ~FCAPI_FLAG_DEPS_FAILED;
    return FCDEP_OK;
}

// Loads the dependency list from the archive if it is there and otherwise requests it as a file.
// It returns IO_TIMER_NEVER on each path, so it does not ask for another run.
int32_t FcApiTimerProc(void*) {
    FcApiState& m = FcApiModule();
    CCritSectLock lock(m.lock);
    if (!m.archive || !m.depListFileId)
        return IO_TIMER_NEVER;
    uint32_t opened = 0;
    if (ExeFileOpen(m.archive, m.depListFileId, 0, FILE_OPEN_READ, &opened)) {
        uint32_t bytes = 0;
        const void* data = ExeFileLockData(m.archive, m.depListFileId, 0, &bytes);
        uint32_t error = FcApiLoadDependencies(bytes, data);
        // The data is unlocked and the file closed before an error is reported, because the report
        // deletes the file from the archive.
        ExeFileUnlockData(data);
        ExeFileClose(m.archive, m.depListFileId, 0, &opened);
        if (error)
            FileCliReportCorrupt(m.depListFileId, FILECLI_BASE_DEPLIST, error);
    } else {
        FcApiRequestFile(m.depListFileId, FILECLI_BASE_DEPLIST);
    }
    FcApiIssueAndComplete();
    return IO_TIMER_NEVER;
}

void FcApiStartLoadTimer() {
    FcApiState& m = FcApiModule();
    // Set under the lock, the started flag keeps FcApiOnServer and FileCliRequest from creating a
    // second timer.
    m.flags |= FCAPI_FLAG_REQUESTED | FCAPI_FLAG_TIMER_STARTED;
    IoTimerCreate(&m.loadTimer, FcApiTimerProc, 0, nullptr, m.background);
}

// Takes charge of the data in both cases: an unwanted file is freed here and gives 0, a wanted one
// is handed to the archive and gives 1.
uint32_t FcApiOnFileReceived(uint32_t fileId, uint32_t checksum, uint32_t expandedBytes,
                             uint32_t compressedBytes, uint8_t* data) {
    ASSERT_MSG(data, "data");
    ASSERT_MSG(expandedBytes, "outputBytes");
    ASSERT_MSG(compressedBytes, "compressedBytes");
    FcApiState& m = FcApiModule();
    CCritSectLock lock(m.lock);
    FcRequest* req = FcApiFind(fileId);
    if (!req || !req->reqLink.IsLinked()) {
        // Not asked for (or no longer): a duplicate or a late file.
        LogMsg(LOG_ERROR, "FileCli: file %#x not wanted", fileId);
        MemFree(data);
        return 0;
    }
    FcArchiveFileArrived(fileId, req->oldVersion, checksum, expandedBytes, compressedBytes, data);
    // Must come before leaving flight: that may delete the request, and an uncounted one would be
    // booked as skipped.
    FcApiCount(req);
    FcApiLeaveFlight(req);
    FcApiIssueAndComplete();
    return 1;
}

// Ends a cancel: requests sent before it and placed after the named file will not be answered and
// leave flight, up to and including the first marker. With A, B, C, marker, D in flight, a reply
// naming B releases C and the marker, while A, B and D stay. If the id is not found before the
// marker, A, B and C all go.
void FcApiOnCancelReply(uint32_t fileId) {
    FcApiState& m = FcApiModule();
    CCritSectLock lock(m.lock);
    FcRequest* from = nullptr; // release everything after this one
    bool found = false;
    for (FcRequest* r = m.inFlight.Head(); r && r->fileId; r = m.inFlight.Next(r)) {
        if (r->fileId == fileId) {
            from = r;
            found = true;
            break;
        }
    }
    // With no marker in the list the reply is stale: nothing is released.
    bool marker = false;
    for (FcRequest* r = m.inFlight.Head(); r; r = m.inFlight.Next(r))
        marker = marker || !r->fileId;
    if (marker) {
        FcRequest* r = found ? m.inFlight.Next(from) : m.inFlight.Head();
        while (r) {
            FcRequest* next = m.inFlight.Next(r);
            bool isMarker = !r->fileId;
            FcApiLeaveFlight(r);
            if (isMarker)
                break;
            r = next;
        }
    }
    // Released requests may still be wanted by tasks, so all tasks are scanned again. Those still
    // in flight are passed over because they are linked.
    for (FileCliTask* t = m.tasks.Head(); t; t = m.tasks.Next(t))
        t->scanIndex = 0;
    FcApiIssueAndComplete();
}

void FcApiOnServer(uint32_t programFileId, uint32_t depListFileId, uint32_t extra) {
    FcApiState& m = FcApiModule();
    CCritSectLock lock(m.lock);
    if (!m.archive)
        return;
    if (programFileId) {
        // The first ids are kept until FileCliDestroy; a later connection does not replace them.
        if (!m.programFileId) {
            m.programFileId = programFileId;
            m.depListFileId = depListFileId;
            m.extraWord = extra;
        }
        m.flags |= FCAPI_FLAG_SERVER | FCAPI_FLAG_PROGRAM_KNOWN;
        // Covers a request made before the program was known, when FileCliRequest could not start
        // the timer yet.
        if ((m.flags & FCAPI_FLAG_REQUESTED) && !(m.flags & FCAPI_FLAG_TIMER_STARTED))
            FcApiStartLoadTimer();
        FcApiIssueAndComplete();
        return;
    }
    m.flags &= ~FCAPI_FLAG_SERVER;
    // The files in flight are lost with the connection, so each task starts over at the next
    // server. The tasks keep their own references and survive.
    for (FileCliTask* t = m.tasks.Head(); t; t = m.tasks.Next(t))
        t->scanIndex = 0;
    FcApiReleaseInFlight();
}

const FcSrvClientProcs s_fcApiSrvProcs = {FcApiOnFileReceived, FcApiOnCancelReply, FcApiOnServer};

void FcApiOnContextDestroy(void*) {
    FcApiState& m = FcApiModule();
    CCritSectLock lock(m.lock);
    // Ownership is judged by the current context, so this must run while the context being
    // destroyed is the current one.
    PropContext* context = PropContextGet();
    for (FileCliTask* t = m.tasks.Head(); t;) {
        FileCliTask* next = m.tasks.Next(t);
        if (t->propContext == context)
            FcApiDestroyTask(t);
        t = next;
    }
}

// Gives a bad file up: its tasks end without it, and the failure is kept for the caller.
void FcApiGiveUp(FcRequest* req, uint32_t fileId, uint32_t baseId) {
    FcApiState& m = FcApiModule();
    LogMsg(LOG_ERROR, "FileCli: file %#x:%#x still bad after %u tries, given up", fileId, baseId,
           FILECLI_MAX_FAILURES);
    m.failedFileId = fileId;
    m.failedBaseId = baseId;
    ++m.failedCount;
    // There may be no request, when no task wanted the file at the time of the report.
    if (req) {
        req->flags |= FCREQ_GIVEN_UP;
        FcApiCount(req);
    }
    // Tasks waiting for the lists would otherwise wait on; with this flag FcApiPrepareTask empties
    // them and they end.
    if (baseId == FILECLI_BASE_DEPLIST || baseId == FILECLI_BASE_DEPLIST_OLD)
        m.flags |= FCAPI_FLAG_DEPS_FAILED;
    FcArchiveForget(fileId);
}

} // namespace

void FcApiRerequest(uint32_t fileId, uint32_t baseId) {
    FcApiState& m = FcApiModule();
    CCritSectLock lock(m.lock);
    if (!m.archive)
        return;
    FcRequest* req = FcApiFind(fileId);
    // The count lives on the request. Without one this is the first failure, and the 1 is stored
    // below in the request made by the new task.
    uint32_t failures = req ? ++req->failures : 1;
    if (failures >= FILECLI_MAX_FAILURES) {
        FcApiGiveUp(req, fileId, baseId);
        // The whole arrays are checked because a task may hold the given-up request beyond its
        // scanIndex, for example while no server is connected.
        FcApiIssueAndComplete(~0u);
        return;
    }
    // Each retry goes a step further: the first failure of a live request asks for the file
    // without a delta, and a failure after that drops the current server.
    if (req && (req->flags & FCREQ_NO_DELTA))
        FcSrvDropCurrent();
    else if (req)
        req->flags |= FCREQ_NO_DELTA;
    // A new task is needed because the tasks that already scanned this request would not send it
    // again.
    FcApiRequestFile(fileId, baseId);
    FcRequest* again = FcApiFind(fileId);
    if (again && !req)
        again->failures = failures;
    FcApiIssueAndComplete();
}

// Hands the load error back without reporting it. Waiting tasks go on at the next call that issues
// requests.
uint32_t FcApiOnDependencyFile(uint32_t baseId, uint32_t bytes, const void* data) {
    FcApiState& m = FcApiModule();
    CCritSectLock lock(m.lock);
    ASSERT_MSG(baseId == FILECLI_BASE_DEPLIST || baseId == FILECLI_BASE_DEPLIST_OLD,
               "No valid case for switch variable 'baseId'");
    return FcApiLoadDependencies(bytes, data);
}

// Room in flight is used on each call, while the tasks are checked only when a file was finished.
void FcApiArchiveDone(bool fileFinished) {
    FcApiState& m = FcApiModule();
    CCritSectLock lock(m.lock);
    if (!m.archive)
        return;
    FcApiIssueRequests();
    if (fileFinished)
        FcApiCompleteTasks(0);
}

void FileCliInitialize(CExeFileArchive* archive, uint32_t lookupFlags,
                       const FileCliBloatProcs* bloat) {
    ASSERT_MSG(archive && bloat && bloat->getFlags && bloat->bloat, "archive");
    FcApiState& m = FcApiModule();
    {
        // The archive is set before the server layer gets its callbacks, because FcApiOnServer
        // ignores a call while it is null.
        CCritSectLock lock(m.lock);
        ASSERT_MSG(!m.archive, "!s_archive");
        FcArchiveSetClientContext();
        m.archive = archive;
        m.background = PropContextCreate(PROP_FLAG_BARE);
        m.flags = 0;
        m.failedFileId = m.failedBaseId = m.failedCount = 0;
    }
    FcArchiveInitialize(archive, bloat, m.background);
    FcSrvInitialize(lookupFlags, &s_fcApiSrvProcs);
}

void FileCliDestroy() {
    FcApiState& m = FcApiModule();
    FcSrvDestroy();
    IoTimer* timer;
    {
        CCritSectLock lock(m.lock);
        // The timer is taken out under the lock but deleted outside it: its proc needs the lock,
        // so waiting for it while holding the lock could deadlock.
        timer = m.loadTimer;
        m.loadTimer = nullptr;
    }
    if (timer)
        IoTimerDelete(timer, IO_TIMER_DELETE_WAIT);
    FcArchiveDestroy();
    {
        CCritSectLock lock(m.lock);
        FcApiReleaseInFlight();
        // The remaining tasks are dropped without a done event.
        while (FileCliTask* t = m.tasks.Head())
            FcApiDestroyTask(t);
        m.archive = nullptr;
        m.programFileId = m.depListFileId = m.extraWord = 0;
        m.flags = 0;
        FcDepFreeSort(m.sort);
        m.sort = nullptr;
    }
    // Shut-down destroys the client even when it never started (the archive could not
    // be opened): there is no background context then.
    if (m.background)
        PropContextDestroy(m.background);
    m.background = nullptr;
    FcDepEmpty();
}

uint32_t FileCliRequest(const uint32_t* baseIds, uint32_t count, uint32_t flags) {
    ASSERT_MSG(baseIds || !count, "baseIds");
    uint32_t priority = flags & FILECLI_REQ_PRIORITY_MASK;
    ASSERT_MSG(priority < FILECLI_NUM_PRIORITY, "priority < FILECLI_NUM_PRIORITY");
    FcApiState& m = FcApiModule();
    CCritSectLock lock(m.lock);
    m.flags |= FCAPI_FLAG_REQUESTED;
    // True only if the program is known and the timer not started: flags 2 pass, while 0 and 10 do
    // not.
    if ((m.flags & (FCAPI_FLAG_PROGRAM_KNOWN | FCAPI_FLAG_TIMER_STARTED)) ==
        FCAPI_FLAG_PROGRAM_KNOWN)
        FcApiStartLoadTimer();
    FileCliTask* task = FcApiCreateTask(priority);
    FcApiLinkTask(task);
    task->baseIds.Add(baseIds, count);
    if (flags & FILECLI_REQ_NO_DEPENDS)
        task->flags |= FCTASK_NO_DEPENDS;
    if (flags & FILECLI_REQ_NOTIFY)
        task->flags |= FCTASK_NOTIFY;
    if (flags & FILECLI_REQ_ALL)
        task->flags |= FCTASK_ALL;
    // Copied first because the task may complete and be deleted inside the next call, for instance
    // when no base ids were given. Its done event can then come before the caller has the
    // sequence.
    uint32_t sequence = task->sequence;
    FcApiIssueAndComplete();
    return sequence;
}

// Needs a program id from the server. The task has no base ids, so it does not itself wait for the
// dependency lists.
uint32_t FileCliRequestProgram() {
    FcApiState& m = FcApiModule();
    CCritSectLock lock(m.lock);
    ASSERT_MSG(m.programFileId, "s_programFileId");
    FileCliTask* task = FcApiCreateTask(2);
    FcApiLinkTask(task);
    TArray<FcDepEntry> entries;
    entries.Add({m.programFileId, FILECLI_BASE_PROGRAM});
    FcApiAddRequests(task, entries);
    uint32_t sequence = task->sequence;
    FcApiIssueAndComplete();
    return sequence;
}

void FileCliCancel(uint32_t sequence) {
    FcApiState& m = FcApiModule();
    CCritSectLock lock(m.lock);
    if (FileCliTask* task = FcApiTaskFind(sequence)) {
        FcApiDestroyTask(task);
        // The server is told to cancel only when no task of any context is left. The marker
        // records the place of the cancel among the files in flight, so the reply can tell earlier
        // requests from later ones.
        if (m.tasks.IsEmpty()) {
            FcRequest* marker = FcApiRequestCreate(0, 0);
            m.inFlight.LinkTail(marker);
            FcSrvSendCancel();
        }
    }
    FcArchiveLowerAll();
    FcApiCompleteTasks(~0u);
}

// Sequence 0 asks about the tasks of all contexts, any other about the current context's. A task
// that is gone, finished or cancelled, reads as ready.
uint32_t FileCliGetTaskState(uint32_t sequence) {
    FcApiState& m = FcApiModule();
    CCritSectLock lock(m.lock);
    bool exists = sequence ? FcApiTaskFind(sequence) != nullptr : !m.tasks.IsEmpty();
    return exists ? FcSrvGetState() : FILECLI_STATE_READY;
}

uint32_t FileCliGetState(uint32_t* programFileId) {
    FcApiState& m = FcApiModule();
    CCritSectLock lock(m.lock);
    if (programFileId)
        *programFileId = m.programFileId;
    return m.programFileId ? FILECLI_STATE_READY : FcSrvGetState();
}

uint32_t FileCliGetProgress(FileCliProgress* progress) {
    ASSERT_MSG(progress, "progress");
    FcApiState& m = FcApiModule();
    CCritSectLock lock(m.lock);
    FcSrvProgress srv;
    FcSrvGetFileProgress(&srv);
    progress->fileBytesReceived = srv.fileBytesReceived;
    progress->fileBytes = srv.fileBytes;
    progress->downloadIndex = m.downloadIndex;
    progress->skipped = m.skipped;
    progress->bloatIndex = m.bloatIndex;
    progress->indexTotal = m.indexTotal;
    // Cut to 32 bits, so the figure wraps after 4 GiB.
    progress->totalBytesReceived = uint32_t(srv.totalBytesReceived);
    bool preparing = !m.programFileId;
    for (FileCliTask* t = m.tasks.Head(); t && !preparing; t = m.tasks.Next(t))
        preparing = t->baseIds.Count() != 0;
    progress->preparing = preparing;
    // Each request raises indexTotal when made, downloadIndex once by the time it dies and
    // bloatIndex when it dies. With five requests, two held and three downloaded, the end is 5, 5
    // and 5 with two skipped.
    if (m.programFileId && m.tasks.IsEmpty() && !FcArchiveHasWork()) {
        ASSERT_MSG(progress->downloadIndex == m.indexTotal,
                   "progress->downloadIndex == s_indexTotal");
        ASSERT_MSG(progress->bloatIndex == m.indexTotal, "progress->bloatIndex == s_indexTotal");
        return FILECLI_STATE_READY;
    }
    return FcSrvGetState();
}

// Packs three settings: the priority in the low bits, a switch in bit 30 and the window choice in
// bit 31. For 0xC0000000 the switch is on and the window is 1.
void FileCliSetMode(uint32_t mode) {
    FcArchiveSetMode(mode & FILECLI_REQ_PRIORITY_MASK, (mode & 0x40000000) != 0);
    FcSrvSetWindow(mode >> 31);
}

uint32_t FileCliProcess() {
    FcApiState& m = FcApiModule();
    if (!m.archive)
        return 0;
    // Runs before this function takes the lock.
    uint32_t finished = FcArchiveClientProcess();
    CCritSectLock lock(m.lock);
    FcApiIssueRequests();
    if (finished)
        FcApiCompleteTasks(0);
    return finished;
}

// An error of 0 is ignored, so a caller can pass on a check's result as it is.
void FileCliReportCorrupt(uint32_t fileId, uint32_t baseId, uint32_t error) {
    if (!error)
        return;
    FcApiState& m = FcApiModule();
    CCritSectLock lock(m.lock);
    if (!m.archive)
        return;
    // A crash here would meet the same file at the next start: the entries go, the
    // file downloads again (a bounded number of times).
    LogMsg(LOG_ERROR, "File %#x:%#x corrupt (%u)", fileId, baseId, error);
    // The deletion must come before the new request, since FcApiAddRequests leaves out files the
    // archive reports as present.
    ExeFileDelete(m.archive, fileId);
    if (baseId != fileId)
        ExeFileDelete(m.archive, baseId);
    ExeArchiveSetAutoFlush(m.archive, true);
    FcApiRerequest(fileId, baseId);
}

// Gives the latest file given up and the number of such events since FileCliInitialize. The values
// outlive FileCliDestroy.
uint32_t FileCliGetFailedFile(uint32_t* baseId, uint32_t* count) {
    FcApiState& m = FcApiModule();
    CCritSectLock lock(m.lock);
    if (baseId)
        *baseId = m.failedBaseId;
    if (count)
        *count = m.failedCount;
    return m.failedFileId;
}

// Null before FileCliInitialize and after FileCliDestroy, which destroys the context, so a caller
// must not keep the pointer beyond that.
PropContext* FileCliGetBackgroundContext() {
    return FcApiModule().background;
}

#endif

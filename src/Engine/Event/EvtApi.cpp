// Event contexts and the scheduler that runs their turns on the worker threads.
#include "Engine/Event/EvtApi.h"

#include "Engine/Event/EvtContext.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

#include <atomic>
#include <cstddef>

namespace {

// Means that no context asked for a wait. Being the largest value, it also loses to any real wait
// when the smaller one is chosen.
constexpr uint32_t EVT_API_INFINITE = 0xFFFFFFFF;
// The pacing spin covers at most this much of a period.
constexpr int64_t EVT_API_SPIN_US = 250;
// Longest wait a worker reports while other contexts exist.
constexpr uint32_t EVT_API_MAX_SLEEP_MS = 16;

using TEvtApiQueue = TPriQ<EventContext, CEventSchedPriority>;

// Scheduler state, under the scheduler lock.
struct CEvtApiState {
    TEvtApiQueue queue{LinkOffset<EventContext>(&EventContext::sched)};
    // Counts contexts from slot creation to the end of their destruction, including those not
    // queued yet or out of the queue for their turn.
    uint32_t contextCount = 0;
    bool quit = false;
    uint32_t rate = 0;
    uint64_t periodUs = 0;
    void (*shutdownProc)() = nullptr;
};

// The lock must be re-entrant: EventQuit and IEvtApiSlotDestroy call EventWakeAll while holding
// it, and EventWakeAll enters it again.
CCritSect& IEvtApiLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}

// Never destroyed: a context may outlive static destructors at exit.
CEvtApiState& IEvtApiState() {
    static CEvtApiState& state = *new CEvtApiState;
    return state;
}

constinit std::atomic<uint32_t> s_evtApiSequence{0};

// Relaxed order is enough, as only the numbers matter and no other data is published through them.
// The counter wraps, so the scheduler compares numbers by their signed difference.
uint32_t IEvtApiNextSequence() {
    return s_evtApiSequence.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint64_t IEvtApiPlatformMicroseconds() {
    return OsTimePerfScale(OsTimeGetPerfCounter(), 1000000, OsTimeGetPerfFrequency());
}

EventTestSeams s_evtApiSeams;

const EventTestSeams& IEvtApiSeams() {
    return s_evtApiSeams;
}

// A context's place in the queue changed: take it out and put it back.
void IEvtApiResort(EventContext* context) {
    TEvtApiQueue& queue = IEvtApiState().queue;
    // A context in its turn, or not queued yet, is in no queue. Adding it here would let a second
    // worker run it at the same time.
    if (context->sched.GetQueue() != &queue)
        return;
    queue.Unlink(context);
    queue.Add(context);
}

// Slot 3 of every per-thread context.
void* IEvtApiSlotCreate() {
    {
        CCritSectLock lock(IEvtApiLock());
        CEvtApiState& state = IEvtApiState();
        // The first context switches the clock and installs the scheduler; IEvtApiSlotDestroy
        // undoes both with the last one.
        if (!state.contextCount++) {
            TimeUseContextClock();
            IEvtApiSeams().idleProcAdd(&EventSchedulerIdleProc);
        }
    }
    auto* context = new (MemAlloc(sizeof(EventContext), MEM_FLAG_ZERO)) EventContext;
    // Pacing counts from creation, so with a rate set the first turn waits for one period.
    context->lastPacedUs = IEventMicroseconds();
    return context;
}

// Ends a context in a fixed order: shut-down work for the interactive one, then its records,
// handlers and timers, then the queue link, then the memory. The count drops last, so shut-down is
// signalled only after the last context has been freed.
void IEvtApiSlotDestroy(void* value) {
    auto* context = static_cast<EventContext*>(value);
    if (context->flags & EVENT_CONTEXT_INTERACTIVE) {
        void (*proc)() = nullptr;
        {
            CCritSectLock lock(IEvtApiLock());
            // Taken out under the lock and called outside it: the procedure runs once, and without
            // blocking the scheduler.
            proc = IEvtApiState().shutdownProc;
            IEvtApiState().shutdownProc = nullptr;
        }
        if (proc)
            proc();
        // The end of the interactive context ends the whole loop.
        CCritSectLock lock(IEvtApiLock());
        // When quit is already set, whoever set it has woken the contexts, so this is done once.
        if (!IEvtApiState().quit) {
            IEvtApiState().quit = true;
            EventWakeAll(IEventSystemMs());
        }
    }
    IEventRecordRelease(context);
    IEventHandlersClear(context);
    EventTimerClear(context);
    {
        // The link must go before the memory does, or a worker could still find the context at the
        // head of the queue.
        CCritSectLock lock(IEvtApiLock());
        IEvtApiState().queue.Unlink(context);
    }
    // The block came from MemAlloc with placement new, so the destructor is called by hand before
    // MemFree.
    context->~EventContext();
    MemFree(context);

    CCritSectLock lock(IEvtApiLock());
    CEvtApiState& state = IEvtApiState();
    ASSERT_MSG(state.contextCount, "s_contextCount");
    if (!--state.contextCount) {
        IEvtApiSeams().idleProcRemove(&EventSchedulerIdleProc);
        TimeUseSystemClock();
        IEvtApiSeams().signalShutdown();
    }
}

// Runs during static initialization. The seams get their defaults first, because creating a
// context already calls through them.
struct CEvtApiStartup {
    CEvtApiStartup() {
        EventTestSetSeams(nullptr);
        PropRegisterCreateProc(PROP_SLOT_EVENT, IEvtApiSlotCreate);
        PropRegisterDestroyProc(PROP_SLOT_EVENT, IEvtApiSlotDestroy);
    }
} s_evtApiStartup;

EventContext* IEvtApiCreate(uint32_t flags, EventHandler createHandler, uint32_t paramBytes,
                            const void* param, const char16_t* recordFile) {
    // The start header and the caller's parameters share one event, so together they must fit the
    // payload limit.
    ASSERT_MSG(paramBytes <= EVENT_MAX_PAYLOAD - sizeof(EventStartHdr), "paramBytes");
    PropContext* prop =
        PropContextCreate((flags & EVENT_CONTEXT_INTERACTIVE) ? PROP_FLAG_INTERACTIVE : 0);
    ASSERT_MSG(prop, "property");
    // The new property context is made current while the event context is set up, since the
    // context lookup and EventHandlerAdd take no context argument. The caller's one is put back at
    // the end.
    PropContext* previous = PropContextGet();
    PropContextSet(prop);
    EventContext* context = IEventGetContext();
    ASSERT_MSG(context, "context");
    context->prop = prop;
    context->flags = flags;
    // Keeps the creation flags apart from `flags`, so EventPost and EventNotifyDone can read them
    // from other threads.
    context->kind = flags;
    context->lastTurnMs = context->createMs = IEventSystemMs();
    if (!(flags & EVENT_CONTEXT_PLAYBACK))
        context->input.state |= EVENT_QUEUE_LIVE;
    // Due at once, with its place among equals given by the sequence number.
    context->sched.m_due = context->createMs;
    context->sched.m_sequence = IEvtApiNextSequence();
    if (recordFile) {
        StrCopy(context->recordFile, recordFile, EVENT_RECORD_FILE_CHARS);
        context->recordLimit = EVENT_RECORD_LIMIT_BYTES;
    }
    // The start handler goes in before the start event is queued. A playback context gets no start
    // event or live mark here; its input comes from the recording.
    EventHandlerAdd(EVENT_START, createHandler, 0);
    if (!(flags & EVENT_CONTEXT_PLAYBACK)) {
        EventStartHdr hdr = {IoTimeGetFileTime(), context->createMs, paramBytes};
        EventQueueAppend(&context->input, EVENT_START, sizeof(hdr), &hdr, paramBytes, param);
    }
    PropContextSet(previous);
    return context;
}

} // namespace

EventContext::EventContext() {
    // Each list needs to know where the link lies inside a record before the first record is
    // added.
    for (TList<EventHandlerRec>& list : handlers)
        list.SetLinkOffset(LinkOffset<EventHandlerRec>(&EventHandlerRec::link));
    EventTimerQueueInit(&timers);
}

EventContext::~EventContext() = default;

EventContext* IEventGetContext() {
    // With only the default properties there is no event context. Callers such as EventQuit test
    // for the null.
    if (PropIsDefault())
        return nullptr;
    return static_cast<EventContext*>(PropGet(PROP_SLOT_EVENT));
}

uint32_t IEventSystemMs() {
    return IEvtApiSeams().systemMs();
}

uint64_t IEventMicroseconds() {
    return IEvtApiSeams().microseconds();
}

bool IEventIsQuitSet() {
    CCritSectLock lock(IEvtApiLock());
    return IEvtApiState().quit;
}

namespace {

EventContext* IEvtApiCreateQueued(uint32_t flags, EventHandler createHandler, uint32_t paramBytes,
                                  const void* param, const char16_t* recordFile,
                                  const char16_t* playbackFile = nullptr) {
    ASSERT_MSG(!PropContextGet(), "!PropContextGet()");
    ASSERT_MSG(createHandler, "createHandler");
    EventContext* context = IEvtApiCreate(flags, createHandler, paramBytes, param, recordFile);
    // The recording is attached before the context is queued, since a worker may run it as soon as
    // the lock is released.
    if (playbackFile)
        IEventPlaybackAttach(context, playbackFile);
    {
        CCritSectLock lock(IEvtApiLock());
        // Testing quit and adding under one lock closes the gap between them: either quit is seen
        // here, or EventWakeAll finds the context in the queue.
        if (!IEvtApiState().quit) {
            IEvtApiState().queue.Add(context);
            return context;
        }
    }
    // After EventQuit nothing would ever run or end it, and shut-down would wait for
    // it for good: it ends at once, which signals shut-down when it was the last.
    PropContextDestroy(context->prop);
    return nullptr;
}

} // namespace

EventContext* EventContextCreate(EventHandler createHandler, uint32_t paramBytes, const void* param,
                                 const char16_t* recordFile) {
    return IEvtApiCreateQueued(EVENT_CONTEXT_INTERACTIVE, createHandler, paramBytes, param,
                               recordFile);
}

EventContext* EventContextCreatePlayback(EventHandler createHandler, const char16_t* recordFile) {
    ASSERT_MSG(!PropContextGet(), "PropIsDefault()");
    ASSERT_MSG(createHandler, "createHandler");
    ASSERT_MSG(recordFile, "recordFilename");
    // The recording goes in as the playback file while the record file stays null, so a replay is
    // not itself recorded.
    return IEvtApiCreateQueued(EVENT_CONTEXT_INTERACTIVE | EVENT_CONTEXT_PLAYBACK |
                                   EVENT_CONTEXT_CLOSE_AT_END,
                               createHandler, 0, nullptr, nullptr, recordFile);
}

EventContext* EventTestContextCreate(uint32_t flags, EventHandler createHandler,
                                     uint32_t paramBytes, const void* param) {
    ASSERT(!(flags & ~EVENT_CONTEXT_INTERACTIVE));
    return IEvtApiCreateQueued(flags, createHandler, paramBytes, param, nullptr);
}

EventContext* EventContextGetActive() {
    ASSERT_MSG(PropContextGet(), "PropContextGet()");
    return IEventGetContext();
}

bool EventContextIsPlayback() {
    EventContext* context = IEventGetContext();
    ASSERT_MSG(context, "context");
    return (context->flags & EVENT_CONTEXT_PLAYBACK) != 0;
}

void EventContextSetMapId(uint32_t mapId) {
    EventContext* context = IEventGetContext();
    ASSERT_MSG(context, "context");
    context->mapId = mapId;
}

void EventContextClose() {
    EventContext* context = IEventGetContext();
    ASSERT_MSG(context, "context");
    EventQueueAppend(&context->input, EVENT_CLOSE, 0, nullptr);
    // The time of the last turn has already passed, so the context becomes due without waiting out
    // its interval.
    EventContextWake(context, context->lastTurnMs);
}

void EventContextWake(EventContext* context, uint32_t due) {
    CCritSectLock lock(IEvtApiLock());
    // A wake can only bring the due time forward or keep it. The signed difference also holds when
    // the clock wraps: with m_due 0xFFFFFFFB, a due time of 5 is 10 ms later and is ignored.
    if (int32_t(due - context->sched.m_due) >= 1)
        return;
    // The new number is higher than the one a running scheduler call took at its start, so that
    // call leaves the context to a later one.
    context->sched.m_sequence = IEvtApiNextSequence();
    context->sched.m_due = due;
    IEvtApiResort(context);
}

void EventSetPacingRate(uint32_t turnsPerSecond) {
    CCritSectLock lock(IEvtApiLock());
    IEvtApiState().rate = turnsPerSecond;
    // A rate of 60 gives 16666 microseconds; a rate of 0 turns pacing off and must not reach the
    // division.
    IEvtApiState().periodUs = turnsPerSecond ? 1000000 / turnsPerSecond : 0;
}

void EventQuit() {
    EventContext* active = IEventGetContext();
    // A quit raised inside a replay is ignored, so a recording cannot end the whole loop this way.
    if (active && (active->flags & EVENT_CONTEXT_PLAYBACK))
        return;
    CCritSectLock lock(IEvtApiLock());
    CEvtApiState& state = IEvtApiState();
    state.quit = true;
    // Living contexts are woken to close, and the end of the last one signals shut-down. With none
    // left nobody else would, so it is signalled here.
    if (state.contextCount)
        EventWakeAll(IEventSystemMs());
    else
        IEvtApiSeams().signalShutdown();
}

void EventWakeAll(uint32_t time) {
    CCritSectLock lock(IEvtApiLock());
    TEvtApiQueue& queue = IEvtApiState().queue;
    TArray<EventContext*> all;
    // The due time is part of the queue order, so contexts are taken out before it changes. They
    // go back only after the queue is empty, or this loop would not end.
    while (EventContext* context = queue.Dequeue()) {
        context->sched.m_due = time;
        all.Add(context);
    }
    for (EventContext* context : all)
        queue.Add(context);
}

void EventSetShutdownProc(void (*proc)()) {
    CCritSectLock lock(IEvtApiLock());
    IEvtApiState().shutdownProc = proc;
}

void EventContextLockCursor(uint32_t button) {
    EventContext* context = IEventGetContext();
    ASSERT_MSG(context, "context");
    // A replay must not take hold of the user's real cursor.
    if (context->flags & EVENT_CONTEXT_PLAYBACK)
        return;
    IEventOsLockCursor(button);
}

namespace {

// How long a context may wait after its turn (2g of the scheduler).
uint32_t IEvtApiTurnWait(EventContext* context, bool interactive, uint32_t remainingMs) {
    // A replay waiting for an asynchronous completion turns again when it comes.
    if ((context->flags & EVENT_CONTEXT_PLAYBACK) && !IEvtApiState().quit &&
        !EventIsTokenDone(context))
        return EVENT_NEXT_WAIT_MS;
    // The interactive context waits only for pacing; the checks below are for the others.
    if (interactive)
        return remainingMs;
    // Once quit is set, the remaining contexts turn without delay so that they can close.
    if (IEvtApiState().quit)
        return 0;
    if (!EventIsTokenDone(context))
        return EVENT_NEXT_WAIT_MS;
    if (!EventQueueIsEmpty(&context->turn))
        return context->minTurnInterval;
    if (context->reader)
        return EVENT_NEXT_WAIT_MS;
    if (!EventQueueIsEmpty(&context->input))
        return context->minTurnInterval;
    uint32_t timerDue;
    if (EventTimerGetEarliest(&context->timers, &timerDue)) {
        // Signed, so an overdue timer counts as 0. A timer 30 ms ahead with a nextWait of 100
        // gives 30, and one 20 ms late gives 0.
        int32_t distance = int32_t(timerDue - context->contextMs);
        if (distance < int32_t(context->nextWait))
            return distance > 0 ? uint32_t(distance) : 0;
    }
    return context->nextWait > context->minTurnInterval ? context->nextWait
                                                        : context->minTurnInterval;
}

// The context whose end the calling thread is running, if any.
thread_local EventContext* s_evtApiDestroying;

// A turn of the context ended by an exception: no turn of it may be lost, or shut-down
// would wait for it for ever. Its first such turn leaves it queued to close at its next
// turn (for the interactive context, the whole loop closes); an exception in that
// closing turn ends it at once. Outside the scheduler lock.
void IEvtApiAfterException(EventContext* context, bool interactive) {
    if (s_evtApiDestroying == context) {
        // Its end was under way and may have freed it: nothing of it can be touched.
        s_evtApiDestroying = nullptr;
        LogMsg(LOG_ERROR, "Event: an exception cut the end of a context short");
        return;
    }
    // The failed dispatch is cleaned up first; a false result means the context cannot be given a
    // closing turn.
    bool trusted = IEventDispatchAbandon(context);
    if (context->faulted || !trusted || (context->flags & EVENT_CONTEXT_CLOSED)) {
        LogMsg(LOG_ERROR, "Event: an exception ended the closing turn; the context ends now");
        PropContextDestroy(context->prop);
        return;
    }
    LogMsg(LOG_ERROR, "Event: an exception ended a turn; the context closes");
    context->faulted = true;
    // The interactive context gets no close event; the quit flag set below closes it together with
    // the rest.
    if (!interactive)
        EventQueueAppend(&context->input, EVENT_CLOSE, 0, nullptr);
    CCritSectLock lock(IEvtApiLock());
    CEvtApiState& state = IEvtApiState();
    uint32_t now = IEventSystemMs();
    if (interactive && !state.quit) {
        state.quit = true;
        EventWakeAll(now);
    }
    // The context is still out of the queue here, so EventWakeAll has not touched it and its due
    // time is set by hand.
    context->sched.m_sequence = IEvtApiNextSequence();
    context->sched.m_due = now;
    state.queue.Add(context);
}

// Whole milliseconds left of the pacing period; 0 with pacing off.
uint32_t IEvtApiPacingLeftMs(EventContext* context) {
    CEvtApiState& state = IEvtApiState();
    if (!state.rate || (context->flags & EVENT_CONTEXT_FAST_REPLAY))
        return 0;
    int64_t remaining =
        int64_t(state.periodUs) - int64_t(IEventMicroseconds() - context->lastPacedUs);
    // Rounds down, so the wait does not overshoot the period: 16666 with 5000 gone leaves 11666,
    // reported as 11. An overrun turns negative and gives 0.
    return remaining > 0 ? uint32_t(remaining / 1000) : 0;
}

} // namespace

// Runs the contexts that are due and returns how many milliseconds the worker may wait. The lock
// is held while the queue is examined and released for each turn. The thread number must not be 0,
// because 0 in `owner` means that no thread has the context yet.
uint32_t EventSchedulerIdleProc(uint32_t nowMs, uint32_t threadNum) {
    ASSERT_MSG(threadNum, "threadId");
    // Marks the start of this call. Contexts requeued later get higher numbers and are not ready,
    // so the call cannot keep turning the same one.
    uint32_t entry = IEvtApiNextSequence();
    CCritSect& schedLock = IEvtApiLock();
    CEvtApiState& state = IEvtApiState();
    schedLock.Enter();
    uint32_t result = EVT_API_INFINITE;
    bool haveNextDue = false;
    uint32_t nextDue = 0;
    bool interactive = false;
    bool otherContext = false; // a context other than the interactive one set the wish
    bool exceptionEnded = false;

    for (;;) {
        EventContext* context = state.queue.Head();
        if (!context)
            break;
        bool isInteractive = (context->flags & EVENT_CONTEXT_INTERACTIVE) != 0;
        if (isInteractive) {
            // The interactive context stays with the first worker that meets it. Another worker
            // finding it at the head gives up and asks to look again in 1 ms.
            if (context->owner && context->owner != threadNum) {
                result = 1;
                break;
            }
            context->owner = threadNum;
            interactive = true;
            result = 0;
        } else {
            nowMs = IEventSystemMs();
        }

        int32_t dueIn = int32_t(context->sched.m_due - nowMs);
        // Ready means queued before this call began and due by now; both tests use signed
        // differences because the values wrap.
        bool ready = int32_t(entry - context->sched.m_sequence) > 0 && dueIn <= 0;
        if (!ready) {
            // A due head that is merely too new gives 0, so the next call comes at once and can
            // run it. The interactive one reports a wait only when pacing is on.
            result = dueIn > 0 && (!isInteractive || state.rate) ? uint32_t(dueIn) : 0;
            otherContext = !isInteractive;
            break;
        }

        if (isInteractive && state.rate && !(context->flags & EVENT_CONTEXT_FAST_REPLAY)) {
            int64_t remaining =
                int64_t(state.periodUs) - int64_t(IEventMicroseconds() - context->lastPacedUs);
            // Long waits leave the loop and only the last stretch is spun. With a period of 16666,
            // 6666 left means leaving, while 166 left means spinning.
            if (remaining > EVT_API_SPIN_US) {
                result = 1;
                break;
            }
            if (remaining > 0) {
                while (IEventMicroseconds() - context->lastPacedUs < state.periodUs) {
                }
            }
            context->lastPacedUs = IEventMicroseconds();
        }

        // Tested only once the head is ready: it stays queued, and the 0 brings the worker
        // straight back for it.
        if (exceptionEnded) {
            result = 0;
            break;
        }

        // Leaves the queue before the lock is released, so no other worker can pick it up during
        // its turn.
        state.queue.Unlink(context);
        schedLock.Leave();
        uint32_t alive = 0;
        bool completed = IEventRunTurnGuarded(context, nowMs, &alive);
        schedLock.Enter();
        if (!completed) {
            // Nothing more runs in this call.
            exceptionEnded = true;
            // The lock is released because the cleanup may end the context, and that work has to
            // run outside the scheduler lock.
            schedLock.Leave();
            IEvtApiAfterException(context, isInteractive);
            schedLock.Enter();
            continue;
        }

        // When the context ended in its turn this is 0, and the pointer must not be used any more.
        if (alive) {
            uint32_t paceMs = isInteractive ? IEvtApiPacingLeftMs(context) : 0;
            uint32_t wait = IEvtApiTurnWait(context, isInteractive, paceMs);
            context->sched.m_sequence = IEvtApiNextSequence();
            // Counted from the time of the turn rather than from now, so the time the turn took is
            // part of the interval.
            context->sched.m_due = context->lastTurnMs + wait;
            state.queue.Add(context);
            if (isInteractive) {
                if (paceMs)
                    result = paceMs;
                continue;
            }
        }
        if (!isInteractive) {
            // Remembers when the next context is due; after the loop this can shorten the wait.
            if (EventContext* head = state.queue.Head()) {
                haveNextDue = true;
                nextDue = head->sched.m_due;
            }
        }
    }

    // A context is counted before its creator queues it, and the wake for its idle
    // procedure can come in between: while contexts exist, look again within the cap.
    if (result == EVT_API_INFINITE && state.contextCount && !state.queue.Head())
        otherContext = true;
    schedLock.Leave();
    // The worker goes back with no context current, as context creation on a thread requires.
    PropContextSet(nullptr);
    if (interactive && result) {
        // The owning worker never reports a wait: it checks again within 1 ms.
        IEvtApiSeams().sleep(result == 1 ? 0 : 1);
        result = 0;
    }
    ASSERT_MSG(!interactive || !result, "!isInteractive || !sleep");
    if (haveNextDue) {
        int32_t until = int32_t(nextDue - nowMs);
        // The smaller of the two waits wins, and a due time already passed gives 0.
        result = until <= 0 ? 0 : (uint32_t(until) < result ? uint32_t(until) : result);
        otherContext = true;
    }
    // A post or a timer may make another context due earlier than it said: look
    // again within the cap.
    if (otherContext && result > EVT_API_MAX_SLEEP_MS)
        result = EVT_API_MAX_SLEEP_MS;
    return result;
}

// Returns 1 when the event was taken and 0 when it is too large or could not be queued. A replay
// reports 1 for an event with source 0 but drops it.
uint32_t EventPost(EventContext* context, uint32_t source, uint32_t code, const void* data,
                   uint32_t bytes) {
    ASSERT_MSG(context, "context");
    // The creation flags never change after creation: safe to read from any thread.
    uint32_t kind = context->kind;
    if ((kind & EVENT_CONTEXT_PLAYBACK) && !source)
        return 1; // the replay brings the real one
    if (bytes > EVENT_MAX_PAYLOAD - sizeof(EventAppHdr))
        return 0;
    EventAppHdr hdr = {code, source, bytes};
    if (!EventQueueAppend(&context->input, EVENT_APP, sizeof(hdr), &hdr, bytes, data))
        return 0;
    // The interactive context needs no wake, since its worker reports no wait and keeps coming
    // back to it.
    if (!(kind & EVENT_CONTEXT_INTERACTIVE))
        EventContextWake(context, IEventSystemMs());
    return 1;
}

void EventNotifyDone(EventContext* context, uint32_t token) {
    ASSERT_MSG(context, "context");
    // Live contexts receive the completion as an event in their input. A replay only marks the
    // token, to hold its turn until the real work is done.
    if (!(context->kind & EVENT_CONTEXT_PLAYBACK)) {
        EventQueueAppend(&context->input, EVENT_ASYNC_DONE, sizeof(token), &token);
        return;
    }
    bool wake;
    {
        CCritSectLock lock(context->lock);
        uint32_t word = token / 32;
        while (context->tokens.Count() <= word)
            context->tokens.Add(0);
        // One bit per token: token 37 is bit 5 of word 1. The array grows with zero words until
        // that word exists.
        context->tokens[word] |= 1u << (token % 32);
        wake = context->waitToken == token;
    }
    // Done after the context lock is released. IEvtApiTurnWait takes the context lock inside the
    // scheduler lock, so waking under it would take the two in the opposite order and could
    // deadlock.
    if (wake)
        EventContextWake(context, IEventSystemMs());
}

bool EventIsTokenDone(EventContext* context) {
    CCritSectLock lock(context->lock);
    uint32_t token = context->waitToken;
    // Token 0 means that nothing is being waited for. A token beyond the array has not been marked
    // yet.
    if (!token)
        return true;
    uint32_t word = token / 32;
    return word < context->tokens.Count() && (context->tokens[word] & (1u << (token % 32)));
}

void EventFormatCrashText(char* text, uint32_t chars) {
    ASSERT(text && chars);
    // The text stays empty unless the calling thread runs the interactive context.
    text[0] = 0;
    EventContext* context = IEventGetContext();
    if (!context || !(context->flags & EVENT_CONTEXT_INTERACTIVE))
        return;
    uint32_t seconds = (context->lastTurnMs - context->createMs) / 1000;
    // 3725 seconds print as 01:02:05.
    StrPrintf(text, chars, "MapId: %u\r\nFlags: 0x%x\r\nElapsedTime: %02u:%02u:%02u\r\n",
              context->mapId, context->flags, seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// Gaps in the given set are filled with the platform functions, so a test may replace just some;
// null restores them all.
void EventTestSetSeams(const EventTestSeams* seams) {
    EventTestSeams chosen = {};
    if (seams)
        chosen = *seams;
    if (!chosen.systemMs)
        chosen.systemMs = &TimeGetSystemMs;
    if (!chosen.microseconds)
        chosen.microseconds = &IEvtApiPlatformMicroseconds;
    if (!chosen.sleep)
        chosen.sleep = &IoSleep;
    if (!chosen.signalShutdown)
        chosen.signalShutdown = &IoSignalShutdown;
    if (!chosen.idleProcAdd)
        chosen.idleProcAdd = &IoIdleProcAdd;
    if (!chosen.idleProcRemove)
        chosen.idleProcRemove = &IoIdleProcRemove;
    CCritSectLock lock(IEvtApiLock());
    // With a context alive, the idle procedure might be added through one set and removed through
    // another.
    ASSERT(!IEvtApiState().contextCount);
    s_evtApiSeams = chosen;
}

uint32_t EventTestGetContextCount() {
    CCritSectLock lock(IEvtApiLock());
    return IEvtApiState().contextCount;
}

bool EventTestIsQuitSet() {
    return IEventIsQuitSet();
}

// Clears quit, pacing and the shut-down procedure, but keeps the seams and lets the sequence run
// on.
void EventTestReset() {
    CCritSectLock lock(IEvtApiLock());
    ASSERT(!IEvtApiState().contextCount);
    IEvtApiState().quit = false;
    IEvtApiState().rate = 0;
    IEvtApiState().periodUs = 0;
    IEvtApiState().shutdownProc = nullptr;
}

uint32_t EventTestGetFlags(EventContext* context) {
    return context->flags;
}

uint32_t EventTestGetOwner(EventContext* context) {
    CCritSectLock lock(IEvtApiLock());
    return context->owner;
}

uint32_t EventTestGetDue(EventContext* context) {
    CCritSectLock lock(IEvtApiLock());
    return context->sched.m_due;
}

bool EventTestIsQueued(EventContext* context) {
    CCritSectLock lock(IEvtApiLock());
    // False during a turn as well, since the scheduler unlinks the context for it.
    return context->sched.IsLinked();
}

void IEventContextDestroy(EventContext* context) {
    // Saved first, because destroying the context releases its record.
    if ((context->flags & EVENT_CONTEXT_INTERACTIVE) && context->recordFile[0])
        IEventRecordSave(context);
    // If an exception leaves the next call, the mark stays set and tells IEvtApiAfterException on
    // this thread that the context may already be freed.
    s_evtApiDestroying = context;
    PropContextDestroy(context->prop);
    s_evtApiDestroying = nullptr;
}

// Handlers, the dispatch of one event, and one turn of a context.
#include "Engine/Event/EvtApi.h"

#include "Engine/Event/EvtContext.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"

namespace {

// Indexed by event id, one entry per id below EVENT_IDS, so a new id must get its entry at the
// same position. Entry 42 is 8, the size of EventDrawResult; entry 4 is -1 because the start param
// follows its header.
const int32_t s_evtDispatchSizes[EVENT_IDS] = {
    4,  4,  4, 12, -1, 4, 0,  16, 0, 0,  4,  4,  28, 8,  8, -1, 0, -1, 12, 12, -1, 0,
    12, -1, 4, 12, 12, 0, 24, 24, 0, 24, 24, 24, 8,  -1, 0, 0,  8, 0,  8,  4,  8,
};

// Works on the active context, so adding and removing handlers need one current on the calling
// thread. Timers are refused because their handlers come from the timer queue, not from these
// lists.
TList<EventHandlerRec>* IEvtDispatchList(uint32_t id, EventHandler handler) {
    EventContext* context = IEventGetContext();
    ASSERT_MSG(context, "context");
    ASSERT_MSG(id < EVENTS, "id < EVENTS");
    ASSERT_MSG(id != EVENT_TIMER, "id != EVENT_TIMER");
    ASSERT_MSG(handler, "handler");
    return &context->handlers[id];
}

uint32_t IEvtDispatchLiveMode(EventContext* context) {
    return (context->flags & EVENT_CONTEXT_PLAYBACK) ? 0 : EVENT_MODE_LIVE;
}

// What the loop itself does with a queued or replayed event before its handlers.
void IEvtDispatchHandle(EventContext* context, uint32_t id, uint32_t bytes, const void* payload,
                        uint32_t mode) {
    IEventOsTrackState(context, id, bytes, payload);
    void* out = nullptr;
    switch (id) {
    case EVENT_TICK:
        // A tick before the start event, or one too short to hold the elapsed time, leaves the
        // clock alone but is still recorded and dispatched.
        if (bytes >= sizeof(uint32_t) && (context->flags & EVENT_CONTEXT_STARTED)) {
            uint32_t elapsed;
            MemCopy(&elapsed, payload, sizeof(elapsed));
            // The clock moves by the elapsed time in the payload, not by the scheduler's, so a
            // replayed tick of 16 advances 16 ms however long the replay takes.
            context->contextMs = TimeAdvance(elapsed);
        }
        break;
    case EVENT_DRAW:
        // Same order as in a live turn: timers fire at the time of the last tick, then the result
        // is cleared, then the draw handlers fill it. The cleared result keeps values of an
        // earlier draw out of the later comparison.
        EventTimerFire(context, context->contextMs);
        context->nextWait = EVENT_NEXT_WAIT_MS;
        context->drawResult = {};
        out = &context->drawResult;
        break;
    case EVENT_START:
        // A context starts once; its clock can only be set then.
        if (bytes >= sizeof(EventStartHdr) && !(context->flags & EVENT_CONTEXT_STARTED)) {
            EventStartHdr hdr;
            MemCopy(&hdr, payload, sizeof(hdr));
            TimeSetRealTime(uint32_t(hdr.realTime), uint32_t(hdr.realTime >> 32), hdr.ms);
            context->flags |= EVENT_CONTEXT_STARTED;
            context->contextMs = context->startMs = hdr.ms;
        }
        break;
    case EVENT_CLOSE:
        context->flags |= EVENT_CONTEXT_CLOSED;
        break;
    case EVENT_DRAW_RESULT:
        if (bytes >= sizeof(EventDrawResult)) {
            EventDrawResult recorded;
            MemCopy(&recorded, payload, sizeof(recorded));
            // The comparison is by bytes, so 0.0 and -0.0 count as different. The mismatch payload
            // holds the recorded result in words 0 and 1 and the replayed one in words 2 and 3.
            if (MemCmp(&recorded, &context->drawResult, sizeof(recorded))) {
                uint32_t mismatch[4];
                MemCopy(&mismatch[0], &recorded, sizeof(recorded));
                MemCopy(&mismatch[2], &context->drawResult, sizeof(recorded));
                IEventDispatch(context, EVENT_PLAYBACK_MISMATCH, 0, sizeof(mismatch), mismatch,
                               nullptr);
            }
        }
        break;
    default:
        break;
    }
    // Recorded before its handlers run, so whatever they cause to be recorded follows the event
    // that led to it.
    IEventRecord(context, id, bytes, payload, (mode & EVENT_MODE_LIVE) != 0);
    if (id < EVENTS)
        IEventDispatch(context, id, mode, bytes, payload, out);
}

// Record and dispatch of an event the turn makes itself.
void IEvtDispatchOwn(EventContext* context, uint32_t id, uint32_t mode, uint32_t bytes,
                     const void* payload, void* out) {
    IEventRecord(context, id, bytes, payload, (mode & EVENT_MODE_LIVE) != 0);
    IEventDispatch(context, id, mode, bytes, payload, out);
}

// Replays the turn queue up to and including one draw.
void IEvtDispatchReplay(EventContext* context) {
    EventQueueReader reader;
    EventQueueTakeAll(&context->turn, &reader);
    uint32_t id, bytes;
    bool live;
    const void* payload;
    while (EventQueueNext(&reader, &id, &bytes, &live, &payload)) {
        // The replaying context makes its own close.
        if (id == EVENT_CLOSE || id == EVENT_UNUSED_24 || id == EVENT_STARTED)
            continue;
        if (id == EVENT_DRAW) {
            // Input is handled before the draw, as in a live turn. If that closes the context, the
            // draw is put back unhandled and the replay stops.
            EventDrainInput(context);
            if (context->flags & EVENT_CONTEXT_CLOSED) {
                EventQueueUnread(&reader);
                break;
            }
        } else if (id == EVENT_ASYNC_DONE && bytes >= sizeof(uint32_t)) {
            uint32_t token;
            MemCopy(&token, payload, sizeof(token));
            {
                CCritSectLock lock(context->lock);
                // Set before the test because EventIsTokenDone takes only the context. The token
                // set is shared with notifying threads, hence the lock.
                context->waitToken = token;
            }
            if (!EventIsTokenDone(context)) {
                // The completion has not happened yet in this run: the event goes back for a later
                // turn, and waitToken stays set until the token is done.
                EventQueueUnread(&reader);
                break;
            }
            CCritSectLock lock(context->lock);
            context->waitToken = 0;
        }
        EventDispatchOne(context, id, bytes, payload, true, live);
        if (id == EVENT_DRAW)
            break;
    }
    EventQueueFinish(&reader);
}

} // namespace

int32_t EventGetPayloadSize(uint32_t id) {
    return id < EVENT_IDS ? s_evtDispatchSizes[id] : EVENT_SIZE_VARIABLE;
}

void EventHandlerAdd(uint32_t id, EventHandler handler, int32_t priority) {
    TList<EventHandlerRec>* list = IEvtDispatchList(id, handler);
    auto* rec = new (MemAlloc(sizeof(EventHandlerRec))) EventHandlerRec;
    rec->kind = EVENT_REC_HANDLER;
    rec->proc = handler;
    rec->priority = priority;
    EventHandlerRec* before = list->Head();
    // Stops at the first handler of lower priority. With 10, 5, 5 in the list, a new 7 goes before
    // the first 5 and a new 5 after the last. Markers are passed over, since their priority of 0
    // means nothing.
    while (before && (before->kind != EVENT_REC_HANDLER || before->priority >= priority))
        before = list->Next(before);
    if (before)
        list->Link(rec, LIST_LINK_BEFORE, before);
    else
        list->LinkTail(rec);
}

void EventHandlerRemove(uint32_t id, EventHandler handler) {
    TList<EventHandlerRec>* list = IEvtDispatchList(id, handler);
    // Removes the first match only, whatever its priority, so a handler added twice needs two
    // removals. No match is not an error.
    for (EventHandlerRec* rec = list->Head(); rec; rec = list->Next(rec)) {
        if (rec->kind == EVENT_REC_HANDLER && rec->proc == handler) {
            list->Unlink(rec);
            rec->~EventHandlerRec();
            MemFree(rec);
            return;
        }
    }
}

void IEventHandlersClear(EventContext* context) {
    for (TList<EventHandlerRec>& list : context->handlers) {
        while (EventHandlerRec* rec = list.Head()) {
            list.Unlink(rec);
            // Markers are only unlinked: they live in the context or on the stack and were not
            // allocated here.
            if (rec->kind == EVENT_REC_HANDLER) {
                rec->~EventHandlerRec();
                MemFree(rec);
            }
        }
    }
}

void IEventDispatch(EventContext* context, uint32_t id, uint32_t mode, uint32_t bytes,
                    const void* payload, void* out) {
    ASSERT_MSG(id < EVENTS, "id < arrsize(m_handler)");
    TList<EventHandlerRec>& list = context->handlers[id];
    uint32_t stop = 0;
    EventInfo info = {mode, id, bytes, &stop, out};
    constexpr uint32_t sourceBits = EVENT_CONTEXT_FROM_STREAM | EVENT_CONTEXT_LIVE;
    // The source bits describe the innermost running dispatch. They are put back at the end, while
    // other bits that handlers set, such as EVENT_CONTEXT_CLOSED, survive.
    uint32_t savedBits = context->flags & sourceBits;
    context->flags = (context->flags & ~sourceBits) |
                     ((mode & EVENT_MODE_FROM_STREAM) ? EVENT_CONTEXT_FROM_STREAM : 0) |
                     ((mode & EVENT_MODE_LIVE) ? EVENT_CONTEXT_LIVE : 0);

    // The marker keeps the place: handlers may add and remove handlers, themselves
    // included, and a nested dispatch of the id stops at this marker.
    EventHandlerRec deepMarker;
    EventHandlerRec& marker = context->dispatchDepth < EVENT_DISPATCH_NEST_MAX
                                  ? context->markers[context->dispatchDepth]
                                  : deepMarker;
    ++context->dispatchDepth;
    marker.kind = EVENT_REC_MARKER;
    marker.proc = nullptr;
    marker.priority = 0;
    list.LinkHead(&marker);
    for (;;) {
        // Example with handlers A and B: if A dispatches the same id again, the inner marker
        // passes A and then meets the outer one, so B does not run in the inner dispatch. The
        // outer dispatch runs it afterwards.
        EventHandlerRec* rec = list.Next(&marker);
        if (!rec || rec->kind != EVENT_REC_HANDLER)
            break;
        // The marker moves past the record before the call, because the handler may remove and
        // free its own record. Nothing may touch rec after the call.
        list.Link(&marker, LIST_LINK_AFTER, rec);
        rec->proc(&info, payload);
        if (stop)
            break;
    }
    list.Unlink(&marker);
    --context->dispatchDepth;
    context->flags = (context->flags & ~sourceBits) | savedBits;
}

bool IEventDispatchAbandon(EventContext* context) {
    // Depths 1 to 16 used only the context's markers. At 17 one marker was in a stack frame that
    // is now gone, and a list may still point to it.
    bool trusted = context->dispatchDepth <= EVENT_DISPATCH_NEST_MAX;
    for (EventHandlerRec& marker : context->markers)
        marker.link.Unlink();
    context->dispatchDepth = 0;
    return trusted;
}

void EventDispatchOne(EventContext* context, uint32_t id, uint32_t bytes, const void* payload,
                      bool fromStream, bool live) {
    uint32_t mode = (fromStream ? EVENT_MODE_FROM_STREAM : 0) | (live ? EVENT_MODE_LIVE : 0);
    IEvtDispatchHandle(context, id, bytes, payload, mode);
}

void EventDrainInput(EventContext* context) {
    EventQueueReader reader;
    EventQueueTakeAll(&context->input, &reader);
    uint32_t id, bytes;
    bool live;
    const void* payload;
    while (EventQueueNext(&reader, &id, &bytes, &live, &payload))
        IEvtDispatchHandle(context, id, bytes, payload, live ? EVENT_MODE_LIVE : 0);
    EventQueueFinish(&reader);
}

// Takes one of five paths, tested in this order: quit, replay, end of the playback input, normal
// live turn, first turn. Quit therefore wins over events still queued for replay.
uint32_t EventContextRunTurn(EventContext* context, uint32_t nowMs) {
    // The signed difference survives the wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms. A
    // time that went backwards counts as 0.
    int32_t sinceLast = int32_t(nowMs - context->lastTurnMs);
    uint32_t elapsed = sinceLast <= 0                                ? 0
                       : uint32_t(sinceLast) >= EVENT_MAX_ELAPSED_MS ? EVENT_MAX_ELAPSED_MS
                                                                     : uint32_t(sinceLast);
    context->lastTurnMs = nowMs;
    // Must come before anything that can run handlers: they find their context through the
    // thread's current per-thread context.
    PropContextSet(context->prop);
    // A snapshot for choosing the path. EVENT_CONTEXT_CLOSED can be set during the turn, so it is
    // read from the context again.
    uint32_t flags = context->flags;
    // A replay's input comes from its record alone.
    if ((flags & (EVENT_CONTEXT_INTERACTIVE | EVENT_CONTEXT_PLAYBACK)) == EVENT_CONTEXT_INTERACTIVE)
        IEventOsPump(context);

    if (IEventIsQuitSet()) {
        IEventRecord(context, EVENT_CLOSE, 0, nullptr,
                     !(context->flags & EVENT_CONTEXT_PLAYBACK));
        context->flags |= EVENT_CONTEXT_CLOSED;
        IEventDispatch(context, EVENT_CLOSE, IEvtDispatchLiveMode(context), 0, nullptr, nullptr);
    } else if (context->reader || !EventQueueIsEmpty(&context->turn)) {
        IEvtDispatchReplay(context);
        // More of the file is read only after a replay step, and not for a closed context, which
        // gets no further turn.
        if (context->reader && !(context->flags & EVENT_CONTEXT_CLOSED) &&
            !IEventPlaybackFeed(context))
            IEventPlaybackDestroy(context);
    } else if ((flags & (EVENT_CONTEXT_PLAYBACK | EVENT_CONTEXT_CLOSE_AT_END)) ==
               (EVENT_CONTEXT_PLAYBACK | EVENT_CONTEXT_CLOSE_AT_END)) {
        context->flags |= EVENT_CONTEXT_CLOSED;
        IEvtDispatchOwn(context, EVENT_CLOSE, 0, 0, nullptr, nullptr);
    } else if (flags & EVENT_CONTEXT_STARTED) {
        // The clock moves first, so tick handlers see the new time. The same elapsed value goes
        // into the record, from which a replay advances its own clock.
        context->contextMs = TimeAdvance(elapsed);
        IEvtDispatchOwn(context, EVENT_TICK, EVENT_MODE_LIVE, sizeof(elapsed), &elapsed, nullptr);
        EventDrainInput(context);
        // A close among the input ends the turn without timers or a draw.
        if (!(context->flags & EVENT_CONTEXT_CLOSED)) {
            EventTimerFire(context, context->contextMs);
            context->nextWait = EVENT_NEXT_WAIT_MS;
            context->drawResult = {};
            IEvtDispatchOwn(context, EVENT_DRAW, EVENT_MODE_LIVE, sizeof(elapsed), &elapsed,
                            &context->drawResult);
            // Recorded after the draw, so that a replay has its own result ready when it reaches
            // this one.
            IEventRecord(context, EVENT_DRAW_RESULT, sizeof(context->drawResult),
                         &context->drawResult, true);
        }
    } else {
        // The first turn of a live context: the queued start event starts it.
        EventDrainInput(context);
    }

    // Every path ends here, so the context is destroyed only after its dispatches have returned.
    // After a 0 the caller must not use the pointer.
    if (context->flags & EVENT_CONTEXT_CLOSED) {
        IEventContextDestroy(context);
        return 0;
    }
    return 1;
}

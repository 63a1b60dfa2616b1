// The event context record and what the files of the event loop share.
#pragma once

#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtQueue.h"
#include "Engine/Event/EvtRecord.h"
#include "Engine/Event/EvtTimer.h"

#include "Base/Os/CritSect.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Prop.h"

#include <cstdint>

// One registered handler, or the position marker of a running dispatch.
struct EventHandlerRec {
    uint32_t kind; // EVENT_REC_*
    EventHandler proc;
    int32_t priority;
    TLink<EventHandlerRec> link;
};
constexpr uint32_t EVENT_REC_HANDLER = 0;
constexpr uint32_t EVENT_REC_MARKER = 1;
// Dispatches nested this deep keep their markers in the context, not on the stack, so
// that a turn cut short by an exception leaves no marker of a dead frame in a list.
constexpr uint32_t EVENT_DISPATCH_NEST_MAX = 16;

// Scheduler order: due time, then sequence number, both compared by signed
// wrap-around difference.
class CEventSchedPriority : public CBasePriority {
public:
    bool IsPriorityHigher(const CEventSchedPriority& other) const {
        int32_t diff = int32_t(m_due - other.m_due);
        if (diff)
            return diff < 0;
        return int32_t(m_sequence - other.m_sequence) < 0;
    }
    uint32_t m_due = 0;      // system ms
    uint32_t m_sequence = 0; // from the process-wide counter
};


struct EventContext {
    uint32_t flags = 0;
    uint32_t kind = 0; // the flags given at creation: read by posting threads
    PropContext* prop = nullptr;
    TList<EventHandlerRec> handlers[EVENTS];
    EventHandlerRec markers[EVENT_DISPATCH_NEST_MAX];
    uint32_t dispatchDepth = 0;
    bool faulted = false; // an exception ended one of its turns: it is closing
    EventQueue input;
    EventQueue turn;
    EventTimerQueue timers;
    CEventSchedPriority sched;
    EventDrawResult drawResult = {};
    uint32_t nextWait = EVENT_NEXT_WAIT_MS;
    uint32_t lastTurnMs = 0;
    uint32_t createMs = 0;
    uint32_t contextMs = 0; // after the last tick
    uint32_t startMs = 0;   // at the start event
    uint32_t minTurnInterval = 0;
    uint64_t lastPacedUs = 0;
    uint32_t mapId = 0;
    void* reader = nullptr; // record-file reader of a playback context
    void* writer = nullptr; // record writer of a recording context
    CCritSect lock;         // the token set
    TArray<uint32_t> tokens;
    uint32_t waitToken = 0;
    uint32_t owner = 0; // worker that runs an interactive context
    uint32_t recordLimit = 0;
    char16_t recordFile[EVENT_RECORD_FILE_CHARS] = {};

    EventContext();
    ~EventContext();
};

// The event context of the calling thread's current per-thread context, or null.
EventContext* IEventGetContext();
// The platform calls behind the test seam.
uint32_t IEventSystemMs();
uint64_t IEventMicroseconds();
bool IEventIsQuitSet();

// Handlers and dispatch.
void IEventHandlersInit(EventContext* context);
void IEventHandlersClear(EventContext* context);
void IEventDispatch(EventContext* context, uint32_t id, uint32_t mode, uint32_t bytes,
                    const void* payload, void* out);
// After an exception cut dispatches short: takes their markers out of the lists. False
// when one of them was on the stack (nested too deep), so the lists cannot be trusted.
bool IEventDispatchAbandon(EventContext* context);

// Ends the context after its last turn (the destruction of the context).
void IEventContextDestroy(EventContext* context);

// Recording and the OS step: filled in by the recorder and the input layer.
void IEventRecord(EventContext* context, uint32_t id, uint32_t bytes, const void* data, bool live);
// True when the record file was written.
bool IEventRecordSave(EventContext* context);
// Frees the writer and the playback reader.
void IEventRecordRelease(EventContext* context);
// The playback reader: attach when the context is created (a bad file is fatal);
// feed after each replay step (false: nothing more); destroy.
void IEventPlaybackAttach(EventContext* context, const char16_t* recordFile);
bool IEventPlaybackFeed(EventContext* context);
void IEventPlaybackDestroy(EventContext* context);
void IEventOsPump(EventContext* context);
void IEventOsTrackState(EventContext* context, uint32_t id, uint32_t bytes, const void* payload);
void IEventOsLockCursor(uint32_t button);

// Runs one turn under the platform's exception handling. False when an exception
// ended the turn.
bool IEventRunTurnGuarded(EventContext* context, uint32_t nowMs, uint32_t* result);

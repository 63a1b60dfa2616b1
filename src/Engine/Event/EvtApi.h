// Event contexts: all game logic runs inside them, one turn at a time, on whichever
// worker thread the scheduler (an idle procedure of the workers) picks. Handlers
// are registered per event id; other threads reach a context only by posting to it.
#pragma once

#include <cstdint>

struct EventContext;

// Event ids. Ids below EVENTS have handler lists; EVENT_ASYNC_DONE and
// EVENT_DRAW_RESULT exist only in queues and records.
enum : uint32_t {
    EVENT_APP_ACTIVATE = 0,
    EVENT_TICK = 1, // u32 elapsed ms
    EVENT_DRAW = 2, // u32 elapsed ms; out record: EventDrawResult
    EVENT_CHAR = 3,
    EVENT_START = 4, // EventStartHdr then the param
    EVENT_CURSOR_LOCK = 5,
    EVENT_CLOSE = 6,
    EVENT_PLAYBACK_MISMATCH = 7,
    EVENT_DRIVER_ERROR = 8,
    EVENT_DEVICE_RESET = 9,
    EVENT_GAMEPAD_CONNECT = 10,
    EVENT_GAMEPAD_DISCONNECT = 11,
    EVENT_GAMEPAD_AXES = 12,
    EVENT_GAMEPAD_BUTTON_DOWN = 13,
    EVENT_GAMEPAD_BUTTON_UP = 14,
    EVENT_IME_CANDIDATE_UPDATE = 15,
    EVENT_IME_CANDIDATE_CLOSE = 16,
    EVENT_IME_CANDIDATE_OPEN = 17,
    EVENT_IME_CHAR = 18,
    EVENT_IME_STATE = 19,
    EVENT_IME_READING = 20,
    EVENT_IME_READING_CLOSE = 21,
    EVENT_IME_COMPOSITION_CURSOR = 22,
    EVENT_IME_COMPOSITION = 23,
    EVENT_UNUSED_24 = 24,
    EVENT_KEY_DOWN = 25,
    EVENT_KEY_UP = 26,
    EVENT_FOCUS_LOST = 27,
    EVENT_MOUSE_DELTA = 28,
    EVENT_MOUSE_DOWN = 29,
    EVENT_MOUSE_LEAVE = 30,
    EVENT_MOUSE_MOVE = 31,
    EVENT_MOUSE_UP = 32,
    EVENT_MOUSE_WHEEL = 33,
    EVENT_WINDOW_MOVE = 34,
    EVENT_APP = 35, // EventAppHdr then its data
    EVENT_OSK_CLOSED = 36,
    EVENT_FOCUS_GAINED = 37,
    EVENT_WINDOW_SIZE = 38,
    EVENT_STARTED = 39,
    EVENT_TIMER = 40, // context timers only: no handler may be registered for it
    EVENTS = 41,
    EVENT_ASYNC_DONE = 41,  // u32 completion token
    EVENT_DRAW_RESULT = 42, // EventDrawResult
    EVENT_IDS = 43,
};

// Fixed payload size of an id, or EVENT_SIZE_VARIABLE; -1 also for ids of EVENT_IDS
// and above.
constexpr int32_t EVENT_SIZE_VARIABLE = -1;
int32_t EventGetPayloadSize(uint32_t id);

// Context flags.
constexpr uint32_t EVENT_CONTEXT_INTERACTIVE = 0x1;
constexpr uint32_t EVENT_CONTEXT_PLAYBACK = 0x4;      // input comes from a record file
constexpr uint32_t EVENT_CONTEXT_CLOSE_AT_END = 0x10; // close when the playback input ends
constexpr uint32_t EVENT_CONTEXT_STARTED = 0x40;
constexpr uint32_t EVENT_CONTEXT_CLOSED = 0x80; // ends after this turn
constexpr uint32_t EVENT_CONTEXT_FROM_STREAM = 0x100;
constexpr uint32_t EVENT_CONTEXT_LIVE = 0x200;
constexpr uint32_t EVENT_CONTEXT_FAST_REPLAY = 0x1000;

// EventInfo::mode bits.
constexpr uint32_t EVENT_MODE_FROM_STREAM = 1;
constexpr uint32_t EVENT_MODE_LIVE = 2;

struct EventInfo {
    uint32_t mode;
    uint32_t id;
    uint32_t bytes; // payload bytes
    uint32_t* stop; // set *stop to end the dispatch after this handler; null for timers
    void* out;      // EVENT_DRAW: the EventDrawResult; else null
};

using EventHandler = void (*)(const EventInfo* info, const void* payload);

struct EventStartHdr {
    uint64_t realTime; // file time
    uint32_t ms;       // context milliseconds at the start
    uint32_t paramBytes;
};
static_assert(sizeof(EventStartHdr) == 16);

struct EventAppHdr {
    uint32_t code;   // application-event code
    uint32_t source; // the poster's handle, 0 when none
    uint32_t bytes;  // data that follows
};
static_assert(sizeof(EventAppHdr) == 12);

struct EventDrawResult {
    uint32_t word;
    float value;
};
static_assert(sizeof(EventDrawResult) == 8);

struct EventTimerInfo {
    uint32_t param;
    float seconds; // since the timer was set, on the context clock
    float ms;
};
static_assert(sizeof(EventTimerInfo) == 12);

// Records of one queued event: the payload may be at most this many bytes.
constexpr uint32_t EVENT_MAX_PAYLOAD = 0xFFFF;
// A context's own wait between turns when nothing else is due.
constexpr uint32_t EVENT_NEXT_WAIT_MS = 600000;
// Longest elapsed time one turn reports.
constexpr uint32_t EVENT_MAX_ELAPSED_MS = 600000;

// Contexts. Creation must happen on a thread without a per-thread context.
// recordFile: the context records its events into that file (null: no recording).
EventContext* EventContextCreate(EventHandler createHandler, uint32_t paramBytes, const void* param,
                                 const char16_t* recordFile);
// A playback context (interactive, playback, closing at the end of its input) that
// replays an event-record file as fast as the scheduler allows. A missing, damaged
// or foreign file ends the program with a fatal error.
EventContext* EventContextCreatePlayback(EventHandler createHandler, const char16_t* recordFile);
EventContext* EventContextGetActive();
bool EventContextIsPlayback();
void EventContextSetMapId(uint32_t mapId);
// Queues EVENT_CLOSE for the active context and wakes it.
void EventContextClose();
// Makes the context due at `due` (system ms) unless it is due earlier already.
void EventContextWake(EventContext* context, uint32_t due);
// Turns per second of interactive contexts; 0 turns pacing off.
void EventSetPacingRate(uint32_t turnsPerSecond);
// Every context closes at its next turn; with none, shut-down is signalled at once.
void EventQuit();
void EventWakeAll(uint32_t time);
// Called once when the interactive context is destroyed.
void EventSetShutdownProc(void (*proc)());
// Asks the OS input layer to lock the cursor while the button is held (live only).
void EventContextLockCursor(uint32_t button);

// The scheduler: registered with the workers while at least one context exists.
uint32_t EventSchedulerIdleProc(uint32_t nowMs, uint32_t threadNum);

// Handlers, on the active context. Higher priorities run first; equal ones in the
// order they were added.
void EventHandlerAdd(uint32_t id, EventHandler handler, int32_t priority);
void EventHandlerRemove(uint32_t id, EventHandler handler);

// One turn; 0 when the context ended (and was destroyed). Scheduler only.
uint32_t EventContextRunTurn(EventContext* context, uint32_t nowMs);
// Handles one replayed event as the turn does.
void EventDispatchOne(EventContext* context, uint32_t id, uint32_t bytes, const void* payload,
                      bool fromStream, bool live);
// Handles every queued input event in arrival order.
void EventDrainInput(EventContext* context);

// Posting, from any thread. 0 when refused: the context's queue has closed, or the
// record would exceed EVENT_MAX_PAYLOAD.
uint32_t EventPost(EventContext* context, uint32_t source, uint32_t code, const void* data,
                   uint32_t bytes);
// Appends every complete record of an event-record stream (no file header) to the
// context's turn queue with its recorded live flag, and wakes the context. *bytes
// becomes the bytes taken; 0 when an append was refused.
uint32_t EventPostStream(EventContext* context, const void* streamData, uint32_t* streamBytes);
// Asynchronous completions, so that a replay waits for the same ones.
void EventNotifyDone(EventContext* context, uint32_t token);
bool EventIsTokenDone(EventContext* context);

// Context timers, on the active context's clock. One-shot; duplicates allowed.
void EventTimerSet(float seconds, EventHandler handler, uint32_t param);
// Removes one timer with this handler and param, if any.
void EventTimerKill(EventHandler handler, uint32_t param);

// The crash-report section of the calling thread's interactive context (empty text
// when it has none); the text is at most `chars` characters with its terminator.
void EventFormatCrashText(char* text, uint32_t chars);

// Test seam: what the event loop asks of the platform. The product never arms it;
// null fields keep the platform's own.
struct EventTestSeams {
    uint32_t (*systemMs)();     // system millisecond clock
    uint64_t (*microseconds)(); // pacing clock
    void (*sleep)(uint32_t ms);
    void (*signalShutdown)();
    void (*idleProcAdd)(uint32_t (*proc)(uint32_t, uint32_t));
    void (*idleProcRemove)(uint32_t (*proc)(uint32_t, uint32_t));
};
// Null restores the platform. Only while no context exists.
void EventTestSetSeams(const EventTestSeams* seams);
// Test view of the scheduler.
uint32_t EventTestGetContextCount();
bool EventTestIsQuitSet();
// A context of the given kind (EVENT_CONTEXT_INTERACTIVE or 0), queued as
// EventContextCreate queues it.
EventContext* EventTestContextCreate(uint32_t flags, EventHandler createHandler,
                                     uint32_t paramBytes, const void* param);
// Clears the quit flag: only while no context exists.
void EventTestReset();
uint32_t EventTestGetFlags(EventContext* context);
uint32_t EventTestGetOwner(EventContext* context);
uint32_t EventTestGetDue(EventContext* context);
bool EventTestIsQueued(EventContext* context);

// The bridge from window input to events: once per turn of the interactive context
// the thread's window messages, the translated input records, the gamepads and the
// input providers become queued events. Two views of the input state are kept: the
// state as posted (to keep the posted events consistent) and the state as the
// handlers have seen it, which the queries answer from.
#pragma once

#include "Engine/Event/EvtApi.h"

#include "Base/Os/OsInput.h"

#include <cstdint>

// Payload of key and character events.
struct EventKeyMsg {
    uint32_t key; // key id, or the UTF-16 unit of a character
    uint32_t flags; // OS_MSG_FLAG_REPEAT
    uint32_t modifiers; // OS_MODIFIER_* as posted
};
static_assert(sizeof(EventKeyMsg) == 12);

constexpr uint32_t EVENT_MOUSE_NO_BUTTON = 5;

// Payload of mouse events. Positions are fractions of the client size, y growing
// upwards; for EVENT_MOUSE_DELTA the motion as such fractions.
struct EventMouseMsg {
    int32_t button; // 0..4; EVENT_MOUSE_NO_BUTTON for motion; the wheel delta
    uint32_t doubleClick;
    float x;
    float y;
    uint32_t buttons; // buttons down after the change
    uint32_t modifiers;
};
static_assert(sizeof(EventMouseMsg) == 24);

struct EventImeStateMsg {
    uint32_t source; // 0 input method manager, 1 text services
    uint32_t value;
    uint32_t language;
};
static_assert(sizeof(EventImeStateMsg) == 12);

struct EventWindowSize {
    uint32_t width;
    uint32_t height;
};

// The OS step of the interactive context's turn.
void EventOsPump(EventContext* context);
// One record into events of `context` (an EventContext*); also the callback of the
// input providers.
void EventOsTranslate(const OsMsg* osMsg, void* context);
// The handlers' view: the turn calls it for each event it dispatches.
void EventOsTrackState(uint32_t id, const void* payload);

bool EventIsMouseButtonDown(uint32_t button);
bool EventIsKeyDown(uint32_t key);
bool EventIsKeyToggled(uint32_t key);
// The operating system's state of the key now, not as the events have told it.
bool EventGetAsyncKeyState(uint32_t key);
// A release the window missed (the button went up outside it): when the posted state
// holds the button and the operating system does not, the release is queued for the
// active context. Not while recorded input is replayed.
void EventQueryAsyncState(uint32_t button);
void EventGetWindowSize(EventWindowSize* size);
// Locks the cursor while the button is held; the lock ends with its release.
void EventLockCursor(uint32_t button, EventContext* context);
uint32_t EventGetImeState();
uint32_t EventGetImeLanguage();
void EventSetImeState(const EventImeStateMsg* state);

// Test seams (never armed by the product). Null restores the platform's reader.
using EventOsGamepadReader = bool (*)(uint32_t pad, OsGamepadState* state);
void EventOsTestSetGamepadReader(EventOsGamepadReader reader);
// Stand-ins for the cursor lock of the window input layer; null restores it.
void EventOsTestSetCursorLock(bool (*lock)(), void (*unlock)());
// Stand-ins for the operating system's key and button state; null restores it.
void EventOsTestSetAsyncReader(bool (*key)(uint32_t), bool (*button)(uint32_t));
// Forgets the posted and dispatched input state.
void EventOsTestReset();

// The platform side (Windows: the window input layer; host: nothing to pump).
bool IEventOsPumpMessage(int* quit);
bool IEventOsGetMsg(OsMsg* osMsg);
bool IEventOsGetGamepadState(uint32_t pad, OsGamepadState* state);
bool IEventOsLockCursorPlatform();
void IEventOsUnlockCursorPlatform();
bool IEventOsIsKeyToggled(uint32_t key);
bool IEventOsGetAsyncKey(uint32_t key);
bool IEventOsIsButtonHeld(uint32_t button);

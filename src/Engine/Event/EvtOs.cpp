// The OS step of a turn: window messages, input records, gamepads and input
// providers become events of the interactive context.
#include "Engine/Event/EvtOs.h"

#include "Engine/Event/EvtContext.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <limits>

namespace {

// Rounded up to whole 32-bit words, so 33 keys would take (33 + 31) / 32 = 2 words.
constexpr uint32_t EVT_OS_KEY_WORDS = (KEYS + 31) / 32;

// The state as posted.
struct CEvtOsPosted {
    uint32_t keys[EVT_OS_KEY_WORDS];
    uint32_t modifiers;
    uint32_t buttons;
    uint32_t lockSet; // buttons holding the cursor lock
    // Last posted position. A press under the cursor lock sets x to infinity, which no later
    // position equals, so the first move after the lock ends gets past the duplicate check in
    // IEvtOsMouseMove.
    float x, y;
    uint32_t width, height;
    uint32_t imeValue, imeLanguage;
    bool padConnected[OS_INPUT_MAX_GAMEPADS];
    // What the last poll read; the next poll posts only the differences from it.
    OsGamepadState pads[OS_INPUT_MAX_GAMEPADS];
};

// The state as the handlers have seen it.
struct CEvtOsAsyncState {
    uint32_t keys[EVT_OS_KEY_WORDS];
    float x, y;
    uint32_t buttonState;
    uint32_t modifiers;
    uint32_t width, height;
};

// The posted state changes as soon as an event is queued, s_asyncState only when the event reaches
// EventOsTrackState. Between the two, a queued press already filters duplicates here but still
// reads as up in EventIsKeyDown.
CEvtOsPosted s_evtOsPosted;
CEvtOsAsyncState s_asyncState;
EventOsGamepadReader s_evtOsGamepadReader;
bool (*s_evtOsAsyncKeyProc)(uint32_t);
bool (*s_evtOsButtonHeldProc)(uint32_t);
bool (*s_evtOsLockProc)();
void (*s_evtOsUnlockProc)();

bool IEvtOsLock() {
    return s_evtOsLockProc ? s_evtOsLockProc() : IEventOsLockCursorPlatform();
}

void IEvtOsUnlock() {
    if (s_evtOsUnlockProc)
        s_evtOsUnlockProc();
    else
        IEventOsUnlockCursorPlatform();
}

// Bit 37 is bit 5 of word 1. There is no range check, so callers must keep the index below KEYS.
bool IEvtOsBit(const uint32_t* words, uint32_t bit) {
    return (words[bit >> 5] >> (bit & 31)) & 1;
}

void IEvtOsSetBit(uint32_t* words, uint32_t bit, bool on) {
    if (on)
        words[bit >> 5] |= 1u << (bit & 31);
    else
        words[bit >> 5] &= ~(1u << (bit & 31));
}

// Keys 0-2 are the modifiers; the right-hand Alt and Ctrl are not.
uint32_t IEvtOsModifierBit(uint32_t key) {
    // Key 1 gives 2. A key above KEY_SHIFT gives 0, so setting or clearing its result leaves the
    // modifiers as they are.
    return key <= KEY_SHIFT ? 1u << key : 0;
}

void IEvtOsPost(EventContext* context, uint32_t id, uint32_t bytes, const void* payload) {
    EventQueueAppend(&context->input, id, bytes, payload);
}

void IEvtOsPostKey(EventContext* context, uint32_t id, uint32_t key, uint32_t flags,
                   uint32_t modifiers) {
    EventKeyMsg msg = {key, flags, modifiers};
    IEvtOsPost(context, id, sizeof(msg), &msg);
}

// The modifiers come from the posted state, but the button mask is passed in, because
// IEvtOsCaptureLost reports 0 while the stored mask still has bits to walk.
void IEvtOsPostMouse(EventContext* context, uint32_t id, int32_t button, uint32_t doubleClick,
                     float x, float y, uint32_t buttons) {
    EventMouseMsg msg = {button, doubleClick, x, y, buttons, s_evtOsPosted.modifiers};
    IEvtOsPost(context, id, sizeof(msg), &msg);
}

void IEvtOsPostWords(EventContext* context, uint32_t id, uint32_t a, uint32_t b, uint32_t c) {
    uint32_t words[3] = {a, b, c};
    // Three words are built, but only as many bytes as the id's payload size are sent. Callers
    // pass 0 for the rest, and an id posted this way must not need more than 12 bytes.
    IEvtOsPost(context, id, uint32_t(EventGetPayloadSize(id)), words);
}

// Pixel position to fractions of the client size, y growing upwards.
void IEvtOsNormalise(const OsMsg* osMsg, float* x, float* y) {
    // At 800 by 600, x 200 gives 0.25 and y 599 gives 1 - 600/600 = 0, so the bottom row is
    // exactly 0. Until a window size has arrived both results are 0.
    uint32_t width = s_evtOsPosted.width, height = s_evtOsPosted.height;
    *x = width ? float(osMsg->x) / float(width) : 0.0f;
    *y = height ? 1.0f - float(osMsg->y + 1) / float(height) : 0.0f;
}

void IEvtOsKeyDown(EventContext* context, uint32_t key, uint32_t flags) {
    IEvtOsSetBit(s_evtOsPosted.keys, key, true);
    // Updated before posting, so the press of a modifier key already carries its own bit. A
    // repeated press is posted again, not filtered.
    s_evtOsPosted.modifiers |= IEvtOsModifierBit(key);
    IEvtOsPostKey(context, EVENT_KEY_DOWN, key, flags, s_evtOsPosted.modifiers);
}

void IEvtOsKeyUp(EventContext* context, const OsMsg* osMsg) {
    uint32_t key = osMsg->value;
    // A release with no recorded press is dropped, such as one that comes after IEvtOsActivate has
    // already released the key.
    if (!IEvtOsBit(s_evtOsPosted.keys, key)) {
        // Windows reports only the release of Print Screen.
        if (key != KEY_PRINT_SCREEN)
            return;
        // The press is made up first, so that handlers see a matching pair and the release below
        // has a bit to clear.
        IEvtOsKeyDown(context, key, 0);
    }
    IEvtOsSetBit(s_evtOsPosted.keys, key, false);
    s_evtOsPosted.modifiers &= ~IEvtOsModifierBit(key);
    IEvtOsPostKey(context, EVENT_KEY_UP, key, osMsg->flags, s_evtOsPosted.modifiers);
}

void IEvtOsMouseDown(EventContext* context, const OsMsg* osMsg) {
    uint32_t button = osMsg->value;
    // A second press of a button already down is ignored, which keeps presses and releases of each
    // button alternating.
    if (s_evtOsPosted.buttons & (1u << button))
        return;
    // Under the lock, record coordinates are motion rather than a place in the window, so no
    // position can be taken from them.
    if (s_evtOsPosted.lockSet)
        s_evtOsPosted.x = std::numeric_limits<float>::infinity();
    else
        IEvtOsNormalise(osMsg, &s_evtOsPosted.x, &s_evtOsPosted.y);
    s_evtOsPosted.buttons |= 1u << button;
    IEvtOsPostMouse(context, EVENT_MOUSE_DOWN, int32_t(button), osMsg->flags ? 1 : 0,
                    s_evtOsPosted.x, s_evtOsPosted.y, s_evtOsPosted.buttons);
}

void IEvtOsMouseMove(EventContext* context, const OsMsg* osMsg) {
    if (s_evtOsPosted.lockSet) {
        uint32_t width = s_evtOsPosted.width, height = s_evtOsPosted.height;
        // Motion is scaled but not offset: 30 pixels down in a height of 600 gives -0.05. The
        // posted position stays untouched, and a zero motion is still posted.
        float dx = width ? float(osMsg->x) / float(width) : 0.0f;
        float dy = height ? -float(osMsg->y) / float(height) : 0.0f;
        IEvtOsPostMouse(context, EVENT_MOUSE_DELTA, int32_t(EVENT_MOUSE_NO_BUTTON), 0, dx, dy,
                        s_evtOsPosted.buttons);
        return;
    }
    float x, y;
    IEvtOsNormalise(osMsg, &x, &y);
    if (x == s_evtOsPosted.x && y == s_evtOsPosted.y)
        return;
    s_evtOsPosted.x = x;
    s_evtOsPosted.y = y;
    IEvtOsPostMouse(context, EVENT_MOUSE_MOVE, int32_t(EVENT_MOUSE_NO_BUTTON), 0, x, y,
                    s_evtOsPosted.buttons);
}

void IEvtOsMouseUp(EventContext* context, const OsMsg* osMsg) {
    uint32_t button = osMsg->value;
    // The release may already have been posted by IEvtOsCaptureLost or EventQueryAsyncState; the
    // cleared bit keeps it from being posted twice.
    if (!(s_evtOsPosted.buttons & (1u << button)))
        return;
    // The platform lock ends only when its last holder is released. With buttons 0 and 2 holding
    // it, lockSet is 5, and releasing button 0 leaves 4 and the cursor locked. The event is posted
    // for either release, and the stored position is kept.
    if (s_evtOsPosted.lockSet & (1u << button)) {
        s_evtOsPosted.lockSet &= ~(1u << button);
        if (!s_evtOsPosted.lockSet)
            IEvtOsUnlock();
        IEvtOsPostWords(context, EVENT_CURSOR_LOCK, 1, 0, 0);
    } else {
        IEvtOsNormalise(osMsg, &s_evtOsPosted.x, &s_evtOsPosted.y);
    }
    s_evtOsPosted.buttons &= ~(1u << button);
    IEvtOsPostMouse(context, EVENT_MOUSE_UP, int32_t(button), 0, s_evtOsPosted.x,
                    s_evtOsPosted.y, s_evtOsPosted.buttons);
}

void IEvtOsCaptureLost(EventContext* context) {
    // One unlock and one event end the lock here, however many buttons hold it.
    if (s_evtOsPosted.lockSet) {
        IEvtOsUnlock();
        s_evtOsPosted.lockSet = 0;
        IEvtOsPostWords(context, EVENT_CURSOR_LOCK, 1, 0, 0);
    }
    for (uint32_t button = 0; button < OS_MOUSE_BUTTONS; ++button) {
        // Each release reports an empty mask, even while other buttons are still waiting their
        // turn in this loop.
        if (s_evtOsPosted.buttons & (1u << button))
            IEvtOsPostMouse(context, EVENT_MOUSE_UP, int32_t(button), 0, s_evtOsPosted.x,
                            s_evtOsPosted.y, 0);
    }
    s_evtOsPosted.buttons = 0;
}

void IEvtOsActivate(EventContext* context, const OsMsg* osMsg) {
    // Only deactivation has work to do; activation leaves the key state alone.
    if (osMsg->value)
        return;
    // Keys held while the application lost activation are never released to it.
    for (uint32_t key = 0; key < KEYS; ++key) {
        if (IEvtOsBit(s_evtOsPosted.keys, key))
            IEvtOsPostKey(context, EVENT_KEY_UP, key, 0, 0);
    }
    // Cleared after the releases are posted, since the loop reads these bits. The modifiers go
    // too, matching the 0 sent with each release.
    MemZero(s_evtOsPosted.keys, sizeof(s_evtOsPosted.keys));
    s_evtOsPosted.modifiers = 0;
}

// An input-method block: `headerWords` words, the data size in the words given, then
// the data. The event carries `eventWords` header words; a composition's last
// header word is the data size itself.
void IEvtOsPostImeBlock(EventContext* context, uint32_t id, const OsMsg* osMsg) {
    auto* block = static_cast<const uint32_t*>(osMsg->data);
    if (!block)
        return;
    // Nine words hold the largest header, that of a composition.
    uint32_t header[9];
    uint32_t headerWords, dataBytes;
    switch (id) {
    case EVENT_IME_READING:
        headerWords = 4;
        MemCopy(header, block, 4 * 4);
        dataBytes = header[3];
        break;
    case EVENT_IME_COMPOSITION:
        headerWords = 9;
        MemCopy(header, block, 8 * 4);
        // A composition block has two data sizes, in words 6 and 7. Sizes of 10 and 6 make the
        // ninth header word, and the data size, 16.
        dataBytes = header[8] = header[6] + header[7];
        break;
    default:
        headerWords = 8;
        MemCopy(header, block, 8 * 4);
        dataBytes = header[7];
        break;
    }
    // The block's own data follows its first 8 (reading: 4) words.
    uint32_t blockHeader = id == EVENT_IME_READING ? 4 * 4 : 8 * 4;
    // The sum is taken in 64 bits so that a huge data size cannot wrap round and pass. A block
    // over the limit is dropped whole. For a composition the event header is 36 bytes, yet the
    // data is read from byte 32 of the block, because the ninth word exists only in the event.
    if (uint64_t(dataBytes) + headerWords * 4 <= EVENT_MAX_PAYLOAD)
        EventQueueAppend(&context->input, id, headerWords * 4, header, dataBytes,
                         reinterpret_cast<const uint8_t*>(block) + blockHeader);
}

void IEvtOsPollGamepads(EventContext* context) {
    EventOsGamepadReader reader =
        s_evtOsGamepadReader ? s_evtOsGamepadReader : &IEventOsGetGamepadState;
    for (uint32_t pad = 0; pad < OS_INPUT_MAX_GAMEPADS; ++pad) {
        OsGamepadState state = {};
        bool connected = reader(pad, &state);
        // An absent pad reads as all zero, so the comparisons below release its held buttons and
        // centre its axes before the disconnect is posted.
        if (!connected)
            state = {};
        OsGamepadState& previous = s_evtOsPosted.pads[pad];
        if (connected && !s_evtOsPosted.padConnected[pad]) {
            // With an empty baseline, buttons already held when the pad connects are posted as
            // presses, after the connect event.
            previous = {};
            IEvtOsPostWords(context, EVENT_GAMEPAD_CONNECT, pad, 0, 0);
            s_evtOsPosted.padConnected[pad] = true;
        }
        if (state.leftX != previous.leftX || state.leftY != previous.leftY ||
            state.rightX != previous.rightX || state.rightY != previous.rightY ||
            state.leftTrigger != previous.leftTrigger ||
            state.rightTrigger != previous.rightTrigger) {
            uint32_t axes[7] = {pad};
            // Copies the first six floats of the state in one go, so the axes must stay at the
            // start of OsGamepadState, in the order the event carries them.
            MemCopy(&axes[1], &state, 6 * sizeof(float));
            IEvtOsPost(context, EVENT_GAMEPAD_AXES, sizeof(axes), axes);
        }
        // Buttons going from binary 0101 to 0110 give 0011: bit 0 is posted as up, bit 1 as down.
        uint32_t changed = state.buttons ^ previous.buttons;
        for (uint32_t bit = 0; bit < 32; ++bit) {
            if (!(changed & (1u << bit)))
                continue;
            uint32_t id = (state.buttons & (1u << bit)) ? EVENT_GAMEPAD_BUTTON_DOWN
                                                        : EVENT_GAMEPAD_BUTTON_UP;
            uint32_t words[2] = {pad, bit};
            IEvtOsPost(context, id, sizeof(words), words);
        }
        previous = state;
        // Posted last, so the releases above still belong to a connected pad.
        if (!connected && s_evtOsPosted.padConnected[pad]) {
            IEvtOsPostWords(context, EVENT_GAMEPAD_DISCONNECT, pad, 0, 0);
            s_evtOsPosted.padConnected[pad] = false;
        }
    }
}

} // namespace

void EventOsTranslate(const OsMsg* osMsg, void* contextParam) {
    auto* context = static_cast<EventContext*>(contextParam);
    ASSERT_MSG(osMsg, "osMsg");
    ASSERT_MSG(context, "context");
    switch (osMsg->type) {
    case OS_MSG_CHAR:
        IEvtOsPostKey(context, EVENT_CHAR, osMsg->value & 0xFFFF, osMsg->flags,
                      s_evtOsPosted.modifiers);
        break;
    case OS_MSG_DRIVER_ERROR:
        IEvtOsPost(context, EVENT_DRIVER_ERROR, 0, nullptr);
        break;
    case OS_MSG_DEVICE_RESET:
        IEvtOsPost(context, EVENT_DEVICE_RESET, 0, nullptr);
        break;
    case OS_MSG_IME_CANDIDATE_UPDATE:
        IEvtOsPostImeBlock(context, EVENT_IME_CANDIDATE_UPDATE, osMsg);
        break;
    case OS_MSG_IME_CANDIDATE_OPEN:
        IEvtOsPostImeBlock(context, EVENT_IME_CANDIDATE_OPEN, osMsg);
        break;
    case OS_MSG_IME_CANDIDATE_CLOSE:
        IEvtOsPost(context, EVENT_IME_CANDIDATE_CLOSE, 0, nullptr);
        break;
    case OS_MSG_IME_CHAR:
        IEvtOsPostKey(context, EVENT_IME_CHAR, osMsg->value, osMsg->flags,
                      s_evtOsPosted.modifiers);
        break;
    case OS_MSG_IME_STATE:
        // Stored at once, so EventGetImeState gives the new value before the event is dispatched.
        s_evtOsPosted.imeValue = osMsg->value;
        s_evtOsPosted.imeLanguage = osMsg->flags;
        IEvtOsPostWords(context, EVENT_IME_STATE, uint32_t(osMsg->x), osMsg->value, osMsg->flags);
        break;
    case OS_MSG_IME_READING:
        IEvtOsPostImeBlock(context, EVENT_IME_READING, osMsg);
        break;
    case OS_MSG_IME_READING_CLOSE:
        IEvtOsPost(context, EVENT_IME_READING_CLOSE, 0, nullptr);
        break;
    case OS_MSG_IME_COMPOSITION_CURSOR:
        IEvtOsPostWords(context, EVENT_IME_COMPOSITION_CURSOR, uint32_t(osMsg->x), osMsg->value,
                        osMsg->flags);
        break;
    case OS_MSG_IME_COMPOSITION:
        IEvtOsPostImeBlock(context, EVENT_IME_COMPOSITION, osMsg);
        break;
    case OS_MSG_KEY_DOWN:
        // The key indexes the bit array, so a value outside it must not get through; such a record
        // is dropped.
        if (osMsg->value < KEYS)
            IEvtOsKeyDown(context, osMsg->value, osMsg->flags);
        break;
    case OS_MSG_KEY_UP:
        if (osMsg->value < KEYS)
            IEvtOsKeyUp(context, osMsg);
        break;
    case OS_MSG_FOCUS_LOST:
        IEvtOsPost(context, EVENT_FOCUS_LOST, 0, nullptr);
        break;
    case OS_MSG_MOUSE_DOWN:
        if (osMsg->value < OS_MOUSE_BUTTONS)
            IEvtOsMouseDown(context, osMsg);
        break;
    case OS_MSG_MOUSE_LEAVE:
        IEvtOsPost(context, EVENT_MOUSE_LEAVE, 0, nullptr);
        break;
    case OS_MSG_MOUSE_MOVE:
        IEvtOsMouseMove(context, osMsg);
        break;
    case OS_MSG_MOUSE_UP:
        if (osMsg->value < OS_MOUSE_BUTTONS)
            IEvtOsMouseUp(context, osMsg);
        break;
    case OS_MSG_CAPTURE_LOST:
        IEvtOsCaptureLost(context);
        break;
    case OS_MSG_MOUSE_WHEEL:
        // A wheel turn under the lock is dropped. Otherwise the delta travels in the button field.
        if (!s_evtOsPosted.lockSet) {
            IEvtOsNormalise(osMsg, &s_evtOsPosted.x, &s_evtOsPosted.y);
            IEvtOsPostMouse(context, EVENT_MOUSE_WHEEL, int32_t(osMsg->value), 0,
                            s_evtOsPosted.x, s_evtOsPosted.y, s_evtOsPosted.buttons);
        }
        break;
    case OS_MSG_WINDOW_MOVE: {
        int32_t words[2] = {osMsg->x, osMsg->y};
        IEvtOsPost(context, EVENT_WINDOW_MOVE, sizeof(words), words);
        break;
    }
    case OS_MSG_OSK_CLOSED:
        IEvtOsPost(context, EVENT_OSK_CLOSED, 0, nullptr);
        break;
    case OS_MSG_APP_ACTIVATE:
        IEvtOsPostWords(context, EVENT_APP_ACTIVATE, osMsg->value ? 1 : 0, 0, 0);
        break;
    case OS_MSG_ACTIVATE:
        IEvtOsActivate(context, osMsg);
        break;
    case OS_MSG_FOCUS_GAINED:
        IEvtOsPost(context, EVENT_FOCUS_GAINED, 0, nullptr);
        break;
    case OS_MSG_WINDOW_SIZE: {
        // Taken over before the event is dispatched, so mouse records later in the same pump are
        // scaled by the new size.
        s_evtOsPosted.width = uint32_t(osMsg->x);
        s_evtOsPosted.height = uint32_t(osMsg->y);
        uint32_t words[2] = {s_evtOsPosted.width, s_evtOsPosted.height};
        IEvtOsPost(context, EVENT_WINDOW_SIZE, sizeof(words), words);
        break;
    }
    default:
        break;
    }
}

void EventOsPump(EventContext* context) {
    int quit = 0;
    for (;;) {
        int sawQuit = 0;
        if (!IEventOsPumpMessage(&sawQuit))
            break;
        // Quitting stops the message loop only. The waiting records, gamepads and providers are
        // still handled, and the close is queued behind them.
        if (sawQuit) {
            quit = 1;
            break;
        }
    }
    OsMsg osMsg = {};
    while (IEventOsGetMsg(&osMsg)) {
        EventOsTranslate(&osMsg, context);
        // The receiver owns an input-method block.
        if (osMsg.data) {
            MemFree(osMsg.data);
            osMsg.data = nullptr;
        }
        // Each record starts from zero, so nothing of the previous one carries over into fields
        // left unset.
        osMsg = {};
    }
    IEvtOsPollGamepads(context);
    OsInputPollProviders(&EventOsTranslate, context);
    // After every input of this turn.
    if (quit)
        IEvtOsPost(context, EVENT_CLOSE, 0, nullptr);
}

void EventOsTrackState(uint32_t id, const void* payload) {
    switch (id) {
    case EVENT_KEY_DOWN:
    case EVENT_KEY_UP: {
        EventKeyMsg msg;
        MemCopy(&msg, payload, sizeof(msg));
        // An out-of-range key would write past the bit array; its modifiers are still taken over.
        if (msg.key < KEYS)
            IEvtOsSetBit(s_asyncState.keys, msg.key, id == EVENT_KEY_DOWN);
        s_asyncState.modifiers = msg.modifiers;
        break;
    }
    // EVENT_MOUSE_DELTA is absent because its x and y are motion and would overwrite the position.
    case EVENT_MOUSE_DOWN:
    case EVENT_MOUSE_MOVE:
    case EVENT_MOUSE_UP:
    case EVENT_MOUSE_WHEEL: {
        EventMouseMsg msg;
        MemCopy(&msg, payload, sizeof(msg));
        s_asyncState.x = msg.x;
        s_asyncState.y = msg.y;
        s_asyncState.buttonState = msg.buttons;
        break;
    }
    case EVENT_WINDOW_SIZE: {
        uint32_t words[2];
        MemCopy(words, payload, sizeof(words));
        s_asyncState.width = words[0];
        s_asyncState.height = words[1];
        break;
    }
    default:
        break;
    }
}

bool EventIsMouseButtonDown(uint32_t button) {
    if (button >= OS_MOUSE_BUTTONS) {
        ASSERT_MSG(button < OS_MOUSE_BUTTONS, "button < BUTTONS");
        return false;
    }
    return (s_asyncState.buttonState >> button) & 1;
}

bool EventIsKeyDown(uint32_t key) {
    ASSERT_MSG(key < KEYS, "key < KEYS");
    return IEvtOsBit(s_asyncState.keys, key);
}

bool EventIsKeyToggled(uint32_t key) {
    ASSERT_MSG(key < KEYS, "key < KEYS");
    return IEventOsIsKeyToggled(key);
}

bool EventGetAsyncKeyState(uint32_t key) {
    ASSERT_MSG(key < KEYS, "key < KEYS");
    return s_evtOsAsyncKeyProc ? s_evtOsAsyncKeyProc(key) : IEventOsGetAsyncKey(key);
}

void EventQueryAsyncState(uint32_t button) {
    EventContext* context = IEventGetContext();
    ASSERT_MSG(context, "context");
    ASSERT_MSG(button < OS_MOUSE_BUTTONS, "button < BUTTONS");
    // During playback the real buttons say nothing about the recorded ones, so no release may be
    // derived from them.
    if (EventContextIsPlayback() || button >= OS_MOUSE_BUTTONS)
        return;
    if (!(s_evtOsPosted.buttons & (1u << button)))
        return;
    bool held = s_evtOsButtonHeldProc ? s_evtOsButtonHeldProc(button) : IEventOsIsButtonHeld(button);
    if (held)
        return;
    // Same order as IEvtOsMouseUp: the end of the lock is queued before the release. With no
    // record to take a position from, the release uses the last posted one.
    if (s_evtOsPosted.lockSet & (1u << button)) {
        s_evtOsPosted.lockSet &= ~(1u << button);
        if (!s_evtOsPosted.lockSet)
            IEvtOsUnlock();
        IEvtOsPostWords(context, EVENT_CURSOR_LOCK, 1, 0, 0);
    }
    s_evtOsPosted.buttons &= ~(1u << button);
    IEvtOsPostMouse(context, EVENT_MOUSE_UP, int32_t(button), 0, s_evtOsPosted.x, s_evtOsPosted.y,
                    s_evtOsPosted.buttons);
}

void EventGetWindowSize(EventWindowSize* size) {
    ASSERT_MSG(size, "size");
    // The size the handlers have been told of, which can lag behind the one used for scaling
    // positions.
    size->width = s_asyncState.width;
    size->height = s_asyncState.height;
}

void EventLockCursor(uint32_t button, EventContext* context) {
    ASSERT_MSG(s_asyncState.buttonState, "s_asyncState.buttonState");
    // The posted state decides here: if the release is already queued, no later one would come to
    // end the lock.
    if (button >= OS_MOUSE_BUTTONS || !(s_evtOsPosted.buttons & (1u << button)))
        return;
    if (!IEvtOsLock())
        return;
    // Marked only once the platform has locked the cursor; a failed lock leaves no holder and
    // posts nothing. The event's first word is 0 for a lock and 1 for its end.
    s_evtOsPosted.lockSet |= 1u << button;
    IEvtOsPostWords(context, EVENT_CURSOR_LOCK, 0, 0, 0);
}

uint32_t EventGetImeState() {
    return s_evtOsPosted.imeValue;
}

uint32_t EventGetImeLanguage() {
    return s_evtOsPosted.imeLanguage;
}

void EventSetImeState(const EventImeStateMsg* state) {
    ASSERT_MSG(state, "state");
    // Only stores the values: no event is posted, and the source is not kept.
    s_evtOsPosted.imeValue = state->value;
    s_evtOsPosted.imeLanguage = state->language;
}

void EventOsTestSetGamepadReader(EventOsGamepadReader reader) {
    s_evtOsGamepadReader = reader;
}

void EventOsTestSetCursorLock(bool (*lock)(), void (*unlock)()) {
    s_evtOsLockProc = lock;
    s_evtOsUnlockProc = unlock;
}

void EventOsTestSetAsyncReader(bool (*key)(uint32_t), bool (*button)(uint32_t)) {
    s_evtOsAsyncKeyProc = key;
    s_evtOsButtonHeldProc = button;
}

void EventOsTestReset() {
    // Clears the two states only; installed test functions stay in place and a platform cursor
    // lock is not released.
    s_evtOsPosted = {};
    s_asyncState = {};
}

// The event loop's hooks.
void IEventOsPump(EventContext* context) {
    EventOsPump(context);
}

void IEventOsTrackState(EventContext*, uint32_t id, uint32_t bytes, const void* payload) {
    // EventOsTrackState reads a fixed number of bytes for each id, so an event of another size is
    // passed over rather than read beyond its end.
    if (int32_t(bytes) == EventGetPayloadSize(id))
        EventOsTrackState(id, payload);
}

void IEventOsLockCursor(uint32_t button) {
    EventLockCursor(button, IEventGetContext());
}

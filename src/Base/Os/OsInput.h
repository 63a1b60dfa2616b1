// Window input: the translated input record, key ids, input providers, the window
// input queue of the device window, key and cursor services, gamepads, and the x87
// precision pair. Everything but the providers and the precision pair is Windows
// code (Base/Os/Win32) and runs on the game thread, the thread of the device window.
#pragma once

#include <cstddef>
#include <cstdint>

struct HWND__; // the window handle type of <windows.h>, without the header

// One translated input record.
struct OsMsg {
    uint32_t type;  // OS_MSG_*
    int32_t x;      // pointer x in client pixels, window x, width or relative x motion
    int32_t y;      // pointer y, window y, height or relative y motion
    uint32_t value; // character, key id, mouse button, wheel delta or flag, by type
    uint32_t flags; // OS_MSG_FLAG_REPEAT (characters, keys) or 1 for a double click
    void* data;     // input-method types 4, 5, 9, 12: a block the receiver frees with MemFree
};
static_assert(offsetof(OsMsg, data) == 20 || offsetof(OsMsg, data) == 24);
static_assert(sizeof(OsMsg) == 6 * 4 || sizeof(OsMsg) == 4 * 5 + 4 + 8);

enum : uint32_t {
    OS_MSG_CHAR = 0,
    OS_MSG_DEVICE_CHANGE = 1,
    OS_MSG_DRIVER_ERROR = 2,
    OS_MSG_DEVICE_RESET = 3,
    OS_MSG_IME_CANDIDATE_UPDATE = 4,
    OS_MSG_IME_CANDIDATE_OPEN = 5,
    OS_MSG_IME_CANDIDATE_CLOSE = 6,
    OS_MSG_IME_CHAR = 7,
    OS_MSG_IME_STATE = 8,
    OS_MSG_IME_READING = 9,
    OS_MSG_IME_READING_CLOSE = 10,
    OS_MSG_IME_COMPOSITION_CURSOR = 11,
    OS_MSG_IME_COMPOSITION = 12,
    OS_MSG_KEY_DOWN = 13,
    OS_MSG_KEY_UP = 14,
    OS_MSG_FOCUS_LOST = 15,
    OS_MSG_MOUSE_DOWN = 16,
    OS_MSG_MOUSE_LEAVE = 17,
    OS_MSG_MOUSE_MOVE = 18,
    OS_MSG_MOUSE_UP = 19,
    OS_MSG_CAPTURE_LOST = 20,
    OS_MSG_MOUSE_WHEEL = 21,
    OS_MSG_WINDOW_MOVE = 22,
    OS_MSG_OSK_CLOSED = 23,
    OS_MSG_APP_ACTIVATE = 24,
    OS_MSG_ACTIVATE = 25,
    OS_MSG_FOCUS_GAINED = 26,
    OS_MSG_WINDOW_SIZE = 27,
    OS_MSG_TIMER = 28,
    OS_MSG_TYPES = 29,
};
constexpr uint32_t OS_MSG_FLAG_REPEAT = 0x4000;

// Window-message numbers of the program's own records in the input queue.
constexpr uint32_t OS_INPUT_MSG_DRIVER_ERROR = 0x8000;
constexpr uint32_t OS_INPUT_MSG_DEVICE_RESET = 0x8001;
constexpr uint32_t OS_INPUT_MSG_IME_READING = 0x8002;
constexpr uint32_t OS_INPUT_MSG_IME_CHAR = 0x8003;
constexpr uint32_t OS_INPUT_MSG_IME_SERVICE_FIRST = 0x8004;
constexpr uint32_t OS_INPUT_MSG_IME_SERVICE_LAST = 0x800A;

// Key ids come from the key's position (its scan code read through the US layout),
// not from the user's layout. Ids without a row in the key map stay unused.
enum : uint32_t {
    KEY_ALT = 0,
    KEY_CTRL = 1,
    KEY_SHIFT = 2,
    KEY_CAPS_LOCK = 5,
    KEY_ESCAPE = 9,
    KEY_NUM_LOCK = 11,
    KEY_PRINT_SCREEN = 16,
    KEY_BACKSPACE = 18,
    KEY_DELETE = 19,
    KEY_RETURN = 20,
    KEY_SPACE = 21,
    KEY_TAB = 22,
    KEY_END = 23,
    KEY_HOME = 24,
    KEY_INSERT = 25,
    KEY_PAGE_DOWN = 26,
    KEY_PAGE_UP = 27,
    KEY_DOWN = 28,
    KEY_LEFT = 29,
    KEY_RIGHT = 30,
    KEY_UP = 31,
    KEY_F1 = 32, // F1..F12 are 32..43
    KEY_F4 = 35,
    KEY_0 = 48, // digits 48..57, letters 65..90 (their ASCII codes)
    KEY_A = 65,
    KEY_NUMPAD_ADD = 91,
    KEY_NUMPAD_DECIMAL = 92,
    KEY_NUMPAD_DIVIDE = 93,
    KEY_NUMPAD_MULTIPLY = 94,
    KEY_NUMPAD_0 = 95, // numpad digits 95..104
    KEY_NUMPAD_ENTER = 105,
    KEY_NUMPAD_SUBTRACT = 106,
    KEY_KANA = 112,
    KEY_KANJI = 113,
    KEY_RIGHT_ALT = 114,
    KEY_RIGHT_CTRL = 115,
    KEY_UNKNOWN = 116, // any key without an id
    KEYS = 117,
};
// Modifier bits of key events.
constexpr uint32_t OS_MODIFIER_ALT = 1;
constexpr uint32_t OS_MODIFIER_CTRL = 2;
constexpr uint32_t OS_MODIFIER_SHIFT = 4;
// Mouse buttons.
enum : uint32_t {
    OS_MOUSE_LEFT = 0,
    OS_MOUSE_MIDDLE = 1,
    OS_MOUSE_RIGHT = 2,
    OS_MOUSE_X1 = 3,
    OS_MOUSE_X2 = 4,
    OS_MOUSE_BUTTONS = 5,
};

// ---- Input providers (portable) ----

using OsInputMsgProc = void (*)(const OsMsg* osMsg, void* context);

// An object that injects input records and may offer an on-screen keyboard.
class IOsInputProvider {
public:
    // Delivers each pending record through callback(record, context).
    virtual void Poll(OsInputMsgProc callback, void* context) = 0;
    // True when an on-screen keyboard can be shown now.
    virtual bool CanShowKeyboard() = 0;
    // Shows it next to {left, top, right, bottom}; true when shown.
    virtual bool ShowKeyboard(const float rect[4]) = 0;

protected:
    ~IOsInputProvider() = default;
};

// Links the provider by descending priority; among equal priorities the earlier
// registration stays first.
void OsInputRegisterProvider(IOsInputProvider* provider, uint32_t priority);
// Unlinks the first node holding the provider; nothing when absent.
void OsInputUnregisterProvider(IOsInputProvider* provider);
// Polls every provider in list order.
void OsInputPollProviders(OsInputMsgProc callback, void* context);
// The first provider able to show a keyboard shows it; false when none can.
bool OsInputOskShow(const float rect[4]);

// ---- Window input (Windows) ----

// A window message as the input queue keeps it. The handle, the parameters and the
// extra word (an input-method data block) are pointer-sized.
struct OsInputRecord {
    HWND__* window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    void* extra;
};
static_assert(sizeof(OsInputRecord) == 5 * sizeof(void*));

// From the device window's procedure, for every message: runs the input-method
// filter, queues the record and returns the filter's verdict (nonzero: keep the
// message from the default window procedure).
int OsInputPostWindowMessage(HWND__* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queues a prepared record (input-method layers); returns 1.
int OsInputPostMessage(const OsInputRecord* record);
// Handles at most one message of the thread's queue; false when it was empty.
// *quit becomes 1 for WM_QUIT, else 0.
bool OsInputPumpMessage(int* quit);
// The next translated record; false when no queued record yields one.
bool OsInputGetMsg(OsMsg* osMsg);
// End of a frame of the device window: records older than two frames are dropped,
// and a dropped WM_CLOSE destroys the window.
void OsInputEndFrame(HWND__* window);
// Relative mouse motion: the cursor is hidden and parked while locked.
bool OsInputLockCursor();
void OsInputUnlockCursor();
// Async state of key 0, 1, 2, 21 or 30; any other key is a programming error.
bool OsInputGetAsyncKey(uint32_t key);
// The asynchronous state of any key id (false for one without a key); the extra mouse
// buttons are keys 110 and 111.
bool OsInputGetAsyncKeyState(uint32_t key);
// Whether the mouse button (OS_MOUSE_*) is physically held now.
bool OsInputIsButtonHeld(uint32_t button);
// Shift held (key 2 only).
bool OsInputIsKeyDown(uint32_t key);
// Caps Lock toggled (key 5 only).
bool OsInputIsKeyToggled(uint32_t key);
// The character the user's layout gives the key in that position; 0 when none.
char16_t OsInputKeyToChar(uint32_t key);
// Forwarded to the input-method layers.
void OsInputImeNextPage();
void OsInputImePrevPage();
void OsInputImeSetText(const char16_t* text, uint32_t count);
void OsInputImeSetCaretRect(int left, int top, int right, int bottom);
void OsInputImeSetSelection(uint32_t start, uint32_t end, uint32_t length);

// ---- Gamepads (Windows) ----

// As the gamepad events carry it.
struct OsGamepadState {
    float leftX, leftY, rightX, rightY; // -1..1
    float leftTrigger, rightTrigger;    // 0..1
    uint32_t buttons;                   // 1 << GAMEPAD_BUTTON_*
};
static_assert(sizeof(OsGamepadState) == 28);

constexpr uint32_t OS_INPUT_MAX_GAMEPADS = 4;
enum : uint32_t {
    GAMEPAD_BUTTON_A = 1,
    GAMEPAD_BUTTON_B = 2,
    GAMEPAD_BUTTON_X = 3,
    GAMEPAD_BUTTON_Y = 4,
    GAMEPAD_BUTTON_START = 5,
    GAMEPAD_BUTTON_BACK = 6,
    GAMEPAD_BUTTON_LEFT_SHOULDER = 7,
    GAMEPAD_BUTTON_RIGHT_SHOULDER = 8,
    GAMEPAD_BUTTON_LEFT_TRIGGER = 9,
    GAMEPAD_BUTTON_RIGHT_TRIGGER = 10,
    GAMEPAD_BUTTON_LEFT_THUMB = 11,
    GAMEPAD_BUTTON_RIGHT_THUMB = 12,
    GAMEPAD_BUTTON_PAD_DOWN = 13,
    GAMEPAD_BUTTON_PAD_LEFT = 14,
    GAMEPAD_BUTTON_PAD_UP = 15,
    GAMEPAD_BUTTON_PAD_RIGHT = 16,
    GAMEPAD_BUTTON_COUNT = 17,
};

// False when XInput is missing or the pad is absent.
bool OsInputGetGamepadState(uint32_t index, OsGamepadState* state);

// ---- x87 precision ----

// x87 precision-control field of the control word (bits 8-9; 0 = single precision).
constexpr uint32_t OS_FPU_PRECISION_MASK = 0x300;

// The current precision-control bits (control word & 0x300).
uint32_t OsFpuGetPrecision();
// Sets only the precision-control bits (exception masks and rounding kept; no write
// when they already match) and returns the previous ones. SSE arithmetic (MXCSR) is
// never touched: on x64 this changes nothing but x87 code such as long double maths.
uint32_t OsFpuSetPrecision(uint32_t bits);

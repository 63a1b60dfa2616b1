// Window input of the device window: the process-wide queue of window-message
// records (filled by the window procedure, read back as OsMsg records by the event
// loop, compacted at each end of frame), key ids through the US layout, mouse
// capture and the cursor lock. Game thread only: nothing here is locked.
#include "Base/Os/OsInput.h"

#include "Base/Os/Win32/OsInputIme.h"
#include "Base/Os/Win32/OsInputWin.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <windows.h>

#include <dbt.h>

namespace {

// Set in a key-map virtual key when the message carries the extended-key flag.
constexpr uint32_t VK_EXTENDED = 0x80000000u;

// One row pairs a virtual key, possibly with VK_EXTENDED set, with the key id the game sees.
// Several virtual keys may share an id, but each virtual key has a single row.
struct OsInputKeyRow {
    uint32_t vKey;
    uint32_t key;
};

// Ids come from the key's position: navigation keys without the extended flag are
// the number pad's. Print Screen (16) is known by its virtual key, not through the map.
constexpr OsInputKeyRow s_inputKeyRows[] = {
    {VK_MENU, 0},
    {VK_CONTROL, 1},
    {VK_SHIFT, 2},
    {VK_OEM_7, 3},
    {VK_OEM_5, 4},
    {VK_CAPITAL, 5},
    {VK_OEM_COMMA, 6},
    {VK_OEM_MINUS, 7},
    {VK_OEM_PLUS, 8},
    {VK_ESCAPE, 9},
    {VK_OEM_4, 10},
    {VK_NUMLOCK | VK_EXTENDED, 11},
    {VK_OEM_PERIOD, 12},
    {VK_OEM_6, 13},
    {VK_OEM_1, 14},
    {VK_OEM_2, 15},
    {VK_OEM_3, 17},
    {VK_BACK, 18},
    {VK_DELETE | VK_EXTENDED, 19},
    {VK_RETURN, 20},
    {VK_SPACE, 21},
    {VK_TAB, 22},
    {VK_END | VK_EXTENDED, 23},
    {VK_HOME | VK_EXTENDED, 24},
    {VK_INSERT | VK_EXTENDED, 25},
    {VK_NEXT | VK_EXTENDED, 26},
    {VK_PRIOR | VK_EXTENDED, 27},
    {VK_DOWN | VK_EXTENDED, 28},
    {VK_LEFT | VK_EXTENDED, 29},
    {VK_RIGHT | VK_EXTENDED, 30},
    {VK_UP | VK_EXTENDED, 31},
    {VK_F1, 32},
    {VK_F2, 33},
    {VK_F3, 34},
    {VK_F4, 35},
    {VK_F5, 36},
    {VK_F6, 37},
    {VK_F7, 38},
    {VK_F8, 39},
    {VK_F9, 40},
    {VK_F10, 41},
    {VK_F11, 42},
    {VK_F12, 43},
    {'0', 48},
    {'1', 49},
    {'2', 50},
    {'3', 51},
    {'4', 52},
    {'5', 53},
    {'6', 54},
    {'7', 55},
    {'8', 56},
    {'9', 57},
    {'A', 65},
    {'B', 66},
    {'C', 67},
    {'D', 68},
    {'E', 69},
    {'F', 70},
    {'G', 71},
    {'H', 72},
    {'I', 73},
    {'J', 74},
    {'K', 75},
    {'L', 76},
    {'M', 77},
    {'N', 78},
    {'O', 79},
    {'P', 80},
    {'Q', 81},
    {'R', 82},
    {'S', 83},
    {'T', 84},
    {'U', 85},
    {'V', 86},
    {'W', 87},
    {'X', 88},
    {'Y', 89},
    {'Z', 90},
    {VK_ADD, 91},
    {VK_DECIMAL, 92},
    {VK_DELETE, 92},
    {VK_DIVIDE, 93},
    {VK_OEM_2 | VK_EXTENDED, 93},
    {VK_MULTIPLY, 94},
    {VK_NUMPAD0, 95},
    {VK_INSERT, 95},
    {VK_NUMPAD1, 96},
    {VK_END, 96},
    {VK_NUMPAD2, 97},
    {VK_DOWN, 97},
    {VK_NUMPAD3, 98},
    {VK_NEXT, 98},
    {VK_NUMPAD4, 99},
    {VK_LEFT, 99},
    {VK_NUMPAD5, 100},
    {VK_CLEAR, 100},
    {VK_NUMPAD6, 101},
    {VK_RIGHT, 101},
    {VK_NUMPAD7, 102},
    {VK_HOME, 102},
    {VK_NUMPAD8, 103},
    {VK_UP, 103},
    {VK_NUMPAD9, 104},
    {VK_PRIOR, 104},
    {VK_RETURN | VK_EXTENDED, 105},
    {VK_SUBTRACT, 106},
    {0x15, 112}, // VK_KANA
    {0x19, 113}, // VK_KANJI
    {VK_MENU | VK_EXTENDED, 114},
    {VK_CONTROL | VK_EXTENDED, 115},
};
constexpr uint32_t OS_INPUT_KEY_ROWS = sizeof(s_inputKeyRows) / sizeof(s_inputKeyRows[0]);

// The map sorted once per direction, so that each lookup is a binary search.
struct OsInputKeyMap {
    // Both arrays start as copies of the table and are then ordered separately. Row order among
    // equal ids matters: id 92 is listed as VK_DECIMAL and then VK_DELETE, so a search by id gives
    // VK_DECIMAL. Put the preferred virtual key first when adding a row.
    OsInputKeyMap() {
        for (uint32_t i = 0; i < OS_INPUT_KEY_ROWS; ++i)
            byVKey[i] = byKey[i] = s_inputKeyRows[i];
        // Stable: of the virtual keys of one id, the table's first is found first.
        Sort(byVKey,
             [](const OsInputKeyRow& a, const OsInputKeyRow& b) { return a.vKey < b.vKey; });
        Sort(byKey, [](const OsInputKeyRow& a, const OsInputKeyRow& b) { return a.key < b.key; });
    }
    // Insertion sort. A row moves down only past rows it is strictly less than, so equal rows keep
    // their table order; a comparison that is true for equal rows would break that.
    template <class Less> static void Sort(OsInputKeyRow* rows, Less less) {
        for (uint32_t i = 1; i < OS_INPUT_KEY_ROWS; ++i) {
            OsInputKeyRow row = rows[i];
            uint32_t j = i;
            for (; j && less(row, rows[j - 1]); --j)
                rows[j] = rows[j - 1];
            rows[j] = row;
        }
    }
    // The first row whose field is not below `value`.
    static const OsInputKeyRow* Find(const OsInputKeyRow* rows, uint32_t value,
                                     uint32_t OsInputKeyRow::*field) {
        // Half-open search: rows before low are below the value, rows from high on are not. An
        // equal row does not end the loop, which is what makes the first of several equal rows the
        // result.
        uint32_t low = 0, high = OS_INPUT_KEY_ROWS;
        while (low < high) {
            uint32_t mid = (low + high) / 2;
            if (rows[mid].*field < value)
                low = mid + 1;
            else
                high = mid;
        }
        // When all rows are below the value, low ends at the row count, so the bound is tested
        // before the row is read.
        return low < OS_INPUT_KEY_ROWS && rows[low].*field == value ? rows + low : nullptr;
    }

    OsInputKeyRow byVKey[OS_INPUT_KEY_ROWS];
    OsInputKeyRow byKey[OS_INPUT_KEY_ROWS];
};

const OsInputKeyMap s_inputKeyMap;

// Input-method hot keys that must not reach the window, sorted by virtual key.
struct OsInputHotKey {
    // Must be 0 or 1: both modifier fields are compared with a bool, so another value would never
    // match.
    uint8_t ctrl;
    uint8_t shift;
    uint8_t vKey;
};
// Both modifiers must match exactly: F2 is blocked only without Ctrl and Shift, F10 with Ctrl
// whether or not Shift is held. Alt is not looked at.
constexpr OsInputHotKey s_inputBlockedHotKeys[] = {
    {1, 0, VK_BACK}, {1, 0, VK_SPACE}, {1, 0, VK_DELETE}, {1, 0, '8'},    {1, 0, 'Y'},
    {0, 0, VK_APPS}, {0, 0, VK_F2},    {0, 0, VK_F3},     {0, 0, VK_F4},  {0, 0, VK_F5},
    {0, 1, VK_F6},   {1, 0, VK_F7},    {0, 1, VK_F7},     {0, 1, VK_F8},  {1, 0, VK_F9},
    {1, 0, VK_F10},  {1, 1, VK_F10},   {1, 0, VK_F11},    {1, 0, VK_F12},
};

// The queue of window-message records. Its records are kept for at most two frames,
// read or not; a WM_CLOSE among the dropped ones destroys the device window.
class COsInputQueue {
public:
    COsInputQueue() : m_bytes(64 * sizeof(OsInputRecord)) {}
    // Records still unread at destruction own their extra blocks, so these are freed here; the
    // blocks of records already read belong to the reader.
    ~COsInputQueue() { FreeBlocks(m_readPos, m_bytes.Count()); }

    // Appends a byte copy of the record. The first write fixes the record size for the life of the
    // queue. From here the queue owns the block behind the record's extra pointer, until the
    // record is read or dropped.
    void Write(const void* record, uint32_t size, bool isClose) {
        ASSERT_MSG(size, "size");
        ASSERT_MSG(!m_size || (size == m_size), "!m_size || (size == m_size)");
        m_size = size;
        uint32_t offset = m_bytes.Count();
        m_bytes.Add(static_cast<const uint8_t*>(record), size);
        if (isClose)
            m_closeIndex = int32_t(offset);
    }

    // Copies the oldest unread record out and hands its extra block to the caller. Returns false,
    // with the output untouched, when no whole record is left.
    bool Read(void* record, uint32_t size) {
        ASSERT_MSG(size, "size");
        ASSERT_MSG(!m_size || (size == m_size), "!m_size || (size == m_size)");
        uint32_t count = m_bytes.Count();
        if (count - m_readPos < size)
            return false;
        MemCopy(record, m_bytes.Ptr() + m_readPos, size);
        m_readPos += size;
        // Once everything is read the buffer restarts at offset 0. The marks and the close offset
        // point into the old contents, so they must be reset with it, or the next EndFrame() would
        // drop new records.
        if (m_readPos == count) {
            m_bytes.Shrink(0);
            m_readPos = m_marks[0] = m_marks[1] = 0;
            m_closeIndex = -1;
        }
        return true;
    }

    // True when a WM_CLOSE record was dropped.
    bool EndFrame() {
        // The two marks take turns, so the one picked here holds the byte count of two EndFrame()
        // calls ago. In records: 3 written in frame 1 and 2 in frame 2 leave marks of 3 and 5; the
        // end of frame 3 drops the first 3, and the 5 becomes 2. Records already read are dropped
        // even when they are newer than the mark.
        m_selector ^= 1;
        uint32_t drop = m_marks[m_selector] > m_readPos ? m_marks[m_selector] : m_readPos;
        uint32_t count = m_bytes.Count();
        // Taken before the compaction, so this mark is also moved down by the dropped bytes in the
        // loop below.
        m_marks[m_selector] = count;
        if (!drop)
            return false;
        // Records dropped unread never hand their input-method block to anyone.
        FreeBlocks(m_readPos, drop);
        // The kept part may overlap its new place, hence memmove. It overwrites the dropped
        // records, so their blocks have to be freed before this.
        uint8_t* data = m_bytes.Ptr();
        memmove(data, data + drop, count - drop);
        m_bytes.Shrink(count - drop);
        bool destroy = false;
        if (m_closeIndex >= 0) {
            // The close record lies in the dropped part when it starts before its end.
            if (uint32_t(m_closeIndex) < drop) {
                m_closeIndex = -1;
                destroy = true;
            } else {
                // The close record survives this frame; its offset follows the data to the front.
                m_closeIndex -= int32_t(drop);
            }
        }
        // Offsets into the dropped part become 0. The values are unsigned, so a plain subtraction
        // would wrap to a huge offset.
        m_readPos = m_readPos > drop ? m_readPos - drop : 0;
        for (uint32_t& mark : m_marks)
            mark = mark > drop ? mark - drop : 0;
        return destroy;
    }

    void Get(uint32_t* bytes, uint32_t* readPos, int32_t* closeIndex) const {
        *bytes = m_bytes.Count();
        *readPos = m_readPos;
        *closeIndex = m_closeIndex;
    }

private:
    // Frees the extra blocks of the records in the byte range, which must start on a record
    // boundary. Only records of type OsInputRecord have such a block; with another size, or before
    // the first write, there is nothing to free.
    void FreeBlocks(uint32_t from, uint32_t to) {
        if (m_size != sizeof(OsInputRecord))
            return;
        for (uint32_t at = from; at + m_size <= to; at += m_size) {
            OsInputRecord record;
            // The queue is a plain byte array, so the record is copied out instead of being read
            // in place.
            MemCopy(&record, m_bytes.Ptr() + at, sizeof(record));
            MemFree(record.extra);
        }
    }

    TArray<uint8_t> m_bytes; // the records; its count is the byte count
    uint32_t m_size = 0;     // record size, fixed by the first write
    uint32_t m_readPos = 0;
    // Byte offset of the latest WM_CLOSE record, or -1 when none is queued.
    int32_t m_closeIndex = -1;
    // Byte counts noted at the last two frame ends, moved down whenever the front of the queue is
    // dropped.
    uint32_t m_marks[2] = {};
    uint32_t m_selector = 0;
};

COsInputQueue s_inputQueue;

// Mouse state.
uint32_t s_inputHeldButtons;
// Also pairs the ShowCursor() calls: one hide when it becomes true, one show when it becomes
// false.
bool s_inputCursorLocked;
// Screen position from before the lock, restored on unlock.
POINT s_inputCursorSaved;
// Point the cursor is returned to after each move while locked; moves are measured from it.
POINT s_inputCursorBasis;
// True while a leave notification is requested. Windows sends one WM_MOUSELEAVE per request, so
// the flag is cleared when that arrives and the next move asks again.
bool s_inputLeaveArmed;

HKL s_inputUsLayout;
bool s_inputUsLayoutLoaded;

// The flag is set before the load, so a failed load is not repeated and the null result is
// returned from then on.
HKL IInputUsLayout() {
    if (!s_inputUsLayoutLoaded) {
        s_inputUsLayoutLoaded = true;
        s_inputUsLayout = LoadKeyboardLayoutA("00000409", 0);
    }
    return s_inputUsLayout;
}

// Signed low word: 0xFFFF gives -1. Client coordinates go negative when a captured mouse is left
// of or above the window, and screen coordinates do on monitors placed there.
int32_t IInputLow(intptr_t value) {
    return int16_t(uint16_t(uintptr_t(value)));
}

int32_t IInputHigh(intptr_t value) {
    return int16_t(uint16_t(uintptr_t(value) >> 16));
}

// Bit 30 tells whether the key was already down before the message. Windows always sets it for
// key-up messages, so the flag distinguishes a repeat only for key-down and characters.
uint32_t IInputRepeat(intptr_t lParam) {
    return (uintptr_t(lParam) & (1u << 30)) ? OS_MSG_FLAG_REPEAT : 0;
}

// Control codes are dropped: Backspace (8), Return (13) and code 127 give no character event,
// though their key messages are still reported by OsInputTranslateKey().
bool IInputTranslateChar(const OsInputRecord* record, OsMsg* osMsg, uint32_t type) {
    uint32_t code = uint32_t(record->wParam);
    if (code < 32 || code == 127)
        return false;
    osMsg->type = type;
    osMsg->value = code;
    osMsg->flags = IInputRepeat(record->lParam);
    return true;
}

// Derives the key id from the scan code instead of the message's virtual key, so ids follow the
// key's position whatever layout the user has. The key that types A on a French keyboard has scan
// code 0x10, which is Q in the US layout, and is reported as 81.
bool OsInputTranslateKey(const OsInputRecord* record, OsMsg* osMsg) {
    uint32_t type;
    switch (record->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        type = OS_MSG_KEY_DOWN;
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        type = OS_MSG_KEY_UP;
        break;
    default:
        ASSERT_NO_VALID_CASE(input.message);
    }
    // The input method has taken this key; what it makes of it arrives through other messages.
    if (record->wParam == VK_PROCESSKEY)
        return false;
    uint32_t key;
    if (record->wParam == VK_SNAPSHOT) {
        key = KEY_PRINT_SCREEN;
    } else {
        // Bits 16 to 23 of lParam are the scan code; bit 24, tested below, is the extended-key
        // flag. Scan code 0x47 maps to VK_HOME: without the flag it is number pad 7 (id 102), with
        // it the Home key (id 24).
        uint32_t scanCode = (uintptr_t(record->lParam) >> 16) & 0xFF;
        uint32_t vKey = MapVirtualKeyExA(scanCode, MAPVK_VSC_TO_VK, IInputUsLayout());
        ASSERT_MSG(!(vKey & VK_EXTENDED), "!(vKey & VK_EXTENDED)");
        if (uintptr_t(record->lParam) & (1u << 24))
            vKey |= VK_EXTENDED;
        const OsInputKeyRow* row =
            OsInputKeyMap::Find(s_inputKeyMap.byVKey, vKey, &OsInputKeyRow::vKey);
        key = row ? row->key : KEY_UNKNOWN;
    }
    // Alt+Return and Alt+F4 belong to the window's own handling.
    if (record->message == WM_SYSKEYDOWN && (key == KEY_RETURN || key == KEY_F4))
        return false;
    osMsg->type = type;
    osMsg->value = key;
    osMsg->flags = IInputRepeat(record->lParam);
    return true;
}

// The first button pressed takes the capture, so that moves and the release are still delivered
// when the mouse leaves the window with a button held. Further buttons only add their bit.
void IInputMouseDown(const OsInputRecord* record, OsMsg* osMsg, uint32_t button, uint32_t flags) {
    if (!s_inputHeldButtons)
        SetCapture(record->window);
    s_inputHeldButtons |= 1u << button;
    osMsg->type = OS_MSG_MOUSE_DOWN;
    osMsg->x = IInputLow(record->lParam);
    osMsg->y = IInputHigh(record->lParam);
    osMsg->value = button;
    osMsg->flags = flags;
}

// The capture is kept until the last held button goes up. The bit is cleared before
// ReleaseCapture(), because that call raises WM_CAPTURECHANGED, which must find no button held or
// it would be reported as a lost capture.
void IInputMouseUp(const OsInputRecord* record, OsMsg* osMsg, uint32_t button) {
    s_inputHeldButtons &= ~(1u << button);
    if (!s_inputHeldButtons)
        ReleaseCapture();
    osMsg->type = OS_MSG_MOUSE_UP;
    osMsg->x = IInputLow(record->lParam);
    osMsg->y = IInputHigh(record->lParam);
    osMsg->value = button;
    osMsg->flags = 0;
}

uint32_t IInputXButton(const OsInputRecord* record) {
    return ((uintptr_t(record->wParam) >> 16) & 0xFFFF) == XBUTTON1 ? OS_MOUSE_X1 : OS_MOUSE_X2;
}

// Fails when no window of this thread has the focus, since GetFocus() is then null. A client area
// of 1920 by 1080 gives the point (960, 540).
bool IInputCenterCursor(POINT* basis) {
    ASSERT_MSG(basis, "basis");
    RECT rect;
    if (!GetClientRect(GetFocus(), &rect))
        return false;
    // Used as a screen point, as the device window's cursor clip rectangle is.
    basis->x = (rect.left + rect.right) / 2;
    basis->y = (rect.top + rect.bottom) / 2;
    return SetCursorPos(basis->x, basis->y) != 0;
}

} // namespace

// Turns one queued record into an event. False means there is nothing to report, not that the
// record should be tried again. Side effects such as capture, focus handling and cursor recentring
// happen here, when the record is read, not when the window received the message.
bool OsInputTranslate(const OsInputRecord* record, OsMsg* osMsg) {
    switch (record->message) {
    case WM_MOVE:
        osMsg->type = OS_MSG_WINDOW_MOVE;
        osMsg->x = IInputLow(record->lParam);
        osMsg->y = IInputHigh(record->lParam);
        return true;
    case WM_SIZE:
        osMsg->type = OS_MSG_WINDOW_SIZE;
        // Sizes are unsigned words, unlike the signed coordinates of WM_MOVE.
        osMsg->x = int32_t(uintptr_t(record->lParam) & 0xFFFF);
        osMsg->y = int32_t((uintptr_t(record->lParam) >> 16) & 0xFFFF);
        return true;
    case WM_ACTIVATE:
        osMsg->type = OS_MSG_ACTIVATE;
        // The low word is the activation state, 0 for inactive. The high word tells whether the
        // window is minimized and is masked off so that it cannot make an inactive window look
        // active.
        osMsg->value = (record->wParam & 0xFFFF) != 0;
        return true;
    case WM_ACTIVATEAPP:
        osMsg->type = OS_MSG_APP_ACTIVATE;
        osMsg->value = uint32_t(record->wParam);
        return true;
    case WM_TIMER:
        osMsg->type = OS_MSG_TIMER;
        return true;
    case WM_DEVICECHANGE:
        if (record->wParam != DBT_DEVICEARRIVAL && record->wParam != DBT_DEVICEREMOVECOMPLETE)
            return false;
        osMsg->type = OS_MSG_DEVICE_CHANGE;
        osMsg->value = record->wParam == DBT_DEVICEARRIVAL;
        return true;
    case OS_INPUT_MSG_DRIVER_ERROR:
        osMsg->type = OS_MSG_DRIVER_ERROR;
        return true;
    case OS_INPUT_MSG_DEVICE_RESET:
        osMsg->type = OS_MSG_DEVICE_RESET;
        return true;
    case WM_SETFOCUS:
        ImeOnSetFocus(record->window);
        osMsg->type = OS_MSG_FOCUS_GAINED;
        return true;
    case WM_KILLFOCUS:
        ImeOnKillFocus();
        osMsg->type = OS_MSG_FOCUS_LOST;
        return true;
    case WM_CLOSE:
        DestroyWindow(record->window);
        return false;
    case WM_CHAR:
        return IInputTranslateChar(record, osMsg, OS_MSG_CHAR);
    case OS_INPUT_MSG_IME_CHAR:
        return IInputTranslateChar(record, osMsg, OS_MSG_IME_CHAR);
    case WM_INPUTLANGCHANGE:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case OS_INPUT_MSG_IME_READING:
        return ImeTranslateMessage(record, osMsg);
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return OsInputTranslateKey(record, osMsg);
    case WM_MOUSEMOVE: {
        // A failed request leaves the flag false, so the next move tries again.
        if (!s_inputLeaveArmed) {
            TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, record->window, 0};
            s_inputLeaveArmed = TrackMouseEvent(&track) != 0;
        }
        osMsg->type = OS_MSG_MOUSE_MOVE;
        POINT point = {IInputLow(record->lParam), IInputHigh(record->lParam)};
        // While locked, x and y are the distance from the basis, not a position: with the basis at
        // (960, 540), a cursor at (970, 535) gives (10, -5). The cursor is then put back so it
        // never runs into a screen edge; the move this may cause reads as (0, 0).
        if (s_inputCursorLocked) {
            if (!ClientToScreen(record->window, &point))
                return false;
            osMsg->x = point.x - s_inputCursorBasis.x;
            osMsg->y = point.y - s_inputCursorBasis.y;
            SetCursorPos(s_inputCursorBasis.x, s_inputCursorBasis.y);
        } else {
            osMsg->x = point.x;
            osMsg->y = point.y;
        }
        return true;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        IInputMouseDown(record, osMsg, OS_MOUSE_LEFT, record->message == WM_LBUTTONDBLCLK);
        return true;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        IInputMouseDown(record, osMsg, OS_MOUSE_MIDDLE, record->message == WM_MBUTTONDBLCLK);
        return true;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        IInputMouseDown(record, osMsg, OS_MOUSE_RIGHT, record->message == WM_RBUTTONDBLCLK);
        return true;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
        IInputMouseDown(record, osMsg, IInputXButton(record), record->message == WM_XBUTTONDBLCLK);
        return true;
    case WM_LBUTTONUP:
        IInputMouseUp(record, osMsg, OS_MOUSE_LEFT);
        return true;
    case WM_MBUTTONUP:
        IInputMouseUp(record, osMsg, OS_MOUSE_MIDDLE);
        return true;
    case WM_RBUTTONUP:
        IInputMouseUp(record, osMsg, OS_MOUSE_RIGHT);
        return true;
    case WM_XBUTTONUP:
        IInputMouseUp(record, osMsg, IInputXButton(record));
        return true;
    case WM_MOUSEWHEEL: {
        // The wheel message carries screen coordinates, unlike the other mouse messages, so they
        // are converted to match.
        POINT point = {IInputLow(record->lParam), IInputHigh(record->lParam)};
        if (!ScreenToClient(record->window, &point))
            return false;
        osMsg->type = OS_MSG_MOUSE_WHEEL;
        osMsg->x = point.x;
        osMsg->y = point.y;
        // The signed wheel distance is kept in an unsigned field: one notch back is -120, stored
        // as 0xFFFFFF88. Readers must cast it back to a signed type.
        osMsg->value = uint32_t(IInputHigh(intptr_t(record->wParam)));
        return true;
    }
    case WM_CAPTURECHANGED:
        // With no button held this is the echo of our own ReleaseCapture(). Otherwise something
        // else took the capture and the button releases may never arrive, so all buttons are
        // forgotten.
        if (!s_inputHeldButtons)
            return false;
        s_inputHeldButtons = 0;
        osMsg->type = OS_MSG_CAPTURE_LOST;
        return true;
    case WM_MOUSELEAVE:
        MemZero(osMsg, sizeof(*osMsg));
        osMsg->type = OS_MSG_MOUSE_LEAVE;
        s_inputLeaveArmed = false;
        return true;
    default:
        if (record->message >= OS_INPUT_MSG_IME_SERVICE_FIRST &&
            record->message <= OS_INPUT_MSG_IME_SERVICE_LAST)
            return ImeTranslateServiceMessage(record, osMsg);
        return false;
    }
}

bool OsInputIsBlockedImeKey(uint32_t vKey, bool ctrl, bool shift) {
    for (const OsInputHotKey& hotKey : s_inputBlockedHotKeys) {
        if (hotKey.vKey == vKey && hotKey.ctrl == ctrl && hotKey.shift == shift)
            return true;
    }
    return false;
}

// Called with a raw window message. The input method sees the record before it is copied into the
// queue, so what it changes in the record is queued too. The record is queued whatever the filter
// returns; that result only goes back to the caller.
int OsInputPostWindowMessage(HWND__* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    OsInputRecord record = {window, message, wParam, lParam, nullptr};
    int handled = ImeFilterMessage(&record);
    s_inputQueue.Write(&record, sizeof(record), message == WM_CLOSE);
    return handled;
}

// Queues a record made elsewhere. Its extra block, if it has one, must come from the Mem
// allocator, because the queue frees it with MemFree() when the record is dropped unread.
int OsInputPostMessage(const OsInputRecord* record) {
    s_inputQueue.Write(record, sizeof(*record), record->message == WM_CLOSE);
    return 1;
}

// Handles at most one message of the thread and returns false when none waits, leaving quit
// unwritten. Peeking first matters because GetMessageA() would block the game on an empty queue.
// Dispatching runs the window procedure; the resulting events are fetched with OsInputGetMsg().
bool OsInputPumpMessage(int* quit) {
    ASSERT(quit);
    MSG msg;
    // Asked once, so that the peek and the get use the same source.
    bool services = ImeServicesActive();
    if (services ? !ImeServicesPeekMessage(&msg) : !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
        return false;
    BOOL got;
    bool skip = false;
    if (services) {
        got = ImeServicesGetMessage(&msg);
        if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP)
            skip = ImeServicesEatKey(&msg);
    } else {
        got = GetMessageA(&msg, nullptr, 0, 0);
        if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) &&
            msg.wParam == VK_PROCESSKEY) {
            // The message holds only VK_PROCESSKEY, so the real key is asked of the input method.
            // A skipped message is neither translated nor dispatched.
            skip = OsInputIsBlockedImeKey(ImeGetVirtualKey(msg.hwnd), GetKeyState(VK_CONTROL) < 0,
                                          GetKeyState(VK_SHIFT) < 0);
        }
    }
    *quit = got == 0;
    // A result of -1 is an error and leaves no valid message to dispatch. The floating-point
    // precision is saved around the dispatch, as code run by it may change the setting for this
    // thread.
    if (!skip && got != -1) {
        uint32_t precision = OsFpuGetPrecision();
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        OsFpuSetPrecision(precision);
    }
    return true;
}

// Reads on past records that give no event, so false means the queue is empty. The event is
// cleared for every record, so fields written by a rejected one do not show up in the next.
bool OsInputGetMsg(OsMsg* osMsg) {
    ASSERT_MSG(osMsg, "osMsg");
    OsInputRecord record;
    while (s_inputQueue.Read(&record, sizeof(record))) {
        MemZero(osMsg, sizeof(*osMsg));
        if (OsInputTranslate(&record, osMsg))
            return true;
    }
    return false;
}

// Call once per frame, after the events are read: a record left unread at two further calls is
// lost. A WM_CLOSE dropped that way still closes the window.
void OsInputEndFrame(HWND__* window) {
    if (s_inputQueue.EndFrame())
        DestroyWindow(window);
}

bool OsInputLockCursor() {
    if (s_inputCursorLocked)
        return true;
    // The position must be saved before centring moves the cursor. If either step fails the lock
    // stays off and the cursor stays visible.
    if (!GetCursorPos(&s_inputCursorSaved) || !IInputCenterCursor(&s_inputCursorBasis))
        return false;
    ShowCursor(FALSE);
    s_inputCursorLocked = true;
    return true;
}

void OsInputUnlockCursor() {
    if (!s_inputCursorLocked)
        return;
    SetCursorPos(s_inputCursorSaved.x, s_inputCursorSaved.y);
    s_inputCursorLocked = false;
    ShowCursor(TRUE);
}

bool OsInputGetAsyncKey(uint32_t key) {
    int vKey;
    switch (key) {
    case KEY_ALT:
        vKey = VK_MENU;
        break;
    case KEY_CTRL:
        vKey = VK_CONTROL;
        break;
    case KEY_SHIFT:
        vKey = VK_SHIFT;
        break;
    case KEY_SPACE:
        vKey = VK_SPACE;
        break;
    case KEY_RIGHT:
        vKey = VK_RIGHT;
        break;
    default:
        ASSERT_NO_VALID_CASE(key);
    }
    // The top bit of the result means the key is down, which makes the signed value negative.
    return GetAsyncKeyState(vKey) < 0;
}

bool OsInputGetAsyncKeyState(uint32_t key) {
    int vKey;
    if (key == KEY_PRINT_SCREEN) {
        vKey = VK_SNAPSHOT;
    } else if (key == 110 || key == 111) {
        // These two ids have no row in the key table and are the extra mouse buttons.
        vKey = key == 110 ? VK_XBUTTON1 : VK_XBUTTON2;
    } else {
        const OsInputKeyRow* row = OsInputKeyMap::Find(s_inputKeyMap.byKey, key, &OsInputKeyRow::key);
        if (!row)
            return false;
        // The extended flag is our own marking and no part of a Windows key code. Without it keys
        // that share a code cannot be told apart: ids 20 and 105 both ask for VK_RETURN.
        vKey = int(row->vKey & ~VK_EXTENDED);
    }
    return GetAsyncKeyState(vKey) < 0;
}

// Reads the buttons directly, independent of s_inputHeldButtons and of the queue. With swapped
// buttons the logical left one is the physical right, so VK_RBUTTON is asked for it; the middle
// and extra buttons are never swapped.
bool OsInputIsButtonHeld(uint32_t button) {
    static const int s_inputButtonVKeys[OS_MOUSE_BUTTONS] = {VK_LBUTTON, VK_MBUTTON, VK_RBUTTON, VK_XBUTTON1,
                                                             VK_XBUTTON2};
    if (button >= OS_MOUSE_BUTTONS)
        return false;
    int vKey = s_inputButtonVKeys[button];
    // The asynchronous state follows the physical buttons, not the swapped ones.
    if (GetSystemMetrics(SM_SWAPBUTTON) && button != OS_MOUSE_MIDDLE && button < OS_MOUSE_X1)
        vKey = button == OS_MOUSE_LEFT ? VK_RBUTTON : VK_LBUTTON;
    return GetAsyncKeyState(vKey) < 0;
}

bool OsInputIsKeyDown(uint32_t key) {
    if (key != KEY_SHIFT)
        ASSERT_NO_VALID_CASE(key);
    // GetKeyState() follows the messages this thread has taken, so it can lag behind the
    // asynchronous state used above.
    return GetKeyState(VK_SHIFT) < 0;
}

bool OsInputIsKeyToggled(uint32_t key) {
    if (key != KEY_CAPS_LOCK)
        ASSERT_NO_VALID_CASE(key);
    // The low bit is the toggle state; the top bit would tell whether the key is held.
    return GetKeyState(VK_CAPITAL) & 1;
}

// Names a key by what it types in the user's layout: id to US virtual key, to scan code, to the
// user's virtual key, to character. Id 81 is scan code 0x10 and gives A on a French keyboard.
// Returns 0 for ids without a row and keys without a character.
char16_t OsInputKeyToChar(uint32_t key) {
    const OsInputKeyRow* row = OsInputKeyMap::Find(s_inputKeyMap.byKey, key, &OsInputKeyRow::key);
    if (!row)
        return 0;
    uint32_t scanCode =
        MapVirtualKeyExA(row->vKey & ~VK_EXTENDED, MAPVK_VK_TO_VSC, IInputUsLayout()) & 0xFF;
    uint32_t userVKey = MapVirtualKeyA(scanCode, MAPVK_VSC_TO_VK);
    // Dead keys carry bit 31; a key name wants only the character.
    return char16_t(MapVirtualKeyA(userVKey, MAPVK_VK_TO_CHAR) & 0xFFFF);
}

void OsInputImeNextPage() {
    ImeNextPage();
}

void OsInputImePrevPage() {
    ImePrevPage();
}

void OsInputImeSetText(const char16_t* text, uint32_t count) {
    ImeSetText(text, count);
}

void OsInputImeSetCaretRect(int left, int top, int right, int bottom) {
    ImeSetCaretRect(left, top, right, bottom);
}

void OsInputImeSetSelection(uint32_t start, uint32_t end, uint32_t length) {
    ImeSetSelection(start, end, length);
}

void OsInputTestGetQueue(uint32_t* bytes, uint32_t* readPos, int32_t* closeIndex) {
    s_inputQueue.Get(bytes, readPos, closeIndex);
}

// The basis is written even when unlocked; it is then the point of the last lock attempt.
bool OsInputTestGetCursorLock(POINT* basis) {
    *basis = s_inputCursorBasis;
    return s_inputCursorLocked;
}

// The device window: the one top-level window the rendering back ends draw into. Its
// procedure reports window events to the back end through a notification procedure
// and hands every message to the OS input layer. The object belongs to the window and
// is freed when the window is destroyed. All calls on the thread that pumps its
// messages (the game thread).
#pragma once

#include <windows.h>

#include <cstdint>

// Notification codes.
enum : uint32_t {
    WIN32_WINDOW_CREATED = 0,       // arg1: the window object
    WIN32_WINDOW_DESTROYED = 1,
    WIN32_WINDOW_MOVED = 2,         // client x, y (signed)
    WIN32_WINDOW_RESIZED = 3,       // width, height; not for minimise or maximise
    WIN32_WINDOW_DISPLAY_CHANGE = 4,
    WIN32_WINDOW_GO_FULLSCREEN = 5, // maximise request, or Alt+Enter in windowed mode
    WIN32_WINDOW_GO_WINDOWED = 6,   // Alt+Enter in full-screen mode
    WIN32_WINDOW_TAB = 7,           // arg1: 1 when Shift is held
    WIN32_WINDOW_SYSCHAR = 8,       // arg1: the character's low byte
};

// Modes (the device's GR_MODE_*).
constexpr uint32_t WIN32_WINDOW_MODE_FULLSCREEN = 0;
constexpr uint32_t WIN32_WINDOW_MODE_HIDDEN = 1;
constexpr uint32_t WIN32_WINDOW_MODE_WINDOWED = 2;

// Style words of windowed mode.
constexpr uint32_t WIN32_WINDOW_STYLE_NORMAL = 0;
constexpr uint32_t WIN32_WINDOW_STYLE_WORK_AREA = 1; // borderless over the work area
constexpr uint32_t WIN32_WINDOW_STYLE_MONITOR = 2;   // borderless over the whole monitor

// Creation flag: the window answers WM_SETCURSOR itself, so Windows never sets a cursor.
constexpr uint32_t WIN32_WINDOW_FLAG_OWN_CURSOR = 0x1;

// Cursor bitmap formats accepted (pixel formats 0 and 5: 32-bit and 16-bit colour).
constexpr uint32_t WIN32_WINDOW_CURSOR_ARGB8888 = 0;
constexpr uint32_t WIN32_WINDOW_CURSOR_RGB565 = 5;
constexpr uint32_t WIN32_WINDOW_CURSOR_SIZE = 32;

inline constexpr char WIN32_WINDOW_CLASS[] = "Hollowmere_Dx_Window_Class";

struct Win32WindowNotify {
    uint32_t code;
    intptr_t arg1; // pointer-sized: code 0 carries the object
    intptr_t arg2;
};
using Win32WindowNotifyProc = void (*)(const Win32WindowNotify* notify, void* user);

// The window object; its virtual table is the table of the thirteen operations, in
// their order.
class CWin32Window {
public:
    virtual void Destroy();                                                   // 0
    virtual HWND GetHandle();                                                 // 1
    virtual HMONITOR GetMonitor();                                            // 2
    virtual bool IsIconic();                                                  // 3
    virtual void GetClientRect(RECT* rect);                                   // 4
    virtual void FitRect(RECT* out, const RECT& requested, bool keepPosition); // 5
    virtual void SetDesktopSize(uint32_t width, uint32_t height);             // 6
    virtual void SetMode(uint32_t mode, uint32_t style, HWND parent);          // 7
    virtual void Move(int x, int y, int width, int height);                   // 8
    virtual void SetTitle(const char* title);                                 // 9
    virtual void Show();                                                      // 10
    virtual void RemoveCursor();                                              // 11
    // 32 x 32 pixels: colour rows of 128 (format 0) or 64 (format 5) bytes, alpha one
    // byte a pixel; other formats only remove the cursor.
    virtual void SetCursorBitmap(uint32_t format, const void* colour, const uint8_t* alpha, int hotX,
                                 int hotY); // 12

    uint32_t GetMode() const { return m_mode; }
    uint32_t GetStyle() const { return m_style; }
    HCURSOR GetCursor() const { return m_cursor; }
    const RECT& GetBorders() const { return m_borders; }

private:
    friend CWin32Window* Win32WindowCreate(const char*, uint32_t, Win32WindowNotifyProc, void*);
    friend LRESULT CALLBACK IWin32WindowProc(HWND, UINT, WPARAM, LPARAM);
    CWin32Window() = default;
    virtual ~CWin32Window() = default;
    void INotify(uint32_t code, intptr_t arg1 = 0, intptr_t arg2 = 0);
    bool IHandle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    uint32_t m_flags = 0;
    Win32WindowNotifyProc m_notify = nullptr;
    void* m_user = nullptr;
    DWORD m_osVersion = 0;
    uint32_t m_mode = WIN32_WINDOW_MODE_WINDOWED;
    uint32_t m_style = WIN32_WINDOW_STYLE_NORMAL;
    HWND m_window = nullptr;
    HWND m_parent = nullptr;
    HCURSOR m_cursor = nullptr;
    uint32_t m_desktopWidth = 0;
    uint32_t m_desktopHeight = 0;
    RECT m_borders = {}; // left, top, right, bottom: window minus client, at creation
    STICKYKEYS m_stickyKeys = {};
};

// Creates the window (windowed mode, counted), or null when it cannot be created.
CWin32Window* Win32WindowCreate(const char* title, uint32_t flags, Win32WindowNotifyProc notify,
                                void* user);
// Device windows not in hidden mode.
uint32_t Win32WindowGetCount();
// The AND mask of a cursor: 32 rows of 32 bits, most significant bit first, 1
// (transparent) where the alpha byte is below 128.
void Win32WindowBuildCursorMask(const uint8_t alpha[WIN32_WINDOW_CURSOR_SIZE * WIN32_WINDOW_CURSOR_SIZE],
                                uint8_t mask[WIN32_WINDOW_CURSOR_SIZE * WIN32_WINDOW_CURSOR_SIZE / 8]);

// Test seam (never armed by the product): the system's sticky-keys setting is read
// and written through this procedure (SPI_GETSTICKYKEYS / SPI_SETSTICKYKEYS); null
// goes back to SystemParametersInfo.
using Win32StickyKeysProc = BOOL (*)(UINT action, STICKYKEYS* keys);
void Win32WindowTestSetStickyKeys(Win32StickyKeysProc proc);

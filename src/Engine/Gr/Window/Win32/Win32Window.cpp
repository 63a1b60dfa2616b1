/*
 * Runs the device window from creation to destruction, including its messages, mode, placement and
 * cursor. Win32WindowCreate ties a heap object to the window through the window's user data; from
 * then on IWin32WindowProc finds the object there, lets IHandle turn messages into notices for the
 * back end, and offers them to the input layer. SetDesktopSize and SetMode should come before
 * FitRect and Move, which read the sizes, mode, style and parent they store. A shared count of
 * windows not in hidden mode decides when destroying one ends the program.
 */
#include "Engine/Gr/Window/Win32/Win32Window.h"

#include "Base/Os/OsInput.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/Win32/OsInputIme.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"

#include <cstring>

namespace {

// The wide form of WIN32_WINDOW_CLASS in the header; the two texts have to change together.
const wchar_t WINDOW_CLASS_WIDE[] = L"Hollowmere_Dx_Window_Class";
constexpr uint32_t WINDOW_TITLE_CHARS = 256;
constexpr DWORD WINDOW_STICKY_HOTKEY = 0x4; // SKF_HOTKEYAVAILABLE

// Raised by creation and by leaving hidden mode, lowered by entering hidden mode, by destruction
// and by a failed creation. It has no lock, so it relies on the one-thread rule.
uint32_t s_windowCount;
// The class keeps this cursor for the life of the process: it is never destroyed
// while a registered class may still name it.
HCURSOR s_windowTransparentCursor;

BOOL IWindowStickyKeysSystem(UINT action, STICKYKEYS* keys) {
    return SystemParametersInfoW(action, sizeof(*keys), keys, 0);
}
Win32StickyKeysProc s_windowStickyKeys = IWindowStickyKeysSystem;

int IWindowWidth(const RECT& rect) {
    return rect.right - rect.left;
}
int IWindowHeight(const RECT& rect) {
    return rect.bottom - rect.top;
}

// Builds a cursor that shows nothing: AND bits of 1 keep the screen pixel and XOR bits of 0 do not
// alter it. A failed attempt leaves the handle null, so the next call tries again.
HCURSOR IWindowGetTransparentCursor(HINSTANCE instance) {
    if (s_windowTransparentCursor)
        return s_windowTransparentCursor;
    int cx = GetSystemMetrics(SM_CXCURSOR);
    int cy = GetSystemMetrics(SM_CYCURSOR);
    if (cx <= 0 || cy <= 0)
        return nullptr;
    // Mask rows are padded to 16 bits: a width of 32 takes (32 + 15) / 16 * 2 = 4 bytes a row, so
    // 32 rows take 128.
    uint32_t planeBytes = uint32_t((cx + 15) / 16 * 2 * cy);
    auto* andPlane = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, planeBytes));
    auto* xorPlane = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, planeBytes));
    if (andPlane && xorPlane) {
        memset(andPlane, 0xFF, planeBytes);
        s_windowTransparentCursor = CreateCursor(instance, 0, 0, cx, cy, andPlane, xorPlane);
    }
    HeapFree(GetProcessHeap(), 0, andPlane);
    HeapFree(GetProcessHeap(), 0, xorPlane);
    return s_windowTransparentCursor;
}

} // namespace

// Messages that arrive before WM_CREATE find no object in the user data and get default processing
// only. Afterwards IHandle comes first, then the input layer, and DefWindowProcW runs only if
// neither claimed the message. Every exit has to restore the saved float precision.
LRESULT CALLBACK IWin32WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Whatever float work the message starts runs at the back end's precision.
    uint32_t precision = OsFpuSetPrecision(0);
    CWin32Window* object = nullptr;
    if (message == WM_CREATE) {
        object = static_cast<CWin32Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(object));
        // Needed this early because CreateWindowExW sends further messages before it returns, and
        // their handlers may use the handle.
        object->m_window = window;
    } else {
        object = reinterpret_cast<CWin32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }

    LRESULT result = 0;
    bool handled = false;
    if (object && message == WM_DESTROY) {
        // A window in hidden mode was already taken off the count by SetMode, so it must not be
        // subtracted again.
        if (object->m_mode != WIN32_WINDOW_MODE_HIDDEN) {
            object->m_mode = WIN32_WINDOW_MODE_HIDDEN;
            if (!--s_windowCount) {
                SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
                PostQuitMessage(0);
            }
        }
        ImeShutdown(window);
        // The notice goes out while the object is still alive, so the receiver may still read it;
        // it must not keep the pointer.
        object->INotify(WIN32_WINDOW_DESTROYED);
        ClipCursor(nullptr);
        // Cleared before the delete, so that later messages such as WM_NCDESTROY find no object
        // instead of a freed one.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        delete object;
        result = DefWindowProcW(window, message, wParam, lParam);
        OsFpuSetPrecision(precision);
        return result;
    }
    if (object)
        handled = object->IHandle(message, wParam, lParam, &result);

    // The input layer is offered the message even when IHandle has claimed it, which is how
    // WM_CLOSE gets through although its default is suppressed. Its claim leaves result as IHandle
    // set it, or 0.
    if (object && object->m_mode != WIN32_WINDOW_MODE_HIDDEN) {
        if (OsInputPostWindowMessage(window, message, wParam, lParam))
            handled = true;
    }
    if (!handled)
        result = DefWindowProcW(window, message, wParam, lParam);
    OsFpuSetPrecision(precision);
    return result;
}

void CWin32Window::INotify(uint32_t code, intptr_t arg1, intptr_t arg2) {
    if (!m_notify)
        return;
    Win32WindowNotify notify = {code, arg1, arg2};
    m_notify(&notify, m_user);
}

// True when the message is handled here (no default processing).
bool CWin32Window::IHandle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_CREATE:
        INotify(WIN32_WINDOW_CREATED, intptr_t(this));
        return false;
    case WM_MOVE:
        // The casts keep the sign: a low word of 0xFFF6, from a window left of the primary
        // monitor, is reported as -10 and not 65526.
        INotify(WIN32_WINDOW_MOVED, int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)));
        return false;
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED && wParam != SIZE_MAXIMIZED)
            INotify(WIN32_WINDOW_RESIZED, LOWORD(lParam), HIWORD(lParam));
        return false;
    case WM_CLOSE:
        // Closing reaches the program through the input layer, never by default.
        return true;
    // A non-zero result tells Windows the background is already erased, so it does not paint over
    // the drawn picture.
    case WM_ERASEBKGND:
        *result = 1;
        return true;
    case WM_ACTIVATEAPP:
        // The sticky-keys shortcut is a system-wide setting, so it is switched off only while the
        // program is active. m_stickyKeys holds the setting as found, and its hotkey bit also
        // records that there is something to restore.
        if (wParam) {
            m_stickyKeys = {};
            m_stickyKeys.cbSize = sizeof(m_stickyKeys);
            // A copy that could not be read is never written back.
            if (!s_windowStickyKeys(SPI_GETSTICKYKEYS, &m_stickyKeys))
                m_stickyKeys = {};
            if (m_stickyKeys.dwFlags & WINDOW_STICKY_HOTKEY) {
                // The change is made on a second copy, since m_stickyKeys must keep the original
                // flags for deactivation.
                STICKYKEYS off = m_stickyKeys;
                off.dwFlags &= ~WINDOW_STICKY_HOTKEY;
                s_windowStickyKeys(SPI_SETSTICKYKEYS, &off);
            }
            RECT clip;
            if (m_mode == WIN32_WINDOW_MODE_FULLSCREEN && ::GetClientRect(m_window, &clip))
                ClipCursor(&clip); // the full-screen window lies at the screen's top left
            else
                ClipCursor(nullptr);
        } else {
            if (m_stickyKeys.dwFlags & WINDOW_STICKY_HOTKEY)
                s_windowStickyKeys(SPI_SETSTICKYKEYS, &m_stickyKeys);
            // Emptied so that a second deactivation in a row writes nothing.
            m_stickyKeys = {};
            ClipCursor(nullptr);
        }
        return false;
    case WM_SETCURSOR:
        return (m_flags & WIN32_WINDOW_FLAG_OWN_CURSOR) != 0;
    case WM_DISPLAYCHANGE:
        INotify(WIN32_WINDOW_DISPLAY_CHANGE);
        return false;
    case WM_NCHITTEST:
        // In full-screen mode every point counts as client area, so there is no border or caption
        // to drag.
        if (m_mode != WIN32_WINDOW_MODE_FULLSCREEN)
            return false;
        *result = HTCLIENT;
        return true;
    case WM_CHAR:
        // 9 is the tab character. GetKeyState returns a negative number while the key is down.
        if (wParam == 9)
            INotify(WIN32_WINDOW_TAB, GetKeyState(VK_SHIFT) < 0 ? 1 : 0);
        return false;
    case WM_SYSCHAR:
        INotify(WIN32_WINDOW_SYSCHAR, intptr_t(wParam & 0xFF));
        return false;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so they are masked off: 0xF032,
        // from a double click on the caption, still matches SC_MAXIMIZE (0xF030).
        switch (wParam & 0xFFF0) {
        case SC_MAXIMIZE:
            // The window is never really maximised. A minimised one is restored first, and the
            // command then becomes a request that the back end has to act on.
            if (::IsIconic(m_window))
                ShowWindow(m_window, SW_RESTORE);
            INotify(WIN32_WINDOW_GO_FULLSCREEN);
            return true;
        // Claimed whatever the key, so that Alt combinations never open the window menu; only
        // Enter produces a notice.
        case SC_KEYMENU:
            if (lParam == VK_RETURN && m_mode == WIN32_WINDOW_MODE_WINDOWED)
                INotify(WIN32_WINDOW_GO_FULLSCREEN);
            else if (lParam == VK_RETURN && m_mode == WIN32_WINDOW_MODE_FULLSCREEN)
                INotify(WIN32_WINDOW_GO_WINDOWED);
            return true;
        default:
            return false;
        }
    case WM_MOUSEMOVE:
        if (m_cursor)
            SetCursor(m_cursor);
        return false;
    default:
        return false;
    }
}

// The object is filled in before the window exists, because WM_CREATE arrives inside
// CreateWindowExW and already calls notify with user. That first notice therefore runs before this
// function returns and before m_borders is measured.
CWin32Window* Win32WindowCreate(const char* title, uint32_t flags, Win32WindowNotifyProc notify,
                                void* user) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HCURSOR transparent = IWindowGetTransparentCursor(instance);

    // Another program's overlay window of this class would sit over ours.
    if (HWND other = FindWindowA("MOM Class", nullptr)) {
        ShowWindow(other, SW_HIDE);
        SendMessageA(other, WM_DESTROY, 0, 0);
        SendMessageA(other, WM_NCDESTROY, 0, 0);
    }

    HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    if (!icon)
        icon = LoadIconW(nullptr, IDI_WINLOGO);
    // These numbers serve as the initial placement if the work area cannot be read.
    RECT work = {0, 0, 640, 480};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);

    ImeInit();

    auto* object = new CWin32Window();
    object->m_flags = flags;
    object->m_notify = notify;
    object->m_user = user;
    object->m_osVersion = GetVersion();
    ++s_windowCount;

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = IWin32WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hCursor = transparent;
    windowClass.lpszClassName = WINDOW_CLASS_WIDE;
    RegisterClassExW(&windowClass); // already registered by an earlier window: kept

    // The cast in the call below holds because wchar_t is 16 bits wide on Windows.
    char16_t title16[WINDOW_TITLE_CHARS];
    StrAnsiToUnicode(title16, title ? title : "", WINDOW_TITLE_CHARS);
    HWND window = CreateWindowExW(WS_EX_LEFT, WINDOW_CLASS_WIDE, reinterpret_cast<const wchar_t*>(title16),
                                  WS_OVERLAPPEDWINDOW, work.left, work.top, IWindowWidth(work),
                                  IWindowHeight(work), nullptr, nullptr, instance, object);
    if (!window) {
        // Uncounted again, or the last real window would never end the program.
        --s_windowCount;
        delete object;
        return nullptr;
    }

    ImeAttachWindow(window);
    object->m_window = window;
    RECT outer, inner;
    // Client corners are converted to screen coordinates, so the differences are the frame's
    // thickness: an outer left of 100 and a client left of 108 give 8. They are measured once, for
    // WS_OVERLAPPEDWINDOW, and stay zero if either query fails.
    if (GetWindowRect(window, &outer) && ::GetClientRect(window, &inner)) {
        POINT topLeft = {inner.left, inner.top};
        POINT bottomRight = {inner.right, inner.bottom};
        ClientToScreen(window, &topLeft);
        ClientToScreen(window, &bottomRight);
        object->m_borders = {topLeft.x - outer.left, topLeft.y - outer.top, outer.right - bottomRight.x,
                             outer.bottom - bottomRight.y};
    }
    return object;
}

uint32_t Win32WindowGetCount() {
    return s_windowCount;
}

void Win32WindowTestSetStickyKeys(Win32StickyKeysProc proc) {
    s_windowStickyKeys = proc ? proc : IWindowStickyKeysSystem;
}

// Pixel 10 with alpha 0 sets 0x80 >> 2 = 0x20 in byte 1; an alpha of exactly 128 leaves its bit
// clear, so the pixel is opaque.
void Win32WindowBuildCursorMask(const uint8_t alpha[WIN32_WINDOW_CURSOR_SIZE * WIN32_WINDOW_CURSOR_SIZE],
                                uint8_t mask[WIN32_WINDOW_CURSOR_SIZE * WIN32_WINDOW_CURSOR_SIZE / 8]) {
    memset(mask, 0, WIN32_WINDOW_CURSOR_SIZE * WIN32_WINDOW_CURSOR_SIZE / 8);
    for (uint32_t pixel = 0; pixel < WIN32_WINDOW_CURSOR_SIZE * WIN32_WINDOW_CURSOR_SIZE; ++pixel)
        if (alpha[pixel] < 128)
            mask[pixel / 8] |= uint8_t(0x80 >> (pixel % 8));
}

// DestroyWindow sends WM_DESTROY before it returns, and the window procedure deletes the object
// there. RemoveCursor has to come first because it uses m_window and m_cursor, and no member may
// be touched after the second call.
void CWin32Window::Destroy() {
    RemoveCursor();
    DestroyWindow(m_window); // frees this object
}

HWND CWin32Window::GetHandle() {
    return m_window;
}

// The nearest-monitor option gives an answer even when the window lies outside every screen.
HMONITOR CWin32Window::GetMonitor() {
    return MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST);
}

bool CWin32Window::IsIconic() {
    return ::IsIconic(m_window) != 0;
}

// Gives screen coordinates, unlike the Win32 function of the same name, whose result starts at 0,
// 0. In full-screen mode the answer is the size from SetDesktopSize, whatever the window's real
// size is at that moment.
void CWin32Window::GetClientRect(RECT* rect) {
    if (m_mode == WIN32_WINDOW_MODE_FULLSCREEN) {
        *rect = {0, 0, LONG(m_desktopWidth), LONG(m_desktopHeight)};
        return;
    }
    *rect = {};
    ::GetClientRect(m_window, rect);
    POINT topLeft = {rect->left, rect->top};
    POINT bottomRight = {rect->right, rect->bottom};
    ClientToScreen(m_window, &topLeft);
    ClientToScreen(m_window, &bottomRight);
    *rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// Takes and returns a client rectangle; Move adds the frame later. The two borderless styles
// ignore the request altogether. Otherwise the size is capped before the position, because the
// left limit depends on the final width.
void CWin32Window::FitRect(RECT* out, const RECT& requested, bool keepPosition) {
    RECT systemWork = {0, 0, LONG(m_desktopWidth), LONG(m_desktopHeight)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &systemWork, 0);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    HMONITOR monitor = MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST);
    // Without monitor data the stored desktop size and system work area stand in, and the null
    // monitor also turns off the horizontal limits further down.
    if (!monitor || !GetMonitorInfoW(monitor, &info)) {
        monitor = nullptr;
        info.rcMonitor = {0, 0, LONG(m_desktopWidth), LONG(m_desktopHeight)};
        info.rcWork = systemWork;
    }
    if (m_style == WIN32_WINDOW_STYLE_WORK_AREA) {
        *out = info.rcWork;
        return;
    }
    if (m_style == WIN32_WINDOW_STYLE_MONITOR) {
        *out = info.rcMonitor;
        return;
    }

    const RECT& work = info.rcWork;
    // Room for the frame above the client area, which a child window does not have. With a work
    // area 1040 high and a top border of 31, the client height is capped at 1009.
    int caption = m_parent ? 0 : m_borders.top;
    // The larger of the two work areas sets the limit, so on a monitor narrower than the primary
    // one the window may be wider than its own work area.
    int widest = IWindowWidth(work) > IWindowWidth(systemWork) ? IWindowWidth(work) : IWindowWidth(systemWork);
    int width = IWindowWidth(requested) < widest ? IWindowWidth(requested) : widest;
    int tallest = IWindowHeight(work) - caption;
    int height = IWindowHeight(requested) < tallest ? IWindowHeight(requested) : tallest;
    int x, y;
    if (keepPosition) {
        x = work.left;
        y = work.top + caption;
    } else {
        x = requested.left;
        // With a work area from 0 to 1920, a caption of 30 and a width of 800, x is held between
        // -770 and 1890.
        if (monitor) {
            // At least a caption's width stays on the work area.
            if (x < work.left + caption - width)
                x = work.left + caption - width;
            if (x > work.right - caption)
                x = work.right - caption;
        }
        y = requested.top;
        if (y < work.top + caption)
            y = work.top + caption;
        // At y equal to work.bottom the client area is below the work area, but the caption above
        // it can still be reached.
        if (y > work.bottom)
            y = work.bottom;
    }
    *out = {x, y, x + width, y + height};
}

void CWin32Window::SetDesktopSize(uint32_t width, uint32_t height) {
    m_desktopWidth = width;
    m_desktopHeight = height;
}

// Changes the count, the stored mode and the window's style bits, but neither size nor position;
// those are left to Move. The count changes only on a step into or out of hidden mode, so
// repeating a mode is harmless to it.
void CWin32Window::SetMode(uint32_t mode, uint32_t style, HWND parent) {
    if (m_mode == WIN32_WINDOW_MODE_HIDDEN && mode != WIN32_WINDOW_MODE_HIDDEN)
        ++s_windowCount;
    else if (m_mode != WIN32_WINDOW_MODE_HIDDEN && mode == WIN32_WINDOW_MODE_HIDDEN)
        --s_windowCount;
    m_mode = mode;
    m_style = style;
    m_parent = parent;
    // Writing GWL_STYLE replaces the whole style word, so the visible bit has to be carried over
    // by hand. SWP_FRAMECHANGED then makes Windows apply the new frame.
    LONG_PTR visible = IsWindowVisible(m_window) ? WS_VISIBLE : 0;
    constexpr UINT flags = SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE;

    // A parent takes precedence over the mode. Hidden mode without a parent matches no branch
    // here, and the window leaves the screen only when Show is called.
    if (parent) {
        SetParent(m_window, parent);
        SetWindowLongPtrW(m_window, GWL_STYLE, WS_CHILD | visible);
        SetWindowPos(m_window, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
    } else if (mode == WIN32_WINDOW_MODE_FULLSCREEN) {
        SetWindowLongPtrW(m_window, GWL_STYLE, WS_POPUP | WS_SYSMENU | visible);
        SetWindowPos(m_window, HWND_TOPMOST, 0, 0, 0, 0, flags);
    } else if (mode == WIN32_WINDOW_MODE_WINDOWED) {
        ClipCursor(nullptr);
        LONG_PTR border = style == WIN32_WINDOW_STYLE_NORMAL ? WS_OVERLAPPEDWINDOW : 0;
        SetWindowLongPtrW(m_window, GWL_STYLE, border | visible);
        SetWindowPos(m_window, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
    }
}

// Takes the client rectangle and widens it by the frame only where there is one. With borders of
// 8, 31, 8 and 8, a client area of 800 x 600 at 100, 100 becomes a window of 816 x 639 at 92, 69.
void CWin32Window::Move(int x, int y, int width, int height) {
    if (m_mode == WIN32_WINDOW_MODE_WINDOWED && !m_parent && m_style == WIN32_WINDOW_STYLE_NORMAL) {
        x -= m_borders.left;
        y -= m_borders.top;
        width += m_borders.left + m_borders.right;
        height += m_borders.top + m_borders.bottom;
    } else if (m_mode == WIN32_WINDOW_MODE_FULLSCREEN) {
        // Sent as maximised, the size reaches the input layer through the window procedure, while
        // IHandle raises no resize notice for it.
        SendMessageW(m_window, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(width, height));
    }
    MoveWindow(m_window, x, y, width, height, TRUE);
}

void CWin32Window::SetTitle(const char* title) {
    SetWindowTextA(m_window, title);
}

void CWin32Window::Show() {
    ShowWindow(m_window, m_mode == WIN32_WINDOW_MODE_HIDDEN ? SW_HIDE : SW_SHOW);
}

// The class cursor is cleared as well, because SetCursorBitmap stores m_cursor there and the class
// would otherwise keep naming a destroyed handle. The setting belongs to the class, so it affects
// every window of it.
void CWin32Window::RemoveCursor() {
    if (m_cursor)
        DestroyCursor(m_cursor);
    m_cursor = nullptr;
    SetClassLongPtrW(m_window, GCLP_HCURSOR, 0);
    SetCursor(nullptr);
}

// The old cursor is removed before anything can fail, so a failed creation leaves no cursor, not
// the previous one.
void CWin32Window::SetCursorBitmap(uint32_t format, const void* colour, const uint8_t* alpha, int hotX,
                                   int hotY) {
    RemoveCursor();
    UINT bits;
    if (format == WIN32_WINDOW_CURSOR_ARGB8888)
        bits = 32;
    else if (format == WIN32_WINDOW_CURSOR_RGB565)
        bits = 16;
    else
        return;
    uint8_t mask[WIN32_WINDOW_CURSOR_SIZE * WIN32_WINDOW_CURSOR_SIZE / 8];
    Win32WindowBuildCursorMask(alpha, mask);
    HBITMAP maskBitmap = CreateBitmap(WIN32_WINDOW_CURSOR_SIZE, WIN32_WINDOW_CURSOR_SIZE, 1, 1, mask);
    HBITMAP colourBitmap = CreateBitmap(WIN32_WINDOW_CURSOR_SIZE, WIN32_WINDOW_CURSOR_SIZE, 1, bits, colour);
    if (maskBitmap && colourBitmap) {
        ICONINFO info = {};
        // FALSE makes this a cursor; for an icon the hotspot would be ignored.
        info.fIcon = FALSE;
        info.xHotspot = DWORD(hotX);
        info.yHotspot = DWORD(hotY);
        info.hbmMask = maskBitmap;
        info.hbmColor = colourBitmap;
        m_cursor = CreateIconIndirect(&info);
    }
    // CreateIconIndirect copies both bitmaps, so they are freed here whether or not it succeeded.
    if (maskBitmap)
        DeleteObject(maskBitmap);
    if (colourBitmap)
        DeleteObject(colourBitmap);
    if (!m_cursor)
        return;
    SetCursor(m_cursor);
    // Stored in the class too, so that default WM_SETCURSOR handling keeps showing this cursor.
    SetClassLongPtrW(m_window, GCLP_HCURSOR, LONG_PTR(m_cursor));
}

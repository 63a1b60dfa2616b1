// Native dialog windows: a process-wide table of window records (slots reused last
// freed first), GDI drawing into a DIB section, and the message pump of the windows.
#include "Base/Os/Win32/OsWindow.h"

#include "Base/Os/Win32/OsInputWin.h"
#include "Base/Os/Win32/OsSys.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <cstdlib>
#include <cstring>

struct OsWindowFont {
    HFONT font;
    int height; // absolute value
    int leading;
};

struct OsWindowRecord {
    HBITMAP dib = nullptr;
    uint8_t* pixels = nullptr;
    TArray<OsWindowFont> fonts;
    HDC memDc = nullptr; // only while rendering
    COsWindow* owner = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    HWND window = nullptr; // null once destroyed
};

namespace {

constexpr char OS_WINDOW_CLASS[] = "Hollowmere_Dialog_Class";

TArray<OsWindowRecord*> s_windowRecords;
TArray<uint32_t> s_windowFree;
HWND s_windowActive;
uint32_t s_windowTestCodePageKind = ~0u;
uint32_t s_windowTestLanguage = ~0u;

uint32_t IWindowCodePageKind() {
    return s_windowTestCodePageKind != ~0u ? s_windowTestCodePageKind : OsGetCodePageKind();
}

uint32_t IWindowLanguage() {
    return s_windowTestLanguage != ~0u ? s_windowTestLanguage : OsGetUserLanguage();
}

// Japanese, Korean and the two Chinese scripts wrap anywhere, not at spaces.
bool IWindowWrapsAnywhere() {
    uint32_t kind = IWindowCodePageKind();
    uint32_t language = IWindowLanguage();
    return (kind == 5 && language == 8) || (kind == 2 && language == 1) ||
           (kind == 3 && language == 6) || (kind == 4 && language == 7);
}

// The record of a live window of the table; null for windows of other classes, for
// messages before WM_CREATE and after WM_DESTROY.
OsWindowRecord* IWindowRecordOf(HWND window) {
    uintptr_t slot = uintptr_t(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!slot || slot > s_windowRecords.Count())
        return nullptr;
    OsWindowRecord* record = s_windowRecords[uint32_t(slot - 1)];
    return record && record->window == window ? record : nullptr;
}

const OsWindowFont* IWindowFont(const OsWindowRecord* record, uint32_t font) {
    return font < record->fonts.Count() ? &record->fonts.Ptr()[font] : nullptr;
}

void OsWindowRender(OsWindowRecord* record, bool fromPaint) {
    if (record->memDc || !record->window)
        return;
    PAINTSTRUCT paint;
    HDC dc = fromPaint ? BeginPaint(record->window, &paint) : GetDC(record->window);
    if (!dc)
        return;
    HDC memDc = CreateCompatibleDC(dc);
    if (!record->dib) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = LONG(record->width);
        info.bmiHeader.biHeight = -LONG(record->height);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        record->dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        record->pixels = record->dib ? static_cast<uint8_t*>(bits) : nullptr;
    }
    if (memDc && record->dib) {
        DWORD face = GetSysColor(COLOR_BTNFACE);
        uint8_t bgr[3] = {GetBValue(face), GetGValue(face), GetRValue(face)};
        size_t pixelCount = size_t(record->width) * record->height;
        uint8_t* pixel = record->pixels;
        for (size_t i = 0; i < pixelCount; ++i, pixel += 3)
            MemCopy(pixel, bgr, 3);
        HGDIOBJ oldBitmap = SelectObject(memDc, record->dib);
        record->memDc = memDc;
        if (record->owner)
            record->owner->OnPaint(record->pixels, record->width);
        GdiFlush();
        BitBlt(dc, 0, 0, int(record->width), int(record->height), memDc, 0, 0, SRCCOPY);
        SelectObject(memDc, oldBitmap);
        record->memDc = nullptr;
    }
    if (memDc)
        DeleteDC(memDc);
    if (fromPaint)
        EndPaint(record->window, &paint);
    else
        ReleaseDC(record->window, dc);
}

LRESULT CALLBACK OsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    bool callDefault = true;
    switch (message) {
    case WM_CREATE: {
        s_windowActive = window;
        // Slot + 1: messages before WM_CREATE read 0 and belong to no slot.
        uintptr_t slot = uintptr_t(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        SetWindowLongPtrA(window, GWLP_USERDATA, LONG_PTR(slot + 1));
        if (slot < s_windowRecords.Count() && s_windowRecords[uint32_t(slot)])
            s_windowRecords[uint32_t(slot)]->window = window;
        break;
    }
    case WM_DESTROY:
        if (s_windowActive == window)
            s_windowActive = nullptr;
        if (OsWindowRecord* record = IWindowRecordOf(window))
            record->window = nullptr;
        break;
    case WM_PAINT:
        if (OsWindowRecord* record = IWindowRecordOf(window)) {
            OsWindowRender(record, true);
            callDefault = false;
        }
        break;
    case WM_ACTIVATEAPP:
        SetPriorityClass(GetCurrentProcess(), wParam ? NORMAL_PRIORITY_CLASS : IDLE_PRIORITY_CLASS);
        break;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_KEYMENU)
            return 0;
        break;
    case WM_LBUTTONDOWN:
        SetCapture(window);
        break;
    case WM_LBUTTONUP:
        ReleaseCapture();
        break;
    case WM_CLOSE:
        // The translator destroys the window.
        callDefault = false;
        break;
    }
    if (OsWindowRecord* record = IWindowRecordOf(window)) {
        OsInputRecord input = {window, message, wParam, lParam, nullptr};
        OsMsg osMsg = {};
        // The owner may close or delete its window: the record is not used after this.
        COsWindow* owner = record->owner;
        if (OsInputTranslate(&input, &osMsg) && owner && IWindowRecordOf(window) == record)
            owner->OnInput(&osMsg);
    }
    return callDefault ? DefWindowProcA(window, message, wParam, lParam) : 0;
}

} // namespace

COsWindow::COsWindow(const char* title, uint32_t width, uint32_t height, bool closable) {
    if (s_windowFree.Count()) {
        m_slot = *s_windowFree.Top();
        s_windowFree.Shrink(s_windowFree.Count() - 1);
    } else {
        m_slot = s_windowRecords.Add(nullptr);
    }
    auto* record = new OsWindowRecord;
    record->owner = this;
    record->width = (width + 3) & ~3u;
    record->height = (height + 3) & ~3u;
    s_windowRecords[m_slot] = record;

    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = OsWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
    if (!windowClass.hIcon)
        windowClass.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(32517)); // IDI_WINLOGO
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
    windowClass.lpszClassName = OS_WINDOW_CLASS;
    RegisterClassA(&windowClass); // fails harmlessly once the class exists

    DWORD style = WS_VISIBLE | WS_CAPTION | WS_MINIMIZEBOX | (closable ? WS_SYSMENU : 0);
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    RECT rect;
    rect.left = (screenWidth - int(record->width)) / 2;
    rect.top = (screenHeight - int(record->height)) / 2;
    rect.right = rect.left + int(record->width);
    rect.bottom = rect.top + int(record->height);
    AdjustWindowRect(&rect, style, FALSE);
    HWND window = CreateWindowExA(0, OS_WINDOW_CLASS, title ? title : "", style, rect.left,
                                  rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                  nullptr, instance, reinterpret_cast<void*>(uintptr_t(m_slot)));
    if (!window)
        LogMsg(LOG_ERROR, "CreateWindowExA() failed %#x", unsigned(GetLastError()));
}

COsWindow::~COsWindow() {
    OsWindowRecord* record = IRecord();
    ASSERT_MSG(!record->memDc, "!data->memDc");
    record->owner = nullptr; // messages of the destruction reach no half-destroyed object
    if (record->dib)
        DeleteObject(record->dib);
    for (uint32_t i = record->fonts.Count(); i--;)
        DeleteObject(record->fonts.Ptr()[i].font);
    if (record->window)
        DestroyWindow(record->window);
    delete record;
    s_windowRecords[m_slot] = nullptr;
    s_windowFree.Add(m_slot);
    if (s_windowFree.Count() == s_windowRecords.Count()) {
        s_windowRecords.Clear();
        s_windowFree.Clear();
    }
}

OsWindowRecord* COsWindow::IRecord() const {
    OsWindowRecord* record = s_windowRecords[m_slot];
    ASSERT(record);
    return record;
}

uint32_t COsWindow::AddFont(int height, bool bold, bool underline) {
    OsWindowRecord* record = IRecord();
    int absHeight = height < 0 ? -height : height;
    HFONT font =
        CreateFontA(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, underline, FALSE,
                    DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    FF_SWISS | VARIABLE_PITCH, absHeight <= 20 ? "MS Shell Dlg" : nullptr);
    int leading = 0;
    if (!font) {
        LogMsg(LOG_ERROR, "CreateFontA() failed %#x", unsigned(GetLastError()));
    } else if (HDC dc = GetDC(nullptr)) {
        HGDIOBJ oldFont = SelectObject(dc, font);
        TEXTMETRICA metrics;
        if (GetTextMetricsA(dc, &metrics))
            leading = metrics.tmExternalLeading;
        SelectObject(dc, oldFont);
        ReleaseDC(nullptr, dc);
    }
    return record->fonts.Add({font, absHeight, leading});
}

void COsWindow::DrawTextLine(uint32_t font, uint32_t colour, const RECT* rect, uint32_t flags,
                             const char* text, const char** rest) {
    OsWindowRecord* record = IRecord();
    const OsWindowFont* entry = IWindowFont(record, font);
    const char* lineEnd = std::strchr(text, '\n');
    uint32_t lineLength = uint32_t(lineEnd ? lineEnd - text : std::strlen(text));
    if (!record->memDc || !entry) {
        // Nothing drawn: the caller's loop over the lines still ends.
        if (rest)
            *rest = text + std::strlen(text);
        return;
    }
    HDC dc = record->memDc;
    HGDIOBJ oldFont = SelectObject(dc, entry->font);
    uint32_t cut = lineLength;
    if (flags & OS_WINDOW_TEXT_WRAP) {
        INT fit = 0;
        SIZE size;
        if (GetTextExtentExPointA(dc, text, int(lineLength), int(rect->right - rect->left), &fit,
                                  nullptr, &size) &&
            uint32_t(fit) < lineLength) {
            // One character more than fits: the first boundary beyond the count.
            const char* at = text;
            while (uint32_t(at - text) <= uint32_t(fit) && at < text + lineLength)
                at = CharNextA(at);
            cut = uint32_t(at - text);
            if (!IWindowWrapsAnywhere()) {
                // Back to the last space, keeping at least two characters on the line.
                for (uint32_t space = cut; space-- > 1;) {
                    if (text[space] == ' ') {
                        cut = space + 1;
                        break;
                    }
                }
            }
        }
    }
    UINT align = TA_LEFT;
    int x = rect->left;
    if (flags & OS_WINDOW_TEXT_RIGHT) {
        align = TA_RIGHT;
        x = rect->right;
    } else if (flags & OS_WINDOW_TEXT_CENTER) {
        align = TA_CENTER;
        x = (rect->left + rect->right) / 2;
    }
    int y = rect->top;
    if (flags & OS_WINDOW_TEXT_BOTTOM) {
        align |= TA_BOTTOM;
        y = rect->bottom;
    } else {
        align |= TA_TOP;
        if (flags & OS_WINDOW_TEXT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - entry->height) / 2;
    }
    SetTextAlign(dc, align);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
    ExtTextOutA(dc, x, y, (flags & OS_WINDOW_TEXT_WRAP) ? 0 : ETO_CLIPPED, rect, text, cut,
                nullptr);
    SelectObject(dc, oldFont);
    if (rest) {
        const char* after = text + cut;
        while (*after == ' ')
            ++after;
        if (*after == '\n')
            ++after;
        *rest = after;
    }
}

int COsWindow::GetFontHeight(uint32_t font) const {
    const OsWindowFont* entry = IWindowFont(IRecord(), font);
    return entry ? entry->height : 0;
}

int COsWindow::GetLineSpacing(uint32_t font) const {
    const OsWindowFont* entry = IWindowFont(IRecord(), font);
    return entry ? entry->leading : 0;
}

uint32_t COsWindow::GetFontSizeClass(uint32_t font) const {
    const OsWindowFont* entry = IWindowFont(IRecord(), font);
    if (!entry || !IWindowCodePageKind() || !IWindowLanguage())
        return 0;
    return entry->height <= 11 ? 1 : entry->height <= 17 ? 2 : 3;
}

int COsWindow::MeasureText(uint32_t font, const char* text) const {
    OsWindowRecord* record = IRecord();
    const OsWindowFont* entry = IWindowFont(record, font);
    if (!record->memDc || !entry)
        return 0;
    HGDIOBJ oldFont = SelectObject(record->memDc, entry->font);
    INT fit = 0;
    SIZE size = {};
    GetTextExtentExPointA(record->memDc, text, int(std::strlen(text)), int(record->width), &fit,
                          nullptr, &size);
    SelectObject(record->memDc, oldFont);
    return size.cx;
}

void COsWindow::SetTimer(uint32_t periodMs) {
    if (HWND window = IRecord()->window)
        ::SetTimer(window, 1, periodMs, nullptr);
}

void COsWindow::KillTimer() {
    if (HWND window = IRecord()->window)
        ::KillTimer(window, 1);
}

void COsWindow::Close() {
    if (HWND window = IRecord()->window)
        DestroyWindow(window);
}

HWND COsWindow::GetHandle() const {
    return IRecord()->window;
}

uint32_t COsWindow::GetWidth() const {
    return IRecord()->width;
}

uint32_t COsWindow::GetHeight() const {
    return IRecord()->height;
}

HFONT COsWindow::GetFont(uint32_t font) const {
    const OsWindowFont* entry = IWindowFont(IRecord(), font);
    return entry ? entry->font : nullptr;
}

OsWindowRecord* OsWindowBeginDraw(COsWindow* window) {
    OsWindowRecord* record = window->IRecord();
    if (!record->window)
        return record;
    OsWindowRender(record, false);
    return nullptr;
}

namespace {

bool IWindowAnyOpen() {
    for (OsWindowRecord* record : s_windowRecords) {
        if (record && record->window)
            return true;
    }
    return false;
}

} // namespace

bool OsWindowPumpMessages(bool wait) {
    if (!IWindowAnyOpen())
        return false;
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        // By index: an idle procedure may close or delete windows.
        for (uint32_t i = 0; i < s_windowRecords.Count(); ++i) {
            OsWindowRecord* record = s_windowRecords[i];
            if (record && record->owner && record->window)
                record->owner->OnIdle();
        }
        if (!wait)
            return true;
        // Waiting with no window left would never end.
        if (!IWindowAnyOpen())
            return false;
    }
    if (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

HWND OsWindowGetActive() {
    return s_windowActive;
}

void OsWindowCenter(HWND window) {
    RECT rect;
    if (!GetWindowRect(window, &rect))
        return;
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    int x = (screenWidth - width) / 2;
    int y = (screenHeight - height) / 2;
    if (x + width > screenWidth)
        x = screenWidth - width;
    if (y + height > screenHeight)
        y = screenHeight - height;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void OsWindowMinimize(HWND window) {
    if (IsWindow(window) && !IsIconic(window))
        ShowWindow(window, SW_MINIMIZE);
}

void OsWindowRestore(HWND window) {
    if (IsWindow(window))
        ShowWindow(window, SW_RESTORE);
}

void OsWindowTestSetLocale(uint32_t codePageKind, uint32_t language) {
    s_windowTestCodePageKind = codePageKind;
    s_windowTestLanguage = language;
}

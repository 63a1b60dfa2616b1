// Native windows that exist before (and without) the graphics device: the
// downloader's splash, error and alert windows derive from COsWindow, draw into a
// 24-bit off-screen surface with GDI text and receive their input as OsMsg records.
// All calls on the thread that created the windows.
#pragma once

#include "Base/Os/OsInput.h"

#include <windows.h>

#include <cstdint>

// DrawTextLine flags.
constexpr uint32_t OS_WINDOW_TEXT_CENTER = 0x01;
constexpr uint32_t OS_WINDOW_TEXT_RIGHT = 0x02;
constexpr uint32_t OS_WINDOW_TEXT_VCENTER = 0x04;
constexpr uint32_t OS_WINDOW_TEXT_BOTTOM = 0x08;
constexpr uint32_t OS_WINDOW_TEXT_WRAP = 0x10; // cut at the last space that fits; no clipping

struct OsWindowRecord;

class COsWindow {
public:
    // The client size is rounded up to multiples of 4 and centred on the screen;
    // closable windows get the system menu and its close box.
    COsWindow(const char* title, uint32_t width, uint32_t height, bool closable);
    virtual ~COsWindow();
    COsWindow(const COsWindow&) = delete;
    COsWindow& operator=(const COsWindow&) = delete;

    // Called by the pump when no message is pending.
    virtual void OnIdle() {}
    // One record translated from a message of the window.
    virtual void OnInput(const OsMsg* osMsg) {}
    // Draws the whole client area: width × height pixels {blue, green, red}, top-down
    // rows without padding.
    virtual void OnPaint(uint8_t* pixels, uint32_t width) {}

    // Heights as for CreateFont (negative: character height).
    uint32_t AddFont(int height, bool bold, bool underline);
    // While rendering: draws the text up to its first '\n' (with OS_WINDOW_TEXT_WRAP,
    // what fits) in colour {blue, green, red} (low byte first); *rest gets the text
    // after the drawn part, its spaces and one '\n' (the terminator when done).
    void DrawTextLine(uint32_t font, uint32_t colour, const RECT* rect, uint32_t flags,
                      const char* text, const char** rest);
    int GetFontHeight(uint32_t font) const;
    // The font's extra spacing between lines (external leading); 0 for an invalid font.
    int GetLineSpacing(uint32_t font) const;
    // 0 when the system's code page kind or user language is unknown, else 1 for
    // heights up to 11, 2 up to 17, 3 above.
    uint32_t GetFontSizeClass(uint32_t font) const;
    // Width in pixels while rendering; 0 otherwise or for an invalid font.
    int MeasureText(uint32_t font, const char* text) const;
    // Timer 1 of the window: WM_TIMER reaches OnInput as OS_MSG_TIMER.
    void SetTimer(uint32_t periodMs);
    void KillTimer();
    // Destroys the window, keeping the object.
    void Close();

    HWND GetHandle() const;
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    HFONT GetFont(uint32_t font) const;

private:
    friend OsWindowRecord* OsWindowBeginDraw(COsWindow* window);
    OsWindowRecord* IRecord() const;
    uint32_t m_slot;
};

// Renders the window now when it exists (null); otherwise gives its record.
OsWindowRecord* OsWindowBeginDraw(COsWindow* window);
// False when no native window exists. With no message pending, calls every window's
// OnIdle and, unless `wait`, returns; then handles one message (waiting for it).
bool OsWindowPumpMessages(bool wait);
// The most recently created native window (null once destroyed).
HWND OsWindowGetActive();
// Centres any window on the screen, kept inside it.
void OsWindowCenter(HWND window);
void OsWindowMinimize(HWND window);
void OsWindowRestore(HWND window);

// Test seam (never armed by the product): the code-page kind and user language the
// windows see; both ~0u go back to the system's.
void OsWindowTestSetLocale(uint32_t codePageKind, uint32_t language);

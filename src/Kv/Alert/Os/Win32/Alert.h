// Native modal windows with drawn controls: the dialog of the kit (fonts, control
// list, focus, pressed and hover states, the default button) and the message and
// question windows shown when no game UI can be (unsupported video card, graphics
// driver failure, no 3-D output).
#pragma once

#include "Base/Os/Win32/OsWindow.h"
#include "Kv/Alert/AlertCtl.h"

#include <cstdint>
#include <initializer_list>

constexpr uint32_t ALERT_HOVER_MS = 500;

class AlertDialog : public COsWindow {
public:
    AlertDialog(const char* title, uint32_t width, uint32_t height, bool closable);
    // Destroys the controls, last added first.
    ~AlertDialog() override;

    // Redraws when dirty.
    void OnIdle() override;
    void OnInput(const OsMsg* osMsg) override;
    void OnPaint(uint8_t* pixels, uint32_t width) override;
    virtual void OnCommand(uint32_t id) {}

    // Draws now (when the window exists) and clears the dirty flag.
    void Redraw();
    void SetDirty() { m_dirty = true; }
    bool IsDirty() const { return m_dirty; }
    uint32_t GetControlCount() const { return m_controls.Count(); }
    AlertCtl* GetControl(uint32_t index) { return m_controls[index]; }
    // Address of pixel (x, y) while painting; asserts "m_bits".
    uint8_t* GetSurfacePixel(int32_t x, int32_t y, uint32_t* stride);
    // Destroys every control, last added first; the list keeps its storage.
    void ClearControls();

protected:
    friend void AlertDialogAddControls(AlertDialog* dialog, std::initializer_list<AlertCtl*> list);
    friend void AlertDialogMoveFocus(AlertDialog* dialog, uint32_t step, bool backward);
    friend void AlertDialogActivate(AlertDialog* dialog, AlertCtl* control);
    friend AlertCtl* AlertDialogFindByFlags(AlertDialog* dialog, uint32_t bits);
    friend AlertCtl* AlertDialogHitTest(AlertDialog* dialog, int32_t x, int32_t y);

    AlertSurface m_surface;
    TArray<AlertCtl*> m_controls{64};
    bool m_dirty = true;
};

// Appends the controls (owned by the dialog from now on) in order, then puts the
// focus on the first tab stop.
void AlertDialogAddControls(AlertDialog* dialog, std::initializer_list<AlertCtl*> list);
// step 0 keeps the focused control; otherwise the next (previous) tab stop, wrapping.
void AlertDialogMoveFocus(AlertDialog* dialog, uint32_t step, bool backward);
// Runs the command of a pressed control, then releases every control.
void AlertDialogActivate(AlertDialog* dialog, AlertCtl* control);
// The first control holding all the bits.
AlertCtl* AlertDialogFindByFlags(AlertDialog* dialog, uint32_t bits);
// The last-added control whose rectangle holds the point.
AlertCtl* AlertDialogHitTest(AlertDialog* dialog, int32_t x, int32_t y);

// 8-bit texts. Both return once the window is closed.
void AlertShow(const char* message, uint32_t urlId);
// True when "Yes" was chosen.
bool AlertAsk(const char* message, const char* question, uint32_t urlId);

// Test seam (never armed by the product): called with each message or question
// window once its controls are in place, before its loop; null for none.
using AlertTestShowProc = void (*)(AlertDialog* dialog);
void AlertTestSetShowProc(AlertTestShowProc proc);

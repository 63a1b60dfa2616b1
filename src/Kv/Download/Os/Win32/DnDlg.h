// The download windows' dialog: 512 × 360, titled with the product's name, drawn
// with the kit's controls and its own (DnCtl), told when a device (a disc) arrives.
#pragma once

#include "Kv/Alert/Os/Win32/Alert.h"
#include "Kv/Download/DnCtl.h"

#include <cstdint>

constexpr uint32_t DN_DIALOG_WIDTH = 512;
constexpr uint32_t DN_DIALOG_HEIGHT = 360;

class DnDialog : public AlertDialog {
public:
    explicit DnDialog(bool closable);
    void OnInput(const OsMsg* osMsg) override;
    // A disc was inserted.
    virtual void OnDeviceArrival() {}
};

// Replace the data of the first control with the command id (asserts "control").
void DnDialogSetControlData(DnDialog* dialog, uint32_t id, const void* bytes, uint32_t count);
void DnDialogSetControlText(DnDialog* dialog, uint32_t id, const char* text);
void DnDialogSetControlValue(DnDialog* dialog, uint32_t id, uint32_t value);
// Destroys every control, last first.
void DnDialogClearControls(DnDialog* dialog);
// Every screen's start: the stripes over the window and the logo.
void DnDialogAddBackground(DnDialog* dialog);
// The stripes alone over a part of the window.
AlertCtl* DnDialogNewStripes(const AlertRect& rect);
// The logo of the system's language (traditional Chinese systems have their own).
const DnPicture& DnDialogGetLogo();
// Pumps the dialog's messages once (waiting for one when asked); false once its
// window is gone.
bool DnDialogPump(DnDialog* dialog, bool wait);
// Pumps every 10 ms until `done` is set or the window is gone.
void DnDialogRunModal(DnDialog* dialog, const bool* done);

// Test seams (never armed by the product): called with each modal download window
// (chooser, error) once its controls are in place; null for none.
using DnTestShowProc = void (*)(DnDialog* dialog);
void DnTestSetShowProc(DnTestShowProc proc);
void IDnTestShow(DnDialog* dialog);

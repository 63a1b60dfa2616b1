// The download windows' dialog and its control-list helpers.
#include "Kv/Download/Os/Win32/DnDlg.h"

#include "Base/Os/Win32/OsSys.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Kv/Const/ConstTxtEmb.h"

namespace {

const uint32_t s_dnDlgStripes[4] = {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D};
const AlertRect s_dnDlgLogoArea = {28, 50, 488, 186};
constexpr uint32_t DN_DLG_MODAL_MS = 10;
// Limits one pass, so a steady stream of messages cannot keep the modal loop from its idle call.
constexpr uint32_t DN_DLG_MODAL_BURST = 256;
DnTestShowProc s_dnDlgTestShowProc;

} // namespace

DnDialog::DnDialog(bool closable)
    : AlertDialog(ConstTxtEmbGetText(TEXTEMB_ALERT_TITLE), DN_DIALOG_WIDTH, DN_DIALOG_HEIGHT,
                  closable) {}

// Device changes end here and do not reach the base class; one with a value of 0 is dropped
// without a call.
void DnDialog::OnInput(const OsMsg* osMsg) {
    if (osMsg->type == OS_MSG_DEVICE_CHANGE) {
        if (osMsg->value)
            OnDeviceArrival();
        return;
    }
    AlertDialog::OnInput(osMsg);
}

// The search stops at the first match, so of several controls with the same id only the first is
// changed. An id that is not on the current screen is fatal.
void DnDialogSetControlData(DnDialog* dialog, uint32_t id, const void* bytes, uint32_t count) {
    AlertCtl* control = nullptr;
    for (uint32_t i = 0; i < dialog->GetControlCount() && !control; ++i) {
        if (dialog->GetControl(i)->m_id == id)
            control = dialog->GetControl(i);
    }
    ASSERT_MSG(control, "control");
    control->SetData(bytes, count);
    dialog->SetDirty();
}

// The count includes the terminating zero.
void DnDialogSetControlText(DnDialog* dialog, uint32_t id, const char* text) {
    DnDialogSetControlData(dialog, id, text, StrLen(text) + 1);
}

void DnDialogSetControlValue(DnDialog* dialog, uint32_t id, uint32_t value) {
    DnDialogSetControlData(dialog, id, &value, sizeof(value));
}

void DnDialogClearControls(DnDialog* dialog) {
    dialog->ClearControls();
}

AlertCtl* DnDialogNewStripes(const AlertRect& rect) {
    return new DnCtlPattern(0, rect, s_dnDlgStripes, 4);
}

// Both conditions must hold for the other logo; either one alone gives the standard one.
const DnPicture& DnDialogGetLogo() {
    return OsGetCodePageKind() == 3 && OsGetUserLanguage() == 6 ? g_dnPictureLogoCht
                                                                : g_dnPictureLogo;
}

void DnDialogAddBackground(DnDialog* dialog) {
    const DnPicture& logo = DnDialogGetLogo();
    // The logo keeps its own size and is centred in the area, so pictures of different sizes need
    // no change here.
    AlertRect rect = DnCentreRect(s_dnDlgLogoArea, int32_t(logo.width), int32_t(logo.height),
                                  int32_t(DN_DIALOG_WIDTH), int32_t(DN_DIALOG_HEIGHT));
    AlertDialogAddControls(
        dialog, {DnDialogNewStripes({0, 0, int32_t(DN_DIALOG_WIDTH), int32_t(DN_DIALOG_HEIGHT)}),
                 new DnCtlImage(0, rect, logo)});
}

// Waits only while the window exists, as otherwise no message might ever come. The handle is read
// again after pumping, because a pumped message may have destroyed the window.
bool DnDialogPump(DnDialog* dialog, bool wait) {
    return OsWindowPumpMessages(wait && dialog->GetHandle()) && dialog->GetHandle();
}

// `done` usually lies in the dialog and is set by a command handler during the pump, which is why
// it is tested before every message and again before the pause.
void DnDialogRunModal(DnDialog* dialog, const bool* done) {
    while (!*done && dialog->GetHandle()) {
        MSG msg;
        // Everything that waits, then one idle call (which redraws), then a pause.
        for (uint32_t i = 0; i < DN_DLG_MODAL_BURST && !*done && dialog->GetHandle() &&
                             PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
             ++i)
            OsWindowPumpMessages(false);
        if (*done || !dialog->GetHandle())
            break;
        // Reached when the queue is empty or the burst is used up.
        OsWindowPumpMessages(false);
        Sleep(DN_DLG_MODAL_MS);
    }
}

void DnTestSetShowProc(DnTestShowProc proc) {
    s_dnDlgTestShowProc = proc;
}

// Called before the modal loop starts, so a test can answer the window in advance and the loop
// then ends at once.
void IDnTestShow(DnDialog* dialog) {
    if (s_dnDlgTestShowProc)
        s_dnDlgTestShowProc(dialog);
}

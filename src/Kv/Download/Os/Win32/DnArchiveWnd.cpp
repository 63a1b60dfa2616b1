// The repair and disc windows.
#include "Kv/Download/Os/Win32/DnArchiveWnd.h"

#include "Base/Rtl/Str.h"
#include "Kv/Const/ConstTxtEmb.h"

namespace {

constexpr uint32_t DN_ARCHIVE_GREY = 0xFF464646;
constexpr uint32_t DN_ARCHIVE_LIGHT = 0xFFE0E0E0;

} // namespace

// Not closable. The bar starts at 0 and is later found by its id, so the id must stay the one
// DnOpenSetBar uses.
DnRepairWindow::DnRepairWindow() : DnDialog(false) {
    DnDialogAddBackground(this);
    AlertDialogAddControls(
        this, {new AlertCtlText(0, {80, 298, 404, 326}, DN_ARCHIVE_GREY, TEXT_LARGE,
                                ConstTxtEmbGetText(TEXTEMB_DN_REPAIRING)),
               new DnCtlBar(DN_REPAIR_ID_BAR, {80, 330, 404, 334}, DN_ARCHIVE_GREY, 0)});
}

// There is no bar to read yet, so the first progress screen starts at 0.
DnDiscWindow::DnDiscWindow() : DnDialog(true) {
    ShowProgress();
}

void DnDiscWindow::ShowProgress() {
    // The bar keeps its value across a prompt.
    uint32_t percent = 0;
    // The value must be read before the controls are cleared, since that destroys the bar that
    // holds it.
    for (uint32_t i = 0; i < GetControlCount(); ++i) {
        if (GetControl(i)->m_id == DN_DISC_ID_PERCENT)
            percent = GetControl(i)->GetValue();
    }
    DnDialogClearControls(this);
    DnDialogAddBackground(this);
    AlertDialogAddControls(
        this, {new AlertCtlText(0, {28, 234, 484, 254}, DN_ARCHIVE_LIGHT, TEXT_BOLD,
                                ConstTxtEmbGetText(TEXTEMB_DN_INSTALLING_ARCHIVE)),
               new DnCtlPercentBar(DN_DISC_ID_PERCENT, {28, 254, 484, 278}, DN_ARCHIVE_GREY,
                                   DN_ARCHIVE_LIGHT, percent),
               new AlertCtlText(0, {56, 310, 484, 350}, DN_ARCHIVE_LIGHT, TEXT_BOLD | TEXT_WRAP,
                                ConstTxtEmbGetText(TEXTEMB_DN_VIRUS_SCANNER))});
}

// The prompt's controls are added to the progress screen's, not put in their place. The covered
// percentage bar therefore survives, and ShowProgress can take its value over.
void DnDiscWindow::ShowPrompt(uint32_t disc) {
    char text[128];
    StrPrintf(text, sizeof(text), ConstTxtEmbGetText(TEXTEMB_DN_INSERT_DISC), disc);
    AlertDialogAddControls(
        this,
        {DnDialogNewStripes(
             {0, int32_t(DN_DISC_PROMPT_TOP), int32_t(DN_DIALOG_WIDTH), int32_t(DN_DIALOG_HEIGHT)}),
         new AlertCtlText(0, {28, 250, 484, 300}, DN_ARCHIVE_LIGHT, TEXT_LARGE | TEXT_WRAP, text),
         new AlertCtlButton(DN_DISC_CMD_OK, {350, 308, 484, 332}, CTL_FLAG_DEFAULT, DN_ARCHIVE_GREY,
                            DN_ARCHIVE_LIGHT, ConstTxtEmbGetText(TEXTEMB_DN_OK), false)});
    // Cleared once the prompt is in place, so an earlier click or an earlier disc cannot answer
    // it.
    m_okPressed = false;
    m_deviceArrived = false;
}

// Only notes the click: DnArchiveAskDisc sees the flag after its next pump and takes the prompt
// down itself, outside the control's own call.
void DnDiscWindow::OnCommand(uint32_t id) {
    if (id == DN_DISC_CMD_OK)
        m_okPressed = true;
}

// May also be called while a disc is being copied; the next prompt clears the flag.
void DnDiscWindow::OnDeviceArrival() {
    m_deviceArrived = true;
}

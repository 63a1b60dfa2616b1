// The error window.
#include "Kv/Download/Os/Win32/DnError.h"

#include "Kv/Const/ConstTxtEmb.h"
#include "Kv/Download/Os/Win32/DnDlg.h"

namespace {

constexpr uint32_t DN_ERROR_CMD_OK = 1;

// Not closable, so OK is the way out offered to the user. The handler only sets the flag;
// DnDialogRunModal ends on it.
class DnErrorWindow : public DnDialog {
public:
    DnErrorWindow() : DnDialog(false) {}
    void OnCommand(uint32_t id) override {
        if (id == DN_ERROR_CMD_OK)
            m_done = true;
    }
    bool m_done = false;
};

} // namespace

// The window lives on the stack: it is destroyed on return, and the caller is held up until then.
void DnErrorShow(const char* message) {
    DnErrorWindow dialog;
    DnDialogAddBackground(&dialog);
    AlertDialogAddControls(
        &dialog,
        {new AlertCtlFill(0, {32, 158, 480, 294}, 0xF0804040),
         new DnCtlFrame(0, {32, 158, 480, 294}, 0xFF000000),
         new AlertCtlText(0, {36, 162, 476, 290}, 0xFFFFFFFF, TEXT_BOLD | TEXT_WRAP, message),
         new AlertCtlButton(DN_ERROR_CMD_OK, {388, 258, 468, 282}, 0, 0xFFD4D0C8, 0xFF000000,
                            ConstTxtEmbGetText(TEXTEMB_DN_OK), false)});
    // Every control must exist by now, as the hook may use them.
    IDnTestShow(&dialog);
    DnDialogRunModal(&dialog, &dialog.m_done);
}

/*
 * Shows the graphics alerts as message boxes with embedded texts, each with the number of a help
 * page.
 */
#include "Kv/Ui/UiAlert.h"

#include "Base/Os/Win32/OsWindow.h"
#include "Kv/Alert/Os/Win32/Alert.h"
#include "Kv/Const/ConstTxtEmb.h"

namespace {

// The help centre, and the page on graphics drivers.
constexpr uint32_t UI_ALERT_URL_HELP = 1;
constexpr uint32_t UI_ALERT_URL_DRIVER = 6;

} // namespace

void UiAlertNo3d() {
    AlertShow(ConstTxtEmbGetText(TEXTEMB_ALERT_NO_3D), UI_ALERT_URL_HELP);
}

// Minimises the window before asking and restores it only on a yes; after a no it stays minimised
// and the caller gets false.
bool UiAlertAskUnsupported(void* window) {
    HWND hwnd = static_cast<HWND>(window);
    OsWindowMinimize(hwnd);
    if (!AlertAsk(ConstTxtEmbGetText(TEXTEMB_ALERT_UNSUPPORTED_CARD),
                  ConstTxtEmbGetText(TEXTEMB_ALERT_CONTINUE), UI_ALERT_URL_HELP))
        return false;
    OsWindowRestore(hwnd);
    return true;
}

void UiAlertDriverError() {
    AlertShow(ConstTxtEmbGetText(TEXTEMB_ALERT_DRIVER_ERROR), UI_ALERT_URL_DRIVER);
}

void UiAlertNoRevert() {
    AlertShow(ConstTxtEmbGetText(TEXTEMB_ALERT_NO_REVERT), UI_ALERT_URL_HELP);
}

#include "Kv/Ui/UiAlert.h"

#include "Kv/Alert/Os/Win32/Alert.h"
#include "Kv/Const/ConstTxtEmb.h"

namespace {

// The help centre.
constexpr uint32_t UI_ALERT_URL_HELP = 1;

} // namespace

void UiAlertNo3d() {
    AlertShow(ConstTxtEmbGetText(TEXTEMB_ALERT_NO_3D), UI_ALERT_URL_HELP);
}

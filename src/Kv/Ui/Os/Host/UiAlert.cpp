#include "Kv/Ui/UiAlert.h"

void UiAlertNo3d() {}

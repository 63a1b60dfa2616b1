/*
 * Shows no alerts and answers the unsupported-card question with no.
 */
#include "Kv/Ui/UiAlert.h"

void UiAlertNo3d() {}

bool UiAlertAskUnsupported(void*) {
    return false;
}

void UiAlertDriverError() {}

void UiAlertNoRevert() {}

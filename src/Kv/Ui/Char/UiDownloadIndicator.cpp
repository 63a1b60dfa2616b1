#include "Kv/Ui/Char/UiDownloadIndicator.h"

namespace {
bool s_uiDownloadIndicator;
} // namespace

void UiSetDownloadIndicator(bool allowed) {
    s_uiDownloadIndicator = allowed;
}

bool UiGetDownloadIndicator() {
    return s_uiDownloadIndicator;
}

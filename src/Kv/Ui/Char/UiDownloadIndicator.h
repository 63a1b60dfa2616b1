// Whether the UI may show its background-download indicator. A stand-in until the
// indicator exists: it keeps the setting.
#pragma once

void UiSetDownloadIndicator(bool allowed);
bool UiGetDownloadIndicator();

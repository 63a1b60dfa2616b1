#include "Kv/Ui/Char/UiDownloadIndicator.h"

#include "Engine/Frame/Frame.h"

namespace {
bool s_uiDownloadIndicator;
} // namespace

void UiSetDownloadIndicator(bool allowed) {
    s_uiDownloadIndicator = allowed;
}

bool UiGetDownloadIndicator() {
    return s_uiDownloadIndicator;
}

int DnStatFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FrameDefProc(hdr, param, result);
}

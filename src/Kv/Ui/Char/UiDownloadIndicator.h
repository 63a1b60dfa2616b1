// Whether the UI may show its background-download indicator. A stand-in until the
// indicator exists: it keeps the setting.
#pragma once

void UiSetDownloadIndicator(bool allowed);
bool UiGetDownloadIndicator();

// The pregame's download-status display ("DnStat"): a plain frame until the display
// exists; created with style 0 and no parameter.
struct FrameMsgHdr;
int DnStatFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

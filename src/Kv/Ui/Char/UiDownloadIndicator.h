// Two small status controls of the pregame screen and the head-up display. "DnStat"
// shows the connection's latency as one of three pictures, a download picture while the
// archive fills in the background, and a tooltip with the frame figure, the ping, the
// game server's address and the amount downloaded. "StClock" shows the time of day,
// local or the server's, as value preference 40 chooses. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

using FrameId = uint32_t;
struct FrameMsgHdr;

// Whether background downloads may be tracked; turning it off while tracking runs stops
// tracking. The UI shell decides.
void DnStatEnableDownloadTracking(bool allowed);
bool DnStatIsDownloadTrackingEnabled();

// Created with style 0 and no parameter.
int DnStatFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int StClockFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Latency classes by the current ping; DN_STAT_CLASS_NONE shows no picture.
constexpr uint32_t DN_STAT_CLASS_NONE = 3;
constexpr uint32_t DN_STAT_CLASS_SLOW_MS = 250;
constexpr uint32_t DN_STAT_CLASS_LAGGING_MS = 750;
uint32_t DnStatLatencyClass(uint32_t currentMs, uint32_t averageMs);

// The amount downloaded as a text id with its numbers: kilobytes below 1,024,000 bytes,
// else megabytes of 1,024,000 bytes with one decimal.
constexpr uint32_t DN_STAT_TEXT_KB = 47336;
constexpr uint32_t DN_STAT_TEXT_MB = 47337;
struct DnStatAmount {
    uint32_t textId;
    uint32_t number[2];
    uint32_t count;
};
DnStatAmount DnStatFormatAmount(uint32_t bytes);

// The tooltip's coded text (empty when it has no part) and the latency class; address
// is null while the game server is unknown.
constexpr uint32_t DN_STAT_TEXT_PERF = 47357;
constexpr uint32_t DN_STAT_TEXT_PING = 47339;
constexpr uint32_t DN_STAT_TEXT_ADDRESS = 47338;
constexpr uint32_t DN_STAT_TEXT_DOWNLOADED = 8;
uint32_t DnStatBuildTip(TArray<char16_t>* coded, uint32_t perf, uint32_t currentMs,
                        uint32_t averageMs, const char16_t* address, uint32_t bytes);

// The picture stays this long after the last change of the count.
constexpr float DN_STAT_LINGER_SECONDS = 3.0f;
constexpr uint32_t DN_STAT_CHILD_DOWNLOAD = 0;

// Test seam (never armed by the product): the downloader's activity flag, progress and
// tracking (null: the downloader's own).
struct DnStatDownloader {
    bool (*isBusy)();
    void (*getProgress)(uint32_t* bytes);
    void (*trackStart)(uint32_t waitForTrackedRequest, uint32_t loadingScreen);
    void (*trackStop)();
};
void DnStatTestSetDownloader(const DnStatDownloader* downloader);
bool DnStatTestIsTracking();
// The frame's latency class and its tooltip's coded text (empty without one).
uint32_t DnStatTestGetClass(FrameId frameId);
void DnStatTestGetTip(FrameId frameId, TArray<char16_t>* coded);

// Clock modes of value preference 40; any other value hides the clock as 0 does.
constexpr uint32_t ST_CLOCK_MODE_HIDDEN = 0;
constexpr uint32_t ST_CLOCK_MODE_LOCAL = 1;
constexpr uint32_t ST_CLOCK_MODE_SERVER = 2;
constexpr uint32_t ST_CLOCK_STYLE_SERVER = 8;
constexpr uint32_t ST_CLOCK_CHILD_TEXT = 0;

// Test seam (never armed by the product): the locale's clock style, the two clocks, the
// mode, which the preference store keeps in range, and the formatter (null members: the
// system's own).
struct StClockSources {
    uint32_t (*formatKind)();
    uint64_t (*localTime)();
    uint64_t (*serverTime)();
    uint32_t (*mode)();
    const char16_t* (*format)(uint64_t fileTime, uint32_t style);
};
void StClockTestSetSources(const StClockSources* sources);

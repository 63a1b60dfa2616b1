// The downloader's request layer: the one door through which the client asks for
// archive files not yet on disc. Requests become file-client tasks (batched while
// the download mode is not 0); cancelable ones are remembered so they can be
// cancelled, suspended and re-issued; procedures can wait for everything to arrive.
// Game thread, inside the interactive context, except DownloadEnable and
// DownloadShutdown (main thread, no context).
#pragma once

#include <cstdint>

enum : uint32_t {
    DOWNLOAD_FLAG_CANCELABLE = 0x1,
    DOWNLOAD_FLAG_TRACKED = 0x2, // the tracker's wait ends once it is handed over
    DOWNLOAD_FLAG_NO_DEPENDENCIES = 0x4,
    DOWNLOAD_FLAG_LOW_PRIORITY = 0x8,
    DOWNLOAD_FLAG_HIGH_PRIORITY = 0x10, // wins over low
    DOWNLOAD_FLAG_IMAGE = 0x20,
    DOWNLOAD_FLAG_CANCELABLE_EXTRA = 0x10000,
};

using DownloadProc = void (*)();

void DownloadRequest(uint32_t count, const uint32_t* fileIds, uint32_t flags);
// Runs the procedure now when nothing is pending, else once everything requested has
// arrived (installed 0) or the file client reports the whole job complete.
void DownloadWhenDone(DownloadProc procedure, uint32_t installed);
void DownloadCancelWhenDone(DownloadProc procedure);
void DownloadCancelAll();
void DownloadSuspend(uint32_t suspend);
// Per-frame tick.
void DownloadUpdate();
// The file client's archive work.
void DownloadProcess();
// Bytes received since tracking started; runs due completions.
void DownloadGetProgress(uint32_t* bytes);
// remaining: the files still to come, DN_TRACK_FILES_UNKNOWN while the file list has not
// been read.
constexpr uint32_t DN_TRACK_FILES_UNKNOWN = 0xFFFFFFFF;
void DownloadGetTrackProgress(uint32_t* key, uint32_t* percent, uint32_t* phase, uint32_t* bytes,
                              uint32_t* rate, uint32_t* remaining);
bool DownloadIsPending();
bool DownloadIsEnabled();
bool DownloadIsLoadingScreenActive();
// 0..4; any other mode is fatal.
void DownloadSetMode(uint32_t mode);
void DownloadRequestBackground();
void DownloadRequestLoadManifest();
void DownloadTrackStart(uint32_t waitForTrackedRequest, uint32_t loadingScreen);
void DownloadTrackStop();
void DownloadEnable(bool enable);
void DownloadShutdown();

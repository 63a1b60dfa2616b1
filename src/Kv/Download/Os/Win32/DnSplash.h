// The download windows of the start-up: the chooser of what to do with an installed
// copy, and the two windows of the download phase (progress while updating, install
// while installing the game), which the phase drives through Update.
#pragma once

#include "Kv/Download/Os/Win32/DnDlg.h"
#include "Net/FileCli/FcApi.h"

#include <cstdint>

enum : uint32_t {
    DN_CHOOSE_RUN = 0,
    DN_CHOOSE_REINSTALL = 1,
    DN_CHOOSE_UNINSTALL = 2,
    DN_CHOOSE_CLOSED = 3,
};

// Until a choice is made or the window is closed; the path is shown in the ANSI code
// page. With `uninstall` the run link is left out.
uint32_t DnSplashRunChooser(const char16_t* installedPath, bool uninstall);

// A window of the download phase. Made, it starts the tracker; destroyed, it stops it.
class DnPhaseWindow : public DnDialog {
public:
    DnPhaseWindow();
    ~DnPhaseWindow() override;
    // One pass of the phase with the file client's last state and progress; false
    // when the phase must end.
    virtual bool Update(uint32_t fileCliState, const FileCliProgress* progress) = 0;
    virtual bool ReadyToInstall() const = 0;
    virtual void ShowInstallFailed() {}
    uint32_t GetState() const { return m_state; }

protected:
    uint32_t m_state = 0;
};

// Progress window states.
enum : uint32_t {
    DN_PROGRESS_NEW = 0,
    DN_PROGRESS_SHOWING = 1,
    DN_PROGRESS_FAILED = 2,
    DN_PROGRESS_ENDED = 3,
};
// Install window states.
enum : uint32_t {
    DN_INSTALL_NEW = 0,
    DN_INSTALL_CONNECTING = 1,
    DN_INSTALL_CHOOSING = 2,
    DN_INSTALL_ACCEPTED = 3,
    DN_INSTALL_DOWNLOADING = 4,
    DN_INSTALL_CONNECT_FAILED = 5,
    DN_INSTALL_FAILED = 6,
    DN_INSTALL_ENDED = 7,
};

constexpr uint32_t DN_PROGRESS_TEXT_MS = 200;
constexpr uint32_t DN_PROGRESS_TEXT_CHARS = 64; // 63 and the terminator
constexpr uint32_t DN_INSTALL_CONNECT_MIN_MS = 750;
constexpr uint32_t DN_INSTALL_SHINE_MS = 500;

DnPhaseWindow* DnProgressWindowCreate();
// folder: the installation folder (chars characters), which "Change..." may replace.
DnPhaseWindow* DnInstallWindowCreate(char16_t* folder, uint32_t chars);

// Test seam (never armed by the product): the registered installation path the
// install window reads (null: the registry's).
using DnInstallPathProc = bool (*)(uint32_t chars, char16_t* path);
void DnInstallTestSetPathProc(DnInstallPathProc proc);

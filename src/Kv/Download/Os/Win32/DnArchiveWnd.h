// The archive layer's download windows: the repair window (a bar while an unfinished
// repair runs) and the disc window of an installation from disc, which can ask for
// the next disc and hears when one is inserted.
#pragma once

#include "Kv/Download/Os/Win32/DnDlg.h"

#include <cstdint>

constexpr uint32_t DN_REPAIR_ID_BAR = 1;
constexpr uint32_t DN_DISC_ID_PERCENT = 2;
constexpr uint32_t DN_DISC_CMD_OK = 1;
constexpr uint32_t DN_DISC_PROMPT_TOP = 230;

class DnRepairWindow : public DnDialog {
public:
    DnRepairWindow();
};

class DnDiscWindow : public DnDialog {
public:
    DnDiscWindow();
    void OnCommand(uint32_t id) override;
    void OnDeviceArrival() override;
    // Covers the lower part with the stripes and asks for the disc (1-based), with
    // "OK"; clears both flags.
    void ShowPrompt(uint32_t disc);
    // The progress screen, as before a prompt.
    void ShowProgress();

    // What the copy's progress procedure keeps.
    uint32_t m_lastUpdate = 0;
    uint64_t m_discOffset = 0;
    uint64_t m_discBytes = 0;
    uint64_t m_seriesBytes = 0;
    bool m_okPressed = false;
    bool m_deviceArrived = false;
};

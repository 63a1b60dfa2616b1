// Shared by the dialog, the test thread and the child processes of the utility.
#pragma once

#include "Base/Rtl/Array.h"
#include "Net/DiagLib/DiagLib.h"

#include <windows.h>

#include <cstdint>

// Messages the test thread posts to the dialog.
constexpr UINT DIAG_MSG_END = WM_APP;        // a canceled run is over
constexpr UINT DIAG_MSG_STATUS = WM_APP + 1; // wParam test, lParam 0 testing, 1 complete
constexpr UINT DIAG_MSG_STATE = WM_APP + 2;  // wParam the new dialog state

// Dialog states (the window's user data).
enum : uint32_t {
    DIAG_STATE_RUNNING = 0,
    DIAG_STATE_CANCELING = 1,
    DIAG_STATE_DONE = 2,
};

// Dialog ids.
constexpr int DIAG_ID_BUTTON = IDCANCEL;
constexpr int DIAG_ID_LABEL = 2000;  // + test
constexpr int DIAG_ID_STATUS = 3000; // + test

// The seam in force (a zeroed one when none is armed).
const DiagTestSeam& IDiagSeam();

// Starts the "Diag" thread for the dialog; DiagStop sets the cancel event, waits for
// the thread and closes it and the events.
void DiagStartTests(HWND dialog, const char16_t* path);
void DiagStop();
// Asks the running tests to stop: the flag and the event.
void DiagSignalCancel();

// Runs the tool (from the system folder) with the arguments, its output into
// `output` under `lock`, ending it when `cancelEvent` is set. `display` is the
// command as the report names it.
void DiagExecCommand(TArray<char>* output, uint32_t tool, const char16_t* args, const char* display,
                     HANDLE cancelEvent);

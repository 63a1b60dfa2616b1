// The UI shell as the client shell starts and closes it. Until the screens come this
// is a stand-in: it keeps its copy of the login record and hands the pregame step to
// a procedure of the shell's (the headless road), which ends the loop when done.
#pragma once

#include <cstdint>

struct LogQueue;
struct MainLoginRecord;

// Copies the record, makes the graphics device (windowed; 800 by 600 in safe video
// mode) and starts the frames on it. When the UI cannot start: its alert, the loop ended,
// false.
bool UiInitialize(LogQueue** logQueue, const MainLoginRecord* record);
// The frames and the device go; the copy is wiped.
void UiShutdown();
// The root frame; the pregame step begins from it.
void UiCreateRoot();

// The UI's copy (null outside UiInitialize..UiShutdown).
const MainLoginRecord* UiGetLoginRecord();
// The automatic login has taken the password: the copy's goes.
void UiWipeLoginPassword();

// Run by UiCreateRoot with the UI's copy; null (or none set): nothing to show, the
// loop ends.
using UiPregameProc = void (*)(const MainLoginRecord* record);
void UiSetPregameProc(UiPregameProc proc);

struct UiStandInState {
    uint32_t initializes;
    uint32_t shutdowns;
    uint32_t roots;
    LogQueue** logQueue;
};
const UiStandInState& UiStandInGet();
void UiStandInReset();

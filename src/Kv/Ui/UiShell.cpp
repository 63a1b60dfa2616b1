/*
 * Keeps the UI's own copy of the login record in one static state. UiInitialize fills it,
 * UiCreateRoot hands it to the procedure set through UiSetPregameProc or else ends the event loop,
 * and UiShutdown wipes it.
 */
#include "Kv/Ui/UiShell.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/EvtApi.h"
#include "Kv/Main/MainCli.h"

namespace {

struct UiShellState {
    UiStandInState standIn;
    MainLoginRecord record;
    bool haveRecord;
    UiPregameProc pregame;
};
UiShellState s_uiShell;

} // namespace

bool UiInitialize(LogQueue** logQueue, const MainLoginRecord* record) {
    UiShellState& s = s_uiShell;
    ++s.standIn.initializes;
    s.standIn.logQueue = logQueue;
    MemCopy(&s.record, record, sizeof(s.record));
    s.haveRecord = true;
    return true;
}

void UiShutdown() {
    UiShellState& s = s_uiShell;
    ++s.standIn.shutdowns;
    MemWipe(&s.record, sizeof(s.record));
    s.haveRecord = false;
    LogMsg(LOG_DEBUG, "Ui: shut down");
}

void UiCreateRoot() {
    UiShellState& s = s_uiShell;
    ++s.standIn.roots;
    if (s.pregame && s.haveRecord) {
        s.pregame(&s.record);
        return;
    }
    LogMsg(LOG_PERF, "Ui: no screens yet; shutting down");
    EventQuit();
}

const MainLoginRecord* UiGetLoginRecord() {
    // The flag decides, because the static record has an address even after it was wiped.
    return s_uiShell.haveRecord ? &s_uiShell.record : nullptr;
}

void UiWipeLoginPassword() {
    // haveRecord stays set, so the other fields remain readable.
    MemWipe(s_uiShell.record.password, sizeof(s_uiShell.record.password));
}

void UiSetPregameProc(UiPregameProc proc) {
    s_uiShell.pregame = proc;
}

const UiStandInState& UiStandInGet() {
    return s_uiShell.standIn;
}

void UiStandInReset() {
    UiShellState& s = s_uiShell;
    MemWipe(&s.record, sizeof(s.record));
    // Clears the counters and the queue pointer; the pregame procedure stays set.
    s.standIn = {};
    s.haveRecord = false;
}

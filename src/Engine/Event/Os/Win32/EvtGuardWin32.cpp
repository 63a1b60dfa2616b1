// Each turn runs under the scheduler's exception filter: a crash inside a turn is
// reported with the context's section, and the turn ends there.
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/Os/Win32/EvtOsApi.h"

#include "Base/Os/Win32/Exe/ErrDump/EdError.h"
#include "Base/Os/Win32/OsSys.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"

namespace {

// Runs one turn of an event context inside a guarded call and turns a crash into a false return.
// The struct carries the arguments in and the result out, since the guarded call passes its
// function a single pointer. On an exception the filter forwards to the crash text function, whose
// verdict decides how it goes on.
struct CEvtGuardTurn {
    EventContext* context;
    uint32_t nowMs;
    uint32_t result;
};

void IEvtGuardRunTurn(void* param) {
    auto* turn = static_cast<CEvtGuardTurn*>(param);
    turn->result = EventContextRunTurn(turn->context, turn->nowMs);
}

LONG IEvtGuardFilter(EXCEPTION_POINTERS* pointers, void*) {
    return EventAddCrashText(pointers);
}

} // namespace

LONG EventAddCrashText(EXCEPTION_POINTERS* pointers) {
    LONG verdict = OsBreakpointFilter(pointers);
    // A breakpoint that is stepped over leaves here, before any crash section or report is made.
    if (verdict == EXCEPTION_CONTINUE_EXECUTION)
        return verdict;
    char text[256];
    EventFormatCrashText(text, sizeof(text));
    if (text[0])
        ErrAddCrashText("Game Context", text);
    return ErrDumpException(pointers);
}

bool IEventRunTurnGuarded(EventContext* context, uint32_t nowMs, uint32_t* result) {
    CEvtGuardTurn turn = {context, nowMs, 0};
    DWORD code = 0;
    if (OsCallGuarded(&IEvtGuardRunTurn, &turn, &IEvtGuardFilter, nullptr, &code)) {
        *result = turn.result;
        return true;
    }
    OsRecoverStackOverflow(code);
    if (context->recordFile[0] && IEventRecordSave(context))
        LogMsg(LOG_PERF, u"Saved game record '%s'", context->recordFile);
    // The release follows the save, which still needs the recorded data.
    IEventRecordRelease(context);
    *result = 0;
    return false;
}

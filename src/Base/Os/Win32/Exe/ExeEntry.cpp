// The frame of main. Everything between start-up and shut-down runs on the worker
// threads while the main thread waits.
#include "Base/Os/Win32/Exe/ExeEntry.h"
#include "Base/Os/Io.h"

#include <windows.h>

#include <mmsystem.h>

namespace {

bool IGetCaps(uint32_t* minPeriod, uint32_t* maxPeriod) {
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof(caps)) != MMSYSERR_NOERROR)
        return false;
    *minPeriod = caps.wPeriodMin;
    *maxPeriod = caps.wPeriodMax;
    return true;
}

bool IBeginPeriod(uint32_t period) {
    return timeBeginPeriod(period) == TIMERR_NOERROR;
}

void IEndPeriod(uint32_t period) {
    timeEndPeriod(period);
}

const ExeTimerDevice s_device = {IGetCaps, IBeginPeriod, IEndPeriod};

// The module the program runs from; resource and path lookups name it.
HINSTANCE s_instance = GetModuleHandleW(nullptr);

} // namespace

HINSTANCE OsGetInstance() {
    return s_instance;
}

uint32_t ExeTimerPeriod(uint32_t minPeriod, uint32_t maxPeriod) {
    uint32_t period = minPeriod ? minPeriod : 1;
    return period > maxPeriod ? maxPeriod : period;
}

int ExeMainRun(void (*startup)(), void (*shutdown)(), const ExeTimerDevice* device) {
    if (!device)
        device = &s_device;
    // A failing timer device leaves the default resolution.
    uint32_t period = 0;
    uint32_t minPeriod, maxPeriod;
    if (device->getCaps(&minPeriod, &maxPeriod)) {
        uint32_t wanted = ExeTimerPeriod(minPeriod, maxPeriod);
        if (device->beginPeriod(wanted))
            period = wanted;
    }
    // Start-up either creates the interactive context, whose end signals shut-down,
    // or signals it itself.
    startup();
    IoMainWait();
    shutdown();
    if (period)
        device->endPeriod(period);
    return 0;
}

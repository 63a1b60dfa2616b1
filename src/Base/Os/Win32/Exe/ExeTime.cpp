// System clocks on Windows: the multimedia millisecond timer and the system time.
#include "Base/Os/ExeTime.h"

#include <windows.h>

#include <mmsystem.h>

namespace {

// Fixed on first use; thread-safe because a static initialiser below makes the
// first use happen at start-up at the latest, before any thread exists.
uint32_t IExeTimeGetOffset() {
    static const uint32_t offset = ExeTimeMsOffset(timeGetTime());
    return offset;
}

struct CExeTimeStartup {
    CExeTimeStartup() { IExeTimeGetOffset(); }
} s_exeTimeStartup;

} // namespace

uint32_t IoTimeGetMs() {
    return timeGetTime() + IExeTimeGetOffset();
}

uint64_t IoTimeGetFileTime() {
    FILETIME fileTime;
    GetSystemTimeAsFileTime(&fileTime);
    return (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
}

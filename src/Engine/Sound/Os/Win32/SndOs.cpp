/*
 * Runs the sound worker thread on Win32, with an event as its wake-up, and passes the device
 * description on to the system layer. Start creates event and thread; Join waits for the thread,
 * then closes both handles.
 */
#include "Engine/Sound/SndOs.h"

#include "Base/Os/Thread.h"
#include "Base/Os/Win32/OsSys.h"

#include <windows.h>

#include <objbase.h>

void SndOsSetInfo(const char* name, const char* vendor, uint32_t channels2d, uint32_t channels3d,
                  uint32_t eaxLevel) {
    OsSetSoundInfo(name, vendor, channels2d, channels3d, eaxLevel);
}

namespace {

ThreadHandle s_sndOsThread;
HANDLE s_sndOsWake;
void (*s_sndOsProc)();

uint32_t ISndOsThreadProc(void*) {
    // The devices' COM objects are called from this thread too.
    CoInitialize(nullptr);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    s_sndOsProc();
    CoUninitialize();
    return 0;
}

} // namespace

void SndOsThreadStart(void (*proc)()) {
    // The procedure and the event must be in place before ThreadCreate, as the new thread may use
    // both at once.
    s_sndOsProc = proc;
    // Auto-reset and initially unsignalled: a wake-up sent before the wait is kept, and several
    // merge into one.
    s_sndOsWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s_sndOsThread = ThreadCreate(ISndOsThreadProc, nullptr, u"DsDecodeThread");
}

void SndOsThreadWake() {
    SetEvent(s_sndOsWake);
}

void SndOsThreadWait(uint32_t timeoutMs) {
    WaitForSingleObject(s_sndOsWake, timeoutMs == 0xFFFFFFFF ? INFINITE : DWORD(timeoutMs));
}

bool SndOsThreadJoin(uint32_t timeoutMs) {
    // With no thread started, the join reports success.
    bool ended = true;
    if (s_sndOsThread) {
        ended = WaitForSingleObject(HANDLE(s_sndOsThread), DWORD(timeoutMs)) == WAIT_OBJECT_0;
        // A thread left running goes on without our handle; closing it does not stop it.
        CloseHandle(HANDLE(s_sndOsThread));
    }
    s_sndOsThread = nullptr;
    if (s_sndOsWake)
        CloseHandle(s_sndOsWake);
    s_sndOsWake = nullptr;
    return ended;
}

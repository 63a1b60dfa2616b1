#include "Engine/Sound/SndOs.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// The host build has no system description to fill.
void SndOsSetInfo(const char*, const char*, uint32_t, uint32_t, uint32_t) {}

namespace {

struct SndOsThreadState {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool signalled = false;
};

SndOsThreadState& ISndOsThread() {
    static SndOsThreadState& state = *new SndOsThreadState;
    return state;
}

} // namespace

void SndOsThreadStart(void (*proc)()) {
    SndOsThreadState& state = ISndOsThread();
    state.signalled = false;
    state.thread = std::thread(proc);
}

void SndOsThreadWake() {
    SndOsThreadState& state = ISndOsThread();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.signalled = true;
    }
    state.wake.notify_one();
}

void SndOsThreadWait(uint32_t timeoutMs) {
    SndOsThreadState& state = ISndOsThread();
    std::unique_lock<std::mutex> lock(state.mutex);
    if (timeoutMs == 0xFFFFFFFF)
        state.wake.wait(lock, [&] { return state.signalled; });
    else
        state.wake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return state.signalled; });
    // Auto-reset: one wake-up serves one wait.
    state.signalled = false;
}

void SndOsThreadJoin() {
    SndOsThreadState& state = ISndOsThread();
    if (state.thread.joinable())
        state.thread.join();
}

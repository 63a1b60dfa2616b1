/*
 * Runs one worker thread on the standard library, with a wake-up flag it can sleep on and a join
 * that can give up. Start comes first; the worker then calls Wait, others call Wake, and Join ends
 * the run so that Start may be called again.
 */
#include "Engine/Sound/SndOs.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// The host build has no system description to fill.
void SndOsSetInfo(const char*, const char*, uint32_t, uint32_t, uint32_t) {}

namespace {

// One run of the thread: its end is signalled here, so a join can give up waiting.
struct SndOsThreadRun {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

struct SndOsThreadState {
    std::thread thread;
    std::shared_ptr<SndOsThreadRun> run;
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
    // Cleared before the thread exists, so a wake-up left from an earlier run does not cut its
    // first wait short.
    state.signalled = false;
    state.run = std::make_shared<SndOsThreadRun>();
    // The thread holds its own reference to the run, so it can still signal its end after a
    // timed-out join has dropped the other one.
    state.thread = std::thread([proc, run = state.run] {
        proc();
        std::lock_guard<std::mutex> lock(run->mutex);
        run->done = true;
        run->ended.notify_all();
    });
}

void SndOsThreadWake() {
    SndOsThreadState& state = ISndOsThread();
    {
        // Setting the flag under the mutex keeps a wake-up from slipping in between the waiter's
        // test and its sleep.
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

bool SndOsThreadJoin(uint32_t timeoutMs) {
    SndOsThreadState& state = ISndOsThread();
    // Never started or already joined counts as ended.
    if (!state.thread.joinable())
        return true;
    bool ended;
    {
        std::unique_lock<std::mutex> lock(state.run->mutex);
        ended = state.run->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                          [&] { return state.run->done; });
    }
    if (ended)
        state.thread.join();
    else
        state.thread.detach();
    state.run.reset();
    return ended;
}

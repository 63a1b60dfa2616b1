// The UI's turn pacing under Wine: an interactive event context paced by
// UiSetFrameRateLimit at 90, 60 and 30 turns a second, its scheduler driven on this
// thread with the platform's clocks and sleep, against a plain sleep_until loop at the
// same rate. Prints the achieved rate (and its error from the asked one) and the 99th
// percentile of the intervals between turns.
#include "BenchUtil.h"

#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtApi.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/UiApi.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using PaceClock = std::chrono::steady_clock;

const double PACE_SECONDS = bench::Size(4.0, 0.3);
constexpr uint32_t PACE_WARMUP_TURNS = 10;

std::vector<PaceClock::time_point> s_paceTurns;
uint32_t s_paceRate;

void PaceOnTick(const EventInfo*, const void*) {
    s_paceTurns.push_back(PaceClock::now());
    // The client start-up asks every tick, as here.
    UiSetFrameRateLimit(s_paceRate);
}

void PaceOnStart(const EventInfo*, const void*) {
    EventHandlerAdd(EVENT_TICK, PaceOnTick, 0);
    UiSetFrameRateLimit(s_paceRate);
}

struct PaceFigures {
    double rate;  // turns a second
    double p99Ms; // 99th percentile interval
};

PaceFigures PaceFiguresOf(const std::vector<PaceClock::time_point>& turns) {
    std::vector<double> intervals;
    for (size_t i = PACE_WARMUP_TURNS + 1; i < turns.size(); ++i)
        intervals.push_back(std::chrono::duration<double, std::milli>(turns[i] - turns[i - 1]).count());
    if (intervals.empty())
        return {0, 0};
    double total = std::chrono::duration<double>(turns.back() - turns[PACE_WARMUP_TURNS]).count();
    std::sort(intervals.begin(), intervals.end());
    size_t at = std::min(intervals.size() - 1, size_t(double(intervals.size()) * 0.99));
    return {double(intervals.size()) / total, intervals[at]};
}

PaceFigures PaceOurs(uint32_t rate) {
    // No worker threads here: this thread runs the scheduler; clocks and sleep stay the
    // platform's.
    EventTestSeams seams = {};
    seams.idleProcAdd = [](uint32_t (*)(uint32_t, uint32_t)) {};
    seams.idleProcRemove = [](uint32_t (*)(uint32_t, uint32_t)) {};
    seams.signalShutdown = [] {};
    EventTestSetSeams(&seams);
    s_paceRate = rate;
    s_paceTurns.clear();
    s_paceTurns.reserve(1024);
    EventContextCreate(PaceOnStart, 0, nullptr, nullptr);
    auto end = PaceClock::now() + std::chrono::duration<double>(PACE_SECONDS);
    while (PaceClock::now() < end)
        EventSchedulerIdleProc(TimeGetMs(), 1);
    EventQuit();
    // The close takes the context's next paced turn.
    auto closeBy = PaceClock::now() + std::chrono::seconds(2);
    while (EventTestGetContextCount() && PaceClock::now() < closeBy)
        EventSchedulerIdleProc(TimeGetMs(), 1);
    EventTestSetSeams(nullptr);
    EventTestReset();
    return PaceFiguresOf(s_paceTurns);
}

PaceFigures PacePeer(uint32_t rate) {
    std::vector<PaceClock::time_point> turns;
    turns.reserve(1024);
    auto period = std::chrono::duration_cast<PaceClock::duration>(std::chrono::duration<double>(1.0 / rate));
    auto start = PaceClock::now();
    auto end = start + std::chrono::duration<double>(PACE_SECONDS);
    for (auto next = start; next < end; next += period) {
        std::this_thread::sleep_until(next);
        turns.push_back(PaceClock::now());
    }
    return PaceFiguresOf(turns);
}

} // namespace

int main() {
    // As Kv.exe does before its loop.
    timeBeginPeriod(1);
    PrefTestSeams prefSeams = {};
    prefSeams.loadLocal = [](void*) { return false; };
    prefSeams.saveLocal = [](void*) { return true; };
    prefSeams.timerSet = [](float, EventHandler, uint32_t) {};
    prefSeams.timerKill = [](EventHandler, uint32_t) {};
    PrefTestSetSeams(&prefSeams);
    PrefInitialize();
    ParamReset();

    bench::Table rates("UI pacing under Wine: achieved turns a second", "turns/s", "sleep_until");
    std::vector<std::pair<uint32_t, std::pair<PaceFigures, PaceFigures>>> results;
    for (uint32_t rate : {90u, 60u, 30u}) {
        PaceFigures ours = PaceOurs(rate);
        PaceFigures peer = PacePeer(rate);
        char name[64];
        std::snprintf(name, sizeof(name), "%u Hz (ours %+.1f %%, peer %+.1f %%)", rate,
                      (ours.rate / rate - 1) * 100, (peer.rate / rate - 1) * 100);
        rates.Row(name, ours.rate, peer.rate);
        results.push_back({rate, {ours, peer}});
    }
    bench::Table p99("UI pacing under Wine: 99th percentile interval", "ms", "sleep_until");
    for (const auto& [rate, figures] : results) {
        char name[64];
        std::snprintf(name, sizeof(name), "%u Hz (period %.1f ms)", rate, 1000.0 / rate);
        p99.Row(name, figures.first.p99Ms, figures.second.p99Ms);
    }
    timeEndPeriod(1);
    return 0;
}

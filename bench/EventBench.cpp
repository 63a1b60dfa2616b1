// The event queue against a std::mutex + std::deque queue (post and drain, with 1
// and 4 posting threads), and context timers against std::priority_queue (set and
// fire). The timers run on one thread and are timed as its CPU: on a loaded machine
// wall time mostly counts the other programs.
// bench-libs: Event
#include "BenchUtil.h"

#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtQueue.h"

#include "Base/Rtl/Prop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>


namespace {

constexpr uint32_t BENCH_DATA_BYTES = 16; // an application event's data
const uint32_t BENCH_EVENTS = bench::Size(400000u, 4000u); // per run, over all posting threads

// The peer: whole records in a deque behind a mutex; the reader swaps the deque out
// under the lock and reads it outside, as ours takes all blocks at once.
struct PeerRecord {
    uint16_t id;
    uint16_t bytes;
    EventAppHdr hdr;
    uint8_t data[BENCH_DATA_BYTES];
};
struct PeerQueue {
    std::mutex lock;
    std::deque<PeerRecord> records;
};

// One run: the posting threads post BENCH_EVENTS in all while this thread drains.
template <class Post, class Drain>
double RunPostDrainOnce(uint32_t posters, Post post, Drain drain) {
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    uint32_t each = BENCH_EVENTS / posters;
    for (uint32_t t = 0; t < posters; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load(std::memory_order_acquire)) {
            }
            uint8_t data[BENCH_DATA_BYTES] = {};
            for (uint32_t i = 0; i < each; ++i) {
                std::memcpy(data, &i, sizeof(i));
                post(t, data);
            }
        });
    }
    auto t0 = Clock::now();
    go.store(true, std::memory_order_release);
    uint64_t received = 0, sum = 0;
    while (received < uint64_t(each) * posters)
        received += drain(&sum);
    for (std::thread& thread : threads)
        thread.join();
    bench::Keep(sum);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BenchQueues() {
    bench::Table table("Post and drain (application events with 16 bytes of data)", "Mev/s",
                       "mutex+deque");
    for (uint32_t posters : {1u, 4u}) {
        EventQueue ours;
        auto oursRun = [&] {
            return RunPostDrainOnce(
                posters,
                [&](uint32_t t, const uint8_t* data) {
                    EventAppHdr hdr = {7, t, BENCH_DATA_BYTES};
                    EventQueueAppend(&ours, EVENT_APP, sizeof(hdr), &hdr, BENCH_DATA_BYTES, data);
                },
                [&](uint64_t* sum) {
                    EventQueueReader reader;
                    EventQueueTakeAll(&ours, &reader);
                    uint32_t id, bytes, count = 0;
                    bool live;
                    const void* payload;
                    while (EventQueueNext(&reader, &id, &bytes, &live, &payload)) {
                        *sum += static_cast<const uint8_t*>(payload)[sizeof(EventAppHdr)];
                        count++;
                    }
                    EventQueueFinish(&reader);
                    return count;
                });
        };

        PeerQueue peer;
        auto peerRun = [&] {
            return RunPostDrainOnce(
                posters,
                [&](uint32_t t, const uint8_t* data) {
                    PeerRecord record;
                    record.id = EVENT_APP;
                    record.bytes = sizeof(EventAppHdr) + BENCH_DATA_BYTES;
                    record.hdr = {7, t, BENCH_DATA_BYTES};
                    std::memcpy(record.data, data, BENCH_DATA_BYTES);
                    std::lock_guard<std::mutex> lock(peer.lock);
                    peer.records.push_back(record);
                },
                [&](uint64_t* sum) {
                    std::deque<PeerRecord> taken;
                    {
                        std::lock_guard<std::mutex> lock(peer.lock);
                        taken.swap(peer.records);
                    }
                    for (const PeerRecord& record : taken)
                        *sum += record.data[0];
                    return uint32_t(taken.size());
                });
        };
        // Alternating runs, best of each: the machine's load changes from run to run.
        double oursSeconds = 1e30, peerSeconds = 1e30;
        for (int run = 0; run < 7; ++run) {
            oursSeconds = std::min(oursSeconds, oursRun());
            peerSeconds = std::min(peerSeconds, peerRun());
        }
        table.Row(std::to_string(posters) + (posters == 1 ? " posting thread" : " posting threads"),
                  BENCH_EVENTS / oursSeconds / 1e6, BENCH_EVENTS / peerSeconds / 1e6);
    }
}

// Timers: bursts of timers with spread-out delays, each fired in turns of 16 ms
// until all have fired; the same number of timers in total for each case.
const uint32_t BENCH_TIMERS = bench::Size(100000u, 1024u);
uint64_t s_benchFired;

void IBenchTimerHandler(const EventInfo*, const void* payload) {
    uint32_t param;
    std::memcpy(&param, payload, sizeof(param));
    s_benchFired += param;
}

struct PeerTimer {
    uint32_t due;
    uint32_t setMs;
    EventHandler handler;
    uint32_t param;
    bool operator>(const PeerTimer& other) const { return int32_t(due - other.due) > 0; }
};

void IBenchNoStart(const EventInfo*, const void*) {}

void BenchTimers() {
    bench::Table table("Context timers: set a burst, then fire it in 16 ms turns", "Mtimer/s",
                       "priority_queue");
    EventContext* context = EventContextCreate(&IBenchNoStart, 0, nullptr, nullptr);
    struct Case {
        const char* name;
        uint32_t burst;
        uint32_t maxDelayMs;
    };
    const Case cases[] = {
        {"bursts of 64 over 1 s", 64, 1000},
        {"one burst of 100,000 over 10 s", BENCH_TIMERS, 10000},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> delays(c.burst);
        uint32_t seed = 12345;
        for (uint32_t& delay : delays) {
            seed = seed * 1664525 + 1013904223;
            delay = (seed >> 8) % c.maxDelayMs;
        }
        uint32_t rounds = BENCH_TIMERS / c.burst;

        PropContextSet(context->prop);
        double oursSeconds = bench::BestCpuSeconds([&] {
            for (uint32_t round = 0; round < rounds; ++round) {
                context->contextMs = 0;
                for (uint32_t i = 0; i < c.burst; ++i)
                    EventTimerSet(float(delays[i]) / 1000.0f, &IBenchTimerHandler, i);
                for (uint32_t now = 0; now <= c.maxDelayMs + 16; now += 16) {
                    context->contextMs = now;
                    EventTimerFire(context, now);
                }
            }
        });
        PropContextSet(nullptr);

        double peerSeconds = bench::BestCpuSeconds([&] {
            std::priority_queue<PeerTimer, std::vector<PeerTimer>, std::greater<PeerTimer>> queue;
            for (uint32_t round = 0; round < rounds; ++round) {
                uint32_t contextMs = 0;
                for (uint32_t i = 0; i < c.burst; ++i) {
                    uint32_t due =
                        contextMs + uint32_t(int32_t(float(delays[i]) / 1000.0f * 1000.0f));
                    queue.push({due, contextMs, &IBenchTimerHandler, i});
                }
                for (uint32_t now = 0; now <= c.maxDelayMs + 16; now += 16) {
                    while (!queue.empty() && int32_t(queue.top().due - now) <= 0) {
                        PeerTimer timer = queue.top();
                        queue.pop();
                        uint32_t since = now - timer.setMs;
                        EventTimerInfo info = {timer.param, float(since) / 1000.0f, float(since)};
                        timer.handler(nullptr, &info);
                    }
                }
            }
        });
        bench::Keep(s_benchFired);
        table.Row(c.name, BENCH_TIMERS / oursSeconds / 1e6, BENCH_TIMERS / peerSeconds / 1e6);
    }
}

} // namespace

// An argument "queues" or "timers" runs that table only.
int main(int argc, char** argv) {
    std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "queues")
        BenchQueues();
    if (only.empty() || only == "timers")
        BenchTimers();
    return 0;
}

// Shared by the benchmark programs: timing and the side-by-side table
// (case, ours, peer, ratio = our throughput / the peer's).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>

namespace bench {

// The short mode (KV_BENCH_SHORT=1, as the test run starts every benchmark): tiny sizes,
// one run of each case, no figure judged; it shows that the benchmark still starts, sets
// up what it needs and measures something.
inline bool Short() {
    static const bool on = [] {
        const char* value = std::getenv("KV_BENCH_SHORT");
        return value && *value && std::string(value) != "0";
    }();
    return on;
}

// n, or the small count of the short mode.
template <class T>
inline T Size(T n, T shortN) {
    return Short() ? shortN : n;
}

// The calling thread's CPU time, in seconds: on a shared machine other programs' time
// is not the measured code's.
inline double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Best of several runs of fn() as measured by seconds() (a clock in seconds); runs until
// minSeconds have passed (at least 3 runs) so that short cases are not dominated by
// noise. One run in the short mode.
template <class Seconds, class Fn>
double BestOf(Seconds&& seconds, Fn&& fn, double minSeconds) {
    double best = 1e30, total = 0;
    if (Short())
        minSeconds = 0;
    for (int run = 0; run < (Short() ? 1 : 3) || total < minSeconds; ++run) {
        const double t0 = seconds();
        fn();
        const double s = seconds() - t0;
        best = std::min(best, s);
        total += s;
    }
    return best;
}

// Best wall time of fn(), in seconds.
template <class Fn>
double BestSeconds(Fn&& fn, double minSeconds = 0.3) {
    using Clock = std::chrono::steady_clock;
    return BestOf([] { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); },
                  fn, minSeconds);
}

// Best CPU time of fn() on the calling thread, in seconds.
template <class Fn>
double BestCpuSeconds(Fn&& fn, double minSeconds = 0.3) {
    return BestOf(ThreadSeconds, fn, minSeconds);
}

// Keeps the compiler from discarding a computed value.
template <class T>
inline void Keep(const T& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

class Table {
public:
    Table(const char* title, const char* unit, const char* peer) : m_unit(unit) {
        std::printf("\n%s\n%-34s %14s %14s %8s\n", title, "case", (std::string("ours ") + unit).c_str(),
                    (std::string(peer) + " " + unit).c_str(), "ratio");
    }
    // Throughputs (higher is better): ratio = ours / peer.
    void Row(const std::string& name, double ours, double peer) {
        std::printf("%-34s %14.1f %14.1f %7.2fx\n", name.c_str(), ours, peer, peer > 0 ? ours / peer : 0.0);
        std::fflush(stdout);
    }

private:
    const char* m_unit;
};

} // namespace bench

// Shared by the benchmark programs: timing and the side-by-side table
// (case, ours, peer, ratio = our throughput / the peer's).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// Best time of several runs of fn(), in seconds; runs until minSeconds have passed
// (at least 3 runs) so that short cases are not dominated by noise. One run in the
// short mode.
template <class Fn>
double BestSeconds(Fn&& fn, double minSeconds = 0.3) {
    using Clock = std::chrono::steady_clock;
    double best = 1e30, total = 0;
    if (Short())
        minSeconds = 0;
    for (int run = 0; run < (Short() ? 1 : 3) || total < minSeconds; ++run) {
        auto t0 = Clock::now();
        fn();
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        best = std::min(best, s);
        total += s;
    }
    return best;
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

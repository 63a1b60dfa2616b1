// Hardware self-test: eight slices of doubles run the same computation from the same
// start, and every pass must end with the seed a sound processor computes. Time-sliced
// to fit a frame's budget.
#include "Base/Os/ExeTime.h"
#include "Base/Os/Stress.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Steps a fixed mix of integer and floating-point work over a 4 MiB block and compares each
// resulting seed with a table. OsStressTest allocates the block on its first call, then runs IStep
// as often as the measured speed suggests will fit the budget. Slice, pass and seeds are static,
// so a cycle carries on from one call to the next. After one wrong seed s_failed stays set and
// later calls return 0. Nothing here is locked, so calls must not overlap.
constexpr uint32_t PASS_REFILL = 0xFFFFFFFF;
constexpr uint32_t BLOCK_BYTES = STRESS_SLICES * STRESS_SLICE_DOUBLES * sizeof(double);
static_assert(BLOCK_BYTES == 4194304);

bool s_firstUse = true;
bool s_failed;
double* s_block;
uint32_t s_seeds[STRESS_SLICES];
uint32_t s_slice;
uint32_t s_pass;
uint32_t s_stepTotal;
uint32_t s_msTotal;
char s_caption[256] = "The application";
void (*s_boxProc)(const char* text, const char* caption);

// Takes the upper half of the bit pattern, not of the value: 1.0 gives 0x3FF00000.
uint32_t IHi(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return uint32_t(bits >> 32);
}

void IBlockRelease() {
    VirtualFree(s_block, 0, MEM_RELEASE);
    s_block = nullptr;
}

// One step: a refill of the current slice, or one pass over it.
void IStep() {
    double* slice = s_block + size_t(s_slice) * STRESS_SLICE_DOUBLES;
    // True at first use, through PASS_REFILL, and again after the last pass. s_pass returns to 0
    // only once the last slice is refilled.
    if (s_pass >= STRESS_PASSES) {
        for (uint32_t j = STRESS_SLICE_DOUBLES; j-- > 0;)
            slice[j] = j + 1.0;
        if (++s_slice == STRESS_SLICES) {
            s_slice = 0;
            s_pass = 0;
            std::memset(s_seeds, 0, sizeof(s_seeds));
        }
        return;
    }
    uint32_t x = OsStressCompute(slice, s_seeds[s_slice]);
    s_seeds[s_slice] = x;
    // Every slice began with the same numbers and a zero seed, so one expected value per pass
    // serves them all.
    if (x != g_stressExpected[s_pass]) {
        s_failed = true;
        return;
    }
    if (++s_slice == STRESS_SLICES) {
        s_slice = 0;
        ++s_pass;
    }
}

} // namespace

// Each index is the low 16 bits of x, so e must hold 65536 doubles. The stored results feed later
// seeds through IHi, so reordering or merging any operation here can change x and break the match
// with g_stressExpected.
uint32_t OsStressCompute(double* e, uint32_t x) {
    for (uint32_t iteration = 0; iteration < STRESS_ITERATIONS; ++iteration) {
        x += STRESS_ADDEND;
        uint32_t i1 = x & 0xFFFF;
        x *= IHi(e[i1]);
        uint32_t i2 = x & 0xFFFF;
        x ^= IHi(e[i2]);
        double t = e[i2] + e[i1];
        uint32_t i3 = x & 0xFFFF;
        x -= IHi(e[i3]);
        e[i1] = t;
        e[i2] = e[i3] + e[i2];
        e[i3] = e[i3] + e[i3];
        uint32_t i4 = x & 0xFFFF;
        e[i4] = e[i4] + e[i1];
        double a = e[i1], b = e[i2], c = e[i3], d = e[i4];
        // A large quotient is then scaled down by 65536 at a time: 2^40 exceeds the limit and
        // becomes 2^24 after one round.
        double q = (a * b) / (d + (b + a + c));
        // A faulty unit can produce infinity, which no scaling brings down: without the
        // second test the loop would never end instead of the check failing.
        while (q > 4294967295.0 && !std::isinf(q))
            q = q * (1.0 / 65536.0);
        e[i4] = q;
    }
    return x;
}

uint32_t OsStressTest(uint32_t budgetMs) {
    if (s_firstUse) {
        s_firstUse = false;
        s_block = static_cast<double*>(
            VirtualAlloc(nullptr, BLOCK_BYTES, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        ASSERT_MSG(s_block, "VirtualAlloc");
        s_slice = 0;
        s_pass = PASS_REFILL;
        std::atexit(IBlockRelease);
    }
    if (s_failed)
        return 0;

    CPerfClock clock;
    uint32_t start = clock.GetMs();
    uint32_t steps = 10;
    if (s_msTotal) {
        // Scales the budget by the speed so far: 200 steps in 50 ms and a budget of 5 ms give 20
        // steps. The 64-bit product cannot overflow, and at least 10 steps are asked for.
        uint64_t wanted = uint64_t(s_stepTotal) * budgetMs / s_msTotal;
        steps = wanted < 10 ? 10 : wanted > 0xFFFFFFFF ? 0xFFFFFFFF : uint32_t(wanted);
    }
    uint32_t run = 0;
    while (run < steps && !s_failed) {
        IStep();
        ++run;
    }
    uint32_t spent = clock.GetMs() - start;
    // Both totals restart together before either could wrap, so their ratio stays meaningful.
    if (s_stepTotal > 0xFFFFFFFF - run || s_msTotal > 0xFFFFFFFF - spent)
        s_stepTotal = s_msTotal = 0;
    s_stepTotal += run;
    s_msTotal += spent;
    return s_failed ? 0 : 1;
}

void OsStressTestSetCaption(const char* text) {
    StrCopy(s_caption, text, sizeof(s_caption));
}

void OsStressTestFail() {
    char text[512];
    StrPrintf(text, sizeof(text),
              "%s detected a possible hardware malfunction. This may be due to a faulty or "
              "overheating processor or memory chip. The application will now terminate.",
              s_caption);
    if (s_boxProc)
        s_boxProc(text, s_caption);
    else
        MessageBoxA(nullptr, text, s_caption, MB_OK | MB_TASKMODAL);
    MemSkipLeakReport();
    // Ends the process without running the atexit handlers, IBlockRelease among them. The loop
    // below keeps this function from returning.
    TerminateProcess(GetCurrentProcess(), 1);
    for (;;)
        Sleep(INFINITE);
}

void OsStressTestSetBoxProc(void (*proc)(const char* text, const char* caption)) {
    s_boxProc = proc;
}

// Changes the slice the next step will use, so that a pass over it starts from wrong numbers. If a
// refill is due instead, it overwrites the change. Before the first OsStressTest there is no block
// and nothing happens.
void OsStressTestCorrupt() {
    if (!s_block)
        return;
    double* slice = s_block + size_t(s_slice) * STRESS_SLICE_DOUBLES;
    for (uint32_t j = 0; j < STRESS_SLICE_DOUBLES; ++j)
        slice[j] += 1.0;
}

uint32_t OsStressTestGetPass() {
    return s_pass;
}

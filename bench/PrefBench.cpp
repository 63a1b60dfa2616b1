// bench-libs: Pref
// A burst of preference changes (a dragged slider, a moved window, flags of the
// account and the character): ours batches the writes per location behind the flush
// deadlines; the peer writes each location on every change, as an unbatched store
// would. Each write formats the local profile or builds and sends the blob.
#include "BenchUtil.h"

#include "Base/Services/Profile.h"
#include "Kv/Char/CharCli.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/PrefInt.h"

#include <cstdio>

namespace {

uint32_t s_prefBenchNow;
uint32_t s_prefBenchDue[PREF_LOCATION_COUNT];
bool s_prefBenchArmed[PREF_LOCATION_COUNT];
uint32_t s_prefBenchWrites[PREF_LOCATION_COUNT];

uint32_t PrefBenchNow() {
    return s_prefBenchNow;
}
void PrefBenchTimerSet(float seconds, EventHandler, uint32_t location) {
    s_prefBenchArmed[location] = true;
    s_prefBenchDue[location] = s_prefBenchNow + uint32_t(seconds * 1000.0f + 0.5f);
}
void PrefBenchTimerKill(EventHandler, uint32_t location) {
    s_prefBenchArmed[location] = false;
}
bool PrefBenchNoFile(void*) {
    return false;
}
bool PrefBenchSave(void* profile) {
    TArray<char16_t> text;
    ProfileFormat(static_cast<HProfile>(profile), &text);
    bench::Keep(text.Count());
    return true;
}

void PrefBenchWrite(uint32_t location) {
    ++s_prefBenchWrites[location];
    PrefTestFireTimer(location);
}

// Fires the timers that came due, as the event loop would.
void PrefBenchTick(uint32_t ms) {
    s_prefBenchNow += ms;
    for (uint32_t location = 0; location < PREF_LOCATION_COUNT; ++location) {
        if (s_prefBenchArmed[location] && s_prefBenchDue[location] <= s_prefBenchNow) {
            s_prefBenchArmed[location] = false;
            PrefBenchWrite(location);
        }
    }
}

// 1,000 changes, 2 ms apart (inside one deadline), spread over the three locations; then the deadlines run
// out. With `eager`, every change is written at once.
void PrefBenchBurst(bool eager) {
    for (uint32_t i = 0; i < 1000; ++i) {
        uint32_t location;
        switch (i % 4) {
        case 0:
            PrefSetValue(PREF_VALUE_VOL_MUSIC, i % 101);
            location = PREF_LOCATION_LOCAL;
            break;
        case 1:
            PrefSetFlag(0, (i / 4) & 1);
            location = PREF_LOCATION_ACCT;
            break;
        case 2:
            PrefSetFlag(13, (i / 4) & 1);
            location = PREF_LOCATION_CHAR;
            break;
        default: {
            PrefWindow window = {PREF_WINDOW_POSITION | PREF_WINDOW_LEFT, float(i), 0, float(i + 200), 0};
            PrefSetWindow(70, &window);
            location = PREF_LOCATION_LOCAL;
            break;
        }
        }
        if (eager) {
            PrefBenchWrite(location);
            PrefBenchTimerKill(nullptr, location);
        }
        PrefBenchTick(2);
    }
    PrefBenchTick(60000);
}

} // namespace

int main() {
    PrefTestSeams seams = {PrefBenchNow, PrefBenchTimerSet, PrefBenchTimerKill, PrefBenchNoFile,
                           PrefBenchSave};
    PrefTestSetSeams(&seams);
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    PrefInitialize();
    CharCliSetActive(true);

    uint32_t writes[2][PREF_LOCATION_COUNT];
    double seconds[2];
    for (int eager = 0; eager < 2; ++eager) {
        for (uint32_t& count : s_prefBenchWrites)
            count = 0;
        PrefBenchBurst(eager != 0);
        for (uint32_t location = 0; location < PREF_LOCATION_COUNT; ++location)
            writes[eager][location] = s_prefBenchWrites[location];
        seconds[eager] = bench::BestSeconds([&] { PrefBenchBurst(eager != 0); });
    }
    bench::Table table("Preferences: a burst of 1,000 changes", "changes/s", "write-each");
    table.Row("1,000 changes over 3 locations", 1000 / seconds[0], 1000 / seconds[1]);
    std::printf("\nwrites per burst (account, character, local): ours %u, %u, %u; write-each %u, %u, %u\n",
                writes[0][0], writes[0][1], writes[0][2], writes[1][0], writes[1][1], writes[1][2]);
    return 0;
}

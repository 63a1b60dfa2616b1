/*
 * Measures throughput per counter from running byte totals kept in a ring of time slots. An add
 * that falls in a new slot time first advances the ring, carrying the total over, then adds to the
 * current slot. A rate is the growth of the total since an older slot, divided by the time between
 * them. Adds take the lock only to advance the ring, while queries and the reset hold it
 * throughout.
 */
#include "Net/Msg/MsgPerf.h"

#include "Base/Os/CritSect.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Time.h"

#include <atomic>

namespace {

struct MsgPerfSlot {
    std::atomic<uint32_t> start; // ms, a multiple of the slot length
    std::atomic<uint32_t> total; // running byte total
};

struct MsgPerfTable {
    std::atomic<uint32_t> current;
    MsgPerfSlot slots[MSG_PERF_SLOTS];
};

MsgPerfTable s_msgPerfTables[MSG_PERF_COUNTERS];

CCritSect& IMsgPerfLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}

MsgPerfTable& IMsgPerfTable(uint32_t counter) {
    ASSERT_MSG(counter < MSG_PERF_COUNTERS, "counter < arrsize(s_tables)");
    return s_msgPerfTables[counter];
}

} // namespace

void IMsgPerfAddAt(uint32_t counter, uint32_t bytes, uint32_t nowMs) {
    MsgPerfTable& table = IMsgPerfTable(counter);
    // The mask works only for a slot length that is a power of two: with 256, a time of 1000 would
    // give 768.
    uint32_t slotStart = nowMs & ~(MSG_PERF_SLOT_MS - 1);
    if (table.slots[table.current.load()].start.load() != slotStart) {
        CCritSectLock lock(IMsgPerfLock());
        MsgPerfSlot& cur = table.slots[table.current.load()];
        // Checked again under the lock, as another thread may have advanced the ring meanwhile; a
        // second step would waste a slot.
        if (cur.start.load() != slotStart) {
            uint32_t nextIndex = (table.current.load() + 1) % MSG_PERF_SLOTS;
            MsgPerfSlot& next = table.slots[nextIndex];
            next.total.store(cur.total.load());
            next.start.store(slotStart);
            // Published last, so a thread that sees the new index finds its start and total
            // already filled in.
            table.current.store(nextIndex);
        }
    }
    table.slots[table.current.load()].total.fetch_add(bytes);
}

uint32_t IMsgPerfGetRateAt(uint32_t counter, uint32_t nowMs) {
    MsgPerfTable& table = IMsgPerfTable(counter);
    uint32_t slotStart = nowMs & ~(MSG_PERF_SLOT_MS - 1);
    CCritSectLock lock(IMsgPerfLock());
    uint32_t current = table.current.load();
    // Begins just after the current slot, where a full ring has its oldest entry, so the longest
    // span within the window wins.
    for (uint32_t step = 1; step < MSG_PERF_SLOTS; ++step) {
        const MsgPerfSlot& slot = table.slots[(current + step) % MSG_PERF_SLOTS];
        // Measured from the present time, not the current slot's start, so the rate of an idle
        // counter drops to 0 once its older slots leave the window.
        uint32_t diff = slotStart - slot.start.load();
        // Signed: the clock wraps, and a slot may not be older than the window.
        if (int32_t(diff) < 0 || diff > MSG_PERF_WINDOW_MS)
            continue;
        // Slots start out at 0, so early in the clock's range the difference can be 0, which must
        // not reach the division.
        if (!diff)
            return 0;
        // In 64 bits: a busy window times 1000 would pass 32 bits.
        uint64_t bytes = uint32_t(table.slots[current].total.load() - slot.total.load());
        uint64_t rate = bytes * 1000 / diff;
        return rate > UINT32_MAX ? UINT32_MAX : uint32_t(rate);
    }
    return 0;
}

void IMsgPerfReset() {
    CCritSectLock lock(IMsgPerfLock());
    for (MsgPerfTable& table : s_msgPerfTables) {
        table.current.store(0);
        for (MsgPerfSlot& slot : table.slots) {
            slot.start.store(0);
            slot.total.store(0);
        }
    }
}

uint32_t IMsgPerfGetTotal(uint32_t counter) {
    MsgPerfTable& table = IMsgPerfTable(counter);
    CCritSectLock lock(IMsgPerfLock());
    return table.slots[table.current.load()].total.load();
}

void MsgPerfAdd(uint32_t counter, uint32_t bytes) {
    IMsgPerfAddAt(counter, bytes, TimeGetMs());
}

uint32_t MsgPerfGetRate(uint32_t counter) {
    return IMsgPerfGetRateAt(counter, TimeGetMs());
}

/*
 * Keeps running totals of rendering work and answers queries by subtracting snapshots of them.
 * Adding a count touches only the totals; each end of frame copies them into a new tail snapshot
 * and retires old ones from the head. Retired records wait in a spare list, so a steady frame rate
 * stops allocating. The state is built on demand, so no entry point needs a prior startup call.
 * The last two functions are separate: they word and trace a message about an image conversion.
 */
#include "Engine/Gr/GrPerf.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <new>

namespace {

// Holds totals as they stood at one moment, not one frame's amounts; a frame's share is the
// difference between neighbours.
struct GrPerfSnapshot {
    uint32_t counter[GR_COUNTERS];
    uint32_t timeMs;
    // The single link serves both lists, so a record must leave one before it joins the other.
    TLink<GrPerfSnapshot> link;
};

struct GrPerfState {
    uint32_t counter[GR_COUNTERS] = {};
    TList<GrPerfSnapshot> frameList{uint32_t(offsetof(GrPerfSnapshot, link))};
    TList<GrPerfSnapshot> spareList{uint32_t(offsetof(GrPerfSnapshot, link))};
};

// Built on first use and never destroyed: the counters serve until the process ends.
GrPerfState* s_perfState;

// The record returned is in neither list and its contents are stale or unset, so the caller fills
// counters and time before linking it.
GrPerfSnapshot* GrPerfNewSnapshot(GrPerfState* state) {
    GrPerfSnapshot* snap = state->spareList.Head();
    if (snap) {
        state->spareList.Unlink(snap);
    } else {
        snap = new (MemAlloc(sizeof(GrPerfSnapshot))) GrPerfSnapshot;
    }
    return snap;
}

GrPerfState* GrPerfGetState() {
    if (!s_perfState) {
        GrPerfState* state = new (MemAlloc(sizeof(GrPerfState))) GrPerfState;
        // This zeroed baseline keeps the frame list from ever being empty, which is why readers
        // use head and tail without null checks.
        GrPerfSnapshot* snap = GrPerfNewSnapshot(state);
        MemZero(snap->counter, sizeof(snap->counter));
        snap->timeMs = TimeGetMs();
        state->frameList.LinkTail(snap);
        s_perfState = state;
    }
    return s_perfState;
}

} // namespace

void IGrPerfStartup() {
    GrPerfGetState();
}

void GrPerfAddCounter(uint32_t counter, uint32_t amount) {
    ASSERT((counter == GR_COUNTER_DRAW_CALLS) || (counter == GR_COUNTER_MATERIALS) ||
           (counter == GR_COUNTER_MATERIAL_PASSES) ||
           (counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) ||
           (counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM) ||
           (counter == GR_COUNTER_VIDMEM_RESOURCES) || (counter == GR_COUNTER_VIDMEM_TOTAL));
    GrPerfGetState()->counter[counter] += amount;
}

void IGrPerfAdd(uint32_t counter, uint32_t amount) {
    ASSERT(counter < GR_COUNTERS);
    ASSERT(counter != GR_COUNTER_FRAMES);
    GrPerfGetState()->counter[counter] += amount;
}

uint32_t GrPerfGetCounter(uint32_t counter, uint32_t period) {
    ASSERT(counter < GR_COUNTERS);
    ASSERT(period < GR_PERIODS);
    GrPerfState* state = GrPerfGetState();
    const GrPerfSnapshot* head = state->frameList.Head();
    const GrPerfSnapshot* tail = state->frameList.Tail();
    switch (period) {
    case GR_PERIOD_AVERAGE: {
        // Unsigned differences stay right even if a total wraps. Adding half the divisor rounds:
        // 10 draws over 4 frames give (10 + 2) / 4 = 3. The divisor is zero until a first frame
        // has ended.
        uint32_t frames = tail->counter[GR_COUNTER_FRAMES] - head->counter[GR_COUNTER_FRAMES];
        ASSERT(frames);
        return (tail->counter[counter] - head->counter[counter] + frames / 2) / frames;
    }
    case GR_PERIOD_CURRENT:
        return state->counter[counter] - tail->counter[counter];
    case GR_PERIOD_LAST_FRAME: {
        // Before the first end of frame the baseline stands alone and has no predecessor, so the
        // answer is 0.
        const GrPerfSnapshot* before = state->frameList.Prev(tail);
        return before ? tail->counter[counter] - before->counter[counter] : 0;
    }
    case GR_PERIOD_TOTAL:
        return tail->counter[counter] - head->counter[counter];
    default:
        return tail->counter[counter];
    }
}

void GrPerfEndFrame() {
    IGrPerfEndFrameAt(TimeGetMs());
}

void IGrPerfEndFrameAt(uint32_t now) {
    GrPerfState* state = GrPerfGetState();
    uint32_t* counter = state->counter;
    // Counted before the copy, so the new snapshot includes the frame it closes.
    ++counter[GR_COUNTER_FRAMES];
    ASSERT_MSG(counter[GR_COUNTER_FRAMES] ==
                   state->frameList.Tail()->counter[GR_COUNTER_FRAMES] + 1,
               "counter[GR_COUNTER_FRAMES] == m_frameList.Tail()->counter[GR_COUNTER_FRAMES] + 1");
    GrPerfSnapshot* snap = GrPerfNewSnapshot(state);
    MemCopy(snap->counter, counter, sizeof(snap->counter));
    snap->timeMs = now;
    state->frameList.LinkTail(snap);
    // The head ends as the newest snapshot at least a second before now; the tail stays.
    for (;;) {
        GrPerfSnapshot* head = state->frameList.Head();
        GrPerfSnapshot* next = state->frameList.Next(head);
        // With snapshots at 0, 500 and 1100 and now at 1600, 0 is retired because 500 is 1100 ms
        // old; 500 then stays as head because 1100 is only 500 ms old. Unsigned subtraction
        // carries this across a wrap of the clock.
        if (!next || now - next->timeMs < 1000)
            break;
        state->frameList.Unlink(head);
        state->spareList.LinkTail(head);
    }
}

void IGrPerfGetListCounts(uint32_t* frames, uint32_t* spares) {
    GrPerfState* state = GrPerfGetState();
    *frames = *spares = 0;
    // The baseline counts too, so a fresh state reports 1 frame and 0 spares.
    for (GrPerfSnapshot* s = state->frameList.Head(); s; s = state->frameList.Next(s))
        ++*frames;
    for (GrPerfSnapshot* s = state->spareList.Head(); s; s = state->spareList.Next(s))
        ++*spares;
}

void IGrFormatMissingBlitter(char* buffer, uint32_t chars, const char* label, uint32_t destFormat,
                             uint32_t sourceFormat, uint32_t flags) {
    // The source is printed before the destination, the reverse of the parameter order.
    StrPrintf(buffer, chars, "%s: No direct blitter for conversion from %S to %S%s%s%s", label,
              ImgFmtGetName(sourceFormat), ImgFmtGetName(destFormat),
              (flags & 1) ? " (blending)" : "", (flags & 4) ? " (preserve rgb)" : "",
              (flags & 2) ? " (preserve alpha)" : "");
}

void IGrReportMissingBlitter(const char* file, int line, const char* label, uint32_t destFormat,
                             uint32_t sourceFormat, uint32_t flags) {
    (void)file;
    (void)line;
    char text[256];
    IGrFormatMissingBlitter(text, sizeof(text), label, destFormat, sourceFormat, flags);
    // Passed as an argument, not as the format, so a percent sign in the label is printed as it
    // is.
    DebugTrace("%s", text);
}

// bench-libs: Ui
// The inventory's drag-over evaluation per mouse move: an item dragged across a 40-slot
// bag grid (eight rows of five cells) by pointer moves handed to the frame system; each
// move hit-tests the grid, asks the slot under the pointer for its accept value (the
// item client's queries and the accept rules), refreshes the hover look of the slots it
// enters and leaves, and gives the dragging slot its cursor. Measured as this thread's
// CPU per move against the budget of 20 us (0.18 % of the 11.1 ms frame at 90 Hz).
#include "BenchUtil.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameMouseDrag.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Text/Text.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Ui/Game/Inventory/InvBag.h"
#include "Kv/Ui/Game/Inventory/InvSlot.h"

#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t BENCH_INV_SLOTS = 40, BENCH_INV_DRAGGED = 100;
constexpr double BENCH_INV_BUDGET_US = 20;

uint64_t s_benchInvSink;
uint64_t s_benchInvAccepted, s_benchInvRefused;

int BenchInvHostProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FrameDefProc(hdr, param, result);
}

// The recorders stand in for the cursor and sound systems (no device here).
const InvCalls s_benchInvCalls = {
    [](uint32_t fileId) { s_benchInvSink += fileId; },
    [](FrameId, uint32_t fileId, Coord2u) {
        s_benchInvSink += fileId;
        ++(fileId == INV_CURSOR_ACCEPTED ? s_benchInvAccepted : s_benchInvRefused);
    },
    [](FrameId, uint32_t fileId) { s_benchInvSink += fileId; },
};

void BenchInvMove(Coord2f at, uint32_t buttons) {
    EventMouseMsg e{int32_t(EVENT_MOUSE_NO_BUTTON), 0, at.x / 1024, at.y / 768, buttons, 0};
    EventInfo info{0, EVENT_MOUSE_MOVE, sizeof(e), nullptr, nullptr};
    FrameOnMouseMove(&info, &e);
}

} // namespace

int main() {
    TextStartup();
    PropRegisterCreateProc(PROP_SLOT_ITEM_CLI, ItemCliContextCreate);
    PropRegisterDestroyProc(PROP_SLOT_ITEM_CLI, ItemCliContextDestroy);
    PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
    PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    TimeUseContextClock();
    TimeSetRealTime(0, 0x01DA0000, 5000);
    FrameInitialize();
    FrameComputeScale(1024, 768);
    InvTestSetCalls(&s_benchInvCalls);
    // Items of several kinds, all told in full detail; the dragged one is a weapon.
    for (uint32_t i = 1; i <= BENCH_INV_SLOTS; ++i)
        ItemCliTestAdd(i, uint8_t(i % 3 == 0 ? 2 : i % 3 == 1 ? 11 : 29), 1 + i % 4);
    ItemCliTestAdd(BENCH_INV_DRAGGED, 2, 1);

    const FrameId host = FrameCreate(0, 0, 1, BenchInvHostProc, nullptr, nullptr);
    FrameSetRect(host, {0, 0}, {1024, 768});
    std::vector<FrameId> slots;
    for (uint32_t i = 0; i < BENCH_INV_SLOTS; ++i) {
        const FrameId slot = FrameCreate(host, 0, int32_t(i) + 2, InvSlotProc, nullptr, nullptr);
        // Every fourth cell empty, as bags are.
        const uint32_t item = i % 4 == 3 ? 0 : i + 1;
        FrameSendMessage(slot, INV_SLOT_MSG_SET_ITEM,
                         reinterpret_cast<const void*>(uintptr_t(item)), nullptr);
        FrameSendMessage(slot, INV_SLOT_MSG_SET_FLAGS,
                         reinterpret_cast<const void*>(uintptr_t(INV_BAG_SLOT_FLAGS)), nullptr);
        const InvBagGrid grid = InvBagComputeGrid(0, 0, BENCH_INV_SLOTS, 0);
        const Coord2f origin = InvBagSlotOrigin(grid, i);
        FrameSetRect(slot, {100 + origin.x, 100 + origin.y}, {INV_SLOT_WIDTH, INV_SLOT_HEIGHT});
        slots.push_back(slot);
    }
    FrameLayoutRun();
    // The dragging source: the first cell, its item being moved.
    const uint32_t dragged = BENCH_INV_DRAGGED;
    FrameDragBegin(slots[0], 0, 0, INV_DRAG_ITEM, &dragged, sizeof(dragged));
    if (!FrameMouseDragIsActive()) {
        std::fprintf(stderr, "InvDragOverBench: no drag\n");
        return 1;
    }
    // A path through every cell and the gaps between them, two points per cell.
    std::vector<Coord2f> path;
    for (FrameId slot : slots) {
        const Rect2f r = FrameFromId(slot)->rect.m_frame;
        path.push_back({(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2});
        path.push_back({r.x1 + 1, r.y0 + 1});
    }
    const uint32_t rounds = bench::Size<uint32_t>(200, 1);
    uint32_t hovered = 0;
    const double seconds = bench::BestOf(
        bench::ThreadSeconds,
        [&] {
            for (uint32_t r = 0; r < rounds; ++r)
                for (const Coord2f& at : path)
                    BenchInvMove(at, 1);
        },
        0.5);
    for (FrameId slot : slots) {
        InvSlotTestState state = {};
        if (InvSlotTestGet(slot, &state) && state.hover)
            ++hovered;
    }
    const double moves = double(rounds) * double(path.size());
    const double perMove = seconds / moves * 1e6;
    std::printf("%-40s %12s %12s %8s\n", "case", "ours (us)", "budget (us)", "ratio");
    std::printf("%-40s %12.3f %12.3f %8.2f\n", "drag over a 40-slot bag, per move", perMove,
                BENCH_INV_BUDGET_US, BENCH_INV_BUDGET_US / perMove);
    std::printf("share of the 11.1 ms frame: %.4f %%  (moves per run %.0f; cursors accepted %llu, "
                "refused %llu; hovered at the end %u)\n",
                perMove / 11111.0 * 100, moves, (unsigned long long)(s_benchInvAccepted),
                (unsigned long long)(s_benchInvRefused), hovered);
    FrameDragCancel();
    FrameDestroy(host);
    InvTestSetCalls(nullptr);
    FrameShutdown();
    TimeUseSystemClock();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    std::fflush(stdout);
    // Nothing measured unless the slots answered both ways.
    if (seconds <= 0 || !s_benchInvAccepted || !s_benchInvRefused)
        return 1;
    return 0;
}

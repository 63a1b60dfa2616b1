// The store's start page to an item's details on one real Direct3D 9 device (Wine's,
// under Xvfb) at 1280 x 1024, timed by the wall clock: the banner's click (promotion
// flags 4 | 32, item 73) until the catalogue page shows the item's details laid out and
// drawn, then the largest skill-unlock pack shown in the same details panel with its
// skill list built and drawn. The peer is one plain UI turn on the same page. Beside each
// wall time, the CPU time of this thread: under a loaded Wine the wall time is mostly the
// software rasteriser, which runs on threads of its own. Prints one line: "runs banner-ms
// pack-ms turn-ms skills banner-cpu-ms pack-cpu-ms turn-cpu-ms", or "no device".
#include "UiPregameBenchSetup.h"
#include "pack/PackGen.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "BenchDevice.h"
#include "BenchUtil.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Text/Text.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Store/StoreCatalog.h"
#include "Kv/Ui/Store/StoreDetails.h"
#include "Kv/Ui/Store/StoreShopCart.h"
#include "Kv/Ui/Store/StoreSkillList.h"
#include "Kv/Ui/Store/StoreStart.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr uint32_t STORE_BENCH_CX = 1280;
constexpr uint32_t STORE_BENCH_CY = 1024;
// Every total is divided by this at the end, so it has to stay above zero.
const int STORE_BENCH_RUNS = bench::Size(20, 2);

// This thread's user and kernel time, in milliseconds.
double StoreBenchThreadMs() {
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user))
        return 0;
    // Joins the two 32-bit halves. The high half is widened before the shift; at 32 bits a shift
    // by 32 would be undefined.
    auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    // FILETIME counts units of 100 ns, 10000 to the millisecond: 150000 kernel and 50000 user
    // ticks make 20.0 ms.
    return double(ticks(kernel) + ticks(user)) / 10000.0;
}

// Called at the end of each turn, so the cost of dispatching window messages is part of the timed
// figures.
void StoreBenchDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// Empty callbacks, matched to the struct's members by position; the order has to follow its
// declaration.
const StoreFrameProcs s_storeBenchProcs = {
    [](uint32_t) {},
    []() {},
    []() {},
    [](const StoreNewAccountRecord*) {},
    [](const StoreLinkRecord*) {},
    [](const StorePurchaseRecord*) {},
    []() {},
    [](FrameId, int32_t, uint32_t, uint32_t) {},
    [](FrameId, int32_t, uint32_t) {},
    [](FrameId, const char16_t*) {},
    [](uint32_t, uint32_t) {},
    []() {},
    []() {},
    []() {},
    [](uint32_t) {},
    []() {},
    []() {},
};
// An account that may buy the promoted item.
const StoreShopProcs s_storeBenchShopProcs = {
    [](uint32_t) { return uint64_t{0x3F}; },
    [](uint32_t) { return uint64_t{0}; },
    [](uint32_t) { return 0u; },
    []() { return int32_t{0}; },
    []() { return LANGUAGE_ENGLISH; },
    [](uint32_t id, const void* data, void* result) { FrameBroadcast(id, data, result); },
};

} // namespace

int main() {
    ErrTestSetUnattended(true);
    HGrDevice device = Dx9TestCreateSuiteDevice(STORE_BENCH_CX, STORE_BENCH_CY, false);
    if (!device) {
        std::printf("no device\n");
        return 1;
    }
    const char16_t* archivePath = u"StoreStartWineBench.dat";
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(archivePath, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ArchiveSetDefault(archive);
    for (const packgen::File& file : packgen::Make()) {
        if (HFile out = FileOpenArchiveId(archive, file.fileId, 0, FILE_OPEN_WRITE, &error)) {
            FileWrite(out, file.bytes.data(), uint32_t(file.bytes.size()));
            HandleClose(out);
        }
    }
    TextStartup();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    TimeUseContextClock();
    TimeSetRealTime(0, 0x01DA0000, 5000);
    ParamReset();
    static const PrefTestSeams s_benchPrefSeams = {
        nullptr, nullptr, nullptr, [](void*) { return false; }, [](void*) { return true; }};
    PrefTestSetSeams(&s_benchPrefSeams);
    PrefInitialize();
    DnFileCliSet(&s_uiBenchIdleFileCli);
    DownloadEnable(true);
    GrDeviceSetCurrent(device);
    FrameInitialize();
    FrameRenderReset();
    EventWindowSize size{STORE_BENCH_CX, STORE_BENCH_CY};
    EventInfo viewport{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
    FrameOnViewport(&viewport, &size);
    FrameId game = FrameCreate(0, 0, 0, nullptr, nullptr, nullptr);
    FrameSetRect(game, {0, 0}, FrameGetScreenSize());

    EventDrawResult drawResult{};
    // One UI turn with a fixed 11 ms step, whatever the wall clock says. Update comes before
    // render, so a change made by a message before the turn is laid out and drawn within it.
    auto turn = [&] {
        uint32_t ms = 11;
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &drawResult};
        FrameOnRender(&draw, &ms);
        StoreBenchDrain();
    };
    using Clock = std::chrono::steady_clock;
    // Wall milliseconds since t0; it reads the clock at the call, so it has to be called right
    // after the work it measures.
    auto ms = [](Clock::time_point t0) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };

    // Both tables are in place before the skill list below and the first store are created.
    StoreShopSetProcs(&s_storeBenchShopProcs);
    StoreFrameSetProcs(&s_storeBenchProcs);
    // The pack with the most skills.
    uint32_t pack = 27, skills = 0;
    {
        // A temporary list frame, used only to learn the skill counts and destroyed before any
        // timing.
        FrameId list = FrameCreate(game, 0, 9, StoreSkillListProc, nullptr, nullptr);
        for (uint32_t item : {27u, 28u, 29u, 49u, 50u, 51u, 52u, 53u}) {
            // Cleared for each item, so an item for which nothing is written counts as 0 and not
            // as the one before it.
            uint32_t counts[2] = {};
            const StoreSkillListBuildMsg build = {item, counts};
            FrameSendMessage(list, STORE_SKILL_LIST_MSG_BUILD, &build, nullptr);
            // Strictly greater, so on a tie the earlier item stays: 12 + 3 followed by 10 + 5
            // keeps the first. If no item reports a skill, pack stays 27 and skills 0.
            if (counts[0] + counts[1] > skills) {
                skills = counts[0] + counts[1];
                pack = item;
            }
        }
        FrameDestroy(list);
    }

    double bannerMs = 0, packMs = 0, turnMs = 0;
    double bannerCpu = 0, packCpu = 0, turnCpu = 0;
    // Once a run fails a check this stays false for the rest, and the exit code becomes 1.
    bool shown = true;
    for (int run = 0; run < STORE_BENCH_RUNS; ++run) {
        const StoreCreateParam param = {0, 4 | 32, 0};
        // A new store for each run, so the click is measured every time from the start page and
        // not from an already built catalogue.
        FrameId store = FrameCreate(game, 64, 4, StoreFrameProc, &param, nullptr);
        uint32_t ok = 0;
        FrameAppEventMsg login{0, NET_EVENT_STORE_RESULT, sizeof(ok), &ok};
        FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &login, nullptr);
        auto catalogue = std::make_unique<KcStoreCatalogRecord>();
        *catalogue = {};
        catalogue->a = 1;
        FrameAppEventMsg catalogueMsg{0, NET_EVENT_STORE_CATALOG, sizeof(*catalogue),
                                      catalogue.get()};
        FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &catalogueMsg, nullptr);
        // 330 ms of UI time for the start page to settle, so that building it is not charged to
        // the click.
        for (int i = 0; i < 30; ++i)
            turn();
        FrameId banner =
            FrameGetChild(FrameGetChild(store, STORE_CHILD_START_PAGE), STORE_START_CHILD_BANNER);
        const uint32_t kind = 1;

        Clock::time_point t0 = Clock::now();
        double cpu0 = StoreBenchThreadMs();
        // The press is reported to the banner's parent directly, without mouse input, so hit
        // testing is not in the figure.
        FrameNotifyParent(banner, STORE_BANNER_NOTIFY_PRESS, &kind, nullptr);
        // The notification alone draws nothing; this turn brings the layout and the drawing into
        // the measurement.
        turn();
        bannerMs += ms(t0);
        bannerCpu += StoreBenchThreadMs() - cpu0;
        // Looked up after the timer has been read. If the catalogue page did not open, details is
        // 0 and no panel is asked for.
        FrameId page = FrameGetChild(store, STORE_CHILD_STORE);
        FrameId details =
            page ? CtlViewGetPageFrame(FrameGetChild(page, STORE_CATALOG_CHILD_DETAILS_1)) : 0;
        shown = shown && StoreDetailsGetItem(details) == 73;

        t0 = Clock::now();
        cpu0 = StoreBenchThreadMs();
        // The broadcast replaces the promoted item while its details are up. The new item is then
        // read from the second details view, where the banner's item was in the first.
        FrameBroadcast(STORE_MSG_SHOW_ITEM, &pack, nullptr);
        FrameId panel = CtlViewGetPageFrame(FrameGetChild(page, STORE_CATALOG_CHILD_DETAILS_2));
        // Opens the skill list by a click message to its toggle, inside the timed span, so that
        // building the list counts towards the pack's figure.
        FrameSendMessage(FrameGetChild(panel, STORE_DETAILS_CHILD_SKILLS_TOGGLE), CTL_BTN_MSG_CLICK,
                         nullptr, nullptr);
        turn();
        packMs += ms(t0);
        packCpu += StoreBenchThreadMs() - cpu0;
        // Both have to hold: the panel carries the chosen pack, and its skill list is really
        // visible.
        shown = shown && StoreDetailsGetItem(panel) == pack &&
                FrameIsShown(FrameGetChild(panel, STORE_DETAILS_CHILD_SKILLS));

        // The baseline: one more turn on the same page with nothing changed. Comparing it with the
        // two figures above shows what the changes themselves cost.
        t0 = Clock::now();
        cpu0 = StoreBenchThreadMs();
        turn();
        turnMs += ms(t0);
        turnCpu += StoreBenchThreadMs() - cpu0;
        // Destroying the store and the turn after it fall outside the timers, and clear the way
        // for the next run's store under the same parent and child id.
        FrameDestroy(store);
        turn();
    }
    const bool measured = BenchDeviceAlive(device, "store_start_bench") && shown && bannerMs > 0;
    std::fprintf(stderr, "pack %u: %u skills; details shown: %s\n", pack, skills,
                 shown ? "yes" : "no");
    // Times are means per run, so 300 ms over 20 runs prints as 15.000; the skill count is printed
    // as it is.
    std::printf("%d %.3f %.3f %.3f %u %.3f %.3f %.3f\n", STORE_BENCH_RUNS, bannerMs / STORE_BENCH_RUNS,
                packMs / STORE_BENCH_RUNS, turnMs / STORE_BENCH_RUNS, skills,
                bannerCpu / STORE_BENCH_RUNS, packCpu / STORE_BENCH_RUNS, turnCpu / STORE_BENCH_RUNS);

    StoreFrameSetProcs(nullptr);
    StoreShopSetProcs(nullptr);
    // Frames go while the device, the property context and the archive still exist; those are
    // released after them.
    FrameShutdown();
    FrameIdReleasePending();
    DownloadEnable(false);
    DnFileCliSet(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    TimeUseSystemClock();
    // Closed before the delete, which Windows normally refuses for an open file.
    HandleClose(archive);
    FileDelete(archivePath, &error);
    Dx9TestCloseSuiteDevice(device);
    return measured ? 0 : 1;
}

// The options window's UI cost per frame at 1280 x 1024: the frame that opens it (all
// pages built), an idle frame, and the frame after each tab change (layout and content
// update on a device whose back end accepts every packet, so only our CPU counts).
// The peer is the frame budget: 90 Hz (11.1 ms) and the UI's own goal of 2 ms; the ratio
// is the headroom (how many such frames fit in the budget).
// bench-libs: Ui
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameContent.h"
#include "Kv/Ui/Options/DlgOptions.h"

#include "BenchUtil.h"
#include "UiBenchSetup.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr double OPTIONS_BENCH_FRAME_90HZ = 1.0 / 90.0;
constexpr double OPTIONS_BENCH_GOAL = 0.002;

void OptionsBenchFrame() {
    FrameLayoutRun();
    FrameContentOnUpdate(1.0f / 90);
}

double OptionsBenchSeconds(void (*step)()) {
    auto t0 = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

FrameId s_optionsBenchRoot;
FrameId s_optionsBenchWindow;
uint32_t s_optionsBenchPage;

void OptionsBenchOpen() {
    if (s_optionsBenchWindow)
        FrameDestroy(s_optionsBenchWindow);
    s_optionsBenchWindow = DlgOptionsCreate(s_optionsBenchRoot, 0x20, 1);
    FrameSetRect(s_optionsBenchWindow, {240, 112}, {800, 800});
    OptionsBenchFrame();
}

void OptionsBenchSwitch() {
    FrameId pages = FrameGetChild(s_optionsBenchWindow, DLG_OPTIONS_CHILD_PAGES);
    FrameSendMessage(pages, CTL_PAGE_MSG_SELECT,
                     reinterpret_cast<const void*>(uintptr_t(s_optionsBenchPage)), nullptr);
    OptionsBenchFrame();
}

void OptionsBenchRow(bench::Table& table, const char* name, double seconds) {
    char label[80];
    std::snprintf(label, sizeof(label), "%s (%.3f ms)", name, seconds * 1e3);
    table.Row(label, 1.0 / seconds, 1.0 / OPTIONS_BENCH_FRAME_90HZ);
}

} // namespace

int main() {
    UiBenchSession session;
    UiBenchStart(session, UiBenchAcceptAllDevice(session), 1280, 1024);
    s_optionsBenchRoot = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    FrameSetRect(s_optionsBenchRoot, {0, 0}, {1280, 1024});

    double open = 1e30, idle = 1e30, pages[DLG_OPTIONS_PAGES];
    for (double& page : pages)
        page = 1e30;
    for (int run = 0; run < 20; ++run) {
        const double opened = OptionsBenchSeconds(OptionsBenchOpen);
        open = opened < open ? opened : open;
        for (int frame = 0; frame < 10; ++frame) {
            const double s = OptionsBenchSeconds(OptionsBenchFrame);
            idle = s < idle ? s : idle;
        }
        // From the first page round to it again: every step changes the page.
        for (uint32_t step = 1; step <= DLG_OPTIONS_PAGES; ++step) {
            s_optionsBenchPage = step % DLG_OPTIONS_PAGES;
            const double s = OptionsBenchSeconds(OptionsBenchSwitch);
            pages[s_optionsBenchPage] = s < pages[s_optionsBenchPage] ? s : pages[s_optionsBenchPage];
        }
    }

    bench::Table table("Options window at 1280 x 1024: UI CPU per frame (best of 20), against the 90-Hz frame",
                       "frames/s", "11.1 ms");
    OptionsBenchRow(table, "opening frame", open);
    OptionsBenchRow(table, "idle frame", idle);
    const char* names[DLG_OPTIONS_PAGES] = {"tab: general", "tab: graphics (absent)", "tab: sound",
                                            "tab: keys", "tab: customise (absent)"};
    for (uint32_t page = 0; page < DLG_OPTIONS_PAGES; ++page)
        OptionsBenchRow(table, names[page], pages[page]);
    std::printf("goal %.1f ms a frame: opening frame %s, idle frame %s\n", OPTIONS_BENCH_GOAL * 1e3,
                open <= OPTIONS_BENCH_GOAL ? "within" : "over",
                idle <= OPTIONS_BENCH_GOAL ? "within" : "over");

    FrameDestroy(s_optionsBenchRoot);
    UiBenchStop(session);
    return 0;
}

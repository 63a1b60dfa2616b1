// The options window drawn on the Direct3D 9 device under Wine (llvmpipe under Xvfb) at
// 1280 x 1024, over the placeholder data archive: the whole frame (update, layout,
// content, drawing and the present) against the 11.1-ms frame at 90 Hz, and beside it
// our UI's CPU time in that frame (this thread's CPU time; the rasteriser works on its
// own threads) against the UI's goal of 2 ms. Cases: the empty screen (what the device
// costs without the window), the frame that opens the window (every page built), an idle
// frame, and the frame after each change of tab.
#include "BenchDevice.h"
#include "BenchUtil.h"
#include "UiBenchSetup.h"

#include "uifixture/UiFixtureGen.h"

#include "Base/Os/Win32/OsFile.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Kv/Ui/Options/DlgOptions.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t OPTIONS_FRAME_CX = 1280;
constexpr uint32_t OPTIONS_FRAME_CY = 1024;
constexpr double OPTIONS_FRAME_90HZ_MS = 1000.0 / 90.0;
constexpr double OPTIONS_FRAME_GOAL_MS = 2.0;
constexpr uint32_t OPTIONS_FRAME_TURN_MS = 11;
const int OPTIONS_FRAME_RUNS = bench::Size(40, 1);
constexpr int OPTIONS_FRAME_IDLE = 10; // idle frames a run, and empty-screen frames

// Milliseconds of wall time and of this thread's CPU time.
struct OptionsFrameSample {
    double wallMs;
    double cpuMs;
};

double OptionsFrameThreadCpuMs() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0;
    auto ms = [](const FILETIME& t) {
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

EventDrawResult s_optionsFrameDraw;

// One turn of the game loop's UI: update, render (with the present), the window's messages.
void OptionsFrameTurn() {
    uint32_t ms = OPTIONS_FRAME_TURN_MS;
    EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
    FrameOnUpdate(&tick, &ms);
    EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &s_optionsFrameDraw};
    FrameOnRender(&draw, &ms);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

template <class Fn>
OptionsFrameSample OptionsFrameMeasure(Fn&& step) {
    const double cpu0 = OptionsFrameThreadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    step();
    OptionsFrameTurn();
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return {wall, OptionsFrameThreadCpuMs() - cpu0};
}

// The median frame, and the CPU time averaged over every frame: the thread's clock ticks
// coarsely under Wine, so single frames read 0 or a whole tick.
struct OptionsFrameFigure {
    double wallMs;
    double cpuMs;
};
OptionsFrameFigure OptionsFrameSummary(std::vector<OptionsFrameSample> samples) {
    OptionsFrameFigure figure = {0, 0};
    if (samples.empty())
        return figure;
    for (const OptionsFrameSample& s : samples)
        figure.cpuMs += s.cpuMs;
    figure.cpuMs /= double(samples.size());
    std::sort(samples.begin(), samples.end(),
              [](const OptionsFrameSample& a, const OptionsFrameSample& b) { return a.wallMs < b.wallMs; });
    figure.wallMs = samples[samples.size() / 2].wallMs;
    return figure;
}

} // namespace

int main() {
    // A failed assertion must end the run with a report, not wait on a dialog.
    ErrTestSetUnattended(true);
    // The placeholder archive in the temp folder, named by this process (one Wine prefix
    // serves every program of a run).
    char16_t temp[MAX_PATH];
    const DWORD tempChars = OsGetTempPath(MAX_PATH, temp);
    const std::string name = "KvOptionsFrame-" + std::to_string(GetCurrentProcessId()) + ".dat";
    const std::u16string path = std::u16string(temp, tempChars) + std::u16string(name.begin(), name.end());
    uint32_t error = 0;
    if (!uifix::WriteDefaultArchive(path.c_str(), &error)) {
        std::printf("options_frame_bench: cannot write the placeholder archive (%u)\n", error);
        OsDeleteFile(path.c_str());
        return 1;
    }
    HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ, &error, nullptr);
    if (!archive) {
        std::printf("options_frame_bench: cannot open the placeholder archive (%u)\n", error);
        OsDeleteFile(path.c_str());
        return 1;
    }
    // The art is read from the default archive, set before the thread's context exists.
    ArchiveSetDefault(archive);
    HGrDevice device = Dx9TestCreateSuiteDevice(OPTIONS_FRAME_CX, OPTIONS_FRAME_CY, false);
    if (!device) {
        std::printf("options_frame_bench: no Direct3D 9 device on this display\n");
        HandleClose(archive);
        OsDeleteFile(path.c_str());
        return 1;
    }
    UiBenchSession session;
    session.closeDevice = Dx9TestCloseSuiteDevice;
    UiBenchStart(session, device, OPTIONS_FRAME_CX, OPTIONS_FRAME_CY);
    FrameRenderReset();
    EventWindowSize size{OPTIONS_FRAME_CX, OPTIONS_FRAME_CY};
    EventInfo viewport{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
    FrameOnViewport(&viewport, &size);
    const Coord2f screen = FrameGetScreenSize();
    FrameId root = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    FrameSetRect(root, {0, 0}, screen);
    // The art loads in the background: a window opened and closed first, and a few turns.
    FrameId window = DlgOptionsCreate(root, 0, 1);
    for (int turn = 0; turn < 30; ++turn)
        OptionsFrameTurn();
    FrameDestroy(window);
    OptionsFrameTurn();

    const Coord2f windowSize = {screen.x * 0.625f, screen.y * 0.78f};
    const Coord2f at = {(screen.x - windowSize.x) / 2, (screen.y - windowSize.y) / 2};
    std::vector<OptionsFrameSample> empty, opening, idle, pages[DLG_OPTIONS_PAGES];
    for (int run = 0; run < OPTIONS_FRAME_RUNS; ++run) {
        for (int frame = 0; frame < OPTIONS_FRAME_IDLE; ++frame)
            empty.push_back(OptionsFrameMeasure([] {}));
        window = 0;
        opening.push_back(OptionsFrameMeasure([&] {
            window = DlgOptionsCreate(root, 0, 1);
            FrameSetRect(window, at, windowSize);
        }));
        for (int frame = 0; frame < OPTIONS_FRAME_IDLE; ++frame)
            idle.push_back(OptionsFrameMeasure([] {}));
        // From the first page round to it again: every step changes the page.
        const FrameId tabs = FrameGetChild(window, DLG_OPTIONS_CHILD_PAGES);
        for (uint32_t step = 1; step <= DLG_OPTIONS_PAGES; ++step) {
            const uint32_t page = step % DLG_OPTIONS_PAGES;
            pages[page].push_back(OptionsFrameMeasure([&] {
                FrameSendMessage(tabs, CTL_PAGE_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(page)),
                                 nullptr);
            }));
        }
        FrameDestroy(window);
        OptionsFrameTurn();
    }

    struct Row {
        const char* name;
        OptionsFrameFigure figure;
    };
    std::vector<Row> rows = {{"empty screen, no window", OptionsFrameSummary(empty)},
                             {"opening frame", OptionsFrameSummary(opening)},
                             {"idle frame", OptionsFrameSummary(idle)}};
    const char* names[DLG_OPTIONS_PAGES] = {"tab: general", "tab: graphics", "tab: sound",
                                            "tab: keys", "tab: customise"};
    for (uint32_t page = 0; page < DLG_OPTIONS_PAGES; ++page)
        rows.push_back({names[page], OptionsFrameSummary(pages[page])});

    bench::Table frames("Options window on the D3D9 device (Wine, llvmpipe) at 1280 x 1024: the whole "
                        "frame (median), against the 90-Hz frame",
                        "frames/s", "11.1 ms");
    for (const Row& row : rows) {
        char label[96];
        std::snprintf(label, sizeof(label), "%s (%.2f ms)", row.name, row.figure.wallMs);
        frames.Row(label, 1000.0 / row.figure.wallMs, 1000.0 / OPTIONS_FRAME_90HZ_MS);
    }
    bench::Table cpu("The same frames: our UI's CPU time in the frame (this thread, mean), against "
                     "the UI's 2-ms goal",
                     "frames/s", "2 ms");
    for (const Row& row : rows) {
        char label[96];
        std::snprintf(label, sizeof(label), "%s (%.2f ms)", row.name, row.figure.cpuMs);
        cpu.Row(label, row.figure.cpuMs > 0 ? 1000.0 / row.figure.cpuMs : 0, 1000.0 / OPTIONS_FRAME_GOAL_MS);
    }

    bool measured = BenchDeviceAlive(device, "options_frame_bench");
    for (const Row& row : rows)
        measured = measured && row.figure.wallMs > 0;
    FrameDestroy(root);
    UiBenchStop(session);
    HandleClose(archive);
    OsDeleteFile(path.c_str());
    return measured ? 0 : 1;
}

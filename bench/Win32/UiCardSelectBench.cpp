// The card carousel under Wine: eight cards (character creation's strip: 0.4 x 0.4 cards,
// eight visible) standing and hovered in a 1280 x 1024 window, one UI turn (frame update,
// render and present) at a time. Two figures: the milliseconds of a whole turn on
// Direct3D 9 (Wine's, on llvmpipe under Xvfb) against the 11.1-ms budget of 90 turns a
// second, and the milliseconds of the same turn with a back end that accepts every packet
// without drawing: the UI's own CPU time (frame system, carousel, graphics core), goal
// 2 ms. Median and 95th percentile of 300 turns after 60 to settle.
#include "UiBenchSetup.h"
#include "BenchDevice.h"
#include "BenchUtil.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrShape.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/UiCardSelect.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t CARD_BENCH_WIDTH = 1280;
constexpr uint32_t CARD_BENCH_HEIGHT = 1024;
constexpr uint32_t CARD_BENCH_CARDS = 8;
const uint32_t CARD_BENCH_SETTLE = bench::Size(60u, 2u);
const uint32_t CARD_BENCH_TURNS = bench::Size(300u, 5u);
constexpr double CARD_BENCH_BUDGET_MS = 1000.0 / 90;
constexpr double CARD_BENCH_GOAL_MS = 2.0;

struct CardBenchFigures {
    double medianMs;
    double p95Ms;
    double cpuMs; // this thread's CPU a turn, the mean (its clock ticks coarsely under Wine)
};

uint64_t s_cardBenchDraws;

uint32_t CardBenchAcceptAll(void*, uint32_t, uint32_t, uint32_t, void*) {
    return DDI_RESULT_OK;
}

// Pushed on top of the carousel: counts the draws it gets.
int CardBenchCountProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_DRAW)
        ++s_cardBenchDraws;
    return FrameDefProc(hdr, param, result);
}

void CardBenchDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// The frame system on the current device, with the carousel filling the screen or (for
// the baseline) with nothing in it.
CardBenchFigures CardBenchRun(bool carousel) {
    FrameInitialize();
    FrameRenderReset();
    EventWindowSize size{CARD_BENCH_WIDTH, CARD_BENCH_HEIGHT};
    EventInfo viewport{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
    FrameOnViewport(&viewport, &size);
    const UiCardSelectParams params = {0.4f, 0.4f, 0, 1.0f, 1.0f, 8};
    FrameId cards = FrameCreate(0, carousel ? 0 : FRAME_STYLE_HIDDEN, 0, UiCardSelectFrameProc, &params,
                                nullptr);
    FrameSetRect(cards, {0, 0}, FrameGetScreenSize());
    FrameAddClass(cards, CardBenchCountProc, uint32_t(0));
    HGrMaterial pictures[CARD_BENCH_CARDS] = {};
    for (uint32_t i = 0; carousel && i < CARD_BENCH_CARDS; ++i) {
        pictures[i] = GrMaterialCreateColor(0xFF000000u | (0x203040u * (i + 1)));
        UiCardSelectAdd add = {i % 3 ? 1u : 0u, pictures[i], 0, 0, 1, 1};
        FrameSendMessage(cards, UI_CARD_SELECT_MSG_ADD, &add, nullptr);
    }
    if (carousel)
        FrameSendMessage(cards, UI_CARD_SELECT_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(4)), nullptr);
    // The pointer rests over the middle of the strip: one card hovered, no edge scrolling.
    EventMouseMsg move{int32_t(EVENT_MOUSE_NO_BUTTON), 0, 0.5f, 0.5f, 0, 0};
    EventInfo moveInfo{0, EVENT_MOUSE_MOVE, sizeof(move), nullptr, nullptr};
    FrameOnMouseMove(&moveInfo, &move);

    EventDrawResult drawResult{};
    std::vector<double> turns;
    double cpu = 0;
    for (uint32_t i = 0; i < CARD_BENCH_SETTLE + CARD_BENCH_TURNS; ++i) {
        if (i == CARD_BENCH_SETTLE)
            cpu = bench::ThreadSeconds();
        auto t0 = std::chrono::steady_clock::now();
        uint32_t ms = 11;
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &drawResult};
        FrameOnRender(&draw, &ms);
        CardBenchDrain();
        double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (i >= CARD_BENCH_SETTLE)
            turns.push_back(elapsed);
    }
    cpu = (bench::ThreadSeconds() - cpu) * 1e3 / CARD_BENCH_TURNS;
    FrameDestroy(cards);
    for (HGrMaterial material : pictures)
        HandleCloseIfValid(material);
    FrameShutdown();
    FrameIdReleasePending();
    CardBenchDrain();
    std::sort(turns.begin(), turns.end());
    return {turns[turns.size() / 2], turns[turns.size() * 95 / 100], cpu};
}

} // namespace

int main() {
    ErrTestSetUnattended(true);
    // An empty archive (the default is set before the context exists): the frame and ring art stand in as placeholder textures.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::u16string path = reinterpret_cast<const char16_t*>(temp);
    path += u"kv_card_bench.dat";
    DeleteFileW(reinterpret_cast<const wchar_t*>(path.c_str()));
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive) {
        std::printf("no archive at the temporary folder (error %u)\n", error);
        return 1;
    }
    ArchiveSetDefault(archive);
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    TimeUseContextClock();
    TimeSetRealTime(0, 0x01DA0000, 5000);
    UiBenchSetPrefSeams();
    PrefTestReset();
    ParamReset();
    PrefInitialize();
    UiCardSelectTestSetSoundProc([](uint32_t) {});

    CardBenchFigures device = {0, 0, 0}, empty = {0, 0, 0};
    HGrDevice dx9 = Dx9TestCreateSuiteDevice(CARD_BENCH_WIDTH, CARD_BENCH_HEIGHT, false);
    bool measured = dx9 != nullptr;
    if (dx9) {
        GrDeviceSetCurrent(dx9);
        empty = CardBenchRun(false);
        device = CardBenchRun(true);
        measured = BenchDeviceAlive(dx9, "ui_card_select_bench") && device.medianMs > 0;
        Dx9TestCloseSuiteDevice(dx9);
    } else {
        std::printf("no Direct3D 9 device on this display\n");
    }

    // The same turns with nothing drawn: what the UI itself costs.
    IGrDdiSetSendHook(CardBenchAcceptAll, nullptr);
    HGrDevice null = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    GrDeviceSetMode(null, GR_MODE_WINDOWED);
    GrDeviceSetMetric(null, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, CARD_BENCH_WIDTH);
    GrDeviceSetMetric(null, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, CARD_BENCH_HEIGHT);
    GrDeviceSetCurrent(null);
    s_cardBenchDraws = 0;
    CardBenchFigures ui = CardBenchRun(true);
    const uint64_t draws = s_cardBenchDraws;
    HandleClose(null);
    IGrDdiSetSendHook(nullptr, nullptr);

    std::printf("card carousel, %u cards, %u x %u          median ms  p95 ms  limit ms  thread CPU ms\n",
                CARD_BENCH_CARDS, CARD_BENCH_WIDTH, CARD_BENCH_HEIGHT);
    std::printf("  whole turn, Direct3D 9 (Wine, llvmpipe)  %9.3f  %6.3f  %8.1f  %13.3f\n", device.medianMs,
                device.p95Ms, CARD_BENCH_BUDGET_MS, device.cpuMs);
    std::printf("  the same turn, empty screen (baseline)   %9.3f  %6.3f  %8s  %13.3f\n", empty.medianMs,
                empty.p95Ms, "", empty.cpuMs);
    std::printf("  our UI CPU (back end accepts, no draw)   %9.3f  %6.3f  %8.1f  %13.3f\n", ui.medianMs, ui.p95Ms,
                CARD_BENCH_GOAL_MS, ui.cpuMs);
    std::printf("  (wall time, and this thread's CPU a turn: the rasteriser draws on threads of its own)\n");
    std::printf("  (the carousel drew %llu times in the %u turns of the last run)\n",
                static_cast<unsigned long long>(draws), CARD_BENCH_SETTLE + CARD_BENCH_TURNS);
    PrefTestReset();
    PrefTestSetSeams(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    // The archive stays the default until the process ends.
    return measured ? 0 : 1;
}

// The pregame scene on a real Direct3D 9 device (Wine's, under Xvfb) at 1280 x 1024 with
// four characters listed and one shown: whole UI turns (update and render, the device's
// present included) timed by the wall clock, with this thread's CPU time beside them.
// Prints one line: "frames wall-ms-per-frame cpu-ms-per-frame", or "no device".
#include "UiPregameBenchSetup.h"
#include "pack/PackGen.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "BenchDevice.h"
#include "BenchUtil.h"
#include "Engine/Text/Text.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Kv/Mission/Cli/MsCliSummary.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Char/UiChSelect.h"
#include "Kv/Ui/Char/UiChSelector.h"
#include "Kv/Ui/Char/UiChModel.h"
#include "Kv/Ui/UiPregame.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t PREGAME_WINE_CX = 1280;
constexpr uint32_t PREGAME_WINE_CY = 1024;
// The second number is the short-mode count, enough to show that the path runs but too few for a
// steady average.
const int PREGAME_WINE_FRAMES = bench::Size(200, 5);

// Returns this thread's kernel plus user time in seconds. A FILETIME counts 100-ns units in two
// 32-bit halves, so the high half is shifted up before scaling: high 0 and low 10,000,000 gives
// 1.0 s, high 1 and low 0 about 429.5 s. Only differences between two calls are used.
double PregameWineThreadCpu() {
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

// Empties this thread's message queue without blocking, since PeekMessageW returns zero once
// nothing is waiting. No other loop here pumps the device window's messages, so each turn has to.
void PregameWineDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

} // namespace

int main() {
    ErrTestSetUnattended(true);
    // Made before the archive and the contexts, so the exit without a device has none of them to
    // undo.
    HGrDevice device = Dx9TestCreateSuiteDevice(PREGAME_WINE_CX, PREGAME_WINE_CY, false);
    if (!device) {
        std::printf("no device\n");
        return 1;
    }
    const char16_t* archivePath = u"UiPregameWineBench.dat";
    uint32_t error = 0;
    // Opened for both reading and writing because the loop below fills the archive that the scene
    // then reads as the default one.
    HArchive archive =
        ArchiveOpen(archivePath, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ArchiveSetDefault(archive);
    // The offline content pack, as the road's archive holds it.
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
    // The character list reads its sort mode and slot order from the preferences: their
    // defaults, never loaded from or saved to the disk here.
    static const PrefTestSeams s_benchPrefSeams = {
        nullptr, nullptr, nullptr, [](void*) { return false; }, [](void*) { return true; }};
    PrefTestSetSeams(&s_benchPrefSeams);
    PrefInitialize();
    DnFileCliSet(&s_uiBenchIdleFileCli);
    DownloadEnable(true);
    GrDeviceSetCurrent(device);
    FrameInitialize();
    FrameRenderReset();
    EventWindowSize size{PREGAME_WINE_CX, PREGAME_WINE_CY};
    EventInfo viewport{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
    // The size is handed over directly, as no event loop delivers it, and before
    // FrameGetScreenSize is used to size the root frame.
    FrameOnViewport(&viewport, &size);
    FrameId game = FrameCreate(0, 0, 0, nullptr, nullptr, nullptr);
    FrameSetRect(game, {0, 0}, FrameGetScreenSize());
    FrameId pregame = FrameCreate(game, FRAME_STYLE_FILL_PARENT, 5, UiPregameFrameProc, nullptr,
                                  nullptr);
    if (!UiBenchLoadComposites()) {
        std::fprintf(stderr, "the composite data did not load\n");
        return 1;
    }
    for (const char16_t* name : {u"Aldra", u"Borin", u"Cessa", u"Dorn"})
        UiBenchAddCharacter(pregame, name);
    // Raised in the select screen's name, so the pregame handles it as a pick made there. The
    // characters are added first so that the chosen name is in the list.
    FrameNotifyParent(FrameGetChild(pregame, UI_PREGAME_CHILD_CHAR_SELECT),
                      UI_CH_SELECT_NOTIFY_SELECTED, u"Borin", nullptr);

    EventDrawResult drawResult{};
    // One turn is update, render, then the message drain, all inside the timing. The step is
    // always 11 ms whatever the turn really took, so 200 turns advance the scene by 2.2 s on any
    // machine, and nothing sleeps between turns.
    auto turn = [&] {
        uint32_t ms = 11;
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &drawResult};
        FrameOnRender(&draw, &ms);
        PregameWineDrain();
    };
    // Untimed turns, so that first-use work does not weigh on the average.
    for (int i = 0; i < 20; ++i)
        turn();
    const double cpu0 = PregameWineThreadCpu();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < PREGAME_WINE_FRAMES; ++i)
        turn();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = PregameWineThreadCpu() - cpu0;
    const bool measured = BenchDeviceAlive(device, "ui_pregame_bench") && wall > 0;
    // Totals become milliseconds a frame: 0.5 s over 200 frames prints 2.500. The line is printed
    // even when the check above fails; only the exit code tells the difference.
    std::printf("%d %.3f %.3f\n", PREGAME_WINE_FRAMES, wall * 1000 / PREGAME_WINE_FRAMES,
                cpu * 1000 / PREGAME_WINE_FRAMES);

    // A login's result: the account's eight characters, the select screen made again by
    // the pregame as after a login, its cards shown on the next turn (portraits drawn).
    for (const char16_t* name : {u"Aldra", u"Borin", u"Cessa", u"Dorn", u"Elke", u"Fenn",
                                 u"Gale", u"Hask"}) {
        uint32_t words[MISSION_SUMMARY_WORDS] = {};
        words[MISSION_SUMMARY_FIELD0] = 1;
        TArray<uint8_t> blob;
        MissionCliSummaryEncode(words, &blob);
        NetCharacterSummary* record = KcApiAccountFindOrAddSummary(name);
        record->summaryBytes = blob.Count();
        std::memcpy(record->summary, blob.Ptr(), blob.Count());
    }
    const auto s0 = std::chrono::steady_clock::now();
    // The timed span takes in the message and one full turn, because the cards appear only on that
    // turn. It is a single sample, sent to stderr to keep stdout to its one result line.
    FrameSendMessage(pregame, UI_PREGAME_MSG_LOGIN_DONE, nullptr, nullptr);
    turn();
    const double selectMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s0).count();
    UiChSelectState selectState = {};
    UiChSelectGetState(FrameGetChild(pregame, UI_PREGAME_CHILD_CHAR_SELECT), &selectState);
    std::fprintf(stderr, "login result to the select screen with %u cards shown: %.1f ms\n",
                 selectState.charCount, selectMs);

    // Frames go first, while the device, archive and property context they may use still exist.
    // The context is unset before it is destroyed, and the archive is closed before its file is
    // deleted.
    FrameShutdown();
    FrameIdReleasePending();
    DownloadEnable(false);
    DnFileCliSet(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    TimeUseSystemClock();
    HandleClose(archive);
    FileDelete(archivePath, &error);
    Dx9TestCloseSuiteDevice(device);
    return measured ? 0 : 1;
}

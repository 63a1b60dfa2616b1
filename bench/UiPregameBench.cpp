// The pregame scene's CPU cost per frame at 1280 x 1024 with four characters listed and
// one shown: the per-turn update (springs, models, post-processing) and the scene's
// draw (camera, queues, frustums, the post-processing chain) on a device whose back end
// accepts every packet, so only our CPU counts. The peer is the frame budget: 90 Hz
// (11.1 ms) against the goal of 2 ms; the ratio is the headroom.
// bench-libs: Ui cps_data_gen
#include "UiBenchSetup.h"
#include "UiPregameBenchSetup.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameContent.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Text/Text.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Kv/Mission/Cli/MsCliSummary.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Char/UiChSelect.h"
#include "Kv/Ui/Char/UiChSelector.h"
#include "Kv/Ui/Char/UiChModel.h"
#include "Kv/Ui/UiPregame.h"

#include "BenchUtil.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr double PREGAME_BENCH_FRAME_90HZ = 1.0 / 90.0;
constexpr double PREGAME_BENCH_GOAL = 0.002;
constexpr float PREGAME_BENCH_DT = 1.0f / 90;

uint32_t PregameBenchAcceptAll(void*, uint32_t, uint32_t, uint32_t, void*) {
    return DDI_RESULT_OK;
}

FrameId s_pregameBenchFrame;

void PregameBenchFrame() {
    const FrameRenderMsg render = {PREGAME_BENCH_DT};
    FrameMsgSendToClasses(FrameFromId(s_pregameBenchFrame), FRAME_MSG_RENDER, &render, nullptr);
    const FrameDrawMsg draw = {{0, 0, 1, 1}, PREGAME_BENCH_DT};
    FrameMsgSendToClasses(FrameFromId(s_pregameBenchFrame), FRAME_MSG_DRAW, &draw, nullptr);
    FrameLayoutRun();
    FrameContentOnUpdate(PREGAME_BENCH_DT);
}

} // namespace

int main() {
    TextStartup();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    TimeUseContextClock();
    TimeSetRealTime(0, 0x01DA0000, 5000);
    ImgStartup();
    IGrDdiSetSendHook(PregameBenchAcceptAll, nullptr);
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceSetCurrent(device);
    UiBenchSetPrefSeams();
    ParamReset();
    // The character list reads its sort mode and slot order from the preferences: their
    // defaults, never loaded from or saved to the disk here.
    static const PrefTestSeams s_benchPrefSeams = {
        nullptr, nullptr, nullptr, [](void*) { return false; }, [](void*) { return true; }};
    PrefTestSetSeams(&s_benchPrefSeams);
    PrefInitialize();
    PrefInitialize();
    DnFileCliSet(&s_uiBenchIdleFileCli);
    DownloadEnable(true);
    FrameInitialize();
    FrameComputeScale(1280, 1024);
    const FrameId root = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    FrameSetRect(root, {0, 0}, {1280, 1024});
    s_pregameBenchFrame = FrameCreate(root, FRAME_STYLE_FILL_PARENT, 5, UiPregameFrameProc,
                                      nullptr, nullptr);
    if (!UiBenchLoadComposites()) {
        std::fprintf(stderr, "the composite data did not load\n");
        return 1;
    }
    for (const char16_t* name : {u"Aldra", u"Borin", u"Cessa", u"Dorn"})
        UiBenchAddCharacter(s_pregameBenchFrame, name);
    FrameNotifyParent(FrameGetChild(s_pregameBenchFrame, UI_PREGAME_CHILD_CHAR_SELECT),
                      UI_CH_SELECT_NOTIFY_SELECTED, u"Borin", nullptr);

    double best = 1e30, total = 0;
    constexpr int frames = 2000;
    for (int frame = 0; frame < frames; ++frame) {
        auto t0 = std::chrono::steady_clock::now();
        PregameBenchFrame();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = s < best ? s : best;
        total += s;
    }
    const double mean = total / frames;

    bench::Table table("Pregame scene at 1280 x 1024, four characters: CPU per frame, against "
                       "the 90-Hz frame",
                       "frames/s", "11.1 ms");
    char label[80];
    std::snprintf(label, sizeof(label), "best frame (%.3f ms)", best * 1e3);
    table.Row(label, 1.0 / best, 1.0 / PREGAME_BENCH_FRAME_90HZ);
    std::snprintf(label, sizeof(label), "mean of %d frames (%.3f ms)", frames, mean * 1e3);
    table.Row(label, 1.0 / mean, 1.0 / PREGAME_BENCH_FRAME_90HZ);
    std::printf("goal %.1f ms a frame: %s\n", PREGAME_BENCH_GOAL * 1e3,
                mean <= PREGAME_BENCH_GOAL ? "within" : "over");

    FrameDestroy(root);
    FrameShutdown();
    DownloadEnable(false);
    DnFileCliSet(nullptr);
    PrefTestReset();
    PrefTestSetSeams(nullptr);
    HandleClose(device);
    IGrDdiSetSendHook(nullptr, nullptr);
    TimeUseSystemClock();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}

// The card selector's portraits on a real Direct3D 9 device (Wine's under Xvfb): the
// device's own caps give render targets, eight cards get their portraits in one turn, and
// the turn's time is printed (one render target each, the figure and the backdrop).
#include "../../UiChModelFake.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Text/Text.h"
#include "Kv/Mission/Cli/MsCliSummary.h"
#include "Kv/Ui/Char/UiChSelector.h"
#include "Kv/Ui/UiCardSelect.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr Coord2u SELECTOR_DEVICE_DIMS = {320, 240};

// A null window handle takes the messages of every window of this thread, and PeekMessageW returns
// at once when the queue is empty, so the loop ends without waiting.
void SelectorDeviceDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// Sums kernel and user time of the calling thread only, so waits and work on other threads do not
// count. FILETIME counts units of 100 ns: 25000 units divided by 10000.0 are 2.5 ms.
double ThreadCpuMs() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

class UiChSelectorDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_device = Dx9TestCreateSuiteDevice(SELECTOR_DEVICE_DIMS.x, SELECTOR_DEVICE_DIMS.y, false);
    }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_device);
        SelectorDeviceDrain();
    }
    // Without a device this stops before anything is opened or set, which is why TearDown tests
    // the same condition.
    void SetUp() override {
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
        TextStartup();
        // Kept so that TearDown can put the caller's context back before it destroys this one.
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        UiCardSelectTestSetSoundProc([](uint32_t) {});
        GrDeviceSetCurrent(s_device);
        FrameInitialize();
        FrameRenderReset();
        // The frame system gets its size through a hand-made event, before the root below is
        // stretched to FrameGetScreenSize().
        EventWindowSize size{SELECTOR_DEVICE_DIMS.x, SELECTOR_DEVICE_DIMS.y};
        EventInfo info{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
        FrameOnViewport(&info, &size);
        m_root = FrameCreate(0, 0, 0, nullptr, nullptr, nullptr);
        FrameSetRect(m_root, {0, 0}, FrameGetScreenSize());
    }
    // GoogleTest runs this after a skipped SetUp too. The frames go first, while the models their
    // cards were given still hold the test's references.
    void TearDown() override {
        if (!s_device)
            return;
        FrameShutdown();
        FrameIdReleasePending();
        for (CCharModel* model : m_models)
            model->Release();
        SelectorDeviceDrain();
        UiCardSelectTestSetSoundProc(nullptr);
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        TimeUseSystemClock();
        HandleClose(m_archive);
    }
    // One frame of the program by hand: update, render, then the window messages. The 16 ms are
    // only reported to the handlers; nothing waits for them.
    void Turn() {
        uint32_t ms = 16;
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &m_drawResult};
        FrameOnRender(&draw, &ms);
        SelectorDeviceDrain();
    }

    static HGrDevice s_device;
    // As the first member it is constructed before SetUp and destroyed last, so it outlives
    // TearDown's release of the models.
    UiChFakeScope m_fake;
    CIoTestFolder m_folder{"uichselectordev"};
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    HArchive m_archive = nullptr;
    EventDrawResult m_drawResult{};
    FrameId m_root = 0;
    // Holds one reference for each model, taken with AddRef in the test and given back in
    // TearDown.
    std::vector<CCharModel*> m_models;
};

HGrDevice UiChSelectorDeviceTest::s_device;

TEST_F(UiChSelectorDeviceTest, EightPortraitsInOneTurn) {
    FrameId selector = FrameCreate(m_root, FRAME_STYLE_FILL_PARENT, 21, UiChSelectorFrameProc,
                                   nullptr, u"Selector");
    UiChSelectorState state;
    ASSERT_TRUE(UiChSelectorGetState(selector, &state));
    ASSERT_EQ(state.available, 1u) << "the device has render targets";
    ASSERT_EQ(state.targets, 8u);
    uint32_t words[MISSION_SUMMARY_WORDS] = {};
    TArray<uint8_t> blob;
    MissionCliSummaryEncode(words, &blob);
    for (uint32_t i = 0; i < 8; ++i) {
        NetCharacterSummary info = {};
        // The names run from "A" (i = 0) to "H" (i = 7); the zeroed struct supplies the
        // terminator.
        info.name[0] = char16_t(u'A' + i);
        info.summaryBytes = blob.Count();
        std::memcpy(info.summary, blob.Ptr(), blob.Count());
        CCharModel* model = CCharModel::Create();
        model->AddRef();
        model->SetAppearance(0);
        model->Update(0, nullptr);
        m_models.push_back(model);
        // Both info and add live for this pass of the loop only, so these pointers are good just
        // for the duration of the send.
        const UiChSelectorAdd add = {&info, model};
        FrameSendMessage(selector, UI_CH_SELECTOR_MSG_ADD, &add, nullptr);
    }
    // This turn is not timed. Portraits it finishes land in "before" and are subtracted: 2 before
    // and 8 after would count as 6.
    Turn();
    uint32_t before = 0;
    ASSERT_TRUE(UiChSelectorGetState(selector, &state));
    before = state.portraits;
    // The CPU clock is read before the wall clock here and after it below, so its span encloses
    // the wall span.
    const double cpu0 = ThreadCpuMs();
    const auto wall0 = std::chrono::steady_clock::now();
    Turn();
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    const double cpuMs = ThreadCpuMs() - cpu0;
    ASSERT_TRUE(UiChSelectorGetState(selector, &state));
    const uint32_t drawn = state.portraits - before;
    EXPECT_GT(drawn, 0u) << "cards in view get portraits";
    std::printf("portraits: %u in one turn, %.2f ms wall, %.2f ms of this thread's CPU\n", drawn,
                wallMs, cpuMs);
    // Only the wall time has a limit, about 31 turns of 16 ms; the CPU time is just printed.
    EXPECT_LT(wallMs, 500.0) << "far beyond a frame";
}

} // namespace

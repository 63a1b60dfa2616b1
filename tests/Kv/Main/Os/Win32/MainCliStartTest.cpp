// The interactive context's start on the event loop's test clock: the headless poll
// and its log lines, the windowed phase's answer, the game's start and the close
// order, with the download phase scripted and the other modules' stand-ins.
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/WindowTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/MemHash.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/Url.h"
#include "Engine/Event/EvtTestUtil.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Text/Text.h"
#include "Kv/Alert/Os/Win32/Alert.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Const/ConstTxtEmb.h"
#include "Kv/Download/Download.h"
#include "Kv/Download/Os/Win32/DnPhase.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Main/Main.h"
#include "Kv/Main/MainCli.h"
#include "Kv/Main/MainInst.h"
#include "Kv/Main/Os/Win32/MainTestInstall.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcConn.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/UiApi.h"
#include "cpsdata/CpsDataGen.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

struct MainStartScript {
    std::vector<uint32_t> states; // one per poll; the last repeats
    std::vector<uint32_t> keys;   // the progress change key at each poll
    uint32_t polls = 0;
    uint32_t headlessStarts = 0;
    bool headlessImage = false;
    uint32_t splashCalls = 0;
    bool splashResult = false;
    std::vector<bool> splashArgs;
    uint32_t closeDialogs = 0;
    std::u16string pregameEmail;
    std::u16string pregamePassword;
    bool keepUnusedAtRoot = false;
    bool deviceAtRoot = false;
};
MainStartScript& MainStartS() {
    static MainStartScript script;
    return script;
}

uint32_t MainStartAt(const std::vector<uint32_t>& list, uint32_t index) {
    return list.empty() ? 0 : list[index < list.size() ? index : list.size() - 1];
}

const MainCliPhaseProcs s_mainStartProcs = {
    [](bool image, bool) {
        ++MainStartS().headlessStarts;
        MainStartS().headlessImage = image;
    },
    [](uint32_t, uint32_t) {},
    [] { return MainStartAt(MainStartS().states, MainStartS().polls++); },
    [](bool install, bool image, bool update, bool restart, bool fqdn) {
        ++MainStartS().splashCalls;
        MainStartS().splashArgs = {install, image, update, restart, fqdn};
        return MainStartS().splashResult;
    },
    [] { ++MainStartS().closeDialogs; },
    [](uint32_t* key, uint32_t* percent, uint32_t* remaining) {
        *key = MainStartAt(MainStartS().keys, MainStartS().polls - 1);
        *percent = *key * 10;
        // Key 5 stands for the tracker before the manifest's file list is read.
        *remaining = *key == 5 ? DN_TRACK_FILES_UNKNOWN : 7;
    },
};

// The UI's pregame step: what it was handed, then the end.
void MainStartPregame(const MainLoginRecord* record) {
    MainStartS().pregameEmail = record->email;
    MainStartS().pregamePassword = record->password;
    MainStartS().keepUnusedAtRoot = ModelGetKeepUnused() == 1;
    MainStartS().deviceAtRoot = GrDeviceExists();
    EventQuit();
}

class MainCliStartTest : public evt_test::EventTest {
protected:
    static void SetUpTestSuite() {
        // The text context lives in each context's per-thread slot, as start-up has it.
        // The territory is read from the installation's registry folder.
        static bool s_registered = false;
        if (!s_registered) {
            TextStartup();
            if (!g_grDdiSmallPow2)
                GrStartup();
            ImgStartup();
        }
        s_registered = true;
        MainTestInstallOnce();
    }
    void SetUp() override {
        EventTest::SetUp();
        MainStartS() = MainStartScript();
        ParamReset();
        KcConnTestReset();
        PrefTestReset();
        PrefTestSeams seams = {};
        seams.loadLocal = [](void*) { return false; };
        seams.saveLocal = [](void*) { return true; };
        PrefTestSetSeams(&seams);
        PrefInitialize();
        SndTestReset();
        ModelSwitchesReset();
        ModelSetKeepUnused(0);
        UiStandInReset();
        UiSetPregameProc(MainStartPregame);
        MainCliTestSetPhase(&s_mainStartProcs);
        // Nothing answers there: the client API starts and stops without a server.
        KcApiSetAuthServer(u"127.0.0.1:9");
        // The client API looks for its libraries in the default archive.
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
        // The game's start loads the composite data file.
        const std::vector<uint8_t> composites = cpsgen::Write(cpsgen::Default());
        HFile file = FileOpenArchiveId(m_archive, COMPOSITE_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, composites.data(), uint32_t(composites.size()));
        HandleClose(file);
        CompositeDataClear();
    }
    void TearDown() override {
        EventTest::TearDown();
        SndTestSetDevice(SND_DEVICE_SILENT, nullptr);
        // Closing the default archive clears it.
        if (m_archive)
            HandleClose(m_archive);
        MainCliTestSetPhase(nullptr);
        UiSetPregameProc(nullptr);
        PrefTestSetSeams(nullptr);
        PrefTestReset();
        KcConnTestReset();
        ParamReset();
    }
    void Start() {
        MainLoginRecord record = {};
        std::u16string email = u"player@offline.example";
        std::u16string password = u"secret";
        email.copy(record.email, email.size());
        password.copy(record.password, password.size());
        ASSERT_TRUE(EventContextCreate(MainCliOnStart, sizeof(record), &record, nullptr));
    }
    // Turns of 20 ms until the context has ended (false when it has not in 500).
    bool Pump() {
        for (int turn = 0; turn < 500 && EventTestGetContextCount(); ++turn) {
            Run(1);
            evt_test::F().ms += 20;
            evt_test::F().us += 1000000;
        }
        return EventTestGetContextCount() == 0;
    }
    // The lines of the captured log that hold the text (or the other).
    std::vector<std::string> Lines(const std::string& text, const std::string& other = "\n") {
        std::vector<std::string> out;
        std::string all = m_log.Take();
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find('\n', at);
            std::string line = all.substr(at, end - at);
            if (line.find(text) != std::string::npos || line.find(other) != std::string::npos)
                out.push_back(line);
            at = end == std::string::npos ? all.size() : end + 1;
        }
        return out;
    }

    CLogCapture m_log;
    CGrDdiRecorder m_recorder; // the UI's device
    CIoTestFolder m_folder{"start"};
    HArchive m_archive = nullptr;
};

struct MainStartPollCase {
    const char* name;
    std::vector<uint32_t> states;
    std::vector<uint32_t> keys;
    std::vector<std::string> lines;
};

class MainCliPollTest : public MainCliStartTest,
                        public ::testing::WithParamInterface<MainStartPollCase> {};

TEST_P(MainCliPollTest, TheHeadlessPollLogsOnlyChangesAndEndsTheRunWhenThePhaseDoes) {
    const MainStartPollCase& c = GetParam();
    MainStartS().states = c.states;
    MainStartS().keys = c.keys;
    ParamSetFlag(PARAM_FLAG_NOPATCHUI, true);
    ParamSetFlag(PARAM_FLAG_IMAGE, true);
    m_log.Take();
    Start();
    Run(1);
    // The first poll runs inside the create handler.
    EXPECT_EQ(MainStartS().headlessStarts, 1u);
    EXPECT_TRUE(MainStartS().headlessImage);
    EXPECT_EQ(MainStartS().polls, 1u);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(Lines("Download", "Executable"), c.lines);
    // No re-arm after the end, and no game.
    EXPECT_EQ(MainStartS().polls, c.states.size());
    EXPECT_EQ(UiStandInGet().initializes, 0u);
    EXPECT_EQ(MainStartS().splashCalls, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Phase, MainCliPollTest,
    ::testing::Values(
        // Connecting only re-arms; a failure ends the run.
        MainStartPollCase{
            "Failed",
            {DN_HEADLESS_WAIT_PROGRAM_ID, DN_HEADLESS_WAIT_PROGRAM_ID, DN_HEADLESS_FAILED},
            {},
            {"Debug: Download progress: connecting", "Error: Download failed, shutting down."}},
        // A stalled download (the same key) writes no further line.
        MainStartPollCase{"Patched",
                          {DN_HEADLESS_MANIFEST, DN_HEADLESS_MANIFEST, DN_HEADLESS_MANIFEST,
                           DN_HEADLESS_PROGRAM, DN_HEADLESS_PATCHED},
                          {1, 1, 2, 3},
                          {"Debug: Download progress: connecting",
                           "Debug: Download manifest progress: 7 files remaining (10%)",
                           "Debug: Download manifest progress: 7 files remaining (20%)",
                           "Debug: Download executable progress: 30%",
                           "Error: Executable patched, shutting down."}},
        // Before the file list is read the count is unknown, not 4294967295.
        MainStartPollCase{"CountUnknown",
                          {DN_HEADLESS_MANIFEST, DN_HEADLESS_MANIFEST, DN_HEADLESS_PATCHED},
                          {5, 1},
                          {"Debug: Download progress: connecting",
                           "Debug: Download manifest progress: unknown files remaining (50%)",
                           "Debug: Download manifest progress: 7 files remaining (10%)",
                           "Error: Executable patched, shutting down."}}),
    [](const ::testing::TestParamInfo<MainStartPollCase>& info) { return info.param.name; });

TEST_F(MainCliStartTest, ADoneDownloadStartsTheGameOnceAndTheCloseUndoesItInOrder) {
    // The mute device, counting its starts and stops.
    static uint32_t s_mainStartMuteCalls[2];
    s_mainStartMuteCalls[0] = s_mainStartMuteCalls[1] = 0;
    static SndDevice mute = *MuteDevGetDevice();
    mute.Init = [] {
        ++s_mainStartMuteCalls[0];
        return MuteDevGetDevice()->Init();
    };
    mute.Shutdown = [] {
        ++s_mainStartMuteCalls[1];
        MuteDevGetDevice()->Shutdown();
    };
    SndTestSetDevice(SND_DEVICE_SILENT, &mute);
    MainStartS().states = {DN_HEADLESS_WAIT_PROGRAM_ID, DN_HEADLESS_DONE};
    ParamSetFlag(PARAM_FLAG_NOPATCHUI, true);
    ParamSetFlag(PARAM_FLAG_LODFULL, true);
    ParamSetFlag(PARAM_FLAG_MUTE, true);
    Start();
    ASSERT_TRUE(Pump());
    EXPECT_EQ(MainStartS().polls, 2u);
    EXPECT_EQ(UiStandInGet().initializes, 1u);
    EXPECT_EQ(UiStandInGet().roots, 1u);
    EXPECT_EQ(MainStartS().pregameEmail, u"player@offline.example");
    EXPECT_EQ(MainStartS().pregamePassword, u"secret");
    EXPECT_TRUE(MainStartS().keepUnusedAtRoot);
    EXPECT_TRUE(MainStartS().deviceAtRoot);
    EXPECT_FALSE(GrDeviceExists());
    EXPECT_EQ(MainStartS().closeDialogs, 1u);
    EXPECT_EQ(ModelSwitchesGet().forceFullDetail, 1);
    EXPECT_EQ(ModelSwitchesGet().disableImpostors, 1);
    EXPECT_EQ(s_mainStartMuteCalls[0], 1u);
    EXPECT_EQ(s_mainStartMuteCalls[1], 1u);
    EXPECT_TRUE(SndIsOff());
    uint32_t composites = 0;
    CompositeDataGetItems(&composites);
    EXPECT_EQ(composites, cpsgen::Default().records.size());
}

TEST_F(MainCliStartTest, TheCloseHandlerShutsTheModulesDownInOrder) {
    MainStartS().states = {DN_HEADLESS_DONE};
    ParamSetFlag(PARAM_FLAG_NOPATCHUI, true);
    // The mute device starts: the close handler's is the only shut-down of sound.
    ParamSetFlag(PARAM_FLAG_MUTE, true);
    Start();
    ASSERT_TRUE(Pump());
    std::vector<std::string> lines = Lines(": ");
    std::vector<std::string> order;
    for (const std::string& line : lines)
        for (const char* text : {"Ui: shut down", "Agent: cleared (flush 1)", "Composite: shut down",
                                 "Model: shut down", "Sound: shut down"})
            if (line.find(text) != std::string::npos)
                order.push_back(text);
    EXPECT_EQ(order, (std::vector<std::string>{"Ui: shut down", "Agent: cleared (flush 1)",
                                               "Composite: shut down", "Model: shut down",
                                               "Sound: shut down"}));
    EXPECT_EQ(UiGetInitBlock(), nullptr);
    CompositeStats stats;
    CompositeGetStats(&stats);
    EXPECT_EQ(stats.textures + stats.hues, 0u);
    EXPECT_EQ(CompositeGetControlledPlayer(), nullptr);
    EXPECT_TRUE(SndIsOff());
}

// What the UI's alert showed: its message and link, once each.
std::vector<std::string> s_mainStartAlerts;

void MainStartAlertShown(AlertDialog* dialog) {
    s_mainStartAlerts.push_back(dialog->GetControl(1)->GetText());
    s_mainStartAlerts.push_back(dialog->GetControl(3)->GetText());
    TestPostKey(dialog->GetHandle(), VK_RETURN, 0x1C);
}

TEST_F(MainCliStartTest, AUiWithoutADeviceShowsItsAlertAndEndsTheRun) {
    MainStartS().states = {DN_HEADLESS_DONE};
    ParamSetFlag(PARAM_FLAG_NOPATCHUI, true);
    m_recorder.SetAnswer(DDI_CREATE_DEVICE, DDI_RESULT_NO_DEVICE);
    s_mainStartAlerts.clear();
    AlertTestSetShowProc(MainStartAlertShown);
    Start();
    bool ended = Pump();
    AlertTestSetShowProc(nullptr);
    ASSERT_TRUE(ended);
    char help[260];
    UrlGet(1, sizeof(help), help);
    EXPECT_EQ(s_mainStartAlerts,
              (std::vector<std::string>{ConstTxtEmbGetText(TEXTEMB_ALERT_NO_3D), help}));
    EXPECT_EQ(UiStandInGet().initializes, 1u);
    EXPECT_EQ(UiStandInGet().roots, 0u);
    EXPECT_EQ(UiGetInitBlock(), nullptr);
    EXPECT_FALSE(GrDeviceExists());
}

// The product's own installation (what Kv.exe's start-up runs before the context): once
// the game has started, every required call-table entry is found installed; one left null
// is named.
class MainCliCallsTest : public MainCliStartTest {
protected:
    void SetUp() override {
        MainCliStartTest::SetUp();
        // The character client's context installs the views' calls into its slot's
        // procedures; start-up's table registration gives it the slot.
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        MainInstallCalls();
        MainStartS().states = {DN_HEADLESS_DONE};
        ParamSetFlag(PARAM_FLAG_NOPATCHUI, true);
    }
    void TearDown() override {
        MainInstallCalls();
        MainCliStartTest::TearDown();
    }
};

TEST_F(MainCliCallsTest, TheGamesStartFindsEveryCallTableOfStartUpInstalled) {
    Start();
    ASSERT_TRUE(Pump());
    EXPECT_EQ(Lines("Start-up: "),
              (std::vector<std::string>{"Debug: Start-up: all 48 call table entries installed"}));
}

TEST_F(MainCliCallsTest, AnEntryLeftNullIsNamedInTheLog) {
    // The item client's table without its hand-over and effect.
    static ItemCliUpperCalls s_mainStartBroken;
    s_mainStartBroken = *ItemCliGetUpperCalls();
    s_mainStartBroken.viewHandTo = nullptr;
    s_mainStartBroken.agentEffect = nullptr;
    ItemCliInstallUpperCalls(&s_mainStartBroken);
    Start();
    ASSERT_TRUE(Pump());
    EXPECT_EQ(Lines("Start-up: "),
              (std::vector<std::string>{
                  "Error: Start-up: call table entry ItemCliUpperCalls.viewHandTo left null",
                  "Error: Start-up: call table entry ItemCliUpperCalls.agentEffect left null"}));
}

class MainCliSplashTest : public MainCliStartTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MainCliSplashTest, TheWindowedPhaseDecidesBetweenTheGameAndTheEnd) {
    bool result = GetParam();
    MainStartS().splashResult = result;
    ParamSetFlag(PARAM_FLAG_REPAIR, true);
    ParamSetFlag(PARAM_FLAG_FQDN, true);
    Start();
    ASSERT_TRUE(Pump());
    EXPECT_EQ(MainStartS().splashCalls, 1u);
    // Not the installed copy: the phase installs.
    EXPECT_EQ(MainStartS().splashArgs, (std::vector<bool>{true, false, true, false, true}));
    EXPECT_EQ(MainStartS().headlessStarts, 0u);
    EXPECT_EQ(UiStandInGet().initializes, result ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Phase, MainCliSplashTest, ::testing::Bool());

TEST(MainCliSeed, TheSeedMixesBothHalvesOfTheFileTime) {
    uint32_t z = 0, w = 0;
    MainCliSeedFromTime(0x0123456789ABCDEFull, &z, &w);
    // a = ((hi << 22) | (lo >> 10)) ^ ~lo, b = ~hi ^ lo
    EXPECT_EQ(z, MemHashU32(0x2FB658E3u));
    EXPECT_EQ(w, MemHashU32(0x77777777u));
}

} // namespace

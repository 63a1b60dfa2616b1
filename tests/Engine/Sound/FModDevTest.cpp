// The mixer device over the mixer kit. Most tests put the kit in test mode (drivers
// given here, every call logged, positions moved only by updates) and read its call
// log; the last ones run it for real on Wine's wave out into the null ALSA device.
#if defined(_WIN32)

#include "Engine/Sound/FModDev.h"
#include "Engine/Sound/SndUtility.h"
#include "SndTestFixture.h"
#include "Stub/Fmod/MixKit.h"
#include "support/LogCapture.h"
#include "support/WinTestFiles.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The kit's test entry points.
struct FModKitTest {
    // Each field takes its type from the kit's own declaration, so a changed signature there
    // changes the pointer here. decltype only reads the type and creates no reference to the
    // function. The fields stay null until SetUp resolves them.
    decltype(&MkTestSetup) Setup = nullptr;
    decltype(&MkTestFail) Fail = nullptr;
    decltype(&MkTestSetStep) SetStep = nullptr;
    decltype(&MkTestGetCalls) GetCalls = nullptr;
    decltype(&MkTestClearCalls) ClearCalls = nullptr;
    decltype(&MkTestGetSoundCount) SoundCount = nullptr;
    decltype(&MkTestGetSystemCount) SystemCount = nullptr;
};

// T is deduced from the field, so the cast target can't drift from the kit's declaration. A
// missing export leaves the field null, and SetUp checks for that once, after all the lookups.
template <class T> void FModResolve(HMODULE module, T& proc, const char* name) {
    proc = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The byte rate must agree with the other fields: 22050 frames of 2 bytes give 44100 bytes a
// second here, and 44100 frames of 4 bytes give 176400 for the stereo one. The time and position
// checks below are worked out from these rates.
const SndWaveFormat s_fmodMono = {1, 1, 22050, 44100, 2, 16, 0};
const SndWaveFormat s_fmodStereo = {1, 2, 44100, 176400, 4, 16, 0};

// The second driver repeats the primary's capabilities, rates and layout, so the driver walk
// accepts it as the device. The capability bits are 0, so no reverb level is found unless a test
// supplies other drivers.
const MkTestDriver s_fmodDrivers[] = {
    {"Primary Sound Driver", 0, 100, 48000, MK_SPEAKERS_STEREO},
    {"Card", 0, 100, 48000, MK_SPEAKERS_STEREO},
};

// Each test starts with the kit in test mode and the device shut down. The device is one object
// shared by all tests, so its settings are put back on both sides of a test.
class FModDevTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        std::wstring path = TestProgramDir() + L"KvMixKit.dll";
        // The log and the counters live in the loaded module, so these pointers have to reach the
        // same image that the device calls. The full path pins the copy that sits beside the test
        // program.
        m_module = LoadLibraryW(path.c_str());
        ASSERT_NE(m_module, nullptr) << "the mixer kit is not beside the tests";
        FModResolve(m_module, k.Setup, "MkTestSetup");
        FModResolve(m_module, k.Fail, "MkTestFail");
        FModResolve(m_module, k.SetStep, "MkTestSetStep");
        FModResolve(m_module, k.GetCalls, "MkTestGetCalls");
        FModResolve(m_module, k.ClearCalls, "MkTestClearCalls");
        FModResolve(m_module, k.SoundCount, "MkTestGetSoundCount");
        FModResolve(m_module, k.SystemCount, "MkTestGetSystemCount");
        // A null pointer here would crash in the middle of some later test, so the fixture stops
        // at this point. TearDown still runs after a failed assertion and checks what was set up.
        ASSERT_TRUE(k.Setup && k.Fail && k.SetStep && k.GetCalls && k.ClearCalls &&
                    k.SoundCount && k.SystemCount);
        // The window is never shown. The device needs one, because Init fails when no window is
        // set.
        m_window = CreateWindowExW(0, L"STATIC", L"FModDevTest", WS_POPUP, 0, 0, 8, 8, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(m_window, nullptr);
        SndSetWindow(m_window);
        d = FModDevGetDevice();
        d->SetMaxEaxLevel(3);
        d->SetStereoOutput(false);
        // The device report is made once per run. Forgetting it lets the first successful Init of
        // this test write one from this test's drivers.
        FModDevTestForgetReport();
        Drivers(s_fmodDrivers, 2);
    }
    void TearDown() override {
        // SetUp may have stopped before any of these were set, so each step has its own check. The
        // device goes first because the counts below are only meaningful once it has let go of the
        // kit.
        if (d) {
            d->Shutdown();
            d->SetStereoOutput(false);
            d->SetMaxEaxLevel(3);
        }
        if (k.Setup) {
            // Kit sounds outlive their system, so a test that forgets ReleaseSound is caught by
            // the second count even after Shutdown.
            EXPECT_EQ(k.SystemCount(), 0);
            EXPECT_EQ(k.SoundCount(), 0) << "the device left kit sounds behind";
            // A count of -1 takes the kit out of test mode, unlike a count of 0, which means a
            // machine without drivers.
            k.Setup(nullptr, -1, 0, 0);
        }
        if (m_window)
            DestroyWindow(m_window);
        SndSetWindow(nullptr);
        // This comes after the last call through k, since its pointers lead into the module.
        if (m_module)
            FreeLibrary(m_module);
        SndTest::TearDown();
    }

    // Tests that call this in a loop and then compare the log rely on it starting empty after
    // Setup. hw2d and hw3d are the hardware channel counts that the kit will report. The assertion
    // leaves only this helper, so the calling test goes on after a failure.
    void Drivers(const MkTestDriver* drivers, int32_t count, int32_t hw2d = 0, int32_t hw3d = 0) {
        ASSERT_EQ(k.Setup(drivers, count, hw2d, hw3d), MK_OK);
    }
    // The kit's log lines since the last clear, those starting with `prefix`.
    std::vector<std::string> Calls(const std::string& prefix = "") {
        // Reading doesn't clear the log, so a test can look at it several times with different
        // prefixes. An empty prefix matches every line, and a line shorter than the prefix never
        // matches.
        std::vector<std::string> lines;
        std::istringstream in(k.GetCalls());
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, prefix.size(), prefix) == 0)
                lines.push_back(line);
        return lines;
    }
    // The id the kit gave the last sound it made (from its log).
    std::string LastId(const char* what) {
        // The kit logs a result on an indented line of its own, such as "  -> channel " followed
        // by the id. Every match overwrites the one before, so the newest id is returned, or an
        // empty string if there is none.
        std::string id;
        std::string marker = std::string("  -> ") + what + " ";
        for (const std::string& line : Calls(marker))
            id = line.substr(marker.size());
        return id;
    }
    bool Init() {
        bool ok = d->Init();
        // These are the 3-D settings that most tests run with. The log is cleared afterwards, so a
        // test sees only the calls it causes itself; tests about Init call d->Init() directly
        // instead.
        if (ok)
            d->Set3dSettings(1.0f, 0.15f, 15.0f, 600.0f);
        k.ClearCalls();
        return ok;
    }
    SndDeviceSound* Sound(uint32_t flags, uint32_t bytes, const SndWaveFormat* format = &s_fmodMono) {
        // Byte i holds i * 7 + 3 modulo 256, so byte 0 is 3 and byte 1 is 10, which the duplicate
        // test reads back. The vector is gone when this returns, so the device can't keep a
        // pointer to it.
        std::vector<unsigned char> pcm(bytes);
        for (uint32_t i = 0; i < bytes; ++i)
            pcm[i] = static_cast<unsigned char>(i * 7 + 3);
        return d->CreateSound(flags, format, bytes, pcm.data());
    }

    FModKitTest k;
    HMODULE m_module = nullptr;
    HWND m_window = nullptr;
    // Stays null until SetUp gets that far, which TearDown uses to tell whether there is a device
    // to shut down. The fixture doesn't own it.
    const SndDevice* d = nullptr;
};

// ---- Init ----

TEST_F(FModDevTest, InitSetsTheKitUpInItsOrder) {
    // The count runs on over the whole program, so it is compared with its value at the start and
    // not with a fixed number.
    const uint32_t reports = FModDevTestGetReportCount();
    Drivers(s_fmodDrivers, 2, 12, 5);
    ASSERT_TRUE(d->Init());
    // The whole log is compared, so an extra call or a changed order fails as well. Software
    // channels and speaker mode must come before SystemInit, because the kit refuses them
    // afterwards. Driver 0 is asked for its capabilities twice: once in the walk and once more for
    // its speaker layout.
    std::vector<std::string> expected = {
        "SystemCreate",
        "SystemGetNumDrivers",
        "SystemGetDriverName 0 128",
        "SystemGetDriverCaps 0",
        "SystemGetDriverName 1 128",
        "SystemGetDriverCaps 1",
        "SystemSetSoftwareChannels 128",
        "SystemGetDriverCaps 0",
        "SystemSetSpeakerMode 2",
        "SystemSetBufferSize 1024 6", // the default quality, 2
        "SystemInit 128 0x0 null",
        "SystemGetHardwareChannels",
    };
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(d->GetHardware2dChannels(), 12u);
    EXPECT_EQ(d->GetHardware3dChannels(), 5u);
    EXPECT_STREQ(d->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(d->GetVendorName(), "Unknown Vendor");
    EXPECT_FALSE(d->HasSeriousError());

    k.ClearCalls();
    d->Set3dSettings(2.0f, 0.1f, 10.0f, 300.0f);
    // Only the first of the four settings reaches the kit here, as the last number. The other
    // three stay in the device and are used when a 3-D sound is played.
    EXPECT_EQ(Calls(), std::vector<std::string>{"SystemSet3dSettings 1 0.0254 2"});
    float settings[4];
    FModDevTestGet3dSettings(settings);
    EXPECT_EQ(settings[0], 2.0f);
    EXPECT_EQ(settings[1], 0.1f);
    EXPECT_EQ(settings[2], 10.0f);
    EXPECT_EQ(settings[3], 300.0f);

    // The report: once per run, also across a second Init.
    EXPECT_EQ(FModDevTestGetReportCount(), reports + 1);
    // The channel counts are the 5 and 12 given to Drivers above, and the device count includes
    // the primary driver.
    EXPECT_STREQ(FModDevTestGetReport(), "3D channels  = 5\r\n2D channels  = 12\r\n"
                                         "EAX support  = None\r\nDevice count = 2\r\n");
    d->Shutdown();
    EXPECT_EQ(k.SystemCount(), 0);
    ASSERT_TRUE(d->Init());
    EXPECT_EQ(FModDevTestGetReportCount(), reports + 1);
}

// The walk takes the primary driver as its reference and looks for another driver with the same
// capabilities, rates and layout. The highest reverb bit of the first match gives the level found.
// The level in use is the lower of that and the maximum, so 4 found under a maximum of 3 gives 3,
// while the report still says EAX 4.
TEST_F(FModDevTest, TheDriverWalkFindsTheReverbLevel) {
    struct Case {
        const char* what;
        std::vector<MkTestDriver> drivers;
        uint32_t maxEax;
        uint32_t inUse;
        const char* reported;
    };
    const MkTestDriver primary4 = {"Primary Sound Driver", 0x700, 100, 48000, 2};
    // The row with "Early" at 0, 0, 0 and stereo matches the starting reference, so the walk
    // settles on it and never gets to use the 0x700 card. The primary doesn't count as its own
    // match, so on its own it gives no level.
    const Case cases[] = {
        {"0x400 gives 4, limited by the maximum", {primary4, {"Card", 0x700, 100, 48000, 2}}, 3, 3, "EAX 4"},
        {"0x400 gives 4 under maximum 5", {primary4, {"Card", 0x700, 100, 48000, 2}}, 5, 4, "EAX 4"},
        {"0x200 gives 3",
         {{"Primary Sound Driver", 0x300, 100, 48000, 2}, {"Card", 0x300, 100, 48000, 2}}, 5, 3, "EAX 3"},
        {"0x100 gives 2",
         {{"Primary Sound Driver", 0x100, 100, 48000, 2}, {"Card", 0x100, 100, 48000, 2}}, 5, 2, "EAX 2"},
        {"maximum 0", {primary4, {"Card", 0x700, 100, 48000, 2}}, 0, 0, "EAX 4"},
        {"a driver unlike the primary is not the device",
         {primary4, {"Other", 0x700, 100, 44100, 2}, {"Card", 0x700, 100, 48000, 2}}, 5, 4, "EAX 4"},
        {"no driver like the primary", {primary4, {"Other", 0x700, 100, 48000, 4}}, 5, 0, "None"},
        {"drivers before the primary compare with nothing yet",
         {{"Early", 0x100, 100, 48000, 2}, primary4, {"Card", 0x700, 100, 48000, 2}}, 5, 4, "EAX 4"},
        {"before the primary the reference is 0, 0, 0, stereo",
         {{"Early", 0, 0, 0, 2}, primary4, {"Card", 0x700, 100, 48000, 2}}, 5, 0, "None"},
        {"the primary alone", {primary4}, 5, 0, "None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The device is still running from the case before. It has to be shut down before the kit
        // gets new drivers, and the old report forgotten so that the text belongs to this case.
        d->Shutdown();
        FModDevTestForgetReport();
        Drivers(c.drivers.data(), int32_t(c.drivers.size()));
        d->SetMaxEaxLevel(c.maxEax);
        ASSERT_TRUE(d->Init());
        EXPECT_EQ(d->GetEaxLevel(), c.inUse);
        std::string report = FModDevTestGetReport();
        // The line end is part of the search, so the level must be the whole value on its line.
        EXPECT_NE(report.find(std::string("EAX support  = ") + c.reported + "\r\n"), std::string::npos)
            << report;
        EXPECT_NE(report.find("Device count = " + std::to_string(c.drivers.size())),
                  std::string::npos)
            << report;
    }
}

// The reported mode follows the driver's layout and has its own numbers: 2, 3 and 4 for surround,
// 5.1 and 7.1, and 0 for the rest. The stereo override changes only what is set in the kit, so a
// 5.1 driver with the override still reports 3 while the kit is set to 2.
TEST_F(FModDevTest, SpeakerModesAndTheStereoOverride) {
    struct Case {
        int32_t layout;
        bool stereo;
        uint32_t reported;
        const char* set;
    };
    const Case cases[] = {
        {MK_SPEAKERS_SURROUND, false, 2, "SystemSetSpeakerMode 4"},
        {MK_SPEAKERS_5POINT1, false, 3, "SystemSetSpeakerMode 5"},
        {MK_SPEAKERS_7POINT1, false, 4, "SystemSetSpeakerMode 6"},
        {MK_SPEAKERS_QUAD, false, 0, "SystemSetSpeakerMode 3"},
        {MK_SPEAKERS_STEREO, false, 0, "SystemSetSpeakerMode 2"},
        {MK_SPEAKERS_MONO, false, 0, "SystemSetSpeakerMode 1"},
        {MK_SPEAKERS_5POINT1, true, 3, "SystemSetSpeakerMode 2"},
        {MK_SPEAKERS_7POINT1, true, 4, "SystemSetSpeakerMode 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set + std::string(c.stereo ? " stereo" : ""));
        d->Shutdown();
        // One driver is enough, since the layout is read from driver 0.
        const MkTestDriver drivers[] = {{"Primary Sound Driver", 0, 100, 48000, c.layout}};
        Drivers(drivers, 1);
        d->SetStereoOutput(c.stereo);
        ASSERT_TRUE(d->Init());
        EXPECT_EQ(d->GetSpeakerMode(), c.reported);
        EXPECT_EQ(Calls("SystemSetSpeakerMode"), std::vector<std::string>{c.set});
    }
}

// Quality picks the buffer count: 8 for 0 and 1, 6 for 2, 4 for 3 and 4. The fast buffer key gives
// 4 at any quality tried here. An emulated driver or wave out gives 10 and wins over both. Wave
// out also wins over the low-latency output when both keys are set.
TEST_F(FModDevTest, BufferCountsAndOutputTypes) {
    struct Case {
        const char* what;
        uint32_t caps;
        int32_t quality;
        uint32_t fastbuf, winmm, asio;
        const char* buffer;
        const char* output; // or ""
        bool starts;
    };
    // In the last row Init fails, but the buffer size and the output type are already in the log
    // by then, so both can still be checked.
    const Case cases[] = {
        {"quality 0", 0, 0, 0, 0, 0, "1024 8", "", true},
        {"quality 1", 0, 1, 0, 0, 0, "1024 8", "", true},
        {"quality 2", 0, 2, 0, 0, 0, "1024 6", "", true},
        {"quality 3", 0, 3, 0, 0, 0, "1024 4", "", true},
        {"quality 4", 0, 4, 0, 0, 0, "1024 4", "", true},
        {"fast buffers", 0, 0, 1, 0, 0, "1024 4", "", true},
        {"emulated driver", 0x2, 4, 1, 0, 0, "1024 10", "", true},
        {"wave out", 0, 4, 1, 1, 0, "1024 10", "7", true},
        {"wave out before the low-latency output", 0, 4, 0, 1, 1, "1024 10", "7", true},
        {"low-latency output (not on this machine)", 0, 2, 0, 0, 1, "1024 6", "10", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d->Shutdown();
        const MkTestDriver drivers[] = {{"Primary Sound Driver", c.caps, 100, 48000, 2}};
        Drivers(drivers, 1);
        // Quality and all three keys are written for every case, so nothing carries over from the
        // row before.
        SndSetQuality(c.quality);
        SndSetKeyValue(SND_KEY_MIXER_FASTBUF, c.fastbuf);
        SndSetKeyValue(SND_KEY_MIXER_WINMM, c.winmm);
        SndSetKeyValue(SND_KEY_MIXER_ASIO, c.asio);
        // The capture starts after the Shutdown above, so it holds only what Init prints.
        CLogCapture log;
        EXPECT_EQ(d->Init(), c.starts);
        EXPECT_EQ(Calls("SystemSetBufferSize"),
                  std::vector<std::string>{std::string("SystemSetBufferSize ") + c.buffer});
        // Without an output type the list stays empty, which checks that SystemSetOutput isn't
        // called at all rather than called with a default.
        std::vector<std::string> output;
        if (*c.output)
            output.push_back(std::string("SystemSetOutput ") + c.output);
        EXPECT_EQ(Calls("SystemSetOutput"), output);
        EXPECT_EQ(log.Take(), c.starts ? "" : "Error: Unable to initialize FMod.\n");
    }
}

// Each case makes one kit function fail and checks three things together: whether Init succeeds,
// whether it logs its error, and whether a system is left in the kit.
TEST_F(FModDevTest, FailedStepsFailInit) {
    struct Case {
        const char* fail; // kit function, or "" for no window
        bool starts;
    };
    const Case cases[] = {
        {"", false},
        {"SystemCreate", false},
        {"SystemSetSoftwareChannels", false},
        {"SystemGetDriverCaps", false},
        {"SystemSetSpeakerMode", false},
        {"SystemInit", false},
        // Not fatal: the walk, the buffer, the output type and the channel counts.
        {"SystemGetNumDrivers", true},
        {"SystemGetDriverName", true},
        {"SystemSetBufferSize", true},
        {"SystemGetHardwareChannels", true},
    };
    const uint32_t reports = FModDevTestGetReportCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.fail ? c.fail : "no window");
        Drivers(s_fmodDrivers, 2);
        if (*c.fail)
            k.Fail(c.fail);
        else
            SndSetWindow(nullptr);
        CLogCapture log;
        EXPECT_EQ(d->Init(), c.starts);
        EXPECT_EQ(log.Take(), c.starts ? "" : "Error: Unable to initialize FMod.\n");
        // SystemCreate has already succeeded in most of the failing cases, so Init has to release
        // that system itself. This is checked before Shutdown, which would hide a system left
        // behind.
        EXPECT_EQ(k.SystemCount(), c.starts ? 1 : 0) << "a failed Init keeps no system";
        d->Shutdown();
        // The first case takes the window away, and without this every later case would fail for
        // that reason.
        SndSetWindow(m_window);
    }
    // The report waits for the first Init that succeeds.
    EXPECT_EQ(FModDevTestGetReportCount(), reports + 1);
}

TEST_F(FModDevTest, WithoutDriversThereIsNoOutput) {
    // A count of 0 keeps the kit in test mode with an empty driver list.
    Drivers(nullptr, 0);
    CLogCapture log;
    EXPECT_FALSE(d->Init());
    EXPECT_EQ(log.Take(), "Error: Unable to initialize FMod.\n");
}

// ---- Sounds ----

TEST_F(FModDevTest, SoundsAreCreatedWithTheirModes) {
    ASSERT_TRUE(Init());
    struct Case {
        uint32_t flags;
        const char* mode;
    };
    // Timed and streaming sounds get the same looping mode as looping ones. Pan and pitch leave
    // the mode alone, as they are applied to the channel at play time. The 3-D rows differ from
    // the flat ones in the same bits whether they loop or not.
    const Case cases[] = {
        {0, "0x1849"},
        {SND_FLAG_PAN | SND_FLAG_PITCH, "0x1849"},
        {SND_FLAG_LOOPING, "0x184a"},
        {SND_FLAG_TIMED, "0x184a"},
        {SND_FLAG_STREAMING, "0x184a"},
        {SND_FLAG_3D, "0x81851"},
        {SND_FLAG_3D | SND_FLAG_LOOPING, "0x81852"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        k.ClearCalls();
        SndDeviceSound* sound = Sound(c.flags, 1000, &s_fmodStereo);
        ASSERT_NE(sound, nullptr);
        // After the mode come the size in bytes, the channel count, the frequency and the sample
        // format. The first three are taken from the call and from s_fmodStereo.
        EXPECT_EQ(Calls("SystemCreateSound"),
                  std::vector<std::string>{std::string("SystemCreateSound data ") + c.mode +
                                           " 1000 2 44100 2"});
        d->ReleaseSound(sound);
    }
    // A refused creation gives no sound.
    k.Fail("SystemCreateSound");
    EXPECT_EQ(Sound(0, 100), nullptr);
}

TEST_F(FModDevTest, SoundsWithoutDataAreSilentUpToTheScratchSize) {
    ASSERT_TRUE(Init());
    // The scratch block is shared: a sound made after another's data went through it
    // still reads zeros.
    SndDeviceSound* first = d->CreateSound(0, &s_fmodStereo, 4096, nullptr);
    ASSERT_NE(first, nullptr);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    ASSERT_TRUE(d->Lock(first, 0, 4096, &p1, &n1, &p2, &n2));
    memset(p1, 0x5A, n1);
    d->Unlock(first, p1, n1, p2, n2);

    // This is the largest size allowed without data; one byte more is an assertion, tested at the
    // end of the file.
    SndDeviceSound* whole = d->CreateSound(0, &s_fmodStereo, FMOD_DEV_SCRATCH_BYTES, nullptr);
    ASSERT_NE(whole, nullptr);
    ASSERT_TRUE(d->Lock(whole, 0, FMOD_DEV_SCRATCH_BYTES, &p1, &n1, &p2, &n2));
    ASSERT_EQ(n1, FMOD_DEV_SCRATCH_BYTES);
    // A lock that starts at 0 and covers the whole sound doesn't wrap, so there is no second
    // region.
    EXPECT_EQ(n2, 0u);
    const unsigned char* bytes = static_cast<const unsigned char*>(p1);
    EXPECT_TRUE(std::all_of(bytes, bytes + n1, [](unsigned char b) { return b == 0; }));
    d->Unlock(whole, p1, n1, p2, n2);
    d->ReleaseSound(whole);
    d->ReleaseSound(first);
}

TEST_F(FModDevTest, ARingIsLockedInTwoRegionsAcrossItsEnd) {
    ASSERT_TRUE(Init());
    SndDeviceSound* stream = d->CreateSound(SND_FLAG_STREAMING, &s_fmodMono, 8192, nullptr);
    ASSERT_NE(stream, nullptr);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // 6144 + 4096 is 2048 past the end of the 8192-byte ring. The first region is the 2048 bytes
    // up to the end, and the second is the 2048 bytes from the start.
    ASSERT_TRUE(d->Lock(stream, 6144, 4096, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 2048u);
    EXPECT_EQ(n2, 2048u);
    memset(p1, 1, n1);
    memset(p2, 2, n2);
    d->Unlock(stream, p1, n1, p2, n2);
    // Locking the whole ring gives one region that shows where both writes went: twos in 0 to
    // 2047, untouched zeros up to 6143, ones from 6144 on.
    ASSERT_TRUE(d->Lock(stream, 0, 8192, &p1, &n1, &p2, &n2));
    const unsigned char* ring = static_cast<const unsigned char*>(p1);
    EXPECT_EQ(ring[0], 2);
    EXPECT_EQ(ring[2047], 2);
    EXPECT_EQ(ring[2048], 0);
    EXPECT_EQ(ring[6143], 0);
    EXPECT_EQ(ring[6144], 1);
    EXPECT_EQ(ring[8191], 1);
    d->Unlock(stream, p1, n1, p2, n2);
    // An offset past the end is refused.
    EXPECT_FALSE(d->Lock(stream, 8192, 16, &p1, &n1, &p2, &n2));
    d->ReleaseSound(stream);
}

// A duplicate is a separate device sound with its own channel over one shared kit sound. Releasing
// either one stops only its own channel, and the kit sound goes with the last of them.
TEST_F(FModDevTest, DuplicatesShareTheirDataAndPlayApart) {
    ASSERT_TRUE(Init());
    SndDeviceSound* sound = Sound(SND_FLAG_LOOPING, 4410);
    ASSERT_NE(sound, nullptr);
    std::string id = LastId("sound");
    SndDeviceSound* copy = d->DuplicateSound(sound);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, sound);
    EXPECT_EQ(k.SoundCount(), 1);

    SndInfo info = {};
    info.flags = SND_FLAG_LOOPING;
    d->Play(&info, &s_fmodMono, sound);
    // The id is read before the second play, because LastId only knows the newest channel.
    std::string first = LastId("channel");
    d->Play(&info, &s_fmodMono, copy);
    std::string second = LastId("channel");
    EXPECT_NE(first, second);
    EXPECT_TRUE(d->IsPlaying(sound));
    EXPECT_TRUE(d->IsPlaying(copy));

    // The first one gone, the duplicate keeps the data and its channel.
    k.ClearCalls();
    d->ReleaseSound(sound);
    EXPECT_EQ(Calls(), std::vector<std::string>{"ChannelStop " + first});
    EXPECT_EQ(k.SoundCount(), 1);
    EXPECT_TRUE(d->IsPlaying(copy));
    void* p1 = nullptr;
    uint32_t n1 = 0;
    // The second region may be left out when the lock doesn't reach past the end. Byte 1 of the
    // test pattern is 1 * 7 + 3 = 10.
    ASSERT_TRUE(d->Lock(copy, 0, 4, &p1, &n1, nullptr, nullptr));
    EXPECT_EQ(static_cast<unsigned char*>(p1)[1], 10);
    d->Unlock(copy, p1, n1, nullptr, 0);

    // An added reference keeps it; the last release frees the kit sound.
    d->AddRefSound(copy);
    k.ClearCalls();
    d->ReleaseSound(copy);
    EXPECT_TRUE(Calls().empty());
    d->ReleaseSound(copy);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ChannelStop " + second, "SoundRelease " + id}));
    EXPECT_EQ(k.SoundCount(), 0);
}

// ---- Playing ----

TEST_F(FModDevTest, PlaySetsTheChannelFromTheRecord) {
    ASSERT_TRUE(Init());
    // Replaces the settings made by Init(), so that the factors 0.1 and 10 and the default
    // distance 300 give round numbers below.
    d->Set3dSettings(2.0f, 0.1f, 10.0f, 300.0f);
    struct Case {
        const char* what;
        uint32_t flags;
        // Hundredths of a decibel, turned into a gain of 10^(value / 2000): -2000 gives 0.1.
        // Values below -10000 are held there, so -20000 still gives 1e-05.
        int32_t millibels;
        std::vector<std::string> calls; // after the play, channel as "#"
    };
    // Distances are the range times 0.1 and 10: the default 300 gives 30 and 3000, a range of 50
    // gives 5 and 500. The pitch multiplies the format's rate, 22050 * 1.5 = 33075. A timed sound
    // gets no loop count call, so the kit's own looping stays in force.
    const Case cases[] = {
        {"plain", 0, 0, {"ChannelSetVolume # 1", "ChannelSetPaused # 0"}},
        {"looping, panned, pitched",
         SND_FLAG_LOOPING | SND_FLAG_PAN | SND_FLAG_PITCH,
         -2000,
         {"ChannelSetVolume # 0.1", "ChannelSetLoopCount # -1", "ChannelSetPan # -0.25",
          "ChannelSetFrequency # 33075", "ChannelSetPaused # 0"}},
        {"streaming, below silence", SND_FLAG_STREAMING, -20000,
         {"ChannelSetVolume # 1e-05", "ChannelSetLoopCount # -1", "ChannelSetPaused # 0"}},
        {"timed keeps the kit's loop", SND_FLAG_TIMED, 0,
         {"ChannelSetVolume # 1", "ChannelSetPaused # 0"}},
        {"3-D at the default distance", SND_FLAG_3D, 0,
         {"ChannelSetVolume # 1", "ChannelSet3dMinMaxDistance # 30 3000",
          "ChannelSet3dAttributes # (1,2,3) (0,0,0)", "ChannelSetPaused # 0"}},
        {"3-D with a range", SND_FLAG_3D | SND_FLAG_RANGE, 0,
         {"ChannelSetVolume # 1", "ChannelSet3dMinMaxDistance # 5 500",
          "ChannelSet3dAttributes # (1,2,3) (0,0,0)", "ChannelSetPaused # 0"}},
        {"a range without 3-D", SND_FLAG_RANGE, 0, {"ChannelSetVolume # 1", "ChannelSetPaused # 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SndDeviceSound* sound = Sound(c.flags, 4410);
        ASSERT_NE(sound, nullptr);
        std::string id = LastId("sound");
        // Pan, pitch, range and position are filled in for every case, so a setting that appears
        // without its flag shows up as an extra call.
        SndInfo info = {};
        info.flags = c.flags;
        info.effectiveVolume = c.millibels;
        info.pan = -0.25f;
        info.pitch = 1.5f;
        info.range = 50.0f;
        info.position[0] = 1;
        info.position[1] = 2;
        info.position[2] = 3;
        k.ClearCalls();
        d->Play(&info, &s_fmodMono, sound);
        std::string channel = LastId("channel");
        // The trailing 1 starts the channel paused. Every setting is made before the final
        // ChannelSetPaused, so nothing is heard with the wrong volume or position.
        std::vector<std::string> expected = {"SystemPlaySound -1 " + id + " 1", "  -> channel " + channel};
        // The line is copied because replace changes it. Each line in the table must contain a
        // "#", or replace throws.
        for (std::string line : c.calls)
            expected.push_back(line.replace(line.find('#'), 1, channel));
        EXPECT_EQ(Calls(), expected);
        d->ReleaseSound(sound);
    }
}

TEST_F(FModDevTest, TimedAloneKeepsTheDefaultLoopAndStopLoopingEndsIt) {
    ASSERT_TRUE(Init());
    k.SetStep(250);
    // 22050 bytes at 44100 bytes a second last 0.5 s, which is two updates of 250 ms.
    SndDeviceSound* sound = Sound(SND_FLAG_TIMED, 22050); // 0.5 s
    ASSERT_NE(sound, nullptr);
    SndInfo info = {};
    info.flags = SND_FLAG_TIMED;
    d->Play(&info, &s_fmodMono, sound);
    const std::string channel = LastId("channel");
    // It loops on its own: ten updates of 250 ms are five passes.
    for (int i = 0; i < 10; ++i)
        d->Update();
    EXPECT_TRUE(d->IsPlaying(sound));
    // Starts at 1 so that the 0 below must have been written by the call.
    uint32_t position = 1;
    ASSERT_TRUE(d->GetPlayPosition(sound, &position));
    EXPECT_EQ(position, 0u);
    d->Update();
    ASSERT_TRUE(d->GetPlayPosition(sound, &position));
    // 250 ms would be 11025 bytes, but positions are whole 2-byte frames: 5512 of them make 11024.
    EXPECT_EQ(position, 11024u) << "250 ms of 22,050 Hz mono, in bytes";
    // Told to stop looping, it ends at its next pass over the end.
    k.ClearCalls();
    d->StopLooping(sound);
    EXPECT_EQ(Calls("ChannelSetLoopCount"),
              std::vector<std::string>{"ChannelSetLoopCount " + channel + " 0"});
    // The sound stands at its middle, so another 250 ms takes it to the end. Its channel is then
    // gone, and asking for the position fails instead of giving the last value.
    d->Update();
    EXPECT_FALSE(d->IsPlaying(sound));
    EXPECT_FALSE(d->GetPlayPosition(sound, &position));
    d->ReleaseSound(sound);
}

// The sound lasts 13230 / 44100 = 0.3 s. Two updates of 100 ms leave it playing at 200 ms, and the
// third reaches the end.
TEST_F(FModDevTest, AOneShotEndsAtItsLength) {
    ASSERT_TRUE(Init());
    k.SetStep(100);
    SndDeviceSound* sound = Sound(0, 13230); // 300 ms of 22,050 Hz mono
    ASSERT_NE(sound, nullptr);
    SndInfo info = {};
    d->Play(&info, &s_fmodMono, sound);
    for (int i = 0; i < 2; ++i)
        d->Update();
    EXPECT_TRUE(d->IsPlaying(sound));
    d->Update();
    EXPECT_FALSE(d->IsPlaying(sound));
    // Played again, it starts over on a channel of its own.
    d->Play(&info, &s_fmodMono, sound);
    EXPECT_TRUE(d->IsPlaying(sound));
    uint32_t position = 1;
    ASSERT_TRUE(d->GetPlayPosition(sound, &position));
    EXPECT_EQ(position, 0u);
    d->ReleaseSound(sound);
}

// A device sound exists without a channel until it is played. Until then the queries return false
// and the setters do nothing, so callers needn't check first.
TEST_F(FModDevTest, ASoundWithoutAChannelReadsStopped) {
    ASSERT_TRUE(Init());
    SndDeviceSound* sound = Sound(SND_FLAG_LOOPING, 4410);
    ASSERT_NE(sound, nullptr);
    const float at[3] = {1, 2, 3};
    // Not played yet: no channel, nothing reaches the kit.
    k.ClearCalls();
    EXPECT_FALSE(d->IsPlaying(sound));
    uint32_t position = 0;
    EXPECT_FALSE(d->GetPlayPosition(sound, &position));
    d->SetVolume(sound, -100);
    d->SetPan(sound, 0.5f);
    d->SetFrequency(sound, 11025);
    d->SetSoundPosition(sound, at);
    d->StopLooping(sound);
    EXPECT_TRUE(Calls().empty());
    // A refused play leaves it silent.
    k.Fail("SystemPlaySound");
    SndInfo info = {};
    info.flags = SND_FLAG_LOOPING;
    d->Play(&info, &s_fmodMono, sound);
    EXPECT_FALSE(d->IsPlaying(sound));
    // Result lines are indented, so this prefix finds only calls on a channel. After a refused
    // play there is no channel to set up.
    EXPECT_EQ(Calls("Channel"), std::vector<std::string>{});
    d->ReleaseSound(sound);
}

TEST_F(FModDevTest, TheListenerAndMovingSounds) {
    ASSERT_TRUE(Init());
    SndDeviceSound* sound = Sound(SND_FLAG_3D | SND_FLAG_LOOPING, 4410);
    ASSERT_NE(sound, nullptr);
    SndInfo info = {};
    info.flags = SND_FLAG_3D | SND_FLAG_LOOPING;
    d->Play(&info, &s_fmodMono, sound);
    std::string channel = LastId("channel");
    k.ClearCalls();
    // The coordinates reach the kit unscaled and in the same order. The device adds zero
    // velocities and a fixed up vector of (0,0,-1).
    const float at[3] = {10, -20, 30.5f};
    const float ahead[3] = {0, 1, 0};
    d->UpdateListener(at, ahead);
    const float moved[3] = {4, 5, 6};
    d->SetSoundPosition(sound, moved);
    d->SetFrequency(sound, 11025);
    d->SetPan(sound, 0.75f);
    // One step above full volume comes out as 1, where the formula alone would give about 1.001,
    // so the gain is capped.
    d->SetVolume(sound, 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "SystemSet3dListener 0 (10,-20,30.5) (0,0,0) (0,1,0) (0,0,-1)",
                           "ChannelSet3dAttributes " + channel + " (4,5,6) (0,0,0)",
                           "ChannelSetFrequency " + channel + " 11025",
                           "ChannelSetPan " + channel + " 0.75",
                           "ChannelSetVolume " + channel + " 1",
                       }));
    d->ReleaseSound(sound);
}

TEST_F(FModDevTest, TheSoundSystemRunsOnTheDevice) {
    // The whole start-up in test mode: the default choice at hardware level 2 is this
    // device, and it gets its per-frame update and the listener every update.
    SndTestSetHardwareLevel(2);
    SndSetDeviceChoice(SND_DEVICE_DEFAULT);
    SndInit(1);
    EXPECT_FALSE(SndIsOff());
    EXPECT_EQ(SndGetDevice(), d);
    // Drops the calls made during start-up, so the counts below belong to the two frames alone.
    k.ClearCalls();
    Frame(16);
    Frame(16);
    EXPECT_EQ(Calls("SystemUpdate").size(), 2u);
    EXPECT_EQ(Calls("SystemSet3dListener").size(), 2u);
    SndShutdown();
    // Checked here because TearDown shuts the device down too and would hide a system that
    // SndShutdown had left.
    EXPECT_EQ(k.SystemCount(), 0);
}

// ---- Real output ----

TEST_F(FModDevTest, TheKitPlaysThroughWaveOut) {
    ASSERT_EQ(k.Setup(nullptr, -1, 0, 0), MK_OK); // real mode
    ASSERT_TRUE(d->Init()) << "no wave-out output (is the null ALSA device set up?)";
    d->Set3dSettings(1.0f, 0.15f, 15.0f, 600.0f);
    EXPECT_EQ(d->GetEaxLevel(), 0u);
    std::string report = FModDevTestGetReport();
    EXPECT_NE(report.find("EAX support  = None"), std::string::npos) << report;
    // The search must fail: the real machine has to offer at least one driver, but how many isn't
    // known.
    EXPECT_EQ(report.find("Device count = 0"), std::string::npos) << report;

    // 88200 bytes at 176400 bytes a second are half a second of sound, looped so that it can't end
    // while the test waits.
    SndDeviceSound* sound = Sound(SND_FLAG_LOOPING | SND_FLAG_3D, 44100 * 2, &s_fmodStereo);
    ASSERT_NE(sound, nullptr);
    SndInfo info = {};
    info.flags = SND_FLAG_LOOPING | SND_FLAG_3D;
    info.effectiveVolume = -600;
    info.position[0] = 100;
    d->Play(&info, &s_fmodStereo, sound);
    const float at[3] = {0, 0, 0};
    const float ahead[3] = {1, 0, 0};
    d->UpdateListener(at, ahead);
    uint32_t position = 0;
    // Real output starts in its own time, so this polls until the position moves, for at least 5 s
    // (500 waits of 10 ms) before giving up.
    for (int i = 0; i < 500 && position == 0; ++i) {
        Sleep(10);
        d->Update();
        ASSERT_TRUE(d->GetPlayPosition(sound, &position));
    }
    EXPECT_GT(position, 0u);
    // The position is within the sound and doesn't keep growing from loop to loop.
    EXPECT_LT(position, 44100u * 2);
    EXPECT_TRUE(d->IsPlaying(sound));
    d->ReleaseSound(sound);
    d->Shutdown();
}

// This doesn't use the fixture, so nothing has called Init and the device has no system.
// EXPECT_DEATH runs each statement in a child process, which leaves this one as it was.
TEST(FModDevDeathTest, MissingSoundsAndASystemAreAssertions) {
    const SndDevice* d = FModDevGetDevice();
    EXPECT_DEATH(d->Update(), ::testing::HasSubstr("Assertion: s_system"));
    EXPECT_DEATH(d->AddRefSound(nullptr), ::testing::HasSubstr("Assertion: fmodsound"));
    EXPECT_DEATH(d->Lock(nullptr, 0, 4, nullptr, nullptr, nullptr, nullptr),
                 ::testing::HasSubstr("Assertion: fmodsound && fmodsound->GetSound()"));
}

// On Windows the child process runs the test again from its start, so it has a working device of
// its own when it reaches the call that is meant to stop it.
TEST_F(FModDevTest, TheScratchBlockBoundsSoundsWithoutData) {
    ASSERT_TRUE(Init());
    EXPECT_DEATH(d->CreateSound(0, &s_fmodStereo, FMOD_DEV_SCRATCH_BYTES + 1, nullptr),
                 ::testing::HasSubstr("Assertion: arrsize(buffer) >= bytes"));
}

} // namespace

#endif

/*
 * Puts recording devices behind the sound system and runs it on a clock the test moves. A
 * recorder's procedures write to its own call list and to one shared list, so tests can check
 * order within a device and between devices. SetUp leaves no test device installed; a test that
 * wants recorders calls UseRecorders, sets the answers it needs and drives the system with Frame.
 * The recorders and the shared list are static and outlive a test, so they are reset by hand.
 */
#include "SndTestFixture.h"

#include "Engine/Sound/SndDevice.h"

namespace {

// Indexed by the device choice itself; UseRecorders fills slots 1 to 3 and leaves slot 0 alone.
SndRecorder s_fixtureRecorders[4];
std::vector<std::string> s_fixtureCalls;

// Which recorder a call belongs to is not known to a plain procedure: the recorders'
// tables differ only in this one procedure per recorder.
template <uint32_t N> struct SndFixtureOps {
    static SndRecorder& R() { return s_fixtureRecorders[N]; }
    static void Log(const char* op) {
        R().calls.push_back(op);
        s_fixtureCalls.push_back(R().name + "." + op);
    }
    static bool Init() {
        // Logged before the answer is given, so a start that is told to fail is recorded too.
        Log("Init");
        return R().initResult;
    }
    static void Shutdown() { Log("Shutdown"); }
    static void SetStereoOutput(bool stereo) {
        Log("SetStereoOutput");
        R().stereo = stereo;
    }
    static void Set3dSettings(float rolloff, float minScale, float maxScale, float distance) {
        Log("Set3dSettings");
        float values[4] = {rolloff, minScale, maxScale, distance};
        for (int i = 0; i < 4; ++i)
            R().settings3d[i] = values[i];
    }
    static void ClearSeriousError() { Log("ClearSeriousError"); }
    // The queries answer from the recorder without logging, so the call lists hold commands only.
    static bool HasSeriousError() { return R().seriousError; }
    static void Update() { Log("Update"); }
    static void UpdateListener(const float*, const float*) { Log("UpdateListener"); }
    static uint32_t Channels2d() { return R().channels2d; }
    static uint32_t Channels3d() { return R().channels3d; }
    static uint32_t Eax() { return R().eaxLevel; }
    static const char* Name() { return "Recording device with a long name"; }
    static const char* Vendor() { return "Recording vendor of sound"; }

    static void Make() {
        SndDevice& d = R().device;
        // The copy comes first: it gives operations not replaced below the null device's
        // procedures, and would overwrite the replacements if it came later.
        d = *NullDevGetDevice();
        d.Init = Init;
        d.Shutdown = Shutdown;
        d.SetStereoOutput = SetStereoOutput;
        d.Set3dSettings = Set3dSettings;
        d.ClearSeriousError = ClearSeriousError;
        d.HasSeriousError = HasSeriousError;
        d.Update = Update;
        d.UpdateListener = UpdateListener;
        d.GetHardware2dChannels = Channels2d;
        d.GetHardware3dChannels = Channels3d;
        d.GetEaxLevel = Eax;
        d.GetDeviceName = Name;
        d.GetVendorName = Vendor;
    }
};

} // namespace

SndRecorder& SndTestRecorder(uint32_t choice) {
    return s_fixtureRecorders[choice];
}

std::vector<std::string>& SndTestCalls() {
    return s_fixtureCalls;
}

void SndTest::SetUp() {
    m_previous = PropContextGet();
    m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(m_context);
    TimeUseContextClock();
    TimeSetRealTime(0, 0x01DA0000, 1000);
    for (uint32_t choice = SND_DEVICE_MIXER; choice <= SND_DEVICE_SILENT; ++choice)
        SndTestSetDevice(choice, nullptr);
    SndTestReset();
    // Cleared last, so calls logged during the reset do not count.
    s_fixtureCalls.clear();
}

void SndTest::TearDown() {
    SndTestReset();
    for (uint32_t choice = SND_DEVICE_MIXER; choice <= SND_DEVICE_SILENT; ++choice)
        SndTestSetDevice(choice, nullptr);
    TimeUseSystemClock();
    // The earlier context is current again before the test's own is destroyed.
    PropContextSet(m_previous);
    PropContextDestroy(m_context);
}

void SndTest::Frame(uint32_t ms) {
    // The clock moves first, so the update already sees the new time.
    TimeAdvance(ms);
    const float origin[3] = {0, 0, 0};
    const float ahead[3] = {0, 1, 0};
    SndSetListener(origin, ahead);
    SndUpdate();
}

void SndTest::UseRecorders() {
    const char* names[4] = {"", "mixer", "dsound", "mute"};
    for (uint32_t choice = SND_DEVICE_MIXER; choice <= SND_DEVICE_SILENT; ++choice) {
        SndRecorder& r = s_fixtureRecorders[choice];
        // This also empties the device table, so Make has to run afterwards.
        r = SndRecorder();
        r.name = names[choice];
    }
    SndFixtureOps<1>::Make();
    SndFixtureOps<2>::Make();
    SndFixtureOps<3>::Make();
    for (uint32_t choice = SND_DEVICE_MIXER; choice <= SND_DEVICE_SILENT; ++choice)
        SndTestSetDevice(choice, &s_fixtureRecorders[choice].device);
}

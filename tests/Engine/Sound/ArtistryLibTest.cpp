// The adaptive-music binding with the stand-in library: found through the registry,
// loaded by its full path, its entry points checked and called.
#if defined(_WIN32)
#include "Base/Os/Win32/OsReg.h"
#include "Engine/Sound/Artistry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// The tests steer the binding from outside: the MusicPath value under this per-user key tells it
// which folder to load from, and an environment variable sets how the test library behaves. SetUp
// and TearDown clear both, so one test's choice can't reach the next. Results are checked through
// the binding's state and also through the process's module list and the library's own call log.
const char16_t kArtistryKey[] = u"Software\\AdaptiveMusic";

class SndArtistryLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        SndArtistryTestSetProcs(nullptr);
        SetEnvironmentVariableA("KV_ARTISTRY_STUB", nullptr);
        RegKeyDelete(HKEY_CURRENT_USER, kArtistryKey);
    }
    void TearDown() override {
        SndArtistryUnload();
        SetEnvironmentVariableA("KV_ARTISTRY_STUB", nullptr);
        // A test that never called SetPath has no key, so the value is deleted only when the key
        // opens. The handle is closed before the key itself is deleted.
        HKEY key = RegKeyOpen(HKEY_CURRENT_USER, kArtistryKey, KEY_ALL_ACCESS);
        if (key) {
            RegValueDelete(key, u"MusicPath");
            RegKeyClose(key);
        }
        RegKeyDelete(HKEY_CURRENT_USER, kArtistryKey);
    }
    // A folder beside the test program.
    static std::u16string Folder(const char16_t* sub) {
        wchar_t exe[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::u16string path(reinterpret_cast<const char16_t*>(exe), n);
        // The last separator stays, so Folder(u"") is the program's own folder with a trailing
        // backslash. Without a separator, npos + 1 wraps to 0 and the path becomes empty.
        path.resize(path.find_last_of(u"\\/") + 1);
        return path + sub;
    }
    static void SetPath(const std::u16string& folder) {
        HKEY key = RegKeyCreate(HKEY_CURRENT_USER, kArtistryKey, KEY_ALL_ACCESS);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(key);
        RegSetString(key, u"MusicPath", folder.c_str());
        RegKeyClose(key);
    }
    // GetModuleHandleW takes no reference, so looking the library up does not keep it loaded, and
    // null after an unload is a real answer.
    static HMODULE Loaded(const std::u16string& folder) {
        std::u16string path = folder + u"\\" + SND_ARTISTRY_DLL;
        return GetModuleHandleW(reinterpret_cast<const wchar_t*>(path.c_str()));
    }
    static std::string Calls(const std::u16string& folder) {
        HMODULE module = Loaded(folder);
        if (!module)
            return "(not loaded)";
        // The log text is copied into the returned string while the module is still loaded.
        auto calls = reinterpret_cast<const char* (*)()>(
            reinterpret_cast<void*>(GetProcAddress(module, "KvStubArtistryCalls")));
        return calls ? calls() : "(no log)";
    }
};

TEST_F(SndArtistryLibTest, WithoutAUsableLibraryAdaptiveMusicIsUnavailable) {
    EXPECT_FALSE(SndArtistryLoad()); // no value
    EXPECT_EQ(SndArtistryGetState(), uint32_t(SND_ARTISTRY_NONE));

    SetPath(Folder(u"")); // a folder without the library
    EXPECT_FALSE(SndArtistryLoad());
    EXPECT_EQ(SndArtistryGetState(), uint32_t(SND_ARTISTRY_BROKEN));

    std::u16string partial = Folder(u"artistry_partial");
    SetPath(partial); // lacks its last entry point
    EXPECT_FALSE(SndArtistryLoad());
    EXPECT_EQ(SndArtistryGetState(), uint32_t(SND_ARTISTRY_BROKEN));
    EXPECT_FALSE(Loaded(partial)); // freed

    std::u16string whole = Folder(u"artistry");
    SetPath(whole);
    SetEnvironmentVariableA("KV_ARTISTRY_STUB", "init=0");
    EXPECT_FALSE(SndArtistryLoad());
    EXPECT_EQ(SndArtistryGetState(), uint32_t(SND_ARTISTRY_BROKEN));
    EXPECT_FALSE(Loaded(whole));
    uint32_t state[6] = {1, 0, 0, 0, 0, 0};
    EXPECT_EQ(SndArtistryStart(state), 0u);
}

TEST_F(SndArtistryLibTest, TheLibraryPlaysATone) {
    std::u16string whole = Folder(u"artistry");
    SetPath(whole);
    SetEnvironmentVariableA("KV_ARTISTRY_STUB", "chunk=100;volume=-450");
    ASSERT_TRUE(SndArtistryLoad());
    EXPECT_EQ(SndArtistryGetState(), uint32_t(SND_ARTISTRY_IDLE));
    uint32_t state[6] = {1, 4, 77, 5, 6, 7};
    uint32_t handle = SndArtistryStart(state);
    ASSERT_EQ(handle, 1u);
    EXPECT_EQ(SndArtistryGetState(), uint32_t(SND_ARTISTRY_PLAYING));
    SndWaveFormat format = {};
    ASSERT_TRUE(SndArtistryGetFormat(handle, &format));
    EXPECT_EQ(format.samplesPerSec, 22050u);
    EXPECT_EQ(format.blockAlign, 2u);
    int16_t samples[125] = {};
    // With chunk=100 the library hands out at most 100 bytes a call, so the binding has to ask
    // again for the rest: 250, then 150, then 50, as the log below shows.
    EXPECT_EQ(SndArtistryGetData(handle, samples, sizeof(samples)), 250u);
    int16_t loudest = 0;
    for (int16_t s : samples)
        loudest = s > loudest ? s : loudest;
    EXPECT_GT(loudest, 4000);
    EXPECT_EQ(SndArtistryGetVolume(handle), -450);
    SndArtistryStop(handle);
    EXPECT_EQ(SndArtistryGetVolume(handle), 0); // stale
    // The log holds a single GetVolume, so the stale handle never reached the library. It must be
    // read before the unload.
    EXPECT_EQ(Calls(whole), "Initialize\nStart 1 4 77 5 6 7\nGetFormat\nGetData 250\n"
                            "GetData 150\nGetData 50\nGetVolume 1\nStop\n");
    SndArtistryUnload();
    EXPECT_FALSE(Loaded(whole));
    EXPECT_EQ(SndArtistryGetState(), uint32_t(SND_ARTISTRY_NONE));
}

} // namespace
#endif

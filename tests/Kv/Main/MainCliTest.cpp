// The shell's side of the interactive context: the login record (command line,
// preferences as fallback, never the password), the sound start and the focus handlers.
#include "Kv/Main/MainCli.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"
#endif

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// At file level because the key procedure set in SetUp is a lambda without captures. Key ids have
// to be below 32 for the shift.
uint32_t s_mainCliKeysHeld; // bit per key id

const PrefTestSeams s_mainCliPrefSeams = {
    [] { return 1000u; },          [](float, EventHandler, uint32_t) {},
    [](EventHandler, uint32_t) {}, [](void*) { return false; }, // no local file: the defaults
    [](void*) { return true; },
};

class MainCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        ParamReset();
        PrefTestReset();
        PrefTestSetSeams(&s_mainCliPrefSeams);
        PrefInitialize();
        s_mainCliKeysHeld = 0;
        MainCliTestSetKeyProc([](uint32_t key) { return ((s_mainCliKeysHeld >> key) & 1) != 0; });
    }
    void TearDown() override {
        MainCliTestSetKeyProc(nullptr);
        PrefTestReset();
        PrefTestSetSeams(nullptr);
        ParamReset();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    // Kept for TearDown, and for the sound test, which steps out of its own context to handle the
    // default archive.
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

// An empty option counts as not given. The email and character name then come from the
// preferences, while the password stays empty. Safe video mode needs Alt, Ctrl and Shift held
// together.
TEST_F(MainCliTest, OptionsWinAndOnlyTheNamesFallBackToThePreferences) {
    PrefSetString(PREF_STRING_EMAIL, u"stored@example.com");
    PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"Stored Name");
    struct Case {
        const char16_t *email, *password, *character;
        uint32_t keys;
        const char16_t *wantEmail, *wantPassword, *wantCharacter;
        uint32_t safe;
    } const cases[] = {
        {u"", u"", u"", 0, u"stored@example.com", u"", u"Stored Name", 0},
        {u"me@example.com", u"secret", u"Aldra",
         (1u << KEY_ALT) | (1u << KEY_CTRL) | (1u << KEY_SHIFT), u"me@example.com", u"secret",
         u"Aldra", 1},
        // Two of the three keys are not enough.
        {u"", u"pw", u"", (1u << KEY_ALT) | (1u << KEY_SHIFT), u"stored@example.com", u"pw",
         u"Stored Name", 0},
    };
    for (const Case& c : cases) {
        // All three options are set in each round, empty ones included, so that nothing carries
        // over from the case before.
        ParamSetString(PARAM_STRING_EMAIL, c.email);
        ParamSetString(PARAM_STRING_PASSWORD, c.password);
        ParamSetString(PARAM_STRING_CHARACTER, c.character);
        s_mainCliKeysHeld = c.keys;
        MainLoginRecord record;
        // Filled with a non-zero pattern so that a field the fill leaves untouched shows up, above
        // all reserved, which has to come out as 0.
        std::memset(&record, 0xCC, sizeof(record));
        MainCliFillLoginRecord(&record);
        EXPECT_EQ(std::u16string(record.email), c.wantEmail);
        EXPECT_EQ(std::u16string(record.password), c.wantPassword);
        EXPECT_EQ(std::u16string(record.securityCharacterName), c.wantCharacter);
        EXPECT_EQ(record.safeVideoMode, c.safe);
        EXPECT_EQ(record.reserved, 0u);
    }
    // The mode is for this run: nothing is stored.
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"stored@example.com");
}

// Each volume lands in its own field, in the record's order.
TEST_F(MainCliTest, SettingsLandInTheirFields) {
    // The same order as got below. The volumes become 11 to 16, all different, so two swapped
    // fields cannot pass.
    const uint32_t volumes[] = {PREF_VALUE_VOL_MASTER,     PREF_VALUE_VOL_MUSIC,
                                PREF_VALUE_VOL_BACKGROUND, PREF_VALUE_VOL_DIALOG,
                                PREF_VALUE_VOL_EFFECT,     PREF_VALUE_VOL_UI};
    for (uint32_t k = 0; k < 6; ++k)
        PrefSetValue(volumes[k], 11 + k);
    PrefSetFlag(PREF_FLAG_SOUND_EAX, 1);
    PrefSetFlag(PREF_FLAG_NO_LOD, 1);
    PrefSetFlag(PREF_FLAG_SOUND_HARDWARE_3D, 0);
    MainLoginRecord record;
    MainCliFillLoginRecord(&record);
    const uint32_t got[] = {record.volMaster, record.volMusic,  record.volBackground,
                            record.volDialog, record.volEffect, record.volUi};
    for (uint32_t k = 0; k < 6; ++k)
        EXPECT_EQ(got[k], 11 + k) << k;
    EXPECT_EQ(record.soundEax, 1u);
    EXPECT_EQ(record.noLod, 1u);
    EXPECT_EQ(record.soundHardware3d, 0u);
    // The words after the texts sit where the UI reads them.
    uint32_t word = 0;
    // Reads the sixth 32-bit word after byte 1092, at byte 1112. The value 11 was given to the
    // master volume alone, so this pins the place of volMaster and catches a change of layout that
    // the named fields would hide.
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(&record) + 1092 + 5 * 4, 4);
    EXPECT_EQ(word, 11u);
}

TEST_F(MainCliTest, TheWipeClearsOnlyThePassword) {
    ParamSetString(PARAM_STRING_EMAIL, u"me@example.com");
    ParamSetString(PARAM_STRING_PASSWORD, u"secret");
    MainLoginRecord record;
    MainCliFillLoginRecord(&record);
    MainCliWipeLoginRecord(&record);
    // Checks the whole array, not just its first character: a lone terminator at the front would
    // make the string empty but leave the rest of the password in memory.
    for (char16_t c : record.password)
        ASSERT_EQ(c, 0);
    EXPECT_EQ(std::u16string(record.email), u"me@example.com");
}

// Only the first sound option given applies; the profiles come from their archive files.
TEST_F(MainCliTest, TheFirstSoundOptionPicksTheDevice) {
    // Devices that start, in place of the mixer and DirectSound devices.
    static SndDevice mixer = *NullDevGetDevice();
    // Static, because the sound code is handed pointers to these devices, and copies, so that
    // replacing Init leaves the null device itself unchanged.
    static SndDevice dsound = *NullDevGetDevice();
    mixer.Init = dsound.Init = [] { return true; };
    SndTestSetDevice(SND_DEVICE_MIXER, &mixer);
    SndTestSetDevice(SND_DEVICE_DIRECT_SOUND, &dsound);
    // The start reads the clock.
    TimeSetRealTime(0, 0x01DA0000, 1);
    // Sound key values, looked up by keySet. Exactly the key at that index must read 1 after the
    // start; index 3 matches none of them.
    const uint32_t keys[3] = {805469162u, 808525008u, 1668284175u};
    struct Case {
        // The options given together show the order of precedence: no sound, mute, DirectSound,
        // then the three that keep the mixer and set a key. With SNDWINMM and SNDFASTBUF both
        // given, only key 1 is set.
        std::vector<uint32_t> flags;
        const SndDevice* device; // null: no sound
        uint32_t keySet;         // index into keys, 3 for none
    } const cases[] = {
        {{}, &mixer, 3},
        {{PARAM_FLAG_NOSOUND, PARAM_FLAG_MUTE, PARAM_FLAG_DSOUND}, nullptr, 3},
        {{PARAM_FLAG_MUTE, PARAM_FLAG_DSOUND, PARAM_FLAG_SNDASIO}, MuteDevGetDevice(), 3},
        {{PARAM_FLAG_DSOUND, PARAM_FLAG_SNDASIO}, &dsound, 3},
        {{PARAM_FLAG_SNDASIO, PARAM_FLAG_SNDWINMM}, &mixer, 0},
        {{PARAM_FLAG_SNDWINMM, PARAM_FLAG_SNDFASTBUF}, &mixer, 1},
        {{PARAM_FLAG_SNDFASTBUF}, &mixer, 2},
    };
#if defined(_WIN32)
    // The category file is read from the default archive (here without it), which is
    // set and cleared outside a context.
    CIoTestFolder folder("clisnd");
    uint32_t error = 0;
    PropContextSet(m_previous);
    HArchive archive = ArchiveOpen(folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                   &error, nullptr);
    ArchiveSetDefault(archive);
    PropContextSet(m_context);
    // Checked only after the context is back in place, so that on failure TearDown still does its
    // resets with the test's own context current.
    ASSERT_TRUE(archive) << error;
#endif
    char16_t categories[FILE_ID_MAX_PATH];
    char16_t reverb[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(175192, categories);
    MakeArchiveFileIdPath(175191, reverb);
    for (const Case& c : cases) {
        // Options and sound state are both cleared for each case; a flag left from an earlier one
        // could win over those under test.
        ParamReset();
        for (uint32_t flag : c.flags)
            ParamSetFlag(flag, 1);
        SndTestReset();
        MainCliStartSound();
        // Without sound the null device stays selected and SndIsOff answers true. The mute device,
        // by contrast, counts as sound being on.
        EXPECT_EQ(SndGetDevice(), c.device ? c.device : NullDevGetDevice()) << c.flags.size();
        EXPECT_EQ(SndIsOff(), !c.device);
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(SndGetKeyValue(keys[k]), k == c.keySet ? 1u : 0u) << c.flags.size() << k;
        EXPECT_EQ(std::u16string(SndCategoryGetFilePath()), std::u16string(categories));
        EXPECT_EQ(std::u16string(SndReverbGetFilePath()), std::u16string(reverb));
    }
    SndTestReset();
    SndTestSetDevice(SND_DEVICE_MIXER, nullptr);
    SndTestSetDevice(SND_DEVICE_DIRECT_SOUND, nullptr);
#if defined(_WIN32)
    // The archive is closed outside the test's context, as it was opened; closing it also clears
    // it as the default.
    PropContextSet(m_previous);
    HandleClose(archive);
    PropContextSet(m_context);
#endif
}

// The shell passes a focus event to the sound code only when its own focus state changes. To make
// that visible, the test sets the sound focus by hand to the opposite of what the next event would
// give, so a forwarded event flips it and an ignored one does not.
TEST_F(MainCliTest, RepeatedFocusEventsChangeNothing) {
    SndTestReset();
    MainCliSetFocused(false);
    EXPECT_TRUE(SndGetFocus()); // unfocused from the start: the sound is not told
    MainCliOnFocusGained(nullptr, nullptr);
    EXPECT_TRUE(MainCliIsFocused());
    SndSetFocus(false);
    MainCliOnFocusGained(nullptr, nullptr); // a repeat is not passed on
    EXPECT_FALSE(SndGetFocus());
    // Back to true, so that the first loss has something to change.
    SndSetFocus(true);
    MainCliOnFocusLost(nullptr, nullptr);
    EXPECT_FALSE(SndGetFocus());
    // Set against the shell's state, which is already unfocused: if the repeated loss were
    // forwarded, this would turn false.
    SndSetFocus(true);
    MainCliOnFocusLost(nullptr, nullptr);
    EXPECT_TRUE(SndGetFocus());
    SndTestReset();
}

} // namespace

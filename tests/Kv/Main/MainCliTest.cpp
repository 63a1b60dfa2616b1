// The shell's side of the interactive context: the login record (command line,
// preferences as fallback, never the password), the sound start and the focus handlers.
#include "Kv/Main/MainCli.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Sound/Snd.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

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
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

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
        ParamSetString(PARAM_STRING_EMAIL, c.email);
        ParamSetString(PARAM_STRING_PASSWORD, c.password);
        ParamSetString(PARAM_STRING_CHARACTER, c.character);
        s_mainCliKeysHeld = c.keys;
        MainLoginRecord record;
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
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(&record) + 1092 + 5 * 4, 4);
    EXPECT_EQ(word, 11u);
}

TEST_F(MainCliTest, TheWipeClearsOnlyThePassword) {
    ParamSetString(PARAM_STRING_EMAIL, u"me@example.com");
    ParamSetString(PARAM_STRING_PASSWORD, u"secret");
    MainLoginRecord record;
    MainCliFillLoginRecord(&record);
    MainCliWipeLoginRecord(&record);
    for (char16_t c : record.password)
        ASSERT_EQ(c, 0);
    EXPECT_EQ(std::u16string(record.email), u"me@example.com");
}

// Only the first sound option given applies; the profiles come from their archive files.
TEST_F(MainCliTest, TheFirstSoundOptionPicksTheDevice) {
    using Keys = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        std::vector<uint32_t> flags;
        uint32_t device;
        Keys keys;
    } const cases[] = {
        {{}, SND_DEVICE_DEFAULT, {}},
        {{PARAM_FLAG_NOSOUND, PARAM_FLAG_MUTE, PARAM_FLAG_DSOUND}, SND_DEVICE_NONE, {}},
        {{PARAM_FLAG_MUTE, PARAM_FLAG_DSOUND, PARAM_FLAG_SNDASIO}, SND_DEVICE_SILENT, {}},
        {{PARAM_FLAG_DSOUND, PARAM_FLAG_SNDASIO}, SND_DEVICE_DIRECT_SOUND, {}},
        {{PARAM_FLAG_SNDASIO, PARAM_FLAG_SNDWINMM}, SND_DEVICE_MIXER, {{805469162u, 1u}}},
        {{PARAM_FLAG_SNDWINMM, PARAM_FLAG_SNDFASTBUF}, SND_DEVICE_MIXER, {{808525008u, 1u}}},
        {{PARAM_FLAG_SNDFASTBUF}, SND_DEVICE_DEFAULT, {{1668284175u, 1u}}},
    };
    char16_t categories[FILE_ID_MAX_PATH];
    char16_t reverb[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(175192, categories);
    MakeArchiveFileIdPath(175191, reverb);
    for (const Case& c : cases) {
        ParamReset();
        for (uint32_t flag : c.flags)
            ParamSetFlag(flag, 1);
        SndStandInReset();
        MainCliStartSound();
        const SndStandInState& snd = SndStandInGet();
        EXPECT_EQ(snd.deviceChoice, c.device) << c.flags.size();
        Keys keys;
        for (uint32_t k = 0; k < snd.keyCount; ++k)
            keys.emplace_back(snd.keys[k][0], snd.keys[k][1]);
        EXPECT_EQ(keys, c.keys) << c.flags.size();
        EXPECT_EQ(std::u16string(snd.categories), std::u16string(categories));
        EXPECT_EQ(std::u16string(snd.reverbPresets), std::u16string(reverb));
        EXPECT_EQ(snd.inits, 1u);
    }
}

TEST_F(MainCliTest, RepeatedFocusEventsChangeNothing) {
    SndStandInReset();
    MainCliSetFocused(false);
    EXPECT_EQ(SndStandInGet().focusCalls, 0u); // unfocused from the start
    MainCliOnFocusGained(nullptr, nullptr);
    MainCliOnFocusGained(nullptr, nullptr);
    EXPECT_TRUE(MainCliIsFocused());
    EXPECT_TRUE(SndStandInGet().focused);
    EXPECT_EQ(SndStandInGet().focusCalls, 1u);
    MainCliOnFocusLost(nullptr, nullptr);
    MainCliOnFocusLost(nullptr, nullptr);
    EXPECT_FALSE(SndStandInGet().focused);
    EXPECT_EQ(SndStandInGet().focusCalls, 2u);
}

} // namespace

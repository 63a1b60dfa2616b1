// The login record: what comes from the command line, what falls back to the
// preferences (never the password), the safe video mode, and the wipe.
#include "Kv/Main/MainCli.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Prop.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

uint32_t s_mainCliKeysHeld; // bit per key id

const PrefTestSeams s_mainCliPrefSeams = {
    [] { return 1000u; },
    [](float, EventHandler, uint32_t) {},
    [](EventHandler, uint32_t) {},
    [](void*) { return false; }, // no local file: the defaults
    [](void*) { return true; },
};

class MainCliLogin : public ::testing::Test {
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

TEST_F(MainCliLogin, OptionsWinAndOnlyTheNamesFallBackToThePreferences) {
    PrefSetString(PREF_STRING_EMAIL, u"stored@example.com");
    PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"Stored Name");
    struct Case {
        const char16_t *email, *password, *character;
        uint32_t keys;
        const char16_t *wantEmail, *wantPassword, *wantCharacter;
        uint32_t safe;
    } const cases[] = {
        {u"", u"", u"", 0, u"stored@example.com", u"", u"Stored Name", 0},
        {u"me@example.com", u"secret", u"Aldra", (1u << KEY_ALT) | (1u << KEY_CTRL) | (1u << KEY_SHIFT),
         u"me@example.com", u"secret", u"Aldra", 1},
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
TEST_F(MainCliLogin, SettingsLandInTheirFields) {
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

TEST_F(MainCliLogin, TheWipeClearsOnlyThePassword) {
    ParamSetString(PARAM_STRING_EMAIL, u"me@example.com");
    ParamSetString(PARAM_STRING_PASSWORD, u"secret");
    MainLoginRecord record;
    MainCliFillLoginRecord(&record);
    MainCliWipeLoginRecord(&record);
    for (char16_t c : record.password)
        ASSERT_EQ(c, 0);
    EXPECT_EQ(std::u16string(record.email), u"me@example.com");
}

} // namespace

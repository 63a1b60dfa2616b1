/*
 * Checks the named values and texts that the mission client keeps in its context. The On functions
 * store entries under UTF-16 names; the getters look them up by narrow names and return the
 * caller's default, or null for a text, when the name is absent. Feature switches read the same
 * value table. There is one entry per name, and entries outlive a mission reset.
 */
#include "Kv/Mission/Cli/MsCliConfig.h"

#include "MsCliTestFixture.h"

#include <string>

using MsCliConfigTest = MsCliTest;

TEST_F(MsCliConfigTest, DefaultsHoldUntilTheValueTableHasTheName) {
    EXPECT_EQ(MissionCliConfigGetValue("MsgQueueFlushMs", 16), 16u);
    EXPECT_EQ(MissionCliConfigGetValue("CostumeRefreshFix", 1), 1u);
    for (uint32_t feature = 0; feature < FEATURES; ++feature)
        EXPECT_EQ(FeatureIsEnabled(feature), 0u) << feature;

    // Only the value table (0x184) is read: the first table and the text table are not.
    MissionCliConfigOnFirstValue(u"MsgQueueFlushMs", 40);
    MissionCliConfigOnText(u"MsgQueueFlushMs", u"40");
    EXPECT_EQ(MissionCliConfigGetValue("MsgQueueFlushMs", 16), 16u);
    MissionCliConfigOnValue(u"Gamepad", 5);
    EXPECT_EQ(FeatureIsEnabled(FEATURE_GAMEPAD), 1u);
    EXPECT_EQ(MissionCliConfigGetFlag("Gamepad", 0), 1u);
    EXPECT_EQ(FeatureIsEnabled(FEATURE_MOBILE_HUD), 0u);
    MissionCliConfigOnValue(u"OnScreenKeyboard", 0);
    EXPECT_EQ(MissionCliConfigGetFlag("OnScreenKeyboard", 1), 0u);
    // Flags come back as 0 or 1 even when the default is used, so 7 for an absent name gives 1.
    EXPECT_EQ(MissionCliConfigGetFlag("Absent", 7), 1u);
}

TEST_F(MsCliConfigTest, AResendReplacesTheValueAndTheText) {
    MissionCliConfigOnValue(u"MsgQueueFlushMs", 30);
    MissionCliConfigOnValue(u"MsgQueueFlushMs", 8);
    EXPECT_EQ(MissionCliConfigGetValue("MsgQueueFlushMs", 16), 8u);
    EXPECT_EQ(Context()->configValues.Count(), 1u);

    // Of these 300 characters 255 are kept, and the resend must overwrite the shorter text without
    // adding an entry.
    std::u16string longText(300, u'x');
    MissionCliConfigOnText(u"Motd", u"first");
    MissionCliConfigOnText(u"Motd", longText.c_str());
    EXPECT_EQ(Context()->configTexts.Count(), 1u);
    EXPECT_EQ(std::u16string(MissionCliConfigGetText("Motd")), longText.substr(0, 255));
    EXPECT_EQ(MissionCliConfigGetText("Other"), nullptr);
}

TEST_F(MsCliConfigTest, NamesAreCutAt127Characters) {
    const std::u16string name127(127, u'n');
    const std::u16string name128 = name127 + u"X";
    MissionCliConfigOnValue(name127.c_str(), 1);
    // One character past the buffer names the same value.
    MissionCliConfigOnValue(name128.c_str(), 2);
    EXPECT_EQ(Context()->configValues.Count(), 1u);
    EXPECT_EQ(MissionCliConfigGetValue(std::string(127, 'n').c_str(), 0), 2u);
}

TEST_F(MsCliConfigTest, ValuesSurviveTheResetAndAreFreedWithTheContext) {
    MissionCliConfigOnValue(u"CostumeRefreshFix", 0);
    // Gives the first table an entry as well, so all three tables hold something when the reset
    // runs.
    MissionCliConfigOnFirstValue(u"A", 1);
    MissionCliConfigOnText(u"B", u"text");
    MissionCliReset();
    EXPECT_EQ(MissionCliConfigGetValue("CostumeRefreshFix", 1), 0u);
    EXPECT_NE(MissionCliConfigGetText("B"), nullptr);
}

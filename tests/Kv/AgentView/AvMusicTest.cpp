// Battle music from the threat around the camera, the battle rules and the music cues.
#include "AvSndRecorder.h"
#include "AvTestFixture.h"

#include "Kv/AgentView/AvMusic.h"
#include "Kv/Const/ConstMusicCue.h"
#include "Kv/Mission/Cli/MsCliApi.h"

namespace av_music_test {

using av_test::Chars;
using av_test::Snd;

constexpr uint32_t kParty = 0x1; // allegiance 1: in the party mask only
constexpr uint32_t kEnemy = 0x8; // allegiance 3: in the enemy mask only

class AvMusicTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        av_test::SndRecorderInstall();
        av_test::CharAnswersInstall();
        MissionCliTestSetMap(MISSION_MAP_GAME);
        AvMapInitialize();
        AvMapSetCamera({0, 0, -1}, {1, 0, -1}); // level with the views
        AvMusicInitialize();
    }
    void TearDown() override {
        AvMusicShutdown();
        AvMapShutdown();
        MissionCliTestReset();
        AvSndSetCalls(nullptr);
        AvCharSetCalls(nullptr);
        AvTest::TearDown();
    }
    void Char(AgentId agent, float x, float y, uint32_t tag, uint32_t level, uint32_t flags) {
        MakeView(agent, x, y, 20, 100, tag);
        Chars()[agent] = {level, flags, 0, 0};
    }
    // The party of 3 and enemies worth 15: 5/3 far, 20/3 far glowing, 7 at 1,200, 3/3 at
    // 2,400; one beyond 2,400.
    void Scene() {
        Char(1, 100, 0, kParty, 3, AV_CHAR_VIEW_ALLY);
        Char(2, 200, 0, kParty, 50, 0); // not an ally
        Char(10, 1500, 0, kEnemy, 5, 0);
        Char(11, 0, 1500, kEnemy, 5, AV_CHAR_VIEW_GLOW);
        Char(12, 0, 1200, kEnemy, 7, 0);
        Char(13, 2400, 0, kEnemy, 3, 0);
        Char(14, 0, 2401, kEnemy, 100, AV_CHAR_VIEW_GLOW);
    }
    std::vector<std::pair<uint32_t, uint32_t>> Keys() const {
        std::vector<std::pair<uint32_t, uint32_t>> keys;
        for (const av_test::SndEvent& e : Snd().Of('k'))
            keys.push_back({e.file, e.flags});
        return keys;
    }
};

TEST_F(AvMusicTest, ThreatWeighsEnemiesNearTheCameraAgainstTheParty) {
    Scene();
    AvMusicUpdate(0.5f);
    EXPECT_EQ(AvMusicGetThreatRatio(), 0.0f); // once a second
    AvMusicUpdate(0.5f);
    EXPECT_EQ(AvMusicGetThreatRatio(), 5.0f);
    // A party weighing under 2 counts 1; so does nobody.
    Chars()[1].level = 1;
    AvMusicUpdate(1.0f);
    EXPECT_EQ(AvMusicGetThreatRatio(), 15.0f);
    Chars()[1].level = 2;
    AvMusicUpdate(1.0f);
    EXPECT_EQ(AvMusicGetThreatRatio(), 7.5f);
    Chars()[1].viewFlags = 0;
    AvMusicUpdate(1.0f);
    EXPECT_EQ(AvMusicGetThreatRatio(), 15.0f);
    // On an outpost the ratio is 0 at once.
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    AvMapInitialize();
    AvMusicUpdate(0.1f);
    EXPECT_EQ(AvMusicGetThreatRatio(), 0.0f);
}

TEST_F(AvMusicTest, BattleMusicStartsAndEndsByTheRules) {
    Scene();
    AvManagerAlertAdd();
    AvMusicUpdate(1.0f); // ratio 5, but no combat for 31 s
    EXPECT_FALSE(AvMusicIsBattle());
    EXPECT_EQ(Keys().back(), std::make_pair(uint32_t(AV_MUSIC_KEY_BATTLE), 0u));
    AvMusicResetCombatTimer();
    Snd().events.clear();
    AvMusicUpdate(0.5f);
    EXPECT_TRUE(AvMusicIsBattle());
    EXPECT_EQ(Snd().musicMode, AV_MUSIC_MODE_BATTLE);
    const std::vector<std::pair<uint32_t, uint32_t>> entering = {
        {AV_MUSIC_KEY_GLOW, 0}, {AV_MUSIC_KEY_THREAT, 0}, {AV_MUSIC_KEY_BATTLE, 1}};
    EXPECT_EQ(Keys(), entering);
    // Calm (ratio 0.1 or less) ends it once the timer reaches 5 s.
    for (AgentId enemy : {10u, 11u, 12u, 13u})
        Chars()[enemy].level = 0;
    AvMusicUpdate(0.5f);
    EXPECT_EQ(AvMusicGetThreatRatio(), 0.0f);
    AvMusicUpdate(3.5f); // timer 4.5
    EXPECT_TRUE(AvMusicIsBattle());
    Snd().events.clear();
    AvMusicUpdate(0.5f); // timer 5
    EXPECT_FALSE(AvMusicIsBattle());
    EXPECT_EQ(Snd().musicMode, AV_MUSIC_MODE_NORMAL);
    // Leaving: the glowing enemy (counted, though of level 0) and a ratio under 1.5.
    const std::vector<std::pair<uint32_t, uint32_t>> leaving = {
        {AV_MUSIC_KEY_GLOW, 1}, {AV_MUSIC_KEY_THREAT, 0}, {AV_MUSIC_KEY_BATTLE, 0}};
    EXPECT_EQ(Keys(), leaving);

    // Without alerts a battle ends at 30 s even under threat; a high threat is kept.
    Chars()[10].level = 30; // 30 / 3 far against the party of 3: at least 1.5
    AvMusicResetCombatTimer();
    AvMusicUpdate(1.0f);
    ASSERT_TRUE(AvMusicIsBattle());
    AvManagerAlertRelease();
    AvMusicUpdate(28.0f); // timer 29
    EXPECT_TRUE(AvMusicIsBattle());
    Snd().events.clear();
    AvMusicUpdate(1.0f);
    EXPECT_FALSE(AvMusicIsBattle());
    EXPECT_EQ(Keys()[1], std::make_pair(uint32_t(AV_MUSIC_KEY_THREAT), 1u));
}

TEST_F(AvMusicTest, OtherMusicModesAreLeftAlone) {
    Scene();
    AvManagerAlertAdd();
    AvMusicResetCombatTimer();
    AvMusicCue(3); // mode 4
    AvMusicUpdate(1.0f);
    EXPECT_TRUE(AvMusicIsBattle());
    EXPECT_EQ(Snd().musicMode, 4u);
    EXPECT_EQ(Keys(), (std::vector<std::pair<uint32_t, uint32_t>>{{AV_MUSIC_KEY_BATTLE, 1}}));
    // Ending under mode 4 (and staying off under mode 0) leaves the mode and the keys.
    AvManagerAlertRelease();
    Snd().events.clear();
    AvMusicUpdate(30.0f);
    EXPECT_FALSE(AvMusicIsBattle());
    EXPECT_EQ(Snd().musicMode, 4u);
    AvMusicCue(22); // mode 0
    AvMusicUpdate(1.0f);
    EXPECT_EQ(Snd().Of('m').size(), 1u);
    EXPECT_EQ(Keys(), (std::vector<std::pair<uint32_t, uint32_t>>{{AV_MUSIC_KEY_BATTLE, 0},
                                                                  {AV_MUSIC_KEY_BATTLE, 0}}));
}

TEST_F(AvMusicTest, ScriptCallbackEndsACalmBattle) {
    ASSERT_TRUE(Snd().callback);
    EXPECT_EQ(Snd().callbackKey, uint32_t(AV_MUSIC_CALLBACK_KEY));
    static_assert(sizeof(Snd().callbackValue) == sizeof(void*));
    Char(1, 100, 0, kParty, 4, AV_CHAR_VIEW_ALLY);
    Char(10, 500, 0, kEnemy, 2, 0); // ratio 0.5
    AvManagerAlertAdd();
    AvMusicResetCombatTimer();
    AvMusicUpdate(1.0f);
    ASSERT_TRUE(AvMusicIsBattle());
    Snd().callback(Snd().callbackValue);
    EXPECT_TRUE(AvMusicIsBattle()); // 0.5 is above 0.2
    Chars()[1].level = 10;          // ratio 0.2
    AvMusicUpdate(1.0f);
    Snd().callback(Snd().callbackValue);
    EXPECT_FALSE(AvMusicIsBattle());
    EXPECT_EQ(Snd().Of('m').back().file, AV_MUSIC_MODE_NORMAL);
    AvManagerAlertRelease();
    AvMusicShutdown();
    EXPECT_FALSE(Snd().callback);
    AvMusicInitialize();
}

TEST_F(AvMusicTest, CuesSetTheRowsModeAndTheme) {
    const struct {
        uint32_t code, mode, theme;
    } cases[] = {{0, 4, 811640621},
                 {2, 4, 3737257197},
                 {11, 4, 4168935610},
                 {21, 4, 1413734861},
                 {22, 0, 805308235}};
    for (const auto& c : cases) {
        Snd().events.clear();
        AvMusicCue(c.code);
        ASSERT_EQ(Snd().Of('m').size(), 1u) << c.code;
        EXPECT_EQ(Snd().events[0].file, c.mode) << c.code;
        EXPECT_EQ(Snd().events[0].flags, c.theme) << c.code;
    }
    uint32_t modeFour = 0;
    for (uint32_t code = 0; code < CONST_MUSIC_CUES; ++code)
        modeFour += ConstMusicCueGet(code)->mode == 4;
    EXPECT_EQ(modeFour, 22u);
    Snd().events.clear();
    AvMusicCue(23);
    EXPECT_TRUE(Snd().events.empty());
    EXPECT_EQ(ConstMusicCueGet(23), nullptr);
}

} // namespace av_music_test

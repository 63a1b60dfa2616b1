// The game-UI API without agents: the skill-icon cache's references, camera defaults,
// display seconds, item-type texts and the missions' display types over the character
// client's completion and unlock bits. The focus rules run over the game feeder
// (GmFocusTest.cpp).
#include "Kv/Ui/Game/GmApi.h"

#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Ui/Game/Controls/GmCtlTextureCache.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

class GmApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextStartup();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        // The character client's slot (registered by other tests too) asks the agent layer's.
        AgentContextRegister();
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        FrameInitialize();
        m_log.Take();
    }
    void TearDown() override {
        GmCameraSetDefaultFov(75);
        GmCameraSetSensitivity(1);
        FrameShutdown();
        FrameIdReleasePending();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    // Mission completion as the server's 0x94 sets it: bit 1 the first set of the mode,
    // bit 2 the second, flag 4 mode 1.
    static void Complete(uint32_t mission, uint32_t flags) { CharCliUnlockSet(mission, flags); }

    CLogCapture m_log;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

TEST_F(GmApiTest, SkillIconCacheLivesWhileReferenced) {
    using Controls::SkillImage::s_iconTextureCache;
    using Controls::SkillImage::s_iconTextureCacheReferenceCount;
    ASSERT_EQ(s_iconTextureCache, nullptr);
    GmSkillIconCacheAddRef();
    GmCtlTextureCache* cache = s_iconTextureCache;
    ASSERT_TRUE(cache);
    EXPECT_EQ(s_iconTextureCacheReferenceCount, 1u);
    GmSkillIconCacheAddRef();
    EXPECT_EQ(s_iconTextureCacheReferenceCount, 2u);
    EXPECT_EQ(s_iconTextureCache, cache) << "one cache";
    // Preloading and the trim to 100: GmCtlTextureCacheTest.TheGameFrameHoldsOneCacheWhileOpen.
    GmSkillIconCacheRelease();
    EXPECT_EQ(s_iconTextureCacheReferenceCount, 1u);
    EXPECT_EQ(s_iconTextureCache, cache) << "alive while one reference is left";
    GmSkillIconCacheRelease();
    EXPECT_EQ(s_iconTextureCacheReferenceCount, 0u);
    EXPECT_EQ(s_iconTextureCache, nullptr);
    // A new first reference makes a new, empty cache.
    GmSkillIconCacheAddRef();
    EXPECT_EQ(s_iconTextureCache->GetCount(), 0u);
    GmSkillIconCacheRelease();
}

TEST_F(GmApiTest, CameraDefaultsGoToTheCamera) {
    // One function under both names.
    EXPECT_EQ(&GmCameraSetSensitivity, &GmCamSetSensitivity);
    GmCameraSetSensitivity(2.5f);
    EXPECT_EQ(GmCamGetSensitivity(), 2.5f);
    GmCameraSetSensitivity(0);
    EXPECT_EQ(GmCamGetSensitivity(), 0.001f);
    GmCameraSetDefaultFov(90);
    EXPECT_NEAR(GmCamGetDefaultFov(), 1.5707964f, 1e-6f);
}

TEST_F(GmApiTest, DisplaySecondsGrowPerCharacter) {
    const struct {
        const char16_t* text;
        float seconds;
    } cases[] = {{u"", 1.0f}, {u"a", 1.075f}, {u"12345678901234567890", 2.5f},
                 {u"Ten chars!", 1.75f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(GmTextGetDisplaySeconds(c.text), c.seconds) << std::u16string(c.text).size();
}

TEST_F(GmApiTest, ItemTypeTextsByKindBits) {
    constexpr uint32_t A = 0x10000, B = 0x100000, ALL = 0x4000000, NONE = 100298;
    const struct {
        uint32_t type, none, a, b, ab;
    } rows[] = {
        {0, 8629, 53717, 8629, 53717},    {4, 8629, 53717, 8629, 53717},
        {7, 8629, 53717, 8629, 53717},    {13, 8629, 53717, 8629, 53717},
        {16, 8629, 53717, 8629, 53717},   {19, 8629, 53717, 8629, 53717},
        {2, NONE, 8624, 8636, 8624},      {5, NONE, 8625, 8637, 8625},
        {15, NONE, 8626, 8638, 8626},     {26, NONE, 8627, 8639, 8627},
        {27, NONE, 8628, 8640, 8628},     {32, NONE, 21694, 21697, 21694},
        {35, NONE, 39535, 39539, 39535},  {36, NONE, 39536, 39540, 39536},
        {12, NONE, NONE, 39659, 39659},   {22, NONE, NONE, 39660, 39660},
        {24, NONE, NONE, 39661, 39661},   {1, NONE, NONE, NONE, NONE},
        {3, NONE, NONE, NONE, NONE},      {45, NONE, NONE, NONE, NONE},
        {0xFFFFFFFF, NONE, NONE, NONE, NONE},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(GmItemTypeGetText(r.type, 0), r.none) << r.type;
        EXPECT_EQ(GmItemTypeGetText(r.type, A), r.a) << r.type;
        EXPECT_EQ(GmItemTypeGetText(r.type, B), r.b) << r.type;
        EXPECT_EQ(GmItemTypeGetText(r.type, A | B), r.ab) << r.type;
        EXPECT_EQ(GmItemTypeGetText(r.type, ALL | A), 39906u) << r.type;
        EXPECT_EQ(GmItemTypeGetText(r.type, ALL), 39906u) << r.type;
    }
}

// Mission 38: type 5 only with each of bits 116..118 in either completion set.
TEST_F(GmApiTest, MissionThirtyEightNeedsAllThreeBitsInAnyMix) {
    EXPECT_EQ(GmMissionGetDisplayType(38), 10u);
    Complete(116, 1);       // normal mode
    Complete(117, 4 | 1);   // mode 1
    EXPECT_EQ(GmMissionGetDisplayType(38), 10u) << "two of three";
    Complete(118, 2);       // the second set of normal mode does not count
    Complete(118, 4 | 2);   // nor that of mode 1
    EXPECT_EQ(GmMissionGetDisplayType(38), 10u);
    Complete(118, 4 | 1);
    EXPECT_EQ(GmMissionGetDisplayType(38), 5u) << "mixed sets";
    Complete(117, 4);       // cleared in mode 1 ...
    EXPECT_EQ(GmMissionGetDisplayType(38), 10u);
    Complete(117, 1);       // ... and set in normal mode
    EXPECT_EQ(GmMissionGetDisplayType(38), 5u);
}

// Missions of worlds 4 and 5 with flag 0x100 lock until completed or unlocked, unless
// their unlock is 1452 (none): every such record of the table has 1452, so none shows
// locked, completed or not.
TEST_F(GmApiTest, MissionsWithoutAnUnlockNeverShowLocked) {
    uint32_t checked = 0;
    for (uint32_t m = 0; m < CONST_MISSIONS; ++m) {
        const ConstMissionData* r = ConstMissionGetClientData(m);
        if (m == 38)
            continue;
        EXPECT_EQ(GmMissionGetDisplayType(m), r->word[MISSION_WORD_TYPE]) << m;
        const bool world = r->word[MISSION_WORD_WORLD] == 4 || r->word[MISSION_WORD_WORLD] == 5;
        if (world && (r->word[MISSION_WORD_FLAGS] & 0x100)) {
            EXPECT_EQ(r->word[14], 1452u) << m;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 69u);
    EXPECT_EQ(ConstMissionGetClientData(49)->word[MISSION_WORD_TYPE], 2u);
    Complete(49, 2);
    EXPECT_EQ(GmMissionGetDisplayType(49), 2u);
}

TEST_F(GmApiTest, MissionsPastTheTableAreLoggedAndLocked) {
    GmMissionGetDisplayType(CONST_MISSIONS - 1);
    EXPECT_EQ(m_log.Take(), "");
    EXPECT_EQ(GmMissionGetDisplayType(CONST_MISSIONS), 10u);
    EXPECT_EQ(m_log.Take(), "Error: GmMissionGetDisplayType: mission 877 past the table\n");
}

using GmApiDeathTest = GmApiTest;

TEST_F(GmApiDeathTest, PreconditionsAssert) {
    EXPECT_DEATH(GmTextGetDisplaySeconds(nullptr), "text");
    EXPECT_DEATH(GmSkillIconCacheTrim(), "Controls::SkillImage::s_iconTextureCache");
    EXPECT_DEATH(GmSkillIconCacheRelease(), "s_iconTextureCacheReferenceCount");
}

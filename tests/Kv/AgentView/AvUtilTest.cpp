#include "Kv/AgentView/AvUtil.h"
#include "Kv/AgentView/support/AvModelStandIn.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCache.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

class AvUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        AvStandInInstall();
        m_model = AvStandInCreate();
    }
    void TearDown() override {
        AvModel().close(m_model);
        AvStandInRemove();
    }
    AvStandInModel& Model() { return *AvStandInGet(m_model); }
    HModel m_model = nullptr;
};

// Cylinder at (0, 0) radius 10 from z -100 to 0 (world up is -z); rays along +x.
TEST(AvUtil, RayHitsCylinder) {
    const AvCylinder c = {0, 0, 10, -100, 0};
    struct Case {
        Coord3f origin, dir;
        float distance;
        bool hit;
        float out;
    } cases[] = {
        {{-50, 0, -50}, {1, 0, 0}, 1000, true, 40},
        {{-50, 0, -150}, {1, 0, 0}, 1000, false, 1000}, // passes over the top
        {{-50, 0, 10}, {1, 0, 0}, 1000, false, 1000},   // under the bottom
        {{-50, 0, 0}, {1, 0, 0}, 1000, false, 1000},    // along the bottom (z 0): not inside
        {{-50, 0, -50}, {1, 0, 0}, 39, false, 39},      // too short to reach it
        {{-50, 0, -50}, {1, 0, 0}, 40, true, 40},       // just reaches it
        {{-50, 20, -50}, {1, 0, 0}, 1000, false, 1000}, // passes beside it
        // Descending across the circle (t 66.7..100) from z -96.7 to -70: inside.
        {{-50, 0, -150}, {0.6f, 0, 0.8f}, 1000, true, 40 / 0.6f},
        // The same slope from higher up: z -146.7..-120 at the crossings, above the top.
        {{-50, 0, -200}, {0.6f, 0, 0.8f}, 1000, false, 1000},
    };
    for (const Case& k : cases) {
        float distance = k.distance;
        EXPECT_EQ(AvRayHitsCylinder(c, k.origin, k.dir, &distance), k.hit) << k.origin.z;
        EXPECT_NEAR(distance, k.out, 1e-3f) << k.origin.z;
    }
    // From inside: the entry lies behind the origin.
    float distance = 1000;
    EXPECT_TRUE(AvRayHitsCylinder(c, {0, 0, -50}, {1, 0, 0}, &distance));
    EXPECT_EQ(distance, -10);
}

TEST(AvUtil, WrapAngleTakesOneStep) {
    struct Case {
        float in, out;
    } cases[] = {{3.0f, 3.0f},
                 {3.2f, 3.2f - 6.2831855f},
                 {-3.2f, -3.2f + 6.2831855f},
                 {7.0f, 7.0f - 6.2831855f},
                 {-3.0f, -3.0f}};
    for (const Case& c : cases) {
        float a = c.in;
        AvWrapAngle(&a);
        EXPECT_FLOAT_EQ(a, c.out) << c.in;
    }
}

TEST_F(AvUtilTest, ActionPoints) {
    Coord3f point = {9, 9, 9};
    EXPECT_FALSE(AvGetActionPoint(m_model, 0x1234, &point));
    EXPECT_EQ(point.x, 0);
    EXPECT_EQ(point.z, 0);
    Model().linkPoints[0x1234] = {{1, 2, 3}, {4, 5, 6}};
    ASSERT_TRUE(AvGetActionPoint(m_model, 0x1234, &point));
    EXPECT_EQ(point.y, 2);
    Coord3f points[3];
    ASSERT_TRUE(AvGetActionPoints(m_model, 0x1234, 2, points));
    EXPECT_EQ(points[1].z, 6);
    EXPECT_FALSE(AvGetActionPoints(m_model, 0x1234, 3, points));
    // The scratch list is empty again after a miss (else this would assert).
    EXPECT_TRUE(AvGetActionPoint(m_model, 0x1234, &point));
}

TEST_F(AvUtilTest, SequenceLookups) {
    Model().sequences = {{0x10, 1.5f, {{7, 0.25f}, {9, 0.5f}, {7, 0.75f}}},
                         {0x20, 2.0f, {}},
                         {0x20, 3.0f, {}},
                         {0x30, 4.0f, {}}};
    struct Case {
        uint32_t id, n, want;
    } cases[] = {
        {0x10, 1, 0},          {0x10, 5, 0},               // one sequence: always it
        {0x20, 1, 1},          {0x20, 2, 2}, {0x20, 3, 1}, // past the run wraps to its first
        {0x40, 1, 0xFFFFFFFF},                             // none
    };
    for (const Case& c : cases)
        EXPECT_EQ(SeqFindIndex(m_model, c.id, c.n), c.want) << c.id << " " << c.n;
    for (int i = 0; i < 20; ++i) {
        const uint32_t any = SeqFindIndex(m_model, 0x20, 0);
        EXPECT_TRUE(any == 1 || any == 2) << any;
    }
    EXPECT_EQ(SeqGetLength(m_model, 2), 3.0f);
    EXPECT_EQ(SeqGetLength(m_model, 0xFFFFFFFF), 1.0f);
    EXPECT_EQ(SeqGetEventTime(m_model, 0, 7), 0.25f);
    EXPECT_EQ(SeqGetEventTime(m_model, 0, 9), 0.5f);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(SeqGetEventTime(m_model, 0, 8), inf);
    EXPECT_EQ(SeqGetEventTime(m_model, 1, 7), inf);
    EXPECT_EQ(SeqGetEventTime(m_model, 0xFFFFFFFF, 7), inf);
}

TEST(AvSeq, FallbackKeys) {
    struct Case {
        uint32_t key, attempt, want;
    } cases[] = {
        {0x34D2901F, 0, 0x34D2901F}, {0x34D2901F, 1, 0x337C96C1},
        {0x34D2901F, 2, 0x3712868A}, {0x337C96C1, 2, 0xFFFFFFFF}, // a row without a second fallback
        {0x33E47BF0, 1, 0xFFFFFFFF},                              // a row without fallbacks
        {0x365BE353, 1, 0x365BEA51}, {0x365BE353, 2, 0x337428C9}, // the last row
        {0x12345678, 0, 0x12345678}, {0x12345678, 1, 0xFFFFFFFF},
        {0x12345678, 2, 0xFFFFFFFF}, {0xFFFFFFFF, 1, 0xFFFFFFFF}, // the empty slots' key is no row
    };
    for (const Case& c : cases)
        EXPECT_EQ(SeqGetFallbackKey(c.key, c.attempt), c.want)
            << std::hex << c.key << " " << c.attempt;
    EXPECT_DEATH(SeqGetFallbackKey(0x34D2901F, 3), "attempt <= SEQ_FALLBACKS");
}

TEST(AvSeq, VariantFallbacksHandedOnce) {
    AvStandInInstall();
    SeqRegisterFallbacks();
    const std::vector<ModelSequenceFallback>& pairs = AvStandInFallbacks();
    EXPECT_EQ(AvStandInFallbackCalls(), 1u);
    // 37 of the 57 rows let their variants fall back: 8 pairs each.
    ASSERT_EQ(pairs.size(), 37u * 8);
    // The first row's "b" and "d", and the last row's "w", with 32-bit wrap-around.
    EXPECT_EQ(pairs[0].id, 0x337C96C1u * 23 + 1 - 0x20000000u);
    EXPECT_EQ(pairs[7].id, 0x337C96C1u * 23 + 3 - 0x20000000u);
    EXPECT_EQ(pairs[36 * 8 + 2].id, 0x365BE353u * 23 + 20 - 0x20000000u);
    EXPECT_EQ(pairs[8].id, 0x34D2901Fu * 23 + 1 - 0x20000000u); // the second row
    // 0x33E47BF0 (no) is skipped after the fourth such row.
    EXPECT_EQ(pairs[4 * 8].id, 0x3001EFF5u * 23 + 1 - 0x20000000u);
    for (const ModelSequenceFallback& p : pairs)
        EXPECT_EQ(p.fallback, SEQ_COMMON_FALLBACK);
    // The letters' positions, in the order "bhwsutpd".
    const uint32_t letters[8] = {1, 7, 20, 17, 19, 18, 14, 3};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(pairs[i].id, SeqVariantId(0x337C96C1, letters[i])) << i;
    AvStandInRemove();
}

// ----- logging

namespace {
constexpr uint32_t AV_LOG_TEST_STRINGS = 2048;

// One string file: ids 1864 (the agent message) and 1865 (a name), the rest empty; absent
// until "downloaded".
std::vector<uint8_t> s_avLogFile;
bool s_avLogFilePresent = false;

void AvLogTestAddRecord(const std::u16string& text) {
    const uint32_t bytes = uint32_t(sizeof(StringHeader) + 2 * text.size());
    const uint8_t header[] = {uint8_t(bytes), uint8_t(bytes >> 8), 0, 0, 16, 0};
    s_avLogFile.insert(s_avLogFile.end(), header, header + sizeof(header));
    for (char16_t c : text) {
        s_avLogFile.push_back(uint8_t(c));
        s_avLogFile.push_back(uint8_t(c >> 8));
    }
}

HFile AvLogTestOpen(const char16_t*) {
    return s_avLogFilePresent ? reinterpret_cast<HFile>(uintptr_t(16)) : nullptr;
}
bool AvLogTestIsReady(HFile) {
    return true;
}
const void* AvLogTestLock(HFile, uint32_t* bytes) {
    *bytes = uint32_t(s_avLogFile.size());
    return s_avLogFile.data();
}
void AvLogTestUnlock(HFile, const void*) {}
void AvLogTestClose(HFile) {}
const TextFileProcs s_avLogTestProcs = {AvLogTestOpen, AvLogTestIsReady, AvLogTestLock,
                                        AvLogTestUnlock, AvLogTestClose};
void AvLogTestDownload(uint32_t) {}
} // namespace

class AvLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_avLogFile.clear();
        for (uint32_t id = 0; id < AV_LOG_TEST_STRINGS; ++id)
            AvLogTestAddRecord(id == 1864 ? u"%str1%: %str2%" : id == 1865 ? u"Bob" : u"");
        s_avLogFilePresent = false;
        TextStartup();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TextCacheSetFileProcs(&s_avLogTestProcs);
        TextSetDownloadProc(AvLogTestDownload, AV_LOG_TEST_STRINGS);
        TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, &m_path);
        TextSetLanguage(LANGUAGE_ENGLISH);
        m_log.Take();
    }
    void TearDown() override {
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
        TextCacheSetFileProcs(nullptr);
    }

    PropContext* m_context = nullptr;
    const char16_t* m_path = u"strings";
    CLogCapture m_log;
};

TEST_F(AvLogTest, MessagesAreCutAndAgentMessagesLoggedOnceDecoded) {
    AvLog(LOG_ERROR, "%s %d", "lost", 5);
    EXPECT_EQ(m_log.Take(), "Error: lost 5\n");
    AvLog(LOG_DEBUG, "%s", std::string(300, 'a').c_str());
    EXPECT_EQ(m_log.Take(), "Debug: " + std::string(255, 'a') + "\n");

    // The strings are not in yet: the message waits for them.
    AvLogAgent(LOG_ERROR, TextEncodeId(1865), u"%s %d", u"stuck", 7);
    TextUpdate(10);
    EXPECT_EQ(m_log.Take(), "");
    s_avLogFilePresent = true;
    TextUpdate(40);
    EXPECT_EQ(m_log.Take(), "Error: Bob: stuck 7\n");
    // Cached now: logged at once, the message cut at 255 characters.
    const std::u16string longText(300, u'b');
    AvLogAgent(LOG_DEBUG, TextEncodeId(1865), u"%s", longText.c_str());
    EXPECT_EQ(m_log.Take(), "Debug: Bob: " + std::string(255, 'b') + "\n");
}

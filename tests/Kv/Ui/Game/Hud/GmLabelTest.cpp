// Labels on the UI kit: the request's defaults, the timeline of a caption, one live label
// at a time, and the map-name caption's texts by map type.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/Hud/GmLabel.h"

#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"

#include <string>
#include <vector>

namespace {

struct GmLabelWorld {
    uint32_t mission = 30, map = MISSION_MAP_OUTPOST, mapType = 0, hallGuild = 0;
    bool holder = false;
};
GmLabelWorld g_gmLabel;

const GmLabelCalls s_gmLabelTestCalls = {
    [] { return g_gmLabel.mission; },
    [] { return g_gmLabel.map; },
    [](uint32_t mission) { return 5000 + mission; },
    [](uint32_t) { return g_gmLabel.mapType; },
    [] { return g_gmLabel.hallGuild; },
    [](uint32_t) { return static_cast<const char16_t*>(u"Hall Keepers"); },
    [](uint32_t) { return static_cast<const char16_t*>(u"HK"); },
    [](uint32_t, const char16_t** name, const char16_t** tag) {
        *name = u"Holders";
        *tag = u"HO";
        return g_gmLabel.holder;
    },
};

std::u16string GmLabelCodedOf(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string();
}

} // namespace

class GmLabelTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        g_gmLabel = GmLabelWorld{};
        GmLabelTestSetCalls(&s_gmLabelTestCalls);
    }
    void TearDown() override {
        for (FrameId label : Live())
            FrameDestroy(label);
        GmLabelTestSetCalls(nullptr);
        UiKitTest::TearDown();
    }
    static std::vector<FrameId> Live() {
        const FrameId* live = nullptr;
        const uint32_t count = GmLabelGetLive(&live);
        return std::vector<FrameId>(live, live + count);
    }
    static float Opacity(FrameId label, int32_t child) {
        return FrameGetOpacity(FrameGetChild(label, child));
    }
    // Whole turns of a tenth of a second.
    static void Run(float seconds) {
        for (int i = 0; i < int(seconds * 10 + 0.5f); ++i)
            Turn(0.1f);
    }
    FrameId MapLabel() {
        GmLabelCreateMapName(m_parent);
        const auto live = Live();
        return live.empty() ? 0 : live.back();
    }
};

TEST_F(GmLabelTest, RequestDefaults) {
    const std::u16string textCoded = GmLabelCodedOf(TextEncodeId(100));
    const std::u16string subCoded = GmLabelCodedOf(TextEncodeId(101));
    const char16_t* text = textCoded.c_str();
    const char16_t* subText = subCoded.c_str();
    const struct {
        const char16_t* sub;
        uint32_t show;
        float hold;
        uint32_t times;
        int32_t style;
    } cases[] = {
        {subText, 1, 0.0f, 4u << 16 | 2, 8},   // hold 0: 4 s
        {subText, 1, -3.0f, 4u << 16 | 2, 8},  // below 0 too
        {subText, 0, 7.4f, 7u << 16 | 2, 9},   // the flag cleared
        {u"", 1, 0.01f, 0u << 16 | 2, 9},              // an empty sub-text
        {nullptr, 1, 6.6f, 7u << 16 | 2, 9},           // none
    };
    for (const auto& c : cases) {
        const FrameId label = GmLabelCreate(m_parent, 0, {text, c.sub, c.show, c.hold, 0xFF00FF00});
        ASSERT_TRUE(label);
        EXPECT_EQ(GmLabelGetTimes(label), c.times) << c.hold;
        EXPECT_EQ(GmLabelGetSubTextStyle(label), c.style) << c.hold;
        EXPECT_TRUE(FrameTestStyles(label, 0x80));
        FrameDestroy(label);
    }
    EXPECT_TRUE(Live().empty()) << "destroyed labels leave the live list";
}

// Delay 3, the sub-text a second after the text, the fade-out 6 s after the fade-in.
TEST_F(GmLabelTest, TheMapLabelsTimeline) {
    g_gmLabel.mapType = 0;
    const FrameId label = MapLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(GmLabelGetTimes(label), 6u << 16 | 2);
    // A timer fires on the turn that reaches it, and a fade moves from the next turn on.
    Run(2.9f);
    EXPECT_EQ(Opacity(label, 0), 0.0f);
    Run(0.4f); // 3.3 s: the text fades in over 2 s
    EXPECT_GT(Opacity(label, 0), 0.0f);
    EXPECT_LT(Opacity(label, 0), 0.2f);
    EXPECT_EQ(Opacity(label, 1), 0.0f);
    Run(1.1f); // 4.4 s: the sub-text started a second after the text
    EXPECT_GT(Opacity(label, 1), 0.0f);
    EXPECT_LT(Opacity(label, 1), 0.2f);
    Run(4.4f); // 8.8 s: both shown, not fading yet
    EXPECT_FLOAT_EQ(Opacity(label, 0), 1.0f);
    EXPECT_FLOAT_EQ(Opacity(label, 1), 1.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(label), 1.0f);
    Run(0.7f); // 9.5 s: fading out
    EXPECT_LT(FrameGetOpacity(label), 1.0f);
    EXPECT_GT(FrameGetOpacity(label), 0.7f);
    EXPECT_EQ(Live(), std::vector<FrameId>{label});
    Run(2.3f);
    EXPECT_FALSE(FrameIsValid(label) && !FrameIsDestroying(label));
    EXPECT_TRUE(Live().empty());
}

TEST_F(GmLabelTest, ASecondLabelFadesTheFirstOutInOneSecond) {
    const GmLabelRequest request = {TextEncodeId(100), nullptr, 0, 0, 0xFFFFFFFF};
    const FrameId first = GmLabelCreate(m_parent, 0, request);
    Run(0.5f);
    EXPECT_GT(Opacity(first, 0), 0.0f); // fading in
    const FrameId second = GmLabelCreate(m_parent, 0, request);
    EXPECT_EQ(Live(), std::vector<FrameId>{second});
    Run(0.5f);
    EXPECT_NEAR(FrameGetOpacity(first), 0.5f, 0.11f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(second), 1.0f);
    Run(0.7f);
    EXPECT_FALSE(FrameIsValid(first) && !FrameIsDestroying(first));
    EXPECT_TRUE(FrameIsValid(second));
    // Fade all empties the list; its timers are gone, so nothing shows again.
    GmLabelFadeAll();
    EXPECT_TRUE(Live().empty());
    Run(1.2f);
    EXPECT_FALSE(FrameIsValid(second) && !FrameIsDestroying(second));
}

TEST_F(GmLabelTest, MapNameTexts) {
    EXPECT_EQ(GmLabelMapSubText(0), 819u);
    for (uint32_t type : {1u, 12u, 15u})
        EXPECT_EQ(GmLabelMapSubText(type), 23682u) << type;
    for (uint32_t type : {2u, 14u})
        EXPECT_EQ(GmLabelMapSubText(type), 23681u) << type;
    for (uint32_t type : {3u, 4u, 16u, 17u, 20u, 99u})
        EXPECT_EQ(GmLabelMapSubText(type), 0u) << type;
    const std::pair<uint32_t, uint32_t> rows[] = {{5, 31435}, {6, 31435}, {7, 818},   {8, 1213},
                                                  {9, 820},   {10, 32240}, {11, 31434}, {13, 32241},
                                                  {18, 71287}, {19, 77605}};
    for (const auto& [type, text] : rows)
        EXPECT_EQ(GmLabelMapSubText(type), text) << type;

    // Mission 646 shows nothing; a map type other than 2, 14, 18 only in an outpost.
    g_gmLabel.mission = 646;
    EXPECT_FALSE(MapLabel());
    g_gmLabel.mission = 30;
    g_gmLabel.map = MISSION_MAP_GAME;
    g_gmLabel.mapType = 3;
    EXPECT_FALSE(MapLabel());
    for (uint32_t type : {2u, 14u, 18u}) {
        g_gmLabel.mapType = type;
        const FrameId label = MapLabel();
        ASSERT_TRUE(label) << type;
        EXPECT_EQ(Coded(FrameGetChild(label, 1)), GmLabelCodedOf(TextEncodeId(GmLabelMapSubText(type))));
        EXPECT_EQ(GmLabelGetSubTextStyle(label), 9);
    }
    // Type 3 in an outpost: the mission's name alone.
    g_gmLabel.map = MISSION_MAP_OUTPOST;
    g_gmLabel.mapType = 3;
    FrameId label = MapLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(Coded(FrameGetChild(label, 0)), GmLabelCodedOf(TextEncodeId(5030)));
    EXPECT_TRUE(Coded(FrameGetChild(label, 1)).empty());

    // A guild hall names its guild; without one (server data) only the name shows.
    g_gmLabel.mapType = 4;
    g_gmLabel.hallGuild = 12;
    label = MapLabel();
    const TextParam hall[] = {TextParamText(7, u"Hall Keepers"), TextParamText(8, u"HK"),
                              TEXT_PARAM_END};
    EXPECT_EQ(Coded(FrameGetChild(label, 1)), GmLabelCodedOf(TextEncodeIdParams(510, hall)));
    EXPECT_EQ(GmLabelGetSubTextStyle(label), 8);
    g_gmLabel.hallGuild = 0;
    label = MapLabel();
    ASSERT_TRUE(label);
    EXPECT_TRUE(Coded(FrameGetChild(label, 1)).empty());
    EXPECT_NE(Logged().find("without its guild"), std::string::npos);

    // A held map: 33061 {the sub-text so far, 510 {holder}}.
    g_gmLabel.mapType = 0;
    g_gmLabel.holder = true;
    label = MapLabel();
    const TextParam holderParams[] = {TextParamText(7, u"Holders"), TextParamText(8, u"HO"),
                                      TEXT_PARAM_END};
    const std::u16string holder = GmLabelCodedOf(TextEncodeIdParams(510, holderParams));
    const std::u16string before = GmLabelCodedOf(TextEncodeId(819));
    const TextParam joined[] = {TextParamText(10, before.c_str()), TextParamText(11, holder.c_str()),
                                TEXT_PARAM_END};
    EXPECT_EQ(Coded(FrameGetChild(label, 1)), GmLabelCodedOf(TextEncodeIdParams(33061, joined)));
    EXPECT_EQ(GmLabelGetSubTextStyle(label), 8);
}

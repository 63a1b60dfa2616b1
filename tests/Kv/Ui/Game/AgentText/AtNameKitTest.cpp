// Names on the UI kit: what a name paints (the marker beside it, the border of a
// two-line name) and a player-chosen name laid out as plain characters.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Game/AgentText/AtName.h"

#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"

#include <string>
#include <vector>

namespace {

std::u16string AtKitLiteral(const char16_t* text) {
    // Text 8 of the fixture's string files reads its one literal.
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, text), TEXT_PARAM_END};
    return TextEncodeIdParams(8, params);
}

} // namespace

class AtNameKitTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        AtInitialize();
    }
    void TearDown() override {
        for (FrameId name : m_names)
            FrameDestroy(name);
        AtDestroy();
        UiKitTest::TearDown();
    }
    FrameId Name(const std::u16string& name, const std::u16string& desc, uint32_t background) {
        const UiMsgAgentName msg = {7,   background, 1, name.c_str(), -4, 0xFFFFFFFF, 0, 0,
                                    desc.empty() ? nullptr : desc.c_str(), 0xFFFFFFFF, 0};
        const FrameId frame = FrameCreate(m_parent, 0x100, 0x3000007, AtNameFrameProc, &msg, nullptr);
        m_names.push_back(frame);
        return frame;
    }
    static std::vector<UiCtlTestRecord> Painted(FrameId frame, uint32_t kind) {
        std::vector<UiCtlTestRecord> out;
        for (const UiCtlTestRecord& r : g_uiCtlRecords)
            if (r.frameId == frame && r.kind == kind)
                out.push_back(r);
        return out;
    }
    std::vector<FrameId> m_names;
};

TEST_F(AtNameKitTest, MarkerAndBorderAroundTheName) {
    const FrameId two = Name(AtKitLiteral(u"Nyra"), AtKitLiteral(u"Keepers"), 1);
    const FrameId one = Name(AtKitLiteral(u"Nyra"), u"", 1);
    const uint32_t marked[3] = {7, 0x80000000, 0x80000000};
    for (FrameId name : {two, one}) {
        FrameSendMessage(name, UI_MSG_AGENT_CHAR_FLAGS, marked, nullptr);
        FrameSetRect(name, {100, 100}, {80, 30});
        FrameShow(name, 1);
    }
    g_uiCtlRecords.clear();
    Turn();

    // A W x H name: the marker over (W - 2, -3)-(W + H + 8, H + 7) on layer 5.
    for (FrameId name : {two, one}) {
        const auto markers = Painted(name, UI_CTL_CONTENT_ART);
        ASSERT_EQ(markers.size(), 1u);
        EXPECT_EQ(markers[0].art, 379423u);
        EXPECT_EQ(markers[0].layer, 5u);
        EXPECT_EQ(markers[0].texOp, 7u);
        EXPECT_FLOAT_EQ(markers[0].rect.x0, 78.0f);
        EXPECT_FLOAT_EQ(markers[0].rect.y0, -3.0f);
        EXPECT_FLOAT_EQ(markers[0].rect.x1, 118.0f);
        EXPECT_FLOAT_EQ(markers[0].rect.y1, 37.0f);
    }
    // Only the two-line name has the border, grown by 7 and 9.
    const auto borders = Painted(two, UI_CTL_CONTENT_BORDER);
    ASSERT_EQ(borders.size(), 1u);
    EXPECT_EQ(borders[0].art, 143005u);
    EXPECT_EQ(borders[0].layer, 0u);
    EXPECT_EQ(borders[0].texOp, 7u);
    EXPECT_FLOAT_EQ(borders[0].rect.x0, -7.0f);
    EXPECT_FLOAT_EQ(borders[0].rect.y0, -9.0f);
    EXPECT_FLOAT_EQ(borders[0].rect.x1, 87.0f);
    EXPECT_FLOAT_EQ(borders[0].rect.y1, 39.0f);
    EXPECT_TRUE(Painted(one, UI_CTL_CONTENT_BORDER).empty());

    // Without the top bit, no marker once the name paints again.
    const uint32_t cleared[3] = {7, 0, 0x80000000};
    FrameSendMessage(two, UI_MSG_AGENT_CHAR_FLAGS, cleared, nullptr);
    g_uiCtlRecords.clear();
    Turn();
    EXPECT_TRUE(Painted(two, UI_CTL_CONTENT_ART).empty());
}

TEST_F(AtNameKitTest, PlayerChosenNameIsNotMarkup) {
    if (!UI_KIT_DECODES)
        GTEST_SKIP() << "the string files are read on Windows only";
    const FrameId tagged = Name(AtKitLiteral(u"<a=1>"), u"", 0);
    const FrameId plain = Name(AtKitLiteral(u"abcde"), u"", 0);
    ASSERT_EQ(Decoded(AtKitLiteral(u"<a=1>")), u"<a=1>");
    for (int i = 0; i < 50; ++i) {
        TextUpdate(1);
        Turn();
    }
    const Coord2f taggedSize = FrameMeasure(FrameGetChild(tagged, AT_NAME_CHILD_NAME), {0, 0});
    const Coord2f plainSize = FrameMeasure(FrameGetChild(plain, AT_NAME_CHILD_NAME), {0, 0});
    EXPECT_GT(plainSize.x, 0.0f);
    // As markup, "<a=1>" would be an empty anchor with no width.
    EXPECT_GT(taggedSize.x, 0.75f * plainSize.x) << "five characters, no anchor";
    EXPECT_EQ(Logged().find("Invalid tag"), std::string::npos);
}

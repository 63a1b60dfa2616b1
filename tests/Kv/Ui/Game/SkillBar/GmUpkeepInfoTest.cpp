// The upkeep tooltip: its three lines for a character and for any other maintainer, and
// its tooltip base and style.
#include "Kv/Ui/Game/SkillBar/GmUpkeepInfo.h"

#include "Kv/Ui/UiKit/UiKit.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstSkill.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Opens the upkeep tooltip for a skill and a maintainer and reads back the coded text and colour
// of its three lines. What the maintainer is comes from a call table installed in SetUp, and the
// tooltip chooses its second line by that answer. Texts are compared in coded form, built with the
// same encoding calls, not as readable wording.
constexpr AgentId GM_UPKEEP_HERO = 5, GM_UPKEEP_SPIRIT = 6;

// The name call gives the same name for each agent, so the tooltip must decide from the first call
// whether to use it. For 6 and 99 a name on the second line would be an error.
const GmUpkeepInfoCalls s_gmUpkeepTestCalls = {
    [](AgentId a) { return a == GM_UPKEEP_HERO     ? 0xDBu
                           : a == GM_UPKEEP_SPIRIT ? 0x200u
                                                   : 0u; },
    [](AgentId) -> const char16_t* { return u"\x0108\x0107Mhenlo\x0001"; },
};

class GmUpkeepInfoTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        GmUpkeepInfoTestSetCalls(&s_gmUpkeepTestCalls);
    }
    void TearDown() override {
        GmUpkeepInfoTestSetCalls(nullptr);
        UiKitTest::TearDown();
    }
    static std::u16string Coded(FrameId tip, int32_t code) {
        TArray<char16_t> text;
        FrameSendMessage(FrameGetChild(tip, code), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &text);
        // An empty answer becomes an empty string without touching the pointer. Otherwise the text
        // is read up to its terminator.
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    static uint32_t Color(FrameId tip, int32_t code) {
        // 0 is none of the expected colours, so a line that does not answer fails the check.
        uint32_t color = 0;
        FrameSendMessage(FrameGetChild(tip, code), CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
        return color;
    }
};

TEST_F(GmUpkeepInfoTest, SkillNameMaintainerAndHint) {
    const struct {
        AgentId maintainer;
        std::u16string second;
    } cases[] = {
        {GM_UPKEEP_HERO, u"\x0108\x0107Mhenlo\x0001"},
        {GM_UPKEEP_SPIRIT, TextEncodeId(GM_UPKEEP_INFO_TEXT_NOT_CHARACTER)},
        {99, TextEncodeId(704)}, // no view at all
    };
    const std::u16string skillName = TextEncodeId(ConstSkillGetData(57)->name);
    const std::u16string hint = TextEncodeId(1114);
    for (const auto& c : cases) {
        // The first field is 0xDEAD here and 0 in the next test; no check depends on it.
        const GmUpkeepInfoCreate create = {0xDEAD, 57, c.maintainer};
        const FrameId tip = Make(GmUpkeepInfoProc, 0, {200, 60}, &create);
        EXPECT_TRUE(FrameTestStyles(tip, 0x20));
        EXPECT_EQ(Coded(tip, GM_UPKEEP_INFO_CHILD_SKILL), skillName);
        EXPECT_EQ(Coded(tip, GM_UPKEEP_INFO_CHILD_MAINTAINER), c.second) << c.maintainer;
        EXPECT_EQ(Coded(tip, GM_UPKEEP_INFO_CHILD_HINT), hint);
        EXPECT_EQ(Color(tip, GM_UPKEEP_INFO_CHILD_SKILL), 0xFFFFFF80u);
        EXPECT_EQ(Color(tip, GM_UPKEEP_INFO_CHILD_MAINTAINER), 0xFFFFFFFFu);
        EXPECT_EQ(Color(tip, GM_UPKEEP_INFO_CHILD_HINT), 0xFFFFFFFFu);
        FrameDestroy(tip);
    }
}

// The skill id is the server's: the last known one is named, one past it names nothing.
TEST_F(GmUpkeepInfoTest, AnUnknownSkillNamesNothing) {
    for (uint32_t skill : {SKILLS - 1, SKILLS, 0xFFFFFFFFu}) {
        const GmUpkeepInfoCreate create = {0, skill, GM_UPKEEP_HERO};
        const FrameId tip = Make(GmUpkeepInfoProc, 0, {200, 60}, &create);
        // The condition is tested first, so the skill table is never asked here for an id past its
        // end.
        EXPECT_EQ(Coded(tip, GM_UPKEEP_INFO_CHILD_SKILL),
                  skill < SKILLS ? std::u16string(TextEncodeId(ConstSkillGetData(skill)->name))
                                 : std::u16string())
            << skill;
        // An unknown skill empties only its own line; the hint still shows.
        EXPECT_EQ(Coded(tip, GM_UPKEEP_INFO_CHILD_HINT), std::u16string(TextEncodeId(1114)));
        FrameDestroy(tip);
    }
}

} // namespace

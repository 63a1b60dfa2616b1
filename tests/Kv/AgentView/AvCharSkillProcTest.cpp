// The skill procedure the animation control asks: its default answers from the skill
// table, an installed one is asked with the skill, and null puts the default back.
#include "Kv/AgentView/AvChar.h"
#include "Kv/Const/ConstSkill.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint32_t> g_asked;
bool AskedSkill(uint32_t skill, AvCharSkillInfo* out) {
    g_asked.push_back(skill);
    *out = {2.5f, 14, 0x100, {7, 8}, {1, 2, 3, 4}, 99, 3};
    return skill == 12;
}

struct SkillProcReset {
    ~SkillProcReset() { AvCharSetSkillProc(nullptr); }
};

TEST(AvCharSkillProc, DefaultAnswersFromTheSkillTable) {
    SkillProcReset reset;
    AvCharSetSkillProc(AskedSkill);
    AvCharSetSkillProc(nullptr); // the default again
    const uint32_t skills[] = {0, 1, SKILLS - 1};
    for (uint32_t skill : skills) {
        AvCharSkillInfo info;
        std::memset(&info, 0xAB, sizeof info);
        ASSERT_TRUE(AvCharGetSkillInfo(skill, &info)) << skill;
        const ConstSkill* data = ConstSkillGetData(skill);
        EXPECT_EQ(info.activation, data->activation) << skill;
        EXPECT_EQ(info.type, data->type) << skill;
        EXPECT_EQ(info.flags, data->flags) << skill;
        // What no table of the client holds: no keys, models, effect or streak.
        EXPECT_EQ(info.animKeys[0], CHAR_ANIM_KEY_NONE) << skill;
        EXPECT_EQ(info.animKeys[1], CHAR_ANIM_KEY_NONE) << skill;
        for (uint32_t file : info.modelFiles)
            EXPECT_EQ(file, 0u) << skill;
        EXPECT_EQ(info.effectId, 0u) << skill;
        EXPECT_EQ(info.streak, 0u) << skill;
    }
    EXPECT_TRUE(g_asked.empty());
    // Past the table: refused, with the empty answer.
    for (uint32_t skill : {SKILLS, SKILLS + 1, 0xFFFFFFFFu}) {
        AvCharSkillInfo info;
        EXPECT_FALSE(AvCharGetSkillInfo(skill, &info)) << skill;
        EXPECT_EQ(info.type, 0u) << skill;
        EXPECT_EQ(info.animKeys[0], CHAR_ANIM_KEY_NONE) << skill;
    }
}

TEST(AvCharSkillProc, InstalledProcedureIsAskedWithTheSkill) {
    SkillProcReset reset;
    g_asked.clear();
    AvCharSetSkillProc(AskedSkill);
    const struct {
        uint32_t skill;
        bool known;
    } cases[] = {{12, true}, {13, false}, {SKILLS, false}};
    for (const auto& c : cases) {
        AvCharSkillInfo info = {};
        EXPECT_EQ(AvCharGetSkillInfo(c.skill, &info), c.known) << c.skill;
        EXPECT_EQ(info.animKeys[1], 8u) << c.skill;
        EXPECT_EQ(info.streak, 3u) << c.skill;
    }
    EXPECT_EQ(g_asked, (std::vector<uint32_t>{12, 13, SKILLS}));
    g_asked.clear();
}

} // namespace

// The skill-unlock list over real frames and the real skill table: the sections and
// counts of every pack, rows of two, hidden empty headers, and names sorted once a
// section's last one has arrived.
#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameText.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Ui/Store/StoreSkillList.h"
#include "Kv/Ui/UiCtlTest.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiCtlTestText.h"
#include "StoreTestSeams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The listed skills of a chapter and profession, straight from the table.
std::vector<uint32_t> StoreSkillTestListed(uint32_t chapter, uint32_t profession) {
    std::vector<uint32_t> skills;
    for (uint32_t id = 0; id < SKILLS; ++id) {
        const ConstSkill* s = ConstSkillGetData(id);
        if (s->storeKind == 1 && s->campaign == chapter && s->profession == profession &&
            !(s->flags & 0x80000) && !(s->flags & 0x2000000))
            skills.push_back(id);
    }
    return skills;
}

std::u16string StoreSkillTestText(FrameId text) {
    TArray<char16_t> chars;
    CtlTextGetText(text, &chars);
    return chars.Count() ? std::u16string(chars.Ptr()) : std::u16string();
}

} // namespace

class StoreSkillListTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        m_fileScope = std::make_unique<StoreTestFileScope>(&m_files);
        m_list = FrameCreate(m_parent, 0, 9, StoreSkillListProc, nullptr, nullptr);
        FrameSetRect(m_list, {0, 0}, {600, 400});
    }
    void TearDown() override {
        FrameDestroy(m_list);
        m_fileScope.reset();
        m_text.reset();
        UiCtlTest::TearDown();
    }
    std::vector<uint32_t> Build(uint32_t item) {
        uint32_t counts[2] = {99, 99};
        const StoreSkillListBuildMsg msg = {item, counts};
        FrameSendMessage(m_list, STORE_SKILL_LIST_MSG_BUILD, &msg, nullptr);
        return {counts[0], counts[1]};
    }
    FrameId Page() { return CtlViewGetPageFrame(FrameGetChild(m_list, STORE_SKILL_LIST_CHILD_VIEW)); }
    FrameId Item(int32_t code) { return CtlFrameListGetItemFrameId(Page(), code); }
    void Decoded(uint32_t chapter, uint32_t profession, uint32_t skill, const char16_t* name) {
        const FrameTextDecodedMsg decoded = {StoreSkillUserValue(chapter, profession, skill), name};
        FrameMsgSendToClasses(F(m_list), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    StoreTestFiles m_files;
    std::unique_ptr<StoreTestFileScope> m_fileScope;
    FrameId m_list = 0;
};

// Every pack's counts and its item list: a header per profession (hidden when a plain
// section is empty), then ceil(n / 2) rows; other items leave the list empty.
TEST_F(StoreSkillListTest, SectionsAndCountsOfEveryPack) {
    const struct {
        uint32_t item, chapter, professions;
        bool campaign;
    } packs[] = {
        {27, 1, 7, true}, {28, 2, 9, true}, {29, 3, 11, true}, {49, 0, 7, false},
        {50, 1, 7, false}, {51, 2, 9, false}, {52, 3, 11, false}, {53, 4, 11, false},
    };
    bool sawOddSection = false;
    for (const auto& pack : packs) {
        uint32_t core = 0, own = 0;
        int32_t code = 0;
        std::vector<uint32_t> counts = Build(pack.item);
        for (uint32_t profession = 0; profession < pack.professions; ++profession) {
            std::vector<uint32_t> skills = StoreSkillTestListed(pack.chapter, profession);
            own += uint32_t(skills.size());
            if (pack.campaign) {
                std::vector<uint32_t> coreSkills = StoreSkillTestListed(0, profession);
                core += uint32_t(coreSkills.size());
                skills.insert(skills.begin(), coreSkills.begin(), coreSkills.end());
            }
            const FrameId header = Item(code);
            ASSERT_TRUE(header) << pack.item << "/" << profession;
            const bool shown = pack.campaign || !skills.empty();
            EXPECT_EQ(CtlFrameListIsItemShown(Page(), code), shown) << pack.item << "/" << profession;
            sawOddSection |= skills.size() % 2 == 1;
            ++code;
            for (size_t row = 0; row < (skills.size() + 1) / 2; ++row, ++code)
                ASSERT_TRUE(Item(code)) << pack.item << "/" << profession << " row " << row;
        }
        // Exactly that many items.
        EXPECT_TRUE(Item(code - 1)) << pack.item;
        EXPECT_FALSE(Item(code)) << pack.item;
        EXPECT_EQ(counts, (std::vector<uint32_t>{pack.campaign ? core : 0u, pack.campaign ? own : core + own}))
            << pack.item;
        EXPECT_GT(counts[0] + counts[1], 0u) << pack.item;
    }
    EXPECT_TRUE(sawOddSection);
    // Any other item: counts {0, 0} and nothing in the list, even after a full one.
    for (uint32_t item : {0u, 26u, 30u, 48u, 54u, 73u, 99u, 0xFFFFFFFFu}) {
        Build(53);
        EXPECT_EQ(Build(item), (std::vector<uint32_t>{0, 0})) << item;
        EXPECT_TRUE(CtlFrameListIsEmpty(Page())) << item;
    }
}

// Names fill the rows two by two in id order and are sorted only once the section's
// last name has arrived; an odd last entry stands alone; gold for flag 4.
TEST_F(StoreSkillListTest, NamesSortedWhenTheSectionIsComplete) {
    // The first plain section of pack 53 with at least three skills.
    uint32_t profession = 0;
    std::vector<uint32_t> skills;
    int32_t code = 0;
    for (; profession < STORE_SKILL_PROFESSIONS; ++profession) {
        skills = StoreSkillTestListed(4, profession);
        if (skills.size() >= 3)
            break;
        code += 1 + int32_t(skills.size() + 1) / 2;
    }
    ASSERT_LT(profession, STORE_SKILL_PROFESSIONS);
    Build(53);
    const int32_t firstRow = code + 1;
    // Names that sort in reverse of the id order, delivered out of order, last one last.
    const size_t n = skills.size();
    std::vector<std::u16string> names(n);
    for (size_t i = 0; i < n; ++i)
        names[i] = std::u16string(u"Skill ") + char16_t(u'z' - i);
    for (size_t i = 1; i < n; ++i)
        Decoded(4, profession, skills[i], names[i].c_str());
    // Not sorted yet: the rows hold the id order, the first name still empty.
    EXPECT_EQ(StoreSkillTestText(FrameGetChild(Item(firstRow), 0)), u"");
    EXPECT_EQ(StoreSkillTestText(FrameGetChild(Item(firstRow), 1)), names[1]);
    Decoded(4, profession, skills[0], names[0].c_str());
    // Sorted: the last id's name comes first.
    for (size_t i = 0; i < n; ++i) {
        const FrameId cell = FrameGetChild(Item(firstRow + int32_t(i / 2)), int32_t(i % 2));
        EXPECT_EQ(StoreSkillTestText(cell), names[n - 1 - i]) << i;
        uint32_t colour = 0;
        FrameSendMessage(cell, CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
        const bool gold = (ConstSkillGetData(skills[n - 1 - i])->flags & 4) != 0;
        EXPECT_EQ(colour, gold ? STORE_SKILL_NAME_GOLD : STORE_SKILL_NAME) << i;
    }
    if (n % 2) {
        EXPECT_EQ(StoreSkillTestText(FrameGetChild(Item(firstRow + int32_t(n / 2)), 1)), u"");
    }
    // A value naming no section of the list is dropped.
    Decoded(255, profession, skills[0], u"Nothing");
    Decoded(4, 255, skills[0], u"Nothing");
    EXPECT_EQ(StoreSkillTestText(FrameGetChild(Item(firstRow), 0)), names[n - 1]);
}

// Gold names: a section holding a skill with flag 4 shows it in gold.
TEST_F(StoreSkillListTest, GoldNames) {
    for (uint32_t profession = 0; profession < STORE_SKILL_PROFESSIONS; ++profession) {
        std::vector<uint32_t> skills = StoreSkillTestListed(4, profession);
        for (size_t i = 0; i < skills.size(); ++i) {
            if (!(ConstSkillGetData(skills[i])->flags & 4))
                continue;
            Build(53);
            int32_t code = 0;
            for (uint32_t p = 0; p < profession; ++p)
                code += 1 + int32_t(StoreSkillTestListed(4, p).size() + 1) / 2;
            for (size_t j = 0; j < skills.size(); ++j)
                Decoded(4, profession, skills[j], j == i ? u"A" : u"B");
            const FrameId cell = FrameGetChild(Item(code + 1), 0);
            EXPECT_EQ(StoreSkillTestText(cell), u"A");
            uint32_t colour = 0;
            FrameSendMessage(cell, CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
            EXPECT_EQ(colour, STORE_SKILL_NAME_GOLD);
            return;
        }
    }
    GTEST_SKIP() << "no gold skill in chapter 4";
}

// A row's icons show once their files arrive: an icon that is late is asked for on each
// update and drawn, in its frame, after it came; a cell without a skill draws nothing.
TEST_F(StoreSkillListTest, RowIconsWhenTheirFilesArrive) {
    auto Tick = [] {
        const float dt = 0.016f;
        FrameMsgBroadcast(FRAME_MSG_UPDATE, &dt, nullptr);
        Update(dt);
    };
    Build(53);
    const std::vector<uint32_t> skills = StoreSkillTestListed(4, 0);
    ASSERT_GE(skills.size(), 1u);
    // The rows get their skills with the section's names.
    for (uint32_t skill : skills)
        Decoded(4, 0, skill, u"Name");
    FrameId row = Item(1);
    ASSERT_TRUE(row);
    EXPECT_EQ(Count(Paint(row), UI_CTL_CONTENT_IMAGE), 0u);
    const uint32_t first = UiSkillGetIcon(skills[0]);
    const uint32_t tries = m_files.opens[first];
    Tick();
    EXPECT_GT(m_files.opens[first], tries);
    m_files.delivered.insert(first);
    Tick();
    EXPECT_EQ(Count(Paint(row), UI_CTL_CONTENT_IMAGE), 1u);
    if (skills.size() >= 2) {
        m_files.delivered.insert(UiSkillGetIcon(skills[1]));
        Tick();
        EXPECT_EQ(Count(Paint(row), UI_CTL_CONTENT_IMAGE), 2u);
    }
    // Ready icons are not asked for again.
    const uint32_t asked = m_files.opens[first];
    Tick();
    EXPECT_EQ(m_files.opens[first], asked);
}

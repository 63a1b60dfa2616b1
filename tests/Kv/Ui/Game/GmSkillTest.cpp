// The skill capture, placement and tome dialogs on the UI test kit: what the capture
// dialog tells and allows for owned skills and chapters outside the account's, the
// placement's slot sent on equip and on close, and the tome's list and when it closes by
// itself. The skill list is the stand-in, given a memory by the test.
#include "GmViewTestFixture.h"

#include "Base/Rtl/Mem.h"
#include "Kv/Account/Cli/AcctCliApi.h"
#include "Kv/Account/Cli/AcctCliContext.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Const/ConstWorld.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Ui/Game/Trade/GmSkill.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SK_PLAYER = 7;
constexpr AgentId SK_AGENT = 5;

// The skill list's memory: its entries and the selection the player made.
struct SkList {
    std::vector<GmSkListEntry> entries;
    GmSkListEntry selection = {};
    GmSkListEntry restored = {};
    std::u16string heading;
};
SkList& List() {
    static SkList list;
    return list;
}
int SkListMemory(const FrameMsgHdr* hdr, const void* param, void* result) {
    SkList& list = List();
    const uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(param));
    switch (hdr->msgId) {
    case GM_SK_LIST_MSG_CLEAR:
        list.entries.clear();
        break;
    case GM_SK_LIST_MSG_ADD:
        list.entries.push_back(*static_cast<const GmSkListEntry*>(param));
        break;
    case GM_SK_LIST_MSG_REMOVE:
        list.entries.erase(std::remove_if(list.entries.begin(), list.entries.end(),
                                          [&](const GmSkListEntry& e) { return e.skill == word; }),
                           list.entries.end());
        break;
    case GM_SK_LIST_MSG_GET_SEL:
        *static_cast<GmSkListEntry*>(result) = list.selection;
        break;
    case GM_SK_LIST_MSG_CONTAINS:
        *static_cast<uint32_t*>(result) =
            std::any_of(list.entries.begin(), list.entries.end(),
                        [&](const GmSkListEntry& e) { return e.skill == word; });
        break;
    case GM_SK_LIST_MSG_SELECT:
        list.restored = *static_cast<const GmSkListEntry*>(param);
        break;
    case GM_SK_LIST_MSG_HEADING:
        list.heading = static_cast<const char16_t*>(param);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

std::vector<std::vector<uintptr_t>>& Sent() {
    static std::vector<std::vector<uintptr_t>> sent;
    return sent;
}
void SkRecord(const uintptr_t* values, uint32_t count) {
    Sent().emplace_back(values, values + count);
}

// The first skill the tables have that matches.
template <class F> uint32_t FindSkill(F&& match, uint32_t after = 0) {
    for (uint32_t skill = after + 1; skill < SKILLS; ++skill)
        if (match(*ConstSkillGetData(skill)))
            return skill;
    return 0;
}

} // namespace

class GmSkillTest : public GmViewTestBase {
protected:
    void SetUp() override {
        PropRegisterCreateProc(PROP_SLOT_ACCOUNT_CLI, AccountCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_ACCOUNT_CLI, AccountCliContextDestroy);
        GmViewTestBase::SetUp();
        List() = {};
        Sent().clear();
        ItemCliTestReset();
        CharMsgTestSetSend(SkRecord);
        MissionCliTestSetChapterMasks(0, 0x2); // chapter 1
        // Skills of the tables: profession 1 chapter 1 (plain, plain, elite), chapter 2,
        // and profession 2 chapter 1.
        m_a = FindSkill([](const ConstSkill& s) {
            return s.profession == 1 && s.campaign == 1 && !(s.flags & 4);
        });
        m_b = FindSkill(
            [](const ConstSkill& s) {
                return s.profession == 1 && s.campaign == 1 && !(s.flags & 4);
            },
            m_a);
        m_elite = FindSkill([](const ConstSkill& s) {
            return s.profession == 1 && s.campaign == 1 && (s.flags & 4);
        });
        m_far = FindSkill([](const ConstSkill& s) {
            return s.profession == 1 && s.campaign == 2 && !(s.flags & 4);
        });
        m_other = FindSkill([](const ConstSkill& s) {
            return s.profession == 2 && s.campaign == 1 && !(s.flags & 4);
        });
        ASSERT_TRUE(m_a && m_b && m_elite && m_far && m_other);
        // The character owns skill a.
        std::vector<uint32_t> words((SKILLS + 31) / 32, 0);
        words[m_a / 32] |= 1u << (m_a % 32);
        SkillListSetAvailable(uint32_t(words.size()), words.data());
        SkillListAdd(m_a, 1);
        // Commands go out only for a living controlled character.
        m_own = std::make_unique<CharCliChar>();
        CharCliContextGet()->playerControlledChar = m_own.get();
        GmSkillTestSetListProc(SkListMemory);
        m_opener =
            FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 0, FrameDefProc, nullptr, nullptr);
    }
    void TearDown() override {
        if (FrameIsValid(m_opener))
            FrameDestroy(m_opener);
        CharMsgTestSetSend(nullptr);
        CharCliContextGet()->playerControlledChar = nullptr;
        GmSkillTestSetListProc(nullptr);
        ItemCliTestReset();
        MissionCliTestSetChapterMasks(0, 0);
        GmViewTestBase::TearDown();
        m_own.reset();
    }
    FrameId OpenDialog(FrameProc proc, const void* create) {
        List() = {};
        m_dialog = FrameCreate(m_opener, 0, 0, proc, create, nullptr);
        return m_dialog;
    }
    FrameId Capture(std::vector<uint32_t> bosses, std::vector<uint32_t> skills) {
        m_bosses = bosses;
        m_skills = skills;
        const CharCliListsMsg create = {uint32_t(m_bosses.size()), m_bosses.data(),
                                        uint32_t(m_skills.size()), m_skills.data()};
        return OpenDialog(GmSkCaptureFrameProc, &create);
    }
    void Select(uint32_t skill, uint32_t flags, int32_t list) {
        List().selection = {skill, flags};
        Notify(Part(list), GM_SK_LIST_NOTIFY_SELECTION);
    }
    std::u16string Info() const {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(Part(GM_SK_CAPTURE_INFO), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    static std::u16string Seg2(uint32_t textId, uint32_t a, uint32_t b) {
        TextWordArray first, second, words;
        TextEncodeIdTo(&first, a);
        TextEncodeIdTo(&second, b);
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, first.Ptr()),
                                    TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST + 1, second.Ptr()),
                                    TEXT_PARAM_END};
        return TextEncodeIdParamsTo(&words, textId, params);
    }
    static std::u16string Seg1(uint32_t textId, uint32_t a) {
        TextWordArray first, words;
        TextEncodeIdTo(&first, a);
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, first.Ptr()),
                                    TEXT_PARAM_END};
        return TextEncodeIdParamsTo(&words, textId, params);
    }
    void OwnAgent(uint32_t primary, uint32_t secondary) {
        MissionCliTestSetPlayerId(SK_PLAYER);
        CharCliPlayer* player = CharCliPlayerGrow("test", SK_PLAYER);
        ASSERT_TRUE(player);
        player->agentId = SK_AGENT;
        ProfessionSet(SK_AGENT, primary, secondary, 0);
    }
    FrameId Part(int32_t code) const { return FrameGetChild(m_dialog, code); }
    static bool SentWith(uintptr_t id, std::vector<uintptr_t> values) {
        for (const auto& sent : Sent())
            if (!sent.empty() && sent[0] == id &&
                std::vector<uintptr_t>(sent.begin() + 1, sent.end()) == values)
                return true;
        return false;
    }

    // A slot's click: a press on it (its parent hears the frame system's mouse-down).
    void ClickSlot(uint32_t slot) {
        FrameSetRect(m_dialog, {0, 0}, {1024, 768});
        const FrameId frame = Part(GM_SK_PLACE_SLOT_FIRST + int32_t(slot));
        FrameSetRect(frame, {100.0f + 60.0f * float(slot), 300}, {40, 40});
        MouseClick(frame);
    }
    std::unique_ptr<CharCliChar> m_own;
    std::vector<uint32_t> m_bosses, m_skills;
    uint32_t m_a = 0, m_b = 0, m_elite = 0, m_far = 0, m_other = 0;
    FrameId m_opener = 0;
    FrameId m_dialog = 0;
};

// The information text: 867 without skills, 865 when one is new, 866 when every one is
// owned (and then nothing can be captured); the heading names one or two professions.
TEST_F(GmSkillTest, CaptureTellsWhatCanBeCaptured) {
    OwnAgent(1, 2);
    Capture({30}, {});
    EXPECT_EQ(Info(), Id(867));
    EXPECT_EQ(List().heading,
              Seg2(868, ConstCharGetProfessionName(1), ConstCharGetProfessionName(2)));
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(Part(GM_SK_CAPTURE_HEADING), &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), Id(861));
    FrameDestroy(m_dialog);

    ProfessionSet(SK_AGENT, 1, CHAR_PROFESSION_NONE, 0);
    Capture({30, 31}, {m_a, m_b});
    EXPECT_EQ(Info(), Id(865));
    EXPECT_EQ(List().heading, Seg1(869, ConstCharGetProfessionName(1)));
    ASSERT_EQ(List().entries.size(), 2u);
    EXPECT_EQ(List().entries[0].flags, GM_SK_LIST_OWNED);
    EXPECT_EQ(List().entries[1].flags, 0u);
    FrameDestroy(m_dialog);

    Capture({30}, {m_a});
    EXPECT_EQ(Info(), Id(866));
    Select(m_a, GM_SK_LIST_OWNED, GM_SK_CAPTURE_LIST);
    EXPECT_FALSE(FrameIsEnabled(Part(GM_SK_CAPTURE_BTN_CAPTURE)));
}

// Capture needs a selected, unowned skill of a chapter the account plays; one of another
// chapter says why in the button's tooltip. Capturing sends the skill; cancelling and
// closing send the cancel.
TEST_F(GmSkillTest, CaptureFollowsSelectionAndChapter) {
    Capture({30}, {m_b, m_far});
    const FrameId capture = Part(GM_SK_CAPTURE_BTN_CAPTURE);
    EXPECT_FALSE(FrameIsEnabled(capture)) << "no selection";
    Select(m_far, 0, GM_SK_CAPTURE_LIST);
    EXPECT_FALSE(FrameIsEnabled(capture));
    EXPECT_TRUE(FrameHasTip(capture));
    Select(m_b, 0, GM_SK_CAPTURE_LIST);
    EXPECT_TRUE(FrameIsEnabled(capture));
    EXPECT_FALSE(FrameHasTip(capture));
    // The chapter opens to the account: the far skill can be captured too.
    MissionCliTestSetChapterMasks(0, 0x6);
    Select(m_far, 0, GM_SK_CAPTURE_LIST);
    EXPECT_TRUE(FrameIsEnabled(capture));
    Notify(capture, CTL_BTN_NOTIFY_CLICKED);
    EXPECT_TRUE(SentWith(0x5a, {m_far}));
    EXPECT_FALSE(FrameIsValid(m_dialog));

    Capture({30}, {m_b});
    Notify(Part(GM_SK_CAPTURE_BTN_CANCEL), CTL_BTN_NOTIFY_CLICKED);
    EXPECT_FALSE(FrameIsValid(m_dialog));
    Sent().clear();
    Capture({30}, {m_b});
    FrameClose(m_dialog);
    EXPECT_TRUE(SentWith(0x59, {}));
}

// A skill gained while the dialog is open is shown as owned and can no longer be
// captured; the end of the capture closes the dialog.
TEST_F(GmSkillTest, CaptureFollowsGainedSkills) {
    Capture({30}, {m_b});
    Select(m_b, 0, GM_SK_CAPTURE_LIST);
    EXPECT_TRUE(FrameIsEnabled(Part(GM_SK_CAPTURE_BTN_CAPTURE)));
    List().selection.flags = GM_SK_LIST_OWNED; // the list keeps the entry's new flags
    const uint32_t gained[3] = {m_b, 0, 0xFFFFFFFF};
    FrameBroadcast(UI_MSG_SKILL_COPY_ADDED, gained, nullptr);
    ASSERT_EQ(List().entries.size(), 1u);
    EXPECT_EQ(List().entries[0].flags, GM_SK_LIST_OWNED);
    EXPECT_FALSE(FrameIsEnabled(Part(GM_SK_CAPTURE_BTN_CAPTURE)));
    const uint32_t other[3] = {m_other, 0, 0xFFFFFFFF};
    FrameBroadcast(UI_MSG_SKILL_COPY_ADDED, other, nullptr);
    EXPECT_EQ(List().entries.size(), 1u);
    FrameBroadcast(UI_MSG_NOTICE_53, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(m_dialog));
}

// The server's boss count 0 closes the dialog (on the next turn); unknown skill ids are
// logged and left out.
TEST_F(GmSkillTest, CaptureWithoutBossesCloses) {
    // A boss list with no entries (the count is what says so).
    const uint32_t boss = 30, skill = m_a;
    const CharCliListsMsg none = {0, &boss, 1, &skill};
    OpenDialog(GmSkCaptureFrameProc, &none);
    ASSERT_TRUE(FrameIsValid(m_dialog));
    EXPECT_NE(Logged().find("no boss"), std::string::npos);
    Turn();
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_TRUE(Sent().empty());
    Capture({30}, {SKILLS, m_b});
    EXPECT_NE(Logged().find("skill 3434 is unknown"), std::string::npos);
    EXPECT_EQ(List().entries.size(), 1u);
}

// Placement: closing without a choice sends slot -1; a chosen slot highlights (the last
// one loses it), enables Equip and is what Equip sends.
TEST_F(GmSkillTest, PlacementSendsTheChosenSlot) {
    const GmSkPlaceCreate learned = {m_a, 0, 1};
    OpenDialog(GmSkPlaceFrameProc, &learned);
    ASSERT_TRUE(FrameIsValid(m_dialog));
    EXPECT_TRUE(Part(GM_SK_PLACE_LATER));
    EXPECT_FALSE(FrameIsEnabled(Part(GM_SK_PLACE_BTN_EQUIP)));
    FrameClose(m_dialog);
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_TRUE(SentWith(0x3b, {0xFFFFFFFF}));

    Sent().clear();
    const GmSkPlaceCreate notOwned = {m_a, 0, 0};
    OpenDialog(GmSkPlaceFrameProc, &notOwned);
    EXPECT_FALSE(Part(GM_SK_PLACE_LATER));
    const FrameId slot3 = Part(GM_SK_PLACE_SLOT_FIRST + 3);
    ClickSlot(3);
    uintptr_t highlight = 0;
    ASSERT_TRUE(GmStandInGetLast(slot3, 80, &highlight));
    EXPECT_EQ(highlight, 1u);
    EXPECT_TRUE(FrameIsEnabled(Part(GM_SK_PLACE_BTN_EQUIP)));
    EXPECT_TRUE(FrameIsShown(Part(GM_SK_PLACE_ICON)));
    ClickSlot(5);
    ASSERT_TRUE(GmStandInGetLast(slot3, 80, &highlight));
    EXPECT_EQ(highlight, 0u);
    Notify(Part(GM_SK_PLACE_BTN_EQUIP), CTL_BTN_NOTIFY_CLICKED);
    EXPECT_FALSE(FrameIsValid(m_dialog));
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_TRUE(SentWith(0x3b, {5}));

    // Cancel is a close request: slot -1.
    Sent().clear();
    OpenDialog(GmSkPlaceFrameProc, &learned);
    ClickSlot(0);
    Notify(Part(GM_SK_PLACE_BTN_CANCEL), CTL_BTN_NOTIFY_CLICKED);
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_TRUE(SentWith(0x3b, {0xFFFFFFFF}));
}

// The tome lists the account's unlocked skills of its profession, of its elite kind and
// of the account's chapters, owned ones flagged; the selection is kept over a refill.
TEST_F(GmSkillTest, TomeListsMatchingUnlockedSkills) {
    CBitArray& unlocks = AccountCliContextGet()->unlocks.skillUnlocks;
    unlocks.SetCount((SKILLS + 31) / 32);
    for (uint32_t& word : unlocks)
        word = 0;
    for (uint32_t skill : {m_a, m_elite, m_far, m_other})
        unlocks[skill / 32] |= 1u << (skill % 32);
    ItemCliTestAdd(60, 2, 1);
    const GmSkTomeCreate plain = {60, 1, 0};
    OpenDialog(GmSkTomeFrameProc, &plain);
    ASSERT_EQ(List().entries.size(), 1u) << "b is not unlocked, the others do not match";
    EXPECT_EQ(List().entries[0].skill, m_a);
    EXPECT_EQ(List().entries[0].flags, GM_SK_LIST_OWNED);
    EXPECT_FALSE(FrameIsEnabled(Part(GM_SK_TOME_BTN_USE)));
    Select(m_a, GM_SK_LIST_OWNED, GM_SK_TOME_LIST);
    EXPECT_FALSE(FrameIsEnabled(Part(GM_SK_TOME_BTN_USE))) << "owned";

    // Skill b unlocked: the list is filled again, keeping the selection.
    unlocks[m_b / 32] |= 1u << (m_b % 32);
    FrameBroadcast(UI_MSG_SKILL_UNLOCKS, nullptr, nullptr);
    ASSERT_EQ(List().entries.size(), 2u);
    EXPECT_EQ(List().restored.skill, m_a);
    Select(m_b, 0, GM_SK_TOME_LIST);
    EXPECT_TRUE(FrameIsEnabled(Part(GM_SK_TOME_BTN_USE)));
    static std::vector<uint32_t> s_items;
    s_items.clear();
    ItemCliTestSetSendProc([](const void* record, uint32_t bytes) {
        const auto* w = static_cast<const uint32_t*>(record);
        s_items.assign(w, w + bytes / 4);
    });
    Notify(Part(GM_SK_TOME_BTN_USE), CTL_BTN_NOTIFY_CLICKED);
    ItemCliTestSetSendProc(nullptr);
    EXPECT_FALSE(FrameIsValid(m_dialog));
    ASSERT_GE(s_items.size(), 3u);
    EXPECT_EQ(s_items[1], 60u);
    EXPECT_EQ(s_items[2], m_b);

    // An elite tome lists the elite skill only.
    const GmSkTomeCreate elite = {60, 1, 1};
    OpenDialog(GmSkTomeFrameProc, &elite);
    ASSERT_EQ(List().entries.size(), 1u);
    EXPECT_EQ(List().entries[0].skill, m_elite);
}

// The tome closes by itself when the tome item goes or the character's professions no
// longer include the tome's; another item or agent changes nothing. A profession past
// the table closes it at once.
TEST_F(GmSkillTest, TomeClosesWithItsItemOrProfession) {
    const GmSkTomeCreate tome = {60, 3, 0};
    OpenDialog(GmSkTomeFrameProc, &tome);
    const AgentId own = CharCliAgentGetControlled();
    const uint32_t keep[3] = {own, 2, 3};
    FrameBroadcast(UI_MSG_PROFESSION, keep, nullptr);
    const uint32_t elsewhere[3] = {own + 1, 1, 2};
    FrameBroadcast(UI_MSG_PROFESSION, elsewhere, nullptr);
    const uint32_t otherItem[4] = {1, 61, 0, 0};
    FrameBroadcast(UI_MSG_ITEM_REMOVE, otherItem, nullptr);
    EXPECT_TRUE(FrameIsValid(m_dialog));
    const uint32_t changed[3] = {own, 1, 2};
    FrameBroadcast(UI_MSG_PROFESSION, changed, nullptr);
    EXPECT_FALSE(FrameIsValid(m_dialog));

    OpenDialog(GmSkTomeFrameProc, &tome);
    const uint32_t gone[4] = {1, 60, 0, 0};
    FrameBroadcast(UI_MSG_ITEM_REMOVE, gone, nullptr);
    EXPECT_FALSE(FrameIsValid(m_dialog));

    const GmSkTomeCreate bad = {60, CHAR_PROFESSIONS, 0};
    OpenDialog(GmSkTomeFrameProc, &bad);
    EXPECT_NE(Logged().find("profession 11; closing"), std::string::npos);
    Turn();
    EXPECT_FALSE(FrameIsValid(m_dialog));
}

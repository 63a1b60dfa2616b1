// The quest-complete screen on the UI kit: the model of each message and the medal and
// mission tables, the completion and rewards texts and what goes to the chat, the hold
// timers, the frame's end, and payloads outside the tables.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Comm/CommCli.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/Hud/GmCinematic.h"
#include "Kv/Ui/Game/Quest/GmQuestComplete.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"

#include <string>
#include <vector>

namespace {

// What the replaced calls answer, and the chat lines heard. The set-up restores these defaults, so
// a test sets only what it needs: mode 0, world 0 and a sequence that runs 3 s.
struct GmQcWorld {
    uint32_t mode = 0, world = 0;
    float seconds = 3.0f;
    bool hasSequence = true;
    std::vector<std::u16string> chat;
};
GmQcWorld g_gmQc;

// The lambdas capture nothing and so convert to plain function pointers. They read g_gmQc at each
// call, which lets a test change the mode, world or run time after the frame exists.
const GmQuestCompleteCalls s_gmQcTestCalls = {
    [] { return g_gmQc.mode; },
    [] { return g_gmQc.world; },
    [](HHandle, uint32_t, float* seconds) {
        *seconds = g_gmQc.seconds;
        return g_gmQc.hasSequence;
    },
};

int GmQcChatProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // No return here: the creation message must still reach FrameDefProc below. The subscription
    // is what lets this frame hear the chat broadcasts.
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameSubscribe(hdr->frameId, UI_MSG_CHAT_MESSAGE);
    if (hdr->msgId == UI_MSG_CHAT_MESSAGE) {
        const auto* msg = static_cast<const CommCliChatMsg*>(param);
        EXPECT_EQ(msg->channel, 10u);
        // The text is copied, since the message is only borrowed for the length of the call.
        g_gmQc.chat.push_back(msg->text);
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

std::u16string Params(uint32_t id, std::initializer_list<TextParam> params) {
    std::vector<TextParam> list(params);
    // The encoder gets a bare pointer without a count, so the list needs its end mark.
    list.push_back(TEXT_PARAM_END);
    return TextEncodeIdParams(id, list.data());
}

} // namespace

class GmQuestCompleteTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        g_gmQc = GmQcWorld{};
        m_done = TextEncodeId(500);
        // The calls are replaced before the frame is created, so the frame never runs with others.
        // The tear-down keeps the reverse order and puts them back once the frames are destroyed.
        GmQuestCompleteTestSetCalls(&s_gmQcTestCalls);
        m_chat = FrameCreate(m_parent, 0, 3, GmQcChatProc, nullptr, nullptr);
        m_frame = FrameCreate(m_parent, 0x80, 8, GmQuestCompleteFrameProc, nullptr, nullptr);
        FrameSetRect(m_frame, {0, 0}, {1024, 768});
        Turn();
    }
    void TearDown() override {
        for (FrameId f : {m_frame, m_chat})
            if (FrameIsValid(f))
                FrameDestroy(f);
        GmQuestCompleteTestSetCalls(nullptr);
        UiKitTest::TearDown();
    }
    bool Alive(FrameId f) const {
        return f && FrameIsValid(f) && !FrameIsDestroying(f);
    }
    // Answers 0 for a child that is being destroyed as well as for a missing one, so a text on its
    // way out counts as gone.
    FrameId Child(int32_t code) const {
        const FrameId c = FrameGetChild(m_frame, code);
        return Alive(c) ? c : 0;
    }
    std::u16string Text(int32_t code) const {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(Child(code), &coded);
        std::u16string out(coded.Ptr(), coded.Count());
        // The coded text may carry its terminator inside the count; trailing zeros are cut so that
        // it compares equal to a string built without them.
        while (!out.empty() && !out.back())
            out.pop_back();
        return out;
    }
    // Advances in steps of 0.1 s. The added 0.5 rounds to the nearest step: 2.9 gives 29 turns
    // even if the product falls just below 29, where plain truncation would give 28.
    static void Run(float seconds) {
        for (int i = 0; i < int(seconds * 10 + 0.5f); ++i)
            Turn(0.1f);
    }
    // Messages carry a pointer into this string, so it is a member and outlives every broadcast of
    // a test.
    std::u16string m_done;
    FrameId m_frame = 0, m_chat = 0;
};

// Each message's model and sequence; 0x10000150 keeps its rewards out of the chat.
TEST_F(GmQuestCompleteTest, PlainMessagesModelsAndChat) {
    // Kind 4 is the simple reward. Only its first value is set, so the expected text is 1237 with
    // the single number 5.
    const GmQuestReward reward = {4, 5, 0, 0, {}};
    const struct {
        uint32_t msg, file, sequence;
        bool rewardsInChat;
    } cases[] = {
        {0x10000150, 301094, 0x35E6AE29, false},
        {0x10000151, 301107, 0x35E6AE29, true},
        {0x10000154, 293044, 0xD08981E2, true},
    };
    // One frame takes all three messages in turn, so each pass also shows that a new message
    // replaces the model and texts of the one before.
    for (const auto& c : cases) {
        g_gmQc.chat.clear();
        const UiMsgQuestComplete msg = {m_done.c_str(), 1, &reward};
        FrameBroadcast(c.msg, &msg, nullptr);
        const GmQuestCompleteTestState state = GmQuestCompleteTestGet(m_frame);
        EXPECT_TRUE(state.model && state.light) << std::hex << c.msg;
        EXPECT_EQ(state.file, c.file) << std::hex << c.msg;
        EXPECT_EQ(state.sequence, c.sequence) << std::hex << c.msg;
        const std::u16string rewards = Params(1237, {TextParamNumber(1, 5)});
        EXPECT_EQ(Text(GM_QUEST_COMPLETE_CHILD_TEXT), m_done);
        EXPECT_EQ(Text(GM_QUEST_COMPLETE_CHILD_REWARDS), rewards);
        // The order matters: the completion text reaches the chat before the rewards.
        std::vector<std::u16string> chat = {m_done};
        if (c.rewardsInChat)
            chat.push_back(rewards);
        EXPECT_EQ(g_gmQc.chat, chat) << std::hex << c.msg;
    }
}

// The medal table: mode, world and medal choose the model and sequence.
TEST_F(GmQuestCompleteTest, MedalAndMissionTables) {
    // In modes 1 and 3 these rows share one file whatever the world, and the medal picks the
    // sequence. In mode 0 the world picks the file: 2 gives 175190, while 4 and 5 give 229493.
    // Medal 1 has a different sequence in mode 0 than in mode 1; medals 2 and 3 keep theirs.
    const struct {
        uint32_t mode, world, medal, file, sequence;
    } medals[] = {
        {1, 2, 1, 293044, 0xEED59343}, {1, 4, 2, 293044, 0x36375250}, {3, 5, 3, 293044, 0x3000A470},
        {0, 2, 1, 175190, 0x31E4DA33}, {0, 2, 3, 175190, 0x3000A470}, {0, 4, 1, 229493, 0x31E4DA33},
        {0, 5, 2, 229493, 0x36375250},
    };
    for (const auto& c : medals) {
        const UiMsgQuestCompleteMedal msg = {nullptr, 0, nullptr, c.medal};
        GmQuestModel model = {};
        ASSERT_TRUE(GmQuestCompleteModelFor(0x10000152, &msg, c.mode, c.world, &model))
            << c.mode << " " << c.world << " " << c.medal;
        EXPECT_EQ(model.file, c.file) << c.mode << " " << c.world << " " << c.medal;
        EXPECT_EQ(model.sequence, c.sequence) << c.mode << " " << c.world << " " << c.medal;
    }
    // Held and gained are sets of the flags 1 and 2. In mode 1, gaining the second flag gives the
    // same sequence in either order: held 2 gained 1 and held 1 gained 2 both give 0x36375250. In
    // mode 0 the order counts, and those two pairs give 0xCB8A2E7F and 0xB23844D1.
    const struct {
        uint32_t mode, held, gained, file, sequence;
    } missions[] = {
        {1, 0, 1, 293044, 0xEED59343}, {1, 2, 1, 293044, 0x36375250}, {1, 1, 2, 293044, 0x36375250},
        {1, 0, 2, 293044, 0xEFFC3528}, {1, 2, 0, 293044, 0xEFFC3528},
        {0, 0, 1, 9179, 0xEED59343},   {0, 2, 1, 9179, 0xCB8A2E7F},   {0, 0, 2, 9179, 0xEFFC3528},
        {0, 1, 2, 9179, 0xB23844D1},
    };
    // The expected rows hold for both worlds, because the mission message is decided by mode and
    // flags alone in these cases.
    for (uint32_t world : {0u, 1u})
        for (const auto& c : missions) {
            const UiMsgQuestCompleteMissionNonMedal msg = {nullptr, 0, nullptr, c.held, c.gained};
            GmQuestModel model = {};
            ASSERT_TRUE(GmQuestCompleteModelFor(0x10000153, &msg, c.mode, world, &model))
                << c.mode << " " << c.held << " " << c.gained;
            EXPECT_EQ(model.file, c.file) << c.mode << " " << c.held << " " << c.gained;
            EXPECT_EQ(model.sequence, c.sequence) << c.mode << " " << c.held << " " << c.gained;
        }
}

// Worlds and medals outside the tables come from the server: logged, no model, the texts
// still shown.
TEST_F(GmQuestCompleteTest, CasesOutsideTheTablesAreLoggedAndSkipped) {
    // The medal rows step outside by world (3 in mode 1; 0, 1 and 6 in mode 0) or by medal (0 and
    // 4, on either side of 1 to 3). The mission rows have flag pairs without an entry: a flag
    // gained that is already held, no flags at all, and both held with nothing gained.
    const struct {
        uint32_t msg, mode, world, medal, held, gained;
    } cases[] = {
        {0x10000152, 1, 3, 1, 0, 0}, {0x10000152, 0, 0, 1, 0, 0}, {0x10000152, 0, 1, 2, 0, 0},
        {0x10000152, 1, 2, 0, 0, 0}, {0x10000152, 1, 2, 4, 0, 0}, {0x10000152, 0, 6, 1, 0, 0},
        {0x10000153, 1, 2, 0, 1, 1}, {0x10000153, 1, 0, 0, 0, 0}, {0x10000153, 0, 1, 0, 3, 0},
    };
    for (const auto& c : cases) {
        GmQuestModel model = {};
        const UiMsgQuestCompleteMedal medal = {nullptr, 0, nullptr, c.medal};
        const UiMsgQuestCompleteMissionNonMedal mission = {nullptr, 0, nullptr, c.held, c.gained};
        // The message id alone tells which struct the payload is, so the two must match. The cast
        // gives both branches a common type.
        const void* payload = c.msg == 0x10000152 ? static_cast<const void*>(&medal) : &mission;
        EXPECT_FALSE(GmQuestCompleteModelFor(c.msg, payload, c.mode, c.world, &model))
            << c.mode << " " << c.world << " " << c.medal << " " << c.held << " " << c.gained;
        EXPECT_FALSE(Logged().empty());
    }
    // The same refusal through the live frame, which gets mode 0 and world 7 from the replaced
    // calls. The missing model must not hold back the completion text.
    g_gmQc.world = 7;
    const UiMsgQuestCompleteMedal msg = {m_done.c_str(), 0, nullptr, 1};
    FrameBroadcast(0x10000152, &msg, nullptr);
    EXPECT_FALSE(GmQuestCompleteTestGet(m_frame).model);
    EXPECT_EQ(Text(GM_QUEST_COMPLETE_CHILD_TEXT), m_done);
    EXPECT_NE(Logged().find("no medal model for mode 0, world 7"), std::string::npos);
}

// Simple rewards by which values are set; medal rewards as lines, and one chat line each.
TEST_F(GmQuestCompleteTest, RewardTexts) {
    // The first value decides first: when it is 0 the text is 3 and the other two are ignored.
    // Otherwise the zeros choose the text, and the remaining numbers are packed without gaps: {4,
    // 0, 6} puts the 6 in parameter 2, not 3.
    const struct {
        uint32_t a, b, c;
        std::u16string text;
    } simple[] = {
        {0, 5, 6, TextEncodeId(3)},
        {4, 5, 6, Params(61803, {TextParamNumber(1, 4), TextParamNumber(2, 5), TextParamNumber(3, 6)})},
        {4, 5, 0, Params(61802, {TextParamNumber(1, 4), TextParamNumber(2, 5)})},
        {4, 0, 6, Params(64899, {TextParamNumber(1, 4), TextParamNumber(2, 6)})},
        {4, 0, 0, Params(1237, {TextParamNumber(1, 4)})},
    };
    for (const auto& c : simple) {
        const GmQuestReward reward = {4, c.a, c.b, c.c, {}};
        const UiMsgQuestComplete msg = {nullptr, 1, &reward};
        FrameBroadcast(0x10000151, &msg, nullptr);
        EXPECT_EQ(Text(GM_QUEST_COMPLETE_CHILD_REWARDS), c.text) << c.a << c.b << c.c;
    }
    // The chat lines name the current mission, so one must be set before the broadcast.
    MissionCliTestSetMission(10);
    g_gmQc.chat.clear();
    const GmQuestReward medals[2] = {{1, 7, 8, 9, {}}, {3, 1, 2, 3, {}}};
    const UiMsgQuestComplete msg = {nullptr, 2, medals};
    FrameBroadcast(0x10000154, &msg, nullptr);
    TextWordArray expected;
    TextEncodeIdTo(&expected, 33631);
    for (const GmQuestReward& r : medals) {
        TextAppendId(&expected, 2);
        TextWordArray medal;
        TextEncodeIdTo(&medal, ConstCharGetMissionMedalName(r.kind));
        // The parameter only points into medal, so the line must be appended before medal goes out
        // of scope at the end of this pass.
        const TextParam p[] = {TextParamNumber(1, r.a), TextParamNumber(2, r.b),
                               TextParamNumber(3, r.c), TextParamText(10, medal.Ptr()), TEXT_PARAM_END};
        TextAppendIdParams(&expected, 33630, p);
    }
    EXPECT_EQ(Text(GM_QUEST_COMPLETE_CHILD_REWARDS), std::u16string(expected.Ptr()));
    EXPECT_EQ(ConstCharGetMissionMedalName(1), 33633u);
    EXPECT_EQ(ConstCharGetMissionMedalName(3), 33634u);
    ASSERT_EQ(g_gmQc.chat.size(), 2u) << "one line per reward, no completion text";
    TextWordArray medal, name;
    TextEncodeIdTo(&medal, 33633);
    TextEncodeIdTo(&name, ConstMissionGetClientData(10)->word[MISSION_WORD_NAME]);
    // The chat uses text 33632 instead of the screen's 33630 and takes the mission's name as
    // parameter 11. Each line thus makes sense without the heading.
    EXPECT_EQ(g_gmQc.chat[0],
              Params(33632, {TextParamNumber(1, 7), TextParamNumber(2, 8), TextParamNumber(3, 9),
                             TextParamText(10, medal.Ptr()), TextParamText(11, name.Ptr())}));
}

// Bad reward arrays: a simple reward beside another, a kind outside 1..4: logged, no
// rewards text; the model and completion text stay.
TEST_F(GmQuestCompleteTest, BadRewardsAreLoggedAndSkipped) {
    const GmQuestReward mixed[2] = {{4, 1, 0, 0, {}}, {1, 2, 0, 0, {}}};
    const GmQuestReward bad[1] = {{5, 1, 0, 0, {}}};
    const GmQuestReward none[1] = {{0, 1, 0, 0, {}}};
    for (const GmQuestReward* rewards : {mixed, bad, none}) {
        // The arrays have decayed to pointers and lost their sizes, so the one with two entries is
        // recognised by its address.
        const UiMsgQuestComplete msg = {m_done.c_str(), rewards == mixed ? 2u : 1u, rewards};
        FrameBroadcast(0x10000151, &msg, nullptr);
        EXPECT_FALSE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
        EXPECT_TRUE(Child(GM_QUEST_COMPLETE_CHILD_TEXT));
        EXPECT_TRUE(GmQuestCompleteTestGet(m_frame).model);
        EXPECT_FALSE(Logged().empty());
    }
    // A count without an array must be refused before any entry is read.
    const UiMsgQuestComplete noArray = {m_done.c_str(), 3, nullptr};
    FrameBroadcast(0x10000151, &noArray, nullptr);
    EXPECT_NE(Logged().find("3 rewards without"), std::string::npos);
    const char16_t broken[] = {0x0001, 0};
    const UiMsgQuestComplete badText = {broken, 0, nullptr};
    FrameBroadcast(0x10000151, &badText, nullptr);
    // The loop above left a completion text on the frame, so this also shows that a refused text
    // does not leave the old one standing.
    EXPECT_FALSE(Child(GM_QUEST_COMPLETE_CHILD_TEXT));
    EXPECT_NE(Logged().find("no valid coded text"), std::string::npos);
}

// No rewards: model and completion text only. The non-medal mission message adds texts
// 1235 and 1236 to the chat for the flags gained.
TEST_F(GmQuestCompleteTest, NoRewardsAndTheMissionLines) {
    const UiMsgQuestComplete msg = {m_done.c_str(), 0, nullptr};
    FrameBroadcast(0x10000151, &msg, nullptr);
    EXPECT_TRUE(GmQuestCompleteTestGet(m_frame).model);
    EXPECT_TRUE(Child(GM_QUEST_COMPLETE_CHILD_TEXT));
    EXPECT_FALSE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
    EXPECT_EQ(g_gmQc.chat, std::vector<std::u16string>{m_done});
    g_gmQc.chat.clear();
    // Gained 3 is both flags at once (1 + 2), hence both extra lines, in this order after the
    // completion text.
    const UiMsgQuestCompleteMissionNonMedal mission = {m_done.c_str(), 0, nullptr, 0, 3};
    FrameBroadcast(0x10000153, &mission, nullptr);
    EXPECT_EQ(g_gmQc.chat, (std::vector<std::u16string>{m_done, TextEncodeId(1235), TextEncodeId(1236)}));
}

// The texts hold 7 s and fade over 1 s; a second completion within the hold restarts it;
// the model goes after its run; the frame goes within a second of the last part.
TEST_F(GmQuestCompleteTest, TimersAndTheEnd) {
    g_gmQc.seconds = 3.0f;
    const GmQuestReward reward = {4, 5, 0, 0, {}};
    const UiMsgQuestComplete msg = {m_done.c_str(), 1, &reward};
    FrameBroadcast(0x10000151, &msg, nullptr);
    Run(2.9f);
    EXPECT_TRUE(GmQuestCompleteTestGet(m_frame).model);
    // 3.2 s in all, just past the model's run. The texts have their own timers and stay.
    Run(0.3f);
    EXPECT_FALSE(GmQuestCompleteTestGet(m_frame).model) << "released after its 3 s run";
    EXPECT_FALSE(GmQuestCompleteTestGet(m_frame).light);
    Run(2.0f); // 5.2 s: a second completion restarts the hold
    FrameBroadcast(0x10000154, &msg, nullptr);
    // The first message alone would have ended its texts at 8 s. Full opacity at 12.0 s is
    // therefore possible only if the second message restarted the hold.
    Run(6.8f); // 12.0 s: 6.8 s into the new hold
    EXPECT_TRUE(Child(GM_QUEST_COMPLETE_CHILD_TEXT));
    EXPECT_NEAR(FrameGetOpacity(Child(GM_QUEST_COMPLETE_CHILD_TEXT)), 1, 0.01);
    Run(0.5f); // 7.3 s into it: fading out
    // The child is fetched directly here, because Child() would answer 0 if the fading text
    // already counts as being destroyed.
    ASSERT_TRUE(FrameGetChild(m_frame, GM_QUEST_COMPLETE_CHILD_TEXT));
    EXPECT_LT(FrameGetOpacity(FrameGetChild(m_frame, GM_QUEST_COMPLETE_CHILD_TEXT)), 1);
    Run(1.0f); // 8.3 s: both texts gone; the model (3 s) long gone
    EXPECT_FALSE(Child(GM_QUEST_COMPLETE_CHILD_TEXT));
    EXPECT_FALSE(Child(GM_QUEST_COMPLETE_CHILD_REWARDS));
    // The frame may take up to a second to notice that its last part is gone; 1.1 s covers that
    // and one more step.
    Run(1.1f);
    EXPECT_FALSE(Alive(m_frame));
}

// A model without the sequence's run is logged and released at once.
TEST_F(GmQuestCompleteTest, AModelWithoutItsRun) {
    // The replaced call still writes 3 s but answers false, so the answer must decide and not the
    // time.
    g_gmQc.hasSequence = false;
    const UiMsgQuestComplete msg = {nullptr, 0, nullptr};
    FrameBroadcast(0x10000150, &msg, nullptr);
    EXPECT_FALSE(GmQuestCompleteTestGet(m_frame).model);
    EXPECT_NE(Logged().find("has no sequence 0x35E6AE29"), std::string::npos);
    // With no texts and no model nothing keeps the frame up, so it ends as it does after a full
    // run.
    Run(1.1f);
    EXPECT_FALSE(Alive(m_frame));
}

// Both texts centred; the completion text 70 below the top bar, the rewards 60 above the
// bottom one.
TEST_F(GmQuestCompleteTest, TextsStandClearOfTheCinematicBars) {
    const GmQuestReward reward = {4, 5, 0, 0, {}};
    const UiMsgQuestComplete msg = {m_done.c_str(), 1, &reward};
    FrameBroadcast(0x10000151, &msg, nullptr);
    // A turn lets the new texts be laid out before their rectangles are read.
    Turn();
    FrameInsets bars = {};
    GmCinematicEffectsGetBarInsets(&bars);
    const Rect2f all = F(m_frame)->rect.m_client;
    const Rect2f text = F(Child(GM_QUEST_COMPLETE_CHILD_TEXT))->rect.m_frame;
    const Rect2f rewards = F(Child(GM_QUEST_COMPLETE_CHILD_REWARDS))->rect.m_frame;
    const float h = all.y1 - all.y0, w = all.x1 - all.x0;
    // Without a real bar height the distances below would prove nothing about the bars.
    EXPECT_GT(bars.top, 0);
    // Y grows upwards, so y1 is the text's top edge. In a client area 768 high it lies at 698 less
    // the height of the top bar. Subtracting all.y0 makes the positions relative to the frame.
    EXPECT_NEAR(text.y1 - all.y0, h - bars.top - 70, 0.01);
    EXPECT_NEAR(rewards.y0 - all.y0, bars.bottom + 60, 0.01);
    // Half a unit of tolerance leaves room for a text width that cannot be split evenly.
    EXPECT_NEAR((text.x0 + text.x1) / 2 - all.x0, w / 2, 0.5);
    EXPECT_NEAR((rewards.x0 + rewards.x1) / 2 - all.x0, w / 2, 0.5);
}

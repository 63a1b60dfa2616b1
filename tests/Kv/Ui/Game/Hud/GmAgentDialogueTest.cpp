// Lines of agents' speech in a dialogue queue: a line without a hold waits for its text,
// then stays a second longer than its reading time; with other lines waiting no line stays
// past four seconds; a shown line rings, goes to the chat, and a click removes it.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/Hud/GmAgentDialogue.h"
#include "Kv/Ui/UiFrameQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct GmDialogueChatLine {
    uint32_t agent;
    std::u16string speech, name;
    uint32_t channel, flag;
};
std::vector<GmDialogueChatLine> g_gmDialogueChat;
constexpr uint32_t GM_DIALOGUE_TEST_SPEECH = 3000;

int GmDialogueChatListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_CHAT_AGENT) {
        const auto& line = *static_cast<const CharCliChatAgentMsg*>(param);
        g_gmDialogueChat.push_back({line.agent, line.text ? line.text : u"",
                                    line.tag ? line.tag : u"", line.channel, line.zero});
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class GmAgentDialogueTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        g_gmDialogueChat.clear();
        const uint32_t priority = 3;
        m_queue = FrameCreate(m_parent, 0, 94, UiFrameQueueFrameProc, &priority, nullptr);
        FrameSetRect(m_queue, {0, 0}, {1024, 768});
        m_chat = FrameCreate(0, 0, 0, GmDialogueChatListener, nullptr, nullptr);
        FrameSubscribe(m_chat, UI_MSG_CHAT_AGENT);
        m_name = TextEncodeId(3);
    }
    void TearDown() override {
        if (FrameIsValid(m_queue))
            FrameDestroy(m_queue);
        if (FrameIsValid(m_chat))
            FrameDestroy(m_chat);
        UiKitTest::TearDown();
    }
    FrameId Add(int32_t code, uint32_t holdMs, AgentId agent = 7) {
        // A text whose string file the archive lacks: only the test's answer decodes it.
        m_speech = TextEncodeId(GM_DIALOGUE_TEST_SPEECH);
        const GmAgentDialogueCreate line = {agent, m_name.c_str(), m_speech.c_str(), holdMs};
        const UiPlacementItem item = {0, code, GmAgentDialogueFrameProc, &line};
        FrameId bubble = 0;
        FrameSendMessage(m_queue, UI_FRAME_QUEUE_MSG_ADD, &item, &bubble);
        return bubble;
    }
    // The text system's answer for the speech: `chars` characters.
    static void Decode(FrameId bubble, uint32_t chars) {
        const std::u16string text(chars, u'a');
        FrameTextDecodedMsg decoded{0, text.c_str()};
        FrameMsgSendToClasses(F(FrameGetChild(bubble, GM_AGENT_DIALOGUE_CHILD_SPEECH)),
                              FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    }
    static float Hold(FrameId bubble) {
        float hold = -1;
        FrameSendMessage(bubble, GM_AGENT_DIALOGUE_MSG_GET_HOLD, nullptr, &hold);
        return hold;
    }
    static bool Alive(FrameId frame) { return FrameIsValid(frame) && !FrameIsDestroying(frame); }
    // Turns of a tenth of a second on the game clock and the frame timers.
    static void Run(float seconds) {
        for (float t = 0; t < seconds - 0.05f; t += 0.1f) {
            TimeAdvance(100);
            Turn(0.1f);
        }
    }
    FrameId m_queue = 0, m_chat = 0;
    std::u16string m_name, m_speech;
};

// The hold as shown: the reading time (1 s + 0.075 s per character) or the given one, plus
// one second; with another line already waiting, four seconds at most.
TEST_F(GmAgentDialogueTest, HoldFromTheTextOrTheParameter) {
    struct Row {
        uint32_t holdMs, chars;
        bool follower;
        float hold;
    };
    for (const Row& row :
         {Row{0, 40, false, 5.0f}, Row{0, 0, false, 2.0f}, Row{2500, 0, false, 3.5f},
          Row{0, 20, true, 3.5f}, Row{0, 40, true, 4.0f}, Row{0, 60, true, 4.0f},
          Row{3001, 0, true, 4.0f}, Row{2999, 0, true, 3.999f}}) {
        const FrameId bubble = Add(1, row.holdMs);
        const FrameId next = row.follower ? Add(2, 1000) : 0;
        if (row.holdMs == 0) {
            EXPECT_EQ(Hold(bubble), 0.0f) << "waits for its text";
            EXPECT_TRUE(g_gmDialogueChat.empty());
            Decode(bubble, row.chars);
        }
        EXPECT_NEAR(Hold(bubble), row.hold, 1e-5f) << row.holdMs << " " << row.chars;
        ASSERT_EQ(g_gmDialogueChat.size(), 1u);
        FrameDestroy(bubble);
        if (next)
            FrameDestroy(next);
        g_gmDialogueChat.clear();
        Turn();
    }
}

// A line of 40 characters: hidden until decoded, then shown for 5 s, faded over 1 s and
// gone; the queue is released when the fade begins. The show rings once and hands the
// line to the chat with the speech, the name, the agent, channel 11 and the shown flag.
TEST_F(GmAgentDialogueTest, WaitsForItsTextThenShowsRingsAndChats) {
    RecordSounds();
    const FrameId bubble = Add(1, 0);
    ASSERT_TRUE(Alive(bubble));
    EXPECT_EQ(UiFrameQueueGetActive(), bubble);
    EXPECT_TRUE(FrameHasClass(bubble, UiCtlTipProc));
    Run(2.0f);
    EXPECT_EQ(Hold(bubble), 0.0f);
    EXPECT_EQ(FrameGetOpacity(bubble), 0.0f);
    EXPECT_TRUE(Sounds().empty());
    Decode(bubble, 40);
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(GM_AGENT_DIALOGUE_SOUND, path);
    ASSERT_EQ(Sounds().size(), 1u);
    EXPECT_EQ(Sounds()[0], std::u16string(path));
    ASSERT_EQ(g_gmDialogueChat.size(), 1u);
    const GmDialogueChatLine& line = g_gmDialogueChat[0];
    EXPECT_EQ(line.agent, 7u);
    EXPECT_EQ(line.speech, m_speech);
    EXPECT_EQ(line.name, m_name);
    EXPECT_EQ(line.channel, 11u);
    EXPECT_EQ(line.flag, 1u);

    Run(1.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(bubble), 1.0f);
    Run(3.9f); // 4.9 s
    EXPECT_FLOAT_EQ(FrameGetOpacity(bubble), 1.0f);
    EXPECT_EQ(UiFrameQueueGetActive(), bubble);
    Run(0.3f); // the fade starts on the turn after the timer
    EXPECT_LT(FrameGetOpacity(bubble), 1.0f);
    EXPECT_NE(UiFrameQueueGetActive(), bubble);
    Run(1.2f);
    EXPECT_FALSE(Alive(bubble));
    EXPECT_EQ(g_gmDialogueChat.size(), 1u) << "one chat line per shown line";
}

// A line that would stay 6.5 s ends 4 s after it was shown once another line waits, or at
// once when it has been up for 4 s already; the waiting line then shows.
TEST_F(GmAgentDialogueTest, AWaitingLineCutsTheShownOneToFourSeconds) {
    struct Row {
        float waitAt, endsAt;
    };
    for (const Row& row : {Row{1.5f, 4.0f}, Row{3.9f, 4.0f}, Row{4.1f, 4.1f}, Row{0.0f, 4.0f}}) {
        const FrameId bubble = Add(1, 0);
        Decode(bubble, 60);
        ASSERT_FLOAT_EQ(Hold(bubble), 6.5f);
        Run(row.waitAt);
        const FrameId next = Add(2, 2000);
        if (row.endsAt > row.waitAt) {
            Run(row.endsAt - row.waitAt - 0.1f);
            EXPECT_FLOAT_EQ(FrameGetOpacity(bubble), 1.0f) << row.waitAt;
            EXPECT_EQ(UiFrameQueueGetActive(), bubble) << row.waitAt;
        }
        Run(0.3f);
        EXPECT_LT(FrameGetOpacity(bubble), 1.0f) << row.waitAt;
        EXPECT_EQ(UiFrameQueueGetActive(), next) << row.waitAt;
        EXPECT_EQ(g_gmDialogueChat.size(), 2u) << row.waitAt;
        Run(1.2f);
        EXPECT_FALSE(Alive(bubble));
        FrameDestroy(next);
        g_gmDialogueChat.clear();
        Turn();
    }
    // A line not shown yet (its text undecoded for 5 s) is not cut: it shows once decoded,
    // for no more than four seconds.
    const FrameId late = Add(3, 0);
    Run(5.0f);
    const FrameId next = Add(4, 1000);
    EXPECT_EQ(UiFrameQueueGetActive(), late);
    Decode(late, 20);
    EXPECT_FLOAT_EQ(Hold(late), 3.5f);
    EXPECT_EQ(g_gmDialogueChat.size(), 1u);
    EXPECT_EQ(UiFrameQueueGetActive(), late);
    FrameDestroy(next);
}

// A left click removes the line at once and the next one shows; another button does
// nothing, and the queue's hide request is answered 0 with a fade.
TEST_F(GmAgentDialogueTest, ClickRemovesAndQueueHideFades) {
    FrameSetRect(m_queue, {0, 0}, {400, 200});
    const FrameId bubble = Add(1, 30000);
    const FrameId next = Add(2, 30000);
    Run(1.0f);
    // A right press (sent straight to it: the pointer's own route may not pass it on).
    const FrameMouseMsg right = {1, 0, 1, 1, 1, 2, 0};
    FrameMsgSendToClasses(F(bubble), FRAME_MSG_MOUSE_DOWN, &right, nullptr);
    ASSERT_TRUE(Alive(bubble));
    MouseClick(bubble, 0);
    EXPECT_FALSE(Alive(bubble));
    EXPECT_EQ(UiFrameQueueGetActive(), next);

    Run(1.0f);
    uint32_t answer = 1;
    FrameSendMessage(next, UI_FRAME_QUEUE_ITEM_QUERY_HIDE, nullptr, &answer);
    EXPECT_EQ(answer, 0u);
    Run(0.5f);
    EXPECT_LT(FrameGetOpacity(next), 1.0f);
    EXPECT_TRUE(Alive(next));
    Run(0.6f);
    EXPECT_FALSE(Alive(next));
}

// The speaker without an agent view: no portrait, and the texts as children; a line from
// the server without texts shows empty lines.
TEST_F(GmAgentDialogueTest, NoPortraitWithoutAViewAndMissingTexts) {
    const FrameId bubble = Add(1, 1000, 12345);
    EXPECT_FALSE(At(bubble, {GM_AGENT_DIALOGUE_CHILD_PORTRAIT}));
    const FrameId name = At(bubble, {GM_AGENT_DIALOGUE_CHILD_NAME});
    const FrameId speech = At(bubble, {GM_AGENT_DIALOGUE_CHILD_SPEECH});
    ASSERT_TRUE(name && speech);
    EXPECT_EQ(F(name)->text.m_style, 8);
    EXPECT_EQ(F(speech)->text.m_style, 7);
    FrameDestroy(bubble);
    g_gmDialogueChat.clear();
    Logged();
    const GmAgentDialogueCreate line = {7, nullptr, nullptr, 1000};
    const UiPlacementItem item = {0, 3, GmAgentDialogueFrameProc, &line};
    FrameId empty = 0;
    FrameSendMessage(m_queue, UI_FRAME_QUEUE_MSG_ADD, &item, &empty);
    ASSERT_TRUE(Alive(empty));
    EXPECT_NE(Logged().find("lacks text"), std::string::npos);
    EXPECT_FALSE(At(empty, {GM_AGENT_DIALOGUE_CHILD_SPEECH}));
    EXPECT_EQ(g_gmDialogueChat.size(), 1u);
    // Without a speech to decode, an untimed line holds as an empty text would.
    FrameDestroy(empty);
    const GmAgentDialogueCreate untimed = {7, m_name.c_str(), nullptr, 0};
    const UiPlacementItem second = {0, 4, GmAgentDialogueFrameProc, &untimed};
    FrameSendMessage(m_queue, UI_FRAME_QUEUE_MSG_ADD, &second, &empty);
    EXPECT_FLOAT_EQ(Hold(empty), 2.0f);
}

// The shared handler of agent-text frames over the game feeder: the hit test with and
// without a shown description, the click that selects the agent, the hover broadcast,
// the hiding of a text whose agent has no view, and the module's start and stop.
#include "../GameFeeder.h"
#include "AtTestSupport.h"

#include "Kv/Ui/Game/AgentText/AtAvoid.h"
#include "Kv/Ui/Game/AgentText/AtBase.h"
#include "Kv/Ui/Game/GmViewInput.h"

#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Drives the shared agent-text handler through a small frame class that owns one AtBase per frame,
// over a map fed with an own character and an NPC. Input messages are handed directly to the class
// procedure with a hand-built header, and what the handler broadcasts lands in s_atHeard through a
// subscribed listener. Agent 77 is never fed in, so it stands for an agent without a view. The
// last tests start and stop the module itself, where each start needs a matching stop.
constexpr AgentId AT_FRAME_OWN = 1, AT_FRAME_NPC = 2, AT_FRAME_NOBODY = 77;

// FrameCreate returns only an id, so the create handler leaves the new object here for Text to
// pick up.
AtBase* s_atLast;
// Does not own the objects: the destroy handler deletes them, and an entry is stale once its frame
// is gone.
std::map<FrameId, AtBase*> s_atObjects;

struct AtFrameCreate {
    AgentId agent;
    uint32_t flags;
};

int AtFrameTestProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The message parameter points to the creation pointer, not to the struct itself, hence
        // the double indirection.
        const auto* create = *static_cast<const AtFrameCreate* const*>(param);
        auto* text = new AtBase(hdr->frameId);
        text->m_agent = create->agent;
        text->m_flags = create->flags;
        *hdr->param = text;
        s_atLast = text;
        return 1;
    }
    case FRAME_MSG_DESTROY:
        // The frame owns its text object, so the object lives exactly as long as the frame.
        delete static_cast<AtBase*>(*hdr->param);
        *hdr->param = nullptr;
        return 1;
    default:
        return AtBaseDefProc(hdr, param, result);
    }
}

// A child that measures to a fixed 40 x 12.
int AtFrameTestChildProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *static_cast<const FrameMeasureMsg*>(param)->desired = {40.0f, 12.0f};
        return 1;
    }
    return FrameDefProc(hdr, param, result);
}

// The meaning of a and b depends on msg: select flags and agent id for a selection, agent id and 0
// for a hover.
struct AtHeard {
    uint32_t msg;
    uint32_t a, b;
};
std::vector<AtHeard> s_atHeard;

int AtFrameListenProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_GAME_SELECT) {
        const auto* select = static_cast<const UiMsgGameSelect*>(param);
        s_atHeard.push_back({hdr->msgId, select->selectFlags, select->id});
        return 1;
    }
    if (hdr->msgId == UI_MSG_AGENT_TEXT_HOVER) {
        s_atHeard.push_back({hdr->msgId, *static_cast<const uint32_t*>(param), 0});
        return 1;
    }
    return FrameDefProc(hdr, param, result);
}

class AtBaseFrameTest : public CGameFeedTest {
protected:
    void SetUp() override {
        // The archive opens before the game fixture starts and closes after it has ended.
        m_archive.Begin();
        CGameFeedTest::SetUp();
        EnterMap(gm_feed::GAME_FEED_EXPLORABLE);
        OwnCharacter(AT_FRAME_OWN, {1000, 1000});
        Npc(AT_FRAME_NPC, {1200, 1000}, 0x300);
        Turn(100);
        s_atHeard.clear();
        s_atObjects.clear();
        m_listener = FrameCreate(0, 0, 0, AtFrameListenProc, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_GAME_SELECT);
        FrameSubscribe(m_listener, UI_MSG_AGENT_TEXT_HOVER);
        m_parent = FrameCreate(0, 0, 0, FrameDefProc, nullptr, nullptr);
    }
    void TearDown() override {
        // The text frames are children of m_parent, so they go before the game fixture they refer
        // to.
        FrameDestroy(m_parent);
        FrameDestroy(m_listener);
        CGameFeedTest::TearDown();
        m_archive.End();
    }
    FrameId Text(AgentId agent, uint32_t flags) {
        // A local is enough, since the create handler copies the fields before FrameCreate
        // returns.
        const AtFrameCreate create = {agent, flags};
        const FrameId frame = FrameCreate(m_parent, 0, 1, AtFrameTestProc, &create, nullptr);
        s_atObjects[frame] = s_atLast;
        return frame;
    }
    // The frame system's input messages, handed to the class as the input layer does.
    static void Send(FrameId frame, uint32_t msg, const void* param) {
        // The header points at a local copy of the object pointer. Use only frames made by Text:
        // any other id would add a null entry to the map.
        void* slot = s_atObjects[frame];
        const FrameMsgHdr hdr = {frame, msg, &slot, 0, 0, 0};
        AtFrameTestProc(&hdr, param, nullptr);
    }
    static uint32_t Hit(FrameId frame, float x, float y) {
        // Starts at 7, neither hit nor miss, so a handler that writes no answer fails the check.
        uint32_t result = 7;
        const FrameHitTestMsg hit = {x, y, 60.0f, 50.0f, &result};
        Send(frame, FRAME_MSG_HIT_TEST_CLIENT, &hit);
        return result;
    }
    static void Click(FrameId frame, int32_t button, uint32_t dbl, uint32_t under) {
        const FrameMouseMsg mouse = {button, dbl, 5.0f, 5.0f, under, 1, 0};
        Send(frame, FRAME_MSG_MOUSE_DOWN, &mouse);
    }
    static void Hover(FrameId frame, bool entered) {
        Send(frame, FRAME_MSG_HOVER, reinterpret_cast<const void*>(uintptr_t(entered)));
    }
    FrameId m_listener = 0, m_parent = 0;
    AtTestArchive m_archive;
};

TEST_F(AtBaseFrameTest, HitTestWholeFrameOrOnlyTheNamePart) {
    const FrameId plain = Text(AT_FRAME_NPC, AT_FLAG_CLICKABLE);
    // With a description this point would miss, as x = 55 is beyond the name part.
    EXPECT_EQ(Hit(plain, 55.0f, 2.0f), 1u) << "no description: the whole frame";
    const FrameId off = Text(AT_FRAME_NPC, 0);
    EXPECT_EQ(Hit(off, 10.0f, 40.0f), 0u) << "not clickable";

    // Name 40 x 12 and a shown description in a client 50 high: y > 28 and x < 50.
    const FrameId named = Text(AT_FRAME_NPC, AT_FLAG_CLICKABLE);
    // Child 0 is the name and child 1 the description. The limits leave 10 around the name: 50 -
    // 12 - 10 = 28 for y and 40 + 10 = 50 for x. Both are exclusive.
    FrameCreate(named, 0, 0, AtFrameTestChildProc, nullptr, nullptr);
    const FrameId desc = FrameCreate(named, 0, 1, AtFrameTestChildProc, nullptr, nullptr);
    EXPECT_EQ(Hit(named, 10.0f, 40.0f), 1u);
    EXPECT_EQ(Hit(named, 49.0f, 28.5f), 1u);
    EXPECT_EQ(Hit(named, 10.0f, 28.0f), 0u) << "over the description";
    EXPECT_EQ(Hit(named, 50.0f, 40.0f), 0u) << "beside the name";
    FrameShow(desc, 0);
    // y = 5 lies far outside the name part, so a hit proves that the whole frame counts again.
    EXPECT_EQ(Hit(named, 10.0f, 5.0f), 1u) << "a hidden description does not count";
}

TEST_F(AtBaseFrameTest, ClickSelectsTheAgent) {
    const FrameId text = Text(AT_FRAME_NPC, AT_FLAG_CLICKABLE);
    Click(text, 0, 0, 1);
    Click(text, 0, 1, 1);
    Click(text, 1, 0, 1); // other button
    Click(text, 0, 0, 0); // value word 0
    // Only the first two of the four clicks are heard. A single click sends flags 2, and a double
    // click adds 1 to make 3.
    ASSERT_EQ(s_atHeard.size(), 2u);
    EXPECT_EQ(s_atHeard[0].msg, UI_MSG_GAME_SELECT);
    EXPECT_EQ(s_atHeard[0].a, 2u);
    EXPECT_EQ(s_atHeard[0].b, AT_FRAME_NPC);
    EXPECT_EQ(s_atHeard[1].a, 3u);
    EXPECT_EQ(s_atHeard[1].b, AT_FRAME_NPC);

    s_atHeard.clear();
    Click(Text(AT_FRAME_NPC, AT_FLAG_BACKGROUND), 0, 0, 1);
    Click(Text(AT_FRAME_NOBODY, AT_FLAG_CLICKABLE), 0, 0, 1);
    EXPECT_TRUE(s_atHeard.empty()) << "not clickable, or an agent without a view";
}

TEST_F(AtBaseFrameTest, HoverBroadcastsTheAgentThenZero) {
    const FrameId text = Text(AT_FRAME_NPC, AT_FLAG_CLICKABLE);
    Hover(text, true);
    // Leaving sends 0 instead of the agent, which tells listeners that nothing is hovered any
    // more.
    Hover(text, false);
    ASSERT_EQ(s_atHeard.size(), 2u);
    EXPECT_EQ(s_atHeard[0].msg, UI_MSG_AGENT_TEXT_HOVER);
    EXPECT_EQ(s_atHeard[0].a, AT_FRAME_NPC);
    EXPECT_EQ(s_atHeard[1].a, 0u);

    s_atHeard.clear();
    Hover(Text(AT_FRAME_NPC, 0), true);
    Hover(Text(AT_FRAME_NOBODY, AT_FLAG_CLICKABLE), true);
    EXPECT_TRUE(s_atHeard.empty());
}

TEST_F(AtBaseFrameTest, AgentWithoutViewHidesItsText) {
    const FrameId text = Text(AT_FRAME_NOBODY, AT_FLAG_CLICKABLE);
    AtBase* object = s_atLast;
    // Shown first, so that the hidden state checked below must come from Project.
    FrameShow(text, 1);
    EXPECT_FALSE(object->Project());
    EXPECT_TRUE(object->m_flags & AT_FLAG_HIDDEN);
    EXPECT_FALSE(FrameIsShown(text));
}

TEST_F(AtBaseFrameTest, ModuleMakesAndReleasesTheBackgroundMaterials) {
    AtInitialize();
    EXPECT_TRUE(AtBackgroundMaterial(0));
    EXPECT_TRUE(AtBackgroundMaterial(1));
    EXPECT_NE(AtBackgroundMaterial(0), AtBackgroundMaterial(1));
    // The constructor registers the object and the module takes it over; deleting it here as well
    // would free it twice.
    new AtAvoid(0); // left registered: the module's stop deletes it
    EXPECT_EQ(AtAvoidCount(), 1u);
    AtDestroy();
    EXPECT_FALSE(AtBackgroundMaterial(0));
    EXPECT_FALSE(AtBackgroundMaterial(1));
    EXPECT_EQ(AtAvoidCount(), 0u);
    // Starting asserts that the material slot is empty, so this passes only if the stop above
    // cleared it.
    AtInitialize(); // a second game view starts again
    AtDestroy();
}

using AtBaseFrameDeathTest = AtBaseFrameTest;

TEST_F(AtBaseFrameDeathTest, StartTwiceOrStopUnstartedAsserts) {
    // The death statement runs in a child process, so the module's state here does not change: it
    // is still unstarted for the next line. The pattern is a regular expression, which is why the
    // brackets are escaped.
    EXPECT_DEATH(AtDestroy(), "s_backgroundMaterial\\[0\\]");
    AtInitialize();
    EXPECT_DEATH(AtInitialize(), "!s_backgroundMaterial\\[0\\]");
    // Balances the one start that took effect in this process, leaving the module stopped for
    // later tests.
    AtDestroy();
}

} // namespace

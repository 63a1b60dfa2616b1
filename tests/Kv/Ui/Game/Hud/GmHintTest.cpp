// Hints of the hint queue: a timed hint shows when the queue activates it, an untimed one
// once its text is laid out and the queue says it is its turn; the skill of a slot kind or
// a picture stands beside the text on the side of the screen half it is in; each shows
// for its time with a one-second fade each way, and showing flashes the slot of its kind.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Ui/Game/Hud/GmHint.h"
#include "Kv/Ui/Game/SkillBar/GmSkBar.h"
#include "Kv/Ui/UiFrameQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct GmHintWorld {
    AgentId controlled = 5;
    uint32_t skills[8] = {0, 42, 0, 0, 0, 0, 0, 3434};
    std::vector<uint32_t> asked;
    std::vector<uintptr_t> flashes;
};
GmHintWorld g_gmHint;

int GmHintFlashListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_SKILL_BAR_FLASH) {
        g_gmHint.flashes.push_back(reinterpret_cast<uintptr_t>(param));
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

const GmHintCalls s_gmHintCalls = {
    [] { return g_gmHint.controlled; },
    [](AgentId agent, uint32_t slot) {
        EXPECT_EQ(agent, g_gmHint.controlled);
        g_gmHint.asked.push_back(slot);
        return slot < 8 ? g_gmHint.skills[slot] : 0u;
    },
};

class GmHintTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        g_gmHint = GmHintWorld{};
        GmHintTestSetCalls(&s_gmHintCalls);
        const uint32_t priority = 2;
        m_queue = FrameCreate(m_parent, 0, 97, UiFrameQueueFrameProc, &priority, nullptr);
        FrameSetRect(m_queue, {0, 0}, {1024, 768});
        m_coded = TextEncodeId(3);
        m_flash = FrameCreate(0, 0, 0, GmHintFlashListener, nullptr, nullptr);
        FrameSubscribe(m_flash, UI_MSG_SKILL_BAR_FLASH);
    }
    void TearDown() override {
        if (FrameIsValid(m_queue))
            FrameDestroy(m_queue);
        if (FrameIsValid(m_flash))
            FrameDestroy(m_flash);
        GmHintTestSetCalls(nullptr);
        UiKitTest::TearDown();
    }
    // Words after the text: picture, display ms, kind.
    FrameId Add(int32_t code, uint32_t picture, uint32_t ms, uint32_t kind, bool text = true) {
        const UiMsgHint hint = {uint32_t(code), text ? m_coded.c_str() : nullptr, picture, ms,
                                kind};
        const UiPlacementItem item = {0, code, GmHintFrameProc, &hint};
        FrameId hintFrame = 0;
        FrameSendMessage(m_queue, UI_FRAME_QUEUE_MSG_ADD, &item, &hintFrame);
        return hintFrame;
    }
    static bool Alive(FrameId frame) { return FrameIsValid(frame) && !FrameIsDestroying(frame); }
    static std::vector<uintptr_t>& Flashes() { return g_gmHint.flashes; }
    // Turns of a tenth of a second.
    static void Run(float seconds) {
        for (float t = 0; t < seconds - 0.05f; t += 0.1f)
            Turn(0.1f);
    }
    FrameId m_queue = 0;
    FrameId m_flash = 0;
    std::u16string m_coded;
};

TEST_F(GmHintTest, TimedHintShowsOnActivationFadesInStaysAndFadesOut) {
    const FrameId hint = Add(1, 0, 3000, 18);
    ASSERT_TRUE(Alive(hint));
    EXPECT_EQ(UiFrameQueueGetActive(), hint);
    EXPECT_EQ(Flashes(), std::vector<uintptr_t>{18}); // the queue's activation showed it
    EXPECT_TRUE(At(hint, {GM_HINT_CHILD_TEXT}));
    EXPECT_FALSE(At(hint, {GM_HINT_CHILD_PICTURE}));
    EXPECT_FALSE(At(hint, {GM_HINT_CHILD_SKILL}));

    Run(0.5f);
    EXPECT_NEAR(FrameGetOpacity(hint), 0.5f, 0.11f);
    Run(0.6f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(hint), 1.0f);
    // Display time + 1 s from the show: 4 s; the fade-out then takes 1 s more.
    Run(2.8f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(hint), 1.0f);
    Run(0.3f);
    EXPECT_LT(FrameGetOpacity(hint), 1.0f);
    EXPECT_GT(FrameGetOpacity(hint), 0.7f);
    EXPECT_NE(UiFrameQueueGetActive(), hint); // released to the queue
    Run(0.6f);
    EXPECT_TRUE(FrameIsValid(hint));
    Run(0.5f);
    EXPECT_FALSE(Alive(hint));
}

// The next hint waits its turn; its own timer starts only when it is shown.
TEST_F(GmHintTest, SecondHintWaitsForTheFirst) {
    const FrameId first = Add(1, 0, 1000, 18);
    const FrameId second = Add(2, 0, 1000, 19);
    EXPECT_EQ(Flashes().size(), 1u);
    EXPECT_EQ(FrameGetOpacity(second), 0.0f);
    Run(2.1f);
    EXPECT_EQ(UiFrameQueueGetActive(), second);
    EXPECT_EQ(Flashes(), (std::vector<uintptr_t>{18, 19}));
    Run(1.0f);
    EXPECT_FALSE(Alive(first));
    EXPECT_NEAR(FrameGetOpacity(second), 1.0f, 0.01f);
}

// Without a display time the hint waits for its text: then it asks the queue, and shows
// only when it is the active one; a hint behind it shows when the queue activates it.
TEST_F(GmHintTest, UntimedHintWaitsForItsText) {
    const FrameId hint = Add(1, 0, 0, 18);
    const FrameId second = Add(2, 0, 0, 19);
    EXPECT_EQ(UiFrameQueueGetActive(), hint);
    Turn(0.1f);
    if (!UI_KIT_DECODES) { // here the texts are never decoded by themselves
        EXPECT_TRUE(Flashes().empty());
        EXPECT_EQ(FrameGetOpacity(hint), 0.0f);
    }
    // The text laid out (again, where it was already): the second one is not active.
    Notify(At(second, {GM_HINT_CHILD_TEXT}), CTL_TEXTML_NOTIFY_DECODED);
    Notify(At(hint, {GM_HINT_CHILD_TEXT}), CTL_TEXTML_NOTIFY_DECODED);
    Notify(At(hint, {GM_HINT_CHILD_TEXT}), CTL_TEXTML_NOTIFY_DECODED);
    EXPECT_EQ(Flashes(), std::vector<uintptr_t>{18});
    EXPECT_EQ(FrameGetOpacity(second), 0.0f);
    // The text's display time, 1 s + 0.075 s per character, then its fades: the second
    // follows with its own known time.
    Run(1.5f);
    EXPECT_TRUE(Alive(hint));
    Run(30.0f);
    EXPECT_FALSE(Alive(hint));
    EXPECT_EQ(Flashes(), (std::vector<uintptr_t>{18, 19}));
}

// The queue's hide request: answered 0 (the hint hides itself) and faded away.
TEST_F(GmHintTest, RemovedFromTheQueueFadesOutAndGoes) {
    const FrameId hint = Add(4, 0, 60000, 18);
    Run(1.0f);
    FrameSendMessage(m_queue, UI_FRAME_QUEUE_MSG_REMOVE, reinterpret_cast<const void*>(4),
                     nullptr);
    EXPECT_TRUE(FrameIsShown(hint)); // not hidden at once: it fades
    Run(0.5f);
    EXPECT_NEAR(FrameGetOpacity(hint), 0.5f, 0.11f);
    Run(0.6f);
    EXPECT_FALSE(Alive(hint));
}

TEST_F(GmHintTest, SlotKindsShowTheSlotsSkill) {
    const struct {
        uint32_t kind;
        bool image;
        uint32_t slot;
        const char* logged;
    } cases[] = {
        {6, false, 0, nullptr},       // slot 0 empty: text only
        {7, true, 1, nullptr},        // skill 42
        {13, false, 7, "no such skill"}, // past the skills
    };
    for (const auto& c : cases) {
        g_gmHint.asked.clear();
        Logged();
        const FrameId hint = Add(int32_t(c.kind), 0, 1000, c.kind);
        EXPECT_EQ(At(hint, {GM_HINT_CHILD_SKILL}) != 0, c.image) << c.kind;
        EXPECT_TRUE(At(hint, {GM_HINT_CHILD_TEXT})) << c.kind;
        EXPECT_EQ(g_gmHint.asked, std::vector<uint32_t>{c.slot}) << c.kind;
        const std::string log = Logged();
        EXPECT_EQ(log.find("no such skill") != std::string::npos, c.logged != nullptr) << log;
        EXPECT_EQ(Flashes().back(), c.kind);
        FrameDestroy(hint);
        Turn();
    }
    // Kind 6 flashes slot 0 even when it is empty.
    Flashes().clear();
    const FrameId hint = Add(30, 0, 1000, 6);
    EXPECT_EQ(Flashes(), std::vector<uintptr_t>{6});
    // Without a controlled agent nothing is asked, and kinds outside 6..13 ask nothing.
    g_gmHint.asked.clear();
    g_gmHint.controlled = 0;
    FrameDestroy(hint);
    const FrameId none = Add(31, 0, 1000, 8);
    EXPECT_FALSE(At(none, {GM_HINT_CHILD_SKILL}));
    g_gmHint.controlled = 5;
    FrameDestroy(none);
    const FrameId other = Add(32, 0, 1000, 14);
    EXPECT_FALSE(At(other, {GM_HINT_CHILD_SKILL}));
    EXPECT_TRUE(g_gmHint.asked.empty());
}

// The image stands on the left in the left half of the screen, on the right in the right
// half, and moves when the hint is moved across the middle.
TEST_F(GmHintTest, ImageStandsOnTheSideOfItsScreenHalf) {
    const FrameId hint = Add(7, 0, 60000, 7);
    const FrameId image = At(hint, {GM_HINT_CHILD_SKILL});
    const FrameId text = At(hint, {GM_HINT_CHILD_TEXT});
    ASSERT_TRUE(image && text);
    const auto rectIn = [&](FrameId child) {
        const Rect2f r = F(child)->rect.m_frame, own = F(hint)->rect.m_frame;
        return Rect2f{r.x0 - own.x0, r.y0 - own.y0, r.x1 - own.x0, r.y1 - own.y0};
    };
    const struct {
        float x;
        bool left;
    } cases[] = {{100, true}, {700, false}, {200, true}, {411, true}, {413, false}};
    float inset = -1;
    for (const auto& c : cases) {
        FrameSetRect(hint, {c.x, 300}, {200, 100}); // centre x + 100
        Turn();
        Turn();
        const Rect2f r = rectIn(image), t = rectIn(text);
        EXPECT_FLOAT_EQ(r.x1 - r.x0, 64.0f) << c.x;
        EXPECT_FLOAT_EQ(r.y1, t.y1) << c.x; // both at the top
        if (c.left) {
            EXPECT_FLOAT_EQ(t.x0 - r.x1, 4.0f) << c.x;
            if (inset < 0)
                inset = r.x0;
            EXPECT_FLOAT_EQ(r.x0, inset) << c.x;
        } else {
            EXPECT_FLOAT_EQ(r.x0 - t.x1, 4.0f) << c.x;
            EXPECT_FLOAT_EQ(200 - r.x1, inset) << c.x;
        }
    }
}

// A picture stands beside the text at 96 x 96; a slot kind shows its skill instead.
TEST_F(GmHintTest, PictureBesideTheText) {
    const FrameId hint = Add(1, 0x1234, 1000, 18);
    const FrameId picture = At(hint, {GM_HINT_CHILD_PICTURE});
    ASSERT_TRUE(picture);
    EXPECT_TRUE(At(hint, {GM_HINT_CHILD_TEXT}));
    FrameSetRect(hint, {100, 300}, {300, 150});
    Turn();
    Turn();
    const Rect2f r = F(picture)->rect.m_frame;
    EXPECT_FLOAT_EQ(r.x1 - r.x0, 96.0f);
    EXPECT_FLOAT_EQ(r.y1 - r.y0, 96.0f);
    const FrameId skill = Add(2, 0x1234, 1000, 7);
    EXPECT_FALSE(At(skill, {GM_HINT_CHILD_PICTURE}));
    EXPECT_TRUE(At(skill, {GM_HINT_CHILD_SKILL}));
    // Neither text nor picture: nothing but the frame.
    const FrameId bare = Add(3, 0, 1000, 18, false);
    EXPECT_FALSE(FrameGetRelative(bare, FRAME_RELATION_FIRST, 0));
}

} // namespace

// The operating system's own key and button state next to the posted one: the
// asynchronous key query and the release of a button that went up unseen.
#include "Engine/Event/EvtOs.h"

#include "EvtTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace evt_test;

namespace {

// Bit n set means the fake system reports button n as held.
uint32_t s_asyncHeldButtons;
std::vector<uint32_t> s_asyncAskedKeys;
std::vector<std::vector<uint32_t>> s_asyncUps;
uint32_t s_asyncQueryButton;

// Only KEY_A is ever reported held, and each asked key is logged, so a test can tell the system's
// answer from the posted state.
bool AsyncTestKey(uint32_t key) {
    s_asyncAskedKeys.push_back(key);
    return key == KEY_A;
}

bool AsyncTestButton(uint32_t button) {
    return (s_asyncHeldButtons >> button) & 1;
}

void AsyncTestMouseUp(const EventInfo* info, const void* payload) {
    std::vector<uint32_t> words(info->bytes / 4);
    std::memcpy(words.data(), payload, words.size() * 4);
    s_asyncUps.push_back(words);
}

// SetUp puts the fake readers in before the context starts, and TearDown sets them back to null,
// since they are not part of the fixture object and would outlast it.
class EventAsyncTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        EventOsTestReset();
        EventOsTestSetAsyncReader(&AsyncTestKey, &AsyncTestButton);
        s_asyncHeldButtons = 0;
        s_asyncAskedKeys.clear();
        s_asyncUps.clear();
        Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
            EventHandlerAdd(EVENT_MOUSE_UP, &AsyncTestMouseUp, 0);
            EventHandlerAdd(EVENT_APP, &Handler, 0);
        };
        // The query runs inside a turn of the context, as a handler would call it.
        Hooks()[EVENT_APP] = [](const EventInfo*, const void*) { EventQueryAsyncState(s_asyncQueryButton); };
        m_context = Create();
        Start();
    }
    void TearDown() override {
        EventTest::TearDown();
        EventOsTestSetAsyncReader(nullptr, nullptr);
        EventOsTestReset();
    }
    void Turn() {
        F().ms += 16;
        Run();
    }
    // Takes two turns: the first runs the EVENT_APP hook, which makes the query, and the second
    // delivers a release posted by it, because posts made during a dispatch wait for the next
    // turn.
    void Query(uint32_t button) {
        s_asyncQueryButton = button;
        ASSERT_NE(EventPost(m_context, 0, 1, nullptr, 0), 0u);
        Turn();
        Turn();
    }
    EventContext* m_context = nullptr;
};

TEST_F(EventAsyncTest, AsyncKeyStateAsksTheSystemNotThePostedState) {
    OsMsg down = {OS_MSG_KEY_DOWN, 0, 0, KEY_A + 1, 0, nullptr};
    EventOsTranslate(&down, m_context);
    Turn();
    EXPECT_TRUE(EventIsKeyDown(KEY_A + 1));
    EXPECT_FALSE(EventGetAsyncKeyState(KEY_A + 1));
    EXPECT_TRUE(EventGetAsyncKeyState(KEY_A));
    EXPECT_EQ(s_asyncAskedKeys, (std::vector<uint32_t>{uint32_t(KEY_A + 1), uint32_t(KEY_A)}));
}

TEST_F(EventAsyncTest, AButtonReleasedUnseenIsReleasedOnceAtThePostedPosition) {
    OsMsg size = {OS_MSG_WINDOW_SIZE, 100, 100, 0, 0, nullptr};
    // With a 100 by 100 window, x is 49 / 100 = 0.49 and y is counted from the bottom, (99 - 24) /
    // 100 = 0.75.
    OsMsg down = {OS_MSG_MOUSE_DOWN, 49, 24, OS_MOUSE_RIGHT, 0, nullptr};
    EventOsTranslate(&size, m_context);
    EventOsTranslate(&down, m_context);
    Turn();
    ASSERT_TRUE(EventIsMouseButtonDown(OS_MOUSE_RIGHT));

    // Still held, or a button that is not down: nothing.
    s_asyncHeldButtons = 1u << OS_MOUSE_RIGHT;
    Query(OS_MOUSE_RIGHT);
    Query(OS_MOUSE_LEFT);
    EXPECT_TRUE(s_asyncUps.empty());

    s_asyncHeldButtons = 0;
    Query(OS_MOUSE_RIGHT);
    ASSERT_EQ(s_asyncUps.size(), 1u);
    // Word 0 is the button, words 2 and 3 the position as float bits, and word 4 is zero as no
    // button remains held.
    EXPECT_EQ(s_asyncUps[0][0], uint32_t(OS_MOUSE_RIGHT));
    float x, y;
    std::memcpy(&x, &s_asyncUps[0][2], 4);
    std::memcpy(&y, &s_asyncUps[0][3], 4);
    EXPECT_FLOAT_EQ(x, 0.49f);
    EXPECT_FLOAT_EQ(y, 0.75f);
    EXPECT_EQ(s_asyncUps[0][4], 0u);
    EXPECT_FALSE(EventIsMouseButtonDown(OS_MOUSE_RIGHT));
    // The release has already cleared the posted state, so a second query finds nothing to
    // release.
    Query(OS_MOUSE_RIGHT);
    EXPECT_EQ(s_asyncUps.size(), 1u);
}

TEST_F(EventAsyncTest, EveryKeyIdIsAnsweredByTheSystem) {
    // Takes the fake reader out, so the loop runs every valid id through the system's own key
    // query.
    EventOsTestSetAsyncReader(nullptr, nullptr);
    // Nothing is held while the tests run; ids without a key answer false too.
    for (uint32_t key = 0; key < KEYS; ++key)
        EXPECT_FALSE(EventGetAsyncKeyState(key)) << key;
}

TEST(EventAsyncDeathTest, QueriesCheckTheirArguments) {
    EXPECT_DEATH(EventGetAsyncKeyState(KEYS), "key < KEYS");
    EXPECT_DEATH(EventQueryAsyncState(0), "context");
}

} // namespace

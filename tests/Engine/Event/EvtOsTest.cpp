// Input records to events: the posted key, button and cursor-lock state, positions,
// gamepads and input-method blocks, seen through a context's handlers.
#include "Engine/Event/EvtOs.h"

#include "EvtTestUtil.h"

#include "Base/Rtl/Mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace evt_test;

namespace {

// One handler call, with the payload kept as 32-bit words so that tests can compare whole events.
struct OsSeen {
    uint32_t id;
    std::vector<uint32_t> words;
};

std::vector<OsSeen>& OsSeenList() {
    static std::vector<OsSeen> seen;
    return seen;
}

void OsCapture(const EventInfo* info, const void* payload) {
    // Rounds up, so 5 bytes take two words; the vector starts zeroed, which leaves the unused
    // bytes of the last word 0.
    OsSeen seen{info->id, std::vector<uint32_t>((info->bytes + 3) / 4)};
    // An empty vector may give a null pointer, which memcpy must not be passed even for zero
    // bytes.
    if (info->bytes)
        std::memcpy(seen.words.data(), payload, info->bytes);
    OsSeenList().push_back(seen);
}

// Copies the bits, since reading the word through a float pointer would break the aliasing rules.
float OsFloat(uint32_t word) {
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

OsGamepadState s_osTestPad;
bool s_osTestPadConnected;

int s_osTestLocks;
int s_osTestUnlocks;

bool OsTestLock() {
    ++s_osTestLocks;
    return true;
}

void OsTestUnlock() {
    ++s_osTestUnlocks;
}

// Only pad 0 can be connected, so every gamepad event a test sees comes from that one pad.
bool OsTestPadReader(uint32_t pad, OsGamepadState* state) {
    if (pad || !s_osTestPadConnected)
        return false;
    *state = s_osTestPad;
    return true;
}

} // namespace

class EventOsTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        EventOsTestReset();
        s_osTestPad = {};
        s_osTestPadConnected = false;
        EventOsTestSetGamepadReader(&OsTestPadReader);
        s_osTestLocks = s_osTestUnlocks = 0;
        EventOsTestSetCursorLock(&OsTestLock, &OsTestUnlock);
        OsSeenList().clear();
        Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
            for (uint32_t id = 0; id < EVENTS; ++id) {
                // EVENT_TIMER is refused by EventHandlerAdd. Tick and draw would add records to
                // every turn and upset the exact event counts that the tests compare.
                if (id != EVENT_TIMER && id != EVENT_TICK && id != EVENT_DRAW &&
                    id != EVENT_START)
                    EventHandlerAdd(id, &OsCapture, 0);
            }
        };
        m_context = Create();
        Start();
    }
    void TearDown() override {
        EventTest::TearDown();
        EventOsTestSetGamepadReader(nullptr);
        EventOsTestSetCursorLock(nullptr, nullptr);
        EventOsTestReset();
    }
    // The resulting events wait in the context's queue until Turn, so a test can send several
    // records and check them as one ordered list.
    void Msg(uint32_t type, int32_t x = 0, int32_t y = 0, uint32_t value = 0, uint32_t flags = 0,
             void* data = nullptr) {
        OsMsg msg = {type, x, y, value, flags, data};
        EventOsTranslate(&msg, m_context);
    }
    // One turn: everything posted so far reaches the handlers.
    std::vector<OsSeen> Turn() {
        OsSeenList().clear();
        F().ms += 16;
        Run();
        // Returns a copy, so a result already held by the test survives the clearing in the next
        // turn.
        return OsSeenList();
    }
    EventContext* m_context = nullptr;
};

TEST_F(EventOsTest, LosingActivationReleasesHeldKeysWithoutModifiers) {
    Msg(OS_MSG_KEY_DOWN, 0, 0, KEY_SHIFT);
    Msg(OS_MSG_KEY_DOWN, 0, 0, 'W');
    Msg(OS_MSG_KEY_DOWN, 0, 0, 'W', OS_MSG_FLAG_REPEAT);
    Msg(OS_MSG_ACTIVATE, 0, 0, 1); // activation itself posts nothing
    Msg(OS_MSG_ACTIVATE, 0, 0, 0);
    std::vector<OsSeen> seen = Turn();
    // Three presses, then one release for each of the two held keys; the activation adds nothing.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1].words, (std::vector<uint32_t>{'W', 0, OS_MODIFIER_SHIFT}));
    EXPECT_EQ(seen[2].words, (std::vector<uint32_t>{'W', OS_MSG_FLAG_REPEAT, OS_MODIFIER_SHIFT}));
    EXPECT_EQ(seen[3].id, uint32_t(EVENT_KEY_UP));
    // Shift was held at the loss, yet both releases carry no modifiers, not even the one for W
    // that comes after it.
    EXPECT_EQ(seen[3].words, (std::vector<uint32_t>{KEY_SHIFT, 0, 0}));
    EXPECT_EQ(seen[4].words, (std::vector<uint32_t>{'W', 0, 0}));
    EXPECT_FALSE(EventIsKeyDown('W'));
    // Released keys are not released twice.
    Msg(OS_MSG_KEY_UP, 0, 0, 'W');
    EXPECT_TRUE(Turn().empty());
    // Nor do the modifiers held at the loss stay down for the keys after it.
    Msg(OS_MSG_KEY_DOWN, 0, 0, KEY_CTRL);
    Msg(OS_MSG_ACTIVATE, 0, 0, 0);
    Msg(OS_MSG_KEY_DOWN, 0, 0, 'W');
    Msg(OS_MSG_CHAR, 0, 0, 'w', 0);
    seen = Turn();
    // Ctrl down, its release through the loss, then W down and the character; a leftover Ctrl
    // would show in the last word of the final two.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2].words, (std::vector<uint32_t>{'W', 0, 0}));
    EXPECT_EQ(seen[3].words, (std::vector<uint32_t>{'w', 0, 0}));
}

TEST_F(EventOsTest, KeysModifiersPrintScreenAndTheHandlersView) {
    Msg(OS_MSG_KEY_DOWN, 0, 0, KEY_RIGHT_CTRL);
    Msg(OS_MSG_KEY_DOWN, 0, 0, KEY_CTRL);
    Msg(OS_MSG_CHAR, 0, 0, 0x10041, 0);
    Msg(OS_MSG_KEY_UP, 0, 0, KEY_PRINT_SCREEN);
    Msg(OS_MSG_KEY_UP, 0, 0, KEY_A); // released without a press
    std::vector<OsSeen> seen = Turn();
    // The five events are two key presses, the character, and a press and a release for print
    // screen. That key arrives only as a release, so its press is made up, whereas the unmatched
    // release of KEY_A posts nothing.
    ASSERT_EQ(seen.size(), 5u);
    // The right Ctrl key does not set the Ctrl modifier; the press of KEY_CTRL below does, and
    // already carries it itself.
    EXPECT_EQ(seen[0].words, (std::vector<uint32_t>{KEY_RIGHT_CTRL, 0, 0}));
    EXPECT_EQ(seen[1].words, (std::vector<uint32_t>{KEY_CTRL, 0, OS_MODIFIER_CTRL}));
    EXPECT_EQ(seen[2].id, uint32_t(EVENT_CHAR));
    // Only the low 16 bits of the character are kept: 0x10041 becomes 0x41.
    EXPECT_EQ(seen[2].words, (std::vector<uint32_t>{0x41, 0, OS_MODIFIER_CTRL}));
    EXPECT_EQ(seen[3].id, uint32_t(EVENT_KEY_DOWN));
    EXPECT_EQ(seen[3].words[0], uint32_t(KEY_PRINT_SCREEN));
    EXPECT_EQ(seen[4].id, uint32_t(EVENT_KEY_UP));
    EXPECT_EQ(seen[4].words[0], uint32_t(KEY_PRINT_SCREEN));
    EXPECT_TRUE(EventIsKeyDown(KEY_RIGHT_CTRL));
    EXPECT_TRUE(EventIsKeyDown(KEY_CTRL));
    EXPECT_FALSE(EventIsKeyDown(KEY_PRINT_SCREEN));
    Msg(OS_MSG_KEY_UP, 0, 0, KEY_CTRL);
    seen = Turn();
    ASSERT_EQ(seen.size(), 1u);
    // A modifier's own release no longer counts it as held.
    EXPECT_EQ(seen[0].words, (std::vector<uint32_t>{KEY_CTRL, 0, 0}));
}

TEST_F(EventOsTest, PositionsAreFractionsWithYUpAndRepeatsPostNothing) {
    Msg(OS_MSG_WINDOW_SIZE, 200, 100);
    Msg(OS_MSG_MOUSE_MOVE, 50, 49);
    Msg(OS_MSG_MOUSE_MOVE, 50, 49);
    Msg(OS_MSG_MOUSE_DOWN, 100, 99, OS_MOUSE_LEFT, 1);
    Msg(OS_MSG_MOUSE_DOWN, 100, 99, OS_MOUSE_LEFT, 0); // already down
    Msg(OS_MSG_MOUSE_WHEEL, 0, 0, uint32_t(-120));
    std::vector<OsSeen> seen = Turn();
    // Six records give four events: the second move goes to the same place, and the second press
    // finds the button already down.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].id, uint32_t(EVENT_WINDOW_SIZE));
    EXPECT_EQ(seen[1].id, uint32_t(EVENT_MOUSE_MOVE));
    EXPECT_EQ(seen[1].words[0], EVENT_MOUSE_NO_BUTTON);
    // x is 50 / 200 = 0.25. y is measured up from the bottom row, (99 - 49) / 100 = 0.5, so row 99
    // gives 0 and row 0 gives 0.99.
    EXPECT_FLOAT_EQ(OsFloat(seen[1].words[2]), 0.25f);
    EXPECT_FLOAT_EQ(OsFloat(seen[1].words[3]), 0.5f);
    EXPECT_EQ(seen[2].words[1], 1u); // double click
    EXPECT_FLOAT_EQ(OsFloat(seen[2].words[3]), 0.0f);
    // Word 4 is the set of buttons held after the event, here the left one alone.
    EXPECT_EQ(seen[2].words[4], 1u);
    EXPECT_EQ(int32_t(seen[3].words[0]), -120);
    EXPECT_FLOAT_EQ(OsFloat(seen[3].words[3]), 0.99f);
    EXPECT_TRUE(EventIsMouseButtonDown(OS_MOUSE_LEFT));
    EventWindowSize size;
    EventGetWindowSize(&size);
    EXPECT_EQ(size.width, 200u);
    EXPECT_EQ(size.height, 100u);
}

TEST_F(EventOsTest, CursorLockGivesDeltasAndReleaseKeepsThePositionBeforeIt) {
    Msg(OS_MSG_WINDOW_SIZE, 200, 100);
    Msg(OS_MSG_MOUSE_DOWN, 50, 49, OS_MOUSE_RIGHT);
    // Delivers the size and the press now, so the list checked below begins with the lock.
    Turn();
    EventLockCursor(OS_MOUSE_LEFT, m_context); // not held: nothing
    EventLockCursor(OS_MOUSE_RIGHT, m_context);
    Msg(OS_MSG_MOUSE_MOVE, 10, 5);
    Msg(OS_MSG_MOUSE_WHEEL, 0, 0, 120); // nothing while locked
    Msg(OS_MSG_MOUSE_UP, 180, 10, OS_MOUSE_RIGHT);
    std::vector<OsSeen> seen = Turn();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].id, uint32_t(EVENT_CURSOR_LOCK));
    // Word 0 is 0 when the lock begins and 1 when it ends.
    EXPECT_EQ(seen[0].words[0], 0u);
    EXPECT_EQ(seen[1].id, uint32_t(EVENT_MOUSE_DELTA));
    // Motion under the lock is a share of the window: 10 / 200 = 0.05, and 5 rows down of 100 is
    // -0.05 because y points up.
    EXPECT_FLOAT_EQ(OsFloat(seen[1].words[2]), 0.05f);
    EXPECT_FLOAT_EQ(OsFloat(seen[1].words[3]), -0.05f);
    EXPECT_EQ(seen[2].id, uint32_t(EVENT_CURSOR_LOCK));
    EXPECT_EQ(seen[2].words[0], 1u);
    EXPECT_EQ(seen[3].id, uint32_t(EVENT_MOUSE_UP));
    EXPECT_EQ(seen[3].words[0], uint32_t(OS_MOUSE_RIGHT));
    // The release came in at (180, 10), but the event carries the position from before the lock,
    // 50 / 200 and (99 - 49) / 100.
    EXPECT_FLOAT_EQ(OsFloat(seen[3].words[2]), 0.25f);
    EXPECT_FLOAT_EQ(OsFloat(seen[3].words[3]), 0.5f);
    EXPECT_EQ(seen[3].words[4], 0u);
    EXPECT_EQ(s_osTestLocks, 1);
    EXPECT_EQ(s_osTestUnlocks, 1);
}

TEST_F(EventOsTest, PressWhileLockedIsAtInfinityAndCaptureLossReleasesAll) {
    Msg(OS_MSG_WINDOW_SIZE, 200, 100);
    Msg(OS_MSG_MOUSE_DOWN, 50, 49, OS_MOUSE_RIGHT);
    Turn();
    EventLockCursor(OS_MOUSE_RIGHT, m_context);
    Msg(OS_MSG_MOUSE_DOWN, 20, 20, OS_MOUSE_LEFT);
    Msg(OS_MSG_CAPTURE_LOST);
    std::vector<OsSeen> seen = Turn();
    // Lock, left press, end of the lock, then a release for each of the two buttons; the lock ends
    // before any button is released.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1].id, uint32_t(EVENT_MOUSE_DOWN));
    EXPECT_TRUE(std::isinf(OsFloat(seen[1].words[2])));
    // Row 20 would give 0.79, so the record's own position is not used while the cursor is locked.
    EXPECT_FLOAT_EQ(OsFloat(seen[1].words[3]), 0.5f);
    EXPECT_EQ(seen[2].id, uint32_t(EVENT_CURSOR_LOCK));
    EXPECT_EQ(seen[2].words[0], 1u);
    EXPECT_EQ(seen[3].id, uint32_t(EVENT_MOUSE_UP));
    EXPECT_EQ(seen[3].words[0], uint32_t(OS_MOUSE_LEFT));
    EXPECT_EQ(seen[4].words[0], uint32_t(OS_MOUSE_RIGHT));
    // The set of held buttons is empty only with the last release.
    EXPECT_EQ(seen[4].words[4], 0u);
    EXPECT_FALSE(EventIsMouseButtonDown(OS_MOUSE_RIGHT));
    // The lock is gone: motion is a position again.
    Msg(OS_MSG_MOUSE_MOVE, 10, 10);
    seen = Turn();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, uint32_t(EVENT_MOUSE_MOVE));
}

TEST_F(EventOsTest, UnpluggingAPadReleasesItsButtonsAndSticks) {
    s_osTestPadConnected = true;
    s_osTestPad.leftX = 0.5f;
    s_osTestPad.buttons = 1u << GAMEPAD_BUTTON_A;
    // No input record is sent here: the turn itself reads the pad and posts what has changed since
    // the last reading.
    std::vector<OsSeen> seen = Turn();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].id, uint32_t(EVENT_GAMEPAD_CONNECT));
    EXPECT_EQ(seen[1].id, uint32_t(EVENT_GAMEPAD_AXES));
    // Word 0 is the pad and word 1 the left stick's x.
    EXPECT_FLOAT_EQ(OsFloat(seen[1].words[1]), 0.5f);
    EXPECT_EQ(seen[2].id, uint32_t(EVENT_GAMEPAD_BUTTON_DOWN));
    EXPECT_EQ(seen[2].words, (std::vector<uint32_t>{0, GAMEPAD_BUTTON_A}));
    EXPECT_TRUE(Turn().empty()); // unchanged
    s_osTestPadConnected = false;
    seen = Turn();
    // The sticks go back to zero and the button comes up before the disconnect, so handlers that
    // track the pad end with nothing held.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].id, uint32_t(EVENT_GAMEPAD_AXES));
    EXPECT_FLOAT_EQ(OsFloat(seen[0].words[1]), 0.0f);
    EXPECT_EQ(seen[1].id, uint32_t(EVENT_GAMEPAD_BUTTON_UP));
    EXPECT_EQ(seen[1].words, (std::vector<uint32_t>{0, GAMEPAD_BUTTON_A}));
    EXPECT_EQ(seen[2].id, uint32_t(EVENT_GAMEPAD_DISCONNECT));
    EXPECT_TRUE(Turn().empty());
}

TEST_F(EventOsTest, InputMethodBlocksAreCopiedWithTheirData) {
    // A composition block: 8 words (words 6 and 7 the two data parts), then the data.
    const uint32_t composition[8 + 2] = {1, 2, 3, 4, 5, 6, 4, 4, 0x00420041, 0x00440043};
    // A reading block has four header words, the last of which gives the bytes of data behind it.
    const uint32_t reading[4 + 1] = {9, 8, 7, 4, 0x00450044};
    Msg(OS_MSG_IME_STATE, 1, 0, 5, 0x411);
    Msg(OS_MSG_IME_COMPOSITION, 0, 0, 0, 0, const_cast<uint32_t*>(composition));
    Msg(OS_MSG_IME_READING, 0, 0, 0, 0, const_cast<uint32_t*>(reading));
    Msg(OS_MSG_IME_COMPOSITION_CURSOR, 3, 0, 1, 2);
    std::vector<OsSeen> seen = Turn();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].words, (std::vector<uint32_t>{1, 5, 0x411}));
    EXPECT_EQ(EventGetImeState(), 5u);
    EXPECT_EQ(EventGetImeLanguage(), 0x411u);
    EXPECT_EQ(seen[1].id, uint32_t(EVENT_IME_COMPOSITION));
    // The event has a ninth header word between the block's eight and the data: the total size of
    // the two parts, 4 + 4 = 8.
    EXPECT_EQ(seen[1].words, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 4, 4, 8, 0x00420041,
                                                    0x00440043}));
    EXPECT_EQ(seen[2].words, (std::vector<uint32_t>{9, 8, 7, 4, 0x00450044}));
    EXPECT_EQ(seen[3].words, (std::vector<uint32_t>{3, 1, 2}));
    EventImeStateMsg state = {0, 7, 0x804};
    // Changes the stored state directly, without a record or a turn.
    EventSetImeState(&state);
    EXPECT_EQ(EventGetImeState(), 7u);
    EXPECT_EQ(EventGetImeLanguage(), 0x804u);
}

// A block whose event would be larger than the largest payload is dropped; one of exactly
// that size is posted whole.
TEST_F(EventOsTest, InputMethodBlocksUpToTheLargestPayload) {
    // headerBytes is the header's size in the posted event, not in the incoming block; a
    // composition block has 8 header words but its event has 9.
    const struct {
        uint32_t type, id, headerBytes;
    } kinds[] = {
        {OS_MSG_IME_READING, EVENT_IME_READING, 4 * 4},
        {OS_MSG_IME_COMPOSITION, EVENT_IME_COMPOSITION, 9 * 4},
        {OS_MSG_IME_CANDIDATE_UPDATE, EVENT_IME_CANDIDATE_UPDATE, 8 * 4},
    };
    for (const auto& k : kinds) {
        // 0 makes the event exactly EVENT_MAX_PAYLOAD bytes long, 1 makes it a single byte too
        // long.
        for (uint32_t past : {0u, 1u}) {
            SCOPED_TRACE(k.id * 2 + past);
            uint32_t dataBytes = EVENT_MAX_PAYLOAD - k.headerBytes + past;
            // Eight words cover the longest block header; a reading block needs only four, so its
            // data starts earlier and still fits.
            std::vector<uint32_t> block(8 + (dataBytes + 3) / 4, 0);
            if (k.id == EVENT_IME_READING) {
                block[3] = dataBytes;
            } else if (k.id == EVENT_IME_COMPOSITION) {
                // Split over both parts, so the limit has to hold for their sum and not just for
                // the first one.
                block[6] = dataBytes - 1;
                block[7] = 1;
            } else {
                block[7] = dataBytes;
            }
            Msg(k.type, 0, 0, 0, 0, block.data());
            std::vector<OsSeen> seen = Turn();
            if (past) {
                EXPECT_TRUE(seen.empty());
                continue;
            }
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].id, k.id);
            EXPECT_EQ(seen[0].words.size(), (EVENT_MAX_PAYLOAD + 3) / 4);
        }
    }
}

TEST(EventOsDeathTest, QueriesCheckTheirArguments) {
    // The count itself is the smallest index out of range, so a check that is off by one would not
    // stop it.
    EXPECT_DEATH(EventIsMouseButtonDown(OS_MOUSE_BUTTONS), "button < BUTTONS");
    EXPECT_DEATH(EventIsKeyDown(KEYS), "key < KEYS");
    EXPECT_DEATH(EventIsKeyToggled(KEYS), "key < KEYS");
}

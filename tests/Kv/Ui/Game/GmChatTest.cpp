/*
 * Checks three chat helpers: whether the call key is held, the two colours of a comm type, and the
 * line inset of a language. The fixture feeds key events straight into the tracked OS key state
 * and replaces the frame key map, so a test decides both which keys are bound and which are down.
 * Key map, held keys and observer flag outlive a test, so set-up saves or clears them and
 * tear-down puts them back before the base class goes down.
 */
#include "GmTestText.h"

#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtOs.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/GmChat.h"

#include <gmock/gmock.h>

class GmChatTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        FrameKeyMapGet(FRAME_KEYS, m_saved);
        MissionCliTestSetObserver(false);
    }
    void TearDown() override {
        // The call-key test ends with all three keys still held; without this release the tracked
        // state would carry them into later tests.
        for (uint32_t key : {'C', 'V', 'X'})
            Key(key, false);
        FrameKeyMapSet(FRAME_KEYS, m_saved);
        MissionCliTestSetObserver(false);
        UiCtlTest::TearDown();
    }
    static void Key(uint32_t key, bool down) {
        const EventKeyMsg msg = {key, 0, 0};
        EventOsTrackState(down ? EVENT_KEY_DOWN : EVENT_KEY_UP, &msg);
    }
    // The identity table with the given OS keys bound to the call key.
    static void Bind(std::initializer_list<uint32_t> keys) {
        uint32_t table[FRAME_KEYS];
        for (uint32_t k = 0; k < FRAME_KEYS; ++k)
            table[k] = k;
        // Several OS keys may share one meaning: Bind({'C', 'V'}) writes the call key into entries
        // 67 and 86 and leaves the rest as they are.
        for (uint32_t key : keys)
            table[key] = GM_CHAT_KEY_CALL;
        FrameKeyMapSet(FRAME_KEYS, table);
    }
    uint32_t m_saved[FRAME_KEYS] = {};
};

TEST_F(GmChatTest, CallKeyIsAnyBoundKeyDownWhileNotObserving) {
    Bind({'C', 'V'});
    EXPECT_FALSE(GmChatIsCallKeyDown());
    Key('X', true);
    EXPECT_FALSE(GmChatIsCallKeyDown()) << "an unbound key";
    // V goes down alone first, so a lookup that stops at the first bound key fails here.
    Key('V', true);
    EXPECT_TRUE(GmChatIsCallKeyDown()) << "the second bound key";
    Key('V', false);
    Key('C', true);
    EXPECT_TRUE(GmChatIsCallKeyDown()) << "the first bound key";
    // C is still held, so only the observer flag can turn the answer to false.
    MissionCliTestSetObserver(true);
    EXPECT_FALSE(GmChatIsCallKeyDown()) << "observing";
    MissionCliTestSetObserver(false);
    Key('C', false);
    EXPECT_FALSE(GmChatIsCallKeyDown());

    // No OS key bound to the call key: never down, whatever is held.
    Bind({});
    for (uint32_t key : {'C', 'V', 'X'})
        Key(key, true);
    EXPECT_FALSE(GmChatIsCallKeyDown());
}

TEST_F(GmChatTest, CommColoursByType) {
    const uint32_t colours[COMM_TYPES][2] = {
        {0xFFE0E0E0, 0xFFFFC060}, {0xFFE0E0E0, 0xFF60A0FF}, {0xFFC0D0FF, 0xFFC0D0FF},
        {0xFFFFFFFF, 0xFFFFFF80}, {0xFFB0B0B0, 0xFFCCCCCC}, {0xFF50FFDF, 0xFF50FFDF},
        {0xFFFFFFFF, 0xFFFFFFFF}, {0xFFCCCCCC, 0xFFCCCCCC}, {0xFF50FFDF, 0xFFCCCCCC},
        {0xFFE0E0E0, 0xFF00FF60}, {0xFF80FF80, 0xFF80FF80}, {0xFFE0E0E0, 0xFF80C0FF},
        {0xFFFFC4C0, 0xFFFFC0C4}, {0xFFFF9020, 0xFFFF9020}, {0xFFE0E0E0, 0xFF80C0FF},
    };
    for (uint32_t type = 0; type < COMM_TYPES; ++type) {
        uint32_t primary = 0, secondary = 0;
        EXPECT_EQ(GmChatGetCommColor(&primary, type), &primary);
        EXPECT_EQ(GmChatGetCommAltColor(&secondary, type), &secondary);
        EXPECT_EQ(primary, colours[type][0]) << type;
        EXPECT_EQ(secondary, colours[type][1]) << type;
    }
    // A channel past the table (the server's number) is logged and coloured as type 0.
    GmTestErrors errors;
    // The error catcher starts after the loop over valid types, so the count of two below belongs
    // to these two calls alone.
    uint32_t colour = 0;
    EXPECT_EQ(*GmChatGetCommAltColor(&colour, COMM_TYPES), 0xFFFFC060u);
    EXPECT_EQ(*GmChatGetCommColor(&colour, 0xFFFFFFFF), 0xFFE0E0E0u);
    EXPECT_EQ(errors.Take().size(), 2u);
}

TEST_F(GmChatTest, LineInsetByLanguage) {
    for (uint32_t language = 0; language < LANGUAGES; ++language) {
        const bool tall = language == 1 || language == 6 || language == 7 || language == 8;
        EXPECT_EQ(GmChatGetLineInset(language), tall ? 6.0f : 2.0f) << language;
    }
    EXPECT_EQ(GmChatGetLineInset(0xFFFFFFFF), 2.0f);
}

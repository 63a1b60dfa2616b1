/*
 * Feeds hand-built server records to the mission client's clock, feat lists and progress bars,
 * then checks what their getters return and which UI messages they send. Receive delivers a
 * record, and a frame subscribed to the six display messages appends each one to s_seen, where
 * tests check order and content. SetUp empties that shared list, and tests empty it again where
 * earlier messages would confuse a count. Tests move time themselves, with TimeAdvance for clocks
 * and the feat cache and MissionCliProgressTick for bars, so exact values can be expected.
 */
#include "MsCliMsgFixture.h"

#include "Kv/Mission/Cli/MsCliClock.h"
#include "Kv/Mission/Cli/MsCliFeat.h"
#include "Kv/Mission/Cli/MsCliProgress.h"

#include <gmock/gmock.h>

#include <bit>

using ms_test::N;
using ::testing::ElementsAre;

namespace {

// The displays' UI messages with what their payloads say.
struct MsDisplaySeen {
    uint32_t id;
    // The meaning depends on id: the two flags for a clock, the feat and its category for feats,
    // and for the rest the raw message parameter and 0.
    uint32_t a, b;
    std::u16string text;
};
std::vector<MsDisplaySeen> s_seen;

// Records the display messages, copying their payloads because only the copy is read later, and
// passes everything on to the default procedure.
int MsDisplayProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case UI_MSG_CLOCK_SET: {
        const auto* m = static_cast<const MissionCliClockMsg*>(param);
        s_seen.push_back({hdr->msgId, m->flag0, m->flag1, m->text});
        break;
    }
    case UI_MSG_FEATS: {
        const auto* m = static_cast<const MissionCliFeatMsg*>(param);
        s_seen.push_back({hdr->msgId, m->featId, m->category, {}});
        break;
    }
    case UI_MSG_CLOCK_CLEAR:
    case UI_MSG_PROGRESS_ADD:
    case UI_MSG_PROGRESS_REMOVE:
    case UI_MSG_PROGRESS_UPDATE:
        // The progress messages carry the bar's id in the pointer itself, so param must be
        // converted here and not dereferenced.
        s_seen.push_back({hdr->msgId, uint32_t(reinterpret_cast<uintptr_t>(param)), 0, {}});
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Records are built from 32-bit words, so a float travels as its bit pattern: 0.5f becomes
// 0x3f000000, where a plain conversion to an integer would give 0.
uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

} // namespace

class MsCliClockTest : public MsCliMsgTest {
protected:
    void SetUp() override {
        MsCliMsgTest::SetUp();
        // Switched after the fixture's own SetUp and switched back before its TearDown, so the
        // context clock is used only while the fixture is up.
        TimeUseContextClock();
        s_seen.clear();
        const FrameId frame = FrameCreate(0, 0, 0, MsDisplayProc, nullptr, nullptr);
        const uint32_t ids[] = {UI_MSG_CLOCK_SET,    UI_MSG_CLOCK_CLEAR,     UI_MSG_FEATS,
                                UI_MSG_PROGRESS_ADD, UI_MSG_PROGRESS_REMOVE, UI_MSG_PROGRESS_UPDATE};
        for (uint32_t id : ids)
            FrameSubscribe(frame, id);
    }
    void TearDown() override {
        TimeUseSystemClock();
        MsCliMsgTest::TearDown();
    }

    static uint32_t Remaining() {
        // A value no test expects, so a call that returned true without writing a time would show.
        uint32_t ms = 0xdead;
        EXPECT_TRUE(MissionCliClockGetRemaining(&ms));
        return ms;
    }
    // A 0x17f record: text, flags, then the elapsed time and the limit in milliseconds. A limit of
    // 0 means the clock counts up.
    void Clock(const std::u16string& text, uint32_t flags, uint32_t elapsed, uint32_t limit) {
        EXPECT_TRUE(Receive(MsRecord(0x17f).Text(text, 122).Word(flags).Word(elapsed).Word(limit)));
    }
    void FeatEntry(uint32_t feat, uint32_t category, uint32_t index, const std::u16string& text,
                   std::vector<std::u16string> names) {
        MsRecord record(0x191);
        record.Word(feat).Word(7).Word(category).Word(index).Word(0x12345678).Text(text, 64);
        // The count is written before the list is padded, so it says how many names are real while
        // the record still carries all MS_FEAT_NAMES name fields. Pass no more names than that, or
        // the count would exceed the fields.
        record.Word(uint32_t(names.size()));
        names.resize(MS_FEAT_NAMES);
        for (const std::u16string& name : names)
            record.Text(name, 20);
        EXPECT_TRUE(Receive(record));
    }
    // A 0x19f record that adds a bar. The second text is left empty, and 11 and 22 are markers
    // read back as word1 and word2.
    void Bar(uint32_t id, const std::u16string& text1, uint32_t value, float rate, float fraction) {
        EXPECT_TRUE(Receive(MsRecord(0x19f)
                                .Word(id)
                                .Text(text1, 122)
                                .Text(u"", 122)
                                .Word(value)
                                .Word(Bits(rate))
                                .Word(Bits(fraction))
                                .Word(11)
                                .Word(22)));
    }
    static MissionCliProgressBar GetBar(uint32_t id) {
        MissionCliProgressBar bar;
        EXPECT_TRUE(MissionCliProgressGet(id, &bar));
        return bar;
    }
    static std::vector<uint32_t> SeenIds() {
        std::vector<uint32_t> ids;
        for (const MsDisplaySeen& seen : s_seen)
            ids.push_back(seen.id);
        return ids;
    }
};

TEST_F(MsCliClockTest, TheClockCountsDownToZeroOrUpWithoutALimit) {
    uint32_t ms = 5;
    // Without a clock the call fails but still writes 0 over the 5.
    EXPECT_FALSE(MissionCliClockGetRemaining(&ms));
    EXPECT_EQ(ms, 0u);
    // 60000 - 59000 leaves 1000 ms. Flags 2 has bit 0 clear and bit 1 set, which the UI message
    // reports as 0 and 1.
    Clock(u"Defend", 2, 59000, 60000);
    EXPECT_EQ(Remaining(), 1000u);
    TimeAdvance(999);
    EXPECT_EQ(Remaining(), 1u);
    TimeAdvance(1);
    EXPECT_EQ(Remaining(), 0u);
    // Past the limit the time stays at 0 instead of wrapping to a huge unsigned number.
    TimeAdvance(5000);
    EXPECT_EQ(Remaining(), 0u);
    // Running out sends nothing; the only message is the one from setting the clock.
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0].id, UI_MSG_CLOCK_SET);
    EXPECT_EQ(s_seen[0].a, 0u);
    EXPECT_EQ(s_seen[0].b, 1u);
    EXPECT_EQ(s_seen[0].text, u"Defend");

    // A second clock replaces the first, which the UI is told to clear.
    Clock(u"Up", 1, 300, 0);
    EXPECT_THAT(SeenIds(), ElementsAre(UI_MSG_CLOCK_SET, UI_MSG_CLOCK_CLEAR, UI_MSG_CLOCK_SET));
    EXPECT_EQ(s_seen[2].a, 1u);
    EXPECT_EQ(s_seen[2].b, 0u);
    // With no limit the result is the elapsed time: 300 at the start, 1000 after 700 ms more.
    EXPECT_EQ(Remaining(), 300u);
    TimeAdvance(700);
    EXPECT_EQ(Remaining(), 1000u);

    // 0x181: flag bit 0 and the text.
    s_seen.clear();
    // The flag goes from 1 to 0 and the UI gets a fresh set message, with no clear before it.
    EXPECT_TRUE(Receive(MsRecord(0x181).Text(u"Hold", 122).Word(0)));
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0].a, 0u);
    EXPECT_EQ(s_seen[0].text, u"Hold");

    // The first 0x17d removes the clock. The second finds none and sends no further clear.
    EXPECT_TRUE(Receive(MsRecord(0x17d)));
    EXPECT_TRUE(Receive(MsRecord(0x17d)));
    EXPECT_THAT(SeenIds(), ElementsAre(UI_MSG_CLOCK_SET, UI_MSG_CLOCK_CLEAR));
    EXPECT_FALSE(MissionCliClockGetRemaining(&ms));
    // Without a clock the other clock messages do nothing.
    EXPECT_TRUE(Receive(MsRecord(0x17e).Word(5)));
    EXPECT_TRUE(Receive(MsRecord(0x180).Word(5)));
    EXPECT_TRUE(Receive(MsRecord(0x181).Text(u"x", 122).Word(1)));
    EXPECT_EQ(s_seen.size(), 2u);
    EXPECT_FALSE(MissionCliClockGetRemaining(&ms));
}

// On a running clock a 0x17e value stands for a start that many milliseconds ago. No time passes
// between these records, so 6000 means a start 1000 ms earlier than 5000 does and is refused,
// while 4999 means one 1 ms later and is taken.
TEST_F(MsCliClockTest, AValueNeverMovesARunningClocksStartEarlier) {
    Clock(u"", 0, 5000, 0);
    s_seen.clear();
    EXPECT_TRUE(Receive(MsRecord(0x17e).Word(6000))); // start earlier: refused
    EXPECT_TRUE(Receive(MsRecord(0x17e).Word(5000))); // the same start: refused
    EXPECT_TRUE(s_seen.empty());
    EXPECT_EQ(Remaining(), 5000u);
    EXPECT_TRUE(Receive(MsRecord(0x17e).Word(4999))); // later by one
    EXPECT_EQ(Remaining(), 4999u);
    // Only the accepted value told the UI.
    EXPECT_THAT(SeenIds(), ElementsAre(UI_MSG_CLOCK_SET));

    // Stopped, the value is the elapsed time, taken whenever it differs.
    EXPECT_TRUE(Receive(MsRecord(0x180).Word(2500)));
    // The stopped clock still reads 2500 after another second.
    TimeAdvance(1000);
    EXPECT_EQ(Remaining(), 2500u);
    EXPECT_TRUE(Receive(MsRecord(0x17e).Word(2500)));
    // Neither stopping the clock nor repeating its value sent a message.
    EXPECT_EQ(s_seen.size(), 1u);
    // 9000 would be refused on a running clock as an earlier start, but a stopped one takes it and
    // tells the UI.
    EXPECT_TRUE(Receive(MsRecord(0x17e).Word(9000)));
    TimeAdvance(1000);
    EXPECT_EQ(Remaining(), 9000u);
    EXPECT_EQ(s_seen.size(), 2u);
}

TEST_F(MsCliClockTest, FeatListsAreBuiltCompletedAndServedFromTheCacheForAMinute) {
    FeatEntry(300, 2, 1, u"Slayer", {u"Ann", u"Bo"});
    // Index 3 follows index 1, so the list grows to four slots with 0 and 2 left empty. Eight
    // names check the last name slot as well.
    FeatEntry(300, 2, 3, u"Third", {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H"});
    const MissionCliFeatEntry* entry = MissionCliFeatGet(300, 2, 1);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->featId, 300u);
    EXPECT_EQ(entry->value, 7u);
    EXPECT_EQ(entry->index, 1u);
    EXPECT_EQ(entry->value32, 0x12345678u);
    EXPECT_EQ(std::u16string(entry->text), u"Slayer");
    ASSERT_EQ(entry->nameCount, 2u);
    EXPECT_EQ(std::u16string(entry->names[0]), u"Ann");
    EXPECT_EQ(std::u16string(entry->names[1]), u"Bo");
    // Names past the count are null, although the record carried empty texts for them.
    EXPECT_EQ(entry->names[2], nullptr);
    EXPECT_EQ(std::u16string(MissionCliFeatGet(300, 2, 3)->names[7]), u"H");
    EXPECT_EQ(MissionCliFeatGet(300, 2, 0), nullptr); // an empty slot
    EXPECT_EQ(MissionCliFeatGet(300, 2, 4), nullptr); // past the entries
    EXPECT_EQ(MissionCliFeatGet(300, 1, 1), nullptr); // another category
    EXPECT_EQ(MissionCliFeatGet(301, 2, 1), nullptr);
    // The list is not completed yet, so an entry with a used index replaces the old one, names
    // included.
    FeatEntry(300, 2, 1, u"Again", {});
    EXPECT_EQ(std::u16string(MissionCliFeatGet(300, 2, 1)->text), u"Again");
    EXPECT_EQ(MissionCliFeatGet(300, 2, 1)->nameCount, 0u);

    // Completing a list that does not exist does nothing; asking for it asks the server.
    EXPECT_TRUE(Receive(MsRecord(0x192).Word(9).Word(9)));
    EXPECT_TRUE(s_seen.empty());
    // Entries for this list are held, but it has not been completed, so the request still goes to
    // the server as 0x8c, feat and category.
    MissionCliFeatRequest(300, 2);
    ASSERT_EQ(gm_test::R().values.size(), 1u);
    EXPECT_THAT(gm_test::R().values[0], ElementsAre(0x8cu, 300u, 2u));

    // Completion announces the list to the UI and starts its minute in the cache.
    EXPECT_TRUE(Receive(MsRecord(0x192).Word(300).Word(2)));
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0].id, UI_MSG_FEATS);
    EXPECT_EQ(s_seen[0].a, 300u);
    EXPECT_EQ(s_seen[0].b, 2u);
    // One millisecond short of the minute the request is answered locally: the UI is told again
    // and the server is not asked.
    TimeAdvance(59999);
    MissionCliFeatRequest(300, 2);
    EXPECT_EQ(gm_test::R().values.size(), 1u);
    EXPECT_EQ(s_seen.size(), 2u);
    // At exactly 60000 ms the list is too old: the server is asked a second time and the UI hears
    // nothing until the answer.
    TimeAdvance(1);
    MissionCliFeatRequest(300, 2);
    EXPECT_EQ(gm_test::R().values.size(), 2u);
    EXPECT_EQ(s_seen.size(), 2u);

    // A new entry for a completed list starts it afresh; so does a second completion.
    FeatEntry(300, 2, 0, u"Fresh", {});
    // The entry from the completed round is gone, so old and new entries never mix.
    EXPECT_EQ(MissionCliFeatGet(300, 2, 1), nullptr);
    EXPECT_EQ(std::u16string(MissionCliFeatGet(300, 2, 0)->text), u"Fresh");
    EXPECT_TRUE(Receive(MsRecord(0x192).Word(300).Word(2)));
    EXPECT_TRUE(MissionCliFeatGet(300, 2, 0));
    EXPECT_TRUE(Receive(MsRecord(0x192).Word(300).Word(2)));
    // No entry arrived between the two completions, so the second one stands for an empty list.
    EXPECT_EQ(MissionCliFeatGet(300, 2, 0), nullptr);
    // Three completions and one request answered from the cache.
    EXPECT_EQ(s_seen.size(), 4u);
}

TEST_F(MsCliClockTest, ProgressBarsMoveAtTheirRateWithinZeroAndOne) {
    // The value is the low byte read as signed, so 0xFF gives -1 and, further down, 0x80 gives
    // -128.
    Bar(31, u"Capture", 0xFF, 0.5f, 0.8f);
    MissionCliProgressBar bar = GetBar(31);
    EXPECT_EQ(bar.id, 31u);
    EXPECT_EQ(std::u16string(bar.text1), u"Capture");
    EXPECT_EQ(bar.text2, nullptr); // an empty text is kept as none
    EXPECT_EQ(bar.value, -1);
    EXPECT_EQ(bar.word1, 11u);
    EXPECT_EQ(bar.word2, 22u);
    // The rate is per second: 0.8 + 0.5 * 0.2 = 0.9, the next tick reaches 1.0, and the last would
    // pass it but is held there.
    MissionCliProgressTick(0.2f);
    EXPECT_FLOAT_EQ(GetBar(31).fraction, 0.9f);
    MissionCliProgressTick(0.2f);
    EXPECT_FLOAT_EQ(GetBar(31).fraction, 1.0f);
    MissionCliProgressTick(1.0f);
    EXPECT_FLOAT_EQ(GetBar(31).fraction, 1.0f);

    // An update carries value, rate, fraction and the two words, but no texts. The tick that
    // follows would give 0.5 - 2.0 = -1.5, which is held at 0.
    EXPECT_TRUE(Receive(
        MsRecord(0x1a1).Word(31).Word(0x80).Word(Bits(-2.0f)).Word(Bits(0.5f)).Word(3).Word(4)));
    bar = GetBar(31);
    EXPECT_EQ(bar.value, -128);
    EXPECT_EQ(bar.word1, 3u);
    EXPECT_EQ(bar.word2, 4u);
    MissionCliProgressTick(1.0f);
    EXPECT_FLOAT_EQ(GetBar(31).fraction, 0.0f);

    // Both texts are replaced together, so the empty first one removes "Capture".
    EXPECT_TRUE(Receive(MsRecord(0x1a2).Word(31).Text(u"", 122).Text(u"Two", 122)));
    bar = GetBar(31);
    EXPECT_EQ(bar.text1, nullptr);
    EXPECT_EQ(std::u16string(bar.text2), u"Two");

    EXPECT_TRUE(Receive(MsRecord(0x1a0).Word(31)));
    // A failed lookup also clears the caller's bar, which still held the copy with "Two".
    EXPECT_FALSE(MissionCliProgressGet(31, &bar));
    EXPECT_EQ(bar.id, 0u);
    EXPECT_EQ(bar.text2, nullptr);
    // Four messages for add, update, texts and remove. The ticks sent none, so a display must read
    // the moving fraction itself.
    ASSERT_EQ(s_seen.size(), 4u);
    EXPECT_THAT(SeenIds(), ElementsAre(UI_MSG_PROGRESS_ADD, UI_MSG_PROGRESS_UPDATE,
                                       UI_MSG_PROGRESS_UPDATE, UI_MSG_PROGRESS_REMOVE));
    for (const MsDisplaySeen& seen : s_seen)
        EXPECT_EQ(seen.a, 31u);
}

TEST_F(MsCliClockTest, BarsThatBreakTheLimitsAreLoggedAndDropped) {
    // Ids run from 0 to 31; the test above uses the highest. The record still counts as received,
    // and only the bar is dropped.
    Bar(32, u"", 0, 0, 0);
    EXPECT_NE(m_log.Take().find("(bar 32): id < 32"), std::string::npos);
    Bar(0, u"First", 0, 0, 0);
    // An id in use is not overwritten: the first bar stays until it is removed.
    Bar(0, u"Second", 0, 0, 0);
    EXPECT_NE(m_log.Take().find("(bar 0): id >= m_array.Count() || !m_array[id]"),
              std::string::npos);
    EXPECT_EQ(std::u16string(GetBar(0).text1), u"First");
    s_seen.clear();
    EXPECT_TRUE(Receive(MsRecord(0x1a0).Word(5)));
    // Bar 0 exists but bar 1 does not, so having some bars is not enough; the named one must be
    // there.
    EXPECT_TRUE(Receive(MsRecord(0x1a1).Word(1).Word(0).Word(0).Word(0).Word(0).Word(0)));
    EXPECT_TRUE(Receive(MsRecord(0x1a2).Word(200).Text(u"", 122).Text(u"", 122)));
    // The whole log is compared, so each of the three records must log exactly one line, in order.
    // The earlier Take calls have already removed the lines before them.
    EXPECT_EQ(m_log.Take(), "Error: IMsCliOnProgressRemove (bar 5): bar\n"
                            "Error: IMsCliOnProgressUpdate (bar 1): bar\n"
                            "Error: IMsCliOnProgressTexts (bar 200): bar\n");
    EXPECT_TRUE(s_seen.empty());
}

TEST_F(MsCliClockTest, TheMissionResetFreesTheDisplaysWithoutTellingTheUi) {
    Clock(u"c", 0, 0, 0);
    FeatEntry(1, 1, 0, u"f", {u"n"});
    Bar(3, u"b", 0, 0, 0);
    // Drops the messages from setting up, so the check at the end sees only what the reset sends.
    s_seen.clear();
    MissionCliReset();
    uint32_t ms;
    EXPECT_FALSE(MissionCliClockGetRemaining(&ms));
    EXPECT_EQ(MissionCliFeatGet(1, 1, 0), nullptr);
    MissionCliProgressBar bar;
    EXPECT_FALSE(MissionCliProgressGet(3, &bar));
    // Unlike 0x17d for the clock and 0x1a0 for a bar, the reset sends no clear or remove message.
    EXPECT_TRUE(s_seen.empty());
    // What the context still holds at its end is freed with it (the sanitizer's leak check).
    Clock(u"c", 0, 0, 0);
    FeatEntry(1, 1, 0, u"f", {u"n"});
    Bar(3, u"b", 0, 0, 0);
}

// The own character's progress: quests, markers, bits, titles, the preferences of 0xde,
// the accumulated lists with their notices, and the message handlers replaying a
// generated set of records.
#include "ChCliTestFixture.h"

#include "Kv/Char/Cli/ChCliAttrib.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Char/Cli/ChCliRecv.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Kv/Pref/Pref.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>

namespace {

using char_test::U16;

// A broadcast reduced to its message id and its payload as 32-bit words, so that a test can
// compare a whole sequence of broadcasts in one EXPECT_EQ. Floats are held as their bits, which
// lets infinities be compared like any other word.
struct PrgHeard {
    uint32_t id;
    std::vector<uint32_t> words;
    bool operator==(const PrgHeard& other) const { return id == other.id && words == other.words; }
};
// Records stand in the order the broadcasts arrived, and the expected lists rely on that order.
// The list outlives a test, so SetUp clears it; a test that checks in stages clears it itself.
std::vector<PrgHeard> s_prgHeard;
// One decoder per message id, chosen by the test through Listen. A decoder copies the values out
// of the payload while the message is being handled, so a record does not depend on how long the
// payload lives.
std::map<uint32_t, std::function<std::vector<uint32_t>(const void*)>> s_prgDecoders;

// A message without a decoder is left out of s_prgHeard without any failure. Recorded or not, the
// message goes on to FrameDefProc, whose result is returned.
int PrgRecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto it = s_prgDecoders.find(hdr->msgId);
    if (it != s_prgDecoders.end())
        s_prgHeard.push_back({hdr->msgId, it->second(param)});
    return FrameDefProc(hdr, param, result);
}

// The caller must know that the payload holds at least count words, since nothing here checks it.
// A null param is not allowed unless count is 0; ListenWords filters null out before it calls
// this.
std::vector<uint32_t> PrgWords(const void* param, uint32_t count) {
    const uint32_t* words = static_cast<const uint32_t*>(param);
    return std::vector<uint32_t>(words, words + count);
}

// Copies the bits and does not convert the number: 10.0f gives 0x41200000, not 10. memcpy is the
// way to do this without breaking the language's aliasing rules.
uint32_t PrgBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The file client under the downloader: the requests it is handed.
std::vector<std::vector<uint32_t>> s_prgRequests;
// The entries are matched by position, so their order must follow the members of DnFileCliProcs.
// Apart from the request entry, which records its ids, they return constants or do nothing.
const DnFileCliProcs s_prgFileCli = {
    [] { return 0u; },
    [](uint32_t* programFileId) {
        *programFileId = 0;
        return 2u;
    },
    [](FileCliProgress*) { return 2u; },
    [](const uint32_t* ids, uint32_t count, uint32_t) {
        // Each call becomes its own inner list, so two requests for one file can be told from one
        // request for two files.
        s_prgRequests.emplace_back(ids, ids + count);
        // The size is read after the new request is stored, so the first request returns 1, the
        // second 2, and no request returns 0.
        return uint32_t(s_prgRequests.size());
    },
    [](uint32_t) {},
    [](uint32_t) { return 2u; },
    [](uint32_t) {},
    [] { return 0u; },
    [] {},
};

// Shares the file-level lists above with the frame procedure: Listen fills the decoders and
// subscribes m_prgFrame, PrgRecordProc then fills s_prgHeard, and the test compares the result.
// Nothing is recorded until a test has called one of the Listen methods.
class CharCliProgressTest : public CharCliTest {
protected:
    // The preferences, initialised without a file.
    static void PrefUp() {
        // Static, because the table is handed over by address and has to outlive this call;
        // TearDown takes it away again.
        static const PrefTestSeams seams = {
            [] { return 1000u; },
            [](float, EventHandler, uint32_t) {},
            [](EventHandler, uint32_t) {},
            [](void*) { return false; },
            [](void*) { return true; },
        };
        // The seams go in before the reset and the initialisation, so that both already run with
        // these functions.
        PrefTestSetSeams(&seams);
        PrefTestReset();
        PrefInitialize();
    }
    void TearDown() override {
        // This runs for tests that never called PrefUp as well, so no test has to clean up the
        // preferences itself.
        PrefTestSetSeams(nullptr);
        PrefTestReset();
        DownloadEnable(false);
        DownloadEnable(true);
        // Taken away after the two DownloadEnable calls, so that any call they make to the file
        // client still finds s_prgFileCli.
        DnFileCliSet(nullptr);
        // The base class is torn down last, as the mirror of SetUp, which sets it up first.
        CharCliTest::TearDown();
    }
    void SetUp() override {
        CharCliTest::SetUp();
        s_prgRequests.clear();
        // The file client is in place before downloading is enabled, so no request can go anywhere
        // but into s_prgRequests.
        DnFileCliSet(&s_prgFileCli);
        DownloadEnable(true);
        s_prgHeard.clear();
        s_prgDecoders.clear();
        m_prgFrame = FrameCreate(0, 0, 0, PrgRecordProc, nullptr, nullptr);
        // Cleared so that the source and valid words a notice carries come from the test's own
        // calls and not from a test that ran before.
        lastEventSource = 0;
        lastEventSourceValid = 0;
    }
    // The decoder is stored before the frame subscribes, so the first message already finds it. A
    // second call for the same id replaces the decoder. Tests may call this midway to start
    // hearing another message.
    void Listen(uint32_t id, std::function<std::vector<uint32_t>(const void*)> decoder) {
        s_prgDecoders[id] = std::move(decoder);
        FrameSubscribe(m_prgFrame, id);
    }
    // For payloads that are plain runs of words. A null payload is recorded as an empty list. The
    // count is captured by value because the lambda is kept in s_prgDecoders long after this call
    // returns. A count larger than the payload would read past its end.
    void ListenWords(uint32_t id, uint32_t count) {
        Listen(id, [count](const void* p) { return p ? PrgWords(p, count) : std::vector<uint32_t>{}; });
    }
    // These five messages are all read as the same seven words: the quest id, two coordinates as
    // float bits, the third position argument, a word that reads 0 in the expected records, one
    // more number and the flags. The removal is read as the id alone.
    void ListenQuests() {
        for (uint32_t id : {uint32_t(UI_MSG_QUEST), uint32_t(UI_MSG_QUEST_DESC), uint32_t(UI_MSG_QUEST_MOVED),
                            uint32_t(UI_MSG_QUEST_SELECTED), uint32_t(UI_MSG_QUEST_TARGET)})
            ListenWords(id, 7);
        ListenWords(UI_MSG_QUEST_REMOVED, 1);
    }
    FrameId m_prgFrame = 0;
};

// The coordinate expected of a quest made by CharCliChallengeAdd, which is given no position.
const uint32_t s_prgInf = PrgBits(std::numeric_limits<float>::infinity());

// Runs in three stages: calls on a quest that does not exist, one refused add, then a full life of
// quests 4, 6 and 9 whose broadcasts are compared in one list at the end.
TEST_F(CharCliProgressTest, OnlyAddAndSetCreateQuestsAndSetKeepsTheFlags) {
    ListenQuests();
    CharCliChallengeSetDesc(4, u"d", u"o");
    CharCliChallengeSetTarget(4, 1, 2, 0, 5);
    CharCliChallengeMove(4, 1, 2, 0, 5);
    CharCliChallengeSelect(4, 1, 2, 0, 5);
    CharCliChallengeAppendDesc(4, u"o");
    // Taking the log also empties it, so each check covers just the calls made since the one
    // before. The five lines stand in the order of the five calls.
    EXPECT_EQ(m_log.Take(), "Error: CharCliChallengeSetDesc (quest 4): ptr\n"
                            "Error: CharCliChallengeSetTarget (quest 4): ptr\n"
                            "Error: CharCliChallengeMove (quest 4): ptr\n"
                            "Error: CharCliChallengeSelect (quest 4): ptr\n"
                            "Error: CharCliChallengeAppendDesc (quest 4): ptr\n");
    // The refused calls must not leave an empty entry behind.
    EXPECT_EQ(Ctx()->challengeSortArray.Count(), 0u);
    // Flag 0x1 says that the description is filled. A caller may not pass it in;
    // CharCliChallengeSetDesc sets it, which is how 0x20 becomes 0x21 in the records below.
    CharCliChallengeAdd(4, 1, u"n", u"c", u"g", 3);
    EXPECT_EQ(m_log.Take(),
              "Error: CharCliChallengeAdd (quest 4, flags 0x1): !(flags & CHAR_CHALLENGE_FLAG_DESC_FILLED)\n");

    // Quest 9 is added before 4, and 6 comes last, yet the array must read 4, 6, 9: it is sorted
    // by quest id, not by arrival.
    CharCliChallengeAdd(9, 0x10, u"n9", u"c", u"g", 3);
    CharCliChallengeAdd(4, 0x20, u"n4", u"c", u"g", 3);
    CharCliChallengeSet(4, 10, 20, 1, 55, 0x40, u"m4", u"c", u"g", 7); // keeps 0x20
    CharCliChallengeSet(6, 30, 40, 2, 56, 0x80, u"m6", u"c", u"g", 8); // new: takes 0x80
    ASSERT_EQ(Ctx()->challengeSortArray.Count(), 3u);
    EXPECT_EQ(Ctx()->challengeSortArray[0].questId, 4u);
    EXPECT_EQ(Ctx()->challengeSortArray[1].questId, 6u);
    EXPECT_EQ(U16(CharCliQuestFind(4)->name), u"m4");
    // Both 4 and 6 were set, and the later one is active. The two moves that follow depend on
    // this.
    EXPECT_EQ(Ctx()->activeQuest, 6u);
    // Silent does not mean ignored: the new position is stored, and the later UI_MSG_QUEST_DESC
    // records for quest 4 carry 11 and 21. The 57 does not show there, because the sixth word of
    // those records is 0.
    CharCliChallengeMove(4, 11, 21, 1, 57); // not active: silent
    CharCliChallengeMove(6, 31, 41, 2, 58);
    // This still broadcasts, with flags 0x20, because the description flag 0x1 is not set yet.
    CharCliChallengeAppendDesc(4, u"x"); // no description yet: objectives kept
    CharCliChallengeSetDesc(4, u"desc", u"obj");
    // Despite the name, the new text replaces the objectives: the result is "obj2", not "objobj2".
    CharCliChallengeAppendDesc(4, u"obj2");
    EXPECT_EQ(U16(CharCliQuestFind(4)->objectives), u"obj2");
    // Removing the active quest leaves none active; the remaining quests 4 and 9 do not take its
    // place.
    CharCliChallengeRemove(6);
    EXPECT_EQ(Ctx()->activeQuest, 0u);
    // Completing removes the quest, which is broadcast as a removal, and marks it in the history
    // bits. Quest 9 falls in word 9 / 32 = 0 at bit 9, so a single word holding 0x200 is enough.
    CharCliChallengeComplete(9);
    EXPECT_EQ(CharCliQuestFind(9), nullptr);
    EXPECT_EQ(Ctx()->questHistory.Count(), 1u);
    EXPECT_EQ(Ctx()->questHistory[0], 1u << 9);

    // Quests 9 and 4 show 877 in the sixth word when added, although no argument gave it; the Set
    // call then puts 55 there for quest 4. The three UI_MSG_QUEST_DESC records come from the early
    // append, the description and the second append.
    const std::vector<PrgHeard> expect = {
        {UI_MSG_QUEST, {9, s_prgInf, s_prgInf, 0, 0, 877, 0x10}},
        {UI_MSG_QUEST, {4, s_prgInf, s_prgInf, 0, 0, 877, 0x20}},
        {UI_MSG_QUEST, {4, PrgBits(10), PrgBits(20), 1, 0, 55, 0x20}},
        {UI_MSG_QUEST, {6, PrgBits(30), PrgBits(40), 2, 0, 56, 0x80}},
        {UI_MSG_QUEST_MOVED, {6, PrgBits(31), PrgBits(41), 2, 0, 58, 0x80}},
        {UI_MSG_QUEST_DESC, {4, PrgBits(11), PrgBits(21), 1, 0, 0, 0x20}},
        {UI_MSG_QUEST_DESC, {4, PrgBits(11), PrgBits(21), 1, 0, 0, 0x21}},
        {UI_MSG_QUEST_DESC, {4, PrgBits(11), PrgBits(21), 1, 0, 0, 0x21}},
        {UI_MSG_QUEST_REMOVED, {6}},
        {UI_MSG_QUEST_REMOVED, {9}},
    };
    EXPECT_EQ(s_prgHeard, expect);
    EXPECT_EQ(m_log.Take(), "");
}

// The valid word is 1 on the first notice after the focus is set and 0 on all later ones, while
// the source stays 42 throughout.
TEST_F(CharCliProgressTest, ANoticeCarriesItsSourceValidOnce) {
    Listen(UI_MSG_NOTICE, [](const void* p) {
        auto head = static_cast<const CharCliNoticeHead*>(p);
        std::vector<uint32_t> words = {head->kind, head->source, head->value, head->valid};
        // The kind decides how long the payload is, so it has to be looked at before the cast to a
        // longer type. Other kinds are read as the head alone.
        if (head->kind == 10) {
            auto list = static_cast<const CharCliNoticeList*>(p);
            words.push_back(list->count);
            // The count is in pairs, so the values run to twice that number.
            for (uint32_t i = 0; i < 2 * list->count; ++i)
                words.push_back(list->values[i]);
        } else if (head->kind == 4) {
            auto text = static_cast<const CharCliNoticeText*>(p);
            words.push_back(text->count);
            words.push_back(text->values[0]);
            // The first accumulated word travels apart from the rest, and count covers the rest
            // only.
            words.push_back(text->first);
        }
        return words;
    });
    CharCliAgentSetFocus(42);
    CharCliAccumNotify(1, 5);
    CharCliAccumNotify(1, 6);
    // The top bit is split off each word when the list goes out: 0x80000003 becomes the pair 3, 1,
    // while 7 and 0x7FFFFFFF come out with a second value of 0.
    const uint32_t list[3] = {0x80000003, 7, 0x7FFFFFFF};
    CharCliIntListAppend(3, list);
    CharCliAccumNotifyKind(11); // not 10: the list goes without a notice
    // The list is used up even though no notice was sent, so it cannot leak into the next one.
    EXPECT_EQ(Ctx()->accumIntList[0].Count(), 0u);
    CharCliIntListAppend(3, list);
    CharCliAccumNotifyKind(10);
    // The kind 10 notice emptied the list, so this call finds nothing to take its first word from
    // and is refused.
    CharCliAccumNotifyText(4, u"t"); // needs a list
    EXPECT_EQ(m_log.Take(), "Error: CharCliAccumNotifyText (kind 4): context->accumIntList[0].Count() >= 1\n");
    // Starts at the second element, giving 7 and 0x7FFFFFFF. The text notice then carries 7 as
    // first and one value, 0x7FFFFFFF.
    CharCliIntListAppend(2, list + 1);
    CharCliAccumNotifyText(4, u"t");
    const std::vector<PrgHeard> expect = {
        {UI_MSG_NOTICE, {1, 42, 5, 1}},
        {UI_MSG_NOTICE, {1, 42, 6, 0}},
        {UI_MSG_NOTICE, {10, 42, 0, 0, 3, 3, 1, 7, 0, 0x7FFFFFFF, 0}},
        {UI_MSG_NOTICE, {4, 42, 0, 0, 1, 0x7FFFFFFF, 7}},
    };
    EXPECT_EQ(s_prgHeard, expect);
}

TEST_F(CharCliProgressTest, AccumulatedListsGoOutWithTheirNoticeAndStopAtTheirCaps) {
    Listen(UI_MSG_LIST_PAIRS, [](const void* p) {
        auto msg = static_cast<const CharCliListPairMsg*>(p);
        std::vector<uint32_t> words = {msg->a, msg->count};
        // The two lists are interleaved in the record: {1, 2} and {3, 4} sent with 9 read as 9, 2,
        // 1, 3, 2, 4.
        for (uint32_t i = 0; i < msg->count; ++i) {
            words.push_back(msg->list0[i]);
            words.push_back(msg->list1[i]);
        }
        return words;
    });
    const uint32_t a[2] = {1, 2};
    const uint32_t b[2] = {3, 4};
    CharCliIntListAppend(2, a);
    CharCliAccumListAppend(1, 2, b);
    CharCliAccumListDone(9);
    CharCliAccumListAppend(0, 2, a); // not 1: list 0
    // Adds one value to the second list while the first holds two, so the call after it finds
    // unequal lengths.
    CharCliIntListAppendC(1, b);
    CharCliAccumListDone(8);
    EXPECT_EQ(s_prgHeard, (std::vector<PrgHeard>{{UI_MSG_LIST_PAIRS, {9, 2, 1, 3, 2, 4}}}));
    EXPECT_EQ(m_log.Take(),
              "Error: CharCliAccumListDone (8, 2 and 1 values): context->accumIntList[0].Count() == "
              "context->accumIntList[1].Count()\n");
    // A refused send still empties both lists; otherwise the leftovers would be joined to the next
    // lists that come in.
    EXPECT_EQ(Ctx()->accumIntList[0].Count() + Ctx()->accumIntList[1].Count(), 0u);

    // One below the limit, so the single word that follows lands exactly on it and is accepted.
    // The word after that is refused and the count stays at 65536.
    std::vector<uint32_t> many(CHAR_CLI_INT_LIST_LIMIT - 1, 5);
    CharCliIntListAppend(uint32_t(many.size()), many.data());
    CharCliIntListAppend(1, a);
    EXPECT_EQ(m_log.Take(), "");
    CharCliIntListAppend(1, a);
    EXPECT_EQ(m_log.Take(), "Error: CharCliIntListAppend (1 words): list past 65536\n");
    EXPECT_EQ(Ctx()->accumIntList[0].Count(), CHAR_CLI_INT_LIST_LIMIT);

    // Exactly 4096 entries go in silently; the next is refused, and its log line gives the four
    // arguments.
    for (uint32_t i = 0; i < CHAR_CLI_RECORD_LIMIT; ++i)
        CharCliEntryAppend(i, 0, 0, 0);
    EXPECT_EQ(m_log.Take(), "");
    CharCliEntryAppend(1, 2, 3, 4);
    EXPECT_EQ(m_log.Take(), "Error: CharCliEntryAppend (1, 2, 3, 4): list full (4096)\n");
    for (uint32_t i = 0; i < CHAR_CLI_NAME_LIST_LIMIT; ++i)
        CharCliDialogAddText(u"n", i);
    EXPECT_EQ(m_log.Take(), "");
    CharCliDialogAddText(u"n", 1);
    EXPECT_EQ(m_log.Take(), "Error: CharCliDialogAddText (value 1): list full (4096)\n");
    // Empties the name list filled above and sets the last sent position to infinity.
    CharCliNotify13();
    EXPECT_EQ(Ctx()->nameList.Count(), 0u);
    EXPECT_TRUE(std::isinf(Ctx()->lastSentPos.x));
}

// Covers three independent parts of the progress state in turn, then the masked update of
// equipVisibility.
TEST_F(CharCliProgressTest, TitlesMarkersAndBits) {
    ListenWords(UI_MSG_TITLE, 1);
    const uint32_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CharCliEntrySet(3, data, u"name", u"");
    CharCliEntrySetValue(3, 99); // no description: nothing
    CharCliEntrySetValue(7, 99); // no title: nothing
    // The two ignored calls changed nothing: data[1] still has the 2 it was given.
    EXPECT_EQ(Ctx()->titles[3].data[1], 2u);
    CharCliEntrySet(3, data, u"name", u"desc");
    CharCliEntrySetValue(3, 99);
    EXPECT_EQ(Ctx()->titles[3].data[1], 99u);
    // Two for the CharCliEntrySet calls and one for the value that was accepted. The two ignored
    // values are not broadcast.
    EXPECT_EQ(s_prgHeard, (std::vector<PrgHeard>{{UI_MSG_TITLE, {3}}, {UI_MSG_TITLE, {3}}, {UI_MSG_TITLE, {3}}}));

    // Drops the title records so that the count of marker messages below starts from zero.
    s_prgHeard.clear();
    // The payload is a number passed in the pointer itself, so it is converted and must never be
    // followed.
    Listen(UI_MSG_MARKER, [](const void* p) { return std::vector<uint32_t>{uint32_t(uintptr_t(p))}; });
    CharCliMarkerSetState(5, 1); // not in use: ignored
    CharCliMarkerSet(5, 1, 2, 0, 10, 20, 30, u"m");
    CharCliMarkerSetState(5, 11);
    CharCliMarkerSetValue(5, 33);
    // The state is kept in value[0] and the value in value[2].
    EXPECT_EQ(Ctx()->markers[5].value[0], 11u);
    EXPECT_EQ(Ctx()->markers[5].value[2], 33u);
    CharCliMarkerRemove(5);
    CharCliMarkerRemove(5);
    EXPECT_EQ(Ctx()->markers[5].markerId, 0u);
    // The four are the set, the state, the value and the first removal. The state for the unused
    // marker and the second removal stay silent.
    EXPECT_EQ(s_prgHeard.size(), 4u);

    CharCliUnlockSet(40, 1);     // set 0 on, set 1 off
    CharCliUnlockSet(40, 4 | 2); // set 2 off, set 3 on
    // Bit 40 is bit 8 of word 1, because 40 = 32 + 8. In the second argument 4 picks sets 2 and 3
    // instead of 0 and 1, while 1 and 2 turn on the first and second set of that pair. So 4 | 2
    // leaves set 0 alone.
    EXPECT_EQ(Ctx()->missionBits[0][1], 1u << 8);
    EXPECT_EQ(Ctx()->missionBits[1].Count(), 0u);
    EXPECT_EQ(Ctx()->missionBits[2].Count(), 0u);
    EXPECT_EQ(Ctx()->missionBits[3][1], 1u << 8);
    CharCliUnlockSet(40, 0);
    // Clearing the last bit leaves no words at all, not two words of zero.
    EXPECT_EQ(Ctx()->missionBits[0].Count(), 0u);

    // One word more than the limit, so that the refused call below still points at as many words
    // as it names.
    std::vector<uint32_t> words(CHAR_CLI_MISSION_BIT_WORDS + 1, 1);
    CharCliUnlockSetBits(CHAR_CLI_MISSION_BIT_WORDS, words.data());
    EXPECT_EQ(Ctx()->locationBits.Count(), CHAR_CLI_MISSION_BIT_WORDS);
    CharCliUnlockSetBits(CHAR_CLI_MISSION_BIT_WORDS + 1, words.data());
    EXPECT_EQ(m_log.Take(), "Error: CharCliUnlockSetBits (33 words): count <= 32\n");

    CharCliFlagsUpdate(0xF0, 0xFF);
    // The second argument is a mask: the low four bits become 1 and the high four keep 0xF0, which
    // gives 0xF1.
    CharCliFlagsUpdate(0x01, 0x0F);
    EXPECT_EQ(Ctx()->equipVisibility, 0xF1u);
}

TEST_F(CharCliProgressTest, FilesAreRequestedOnce) {
    CharCliFileRequest(30);
    CharCliFileRequest(10);
    CharCliFileRequest(30);
    // The second request for 30 reaches no file client. Requests stay in the order of the calls,
    // while the ids in downloadIds are sorted.
    EXPECT_EQ(s_prgRequests, (std::vector<std::vector<uint32_t>>{{30}, {10}}));
    EXPECT_EQ(PrgWords(Ctx()->downloadIds.Ptr(), Ctx()->downloadIds.Count()), (std::vector<uint32_t>{10, 30}));
}

TEST_F(CharCliProgressTest, TheExploredMapTakesWholePiecesAndCutsTheLast) {
    CharCliMapInitBegin(32, 16, 10);
    const uint32_t words[65] = {};
    // Refused as a whole. The offset of 8 after the next piece shows that none of these words was
    // taken.
    CharCliMapInitAppend(65, words);
    EXPECT_EQ(m_log.Take(), "Error: CharCliMapInitAppend (65 words): count <= 64\n");
    CharCliMapInitAppend(2, words);
    // Two words are 8 bytes, out of the 10 given to CharCliMapInitBegin.
    EXPECT_EQ(Ctx()->accumMapInitOffset, 8u);
    CharCliMapInitAppend(64, words); // only two bytes are left
    // The piece of 256 bytes is cut to the 2 still missing. The map is then complete and its
    // buffer is released.
    EXPECT_EQ(Ctx()->accumMapInitData.Count(), 0u);
}

TEST_F(CharCliProgressTest, TheSealedDeckMessageWritesThePreferences) {
    // Must come before the message, because the handler writes to the preferences.
    PrefUp();
    ListenWords(UI_MSG_SEALED_A, 1);
    // The seed travels in the pointer itself, so the decoder converts it and does not read through
    // it.
    Listen(UI_MSG_SEALED_SEED, [](const void* p) { return std::vector<uint32_t>{uint32_t(uintptr_t(p))}; });
    CharCliSkillBarSetPrefs(4, 1234);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SEALED_SEED), 1234u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SEALED_COUNT), 20u);
    // All five flags from 73 to 77 must be on; the number printed on failure tells which one is
    // not.
    for (uint32_t flag = 73; flag <= 77; ++flag)
        EXPECT_EQ(PrefGetFlag(flag), 1u) << flag;
    EXPECT_EQ(s_prgHeard, (std::vector<PrgHeard>{{UI_MSG_SEALED_SEED, {1234}}, {UI_MSG_SEALED_A, {4}}}));
}

TEST_F(CharCliProgressTest, HintsAndNoticesShapeTheirPayloads) {
    Listen(UI_MSG_HINT, [](const void* p) {
        auto hint = static_cast<const UiMsgHint*>(p);
        return std::vector<uint32_t>{hint->hintId, hint->durationMs, hint->a, hint->b};
    });
    Listen(UI_MSG_QUEST_NOTICE, [](const void* p) {
        auto msg = static_cast<const UiMsgQuestComplete*>(p);
        // Checks placed in a decoder run while the broadcast is being sent, so they need the
        // message to arrive; the expected list at the end proves that it did.
        EXPECT_EQ(msg->text, nullptr);
        // A notice without rewards has no record to read, so the count alone is kept.
        if (!msg->rewards)
            return std::vector<uint32_t>{msg->rewardCount};
        const CharCliRecord8& r = *msg->rewards;
        return std::vector<uint32_t>{msg->rewardCount, r.kind, r.a, r.b, r.c};
    });
    Listen(UI_MSG_LOCATION, [](const void* p) {
        auto msg = static_cast<const UiMsgQuestComplete*>(p);
        EXPECT_EQ(msg->text, nullptr);
        // Read without a null test, unlike the decoder above: a UI_MSG_LOCATION message here must
        // come with its record.
        const CharCliRecord8& r = *msg->rewards;
        return std::vector<uint32_t>{msg->rewardCount, r.kind, r.a, r.b, r.c};
    });
    Listen(UI_MSG_NOTICE_153, [](const void* p) {
        auto msg = static_cast<const UiMsgQuestCompleteMissionNonMedal*>(p);
        EXPECT_EQ(msg->text, nullptr);
        EXPECT_EQ(msg->rewards, nullptr);
        return std::vector<uint32_t>{msg->rewardCount, msg->flagsHeld, msg->flagsGained};
    });
    Listen(UI_MSG_MINIMAP_PING, [](const void* p) { return PrgWords(p, 3); });
    CharCliUnlockNotify(3, 7, 9);
    // The first and third words of the second array take the place of addresses. They are never
    // followed: the broadcast goes out with null text and rewards and a count of 0, one line is
    // logged, and the last two words, 2 and 1, still arrive.
    const uint32_t plain[5] = {0, 0, 0, 1, 2}, pointers[5] = {0x1000, 3, 0x2000, 2, 1};
    CharCliNotify153(plain);
    EXPECT_EQ(m_log.Take(), "");
    CharCliNotify153(pointers);
    EXPECT_EQ(m_log.Take(),
              "Error: CharCliNotify153 (4096, 3, 8192, ...): text and reward words ignored\n");
    CharCliHint(5, u"t", 3, 1, 2);
    // The client bit marks ids that a caller of this function may not use, so this hint is logged
    // and not broadcast. The one before it goes out with the 3 turned into 3500 milliseconds.
    CharCliHint(UiMsgHint::HINT_ID_BIT_CLIENT | 5, u"t", 3, 1, 2);
    EXPECT_EQ(m_log.Take(), "Error: CharCliHint (hint 0x10000005): !(hintId & UiMsgHint::HINT_ID_BIT_CLIENT)\n");
    CharCliChallengeNotify(0, 0, 0);
    // The second argument of 1 turns into a single reward record of kind 4 with b = 1; with all
    // three at 0 no record is sent.
    CharCliChallengeNotify(0, 1, 0);
    // Both coordinates are packed in one word as signed 16-bit halves: the low half is 3, the high
    // half 0xFFFE is -2. Without the sign extension the second would read 65534.
    CharCliMinimapPing(0xFFFE0003, 7);
    const std::vector<PrgHeard> expect = {
        {UI_MSG_LOCATION, {1, 4, 7, 0, 9}},
        {UI_MSG_NOTICE_153, {0, 1, 2}},
        {UI_MSG_NOTICE_153, {0, 2, 1}},
        {UI_MSG_HINT, {5, 3500, 1, 2}},
        {UI_MSG_QUEST_NOTICE, {0}},
        {UI_MSG_QUEST_NOTICE, {1, 4, 0, 1, 0}},
        {UI_MSG_MINIMAP_PING, {3, uint32_t(-2), 7}},
    };
    EXPECT_EQ(s_prgHeard, expect);
}

// Message 0xfb: the first word is the mission counter's flag, the second the counter;
// whole words, the largest included, reach the readers and the broadcast unchanged.
TEST_F(CharCliProgressTest, TheMissionCounterPairIsKeptAndBroadcast) {
    Listen(UI_MSG_LAST_PAIR, [](const void* p) { return PrgWords(p, 2); });
    // A record starts with the message id, and the count passed along includes it: three words for
    // two fields.
    const uintptr_t first[] = {0xfb, 3, 5};
    EXPECT_TRUE(CharCliHandleMessage(first, 3));
    EXPECT_EQ(CharCliGetMissionCounterFlag(), 3u);
    EXPECT_EQ(CharCliGetMissionCounter(), 5u);
    // The flag of 0 must replace the earlier 3 and not be taken for a missing value.
    const uintptr_t largest[] = {0xfb, 0, 0xFFFFFFFF};
    CharCliHandleMessage(largest, 3);
    EXPECT_EQ(CharCliGetMissionCounterFlag(), 0u);
    EXPECT_EQ(CharCliGetMissionCounter(), 0xFFFFFFFFu);
    const std::vector<PrgHeard> expect = {{UI_MSG_LAST_PAIR, {3, 5}},
                                          {UI_MSG_LAST_PAIR, {0, 0xFFFFFFFF}}};
    EXPECT_EQ(s_prgHeard, expect);
    CharCliReset();
    EXPECT_EQ(CharCliGetMissionCounter(), 0u);
}

// The field layout of each handled message as the unpacker hands it over: u a value,
// f a float's bits, t a text, Ln an array of at most n words (count and address),
// G the group of 0x77 (count and address of five words each), B a block of bytes.
const std::map<uint32_t, const char*> s_prgLayouts = {
    {0x30, "t u u u u u u"}, {0x31, "t"}, {0x32, "u u u u u u"}, {0x33, "t"}, {0x34, "u u"}, {0x35, "u f f"},
    {0x36, "u u"}, {0x37, "u u u"}, {0x38, "u u"}, {0x39, "u u"}, {0x3a, "u L48"}, {0x3b, "u u u u"},
    {0x3c, "t t u u"}, {0x3d, "u"}, {0x3e, "u u u u u"}, {0x3f, "u u"}, {0x40, "u u u u u"},
    {0x41, "u u u u f"}, {0x42, "u u u f"}, {0x43, "u u"}, {0x44, "f f"}, {0x45, "u u u"},
    {0x46, "u u f f u"}, {0x47, "u u"}, {0x48, "u f f u u u t t t u"}, {0x49, "u"}, {0x4a, "L64"},
    {0x4b, "u t t"}, {0x4c, "u f f u u"}, {0x4d, "u u u"}, {0x4f, "u u t t t u"}, {0x50, "u f f u u"},
    {0x51, "u"}, {0x52, "u f f u u"}, {0x53, "u t"}, {0x55, "u u u u u u u u t"}, {0x56, "u L8"},
    {0x57, "u t"}, {0x58, "u u u u u u t"}, {0x59, "u"}, {0x5a, "u"}, {0x5b, "u u u"}, {0x5c, "t"},
    {0x5d, "u u"}, {0x5e, "u u t"}, {0x5f, "u t t"}, {0x60, "u u"}, {0x61, "u u"}, {0x62, "u u"},
    {0x63, "u u u"}, {0x64, "u u"}, {0x65, "u f f u"}, {0x66, "f f u"}, {0x67, "u u u"}, {0x68, "u"},
    {0x69, "u"}, {0x6a, "u u"}, {0x6b, "u u u"}, {0x6c, "u u u"}, {0x6d, "u u u u u u u u u u"},
    {0x6e, "u u u"}, {0x6f, "u"}, {0x70, "u"}, {0x71, "u u u u"}, {0x72, "u u u u u u u u"},
    {0x73, "u u u u u u u u u u u u u u u u u u u t"}, {0x74, "u"}, {0x75, "u"}, {0x76, "u"},
    {0x77, "u G u"}, {0x78, "u u"}, {0x79, "u t u u u"}, {0x7a, "u"}, {0x7b, "u"}, {0x7c, "u"},
    {0x7d, "u t u u"}, {0x7f, "t"}, {0x80, "u"}, {0x81, "u u"}, {0x82, "u u u"}, {0x83, "L16"},
    {0x84, "u"}, {0x85, "u"}, {0x86, "u u u u u u u u u u u u u u u u u u"}, {0x87, "u"},
    {0x88, "u f f f f f"}, {0x89, "L64"}, {0x8a, "u u u"}, {0x8b, "u u"}, {0x8c, "u f f u u u u t"},
    {0x8d, "u"}, {0x8e, "u u"}, {0x8f, "u u"}, {0x90, "u u L16"}, {0x91, "u u"}, {0x92, "u u"},
    {0x93, "L32 L32 L32 L32 L32"}, {0x94, "u u"}, {0x95, "u u u u u"}, {0x96, "u t"}, {0x97, "u u u u"},
    {0x98, "u u"}, {0x99, "u u"}, {0x9a, "u t"}, {0x9b, "u u"}, {0x9c, "u u u"}, {0x9d, "u t u t"},
    {0x9e, "u u u"}, {0x9f, "u u u u"}, {0xa0, "f f u u u u u"}, {0xa1, "u u f"}, {0xa2, "u u u f"},
    {0xa3, "u f f u u u u u"}, {0xa4, "u t"}, {0xa5, "u u u"}, {0xa6, "u u u"}, {0xa7, "f f u u"}, {0xa8, "u u"},
    {0xa9, "u u u"}, {0xaa, ""}, {0xab, "u u"}, {0xac, "u u"}, {0xad, "u u"}, {0xae, "t"}, {0xaf, "u u"},
    {0xb0, "u u"}, {0xb1, "u u t u u u"}, {0xb2, "u"}, {0xb3, "u t"}, {0xb4, "B"}, {0xb5, "u u"},
    {0xb6, "u u u u"}, {0xb7, ""}, {0xb8, "t u"}, {0xb9, ""}, {0xba, "u u t"}, {0xbb, "u"},
    {0xbc, "u t"}, {0xbd, "u"}, {0xbe, "L64"}, {0xbf, "u u u t t"}, {0xc0, "u u"}, {0xc1, "u u"},
    {0xc2, "u u"}, {0xc3, "u"}, {0xc4, "u t"}, {0xc5, "u u"}, {0xc6, "u u L16"}, {0xc7, "u u u"},
    {0xc8, "u u"}, {0xc9, "u f"}, {0xca, "u"}, {0xcb, "u"}, {0xcc, "u u u u"}, {0xcd, "u u"},
    {0xce, "u u"}, {0xcf, "u"}, {0xd0, "u u u u"}, {0xd1, "u u u"}, {0xd2, "L128"}, {0xd3, ""},
    {0xd4, ""}, {0xd5, "u u u"}, {0xd6, "L8"}, {0xd7, "L4"}, {0xd8, "u u u u"}, {0xd9, "u L8 L8 u"},
    {0xda, "L128"}, {0xdb, "u u"}, {0xdc, "u u"}, {0xdd, "u"}, {0xde, "u u"}, {0xdf, "u L16"},
    {0xe0, "u"}, {0xe1, "u u u"}, {0xe2, "u u u"}, {0xe3, "u u u"}, {0xe4, "u u u u"}, {0xe5, "u u u"},
    {0xe6, "u u u"}, {0xe7, "u u u u f"}, {0xe8, "u u u u u u u u u u u u u u u"}, {0xe9, "u"},
    {0xea, "u"}, {0xeb, "u"}, {0xec, "u"}, {0xed, "u u"}, {0xee, "u u"}, {0xef, "u u"}, {0xf0, "u u"},
    {0xf1, "u"}, {0xf2, "u u u t"}, {0xf3, "u u"}, {0xf4, "u u"}, {0xf5, "u u u u u u u u u t t"},
    {0xf6, "u u"}, {0xf7, "u"}, {0xf8, "L16"}, {0xf9, "L32"}, {0xfa, "u u u"}, {0xfb, "u u"},
    {0xfc, "t u"},
};

// Splits a layout at its spaces: "u L48" gives "u" and "L48", and an empty layout gives no tokens.
std::vector<std::string> PrgTokens(const char* layout) {
    std::vector<std::string> tokens;
    std::string token;
    // The loop has no end condition because the terminating zero must pass through the body once,
    // or the last token would be lost.
    for (const char* c = layout;; ++c) {
        if (*c == ' ' || !*c) {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
            if (!*c)
                break;
        } else {
            token += *c;
        }
    }
    return tokens;
}

// Compares the handler's own field counts with the table above in both directions, then sends two
// records that must be dropped and one that must be taken.
TEST_F(CharCliProgressTest, EveryMessageIdHasItsLayoutAndWrongRecordsAreDropped) {
    uint32_t handled = 0;
    for (uint32_t id = 0; id < 0x100; ++id) {
        const uint32_t fields = CharCliMessageFieldCount(id);
        auto layout = s_prgLayouts.find(id);
        if (layout == s_prgLayouts.end()) {
            // An id absent from the table must be unknown to the handler too, which it reports as
            // 0xFFFFFFFF.
            EXPECT_EQ(fields, 0xFFFFFFFFu) << std::hex << id;
            continue;
        }
        uint32_t slots = 0;
        for (const std::string& token : PrgTokens(layout->second))
            slots += token[0] == 'L' || token[0] == 'G' || token[0] == 'B' ? 2 : 1;
        EXPECT_EQ(fields, slots) << std::hex << id;
        ++handled;
    }
    // Catches a message dropped from both the table and the handler. The replay test relies on the
    // same number.
    EXPECT_EQ(handled, 202u);
    // Message 0x99 has two fields and this record brings one. The handler still returns true: a
    // record that is dropped counts as dealt with.
    const uintptr_t shortRecord[] = {0x99, 5};
    EXPECT_TRUE(CharCliHandleMessage(shortRecord, 2));
    const uintptr_t unknown[] = {0x4e, 1, 2};
    EXPECT_TRUE(CharCliHandleMessage(unknown, 3));
    EXPECT_EQ(m_log.Take(), "Error: CharCliHandleMessage (message 0x99, 1 fields): not a message of these fields\n"
                            "Error: CharCliHandleMessage (message 0x4e, 2 fields): not a message of known fields\n");
    // The short record must not have created an entry; the complete one below does, at index 5.
    EXPECT_EQ(Ctx()->displays.Count(), 0u);
    const uintptr_t good[] = {0x99, 5, 77};
    CharCliHandleMessage(good, 3);
    EXPECT_EQ(Ctx()->displays[5].word12, 77u);
}

// Every handled message from a generated set of records: values at and around the
// edges (NaN and infinity among the floats), texts valid and not, arrays at every
// count up to their limits. Nothing may stop the process.
TEST_F(CharCliProgressTest, GeneratedRecordsReplayThroughTheHandlers) {
    // Characters 1 and 2 exist, and small ids are drawn often, so many records get past the lookup
    // of their character and into the handlers proper.
    MakeOwn();
    MakeChar(2, CHAR_CLASS_MONSTER_BASE + 1, 0x200);
    Ctx()->playerControlledChar = Char(1);
    PrefUp();
    // The fixed seed makes a failure repeatable. The numbers are taken from the generator
    // directly, because the standard fixes its output but not that of the distributions.
    std::mt19937 random(0x51707);
    const uint32_t edges[] = {0, 1, 2, 4, 5, 8, 9, 10, 15, 16, 22, 28, 44, 64, 65, 255, 0xFFFF,
                              0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const float floats[] = {0.0f, 0.5f, -1.0f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    std::vector<uint32_t> block(5 * 32 + 128);
    // Kept in a variable because texts holds its address for the whole test.
    const std::u16string coded = TextEncodeId(500);
    const char16_t* texts[] = {u"", u"name", coded.c_str(), u"\x0001bad"};
    // Half of the values are edges and half lie from 0 to 11, where they are likely to name
    // something that exists.
    auto value = [&] { return random() % 2 ? edges[random() % std::size(edges)] : uint32_t(random() % 12); };
    uint32_t replayed = 0;
    for (uint32_t round = 0; round < 30; ++round) {
        for (const auto& [id, layout] : s_prgLayouts) {
            // The record holds the addresses of these buffers, so they must live until the handler
            // has returned.
            std::vector<std::vector<uint32_t>> arrays;
            arrays.reserve(8);
            std::vector<uintptr_t> record = {id};
            for (const std::string& token : PrgTokens(layout)) {
                switch (token[0]) {
                case 'u':
                    record.push_back(value());
                    break;
                case 'f':
                    record.push_back(PrgBits(floats[random() % std::size(floats)]));
                    break;
                case 't':
                    record.push_back(reinterpret_cast<uintptr_t>(texts[random() % std::size(texts)]));
                    break;
                default: {
                    // An L token carries its own limit, so "L48" gives 48; a group has at most 32
                    // entries and a block at most 256 bytes.
                    const uint32_t max = token[0] == 'G' ? 32 : token[0] == 'B' ? 256 : std::stoul(token.substr(1));
                    // The count runs from 0 up to and including the limit, so that empty and full
                    // arrays are both tried.
                    const uint32_t count = random() % (max + 1);
                    // The buffer has the full size whatever the count, and five words per entry
                    // for a group, so a handler that reads count entries stays inside it.
                    arrays.emplace_back(token[0] == 'G' ? 5 * max : max);
                    for (uint32_t& word : arrays.back())
                        word = value();
                    record.push_back(count);
                    record.push_back(reinterpret_cast<uintptr_t>(arrays.back().data()));
                    break;
                }
                }
            }
            EXPECT_TRUE(CharCliHandleMessage(record.data(), uint32_t(record.size())));
            ++replayed;
        }
    }
    // Errors are expected from such values, so the log is emptied without being compared.
    m_log.Take();
    EXPECT_EQ(replayed, 30u * 202u);
    // Drops the state that the random records have built up before the fixture is torn down.
    CharCliReset();
}

} // namespace

namespace {

// An agent whose primary profession is given as none (11) with an attribute of no
// profession: the list update must not ask the chapter table about profession 11.
TEST_F(CharCliProgressTest, AnAttributeOfNoProfessionIsInNoChapter) {
    uint32_t attrib = 0;
    // Looks for the attribute in the table instead of naming one; the assertion after the loop
    // stops the test if there is none.
    while (attrib < CHAR_ATTRIBS && ConstAttribGetProfession(attrib) < CHAR_PROFESSIONS)
        ++attrib;
    ASSERT_LT(attrib, CHAR_ATTRIBS);
    const uintptr_t create[] = {0x37, 5, 10, 20};
    CharCliHandleMessage(create, 4);
    const uintptr_t professions[] = {0xb6, 5, CHAR_PROFESSIONS, 0, 0}; // "none" as primary
    CharCliHandleMessage(professions, 5);
    // Three words describe one attribute: its id and two values. This is why the message gives a
    // count of 3.
    const uint32_t words[3] = {attrib, 2, 2};
    const uintptr_t all[] = {0x3a, 5, 3, reinterpret_cast<uintptr_t>(words)};
    CharCliHandleMessage(all, 4);
    CharCliHandleMessage(all, 4); // now listed, the update reads its profession
    uint32_t index = 0;
    const CharAttribEntry* entry = AttribEnum(5, &index);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->attrib, attrib);
}

} // namespace

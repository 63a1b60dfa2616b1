// The friend list: client-only entries, ids reused last-freed first, the auth calls each
// command makes, and the auth events (records at their sizes) applied to the table.
#include "Kv/Comm/CommCli.h"
#include "Kv/Friend/FriendApi.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Net/Cli/KcApiEvent.h"

#include "Engine/Text/Text.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using gm_test::R;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The auth calls, as text: "add Char Friend 1", "change 7a Friend 0", ...
std::vector<std::string>& FriendCalls() {
    // The lambdas in the call table capture nothing, since they have to convert to plain function
    // pointers, so the list they fill lives here as a function-local static. It outlives a single
    // test, which is why SetUp and Clear empty it.
    static std::vector<std::string> calls;
    return calls;
}

// The initialisers are positional, so their order has to follow the members of the struct. Only
// the first byte of a key is written to the text, which is enough because the tests tell keys
// apart by that byte alone.
const FriendCliAuthCalls s_friendTestCalls = {
    [](const char16_t* c, const char16_t* f, uint32_t code) {
        FriendCalls().push_back("add " + LogTestNarrow(c) + " " + LogTestNarrow(f) + " " +
                                std::to_string(code));
    },
    [](const uint8_t key[16], const char16_t* f, uint32_t code) {
        FriendCalls().push_back("change " + std::to_string(key[0]) + " " + LogTestNarrow(f) + " " +
                                std::to_string(code));
    },
    [](const uint8_t key[16], const char16_t* f) {
        FriendCalls().push_back("rename " + std::to_string(key[0]) + " " + LogTestNarrow(f));
    },
    [](uint32_t status) { FriendCalls().push_back("status " + std::to_string(status)); },
    [](uint32_t id, EventHandler handler, int32_t) {
        // The text "handler on" appears only when the friend handler itself is registered for
        // EVENT_APP. Any other pair shows up as "?" and fails the comparison of the call list.
        FriendCalls().push_back(handler == FriendCliOnEvent && id == EVENT_APP ? "handler on"
                                                                               : "?");
    },
    [](uint32_t id, EventHandler handler) {
        FriendCalls().push_back(handler == FriendCliOnEvent && id == EVENT_APP ? "handler off"
                                                                               : "?");
    },
};

// Frame procedure that turns the friend UI messages into Broadcast records for the tests to read
// through Ids() and B(). Each message has its own payload type, so the id decides how param is
// cast. An id not listed leaves through the default case before the push and is not recorded.
int FriendRecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    gm_test::Broadcast b = {hdr->msgId, {}, {}, {}, nullptr};
    switch (hdr->msgId) {
    case UI_MSG_FRIEND_ADDED:
        // The pointer itself is kept, not a snapshot of the entry, so a test can check that the
        // message names the very entry the table returned.
        b.entry = static_cast<const FriendCliEntryMsg*>(param)->entry;
        break;
    case UI_MSG_FRIEND_REMOVED:
        gm_test::Words(&b, param, 1);
        break;
    case UI_MSG_FRIEND_RENAME_RESULT: {
        auto m = static_cast<const FriendCliRenameMsg*>(param);
        b.text = gm_test::Text(m->name);
        b.words = {m->error};
        break;
    }
    case UI_MSG_FRIEND_CHANGED: {
        auto m = static_cast<const FriendCliChangedMsg*>(param);
        b.entry = m->entry;
        // Previous category first, previous status second; the tests compare the words in this
        // order.
        b.words = {m->previousCategory, m->previousStatus};
        break;
    }
    // Nothing is taken from the payload: the record shows only that the error message was sent.
    case UI_MSG_FRIEND_ERROR:
        break;
    default:
        return FrameDefProc(hdr, param, result);
    }
    R().broadcasts.push_back(b);
    // Recorded messages still go on to the default procedure, so recording does not swallow them.
    return FrameDefProc(hdr, param, result);
}

// N is deduced from the array, so the copy cannot run past the record's field. The field is zeroed
// first because records are reused: writing "Other" over "Renamed" without that would leave
// "Othered". A text of N units or more fills the field and leaves no terminator.
template <size_t N> void FriendCopy(char16_t (&dest)[N], const std::u16string& text) {
    std::memset(dest, 0, sizeof(dest));
    std::memcpy(dest, text.data(), std::min(text.size(), N) * 2);
}

} // namespace

class FriendTest : public CGameMsgTest {
protected:
    void SetUp() override {
        FriendCalls().clear();
        // The friend list gets its input from auth events and direct calls, not from game
        // messages, so the module is started without a context or receive table. What matters here
        // is the recorder procedure and the UI message ids.
        StartModule({0, nullptr, nullptr, 0, nullptr, FriendRecordProc, UI_MSG_FRIEND_ADDED,
                     UI_MSG_FRIEND_CHANGED});
        FriendCliTestSetAuthCalls(&s_friendTestCalls);
        CommCliTestReset();
        // The table belongs to no fixture object and would carry entries and used ids from one
        // test into the next. The tests count on the first entry added getting id 1.
        FriendClear();
    }
    void TearDown() override {
        FriendClear();
        CommCliTestReset();
        FriendCliTestSetAuthCalls(nullptr);
        CGameMsgTest::TearDown();
    }

    // The event as the auth connection posts it, cut to `bytes` of its record.
    template <class Record> void Post(uint32_t code, const Record& record, uint32_t bytes) {
        // The vector starts zeroed, and `bytes` sets both the payload size and the length claimed
        // in the header. A value below the record's size cuts the record short; the min keeps a
        // larger one from reading past the record, leaving zeros at the end.
        std::vector<uint8_t> payload(sizeof(EventAppHdr) + bytes);
        const EventAppHdr hdr = {code, 1, bytes};
        std::memcpy(payload.data(), &hdr, sizeof(hdr));
        std::memcpy(payload.data() + sizeof(hdr), &record, std::min<size_t>(bytes, sizeof(record)));
        // The size given here covers the header and the record together, unlike the length in the
        // header, which counts the record alone.
        const EventInfo info = {0, EVENT_APP, uint32_t(payload.size()), nullptr, nullptr};
        FriendCliOnEvent(&info, payload.data());
    }
    // Posts a complete update record. `key` fills only the first byte of the 16-byte id, so
    // passing 0 produces an all-zero key, which the list treats as no key given. The defaults
    // stand for an update without a character name and without an error.
    void Update(uint32_t state, uint8_t key, const std::u16string& friendName,
                const std::u16string& characterName = u"", uint32_t error = 0) {
        KcFriendUpdateRecord record = {};
        record.error = error;
        record.newState = state;
        record.friendId[0] = key;
        FriendCopy(record.characterName, characterName);
        FriendCopy(record.friendName, friendName);
        Post(NET_EVENT_FRIEND_UPDATE, record, sizeof(record));
    }
    // Hides the base version so that recorded auth calls go together with the recorded broadcasts.
    // The friend table is left alone: entries made before a Clear are still there after it.
    void Clear() {
        CGameMsgTest::Clear();
        FriendCalls().clear();
    }
    // The position in the result is the category number, so an expectation of (0, 0, 0, 2, 1)
    // means two entries in category 3 and one in category 4.
    static std::vector<uint32_t> Counts() {
        std::vector<uint32_t> counts;
        for (uint32_t c = 0; c < FRIEND_CATEGORIES; ++c)
            counts.push_back(FriendGetCategoryCount(c));
        return counts;
    }
};

// Categories 3 and 4 stay on the client: the entry exists as soon as FriendAdd returns, has a zero
// key, and neither adding nor removing it makes an auth call.
TEST_F(FriendTest, ClientOnlyEntriesAndIdsReusedLastFreedFirst) {
    FriendEntry* a = FriendAdd(u"CharA", u"A", 3);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->friendId, 1u);
    // A client-only entry starts with status 1, whereas one created by a server update starts as
    // unknown.
    EXPECT_EQ(a->status, 1u);
    EXPECT_TRUE(FriendKeyIsZero(a->userKey));
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_FRIEND_ADDED));
    EXPECT_EQ(B(0).entry, a);
    // The same friend name returns the entry as it is, whatever the category.
    Clear();
    EXPECT_EQ(FriendAdd(u"Other", u"A", 4), a);
    EXPECT_EQ(a->category, 3u);
    EXPECT_THAT(Ids(), IsEmpty());
    EXPECT_EQ(FriendAdd(u"CharB", u"B", 4)->friendId, 2u);
    EXPECT_EQ(FriendAdd(u"CharC", u"C", 3)->friendId, 3u);
    EXPECT_THAT(Counts(), ElementsAre(0u, 0u, 0u, 2u, 1u));
    Clear();
    // Freed ids are handed out like a stack. After removing 1 and then 3, the next three adds get
    // 3, 1 and, with no freed id left, the new id 4.
    FriendRemove(1);
    FriendRemove(3);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_FRIEND_REMOVED, UI_MSG_FRIEND_REMOVED));
    EXPECT_THAT(B(1).words, ElementsAre(3u));
    EXPECT_THAT(FriendCalls(), IsEmpty());
    EXPECT_EQ(FriendAdd(u"D", u"D", 3)->friendId, 3u);
    EXPECT_EQ(FriendAdd(u"E", u"E", 3)->friendId, 1u);
    EXPECT_EQ(FriendAdd(u"F", u"F", 3)->friendId, 4u);
    // The position has to start at 0 and is advanced by each call; a null entry ends the walk. The
    // result runs by id and not by time of adding: E was added after D but has id 1 and comes
    // first.
    uint32_t position = 0;
    std::vector<uint32_t> ids;
    while (const FriendEntry* entry = FriendEnum(&position))
        ids.push_back(entry->friendId);
    EXPECT_THAT(ids, ElementsAre(1u, 2u, 3u, 4u));
    // Character name and friend name are looked up separately. "B" is a friend name only, so the
    // search by character name has to miss it.
    EXPECT_EQ(FriendFindByName(u"CharB")->friendId, 2u);
    EXPECT_EQ(FriendFindByFriendName(u"B")->friendId, 2u);
    EXPECT_EQ(FriendFindByName(u"B"), nullptr);
    // Clearing is silent and leaves the own status unknown.
    FriendSetMyStatus(2);
    Clear();
    FriendClear();
    EXPECT_THAT(Ids(), IsEmpty());
    EXPECT_THAT(Counts(), ElementsAre(0u, 0u, 0u, 0u, 0u));
    EXPECT_EQ(FriendGetMyStatus(), FRIEND_STATUS_UNKNOWN);
    // Clearing also forgets the freed and used ids: four entries were on the list, yet numbering
    // begins at 1 again.
    EXPECT_EQ(FriendAdd(u"G", u"G", 3)->friendId, 1u);
}

// Adding in a category other than 3 and 4 only sends a request and returns null; the entry appears
// when the server's update arrives. Entries with a key are changed through the server, while
// client-only ones are handled on the spot.
TEST_F(FriendTest, CommandsAskTheAuthServerWithTheCategoryCode) {
    EXPECT_EQ(FriendAdd(u"Char", u"Friend", 1), nullptr);
    FriendAdd(u"Char", u"Friend", 0);
    FriendAdd(u"Char", u"Friend", 2);
    // Category 9 is none of the known ones and goes out with code 3, as the last recorded add
    // shows.
    FriendAdd(u"Char", u"Friend", 9);
    EXPECT_THAT(FriendCalls(), ElementsAre("add Char Friend 1", "add Char Friend 0",
                                           "add Char Friend 2", "add Char Friend 3"));
    EXPECT_THAT(Ids(), IsEmpty());
    Update(1, 7, u"Friend", u"Char");
    FriendEntry* server = FriendFindByFriendName(u"Friend");
    ASSERT_TRUE(server);
    FriendEntry* local = FriendAdd(u"Loc", u"Local", 4);
    // Both entries get a non-zero value so that a reset by the commands below can be seen.
    server->value = 5;
    local->value = 6;
    Clear();
    // The server entry is asked for by key and friend name. Category 4 has no code of its own and
    // is sent as 3, category 2 as 2.
    FriendSetCategory(server->friendId, 4);
    FriendSetCategory(server->friendId, 2);
    EXPECT_EQ(server->value, 0u);
    FriendRename(server->friendId, u"New");
    // Removing a server entry is a change request with code 0. The entry stays until an update
    // with state 0 comes back.
    FriendRemove(server->friendId);
    // Renaming a client-only entry has no effect: no call is recorded, and the add below still
    // carries the name "Local".
    FriendRename(local->friendId, u"New");
    // Read before the category change, because that call removes the entry and `local` must not be
    // used afterwards.
    const uint32_t localId = local->friendId;
    // A client-only entry moved to a server category is dropped from the table and requested anew
    // under its old names, here as "add Loc Local 2".
    FriendSetCategory(localId, 2);
    EXPECT_THAT(FriendCalls(), ElementsAre("change 7 Friend 3", "change 7 Friend 2", "rename 7 New",
                                           "change 7 Friend 0", "add Loc Local 2"));
    // The client-only entry went at once; the server's waits for its answer.
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_FRIEND_REMOVED));
    EXPECT_THAT(B(0).words, ElementsAre(localId));
    EXPECT_EQ(FriendFindByFriendName(u"Local"), nullptr);
    EXPECT_EQ(FriendFindByFriendName(u"Friend"), server);
    // Own status, start and end.
    Clear();
    FriendSetMyStatus(3);
    EXPECT_EQ(FriendGetMyStatus(), 3u);
    FriendCliInitialize();
    EXPECT_EQ(FriendGetMyStatus(), FRIEND_STATUS_UNKNOWN);
    EXPECT_EQ(FriendFindByFriendName(u"Friend"), nullptr);
    FriendAdd(u"X", u"X", 3);
    // Shut-down reports status 0 before it takes the handler off, and it empties the table. The
    // add of "X" just before leaves no trace in the calls because category 3 is client-only.
    FriendCliShutdown();
    EXPECT_EQ(FriendFindByFriendName(u"X"), nullptr);
    EXPECT_THAT(FriendCalls(), ElementsAre("status 3", "handler on", "status 0", "handler off"));
}

// Updates are matched to entries by friend name. A known name changes its entry, an unknown one
// creates an entry, and the character name and key are further ways to find it that must follow
// each change.
TEST_F(FriendTest, UpdatesAddChangeReindexAndRemove) {
    Update(1, 7, u"Friend", u"Char");
    FriendEntry* entry = FriendFindByFriendName(u"Friend");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->category, 1u);
    // The update record brings no status, so it stays unknown until a status event arrives.
    EXPECT_EQ(entry->status, FRIEND_STATUS_UNKNOWN);
    EXPECT_EQ(FriendFindByName(u"Char"), entry);
    uint8_t key[16] = {7};
    EXPECT_EQ(FriendFindByGuid(key), entry);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_FRIEND_ADDED));
    // The key's first byte, 7, shows up as the last digit of the first group because that group is
    // printed as a little-endian 32-bit number.
    EXPECT_NE(m_log.Take().find("Debug: OnEventPostGameCliFriendUpdate user you; friend guid "
                                "00000007-0000-0000-0000-000000000000; friend char name Char; "
                                "friend name Friend; new state 1; error 0"),
              std::string::npos);
    // A new character name and key are indexed; an empty name and a zero key are not taken.
    Clear();
    entry->status = 2;
    Update(2, 8, u"Friend", u"Char2");
    // The friend name was the same, so this is still the first entry although both key and
    // character name differ. The old name and key must stop finding it.
    EXPECT_EQ(entry->category, 2u);
    EXPECT_EQ(FriendFindByName(u"Char"), nullptr);
    EXPECT_EQ(FriendFindByName(u"Char2"), entry);
    EXPECT_EQ(FriendFindByGuid(key), nullptr);
    key[0] = 8;
    EXPECT_EQ(FriendFindByGuid(key), entry);
    // Checked while the entry is in category 2; the next update moves it back to 1. The comparison
    // is case-sensitive, and a null name counts as not ignored.
    EXPECT_TRUE(FriendIsIgnored(u"Char2"));
    EXPECT_FALSE(FriendIsIgnored(u"char2"));
    EXPECT_FALSE(FriendIsIgnored(nullptr));
    Update(1, 0, u"Friend", u"");
    EXPECT_EQ(FriendFindByName(u"Char2"), entry);
    EXPECT_EQ(FriendFindByGuid(key), entry);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_FRIEND_CHANGED, UI_MSG_FRIEND_CHANGED));
    // The change messages carry the state before the update. The first went from category 1 to 2
    // and the second from 2 to 1, both with the status 2 set by hand above.
    EXPECT_THAT(B(0).words, ElementsAre(1u, 2u));
    EXPECT_THAT(B(1).words, ElementsAre(2u, 2u));
    EXPECT_THAT(Counts(), ElementsAre(0u, 1u, 0u, 0u, 0u));
    // A state beyond 1 and 2 changes nothing on an entry and counts nowhere on a new one.
    Clear();
    Update(5, 0, u"Friend");
    // The category is kept, but the update still announces a change, as the message list below
    // shows.
    EXPECT_EQ(entry->category, 1u);
    Update(5, 0, u"Odd");
    ASSERT_TRUE(FriendFindByFriendName(u"Odd"));
    // The update had no character name, so the new entry is found under its friend name in that
    // lookup too.
    EXPECT_EQ(FriendFindByName(u"Odd"), FriendFindByFriendName(u"Odd"));
    EXPECT_THAT(Counts(), ElementsAre(0u, 1u, 0u, 0u, 0u));
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_FRIEND_CHANGED, UI_MSG_FRIEND_ADDED));
    // State 0 removes; without an entry it does nothing.
    Clear();
    // Taken before the update that removes the entry; the removal message is then compared with
    // this copy.
    const uint32_t id = entry->friendId;
    // Key and character name are empty here, so the removal goes by the friend name alone.
    Update(0, 0, u"Friend");
    Update(0, 0, u"Nobody");
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_FRIEND_REMOVED));
    EXPECT_THAT(B(0).words, ElementsAre(id));
    EXPECT_EQ(FriendFindByName(u"Char2"), nullptr);
    EXPECT_EQ(FriendFindByGuid(key), nullptr);
    EXPECT_THAT(Counts(), ElementsAre(0u, 0u, 0u, 0u, 0u));
    // An error is shown in chat channel 7 with the friend name, and changes nothing.
    Clear();
    Update(1, 9, u"Err", u"", 5);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_FRIEND_ERROR));
    EXPECT_EQ(FriendFindByFriendName(u"Err"), nullptr);
    ASSERT_EQ(CommCliTestShownCount(), 1u);
    EXPECT_EQ(CommCliTestShownChannel(0), 7u);
    // The expected line is built the way coded texts are: the result text for error 5 with the
    // friend name as its literal parameter.
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u"Err"),
                                TEXT_PARAM_END};
    EXPECT_EQ(std::u16string(CommCliTestShownText(0)),
              std::u16string(TextEncodeIdParams(CommCliResultText(5), params)));
    // A name with the coded texts' own words cannot be shown: logged, nothing else.
    Clear();
    Update(1, 9, u"E\x02r", u"", 5);
    EXPECT_THAT(Ids(), IsEmpty());
    // Still 1 from the error before, since Clear does not reset the chat record. A second shown
    // line would make it 2.
    EXPECT_EQ(CommCliTestShownCount(), 1u);
    EXPECT_NE(m_log.Take().find("Error: FriendCliOnUpdate: name holds the control word 2"),
              std::string::npos);
}

// These events find their entry differently: the rename goes by key because the name is what
// changes, while value and status go by friend name.
TEST_F(FriendTest, RenameValueAndStatusEvents) {
    Update(1, 7, u"Friend", u"Char");
    FriendEntry* entry = FriendFindByFriendName(u"Friend");
    Clear();
    KcFriendInfoRecord info = {};
    info.friendId[0] = 7;
    FriendCopy(info.name, u"Renamed");
    Post(NET_EVENT_FRIEND_INFO, info, sizeof(info));
    EXPECT_EQ(FriendFindByFriendName(u"Renamed"), entry);
    EXPECT_EQ(FriendFindByFriendName(u"Friend"), nullptr);
    // With an error the name in the record is not applied. Only the rename result is sent,
    // carrying the error, so three messages result from two events.
    info.error = 3;
    FriendCopy(info.name, u"Other");
    Post(NET_EVENT_FRIEND_INFO, info, sizeof(info));
    EXPECT_EQ(FriendFindByFriendName(u"Renamed"), entry);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_FRIEND_CHANGED, UI_MSG_FRIEND_RENAME_RESULT,
                                   UI_MSG_FRIEND_RENAME_RESULT));
    EXPECT_EQ(B(1).text, u"Renamed");
    EXPECT_THAT(B(2).words, ElementsAre(3u));
    // The value: name and word, the rest of the record unread.
    Clear();
    KcFriendNoticeRecord notice = {};
    FriendCopy(notice.name, u"Renamed");
    notice.word = 44;
    // The last argument is the number of bytes posted and has nothing to do with the value 44
    // stored in the record.
    Post(NET_EVENT_FRIEND_NOTICE_A, notice, 44);
    EXPECT_EQ(entry->value, 44u);
    // Status: 0..3 kept, anything else unknown; the character name and a non-zero key taken.
    KcFriendStatusRecord status = {};
    FriendCopy(status.first, u"Renamed");
    FriendCopy(status.second, u"Char3");
    status.word = 7;
    Post(NET_EVENT_FRIEND_STATUS, status, sizeof(status));
    EXPECT_EQ(entry->status, FRIEND_STATUS_UNKNOWN);
    EXPECT_EQ(FriendFindByName(u"Char3"), entry);
    // The first status record had a zero key, so the entry must still be found under key 7; the
    // second one brings key 9 and replaces it.
    uint8_t key[16] = {7};
    EXPECT_EQ(FriendFindByGuid(key), entry);
    status.word = 3;
    status.id[0] = 9;
    Post(NET_EVENT_FRIEND_STATUS, status, sizeof(status));
    EXPECT_EQ(entry->status, 3u);
    EXPECT_EQ(FriendFindByGuid(key), nullptr);
    EXPECT_THAT(Ids(),
                ElementsAre(UI_MSG_FRIEND_CHANGED, UI_MSG_FRIEND_CHANGED, UI_MSG_FRIEND_CHANGED));
    // The third change reports the status before it, which is unknown because the earlier word 7
    // was out of range.
    EXPECT_THAT(B(2).words, ElementsAre(1u, FRIEND_STATUS_UNKNOWN));
    // Names of other entries, and the codes of no concern here, change nothing.
    Clear();
    FriendCopy(notice.name, u"Nobody");
    Post(NET_EVENT_FRIEND_NOTICE_A, notice, sizeof(notice));
    FriendCopy(status.first, u"Nobody");
    Post(NET_EVENT_FRIEND_STATUS, status, sizeof(status));
    Post(NET_EVENT_FRIEND_NOTICE_B, notice, sizeof(notice));
    Post(NET_EVENT_AUTH_STATUS, notice, sizeof(notice));
    EXPECT_THAT(Ids(), IsEmpty());
}

// Each record is posted once a byte too short, which must log and change nothing, and once at its
// exact size, which must be applied.
TEST_F(FriendTest, EventRecordsShorterThanTheirSizeAreLoggedAndDropped) {
    Update(1, 7, u"Friend", u"Char");
    Clear();
    KcFriendUpdateRecord update = {};
    update.newState = 2;
    FriendCopy(update.friendName, u"Friend");
    KcFriendInfoRecord info = {};
    info.friendId[0] = 7;
    FriendCopy(info.name, u"Renamed");
    // The rename comes before the value and the status, which name the new friend name.
    KcFriendNoticeRecord notice = {};
    FriendCopy(notice.name, u"Renamed");
    notice.word = 5;
    KcFriendStatusRecord status = {};
    FriendCopy(status.first, u"Renamed");
    status.word = 2;
    struct Case {
        uint32_t code, need;
        // A std::function, because each lambda captures a different local record by reference,
        // which a plain function pointer could not do.
        std::function<void(uint32_t)> post;
    };
    const Case cases[] = {
        {NET_EVENT_FRIEND_UPDATE, 104,
         [&](uint32_t n) { Post(NET_EVENT_FRIEND_UPDATE, update, n); }},
        {NET_EVENT_FRIEND_INFO, 60, [&](uint32_t n) { Post(NET_EVENT_FRIEND_INFO, info, n); }},
        {NET_EVENT_FRIEND_NOTICE_A, 44,
         [&](uint32_t n) { Post(NET_EVENT_FRIEND_NOTICE_A, notice, n); }},
        {NET_EVENT_FRIEND_STATUS, 100,
         [&](uint32_t n) { Post(NET_EVENT_FRIEND_STATUS, status, n); }},
    };
    // The order of the cases matters, since each applied record is what the next one builds on.
    // For the update, 103 bytes are dropped and 104 accepted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        c.post(c.need - 1);
        EXPECT_THAT(Ids(), IsEmpty());
        EXPECT_EQ(m_log.Take(), "Error: FriendCliOnEvent (" + std::to_string(c.code) + ", " +
                                    std::to_string(c.need - 1) +
                                    " bytes): shorter than its record\n");
        c.post(c.need);
        EXPECT_FALSE(Ids().empty());
        Clear();
    }
    const FriendEntry* entry = FriendFindByFriendName(u"Renamed");
    ASSERT_TRUE(entry);
    // Each of these values comes from a different record, so together they show that the full-size
    // posts took effect.
    EXPECT_EQ(entry->category, 2u);
    EXPECT_EQ(entry->status, 2u);
    EXPECT_EQ(entry->value, 5u);
    // An event whose header claims more than was posted is read to its end only.
    const EventAppHdr hdr = {NET_EVENT_FRIEND_STATUS, 1, 100};
    // The header claims 100 bytes, but only 10 follow it. The handler has to go by the posted
    // size, so the log names 10 bytes and the event is dropped as too short.
    const EventInfo info2 = {0, EVENT_APP, sizeof(hdr) + 10, nullptr, nullptr};
    std::vector<uint8_t> payload(sizeof(hdr) + 10);
    std::memcpy(payload.data(), &hdr, sizeof(hdr));
    FriendCliOnEvent(&info2, payload.data());
    EXPECT_NE(m_log.Take().find("(44, 10 bytes)"), std::string::npos);
}

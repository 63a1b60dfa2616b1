// The request queue and its events, against fake protocol modules whose status the
// tests set: no sockets, so it runs in the host build too.
#include "Kv/Net/Cli/KcTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kc_test::AppEvent;

// The fake auth and game modules.
struct KcApiFakes {
    // Starting at NET_PENDING keeps a new auth request in its connecting state until the test
    // opens or fails the connection, so each step can be checked by itself.
    int32_t authStatus = NET_PENDING;
    uint32_t authConnId = 0;
    int32_t gameStatus = 0;
    bool loggedIn = false;
    int disconnects = 0;
    std::vector<std::string> log; // what the requests did, in order
};
// One instance serves the protocol functions, which are plain pointers with no context argument,
// the requests and the tests. It outlives a test, so SetUp assigns a fresh KcApiFakes over it.
KcApiFakes& KcApiF() {
    static KcApiFakes fakes;
    return fakes;
}

// The id is reported only together with status 0. With a pending or failed status the caller sees
// 0, even if authConnId still holds the number of an earlier connection.
int32_t KcApiFakeAuthStatus(uint32_t* connId) {
    *connId = KcApiF().authStatus ? 0 : KcApiF().authConnId;
    return KcApiF().authStatus;
}
int32_t KcApiFakeGameStatus(uint32_t* connId) {
    *connId = 0;
    return KcApiF().gameStatus;
}
bool KcApiFakeLoggedIn() {
    return KcApiF().loggedIn;
}
void KcApiFakeDisconnect() {
    KcApiF().disconnects++;
}

// A request that logs its steps and posts {error, transaction id} with its code.
class CKcApiTestTrans : public CTransaction {
public:
    CKcApiTestTrans(const char* name, uint32_t type, uint32_t protocol, uint32_t code)
        : CTransaction(type, protocol), m_name(name), m_code(code) {}
    // A game request answers 1 here and does not reach the base Connect, while an auth request
    // takes the base's answer. The log entry comes first in both cases, so a second connect
    // attempt would show up as a second entry.
    uint32_t Connect() override {
        KcApiF().log.push_back(std::string("connect ") + m_name);
        return m_protocol == KC_PROTOCOL_GAME ? 1 : CTransaction::Connect();
    }
    void Send() override { KcApiF().log.push_back(std::string("send ") + m_name); }
    // The error goes into word 0 and the transaction id into word 1, which is how the tests read
    // results. The event is posted before m_then runs, so a request made by that callback cannot
    // get its event in ahead of this one.
    void Complete() override {
        KcApiF().log.push_back(std::string("complete ") + m_name);
        uint32_t record[2] = {m_error, m_transId};
        KcApiPost(m_code, record, sizeof(record));
        if (m_then)
            m_then();
    }
    void OnText(const char16_t* text) override { m_text = text; }
    void OnAddress(const IoAddr* addr, uint32_t value) override {
        m_addr = *addr;
        m_value = value;
    }

    const char* m_name;
    uint32_t m_code;
    std::u16string m_text;
    IoAddr m_addr = {};
    uint32_t m_value = 0;
    // A plain function pointer, so a lambda stored here cannot capture anything. Null means that
    // nothing follows the event.
    void (*m_then)() = nullptr;
};

// Creates a request and runs the queue once, so a request at the head has already moved on when
// this returns: to CONNECTING while auth is pending, to SENT if it is open. The request belongs to
// the queue, and no test deletes it. Take m_transId before a run that may finish the request, and
// look it up by id afterwards.
CKcApiTestTrans* KcApiMake(const char* name, uint32_t type = TRANS_TYPE_SELECT_CHARACTER,
                           uint32_t code = NET_EVENT_CHARACTER_SELECT,
                           uint32_t protocol = KC_PROTOCOL_AUTH) {
    auto* trans = new CKcApiTestTrans(name, type, protocol, code);
    KcApiRunQueue();
    return trans;
}

class KcApiQueue : public kc_test::KcApiFixture {
protected:
    // The fakes are reset before the protocols are installed and the API starts, so nothing sees
    // the state of an earlier test. The two records begin zeroed, which leaves the entries a fake
    // does not supply null: login state comes from auth alone and disconnect from game alone.
    void SetUp() override {
        KcApiFixture::SetUp();
        KcApiF() = KcApiFakes();
        KcApiProtocol auth = {};
        auth.getStatus = KcApiFakeAuthStatus;
        auth.isLoggedIn = KcApiFakeLoggedIn;
        KcApiProtocol game = {};
        game.getStatus = KcApiFakeGameStatus;
        game.disconnect = KcApiFakeDisconnect;
        KcApiSetProtocol(KC_PROTOCOL_AUTH, &auth);
        KcApiSetProtocol(KC_PROTOCOL_GAME, &game);
        StartApi(6112);
    }
    void TearDown() override {
        // Whatever is left ends without its event when the API goes.
        KcApiFixture::TearDown();
    }
    // Changes just what the fake will answer. No request moves until the queue next runs, so
    // callers follow this with KcApiRunQueue or with KcApiMake, which runs it too.
    void OpenAuth(uint32_t connId) {
        KcApiF().authStatus = 0;
        KcApiF().authConnId = connId;
    }
    static std::string Log() {
        std::string text;
        for (const std::string& entry : KcApiF().log)
            text.append(text.empty() ? "" : ", ").append(entry);
        return text;
    }
};

TEST_F(KcApiQueue, OnlyTheHeadRunsAndEachRequestPostsOneEventWithItsErrorFirst) {
    CKcApiTestTrans* a = KcApiMake("a");
    uint32_t idA = a->m_transId;
    // The second request is made while the first is still connecting, so the run inside KcApiMake
    // must leave it untouched: no connect entry and state NEW.
    CKcApiTestTrans* b = KcApiMake("b", TRANS_TYPE_CREATE_CHARACTER, NET_EVENT_CHARACTER_CREATE);
    uint32_t idB = b->m_transId;
    // Ids follow the order of creation, not the order in which requests are started or finished.
    EXPECT_EQ(idB, idA + 1);
    EXPECT_EQ(Log(), "connect a");
    EXPECT_EQ(a->m_state, uint32_t(TRANS_STATE_CONNECTING));
    EXPECT_EQ(b->m_state, uint32_t(TRANS_STATE_NEW));

    OpenAuth(5);
    KcApiRunQueue();
    EXPECT_EQ(Log(), "connect a, send a");
    EXPECT_EQ(a->m_connId, 5u);
    // A reply for the second request finds it not waiting.
    EXPECT_FALSE(KcApiTransComplete(idB, 0));
    EXPECT_EQ(b->m_state, uint32_t(TRANS_STATE_NEW));

    // Completing a request only marks it. Its Complete runs in the next queue run, which then goes
    // on to the second request. As auth is already open, that request connects and sends in the
    // same run, so this one call adds three log entries.
    EXPECT_TRUE(KcApiTransComplete(idA, 0));
    KcApiRunQueue();
    EXPECT_EQ(Log(), "connect a, send a, complete a, connect b, send b");
    EXPECT_FALSE(KcApiTransComplete(idB, 33)); // a server error: finished, not success
    KcApiRunQueue();
    // The false returned above also stands for "no such request waiting", so the empty queue is
    // what proves that error 33 did finish the request.
    EXPECT_EQ(KcApiTestGetQueueCount(), 0u);
    // A late reply for a finished request is dropped.
    EXPECT_FALSE(KcApiTransComplete(idA, 0));

    Turn();
    std::vector<AppEvent> results = Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].code, uint32_t(NET_EVENT_CHARACTER_SELECT));
    EXPECT_EQ(results[0].Word(0), 0u);
    EXPECT_EQ(results[0].Word(1), idA);
    EXPECT_EQ(results[1].code, uint32_t(NET_EVENT_CHARACTER_CREATE));
    EXPECT_EQ(results[1].Word(0), 33u);
    EXPECT_EQ(results[1].Word(1), idB);
}

TEST_F(KcApiQueue, ConnectionStatusesEndWaitingRequests) {
    struct Case {
        const char* what;
        bool sendFirst;     // the request waits for its reply when the status changes
        int32_t status;     // the auth status then
        uint32_t newConnId; // with status 0
        uint32_t error;
    };
    // Rows three to five first send on connection 4. A status that falls back to pending ends the
    // request with 7, a failed status is passed on as it is (58), and a status still 0 whose id
    // went from 4 to 9 gives 7 again, since the reply was expected on the old connection.
    const Case cases[] = {
        {"no address while connecting", false, int32_t(NET_ERROR_NO_ADDRESS), 0, 26},
        {"unreachable while connecting", false, int32_t(NET_ERROR_NO_CONNECTION), 0, 58},
        {"connection pending again after sending", true, NET_PENDING, 0, 7},
        {"connection error after sending", true, 58, 0, 58},
        {"another auth connection after sending", true, 0, 9, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_events().clear();
        // The previous row leaves its own status behind. Without this reset KcApiMake could
        // connect, send or fail the request at once, and the rows that change the status while
        // connecting would test something else.
        KcApiF().authStatus = NET_PENDING;
        CKcApiTestTrans* trans = KcApiMake("t");
        if (c.sendFirst) {
            OpenAuth(4);
            KcApiRunQueue();
            ASSERT_EQ(trans->m_state, uint32_t(TRANS_STATE_SENT));
            KcApiRunQueue(); // same connection, no reply: still waiting
            ASSERT_EQ(KcApiTestGetQueueCount(), 1u);
        }
        KcApiF().authStatus = c.status;
        // Set for each row, but the fake hides the id unless the status is 0, so it matters in the
        // last row alone.
        KcApiF().authConnId = c.newConnId;
        KcApiRunQueue();
        EXPECT_EQ(KcApiTestGetQueueCount(), 0u);
        Turn();
        std::vector<AppEvent> results = Results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].Word(0), c.error);
    }
}

// The auth connection counts as open only once its status is 0; under way or failed it
// is not.
TEST_F(KcApiQueue, AuthConnectedOnlyWithAnOpenConnection) {
    EXPECT_FALSE(KcApiIsAuthConnected());
    KcApiF().authStatus = 5; // a failed connect
    EXPECT_FALSE(KcApiIsAuthConnected());
    OpenAuth(7);
    EXPECT_TRUE(KcApiIsAuthConnected());
}

TEST_F(KcApiQueue, TransactionIdsSkipZero) {
    // The counter is raised before use: 0xFFFFFFFE gives 0xFFFFFFFF to the first request. The next
    // step wraps to 0, which is passed over, so the second request gets 1 and the third gets 2.
    KcApiTestSetTransCounter(0xFFFFFFFE);
    CKcApiTestTrans* a = KcApiMake("a");
    CKcApiTestTrans* b = KcApiMake("b");
    CKcApiTestTrans* c = KcApiMake("c");
    EXPECT_EQ(a->m_transId, 0xFFFFFFFFu);
    EXPECT_EQ(b->m_transId, 1u);
    EXPECT_EQ(c->m_transId, 2u);
    // The requests are still waiting for the auth connection. Cancelling reaches those behind the
    // head as well, so a single run empties the queue.
    KcApiCancelMatching(TRANS_CANCEL_LOGIN);
    KcApiRunQueue();
    EXPECT_EQ(KcApiTestGetQueueCount(), 0u);
}

TEST_F(KcApiQueue, CancelMasksPickTheirRequests) {
    struct Case {
        const char* what;
        uint32_t mask;
        bool viaCancel;        // KcApiCancel (runs the queue) rather than the mask alone
        const char* cancelled; // of "s" select, "m" map change, "g" game connect, "d" delete
        int disconnects;
    };
    // Logout and login both take all four requests and differ in the game disconnect. Map change
    // and game connect both take "m" and "g" and differ in the same way, so the disconnect count
    // is what tells the masks of each pair apart.
    const Case cases[] = {
        {"logout", TRANS_CANCEL_LOGOUT, false, "smgd", 1},
        {"login", TRANS_CANCEL_LOGIN, false, "smgd", 0},
        {"map change", TRANS_CANCEL_MAP_CHANGE, false, "mg", 0},
        {"game connect", TRANS_CANCEL_GAME_CONNECT, false, "mg", 1},
        {"one type", TRANS_TYPE_DELETE_CHARACTER, true, "d", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With auth pending the "s" request stays at the head, connecting, and holds the other
        // three in the queue until the cancel.
        KcApiF().authStatus = NET_PENDING;
        KcApiF().disconnects = 0;
        s_events().clear();
        std::vector<std::pair<char, CKcApiTestTrans*>> made = {
            {'s', KcApiMake("s")},
            {'m', KcApiMake("m", TRANS_TYPE_CHANGE_MAP | TRANS_FLAG_GAME, NET_EVENT_MAP_CHANGE)},
            {'g', KcApiMake("g", TRANS_TYPE_CONNECT_GAME | TRANS_FLAG_GAME, NET_EVENT_GAME_CONNECT,
                            KC_PROTOCOL_GAME)},
            {'d', KcApiMake("d", TRANS_TYPE_DELETE_CHARACTER, NET_EVENT_CHARACTER_DELETE)},
        };
        // The ids are saved before the cancel because KcApiCancel runs the queue and may finish a
        // request, after which its pointer must not be used.
        std::vector<uint32_t> ids;
        for (auto& entry : made)
            ids.push_back(entry.second->m_transId);
        if (c.viaCancel)
            KcApiCancel(c.mask);
        else
            KcApiCancelMatching(c.mask);
        std::string cancelled;
        for (size_t i = 0; i < made.size(); ++i) {
            CTransaction* trans = KcApiTransFind(ids[i]);
            // A cancelled request may still be queued with its error set, or may already have gone
            // if the queue ran. Both count as cancelled.
            if (!trans || trans->m_error == NET_ERROR_CANCELLED)
                cancelled += made[i].first;
        }
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_EQ(KcApiF().disconnects, c.disconnects);
        // Cancelled requests still post their event, with error 1, at the head.
        KcApiCancelMatching(TRANS_CANCEL_LOGIN);
        // One run finishes the four requests. Those the row's mask had already cancelled are
        // cancelled a second time above, and the count of four shows that this does not give them
        // a second event.
        KcApiRunQueue();
        Turn();
        std::vector<AppEvent> results = Results();
        ASSERT_EQ(results.size(), 4u);
        for (const AppEvent& event : results)
            EXPECT_EQ(event.Word(0), NET_ERROR_CANCELLED);
    }
}

TEST_F(KcApiQueue, CancellingAWaitingRequestDropsItsLateReply) {
    OpenAuth(3);
    CKcApiTestTrans* trans = KcApiMake("a");
    uint32_t id = trans->m_transId;
    ASSERT_EQ(trans->m_state, uint32_t(TRANS_STATE_SENT));
    // Auth is open, so the request was sent inside KcApiMake and is waiting for its reply.
    // KcApiCancel also runs the queue, so the request has ended by the time it returns.
    KcApiCancel(TRANS_TYPE_SELECT_CHARACTER);
    EXPECT_EQ(KcApiTestGetQueueCount(), 0u);
    EXPECT_FALSE(KcApiTransComplete(id, 0));
    // The id no longer names a request, so the text must be dropped without touching the finished
    // one.
    KcApiTransSetText(id, u"late");
    Turn();
    ASSERT_EQ(Results().size(), 1u);
    EXPECT_EQ(Results()[0].Word(0), NET_ERROR_CANCELLED);
}

TEST_F(KcApiQueue, RepliesReachOnlyAWaitingRequest) {
    OpenAuth(3);
    CKcApiTestTrans* trans = KcApiMake("a");
    uint32_t id = trans->m_transId;
    // No request has this id. The text must not fall through to the one that is waiting.
    KcApiTransSetText(id + 1, u"other");
    KcApiTransSetText(id, u"hello");
    EXPECT_EQ(trans->m_text, u"hello");
    IoAddr addr = kc_test::Addr(u"127.0.0.7:9000", 1);
    // A text leaves the request waiting, whereas an address finishes it: the state goes to DONE
    // here, though Complete and the event still need a queue run.
    KcApiTransSetAddress(id, 77, &addr, 0);
    EXPECT_EQ(trans->m_value, 77u);
    EXPECT_EQ(std::memcmp(&trans->m_addr, &addr, sizeof(addr)), 0);
    EXPECT_EQ(trans->m_state, uint32_t(TRANS_STATE_DONE));
    // Done, no longer waiting: a second address is ignored.
    IoAddr other = kc_test::Addr(u"127.0.0.8", 1);
    // Neither the value 78 nor the 5 may get through. The value is checked next, and the event's
    // first word is still 0 at the end.
    KcApiTransSetAddress(id, 78, &other, 5);
    EXPECT_EQ(trans->m_value, 77u);
    KcApiRunQueue();
    Turn();
    ASSERT_EQ(Results().size(), 1u);
    EXPECT_EQ(Results()[0].Word(0), 0u);
}

TEST_F(KcApiQueue, StatusChangesPostTheAuthStatusAfterTheirEvent) {
    struct Case {
        const char* what;
        uint32_t typeFlags;
        uint32_t error;
        bool loggedIn;
        bool statusPosted;
    };
    // Error 14 posts the status even when logged out, with 0 as its word. The flag posts it after
    // a success, with 1. In the last row the user is logged in but has neither cause, so being
    // logged in is not enough.
    const Case cases[] = {
        {"error 14", 0, NET_ERROR_STATUS_CHANGED, false, true},
        {"status flag", TRANS_FLAG_STATUS, 0, true, true},
        {"neither", 0, 33, true, false},
    };
    OpenAuth(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_events().clear();
        // Set before the request completes, because the status event carries the login state in
        // its first word.
        KcApiF().loggedIn = c.loggedIn;
        CKcApiTestTrans* trans = KcApiMake("a", TRANS_TYPE_SELECT_CHARACTER | c.typeFlags);
        KcApiTransComplete(trans->m_transId, c.error);
        KcApiRunQueue();
        Turn();
        std::vector<AppEvent> results = Results();
        ASSERT_EQ(results.size(), c.statusPosted ? 2u : 1u);
        EXPECT_EQ(results[0].code, uint32_t(NET_EVENT_CHARACTER_SELECT));
        EXPECT_EQ(results[0].Word(0), c.error);
        if (c.statusPosted) {
            EXPECT_EQ(results[1].code, uint32_t(NET_EVENT_AUTH_STATUS));
            EXPECT_EQ(results[1].Word(0), c.loggedIn ? 1u : 0u);
        }
    }
}

TEST_F(KcApiQueue, ARequestMadeByACompletionRunsOnceTheFirstHasGone) {
    OpenAuth(3);
    CKcApiTestTrans* first = KcApiMake("first");
    // KcApiMake runs the queue from inside the first request's Complete, so the run is entered
    // again while the first is still finishing. The log must show each step once: no second
    // "complete first" and no second start of the new request.
    first->m_then = [] {
        KcApiMake("second", TRANS_TYPE_CREATE_CHARACTER, NET_EVENT_CHARACTER_CREATE);
    };
    KcApiTransComplete(first->m_transId, 0);
    KcApiRunQueue();
    EXPECT_EQ(Log(), "connect first, send first, complete first, connect second, send second");
    // The second request has been sent and waits for a reply, so it still counts and the first
    // one's event is the only one.
    EXPECT_EQ(KcApiTestGetQueueCount(), 1u);
    Turn();
    EXPECT_EQ(Results().size(), 1u);
}

TEST_F(KcApiQueue, DestroyDropsPendingRequestsWithoutEvents) {
    KcApiMake("a");
    KcApiMake("b");
    ASSERT_EQ(KcApiTestGetQueueCount(), 2u);
    // At the close callback both requests must still be queued. They go later in the shutdown, and
    // the count is 0 once the last context has gone.
    s_onClose() = [] { EXPECT_EQ(KcApiTestGetQueueCount(), 2u); };
    EventQuit();
    PumpUntil([] { return EventTestGetContextCount() == 0; }, 5000);
    EXPECT_EQ(KcApiTestGetQueueCount(), 0u);
    EXPECT_TRUE(Results().empty());
}

TEST_F(KcApiQueue, InitialisationSetsTheFqdnFlagUnlessNofqdnIsGiven) {
    EXPECT_TRUE(ParamGetFlag(PARAM_FLAG_FQDN));
    std::lock_guard<std::mutex> guard(kc_test::L().lock);
    ASSERT_EQ(kc_test::L().names.size(), 1u);
    // The trailing point marks the name as fully qualified, so a resolver does not try it with
    // local search suffixes. The lookup was made by StartApi in SetUp, hence port 6112.
    EXPECT_EQ(kc_test::L().names[0], u"Auth1.servers.hollowmere.example.");
    EXPECT_EQ(kc_test::L().ports[0], 6112u);
}

// Does not start the API in SetUp, because the parameter has to be set before StartApi reads it.
class KcApiNoFqdn : public kc_test::KcApiFixture {};

TEST_F(KcApiNoFqdn, NofqdnClearsTheFlagAndTheNameEndsWithoutAPoint) {
    ParamSetFlag(PARAM_FLAG_NOFQDN, true);
    StartApi(7000);
    EXPECT_FALSE(ParamGetFlag(PARAM_FLAG_FQDN));
    std::lock_guard<std::mutex> guard(kc_test::L().lock);
    ASSERT_EQ(kc_test::L().names.size(), 1u);
    EXPECT_EQ(kc_test::L().names[0], u"Auth1.servers.hollowmere.example");
    EXPECT_EQ(kc_test::L().ports[0], 7000u);
}

TEST(KcApiEventTable, CodesAreUniqueOrderedAndSized) {
    uint32_t count;
    const NetEventInfo* table = NetEventGetTable(&count);
    ASSERT_EQ(count, 51u);
    // A strict comparison of neighbours proves both properties at once: equal codes fail it just
    // as a wrong order does.
    for (uint32_t i = 1; i < count; ++i)
        EXPECT_LT(table[i - 1].code, table[i].code);
    EXPECT_EQ(NetEventGetInfo(NET_EVENT_SERVER_TEXT)->bytes, 2056);
    EXPECT_TRUE(NetEventIsSizeValid(NET_EVENT_CREATE_ACCOUNT, 4));
    EXPECT_FALSE(NetEventIsSizeValid(NET_EVENT_CREATE_ACCOUNT, 2));
    EXPECT_EQ(std::string(NetEventGetInfo(NET_EVENT_PORTAL_VALUE)->name), "NET_EVENT_PORTAL_VALUE");
    // A code outside the table gives null, so a caller with an unchecked code has to test the
    // result before using it.
    EXPECT_EQ(NetEventGetInfo(1), nullptr);
    EXPECT_TRUE(NetEventIsSizeValid(NET_EVENT_COMM_NOTICE, 4));
    EXPECT_FALSE(NetEventIsSizeValid(NET_EVENT_COMM_NOTICE, 3));
    EXPECT_TRUE(NetEventIsSizeValid(NET_EVENT_COMM_NAME_RESULT, 44));
    EXPECT_FALSE(NetEventIsSizeValid(NET_EVENT_COMM_NAME_RESULT, 43));
    EXPECT_TRUE(NetEventIsSizeValid(NET_EVENT_STORE_RESULT, 8));
    EXPECT_FALSE(NetEventIsSizeValid(NET_EVENT_STORE_RESULT, 6));
    // This event has no fixed size, so an arbitrary length passes, while the status event below
    // refuses an empty record.
    EXPECT_TRUE(NetEventIsSizeValid(NET_EVENT_CONN_DATA, 1234));
    EXPECT_FALSE(NetEventIsSizeValid(NET_EVENT_AUTH_STATUS, 0));
    EXPECT_TRUE(NetEventIsSizeValid(NET_EVENT_CONNECTED, sizeof(KcConnNotice)));
}

using KcApiQueueDeathTest = KcApiQueue;

// The threadsafe style starts the test again in a new process, so the fixture's SetUp runs there
// too and the API is up when the request with protocol 5 is made.
TEST_F(KcApiQueueDeathTest, AnUnknownProtocolIsAnAssertion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            new CTransaction(TRANS_TYPE_SELECT_CHARACTER, 5);
            KcApiRunQueue();
        },
        "No valid case for switch variable 'protocol'");
}

} // namespace

// The UI context and the district counts inside a real event context driven by the
// test thread, with the client API bound to it: requests queue behind an auth server
// that never opens, answers arrive as application events, the clock moves with the
// turns, and a frame records the UI messages.
#include "Kv/Net/Cli/KcTestUtil.h"

#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Base/Rtl/Prop.h"
#include "Kv/Account/Cli/AcctCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiChar.h"
#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/Game/Person/PersonContext.h"
#include "Kv/Ui/UiContext.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct UiCtxSeen {
    bool loggedIn = true;
    std::vector<UiMsgDistrictCounts> msgs;
    uint32_t msgMs = 0; // context time of the last message
    FrameId frame = 0;
};
UiCtxSeen& UiCtxS() {
    static UiCtxSeen seen;
    return seen;
}

int UiCtxRecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_DISTRICT_COUNTS)
    {
        UiCtxS().msgs.push_back(*static_cast<const UiMsgDistrictCounts*>(param));
        UiCtxS().msgMs = TimeGetMs();
    }
    return FrameDefProc(hdr, param, result);
}

int32_t UiCtxAuthStatus(uint32_t* connId) {
    *connId = 0;
    return NET_PENDING;
}
bool UiCtxIsLoggedIn() {
    return UiCtxS().loggedIn;
}

} // namespace

class UiContextTest : public kc_test::KcApiFixture {
protected:
    void SetUp() override {
        KcApiFixture::SetUp();
        UiCtxS() = UiCtxSeen();
        KcApiProtocol auth = {};
        auth.getStatus = UiCtxAuthStatus;
        auth.isLoggedIn = UiCtxIsLoggedIn;
        KcApiSetProtocol(KC_PROTOCOL_AUTH, &auth);
        StartApi(6112);
        InTurn([] {
            FrameInitialize();
            UiCtxS().frame = FrameCreate(0, 0, 0, UiCtxRecordProc, nullptr, nullptr);
            FrameSubscribe(UiCtxS().frame, UI_MSG_DISTRICT_COUNTS);
            UiContextCreate();
        });
        s_onClose() = [] {
            UiContextDestroy();
            FrameShutdown();
        };
    }
    void TearDown() override {
        KcApiFixture::TearDown();
    }

    // A turn after ms more milliseconds.
    void Wait(uint32_t ms) {
        evt_test::F().ms += ms - 1;
        Turn();
    }
    // Runs fn in a turn at this context time (later than the last turn).
    void At(uint32_t ms, std::function<void()> fn) {
        evt_test::F().ms = ms - 1;
        InTurn([ms, &fn] {
            ASSERT_EQ(TimeGetMs(), ms);
            fn();
        });
    }

    // The client API's answer for a request of (mission, key), delivered next turn.
    void Answer(uint32_t mission, uint32_t key, uint32_t error, uint32_t first) {
        NetDistrictCountsRecord rec = {};
        rec.error = error;
        rec.words[0] = 4;
        rec.words[1] = mission;
        rec.words[2] = key;
        for (uint32_t i = 0; i < NET_DISTRICT_COUNTS; ++i)
            rec.counts[i] = first + i;
        InTurn([&] { ASSERT_TRUE(KcApiPost(NET_EVENT_DISTRICT_COUNTS, &rec, sizeof(rec))); });
        Turn();
    }
    uint32_t State(uint32_t mission, uint32_t key) {
        uint32_t state = ~0u;
        InTurn([&] { state = DistrictCountsGetState(mission, key); });
        return state;
    }
    // Requests sent by one DistrictCountsRequest.
    uint32_t Request(uint32_t mission, uint32_t key) {
        uint32_t sends = 0;
        InTurn([&] {
            uint32_t before = KcApiTestGetQueueCount();
            DistrictCountsRequest(mission, key);
            sends = KcApiTestGetQueueCount() - before;
        });
        return sends;
    }

    CGrDdiRecorder m_recorder;
};

TEST_F(UiContextTest, AnswersAreFreshFor31SecondsAndForgottenAfterFiveMinutes) {
    EXPECT_EQ(State(100, 7), DISTRICT_COUNTS_NONE);
    EXPECT_EQ(Request(100, 7), 1u);
    EXPECT_EQ(State(100, 7), DISTRICT_COUNTS_FRESH);
    // Pending: nothing more goes out.
    EXPECT_EQ(Request(100, 7), 0u);

    Answer(100, 7, 0, 50);
    ASSERT_EQ(UiCtxS().msgs.size(), 1u);
    EXPECT_EQ(UiCtxS().msgs[0].mission, 100u);
    EXPECT_EQ(UiCtxS().msgs[0].key, 7u);
    InTurn([] {
        EXPECT_EQ(DistrictCountsGet(100, 7, 0), 50u);
        EXPECT_EQ(DistrictCountsGet(100, 7, DISTRICT_COUNT_LANGUAGES - 1), 60u);
    });

    // Fresh until 31,000 ms after the answer, stale from then on.
    uint32_t answered = UiCtxS().msgMs;
    At(answered + DISTRICT_COUNTS_FRESH_MS - 1, [] {
        EXPECT_EQ(DistrictCountsGetState(100, 7), DISTRICT_COUNTS_FRESH);
        uint32_t before = KcApiTestGetQueueCount();
        DistrictCountsRequest(100, 7);
        EXPECT_EQ(KcApiTestGetQueueCount(), before);
    });
    At(answered + DISTRICT_COUNTS_FRESH_MS, [] {
        EXPECT_EQ(DistrictCountsGetState(100, 7), DISTRICT_COUNTS_STALE);
        uint32_t before = KcApiTestGetQueueCount();
        DistrictCountsRequest(100, 7);
        EXPECT_EQ(KcApiTestGetQueueCount(), before + 1);
    });
    Answer(100, 7, 0, 80);
    EXPECT_EQ(UiCtxS().msgs.size(), 2u);

    // Forgotten only once the answer is more than 300,999 ms old.
    answered = UiCtxS().msgMs;
    At(answered + DISTRICT_COUNTS_FORGET_MS, [] {
        DistrictCountsForgetOld();
        EXPECT_EQ(DistrictCountsGetState(100, 7), DISTRICT_COUNTS_STALE);
    });
    At(answered + DISTRICT_COUNTS_FORGET_MS + 1, [] {
        DistrictCountsForgetOld();
        EXPECT_EQ(DistrictCountsGetState(100, 7), DISTRICT_COUNTS_NONE);
    });
}

TEST_F(UiContextTest, OnlyAnswersOfAskedDistrictsCount) {
    CLogCapture log;
    EXPECT_EQ(Request(100, 7), 1u);
    EXPECT_EQ(Request(100, 8), 1u);
    // Another key, a damaged payload: dropped with a line in the log.
    Answer(100, 9, 0, 1);
    uint32_t word = 5;
    InTurn([&] { KcApiPost(NET_EVENT_DISTRICT_COUNTS, &word, sizeof(word)); });
    Turn();
    EXPECT_NE(log.Take().find("IDistrictCountsOnApp"), std::string::npos);
    EXPECT_TRUE(UiCtxS().msgs.empty());
    EXPECT_EQ(State(100, 9), DISTRICT_COUNTS_NONE);

    // A failed request may be asked again at once; its counts stay unknown.
    Answer(100, 8, NET_ERROR_CONNECTION_LOST, 1);
    EXPECT_TRUE(UiCtxS().msgs.empty());
    EXPECT_EQ(State(100, 8), DISTRICT_COUNTS_STALE);
    EXPECT_EQ(Request(100, 8), 1u);
    Answer(100, 7, 0, 10);
    EXPECT_EQ(UiCtxS().msgs.size(), 1u);
    InTurn([] { EXPECT_EQ(DistrictCountsGet(100, 7, 3), 13u); });
}

TEST_F(UiContextTest, ARequestWithoutASessionLogsInFirst) {
    EXPECT_EQ(Request(100, 7), 1u);
    Turn();
    EXPECT_EQ(CountCode(NET_EVENT_LOGIN), 0u);
    // The login (which fails at once here: no login library) cancels what the queue
    // held; the new request comes after it and stays.
    UiCtxS().loggedIn = false;
    InTurn([] { DistrictCountsRequest(200, 7); });
    Turn();
    EXPECT_EQ(CountCode(NET_EVENT_LOGIN), 1u);
    EXPECT_EQ(CountCode(NET_EVENT_DISTRICT_COUNTS), 1u);
    EXPECT_EQ(KcApiTestGetQueueCount(), 1u);
    EXPECT_EQ(State(200, 7), DISTRICT_COUNTS_FRESH);
}

TEST_F(UiContextTest, AnotherAccountForgetsTheDistrictsAndRestartsTheClocks) {
    const uint8_t first[UI_ACCOUNT_KEY_BYTES] = {1};
    const uint8_t second[UI_ACCOUNT_KEY_BYTES] = {2};
    uint32_t created = 0;
    InTurn([&] {
        created = UiContextGet()->loginMinutes;
        EXPECT_EQ(UiContextGet()->playNoticeMinutes, created);
    });
    Wait(3 * 60000);
    InTurn([&] {
        UiContextSetAccount(first);
        EXPECT_EQ(UiContextGet()->loginMinutes, created + 3);
        EXPECT_EQ(UiContextGet()->playNoticeMinutes, created + 3);
    });
    EXPECT_EQ(Request(100, 7), 1u);
    Answer(100, 7, 0, 1);

    // The same account again: nothing changes.
    Wait(2 * 60000);
    InTurn([&] {
        UiContextGet()->playNoticeMinutes = 0;
        UiContextSetAccount(first);
        EXPECT_EQ(UiContextGet()->loginMinutes, created + 3);
        EXPECT_EQ(UiContextGet()->playNoticeMinutes, 0u);
        EXPECT_EQ(DistrictCountsGetState(100, 7), DISTRICT_COUNTS_STALE);
    });
    // The help guide's recent lists and the pending notices belong to the account.
    InTurn([&] {
        HelpGuideAddMission(3, 1);
        HelpGuideAddSkill(9);
        PersonSetFriendName(0, u"Acct", u"Mira");
        UiContextSetAccount(first);
        EXPECT_FALSE(HelpGuideGetMissions().IsEmpty());
        EXPECT_FALSE(HelpGuideGetSkills().IsEmpty());
        EXPECT_FALSE(PersonContextGetNotices().IsEmpty());
    });
    InTurn([&] {
        UiContextSetAccount(second);
        EXPECT_TRUE(HelpGuideGetMissions().IsEmpty());
        EXPECT_TRUE(HelpGuideGetSkills().IsEmpty());
        EXPECT_TRUE(PersonContextGetNotices().IsEmpty());
        EXPECT_EQ(UiContextGet()->loginMinutes, created + 5);
        EXPECT_EQ(UiContextGet()->playNoticeMinutes, created + 5);
        EXPECT_EQ(DistrictCountsGetState(100, 7), DISTRICT_COUNTS_NONE);
    });
}

// The unlock types read the account's unused amounts; types 3 and 4 add a second
// feature each.
TEST(UiAccountFeature, UnlockTypesCountTheirFeatures) {
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    // {feature, granted, used}
    const AccountFeature features[] = {{2, 5, 1}, {3, 1, 0}, {4, 7, 7}, {5, 3, 1},
                                       {36, 9, 0}, {44, 2, 0}, {45, 4, 1}};
    for (const AccountFeature& feature : features)
        AccountCliContextGet()->features.Add(feature);
    const uint32_t counts[UI_UNLOCK_TYPES] = {2, 9, 0, 4 + 2, 1 + 3};
    for (uint32_t type = 0; type < UI_UNLOCK_TYPES; ++type)
        EXPECT_EQ(UiAccountFeatureGetUnlockCount(type), counts[type]) << type;

    const uint32_t types[][2] = {{2, 3}, {44, 3}, {3, 4}, {45, 4}, {4, 2}, {5, 0}, {36, 1}};
    for (const auto& pair : types)
        EXPECT_EQ(UiAccountFeatureGetUnlockType(pair[0]), pair[1]) << pair[0];
    PropContextSet(previous);
    PropContextDestroy(context);
}

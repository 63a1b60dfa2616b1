// The friend list against a loopback auth server through the real client API: an add
// request leaves as the add transaction and its completion comes back as the update event
// that puts the entry on the list; the own status is sent with the open connection, and the
// shut-down sends status 0.
#include "Kv/Friend/FriendApi.h"

#include "Engine/Frame/Frame.h"
#include "Kv/Net/Cli/Os/Win32/KcAuthPeerMsg.h"

#include <gtest/gtest.h>

#include <vector>

using kc_test::PeerMsg;

class FriendAuthTest : public kc_test::KcAuthPeerTest {};

TEST_F(FriendAuthTest, AnAddCompletesIntoAnEntryAndTheStatusIsSent) {
    std::vector<MsgPeerStep> script = Open(1);
    script.push_back(MsgPeerStep::Expect(OPEN_MESSAGES + 1)); // 26: the add
    script.push_back(PeerMsg(3).U32(101).U32(0));             // done
    script.push_back(MsgPeerStep::Expect(OPEN_MESSAGES + 3)); // 14: status 2, then 0
    script.push_back(MsgPeerStep::Silence(200));
    KcApiTestSetTransCounter(100);
    Start(script);
    ASSERT_TRUE(PumpEvents(NET_EVENT_AUTH_OPENED, 1));
    InTurn([] {
        FrameInitialize();
        FriendCliInitialize();
        EXPECT_EQ(FriendAdd(u"Me", u"Pal", 1), nullptr);
    });
    ASSERT_TRUE(PumpEvents(NET_EVENT_FRIEND_UPDATE, 1));
    InTurn([] {
        const FriendEntry* entry = FriendFindByFriendName(u"Pal");
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->category, FRIEND_CATEGORY_FRIEND);
        EXPECT_EQ(FriendFindByName(u"Me"), entry);
        EXPECT_EQ(FriendGetCategoryCount(FRIEND_CATEGORY_FRIEND), 1u);
        FriendSetMyStatus(2);
        FriendCliShutdown();
        EXPECT_EQ(FriendFindByFriendName(u"Pal"), nullptr);
        FrameShutdown();
    });
    ASSERT_TRUE(Pump([&] { return Sent().size() >= 3; }));
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();
    const std::vector<std::vector<uint8_t>> sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], PeerMsg(26).U32(101).U32(1).Text(u"Me", 20).Text(u"Pal", 20).Data());
    EXPECT_EQ(sent[1], PeerMsg(14).U32(2).Data());
    EXPECT_EQ(sent[2], PeerMsg(14).U32(0).Data());
}

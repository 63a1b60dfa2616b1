// The game channel as start-up assembles it from the game modules and the client
// API: exactly the servers' id spaces with their holes, the client's own message
// layouts, and a start-up that stops when two modules claim one id.
#include "Base/Os/OsSys.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentMsg.h"
#include "Kv/Comm/CommMsg.h"
#include "Kv/Lang/LangApi.h"
#include "Kv/Main/MainGameTables.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiGame.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgStubTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Both ends of a range are included. The last id must stay below 0xFFFFFFFF, or the loop's counter
// would wrap and never pass it.
std::set<uint32_t> KcGameTableIds(std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
    std::set<uint32_t> ids;
    for (auto [first, last] : ranges)
        for (uint32_t id = first; id <= last; ++id)
            ids.insert(id);
    return ids;
}

class KcGameTable : public ::testing::Test {
protected:
    // Builds the channel in two steps, first the game modules' rows and then the client API's own.
    // The two sets must not overlap, since a row that is already filled stops start-up.
    void SetUp() override {
        MainGameTablesRegister();
        KcGameCmdRegisterMessages();
    }
    // Takes the channel down again so that the next SetUp can claim the same ids without meeting
    // filled rows.
    void TearDown() override { KcGameCmdUnregister(); }
};

TEST_F(KcGameTable, ChannelZeroHoldsTheServersIdSpaces) {
    uint32_t maxRecv = 0;
    MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, nullptr, &maxRecv);
    ASSERT_TRUE(channel);
    std::set<uint32_t> sent, received;
    for (uint32_t id = 0; id < channel->m_sendMsgs.Count(); ++id) {
        // The table is indexed by message id, and a row with count 0 is a hole. A filled row must
        // carry its own index as its first word, otherwise a lookup by id would find another
        // message's layout.
        if (channel->m_sendMsgs[id].count) {
            EXPECT_EQ(channel->m_sendMsgs[id].cmds[0], id);
            sent.insert(id);
        }
    }
    for (uint32_t id = 0; id < channel->m_recvMsgs.Count(); ++id) {
        if (channel->m_recvMsgs[id].count) {
            EXPECT_EQ(channel->m_recvMsgs[id].cmds[0], id);
            received.insert(id);
        }
    }
    EXPECT_EQ(sent.size(), 190u);
    // The ranges hold 44, 72, 32 and 42 ids, 190 together. The holes between them are 0x2c, 0x75
    // and 0x96.
    EXPECT_EQ(sent, KcGameTableIds({{0x00, 0x2b}, {0x2d, 0x74}, {0x76, 0x95}, {0x97, 0xc0}}));
    EXPECT_EQ(received.size(), 481u);
    // The ranges hold 78, 5, 41, 202 and 155 ids, 481 together, with single holes at 0x4e, 0x54,
    // 0x7e and 0x149.
    EXPECT_EQ(
        received,
        KcGameTableIds(
            {{0x000, 0x04d}, {0x04f, 0x053}, {0x055, 0x07d}, {0x07f, 0x148}, {0x14a, 0x1e4}}));
    // The holes and the ids past the table are what the connection refuses.
    for (uint32_t id : {0x4eu, 0x54u, 0x7eu, 0x149u, 0x1e5u, 0x7fffu})
        EXPECT_FALSE(MsgChannelFindRecvMsg(channel, id)) << std::hex << id;
    // The largest received structure is the mission client's created character:
    // 4 + 16 + 2 * 20 + 4 + 4 + 1024 summary bytes.
    EXPECT_EQ(maxRecv, 1092u);
    // Word 0 of the chat line, the one module message whose fields are fixed here.
    EXPECT_EQ(MsgDefCalcBytes(channel->m_sendMsgs[0x63].cmds, channel->m_sendMsgs[0x63].count,
                              MSG_FIELD_MAX_BYTES_SMALL),
              284u);
    MsgChannelRelease(channel);
}

TEST_F(KcGameTable, TheClientsOwnMessagesHaveTheirLayouts) {
    const MsgSendDef* report = KcGameCmdTestGetReportDef();
    // The message is built as a structure, so the layout's size and the structure's must agree,
    // with no padding between fields. By the words checked in the next test that is 4 + 16 + 12 +
    // 12 + 28 + 2 * 64 + 2 * 20 = 240 bytes.
    EXPECT_EQ(MsgDefCalcBytes(report->cmds, report->count, MSG_FIELD_MAX_BYTES_SMALL),
              sizeof(KcGameReport));
    const MsgSendDef* send;
    const MsgRecvDef* recv;
    uint32_t sendCount, recvCount;
    KcGameCmdTestGetTables(&send, &sendCount, &recv, &recvCount);
    ASSERT_EQ(sendCount, 2u);
    // Sizes include the 4-byte id, so leave is the id alone and frame time is the id with one more
    // word.
    EXPECT_EQ(MsgDefCalcBytes(send[0].cmds, send[0].count, 512), 4u); // leave
    EXPECT_EQ(MsgDefCalcBytes(send[1].cmds, send[1].count, 512), 8u); // frame time
    ASSERT_EQ(recvCount, 5u);
    // Sizes in id order, from id 10 with 12 bytes to id 14 with 1036. The rows must stay in that
    // order for the index to match.
    const uint32_t sizes[] = {12, 8, 4, 8, 1036};
    for (uint32_t i = 0; i < recvCount; ++i) {
        EXPECT_EQ(recv[i].cmds[0], 10 + i);
        EXPECT_EQ(MsgDefCalcBytes(recv[i].cmds, recv[i].count, 4096), sizes[i]);
    }
}

// The agent layer's, the comm client's and the report's rows are theirs, once each.
TEST_F(KcGameTable, TheAgentCommAndReportRowsAreTheModulesOwn) {
    uint32_t maxRecv = 0;
    MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, nullptr, &maxRecv);
    ASSERT_TRUE(channel);
    uint32_t count;
    const MsgSendDef* agentSend = AgentMsgGetSendDefs(&count);
    // The pointers are compared, not the words, so a row with equal contents from another table
    // would fail. It also shows that the channel keeps the module's own array, which must
    // therefore live as long as the channel does.
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(channel->m_sendMsgs[0x0b + i].cmds, agentSend[i].cmds);
    const MsgRecvDef* agentRecv = AgentMsgGetRecvDefs(&count);
    // Eighteen rows from 0x1e reach 0x2f. The rows are expected without a gap, as the index is
    // simply added to the first id.
    ASSERT_EQ(count, 18u);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(channel->m_recvMsgs[0x1e + i].cmds, agentRecv[i].cmds);
        EXPECT_EQ(channel->m_recvMsgs[0x1e + i].dispatch, agentRecv[i].dispatch);
    }
    const MsgRecvDef* commRecv = CommMsgGetRecvDefs(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(channel->m_recvMsgs[0x105].cmds, commRecv[0].cmds);
    EXPECT_THAT(std::vector<uint32_t>(commRecv[0].cmds, commRecv[0].cmds + commRecv[0].count),
                ::testing::ElementsAre(0x105u, 0x404u));
    const MsgSendDef& chat = channel->m_sendMsgs[0x63];
    // These words account for the 284 bytes measured in the first test: 4 for the id, 4 for the
    // 32-bit value and 2 * 0x8a = 276 for the text.
    EXPECT_THAT(std::vector<uint32_t>(chat.cmds, chat.cmds + chat.count),
                ::testing::ElementsAre(0x63u, 0x10u, 0x8a17u));
    const MsgSendDef* report = KcGameCmdTestGetReportDef();
    EXPECT_EQ(channel->m_sendMsgs[0x0a].cmds, report->cmds);
    // Its words are 32-bit values (0x10): on the wire the same four bytes as 0x404.
    EXPECT_THAT(std::vector<uint32_t>(report->cmds, report->cmds + report->count),
                ::testing::ElementsAre(0x0au, 0x1005u, 0x10u, 0x10u, 0x10u, 0xc05u, 0x10u, 0x10u,
                                       0x10u, 0x10u, 0x10u, 0x10u, 0x10u, 0x4017u, 0x1417u));
    MsgChannelRelease(channel);
    // Until the comm client keeps it, the value is taken and the stream goes on.
    const uint32_t value[] = {0x105, 7};
    EXPECT_EQ(commRecv[0].dispatch(value, nullptr), 1u);
}

// Every context made after start-up has the modules' records, and gives them back.
TEST_F(KcGameTable, ContextsGetTheModulesSlots) {
    // The slots are filled while the context is created, so the modules have to be registered
    // first, which SetUp does.
    PropContext* context = PropContextCreate(0);
    for (unsigned slot : {PROP_SLOT_AGENT, PROP_SLOT_ACCOUNT_CLI, PROP_SLOT_CINEMATIC_CLI,
                          PROP_SLOT_GADGET_CLI, PROP_SLOT_GUILD_CLI, PROP_SLOT_ITEM_CLI,
                          PROP_SLOT_MISSION_CLI, PROP_SLOT_PARTY_CLI, PROP_SLOT_TRADE_CLI})
        EXPECT_TRUE(context->slots[slot]) << slot;
    PropContextDestroy(context);
}

// Start-up puts the user's language first; one outside the list leaves language 0 first.
TEST(KcGameStartupLanguages, TheUsersLanguageLeadsTheList) {
    struct Case {
        uint32_t user;
        std::vector<uint32_t> ids;
        uint32_t name;
    };
    // The list is 0 to 10 and then 17. User language 11 is not in it, so the order stays as it is.
    // For 17 or 4 that entry moves to the front and the others keep their order.
    const Case cases[] = {
        {11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}, 0xa03},
        {17, {17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0xa0c},
        {4, {4, 0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 17}, 0xa07},
        {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}, 0xa03},
    };
    for (const Case& c : cases) {
        // Each call must build the list anew and not reorder the previous one: after the row for
        // 17, the row for 4 expects 17 back at the end.
        LangStartupFor(c.user);
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < LANG_ENUM_COUNT; ++i)
            ids.push_back(LangGetEnum(i));
        EXPECT_EQ(ids, c.ids) << c.user;
        EXPECT_EQ(LangGetCurrent(), c.ids[0]);
        EXPECT_EQ(LangGetCurrentName(), c.name) << c.user;
    }
    // The last row was for language 0, so 17 is at the end again, with the name it had as the
    // leading language.
    EXPECT_EQ(LangGetEnumName(LANG_ENUM_COUNT - 1), 0xa0cu);
    LangStartup();
    uint32_t user = OsGetUserLanguage();
    // The real start-up depends on the machine's language, so the expected value is worked out by
    // the same rule: a listed language leads, any other gives 0.
    EXPECT_EQ(LangGetCurrent(), user <= 10 || user == 17 ? user : 0u);
}

TEST(KcGameReportFill, CarriesTheSystemDescriptionWithTextsWidenedAndCut) {
    OsSystemDescription desc = {};
    desc.osMajor = 10;
    desc.osMinor = 1;
    desc.osBuild = 19045;
    // Exactly 12 characters with no terminator. The vendor is a fixed block of bytes, so it is
    // compared with memcmp and must not be read as a string.
    std::memcpy(desc.vendor, "GenuineIntel", 12);
    desc.signature = 0x906;
    desc.processors = 8;
    desc.memoryMb = 16384;
    desc.directXLevel = OS_DIRECTX_9;
    desc.adapterVendorId = 0x10de;
    desc.adapterDeviceId = 0x1c82;
    desc.videoMemoryMb = 4096;
    std::memset(desc.adapterDescription, 'A', sizeof(desc.adapterDescription)); // unterminated
    // As a signed char this is negative. Widened directly it would become 0xFFE9, so the fill has
    // to go through an unsigned byte to arrive at 0x00E9.
    desc.adapterDescription[0] = char(0xe9);                                    // 8-bit text
    std::memcpy(desc.driverVersion, "31.0.15.3623", 13);
    KcGameReport report;
    // Filled with a pattern so that a field the fill leaves alone shows up. The zero checks at the
    // end depend on this.
    std::memset(&report, 0xcc, sizeof(report));
    KcGameCmdFillReport(&report, &desc);
    EXPECT_EQ(report.id, 10u);
    EXPECT_EQ(report.osMajor, 10u);
    EXPECT_EQ(report.osMinor, 1u);
    EXPECT_EQ(report.osBuild, 19045u);
    EXPECT_EQ(std::memcmp(report.vendor, "GenuineIntel", 12), 0);
    EXPECT_EQ(report.signature, 0x906u);
    EXPECT_EQ(report.processors, 8u);
    EXPECT_EQ(report.memoryMb, 16384u);
    EXPECT_EQ(report.directXLevel, uint32_t(OS_DIRECTX_9));
    EXPECT_EQ(report.adapterVendorId, 0x10deu);
    EXPECT_EQ(report.adapterDeviceId, 0x1c82u);
    EXPECT_EQ(report.videoMemoryMb, 4096u);
    EXPECT_EQ(report.adapterDescription[0], u'\u00e9');
    // The source has no terminator, so the text is cut to 63 characters, the first one and 62
    // times 'A', and the 64th place holds the terminator.
    EXPECT_EQ(std::u16string(report.adapterDescription), u"\u00e9" + std::u16string(62, u'A'));
    EXPECT_EQ(std::u16string(report.driverVersion), u"31.0.15.3623");
    // The version text is 12 characters long, so the last of the 20 places is zero only if the
    // rest of the field was cleared.
    EXPECT_EQ(report.driverVersion[19], 0);
    uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(report.runId, zero, 16), 0); // the run id is the sender's
}

TEST(KcGameConnectRecord, HoldsTheWordsIdsAndBuild) {
    const uint8_t character[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    KcApiAccountSetCurrent(u"Rook", character);
    KcGameConnectRecord record;
    KcApiGameBuildConnectRecord(&record, 1, 2, 3, 4, 5);
    // Cleared so that later tests find no current character. The checks come afterwards, so the
    // record must hold the character id itself.
    KcApiAccountSetCurrent(nullptr, nullptr);
    EXPECT_EQ(std::memcmp(record.characterId, character, 16), 0);
    uint8_t account[16];
    // Read after the current character was cleared, so the account id must not change with it.
    KcApiGetAccountId(account);
    EXPECT_EQ(std::memcmp(record.accountId, account, 16), 0);
    EXPECT_EQ(record.word, 0x000C0500u);
    EXPECT_EQ(record.build, 37628u);
    EXPECT_EQ(record.productId, 1u);
    // The five arguments must land in their fields in the order given. Distinct values make a
    // swapped pair visible.
    const uint32_t words[] = {record.a, record.b, record.c, record.d, record.e};
    EXPECT_THAT(words, ::testing::ElementsAre(1u, 2u, 3u, 4u, 5u));
}

TEST(KcGameTableDeathTest, AModuleClaimingATakenIdStopsStartUp) {
    // A module of its own that wrongly claims the comm client's received id.
    static const uint32_t s_kcGameTableClash[] = {0x105};
    // This row is registered first, so the clash is found when the comm client's row for 0x105
    // arrives and meets a filled one. The process must end with exit code 1, not by a signal.
    static const MsgRecvDef clash[] = {{s_kcGameTableClash, 1, MsgStubDispatch}};
    EXPECT_EXIT(
        {
            MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, nullptr, 0, clash, 1);
            MainGameTablesRegister();
        },
        ::testing::ExitedWithCode(1), ::testing::HasSubstr("Assertion: !dst->count"));
}

} // namespace

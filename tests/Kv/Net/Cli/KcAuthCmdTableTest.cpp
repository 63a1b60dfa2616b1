// The auth channel's tables: exactly the ids the servers use in each direction, and
// definitions the message layer accepts (registration checks every field).
#include "Kv/Net/Cli/KcAuthCmd.h"
#include "Net/Msg/MsgChannel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint32_t> KcAuthTableIds(std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
    std::vector<uint32_t> ids;
    for (auto [first, last] : ranges)
        for (uint32_t id = first; id <= last; ++id)
            ids.push_back(id);
    return ids;
}

TEST(KcAuthCmdTable, TheChannelHoldsTheServersIdsAndRegisters) {
    const MsgSendDef* send;
    const MsgRecvDef* recv;
    uint32_t sendCount, recvCount;
    KcAuthCmdTestGetTables(&send, &sendCount, &recv, &recvCount);
    std::vector<uint32_t> sent, received;
    for (uint32_t i = 0; i < sendCount; ++i)
        sent.push_back(send[i].cmds[0]);
    for (uint32_t i = 0; i < recvCount; ++i)
        received.push_back(recv[i].cmds[0]);
    EXPECT_EQ(sent, KcAuthTableIds({{0x00, 0x02},
                                    {0x05, 0x0e},
                                    {0x10, 0x11},
                                    {0x14, 0x1b},
                                    {0x1d, 0x1d},
                                    {0x1f, 0x2e},
                                    {0x30, 0x38}}));
    EXPECT_EQ(
        received,
        KcAuthTableIds(
            {{0x00, 0x04}, {0x07, 0x0e}, {0x10, 0x14}, {0x16, 0x18}, {0x1a, 0x24}, {0x26, 0x26}}));
    // The channel alone: the module's registration also opens the archive's files.
    MsgChannelRegister(MSG_CHANNEL_AUTH, nullptr, send, sendCount, recv, recvCount);
    uint32_t maxRecv = 0;
    MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_AUTH, nullptr, &maxRecv);
    ASSERT_TRUE(channel);
    EXPECT_GE(maxRecv, 4u + 4u + 4096u); // the configuration piece
    MsgChannelRelease(channel);
    MsgChannelUnregister(MSG_CHANNEL_AUTH, nullptr);
    EXPECT_FALSE(MsgChannelAcquire(MSG_CHANNEL_AUTH, nullptr, &maxRecv));
}

} // namespace

/*
 * Checks how message definitions are measured and how channels keep them. A definition is an array
 * of words, the message id first and then one command per field; the size tests turn such arrays
 * into structure bytes or into the exact assertion that refuses them. The channel tests register
 * definitions under a number and an owner key, acquire the channel as a connection would, look ids
 * up and follow the reference count. Broken definitions end the process, so they run as death
 * tests.
 */
#include "Net/Msg/MsgChannel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace {

// The tests here only register this address and compare it.
uint32_t ChannelTestDispatch(const void*, void*) {
    return 1;
}

struct CalcCase {
    std::vector<uint32_t> cmds;
    // Caps a single field and not the sum: several rows exceed it in total.
    uint32_t maxFieldBytes;
    uint32_t bytes;
};

} // namespace

TEST(MsgDefCalcBytes, SizesOfEveryKind) {
    // A command holds its kind in the low four bits and a count from bit 8 up; for kinds 7 and 11
    // the bits between give the element size as a power of two. The chat text 0x8a17 has 0x8a =
    // 138 characters of 2 bytes, 276, and with the id and an integer 284. Kind 11 is a 4-byte
    // count that sizes the data command after it: 0x41b reserves 4 elements of 2 bytes. Kind 12
    // opens a group that runs to the end of the definition.
    const CalcCase cases[] = {
        {{0x63}, 512, 4},
        {{0x63, 0x10, 0x8a17}, 512, 284}, // the chat message
        {{1, 0x10, 0x1, 0x21, 0x50}, 512, 20},
        {{1, 0x2, 0x12, 0x3}, 512, 32},
        {{1, 0x104, 0x204, 0x404, 0x308}, 512, 20}, // integers take 4-byte slots
        {{1, 0x805, 0x10005, 0x1409, 0x109}, 512, 4 + 8 + 256 + 20 + 1},
        {{1, 0x100b, 0x6}, 512, 4 + 4 + 16},
        {{1, 0x41b, 0xa}, 512, 4 + 4 + 8},
        {{1, 0x802b, 0x6}, 512, 4 + 4 + 512},
        {{1, 0x10000b, 0x6}, 4096, 4 + 4 + 4096},
        {{1, 0x417}, 512, 4 + 8},
        {{1, 0x10017}, 512, 4 + 512},
        {{1, 0x80017}, 4096, 4 + 4096},
        // A group of at most 2 items of 8 bytes: the bound holds one item more.
        {{1, 0x20c, 0x2}, 512, 4 + 4 + 3 * 8},
        {{1, 0x10, 0x80c, 0x10, 0x417, 0x41b, 0x6}, 512, 4 + 4 + 4 + 9 * (4 + 8 + 4 + 8)},
        {{1, 0x800c, 0x104}, 512, 4 + 4 + 129 * 4},
    };
    for (const CalcCase& c : cases) {
        EXPECT_EQ(MsgDefCalcBytes(c.cmds.data(), uint32_t(c.cmds.size()), c.maxFieldBytes), c.bytes)
            << "definition of " << c.cmds.size() << " words, command 1: " << std::hex
            << (c.cmds.size() > 1 ? c.cmds[1] : 0);
    }
}

TEST(MsgDefCalcBytes, LimitsByDirection) {
    // Channels of this program: sent fields 512 bytes at most, received 4,096.
    EXPECT_EQ(MsgDefMaxFieldBytes(true, 0, nullptr), 512u);
    EXPECT_EQ(MsgDefMaxFieldBytes(true, 3, nullptr), 512u);
    EXPECT_EQ(MsgDefMaxFieldBytes(false, 0, nullptr), 4096u);
    EXPECT_EQ(MsgDefMaxFieldBytes(true, 0x80, nullptr), 4096u);
    // Only the address matters: a non-null owner swaps the two limits. Channel 0x80 gets 4,096 in
    // both calls where the limit would otherwise be 512.
    static int s_owner;
    EXPECT_EQ(MsgDefMaxFieldBytes(true, 0, &s_owner), 4096u);
    EXPECT_EQ(MsgDefMaxFieldBytes(false, 0, &s_owner), 512u);
    EXPECT_EQ(MsgDefMaxFieldBytes(false, 0x80, &s_owner), 4096u);
    // At the limit and one past it.
    const uint32_t block512[] = {1, 0x20005};
    // 0x20005 is a block of 0x200 = 512 bytes; the text below reaches the same size with 256
    // characters of 2 bytes.
    EXPECT_EQ(MsgDefCalcBytes(block512, 2, 512), 4u + 512);
    const uint32_t text256[] = {1, 0x10017};
    EXPECT_EQ(MsgDefCalcBytes(text256, 2, 512), 4u + 512);
}

struct FatalCase {
    std::vector<uint32_t> cmds;
    uint32_t maxFieldBytes;
    const char* text;
};

TEST(MsgDefCalcBytesDeathTest, EveryAssertion) {
    // Several rows sit just past a bound: 0x1012b is 257 elements of 4 bytes, 0x10217 is 258
    // characters where 256 fit, and 0x810c is a group of 129 where 128 pass. 0x317 fails for its
    // odd 3 characters, as a text must fill whole 4-byte words. A count of kind 11 has to be
    // followed at once by its data, and a second group may not open after the first.
    const FatalCase cases[] = {
        {{}, 512, "Assertion: count"},
        {{1, 0x004}, 512, "Assertion: cmdBytes && (cmdBytes <= maxFieldBytes)"},
        {{1, 0x504}, 512, "Assertion: cmdBytes <= sizeof(dword)"},
        {{1, 0x20105}, 512, "Assertion: cmdBytes && (cmdBytes <= maxFieldBytes)"}, // 513 bytes
        {{1, 0x009}, 512, "Assertion: cmdBytes && (cmdBytes <= maxFieldBytes)"},
        {{1, 0x100b, 0x100b, 0x6}, 512, "Assertion: !lastFieldMaxVarBytes"},
        {{1, 0x00b, 0x6},
         512,
         "Assertion: currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)"},
        {{1, 0x1012b, 0x6},
         512,
         "Assertion: currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)"},
        {{1, 0x6},
         512,
         "Assertion: lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes)"},
        {{1, 0x100b, 0x10}, 512, "Assertion: !lastFieldMaxVarBytes"},
        {{1, 0x100b}, 512, "Assertion: !lastFieldMaxVarBytes"},
        {{1, 0x017}, 512, "Assertion: strChars && (strChars <= maxFieldBytes / sizeof(wchar))"},
        {{1, 0x10217}, 512, "Assertion: strChars && (strChars <= maxFieldBytes / sizeof(wchar))"},
        {{1, 0x317}, 512, "Assertion: ! (strChars & (sizeof(dword) / sizeof(wchar) - 1))"},
        {{1, 0x407}, 512, "Assertion: 1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)"},
        {{1, 0x20c, 0x10, 0x20c, 0x10}, 512, "Assertion: !structCmdStartBytes"},
        {{1, 0x00c, 0x10},
         512,
         "Assertion: structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT)"},
        {{1, 0x810c, 0x10},
         512,
         "Assertion: structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT)"},
        {{1, 0x20c}, 512, "Assertion: structItemBytes"},
        {{1, 0xd}, 512, "Assertion: No valid case for switch variable 'cmds[i]'"},
        {{1, 0xf}, 512, "Assertion: No valid case for switch variable 'cmds[i]'"},
    };
    for (const FatalCase& c : cases) {
        // The empty row passes a null pointer with count 0 and has to fail on the count, so that
        // check comes before the one on the pointer, tried below with count 1.
        EXPECT_EXIT(MsgDefCalcBytes(c.cmds.empty() ? nullptr : c.cmds.data(),
                                    uint32_t(c.cmds.size()), c.maxFieldBytes),
                    ::testing::ExitedWithCode(1), HasSubstr(c.text))
            << c.text;
    }
    EXPECT_EXIT(MsgDefCalcBytes(nullptr, 1, 512), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: cmds"));
}

// Channel numbers of these tests are their own, so each test starts from no channel.
TEST(MsgChannel, RegistrationLookupAndReferences) {
    constexpr uint32_t channelNum = 0x41;
    // Static, because the channel keeps pointers to these arrays, as the cmds comparisons below
    // show.
    static const uint32_t s_send5[] = {5, 0x10};
    static const uint32_t s_send2[] = {2};
    static const uint32_t s_recv7[] = {7, 0x10, 0x8017};
    static const uint32_t s_recv3[] = {3, 0x805};
    const MsgSendDef sendA[] = {{s_send5, 2}};
    const MsgSendDef sendB[] = {{s_send2, 1}};
    const MsgRecvDef recvA[] = {{s_recv3, 2, ChannelTestDispatch}};
    const MsgRecvDef recvB[] = {{s_recv7, 3, ChannelTestDispatch}};
    // Two registrations interleave their ids on one channel.
    MsgChannelRegister(channelNum, nullptr, sendA, 1, recvA, 1);
    // Brings a lower send id, 2 after 5, and a higher receive id, 7 after 3, so the channel must
    // both fill a gap and take an id past those it has.
    MsgChannelRegister(channelNum, nullptr, sendB, 1, recvB, 1);

    uint32_t maxRecv = 99;
    MsgChannel* channel = MsgChannelAcquire(channelNum, nullptr, &maxRecv);
    ASSERT_TRUE(channel);
    // The largest received message is id 7: the id, one integer and 0x80 = 128 characters of 2
    // bytes. Id 3 takes just 12.
    EXPECT_EQ(maxRecv, 4u + 4 + 256);
    // One reference for the registration and one for this acquire.
    EXPECT_EQ(channel->GetRefCount(), 2u);
    EXPECT_EQ(MsgChannelGetSendMsg(channel, 5)->cmds, s_send5);
    EXPECT_EQ(MsgChannelGetSendMsg(channel, 2)->count, 1u);
    EXPECT_EQ(MsgChannelFindRecvMsg(channel, 7)->cmds, s_recv7);
    EXPECT_EQ(MsgChannelFindRecvMsg(channel, 3)->dispatch, &ChannelTestDispatch);
    // Gaps and ids past the table are undefined.
    EXPECT_EQ(MsgChannelFindRecvMsg(channel, 4), nullptr);
    EXPECT_EQ(MsgChannelFindRecvMsg(channel, 0), nullptr);
    EXPECT_EQ(MsgChannelFindRecvMsg(channel, 8), nullptr);
    EXPECT_EQ(MsgChannelFindRecvMsg(channel, 0xffff), nullptr);

    // Unregistered while a connection holds it: the channel lives on for it.
    MsgChannelUnregister(channelNum, nullptr);
    uint32_t none = 99;
    // The number can no longer be found, although the channel itself still exists; the size is set
    // to 0 along with the null result.
    EXPECT_EQ(MsgChannelAcquire(channelNum, nullptr, &none), nullptr);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(channel->GetRefCount(), 1u);
    EXPECT_EQ(MsgChannelFindRecvMsg(channel, 7)->cmds, s_recv7);
    // Gives up the last reference, so channel must not be used from here on.
    MsgChannelRelease(channel);
    // Another owner key is another channel.
    static int s_owner;
    MsgChannelRegister(channelNum, &s_owner, sendA, 1, nullptr, 0);
    EXPECT_EQ(MsgChannelAcquire(channelNum, nullptr, &none), nullptr);
    MsgChannel* owned = MsgChannelAcquire(channelNum, &s_owner, &none);
    ASSERT_TRUE(owned);
    // Only a send definition was registered, so there is no received size.
    EXPECT_EQ(none, 0u);
    MsgChannelRelease(owned);
    MsgChannelUnregister(channelNum, &s_owner);
}

// The same block passes as a received field, where the limit is 4,096 bytes, and fails as a sent
// one, where it is 512.
TEST(MsgChannel, FieldLimitsByDirection) {
    constexpr uint32_t channelNum = 0x42;
    static const uint32_t s_big[] = {1, 0x20105}; // a 513-byte block
    const MsgRecvDef recv[] = {{s_big, 2, ChannelTestDispatch}};
    MsgChannelRegister(channelNum, nullptr, nullptr, 0, recv, 1);
    uint32_t maxRecv = 0;
    MsgChannel* channel = MsgChannelAcquire(channelNum, nullptr, &maxRecv);
    ASSERT_TRUE(channel);
    EXPECT_EQ(maxRecv, 4u + 513);
    MsgChannelRelease(channel);
    MsgChannelUnregister(channelNum, nullptr);
    const MsgSendDef send[] = {{s_big, 2}};
    EXPECT_EXIT(MsgChannelRegister(channelNum, nullptr, send, 1, nullptr, 0),
                ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: cmdBytes && (cmdBytes <= maxFieldBytes)"));
}

// Each death statement runs in a child process, so what it registers does not reach the parent,
// and all of them can start from channel 0x43 with nothing registered.
TEST(MsgChannelDeathTest, RegistrationRules) {
    constexpr uint32_t channelNum = 0x43;
    static const uint32_t s_one[] = {1, 0x10};
    // Each field is within the limit of 4,096, so it is the sum that fails: 4 for the id, 4 for
    // the count and 129 * 256 = 33,024.
    static const uint32_t s_huge[] = {2, 0x800c, 0x10005}; // 129 items of 256 bytes
    const MsgSendDef send[] = {{s_one, 2}};
    const MsgSendDef twice[] = {{s_one, 2}, {s_one, 2}};
    const MsgSendDef empty[] = {{s_one, 0}};
    const MsgRecvDef noDispatch[] = {{s_one, 2, nullptr}};
    const MsgRecvDef recv[] = {{s_one, 2, ChannelTestDispatch}};
    const MsgRecvDef recvHuge[] = {{s_huge, 3, ChannelTestDispatch}};
    EXPECT_EXIT(MsgChannelRegister(channelNum, nullptr, twice, 2, nullptr, 0),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: !dst->count"));
    // The first call defines id 1 for both sending and receiving without a clash, as the
    // directions have separate tables; repeating the receive definition in a later call fails.
    EXPECT_EXIT(
        {
            MsgChannelRegister(channelNum, nullptr, send, 1, recv, 1);
            MsgChannelRegister(channelNum, nullptr, nullptr, 0, recv, 1);
        },
        ::testing::ExitedWithCode(1), HasSubstr("Assertion: !dst->count"));
    // A count of 0 marks an id as undefined, so a definition of no words cannot be taken in.
    EXPECT_EXIT(MsgChannelRegister(channelNum, nullptr, empty, 1, nullptr, 0),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: msgs[i].count"));
    EXPECT_EXIT(MsgChannelRegister(channelNum, nullptr, nullptr, 0, noDispatch, 1),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: src->dispatch"));
    EXPECT_EXIT(MsgChannelRegister(channelNum, nullptr, nullptr, 0, recvHuge, 1),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: bytes <= MSG_MAX_BUFFER_SIZE"));
    // Registering once a connection holds the channel.
    EXPECT_EXIT(
        {
            MsgChannelRegister(channelNum, nullptr, send, 1, nullptr, 0);
            uint32_t maxRecv;
            MsgChannelAcquire(channelNum, nullptr, &maxRecv);
            MsgChannelRegister(channelNum, nullptr, nullptr, 0, recv, 1);
        },
        ::testing::ExitedWithCode(1), HasSubstr("Assertion: channel->GetRefCount() == 1"));
    // Sending an undefined id.
    EXPECT_EXIT(
        {
            MsgChannelRegister(channelNum, nullptr, send, 1, nullptr, 0);
            uint32_t maxRecv;
            MsgChannel* channel = MsgChannelAcquire(channelNum, nullptr, &maxRecv);
            MsgChannelGetSendMsg(channel, 0);
        },
        ::testing::ExitedWithCode(1), HasSubstr("Assertion: sendMsg->count"));
    // Id 2 lies past a table that ends at 1, while 0 above is a gap inside it, hence the two
    // assertions. An unknown received id gives null instead.
    EXPECT_EXIT(
        {
            MsgChannelRegister(channelNum, nullptr, send, 1, nullptr, 0);
            uint32_t maxRecv;
            MsgChannel* channel = MsgChannelAcquire(channelNum, nullptr, &maxRecv);
            MsgChannelGetSendMsg(channel, 2);
        },
        ::testing::ExitedWithCode(1),
        HasSubstr("Assertion: messageId < channel->m_sendMsgs.Count()"));
}

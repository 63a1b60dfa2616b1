/*
 * Keeps the process-wide list of message channels, found by number and owner key, and checks each
 * definition as it is registered. Registration makes the channel, grows its tables so that a
 * message id is a direct index, and records the largest receive structure. A connection then
 * acquires a counted reference and looks up rows without the lock, which works because a channel
 * held by a connection takes no more rows. The list owns one reference itself, so unregistering
 * hides a channel from later searches while its holders keep it alive.
 */
#include "Net/Msg/MsgChannel.h"

#include "Base/Os/CritSect.h"
#include "Base/Rtl/Err.h"

namespace {

// The channel list and its lock. The lock outlives every static destructor; the
// list is made on the first registration.
struct MsgChannelTable {
    TList<MsgChannel>* list = nullptr;
    ~MsgChannelTable();
};

// The reference is made on the first call, so registrations that run during static initialisation
// find a lock whatever the order of the modules.
CCritSect& IMsgChannelLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}

MsgChannelTable s_msgChannelTable;

void IMsgChannelDestroy(MsgChannel* channel) {
    channel->m_link.Unlink();
    delete channel;
}

// The caller holds the list lock, so no search can hand out the channel between the count reaching
// zero and the delete. fetch_sub returns the count before the subtraction, hence the test for 1.
void IMsgChannelDropRef(MsgChannel* channel) {
    uint32_t prevCount = channel->m_refs.fetch_sub(1);
    ASSERT(prevCount);
    if (prevCount == 1)
        IMsgChannelDestroy(channel);
}

// Gives back the list's own reference to each channel. A channel that a connection still holds
// outlives the list, and its later release needs just the lock and the channel.
MsgChannelTable::~MsgChannelTable() {
    CCritSectLock lock(IMsgChannelLock());
    if (!list)
        return;
    while (MsgChannel* channel = list->Head()) {
        list->Unlink(channel);
        IMsgChannelDropRef(channel);
    }
    delete list;
    list = nullptr;
}

// The caller holds the lock. The result carries no reference of its own, so it must be used, or
// counted, before the lock is let go.
MsgChannel* IMsgChannelFind(uint32_t channelNum, const void* ownerKey) {
    if (!s_msgChannelTable.list)
        return nullptr;
    for (MsgChannel* channel = s_msgChannelTable.list->Head(); channel;
         channel = s_msgChannelTable.list->Next(channel)) {
        if (channel->m_channelNum == channelNum && channel->m_ownerKey == ownerKey)
            return channel;
    }
    return nullptr;
}

// Grows the array so that every row's id has a row; new rows are undefined.
template <class Def, class Row>
void IMsgChannelGrow(TArray<Row>* rows, const Def* msgs, uint32_t count) {
    // The table must reach the highest id, not the number of rows: ids 2 and 7 need 8 rows, of
    // which six stay undefined.
    uint32_t needed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_MSG(msgs[i].count, "msgs[i].count");
        ASSERT_MSG(msgs[i].cmds, "msgs[i].cmds");
        uint32_t id = msgs[i].cmds[0];
        // Ids index the table directly: an id past 16 bits could never travel.
        ASSERT_MSG(id <= 0xffff, "msgs[i].cmds[0] <= 0xffff");
        if (id + 1 > needed)
            needed = id + 1;
    }
    uint32_t old = rows->Count();
    if (needed > old) {
        rows->SetCount(needed);
        // A count of 0 is the mark of an undefined row; the duplicate test in registration and
        // both lookups rely on it.
        MemZero(rows->Ptr() + old, size_t(needed - old) * sizeof(Row));
    }
}

} // namespace

MsgChannel::MsgChannel(uint32_t channelNum, const void* ownerKey)
    : m_channelNum(channelNum), m_ownerKey(ownerKey) {}

// Bit 7 of the channel number grants the large limit both ways. Otherwise the owner key decides:
// channel 3 without an owner may send fields of 512 bytes and receive 4096, and with an owner the
// two limits change places.
uint32_t MsgDefMaxFieldBytes(bool sent, uint32_t channelNum, const void* ownerKey) {
    bool large = (channelNum & 0x80) != 0;
    if (sent)
        return ownerKey || large ? MSG_FIELD_MAX_BYTES_LARGE : MSG_FIELD_MAX_BYTES_SMALL;
    return !ownerKey || large ? MSG_FIELD_MAX_BYTES_LARGE : MSG_FIELD_MAX_BYTES_SMALL;
}

void MsgChannelRegister(uint32_t channelNum, const void* ownerKey, const MsgSendDef* sendMsgs,
                        uint32_t sendCount, const MsgRecvDef* recvMsgs, uint32_t recvCount) {
    CCritSectLock lock(IMsgChannelLock());
    MsgChannel* channel = IMsgChannelFind(channelNum, ownerKey);
    if (!channel) {
        if (!s_msgChannelTable.list)
            s_msgChannelTable.list =
                new TList<MsgChannel>(LinkOffset<MsgChannel>(&MsgChannel::m_link));
        channel = new MsgChannel(channelNum, ownerKey);
        s_msgChannelTable.list->LinkTail(channel);
    }
    // A connection sizes its receive structure when it opens: no rows may come later.
    ASSERT_MSG(channel->GetRefCount() == 1, "channel->GetRefCount() == 1");

    if (sendCount) {
        ASSERT_MSG(sendMsgs, "msgs");
        uint32_t maxFieldBytes = MsgDefMaxFieldBytes(true, channelNum, ownerKey);
        // Growing comes first because it also checks that each row has commands, and the loop
        // below reads cmds[0] as an index.
        IMsgChannelGrow(&channel->m_sendMsgs, sendMsgs, sendCount);
        for (uint32_t i = 0; i < sendCount; ++i) {
            MsgSendDef* dst = &channel->m_sendMsgs[sendMsgs[i].cmds[0]];
            ASSERT_MSG(!dst->count, "!dst->count");
            *dst = sendMsgs[i];
            // The size is not kept for sent messages; the call is made for its checks, so that the
            // send functions can walk the commands without repeating them.
            uint32_t bytes = MsgDefCalcBytes(dst->cmds, dst->count, maxFieldBytes);
            ASSERT_MSG(bytes <= MSG_MAX_BUFFER_SIZE, "bytes <= MSG_MAX_BUFFER_SIZE");
        }
    }
    if (recvCount) {
        ASSERT_MSG(recvMsgs, "msgs");
        uint32_t maxFieldBytes = MsgDefMaxFieldBytes(false, channelNum, ownerKey);
        IMsgChannelGrow(&channel->m_recvMsgs, recvMsgs, recvCount);
        for (uint32_t i = 0; i < recvCount; ++i) {
            const MsgRecvDef* src = &recvMsgs[i];
            // The parser calls the procedure without testing it for null.
            ASSERT_MSG(src->dispatch, "src->dispatch");
            MsgRecvDef* dst = &channel->m_recvMsgs[src->cmds[0]];
            ASSERT_MSG(!dst->count, "!dst->count");
            *dst = *src;
            uint32_t bytes = MsgDefCalcBytes(dst->cmds, dst->count, maxFieldBytes);
            ASSERT_MSG(bytes <= MSG_MAX_BUFFER_SIZE, "bytes <= MSG_MAX_BUFFER_SIZE");
            // One buffer per connection serves all received messages, so the largest counts: sizes
            // of 40, 300 and 120 bytes give 300.
            if (bytes > channel->m_maxRecvBytes)
                channel->m_maxRecvBytes = bytes;
        }
    }
}

void MsgChannelUnregister(uint32_t channelNum, const void* ownerKey) {
    CCritSectLock lock(IMsgChannelLock());
    MsgChannel* channel = IMsgChannelFind(channelNum, ownerKey);
    if (!channel)
        return;
    // Once off the list the channel cannot be acquired again, and registering the same number and
    // key makes a fresh one.
    s_msgChannelTable.list->Unlink(channel);
    IMsgChannelDropRef(channel);
}

MsgChannel* MsgChannelAcquire(uint32_t channelNum, const void* ownerKey, uint32_t* maxRecvBytes) {
    ASSERT(maxRecvBytes);
    CCritSectLock lock(IMsgChannelLock());
    MsgChannel* channel = IMsgChannelFind(channelNum, ownerKey);
    if (!channel) {
        *maxRecvBytes = 0;
        return nullptr;
    }
    *maxRecvBytes = channel->m_maxRecvBytes;
    // Counted under the same lock as the search; otherwise an unregister in between could free the
    // channel.
    channel->m_refs.fetch_add(1);
    return channel;
}

void MsgChannelRelease(MsgChannel* channel) {
    ASSERT(channel);
    CCritSectLock lock(IMsgChannelLock());
    IMsgChannelDropRef(channel);
}

// The id comes from the program's own code, so a bad one is a programming error. The range test
// catches ids past the table, the count test gaps inside it.
const MsgSendDef* MsgChannelGetSendMsg(const MsgChannel* channel, uint32_t messageId) {
    ASSERT_MSG(messageId < channel->m_sendMsgs.Count(), "messageId < channel->m_sendMsgs.Count()");
    const MsgSendDef* sendMsg = &channel->m_sendMsgs[messageId];
    ASSERT(sendMsg->count);
    return sendMsg;
}

// The id comes from the wire, so an unknown one is an ordinary result that the parser reports.
const MsgRecvDef* MsgChannelFindRecvMsg(const MsgChannel* channel, uint32_t messageId) {
    if (messageId >= channel->m_recvMsgs.Count())
        return nullptr;
    const MsgRecvDef* recvMsg = &channel->m_recvMsgs.Ptr()[messageId];
    return recvMsg->count ? recvMsg : nullptr;
}

// Adds up slot sizes after 4 bytes for the id. A dword and a text of 20 characters give 4 + 4 + 40
// = 48.
uint32_t MsgDefCalcBytes(const uint32_t* cmds, uint32_t count, uint32_t maxFieldBytes) {
    ASSERT(count);
    ASSERT(cmds);
    uint64_t bytes = sizeof(uint32_t);
    uint64_t structCmdStartBytes = 0; // where the group's items start; 0: no group
    uint32_t structMaxCount = 0;
    uint32_t lastFieldMaxVarBytes = 0;
    for (uint32_t i = 1; i < count; ++i) {
        uint32_t cmd = cmds[i];
        uint32_t kind = MSG_FIELD_KIND_GET(cmd);
        uint32_t currFieldMaxVarBytes = 0;
        switch (kind) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_DWORD1:
            bytes += 4;
            break;
        case MSG_FIELD_DWORD2:
            bytes += 8;
            break;
        case MSG_FIELD_DWORD3:
            bytes += 12;
            break;
        case MSG_FIELD_INT:
        case MSG_FIELD_INT2: {
            uint32_t cmdBytes = MSG_FIELD_COUNT_GET(cmd);
            ASSERT(cmdBytes && (cmdBytes <= maxFieldBytes));
            ASSERT_MSG(cmdBytes <= sizeof(uint32_t), "cmdBytes <= sizeof(dword)");
            bytes += 4;
            break;
        }
        case MSG_FIELD_BLOCK:
        case MSG_FIELD_BLOCK2: {
            uint32_t cmdBytes = MSG_FIELD_COUNT_GET(cmd);
            ASSERT(cmdBytes && (cmdBytes <= maxFieldBytes));
            bytes += cmdBytes;
            break;
        }
        case MSG_FIELD_VAR_COUNT:
            ASSERT(!lastFieldMaxVarBytes);
            {
                // In 64 bits: a count shifted by a large index must not wrap to a small size.
                uint64_t maxVarBytes = uint64_t(MSG_FIELD_COUNT_GET(cmd))
                                       << MSG_FIELD_INDEX_GET(cmd);
                currFieldMaxVarBytes =
                    maxVarBytes > UINT32_MAX ? UINT32_MAX : uint32_t(maxVarBytes);
            }
            // Zero is refused too, because a zero in lastFieldMaxVarBytes means that no count is
            // waiting for its block.
            ASSERT(currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes));
            bytes += 4;
            break;
        case MSG_FIELD_VAR_BLOCK:
        case MSG_FIELD_VAR_BLOCK2:
            ASSERT(lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes));
            bytes += lastFieldMaxVarBytes;
            lastFieldMaxVarBytes = 0;
            break;
        case MSG_FIELD_STRING: {
            uint32_t strChars = MSG_FIELD_COUNT_GET(cmd);
            ASSERT_MSG(strChars && (strChars <= maxFieldBytes / 2),
                       "strChars && (strChars <= maxFieldBytes / sizeof(wchar))");
            // An even capacity keeps the next slot on a 4-byte boundary: 20 characters pass, 21 do
            // not.
            ASSERT_MSG(!(strChars & (sizeof(uint32_t) / 2 - 1)),
                       "! (strChars & (sizeof(dword) / sizeof(wchar) - 1))");
            ASSERT_MSG(1 << MSG_FIELD_INDEX_GET(cmd) == 2,
                       "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)");
            bytes += uint64_t(strChars) * 2;
            break;
        }
        case MSG_FIELD_STRUCT:
            // A group runs to the end of the definition, so there can be one at most and none
            // inside another.
            ASSERT(!structCmdStartBytes);
            structMaxCount = MSG_FIELD_COUNT_GET(cmd);
            ASSERT(structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT));
            bytes += 4;
            structCmdStartBytes = bytes;
            break;
        default:
            ErrAssert("No valid case for switch variable 'cmds[i]'", __FILE__, __LINE__);
        }
        // A count must be followed directly by its block; any other field in between stops here.
        if (kind != MSG_FIELD_VAR_BLOCK && kind != MSG_FIELD_VAR_BLOCK2)
            ASSERT(!lastFieldMaxVarBytes);
        lastFieldMaxVarBytes = currFieldMaxVarBytes;
    }
    // The walk has already counted one item. With items of 8 bytes starting at byte 8 and a
    // maximum of 3, bytes is 16 here and becomes 16 + 24 = 40.
    if (structCmdStartBytes) {
        uint64_t structItemBytes = bytes - structCmdStartBytes;
        ASSERT(structItemBytes);
        bytes += uint64_t(structMaxCount) * structItemBytes;
    }
    ASSERT(!lastFieldMaxVarBytes);
    // Far past any buffer: the caller's size check fails on it.
    return bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
}

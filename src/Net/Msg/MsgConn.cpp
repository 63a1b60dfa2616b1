/*
 * Carries messages between unpacked structures and an enciphered byte stream, driven by the
 * command words of the channel's definitions. Sending walks the commands, packs the fields into a
 * buffer in the connection and puts the connection on its queue; the buffer leaves when it is full
 * or flushed. Receiving deciphers in chunks and feeds a parser that keeps its position in the
 * connection, so a message may arrive in pieces, and dispatches each message once it is complete.
 * A connection begins in handshake mode, and the send functions do nothing until
 * MsgConnStartCipher has run. In the structures fields have fixed slots of full capacity, while
 * the wire carries just the used part.
 */
#include "Net/Msg/MsgConn.h"

#include "Base/Os/IoSocket.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Net/Msg/MsgPerf.h"
#include "Net/Msg/MsgProp.h"

#include <bit>
#include <limits>
#include <new>

// Fields are copied between structures and the wire as little-endian memory.
static_assert(std::endian::native == std::endian::little);

namespace {

// Null selects the real socket. The hook is shared by all connections of the process.
MsgConnSocketSendProc s_msgConnSocketSend = nullptr;

// Deciphered bytes are unpacked from a stack buffer of this size at a time.
constexpr uint32_t MSGCONN_RECV_CHUNK_BYTES = 4096;

[[noreturn]] void IMsgConnDefErr(uint32_t id) {
    ErrFatal("MsgDefErr: %u", id & ~MSGCONN_CLIENT_ID_BIT);
}

// Splits the data wherever the buffer ends, so a message may span two socket writes. With 10 bytes
// of room, 25 bytes go as 10, a send, and then the remaining 15.
void IMsgConnWrite(MsgConn* mc, const void* data, uint32_t bytes) {
    auto* src = static_cast<const uint8_t*>(data);
    while (bytes) {
        uint32_t room = uint32_t(mc->sendEnd - mc->sendPos);
        uint32_t take = bytes < room ? bytes : room;
        MemCopy(mc->sendPos, src, take);
        mc->sendPos += take;
        src += take;
        bytes -= take;
        // Sending as soon as the buffer is full leaves room for at least one byte on the next
        // entry; with no room the loop would make no progress.
        if (mc->sendPos == mc->sendEnd)
            MsgConnSendBuffer(mc);
    }
}

void IMsgConnWriteU16(MsgConn* mc, uint32_t value) {
    uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    IMsgConnWrite(mc, bytes, 2);
}

// Moves the connection to its queue's tail: it has bytes waiting.
void IMsgConnQueue(MsgConn* mc) {
    // Without a queue the bytes wait until the buffer fills or MsgConnFlush is called. A
    // connection whose buffer has just emptied is listed as well, and the flush then skips it.
    if (mc->queue)
        mc->queue->list.LinkTail(mc);
}

// Length of the text in a slot of `capacity` characters; fatal without a terminator
// inside the capacity (the slot may be unaligned).
uint32_t IMsgConnTextLen(const uint8_t* slot, uint32_t capacity) {
    uint32_t strLen = 0;
    for (; strLen < capacity; ++strLen) {
        // Both bytes must be zero to end the text: the character 0x0100 has a zero low byte and
        // still counts.
        if (!(slot[2 * strLen] | slot[2 * strLen + 1]))
            break;
    }
    ASSERT_MSG(strLen < capacity, "strLen < MSG_FIELD_COUNT_GET(*cmd)");
    return strLen;
}

// Bytes of one item of a group whose item commands run from `cmd` to `end`.
uint32_t IMsgConnItemBytes(const uint32_t* cmd, const uint32_t* end) {
    // Must agree with how far the parser moves for the same commands, since the parser clears
    // unused items by this size. A dword, a count of at most 10 four-byte elements and its block
    // give 4 + 4 + 40 = 48.
    uint32_t bytes = 0;
    uint32_t varSlot = 0;
    for (; cmd < end; ++cmd) {
        switch (MSG_FIELD_KIND_GET(*cmd)) {
        case MSG_FIELD_DWORD2:
            bytes += 8;
            break;
        case MSG_FIELD_DWORD3:
            bytes += 12;
            break;
        case MSG_FIELD_BLOCK:
        case MSG_FIELD_BLOCK2:
            bytes += MSG_FIELD_COUNT_GET(*cmd);
            break;
        case MSG_FIELD_VAR_COUNT:
            // Keeps the block's full capacity until the block command, which carries no size of
            // its own, comes up.
            varSlot = MSG_FIELD_COUNT_GET(*cmd) << MSG_FIELD_INDEX_GET(*cmd);
            bytes += 4;
            break;
        case MSG_FIELD_VAR_BLOCK:
        case MSG_FIELD_VAR_BLOCK2:
            bytes += varSlot;
            break;
        case MSG_FIELD_STRING:
            bytes += 2 * MSG_FIELD_COUNT_GET(*cmd);
            break;
        default: // the 4-byte slots
            bytes += 4;
            break;
        }
    }
    return bytes;
}

// Works through the bytes chunk by chunk: 10000 bytes are taken as 4096, 4096 and 1808. The reader
// gets new data for each chunk, while the position inside an unfinished message stays in the
// connection.
uint32_t IMsgConnReceiveEncrypted(MsgConn* mc, const uint8_t* data, uint32_t bytes, void* param) {
    uint8_t plain[MSGCONN_RECV_CHUNK_BYTES];
    while (bytes) {
        uint32_t take = bytes < sizeof(plain) ? bytes : uint32_t(sizeof(plain));
        MsgCipherProcess(&mc->recvCipher, take, data, plain);
        MsgBitReaderSetData(&mc->bitReader, plain, take);
        if (!MsgConnParse(mc, param)) {
            // After a parse error the place in the stream is lost, so the rest of the data is
            // dropped and later calls to MsgConnReceive return 0.
            mc->recvEnabled = 0;
            MemZero(plain, sizeof(plain));
            return 0;
        }
        data += take;
        bytes -= take;
    }
    MemZero(plain, sizeof(plain));
    return 1;
}

} // namespace

void MsgConnTestSetSocketSend(MsgConnSocketSendProc proc) {
    s_msgConnSocketSend = proc;
}

void IMsgConnSocketWrite(MsgConn* mc, const void* data, uint32_t bytes) {
    // A connection without a socket discards its output; the caller still empties the buffer as
    // usual.
    if (!mc->socket)
        return;
    if (s_msgConnSocketSend)
        s_msgConnSocketSend(mc->socket, data, bytes);
    else
        SocketSend(mc->socket, data, bytes);
}

// Returns null when the channel is not registered, and the socket is then left untouched. On
// success the connection holds a channel reference, which MsgConnClose gives back.
MsgConn* MsgConnCreate(IoSocket* socket, uint32_t channelNum, MsgConnHandshakeProc handshakeProc) {
    uint32_t maxRecvBytes = 0;
    MsgChannel* channel = MsgChannelAcquire(channelNum, nullptr, &maxRecvBytes);
    if (!channel)
        return nullptr;
    // A channel without received definitions still has room for an id.
    if (maxRecvBytes < sizeof(uint32_t))
        maxRecvBytes = sizeof(uint32_t);
    // The receive structure lies behind the object in the same block, with room for the channel's
    // largest message. recvBytes keeps its size so that closing can wipe the whole block.
    size_t bytes = sizeof(MsgConn) + maxRecvBytes;
    void* block = MemAlloc(bytes, 0, "Net\\Msg\\MsgConn", 0);
    MemZero(block, bytes);
    auto* mc = new (block) MsgConn();
    mc->socket = socket;
    mc->channelNum = channelNum;
    mc->channel = channel;
    mc->recvEnabled = 1;
    // These pointers lead into the object itself, so a connection must not be copied or moved in
    // memory.
    mc->sendPos = mc->sendBuffer;
    mc->sendEnd = mc->sendBuffer + MSGCONN_SEND_BUFFER_BYTES;
    mc->mode = MSGCONN_MODE_HANDSHAKE;
    mc->handshakeProc = handshakeProc;
    mc->recvBytes = maxRecvBytes;
    return mc;
}

void MsgConnStartCipher(MsgConn* mc, const uint8_t cipherKey[MSG_CIPHER_KEY_BYTES]) {
    ASSERT(mc);
    ASSERT(cipherKey);
    mc->mode = MSGCONN_MODE_ENCRYPTED;
    MsgCipherInit(&mc->recvCipher, MSG_CIPHER_KEY_BYTES, cipherKey);
    mc->sendCipher = mc->recvCipher;
}

// Does not flush: bytes still in the send buffer are lost unless MsgConnFlush is called first. The
// socket is deleted on request only, and a playerId of 0 skips the property removal.
void MsgConnClose(MsgConn* mc, bool deleteSocket, uint32_t playerId) {
    ASSERT(mc);
    MsgChannelRelease(mc->channel);
    if (mc->socket && deleteSocket)
        SocketDelete(mc->socket);
    if (playerId)
        MsgPropRemove(mc, playerId);
    // A queue must not keep a link to freed memory, which its next flush would follow.
    mc->queueLink.Unlink();
    // The key and cipher states leave no copy in freed memory.
    size_t bytes = sizeof(MsgConn) + mc->recvBytes;
    // The size had to be read before this point, as recvBytes lies in the block that is about to
    // be wiped.
    mc->~MsgConn();
    MemZero(mc, bytes);
    MemFree(mc);
}

void MsgConnSetNagle(MsgConn* mc, bool enable) {
    ASSERT(mc);
    if (mc->socket)
        SocketSetNagle(mc->socket, enable);
}

MsgConn* MsgConnSetQueue(MsgConn* mc, MsgQueue* queue) {
    ASSERT(mc);
    // Leaving the old queue does not enter the connection in the new one; that happens at its next
    // send. Setting the same queue again keeps its place in the list.
    if (mc->queue != queue)
        mc->queueLink.Unlink();
    mc->queue = queue;
    return mc;
}

uint32_t MsgConnGetLastError(const MsgConn* mc) {
    return mc->lastError;
}

// The id is stored before it is looked up, so after an undefined message this returns the id that
// was refused.
uint32_t MsgConnGetLastMsgId(const MsgConn* mc) {
    return mc->lastMsgId;
}

// sendCipher carries on from one buffer to the next, so bytes have to pass through here once and
// in the order they are sent.
void MsgConnSendBuffer(MsgConn* mc) {
    ASSERT(mc->mode == MSGCONN_MODE_ENCRYPTED);
    uint32_t bytes = uint32_t(mc->sendPos - mc->sendBuffer);
    uint8_t cipher[MSGCONN_SEND_BUFFER_BYTES];
    MsgCipherProcess(&mc->sendCipher, bytes, mc->sendBuffer, cipher);
    IMsgConnSocketWrite(mc, cipher, bytes);
    MemZero(cipher, bytes);
    mc->sendPos = mc->sendBuffer;
    if (PropIsInteractive())
        MsgPerfAdd(MSG_PERF_SEND, bytes + MSGCONN_PACKET_OVERHEAD_BYTES);
}

void MsgConnFlush(MsgConn* mc) {
    ASSERT(mc);
    // An empty buffer is skipped, so a flush without waiting bytes makes no socket write.
    if (mc->sendPos != mc->sendBuffer)
        MsgConnSendBuffer(mc);
}

// Takes the message as one structure laid out as the receiving side would unpack it, with the id
// in the first 4 bytes. bytes must equal the full layout, unused group items included; any other
// size is fatal, except after an empty group, where the function returns early.
void MsgConnSend(MsgConn* mc, uint32_t bytes, const void* data) {
    ASSERT(mc);
    ASSERT(data);
    ASSERT_MSG(bytes >= sizeof(uint32_t), "bytes >= sizeof(dword)");
    if (mc->mode != MSGCONN_MODE_ENCRYPTED)
        return;
    auto* base = static_cast<const uint8_t*>(data);
    uint32_t id;
    MemCopy(&id, base, sizeof(id));
    const MsgSendDef* def = MsgChannelGetSendMsg(mc->channel, id);
    IMsgConnWriteU16(mc, id | MSGCONN_CLIENT_ID_BIT);

    const uint32_t* cmd = def->cmds + 1;
    const uint32_t* end = def->cmds + def->count;
    // Kept in 64 bits so that adding a slot cannot wrap past the size check.
    uint64_t pos = sizeof(uint32_t);
    uint32_t varBytes = 0, varSlot = 0;
    const uint32_t* structCmd = nullptr; // first item command
    uint32_t structCount = 0, structMax = 0, itemsDone = 0;
    uint64_t structStart = 0;
    while (cmd < end) {
        uint32_t kind = MSG_FIELD_KIND_GET(*cmd);
        uint32_t count = MSG_FIELD_COUNT_GET(*cmd);
        uint64_t slotBytes;
        switch (kind) {
        case MSG_FIELD_DWORD2:
            slotBytes = 8;
            break;
        case MSG_FIELD_DWORD3:
            slotBytes = 12;
            break;
        case MSG_FIELD_BLOCK:
        case MSG_FIELD_BLOCK2:
            slotBytes = count;
            break;
        case MSG_FIELD_VAR_BLOCK:
        case MSG_FIELD_VAR_BLOCK2:
            // The block's slot is as long as its capacity, although fewer bytes may be sent.
            slotBytes = varSlot;
            break;
        case MSG_FIELD_STRING:
            slotBytes = uint64_t(count) * 2;
            break;
        default:
            slotBytes = 4;
            break;
        }
        // The whole slot, not just its start, must lie inside the caller's structure.
        if (pos + slotBytes > bytes)
            IMsgConnDefErr(id);
        const uint8_t* slot = base + pos;
        switch (kind) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_DWORD1:
        case MSG_FIELD_DWORD2:
        case MSG_FIELD_DWORD3:
        case MSG_FIELD_BLOCK:
        case MSG_FIELD_BLOCK2:
            IMsgConnWrite(mc, slot, uint32_t(slotBytes));
            break;
        case MSG_FIELD_INT:
        case MSG_FIELD_INT2:
            // In little-endian memory the low bytes come first: a 2-byte field holding 0x00001234
            // sends 34 12.
            IMsgConnWrite(mc, slot, count);
            break;
        case MSG_FIELD_VAR_COUNT: {
            uint32_t elements;
            MemCopy(&elements, slot, 4);
            uint32_t index = MSG_FIELD_INDEX_GET(*cmd);
            ASSERT_MSG(elements <= count, "varBytes <= maxVarBytes");
            IMsgConnWriteU16(mc, elements);
            // Separates what is sent from what is skipped. With 3 of at most 10 four-byte
            // elements, 12 bytes go out and the position moves on by 40.
            varBytes = elements << index;
            varSlot = count << index;
            break;
        }
        case MSG_FIELD_VAR_BLOCK:
        case MSG_FIELD_VAR_BLOCK2:
            IMsgConnWrite(mc, slot, varBytes);
            break;
        case MSG_FIELD_STRING: {
            uint32_t strLen = IMsgConnTextLen(slot, count);
            IMsgConnWriteU16(mc, strLen);
            IMsgConnWrite(mc, slot, strLen * 2);
            break;
        }
        case MSG_FIELD_STRUCT: {
            MemCopy(&structCount, slot, 4);
            ASSERT_MSG(structCount <= count, "structCount <= MSG_FIELD_COUNT_GET(*cmd)");
            // One byte is enough, as registration limits a group to 128 items.
            uint8_t wireCount = uint8_t(structCount);
            IMsgConnWrite(mc, &wireCount, 1);
            if (!structCount) {
                // Nothing follows an empty group.
                IMsgConnQueue(mc);
                return;
            }
            structMax = count;
            structCmd = cmd + 1;
            structStart = pos + 4;
            break;
        }
        default:
            ErrAssert("No valid case for switch variable '*cmd'", __FILE__, __LINE__);
        }
        pos += slotBytes;
        // At the last command the walk returns to the first item command until all items are done.
        // With 3 items it goes back after the first and second, and ends after the third.
        if (++cmd == end && structCmd && ++itemsDone < structCount)
            cmd = structCmd;
    }
    if (structCmd) {
        // The caller's structure has room for the maximum number of items, so the position skips
        // the unused ones. Items starting at byte 8 with 2 of 12 bytes sent leave pos at 32; a
        // maximum of 5 moves it to 8 + 60 = 68, which must equal bytes.
        uint64_t itemBytes = (pos - structStart) / structCount;
        pos = structStart + uint64_t(structMax) * itemBytes;
    }
    if (pos != bytes)
        IMsgConnDefErr(id);
    IMsgConnQueue(mc);
}

// Takes the message as a list of values instead of a structure: numbers by value, blocks and texts
// as pointers. Unlike in MsgConnSend, a group lists just the items it has. An id, a dword and a
// group of 2 items with a number and a text each make 1 + 1 + 1 + 4 = 7 values, and a different
// count is fatal.
void MsgConnSendFields(MsgConn* mc, const uintptr_t* values, uint32_t count) {
    ASSERT(mc);
    ASSERT_MSG(values, "msg");
    ASSERT(count);
    if (mc->mode != MSGCONN_MODE_ENCRYPTED)
        return;
    uint32_t id = uint32_t(values[0]);
    const MsgSendDef* def = MsgChannelGetSendMsg(mc->channel, id);
    IMsgConnWriteU16(mc, id | MSGCONN_CLIENT_ID_BIT);

    const uintptr_t* msg = values + 1;
    const uintptr_t* msgEnd = values + count;
    const uint32_t* cmd = def->cmds + 1;
    const uint32_t* end = def->cmds + def->count;
    uint32_t varBytes = 0;
    const uint32_t* structCmd = nullptr;
    uint32_t structCount = 0, itemsDone = 0;
    while (cmd < end) {
        uint32_t kind = MSG_FIELD_KIND_GET(*cmd);
        uint32_t fieldCount = MSG_FIELD_COUNT_GET(*cmd);
        // Two- and three-word fields take one array element per word; other kinds take one
        // element.
        uint32_t needed = kind == MSG_FIELD_DWORD2 ? 2 : kind == MSG_FIELD_DWORD3 ? 3 : 1;
        if (uint64_t(msgEnd - msg) < needed)
            IMsgConnDefErr(id);
        switch (kind) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_DWORD1:
        case MSG_FIELD_DWORD2:
        case MSG_FIELD_DWORD3:
            for (uint32_t k = 0; k < needed; ++k) {
                uint32_t value = uint32_t(msg[k]);
                IMsgConnWrite(mc, &value, 4);
            }
            break;
        case MSG_FIELD_INT:
        case MSG_FIELD_INT2: {
            uint32_t value = uint32_t(*msg);
            IMsgConnWrite(mc, &value, fieldCount);
            break;
        }
        case MSG_FIELD_BLOCK:
        case MSG_FIELD_BLOCK2:
            // The pointer must lead to at least fieldCount readable bytes; nothing here can check
            // that.
            IMsgConnWrite(mc, reinterpret_cast<const void*>(*msg), fieldCount);
            break;
        case MSG_FIELD_VAR_COUNT:
            // Compared at full pointer width, before the value is narrowed to 32 bits, so a huge
            // value cannot shrink into the allowed range.
            ASSERT_MSG(*msg <= fieldCount, "*msg <= MSG_FIELD_COUNT_GET(*cmd)");
            IMsgConnWriteU16(mc, uint32_t(*msg));
            varBytes = uint32_t(*msg) << MSG_FIELD_INDEX_GET(*cmd);
            break;
        case MSG_FIELD_VAR_BLOCK:
        case MSG_FIELD_VAR_BLOCK2:
            IMsgConnWrite(mc, reinterpret_cast<const void*>(*msg), varBytes);
            break;
        case MSG_FIELD_STRING: {
            auto* text = reinterpret_cast<const uint8_t*>(*msg);
            uint32_t strLen = IMsgConnTextLen(text, fieldCount);
            IMsgConnWriteU16(mc, strLen);
            IMsgConnWrite(mc, text, strLen * 2);
            break;
        }
        case MSG_FIELD_STRUCT: {
            ASSERT_MSG(*msg <= fieldCount, "structCount <= MSG_FIELD_COUNT_GET(*cmd)");
            structCount = uint32_t(*msg);
            uint8_t wireCount = uint8_t(structCount);
            IMsgConnWrite(mc, &wireCount, 1);
            structCmd = cmd + 1;
            // An empty group ends the message. Leaving by continue skips the repeat logic below,
            // and the count must have been the last value.
            if (!structCount) {
                msg += needed;
                cmd = end;
                continue;
            }
            break;
        }
        default:
            ErrAssert("No valid case for switch variable '*cmd'", __FILE__, __LINE__);
        }
        msg += needed;
        if (++cmd == end && structCmd && ++itemsDone < structCount)
            cmd = structCmd;
    }
    if (msg != msgEnd)
        IMsgConnDefErr(id);
    IMsgConnQueue(mc);
}

uint32_t MsgConnReceive(MsgConn* mc, const void* data, uint32_t bytes, void* param) {
    ASSERT(mc);
    ASSERT(data || !bytes);
    // Counted before the test below, so traffic on a connection that no longer receives is
    // measured too.
    if (PropIsInteractive())
        MsgPerfAdd(MSG_PERF_RECV, bytes + MSGCONN_PACKET_OVERHEAD_BYTES);
    if (!mc->recvEnabled)
        return 0;
    auto* p = static_cast<const uint8_t*>(data);
    if (mc->mode == MSGCONN_MODE_HANDSHAKE) {
        // A failed handshake does not disable receive: the caller closes the connection.
        uint32_t result = IMsgConnReceiveHandshake(mc, &p, &bytes, param);
        // Result 2 goes on to the enciphered stream. The pointer and length were passed by
        // address, so whatever the handshake left of this data is handled next.
        if (result != 2)
            return result;
    }
    return IMsgConnReceiveEncrypted(mc, p, bytes, param);
}

// Unpacks messages into the receive structure and can stop at any field. When data runs out it
// returns 1 without moving to the next command, and the next call resumes from the state in the
// connection. It returns 0 for an undefined id, a count over its limit or a dispatch procedure
// that refuses.
uint32_t MsgConnParse(MsgConn* mc, void* param) {
    MsgBitReader* reader = &mc->bitReader;
    uint8_t* out = mc->recvStruct;
    while (MsgBitReaderHasData(reader)) {
        if (!mc->recvMsg) {
            uint32_t id = 0;
            if (!MsgBitReaderRead(reader, 16, 0xffff, &id, sizeof(id)))
                return 1;
            mc->lastMsgId = id;
            const MsgRecvDef* def = MsgChannelFindRecvMsg(mc->channel, id);
            if (!def) {
                mc->lastError = MSG_CONN_ERROR_UNDEFINED;
                return 0;
            }
            // These fields tell a resumed call how far a field or group has come, so leftovers
            // from the previous message would corrupt this one.
            ASSERT(!mc->recvFieldOffset);
            ASSERT(!mc->recvFieldBytes);
            ASSERT(!mc->recvFieldMaxBytes);
            ASSERT(!mc->recvStructCount);
            MemCopy(out, &id, sizeof(id));
            mc->recvMsg = def;
            // Command 0 is the id itself, which has just been stored, so fields start at command 1
            // and byte 4.
            mc->recvCmd = 1;
            mc->recvOut = sizeof(uint32_t);
        }
        const MsgRecvDef* def = mc->recvMsg;
        while (mc->recvCmd < def->count) {
            uint32_t cmd = def->cmds[mc->recvCmd];
            uint32_t count = MSG_FIELD_COUNT_GET(cmd);
            uint8_t* slot = out + mc->recvOut;
            switch (MSG_FIELD_KIND_GET(cmd)) {
            case MSG_FIELD_DWORD:
                if (!MsgBitReaderRead(reader, 32, 0xffffffff, slot, 4))
                    return 1;
                mc->recvOut += 4;
                break;
            case MSG_FIELD_DWORD1:
            case MSG_FIELD_DWORD2:
            case MSG_FIELD_DWORD3: {
                // Kinds 1 to 3 equal their number of words. recvFieldOffset counts words here and
                // bytes in the other fields, and it keeps the words already read when data runs
                // out.
                uint32_t words = MSG_FIELD_KIND_GET(cmd);
                for (; mc->recvFieldOffset < words; ++mc->recvFieldOffset) {
                    if (!MsgBitReaderRead(reader, 32, 0xffffffff, slot + 4 * mc->recvFieldOffset,
                                          4))
                        return 1;
                }
                mc->recvFieldOffset = 0;
                mc->recvOut += 4 * words;
                break;
            }
            case MSG_FIELD_INT:
            case MSG_FIELD_INT2: {
                // Two bytes give the mask 0xffff. Four bytes are a separate case because shifting
                // a 32-bit value by 32 is undefined.
                uint32_t mask = count >= 4 ? 0xffffffff : (1u << (8 * count)) - 1;
                if (!MsgBitReaderRead(reader, 8 * count, mask, slot, 4))
                    return 1;
                mc->recvOut += 4;
                break;
            }
            case MSG_FIELD_BLOCK:
            case MSG_FIELD_BLOCK2:
                mc->recvFieldBytes = count;
                // Copies what is there and remembers it: with 60 of 100 bytes present the call
                // returns, and the next one asks for the other 40.
                mc->recvFieldOffset += MsgBitReaderCopy(reader, slot + mc->recvFieldOffset,
                                                        count - mc->recvFieldOffset);
                if (mc->recvFieldOffset < count)
                    return 1;
                mc->recvFieldOffset = mc->recvFieldBytes = 0;
                mc->recvOut += count;
                break;
            case MSG_FIELD_VAR_COUNT: {
                uint32_t elements = 0;
                if (!MsgBitReaderRead(reader, 16, 0xffff, &elements, sizeof(elements)))
                    return 1;
                // The count comes from the wire and sets how much is copied, so it must fit the
                // slot; a count equal to the capacity is allowed.
                if (elements > count) {
                    mc->lastError = MSG_CONN_ERROR_FIELD;
                    return 0;
                }
                MemCopy(slot, &elements, 4);
                // Both sizes stay set for the block command that follows: the first says how much
                // to copy, the second how far to move.
                mc->recvFieldBytes = elements << MSG_FIELD_INDEX_GET(cmd);
                mc->recvFieldMaxBytes = count << MSG_FIELD_INDEX_GET(cmd);
                mc->recvOut += 4;
                break;
            }
            case MSG_FIELD_VAR_BLOCK:
            case MSG_FIELD_VAR_BLOCK2:
                mc->recvFieldOffset += MsgBitReaderCopy(reader, slot + mc->recvFieldOffset,
                                                        mc->recvFieldBytes - mc->recvFieldOffset);
                if (mc->recvFieldOffset < mc->recvFieldBytes)
                    return 1;
                // Moves by the capacity rather than the received length, so later fields keep
                // fixed offsets.
                mc->recvOut += mc->recvFieldMaxBytes;
                mc->recvFieldOffset = mc->recvFieldBytes = mc->recvFieldMaxBytes = 0;
                break;
            case MSG_FIELD_STRING: {
                // A nonzero maximum means the length was read by an earlier call. Without this
                // test a resumed text would take its own characters for a length.
                if (!mc->recvFieldMaxBytes) {
                    uint32_t strLen = 0;
                    if (!MsgBitReaderRead(reader, 16, 0xffff, &strLen, sizeof(strLen)))
                        return 1;
                    // One character is reserved for the terminator, which is not sent: a capacity
                    // of 20 admits 19 characters.
                    if (strLen >= count) {
                        mc->lastError = MSG_CONN_ERROR_FIELD;
                        return 0;
                    }
                    mc->recvFieldBytes = strLen * 2;
                    mc->recvFieldMaxBytes = count * 2;
                }
                mc->recvFieldOffset += MsgBitReaderCopy(reader, slot + mc->recvFieldOffset,
                                                        mc->recvFieldBytes - mc->recvFieldOffset);
                if (mc->recvFieldOffset < mc->recvFieldBytes)
                    return 1;
                ASSERT_MSG(mc->recvFieldOffset + 2 <= mc->recvFieldMaxBytes,
                           "mc->recvFieldOffset + sizeof(wchar) <= mc->recvFieldMaxBytes");
                slot[mc->recvFieldOffset] = 0;
                slot[mc->recvFieldOffset + 1] = 0;
                mc->recvOut += mc->recvFieldMaxBytes;
                mc->recvFieldOffset = mc->recvFieldBytes = mc->recvFieldMaxBytes = 0;
                break;
            }
            case MSG_FIELD_STRUCT: {
                uint32_t items = 0;
                if (!MsgBitReaderRead(reader, 8, 0xff, &items, sizeof(items)))
                    return 1;
                if (items > count) {
                    mc->lastError = MSG_CONN_ERROR_FIELD;
                    return 0;
                }
                MemCopy(slot, &items, 4);
                mc->recvOut += 4;
                mc->recvStructCmd = mc->recvCmd + 1;
                // Item slots past the count would still hold an earlier message's
                // items, which a dispatch procedure could take for this message's.
                uint32_t itemBytes =
                    IMsgConnItemBytes(def->cmds + mc->recvStructCmd, def->cmds + def->count);
                // With a maximum of 5 items of 12 bytes and 2 arriving, the 36 bytes behind the
                // first 24 are cleared.
                MemZero(out + mc->recvOut + items * itemBytes, size_t(count - items) * itemBytes);
                // For an empty group the increment below takes recvCmd to the end. Otherwise
                // recvStructCount holds the items still to come after the current one, so 3 items
                // store 2.
                if (!items)
                    mc->recvCmd = def->count - 1; // the message ends here
                else
                    mc->recvStructCount = items - 1;
                break;
            }
            default:
                ErrAssert("No valid case for switch variable 'MsgField'", __FILE__, __LINE__);
            }
            // The end of an item leads back to the group's first command while items remain;
            // recvOut just keeps growing, so the items lie one after another.
            if (++mc->recvCmd == def->count && mc->recvStructCount) {
                --mc->recvStructCount;
                mc->recvCmd = mc->recvStructCmd;
            }
        }
        // Cleared before the dispatch, so the next round reads a new id. The procedure gets the
        // receive structure itself, which the next message overwrites, so it must copy what it
        // wants to keep.
        mc->recvMsg = nullptr;
        if (!def->dispatch(out, param)) {
            mc->lastError = MSG_CONN_ERROR_DISPATCH;
            return 0;
        }
    }
    return 1;
}

MsgQueue* MsgQueueCreate(uint32_t periodMs) {
    auto* msgQ = new (MemAlloc(sizeof(MsgQueue), 0, "Net\\Msg\\MsgQueue", 0)) MsgQueue;
    msgQ->list.SetLinkOffset(LinkOffset<MsgConn>(&MsgConn::queueLink));
    msgQ->periodMs = periodMs;
    // Due at once: the first message after creation leaves at the first check.
    msgQ->lastFlushMs = TimeGetMs() - periodMs - 1;
    return msgQ;
}

void MsgQueueDestroy(MsgQueue* msgQ) {
    if (!msgQ)
        return;
    while (MsgConn* mc = msgQ->list.Head()) {
        msgQ->list.Unlink(mc);
        mc->queue = nullptr;
    }
    msgQ->~MsgQueue();
    MemFree(msgQ);
}

MsgQueue* MsgQueueSetPeriod(MsgQueue* msgQ, uint32_t periodMs) {
    ASSERT(msgQ);
    msgQ->periodMs = periodMs;
    return msgQ;
}

float MsgQueueGetFlushDelay(const MsgQueue* msgQ) {
    ASSERT(msgQ);
    // With nothing waiting there is no time to wake for.
    if (msgQ->list.IsEmpty())
        return std::numeric_limits<float>::infinity();
    // The unsigned sum and difference survive a wrap of the millisecond clock, and the signed cast
    // makes an overdue flush negative. Last flush at 1000 with a period of 50 gives 0.02 at time
    // 1030 and -0.01 at 1060.
    return float(int32_t(msgQ->lastFlushMs + msgQ->periodMs - TimeGetMs())) * 0.001f;
}

void MsgQueueFlush(MsgQueue* msgQ) {
    ASSERT(msgQ);
    // An empty queue keeps its old flush time, so a message that follows a pause longer than the
    // period is due at once.
    if (msgQ->list.IsEmpty())
        return;
    msgQ->lastFlushMs = TimeGetMs();
    while (MsgConn* mc = msgQ->list.Head()) {
        // Taking the connection off the list first is what brings the loop to its end; its next
        // send lists it again.
        msgQ->list.Unlink(mc);
        MsgConnFlush(mc);
    }
}

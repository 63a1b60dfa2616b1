// Message definitions and the channels that hold them. A definition is an array of
// 32-bit words: word 0 the message id, then one command per field that says how the
// field sits in the unpacked structure and on the wire. A channel holds, for one
// protocol, the definitions of the messages the client sends and of those it
// receives (each with its dispatch procedure), both indexed by message id.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"

#include <atomic>
#include <cstdint>

// Field kinds: bits 0-3 of a command word. 13..15 are invalid.
enum MsgField : uint32_t {
    MSG_FIELD_DWORD = 0,       // 32-bit value
    MSG_FIELD_DWORD1 = 1,      // 32-bit value, same as 0
    MSG_FIELD_DWORD2 = 2,      // two 32-bit values
    MSG_FIELD_DWORD3 = 3,      // three 32-bit values
    MSG_FIELD_INT = 4,         // unsigned integer of count bytes (1..4) in a 4-byte slot
    MSG_FIELD_BLOCK = 5,       // fixed block of count bytes
    MSG_FIELD_VAR_BLOCK = 6,   // variable block sized by the kind-11 command before it
    MSG_FIELD_STRING = 7,      // text of 16-bit characters, capacity count (terminator included)
    MSG_FIELD_INT2 = 8,        // as 4
    MSG_FIELD_BLOCK2 = 9,      // as 5
    MSG_FIELD_VAR_BLOCK2 = 10, // as 6
    MSG_FIELD_VAR_COUNT = 11,  // element count of the following variable block
    MSG_FIELD_STRUCT = 12,     // repeated group: every later command is one item
};

// The parts of a command word: kind, element-size index (elements of 1 << index
// bytes) and count or size.
constexpr uint32_t MSG_FIELD_KIND_GET(uint32_t cmd) {
    return cmd & 0xf;
}
constexpr uint32_t MSG_FIELD_INDEX_GET(uint32_t cmd) {
    return (cmd >> 4) & 0xf;
}
constexpr uint32_t MSG_FIELD_COUNT_GET(uint32_t cmd) {
    return cmd >> 8;
}

constexpr uint32_t MSG_FIELD_MAX_STRUCT_COUNT = 128;
// Every unpacked structure fits in this many bytes.
constexpr uint32_t MSG_MAX_BUFFER_SIZE = 8192;
// Field-size limits of validation, by direction and channel.
constexpr uint32_t MSG_FIELD_MAX_BYTES_SMALL = 512;
constexpr uint32_t MSG_FIELD_MAX_BYTES_LARGE = 4096;

// Channel numbers of this program.
constexpr uint32_t MSG_CHANNEL_GAME = 0;
constexpr uint32_t MSG_CHANNEL_AUTH = 3;

// Returns nonzero to go on unpacking; 0 makes the connection drop the rest of the stream.
using MsgDispatchProc = uint32_t (*)(const void* msg, void* param);

struct MsgSendDef {
    const uint32_t* cmds;
    uint32_t count; // words, the id included; 0 marks an undefined row
};

struct MsgRecvDef {
    const uint32_t* cmds;
    uint32_t count;
    MsgDispatchProc dispatch;
};

// One protocol's definitions. Definitions are the modules' static tables: the channel
// keeps pointers to them and never copies or frees them.
class MsgChannel : public CHandleObject {
public:
    static void* operator new(size_t bytes) {
        return MemAlloc(bytes, 0, "Net\\Msg\\MsgChannel", 0);
    }
    static void operator delete(void* block) { MemFree(block); }

    MsgChannel(uint32_t channelNum, const void* ownerKey);

    uint32_t GetRefCount() const { return m_refs.load(); }

    std::atomic<uint32_t> m_refs{1}; // the list's, plus one per connection
    TLink<MsgChannel> m_link;
    uint32_t m_channelNum;
    const void* m_ownerKey;
    uint32_t m_maxRecvBytes = 0;
    TArray<MsgSendDef> m_sendMsgs;
    TArray<MsgRecvDef> m_recvMsgs;
};

// Adds the rows to the channel (made on first use). Only while no connection holds
// the channel; each id once per direction. Definition errors are fatal.
void MsgChannelRegister(uint32_t channelNum, const void* ownerKey, const MsgSendDef* sendMsgs,
                        uint32_t sendCount, const MsgRecvDef* recvMsgs, uint32_t recvCount);
// Takes the channel off the list; it lives on while connections hold it.
void MsgChannelUnregister(uint32_t channelNum, const void* ownerKey);
// A reference for a connection, and the size of the largest received structure; null
// (and 0) when the channel is not registered.
MsgChannel* MsgChannelAcquire(uint32_t channelNum, const void* ownerKey, uint32_t* maxRecvBytes);
void MsgChannelRelease(MsgChannel* channel);
// Fatal when the id is undefined.
const MsgSendDef* MsgChannelGetSendMsg(const MsgChannel* channel, uint32_t messageId);
// Null when the id is undefined.
const MsgRecvDef* MsgChannelFindRecvMsg(const MsgChannel* channel, uint32_t messageId);

// Validates the definition and returns the bytes its unpacked structure may take; a
// group is counted with one item more than its maximum. Errors are fatal.
uint32_t MsgDefCalcBytes(const uint32_t* cmds, uint32_t count, uint32_t maxFieldBytes);
// The field-size limit for definitions of one direction of a channel.
uint32_t MsgDefMaxFieldBytes(bool sent, uint32_t channelNum, const void* ownerKey);

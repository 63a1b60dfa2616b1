// Message connections: one connected socket carrying messages by definition, as one
// enciphered byte stream per direction; and the flush queue that batches the sends
// of all connections. A connection belongs to one thread and has no lock.
#pragma once

#include "Base/Rtl/List.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgUtil.h"

#include <cstdint>

class CBigNum;
struct IoSocket;
struct MsgQueue;

enum : uint32_t {
    MSGCONN_MODE_HANDSHAKE = 1,
    MSGCONN_MODE_ENCRYPTED = 2,
};

// Last error of a connection whose receive failed.
enum : uint32_t {
    MSG_CONN_ERROR_NONE = 0,
    MSG_CONN_ERROR_DISPATCH = 1,  // a dispatch procedure returned 0
    MSG_CONN_ERROR_FIELD = 2,     // a received count or length above its maximum
    MSG_CONN_ERROR_UNDEFINED = 3, // a received id without a definition
};

// Plaintext bytes gathered before a socket write.
constexpr uint32_t MSGCONN_SEND_BUFFER_BYTES = 1460;
// Bytes counted per receive and per sent buffer on top of the payload (headers).
constexpr uint32_t MSGCONN_PACKET_OVERHEAD_BYTES = 52;
// Client ids travel with this bit set.
constexpr uint32_t MSGCONN_CLIENT_ID_BIT = 0x8000;

// Called when the handshake ends (code 0) or the server refuses (its code).
using MsgConnHandshakeProc = uint32_t (*)(void* param, uint32_t code);

struct MsgConn {
    IoSocket* socket; // null: nothing is written
    uint32_t channelNum;
    MsgChannel* channel;
    TLink<MsgConn> queueLink;
    MsgQueue* queue;

    // Resumable unpacking: the message under way (null: none), its command index,
    // the first command of its group's items, the output offset in the receive
    // structure, and the field counters.
    const MsgRecvDef* recvMsg;
    uint32_t recvCmd;
    uint32_t recvStructCmd;
    uint32_t recvOut;
    uint32_t recvStructCount;
    uint32_t recvFieldOffset;
    uint32_t recvFieldBytes;
    uint32_t recvFieldMaxBytes;
    uint32_t recvEnabled;

    uint8_t* sendEnd;
    uint8_t* sendPos;
    MsgBitReader bitReader;
    uint32_t lastError;
    uint32_t lastMsgId;
    uint32_t mode;
    MsgConnHandshakeProc handshakeProc;
    uint8_t key[MSG_CIPHER_KEY_BYTES];
    MsgCipherState recvCipher;
    MsgCipherState sendCipher;
    uint8_t sendBuffer[MSGCONN_SEND_BUFFER_BYTES];
    uint32_t recvBytes;               // size of the receive structure
    alignas(8) uint8_t recvStruct[1]; // the channel's largest received structure
};

// The key block: version, generator, prime and the server's public value of the
// key agreement (u32 version 1, u32 generator, 64-byte prime and 64-byte public value,
// little-endian).
constexpr uint32_t MSG_KEY_BLOCK_BYTES = 136;
constexpr uint32_t MSG_KEY_BLOCK_VERSION = 1;
// The key block in use: the servers' default, or the one set.
const void* MsgGetKeyBlock(uint32_t* bytes);
// Replaces the key block (a setting; null restores the default). The bytes are copied.
void MsgSetKeyBlock(uint32_t bytes, const void* keyBlock);
bool MsgKeyBlockIsValid(uint32_t bytes, const void* keyBlock);
// Diffie-Hellman over the key block's group: the private exponent is 512 bits drawn
// from the value; secret = server public ^ x, client public = generator ^ x (mod
// prime). A wrong block leaves both zero.
void MsgKeyExchange(uint32_t keyBlockBytes, const void* keyBlock, uint32_t valueBytes,
                    const void* value, CBigNum* secret, CBigNum* clientPublic);
// A connection that has sent its key-exchange record; null when the channel is not
// registered or the key block is not a valid one. The value (20 bytes from the
// caller; 0 bytes: from the random pool) seeds the private exponent.
MsgConn* MsgConnOpen(IoSocket* socket, uint32_t channelNum, MsgConnHandshakeProc handshakeProc,
                     uint32_t keyBlockBytes, const void* keyBlock, uint32_t valueBytes,
                     const void* value);

// The connection object alone, in the handshake mode, with nothing sent: null when
// the channel is not registered (MsgConnOpen builds on it).
MsgConn* MsgConnCreate(IoSocket* socket, uint32_t channelNum, MsgConnHandshakeProc handshakeProc);
// Keys both directions' ciphers from the 20 key bytes and starts the enciphered
// stream. Both directions start from the same state, then each advances on its own:
// the servers expect exactly this.
void MsgConnStartCipher(MsgConn* mc, const uint8_t cipherKey[MSG_CIPHER_KEY_BYTES]);
// Releases the channel, deletes the socket when asked and when there is one, clears
// the player's entry (player id 0: none), unlinks the connection from its queue (its
// unsent bytes are lost) and frees it.
void MsgConnClose(MsgConn* mc, bool deleteSocket, uint32_t playerId);
void MsgConnSetNagle(MsgConn* mc, bool enable);
MsgConn* MsgConnSetQueue(MsgConn* mc, MsgQueue* queue);

// Packs the unpacked structure (word 0 the id, bytes its exact size) into the send
// buffer. Dropped before the cipher has started; a mismatch with the definition is
// fatal. Texts must fit their capacity: senders of player text cut it first.
void MsgConnSend(MsgConn* mc, uint32_t bytes, const void* data);
// The same from a list of values: values[0] the id, then one or more per field
// (pointer-sized, as blocks and texts are passed by address).
void MsgConnSendFields(MsgConn* mc, const uintptr_t* values, uint32_t count);
// Sends the buffer when it holds anything.
void MsgConnFlush(MsgConn* mc);
// Enciphers the buffered bytes and writes them to the socket.
void MsgConnSendBuffer(MsgConn* mc);
// 1, or 0 when the connection failed; param goes to every dispatch procedure.
uint32_t MsgConnReceive(MsgConn* mc, const void* data, uint32_t bytes, void* param);
// Unpacks the deciphered bytes held by the bit reader: 1, or 0 on failure.
uint32_t MsgConnParse(MsgConn* mc, void* param);
uint32_t MsgConnGetLastError(const MsgConn* mc);
uint32_t MsgConnGetLastMsgId(const MsgConn* mc);

// Writes bytes to the connection's socket as they are (none without a socket).
void IMsgConnSocketWrite(MsgConn* mc, const void* data, uint32_t bytes);
// The handshake records at the front of received bytes: 0 failed, 1 all taken,
// 2 enciphered bytes follow (data and bytes advanced past the records).
uint32_t IMsgConnReceiveHandshake(MsgConn* mc, const uint8_t** data, uint32_t* bytes, void* param);

// Test seam (never armed by the product): where the connections' socket writes go
// instead of the socket engine; null restores it.
using MsgConnSocketSendProc = bool (*)(IoSocket* socket, const void* data, uint32_t bytes);
void MsgConnTestSetSocketSend(MsgConnSocketSendProc proc);

// Flush queue: the connections with bytes waiting, sent together once per period.
struct MsgQueue {
    TList<MsgConn> list; // least recently queued first
    uint32_t lastFlushMs;
    uint32_t periodMs;
};

MsgQueue* MsgQueueCreate(uint32_t periodMs);
void MsgQueueDestroy(MsgQueue* msgQ);
MsgQueue* MsgQueueSetPeriod(MsgQueue* msgQ, uint32_t periodMs);
// Seconds until the queue is due (0 or less: due); +infinity when it is empty.
float MsgQueueGetFlushDelay(const MsgQueue* msgQ);
void MsgQueueFlush(MsgQueue* msgQ);

// The client side of the auth-server protocol (channel 3): its message tables, the
// auth connections (one message connection each) with their handshake follow-up
// and keep-alive, the status the request queue asks, the handlers that route server
// messages to waiting requests or to application events, and the archive stores of
// the machine id, the cached auth address and the server configuration file.
// Game thread only.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Kv/Net/Cli/KcApi.h"

#include <cstdint>

struct IoSocket;
struct MsgSendDef;
struct MsgRecvDef;

// Flags of an auth connection record.
constexpr uint32_t KC_AUTH_FLAG_HANDSHAKE = 0x1;
constexpr uint32_t KC_AUTH_FLAG_LOGGED_IN = 0x4;

constexpr uint32_t KC_AUTH_KEEP_ALIVE_BITS = 0x42F00001; // 120 s, as a float's bits
constexpr uint32_t KC_AUTH_CONFIG_MAX_BYTES = 32768;
constexpr uint32_t KC_AUTH_CONFIG_FILE_ID = 10;
constexpr uint32_t KC_AUTH_STORE_FILE_ID = 2;     // stream 1 machine id, 2 cached address
constexpr uint32_t KC_AUTH_CACHE_MAX_AGE = 43199; // seconds

// The protocol's entry for KcApiSetProtocol (KC_PROTOCOL_AUTH).
const KcApiProtocol* KcAuthCmdGetProtocol();

void KcAuthCmdRegisterMessages();
void KcAuthCmdUnregister();
// 0 with the open connection's id; NET_PENDING while a handshake is pending; else the
// connection layer's status.
int32_t KcAuthCmdGetStatus(uint32_t* connId);
bool KcAuthCmdIsLoggedIn();
uint32_t KcAuthCmdOnSocket(uint32_t op, IoSocket* socket, uint32_t bytes, const void* data,
                           uintptr_t* userWord);
// With an open connection: message 13 {word}, logged-in flag cleared.
void KcAuthCmdLogout(uint32_t word);
// The word of the last server message 1 (KcApiGetAuthState).
uint32_t KcAuthCmdGetOpenedWord();
// -1 until the first server configuration of the run was handled, then 0.
int32_t KcAuthCmdGetConfigStatus();
void KcAuthCmdSetLanguage(uint32_t language);

// Archive stores (Windows: the default archive; the host build has none).
void KcAuthCmdGetMachineId(uint8_t id[16]);
bool KcAuthCmdGetCachedAddress(IoAddr* addr);
void KcAuthCmdSetCachedAddress(const IoAddr* addr);

// Test view: auth connection records alive, and those with a pending handshake.
uint32_t KcAuthCmdTestGetCount();
uint32_t KcAuthCmdTestGetPending();
// The channel's tables, for a test server speaking the other side.
void KcAuthCmdTestGetTables(const MsgSendDef** send, uint32_t* sendCount, const MsgRecvDef** recv,
                            uint32_t* recvCount);

// Platform part: the stores and the machine's names.
void IKcAuthStoreGetMachineId(uint8_t id[16]);
bool IKcAuthStoreReadAddress(IoAddr* addr, uint32_t* seconds);
void IKcAuthStoreWriteAddress(const IoAddr* addr, uint32_t seconds);
// The kept configuration file: opened at registration, its CRC read once.
void IKcAuthStoreOpenConfig();
bool IKcAuthStoreTakeConfigCrc(uint32_t* crc);
void IKcAuthStoreCloseConfig();
// A non-empty text replaces file 10; an empty one deletes it.
void IKcAuthStoreWriteConfig(const void* data, uint32_t bytes);
void IKcAuthGetNames(char16_t user[32], char16_t computer[32]);

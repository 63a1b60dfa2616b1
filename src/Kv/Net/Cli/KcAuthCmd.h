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
// A valid file needs at most its 8-byte header and 32,768 packed bytes; a transfer
// growing past this is dropped with the rest of it, up to its end.
constexpr uint32_t KC_AUTH_CONFIG_MAX_COLLECT = 65536;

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
// Sends one message (values[0] its id, then the fields as the message layer takes
// them) on the open auth connection; false, with nothing sent, without one.
bool KcAuthCmdSendFields(const uintptr_t* values, uint32_t count);
// The open connection's server word (mixed into credential proofs); 0 without one.
uint32_t KcAuthCmdGetServerWord();
// Forgets the open connection (and its keep-alive) when the auth lookup changed under it.
void KcAuthCmdForgetOpen();

// Senders of the login, character and map requests. Texts are cut to their field.
void KcAuthCmdSendLogin(uint32_t transId, const uint8_t userId[16], const uint8_t token[16],
                        const char16_t* characterName);
void KcAuthCmdSendSelectCharacter(uint32_t transId, const char16_t* name);
void KcAuthCmdSendCreateCharacter(uint32_t transId, const char16_t* name, uint32_t summaryBytes,
                                  const uint8_t* summary);
void KcAuthCmdSendDeleteCharacter(uint32_t transId, const char16_t* name);
void KcAuthCmdSendRenameCharacter(uint32_t transId, const char16_t* oldName,
                                  const char16_t* newName, bool paid);
void KcAuthCmdSendDistrictCounts(uint32_t transId, uint32_t word1, uint32_t word2, uint32_t word3);
// Message 37 with the key for game types whose low 5 bits are 2, else 41 with word 5.
void KcAuthCmdSendMapChange(uint32_t transId, int32_t gameType, uint32_t mapId, uint32_t word3,
                            int32_t territory, const uint8_t key[16], uint32_t word5);
void KcAuthCmdSendLanguage(uint32_t language);
void KcAuthCmdSendFriendStatus(uint32_t status);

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

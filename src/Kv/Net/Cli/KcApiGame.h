// The client API's game-connect request: the connect record that opens a game
// server's socket and the request that waits for the connection's handshake.
#pragma once

#include "Base/Os/ExeAddr.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t KC_GAME_CONNECT_WORD = 0x000C0500;

// The first bytes of every game socket.
struct KcGameConnectRecord {
    uint32_t word; // KC_GAME_CONNECT_WORD
    uint32_t build;
    uint32_t productId;
    uint32_t a;
    uint32_t b;
    uint32_t c;
    uint8_t accountId[16];
    uint8_t characterId[16];
    uint32_t d;
    uint32_t e;
};
static_assert(sizeof(KcGameConnectRecord) == 64);
static_assert(offsetof(KcGameConnectRecord, accountId) == 24);
static_assert(offsetof(KcGameConnectRecord, d) == 56);

// Payload of NET_EVENT_GAME_CONNECT.
struct NetGameConnectRecord {
    uint32_t error;
    uint32_t a;
    uint32_t b;
    IoAddr addr;
    uint32_t c;
    uint32_t d;
    uint32_t e;
};
static_assert(sizeof(NetGameConnectRecord) == 48);

// Ends the current game connection and every map-change or game-connect request,
// then connects to the game server at addr (its port becomes the client API's).
void KcApiConnectGame(uint32_t a, uint32_t b, const IoAddr* addr, uint32_t c, uint32_t d,
                      uint32_t e);
void KcApiGameBuildConnectRecord(KcGameConnectRecord* record, uint32_t a, uint32_t b, uint32_t c,
                                 uint32_t d, uint32_t e);

// Server connections: the auth server's addresses (looked up by name, given on the
// command line or cached from the last run), connects with retries to the auth
// server and to game servers, and every socket notice turned into an application
// event on the client API's event context. The socket and lookup procedures only
// post events; all protocol work runs later on the game thread.
#pragma once

#include "Base/Os/ExeAddr.h"

#include <cstdint>

struct IoSocket;
struct KcConnRecord;

// Protocols of the connections.
enum : uint32_t {
    KC_PROTOCOL_GAME = 0,
    KC_PROTOCOL_AUTH = 3,
};

// Connection statuses besides 0 (connected).
constexpr int32_t NET_PENDING = -1;
constexpr uint32_t NET_ERROR_NO_ADDRESS = 26;
constexpr uint32_t NET_ERROR_NO_CONNECTION = 58;

constexpr uint32_t KC_CONN_DEFAULT_PORT = 6112;
constexpr uint32_t KC_CONN_AUTH_RETRIES = 1;
constexpr uint32_t KC_CONN_GAME_RETRIES = 2;
// Lookup indexes: 1 none yet, 0 the auth server.
constexpr uint32_t KC_CONN_LOOKUP_AUTH = 0;
constexpr uint32_t KC_CONN_LOOKUP_NONE = 1;

// The first bytes of every auth socket.
struct KcConnAuthRecord {
    uint32_t word; // 0x000C0400
    uint32_t build;
    uint32_t productId;
    uint32_t four;
};
static_assert(sizeof(KcConnAuthRecord) == 16);

// Payload of NET_EVENT_CONNECTED. 60 bytes where handles are 32-bit; the socket and
// the reference are pointer-sized here, and 64-bit builds pad the end to 72.
struct KcConnNotice {
    IoSocket* socket;
    KcConnRecord* record; // the reference the server-connection events hold
    IoAddr addr;
    uint32_t protocol;
    uint32_t connId;
    uint8_t random[20]; // the client's key-exchange value
};
static_assert(sizeof(KcConnNotice) == (sizeof(void*) == 8 ? 72 : 60));

// Binds the active event context; keeps an address given earlier.
void KcConnInitialize(uint32_t port);
// A dotted address with an optional port (default 6112) from the command line: it
// becomes the only auth address and no lookup is made. False (and the flag cleared)
// when the text is not an address.
bool KcConnSetAuthAddress(const char16_t* text);
// Makes sure the auth server is being reached: a new lookup index forgets the old
// auth connection and addresses; known addresses are connected to, else the name is
// looked up. cachedAddr (may be null) is preferred when it is among the addresses.
// True when the lookup index changed.
bool KcConnLookupAuth(uint32_t requestIndex, const IoAddr* cachedAddr);
// A game-server connection with the given first bytes; the address's port becomes
// the module's. The socket engine's result; a playback context opens nothing.
uint32_t KcConnOpen(uint32_t protocol, const IoAddr* addr, const void* initialData, uint32_t bytes);
// NET_PENDING while a lookup or an auth connect is under way, else 58 with known
// addresses, 26 without.
int32_t KcConnGetStatus();
// Ends every connection of the protocol: connected ones are disconnected, pending
// connects report at once (and are not retried).
void KcConnCancel(uint32_t protocol);
// Hands the reference of a NET_EVENT_CONNECTED to its handler, once. False for a
// notice whose reference is gone (KcConnStop dropped it, or it was taken already):
// its record and socket must not be touched.
bool KcConnTakeNotice(const KcConnNotice* notice);
// Drops the reference the server-connection events took with NET_EVENT_CONNECTED.
void KcConnRelease(KcConnRecord* record);
// Detaches the event context and ends every lookup, connect and connection; the
// references of connect notices not yet taken are dropped.
void KcConnStop();
// After KcConnStop: true once every lookup has ended and every record is gone; false
// (logged) when some never ended within a bound, which are then left to end later.
bool KcConnWait();

// Test seams (never armed by the product).
// Replaces the name lookup: called instead of IoAddrLookup, outside the module lock;
// the seam calls `proc` once (any thread) with the addresses of the name.
using KcConnLookupSeam = void (*)(IoAddrLookupProc proc, const char16_t* name, uint32_t defaultPort,
                                  void* param);
void KcConnTestSetLookup(KcConnLookupSeam seam);
uint32_t KcConnTestGetOutstanding();
uint32_t KcConnTestGetLookupIndex();
// Puts the module back to its state before the first KcConnInitialize (no context).
void KcConnTestReset();

// Platform part: starts or cancels lookups (the host build has no lookup thread:
// its lookups end at once with no address).
void IKcConnLookupStart(IoAddrLookupProc proc, const char16_t* name, uint32_t defaultPort,
                        void* param);
void IKcConnLookupCancel(IoAddrLookupProc proc);

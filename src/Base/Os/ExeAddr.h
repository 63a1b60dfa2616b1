// IPv4 socket addresses as the socket engine takes them, their text forms, and
// asynchronous host-name lookups. The lookups run on the "ExeLookup" thread and
// exist on Windows only; the address operations are portable.
#pragma once

#include <cstdint>

// Zero-filled before use; port and address in network byte order.
struct IoAddr {
    uint16_t family; // IOADDR_FAMILY_INET
    uint16_t port;
    uint32_t addr;
    uint8_t zero[16];
};
static_assert(sizeof(IoAddr) == 24);
constexpr uint16_t IOADDR_FAMILY_INET = 2;

// Formats of IoAddrToString.
enum : uint32_t {
    IOADDR_FORMAT_ADDR = 0,      // "10.0.0.1"
    IOADDR_FORMAT_ADDR_PORT = 1, // "10.0.0.1:6112"
};

// Parses leading blanks, then one to four dotted numbers (C notation: 0x hex, a
// leading 0 octal; missing trailing numbers are 0), then an optional ":port" (else
// the default port). False, with *addr zeroed, for anything else, for address 0
// and for a port of 0 or above 65,535.
bool IoAddrFromString(IoAddr* addr, const char16_t* str, uint32_t defaultPort);
// The formatted length in characters.
uint32_t IoAddrToString(const IoAddr* addr, char16_t* str, uint32_t chars, uint32_t format);
// Orders by the stored 32-bit address (unsigned), then by the difference of the
// stored ports.
int IoAddrCompare(const IoAddr* a, const IoAddr* b);
// Port in host order.
uint32_t IoAddrGetPort(const IoAddr* addr);
void IoAddrSetPort(uint32_t port, IoAddr* addr);
bool IoAddrSameHost(const IoAddr* a, const IoAddr* b);

// Called once per lookup on the "ExeLookup" thread with no lock held: every IPv4
// address of the name with the wanted port, or count 0 and null when the lookup
// failed, was cancelled or was stopped. The array lives only during the call; the
// name is the caller's text (suffix included), cut to 127 characters.
using IoAddrLookupProc = void (*)(void* param, const char16_t* name, uint32_t addrCount,
                                  const IoAddr* addrs);
// Looks the name up in the background. A ":port" suffix with a nonzero number
// replaces the default port. A name that is empty or longer than 127 characters,
// or a port above 65,535, completes with no address. *cancelId gets an odd id.
void IoAddrLookup(uint32_t* cancelId, IoAddrLookupProc proc, const char16_t* name,
                  uint32_t defaultPort, void* param);
// Name-lookup settings (Windows): names answered with a fixed IPv4 address instead of
// the system's resolver, for servers run on this machine. Entries "name=a.b.c.d" or
// "name=a.b.c.d:port" separated by ';' (names compared without case; the entry's port
// replaces the lookup's). Entries that are not of that form are logged and skipped;
// null or empty text clears the table. Returns the number of entries kept (at most 16).
uint32_t IoAddrSetHostTable(const char16_t* text);
// Ends the pending lookups of the procedure with that id (0: all of them); each
// one's procedure is still called once, later, with no address.
void IoAddrLookupCancel(IoAddrLookupProc proc, uint32_t cancelId);
// Completes every pending lookup with no address and ends the thread (waiting at
// most `ms`). Run by the exit clean-up; a later lookup starts the thread again.
void IoAddrLookupStop(uint32_t ms);

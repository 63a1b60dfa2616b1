// The portable half of the socket addresses: parsing, formatting, comparing.
#include "Base/Os/ExeAddr.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// Indexed by the IOADDR_FORMAT_ values, so the order here must match that enum. %S puts the narrow
// dotted text into the wide output.
const char16_t* const s_addrFmts[] = {u"%S", u"%S:%u"};

bool IAddrIsBlank(char16_t ch) {
    return ch == ' ' || (ch >= 9 && ch <= 13);
}

bool IAddrIsDigit(char16_t ch) {
    return ch >= '0' && ch <= '9';
}

// The four bytes in memory order (most significant first).
uint32_t IAddrFromBytes(uint32_t hostOrder) {
    // Shifting makes the result independent of the machine's byte order: 0x0A000001 is stored as
    // the bytes 10, 0, 0, 1.
    uint8_t bytes[4] = {uint8_t(hostOrder >> 24), uint8_t(hostOrder >> 16), uint8_t(hostOrder >> 8),
                        uint8_t(hostOrder)};
    uint32_t stored;
    MemCopy(&stored, bytes, sizeof(stored));
    return stored;
}

} // namespace

bool IoAddrFromString(IoAddr* addr, const char16_t* str, uint32_t defaultPort) {
    ASSERT_MSG(addr, "addr");
    ASSERT_MSG(str, "str");
    // Cleared up front so that every failure return leaves a zeroed address; the fields are filled
    // in only after the last check has passed.
    MemZero(addr, sizeof(*addr));
    while (IAddrIsBlank(*str))
        ++str;

    uint32_t value = 0;
    for (unsigned index = 0;; ++index) {
        // Tested before each number, so signs, inner blanks and empty parts such as "1..2" fail
        // here.
        if (!IAddrIsDigit(*str))
            return false;
        const char16_t* end;
        uint32_t number = StrToUnsigned(str, &end, 0);
        if (number > 255)
            return false;
        value |= number << (24 - 8 * index);
        str = end;
        if (!*str || *str == ':' || IAddrIsBlank(*str))
            break;
        // A fourth number must end the address, so "1.2.3.4.5" fails.
        if (*str != '.' || index == 3)
            return false;
        ++str;
    }
    if (!value)
        return false;

    uint32_t port = defaultPort;
    if (*str == ':') {
        ++str;
        if (!IAddrIsDigit(*str))
            return false;
        port = StrToUnsigned(str, nullptr, 0);
    }
    if (!port || port > 0xFFFF)
        return false;
    addr->family = IOADDR_FAMILY_INET;
    IoAddrSetPort(port, addr);
    addr->addr = IAddrFromBytes(value);
    return true;
}

uint32_t IoAddrToString(const IoAddr* addr, char16_t* str, uint32_t chars, uint32_t format) {
    ASSERT_MSG(str, "str");
    ASSERT_MSG(format < sizeof(s_addrFmts) / sizeof(s_addrFmts[0]), "format < arrsize(s_fmts)");
    uint8_t bytes[4];
    MemCopy(bytes, &addr->addr, sizeof(bytes));
    char dotted[16];
    StrPrintf(dotted, sizeof(dotted), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    int length = StrPrintf(str, chars, s_addrFmts[format], dotted, IoAddrGetPort(addr));
    return length < 0 ? 0 : uint32_t(length);
}

int IoAddrCompare(const IoAddr* a, const IoAddr* b) {
    if (a->addr != b->addr)
        return a->addr < b->addr ? -1 : 1;
    // Both ports are 16 bits wide, so the difference cannot overflow an int.
    return int(a->port) - int(b->port);
}

uint32_t IoAddrGetPort(const IoAddr* addr) {
    uint8_t bytes[2];
    MemCopy(bytes, &addr->port, sizeof(bytes));
    return uint32_t(bytes[0]) << 8 | bytes[1];
}

void IoAddrSetPort(uint32_t port, IoAddr* addr) {
    // Keeps the low 16 bits only; port 6112 (0x17E0) is stored as 0x17, 0xE0.
    uint8_t bytes[2] = {uint8_t(port >> 8), uint8_t(port)};
    MemCopy(&addr->port, bytes, sizeof(bytes));
}

bool IoAddrSameHost(const IoAddr* a, const IoAddr* b) {
    return a->addr == b->addr;
}

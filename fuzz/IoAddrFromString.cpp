// fuzz-libs: Base
// Dotted addresses from the command line and server settings: every byte is one
// character; the first byte picks the default port.
#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/Str.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    uint32_t defaultPort = data[0] * 257u;
    std::vector<char16_t> text(data + 1, data + size);
    text.push_back(0);
    IoAddr addr;
    if (!IoAddrFromString(&addr, text.data(), defaultPort))
        return 0;
    uint32_t port = IoAddrGetPort(&addr);
    if (addr.family != IOADDR_FAMILY_INET || !addr.addr || !port)
        std::abort();
    // The text form parses back to the same address.
    char16_t formatted[32];
    IoAddrToString(&addr, formatted, 32, IOADDR_FORMAT_ADDR_PORT);
    IoAddr again;
    if (!IoAddrFromString(&again, formatted, 1) || IoAddrCompare(&addr, &again))
        std::abort();
    return 0;
}

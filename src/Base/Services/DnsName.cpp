/*
 * Builds a server's host name from its parts in one formatted write. For the maker's domain, base
 * name "auth", number 2 and instance 3 give "auth2.3.servers.hollowmere.example"; instance 1
 * without the flag gives "auth2.servers.hollowmere.example". The unsigned cast makes the range
 * check reject negative indices too.
 */
#include "Base/Services/DnsName.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"

namespace {

// Deployment values: the domains of the maker's servers and of the publisher's
// platform.
const char* const s_dnsBaseNames[] = {
    "servers.hollowmere.example",
    "platform.publisher.example",
};

} // namespace

void DnsNameGet(int dnsBase, const char16_t* baseName, uint32_t number, int instance,
                uint32_t chars, char16_t* out, uint32_t flags) {
    ASSERT_MSG((unsigned)dnsBase < sizeof(s_dnsBaseNames) / sizeof(s_dnsBaseNames[0]),
               "(unsigned)dnsBase < arrsize(s_dnsBaseNames)");
    ASSERT(baseName);
    char16_t suffix[4] = {};
    if (instance != 1 || (flags & DNS_NAME_FLAG_INSTANCE))
        StrPrintf(suffix, 4, u".%d", instance);
    StrPrintf(out, chars, u"%s%u%s.%S%s", baseName, number, suffix, s_dnsBaseNames[dnsBase],
              (flags & DNS_NAME_FLAG_ABSOLUTE) ? u"." : u"");
}

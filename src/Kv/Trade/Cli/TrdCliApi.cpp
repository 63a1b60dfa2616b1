#include "Kv/Trade/Cli/TrdCliApi.h"

void TradeCliReset() {}

#include "Base/Rtl/Str.h"

namespace {
char16_t s_trdApiPartner[20 + 1];
} // namespace

bool TradeCliIsPartnerName(const char16_t* name) {
    return s_trdApiPartner[0] && name && !StrCmp(s_trdApiPartner, name);
}

void TradeCliTestSetPartnerName(const char16_t* name) {
    StrCopy(s_trdApiPartner, name ? name : u"", 20 + 1);
}

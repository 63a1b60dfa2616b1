// Host build: no lookup thread; a lookup ends at once with no address, as a failed
// one does on Windows.
#include "Kv/Net/Cli/KcConn.h"

void IKcConnLookupStart(IoAddrLookupProc proc, const char16_t* name, uint32_t, void* param) {
    proc(param, name, 0, nullptr);
}

void IKcConnLookupCancel(IoAddrLookupProc) {}

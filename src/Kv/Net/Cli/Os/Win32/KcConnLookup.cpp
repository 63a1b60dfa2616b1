/*
 * Hands name lookups to IoAddrLookup and cancels by callback, since the cancel id is not kept.
 */
#include "Kv/Net/Cli/KcConn.h"

void IKcConnLookupStart(IoAddrLookupProc proc, const char16_t* name, uint32_t defaultPort,
                        void* param) {
    uint32_t cancelId;
    IoAddrLookup(&cancelId, proc, name, defaultPort, param);
}

void IKcConnLookupCancel(IoAddrLookupProc proc) {
    IoAddrLookupCancel(proc, 0);
}

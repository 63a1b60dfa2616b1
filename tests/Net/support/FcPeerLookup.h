// The file client's name-lookup seam for tests and benchmarks against one loopback
// file server: the first server name ("File1.…") answers 127.0.0.1, every other name
// has no address.
#pragma once

#include "Base/Os/ExeAddr.h"

#include <cstdint>

inline void FcPeerLookupFirstServer(uint32_t*, IoAddrLookupProc proc, const char16_t* name,
                                    uint32_t port, void* param) {
    if (name[4] != u'1' || name[5] != u'.') {
        proc(param, name, 0, nullptr);
        return;
    }
    IoAddr addr;
    IoAddrFromString(&addr, u"127.0.0.1", port);
    proc(param, name, 1, &addr);
}

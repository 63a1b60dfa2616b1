// Server messages whose requests and stores are not built yet: read and dropped, so
// that the connection stays up. Each body moves to its module's file when built.
#include "Kv/Net/Cli/KcAuthRecv.h"

#include "Base/Rtl/Log.h"

#include <cstring>

namespace {

uint32_t KcAuthRecvDropLog(const void* msg) {
    uint32_t id;
    std::memcpy(&id, msg, sizeof(id));
    LogMsg(LOG_DEBUG, "Auth message %u not handled", id);
    return 1;
}

} // namespace

#define KC_AUTH_RECV_DROP(name)                                                                    \
    uint32_t name(const void* msg, void*) {                                                        \
        return KcAuthRecvDropLog(msg);                                                             \
    }
KC_AUTH_RECV_DROP(KcAuthRecvFriendUpdate)
KC_AUTH_RECV_DROP(KcAuthRecvFriendStatus)
KC_AUTH_RECV_DROP(KcAuthRecvWhisper)
KC_AUTH_RECV_DROP(KcAuthRecvServerText)
KC_AUTH_RECV_DROP(KcAuthRecvAccountContent)
KC_AUTH_RECV_DROP(KcAuthRecvMessageRecord)
KC_AUTH_RECV_DROP(KcAuthRecvMessageAdded)
KC_AUTH_RECV_DROP(KcAuthRecvMessagesDone)
KC_AUTH_RECV_DROP(KcAuthRecvStoreWord)
KC_AUTH_RECV_DROP(KcAuthRecvCatalog)
KC_AUTH_RECV_DROP(KcAuthRecvPurchaseResult)
KC_AUTH_RECV_DROP(KcAuthRecvProducts)
KC_AUTH_RECV_DROP(KcAuthRecvFriendNoticeA)
KC_AUTH_RECV_DROP(KcAuthRecvFriendNoticeB)
KC_AUTH_RECV_DROP(KcAuthRecvCatalogEntry)
KC_AUTH_RECV_DROP(KcAuthRecvQuote)
KC_AUTH_RECV_DROP(KcAuthRecvStatusOverride)
#undef KC_AUTH_RECV_DROP

#include "Net/GameLib/GmRandom.h"

#include "Base/Crypt/CptApi.h"
#include "Base/Os/CritSect.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsRandom.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <bit>

namespace {

constexpr uint32_t GM_RANDOM_POOL_BYTES = 20;

uint32_t s_gmRandomPool[5];

CCritSect& IGmRandomLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}

} // namespace

void GmRandomGetBytes(void* buffer, uint32_t bytes) {
    ASSERT(buffer);
    ASSERT(bytes);
    auto* buf = static_cast<uint8_t*>(buffer);
    uint32_t m = bytes > GM_RANDOM_POOL_BYTES ? bytes : GM_RANDOM_POOL_BYTES;
    // Serialised: the pool is reached from the game and the socket threads.
    CCritSectLock lock(IGmRandomLock());
    auto* pool = reinterpret_cast<uint8_t*>(s_gmRandomPool);
    for (uint32_t k = 0; k < m; ++k)
        pool[k % GM_RANDOM_POOL_BYTES] ^= buf[k % bytes];
    // The clocks and counters can be guessed closely, and the pool seeds key
    // agreement and encryption: the system's generator is mixed in as well.
    uint8_t entropy[GM_RANDOM_POOL_BYTES];
    if (OsRandomFill(entropy, sizeof(entropy))) {
        for (uint32_t k = 0; k < GM_RANDOM_POOL_BYTES; ++k)
            pool[k] ^= entropy[k];
    }
    MemZero(entropy, sizeof(entropy));
    uint32_t* w = s_gmRandomPool;
    w[0] ^= IoTimeGetMs();
    w[1] ^= std::rotl(w[0], 1);
    w[2] ^= uint32_t(IoTimeGetFileTime());
    w[3] ^= std::rotl(w[0], 1);
    w[0] ^= uint32_t(IoGetPerfCounter(5));
    w[1] ^= std::rotl(w[0], 1);
    w[2] ^= uint32_t(IoGetPerfCounter(4));
    w[3] ^= std::rotl(w[0], 1);
    uint32_t digest[5];
    CryptHashV(CRYPT_ALGORITHM_SHA1, digest, GM_RANDOM_POOL_BYTES, s_gmRandomPool);
    auto* d = reinterpret_cast<const uint8_t*>(digest);
    for (uint32_t k = 0; k < m; ++k)
        buf[k % bytes] ^= d[k % GM_RANDOM_POOL_BYTES];
    for (uint32_t k = 0; k < 5; ++k)
        w[k] ^= digest[k];
    MemZero(digest, sizeof(digest));
}

void GmRandomGetWord(void* buffer) {
    GmRandomGetBytes(buffer, 4);
}

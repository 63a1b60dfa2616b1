/*
 * Fills a buffer from the system's preferred random generator; zero bytes succeed without a call.
 */
#include "Base/Os/OsRandom.h"

#include <windows.h>

#include <bcrypt.h>

bool OsRandomFill(void* buffer, uint32_t bytes) {
    if (!bytes)
        return true;
    return BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), bytes,
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

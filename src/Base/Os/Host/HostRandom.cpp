/*
 * Fills a buffer from the kernel's random source, repeating getrandom after short reads and signal
 * interruptions until every byte has arrived.
 */
#include "Base/Os/OsRandom.h"

#include <sys/random.h>

#include <cerrno>

bool OsRandomFill(void* buffer, uint32_t bytes) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (bytes) {
        ssize_t got = getrandom(out, bytes, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out += got;
        bytes -= uint32_t(got);
    }
    return true;
}

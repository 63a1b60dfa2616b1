// bench-libs: crypto
// SHA-1, SHA-256 and RC4: ours against OpenSSL's on the same buffers.
#include "Base/Crypt/CptApi.h"
#include "Base/Crypt/CptRc4.h"
#include "Base/Crypt/CptSha.h"
#include "BenchUtil.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/rc4.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The callable takes no arguments, so bytes must be exactly what one call processes; it sets both
// the repeat count and the rate.
template <class Fn> double MegabytesPerSecond(size_t bytes, Fn&& fn) {
    // With the first total, 1 KB runs 65,536 times and 16 MB runs 4 times. With the second, 256 KB
    // over a 1 MB buffer divides to 0, which the max raises to 1.
    size_t reps = std::max<size_t>(1, bench::Size(size_t(64) << 20, size_t(256) << 10) / bytes);
    double s = bench::BestSeconds([&] {
        for (size_t r = 0; r < reps; ++r)
            fn();
    });
    return double(bytes) * double(reps) / s / 1e6;
}

std::string Label(size_t size) {
    return size < (1 << 20) ? std::to_string(size >> 10) + " KB"
                            : std::to_string(size >> 20) + " MB";
}

} // namespace

int main() {
    std::mt19937 gen(1);
    // Filled once at the largest size; the smaller sizes read a prefix of it, so a size above 16
    // MB would need a larger buffer here.
    std::vector<uint8_t> data(size_t(16) << 20);
    for (auto& b : data)
        b = static_cast<uint8_t>(gen());
    bench::Table table("Hashes and RC4 (higher is better)", "MB/s", "OpenSSL");
    for (size_t size : {size_t(1) << 10, bench::Size(size_t(16) << 20, size_t(1) << 20)}) {
        // Sized for SHA-256's 32 bytes; SHA-1 fills 20 of them. Ours and the peer write to the
        // same array in turn.
        uint8_t digest[32];
        unsigned len;
        // Pairs our algorithm number with OpenSSL's digest, so one loop body times both sides. The
        // names end in a space because the size label is appended directly, as in "SHA-1 1 KB".
        struct Hash {
            const char* name;
            uint32_t algorithm;
            const EVP_MD* md;
        } hashes[] = {{"SHA-1 ", CRYPT_ALGORITHM_SHA1, EVP_sha1()},
                      {"SHA-256 ", CRYPT_ALGORITHM_SHA256, EVP_sha256()}};
        for (const Hash& h : hashes) {
            double ours = MegabytesPerSecond(size, [&] {
                CryptHashV(h.algorithm, digest, uint32_t(size), data.data());
                bench::Keep(digest[0]);
            });
            double peer = MegabytesPerSecond(size, [&] {
                EVP_Digest(data.data(), size, digest, &len, h.md, nullptr);
                bench::Keep(digest[0]);
            });
            table.Row(h.name + Label(size), ours, peer);
        }
        if (IShaNiAvailable()) {
            // Eight words hold SHA-256's state, and SHA-1 needs five. It starts at zero instead of
            // the standard initial values and carries over between calls, so no real digest comes
            // out; only the speed counts.
            uint32_t state[8] = {};
            table.Row("  SHA-1 portable path " + Label(size),
                      MegabytesPerSecond(size,
                                         [&] {
                                             // The count is in 64-byte blocks, 16 for 1 KB. Only
                                             // whole blocks are processed here, while EVP_Digest
                                             // also pads and finishes the message, which adds a
                                             // 17th block at that size.
                                             IShaBlocksPortable(state, data.data(), size / 64);
                                             bench::Keep(state[0]);
                                         }),
                      MegabytesPerSecond(size, [&] {
                          EVP_Digest(data.data(), size, digest, &len, EVP_sha1(), nullptr);
                          bench::Keep(digest[0]);
                      }));
            table.Row("  SHA-256 portable path " + Label(size),
                      MegabytesPerSecond(size,
                                         [&] {
                                             ISha256BlocksPortable(state, data.data(), size / 64);
                                             bench::Keep(state[0]);
                                         }),
                      MegabytesPerSecond(size, [&] {
                          EVP_Digest(data.data(), size, digest, &len, EVP_sha256(), nullptr);
                          bench::Keep(digest[0]);
                      }));
        }
        std::vector<uint8_t> out(size);
        CRc4Key ours;
        // Both sides take the first 16 bytes of the data as key. The keys are set once outside the
        // timed loops, so the row measures processing without key setup.
        ours.SetKey(16, data.data());
        RC4_KEY peer;
        RC4_set_key(&peer, 16, data.data());
        table.Row("RC4 " + Label(size),
                  MegabytesPerSecond(size,
                                     [&] {
                                         ours.Process(out.data(), data.data(), uint32_t(size));
                                         bench::Keep(out[0]);
                                     }),
                  MegabytesPerSecond(size, [&] {
                      // OpenSSL takes size, input, output, whereas Process takes output, input,
                      // size.
                      RC4(&peer, size, data.data(), out.data());
                      bench::Keep(out[0]);
                  }));
    }
    return 0;
}

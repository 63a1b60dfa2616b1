/*
 * Hashes the password and then the name into 20 bytes, and hashes that result again behind two
 * 32-bit words to make a proof. Both steps end in the same byte-order conversion, so the output of
 * the first goes into the second unchanged.
 */
#include "Net/GameLib/GmCredential.h"

#include "Base/Crypt/CptApi.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// The server compares these bytes: each digest word little-endian whatever the machine.
void IGmCredentialStore(const uint32_t digest[5], uint8_t out[GM_CREDENTIAL_BYTES]) {
    for (uint32_t i = 0; i < 5; ++i) {
        for (uint32_t b = 0; b < 4; ++b)
            out[i * 4 + b] = uint8_t(digest[i] >> (8 * b));
    }
}

} // namespace

void GmCredentialHash(const char16_t* name, const char16_t* password,
                      uint8_t hash[GM_CREDENTIAL_BYTES]) {
    ASSERT(name);
    ASSERT(password);
    ASSERT(hash);
    char16_t lowered[GM_CREDENTIAL_NAME_CHARS + 1];
    StrLowerCopy(lowered, name, GM_CREDENTIAL_NAME_CHARS + 1);
    uint32_t passwordChars = 0;
    while (passwordChars < GM_CREDENTIAL_PASSWORD_CHARS && password[passwordChars])
        ++passwordChars;
    // Lengths are in bytes and leave out both terminators: a password of 8 characters and a name
    // of 5 give {16, 10}.
    const uint32_t bytes[2] = {passwordChars * 2, StrLen(lowered) * 2};
    const void* const data[2] = {password, lowered};
    uint32_t digest[5];
    CryptHash(CRYPT_ALGORITHM_SHA1, digest, 2, bytes, data);
    IGmCredentialStore(digest, hash);
    MemWipe(digest, sizeof(digest));
    MemWipe(lowered, sizeof(lowered));
}

void GmCredentialProof(uint32_t seed, uint32_t serverWord, const uint8_t hash[GM_CREDENTIAL_BYTES],
                       uint8_t proof[GM_CREDENTIAL_BYTES]) {
    ASSERT(hash);
    ASSERT(proof);
    uint8_t data[8 + GM_CREDENTIAL_BYTES];
    for (uint32_t b = 0; b < 4; ++b) {
        data[b] = uint8_t(seed >> (8 * b));
        data[4 + b] = uint8_t(serverWord >> (8 * b));
    }
    // The seed fills bytes 0 to 3, serverWord 4 to 7 and the hash the other 20; another order
    // would give another proof.
    MemCopy(data + 8, hash, GM_CREDENTIAL_BYTES);
    uint32_t digest[5];
    CryptHashV(CRYPT_ALGORITHM_SHA1, digest, sizeof(data), data);
    IGmCredentialStore(digest, proof);
    MemWipe(data, sizeof(data));
}

/*
 * Answers requests for hashes and RC4 keys, with the algorithm picked by number. A hash runs its
 * init, one update per buffer and final inside a single call, so nothing of it is kept afterwards.
 * A cipher key does live on: CryptKeyCreate puts an RC4 object behind a handle, and CryptProcess
 * looks it up and moves its keystream on, so data must be passed in stream order. Derivation
 * stands apart and touches no handle; its 20 bytes can be given to CryptKeyCreate.
 */
#include "Base/Crypt/CptApi.h"

#include "Base/Crypt/CptRc4.h"
#include "Base/Crypt/CptSha.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <bit>

namespace {

constexpr uint32_t CRYPT_KEY_ACCESS = HandleKey("cryp");

CCryptKey* ICryptGetKey(HCryptKey key) {
    // The cast is unchecked, so whatever is registered under CRYPT_KEY_ACCESS must derive from
    // CCryptKey.
    auto* object = static_cast<CCryptKey*>(HandleGet(key, CRYPT_KEY_ACCESS));
    ASSERT(object);
    return object;
}

} // namespace

void CryptHash(uint32_t algorithm, void* digest, uint32_t count, const uint32_t bytes[],
               const void* const data[]) {
    ASSERT(digest);
    ASSERT(!count || (bytes && data));
    switch (algorithm) {
    case CRYPT_ALGORITHM_SHA1: {
        // The caller's digest need not be word-aligned.
        ShaCtx ctx;
        uint32_t words[5];
        ShaInit(&ctx, words);
        for (uint32_t k = 0; k < count; ++k)
            ShaUpdate(&ctx, words, data[k], bytes[k]);
        ShaFinal(&ctx, words);
        MemCopy(digest, words, sizeof(words));
        break;
    }
    case CRYPT_ALGORITHM_SHA256: {
        Sha256Ctx ctx;
        Sha256Init(&ctx);
        for (uint32_t k = 0; k < count; ++k)
            Sha256Update(&ctx, data[k], bytes[k]);
        Sha256Final(&ctx, static_cast<uint8_t*>(digest));
        break;
    }
    default:
        ASSERT_NO_VALID_CASE(algorithm);
    }
}

void CryptHashV(uint32_t algorithm, void* digest, uint32_t bytes, const void* data) {
    // One buffer is a list of length one: the addresses of the two parameters serve as the arrays.
    CryptHash(algorithm, digest, 1, &bytes, &data);
}

HCryptKey CryptKeyCreate(uint32_t algorithm, uint32_t bytes, const void* key) {
    switch (algorithm) {
    case CRYPT_ALGORITHM_RC4: {
        auto* object = new CRc4Key;
        object->SetKey(bytes, static_cast<const uint8_t*>(key));
        return HandleCreate(object, "HCryptKey", CRYPT_KEY_ACCESS);
    }
    default:
        ASSERT_NO_VALID_CASE(algorithm);
    }
}

// Five little-endian words, sixteen rounds in the manner of SHA-1's compression
// (rotations by 5 and 30, choice, parity and majority in turn) with constants of
// our own, each round also adding its number; then every word is added to its
// input, so the step cannot be run backwards to the folded material.
void ICryptKeyMix(uint8_t key[CRYPT_DERIVED_KEY_BYTES]) {
    static constexpr uint32_t s_constants[4] = {0x9E3779B9, 0xB7E15163, 0x243F6A88, 0x6A09E667};
    uint32_t in[5];
    MemCopy(in, key, sizeof(in));
    uint32_t a = in[0], b = in[1], c = in[2], d = in[3], e = in[4];
    for (uint32_t round = 0; round < 16; ++round) {
        uint32_t f;
        // Four rounds share a function and a constant. Round 9 gives 9 / 4 = 2, so it takes the
        // majority and adds 0x243F6A88 + 9; groups 1 and 3 both fall to parity.
        switch (round / 4) {
        case 0:
            f = (b & c) | (~b & d);
            break;
        case 2:
            f = (b & c) | (b & d) | (c & d);
            break;
        default:
            f = b ^ c ^ d;
            break;
        }
        uint32_t t = std::rotl(a, 5) + f + e + s_constants[round / 4] + round;
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = t;
    }
    uint32_t out[5] = {in[0] + a, in[1] + b, in[2] + c, in[3] + d, in[4] + e};
    MemCopy(key, out, sizeof(out));
}

void CryptKeyFold(uint32_t bytes, const void* material, uint8_t out[CRYPT_DERIVED_KEY_BYTES]) {
    ASSERT(bytes);
    ASSERT(material);
    auto m = static_cast<const uint8_t*>(material);
    // Short material repeats: with 3 bytes, out[19] is m[19 % 3] = m[1]. Zero bytes would divide
    // by zero here.
    for (uint32_t k = 0; k < CRYPT_DERIVED_KEY_BYTES; ++k)
        out[k] = m[k % bytes];
    // Runs just for material over 20 bytes, so that its tail counts too: with 45 bytes, out[4]
    // becomes m[4] ^ m[24] ^ m[44].
    for (uint32_t k = CRYPT_DERIVED_KEY_BYTES; k < bytes; ++k)
        out[k % CRYPT_DERIVED_KEY_BYTES] ^= m[k];
    ICryptKeyMix(out);
}

void CryptKeyDerive(uint32_t algorithm, uint32_t reserved, uint32_t bytes, const void* material,
                    TArray<uint8_t>* out) {
    ASSERT(out);
    switch (algorithm) {
    case CRYPT_ALGORITHM_RC4:
        out->SetCount(CRYPT_DERIVED_KEY_BYTES);
        CryptKeyFold(bytes, material, out->Ptr());
        break;
    default:
        ASSERT_NO_VALID_CASE(algorithm);
    }
}

void CryptProcess(HCryptKey key, TArray<uint8_t>* out, uint32_t bytes, const void* data) {
    ASSERT(out);
    ASSERT(data || !bytes);
    CCryptKey* object = ICryptGetKey(key);
    // Sized before Ptr() is taken, because Process writes exactly this many bytes and checks no
    // capacity.
    out->SetCount(bytes);
    object->Process(out->Ptr(), static_cast<const uint8_t*>(data), bytes);
}

// The crypto service: hashes over lists of buffers and RC4 key objects behind
// handles. Algorithms are chosen by number; any other number where a hash or a key
// is asked for is a programmer error and fatal.
#pragma once

#include <cstdint>

struct HandleRec;
typedef HandleRec* HCryptKey;
template <class T> class TArray;

constexpr uint32_t CRYPT_ALGORITHM_SHA1 = 0;
constexpr uint32_t CRYPT_ALGORITHM_SHA256 = 1;
constexpr uint32_t CRYPT_ALGORITHM_RC4 = 2;

// SHA-1 digests are five 32-bit words in the machine's order (h0 first); the
// standard digest bytes are each word most significant byte first. SHA-256 digests
// are 32 bytes in the standard order.
constexpr uint32_t CRYPT_SHA1_DIGEST_BYTES = 20;
constexpr uint32_t CRYPT_SHA256_DIGEST_BYTES = 32;
// The length of a derived RC4 key.
constexpr uint32_t CRYPT_DERIVED_KEY_BYTES = 20;

// The digest of the concatenation of the buffers, in order. digest holds 20 bytes
// (SHA-1, as five aligned words) or 32 (SHA-256).
void CryptHash(uint32_t algorithm, void* digest, uint32_t count, const uint32_t bytes[],
               const void* const data[]);
void CryptHashV(uint32_t algorithm, void* digest, uint32_t bytes, const void* data);

// An RC4 key of 1 or more bytes (algorithm must be RC4). Released with HandleClose.
HCryptKey CryptKeyCreate(uint32_t algorithm, uint32_t bytes, const void* key);
// Turns key material of any non-zero length into a 20-byte RC4 key in *out.
// The reserved argument is ignored.
void CryptKeyDerive(uint32_t algorithm, uint32_t reserved, uint32_t bytes, const void* material,
                    TArray<uint8_t>* out);
// *out becomes bytes long: data XOR the key's next keystream bytes. Encrypting and
// decrypting are the same; the key's position advances. data may be out's own
// buffer when it is already bytes long.
void CryptProcess(HCryptKey key, TArray<uint8_t>* out, uint32_t bytes, const void* data);

// The derivation behind CryptKeyDerive: material repeated or folded into 20 bytes,
// then mixed (ICryptKeyMix).
void CryptKeyFold(uint32_t bytes, const void* material, uint8_t out[CRYPT_DERIVED_KEY_BYTES]);
// The fixed mixing step alone. Text the service encrypted depends on it: never change it.
void ICryptKeyMix(uint8_t key[CRYPT_DERIVED_KEY_BYTES]);

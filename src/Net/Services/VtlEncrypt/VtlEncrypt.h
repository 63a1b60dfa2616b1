// Credential encryption: two texts as one RSA-OAEP ciphertext (SHA-1, MGF1, empty
// label) under the account service's public key, for the store's card purchase.
#pragma once

#include <cstdint>

// The ciphertext is always this long (the modulus length).
constexpr uint32_t VTL_CIPHER_BYTES = 256;
constexpr uint32_t VTL_HASH_LEN = 20;

// Encrypts the UTF-8 form of "first:second" into dest; returns the bytes written,
// always the modulus length (zero-padded at the front). Texts too long for the key
// (more than 214 UTF-8 bytes together) and a short destination are fatal.
uint32_t VtlEncryptCredentials(uint32_t destBytes, uint8_t* dest, const char16_t* first,
                               const char16_t* second);
// XORs the MGF1 (SHA-1) mask of the seed into the target.
void VtlMgf1(const uint8_t* seed, uint32_t seedBytes, uint8_t* target, uint32_t targetBytes);

// The account service's public modulus (a setting; least significant byte first,
// 256 bytes); null restores the default. The exponent is 65537.
void VtlSetPublicKey(uint32_t bytes, const void* modulus);
const uint8_t* VtlGetPublicKey(uint32_t* bytes);

// Credential hashes of the account requests: the server keeps the hash, and a
// request proves knowledge of it against the connection's server word, so the
// password itself never leaves the client.
#pragma once

#include <cstdint>

constexpr uint32_t GM_CREDENTIAL_BYTES = 20;
constexpr uint32_t GM_CREDENTIAL_PASSWORD_CHARS = 100; // hashed at most
constexpr uint32_t GM_CREDENTIAL_NAME_CHARS = 63;      // hashed at most

// SHA-1 over the UTF-16 units of the password, then the name with A-Z lowered; the
// digest's five words each stored least significant byte first.
void GmCredentialHash(const char16_t* name, const char16_t* password,
                      uint8_t hash[GM_CREDENTIAL_BYTES]);
// SHA-1 over {seed, server word} (little-endian) and the hash, stored as above.
void GmCredentialProof(uint32_t seed, uint32_t serverWord, const uint8_t hash[GM_CREDENTIAL_BYTES],
                       uint8_t proof[GM_CREDENTIAL_BYTES]);

// SHA-1 and SHA-256 (FIPS 180-4). The block compression has two paths: the SHA
// instructions where the CPU has them (checked once at run time) and portable code,
// which stays the reference; both are callable one by one for the tests.
#pragma once

#include <cstddef>
#include <cstdint>

// SHA-1: the five state words live in the caller's digest (machine order, h0 first).
struct ShaCtx {
    uint32_t countLo; // message length in bits, low and high words
    uint32_t countHi;
    uint8_t data[64];
};
static_assert(sizeof(ShaCtx) == 72);

void ShaInit(ShaCtx* shsInfo, uint32_t digest[5]);
void ShaUpdate(ShaCtx* shsInfo, uint32_t digest[5], const void* buffer, size_t bytes);
void ShaFinal(ShaCtx* shsInfo, uint32_t digest[5]);

struct Sha256Ctx {
    uint32_t countLo;
    uint32_t countHi;
    uint32_t buffered; // bytes waiting in data
    uint32_t state[8];
    uint8_t data[64];
};
static_assert(sizeof(Sha256Ctx) == 108);

void Sha256Init(Sha256Ctx* ctx);
void Sha256Update(Sha256Ctx* ctx, const void* buffer, size_t bytes);
// Writes the digest most significant byte first.
void Sha256Final(Sha256Ctx* ctx, uint8_t digest[32]);

// Compressions of whole 64-byte blocks into the state words.
void IShaBlocksPortable(uint32_t state[5], const uint8_t* data, size_t blocks);
void ISha256BlocksPortable(uint32_t state[8], const uint8_t* data, size_t blocks);
// Only where IShaNiAvailable() is true.
void IShaBlocksNi(uint32_t state[5], const uint8_t* data, size_t blocks);
void ISha256BlocksNi(uint32_t state[8], const uint8_t* data, size_t blocks);
bool IShaNiAvailable();

// RC4 key objects: the key schedule and the keystream.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"

#include <cstdint>

// The RC4 key schedule and keystream on a bare state {i, j, S}, for callers that
// keep the state in records of their own (the message connections' ciphers).
// bytes >= 1.
void CryptRc4SetKey(uint8_t s[256], uint32_t* i, uint32_t* j, uint32_t bytes, const uint8_t* data);
// out = data XOR the next keystream bytes; out may be data itself.
void CryptRc4Process(uint8_t s[256], uint32_t* i, uint32_t* j, uint8_t* out, const uint8_t* data,
                     uint32_t bytes);

// A key object behind an HCryptKey; encrypting and decrypting are one operation.
class CCryptKey : public CHandleObject {
public:
    // out = data XOR the next keystream bytes; out may be data itself.
    virtual void Process(uint8_t* out, const uint8_t* data, uint32_t bytes) = 0;
};

class CRc4Key : public CCryptKey {
public:
    // Key objects come from the program's heap like every other block.
    static void* operator new(size_t bytes) { return MemAlloc(bytes, 0, "Base\\Crypt\\CptRc4", 0); }
    static void operator delete(void* block) { MemFree(block); }

    // bytes >= 1.
    void SetKey(uint32_t bytes, const uint8_t* data);
    void Process(uint8_t* out, const uint8_t* data, uint32_t bytes) override;

private:
    uint32_t m_i = 0;
    uint32_t m_j = 0;
    uint8_t m_s[256];
};

/*
 * Builds RC4's 256-entry permutation from a key and XORs data with the keystream drawn from it.
 * The caller owns the state, and CRc4Key merely lends its members to the free functions. The key
 * must be set before the first processing call; after that each byte advances i, j and s.
 */
#include "Base/Crypt/CptRc4.h"

#include "Base/Rtl/Err.h"

#include <cstring>

void CryptRc4SetKey(uint8_t s[256], uint32_t* i, uint32_t* j, uint32_t bytes, const uint8_t* data) {
    ASSERT(bytes);
    ASSERT(data);
    *i = *j = 0;
    for (uint32_t k = 0; k < 256; ++k)
        s[k] = uint8_t(k);
    // at walks the key and wraps: a 5-byte key is gone through 51 times, and data[0] is used once
    // more at k = 255. Key bytes past the 256th are not read.
    uint32_t m = 0, at = 0;
    for (uint32_t k = 0; k < 256; ++k) {
        uint8_t sk = s[k];
        m = (m + sk + data[at]) & 255;
        if (++at == bytes)
            at = 0;
        s[k] = s[m];
        s[m] = sk;
    }
}

void CryptRc4Process(uint8_t s[256], uint32_t* iState, uint32_t* jState, uint8_t* out,
                     const uint8_t* data, uint32_t bytes) {
    ASSERT(out || !bytes);
    ASSERT(data || !bytes);
    uint32_t i = *iState, j = *jState;
    // Eight keystream bytes are gathered into one word and applied with one load
    // and store; the eight positions of i are known ahead, which leaves only j on
    // the dependency chain.
    for (; bytes >= 8; bytes -= 8, out += 8, data += 8) {
        uint64_t stream = 0;
#pragma GCC unroll 8
        for (uint32_t k = 0; k < 8; ++k) {
            uint32_t at = (i + 1 + k) & 255;
            uint8_t si = s[at];
            j = (j + si) & 255;
            uint8_t sj = s[j];
            s[at] = sj;
            s[j] = si;
            // Byte k of the stream lands at bit 8 * k, which on a little-endian machine lines it
            // up with data[k].
            stream |= uint64_t(s[(si + sj) & 255]) << (8 * k);
        }
        i = (i + 8) & 255;
        uint64_t word;
        std::memcpy(&word, data, 8);
        word ^= stream;
        std::memcpy(out, &word, 8);
    }
    // The last 0 to 7 bytes take the same steps singly, so splitting a message over several calls
    // does not change the result.
    for (; bytes; --bytes) {
        i = (i + 1) & 255;
        uint8_t si = s[i];
        j = (j + si) & 255;
        uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        *out++ = *data++ ^ s[(si + sj) & 255];
    }
    *iState = i;
    *jState = j;
}

void CRc4Key::SetKey(uint32_t bytes, const uint8_t* data) {
    CryptRc4SetKey(m_s, &m_i, &m_j, bytes, data);
}

void CRc4Key::Process(uint8_t* out, const uint8_t* data, uint32_t bytes) {
    CryptRc4Process(m_s, &m_i, &m_j, out, data, bytes);
}

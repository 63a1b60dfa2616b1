// Bit reader and writer of the compressed format: a stream of 32-bit
// little-endian words, each taken from its most significant bit down.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t CmpIoLoadWord(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
}

inline void CmpIoStoreWord(uint8_t* p, uint32_t w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    std::memcpy(p, &w, 4);
}

// Two consecutive words as one value, the first in the high half.
inline uint64_t CmpIoLoadWordPair(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = (uint64_t(__builtin_bswap32(uint32_t(v >> 32))) << 32) | __builtin_bswap32(uint32_t(v));
#else
    v = (v << 32) | (v >> 32);
#endif
    return v;
}

// Reads the stream through a 64-bit window whose next bit is the top bit.
// Only whole words count; past the last one the reader supplies zero bits, so
// running out of data is never detected here.
struct CCmpReader {
    const uint8_t* m_data;
    uint32_t m_wordIndex; // next word to load
    uint32_t m_wordCount;
    uint64_t m_bits;  // left-aligned; the bits below m_avail are zero
    uint32_t m_avail; // valid bits in m_bits, 0..64

    void Init(const uint8_t* data, uint32_t bytes) {
        m_data = data;
        m_wordIndex = 0;
        m_wordCount = bytes / 4;
        m_bits = 0;
        m_avail = 0;
    }
    // Afterwards at least 32 bits are available.
    void Refill() {
        if (m_avail <= 32) {
            uint32_t w = 0;
            if (m_wordIndex < m_wordCount)
                w = CmpIoLoadWord(m_data + size_t(m_wordIndex++) * 4);
            m_bits |= uint64_t(w) << (32 - m_avail);
            m_avail += 32;
        }
    }
    // The next count bits (0..32) without consuming them; needs count <= m_avail.
    uint32_t Peek(uint32_t count) const { return uint32_t((m_bits >> 1) >> (63 - count)); }
    void Consume(uint32_t count) {
        m_bits <<= count;
        m_avail -= count;
    }
    // A field of count bits (0..31), first bit most significant.
    uint32_t Read(uint32_t count) {
        Refill();
        uint32_t value = Peek(count);
        Consume(count);
        return value;
    }
};

// Writes whole words into a fixed output; words beyond its end are dropped and
// counted, so the caller can tell that the coded form did not fit.
class CCmpWriter {
public:
    CCmpWriter(uint8_t* output, uint32_t maxWords) : m_out(output), m_maxWords(maxWords) {}

    // value must fit in count bits; count 0..31.
    void Put(uint32_t value, uint32_t count) {
        m_acc = (m_acc << count) | value;
        m_accBits += count;
        if (m_accBits >= 32) {
            m_accBits -= 32;
            IStore(uint32_t(m_acc >> m_accBits));
        }
    }
    // Stores the partly filled word, if it holds any bits.
    void Flush() {
        if (m_accBits) {
            IStore(uint32_t(m_acc << (32 - m_accBits)));
            m_accBits = 0;
        }
    }
    bool Overflowed() const { return m_dropped != 0; }
    uint32_t BytesStored() const { return m_stored * 4; }

private:
    void IStore(uint32_t word) {
        if (m_stored < m_maxWords)
            CmpIoStoreWord(m_out + size_t(m_stored++) * 4, word);
        else
            ++m_dropped;
    }

    uint8_t* m_out;
    uint32_t m_maxWords;
    uint32_t m_stored = 0;
    uint32_t m_dropped = 0;
    uint64_t m_acc = 0;
    uint32_t m_accBits = 0;
};

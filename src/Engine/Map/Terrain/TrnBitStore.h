// Bit streams of the terrain data: most significant bit first, loaded and stored as
// big-endian 32-bit words. Reading past the end yields 0 bits; a decoder tests the
// window count at its own checkpoints.
#pragma once

#include "Base/Rtl/Mem.h"
#include "Base/Services/BitIo.h"

#include <cstdint>

struct TrnBitStore {
    class Reader {
    public:
        Reader() = default;
        Reader(const void* data, uint32_t bytes) { Init(data, bytes); }
        void Init(const void* data, uint32_t bytes) {
            m_start = m_next = static_cast<const uint8_t*>(data);
            m_end = m_start + bytes;
            m_bits = 0;
            m_count = 0;
            Skip(0);
        }

        // n from 1 to 31 (Skip also takes 0).
        uint32_t Peek(uint32_t n) const { return uint32_t(m_bits >> (64 - n)); }
        void Skip(uint32_t n) {
            m_bits <<= n;
            m_count = n < m_count ? m_count - n : 0;
            if (m_count <= 32) {
                if (m_end - m_next >= 4) {
                    uint32_t w;
                    MemCopy(&w, m_next, 4);
                    m_bits |= uint64_t(__builtin_bswap32(w)) << (32 - m_count);
                    m_count += 32;
                    m_next += 4;
                } else {
                    IRefillTail();
                }
            }
        }
        uint32_t Read(uint32_t n) {
            uint32_t v = Peek(n);
            Skip(n);
            return v;
        }
        int32_t ReadS16() { return int32_t(int16_t(uint16_t(Read(16)))); }
        // Bits not yet read, up to a limit (cheap to test against a bound).
        uint64_t BitsLeft() const { return (uint64_t(m_end - m_next) << 3) + m_count; }
        // Valid bits in the 32-bit window; 0 once the stream is used up.
        uint32_t WindowBits() const { return m_count < 32 ? m_count : 32; }
        void Align() {
            if (m_count & 7)
                Skip(m_count & 7);
        }
        // Bytes touched by what was read.
        uint32_t BytesConsumed() const {
            return uint32_t(((uint64_t(m_next - m_start) << 3) - m_count + 7) >> 3);
        }

    private:
        // The last one to three bytes, left-aligned under the valid bits.
        void IRefillTail() {
            while (m_next != m_end) {
                m_bits |= uint64_t(*m_next++) << (56 - m_count);
                m_count += 8;
            }
        }

        // The window and the look-ahead word as one: the next bit is bit 63, and bits
        // below the valid ones are 0.
        uint64_t m_bits = 0;
        uint32_t m_count = 0;
        const uint8_t* m_start = nullptr;
        const uint8_t* m_next = nullptr;
        const uint8_t* m_end = nullptr;
    };

    class Writer {
    public:
        Writer() = default;
        Writer(void* out, uint32_t capacity) { Init(out, capacity); }
        void Init(void* out, uint32_t capacity);

        // n from 1 to 31; bits of value above n are dropped.
        void Write(uint32_t n, uint32_t value) {
            value &= MathBitMaskCreate(n);
            if (n < m_free) {
                m_free -= n;
                m_acc |= value << m_free;
                return;
            }
            n -= m_free;
            m_acc |= value >> n;
            IStore(4);
            m_free = 32 - n;
            m_acc = n ? value << m_free : 0;
        }
        // Stores the bits written since the last store, padded with 0 bits to a byte;
        // the next write starts a new byte.
        void Finish();
        uint32_t BytesWritten() const { return uint32_t(m_next - m_start); }

    private:
        void IStore(uint32_t bytes);

        uint32_t m_acc = 0;
        uint32_t m_free = 32;
        uint8_t* m_start = nullptr;
        uint8_t* m_next = nullptr;
        uint8_t* m_end = nullptr;
    };
};

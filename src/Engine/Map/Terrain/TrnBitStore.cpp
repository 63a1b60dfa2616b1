#include "Engine/Map/Terrain/TrnBitStore.h"

void TrnBitStore::Reader::Init(const void* data, uint32_t bytes) {
    m_start = m_next = static_cast<const uint8_t*>(data);
    m_end = m_start + bytes;
    m_bits = 0;
    m_count = 0;
    if (bytes)
        IRefill();
}

void TrnBitStore::Reader::IRefill() {
    // Called with at most 32 valid bits: a whole word always fits.
    if (m_end - m_next >= 4) {
        uint32_t w = uint32_t(m_next[0]) << 24 | uint32_t(m_next[1]) << 16 |
                     uint32_t(m_next[2]) << 8 | m_next[3];
        m_bits |= uint64_t(w) << (32 - m_count);
        m_count += 32;
        m_next += 4;
        return;
    }
    while (m_next != m_end) {
        m_bits |= uint64_t(*m_next++) << (56 - m_count);
        m_count += 8;
    }
}

void TrnBitStore::Writer::Init(void* out, uint32_t capacity) {
    m_start = m_next = static_cast<uint8_t*>(out);
    m_end = m_start + capacity;
    m_acc = 0;
    m_free = 32;
}

void TrnBitStore::Writer::IStore(uint32_t bytes) {
    for (uint32_t i = 0; i < bytes && m_next != m_end; ++i)
        *m_next++ = uint8_t(m_acc >> (24 - 8 * i));
}

void TrnBitStore::Writer::Finish() {
    IStore((32 - m_free + 7) / 8);
    m_acc = 0;
    m_free = 32;
}

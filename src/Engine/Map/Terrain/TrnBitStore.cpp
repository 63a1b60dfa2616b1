/*
 * Stores the writer's accumulator high byte first, dropping bytes past the capacity; Finish rounds
 * up, so 9 pending bits take 2 bytes.
 */
#include "Engine/Map/Terrain/TrnBitStore.h"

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

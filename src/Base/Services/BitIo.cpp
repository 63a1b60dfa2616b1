/*
 * Moves bit fields between bytes and callers through a 64-bit rack whose lowest bit is the oldest.
 * Reading tops the rack up a byte at a time until it covers the request; writing empties whole
 * bytes at once, so at most 7 bits wait there between calls. Flush must follow the last write, or
 * those bits do not reach the target.
 */
#include "Base/Services/BitIo.h"

#include "Base/Rtl/Err.h"

void CBitReader::Init(const void* data, uint32_t bytes) {
    m_start = static_cast<const uint8_t*>(data);
    m_cursor = m_start;
    m_end = m_start ? m_start + bytes : m_start;
    m_error = false;
    m_rackBitCount = 0;
    m_rackData = 0;
}

uint32_t CBitReader::Read(uint32_t bitCount) {
    ASSERT(bitCount <= 32);
    if (!m_rackBitCount && m_cursor == m_end) {
        if (bitCount)
            m_error = true;
        return 0;
    }
    while (m_rackBitCount < bitCount) {
        if (m_cursor == m_end) {
            m_error = true;
            break;
        }
        ASSERT(m_rackBitCount + 8 <= 8 * sizeof(m_rackData));
        m_rackData |= uint64_t(*m_cursor++) << m_rackBitCount;
        m_rackBitCount += 8;
    }
    uint32_t value = uint32_t(m_rackData & MathBitMaskCreate(bitCount));
    m_rackData >>= bitCount;
    // Read(12) with 8 bits left hands back those 8 bits zero-extended; the count then becomes 0
    // instead of wrapping below it.
    m_rackBitCount = m_rackBitCount > bitCount ? m_rackBitCount - bitCount : 0;
    return value;
}

void CBitWriter::Write(uint32_t bitCount, uint32_t value) {
    ASSERT(bitCount <= 32);
    ASSERT(!(value & ~MathBitMaskCreate(bitCount)));
    ASSERT(m_targetArray);
    ASSERT(m_rackBitCount + bitCount <= 8 * sizeof(m_rackData));
    m_rackData |= uint64_t(value) << m_rackBitCount;
    m_rackBitCount += bitCount;
    while (m_rackBitCount >= 8) {
        m_targetArray->Add(uint8_t(m_rackData));
        m_rackData >>= 8;
        m_rackBitCount -= 8;
    }
}

void CBitWriter::Flush() {
    ASSERT(m_targetArray);
    ASSERT(m_rackBitCount < 8);
    if (m_rackBitCount)
        m_targetArray->Add(uint8_t(m_rackData));
    m_rackData = 0;
    m_rackBitCount = 0;
}

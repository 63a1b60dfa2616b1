// Bit streams: values of 0 to 32 bits packed into bytes from the least significant
// bit of each byte upward (the first bit written is bit 0 of the first byte). Reading
// past the end is not fatal: the reader supplies zero bits and sets its error flag, so
// a decoder reads a whole record and tests the flag once.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// The low n bits set (n 0 to 32).
constexpr uint32_t MathBitMaskCreate(uint32_t n) {
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
}

class CBitReader {
public:
    CBitReader() = default;
    explicit CBitReader(const TArray<uint8_t>& bytes) { Init(bytes); }
    CBitReader(const void* data, uint32_t bytes) { Init(data, bytes); }

    void Init(const TArray<uint8_t>& bytes) { Init(bytes.Ptr(), bytes.Count()); }
    void Init(const void* data, uint32_t bytes);
    uint32_t Read(uint32_t bitCount);
    // Bytes loaded so far (a byte counts once any of its bits was needed).
    uint32_t GetBytesRead() const { return uint32_t(m_cursor - m_start); }
    bool IsEnd() const { return !m_rackBitCount && m_cursor == m_end; }
    bool HasError() const { return m_error; }

private:
    bool m_error = false;
    uint32_t m_rackBitCount = 0;
    uint64_t m_rackData = 0;
    const uint8_t* m_cursor = nullptr;
    const uint8_t* m_start = nullptr;
    const uint8_t* m_end = nullptr;
};

class CBitWriter {
public:
    CBitWriter() = default;
    explicit CBitWriter(TArray<uint8_t>* target) : m_targetArray(target) {}

    void SetTarget(TArray<uint8_t>* target) { m_targetArray = target; }
    void Write(uint32_t bitCount, uint32_t value);
    // Appends the last partial byte (high bits 0), if any.
    void Flush();

private:
    uint32_t m_rackBitCount = 0;
    uint64_t m_rackData = 0;
    TArray<uint8_t>* m_targetArray = nullptr;
};

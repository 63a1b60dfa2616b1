// The level filter.
#include "Engine/Sound/SndFilter.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <atomic>
#include <cmath>

// Turns samples into a smoothed level that another thread can read at its own pace. Process
// gathers the peak of each block, ICloseBlock moves the level toward it and appends the result to
// a ring, and GetValue takes levels out again. Init must come before Process, since it makes the
// ring and sets the block length. One writer and one reader share the ring through atomic indexes,
// and the last Release frees it with the filter.
void SndFilter::Destroy() {
    ASSERT_MSG(!m_refCount.load(), "!m_refCount");
    MemFree(m_ring);
    m_ring = nullptr;
    delete this;
}

void SndFilter::Release() {
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Destroy();
}

void SndFilter::Init(const SndWaveFormat* format, uint32_t ringLength) {
    ASSERT_MSG(format, "wfx");
    m_format = *format;
    // A ring shorter than where reading starts would be read past its end, and an
    // empty one has no place to write: one entry at least, reading inside it.
    m_ringLength = ringLength ? ringLength : 1;
    m_readIndex.store(READ_START % m_ringLength, std::memory_order_relaxed);
    MemFree(m_ring);
    m_ring = static_cast<float*>(MemAlloc(size_t(m_ringLength) * sizeof(float), MEM_FLAG_ZERO));
    // 44,100 Hz gives blocks of 44 samples.
    m_blockLength = format->samplesPerSec / 1000;
}

void SndFilter::ICloseBlock() {
    float level = m_level.load(std::memory_order_relaxed);
    float target = m_blockPeak * (1.0f / 32768.0f) * 0.9f;
    // Unlimited, this change would make the rate target - level and reach the target in one block;
    // the limits spread it over several. A peak of 16384 gives a target of 0.45.
    float change = target - level - m_rate;
    if (change < -FALL_MAX)
        change = -FALL_MAX;
    if (change > RISE_MAX)
        change = RISE_MAX;
    m_rate += change;
    level += m_rate;
    if (level < 0) {
        level = 0;
        m_rate = 0;
    } else if (level > LEVEL_MAX) {
        level = LEVEL_MAX;
        m_rate = 0;
    }
    m_level.store(level, std::memory_order_relaxed);
    uint32_t write = m_writeIndex.load(std::memory_order_relaxed);
    std::atomic_ref<float>(m_ring[write]).store(level, std::memory_order_relaxed);
    // Published after the entry: a reader that sees the index sees the level.
    m_writeIndex.store((write + 1) % m_ringLength, std::memory_order_release);
    m_blockCount = 0;
    m_blockPeak = 0;
}

void SndFilter::Process(const int16_t* samples, uint32_t count) {
    ASSERT_MSG(m_ring, "m_ring");
    for (uint32_t i = 0; i < count; ++i) {
        // Tested before the sample is counted, so a block left open continues in the next call.
        // With blocks of 44, a first call of 100 samples closes two and leaves 12 counted.
        if (m_blockCount >= m_blockLength)
            ICloseBlock();
        ++m_blockCount;
        float magnitude = std::fabs(float(samples[i]));
        if (magnitude > m_blockPeak)
            m_blockPeak = magnitude;
    }
    m_hasData.store(true, std::memory_order_release);
}

float SndFilter::GetValue() {
    if (!m_steps || !m_hasData.load(std::memory_order_acquire))
        return m_level.load(std::memory_order_relaxed);
    uint32_t read = m_readIndex.load(std::memory_order_relaxed);
    uint32_t write = m_writeIndex.load(std::memory_order_acquire);
    if (read == write)
        return 0;
    // The value is read before moving on, and the walk stops at the write index. With read at 10,
    // write at 14 and 20 steps, slot 10 is returned and reading ends at 14; the next call gives 0
    // unless more was written.
    float value = std::atomic_ref<float>(m_ring[read]).load(std::memory_order_relaxed);
    for (uint32_t step = 0; step < m_steps; ++step) {
        read = (read + 1) % m_ringLength;
        if (read == write)
            break;
    }
    m_readIndex.store(read, std::memory_order_relaxed);
    return value;
}

void SndFilter::Reset() {
    // Before Init the ring length may be 0, and the remainder would divide by zero.
    m_readIndex.store(m_ringLength ? READ_START % m_ringLength : READ_START,
                      std::memory_order_relaxed);
}

SndFilter* SndFilterCreate(uint32_t kind) {
    if (kind != 0) {
        ASSERT_MSG(false, "0");
        return nullptr;
    }
    return new SndFilter;
}

void SndFilterSetSteps(SndFilter* chain, uint32_t steps) {
    for (SndFilter* filter = chain; filter; filter = filter->m_next)
        filter->m_steps = steps;
}

void SndFilterProcessChain(SndFilter* chain, const int16_t* samples, uint32_t count) {
    for (SndFilter* filter = chain; filter; filter = filter->m_next)
        filter->Process(samples, count);
}

void SndFilterResetChain(SndFilter* chain) {
    for (SndFilter* filter = chain; filter; filter = filter->m_next)
        filter->Reset();
}

namespace {

SndFilter* ISndFilterLast(SndFilter* chain) {
    ASSERT_MSG(chain, "chain");
    while (chain->m_next)
        chain = chain->m_next;
    return chain;
}

} // namespace

void SndFilterAddRefLast(SndFilter* chain) {
    ISndFilterLast(chain)->AddRef();
}

void SndFilterReleaseLast(SndFilter* chain) {
    ISndFilterLast(chain)->Release();
}

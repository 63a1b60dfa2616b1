// The level filter: follows the loudness of a sound while the decode thread writes its
// samples, so the game thread can read how loud it is as it is heard. Writing runs
// ahead of playback by up to a buffer; a ring of levels, one per block of samples
// (a millisecond of samples per channel count), joins the two.
//
// Process runs on the decode thread, GetValue and Reset on the game thread, with no
// lock: the ring and the write index are written by Process only, the read index by
// GetValue and Reset only, and both indices are atomic.
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <atomic>
#include <cstdint>

class SndFilter {
public:
    // Where reading starts in the ring: playback trails the decode by this many blocks.
    static constexpr uint32_t READ_START = 200;
    static constexpr float LEVEL_MAX = 0.4f;
    static constexpr float RISE_MAX = 0.00009f; // per block, per block
    static constexpr float FALL_MAX = 0.00004f;

    SndFilter() = default;
    SndFilter(const SndFilter&) = delete;
    SndFilter& operator=(const SndFilter&) = delete;

    virtual void Destroy();
    // The sound core passes the byte size of the sound's buffer as the ring length.
    virtual void Init(const SndWaveFormat* format, uint32_t ringLength);
    virtual float GetValue();
    virtual void Process(const int16_t* samples, uint32_t count);
    // Reading starts over; the ring and the level stay.
    virtual void Reset();

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys the filter.
    void Release();

    uint32_t m_steps = 0; // how far a read may advance
    SndFilter* m_next = nullptr;

    // Whether Init has run (read on the thread that runs Init).
    bool IsInitialised() const { return m_ring != nullptr; }

    // For tests.
    float GetLevel() const { return m_level.load(std::memory_order_relaxed); }
    uint32_t GetReadIndex() const { return m_readIndex.load(std::memory_order_relaxed); }
    uint32_t GetWriteIndex() const { return m_writeIndex.load(std::memory_order_relaxed); }

protected:
    virtual ~SndFilter() = default;

private:
    void ICloseBlock();

    std::atomic<uint32_t> m_refCount{1};
    SndWaveFormat m_format = {};
    uint32_t m_ringLength = 0;
    float* m_ring = nullptr;
    std::atomic<uint32_t> m_readIndex{READ_START};
    std::atomic<uint32_t> m_writeIndex{0};
    uint32_t m_blockLength = 0; // 16-bit samples of the interleaved data
    uint32_t m_blockCount = 0;
    float m_blockPeak = 0;
    std::atomic<float> m_level{0};
    float m_rate = 0;
    std::atomic<bool> m_hasData{false};
};

// Kind 0 is the only kind; any other asserts.
SndFilter* SndFilterCreate(uint32_t kind);

// Operations on a chain of filters linked by m_next.
void SndFilterSetSteps(SndFilter* chain, uint32_t steps);
void SndFilterProcessChain(SndFilter* chain, const int16_t* samples, uint32_t count);
void SndFilterResetChain(SndFilter* chain);
void SndFilterAddRefLast(SndFilter* chain);
void SndFilterReleaseLast(SndFilter* chain);

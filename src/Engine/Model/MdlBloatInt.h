// Shared pieces of the bloat step: a bounded reader over compressed chunk bytes, an
// output that refuses to grow past what a chunk can hold, and the expanders of the
// geometry, skeleton and cloth data. Everything here runs on any thread.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlBloat.h"

#include <cstdint>
#include <cstring>

// Largest runtime chunk the bloat writes; a file that would expand past it fails.
constexpr uint64_t MDL_BLOAT_CHUNK_LIMIT = uint64_t(1) << 30;
// Most indices one geoset or cloth level may have (16-bit index lists).
constexpr uint32_t MDLEXP_GEOSET_MAX_TRIS = 65535;
// Animation skeletons one model may combine (the sequence records keep a byte).
constexpr uint32_t MDL_BLOAT_MAX_SKELETONS = 255;

template <class T> T MdlBloatGet(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

class CMdlBloatIn {
public:
    CMdlBloatIn(const void* data, uint64_t bytes)
        : m_at(static_cast<const uint8_t*>(data)), m_end(m_at ? m_at + bytes : m_at) {}
    uint64_t Left() const { return uint64_t(m_end - m_at); }
    const uint8_t* Pos() const { return m_at; }
    const uint8_t* End() const { return m_end; }
    void SetPos(const uint8_t* at) { m_at = at; }
    // The next bytes, or null (nothing taken) when they run past the end.
    const uint8_t* Take(uint64_t bytes) {
        if (bytes > Left())
            return nullptr;
        const uint8_t* at = m_at;
        m_at += bytes;
        return at;
    }
    bool U32(uint32_t* out) {
        const uint8_t* at = Take(4);
        if (at)
            std::memcpy(out, at, 4);
        return at != nullptr;
    }

private:
    const uint8_t* m_at;
    const uint8_t* m_end;
};

class CMdlBloatOut {
public:
    explicit CMdlBloatOut(TArray<uint8_t>* bytes) : m_bytes(bytes) {}
    bool Ok() const { return m_ok; }
    uint32_t Count() const { return m_bytes->Count(); }
    uint8_t* At(uint32_t offset) { return m_bytes->Ptr() + offset; }
    // Room for bytes more, zero-filled; null (and the output spoilt) past the limit.
    uint8_t* Grow(uint64_t bytes) {
        uint64_t count = m_bytes->Count();
        if (!m_ok || count + bytes > MDL_BLOAT_CHUNK_LIMIT) {
            m_ok = false;
            return nullptr;
        }
        m_bytes->SetCount(uint32_t(count + bytes), uint32_t(count + bytes));
        uint8_t* at = m_bytes->Ptr() + count;
        if (bytes)
            std::memset(at, 0, size_t(bytes));
        return at;
    }
    void Put(const void* data, uint64_t bytes) {
        if (uint8_t* at = Grow(bytes); at && bytes)
            std::memcpy(at, data, size_t(bytes));
    }
    template <class T> void Value(const T& value) { Put(&value, sizeof(T)); }

private:
    TArray<uint8_t>* m_bytes;
    bool m_ok = true;
};

// One expansion: the model's path (for messages and animation names), the store and
// what later chunks need of earlier ones.
struct MdlBloatJob {
    const char16_t* path;
    const MdlBloatStore* store;
    HRiff source;
    uint32_t geomClassFlags, skelClassFlags;
};

// Chunk 3000 into the runtime chunk 4000 (a chunk under 5 bytes gives nothing).
bool IMdlBloatGeometry(const uint8_t* data, uint32_t bytes, TArray<uint8_t>* out,
                       uint32_t* classFlags);
// Chunk 3001 into chunk 4001, the animation list 4008 and the cylinders of 4007;
// combines the animation files of chunk 3005 of the job's source.
bool IMdlBloatSkeleton(MdlBloatJob* job, const uint8_t* data, uint32_t bytes, TArray<uint8_t>* out,
                       TArray<uint8_t>* animFiles, TArray<uint8_t>* cylinders);
// Walks a runtime chunk 4001 to its exact end; false when a section does not fit.
struct MdlBloatSkelView {
    const uint8_t* header;
    const uint8_t* eventTimes;
    const uint8_t* eventCodes;
    const uint8_t* sequences;
    uint32_t seqCount, eventCount, nodeCount;
};
bool IMdlBloatWalkSkeleton(const uint8_t* data, uint32_t bytes, MdlBloatSkelView* view);

// The cloth section: count compressed records in [section, end) appended as runtime
// records; false when a record does not fit or its data is unusable.
bool MdlClothExpand(const uint8_t* section, const uint8_t* end, uint32_t count, CMdlBloatOut* out);
// Whether every edge of the level connects through edges to a locked vertex.
bool MdlClothValidate(uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices,
                      uint32_t lockCount);

// The checksum the failure line prints.
uint32_t IMdlBloatChecksum(const void* data, uint32_t bytes);

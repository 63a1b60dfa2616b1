// Vertex formats (GR_FVF words) and the registry of fast-path converters between them.
#pragma once

#include "Base/Rtl/Hash.h"

#include <cstdint>

enum : uint32_t {
    GR_FVF_POSITION = 0x1,
    GR_FVF_GROUP = 0x2, // one 32-bit group (transform) index per vertex
    GR_FVF_NORMAL = 0x4,
};

class CGrFvfKey {
public:
    CGrFvfKey(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform)
        : m_destFvf(destFvf), m_sourceFvf(sourceFvf), m_transform(transform ? 1 : 0) {}
    uint32_t GetHash() const {
        return (m_destFvf >> 4) ^ (m_sourceFvf << 1) ^ m_transform ^ m_destFvf;
    }
    bool operator==(const CGrFvfKey& other) const {
        return m_destFvf == other.m_destFvf && m_sourceFvf == other.m_sourceFvf &&
               m_transform == other.m_transform;
    }

    uint32_t m_destFvf;
    uint32_t m_sourceFvf;
    uint32_t m_transform;
};

// One fast path, registered at start-up and alive for the whole run. The conversion
// itself joins the object with the vertex converters.
class CGrFvfConverter : public CGrFvfKey {
public:
    // Registers the object; a source group the destination drops must be transformed away.
    CGrFvfConverter(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform, uint32_t row);
    CGrFvfConverter(const CGrFvfConverter&) = delete;
    CGrFvfConverter& operator=(const CGrFvfConverter&) = delete;

    uint32_t m_row; // its place in the registration list, from 1
    THashLink<CGrFvfConverter> m_link;
};

// The first fast path registered under the key, or null (the generic conversion).
const CGrFvfConverter* IGrFvfFindConverter(uint32_t destFvf, uint32_t sourceFvf,
                                           uint32_t transform);
uint32_t IGrFvfGetConverterCount();
// Registers the 44 fast paths once; part of GrStartup.
void IGrFvfStartup();

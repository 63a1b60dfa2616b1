// Vertex formats (GR_FVF words): the layout of a vertex, conversions between layouts
// with an optional matrix palette, and the registry of fast-path converters.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMatrix.h"

#include <cstdint>

// Elements follow each other in this order, tightly packed, only those whose bit is set.
enum : uint32_t {
    GR_FVF_POSITION = 0x1,      // 3 floats
    GR_FVF_GROUP = 0x2,         // u32: the palette matrix that moves the vertex
    GR_FVF_NORMAL = 0x4,        // 3 floats
    GR_FVF_DIFFUSE = 0x8,       // u32 ARGB
    GR_FVF_TANGENT = 0x10,      // 3 floats
    GR_FVF_BITANGENT = 0x20,    // 3 floats
    GR_FVF_TANGENT_FRAME = 0x40, // 3 u32: packed normal, tangent, bitangent
    GR_FVF_TEXCOORD0 = 0x100,   // set k is bit 0x100 << k: 2 floats each
    GR_FVF_TEXCOORD_MASK = 0xFF00,
};
constexpr uint32_t GR_FVF_TEXCOORD_SETS = 8;

// The n lowest texture-coordinate bits.
constexpr uint32_t GR_FVF_TEXCOORDS(uint32_t n) {
    return ((1u << n) - 1) << 8;
}
// The number of the highest texture-coordinate bit minus 7; 0 without any.
constexpr uint32_t GR_FVF_TEXCOORD_COUNT(uint32_t fvf) {
    uint32_t sets = (fvf & GR_FVF_TEXCOORD_MASK) >> 8;
    uint32_t count = 0;
    for (; sets; sets >>= 1)
        ++count;
    return count;
}

// Byte offsets of a format's elements (-1 when absent) and its size. Bits outside
// the table (0x80, above 0xFFFF) carry no element.
struct GrFvfLayout {
    uint32_t size;
    int32_t position, group, normal, diffuse, tangent, bitangent, frame;
    int32_t texCoord[GR_FVF_TEXCOORD_SETS];
};

constexpr GrFvfLayout GrFvfGetLayout(uint32_t fvf) {
    GrFvfLayout layout{};
    uint32_t at = 0;
    auto place = [&](uint32_t bit, uint32_t bytes) -> int32_t {
        if (!(fvf & bit))
            return -1;
        int32_t offset = int32_t(at);
        at += bytes;
        return offset;
    };
    layout.position = place(GR_FVF_POSITION, 12);
    layout.group = place(GR_FVF_GROUP, 4);
    layout.normal = place(GR_FVF_NORMAL, 12);
    layout.diffuse = place(GR_FVF_DIFFUSE, 4);
    layout.tangent = place(GR_FVF_TANGENT, 12);
    layout.bitangent = place(GR_FVF_BITANGENT, 12);
    layout.frame = place(GR_FVF_TANGENT_FRAME, 12);
    for (uint32_t k = 0; k < GR_FVF_TEXCOORD_SETS; ++k)
        layout.texCoord[k] = place(GR_FVF_TEXCOORD0 << k, 8);
    layout.size = at;
    return layout;
}

uint32_t GrFvfGetVertexSize(uint32_t fvf);
// Position, the texture sets, a normal when asked and a group when there is more
// than one group.
void GrFvfMake(bool normal, uint32_t texCoordSets, uint32_t groupCount, uint32_t* fvf,
               uint32_t* size);
// The same under the name the model merge uses.
void GrFvfBuild(bool normal, uint32_t texCoordSets, uint32_t groupCount, uint32_t* fvf,
                uint32_t* size);
// Transforms texture-coordinate set texCoord of count vertices in place; sets are
// found at 8 x k bytes after the other elements.
void GrFvfTransformTexCoords(void* vertices, uint32_t first, uint32_t fvf, uint32_t texCoord,
                             uint32_t count, const GrMatrix& matrix);

// Writes count vertices at dest + first x destination size. A source group that the
// destination lacks is always applied; with transform the destination has no group.
// Groups pick palette matrices by their first byte; a group at or past paletteCount
// uses the last matrix (logged). A null palette is the identity.
void ConvertFvf(void* dest, uint32_t first, uint32_t destFvf, const void* source,
                uint32_t sourceFvf, uint32_t count, const GrMatrix* palette, uint32_t paletteCount,
                uint32_t transform);

// One unit vector as three bytes x << 16 | y << 8 | z, each floor(256 x (0.5 +
// 0.49999952 x c)); components outside -1..1 are not clamped.
inline uint32_t GrFvfPackUnit(float x, float y, float z) {
    auto byte = [](float c) {
        float f = 1.5f + 0.49999952f * c;
        uint32_t bits;
        __builtin_memcpy(&bits, &f, 4);
        return (bits >> 15) & 0xFF;
    };
    return byte(x) << 16 | byte(y) << 8 | byte(z);
}

// Back-end callbacks.
// ConvertFvf with first 0 and transform 0.
void DdiFvfConvert(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                   uint32_t count, const GrMatrix* palette, uint32_t paletteCount);
// out[i] = r . (x, y, z, 1) with r the row of vertex i's whole group word (rows[0]
// without groups; past rowCount, the last row).
void DdiFvfTransform(float* out, const void* vertices, uint32_t fvf, uint32_t count,
                     const float (*rows)[4], uint32_t rowCount);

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

// One fast path, registered at start-up and alive for the whole run.
class CGrFvfConverter : public CGrFvfKey {
public:
    // Registers the object; a source group the destination drops must be transformed away.
    CGrFvfConverter(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform, uint32_t row);
    CGrFvfConverter(const CGrFvfConverter&) = delete;
    CGrFvfConverter& operator=(const CGrFvfConverter&) = delete;

    // Writes count vertices from dest up to destTerm exactly; true when a group was
    // clamped to the palette. palette is never null here.
    virtual bool Convert(uint8_t* dest, uint8_t* destTerm, const uint8_t* source, uint32_t count,
                         const GrMatrix* palette, uint32_t paletteCount) const;

    virtual ~CGrFvfConverter() = default;

    uint32_t m_row; // its place in the registration list, from 1
    THashLink<CGrFvfConverter> m_link;
};

// The first fast path registered under the key, or null (the general path).
const CGrFvfConverter* IGrFvfFindConverter(uint32_t destFvf, uint32_t sourceFvf,
                                           uint32_t transform);
uint32_t IGrFvfGetConverterCount();
// Registers the 44 fast paths once; part of GrStartup.
void IGrFvfStartup();
// The field-by-field conversion every fast path must match; true when a group was
// clamped. palette is never null here.
bool IGrFvfConvertGeneral(uint8_t* dest, uint32_t destFvf, const uint8_t* source,
                          uint32_t sourceFvf, uint32_t count, const GrMatrix* palette,
                          uint32_t paletteCount, bool transform);
// The fast path of one registration row (1..44), allocated and registered.
void IGrFvfFastCreate(uint32_t row);

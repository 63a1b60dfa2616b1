// The conversion of one vertex, shared by the general path (layouts known at run
// time) and the fast paths (layouts constant, so every element test folds away and
// what remains are copies at fixed offsets). One body keeps the two byte-identical.
#pragma once

#include "Engine/Gr/GrFvf.h"

#include <cstring>

// A plain inline would leave the choice to the compiler, and a body left out of line would test
// the layouts at run time even on the fast paths.
#define GR_FVF_INLINE [[gnu::always_inline]] inline

// Chooses the matrix for a vertex by its group index. With 4 matrices, index 7 yields matrix 3 and
// sets clamped, while index 2 leaves clamped as it was. paletteCount must be at least 1, because
// the last index is found by subtracting 1 from an unsigned count.
GR_FVF_INLINE const GrMatrix* IGrFvfPick(const GrMatrix* palette, uint32_t paletteCount,
                                         const uint8_t* groupField, bool& clamped) {
    uint32_t group = *groupField; // the first byte of the group word
    if (group >= paletteCount) {
        group = paletteCount - 1;
        clamped = true;
    }
    return palette + group;
}

// The expressions of GrMatrixTransformPoint and GrMatrixTransformVector.
GR_FVF_INLINE void IGrFvfPoint(const GrMatrix& matrix, float v[3]) {
    const float(&m)[3][4] = matrix.m;
    // All three components are read first, since every output row needs the old values and v is
    // overwritten in place.
    float x = v[0], y = v[1], z = v[2];
    v[0] = m[0][0] * x + m[0][1] * y + m[0][2] * z + m[0][3];
    v[1] = m[1][0] * x + m[1][1] * y + m[1][2] * z + m[1][3];
    v[2] = m[2][0] * x + m[2][1] * y + m[2][2] * z + m[2][3];
}

// Leaves out the fourth column, the translation, so directions turn and scale but do not shift.
// The length is not restored to 1 afterwards.
GR_FVF_INLINE void IGrFvfVector(const GrMatrix& matrix, float v[3]) {
    const float(&m)[3][4] = matrix.m;
    float x = v[0], y = v[1], z = v[2];
    v[0] = m[0][0] * x + m[0][1] * y + m[0][2] * z;
    v[1] = m[1][0] * x + m[1][1] * y + m[1][2] * z;
    v[2] = m[2][0] * x + m[2][1] * y + m[2][2] * z;
}

// A float vector element: copied, moved by the matrix when transforming, zero when
// the source lacks it.
GR_FVF_INLINE void IGrFvfVec3(uint8_t* out, int32_t destAt, const uint8_t* in, int32_t sourceAt,
                              const GrMatrix* m, bool point) {
    // A negative offset means that the layout has no such element, so the destination needs
    // nothing here.
    if (destAt < 0)
        return;
    if (sourceAt < 0) {
        std::memset(out + destAt, 0, 12);
    } else if (!m) {
        std::memcpy(out + destAt, in + sourceAt, 12);
    } else {
        // The vector passes through a local array because the vertex is a plain byte stream, which
        // promises no float alignment.
        float v[3];
        std::memcpy(v, in + sourceAt, 12);
        if (point)
            IGrFvfPoint(*m, v);
        else
            IGrFvfVector(*m, v);
        std::memcpy(out + destAt, v, 12);
    }
}

// Moves a four-byte element, group or diffuse, without interpreting it. When only the destination
// has the element it becomes 0, so a vertex from an ungrouped source lands in group 0.
GR_FVF_INLINE void IGrFvfWord(uint8_t* out, int32_t destAt, const uint8_t* in, int32_t sourceAt) {
    if (destAt < 0)
        return;
    if (sourceAt < 0)
        std::memset(out + destAt, 0, 4);
    else
        std::memcpy(out + destAt, in + sourceAt, 4);
}

GR_FVF_INLINE void IGrFvfTexCoord(uint8_t* out, int32_t destAt, const uint8_t* in,
                                  int32_t sourceAt) {
    if (destAt < 0)
        return;
    if (sourceAt < 0)
        std::memset(out + destAt, 0, 8);
    else
        std::memcpy(out + destAt, in + sourceAt, 8);
}

// Turns the vector by m before packing, because the packed word can no longer be put through the
// matrix. The element must be present: at is not tested here.
GR_FVF_INLINE uint32_t IGrFvfPackAt(const uint8_t* in, int32_t at, const GrMatrix* m) {
    float v[3];
    std::memcpy(v, in + at, 12);
    if (m)
        IGrFvfVector(*m, v);
    return GrFvfPackUnit(v[0], v[1], v[2]);
}

// Converts one vertex, element by element. in and out must not overlap: the copies use memcpy, and
// an early write could destroy an element that is read later.
GR_FVF_INLINE void IGrFvfVertex(uint8_t* out, const GrFvfLayout& d, const uint8_t* in,
                                const GrFvfLayout& s, bool transform, const GrMatrix* palette,
                                uint32_t paletteCount, bool& clamped) {
    // A null m makes the helpers copy. A transform without a group in the source uses the first
    // matrix for every vertex, and clamped stays untouched.
    const GrMatrix* m = nullptr;
    if (transform)
        m = s.group >= 0 ? IGrFvfPick(palette, paletteCount, in + s.group, clamped) : palette;
    IGrFvfVec3(out, d.position, in, s.position, m, true);
    IGrFvfWord(out, d.group, in, s.group);
    IGrFvfVec3(out, d.normal, in, s.normal, m, false);
    IGrFvfWord(out, d.diffuse, in, s.diffuse);
    IGrFvfVec3(out, d.tangent, in, s.tangent, m, false);
    IGrFvfVec3(out, d.bitangent, in, s.bitangent, m, false);
    if (d.frame >= 0) {
        if (s.frame >= 0) {
            std::memcpy(out + d.frame, in + s.frame, 12);
        } else if (s.normal >= 0 && s.tangent >= 0 && s.bitangent >= 0) {
            // The words are built from the source vectors in the order normal, tangent, bitangent,
            // so the destination need not hold those elements itself.
            uint32_t words[3] = {IGrFvfPackAt(in, s.normal, m), IGrFvfPackAt(in, s.tangent, m),
                                 IGrFvfPackAt(in, s.bitangent, m)};
            std::memcpy(out + d.frame, words, 12);
        } else {
            // With one of the three vectors missing the whole frame is zeroed rather than filled
            // in part.
            std::memset(out + d.frame, 0, 12);
        }
    }
    // Written out so that constant layouts fold set by set.
    IGrFvfTexCoord(out, d.texCoord[0], in, s.texCoord[0]);
    IGrFvfTexCoord(out, d.texCoord[1], in, s.texCoord[1]);
    IGrFvfTexCoord(out, d.texCoord[2], in, s.texCoord[2]);
    IGrFvfTexCoord(out, d.texCoord[3], in, s.texCoord[3]);
    IGrFvfTexCoord(out, d.texCoord[4], in, s.texCoord[4]);
    IGrFvfTexCoord(out, d.texCoord[5], in, s.texCoord[5]);
    IGrFvfTexCoord(out, d.texCoord[6], in, s.texCoord[6]);
    IGrFvfTexCoord(out, d.texCoord[7], in, s.texCoord[7]);
    // Stops the build if the number of sets changes, since the calls above would not follow it.
    static_assert(GR_FVF_TEXCOORD_SETS == 8);
}

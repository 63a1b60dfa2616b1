/*
 * Builds the format word and byte size of a model vertex, interleaves separate attribute streams
 * into vertices, and compares the texture coordinates of two finished vertices. ModelFvfFromDesc
 * gives the model word, and ModelFvfToGr turns it into the graphics format that ModelFvfConvert
 * fills one element at a time. Writing and comparing rest on one rule: elements lie in a vertex in
 * the order of their bits, so an element's offset is the vertex size of the bits below its own.
 */
#include "Engine/Model/MdlFvf.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrFvf.h"

#include <cmath>
#include <cstring>

namespace {

// Copies `bytes` from each packed source element into the destination vertices at
// the element's place, which must fit the stride.
void IMdlFvfCopyStream(uint8_t* dest, uint32_t grFvf, uint32_t bit, uint32_t stride, uint32_t count,
                       const void* source, uint32_t bytes) {
    // The mask keeps the elements below this bit: with position and group present, a normal starts
    // at 12 + 4 = 16.
    uint32_t offset = GrFvfGetVertexSize(grFvf & (bit - 1));
    ASSERT_MSG(offset + bytes <= stride, "destOffset + sourceSize <= destStride");
    ASSERT_MSG(source, "source");
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint8_t* to = dest + offset;
    for (uint32_t i = 0; i < count; ++i, to += stride, from += bytes)
        std::memcpy(to, from, bytes);
}

} // namespace

uint32_t ModelFvfFromDesc(bool normals, bool extra1, const void* extra2, bool forceGroups,
                          uint32_t texCoordSets, uint32_t groupCount, uint32_t* modelFvf,
                          uint32_t* vertexSize) {
    ASSERT_MSG(texCoordSets <= GR_FVF_TEXCOORD_SETS, "texCoordSets <= GR_FVF_TEXCOORD_SETS");
    // Two sets give ((1 << 2) - 1) << 4 = 0x30, so the sets of a word run on from set 0 without
    // gaps.
    uint32_t word = MDL_FVF_POSITION | (((1u << texCoordSets) - 1) << 4);
    if (normals)
        word |= MDL_FVF_NORMAL;
    if (extra1)
        word |= MDL_FVF_EXTRA1;
    if (extra2)
        word |= MDL_FVF_EXTRA2;
    if (forceGroups || groupCount > 1)
        word |= MDL_FVF_GROUP;
    *modelFvf = word;
    *vertexSize = GrFvfGetVertexSize(ModelFvfToGr(word));
    return *vertexSize;
}

void ModelFvfConvert(void* dest, uint32_t grFvf, uint32_t stride, uint32_t vertexCount,
                     const float* positions, const float* normals, const float* extra1,
                     const float* extra2, const float* const* texCoords, uint32_t groupCount,
                     const uint32_t* groupCounts) {
    uint8_t* out = static_cast<uint8_t*>(dest);
    if (grFvf & GR_FVF_POSITION)
        IMdlFvfCopyStream(out, grFvf, GR_FVF_POSITION, stride, vertexCount, positions, 12);
    if (grFvf & GR_FVF_NORMAL)
        IMdlFvfCopyStream(out, grFvf, GR_FVF_NORMAL, stride, vertexCount, normals, 12);
    // Stops at the first missing set, so texCoords is not read beyond it.
    for (uint32_t set = 0; set < GR_FVF_TEXCOORD_SETS && (grFvf & (GR_FVF_TEXCOORD0 << set)); ++set)
        IMdlFvfCopyStream(out, grFvf, GR_FVF_TEXCOORD0 << set, stride, vertexCount, texCoords[set],
                          8);
    if (grFvf & GR_FVF_TANGENT)
        IMdlFvfCopyStream(out, grFvf, GR_FVF_TANGENT, stride, vertexCount, extra1, 12);
    if (grFvf & GR_FVF_BITANGENT)
        IMdlFvfCopyStream(out, grFvf, GR_FVF_BITANGENT, stride, vertexCount, extra2, 12);
    if (!(grFvf & GR_FVF_GROUP))
        return;
    uint32_t offset = GrFvfGetVertexSize(grFvf & (GR_FVF_GROUP - 1));
    ASSERT_MSG(offset + 4 <= stride, "destOffset + sourceSize <= destStride");
    uint32_t index = 0;
    for (uint32_t group = 0; group < groupCount && index < vertexCount; ++group) {
        // Summed in 64 bits so that a huge count cannot wrap. Counts {3, 2} over 4 vertices give
        // the indices 0, 0, 0, 1.
        uint64_t runEnd = uint64_t(index) + groupCounts[group];
        for (; index < runEnd && index < vertexCount; ++index) {
            ASSERT_MSG(index < vertexCount, "index < vertexCount");
            std::memcpy(out + uint64_t(index) * stride + offset, &group, 4);
        }
    }
    // Counts that fall short leave no vertex with whatever the buffer held.
    const uint32_t none = 0;
    for (; index < vertexCount; ++index)
        std::memcpy(out + uint64_t(index) * stride + offset, &none, 4);
}

uint32_t ModelFvfTexCoordsEqual(uint32_t grFvf, uint32_t stride, const void* vertexA,
                                const void* vertexB) {
    ASSERT_MSG(GR_FVF_TEXCOORDS(8) & grFvf, "GR_FVF_TEXCOORDS(8) & grFvf");
    // The low byte holds the elements that lie before the sets, so this is where set 0 starts.
    uint32_t offset = GrFvfGetVertexSize(grFvf & 0xFF);
    const uint8_t* a = static_cast<const uint8_t*>(vertexA);
    const uint8_t* b = static_cast<const uint8_t*>(vertexB);
    // Runs to the stride instead of counting sets, so what follows set 0 is compared as pairs of
    // floats too.
    for (; offset + 8 <= stride; offset += 8) {
        float ua[2], ub[2];
        std::memcpy(ua, a + offset, 8);
        std::memcpy(ub, b + offset, 8);
        if (std::fabs(ua[0] - ub[0]) > 0.00390625f || std::fabs(ua[1] - ub[1]) > 0.00390625f)
            return 0;
    }
    return 1;
}

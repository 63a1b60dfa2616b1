// Vertex layouts of model files: the model format word of a stored description, the
// interleaving of separate streams into graphics-core vertices, and the texture
// coordinate comparison that welds seams. Pure code, safe on any thread.
#pragma once

#include <cstdint>

// Bits of the model format word.
enum : uint32_t {
    MDL_FVF_POSITION = 0x1,
    MDL_FVF_GROUP = 0x2,
    MDL_FVF_NORMAL = 0x4,
    MDL_FVF_TEXCOORD0 = 0x10, // sets 1..8 are 0x10 .. 0x800
    MDL_FVF_EXTRA1 = 0x1000,
    MDL_FVF_EXTRA2 = 0x2000,
};

// The graphics format (GR_FVF word) of a model format word.
constexpr uint32_t ModelFvfToGr(uint32_t modelFvf) {
    return ((modelFvf & 0xFF0) << 4) | ((modelFvf >> 8) & 0x30) | (modelFvf & 0xF);
}

// Stores the model format word and the vertex size of its graphics format; returns
// the size. extra2 is the second extra vector stream (only its presence counts).
uint32_t ModelFvfFromDesc(bool normals, bool extra1, const void* extra2, bool forceGroups,
                          uint32_t texCoordSets, uint32_t groupCount, uint32_t* modelFvf,
                          uint32_t* vertexSize);

// Interleaves packed streams into vertexCount vertices of grFvf at stride bytes:
// positions and normals (3 floats each), texture-coordinate sets (texCoords[k]: 2
// floats per vertex), the extra vectors (3 floats each) and the group index of each
// vertex: the vertices in runs of groupCounts[i] (i = 0..groupCount-1), never past
// the last vertex; vertices after the last run get group 0. Streams of elements the
// format lacks may be null. Bit 0x8 (diffuse) is not written.
void ModelFvfConvert(void* dest, uint32_t grFvf, uint32_t stride, uint32_t vertexCount,
                     const float* positions, const float* normals, const float* extra1,
                     const float* extra2, const float* const* texCoords, uint32_t groupCount,
                     const uint32_t* groupCounts);

// 1 when every u and v of every texture-coordinate set of the two vertices differ by
// at most 1/256, else 0. The format must have set 0.
uint32_t ModelFvfTexCoordsEqual(uint32_t grFvf, uint32_t stride, const void* vertexA,
                                const void* vertexB);

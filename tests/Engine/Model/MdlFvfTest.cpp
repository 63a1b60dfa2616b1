/*
 * Checks how vertex formats are chosen, filled and compared. A description of the streams becomes
 * a model format and a byte size, the model format is translated to the renderer's format, and the
 * converter then packs separate streams into vertices of that layout. A last test covers the
 * tolerance used when two packed vertices are compared by texture coordinates alone.
 */
#include "Engine/Model/MdlFvf.h"

#include "Engine/Gr/GrFvf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(MdlFvf, FormatFromDescription) {
    // Sizes add 12 bytes for position and for each of normals, extra1 and extra2, 8 per texture
    // set and 4 for a group index. The first row is 12 + 12 + 3 * 8 + 4 = 52. The index appears
    // with more than one group or when forced, as in the third row. The two formats place their
    // bits differently: texture sets start at 0x10 in the model format and at 0x100 in the other.
    struct Case {
        bool normals, extra1, extra2, forceGroups;
        uint32_t sets, groups, model, gr, size;
    } cases[] = {
        {true, false, false, false, 3, 2, 0x77, 0x707, 52},
        {false, false, false, false, 0, 1, 0x1, 0x1, 12},
        {false, false, false, true, 1, 1, 0x13, 0x103, 24},
        {true, true, true, false, 8, 1, 0x3FF5, 0xFF35, 12 + 12 + 24 + 64},
        {false, true, false, false, 2, 0, 0x1031, 0x311, 12 + 12 + 16},
    };
    // Its value is 0 yet the stream still counts, as extra2 is requested by a non-null pointer.
    const float stream = 0;
    for (const Case& c : cases) {
        uint32_t model = 0, size = 0;
        EXPECT_EQ(ModelFvfFromDesc(c.normals, c.extra1, c.extra2 ? &stream : nullptr, c.forceGroups,
                                   c.sets, c.groups, &model, &size),
                  c.size);
        EXPECT_EQ(model, c.model);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(ModelFvfToGr(model), c.gr);
        EXPECT_EQ(GrFvfGetVertexSize(c.gr), c.size);
    }
}

TEST(MdlFvf, ConvertInterleavesEveryStream) {
    const uint32_t count = 4;
    uint32_t model, size;
    const float extra2Marker = 0;
    ModelFvfFromDesc(true, true, &extra2Marker, false, 2, 3, &model, &size);
    uint32_t gr = ModelFvfToGr(model);
    std::vector<float> pos, nrm, ex1, ex2, set0, set1;
    for (uint32_t i = 0; i < count; ++i) {
        for (int k = 0; k < 3; ++k) {
            // Each value encodes stream, vertex and component, so 412 can only be extra2, vertex
            // 1, component 2.
            pos.push_back(float(100 + 10 * i + k));
            nrm.push_back(float(200 + 10 * i + k));
            ex1.push_back(float(300 + 10 * i + k));
            ex2.push_back(float(400 + 10 * i + k));
        }
        for (int k = 0; k < 2; ++k) {
            set0.push_back(float(500 + 10 * i + k));
            set1.push_back(float(600 + 10 * i + k));
        }
    }
    const float* sets[2] = {set0.data(), set1.data()};
    GrFvfLayout layout = GrFvfGetLayout(gr);
    struct GroupCase {
        std::vector<uint32_t> counts;
        uint32_t want[count];
    } groupCases[] = {
        {{2, 1, 1}, {0, 0, 1, 2}},
        {{1, 5, 7}, {0, 1, 1, 1}}, // runs stop at the last vertex
        {{1, 1}, {0, 1, 0, 0}},    // counts that fall short: group 0
        {{0, 3, 1}, {1, 1, 1, 2}}, // an empty group has no run
    };
    for (const GroupCase& g : groupCases) {
        // The 0xAB fill makes an unwritten field differ from the expected values, including group
        // 0.
        std::vector<uint8_t> dest(size * count, 0xAB);
        ModelFvfConvert(dest.data(), gr, size, count, pos.data(), nrm.data(), ex1.data(),
                        ex2.data(), sets, uint32_t(g.counts.size()), g.counts.data());
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* v = dest.data() + size * i;
            float f[3];
            std::memcpy(f, v + layout.position, 12);
            EXPECT_EQ(f[2], pos[3 * i + 2]);
            std::memcpy(f, v + layout.normal, 12);
            EXPECT_EQ(f[0], nrm[3 * i]);
            std::memcpy(f, v + layout.tangent, 12);
            EXPECT_EQ(f[1], ex1[3 * i + 1]);
            std::memcpy(f, v + layout.bitangent, 12);
            EXPECT_EQ(f[2], ex2[3 * i + 2]);
            std::memcpy(f, v + layout.texCoord[0], 8);
            EXPECT_EQ(f[1], set0[2 * i + 1]);
            std::memcpy(f, v + layout.texCoord[1], 8);
            EXPECT_EQ(f[0], set1[2 * i]);
            uint32_t group;
            std::memcpy(&group, v + layout.group, 4);
            EXPECT_EQ(group, g.want[i]) << i;
        }
    }
    // The diffuse bit is passed through but not written.
    std::vector<uint8_t> dest(16 * 2, 0xAB);
    // With a 16-byte stride diffuse takes bytes 12 to 15 and 28 to 31, so the checks read its
    // first and last byte.
    ModelFvfConvert(dest.data(), GR_FVF_POSITION | GR_FVF_DIFFUSE, 16, 2, pos.data(), nullptr,
                    nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(dest[12], 0xAB);
    EXPECT_EQ(dest[31], 0xAB);
}

TEST(MdlFvf, TexCoordsEqualWithinOne256th) {
    const uint32_t gr = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2);
    const uint32_t size = GrFvfGetVertexSize(gr);
    // Floats 0 to 2 are position, 3 to 5 normal, 6 to 7 the first texture set and 8 to 9 the
    // second.
    float a[10] = {1, 2, 3, 0, 0, 1, 0.5f, 0.25f, 0.125f, 8};
    // 0.00390625 is exactly 1/256 and still counts as equal, while 0.0039063 is just over.
    struct Case {
        int index;
        float delta;
        uint32_t want;
    } cases[] = {
        {6, 0.00390625f, 1}, {6, -0.00390625f, 1}, {7, 0.00390625f, 1}, {9, 0.00390625f, 1},
        {6, 0.0039063f, 0},  {7, -0.0039063f, 0},  {8, 0.0039063f, 0},  {9, -0.5f, 0},
        {0, 50, 1}, // positions and normals are not compared
        {5, 50, 1},
    };
    for (const Case& c : cases) {
        float b[10];
        std::memcpy(b, a, sizeof(a));
        b[c.index] += c.delta;
        EXPECT_EQ(ModelFvfTexCoordsEqual(gr, size, a, b), c.want) << c.index << " " << c.delta;
        // Swapping the arguments flips the sign of the difference, which must not change the
        // result.
        EXPECT_EQ(ModelFvfTexCoordsEqual(gr, size, b, a), c.want) << c.index << " " << c.delta;
    }
}

} // namespace

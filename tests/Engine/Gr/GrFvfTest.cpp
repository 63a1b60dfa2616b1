/*
 * Checks vertex format sizes, layouts and conversions against a second implementation of the rules
 * written here. FvfTestReference converts element by element with FvfTestElementBytes and
 * FvfTestOffset, and FvfTestData supplies random vertices and palettes from a fixed seed. The fast
 * converters found by IGrFvfFindConverter must match the general path, and both must match the
 * reference byte for byte. Hand-computed cases then cover group clamping, logging, offsets by
 * first vertex and texture coordinate transforms.
 */
#include "Engine/Gr/GrFvf.h"

#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Element sizes by bit, written out apart from the library's layout code.
uint32_t FvfTestElementBytes(uint32_t bit) {
    switch (bit) {
    case 0x1: case 0x4: case 0x10: case 0x20: case 0x40:
        return 12;
    case 0x2: case 0x8:
        return 4;
    case 0x80:
        return 0;
    // The bits from 0x100 to 0x8000 are the eight texture sets, two floats each.
    default:
        return bit >= 0x100 && bit <= 0x8000 ? 8 : 0;
    }
}

int32_t FvfTestOffset(uint32_t fvf, uint32_t bit) {
    if (!(fvf & bit))
        return -1;
    // Elements lie in the order of their bits, so an offset is the sum of the sizes of the lower
    // bits present. In 0x0F37 the element 0x20 follows 12 + 4 + 12 + 12 bytes and starts at 40.
    uint32_t at = 0;
    for (uint32_t b = 1; b < bit; b <<= 1)
        if (fvf & b)
            at += FvfTestElementBytes(b);
    return int32_t(at);
}

uint32_t FvfTestSize(uint32_t fvf) {
    uint32_t size = 0;
    for (uint32_t b = 1; b <= 0x8000; b <<= 1)
        if (fvf & b)
            size += FvfTestElementBytes(b);
    return size;
}

struct FvfTestVec {
    float v[3];
};

FvfTestVec FvfTestRead(const uint8_t* at) {
    FvfTestVec r;
    std::memcpy(r.v, at, 12);
    return r;
}

// Within -1..1 the byte is floor(256 x (0.5 + 0.49999952 x c)).
uint32_t FvfTestFloorByte(float c) {
    // The scale falls just short of 0.5 so that 1 stays in the byte: 256 x 0.99999952 is just
    // under 256 and floors to 255. 0 gives 128 and -1 gives 0.
    return uint32_t(std::floor(256.0 * (0.5 + double(1048575.0f / 2097152.0f) * c)));
}

// Beyond it, bits 15 to 22 of the float 1.5 + 0.49999952 x c, unclamped.
uint32_t FvfTestPackByte(float c) {
    // For c within -1..1 the sum lies between 1 and 2, where the exponent is fixed and the top
    // eight mantissa bits are the byte. Past that the exponent changes and the byte wraps: c = 1.5
    // gives just under 2.25 and the byte 31.
    float f = 1.5f + (1048575.0f / 2097152.0f) * c;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return (bits >> 15) & 0xFF;
}

// The conversion as the rules state it, element by element.
std::vector<uint8_t> FvfTestReference(uint32_t destFvf, const std::vector<uint8_t>& source,
                                      uint32_t sourceFvf, uint32_t count,
                                      const std::vector<GrMatrix>& palette, bool transform) {
    uint32_t ds = FvfTestSize(destFvf), ss = FvfTestSize(sourceFvf);
    std::vector<uint8_t> out(size_t(ds) * count, 0xCD);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* in = source.data() + size_t(i) * ss;
        uint8_t* o = out.data() + size_t(i) * ds;
        const GrMatrix* m = nullptr;
        if (transform) {
            // Only the first byte of the group counts. Vertices without one use matrix 0, and a
            // group past the end uses the last matrix. The palette must not be empty when
            // transforming, because size() - 1 would wrap around.
            uint32_t g = 0;
            if (sourceFvf & GR_FVF_GROUP)
                g = in[FvfTestOffset(sourceFvf, GR_FVF_GROUP)];
            m = &palette[std::min<size_t>(g, palette.size() - 1)];
        }
        // A missing element is zero and stays zero under any matrix, so a translation is not added
        // to an absent position. A position takes the translation; normals, tangents and
        // bitangents do not.
        auto vec = [&](uint32_t bit, bool point) -> FvfTestVec {
            if (!(sourceFvf & bit))
                return {{0, 0, 0}};
            FvfTestVec v = FvfTestRead(in + FvfTestOffset(sourceFvf, bit));
            if (!m)
                return v;
            Coord3f c = {v.v[0], v.v[1], v.v[2]};
            Coord3f r = point ? GrMatrixTransformPoint(*m, c) : GrMatrixTransformVector(*m, c);
            return {{r.x, r.y, r.z}};
        };
        for (uint32_t bit = 1; bit <= 0x8000; bit <<= 1) {
            if (!(destFvf & bit) || bit == 0x80)
                continue;
            uint8_t* at = o + FvfTestOffset(destFvf, bit);
            int32_t from = FvfTestOffset(sourceFvf, bit);
            switch (bit) {
            case GR_FVF_POSITION:
            case GR_FVF_NORMAL:
            case GR_FVF_TANGENT:
            case GR_FVF_BITANGENT: {
                FvfTestVec v = vec(bit, bit == GR_FVF_POSITION);
                std::memcpy(at, v.v, 12);
                break;
            }
            case GR_FVF_TANGENT_FRAME: {
                uint32_t words[3] = {0, 0, 0};
                const uint32_t needed = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
                // A frame that is already packed is copied as it is, without the matrix. Otherwise
                // it is packed from the transformed normal, tangent and bitangent, and it needs
                // all three: with one missing the words stay zero.
                if (from >= 0) {
                    std::memcpy(words, in + from, 12);
                } else if ((sourceFvf & needed) == needed) {
                    const uint32_t parts[3] = {GR_FVF_NORMAL, GR_FVF_TANGENT, GR_FVF_BITANGENT};
                    for (int w = 0; w < 3; ++w) {
                        FvfTestVec v = vec(parts[w], false);
                        // x goes to bits 16 to 23, y to 8 to 15 and z to 0 to 7, so a unit x
                        // vector packs to 0x00FF8080.
                        words[w] = FvfTestPackByte(v.v[0]) << 16 | FvfTestPackByte(v.v[1]) << 8 |
                                   FvfTestPackByte(v.v[2]);
                    }
                }
                std::memcpy(at, words, 12);
                break;
            }
            default: // group, diffuse, texture sets: copied or zero
                if (from >= 0)
                    std::memcpy(at, in + from, FvfTestElementBytes(bit));
                else
                    std::memset(at, 0, FvfTestElementBytes(bit));
            }
        }
    }
    return out;
}

class FvfTestData {
public:
    explicit FvfTestData(uint32_t seed) : m_rng(seed) {}

    float Unit() { return std::uniform_real_distribution<float>(-1, 1)(m_rng); }
    uint32_t Word() { return uint32_t(m_rng()); }

    // Vertices of random elements; groups below groupLimit in the first byte, noise above.
    std::vector<uint8_t> Vertices(uint32_t fvf, uint32_t count, uint32_t groupLimit) {
        uint32_t size = FvfTestSize(fvf);
        std::vector<uint8_t> bytes(size_t(size) * count);
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* at = bytes.data() + size_t(i) * size;
            for (uint32_t bit = 1; bit <= 0x8000; bit <<= 1) {
                if (!(fvf & bit) || bit == 0x80)
                    continue;
                uint8_t* e = at + FvfTestOffset(fvf, bit);
                if (bit == GR_FVF_GROUP || bit == GR_FVF_DIFFUSE || bit == GR_FVF_TANGENT_FRAME) {
                    uint32_t words[3] = {Word(), Word(), Word()};
                    // The low byte is replaced by a group below the limit while the upper 24 bits
                    // keep their noise, which catches code that reads the whole word. The limit
                    // must be from 1 to 256 to fit the byte.
                    if (bit == GR_FVF_GROUP)
                        words[0] = (words[0] & ~0xFFu) | (words[0] % groupLimit);
                    std::memcpy(e, words, FvfTestElementBytes(bit));
                } else {
                    float f[3] = {Unit(), Unit(), Unit()};
                    std::memcpy(e, f, FvfTestElementBytes(bit));
                }
            }
        }
        return bytes;
    }

    std::vector<GrMatrix> Palette(uint32_t count) {
        std::vector<GrMatrix> palette(count);
        // Entries reach from -2 to 2, so transformed vectors can leave the range -1..1 and
        // exercise the wrapping in FvfTestPackByte.
        for (GrMatrix& m : palette) {
            for (auto& row : m.m)
                for (float& v : row)
                    v = Unit() * 2;
            m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
        }
        return palette;
    }

private:
    std::mt19937 m_rng;
};

TEST(GrFvf, SizesLayoutsAndMake) {
    EXPECT_EQ(GrFvfGetVertexSize(0x0001), 12u);
    EXPECT_EQ(GrFvfGetVertexSize(0x0135), 56u);
    EXPECT_EQ(GrFvfGetVertexSize(0x0141), 32u);
    EXPECT_EQ(GrFvfGetVertexSize(0x0F37), 84u);
    // Bits other than 0x80 are all set: five vectors make 60 bytes, group and diffuse 8, eight
    // texture sets 64, together 132.
    EXPECT_EQ(GrFvfGetVertexSize(0xFF7F), 132u);
    for (uint32_t fvf = 0; fvf <= 0xFFFF; ++fvf) {
        ASSERT_EQ(GrFvfGetVertexSize(fvf), FvfTestSize(fvf)) << std::hex << fvf;
        ASSERT_EQ(GrFvfGetLayout(fvf).size, FvfTestSize(fvf)) << std::hex << fvf;
    }
    const GrFvfLayout layout = GrFvfGetLayout(0x0F37);
    EXPECT_EQ(layout.group, 12);
    EXPECT_EQ(layout.bitangent, 40);
    EXPECT_EQ(layout.texCoord[3], 76);
    EXPECT_EQ(layout.frame, -1);

    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x0001), 0u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x0301), 2u);
    // The count follows the highest texture bit: 0x8001 has a single set bit there, yet counts as
    // eight sets.
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x8001), 8u);

    // One group or none leaves the group element out; two groups add it. The last case has a
    // position, a group and eight sets: 12 + 4 + 64 = 80.
    struct Case {
        bool normal;
        uint32_t sets, groups, fvf, size;
    } cases[] = {
        {false, 0, 0, 0x0001, 12}, {true, 1, 1, 0x0105, 32},
        {true, 2, 2, 0x0307, 44},  {false, 8, 5, 0xFF03, 80},
    };
    for (const Case& c : cases) {
        uint32_t fvf = 0, size = 0;
        GrFvfMake(c.normal, c.sets, c.groups, &fvf, &size);
        EXPECT_EQ(fvf, c.fvf);
        EXPECT_EQ(size, c.size);
    }
}

TEST(GrFvf, PacksUnitVectorsByTheByteRule) {
    EXPECT_EQ(GrFvfPackUnit(1, 0, 0), 0x00FF8080u);
    EXPECT_EQ(GrFvfPackUnit(0, 0, 1), 0x008080FFu);
    EXPECT_EQ(GrFvfPackUnit(-1, 0, 0), 0x00008080u);
    EXPECT_EQ(GrFvfPackUnit(0.5f, 0, 0) >> 16, 191u);
    FvfTestData data(7);
    for (int i = 0; i < 10000; ++i) {
        float c = data.Unit();
        ASSERT_EQ(GrFvfPackUnit(c, c, c) & 0xFF, FvfTestFloorByte(c)) << c;
    }
}

// Every fast path gives the general path's bytes, and both give the rules' bytes.
TEST(GrFvf, FastPathsMatchTheGeneralPath) {
    FvfTestData data(42);
    uint32_t rows = 0;
    for (uint32_t row = 1; row <= 44; ++row) {
        // Rows are numbered from 1 to 44. The search tries pairs of formats with and without
        // transform and keeps the converter whose m_row matches. A row that is not found fails the
        // test, so a converter for a new format needs that format in these lists.
        const CGrFvfConverter* fast = nullptr;
        // Find the row's converter through the registry's list.
        for (uint32_t d : {0x0001u, 0x0005u, 0x0101u, 0x0105u, 0x0301u, 0x0305u, 0x0701u, 0x0705u,
                           0x0F01u, 0x0F05u, 0x0141u, 0x0341u, 0x0343u, 0x0741u, 0x0743u,
                           0x0F41u, 0x0F43u})
            for (uint32_t s : {0x0001u, 0x0005u, 0x0007u, 0x0101u, 0x0103u, 0x0105u, 0x0107u,
                               0x0301u, 0x0305u, 0x0307u, 0x0701u, 0x0705u, 0x0707u, 0x0F01u,
                               0x0F05u, 0x0F07u, 0x0135u, 0x0335u, 0x0337u, 0x0735u, 0x0737u,
                               0x0F35u, 0x0F37u})
                for (uint32_t t : {0u, 1u})
                    if (const CGrFvfConverter* c = IGrFvfFindConverter(d, s, t); c && c->m_row == row)
                        fast = c;
        ASSERT_TRUE(fast) << row;
        ++rows;
        const uint32_t count = 97, paletteCount = 5;
        std::vector<GrMatrix> palette = data.Palette(paletteCount);
        std::vector<uint8_t> source = data.Vertices(fast->m_sourceFvf, count, paletteCount);
        uint32_t size = FvfTestSize(fast->m_destFvf);
        // Both buffers start with 0xAB and the reference with 0xCD. A byte that both paths leave
        // unwritten would look the same in the first comparison, but the second one shows it up.
        std::vector<uint8_t> viaFast(size_t(size) * count, 0xAB), viaGeneral(viaFast);
        EXPECT_FALSE(fast->Convert(viaFast.data(), viaFast.data() + viaFast.size(), source.data(),
                                   count, palette.data(), paletteCount));
        EXPECT_FALSE(IGrFvfConvertGeneral(viaGeneral.data(), fast->m_destFvf, source.data(),
                                          fast->m_sourceFvf, count, palette.data(), paletteCount,
                                          fast->m_transform));
        EXPECT_EQ(viaFast, viaGeneral) << "row " << row;
        EXPECT_EQ(viaGeneral, FvfTestReference(fast->m_destFvf, source, fast->m_sourceFvf, count,
                                               palette, fast->m_transform))
            << "row " << row;
    }
    EXPECT_EQ(rows, 44u);
}

// The general path against the rules over random pairs of formats.
TEST(GrFvf, GeneralPathFollowsTheRulesForAnyPair) {
    FvfTestData data(1234);
    for (int round = 0; round < 400; ++round) {
        // The mask drops 0x80 and the four upper texture sets, and a position is forced.
        uint32_t sourceFvf = (data.Word() & 0x0F7F) | GR_FVF_POSITION;
        uint32_t destFvf = data.Word() & 0xFF7D; // no group, so any transform is allowed
        if (round % 4 == 0)
            sourceFvf |= GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
        if (round % 3 == 0)
            destFvf |= GR_FVF_TANGENT_FRAME;
        bool transform = round % 2;
        std::vector<GrMatrix> palette = data.Palette(3);
        std::vector<uint8_t> source = data.Vertices(sourceFvf, 9, 3);
        std::vector<uint8_t> out(size_t(FvfTestSize(destFvf)) * 9 + 1, 0xAB);
        ConvertFvf(out.data(), 0, destFvf, source.data(), sourceFvf, 9, palette.data(), 3,
                   transform);
        // A grouped source going to a destination without groups is transformed even when the flag
        // is off, since the groups are lost afterwards. The reference does not decide this itself,
        // so it is told here.
        std::vector<uint8_t> expected = FvfTestReference(
            destFvf, source, sourceFvf, 9, palette,
            transform || ((sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP)));
        expected.push_back(0xAB); // nothing written past the last vertex
        ASSERT_EQ(out, expected) << std::hex << destFvf << " " << sourceFvf << " " << transform;
    }
}

TEST(GrFvf, ConversionCases) {
    std::vector<GrMatrix> palette(2, GR_MATRIX_IDENTITY);
    palette[0].m[0][3] = 10; // palette[0] moves x by 10
    palette[1].m[1][3] = 20; // palette[1] moves y by 20
    palette[1].m[0][0] = 2;  // and doubles x (normals too)

    // Position only to position and normal: a zero normal after the copied position.
    const float p[2][3] = {{1, 2, 3}, {4, 5, 6}};
    float pn[2][6];
    std::memset(pn, 0xEE, sizeof(pn));
    ConvertFvf(pn, 0, 0x0005, p, 0x0001, 2, nullptr, 0, 0);
    EXPECT_THAT(pn[1], testing::ElementsAre(4, 5, 6, 0, 0, 0));

    // A grouped source into an ungrouped destination is moved by each vertex's group
    // even without transform; the group's high bytes are ignored.
    struct {
        float pos[3];
        uint32_t group;
        float normal[3];
    } grouped[2] = {{{1, 1, 1}, 0x100, {1, 0, 0}}, {{1, 1, 1}, 1, {1, 0, 0}}};
    float out[2][6];
    // 0x100 has the low byte 0, so the first vertex moves by palette[0]: x goes from 1 to 11 and
    // the normal stays. The second uses palette[1]: x doubles to 2, y becomes 21, and the normal
    // is doubled without being normalised again.
    ConvertFvf(out, 0, 0x0005, grouped, 0x0007, 2, palette.data(), 2, 0);
    EXPECT_THAT(out[0], testing::ElementsAre(11, 1, 1, 1, 0, 0));
    EXPECT_THAT(out[1], testing::ElementsAre(2, 21, 1, 2, 0, 0));
    // Ungrouped source with transform: palette[0] for every vertex; `first` offsets.
    float moved[3][3] = {};
    // With first = 1 writing starts at the second vertex of the destination while the source is
    // read from its start: p[1] has x = 4 and lands in moved[2] as 14.
    ConvertFvf(moved, 1, 0x0001, p, 0x0001, 2, palette.data(), 2, 1);
    EXPECT_THAT(moved[0], testing::ElementsAre(0, 0, 0));
    EXPECT_THAT(moved[2], testing::ElementsAre(14, 5, 6));

    // No fast path from 0x9 to 0x109: position and diffuse copied, set 0 zero.
    struct {
        float pos[3];
        uint32_t diffuse;
    } coloured = {{7, 8, 9}, 0xFF102030};
    struct {
        float pos[3];
        uint32_t diffuse;
        float uv[2];
    } textured;
    std::memset(&textured, 0xEE, sizeof(textured));
    // Makes sure that no fast converter takes this pair, so the call below does test the general
    // path.
    ASSERT_FALSE(IGrFvfFindConverter(0x0109, 0x0009, 0));
    ConvertFvf(&textured, 0, 0x0109, &coloured, 0x0009, 1, nullptr, 0, 0);
    EXPECT_THAT(textured.pos, testing::ElementsAre(7, 8, 9));
    EXPECT_EQ(textured.diffuse, 0xFF102030u);
    EXPECT_THAT(textured.uv, testing::ElementsAre(0, 0));

    // Equal formats without transform copy the bytes, groups and NaN patterns included.
    std::vector<uint8_t> raw(3 * 44);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = uint8_t(i * 37 + 0x7F);
    std::vector<uint8_t> copy(raw.size());
    ConvertFvf(copy.data(), 0, 0x0343, raw.data(), 0x0343, 3, palette.data(), 2, 0);
    EXPECT_EQ(copy, raw);

    EXPECT_EXIT(ConvertFvf(copy.data(), 0, 0x0343, raw.data(), 0x0343, 3, palette.data(), 2, 1),
                testing::ExitedWithCode(1), testing::HasSubstr("!transform || !(destFvf & GR_FVF_GROUP)"));
}

// Groups come from files: one past the palette uses its last matrix and is logged.
TEST(GrFvf, GroupsPastThePaletteAreClampedAndLogged) {
    std::vector<GrMatrix> palette(2, GR_MATRIX_IDENTITY);
    palette[1].m[2][3] = 5;
    struct {
        float pos[3];
        uint32_t group;
        float normal[3];
    } bad[2] = {{{1, 2, 3}, 200, {0, 1, 0}}, {{1, 2, 3}, 2, {0, 1, 0}}};
    CGrLogCapture log;
    for (uint32_t destFvf : {0x0005u, 0x0045u}) { // fast path 3, then the general path
        std::vector<float> out(2 * GrFvfGetVertexSize(destFvf) / 4);
        ConvertFvf(out.data(), 0, destFvf, bad, 0x0007, 2, palette.data(), 2, 0);
        // Groups 200 and 2 both lie past the two matrices and fall back to palette[1], which adds
        // 5 to z: 3 becomes 8.
        EXPECT_THAT(std::vector<float>(out.begin(), out.begin() + 3), testing::ElementsAre(1, 2, 8));
    }
    // Once: a repeat within the log's ten seconds is dropped.
    EXPECT_THAT(log.Messages(), testing::ElementsAre(testing::HasSubstr("palette of 2 matrices")));
    // The depth rows take the whole group word.
    const float rows[2][4] = {{0, 0, 1, 0}, {0, 0, 2, 1}};
    float depth[2];
    // Row 1 gives 2 x 3 + 1 = 7 for both vertices, since 200 and 257 are past the last row.
    bad[1].group = 0x101;
    DdiFvfTransform(depth, bad, 0x0007, 2, rows, 2);
    EXPECT_THAT(depth, testing::ElementsAre(7, 7));
    const float noGroup[2][3] = {{0, 0, 4}, {0, 0, 5}};
    DdiFvfTransform(depth, noGroup, 0x0001, 2, rows, 2);
    EXPECT_THAT(depth, testing::ElementsAre(4, 5));
}

TEST(GrFvf, FastPathMustEndAtTheDestinationEnd) {
    const CGrFvfConverter* fast = IGrFvfFindConverter(0x0005, 0x0001, 0);
    ASSERT_TRUE(fast);
    float in[3] = {}, out[12] = {};
    auto bytes = reinterpret_cast<uint8_t*>(out);
    // One vertex of 0x0005 ends at byte 24, but the end is given as 48, so the converter's end
    // check fails.
    EXPECT_EXIT(fast->Convert(bytes, bytes + 48, reinterpret_cast<uint8_t*>(in), 1,
                              &GR_MATRIX_IDENTITY, 1),
                testing::ExitedWithCode(1), testing::HasSubstr("dest == destTerm"));
}

TEST(GrFvf, TexCoordTransforms) {
    struct Vertex {
        float pos[3];
        float normal[3];
        float uv[2][2];
    };
    auto make = [] {
        std::vector<Vertex> v(3);
        // The first set is (1, 2) in each vertex and the second carries the vertex number, so a
        // write to the wrong vertex or set can be told.
        for (int i = 0; i < 3; ++i)
            v[i] = {{0, 0, 0}, {0, 0, 0}, {{1, 2}, {float(i), 3}}};
        return v;
    };
    GrMatrix m = GR_MATRIX_IDENTITY;
    std::vector<Vertex> v = make();
    GrFvfTransformTexCoords(v.data(), 0, 0x0305, 1, 3, m);
    EXPECT_THAT(v[2].uv[1], testing::ElementsAre(2, 3)); // identity: untouched

    m.m[0][3] = 0.5f;
    m.m[1][3] = -1;
    // Starts at vertex 1 and covers two vertices. The last goes from (2, 3) to (2.5, 2).
    GrFvfTransformTexCoords(v.data(), 1, 0x0305, 1, 2, m);
    EXPECT_THAT(v[0].uv[1], testing::ElementsAre(0, 3)); // before `first`
    EXPECT_THAT(v[2].uv[1], testing::ElementsAre(2.5f, 2));
    EXPECT_THAT(v[2].uv[0], testing::ElementsAre(1, 2)); // other set untouched

    m.m[0][0] = 2;
    m.m[1][1] = 3;
    m.m[0][1] = 100; // ignored by the scale-only form
    // The flags choose the formula. As a pure scale (1, 2) gives 1 x 2 + 0.5 = 2.5 and 2 x 3 - 1 =
    // 5; with the rotation flag below the 100 counts, and x becomes 2 + 200 + 0.5.
    m.flags = GR_MATRIX_SCALE;
    v = make();
    GrFvfTransformTexCoords(v.data(), 0, 0x0305, 0, 3, m);
    EXPECT_THAT(v[1].uv[0], testing::ElementsAre(2.5f, 5));

    m.flags = GR_MATRIX_ROTATION;
    v = make();
    GrFvfTransformTexCoords(v.data(), 0, 0x0305, 0, 3, m);
    EXPECT_THAT(v[1].uv[0], testing::ElementsAre(2 + 200 + 0.5f, 0 + 6 - 1));

    // Format 0x0305 has sets 0 and 1, so 2 is the first one out of range.
    EXPECT_EXIT(GrFvfTransformTexCoords(v.data(), 0, 0x0305, 2, 3, m), testing::ExitedWithCode(1),
                testing::HasSubstr("texCoord < GR_FVF_TEXCOORD_COUNT(destFvf)"));
}

} // namespace

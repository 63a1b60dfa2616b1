#include "Engine/Gr/Img/ImgDds.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "ImgFileTestUtil.h"

#include <gtest/gtest.h>

namespace {

uint32_t DdsTestRead(const uint8_t* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                     uint32_t* levels) {
    return ImgDdsReadHeader(data, bytes, format, dims, levels, nullptr);
}

TEST(ImgDds, WritesEveryLevelAndReadsItBack) {
    const uint32_t formats[] = {GR_FORMAT_ARGB_8888, GR_FORMAT_XRGB_8888, GR_FORMAT_ARGB_4444,
                                GR_FORMAT_RGB_565,   GR_FORMAT_AL_88,     GR_FORMAT_AL_8,
                                GR_FORMAT_L_8,       GR_FORMAT_A_8,       GR_FORMAT_VU_88,
                                GR_FORMAT_DXT1,      GR_FORMAT_DXT5,      GR_FORMAT_DXTN};
    for (uint32_t format : formats) {
        SCOPED_TRACE(format);
        ImgFileTestImage image;
        image.Alloc(format, {16, 8}, 0);
        image.Fill(format + 1, false);
        TArray<uint8_t> file;
        ASSERT_EQ(ImgDdsWrite(image.bits, nullptr, format, image.dims, image.levels, &file), 1u);
        const uint8_t* f = file.Ptr();
        bool compressed = ImgFmtClassify(format) & IMG_FMT_COMPRESSED;
        EXPECT_EQ(ImgFileLoadLe32(f + 8), 0x1007u | 0x20000 | (compressed ? 0x80000 : 0x8));
        EXPECT_EQ(ImgFileLoadLe32(f + 20), compressed
                                               ? ImgCalcFormatLevelSize(format, image.dims, 0)
                                               : 16 * ImgFmtGetBitCount(format) / 8);
        EXPECT_EQ(ImgFileLoadLe32(f + 108), 0x401008u);
        ImgFileTestImage back;
        ASSERT_TRUE(ImgFileTestRead(DdsTestRead, ImgDdsDecodePlane, file, &back));
        EXPECT_EQ(back.format, format);
        ASSERT_EQ(back.levels, 5u);
        for (uint32_t level = 0; level < 5; ++level)
            EXPECT_EQ(back.Level(level), image.Level(level));
    }
}

TEST(ImgDds, OneLevelFileAndPalettedRefusal) {
    ImgFileTestImage image;
    image.Alloc(GR_FORMAT_RGB_888, {3, 5}, 1);
    image.Fill(4, false);
    TArray<uint8_t> file;
    ASSERT_EQ(ImgDdsWrite(image.bits, nullptr, GR_FORMAT_RGB_888, image.dims, 1, &file), 1u);
    EXPECT_EQ(ImgFileLoadLe32(file.Ptr() + 8), 0x1007u | 0x8);
    EXPECT_EQ(ImgFileLoadLe32(file.Ptr() + 108), 0x1000u);
    EXPECT_EQ(file.Count(), 128u + 45);

    ImgFileTestImage paletted;
    paletted.Alloc(GR_FORMAT_P_8, {4, 4}, 1);
    TArray<uint8_t> none;
    EXPECT_EQ(ImgDdsWrite(paletted.bits, paletted.palette, GR_FORMAT_P_8, paletted.dims, 1, &none),
              0u);
    EXPECT_EQ(none.Count(), 0u);
}

// A cube file: a plane file of one face with the cube bits and five more faces.
std::vector<uint8_t> DdsTestCube(const ImgFileTestImage& face, uint32_t caps2) {
    TArray<uint8_t> plane;
    EXPECT_EQ(ImgDdsWrite(face.bits, nullptr, face.format, face.dims, face.levels, &plane), 1u);
    std::vector<uint8_t> bytes = ImgFileTestBytes(plane);
    ImgFileStoreLe32(bytes.data() + 112, caps2);
    std::vector<uint8_t> data(bytes.begin() + 128, bytes.end());
    for (int i = 1; i < 6; ++i) {
        for (uint8_t& b : data)
            b = uint8_t(b + 1);
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    return bytes;
}

TEST(ImgDds, CubeFilesAndTheirFaces) {
    ImgFileTestImage face;
    face.Alloc(GR_FORMAT_DXT1, {8, 8}, 0);
    face.Fill(2, false);
    std::vector<uint8_t> cube = DdsTestCube(face, 0xFE00);
    uint32_t format, levels, kind = 9;
    Coord2u dims;
    ASSERT_EQ(ImgDdsReadHeader(cube.data(), uint32_t(cube.size()), &format, &dims, &levels, &kind),
              1u);
    EXPECT_EQ(kind, uint32_t(DDS_KIND_CUBE));
    EXPECT_EQ(levels, 4u);
    uint8_t*** faces = ImgMemAllocCube(format, dims, levels);
    ASSERT_EQ(ImgDdsDecode(cube.data(), uint32_t(cube.size()), format, dims, levels, faces), 1u);
    for (uint32_t f = 0; f < 6; ++f) {
        for (uint32_t level = 0; level < levels; ++level) {
            std::vector<uint8_t> want = face.Level(level);
            for (uint8_t& b : want)
                b = uint8_t(b + f);
            EXPECT_EQ(0, std::memcmp(faces[f][level], want.data(), want.size()))
                << f << " " << level;
        }
    }
    // A plane file is no cube; the plane decoder gives the first face of a cube.
    TArray<uint8_t> plane;
    ImgDdsWrite(face.bits, nullptr, face.format, face.dims, face.levels, &plane);
    EXPECT_EQ(ImgDdsDecode(plane.Ptr(), plane.Count(), format, dims, levels, faces), 0u);
    MemFree(faces);

    // One face missing, or the data one byte short of six faces: refused.
    std::vector<uint8_t> missing = DdsTestCube(face, 0xBE00);
    EXPECT_EQ(
        ImgDdsReadHeader(missing.data(), uint32_t(missing.size()), &format, &dims, &levels, &kind),
        0u);
    cube.pop_back();
    EXPECT_EQ(ImgDdsReadHeader(cube.data(), uint32_t(cube.size()), &format, &dims, &levels, &kind),
              0u);
}

// Each face of a cube is laid out with the stated count: a count past the full chain is
// refused, even with data enough for it, where a plane file cuts it to the chain.
TEST(ImgDds, CubeMipCountMustStand) {
    ImgFileTestImage face;
    face.Alloc(GR_FORMAT_DXT1, {8, 8}, 0); // a chain of 4 levels
    face.Fill(3, false);
    const struct {
        uint32_t mipCount, extraBytes;
        uint32_t levels; // 0: refused
    } cases[] = {{4, 0, 4}, {3, 0, 3}, {5, 6 * 8, 0}, {5, 0, 0}, {60, 6 * 8 * 56, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mipCount);
        std::vector<uint8_t> cube = DdsTestCube(face, 0xFE00);
        ImgFileStoreLe32(cube.data() + 28, c.mipCount);
        cube.resize(cube.size() + c.extraBytes, 0);
        uint32_t format, levels = 99, kind;
        Coord2u dims;
        EXPECT_EQ(
            ImgDdsReadHeader(cube.data(), uint32_t(cube.size()), &format, &dims, &levels, &kind),
            c.levels ? 1u : 0u);
        if (c.levels) {
            EXPECT_EQ(levels, c.levels);
        }
    }
}

TEST(ImgDds, ShortFileLoadsWithFewerLevels) {
    ImgFileTestImage image;
    image.Alloc(GR_FORMAT_ARGB_8888, {8, 8}, 0);
    image.Fill(6, false);
    TArray<uint8_t> file;
    ASSERT_EQ(ImgDdsWrite(image.bits, nullptr, image.format, image.dims, 4, &file), 1u);
    std::vector<uint8_t> bytes = ImgFileTestBytes(file);
    struct Cut {
        uint32_t drop, levels;
    } cuts[] = {{1, 3}, {4 * 4 * 4 + 1, 1}, {uint32_t(bytes.size()) - 128 - 256 + 1, 0}};
    for (const Cut& c : cuts) {
        uint32_t format, levels = 99, kind;
        Coord2u dims;
        EXPECT_EQ(ImgDdsReadHeader(bytes.data(), uint32_t(bytes.size() - c.drop), &format, &dims,
                                   &levels, &kind),
                  c.levels ? 1u : 0u);
        if (c.levels) {
            EXPECT_EQ(levels, c.levels);
        }
    }
    // A mip count beyond the full chain is cut to the chain.
    ImgFileStoreLe32(bytes.data() + 28, 60);
    uint32_t format, levels, kind;
    Coord2u dims;
    ASSERT_EQ(
        ImgDdsReadHeader(bytes.data(), uint32_t(bytes.size()), &format, &dims, &levels, &kind), 1u);
    EXPECT_EQ(levels, 4u);
}

TEST(ImgDds, RefusesBadHeaders) {
    ImgFileTestImage image;
    image.Alloc(GR_FORMAT_RGB_565, {4, 4}, 1);
    TArray<uint8_t> file;
    ASSERT_EQ(ImgDdsWrite(image.bits, nullptr, image.format, image.dims, 1, &file), 1u);
    struct Edit {
        const char* what;
        uint32_t offset, value;
    } edits[] = {
        {"magic", 0, 0x20534445},
        {"header size 100", 4, 100},
        {"no width flag", 8, 0x1003},
        {"mip flag without count", 8, 0x21007},
        {"pixel format size", 76, 24},
        {"fourcc without its flag", 84, 0x31545844},
        {"fourcc flag without fourcc", 80, 0x4},
        {"unknown masks", 92, 0x7C00},
        {"unknown fourcc", 80, 0x4},
        {"huge width", 16, 16385},
        {"zero height", 12, 0},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        std::vector<uint8_t> bytes = ImgFileTestBytes(file);
        ImgFileStoreLe32(bytes.data() + e.offset, e.value);
        if (!std::strcmp(e.what, "unknown fourcc"))
            ImgFileStoreLe32(bytes.data() + 84, 0x31545859);
        uint32_t format, levels, kind;
        Coord2u dims;
        EXPECT_EQ(
            ImgDdsReadHeader(bytes.data(), uint32_t(bytes.size()), &format, &dims, &levels, &kind),
            0u);
    }
    // A 120-byte header size is accepted, its data starting at 124.
    std::vector<uint8_t> bytes = ImgFileTestBytes(file);
    ImgFileStoreLe32(bytes.data() + 4, 120);
    uint32_t format, levels, kind;
    Coord2u dims;
    EXPECT_EQ(
        ImgDdsReadHeader(bytes.data(), uint32_t(bytes.size()), &format, &dims, &levels, &kind), 1u);
    EXPECT_EQ(ImgDdsReadHeader(bytes.data(), 127, &format, &dims, &levels, &kind), 0u);
}

} // namespace

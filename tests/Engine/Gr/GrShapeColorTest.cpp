#include "GrTestFixture.h"

#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Pixel (0, 0) of a level of a 2-D texture, decoded to ARGB 8888.
uint32_t ShapeColorPixel(HGrTexture texture, uint32_t level) {
    const uint32_t id = IGrTextureGetId(IGrTextureFromHandle(texture));
    const uint32_t side = 4 >> level;
    uint32_t pixels[16];
    EXPECT_TRUE(DdiTextureBlt(id, level, pixels, side * 4, GR_FORMAT_ARGB_8888));
    return pixels[0];
}

class GrShapeColor : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
    }
    void TearDown() override {
        GrTextureStats stats;
        IGrTextureGetStats(&stats);
        EXPECT_EQ(stats.dataCount, 0u) << "texture data left alive";
        GrTest::TearDown();
    }
};

TEST_F(GrShapeColor, TheAlphaPicksTheBlock) {
    const struct {
        uint32_t colour;
        uint32_t format;
        uint32_t op;
        uint32_t seen; // decoded, allowing the codec's rounding below
    } cases[] = {
        {0x00123456, GR_FORMAT_DXT1, 7, 0},
        {0xFFFF0000, GR_FORMAT_DXT1, 0, 0xFFFF0000},
        {0x80FF0000, GR_FORMAT_DXT5, 7, 0x80FF0000},
        {0x01FFFFFF, GR_FORMAT_DXT5, 7, 0x01FFFFFF},
        {0xFE0000FF, GR_FORMAT_DXT5, 7, 0xFE0000FF},
    };
    for (const auto& c : cases) {
        uint8_t block[16];
        EXPECT_EQ(GrColorToDxtBlock(c.colour, block), c.format) << std::hex << c.colour;
        if (!(c.colour >> 24)) {
            for (uint32_t i = 0; i < 8; ++i)
                EXPECT_EQ(block[i], 0xFF);
        }

        HGrTexture texture = GrTextureCreateColor(c.colour);
        CIGrTexture2dData* data = IGrTextureGetData(IGrTextureFromHandle(texture));
        EXPECT_EQ(data->m_format, c.format);
        EXPECT_EQ(data->m_dims.x, 4u);
        EXPECT_EQ(data->m_levels, 3u);
        for (uint32_t level = 0; level < 3; ++level) {
            const uint32_t pixel = ShapeColorPixel(texture, level);
            EXPECT_EQ(pixel >> 24, c.seen >> 24) << std::hex << c.colour << " level " << level;
            if (c.seen >> 24) {
                EXPECT_EQ(pixel & 0xFFFFFF, c.seen & 0xFFFFFF) << std::hex << c.colour;
            }
        }
        HandleClose(texture);

        HGrMaterial material = GrMaterialCreateColor(c.colour);
        CIGrMaterial* object = IGrMaterialFromHandle(material);
        ASSERT_EQ(object->m_collage->m_texture.Count(), 1u);
        EXPECT_EQ(IGrTextureGetData(object->m_collage->m_texture[0])->m_format, c.format);
        ASSERT_EQ(object->m_shader->m_data->normal.texOp.Count(), 1u);
        EXPECT_EQ(object->m_shader->m_data->normal.texOp[0], c.op) << std::hex << c.colour;
        HandleClose(material);
    }
}

TEST_F(GrShapeColor, TexturesKeepTheirFlagsAndCubesTheirSixFaces) {
    HGrTexture texture = GrTextureCreateColorEx(0xFF00FF00, GR_TEXTURE_SINGLE_LEVEL | GR_TEXTURE_TRANSFER_OWNERSHIP);
    CIGrTexture2dData* data = IGrTextureGetData(IGrTextureFromHandle(texture));
    EXPECT_TRUE(data->m_flags & GR_TEXTURE_SINGLE_LEVEL);
    EXPECT_EQ(data->m_levels, 1u);
    EXPECT_EQ(ShapeColorPixel(texture, 0), 0xFF00FF00u);
    HandleClose(texture);

    HGrTextureCube cube = GrTextureCubeCreateColor(0x800000FF, 0);
    auto* cubeData = static_cast<CIGrTextureCubeData*>(IGrTextureGetData(IGrTextureFromHandle(cube)));
    EXPECT_EQ(cubeData->GetType(), uint32_t(DDI_TEXTURE_CUBE));
    EXPECT_EQ(cubeData->m_format, uint32_t(GR_FORMAT_DXT5));
    EXPECT_EQ(cubeData->m_levels, 3u);
    for (uint32_t face = 0; face < 6; ++face) {
        uint32_t pixels[16] = {};
        EXPECT_TRUE(DdiTextureCubeBlt(cubeData->m_id, face, 0, pixels, 16, GR_FORMAT_ARGB_8888));
        EXPECT_EQ(pixels[15] >> 24, 0x80u);
        EXPECT_EQ(pixels[15] & 0xFFFFFF, 0x0000FFu);
    }
    HandleClose(cube);

    HGrMaterial material = GrMaterialCreateColorEx(0x40FFFFFF, GR_MATERIAL_DISABLE_CULLING, GR_TEXTURE_SINGLE_LEVEL);
    CIGrMaterial* object = IGrMaterialFromHandle(material);
    EXPECT_TRUE(object->m_flags & GR_MATERIAL_DISABLE_CULLING);
    EXPECT_TRUE(IGrTextureGetData(object->m_collage->m_texture[0])->m_flags & GR_TEXTURE_SINGLE_LEVEL);
    HandleClose(material);
}

} // namespace

/*
 * Exercises image lists, which hand out indices for equally sized images, store them in page
 * textures and give out a material and texture rectangle for each. Expected places are worked out
 * by hand. Pixels are checked by copying from a source texture whose colours encode their own
 * coordinates, then reading the page textures behind the list's handles. The tests share the
 * set-up of the image code and a check at the end that no texture data is alive, so a test must
 * close its handles before it returns.
 */
#include "Engine/Frame/FrameImageList.h"

#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using ::testing::HasSubstr;

// Misuse has to end the process with status 1. EXPECT_EXIT runs its statement in a child process,
// so a list passed to such a call is unchanged for the lines after it.
const auto kImgListExits = ::testing::ExitedWithCode(1);

// A 32 x 32 ARGB texture whose pixel (x, y) is 0xFF000000 | y << 8 | x.
HGrTexture ImgListTestSource() {
    uint8_t** bits = GrImageAllocate(GR_FORMAT_ARGB_8888, {32, 32}, 1, nullptr);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            // Pixel (4, 2) becomes 0xFF000204, so a value read back later tells which source pixel
            // was copied.
            const uint32_t value = 0xFF000000 | y << 8 | x;
            std::memcpy(bits[0] + 4 * (y * 32 + x), &value, 4);
        }
    // The ownership flag hands the bits to the texture, which is why they are not freed here; the
    // caller closes the returned handle.
    return GrTextureCreate(bits, GR_FORMAT_ARGB_8888, {32, 32}, 1,
                           GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_SINGLE_LEVEL);
}

// Reads one pixel of the top level. The factor 4 makes this valid for four-byte formats only.
uint32_t ImgListTestPixel(HGrTexture texture, uint32_t x, uint32_t y) {
    CIGrIdObject* object = IGrTextureFromHandle(texture);
    IGrTextureResolve(object);
    CIGrTexture2dData* data = IGrTextureGetData(object);
    // ASSERT_TRUE cannot be used in a function that returns a value, so the null case is reported
    // here and then left by hand.
    EXPECT_TRUE(data->m_bits);
    if (!data->m_bits)
        return 0xDEADBEEF;
    uint32_t value;
    // The row length comes from the texture itself, so pages and extracted images of different
    // widths can both be read.
    std::memcpy(&value, data->m_bits[0] + 4 * (y * data->m_dims.x + x), 4);
    return value;
}

// Returns the material object for inspection and its handle through the last parameter. The caller
// must close that handle, and should use the object only while it is open.
CIGrMaterial* ImgListTestMaterial(HFrameImageList list, uint32_t index, HGrMaterial* handle) {
    Coord2f dims, pos;
    *handle = FrameImageListGetImage(list, index, &dims, &pos);
    return IGrMaterialFromHandle(*handle);
}

class FrameImageList : public ::testing::Test {
protected:
    void SetUp() override { ImgStartup(); }
    void TearDown() override {
        // Runs after the test body, so one handle left open there is enough to leave a count above
        // zero.
        GrTextureStats stats;
        IGrTextureGetStats(&stats);
        EXPECT_EQ(stats.dataCount, 0u) << "texture data left alive";
    }
};

TEST_F(FrameImageList, PagesAndPlacement) {
    // Each side of a page is rounded up to a power of two and is at least 4: 300 x 10 gives 512 x
    // 16, and 2 x 3 gives 4 x 4.
    const struct {
        Coord2u image;
        Coord2u page;
    } sizes[] = {
        {{24, 24}, {32, 32}}, {{300, 10}, {512, 16}}, {{512, 1}, {512, 4}}, {{16, 16}, {16, 16}}, {{2, 3}, {4, 4}},
    };
    for (const auto& s : sizes) {
        HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB_8888, 0, 0, s.image, 0);
        CFrameImageList* object = FrameImageListFromHandle(list, "imgList");
        EXPECT_EQ(object->m_pageDims.x, s.page.x) << s.image.x << "x" << s.image.y;
        EXPECT_EQ(object->m_pageDims.y, s.page.y) << s.image.x << "x" << s.image.y;
        const Coord2f dims = FrameImageListGetImageDims(list);
        EXPECT_EQ(dims.x, float(s.image.x));
        HandleClose(list);
    }

    // Images fill a page row by row; the texture rectangle is inset by half a texel.
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB_8888, 0, 0, {24, 24}, 0);
    // A 24 x 24 image fills its 32 x 32 page, so index 1 starts a second page and sits at that
    // page's origin.
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(FrameImageListAllocImage(list), i);
    Coord2f texDims, texPos;
    HGrMaterial material = FrameImageListGetImage(list, 1, &texDims, &texPos);
    // Half a texel is taken off at both ends, so 24 texels leave 23 of the page's 32.
    EXPECT_FLOAT_EQ(texDims.x, 23.0f / 32);
    EXPECT_FLOAT_EQ(texPos.x, 0.5f / 32);
    EXPECT_FLOAT_EQ(texPos.y, 0.5f / 32);
    HandleClose(material);
    HandleClose(list);

    // An art list holds several images a page.
    CFrameImageList art;
    // Only the two sizes are set, as placement depends on nothing else: 64 / 16 gives 4 columns
    // and 32 / 16 gives 2 rows, so 8 images a page.
    art.m_imgDims = {16, 16};
    art.m_pageDims = {64, 32};
    const struct {
        uint32_t index, page, x, y;
    } places[] = {{0, 0, 0, 0}, {3, 0, 48, 0}, {5, 0, 16, 16}, {7, 0, 48, 16}, {9, 1, 16, 0}};
    for (const auto& p : places) {
        Coord2u pos;
        // Index 9 is slot 1 of page 1, hence x 16 and y 0; index 5 is row 1, column 1 of page 0,
        // hence (16, 16).
        EXPECT_EQ(FrameImageListGetPosition(art, p.index, &pos), p.page) << p.index;
        EXPECT_EQ(pos.x, p.x) << p.index;
        EXPECT_EQ(pos.y, p.y) << p.index;
    }
}

TEST_F(FrameImageList, FreedIndicesComeBackLastFirst) {
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB_8888, 0, 0, {8, 8}, 0);
    for (uint32_t i = 0; i < 10; ++i)
        FrameImageListAllocImage(list);
    FrameImageListFreeImage(list, 5);
    FrameImageListFreeImage(list, 7);
    // 7 was freed last and returns first, then 5. With the freed ones used up, the next new index
    // is 10.
    EXPECT_EQ(FrameImageListAllocImage(list), 7u);
    EXPECT_EQ(FrameImageListAllocImage(list), 5u);
    EXPECT_EQ(FrameImageListAllocImage(list), 10u);
    FrameImageListFreeImage(list, 3);
    Coord2f dims, pos;
    EXPECT_EXIT(FrameImageListGetImage(list, 3, &dims, &pos), kImgListExits, HasSubstr("index != *ptr"));
    // Indices 0 to 10 have been handed out by now, which makes 11 the first one out of range.
    EXPECT_EXIT(FrameImageListFreeImage(list, 11), kImgListExits, HasSubstr("index < m_nextIndex"));
    HandleClose(list);
}

TEST_F(FrameImageList, PageMaterialsFollowThePageTextures) {
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB_8888, 3, 0, {16, 16}, 0);
    FrameImageListAddLayer(list, GR_FORMAT_ARGB_8888, 5, 0);
    // The list already has the layer it was created with and the one just added, so a third is
    // refused.
    EXPECT_EXIT(FrameImageListAddLayer(list, GR_FORMAT_ARGB_8888, 5, 0), kImgListExits, HasSubstr("layer < LAYERS"));
    FrameImageListSetParams(list, 0x2, 4);
    // At 16 x 16 the image is as large as its page, so each of the three indices has a page of its
    // own.
    for (uint32_t i = 0; i < 3; ++i)
        FrameImageListAllocImage(list);
    HGrTexture source = ImgListTestSource();

    // Never written: the page gets a blank first layer so that it can be drawn.
    HGrMaterial m0;
    CIGrMaterial* first = ImgListTestMaterial(list, 0, &m0);
    EXPECT_EQ(first->m_collage->m_texture.Count(), 1u);
    EXPECT_EQ(first->m_shader->m_data->normal.texOp[0], 3u);
    EXPECT_EQ(first->m_shader->m_data->normal.layerFlags[0] & 0x180, 0x180u);
    EXPECT_EQ(first->m_sortOrder, 4u);
    HGrMaterial again;
    // m0 is still open and keeps the first material alive, so an equal pointer really means the
    // same object and not a reused address.
    EXPECT_EQ(ImgListTestMaterial(list, 0, &again), first); // one material a page
    HandleClose(again);

    // Writing another page leaves page 0's material alone.
    FrameImageListBltImage(list, 1, source, {0, 0}, 0, 0);
    HGrMaterial still;
    EXPECT_EQ(ImgListTestMaterial(list, 0, &still), first);
    HandleClose(still);

    // A second layer written on page 0 rebuilds its material with both textures.
    FrameImageListBltImage(list, 0, source, {0, 0}, 0, 2);
    HGrMaterial m1;
    CIGrMaterial* both = ImgListTestMaterial(list, 0, &m1);
    // The blank first layer still counts beside the newly written second one. ASSERT is used
    // because entry 1 is read next.
    ASSERT_EQ(both->m_collage->m_texture.Count(), 2u);
    EXPECT_EQ(both->m_shader->m_data->normal.texOp[1], 5u);
    EXPECT_EQ(both->m_shader->m_data->normal.layerFlags[1] & 0x180, 0x180u);
    HandleClose(m0);
    HandleClose(m1);
    HandleClose(source);
    HandleClose(list);
}

TEST_F(FrameImageList, BlitsCopiesAndExtraction) {
    HGrTexture source = ImgListTestSource();
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB_8888, 0, 0, {8, 6}, 0);
    for (uint32_t i = 0; i < 2; ++i)
        FrameImageListAllocImage(list);
    // Image pixel (x, y) comes from source (4 + x, 2 + y), so (7, 5) holds source (11, 7), which
    // is 0xFF00070B.
    FrameImageListBltImage(list, 0, source, {4, 2}, 0, 0);
    // The right and bottom edges are exclusive: a 2 x 2 block from (10, 20) lands at (2, 1), so
    // (3, 2) holds source (11, 21).
    FrameImageListBlt(list, 1, {2, 1}, source, {10, 20, 12, 22}, 0, 0);
    CFrameImageList* object = FrameImageListFromHandle(list, "imgList");
    EXPECT_EQ(ImgListTestPixel(object->m_pages[0][0], 0, 0), 0xFF000204u);
    EXPECT_EQ(ImgListTestPixel(object->m_pages[0][0], 7, 5), 0xFF00070Bu);
    EXPECT_EQ(ImgListTestPixel(object->m_pages[0][1], 2, 1), 0xFF00140Au);
    EXPECT_EQ(ImgListTestPixel(object->m_pages[0][1], 3, 2), 0xFF00150Bu);

    // Into another list of the same image size.
    HFrameImageList other = FrameImageListCreate(GR_FORMAT_ARGB_8888, 0, 0, {8, 6}, 0);
    // An 8 x 6 image takes a whole 8 x 8 page, so index 3 is on page 3 and the pages before it
    // stay unwritten.
    for (uint32_t i = 0; i < 4; ++i)
        FrameImageListAllocImage(other);
    FrameImageListCopyImage(other, 3, list, 0, 0);
    CFrameImageList* otherObject = FrameImageListFromHandle(other, "dstList");
    EXPECT_EQ(ImgListTestPixel(otherObject->m_pages[0][3], 7, 5), 0xFF00070Bu);
    // 8 x 8 images use the same page size as 8 x 6 ones, so this shows that image sizes are
    // compared, not page sizes.
    HFrameImageList wrong = FrameImageListCreate(GR_FORMAT_ARGB_8888, 0, 0, {8, 8}, 0);
    FrameImageListAllocImage(wrong);
    EXPECT_EXIT(FrameImageListCopyImage(wrong, 0, list, 0, 0), kImgListExits,
                HasSubstr("m_imgDims == srcList.m_imgDims"));

    // One image in a texture of its own.
    Coord2f texDims, texPos;
    HGrTexture image = FrameImageListExtractImage(list, 0, &texDims, &texPos);
    EXPECT_FLOAT_EQ(texDims.x, 7.0f / 8);
    EXPECT_FLOAT_EQ(texDims.y, 5.0f / 8);
    EXPECT_FLOAT_EQ(texPos.x, 0.5f / 8);
    EXPECT_EQ(IGrTextureGetData(IGrTextureFromHandle(image))->m_dims.y, 8u);
    EXPECT_EQ(ImgListTestPixel(image, 0, 0), 0xFF000204u);
    EXPECT_EQ(ImgListTestPixel(image, 7, 5), 0xFF00070Bu);
    // A page never written extracts as nothing and copies nothing.
    HGrMaterial blank = FrameImageListGetImage(other, 0, &texDims, &texPos);
    HGrTexture empty = FrameImageListExtractImage(other, 0, &texDims, &texPos);
    // Getting the material of image 0 did not count as writing it, so the copy must leave the
    // earlier pixel of image 1 in place.
    FrameImageListCopyImage(list, 1, other, 0, 0);
    EXPECT_EQ(ImgListTestPixel(object->m_pages[0][1], 2, 1), 0xFF00140Au);

    for (HHandle h : {HHandle(image), HHandle(empty), HHandle(blank), HHandle(source), HHandle(list),
                      HHandle(other), HHandle(wrong)})
        HandleClose(h);
}

TEST_F(FrameImageList, ArtListsStartWithTheirImages) {
    HFrameImageList list =
        FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {16, 16}, {64, 32}, u"Icons.tga", 8);
    CFrameImageList* object = FrameImageListFromHandle(list, "imgList");
    EXPECT_EQ(object->m_pageDims.x, 64u);
    EXPECT_EQ(object->m_pageDims.y, 32u);
    // The art page exists before any image is allocated; the next line reads it, hence ASSERT.
    ASSERT_EQ(object->m_pages[0].Count(), 1u);
    EXPECT_TRUE(IGrTextureGetData(IGrTextureFromHandle(object->m_pages[0][0]))->m_flags & GR_TEXTURE_SINGLE_LEVEL);
    // The art's 8 images already own indices 0 to 7.
    EXPECT_EQ(FrameImageListAllocImage(list), 8u);
    Coord2f texDims, texPos;
    HGrMaterial material = FrameImageListGetImage(list, 5, &texDims, &texPos);
    // Index 5 is column 1, row 1 of a 4 x 2 page: texel 16 on both axes, plus the half-texel
    // inset.
    EXPECT_FLOAT_EQ(texPos.x, 16.5f / 64);
    EXPECT_FLOAT_EQ(texPos.y, 16.5f / 32);
    // The material draws from the art page's own texture object, not from a copy.
    EXPECT_EQ(IGrMaterialFromHandle(material)->m_collage->m_texture[0], IGrTextureFromHandle(object->m_pages[0][0]));
    HandleClose(material);
    HandleClose(list);
    // A page 8 wide cannot hold an image 16 wide.
    EXPECT_EXIT(FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {16, 16}, {8, 32}, u"Icons.tga", 1),
                kImgListExits, HasSubstr("artDims.x >= imgDims.x"));
}

} // namespace

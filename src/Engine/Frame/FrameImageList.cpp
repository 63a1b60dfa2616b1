// Image lists: page textures per layer, page materials built on first draw, the free
// list of image indices, blits into images and the extraction of one image.
#include "Engine/Frame/FrameImageList.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Texture flags of page textures and extracted images: modifiable, one level.
constexpr uint32_t FRAME_IMAGE_LIST_TEXTURE_FLAGS = 0x70;
// Added to every layer's flags.
constexpr uint32_t FRAME_IMAGE_LIST_LAYER_FLAGS = 0x180;
// Added to the first parameter word to make the page material's flags.
constexpr uint32_t FRAME_IMAGE_LIST_MATERIAL_FLAGS = 0x3E0;
// Textures are at least 4 texels on a side.
constexpr uint32_t FRAME_IMAGE_LIST_MIN_SIDE = 4;

// The smallest power of two, from 4 up, that is not below side. A side of 20 steps through 4, 8
// and 16 to 32; a side of 4 or less gives 4.
uint32_t FrameImageListPageSide(uint32_t side) {
    uint32_t page = FRAME_IMAGE_LIST_MIN_SIDE;
    while (page < side)
        page <<= 1;
    return page;
}

// An index in use lies below m_nextIndex and is not on the free list, so this catches an index
// used after it was freed, and a second free of the same one. The search is linear in the number
// of freed indices.
void FrameImageListCheckIndex(const CFrameImageList& list, uint32_t index) {
    ASSERT_MSG(index < list.m_nextIndex, "index < m_nextIndex");
    for (uint32_t freed : list.m_free)
        ASSERT_MSG(index != freed, "index != *ptr");
}

// The page texture of a layer for writing: made blank when missing, dropping the page's
// material so that it is rebuilt with the new texture.
HGrTexture FrameImageListPageForWrite(CFrameImageList* list, uint32_t layer, uint32_t page) {
    ASSERT_MSG(layer < list->m_layerCount, "layer < m_layerCount");
    TArray<HGrTexture>& pages = list->m_pages[layer];
    // Pages can be written in any order, so the array may have to grow by several slots. Writing
    // page 3 of an empty layer leaves slots 0 to 2 null, which the rest of the code reads as
    // missing pages.
    if (page >= pages.Count()) {
        uint32_t old = pages.Count();
        pages.SetCount(page + 1);
        for (uint32_t i = old; i <= page; ++i)
            pages[i] = nullptr;
    }
    if (!pages[page]) {
        pages[page] = GrTextureCreateBlank(list->m_layer[layer].format, list->m_pageDims, 0,
                                           FRAME_IMAGE_LIST_TEXTURE_FLAGS);
        // The cached material was built from the textures that existed then and would not show the
        // new one. FrameImageListGetImage builds another on its next call; a reference it gave out
        // earlier is not updated.
        if (page < list->m_materials.Count() && list->m_materials[page]) {
            HandleClose(list->m_materials[page]);
            list->m_materials[page] = nullptr;
        }
    }
    return pages[page];
}

// For reading: a page past the end and a null slot both come back as null, and nothing is created.
HGrTexture FrameImageListPage(const CFrameImageList& list, uint32_t layer, uint32_t page) {
    const TArray<HGrTexture>& pages = list.m_pages[layer];
    return page < pages.Count() ? pages[page] : nullptr;
}

// A blank page nothing was ever written to has no pixels to read (a loading or queued
// one will have).
bool FrameImageListCanRead(HGrTexture page) {
    if (!page)
        return false;
    CIGrTexture2dData* data = IGrTextureGetData(IGrTextureFromHandle(page));
    // Unreadable means no bits, ready, and no queued modification, all three together.
    // FrameImageListCopyImage and FrameImageListExtractImage skip such a source.
    return data->m_bits || !data->m_ready || data->m_modHead;
}

HFrameImageList FrameImageListMake(CFrameImageList* list) {
    ASSERT(PropIsInteractive());
    return HandleCreate(list, "HFrameImageList", 0);
}

} // namespace

// Closes the list's own references. Slots are null where a page was not written or a material not
// built or dropped. Materials given out by FrameImageListGetImage are references of their own and
// belong to the caller.
CFrameImageList::~CFrameImageList() {
    for (TArray<HGrTexture>& pages : m_pages)
        for (HGrTexture texture : pages)
            if (texture)
                HandleClose(texture);
    for (HGrMaterial material : m_materials)
        if (material)
            HandleClose(material);
}

CFrameImageList* FrameImageListFromHandle(HFrameImageList imgList, const char* what) {
    ASSERT_MSG(imgList, what);
    // The cast does not check the object's type, so the handle must be one that FrameImageListMake
    // returned.
    auto* list = static_cast<CFrameImageList*>(HandleGet(imgList, 0));
    ASSERT_MSG(list, what);
    return list;
}

// Images fill a page row by row, then go on to the next page. With 16 by 16 images on a 64 by 32
// page, perRow is 4 and perPage 8, so index 13 is slot 5 of page 1, at x 16 and y 16.
uint32_t FrameImageListGetPosition(const CFrameImageList& list, uint32_t index, Coord2u* pos) {
    // Whole division leaves a partial column or row unused: a page 70 wide holds four images of
    // 16. Both create functions assert or compute page sides no smaller than the image's, so
    // neither factor is zero and the modulo below is defined.
    const uint32_t perRow = list.m_pageDims.x / list.m_imgDims.x;
    const uint32_t perPage = perRow * (list.m_pageDims.y / list.m_imgDims.y);
    const uint32_t slot = index % perPage;
    pos->x = slot % perRow * list.m_imgDims.x;
    pos->y = slot / perRow * list.m_imgDims.y;
    ASSERT_MSG(pos->x < list.m_pageDims.x, "pos->x < m_pageDims.x");
    ASSERT_MSG(pos->y < list.m_pageDims.y, "pos->y < m_pageDims.y");
    return index / perPage;
}

HFrameImageList FrameImageListCreate(uint32_t format, uint32_t materialWord, uint32_t flags, const Coord2u& imgDims,
                                     uint32_t) {
    ASSERT_MSG(imgDims.x && imgDims.y, "imgDims.x && imgDims.y");
    // A page holds at least one image.
    ASSERT_MSG(imgDims.x <= FRAME_IMAGE_LIST_MAX_PAGE && imgDims.y <= FRAME_IMAGE_LIST_MAX_PAGE,
               "imgDims.x <= 512 && imgDims.y <= 512");
    auto* list = new CFrameImageList;
    list->m_layer[0] = {format, materialWord, flags | FRAME_IMAGE_LIST_LAYER_FLAGS};
    list->m_imgDims = imgDims;
    // A 40 by 20 image gets pages of 64 by 32, which hold one image each; only sides of 1 or 2
    // texels fit more than once. No texture is made here, as the first write or draw of a page
    // does that.
    list->m_pageDims = {FrameImageListPageSide(imgDims.x), FrameImageListPageSide(imgDims.y)};
    return FrameImageListMake(list);
}

HFrameImageList FrameImageListCreateFromArt(uint32_t format, uint32_t materialWord, uint32_t flags,
                                            const Coord2u& imgDims, const Coord2u& artDims,
                                            const char16_t* artFileName, uint32_t imageCount) {
    ASSERT_MSG(artFileName, "artFileName");
    ASSERT_MSG(imgDims.x && imgDims.y, "imgDims.x && imgDims.y");
    ASSERT_MSG(artDims.x >= imgDims.x, "artDims.x >= imgDims.x");
    ASSERT_MSG(artDims.y >= imgDims.y, "artDims.y >= imgDims.y");
    auto* list = new CFrameImageList;
    list->m_layer[0] = {format, materialWord, flags | FRAME_IMAGE_LIST_LAYER_FLAGS};
    list->m_imgDims = imgDims;
    // The page size is the art's, not rounded up, and applies to later pages too. It must match
    // the file's texture, because positions and texture coordinates are computed from it.
    list->m_pageDims = artDims;
    // The art's images count as allocated already. With 16 images to a page and an imageCount of
    // 10, the first new image is index 10 and still lands on the art page, while index 16 opens
    // page 1.
    list->m_nextIndex = imageCount;
    list->m_pages[0].Add(GrTextureCreateFromFile(artFileName, FRAME_IMAGE_LIST_TEXTURE_FLAGS));
    return FrameImageListMake(list);
}

// A list starts with one layer, so this works once. It must come before a write to layer 1, which
// FrameImageListPageForWrite refuses until the layer is counted.
void FrameImageListAddLayer(HFrameImageList imgList, uint32_t format, uint32_t materialWord, uint32_t flags) {
    CFrameImageList* list = FrameImageListFromHandle(imgList, "imgList");
    ASSERT_MSG(list->m_layerCount < CFrameImageList::LAYERS, "layer < LAYERS");
    list->m_layer[list->m_layerCount++] = {format, materialWord, flags | FRAME_IMAGE_LIST_LAYER_FLAGS};
}

uint32_t FrameImageListAllocImage(HFrameImageList imgList) {
    CFrameImageList* list = FrameImageListFromHandle(imgList, "imgList");
    // The index freed last is reused first. Its texels still hold the earlier image until the new
    // owner writes over them.
    if (list->m_free.Count()) {
        uint32_t index = *list->m_free.Top();
        list->m_free.Shrink(list->m_free.Count() - 1);
        return index;
    }
    return list->m_nextIndex++;
}

void FrameImageListFreeImage(HFrameImageList imgList, uint32_t index) {
    CFrameImageList* list = FrameImageListFromHandle(imgList, "imgList");
    FrameImageListCheckIndex(*list, index);
    // Only the index is given back; the page texture and its material stay. Until it is allocated
    // again, the index fails FrameImageListCheckIndex.
    list->m_free.Add(index);
}

Coord2f FrameImageListGetImageDims(HFrameImageList imgList) {
    CFrameImageList* list = FrameImageListFromHandle(imgList, "imgList");
    return {float(list->m_imgDims.x), float(list->m_imgDims.y)};
}

HGrMaterial FrameImageListGetImage(HFrameImageList imgList, uint32_t index, Coord2f* texDims, Coord2f* texPos) {
    CFrameImageList* list = FrameImageListFromHandle(imgList, "imgList");
    ASSERT_MSG(texDims, "texDims");
    ASSERT_MSG(texPos, "texPos");
    FrameImageListCheckIndex(*list, index);
    Coord2u pos;
    const uint32_t page = FrameImageListGetPosition(*list, index, &pos);
    // The image starts half a texel in and spans one texel less than its size, so sampling runs
    // between the centres of its outer texels and filtering does not pull in neighbours. An image
    // 16 wide at x 16 on a page of 64 starts at 16.5/64 and spans 15/64, ending at 31.5/64.
    const float pw = float(list->m_pageDims.x), ph = float(list->m_pageDims.y);
    *texDims = {float(list->m_imgDims.x - 1) / pw, float(list->m_imgDims.y - 1) / ph};
    *texPos = {float(pos.x) / pw + 0.5f / pw, float(pos.y) / ph + 0.5f / ph};
    if (page >= list->m_materials.Count()) {
        uint32_t old = list->m_materials.Count();
        list->m_materials.SetCount(page + 1);
        for (uint32_t i = old; i <= page; ++i)
            list->m_materials[i] = nullptr;
    }
    if (!list->m_materials[page]) {
        // A material needs a layer: a page nothing was written to gets its blank texture.
        if (!FrameImageListPage(*list, 0, page) && !FrameImageListPage(*list, 1, page))
            FrameImageListPageForWrite(list, 0, page);
        HGrTexture textures[CFrameImageList::LAYERS];
        uint32_t ops[CFrameImageList::LAYERS];
        uint32_t flags[CFrameImageList::LAYERS];
        // Only layers that have this page are passed on, packed without gaps. If just layer 1 has
        // it, its texture goes into slot 0 with layer 1's own word and flags.
        uint32_t count = 0;
        for (uint32_t layer = 0; layer < list->m_layerCount; ++layer) {
            if (HGrTexture texture = FrameImageListPage(*list, layer, page)) {
                textures[count] = texture;
                ops[count] = list->m_layer[layer].materialWord;
                flags[count] = list->m_layer[layer].flags;
                ++count;
            }
        }
        list->m_materials[page] =
            GrMaterialCreate(count, textures, ops, flags, nullptr, nullptr,
                             list->m_params[0] | FRAME_IMAGE_LIST_MATERIAL_FLAGS, list->m_params[1]);
    }
    // The list keeps its handle for the next image on the page, and the caller closes the one it
    // gets.
    return HandleDuplicate(list->m_materials[page]);
}

void FrameImageListBlt(HFrameImageList imgList, uint32_t index, const Coord2u& offset, HGrTexture source,
                       const ImgRect& sourceRect, uint32_t option, uint32_t flags) {
    CFrameImageList* list = FrameImageListFromHandle(imgList, "imgList");
    FrameImageListCheckIndex(*list, index);
    Coord2u pos;
    const uint32_t page = FrameImageListGetPosition(*list, index, &pos);
    // Bit 1 of flags picks the layer and bit 0 goes on to GrTextureBlt: a value of 3 writes to
    // layer 1 and passes 1.
    HGrTexture dest = FrameImageListPageForWrite(list, (flags >> 1) & 1, page);
    // The offset counts from the image's corner. Nothing here clips to the image, so the caller
    // keeps the offset plus the size of sourceRect within its dims, or the write reaches
    // neighbours on the page.
    GrTextureBlt(dest, {pos.x + offset.x, pos.y + offset.y}, source, sourceRect, option, flags & 1);
}

void FrameImageListBltImage(HFrameImageList imgList, uint32_t index, HGrTexture source, const Coord2u& sourcePos,
                            uint32_t option, uint32_t flags) {
    CFrameImageList* list = FrameImageListFromHandle(imgList, "imgList");
    // The rect is exactly one image in size, so the source needs that many texels right of and
    // below sourcePos.
    const ImgRect rect = {sourcePos.x, sourcePos.y, sourcePos.x + list->m_imgDims.x,
                          sourcePos.y + list->m_imgDims.y};
    FrameImageListBlt(imgList, index, {0, 0}, source, rect, option, flags);
}

void FrameImageListCopyImage(HFrameImageList dstList, uint32_t dstIndex, HFrameImageList srcList,
                             uint32_t srcIndex, uint32_t flags) {
    CFrameImageList* dst = FrameImageListFromHandle(dstList, "dstList");
    CFrameImageList* src = FrameImageListFromHandle(srcList, "srcList");
    ASSERT_MSG(dst->m_imgDims.x == src->m_imgDims.x && dst->m_imgDims.y == src->m_imgDims.y,
               "m_imgDims == srcList.m_imgDims");
    FrameImageListCheckIndex(*src, srcIndex);
    Coord2u srcPos;
    const uint32_t srcPage = FrameImageListGetPosition(*src, srcIndex, &srcPos);
    // Reads layer 0 of the source whatever flags say; their bit 1 picks the layer of the
    // destination only.
    HGrTexture source = FrameImageListPage(*src, 0, srcPage);
    FrameImageListCheckIndex(*dst, dstIndex);
    Coord2u dstPos;
    const uint32_t dstPage = FrameImageListGetPosition(*dst, dstIndex, &dstPos);
    HGrTexture dest = FrameImageListPageForWrite(dst, (flags >> 1) & 1, dstPage);
    // A source page never written holds nothing to copy.
    if (!FrameImageListCanRead(source))
        return;
    const ImgRect rect = {srcPos.x, srcPos.y, srcPos.x + src->m_imgDims.x, srcPos.y + src->m_imgDims.y};
    GrTextureBlt(dest, dstPos, source, rect, 0, flags & 1);
}

HGrTexture FrameImageListExtractImage(HFrameImageList imgList, uint32_t index, Coord2f* texDims, Coord2f* texPos) {
    CFrameImageList* list = FrameImageListFromHandle(imgList, "imgList");
    ASSERT_MSG(texDims, "texDims");
    ASSERT_MSG(texPos, "texPos");
    FrameImageListCheckIndex(*list, index);
    Coord2u pos;
    const uint32_t page = FrameImageListGetPosition(*list, index, &pos);
    // The sides come from the image and not from the list's page, so an image cut from a large art
    // page still gets a small texture.
    const Coord2u dims = {FrameImageListPageSide(list->m_imgDims.x), FrameImageListPageSide(list->m_imgDims.y)};
    const float tw = float(dims.x), th = float(dims.y);
    *texDims = {float(list->m_imgDims.x - 1) / tw, float(list->m_imgDims.y - 1) / th};
    *texPos = {0.5f / tw, 0.5f / th};
    HGrTexture result = GrTextureCreateBlank(GR_FORMAT_ARGB_8888, dims, 0, FRAME_IMAGE_LIST_TEXTURE_FLAGS);
    HGrTexture temp = GrTextureCreateBlank(GR_FORMAT_ARGB_8888, dims, 0, FRAME_IMAGE_LIST_TEXTURE_FLAGS);
    const ImgRect rect = {pos.x, pos.y, pos.x + list->m_imgDims.x, pos.y + list->m_imgDims.y};
    // Flattens the layers: each readable one goes through temp into result, with 0 passed to
    // GrTextureCopy for layer 0 and 1 for the layer above. If no layer can be read, the result
    // stays the blank texture. The caller owns it.
    for (uint32_t layer = 0; layer < list->m_layerCount; ++layer) {
        HGrTexture source = FrameImageListPage(*list, layer, page);
        if (FrameImageListCanRead(source)) {
            GrTextureBlt(temp, {0, 0}, source, rect, 0, 0);
            GrTextureCopy(result, {0, 0}, temp, layer ? 1 : 0);
        }
    }
    HandleClose(temp);
    return result;
}

// These values are read when a page's material is built. Materials already cached keep the old
// ones, so set them before the first FrameImageListGetImage.
void FrameImageListSetParams(HFrameImageList imgList, uint32_t materialFlags, uint32_t sortOrder) {
    CFrameImageList* list = FrameImageListFromHandle(imgList, "imgList");
    list->m_params[0] = materialFlags;
    list->m_params[1] = sortOrder;
}

// Frame image lists: many small images of one size packed into page textures, so that
// icons draw from few textures. Images are addressed by index and may have two texture
// layers that the page's material combines. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

// Handle type "HFrameImageList", any access key.
using HFrameImageList = HHandle;

constexpr uint32_t FRAME_IMAGE_LIST_LAYERS = 2;
// Page sides never grow past this.
constexpr uint32_t FRAME_IMAGE_LIST_MAX_PAGE = 512;

class CFrameImageList : public CHandleObject {
public:
    static constexpr uint32_t LAYERS = FRAME_IMAGE_LIST_LAYERS;

    CFrameImageList() = default;
    ~CFrameImageList() override;

    struct Layer {
        uint32_t format;
        uint32_t materialWord;
        uint32_t flags;
    };

    uint32_t m_layerCount = 1;
    Layer m_layer[LAYERS] = {};
    TArray<HGrTexture> m_pages[LAYERS] = {TArray<HGrTexture>(64), TArray<HGrTexture>(64)};
    TArray<HGrMaterial> m_materials{64};
    Coord2u m_imgDims{};
    Coord2u m_pageDims{};
    uint32_t m_nextIndex = 0;
    TArray<uint32_t> m_free{64};
    uint32_t m_params[2] = {};
};

HFrameImageList FrameImageListCreate(uint32_t format, uint32_t materialWord, uint32_t flags, const Coord2u& imgDims,
                                     uint32_t unused);
// Page 0 of layer 0 is the art file's texture, holding imageCount images already.
HFrameImageList FrameImageListCreateFromArt(uint32_t format, uint32_t materialWord, uint32_t flags,
                                            const Coord2u& imgDims, const Coord2u& artDims,
                                            const char16_t* artFileName, uint32_t imageCount);
void FrameImageListAddLayer(HFrameImageList imgList, uint32_t format, uint32_t materialWord, uint32_t flags);
uint32_t FrameImageListAllocImage(HFrameImageList imgList);
void FrameImageListFreeImage(HFrameImageList imgList, uint32_t index);
Coord2f FrameImageListGetImageDims(HFrameImageList imgList);
// A new reference to the page's material; the image inset by half a texel.
HGrMaterial FrameImageListGetImage(HFrameImageList imgList, uint32_t index, Coord2f* texDims, Coord2f* texPos);
void FrameImageListCopyImage(HFrameImageList dstList, uint32_t dstIndex, HFrameImageList srcList,
                             uint32_t srcIndex, uint32_t flags);
void FrameImageListBlt(HFrameImageList imgList, uint32_t index, const Coord2u& offset, HGrTexture source,
                       const ImgRect& sourceRect, uint32_t option, uint32_t flags);
void FrameImageListBltImage(HFrameImageList imgList, uint32_t index, HGrTexture source, const Coord2u& sourcePos,
                            uint32_t option, uint32_t flags);
// A texture of its own holding only this image.
HGrTexture FrameImageListExtractImage(HFrameImageList imgList, uint32_t index, Coord2f* texDims, Coord2f* texPos);
void FrameImageListSetParams(HFrameImageList imgList, uint32_t materialFlags, uint32_t sortOrder);

// The list behind a handle; asserts on a null handle.
CFrameImageList* FrameImageListFromHandle(HFrameImageList imgList, const char* what);
// Page and texel position of an image.
uint32_t FrameImageListGetPosition(const CFrameImageList& list, uint32_t index, Coord2u* pos);

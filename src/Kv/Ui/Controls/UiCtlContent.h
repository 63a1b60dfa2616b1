// What the game skins add to their frames' content layers, named by art file id. A test
// may tap the calls; the calls still reach the frame system. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/FrameContentApi.h"

#include <cstdint>

enum : uint32_t {
    UI_CTL_CONTENT_BORDER, // nine-part border, corners a third of the art
    UI_CTL_CONTENT_ART,    // the whole art stretched
    UI_CTL_CONTENT_IMAGE,  // an image of an image list: art = the list's art, index
    UI_CTL_CONTENT_COLOR,  // a solid quad: color
    UI_CTL_CONTENT_TEXT,   // text: color, text flags in texOp, placement in layerFlags
    UI_CTL_CONTENT_OUTLINE, // a stippled outline: color, the pattern in index
};

struct UiCtlContentRecord {
    uint32_t kind;
    FrameId frameId;
    uint32_t art;
    uint32_t index;
    Rect2f rect;
    uint32_t layer;
    uint32_t color;
    uint32_t texOp;
    uint32_t layerFlags;
    const char16_t* text; // valid during the tap
    uint32_t count;
    Coord2u artDims; // the art file's size ({0, 0} without art)
};

// Test seam: every record below also goes to the tap (null: none).
void UiCtlTestSetContentTap(void (*tap)(const UiCtlContentRecord& record));

// The model colour is set when color is not 0xFFFFFFFF.
void UiCtlContentAddBorder(FrameId frameId, const Rect2f& rect, uint32_t art, Coord2u artDims,
                           uint32_t texOp, uint32_t layerFlags, uint32_t layer, HGrModel* modelOut,
                           uint32_t color = 0xFFFFFFFF);
// A nine-part border with the given borders (left, bottom, right, top).
void UiCtlContentAddArtBorder(FrameId frameId, const Rect2f& rect, const float borders[4],
                              uint32_t art, Coord2u artDims, uint32_t texOp, uint32_t layerFlags,
                              uint32_t layer, HGrModel* modelOut);
// The image from the art's origin, imgDims of it ({0, 0}: the whole art).
void UiCtlContentAddArt(FrameId frameId, const Rect2f& rect, uint32_t art, Coord2u artDims,
                        uint32_t texOp, uint32_t layerFlags, uint32_t layer, HGrModel* modelOut,
                        Coord2u imgDims = {0, 0});
// artDims: the list's art size, for the record only. The model colour is set when color
// is not 0xFFFFFFFF.
void UiCtlContentAddImage(FrameId frameId, const Rect2f& rect, HFrameImageList imgList,
                          uint32_t art, uint32_t index, uint32_t layer, HGrModel* modelOut,
                          Coord2u artDims = {0, 0}, uint32_t color = 0xFFFFFFFF);
// One-colour material with the material flags, closed after use.
void UiCtlContentAddColor(FrameId frameId, const Rect2f& rect, uint32_t color,
                          uint32_t materialFlags, uint32_t layer);
// A colour texture under a material of its own: texture op and layer flags, material flags.
void UiCtlContentAddColorTexture(FrameId frameId, const Rect2f& rect, uint32_t color,
                                 uint32_t texOp, uint32_t layerFlags, uint32_t materialFlags,
                                 uint32_t layer);
// A stippled outline (FrameContentAddRect).
void UiCtlContentAddOutline(FrameId frameId, const Rect2f& rect, uint32_t color, uint32_t pattern,
                            uint32_t layer);
void UiCtlContentAddText(FrameId frameId, const char16_t* text, uint32_t count, const Rect2f& rect,
                         uint32_t layoutFlags, int32_t style, uint32_t fontFlags, uint32_t color,
                         FrameTextParams* params, TArray<HGrModel>* models, uint32_t layer);

// An image list cut from an art file (FrameImageListCreateFromArt).
HFrameImageList UiCtlImageListFromArt(uint32_t format, uint32_t materialWord, uint32_t flags,
                                      Coord2u imgDims, Coord2u artDims, uint32_t art,
                                      uint32_t imageCount);

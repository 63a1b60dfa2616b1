// The frame API's content operations: models built from materials, image-list images,
// art and outlines added to a frame's content layers while it paints, and requests to
// repaint. Text goes through FrameText.h. Game thread only.
#pragma once

#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

// With modelOut the caller gets a reference of its own besides the layer's.
void FrameContentAddMaterial(FrameId frameId, const Rect2f& rect, HGrMaterial material, Coord2f texSize,
                             Coord2f texPos, uint32_t layer, HGrModel* modelOut);
void FrameContentAddImageListImage(FrameId frameId, const Rect2f& rect, HFrameImageList imgList,
                                   uint32_t index, uint32_t layer, HGrModel* modelOut);
// An empty rectangle adds nothing (modelOut gets null).
void FrameContentAddArt(FrameId frameId, const Rect2f& rect, const char16_t* artFileName, Coord2u artDims,
                        Coord2u imgPos, Coord2u imgDims, uint32_t texOp, uint32_t layerFlags, uint32_t layer,
                        HGrModel* modelOut);
// A stippled outline: pattern bit i lights UI unit i of every 32.
void FrameContentAddRect(FrameId frameId, const Rect2f& rect, uint32_t color, uint32_t pattern,
                         uint32_t layer, HGrModel* modelOut);
// borders: left, bottom, right, top.
void FrameContentAddArtBorder(FrameId frameId, const Rect2f& rect, const float borders[4],
                              const char16_t* artFileName, Coord2u artDims, uint32_t texOp, uint32_t layerFlags,
                              uint32_t layer, HGrModel* modelOut);
void FrameContentAddArtBorderThirds(FrameId frameId, const Rect2f& rect, const char16_t* artFileName,
                                    Coord2u artDims, uint32_t texOp, uint32_t layerFlags, uint32_t layer,
                                    HGrModel* modelOut);
// The layer takes references of its own.
void FrameContentAddModels(FrameId frameId, uint32_t modelCount, const HGrModel* models, uint32_t layer);
// The layers are rebuilt at the next repaint.
void FrameContentClear(FrameId frameId);
void FrameContentClearLayers(FrameId frameId, uint32_t layerMask);
void FrameSendPaint(FrameId frameId, uint32_t first, uint32_t second, const Rect2f& rect, uint32_t layer,
                    HGrModel* modelOut);

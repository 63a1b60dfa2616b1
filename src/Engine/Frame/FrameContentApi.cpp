// The frame API's content and text operations by frame id.
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameModel.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/GrTransform.h"

namespace {

// Has one bit per layer, bit n for layer n; eight layers, say, would give 0xFF. The shift needs
// FRAME_CONTENT_LAYERS to stay below 32.
constexpr uint32_t CONTENT_API_ALL_LAYERS = (1u << FRAME_CONTENT_LAYERS) - 1;

// Every entry point here that needs the Frame itself resolves the id through this. Zero is tested
// before Validate, so a forgotten id and a stale one fail with different messages.
Frame* IContentApiFrame(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(CFrameMsg::Validate(frameId), "Validate(id)");
    return FrameFromId(frameId);
}

void IContentApiAssertLayer(uint32_t layer) {
    ASSERT_MSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
}

void IContentApiAssertArt(const char16_t* artFileName, Coord2u artDims) {
    ASSERT_MSG(MathIsPow2(artDims.x), "MathIsPow2(artDims.x)");
    ASSERT_MSG(MathIsPow2(artDims.y), "MathIsPow2(artDims.y)");
    ASSERT_MSG(artDims.x >= artDims.y, "artDims.x >= artDims.y");
    ASSERT_MSG(artFileName, "artFilename");
}

// The built model's world transform is the identity; the layer takes it (and a second
// reference when the caller wants the model back).
void IContentApiAdd(Frame* frame, HGrModel model, uint32_t layer, HGrModel* modelOut) {
    // The model call below is given no matrix, so it takes the current world transform; without
    // this reset the model would inherit whatever an earlier caller left there.
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    // Without modelOut the creation handle passes to the layer. With it, the layer takes a second
    // reference and the creation handle goes to the caller, who must close it.
    FrameContentAppend(frame, 1, &model, layer, !modelOut);
    if (modelOut)
        *modelOut = model;
}

bool IContentApiEmpty(const Rect2f& rect) {
    // The comparisons are negated so that a NaN edge counts as empty too, along with zero-width
    // and inverted rectangles.
    return !(rect.x1 > rect.x0) || !(rect.y1 > rect.y0);
}

} // namespace

void FrameContentAddMaterial(FrameId frameId, const Rect2f& rect, HGrMaterial material, Coord2f texSize,
                             Coord2f texPos, uint32_t layer, HGrModel* modelOut) {
    Frame* frame = IContentApiFrame(frameId);
    IContentApiAssertLayer(layer);
    // The quad wants an end corner, not a size: texPos {0.25, 0} with texSize {0.5, 1} becomes the
    // end {0.75, 1}.
    FrameContentAddQuad(frame, rect, material, texPos, {texPos.x + texSize.x, texPos.y + texSize.y}, layer,
                        modelOut);
}

void FrameContentAddImageListImage(FrameId frameId, const Rect2f& rect, HFrameImageList imgList,
                                   uint32_t index, uint32_t layer, HGrModel* modelOut) {
    IContentApiFrame(frameId);
    FrameImageListFromHandle(imgList, "ptr");
    Coord2f texSize{}, texPos{};
    HGrMaterial material = FrameImageListGetImage(imgList, index, &texSize, &texPos);
    ASSERT_MSG(material, "material");
    FrameContentAddMaterial(frameId, rect, material, texSize, texPos, layer, modelOut);
    // The handle that FrameImageListGetImage returned is closed here, and only after the quad has
    // been built from it.
    HandleClose(material);
}

void FrameContentAddArt(FrameId frameId, const Rect2f& rect, const char16_t* artFileName, Coord2u artDims,
                        Coord2u imgPos, Coord2u imgDims, uint32_t texOp, uint32_t layerFlags, uint32_t layer,
                        HGrModel* modelOut) {
    Frame* frame = IContentApiFrame(frameId);
    IContentApiAssertLayer(layer);
    IContentApiAssertArt(artFileName, artDims);
    // The test comes after the checks, so a bad layer or bad art dimensions assert even when
    // nothing would be drawn. It looks at the rectangle as passed, before snapping.
    if (IContentApiEmpty(rect)) {
        // The output is written on this path as well, so a caller can test it for null instead of
        // reading an unset handle.
        if (modelOut)
            *modelOut = nullptr;
        return;
    }
    HGrModel model =
        FrameModelCreateArtImage(FrameSnapRect(rect), artFileName, artDims, imgPos, imgDims, texOp, layerFlags);
    ASSERT_MSG(model, "grModel");
    IContentApiAdd(frame, model, layer, modelOut);
}

void FrameContentAddRect(FrameId frameId, const Rect2f& rect, uint32_t color, uint32_t pattern,
                         uint32_t layer, HGrModel* modelOut) {
    Frame* frame = IContentApiFrame(frameId);
    IContentApiAssertLayer(layer);
    // Every edge rounds up to the pixel grid, a hundredth of a pixel forgiven.
    HGrModel model = FrameModelCreateOutline(FrameSnapRect(rect), color, pattern);
    // There is no early exit for an empty rectangle here, unlike in the art calls, so the outline
    // builder has to return a model for whatever it is given.
    ASSERT_MSG(model, "model");
    IContentApiAdd(frame, model, layer, modelOut);
}

void FrameContentAddArtBorder(FrameId frameId, const Rect2f& rect, const float borders[4],
                              const char16_t* artFileName, Coord2u artDims, uint32_t texOp, uint32_t layerFlags,
                              uint32_t layer, HGrModel* modelOut) {
    Frame* frame = IContentApiFrame(frameId);
    IContentApiAssertLayer(layer);
    IContentApiAssertArt(artFileName, artDims);
    ASSERT_MSG(borders, "borders");
    // As in FrameContentAddArt, the arguments are checked first and an empty rectangle then ends
    // the call with a null model.
    if (IContentApiEmpty(rect)) {
        if (modelOut)
            *modelOut = nullptr;
        return;
    }
    HGrModel model = FrameModelCreateBorder(FrameSnapRect(rect), borders, artFileName, artDims, texOp, layerFlags);
    ASSERT_MSG(model, "grModel");
    IContentApiAdd(frame, model, layer, modelOut);
}

void FrameContentAddArtBorderThirds(FrameId frameId, const Rect2f& rect, const char16_t* artFileName,
                                    Coord2u artDims, uint32_t texOp, uint32_t layerFlags, uint32_t layer,
                                    HGrModel* modelOut) {
    // The division is done in float to keep the fraction: 64 x 32 art gives 21.33 and 10.67, where
    // integers would give 21 and 10. The two values then alternate to fit the order left, bottom,
    // right, top.
    float x = float(artDims.x) / 3, y = float(artDims.y) / 3;
    const float borders[4] = {x, y, x, y};
    FrameContentAddArtBorder(frameId, rect, borders, artFileName, artDims, texOp, layerFlags, layer, modelOut);
}

// A count of zero is a no-op and may come with a null array. The caller still owns its handles
// afterwards and closes them itself.
void FrameContentAddModels(FrameId frameId, uint32_t modelCount, const HGrModel* models, uint32_t layer) {
    Frame* frame = IContentApiFrame(frameId);
    IContentApiAssertLayer(layer);
    ASSERT_MSG(!modelCount || models, "!modelCount || models");
    if (modelCount)
        FrameContentAppend(frame, modelCount, models, layer, false);
}

// Nothing is removed here; all layers are only marked, through the same invalidation call that
// FrameContentClearLayers uses for a chosen set.
void FrameContentClear(FrameId frameId) {
    FrameContentInvalidate(IContentApiFrame(frameId), FRAME_CONTENT_LAYERS_MASK, CONTENT_API_ALL_LAYERS);
}

// The mask has one bit per layer: 0x5 marks layers 0 and 2. An empty mask is treated as a caller's
// mistake and asserts.
void FrameContentClearLayers(FrameId frameId, uint32_t layerMask) {
    Frame* frame = IContentApiFrame(frameId);
    ASSERT_MSG(layerMask, "flags");
    FrameContentInvalidate(frame, FRAME_CONTENT_LAYERS_MASK, layerMask);
}

void FrameSendPaint(FrameId frameId, uint32_t first, uint32_t second, const Rect2f& rect, uint32_t layer,
                    HGrModel* modelOut) {
    Frame* frame = IContentApiFrame(frameId);
    // The message lives on this stack frame, so a class must use it during the send and not keep
    // its address.
    FramePaintMsg msg{first, second, rect, layer, modelOut};
    FrameMsgSendToClasses(frame, FRAME_MSG_PAINT, &msg, nullptr);
}

void FrameContentAddText(FrameId frameId, const char16_t* text, uint32_t count, const Rect2f& rect,
                         uint32_t layoutFlags, int32_t style, uint32_t fontFlags, uint32_t color,
                         FrameTextParams* params, TArray<HGrModel>* models, uint32_t layer) {
    Frame* frame = IContentApiFrame(frameId);
    ASSERT_MSG(text, "text");
    IContentApiAssertLayer(layer);
    TArray<HGrModel> local(8);
    TArray<HGrModel>* target = models ? models : &local;
    // The caller's array may already hold models from earlier calls. Remembering the old count
    // lets only the new ones go to the layer: with 3 present and 2 laid out, the entries 3 and 4
    // are appended.
    uint32_t first = target->Count();
    FrameTextLayout(&frame->text, text, count, rect, layoutFlags, style, fontFlags, color, params, target);
    uint32_t added = target->Count() - first;
    // Ptr() is read only after the layout, since adding to the array may have moved its storage.
    // Models in the local array are adopted by the layer, which leaves no other owner; those in
    // the caller's array stay the caller's, and the layer takes its own references.
    if (added)
        FrameContentAppend(frame, added, target->Ptr() + first, layer, !models);
}

// Unpacks a request such as FrameSendTextMessage sends, so a class can paint the text it received.
// Style, colour and layer are fixed here; the request supplies the rest, and its unused field is
// not read.
void FrameContentAddTextEx(FrameId frameId, const FrameTextRequest* request) {
    ASSERT_MSG(request, "request");
    FrameContentAddText(frameId, request->text, request->count, request->rect, request->layoutFlags,
                        FRAME_TEXT_STYLE_DEFAULT, request->fontFlags, 0, request->params, request->models, 6);
}

// Runs the layout without touching any layer, so the models in the array belong to the caller, who
// may add them later with FrameContentAddModels.
void FrameBuildText(FrameId frameId, const char16_t* text, uint32_t count, const Rect2f& rect,
                    uint32_t layoutFlags, int32_t style, uint32_t fontFlags, uint32_t color,
                    FrameTextParams* params, TArray<HGrModel>* models) {
    Frame* frame = IContentApiFrame(frameId);
    ASSERT_MSG(text, "text");
    FrameTextLayout(&frame->text, text, count, rect, layoutFlags, style, fontFlags, color, params, models);
}

// Runs the same layout as drawing does, but with a null model array, and takes the size from the
// bounds that the layout reports through the params.
Coord2f FrameMeasureText(FrameId frameId, const char16_t* text, uint32_t count, const Rect2f& rect,
                         uint32_t layoutFlags, int32_t style, uint32_t fontFlags, uint32_t color,
                         FrameTextParams* params) {
    Frame* frame = IContentApiFrame(frameId);
    ASSERT_MSG(text, "text");
    FrameTextParams localParams{};
    FrameTextParams* used = params ? params : &localParams;
    Rect2f localBounds{};
    // A caller that supplies its own bounds pointer gets the rectangle written there as well; the
    // local one is lent only when that pointer is null.
    bool ownBounds = !used->bounds;
    uint8_t callerFlags = used->flags;
    if (ownBounds)
        used->bounds = &localBounds;
    used->flags |= FRAME_TEXT_PARAM_BOUNDS;
    FrameTextLayout(&frame->text, text, count, rect, layoutFlags, style, fontFlags, color, used, nullptr);
    // Copied before the borrowed pointer is taken back, because the result can no longer be
    // reached through the record afterwards.
    Rect2f bounds = *used->bounds;
    // The caller's record must not keep a pointer into this frame of the stack.
    if (ownBounds) {
        used->bounds = nullptr;
        used->flags = callerFlags;
    }
    // A layout that leaves no valid bounds measures as zero. Otherwise the position is dropped: x
    // from 10 to 110 and y from 20 to 36 give {100, 16}.
    if (!MathRectIsValid(bounds))
        return {0, 0};
    return {bounds.x1 - bounds.x0, bounds.y1 - bounds.y0};
}

float FrameGetFontHeight(FrameId frameId) {
    Frame* frame = IContentApiFrame(frameId);
    float height = 0;
    // The height follows the frame's text style at the time of the call, so it should be asked
    // again after a style change. The null arguments are results not wanted here.
    FrameFontGet(FrameTextStyleGet(frame->text.m_style).fontStyle, nullptr, &height, nullptr);
    return height;
}

void FrameSendTextMessage(FrameId frameId, uint32_t msgId, const char16_t* text, uint32_t count,
                          const Rect2f* rect, uint32_t layoutFlags, uint32_t fontFlags, uint32_t unused,
                          FrameTextParams* params, TArray<HGrModel>* models) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    ASSERT_MSG(text, "text");
    // A null rectangle becomes an all-zero one. The request sits on the stack and points at the
    // caller's text, params and models, so the receiver must finish with it during the send.
    FrameTextRequest request{text, count, rect ? *rect : Rect2f{}, layoutFlags, fontFlags, unused, params, models};
    FrameSendMessage(frameId, msgId, &request, nullptr);
}

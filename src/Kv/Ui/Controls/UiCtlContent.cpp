/*
 * Adds skin content to frame layers: borders, art, list images, colours, outlines and text. Each
 * UiCtlContentAdd function first reports its arguments to the tap, if one is set, then hands the
 * work to the frame content API. Art ids become archive paths on the way. Materials and textures
 * created here are closed before return, and a tinted model is either handed to the caller or
 * closed.
 */
#include "Kv/Ui/Controls/UiCtlContent.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrShape.h"

namespace {

// Null means no tap. The pointer is plain shared state without a lock, so it belongs to the game
// thread.
void (*s_uiCtlContentTap)(const UiCtlContentRecord& record);

// Holds the path text for one call. Used as a temporary, it lives until the end of the full
// expression, so the text pointer is good during the call it is passed to and not after it.
struct UiCtlArtPath {
    explicit UiCtlArtPath(uint32_t art) { MakeArchiveFileIdPath(art, text); }
    char16_t text[FILE_ID_MAX_PATH];
};

// Packs the arguments into a temporary record. The tap gets a reference to it and must copy what
// it wants to keep.
void IUiCtlContentTap(uint32_t kind, FrameId frameId, uint32_t art, uint32_t index,
                      const Rect2f& rect, uint32_t layer, uint32_t color, uint32_t texOp,
                      uint32_t layerFlags, const char16_t* text = nullptr, uint32_t count = 0,
                      Coord2u artDims = {0, 0}) {
    if (s_uiCtlContentTap)
        s_uiCtlContentTap({kind, frameId, art, index, rect, layer, color, texOp, layerFlags, text,
                           count, artDims});
}

} // namespace

void UiCtlTestSetContentTap(void (*tap)(const UiCtlContentRecord& record)) {
    s_uiCtlContentTap = tap;
}

void UiCtlContentAddBorder(FrameId frameId, const Rect2f& rect, uint32_t art, Coord2u artDims,
                           uint32_t texOp, uint32_t layerFlags, uint32_t layer, HGrModel* modelOut,
                           uint32_t color) {
    IUiCtlContentTap(UI_CTL_CONTENT_BORDER, frameId, art, 0, rect, layer, color, texOp, layerFlags,
                     nullptr, 0, artDims);
    HGrModel model = nullptr;
    // A tint needs the model handle even when the caller did not ask for it, so a local variable
    // receives it. With 0xFFFFFFFF no tint is applied and the caller's modelOut goes straight
    // through.
    FrameContentAddArtBorderThirds(frameId, rect, UiCtlArtPath(art).text, artDims, texOp,
                                   layerFlags, layer, color != 0xFFFFFFFF ? &model : modelOut);
    // Without a model there is nothing to tint, and modelOut keeps the value the caller gave it.
    if (color == 0xFFFFFFFF || !model)
        return;
    GrModelSetColor(model, color);
    // The handle passes to the caller, who must close it. If the caller gave no modelOut, it is
    // closed here so that it does not leak.
    if (modelOut)
        *modelOut = model;
    else
        HandleClose(model);
}

void UiCtlContentAddArtBorder(FrameId frameId, const Rect2f& rect, const float borders[4],
                              uint32_t art, Coord2u artDims, uint32_t texOp, uint32_t layerFlags,
                              uint32_t layer, HGrModel* modelOut) {
    IUiCtlContentTap(UI_CTL_CONTENT_BORDER, frameId, art, 0, rect, layer, 0xFFFFFFFF, texOp,
                     layerFlags, nullptr, 0, artDims);
    FrameContentAddArtBorder(frameId, rect, borders, UiCtlArtPath(art).text, artDims, texOp,
                             layerFlags, layer, modelOut);
}

void UiCtlContentAddArt(FrameId frameId, const Rect2f& rect, uint32_t art, Coord2u artDims,
                        uint32_t texOp, uint32_t layerFlags, uint32_t layer, HGrModel* modelOut,
                        Coord2u imgDims) {
    IUiCtlContentTap(UI_CTL_CONTENT_ART, frameId, art, 0, rect, layer, 0xFFFFFFFF, texOp,
                     layerFlags, nullptr, 0, artDims);
    // Both sides must be zero for the whole art to be used. A size such as {0, 16} is passed on as
    // it stands.
    if (!imgDims.x && !imgDims.y)
        imgDims = artDims;
    FrameContentAddArt(frameId, rect, UiCtlArtPath(art).text, artDims, {0, 0}, imgDims, texOp,
                       layerFlags, layer, modelOut);
}

void UiCtlContentAddImage(FrameId frameId, const Rect2f& rect, HFrameImageList imgList,
                          uint32_t art, uint32_t index, uint32_t layer, HGrModel* modelOut,
                          Coord2u artDims, uint32_t color) {
    IUiCtlContentTap(UI_CTL_CONTENT_IMAGE, frameId, art, index, rect, layer, color, 0, 0,
                     nullptr, 0, artDims);
    HGrModel model = nullptr;
    // The list already holds its art, so the art id serves the tap record alone. The tint and the
    // model handle follow the same rules as in UiCtlContentAddBorder.
    FrameContentAddImageListImage(frameId, rect, imgList, index, layer,
                                  color != 0xFFFFFFFF ? &model : modelOut);
    if (color == 0xFFFFFFFF || !model)
        return;
    GrModelSetColor(model, color);
    if (modelOut)
        *modelOut = model;
    else
        HandleClose(model);
}

void UiCtlContentAddColor(FrameId frameId, const Rect2f& rect, uint32_t color,
                          uint32_t materialFlags, uint32_t layer) {
    // The record has no field for material flags, so they go into layerFlags here, unlike in
    // UiCtlContentAddColorTexture, where that field holds the real layer flags.
    IUiCtlContentTap(UI_CTL_CONTENT_COLOR, frameId, 0, 0, rect, layer, color, 0, materialFlags);
    HGrMaterial material = GrMaterialCreateColorEx(color, materialFlags, 0);
    FrameContentAddMaterial(frameId, rect, material, {1, 1}, {0, 0}, layer, nullptr);
    HandleClose(material);
}

void UiCtlContentAddColorTexture(FrameId frameId, const Rect2f& rect, uint32_t color,
                                 uint32_t texOp, uint32_t layerFlags, uint32_t materialFlags,
                                 uint32_t layer) {
    IUiCtlContentTap(UI_CTL_CONTENT_COLOR, frameId, 0, 0, rect, layer, color, texOp, layerFlags);
    HGrTexture texture = GrTextureCreateColor(color);
    // One texture layer: the addresses of texture, texOp and layerFlags serve as arrays of length
    // one, which matches the count of 1.
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, materialFlags, 0);
    FrameContentAddMaterial(frameId, rect, material, {1, 1}, {0, 0}, layer, nullptr);
    // Both handles created here are released once the frame has been given the material.
    HandleClose(material);
    HandleClose(texture);
}

void UiCtlContentAddOutline(FrameId frameId, const Rect2f& rect, uint32_t color, uint32_t pattern,
                            uint32_t layer) {
    // The pattern is recorded in the index field.
    IUiCtlContentTap(UI_CTL_CONTENT_OUTLINE, frameId, 0, pattern, rect, layer, color, 0, 0);
    FrameContentAddRect(frameId, rect, color, pattern, layer, nullptr);
}

void UiCtlContentAddText(FrameId frameId, const char16_t* text, uint32_t count, const Rect2f& rect,
                         uint32_t layoutFlags, int32_t style, uint32_t fontFlags, uint32_t color,
                         FrameTextParams* params, TArray<HGrModel>* models, uint32_t layer) {
    // Here fontFlags lands in the record's texOp field and layoutFlags in its layerFlags field.
    // The text is passed by pointer, not copied.
    IUiCtlContentTap(UI_CTL_CONTENT_TEXT, frameId, 0, 0, rect, layer, color, fontFlags, layoutFlags,
                     text, count);
    FrameContentAddText(frameId, text, count, rect, layoutFlags, style, fontFlags, color, params,
                        models, layer);
}

HFrameImageList UiCtlImageListFromArt(uint32_t format, uint32_t materialWord, uint32_t flags,
                                      Coord2u imgDims, Coord2u artDims, uint32_t art,
                                      uint32_t imageCount) {
    return FrameImageListCreateFromArt(format, materialWord, flags, imgDims, artDims,
                                       UiCtlArtPath(art).text, imageCount);
}

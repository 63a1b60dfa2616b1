/*
 * Paints the art that UI screens have in common and supplies small frame procedures for a marker,
 * a bullet, a check image and a panel. Each procedure waits for the paint-done message of its
 * frame's own layer 0, adds its art there and, as a rule, passes the message on to FrameDefProc.
 * The add functions can be called by other frames with a layer of their choice. The check image
 * list is the one piece of shared state: it is made at class init, used while painting and closed
 * at class shutdown. UiArtBuildQuad stands apart and builds a textured rectangle as geometry.
 */
#include "Kv/Ui/UiArt.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

namespace {

// The frame system's own art materials: texture operation 7, no extra layer flags; image
// lists of 32-bit pages with layer word 7 and flags 18.
constexpr uint32_t UI_ART_TEXOP = 7;
constexpr uint32_t UI_ART_LAYER_FLAGS = 0;
constexpr uint32_t UI_ART_LIST_FORMAT = 17;
constexpr uint32_t UI_ART_LIST_WORD = 7;
constexpr uint32_t UI_ART_LIST_FLAGS = 18;
constexpr Coord2u UI_ART_HIGHLIGHT_DIMS = {32, 32};
constexpr Coord2u UI_ART_CHECK_DIMS = {64, 32};
// The 64 by 32 sheet holds four such images, two across and two down, which matches the count of 4
// given when the list is made.
constexpr Coord2u UI_ART_CHECK_IMAGE = {32, 16};
// Paint of the frame's own layer 0.
constexpr uint32_t UI_ART_PAINT_LAYER = 0;

// Shared by the frames of the check class; null before class init and after class shutdown.
HFrameImageList s_uiArtCheckImageList;

// Builds the path in its own buffer. Used as a temporary, it lives to the end of the full
// expression, long enough for the call that takes its text.
struct UiArtPath {
    explicit UiArtPath(uint32_t art) { MakeArchiveFileIdPath(art, text); }
    char16_t text[FILE_ID_MAX_PATH];
};

void IUiArtAddBorder(FrameId frameId, const Rect2f& rect, uint32_t art, Coord2u artDims,
                     uint32_t layer, HGrModel* modelOut) {
    UiCtlContentAddBorder(frameId, rect, art, artDims, UI_ART_TEXOP, UI_ART_LAYER_FLAGS, layer,
                          modelOut);
}

void IUiArtAddArt(FrameId frameId, const Rect2f& rect, uint32_t art, Coord2u artDims,
                  Coord2u imgDims, uint32_t layer) {
    UiCtlContentAddArt(frameId, rect, art, artDims, UI_ART_TEXOP, UI_ART_LAYER_FLAGS, layer,
                       nullptr, imgDims);
}

// Returns the message when it is a paint-done that includes layer 0, else null, so callers need a
// single test. With layers 5 (bits 0 and 2) it is returned, with 4 it is not.
const FramePaintDoneMsg* IUiArtPaintOwnLayer(const FrameMsgHdr* hdr, const void* param) {
    if (hdr->msgId != FRAME_MSG_PAINT_DONE)
        return nullptr;
    auto done = static_cast<const FramePaintDoneMsg*>(param);
    return (done->layers & (1u << UI_ART_PAINT_LAYER)) ? done : nullptr;
}

// Picks the image index: 2 for a disabled frame, whatever else holds, 1 when hovered or when
// either control query answers yes, else 0.
uint32_t IUiArtCheckImage(FrameId frameId) {
    if (!FrameIsEnabled(frameId))
        return 2;
    bool lit = FrameIsHovered(frameId) || CtlGetMsg73(frameId) || CtlGetMsg74b(frameId);
    return lit ? 1 : 0;
}

} // namespace

// With neither flag set there is nothing to draw, and the call returns quietly if no model was
// asked for. A caller that passes modelOut must therefore set at least one flag; the assertion
// enforces it.
void UiArtAddHighlight(FrameId frameId, const Rect2f& rect, bool highlighted, bool selected,
                       uint32_t layer, HGrModel* modelOut) {
    if (!highlighted && !selected) {
        if (!modelOut)
            return;
        ASSERT_MSG(highlighted, "highlighted");
    }
    uint32_t art = highlighted && selected ? UI_ART_HIGHLIGHT_SELECTED
                   : selected              ? UI_ART_SELECTED
                                           : UI_ART_HIGHLIGHT;
    // Reaches 2 units past the rectangle on each side: {10, 10, 50, 30} becomes {8, 8, 52, 32}.
    const Rect2f grown{rect.x0 - 2, rect.y0 - 2, rect.x1 + 2, rect.y1 + 2};
    IUiArtAddBorder(frameId, grown, art, UI_ART_HIGHLIGHT_DIMS, layer, modelOut);
}

// The banner is 64 high from the rectangle's y0, whatever its y1: with y from 100 to 300 it covers
// 100 to 164.
void UiArtAddBanner(FrameId frameId, const Rect2f& rect, uint32_t layer) {
    IUiArtAddArt(frameId, {rect.x0, rect.y0, rect.x1, rect.y0 + 64}, UI_ART_BANNER, {256, 64},
                 {256, 64}, layer);
}

void UiContentAddHeaderArt(FrameId frameId, const FramePaintDoneMsg& done, uint32_t layer) {
    // Adds nothing unless this layer is among those just painted, so the caller can pass on any
    // paint-done message.
    if (!(done.layers & (1u << layer)))
        return;
    UiCtlContentAddArt(frameId, {0, 0, done.width, 64}, UI_ART_HEADER, {256, 64}, UI_ART_TEXOP,
                       18, layer, nullptr);
}

int UiArtMarkerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (const FramePaintDoneMsg* done = IUiArtPaintOwnLayer(hdr, param)) {
        // The reference line is the frame's own y = 0, the bottom of its client area.
        const Rect2f rect{done->frame.x1 - 16, -4, done->frame.x1, 12};
        IUiArtAddArt(hdr->frameId, rect, UI_ART_MARKER, {16, 16}, {16, 16}, UI_ART_PAINT_LAYER);
    }
    return FrameDefProc(hdr, param, result);
}

// Makes room for the marker and paints it there: the 16 units added to the left inset are the ones
// the marker covers.
int UiArtBulletProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_INSETS) {
        // The default procedure has to fill in the insets first, as the 16 is added to its result:
        // a left inset of 4 becomes 20.
        const int handled = FrameDefProc(hdr, param, result);
        static_cast<FrameInsets*>(result)->left += 16;
        return handled;
    }
    if (const FramePaintDoneMsg* done = IUiArtPaintOwnLayer(hdr, param)) {
        const Rect2f rect{done->frame.x0, -4, done->frame.x0 + 16, 12};
        IUiArtAddArt(hdr->frameId, rect, UI_ART_MARKER, {16, 16}, {16, 16}, UI_ART_PAINT_LAYER);
    }
    return FrameDefProc(hdr, param, result);
}

// Class init and class shutdown bracket the life of the image list; painting in between relies on
// it.
int UiArtCheckProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!s_uiArtCheckImageList, "!s_imgList");
        s_uiArtCheckImageList = FrameImageListCreateFromArt(
            UI_ART_LIST_FORMAT, UI_ART_LIST_WORD, UI_ART_LIST_FLAGS, UI_ART_CHECK_IMAGE,
            UI_ART_CHECK_DIMS, UiArtPath(UI_ART_CHECK).text, 4);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseIfValid(s_uiArtCheckImageList);
        // Cleared so that a later class init passes its assertion and makes a new list.
        s_uiArtCheckImageList = nullptr;
        break;
    // The frame asks for the size of one image, and the default procedure is not consulted.
    case FRAME_MSG_MEASURE:
        *static_cast<const FrameMeasureMsg*>(param)->desired = {32, 16};
        return 0;
    default:
        if (const FramePaintDoneMsg* done = IUiArtPaintOwnLayer(hdr, param)) {
            uint32_t index = IUiArtCheckImage(hdr->frameId);
            // Checked again after the state queries; if the frame has gone, nothing more is done
            // with it, not even the default handling.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            UiCtlContentAddImage(hdr->frameId, done->frame, s_uiArtCheckImageList, UI_ART_CHECK,
                                 index, UI_ART_PAINT_LAYER, nullptr, UI_ART_CHECK_DIMS);
        }
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// The fixed insets replace the default ones, which keeps content clear of the border painted
// across the whole frame.
int UiArtPanelProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_INSETS) {
        *static_cast<FrameInsets*>(result) = {8, 14, 16, 10};
        return 0;
    }
    if (const FramePaintDoneMsg* done = IUiArtPaintOwnLayer(hdr, param))
        IUiArtAddBorder(hdr->frameId, done->frame, UI_ART_PANEL, {128, 128}, UI_ART_PAINT_LAYER,
                        nullptr);
    return FrameDefProc(hdr, param, result);
}

// The list still belongs to the class, which closes it at shutdown.
HFrameImageList UiArtTestGetCheckImageList() {
    return s_uiArtCheckImageList;
}

// Both texture arrays need an entry for each layer. With size 64 by 32, one layer, origin (0, 0)
// and texture size (1, 0.5), the top right corner gets position (64, 32, 0) and texture (1, 0),
// the bottom left (0, 0, 0) and (0, 0.5). v runs downwards while y runs upwards, hence the 1 -
// corner[1].
HGrGeoset UiArtBuildQuad(Coord2f size, uint32_t layers, const Coord2f* texSizes,
                         const Coord2f* texOrigins) {
    ASSERT_MSG(layers && layers <= UI_ART_QUAD_LAYERS_MAX, "layers && layers <= UI_ART_QUAD_LAYERS_MAX");
    // Corners top-left, top-right, bottom-left, bottom-right; each takes the layer's
    // origin plus its width in u on the right and its height in v at the bottom.
    constexpr float s_uiArtCorner[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    constexpr uint32_t floats = 3 + 2 * UI_ART_QUAD_LAYERS_MAX;
    // Sized for the largest layer count, but filled without gaps: one layer takes 5 floats a
    // corner, 20 in all. The packing has to match the vertex format given to GrGeosetCreate.
    float vertices[4 * floats];
    float* out = vertices;
    for (const auto& corner : s_uiArtCorner) {
        *out++ = corner[0] * size.x;
        *out++ = corner[1] * size.y;
        *out++ = 0.0f;
        for (uint32_t layer = 0; layer < layers; ++layer) {
            *out++ = texOrigins[layer].x + corner[0] * texSizes[layer].x;
            *out++ = texOrigins[layer].y + (1.0f - corner[1]) * texSizes[layer].y;
        }
    }
    // Two triangles that share the diagonal from top right to bottom left and wind the same way,
    // so both face the same side.
    static constexpr uint16_t s_uiArtQuadIndices[6] = {0, 1, 2, 1, 3, 2};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(layers), vertices, 6,
                          s_uiArtQuadIndices, 0);
}

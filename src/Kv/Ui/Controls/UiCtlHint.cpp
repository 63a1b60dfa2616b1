/*
 * Draws two frame skins: a bordered box with an optional close button, and a thin line that can
 * lie or stand. The hint's image lists are made at class init, shared by its frames while
 * painting, and closed at class shutdown. Its insets, painting and hit test each spell out the
 * close button's geometry, so they have to change together. The separator sets its thickness when
 * measured; a vertical one is painted lying down and then turned through the world transform of
 * its model.
 */
#include "Kv/Ui/Controls/UiCtlHint.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameNonClient.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

namespace {

// ---- Hint frame ----

constexpr uint32_t HINT_ART_CLOSE_STANDARD = 151818;
constexpr uint32_t HINT_ART_CLOSE_SECOND = 151820;
// The same art number as the second look, but the warning look still keeps an image list of its
// own.
constexpr uint32_t HINT_ART_CLOSE_WARNING = 151820;
constexpr uint32_t HINT_ART_BORDER = 151817;
constexpr uint32_t HINT_ART_BORDER_WARNING = 151819;
constexpr uint32_t HINT_ART_BORDER_SECOND = 344369;
constexpr uint32_t HINT_LAYER_BORDER = 1;
constexpr uint32_t HINT_LAYER_CLOSE = 2;

HFrameImageList s_closeStandardImgList;
HFrameImageList s_closeSecondImgList;
HFrameImageList s_closeWarningImgList;

// The sizes leave room for two 16 by 16 images side by side in a 32 by 16 art, matching the
// indices 0 and 1 that painting picks.
HFrameImageList IUiCtlHintCloseList(uint32_t art) {
    return UiCtlImageListFromArt(0, 7, 18, {16, 16}, {32, 16}, art, 2);
}

void IUiCtlHintPaint(const FrameMsgHdr* hdr, const FramePaintDoneMsg& done) {
    FrameId id = hdr->frameId;
    const Rect2f& r = done.frame;
    // Warning wins when both look flags are set, here and in each choice of art below.
    const bool warning = hdr->flags & UI_CTL_HINT_FLAG_WARNING;
    const bool second = !warning && (hdr->flags & UI_CTL_HINT_FLAG_SECOND);
    // The bits are 1 shifted by the layer number: 0x02 for HINT_LAYER_BORDER (1) and 0x04 for
    // HINT_LAYER_CLOSE (2). Each layer can therefore be rebuilt without the other.
    if (done.layers & 0x02) {
        const uint32_t art = warning  ? HINT_ART_BORDER_WARNING
                             : second ? HINT_ART_BORDER_SECOND
                                      : HINT_ART_BORDER;
        UiCtlContentAddBorder(id, r, art, {32, 32}, 7, 0, HINT_LAYER_BORDER, nullptr);
    }
    if ((done.layers & 0x04) && (hdr->flags & UI_CTL_HINT_FLAG_CLOSE)) {
        HFrameImageList list = warning  ? s_closeWarningImgList
                               : second ? s_closeSecondImgList
                                        : s_closeStandardImgList;
        const uint32_t art = warning  ? HINT_ART_CLOSE_WARNING
                             : second ? HINT_ART_CLOSE_SECOND
                                      : HINT_ART_CLOSE_STANDARD;
        if (!list)
            return;
        uint32_t click = 0, track = 0;
        FrameNonClientGetElements(id, &click, &track);
        // Image 1 is used while the close element is either tracked or clicked, so it stays during
        // a press even if the tracked element changes.
        const uint32_t image = track == FRAME_NC_CLOSE || click == FRAME_NC_CLOSE ? 1 : 0;
        // The button ends 2 short of the right edge and 10 short of the y1 edge. In a 200 by 100
        // frame at the origin it covers x 182 to 198 and y 74 to 90, the area the hit test
        // accepts.
        const float x1 = r.x1 - 2, y1 = r.y1 - 10;
        UiCtlContentAddImage(id, {x1 - 16, y1 - 16, x1, y1}, list, art, image, HINT_LAYER_CLOSE,
                             nullptr);
    }
}

// ---- Separator ----

constexpr uint32_t SEPARATOR_ART_PLAIN = 143760;
constexpr uint32_t SEPARATOR_ART_PLAIN_SECOND = 329728;
constexpr uint32_t SEPARATOR_ART_FRAMED = 294789;
constexpr float SEPARATOR_FRAMED_BORDERS[4] = {5, 0, 5, 0};
constexpr float SEPARATOR_FRAMED_GROW_X0 = 7;
constexpr float SEPARATOR_FRAMED_GROW_X1 = 8;
constexpr float SEPARATOR_THICKNESS_FRAMED = 12;
constexpr float SEPARATOR_THICKNESS_PLAIN = 1;

void IUiCtlSeparatorPaint(const FrameMsgHdr* hdr, const FramePaintDoneMsg& done) {
    if (!(done.layers & 0x01))
        return;
    FrameId id = hdr->frameId;
    // For a vertical frame from x 10 to 12 and y 20 to 100, the rectangle built below is x 20 to
    // 100 and y -12 to -10; the turn maps it back to the frame.
    const Rect2f& r = done.frame;
    const bool vertical = hdr->style & UI_CTL_SEPARATOR_STYLE_VERTICAL;
    // A vertical separator is drawn lying down and turned a quarter (x' = -y, y' = x), which
    // brings this rectangle back onto the frame's.
    Rect2f rect = vertical ? Rect2f{r.y0, -r.x1, r.y1, -r.x0} : r;
    // Only a vertical separator asks for the model, so for a horizontal one this stays null and
    // the function ends before the turn.
    HGrModel model = nullptr;
    // The framed look takes precedence over the second plain look. Its extra 7 and 8 lengthen the
    // line, not its thickness, because the rectangle is still lying down: a length of 100 is drawn
    // as 115.
    if (hdr->style & UI_CTL_SEPARATOR_STYLE_FRAMED) {
        rect.x0 -= SEPARATOR_FRAMED_GROW_X0;
        rect.x1 += SEPARATOR_FRAMED_GROW_X1;
        UiCtlContentAddArtBorder(id, rect, SEPARATOR_FRAMED_BORDERS, SEPARATOR_ART_FRAMED, {32, 16},
                                 7, 0, 0, vertical ? &model : nullptr);
    } else {
        const uint32_t art = hdr->style & UI_CTL_SEPARATOR_STYLE_SECOND ? SEPARATOR_ART_PLAIN_SECOND
                                                                        : SEPARATOR_ART_PLAIN;
        // The art's first texel row.
        UiCtlContentAddArt(id, rect, art, {32, 4}, 7, 0, 0, vertical ? &model : nullptr, {32, 1});
    }
    if (!model)
        return;
    // Each row holds the factors for x and y and then the offset: x' = 0x - 1y + 0 and y' = 1x +
    // 0y + 0.
    const float rowX[3] = {0, -1, 0};
    const float rowY[3] = {1, 0, 0};
    GrMatrix matrix;
    GrMatrixFrom2d(&matrix, rowX, rowY);
    // The matrix has to be on the world stack when the model's transform is set; the pop then
    // keeps later drawing from being turned as well.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetMatrix(GR_TRANSFORM_WORLD, matrix);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    HandleClose(model);
}

} // namespace

int UiCtlHintProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    const bool close = hdr->flags & UI_CTL_HINT_FLAG_CLOSE;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!s_closeStandardImgList, "!s_closeStandardImgList");
        ASSERT_MSG(!s_closeWarningImgList, "!s_closeWarningImgList");
        s_closeStandardImgList = IUiCtlHintCloseList(HINT_ART_CLOSE_STANDARD);
        s_closeSecondImgList = IUiCtlHintCloseList(HINT_ART_CLOSE_SECOND);
        s_closeWarningImgList = IUiCtlHintCloseList(HINT_ART_CLOSE_WARNING);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        // Clearing each handle after closing it lets a later class init pass its asserts.
        for (HFrameImageList* list :
             {&s_closeStandardImgList, &s_closeSecondImgList, &s_closeWarningImgList}) {
            HandleCloseIfValid(*list);
            *list = nullptr;
        }
        break;
    case FRAME_MSG_PAINT_DONE:
        IUiCtlHintPaint(hdr, *static_cast<const FramePaintDoneMsg*>(param));
        break;
    // With a close button the last inset grows from 12 to 26, which is the button's height of 16
    // plus its distance of 10 from the edge, so content stays clear of it.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {10, 12, 10, close ? 26.0f : 12.0f};
        return 0;
    case FRAME_MSG_HIT_TEST: {
        if (!close)
            break;
        auto msg = static_cast<const FrameHitTestMsg*>(param);
        // The ranges include the lower bound and exclude the upper. Outside them the result is
        // left as the caller set it, and the classes below are not asked.
        if (msg->x >= msg->width - 18 && msg->x < msg->width - 2 && msg->y >= msg->height - 26 &&
            msg->y < msg->height - 10)
            *msg->result = FRAME_NC_CLOSE;
        return 0;
    }
    case FRAME_MSG_NONCLIENT_STATE:
        // Dropping only the close layer gets the button painted again with its new image while the
        // border stays.
        if (static_cast<const FrameNonClientStateMsg*>(param)->changed & (1u << FRAME_NC_CLOSE))
            FrameContentClearLayers(id, 0x04);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlSeparatorProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    const bool framed = hdr->style & UI_CTL_SEPARATOR_STYLE_FRAMED;
    const bool vertical = hdr->style & UI_CTL_SEPARATOR_STYLE_VERTICAL;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseInputMask(id, 0, ~0u);
        break;
    case FRAME_MSG_PAINT_DONE:
        IUiCtlSeparatorPaint(hdr, *static_cast<const FramePaintDoneMsg*>(param));
        break;
    case FRAME_MSG_GET_INSETS: {
        const float p = FrameGetPixelSize();
        *static_cast<FrameInsets*>(result) = framed     ? FrameInsets{0, 0, 0, 0}
                                             : vertical ? FrameInsets{3 * p, 0, 3 * p, 0}
                                                        : FrameInsets{0, 3 * p, 0, 4 * p};
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        // The classes below measure first, then only the thin dimension is replaced, so the length
        // remains theirs. At a pixel size of 2 a framed separator becomes 24 thick and a plain one
        // 2.
        FrameDefProc(hdr, param, result);
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        const float thickness =
            FrameGetPixelSize() * (framed ? SEPARATOR_THICKNESS_FRAMED : SEPARATOR_THICKNESS_PLAIN);
        if (vertical)
            measure->desired->x = thickness;
        else
            measure->desired->y = thickness;
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

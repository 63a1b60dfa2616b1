/*
 * Shows one material as an image in a frame, stretched, cropped or fitted according to the style
 * bits. The create and set messages fill an instance held in the header's param slot and clear the
 * image layer; a paint message for that layer then adds the material again and records the full
 * image's rectangle. The two mapping messages read that rectangle, so their answers follow the
 * last completed paint. Destruction releases the duplicated material handle and the copied
 * transforms.
 */
#include "Engine/Controls/Ctl.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"

namespace {

// Created by MemAlloc and MemZero with no constructor, so zero bytes must stay a valid start for
// each field. It owns its duplicate of the material and the transforms array.
struct CtlImgInstance {
    Coord2f imageSize;
    Rect2f quad; // the full image's rectangle that the mapping messages use
    HGrMaterial material;
    Coord2f extent;
    Coord2f origin;
    CtlImgTexTransform* transforms;
    uint32_t transformCount;
};

CtlImgInstance* ICtlImgGet(const FrameMsgHdr* hdr) {
    return static_cast<CtlImgInstance*>(*hdr->param);
}

void ICtlImgRebuild(FrameId frameId) {
    FrameContentClearLayers(frameId, 1u << CTL_IMG_LAYER);
}

void ICtlImgSet(FrameId frameId, CtlImgInstance* img, const CtlImgSetRecord& set) {
    // Duplicating before the old handle is closed keeps the material alive when the caller passes
    // the one already held. A null material is accepted and leaves nothing to paint.
    HGrMaterial material = set.material ? HandleDuplicate(set.material) : nullptr;
    if (img->material)
        HandleClose(img->material);
    img->material = material;
    img->extent = set.texExtent;
    img->origin = set.texOrigin;
    img->imageSize = set.imageSize;
    ICtlImgRebuild(frameId);
    FrameInvalidateSize(frameId);
}

void ICtlImgSetTransforms(FrameId frameId, CtlImgInstance* img, const CtlImgTexTransformsMsg& msg) {
    ASSERT_MSG(!msg.count || msg.records, "records");
    CtlImgTexTransform* copy = nullptr;
    if (msg.count) {
        ASSERT_MSG(msg.count < UINT32_MAX / sizeof(CtlImgTexTransform), "count");
        copy = static_cast<CtlImgTexTransform*>(
            MemAlloc(size_t(msg.count) * sizeof(CtlImgTexTransform)));
        MemCopy(copy, msg.records, size_t(msg.count) * sizeof(CtlImgTexTransform));
    }
    // The old array is released after the copy, so msg.records may point into it. A count of zero
    // leaves copy null and removes the transforms.
    MemFree(img->transforms);
    img->transforms = copy;
    img->transformCount = msg.count;
    ICtlImgRebuild(frameId);
}

void ICtlImgPaint(const FrameMsgHdr* hdr, CtlImgInstance* img, const FramePaintDoneMsg& done) {
    if (!img->material || !(done.layers & (1u << CTL_IMG_LAYER)))
        return;
    FrameInvalidateSize(hdr->frameId);
    float W = done.client.x1 - done.client.x0, H = done.client.y1 - done.client.y0;
    float w = img->imageSize.x, h = img->imageSize.y;
    Rect2f quad{0, 0, W, H};
    Rect2f full = quad;
    Coord2f origin = img->origin, extent = img->extent;
    // Without both aspects the image is stretched rather than divided by zero.
    bool aspects = W > 0 && H > 0 && w > 0 && h > 0;
    float af = aspects ? W / H : 1, ai = aspects ? w / h : 1;
    uint32_t style = hdr->style;
    if (aspects && (style & (CTL_IMG_STYLE_COVER | CTL_IMG_STYLE_COVER_ORIGIN))) {
        // a and b are the shares of the texture that stay visible on each axis. A 100x100 frame
        // with a 200x100 image has af 1 and ai 2, so a is 0.5 and b is 1.
        float a = af <= ai ? af / ai : 1;
        float b = af <= ai ? 1 : ai / af;
        extent = {extent.x * a, extent.y * b};
        if (style & CTL_IMG_STYLE_COVER) {
            origin = {origin.x + img->extent.x * (1 - a) / 2,
                      origin.y + img->extent.y * (1 - b) / 2};
            // Dividing by the shares gives the uncropped image's rectangle, -50 to 150 across in
            // that example. It reaches past the frame so that mapped points count from the image's
            // real edges.
            full = {W / 2 - W / (2 * a), H / 2 - H / (2 * b), W / 2 + W / (2 * a),
                    H / 2 + H / (2 * b)};
        } else {
            // The texture's first row is at the top: the crop is at the right and bottom.
            full = {0, H - H / b, W / a, H};
        }
    } else if (aspects && (style & CTL_IMG_STYLE_FIT)) {
        // The quad shrinks instead of the texture: a 200x100 frame with a square image gives sx
        // 0.5 and sy 1, so the quad spans 50 to 150 across.
        float sx = af <= ai ? 1 : ai / af;
        float sy = af <= ai ? af / ai : 1;
        float x0 = W * (1 - sx) / 2, y0 = H * (1 - sy) / 2;
        quad = {x0, y0, x0 + W * sx, y0 + H * sy};
        full = quad;
    }
    img->quad = full;
    HGrModel model = nullptr;
    // A model handle is requested just when there are transforms to put on it, and is closed after
    // the loop.
    FrameContentAddMaterial(hdr->frameId, quad, img->material, extent, origin, CTL_IMG_LAYER,
                            img->transformCount ? &model : nullptr);
    if (!model)
        return;
    for (uint32_t i = 0; i < img->transformCount; ++i) {
        // Starting from identity keeps one record's matrix from accumulating into the next.
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformMultiply(GR_TRANSFORM_TEXTURE, img->transforms[i].rows);
        GrModelSetTextureTransform(model, img->transforms[i].layer);
    }
    HandleClose(model);
}

void ICtlImgMeasure(const CtlImgInstance* img, const FrameMeasureMsg& msg) {
    float w = img->imageSize.x, h = img->imageSize.y;
    // Scales down, never up, and keeps the aspect. The height test sees the height already
    // reduced: 200x100 with 100 by 25 available becomes 100x50, then 50x25. An available size of
    // zero sets no limit.
    if (msg.availWidth > 0 && msg.availWidth < w) {
        h *= msg.availWidth / w;
        w = msg.availWidth;
    }
    if (msg.availHeight > 0 && h > msg.availHeight) {
        w *= msg.availHeight / h;
        h = msg.availHeight;
    }
    *msg.desired = {w, h};
}

void ICtlImgDestroy(const FrameMsgHdr* hdr) {
    CtlImgInstance* img = ICtlImgGet(hdr);
    if (!img)
        return;
    if (img->material)
        HandleClose(img->material);
    MemFree(img->transforms);
    MemFree(img);
    *hdr->param = nullptr;
}

} // namespace

int CtlImgProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The bottom class of its frame: nothing is passed on.
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        auto img = static_cast<CtlImgInstance*>(MemAlloc(sizeof(CtlImgInstance)));
        MemZero(img, sizeof(CtlImgInstance));
        *hdr->param = img;
        FrameSetMouseInputMask(hdr->frameId, 0, 0xFFFFFFFFu);
        // The parameter points at the create parameter.
        auto set = *static_cast<const CtlImgSetRecord* const*>(param);
        if (set)
            ICtlImgSet(hdr->frameId, img, *set);
        break;
    }
    case FRAME_MSG_DESTROY:
        ICtlImgDestroy(hdr);
        break;
    case FRAME_MSG_PAINT_DONE:
        if (CtlImgInstance* img = ICtlImgGet(hdr))
            ICtlImgPaint(hdr, img, *static_cast<const FramePaintDoneMsg*>(param));
        break;
    case FRAME_MSG_MEASURE:
        if (CtlImgInstance* img = ICtlImgGet(hdr))
            ICtlImgMeasure(img, *static_cast<const FrameMeasureMsg*>(param));
        break;
    case FRAME_MSG_HOVER:
        FrameNotifyParent(hdr->frameId, CTL_IMG_NOTIFY_HOVER, param, nullptr);
        break;
    case FRAME_MSG_MOUSE_DOWN:
        FrameNotifyParent(hdr->frameId, CTL_IMG_NOTIFY_MOUSE_DOWN, param, nullptr);
        break;
    case FRAME_MSG_DRAG_END:
        FrameNotifyParent(hdr->frameId, CTL_IMG_NOTIFY_DRAG_END, param, nullptr);
        break;
    case CTL_IMG_MSG_IMAGE_TO_FRAME: {
        auto msg = static_cast<const CtlImgMapMsg*>(param);
        ASSERT_MSG(msg && msg->out, "pt");
        // Image points run from 0 to 1 with y downwards, while frame y runs upwards, hence the
        // flip. With quad {50, 0, 150, 100}, the point (0.25, 0.25) maps to (75, 75).
        const Rect2f& q = ICtlImgGet(hdr)->quad;
        *msg->out = {q.x0 + msg->x * (q.x1 - q.x0), q.y0 + (1 - msg->y) * (q.y1 - q.y0)};
        break;
    }
    case CTL_IMG_MSG_FRAME_TO_IMAGE: {
        auto msg = static_cast<const CtlImgMapMsg*>(param);
        ASSERT_MSG(msg && msg->out, "pt");
        const Rect2f& q = ICtlImgGet(hdr)->quad;
        float width = q.x1 - q.x0, height = q.y1 - q.y0;
        // The quad is all zeros until the first completed paint, and a frame without area gives an
        // empty one too; both would divide by zero.
        if (width == 0 || height == 0)
            *msg->out = {0, 0};
        else
            *msg->out = {(msg->x - q.x0) / width, 1 - (msg->y - q.y0) / height};
        break;
    }
    case CTL_IMG_MSG_SET_IMAGE: {
        CtlImgInstance* img = ICtlImgGet(hdr);
        ASSERT_MSG(img, "prop");
        ASSERT_MSG(param, "image");
        ICtlImgSet(hdr->frameId, img, *static_cast<const CtlImgSetRecord*>(param));
        break;
    }
    case CTL_IMG_MSG_SET_TEX_TRANSFORMS: {
        CtlImgInstance* img = ICtlImgGet(hdr);
        ASSERT_MSG(img, "prop");
        ASSERT_MSG(param, "transforms");
        ICtlImgSetTransforms(hdr->frameId, img, *static_cast<const CtlImgTexTransformsMsg*>(param));
        break;
    }
    default:
        break;
    }
    return 0;
}

void CtlImgSetImage(FrameId frameId, HGrMaterial material, Coord2f imageSize, Coord2f texExtent,
                    Coord2f texOrigin) {
    // The record may live on the stack because the handler duplicates the handle and copies the
    // other fields. The caller keeps its own material handle.
    CtlImgSetRecord set{material, texExtent, texOrigin, imageSize};
    FrameSendMessage(frameId, CTL_IMG_MSG_SET_IMAGE, &set, nullptr);
}

namespace {

int ICtlImgSetImageForFrames(FrameId frameId, HGrMaterial material, Coord2f imageSize,
                             Coord2f texExtent, Coord2f texOrigin) {
    CtlImgSetImage(frameId, material, imageSize, texExtent, texOrigin);
    return 1;
}

} // namespace

void CtlStartup() {
    FrameSetImageControl(CtlImgProc, ICtlImgSetImageForFrames);
}

/*
 * Draws one picture from an image list across the full size its frame reports. The state is
 * allocated at creation, hung on the frame's param slot and freed at destruction. Setting a list
 * or an index only stores it and clears the control's layer; the picture is added later, when a
 * finished paint names that layer. Hover, mouse down and drag end go up to the parent as
 * notifications.
 */
#include "Engine/Controls/Ctl.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"

namespace {

// The object owns its imageList handle: it holds a duplicate and closes it on replacement or
// destruction. A list may be held while index is still CTL_IMAGELIST_NO_INDEX; then nothing is
// drawn, yet measuring uses the list's image size.
struct CtlImageListInstance {
    FrameId frameId;
    HFrameImageList imageList;
    uint32_t index;
};

void ICtlImageListRebuild(FrameId frameId) {
    FrameContentClearLayers(frameId, 1u << CTL_IMAGELIST_LAYER);
}

void ICtlImageListSet(CtlImageListInstance* obj, const CtlImageListImage& image) {
    ASSERT_MSG(image.imageList, "image.imageList");
    // Duplicated before the old handle is closed, so passing in the very handle the object holds
    // still works.
    HFrameImageList list = HandleDuplicate(image.imageList);
    if (obj->imageList)
        HandleClose(obj->imageList);
    obj->imageList = list;
    obj->index = image.index;
    ICtlImageListRebuild(obj->frameId);
}

bool ICtlImageListHasImage(const CtlImageListInstance* obj) {
    return obj->imageList && obj->index != CTL_IMAGELIST_NO_INDEX;
}

void ICtlImageListMessage(const FrameMsgHdr* hdr, CtlImageListInstance* obj, const void* param,
                          void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        if (obj->imageList)
            HandleClose(obj->imageList);
        // With the slot cleared below, a later message finds no object and goes only to
        // FrameDefProc.
        MemFree(obj);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (ICtlImageListHasImage(obj) && (done->layers & (1u << CTL_IMAGELIST_LAYER)))
            FrameContentAddImageListImage(hdr->frameId, {0, 0, done->width, done->height},
                                          obj->imageList, obj->index, CTL_IMAGELIST_LAYER, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE:
        *static_cast<const FrameMeasureMsg*>(param)->desired =
            obj->imageList ? FrameImageListGetImageDims(obj->imageList) : Coord2f{0, 0};
        break;
    case FRAME_MSG_HOVER:
        FrameNotifyParent(hdr->frameId, CTL_IMAGELIST_NOTIFY_HOVER, param, nullptr);
        break;
    case FRAME_MSG_MOUSE_DOWN:
        FrameNotifyParent(hdr->frameId, CTL_IMAGELIST_NOTIFY_MOUSE_DOWN, param, nullptr);
        break;
    case FRAME_MSG_DRAG_END:
        FrameNotifyParent(hdr->frameId, CTL_IMAGELIST_NOTIFY_DRAG_END, param, nullptr);
        break;
    case CTL_IMAGELIST_MSG_GET_IMAGE: {
        ASSERT_MSG(result, "image");
        auto out = static_cast<CtlImageListImage*>(result);
        // The receiver gets its own duplicate and has to close it; the object's handle stays with
        // the object.
        out->imageList = obj->imageList ? HandleDuplicate(obj->imageList) : nullptr;
        out->index = obj->index;
        break;
    }
    case CTL_IMAGELIST_MSG_GET_INDEX:
        ASSERT_MSG(result, "imageIndex");
        *static_cast<uintptr_t*>(result) = obj->index;
        break;
    case CTL_IMAGELIST_MSG_SET_INDEX:
        ASSERT_MSG(obj->imageList, "m_imageList");
        // The index is the pointer value itself, not something it points to.
        obj->index = uint32_t(reinterpret_cast<uintptr_t>(param));
        ICtlImageListRebuild(hdr->frameId);
        break;
    case CTL_IMAGELIST_MSG_SET_IMAGE:
        ASSERT_MSG(param, "image");
        ICtlImageListSet(obj, *static_cast<const CtlImageListImage*>(param));
        break;
    default:
        break;
    }
}

} // namespace

int CtlImageListProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The bottom class of its frame: it still passes everything on to the frame system.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERT_MSG(!*hdr->param, "!obj");
        auto obj = static_cast<CtlImageListInstance*>(
            MemAlloc(sizeof(CtlImageListInstance), MEM_FLAG_ZERO, __FILE__));
        obj->frameId = hdr->frameId;
        obj->index = CTL_IMAGELIST_NO_INDEX;
        *hdr->param = obj;
        FrameSetMouseInputMask(hdr->frameId, 0, 0xFFFFFFFFu);
        // Creation data is one level deeper than in CTL_IMAGELIST_MSG_SET_IMAGE: param points to a
        // pointer. Either may be null, which leaves the control empty.
        auto image = param ? *static_cast<const CtlImageListImage* const*>(param) : nullptr;
        if (image)
            ICtlImageListSet(obj, *image);
    } else if (hdr->msgId == FRAME_MSG_DESTROY) {
        ASSERT_MSG(*hdr->param, "obj");
        ICtlImageListMessage(hdr, static_cast<CtlImageListInstance*>(*hdr->param), param, result);
    } else if (auto obj = hdr->param ? static_cast<CtlImageListInstance*>(*hdr->param) : nullptr) {
        ICtlImageListMessage(hdr, obj, param, result);
    }
    return FrameDefProc(hdr, param, result);
}

// The caller owns the handle it receives. Either output may be null; an unwanted list handle is
// closed here, or the duplicate made for the answer would leak.
void CtlImageListGetImageList(FrameId frameId, HFrameImageList* imageList, uint32_t* index) {
    CtlImageListImage image{nullptr, CTL_IMAGELIST_NO_INDEX};
    FrameSendMessage(frameId, CTL_IMAGELIST_MSG_GET_IMAGE, nullptr, &image);
    if (imageList)
        *imageList = image.imageList;
    else if (image.imageList)
        HandleClose(image.imageList);
    if (index)
        *index = image.index;
}

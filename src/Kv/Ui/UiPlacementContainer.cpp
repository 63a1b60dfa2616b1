/*
 * Lines a container's children up with the side or corner that the container itself takes in its
 * parent. A move recomputes the anchor bits and keeps them in the frame's instance word, and a
 * resize reads them back to place the children. Items are created, found and destroyed by message,
 * and the two helpers at the end wrap the create and find messages.
 */
#include "Kv/Ui/UiPlacementContainer.h"

#include "Base/Rtl/Err.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Kv/Ui/UiApi.h"

namespace {

uintptr_t IUiPlacementWord(const void* param) {
    return reinterpret_cast<uintptr_t>(param);
}

// With w 200 and a child 60 wide, x is 0 on the left, 140 on the right and 70 centred. y counts up
// from the bottom edge, and a child larger than the space gets a negative centred offset.
void IUiPlacementPlaceChildren(FrameId id, uint32_t anchors, float w, float h) {
    for (FrameId child = FrameGetRelative(id, FRAME_RELATION_FIRST, 0); child;
         child = FrameGetRelative(id, FRAME_RELATION_NEXT, child)) {
        Coord2f size = FrameMeasure(child, {w, h});
        float x = (anchors & UI_ANCHOR_LEFT)    ? 0
                  : (anchors & UI_ANCHOR_RIGHT) ? w - size.x
                                                : (w - size.x) / 2;
        float y = (anchors & UI_ANCHOR_BOTTOM) ? 0
                  : (anchors & UI_ANCHOR_TOP)  ? h - size.y
                                               : (h - size.y) / 2;
        FrameSetRect(child, {x, y}, size);
    }
}

} // namespace

int UiPlacementContainerFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseInputMask(id, 0, ~0u);
        break;
    case FRAME_MSG_MOVED: {
        auto msg = static_cast<const FrameMovedMsg*>(param);
        const float position[2] = {msg->x, msg->y};
        const float size[2] = {msg->width, msg->height};
        const float parentSize[2] = {msg->parentWidth, msg->parentHeight};
        uintptr_t anchors = UiCalcAnchorFlags(position, size, parentSize, false);
        // Only a real change of anchors asks for a new layout. The children themselves are placed
        // in the resize case, from the stored word.
        if (anchors != reinterpret_cast<uintptr_t>(*hdr->param)) {
            *hdr->param = reinterpret_cast<void*>(anchors);
            FrameInvalidateLayout(id, 1);
        }
        break;
    }
    case FRAME_MSG_RESIZED: {
        auto msg = static_cast<const FrameResizedMsg*>(param);
        IUiPlacementPlaceChildren(id, uint32_t(reinterpret_cast<uintptr_t>(*hdr->param)),
                                  msg->clientWidth, msg->clientHeight);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto msg = static_cast<const FrameMeasureMsg*>(param);
        *msg->desired = {msg->availWidth, msg->availHeight};
        return 0;
    }
    case UI_PLACEMENT_MSG_CREATE_ITEM: {
        auto item = static_cast<const UiPlacementItem*>(param);
        ASSERT_MSG(item, "item");
        FrameId child = FrameCreate(id, item->style | UI_PLACEMENT_ITEM_STYLE, item->childCode,
                                    item->proc, item->createParam, nullptr);
        if (result)
            *static_cast<FrameId*>(result) = child;
        return 0;
    }
    case UI_PLACEMENT_MSG_DESTROY_ITEM: {
        // The child code travels in the pointer itself, so param is not dereferenced. The item has
        // to exist, unlike in the get case.
        FrameId itemFrame = FrameGetChild(id, int32_t(IUiPlacementWord(param)));
        ASSERT_MSG(itemFrame, "itemFrame");
        FrameDestroy(itemFrame);
        return 0;
    }
    case UI_PLACEMENT_MSG_GET_ITEM:
        ASSERT_MSG(result, "itemFrame");
        *static_cast<FrameId*>(result) = FrameGetChild(id, int32_t(IUiPlacementWord(param)));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

FrameId UiPlacementContainerCreateItem(FrameId container, uint32_t style, int32_t childCode,
                                       FrameProc proc, const void* createParam) {
    UiPlacementItem item = {style, childCode, proc, createParam};
    FrameId child = 0;
    // The item record lives on this stack frame, and child stays 0 unless the container fills it
    // in.
    FrameSendMessage(container, UI_PLACEMENT_MSG_CREATE_ITEM, &item, &child);
    return child;
}

FrameId UiPlacementContainerGetItem(FrameId container, int32_t childCode) {
    FrameId child = 0;
    // Widening through intptr_t keeps the sign of a negative code, and the cast to int32_t in the
    // frame procedure restores it.
    FrameSendMessage(container, UI_PLACEMENT_MSG_GET_ITEM,
                     reinterpret_cast<const void*>(intptr_t(childCode)), &child);
    return child;
}

// The frame list and the selectable frame list. Items are child frames; their order is
// the frame system's child order of the list, which every move and sort rearranges.
#include "Engine/Controls/Ctl.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <algorithm>
#include <new>

namespace {

// Room the item arrays of layout and measure are built with.
constexpr uint32_t FRAMELIST_ARRAY_ROOM = 50;

// Allocated zeroed when the frame is created and freed when it is destroyed. A null layoutFunc or
// measureFunc selects the built-in stacking, and a null m_sortHandler leaves items where they are
// created.
struct CtlFrameListObject {
    FrameId m_frame;
    CtlFrameListLayoutFunc layoutFunc;
    CtlFrameListMeasureFunc measureFunc;
    // Answers true when its first item belongs after its second. It should answer false for equal
    // items, because a true makes the sort code move them past each other.
    CtlFrameListSortFunc m_sortHandler;
};

// State of the selectable layer, kept apart from the plain list's object. code has a meaning only
// while selected is nonzero; deselecting leaves the old value in it.
struct CtlFrameListSelectObject {
    FrameId m_frame;
    uint32_t selected;
    int32_t code;
};

// Null before creation has stored the object and after destruction has cleared it;
// CtlFrameListProc then ignores the message.
CtlFrameListObject* ICtlFrameListGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CtlFrameListObject*>(*hdr->param) : nullptr;
}

FrameId ICtlFrameListFirst(FrameId list) {
    return FrameGetRelative(list, FRAME_RELATION_FIRST, 0);
}
FrameId ICtlFrameListLast(FrameId list) {
    return FrameGetRelative(list, FRAME_RELATION_LAST, 0);
}
FrameId ICtlFrameListNext(FrameId list, FrameId item) {
    return FrameGetRelative(list, FRAME_RELATION_NEXT, item);
}
FrameId ICtlFrameListPrev(FrameId list, FrameId item) {
    return FrameGetRelative(list, FRAME_RELATION_PREV, item);
}

// The code travels in the pointer value itself, so param must not be dereferenced. Going through
// intptr_t brings negative codes back unchanged.
int32_t ICtlFrameListCode(const void* param) {
    return int32_t(intptr_t(param));
}

// For callers that need the item to exist. GET_ITEM uses FrameGetChild directly instead, so that
// an unknown code can be answered with 0.
FrameId ICtlFrameListItem(FrameId list, int32_t code) {
    FrameId item = FrameGetChild(list, code);
    ASSERT_MSG(item, "itemFrameId");
    return item;
}

// The items a layout or measure works on, in child order.
void ICtlFrameListItems(const CtlFrameListObject* l, TArray<FrameId>* items) {
    ASSERT_MSG(items, "itemFrameIdArray");
    items->SetCount(FRAMELIST_ARRAY_ROOM, 0);
    // With this style hidden items are collected too, so they keep their place and their height
    // counts.
    bool all = FrameTestStyles(l->m_frame, CTL_FRAMELIST_STYLE_LAYOUT_HIDDEN);
    for (FrameId item = ICtlFrameListFirst(l->m_frame); item; item = ICtlFrameListNext(l->m_frame, item)) {
        if (all || FrameIsShown(item))
            items->Add(item);
    }
}

// A custom function replaces the stacking completely. Otherwise items are stacked downward from
// clientHeight, each over the full client width: at height 100, items of 20 and 30 get y 80 and
// 50.
void ICtlFrameListLayout(const CtlFrameListObject* l, const FrameResizedMsg& msg) {
    TArray<FrameId> items;
    ICtlFrameListItems(l, &items);
    if (l->layoutFunc) {
        l->layoutFunc(&items, &msg);
        return;
    }
    float top = msg.clientHeight;
    for (FrameId item : items) {
        // The ids were collected before the loop began, so each one is checked again right before
        // use.
        if (!FrameIsValid(item))
            continue;
        Coord2f size = FrameMeasure(item, {msg.clientWidth, 0});
        FrameSetRect(item, {0, top - size.y}, {msg.clientWidth, size.y});
        top -= size.y;
    }
}

// Works on the same items as the layout, so the height asked for matches what the stacking uses.
// Items of 40 x 10 and 70 x 20 with 200 available give 70 x 30 with the fit-width style and 200 x
// 30 without it.
void ICtlFrameListMeasure(const CtlFrameListObject* l, const FrameMeasureMsg& msg) {
    TArray<FrameId> items;
    ICtlFrameListItems(l, &items);
    if (l->measureFunc) {
        l->measureFunc(&items, &msg);
        return;
    }
    Coord2f desired{0, 0};
    for (FrameId item : items) {
        if (!FrameIsValid(item))
            continue;
        Coord2f size = FrameMeasure(item, {msg.availWidth, 0});
        desired.x = std::max(desired.x, size.x);
        desired.y += size.y;
    }
    if (!FrameTestStyles(l->m_frame, CTL_FRAMELIST_STYLE_FIT_WIDTH))
        desired.x = msg.availWidth;
    *msg.desired = desired;
}

// Relayout with a mark: the list's size stays, so only the mark brings the restack.
void ICtlFrameListRelayout(FrameId list) {
    FrameInvalidateLayout(list, 1);
}

// One item to its sorted place among its neighbours; true when it moved.
bool ICtlFrameListSortItem(const CtlFrameListObject* l, FrameId item) {
    // Relies on the other items being in order already, as it stops at the first neighbour that
    // needs no change. For 7, 2, 4, 9 sorted ascending, item 7 passes 2 and 4, stops at 9 and
    // lands behind 4. The caller has to ask for the relayout.
    ASSERT_MSG(item, "itemFrameId");
    ASSERT_MSG(l->m_sortHandler, "m_sortHandler");
    FrameId list = l->m_frame;
    FrameId next = ICtlFrameListNext(list, item);
    if (next && l->m_sortHandler(item, next)) {
        // last trails the scan, so the item is moved once, behind the final neighbour it has to
        // pass, and the chain stays unchanged while it is walked.
        FrameId last = next;
        for (FrameId n = ICtlFrameListNext(list, next); n && l->m_sortHandler(item, n); n = ICtlFrameListNext(list, n))
            last = n;
        FrameReorder(item, FRAME_REORDER_AFTER, last);
        return true;
    }
    // Reached only when the item need not go forward. The scan mirrors the one above, with the
    // handler's arguments swapped because the neighbour now stands in front.
    FrameId prev = ICtlFrameListPrev(list, item);
    if (prev && l->m_sortHandler(prev, item)) {
        FrameId earliest = prev;
        for (FrameId p = ICtlFrameListPrev(list, prev); p && l->m_sortHandler(p, item); p = ICtlFrameListPrev(list, p))
            earliest = p;
        FrameReorder(item, FRAME_REORDER_BEFORE, earliest);
        return true;
    }
    return false;
}

// A new item: the ends are tried first, so items added in order cost one comparison.
void ICtlFrameListInsertSorted(const CtlFrameListObject* l, FrameId item) {
    // The handler must be set, which ICtlFrameListAdd checks first. The new item is already part
    // of the child order and may itself be first or last, so it is never compared with itself.
    FrameId list = l->m_frame;
    FrameId first = ICtlFrameListFirst(list);
    FrameId last = ICtlFrameListLast(list);
    bool moved;
    // The test is negated, so an item equal to the first one goes in front of it.
    if (first && first != item && !l->m_sortHandler(item, first)) {
        FrameReorder(item, FRAME_REORDER_BEFORE, first);
        moved = true;
    } else if (last && last != item && !l->m_sortHandler(last, item)) {
        FrameReorder(item, FRAME_REORDER_AFTER, last);
        moved = true;
    } else {
        moved = ICtlFrameListSortItem(l, item);
    }
    if (moved)
        ICtlFrameListRelayout(list);
}

// `steps` items on from `item` in child order (0 past the last).
FrameId ICtlFrameListAdvance(FrameId list, FrameId item, uint32_t steps) {
    for (; item && steps; --steps)
        item = ICtlFrameListNext(list, item);
    return item;
}

// Stable bottom-up merge sort over the child order, in place.
void ICtlFrameListSortAll(const CtlFrameListObject* l) {
    // Each pass merges neighbouring runs of width items and doubles width until one run holds the
    // whole list. For 3, 1, 2, 0 the first pass gives 1, 3, 0, 2 and the second 0, 1, 2, 3. Items
    // stay frames in the child order, so no array is needed. The handler must not reorder or
    // destroy items, since c, d and e are kept across its calls.
    ASSERT_MSG(l->m_sortHandler, "m_sortHandler");
    FrameId list = l->m_frame;
    uint32_t count = 0;
    for (FrameId item = ICtlFrameListFirst(list); item; item = ICtlFrameListNext(list, item))
        ++count;
    bool moved = false;
    for (uint32_t width = 1; width < count; width *= 2) {
        FrameId c = ICtlFrameListFirst(list);
        while (c) {
            // c heads the first run, d the second, and e is the item behind the second run, or 0
            // at the end of the list. Without d the remaining run has no partner and waits for a
            // wider pass.
            FrameId d = ICtlFrameListAdvance(list, c, width);
            if (!d)
                break;
            FrameId e = ICtlFrameListAdvance(list, d, width);
            // The first run is used up when c reaches d, the second when d reaches e. Only items
            // of the second run move, so e still heads the next pair afterwards.
            while (c != d && d != e) {
                if (l->m_sortHandler(c, d)) {
                    // The successor is read before the move, because afterwards d's neighbour
                    // would be c.
                    FrameId next = ICtlFrameListNext(list, d);
                    FrameReorder(d, FRAME_REORDER_BEFORE, c);
                    d = next;
                    moved = true;
                } else {
                    // Equal items come here and c stays in front, which makes the sort stable.
                    c = ICtlFrameListNext(list, c);
                }
            }
            c = e;
        }
    }
    if (moved)
        ICtlFrameListRelayout(list);
}

// AFTER and FIRST walk forward and the other relations backward, so a search for a shown item goes
// on in the direction it started.
FrameId ICtlFrameListStep(FrameId list, uint32_t relation, FrameId item) {
    return relation == CTL_FRAMELIST_RELATION_AFTER || relation == CTL_FRAMELIST_RELATION_FIRST
               ? ICtlFrameListNext(list, item)
               : ICtlFrameListPrev(list, item);
}

// With items 1, 2 and 3 where 2 is hidden, AFTER 1 gives 2, or 3 when shownOnly is set.
// siblingCode counts only for AFTER and BEFORE. Either output pointer may be null.
void ICtlFrameListRelated(FrameId list, const CtlFrameListRelatedMsg& msg, bool shownOnly) {
    FrameId item = 0;
    switch (msg.relation) {
    case CTL_FRAMELIST_RELATION_AFTER:
    case CTL_FRAMELIST_RELATION_BEFORE: {
        FrameId sibling = FrameGetChild(list, msg.siblingCode);
        ASSERT_MSG(sibling, "siblingFrameId");
        item = ICtlFrameListStep(list, msg.relation, sibling);
        break;
    }
    case CTL_FRAMELIST_RELATION_FIRST:
        item = ICtlFrameListFirst(list);
        break;
    case CTL_FRAMELIST_RELATION_LAST:
        item = ICtlFrameListLast(list);
        break;
    default:
        ASSERT_NO_VALID_CASE(msg.relation);
    }
    while (shownOnly && item && !FrameIsShown(item))
        item = ICtlFrameListStep(list, msg.relation, item);
    if (msg.itemFrameId)
        *msg.itemFrameId = item;
    // A code of 0 also stands for no item, so a caller whose items may use code 0 has to look at
    // itemFrameId.
    if (msg.itemCode)
        *msg.itemCode = item ? FrameGetChildCode(item) : 0;
}

// The sort handler is not asked, so a moved item can stand out of order until the next sort.
void ICtlFrameListMove(FrameId list, const CtlFrameListMoveMsg& msg) {
    FrameId item = ICtlFrameListItem(list, msg.code);
    switch (msg.relation) {
    case CTL_FRAMELIST_RELATION_AFTER:
    case CTL_FRAMELIST_RELATION_BEFORE: {
        FrameId sibling = FrameGetChild(list, msg.siblingCode);
        ASSERT_MSG(sibling, "siblingFrameId");
        FrameReorder(item, msg.relation == CTL_FRAMELIST_RELATION_AFTER ? FRAME_REORDER_AFTER : FRAME_REORDER_BEFORE,
                     sibling);
        break;
    }
    case CTL_FRAMELIST_RELATION_FIRST:
        // Reference 0 means the edge of the list: AFTER 0 puts the item first, and BEFORE 0 below
        // puts it last.
        FrameReorder(item, FRAME_REORDER_AFTER, 0);
        break;
    case CTL_FRAMELIST_RELATION_LAST:
        FrameReorder(item, FRAME_REORDER_BEFORE, 0);
        break;
    default:
        ASSERT_NO_VALID_CASE(msg.relation);
    }
    ICtlFrameListRelayout(list);
}

FrameId ICtlFrameListAdd(const CtlFrameListObject* l, const CtlFrameListItemCreate& msg) {
    FrameId list = l->m_frame;
    FrameId item = FrameCreate(list, msg.style | CTL_FRAMELIST_ITEM_STYLE, msg.code, msg.proc, msg.createParam, nullptr);
    // Creating the item runs its proc, which may destroy the item or the list. The list is tested
    // before l is read, because l is freed together with it.
    if (item && FrameIsValid(item) && FrameIsValid(list) && l->m_sortHandler)
        ICtlFrameListInsertSorted(l, item);
    return item;
}

void ICtlFrameListShow(FrameId list, const CtlFrameListShowMsg& msg) {
    FrameId item = ICtlFrameListItem(list, msg.code);
    // Remembered so that showing a shown item or hiding a hidden one causes no relayout.
    bool was = FrameIsShown(item);
    FrameShow(item, msg.shown);
    // When hidden items keep their place, a change of visibility alters neither size nor
    // positions.
    if (!FrameIsValid(list) || FrameTestStyles(list, CTL_FRAMELIST_STYLE_LAYOUT_HIDDEN))
        return;
    if (FrameIsValid(item) && was != FrameIsShown(item)) {
        // The wanted height changes and the remaining items have to close or open the gap, so both
        // size and layout are marked. The list is tested again in between.
        FrameInvalidateSize(list);
        if (FrameIsValid(list))
            ICtlFrameListRelayout(list);
    }
}

// Class messages of the plain list.
void ICtlFrameListMessage(const FrameMsgHdr* hdr, CtlFrameListObject* l, const void* param, void* result) {
    FrameId list = hdr->frameId;
    switch (hdr->msgId) {
    case CTL_FRAMELIST_MSG_CLEAR:
        FrameDestroyChildren(list);
        break;
    case CTL_FRAMELIST_MSG_ADD_ITEM: {
        FrameId item = ICtlFrameListAdd(l, *static_cast<const CtlFrameListItemCreate*>(param));
        if (result)
            *static_cast<FrameId*>(result) = item;
        break;
    }
    case CTL_FRAMELIST_MSG_DELETE_ITEM:
        FrameDestroy(ICtlFrameListItem(list, ICtlFrameListCode(param)));
        break;
    case CTL_FRAMELIST_MSG_GET_RELATED:
    case CTL_FRAMELIST_MSG_GET_RELATED_SHOWN:
        ICtlFrameListRelated(list, *static_cast<const CtlFrameListRelatedMsg*>(param),
                             hdr->msgId == CTL_FRAMELIST_MSG_GET_RELATED_SHOWN);
        break;
    case CTL_FRAMELIST_MSG_GET_ITEM:
        // The lookup may find nothing; the caller then receives 0 instead of an assertion.
        if (result)
            *static_cast<FrameId*>(result) = FrameGetChild(list, ICtlFrameListCode(param));
        break;
    case CTL_FRAMELIST_MSG_GET_ITEM_RECT: {
        auto rect = static_cast<Rect2f*>(result);
        ASSERT_MSG(rect, "itemRect");
        FrameId item = ICtlFrameListItem(list, ICtlFrameListCode(param));
        // Only the position is mapped from the list to frame 0; the size is added to it as it is.
        Coord2f pos{0, 0}, size{0, 0};
        FrameGetClientGeometry(item, &pos, &size, nullptr, nullptr);
        Coord2f root = FrameMapPoint(list, pos, 0);
        *rect = {root.x, root.y, root.x + size.x, root.y + size.y};
        break;
    }
    case CTL_FRAMELIST_MSG_IS_EMPTY:
        ASSERT_MSG(result, "isEmpty");
        *static_cast<uint32_t*>(result) = ICtlFrameListFirst(list) ? 0 : 1;
        break;
    case CTL_FRAMELIST_MSG_IS_ITEM_SHOWN: {
        ASSERT_MSG(result, "isShown");
        FrameId item = ICtlFrameListItem(list, ICtlFrameListCode(param));
        *static_cast<uint32_t*>(result) = FrameIsShown(item) ? 1 : 0;
        break;
    }
    case CTL_FRAMELIST_MSG_MOVE_ITEM:
        ICtlFrameListMove(list, *static_cast<const CtlFrameListMoveMsg*>(param));
        break;
    case CTL_FRAMELIST_MSG_SORT:
        // Without a handler the request is ignored here, since ICtlFrameListSortAll asserts that
        // one is set.
        if (l->m_sortHandler)
            ICtlFrameListSortAll(l);
        break;
    case CTL_FRAMELIST_MSG_SORT_ITEM:
        if (l->m_sortHandler && ICtlFrameListSortItem(l, FrameGetChild(list, ICtlFrameListCode(param))))
            ICtlFrameListRelayout(list);
        break;
    case CTL_FRAMELIST_MSG_SET_LAYOUT_FUNC: {
        // param is the function pointer itself, and null brings back the built-in stacking.
        // Setting the same function again costs no relayout.
        auto func = reinterpret_cast<CtlFrameListLayoutFunc>(const_cast<void*>(param));
        if (func != l->layoutFunc) {
            l->layoutFunc = func;
            ICtlFrameListRelayout(list);
        }
        break;
    }
    case CTL_FRAMELIST_MSG_SET_MEASURE_FUNC: {
        auto func = reinterpret_cast<CtlFrameListMeasureFunc>(const_cast<void*>(param));
        if (func != l->measureFunc) {
            l->measureFunc = func;
            FrameInvalidateSize(list);
        }
        break;
    }
    case CTL_FRAMELIST_MSG_SET_SORT_HANDLER: {
        // A new handler sorts the existing items at once, so later inserts can rely on their
        // order. Removing it keeps the order as it stands.
        auto func = reinterpret_cast<CtlFrameListSortFunc>(const_cast<void*>(param));
        if (func != l->m_sortHandler) {
            l->m_sortHandler = func;
            if (func)
                ICtlFrameListSortAll(l);
        }
        break;
    }
    case CTL_FRAMELIST_MSG_SHOW_ITEM:
        ICtlFrameListShow(list, *static_cast<const CtlFrameListShowMsg*>(param));
        break;
    default:
        break;
    }
}

// ---- The selectable list ----

CtlFrameListSelectObject* ICtlFrameListSelGet(const FrameMsgHdr* hdr) {
    // Unlike ICtlFrameListGet this asserts, because the selection code reads the object without a
    // null test.
    auto s = hdr->param ? static_cast<CtlFrameListSelectObject*>(*hdr->param) : nullptr;
    ASSERT_MSG(s, "ptr");
    return s;
}

void ICtlFrameListDeselect(CtlFrameListSelectObject* s) {
    if (!s->selected)
        return;
    FrameId list = s->m_frame;
    // Cleared before any message goes out, so a handler that asks for the selection already sees
    // none. The code is copied because handlers may change s or destroy the list, which frees it.
    s->selected = 0;
    int32_t code = s->code;
    FrameId item = FrameGetChild(list, code);
    ASSERT_MSG(item, "itemFrameId");
    FrameSendMessage(item, CTL_FRAMELIST_ITEM_MSG_DESELECTED, nullptr, nullptr);
    // The item hears of the change first and the parent second, and only if the list survived the
    // first message.
    if (FrameIsValid(list))
        FrameNotifyParent(list, CTL_FRAMELIST_NOTIFY_DESELECT, reinterpret_cast<const void*>(intptr_t(code)), nullptr);
}

void ICtlFrameListSelect(CtlFrameListSelectObject* s, int32_t code) {
    // Selecting the selected item again sends no messages.
    if (s->selected && s->code == code)
        return;
    FrameId list = s->m_frame;
    // The old item's handlers run in here and may destroy the list, so s must not be touched
    // before the test that follows.
    ICtlFrameListDeselect(s);
    if (!FrameIsValid(list))
        return;
    FrameId item = FrameGetChild(list, code);
    ASSERT_MSG(item, "itemFrameId");
    // A hidden item cannot become the selection; callers that pick one themselves test this first.
    ASSERT_MSG(FrameIsShown(item), "FrameIsShown(itemFrameId)");
    // Stored before the messages, so their handlers can already query the new selection.
    s->selected = 1;
    s->code = code;
    FrameSendMessage(item, CTL_FRAMELIST_ITEM_MSG_SELECTED, nullptr, nullptr);
    if (FrameIsValid(list))
        FrameNotifyParent(list, CTL_FRAMELIST_NOTIFY_SELECT, reinterpret_cast<const void*>(intptr_t(code)), nullptr);
}

// The selected item is about to be deleted, hidden or released.
void ICtlFrameListLoseSelection(CtlFrameListSelectObject* s) {
    // Must run while the item is still in place, because its neighbours are the candidates. With
    // the keep-selection style the nearest shown item after it takes over, otherwise the nearest
    // one before it: of 1, 2, 3, losing 2 selects 3 and losing 3 selects 2. ICtlFrameListSelect
    // also deselects the old item.
    if (!s->selected)
        return;
    FrameId list = s->m_frame;
    FrameId heir = 0;
    if (FrameTestStyles(list, CTL_FRAMELIST_STYLE_KEEP_SELECTION)) {
        FrameId item = FrameGetChild(list, s->code);
        ASSERT_MSG(item, "itemFrameId");
        for (FrameId n = ICtlFrameListNext(list, item); n && !heir; n = ICtlFrameListNext(list, n)) {
            if (FrameIsShown(n))
                heir = n;
        }
        for (FrameId p = ICtlFrameListPrev(list, item); p && !heir; p = ICtlFrameListPrev(list, p)) {
            if (FrameIsShown(p))
                heir = p;
        }
    }
    if (heir)
        ICtlFrameListSelect(s, FrameGetChildCode(heir));
    else
        ICtlFrameListDeselect(s);
}

// True when the message ends here.
bool ICtlFrameListSelMessage(const FrameMsgHdr* hdr, CtlFrameListSelectObject* s, const void* param,
                             void* result) {
    // Clear, delete and show only adjust the selection here and then return false, so that the
    // plain list does the actual work. They end early when a selection handler has destroyed the
    // list.
    FrameId list = hdr->frameId;
    switch (hdr->msgId) {
    case CTL_FRAMELIST_MSG_CLEAR:
        // No heir is looked for, since all items are about to go.
        ICtlFrameListDeselect(s);
        return !FrameIsValid(list);
    case CTL_FRAMELIST_MSG_DELETE_ITEM:
        if (s->selected && s->code == ICtlFrameListCode(param))
            ICtlFrameListLoseSelection(s);
        return !FrameIsValid(list);
    case CTL_FRAMELIST_MSG_SHOW_ITEM: {
        auto msg = static_cast<const CtlFrameListShowMsg*>(param);
        // Only hiding the selected item matters; showing one leaves the selection alone.
        if (!msg->shown && s->selected && s->code == msg->code)
            ICtlFrameListLoseSelection(s);
        return !FrameIsValid(list);
    }
    case CTL_FRAMELIST_MSG_CLEAR_SELECTION:
        ICtlFrameListDeselect(s);
        return true;
    // The code is handed out even when nothing is selected, so the receiver must look at selected
    // first.
    case CTL_FRAMELIST_MSG_GET_SELECTION:
        ASSERT_MSG(result, "selection");
        *static_cast<CtlFrameListSelection*>(result) = {s->selected, s->code};
        return true;
    case CTL_FRAMELIST_MSG_SELECT:
        ICtlFrameListSelect(s, ICtlFrameListCode(param));
        return true;
    case FRAME_MSG_NOTIFY: {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        // Items ask for selection or release through notifications, which are used up here. Other
        // notifications go on to the plain list, which may forward them to the parent.
        if (note->notifyId == CTL_FRAMELIST_ITEM_NOTIFY_SELECT) {
            ICtlFrameListSelect(s, note->childCode);
            return true;
        }
        if (note->notifyId == CTL_FRAMELIST_ITEM_NOTIFY_RELEASE) {
            if (s->selected && s->code == note->childCode)
                ICtlFrameListLoseSelection(s);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace

int CtlFrameListProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId list = hdr->frameId;
    switch (hdr->msgId) {
    // Creation and destruction are handled before the object is fetched, because it does not exist
    // yet or is being freed.
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(hdr->param && !*hdr->param, "!*hdr.param");
        auto l = static_cast<CtlFrameListObject*>(MemAlloc(sizeof(CtlFrameListObject), MEM_FLAG_ZERO, __FILE__));
        l->m_frame = list;
        *hdr->param = l;
        return 0;
    }
    case FRAME_MSG_DESTROY:
        // Clearing the slot after the free makes any later message for this frame find no object
        // and return 0.
        MemFree(ICtlFrameListGet(hdr));
        *hdr->param = nullptr;
        return 0;
    default:
        break;
    }
    CtlFrameListObject* l = ICtlFrameListGet(hdr);
    if (!l)
        return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_RESIZED:
        ICtlFrameListLayout(l, *static_cast<const FrameResizedMsg*>(param));
        break;
    case FRAME_MSG_MEASURE:
        ICtlFrameListMeasure(l, *static_cast<const FrameMeasureMsg*>(param));
        break;
    case FRAME_MSG_NOTIFY: {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        // Item notifications from FRAME_NOTIFY_EX upward are wrapped whole, so the parent still
        // sees the child's code and the original id, and it can answer through note->result.
        if (note->notifyId >= FRAME_NOTIFY_EX)
            FrameNotifyParent(list, CTL_FRAMELIST_NOTIFY_ITEM, note, note->result);
        break;
    }
    default:
        if (hdr->msgId >= FRAME_MSG_EX)
            ICtlFrameListMessage(hdr, l, param, result);
        break;
    }
    return 0;
}

int CtlFrameListSelectProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId list = hdr->frameId;
    switch (hdr->msgId) {
    // Naming CtlFrameListProc as the base lets FrameDefProc carry messages on to the plain list.
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlFrameListProc;
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(hdr->param && !*hdr->param, "!*hdr.param");
        auto s = static_cast<CtlFrameListSelectObject*>(
            MemAlloc(sizeof(CtlFrameListSelectObject), MEM_FLAG_ZERO, __FILE__));
        s->m_frame = list;
        *hdr->param = s;
        return FrameDefProc(hdr, param, result);
    }
    // The layer frees its own object first and then passes the message on, so the plain list can
    // free its own.
    case FRAME_MSG_DESTROY:
        if (hdr->param) {
            MemFree(*hdr->param);
            *hdr->param = nullptr;
        }
        return FrameDefProc(hdr, param, result);
    default:
        break;
    }
    // Other messages bypass the selection code, so a class message that needs it must have an id
    // between CLEAR and SELECT.
    if (hdr->msgId == FRAME_MSG_NOTIFY ||
        (hdr->msgId >= CTL_FRAMELIST_MSG_CLEAR && hdr->msgId <= CTL_FRAMELIST_MSG_SELECT)) {
        CtlFrameListSelectObject* s = ICtlFrameListSelGet(hdr);
        if (ICtlFrameListSelMessage(hdr, s, param, result))
            return 0;
        // The plain list acts first here, because a new item exists only after its ADD_ITEM has
        // been carried out.
        int answer = FrameDefProc(hdr, param, result);
        // The only item of a list that selects its first one.
        if (hdr->msgId == CTL_FRAMELIST_MSG_ADD_ITEM && FrameIsValid(list) &&
            FrameTestStyles(list, CTL_FRAMELIST_STYLE_SELECT_FIRST)) {
            // First and last being the same frame means exactly one item. A second add therefore
            // leaves the selection alone, and s is used only after the list has proved valid.
            FrameId first = ICtlFrameListFirst(list);
            if (first && first == ICtlFrameListLast(list) && FrameIsShown(first))
                ICtlFrameListSelect(s, FrameGetChildCode(first));
        }
        return answer;
    }
    return FrameDefProc(hdr, param, result);
}

FrameId CtlFrameListAddItem(FrameId frameId, uint32_t style, int32_t code, FrameProc proc, const void* createParam) {
    CtlFrameListItemCreate msg{style, code, proc, createParam};
    // Stays 0 if no list answers the message.
    FrameId item = 0;
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_ADD_ITEM, &msg, &item);
    return item;
}

void CtlFrameListGetRelatedItem(FrameId frameId, uint32_t relation, int32_t siblingCode, FrameId* itemFrameId,
                                int32_t* itemCode) {
    CtlFrameListRelatedMsg msg{relation, siblingCode, itemFrameId, itemCode};
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_GET_RELATED, &msg, nullptr);
}

// Differs from CtlFrameListGetRelatedItem in passing over hidden items.
void CtlFrameListGetRelatedShownItem(FrameId frameId, uint32_t relation, int32_t siblingCode,
                                     FrameId* itemFrameId, int32_t* itemCode) {
    CtlFrameListRelatedMsg msg{relation, siblingCode, itemFrameId, itemCode};
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_GET_RELATED_SHOWN, &msg, nullptr);
}

FrameId CtlFrameListGetItemFrameId(FrameId frameId, int32_t code) {
    FrameId item = 0;
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_GET_ITEM, reinterpret_cast<const void*>(intptr_t(code)), &item);
    return item;
}

void CtlFrameListGetItemRect(FrameId frameId, int32_t code, Rect2f* itemRect) {
    // Zeroed before the send, so the rectangle is defined even if the message goes unanswered.
    ASSERT_MSG(itemRect, "itemRect");
    *itemRect = {0, 0, 0, 0};
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_GET_ITEM_RECT, reinterpret_cast<const void*>(intptr_t(code)),
                     itemRect);
}

bool CtlFrameListIsEmpty(FrameId frameId) {
    uint32_t empty = 0;
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &empty);
    return empty != 0;
}

bool CtlFrameListIsItemShown(FrameId frameId, int32_t code) {
    uint32_t shown = 0;
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_IS_ITEM_SHOWN, reinterpret_cast<const void*>(intptr_t(code)),
                     &shown);
    return shown != 0;
}

void CtlFrameListMoveItem(FrameId frameId, int32_t code, uint32_t relation, int32_t siblingCode) {
    CtlFrameListMoveMsg msg{code, relation, siblingCode};
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_MOVE_ITEM, &msg, nullptr);
}

void CtlFrameListSort(FrameId frameId) {
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_SORT, nullptr, nullptr);
}

// Sets the measure function only; the layout function has its own message. Null returns to the
// built-in measuring.
void CtlFrameListSetLayoutParam(FrameId frameId, CtlFrameListMeasureFunc measureFunc) {
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_SET_MEASURE_FUNC, reinterpret_cast<const void*>(measureFunc),
                     nullptr);
}

void CtlFrameListSetSortHandler(FrameId frameId, CtlFrameListSortFunc sortHandler) {
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<const void*>(sortHandler),
                     nullptr);
}

// On a selectable list, hiding the selected item first moves or drops the selection.
void CtlFrameListShowItem(FrameId frameId, int32_t code, uint32_t shown) {
    CtlFrameListShowMsg msg{code, shown};
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_SHOW_ITEM, &msg, nullptr);
}

void CtlFrameListClearSelection(FrameId frameId) {
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_CLEAR_SELECTION, nullptr, nullptr);
}

// Returns nonzero when an item is selected. A plain list does not answer this message, so the
// zeroed struct then reads as no selection with code 0.
uint32_t CtlFrameListGetSelection(FrameId frameId, int32_t* selectedCode) {
    ASSERT_MSG(selectedCode, "selectedCode");
    CtlFrameListSelection selection{0, 0};
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_GET_SELECTION, nullptr, &selection);
    *selectedCode = selection.code;
    return selection.selected;
}

// Takes effect on a selectable list only, where the code must belong to an item that is shown.
void CtlFrameListSelect(FrameId frameId, int32_t code) {
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_SELECT, reinterpret_cast<const void*>(intptr_t(code)), nullptr);
}

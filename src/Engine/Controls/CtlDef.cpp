/*
 * Moves the keyboard focus among a dialog's controls and supplies the base behaviour of controls
 * and dialogs. Tab, Shift+Tab and the dialog's focus messages all lead to CtlDefWalkTabOrder,
 * which offers enabled, visible controls to a visitor until one answers non-zero. CtlDefDlgProc
 * marks the limit of that walk: at a frame of this class it wraps round instead of climbing
 * further. Focus and enable calls run handlers that may destroy frames, so ids are checked again
 * after them.
 */
#include "Engine/Controls/Ctl.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"

namespace {

// A frame a focus move may stop at.
bool ICtlDefOffered(FrameId frameId) {
    return FrameHasClass(frameId, CtlDefProc) && FrameIsEnabledWithParents(frameId) &&
           FrameIsVisible(frameId);
}

// The nearest ancestor of the dialog class; the frame itself is not considered. 0 outside a
// dialog, where Tab moves nothing.
FrameId ICtlDefDialogOf(FrameId frameId) {
    for (FrameId parent = FrameGetParent(frameId); parent; parent = FrameGetParent(parent)) {
        if (FrameHasClass(parent, CtlDefDlgProc))
            return parent;
    }
    return 0;
}

// The focus goes to the dialog's first tab stop unless it already lies inside.
void ICtlDefFocusFirst(FrameId dialog, bool always) {
    if (!always && FrameIsAncestorOf(dialog, FrameGetKeyFocus()))
        return;
    // For a dialog without children the start is 0 and the walk returns at once.
    CtlDefWalkTabOrder(FrameGetRelative(dialog, FRAME_RELATION_FIRST, 0), 0, CtlDefFocusIfTabStop,
                       0);
}

} // namespace

// Visitor for the walks: 1 ends the walk once the focus is set, 0 passes to the next frame.
uintptr_t CtlDefFocusIfTabStop(FrameId frameId, uintptr_t) {
    if (!FrameTestStyles(frameId, CTL_STYLE_TABSTOP))
        return 0;
    FrameSetKeyFocus(frameId);
    return 1;
}

// Visits children before the frame itself, recursing depth first. A non-zero answer means stop:
// the visitor accepted, stopId was reached or a frame was destroyed, so it does not prove that a
// focus was set.
uintptr_t CtlDefWalkSubtree(FrameId frameId, FrameId stopId, uint32_t firstRelation,
                            uint32_t stepRelation, CtlTabVisitor visitor, uintptr_t user) {
    ASSERT_MSG(frameId, "frameId");
    if (frameId == stopId)
        return 1;
    for (FrameId child = FrameGetRelative(frameId, firstRelation, 0); child;
         child = FrameGetRelative(frameId, stepRelation, child)) {
        if (CtlDefWalkSubtree(child, stopId, firstRelation, stepRelation, visitor, user))
            return 1;
        // A visitor's handler may have destroyed what the walk stands on.
        if (!FrameIsValid(child) || !FrameIsValid(frameId))
            return 1;
    }
    if (ICtlDefOffered(frameId))
        return visitor(frameId, user);
    return 0;
}

// Goes through the siblings after start, climbs when they run out and wraps round at the dialog.
// With dialog children A, B, C and start B skipped, C is offered, then A, then reaching B ends it
// with 0.
uintptr_t CtlDefWalkTabOrder(FrameId start, uint32_t flags, CtlTabVisitor visitor, uintptr_t user) {
    if (!start)
        return 0;
    bool backwards = flags & CTL_TAB_BACKWARDS;
    uint32_t first = backwards ? FRAME_RELATION_LAST : FRAME_RELATION_FIRST;
    uint32_t step = backwards ? FRAME_RELATION_PREV : FRAME_RELATION_NEXT;
    if (!(flags & CTL_TAB_SKIP_START)) {
        if (uintptr_t answer = CtlDefWalkSubtree(start, 0, first, step, visitor, user))
            return answer;
    }
    FrameId current = start;
    for (;;) {
        if (!FrameIsValid(current) || !FrameIsValid(start))
            return 0;
        FrameId parent = FrameGetParent(current);
        if (!parent)
            return 0;
        FrameId sibling = FrameGetRelative(parent, step, current);
        if (!sibling) {
            // Below the dialog level the walk continues with the parent's siblings.
            if (!FrameHasClass(parent, CtlDefDlgProc)) {
                current = parent;
                continue;
            }
            sibling = FrameGetRelative(parent, first, 0);
            ASSERT_MSG(sibling, "frameId");
        }
        if (sibling == start)
            return 0;
        // The sibling's children are walked with start as the stop, so a start nested in this
        // sibling ends the walk instead of being passed again.
        for (FrameId child = FrameGetRelative(sibling, first, 0); child;
             child = FrameGetRelative(sibling, step, child)) {
            if (uintptr_t answer = CtlDefWalkSubtree(child, start, first, step, visitor, user))
                return answer;
            if (!FrameIsValid(child) || !FrameIsValid(sibling))
                return 0;
        }
        if (ICtlDefOffered(sibling)) {
            if (uintptr_t answer = visitor(sibling, user))
                return answer;
        }
        current = sibling;
    }
}

// Passes the state down the whole tree, but leaves popup children and everything beneath them
// alone.
void CtlDefEnableChildren(FrameId frameId, uint32_t enable) {
    for (FrameId child = FrameGetRelative(frameId, FRAME_RELATION_FIRST, 0); child;) {
        if (!FrameTestStyles(child, FRAME_STYLE_POPUP)) {
            FrameEnable(child, enable);
            if (FrameIsValid(child))
                CtlDefEnableChildren(child, enable);
        }
        // An enable handler may have destroyed the frames the loop stands on.
        if (!FrameIsValid(child) || !FrameIsValid(frameId))
            return;
        child = FrameGetRelative(frameId, FRAME_RELATION_NEXT, child);
    }
}

int CtlDefProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT:
        // A rebuild draws nothing by default; element requests reach the plain painter.
        if (!static_cast<const FramePaintMsg*>(param)->first)
            return 0;
        break;
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = FrameLayerColorProc;
        break;
    case FRAME_MSG_CREATE:
        ASSERT_MSG(FrameHasClass(hdr->frameId, CtlDefProc), "FrameHasClass(frameId, CtlDefProc)");
        break;
    case FRAME_MSG_KEY_DOWN: {
        auto key = static_cast<const FrameKeyMsg*>(param);
        if (key->key == KEY_TAB && ICtlDefDialogOf(hdr->frameId)) {
            // The modifiers are compared whole, so Tab with Ctrl held moves nothing. The key still
            // goes on to FrameDefProc afterwards.
            if (!key->modifiers)
                CtlDefWalkTabOrder(hdr->frameId, CTL_TAB_SKIP_START, CtlDefFocusIfTabStop, 0);
            else if (key->modifiers == OS_MODIFIER_SHIFT)
                CtlDefWalkTabOrder(hdr->frameId, CTL_TAB_SKIP_START | CTL_TAB_BACKWARDS,
                                   CtlDefFocusIfTabStop, 0);
            if (!FrameIsValid(hdr->frameId))
                return 0;
        }
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
        if (static_cast<const FrameMouseMsg*>(param)->button == 0 &&
            FrameTestStyles(hdr->frameId, CTL_STYLE_TABSTOP)) {
            FrameSetKeyFocus(hdr->frameId);
            if (!FrameIsValid(hdr->frameId))
                return 0;
        }
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int CtlDefDlgProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    uintptr_t word = reinterpret_cast<uintptr_t>(param);
    switch (hdr->msgId) {
    case FRAME_MSG_ACTIVATE:
        if (word)
            ICtlDefFocusFirst(hdr->frameId, false);
        break;
    case FRAME_MSG_MOUSE_DOWN:
        ICtlDefFocusFirst(hdr->frameId, false);
        break;
    case FRAME_MSG_CREATE:
        ASSERT_MSG(FrameHasClass(hdr->frameId, CtlDefDlgProc),
                   "FrameHasClass(frameId, CtlDefDlgProc)");
        break;
    case FRAME_MSG_ENABLE:
        CtlDefEnableChildren(hdr->frameId, uint32_t(word));
        break;
    case FRAME_MSG_KEY_FOCUS:
        if (word) {
            // The dialog keeps no focus for itself: it hands it to the first tab stop, and if none
            // took it the focus is cleared.
            ICtlDefFocusFirst(hdr->frameId, true);
            if (FrameIsValid(hdr->frameId) && FrameGetKeyFocus() == hdr->frameId)
                FrameSetKeyFocus(0);
        }
        break;
    default:
        break;
    }
    if (!FrameIsValid(hdr->frameId))
        return 0;
    return FrameDefProc(hdr, param, result);
}

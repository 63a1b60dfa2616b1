/*
 * Keeps a parent's children in step with a table in which a row's index is the child code. Refresh
 * creates missing children for the current state and hides the others without destroying them;
 * Enable touches only children that already exist.
 */
#include "Kv/Ui/UiChildFrame.h"

#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Kv/Ui/UiArt.h"

void UiChildFramesRefresh(FrameId parent, const UiChildFrameDef* rows, uint32_t count,
                          uint32_t state, bool hasNext, bool hasPrev, const void* createParam) {
    for (uint32_t code = 0; code < count; ++code) {
        const UiChildFrameDef& row = rows[code];
        FrameId child = FrameGetChild(parent, int32_t(code));
        // A shift by 32 or more is undefined, so state 32 and up matches no row, not even one
        // whose mask has all bits set.
        const bool inState = state < 32 && (row.stateMask & (1u << state));
        if (!inState) {
            if (child)
                FrameShow(child, 0);
            continue;
        }
        if (!child) {
            child = FrameCreate(parent, 0, int32_t(code), row.proc, createParam, row.name);
            if (!child)
                continue;
            if (row.flags & UI_CHILD_FRAME_BORDER)
                FrameAddClass(child, UiArtPanelProc, 0u);
            FrameSetLayer(child, row.layer);
        }
        FrameShow(child, (row.flags & UI_CHILD_FRAME_IF_PREV) && !hasPrev ? 0 : 1);
        if (row.flags & UI_CHILD_FRAME_IF_NEXT)
            FrameEnable(child, hasNext ? 1 : 0);
        if (row.flags & UI_CHILD_FRAME_FOCUS) {
            const FrameId focus = FrameGetKeyFocus();
            // Focus already on the child or inside it stays put, so a repeated refresh does not
            // pull it from a nested control.
            if (focus != child && !(focus && FrameIsAncestorOf(child, focus)))
                FrameSetKeyFocus(child);
        }
    }
}

void UiChildFramesEnable(FrameId parent, const UiChildFrameDef* rows, uint32_t count, bool enable,
                         bool hasNext) {
    for (uint32_t code = 0; code < count; ++code) {
        const FrameId child = FrameGetChild(parent, int32_t(code));
        if (!child)
            continue;
        const bool on = enable && (!(rows[code].flags & UI_CHILD_FRAME_IF_NEXT) || hasNext);
        FrameEnable(child, on ? 1 : 0);
    }
}

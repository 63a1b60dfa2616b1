// The render cache: the draw list (visible frames by level) and the command list
// (viewports, model batches, custom draws), rebuilt only after what they depend on
// changed.
#include "Engine/Frame/FrameObject.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrRender.h"

namespace {

// Live CFrameCache objects. The constructor and destructor keep the count, and when it returns to
// zero ICacheFreeAll releases the shared lists below.
uint32_t s_cacheCount;
// Empty means out of date: invalidation is Shrink(0), and the next render or FrameCacheEnsure
// builds it again.
TArray<Frame*> s_cacheDrawList;
// Also empty when out of date. Each command points by index into s_cacheFrames or s_cacheModels,
// so the three are only dropped together.
TArray<FrameCacheCommand> s_cacheCommands;
TArray<Frame*> s_cacheFrames;
TArray<HGrModel> s_cacheModels;
// Batches while the command list is built: one per layer position of a frame.
TArray<HGrModel> s_cacheBatches[FRAME_CONTENT_LAYERS + 1];
// Work arrays of the draw-list build.
TArray<Frame*> s_cacheWork;
// Used by ICacheSortByLevel: first a count per level, then the next free position of each level.
TArray<uint32_t> s_cacheLevelCounts;
bool s_cacheUiHidden;
// Changes whenever the command list is dropped: a custom draw that changed the tree
// ends the execution of the old list.
uint32_t s_cacheCommandGen;

// A run of content layers, both ends included, drawn under one kind of viewport.
struct ICachePass {
    uint32_t firstLayer, lastLayer;
    uint32_t viewport;
};
// Back to front: layers 0 to 3 in the outer rectangle, 4 to 8 in the client rectangle, 9 in the
// outer one again. ICacheBuildCommands relies on index 1 being the client pass.
constexpr ICachePass s_cachePasses[] = {
    {0, 3, FRAME_CACHE_FRAME_VIEWPORT},
    {4, 8, FRAME_CACHE_CLIENT_VIEWPORT},
    {9, 9, FRAME_CACHE_FRAME_VIEWPORT},
};

bool ICacheHidden(const Frame* frame) {
    return frame->state.Test(FRAME_STATE_INVISIBLE);
}

// Popups and overlays are visited apart from the tree walk, so a hidden ancestor has to be looked
// for here.
bool ICacheVisibleChain(Frame* frame) {
    for (; frame; frame = frame->relation.GetParent()) {
        if (ICacheHidden(frame))
            return false;
    }
    return true;
}

// Gives the frame and its subtree their levels and raises counter to the highest one used.
// Neighbouring children of one layer share a base level, so their models can be batched; a new
// layer starts above everything so far. With A (child A1) and B in one layer and C in the next
// under a root at 0: A=1, A1=2, B=1, C=3.
void ICacheVisit(Frame* frame, uint32_t level, uint32_t* counter) {
    if (ICacheHidden(frame))
        return;
    // A frame hidden with the UI is only left out itself; its children are still visited and carry
    // their own flag.
    if (!(s_cacheUiHidden && frame->state.Test(FRAME_STATE_HIDE_WITH_UI))) {
        frame->cache.m_level = level;
        s_cacheDrawList.Add(frame);
    }
    uint32_t m = level, c = level + 1;
    Frame* previous = nullptr;
    TList<FrameRelNode>& depth = frame->relation.m_depthList;
    for (FrameRelNode* node = depth.Head(); node; node = depth.Next(node)) {
        Frame* child = node->m_frame;
        if (!child)
            continue;
        if (previous && child->relation.m_layer != previous->relation.m_layer)
            c = m + 1;
        // Set before the popup test, so a skipped child still counts in the layer comparison.
        previous = child;
        if (child->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            continue;
        ICacheVisit(child, c, &m);
    }
    if (m > *counter)
        *counter = m;
}

// Orders the draw list by level, keeping the visit order within a level.
void ICacheSortByLevel() {
    // A counting sort. Levels 0,1,2,1 for frames A,B,C,D give counts 0,1,2,1, then the start
    // positions 0,1,3,4, and the result A,B,D,C.
    uint32_t count = s_cacheDrawList.Count();
    uint32_t levels = 0;
    for (Frame* frame : s_cacheDrawList)
        levels = frame->cache.m_level + 1 > levels ? frame->cache.m_level + 1 : levels;
    s_cacheLevelCounts.SetCount(levels + 1);
    for (uint32_t& n : s_cacheLevelCounts)
        n = 0;
    // Counted one slot higher, so that after the summing each slot holds where its own level
    // starts.
    for (Frame* frame : s_cacheDrawList)
        ++s_cacheLevelCounts[frame->cache.m_level + 1];
    for (uint32_t level = 1; level <= levels; ++level)
        s_cacheLevelCounts[level] += s_cacheLevelCounts[level - 1];
    s_cacheWork.SetCount(count);
    for (Frame* frame : s_cacheDrawList)
        s_cacheWork[s_cacheLevelCounts[frame->cache.m_level]++] = frame;
    for (uint32_t i = 0; i < count; ++i)
        s_cacheDrawList[i] = s_cacheWork[i];
}

// The tree comes first, then the overlays, then the popups. Each of these starts one level above
// all that was visited before, so it is drawn over it.
void ICacheBuildDrawList() {
    s_cacheDrawList.Shrink(0);
    TArray<Frame*> popups, overlays;
    FramePopupEnum(&popups);
    FrameOverlayEnum(&overlays);
    uint32_t counter = 0;
    ICacheVisit(FrameGetRoot(), 0, &counter);
    for (Frame* overlay : overlays) {
        if (ICacheVisibleChain(overlay))
            ICacheVisit(overlay, counter + 1, &counter);
    }
    // Lowest layer first; one layer keeps its activation order.
    for (uint32_t i = 1; i < popups.Count(); ++i) {
        Frame* popup = popups[i];
        uint32_t j = i;
        // The strict comparison keeps popups of equal layer in their order.
        for (; j && popups[j - 1]->relation.m_layer > popup->relation.m_layer; --j)
            popups[j] = popups[j - 1];
        popups[j] = popup;
    }
    for (Frame* popup : popups) {
        if (ICacheVisibleChain(popup))
            ICacheVisit(popup, counter + 1, &counter);
    }
    ICacheSortByLevel();
}

void ICacheDropCommands() {
    // Stops a FrameCacheRender that is running through the old list.
    ++s_cacheCommandGen;
    // Undoes the GrModelCache calls of ICacheFlush, so the model list must still be filled here.
    if (s_cacheModels.Count())
        GrModelUncache(s_cacheModels.Count(), s_cacheModels.Ptr());
    s_cacheCommands.Shrink(0);
    s_cacheFrames.Shrink(0);
    s_cacheModels.Shrink(0);
}

// Turns each non-empty batch into one draw command over a contiguous range of s_cacheModels.
// Batches go out by position, so the first layers of all batched frames are drawn before their
// second ones.
void ICacheFlush() {
    for (TArray<HGrModel>& batch : s_cacheBatches) {
        if (!batch.Count())
            continue;
        uint32_t first = s_cacheModels.Count();
        s_cacheCommands.Add({FRAME_CACHE_DRAW_MODELS, first, batch.Count()});
        s_cacheModels.Add(batch.Ptr(), batch.Count());
        GrModelCache(batch.Count(), batch.Ptr());
        batch.Shrink(0);
    }
}

// Comparing with the last entry is enough to avoid repeats, since the commands of one frame are
// added in a row.
uint32_t ICacheFrameIndex(Frame* frame) {
    if (s_cacheFrames.Count() && *s_cacheFrames.Top() == frame)
        return s_cacheFrames.Count() - 1;
    return s_cacheFrames.Add(frame);
}

Rect2f ICacheScreen() {
    Coord2f screen = FrameGetScreenSize();
    return {0, 0, screen.x, screen.y};
}

// The rectangles the frame's transforms project: the viewport must be the same one.
Rect2f ICacheOuterRect(Frame* frame) {
    Frame* parent = frame->relation.GetParent();
    // The root, popups and overlays are not clipped by a parent; their outer rectangle is the
    // whole screen.
    if (!parent || (frame->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)))
        return ICacheScreen();
    return FrameSnapRectOut(parent->rect.m_clip);
}

Rect2f ICacheClientRect(Frame* frame) {
    return FrameSnapRectOut(frame->rect.m_clip);
}

// True when the part of the rectangle on the screen has an area.
bool ICacheUsable(const Rect2f& r) {
    Rect2f screen = ICacheScreen();
    float x0 = r.x0 > screen.x0 ? r.x0 : screen.x0, x1 = r.x1 < screen.x1 ? r.x1 : screen.x1;
    float y0 = r.y0 > screen.y0 ? r.y0 : screen.y0, y1 = r.y1 < screen.y1 ? r.y1 : screen.y1;
    return x1 > x0 && y1 > y0;
}

bool ICacheSame(const Rect2f& a, const Rect2f& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Walks the draw list and collects models in s_cacheBatches for as long as level and viewport stay
// the same. A change of either flushes the batches first, because the waiting models belong to
// what came before.
void ICacheBuildCommands() {
    ICacheDropCommands();
    Rect2f clip{0, 0, 0, 0};
    bool open = false;
    bool first = true;
    uint32_t level = 0;
    for (Frame* frame : s_cacheDrawList) {
        if (first || frame->cache.m_level != level)
            ICacheFlush();
        first = false;
        level = frame->cache.m_level;
        bool customPending = frame->style & FRAME_STYLE_NORMALIZED_MOUSE;
        // Counts the layers of this frame that had models, not layer numbers: a frame with models
        // in layers 0 and 4 fills batches 0 and 1, one with layer 4 alone fills batch 0.
        uint32_t k = 0;
        for (uint32_t pass = 0; pass < 3; ++pass) {
            const ICachePass& p = s_cachePasses[pass];
            Rect2f r = pass == 1 ? ICacheClientRect(frame) : ICacheOuterRect(frame);
            // An unusable rectangle is remembered too, so further passes with the same one are
            // skipped without a command.
            if (ICacheSame(r, clip)) {
                if (!open)
                    continue;
            } else {
                clip = r;
                open = ICacheUsable(r);
                if (!open)
                    continue;
                ICacheFlush();
                s_cacheCommands.Add({p.viewport, ICacheFrameIndex(frame), 0});
            }
            // Custom drawing runs under the client viewport, before this frame's client layers are
            // gathered. An unusable client rectangle has already skipped it.
            if (pass == 1 && customPending) {
                s_cacheCommands.Add({FRAME_CACHE_CUSTOM_DRAW, ICacheFrameIndex(frame), 0});
                customPending = false;
            }
            bool done = false;
            for (uint32_t layer = p.firstLayer; layer <= p.lastLayer; ++layer) {
                TArray<HGrModel>& batch = s_cacheBatches[k];
                uint32_t before = batch.Count();
                // Zero means the frame has no layer from here up, so the later passes have nothing
                // to gather either.
                if (!FrameContentGather(frame, layer, &batch)) {
                    done = true;
                    break;
                }
                if (batch.Count() > before)
                    ++k;
            }
            // With a custom draw still waiting, the client pass must be reached even when no
            // layers are left.
            if (done && !customPending)
                break;
        }
    }
    ICacheFlush();
}

void ICacheFreeAll() {
    ICacheDropCommands();
    s_cacheDrawList.Clear();
    s_cacheCommands.Clear();
    s_cacheFrames.Clear();
    s_cacheModels.Clear();
    s_cacheWork.Clear();
    s_cacheLevelCounts.Clear();
    for (TArray<HGrModel>& batch : s_cacheBatches)
        batch.Clear();
}

void ICacheDeviceViewport(const float viewport[4]) {
    GrDeviceSetViewport(nullptr, viewport);
}

} // namespace

CFrameCache::CFrameCache() {
    ++s_cacheCount;
    s_cacheDrawList.Shrink(0);
}

CFrameCache::~CFrameCache() {
    ASSERT_MSG(s_cacheCount, "s_cacheCount");
    s_cacheDrawList.Shrink(0);
    // The frame list may name this frame.
    ICacheDropCommands();
    if (!--s_cacheCount)
        ICacheFreeAll();
}

// The draw list alone is emptied; whoever builds it next also replaces or drops the commands.
void CFrameCache::OnStateChange(Frame*, uint32_t newState, uint32_t changed) {
    if (CFrameState::VisibilityFlipped(newState, changed))
        s_cacheDrawList.Shrink(0);
}

// Hit testing follows the draw list, so the hovered frame may change with the order.
void FrameCacheInvalidateOrder() {
    s_cacheDrawList.Shrink(0);
    FrameMouseMarkHoverDirty();
}

// The draw list stays, as the order of frames does not depend on their models.
void FrameCacheInvalidateContent() {
    if (s_cacheCommands.Count() || s_cacheModels.Count() || s_cacheFrames.Count())
        ICacheDropCommands();
}

void FrameCacheSetUiHidden(bool hidden) {
    if (s_cacheUiHidden != hidden) {
        s_cacheDrawList.Shrink(0);
        FrameMouseMarkHoverDirty();
    }
    s_cacheUiHidden = hidden;
}

void FrameCacheEnsure() {
    if (!s_cacheDrawList.Count()) {
        ICacheBuildDrawList();
        // FrameCacheRender sees a filled draw list afterwards and would otherwise run commands
        // made for the old order.
        ICacheDropCommands();
    }
}

// The pointer is good only until the draw list is next invalidated or rebuilt.
Frame* const* FrameCacheGetDrawList(uint32_t* count) {
    ASSERT_MSG(count, "count");
    FrameCacheEnsure();
    *count = s_cacheDrawList.Count();
    return s_cacheDrawList.Ptr();
}

void FrameCacheRender(float renderTime) {
    if (!s_cacheDrawList.Count()) {
        ICacheBuildDrawList();
        ICacheBuildCommands();
    } else if (!s_cacheCommands.Count()) {
        ICacheBuildCommands();
    }
    Coord2f screen = FrameGetScreenSize();
    // Kept between commands: a custom draw is told the viewport set last.
    float viewport[4] = {0, 0, 1, 1};
    uint32_t gen = s_cacheCommandGen;
    for (uint32_t i = 0; i < s_cacheCommands.Count() && gen == s_cacheCommandGen; ++i) {
        // A copy, because a draw handler can drop the list while the command is handled.
        FrameCacheCommand cmd = s_cacheCommands[i];
        switch (cmd.type) {
        case FRAME_CACHE_DRAW_MODELS:
            GrDeviceRenderModels(nullptr, cmd.count, s_cacheModels.Ptr() + cmd.index, 1);
            break;
        case FRAME_CACHE_CUSTOM_DRAW: {
            Frame* frame = s_cacheFrames[cmd.index];
            // Tested at draw time, so switching custom drawing needs no new command list.
            if (frame->state.Test(FRAME_STATE_NO_CUSTOM_DRAW))
                break;
            FrameDrawMsg msg{{viewport[0], viewport[1], viewport[2], viewport[3]}, renderTime};
            FrameMsgSendToClasses(frame, FRAME_MSG_DRAW, &msg, nullptr);
            break;
        }
        case FRAME_CACHE_CLIENT_VIEWPORT:
        case FRAME_CACHE_FRAME_VIEWPORT: {
            Frame* frame = s_cacheFrames[cmd.index];
            Rect2f r = cmd.type == FRAME_CACHE_CLIENT_VIEWPORT ? ICacheClientRect(frame) : ICacheOuterRect(frame);
            // Pixels to fractions of the screen: x from 100 to 600 on a screen 1000 wide gives 0.1
            // to 0.6. The clamps then cut off what lies outside.
            float x0 = r.x0 / screen.x, y0 = r.y0 / screen.y, x1 = r.x1 / screen.x, y1 = r.y1 / screen.y;
            viewport[0] = x0 > 0 ? x0 : 0;
            viewport[1] = y0 > 0 ? y0 : 0;
            viewport[2] = x1 < 1 ? x1 : 1;
            viewport[3] = y1 < 1 ? y1 : 1;
            if (viewport[2] >= viewport[0] && viewport[3] >= viewport[1]) {
                ICacheDeviceViewport(viewport);
            } else {
                LogMsg(LOG_PERF,
                       cmd.type == FRAME_CACHE_CLIENT_VIEWPORT
                           ? "FrCache: ignored invalid client viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)"
                           : "FrCache: ignored invalid frame viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)",
                       double(viewport[0]), double(viewport[1]), double(viewport[2]), double(viewport[3]));
            }
            break;
        }
        default:
            ASSERT_NO_VALID_CASE(cmd.type);
        }
    }
    // Later drawing must not inherit the viewport of the last frame.
    const float whole[4] = {0, 0, 1, 1};
    ICacheDeviceViewport(whole);
}

const TArray<FrameCacheCommand>& FrameCacheGetCommands() {
    return s_cacheCommands;
}

const TArray<Frame*>& FrameCacheGetFrames() {
    return s_cacheFrames;
}

const TArray<HGrModel>& FrameCacheGetModels() {
    return s_cacheModels;
}

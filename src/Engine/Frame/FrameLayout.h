// Sibling anchors: the layout items through which a frame places some of its children
// itself, run after every layout of the frame and asked when it is measured. For the
// frame system's own modules.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// What one run of a frame's anchors has placed so far; entry i of the three arrays
// belongs to the i-th placement.
struct FrameLayoutState {
    FrameLayoutState(float width, float height);

    TArray<uint32_t> anchorFlags{64}; // region flags
    Rect2f regions[9];
    float width, height;
    TArray<int32_t> keys{64};
    TArray<Rect2f> rects{16};
};

class CFrameLayoutItem {
public:
    virtual void Destroy();
    // Raises a measured container size to what this item needs.
    virtual void Measure(const FrameLayoutState& state, float gap, Coord2f* size) const;
    // Records the child's rectangle in the state and, with apply, moves the child
    // there. False when the container died meanwhile (this item died with it).
    virtual bool Place(FrameLayoutState* state, Frame* container, bool apply);
    virtual bool Matches(int32_t childCode) const;

protected:
    virtual ~CFrameLayoutItem() = default;
};

// A frame's anchors in the order they were added; destroyed last first.
class CFrameLayout {
public:
    CFrameLayout() = default;
    ~CFrameLayout();
    CFrameLayout(const CFrameLayout&) = delete;
    CFrameLayout& operator=(const CFrameLayout&) = delete;

    TArray<CFrameLayoutItem*> m_items{64};
};

// FrameAddAnchor with the anchor's two points (margin and size limits).
void FrameLayoutAddAnchor(Frame* frame, int32_t childCode, uint32_t flags, int32_t siblingKey,
                          Coord2f point1, Coord2f point2);
// Places every anchored child in a client area of the size; false when the frame died.
bool FrameLayoutRunAnchors(Frame* frame, Coord2f clientSize);
// What the anchors need of an available size; (0, 0) without anchors or when the
// frame died.
Coord2f FrameLayoutMeasure(Frame* frame, Coord2f available);

// Sibling anchors: children placed in nine regions of their container or beside the
// children placed before them.
#include "Engine/Frame/FrameObject.h"

#include <cmath>
#include <new>

namespace {

// Lays out a container by running its anchors in the order they were added against one
// FrameLayoutState, where a placed anchor leaves its key, rectangle and region flags for later
// anchors to find. FrameLayoutRunAnchors does this to move and size the children;
// FrameLayoutMeasure makes the same pass without moving them, then derives the container's size
// from the nine grown regions. Coordinates run upwards from the bottom left corner. Measuring a
// child can destroy the container, so after a false result from Place neither the frame nor its
// anchors may be touched.
constexpr uint32_t LAYOUT_REGION_FLAGS =
    FRAME_LAYOUT_BOTTOM | FRAME_LAYOUT_LEFT | FRAME_LAYOUT_RIGHT | FRAME_LAYOUT_TOP;
constexpr uint32_t LAYOUT_SIDE_X = FRAME_LAYOUT_RIGHT_OF | FRAME_LAYOUT_LEFT_OF;
constexpr uint32_t LAYOUT_SIDE_Y = FRAME_LAYOUT_ABOVE | FRAME_LAYOUT_BELOW;

// Regions by row (bottom, middle, top) and column (centre, left, right).
uint32_t ILayoutRegion(uint32_t flags) {
    // Bottom wins over top and left over right when both are set. Top and right give 2 * 3 + 2 =
    // 8; no flags give 3, the centre of the middle row.
    uint32_t row = flags & FRAME_LAYOUT_BOTTOM ? 0 : flags & FRAME_LAYOUT_TOP ? 2 : 1;
    uint32_t column = flags & FRAME_LAYOUT_LEFT ? 1 : flags & FRAME_LAYOUT_RIGHT ? 2 : 0;
    return row * 3 + column;
}

bool ILayoutNonEmpty(const Rect2f& r) {
    return r.x0 < r.x1 && r.y0 < r.y1;
}

// Centred regions count twice their larger reach from the centre line, as they grow
// both ways.
float ILayoutRegionWidth(const FrameLayoutState& s, uint32_t region) {
    const Rect2f& r = s.regions[region];
    // In a container 100 wide, a centred region from 40 to 70 reaches 20 past the centre line at
    // 50, so it counts as 40 wide, not 30.
    if (region % 3 == 0)
        return 2 * std::fmax(std::fabs(r.x0 - s.width / 2), std::fabs(r.x1 - s.width / 2));
    return r.x1 - r.x0;
}

float ILayoutRegionHeight(const FrameLayoutState& s, uint32_t region) {
    const Rect2f& r = s.regions[region];
    if (region / 3 == 1)
        return 2 * std::fmax(std::fabs(r.y0 - s.height / 2), std::fabs(r.y1 - s.height / 2));
    return r.y1 - r.y0;
}

// The last entry of the key; -1 for none.
int32_t ILayoutFindKey(const FrameLayoutState& s, int32_t key) {
    // Searching backwards makes a child code that was placed twice resolve to its latest
    // rectangle.
    for (uint32_t i = s.keys.Count(); i--;) {
        if (s.keys[i] == key)
            return int32_t(i);
    }
    return -1;
}

int32_t ILayoutSiblingIndex(const FrameLayoutState& s, int32_t siblingKey) {
    // Key -1 stands for whatever was placed last. With nothing placed yet this also yields -1, the
    // same result as an unknown key.
    if (siblingKey == -1)
        return int32_t(s.keys.Count()) - 1;
    return ILayoutFindKey(s, siblingKey);
}

// Widens the sibling's edge to the whole column or row of its region.
void ILayoutBand(const FrameLayoutState& s, uint32_t siblingFlags, uint32_t flags, Rect2f* sr) {
    uint32_t region = ILayoutRegion(siblingFlags);
    uint32_t column = region % 3, row = region / 3;
    const Rect2f* r = s.regions;
    float bx0, bx1, by0, by1;
    // Regions 1, 4 and 7 form the left column. If they end at 30, 50 and 0, a child to the right
    // of a sibling there starts from 50 and so clears the whole column, not just its sibling.
    if (column == 1) {
        bx0 = 0;
        bx1 = std::fmax(r[1].x1, std::fmax(r[4].x1, r[7].x1));
    } else if (column == 2) {
        bx0 = std::fmin(r[2].x0, std::fmin(r[5].x0, r[8].x0));
        bx1 = s.width;
    } else {
        bx0 = std::fmin(r[0].x0, std::fmin(r[3].x0, r[6].x0));
        bx1 = std::fmax(r[0].x1, std::fmax(r[3].x1, r[6].x1));
    }
    if (row == 0) {
        by0 = 0;
        by1 = std::fmax(r[0].y1, std::fmax(r[1].y1, r[2].y1));
    } else if (row == 2) {
        by0 = std::fmin(r[6].y0, std::fmin(r[7].y0, r[8].y0));
        by1 = s.height;
    } else {
        by0 = std::fmin(r[3].y0, std::fmin(r[4].y0, r[5].y0));
        by1 = std::fmax(r[3].y1, std::fmax(r[4].y1, r[5].y1));
    }
    // At most one edge per axis moves, the one the new child is put against; the sibling's other
    // edges still serve for alignment.
    if (flags & FRAME_LAYOUT_RIGHT_OF)
        sr->x1 = bx1;
    else if (flags & FRAME_LAYOUT_LEFT_OF)
        sr->x0 = bx0;
    if (flags & FRAME_LAYOUT_ABOVE)
        sr->y1 = by1;
    else if (flags & FRAME_LAYOUT_BELOW)
        sr->y0 = by0;
}

class CFrameAnchor final : public CFrameLayoutItem {
public:
    CFrameAnchor(int32_t childCode, uint32_t flags, int32_t siblingKey, Coord2f point1,
                 Coord2f point2)
        : m_childCode(childCode), m_flags(flags), m_siblingKey(siblingKey), m_point1(point1),
          m_point2(point2) {}

    void Measure(const FrameLayoutState& s, float gap, Coord2f* size) const override;
    bool Place(FrameLayoutState* s, Frame* container, bool apply) override;
    bool Matches(int32_t childCode) const override { return childCode == m_childCode; }

private:
    int32_t m_childCode;
    uint32_t m_flags;
    int32_t m_siblingKey;
    // The flags decide what the points mean. m_point1 is the margin, the minimum size or the limit
    // on the available space; with none of those flags it is a fixed size, where 0 leaves that
    // axis to be measured. m_point2 is used only as the limit when m_point1 is the minimum.
    Coord2f m_point1, m_point2;
};

// Raises the container's size so that a child in its own region still clears the sibling it is
// said to be beside. Other anchors need nothing here, because they grow their sibling's region and
// are counted with it.
void CFrameAnchor::Measure(const FrameLayoutState& s, float gap, Coord2f* size) const {
    const uint32_t f = m_flags;
    if (!(f & FRAME_LAYOUT_CONTAINER) || !(f & (LAYOUT_SIDE_X | LAYOUT_SIDE_Y)))
        return;
    int32_t own = ILayoutFindKey(s, m_childCode);
    if (own < 0)
        return;
    // All anchors are placed by now, so key -1 has to mean the entry before this one, not the last
    // in the list.
    int32_t sibling = m_siblingKey == -1 ? own - 1 : ILayoutFindKey(s, m_siblingKey);
    if (sibling < 0)
        return;
    uint32_t c = ILayoutRegion(s.anchorFlags[uint32_t(sibling)]);
    uint32_t d = ILayoutRegion(s.anchorFlags[uint32_t(own)]);
    if (f & LAYOUT_SIDE_X) {
        float wc = ILayoutRegionWidth(s, c), wd = ILayoutRegionWidth(s, d);
        // A centred partner needs the other's width on both sides. With a gap of 10, a sibling 30
        // wide and this region 40 wide: 2 * (10 + 30) + 40 = 120 if this one is centred, 30 + 2 *
        // (40 + 10) = 130 if the sibling is, otherwise 80.
        float need = d % 3 == 0   ? 2 * (gap + wc) + wd
                     : c % 3 == 0 ? wc + 2 * (wd + gap)
                                  : gap + wd + wc;
        size->x = std::fmax(size->x, need);
    }
    if (f & LAYOUT_SIDE_Y) {
        float hc = ILayoutRegionHeight(s, c), hd = ILayoutRegionHeight(s, d);
        float need = d / 3 == 1   ? 2 * (gap + hc) + hd
                     : c / 3 == 1 ? hc + 2 * (hd + gap)
                                  : gap + hd + hc;
        size->y = std::fmax(size->y, need);
    }
}

bool CFrameAnchor::Place(FrameLayoutState* s, Frame* container, bool apply) {
    const uint32_t f = m_flags;
    const float W = s->width, H = s->height;
    // Taken before any child is measured: an id can still be validated after the frame has died, a
    // pointer can't.
    FrameId containerId = container->msg.m_id;
    Frame* child = FrameFindChildByCode(container, m_childCode);
    // Popups and overlays add nothing to the container's size. They aren't recorded in this pass
    // either, so a following anchor with key -1 refers to the entry before them.
    if (child && !apply && (child->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)))
        return true;
    Coord2f margin = f & FRAME_LAYOUT_MARGIN ? m_point1 : Coord2f{0, 0};
    float gap = f & FRAME_LAYOUT_GAP ? FrameGetTextStyleHeight(0) : 0;

    int32_t sibling = ILayoutSiblingIndex(*s, m_siblingKey);
    // Without a sibling the rectangle stays empty at the origin and the region falls back to the
    // centre.
    Rect2f sr{0, 0, 0, 0};
    uint32_t siblingFlags = 0;
    if (sibling >= 0) {
        ASSERT_MSG(uint32_t(sibling) < s->anchorFlags.Count(),
                   "siblingIndex < state.anchorFlags.Count()");
        sr = s->rects[uint32_t(sibling)];
        siblingFlags = s->anchorFlags[uint32_t(sibling)];
        if (f & FRAME_LAYOUT_BAND)
            ILayoutBand(*s, siblingFlags, f, &sr);
    }
    const float sw = sr.x1 - sr.x0, sh = sr.y1 - sr.y0;
    const bool sideX = f & LAYOUT_SIDE_X, sideY = f & LAYOUT_SIDE_Y;

    float w = 0, h = 0;
    // A missing or skipped child keeps a size of zero but is still positioned and recorded below,
    // so later anchors can refer to it.
    if (child &&
        (!child->state.Test(FRAME_STATE_INVISIBLE) || !(f & FRAME_LAYOUT_SKIP_INVISIBLE))) {
        FrameId childId = child->msg.m_id;
        if (!(f & (FRAME_LAYOUT_AVAIL_LIMIT | FRAME_LAYOUT_MIN_POINT | FRAME_LAYOUT_MARGIN))) {
            w = m_point1.x;
            h = m_point1.y;
        }
        float aw, ah;
        // Popups and overlays aren't bound by the room left in the container, so they start from a
        // nominal 1 by 1 space.
        if (child->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)) {
            aw = ah = 1;
        } else if (f & FRAME_LAYOUT_CONTAINER) {
            aw = W;
            ah = H;
        } else {
            // The room runs from the sibling to the container's edge: with W 200, the sibling
            // ending at 60, a margin of 5 and a gap of 10, 125 is left. To the left the margin
            // adds room, as it shifts the child right.
            if (f & FRAME_LAYOUT_RIGHT_OF)
                aw = W - sr.x1 - margin.x - gap;
            else if (f & FRAME_LAYOUT_LEFT_OF)
                aw = margin.x + sr.x0 - gap;
            else if (f & FRAME_LAYOUT_LEFT)
                aw = W - sr.x0 - margin.x;
            else if (f & FRAME_LAYOUT_CENTER) {
                float cx = (sr.x0 + sr.x1) / 2;
                // A child centred on its sibling can grow only until it meets the nearer container
                // edge: with W 200, a centre at 60 and no margin, that is 2 * 60 = 120.
                aw = 2 * std::fmin(margin.x + cx, W - cx - margin.x);
            } else if (f & FRAME_LAYOUT_RIGHT)
                aw = margin.x + sr.x1;
            else
                aw = W;
            if (f & FRAME_LAYOUT_ABOVE)
                ah = H - sr.y1 - margin.y - gap;
            else if (f & FRAME_LAYOUT_BELOW)
                ah = margin.y + sr.y0 - gap;
            else if (f & FRAME_LAYOUT_BOTTOM)
                ah = H - sr.y0 - margin.y;
            else if (f & FRAME_LAYOUT_CENTER) {
                float cy = (sr.y0 + sr.y1) / 2;
                ah = 2 * std::fmin(margin.y + cy, H - cy - margin.y);
            } else if (f & FRAME_LAYOUT_TOP)
                ah = margin.y + sr.y1;
            else
                ah = H;
        }
        aw = std::fmin(aw, W);
        ah = std::fmin(ah, H);
        // Filling takes the space before the limits below cut it, so a limit doesn't shorten a
        // filled side. It is off while measuring, or the child would claim all the space offered
        // instead of its own size.
        if (apply && (f & FRAME_LAYOUT_FILL_WIDTH))
            w = aw;
        if (apply && (f & FRAME_LAYOUT_FILL_HEIGHT))
            h = ah;
        if (f & FRAME_LAYOUT_AVAIL_LIMIT) {
            Coord2f limit = f & FRAME_LAYOUT_MIN_POINT ? m_point2 : m_point1;
            // A zero coordinate means no limit on that axis.
            if (limit.x != 0)
                aw = std::fmin(aw, limit.x);
            if (limit.y != 0)
                ah = std::fmin(ah, limit.y);
        }
        if (f & FRAME_LAYOUT_AVAIL_BY_SIBLING) {
            // Beside a sibling the height is the shared dimension; above or below it, the width
            // is.
            if (sideX)
                ah = std::fmin(ah, sh);
            if (sideY)
                aw = std::fmin(aw, sw);
        }
        // Minimums come after the limits and so win over them: a limit of 50 with a minimum of 80
        // offers 80.
        if (f & FRAME_LAYOUT_MIN_POINT) {
            aw = std::fmax(m_point1.x, aw);
            ah = std::fmax(m_point1.y, ah);
        }
        if (f & FRAME_LAYOUT_MIN_SIBLING) {
            if (sideX)
                ah = std::fmax(ah, sh);
            if (sideY)
                aw = std::fmax(aw, sw);
        }
        // Replaces a fixed or filled size on the shared dimension.
        if (f & FRAME_LAYOUT_MATCH_SIBLING) {
            if (sideX)
                h = sh;
            if (sideY)
                w = sw;
        }
        // Zero means still undecided. A known side is passed on as it is, so a width of 120 with
        // no height measures the child at 120 and takes only the height from the result.
        if (w == 0 || h == 0) {
            Coord2f measured = FrameRectMeasure(child, {w != 0 ? w : aw, h != 0 ? h : ah});
            // The child's classes ran: this anchor is gone with a dead container.
            if (!CFrameMsg::Validate(containerId))
                return false;
            if (w == 0)
                w = measured.x;
            if (h == 0)
                h = measured.y;
            // The container may outlive the child. Clearing the pointer keeps the later steps off
            // the dead frame, while its rectangle is still recorded.
            if (CFrameMsg::Validate(childId))
                child->style |= FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE;
            else
                child = nullptr;
        }
        // Applied again because the measured size can be smaller than the space offered.
        if (f & FRAME_LAYOUT_MIN_POINT) {
            w = std::fmax(m_point1.x, w);
            h = std::fmax(m_point1.y, h);
        }
        if (f & FRAME_LAYOUT_MIN_SIBLING) {
            if (sideX)
                h = std::fmax(h, sh);
            if (sideY)
                w = std::fmax(w, sw);
        }
        // Lets a child be sized normally when applied without making its container wider.
        if (!apply && (f & FRAME_LAYOUT_MEASURE_NO_WIDTH))
            w = 0;
        if (!apply && (f & FRAME_LAYOUT_MEASURE_NO_HEIGHT))
            h = 0;
        // A filled side is negative when the sibling's edge plus the gap lies beyond the
        // container.
        if (w < 0)
            w = 0;
        if (h < 0)
            h = 0;
    }

    // An anchor beside a sibling inherits its region, so a chain started at the top left keeps
    // growing region 7.
    uint32_t regionFlags = (f & FRAME_LAYOUT_CONTAINER ? f : siblingFlags) & LAYOUT_REGION_FLAGS;
    float x, y;
    if (f & FRAME_LAYOUT_CONTAINER) {
        x = f & FRAME_LAYOUT_LEFT ? 0 : f & FRAME_LAYOUT_RIGHT ? W - w : (W - w) / 2;
        y = f & FRAME_LAYOUT_BOTTOM ? 0 : f & FRAME_LAYOUT_TOP ? H - h : (H - h) / 2;
    } else {
        // A side flag decides the axis first. Without one, the same left, centre and right flags
        // that pick a container region align the child with its sibling's edges or centre.
        if (f & FRAME_LAYOUT_RIGHT_OF)
            x = sr.x1 + gap;
        else if (f & FRAME_LAYOUT_LEFT_OF)
            x = sr.x0 - w - gap;
        else if (f & FRAME_LAYOUT_LEFT)
            x = sr.x0;
        else if (f & FRAME_LAYOUT_CENTER)
            x = (sr.x0 + sr.x1) / 2 - w / 2;
        else if (f & FRAME_LAYOUT_RIGHT)
            x = sr.x1 - w;
        else
            x = regionFlags & FRAME_LAYOUT_LEFT    ? 0
                : regionFlags & FRAME_LAYOUT_RIGHT ? W - w
                                                   : (W - w) / 2;
        if (f & FRAME_LAYOUT_ABOVE)
            y = sr.y1 + gap;
        else if (f & FRAME_LAYOUT_BELOW)
            y = sr.y0 - h - gap;
        else if (f & FRAME_LAYOUT_BOTTOM)
            y = sr.y0;
        else if (f & FRAME_LAYOUT_CENTER)
            y = (sr.y0 + sr.y1) / 2 - h / 2;
        else if (f & FRAME_LAYOUT_TOP)
            y = sr.y1 - h;
        else
            y = regionFlags & FRAME_LAYOUT_BOTTOM ? 0
                : regionFlags & FRAME_LAYOUT_TOP  ? H - h
                                                  : (H - h) / 2;
    }
    // The margin is a signed offset to the right and up, so moving a right or top aligned child
    // inwards takes a negative value.
    x += margin.x;
    y += margin.y;
    if (child && !(child->style & FRAME_STYLE_POPUP)) {
        // The lower bound is applied last: a child wider than the container gets x = 0 and
        // overflows on the right, not on both sides.
        x = std::fmax(0.0f, std::fmin(x, W - w));
        y = std::fmax(0.0f, std::fmin(y, H - h));
    }

    Rect2f& region = s->regions[ILayoutRegion(regionFlags)];
    // The region also keeps its starting point on the container's edge, so margins count: with W
    // 200, a child from 150 to 180 in a right region makes it 150 to 200, which is 50 wide.
    region = {std::fmin(region.x0, x), std::fmin(region.y0, y), std::fmax(region.x1, x + w),
              std::fmax(region.y1, y + h)};
    // The three arrays grow together, as one index is used for all of them.
    s->keys.Add(m_childCode);
    s->rects.Add(Rect2f{x, y, x + w, y + h});
    s->anchorFlags.Add(regionFlags);

    if (apply && child) {
        FrameRectMoveTo(child, {x, y});
        FrameRectSetSize(child, {w, h});
    }
    return true;
}

} // namespace

// Regions start as points on the container's corners, edges or centre; in a 200 by 100 container
// region 5 starts at (200, 50). A point counts as empty until a child with a real area widens it.
FrameLayoutState::FrameLayoutState(float w, float h) : width(w), height(h) {
    for (uint32_t i = 0; i < 9; ++i) {
        uint32_t column = i % 3, row = i / 3;
        float x = column == 0 ? w / 2 : column == 1 ? 0 : w;
        float y = row == 0 ? 0 : row == 1 ? h / 2 : h;
        regions[i] = {x, y, x, y};
    }
}

// Matches the placement new into MemAlloc memory in FrameLayoutAddAnchor; a plain delete would
// not. The item must not be used afterwards.
void CFrameLayoutItem::Destroy() {
    this->~CFrameLayoutItem();
    MemFree(this);
}

void CFrameLayoutItem::Measure(const FrameLayoutState&, float, Coord2f*) const {}

// Returning true lets the run continue past items that place nothing.
bool CFrameLayoutItem::Place(FrameLayoutState*, Frame*, bool) {
    return true;
}

bool CFrameLayoutItem::Matches(int32_t) const {
    return false;
}

// The layout owns its items and destroys them from the last to the first.
CFrameLayout::~CFrameLayout() {
    for (uint32_t i = m_items.Count(); i--;)
        m_items[i]->Destroy();
}

void FrameLayoutAddAnchor(Frame* frame, int32_t childCode, uint32_t flags, int32_t siblingKey,
                          Coord2f point1, Coord2f point2) {
    // The first anchor has no earlier sibling to stand beside, so it is always placed against the
    // container.
    if (!frame->layout.m_items.Count())
        flags |= FRAME_LAYOUT_CONTAINER;
    auto anchor = new (MemAlloc(sizeof(CFrameAnchor)))
        CFrameAnchor(childCode, flags, siblingKey, point1, point2);
    frame->layout.m_items.Add(anchor);
    FrameId frameId = frame->msg.m_id;
    FrameRectInvalidateSize(frame);
    // The id is read before the size is invalidated and checked here, so that a frame that didn't
    // survive the call isn't queued.
    if (CFrameMsg::Validate(frameId))
        FrameRectQueue(frame);
}

void FrameAddAnchor(FrameId frameId, int32_t childCode, uint32_t flags, int32_t siblingKey) {
    ASSERT_MSG(frameId, "frameId");
    FrameLayoutAddAnchor(FrameFromId(frameId), childCode, flags, siblingKey, {0, 0}, {0, 0});
}

bool FrameLayoutRunAnchors(Frame* frame, Coord2f clientSize) {
    if (!frame->layout.m_items.Count())
        return true;
    FrameLayoutState state(clientSize.x, clientSize.y);
    // Count and items are read afresh: a child's classes may add anchors meanwhile.
    for (uint32_t i = 0; i < frame->layout.m_items.Count(); ++i) {
        // On false, return without reading the frame again, not even its item count.
        if (!frame->layout.m_items[i]->Place(&state, frame, true))
            return false;
    }
    return true;
}

// A frame without anchors measures as zero, and so does one whose container dies during the trial
// pass.
Coord2f FrameLayoutMeasure(Frame* frame, Coord2f available) {
    if (!frame->layout.m_items.Count())
        return {0, 0};
    FrameLayoutState s(available.x, available.y);
    for (uint32_t i = 0; i < frame->layout.m_items.Count(); ++i) {
        if (!frame->layout.m_items[i]->Place(&s, frame, false))
            return {0, 0};
    }
    float gap = FrameGetTextStyleHeight(0);
    Coord2f size{0, 0};
    // Rows as (side, centre, side): sides stack beside a centred middle on both sides.
    for (uint32_t row = 0; row < 3; ++row) {
        uint32_t left = row * 3 + 1, centre = row * 3, right = row * 3 + 2;
        // Counts the occupied sides. With a gap of 10, sides of 30 and 50 need 10 + 30 + 50 = 90;
        // with a centre of 40 between them they need 2 * 10 + 40 + 2 * 50 = 160, as the wider side
        // is reserved on both sides to keep the centre centred.
        uint32_t k = uint32_t(ILayoutNonEmpty(s.regions[left])) +
                     uint32_t(ILayoutNonEmpty(s.regions[right]));
        float wl = ILayoutRegionWidth(s, left), wr = ILayoutRegionWidth(s, right);
        float need;
        // The zero case must be tested first: k is unsigned, so k - 1 would wrap to a huge number
        // of gaps.
        if (!ILayoutNonEmpty(s.regions[centre]))
            need = k == 0 ? 0 : float(k - 1) * gap + wl + wr;
        else
            need = float(k) * gap + ILayoutRegionWidth(s, centre) + 2 * std::fmax(wl, wr);
        size.x = std::fmax(size.x, need);
    }
    // The same sum for heights, with the middle row in the role of the centre.
    for (uint32_t column = 0; column < 3; ++column) {
        uint32_t bottom = column, middle = column + 3, top = column + 6;
        uint32_t k = uint32_t(ILayoutNonEmpty(s.regions[bottom])) +
                     uint32_t(ILayoutNonEmpty(s.regions[top]));
        float hb = ILayoutRegionHeight(s, bottom), ht = ILayoutRegionHeight(s, top);
        float need;
        if (!ILayoutNonEmpty(s.regions[middle]))
            need = k == 0 ? 0 : float(k - 1) * gap + hb + ht;
        else
            need = float(k) * gap + ILayoutRegionHeight(s, middle) + 2 * std::fmax(hb, ht);
        size.y = std::fmax(size.y, need);
    }
    // Runs last because it needs the final extent of the regions; it can only raise the size found
    // so far.
    for (uint32_t i = 0; i < frame->layout.m_items.Count(); ++i)
        frame->layout.m_items[i]->Measure(s, gap, &size);
    return size;
}

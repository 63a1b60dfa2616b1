/*
 * Sizes and places the children of a frame from a tree of columns, rows, frames and spacers. The
 * tree is a flat array in depth-first order, where a null entry closes a group; the Begin, Add and
 * End calls append to it, so their order is the layout. Measure and Arrange walk it recursively
 * with one shared index and check that it stops on the last null, which requires a group as root
 * and an End for each Begin. Arrange measures each group again to size it, then lets its children
 * cut their places out of the group's rectangle. Nodes come from a pool shared by the layouts and
 * go back to it in Clear.
 */
#include "Engine/Controls/CtlLayout.h"

#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Err.h"

#include <cmath>
#include <limits>
#include <new>

using Ui::CLayout;

namespace {

// One pool of equal nodes for every layout of the program (game thread only).
CBlockPool s_ctlLayoutNodes;

constexpr uint32_t CTL_LAYOUT_TAKES_SPACE = CLayout::TAKES_SPACE_H | CLayout::TAKES_SPACE_V;

// The flags with the takes-space bit of the other direction removed.
uint32_t ICtlLayoutConsumed(uint32_t flags, uint32_t consume) {
    // With consume TAKES_SPACE_V the mask is TAKES_SPACE_H alone, so a column's child can reserve
    // height but not width. Placement bits pass through unchanged.
    return flags & ~(CTL_LAYOUT_TAKES_SPACE & ~consume);
}

// Callers mask the edges out of placement flags, which can leave none, as for a centred or filling
// node; the rectangle must then stay as it is.
void ICtlLayoutShrink(float amount, uint32_t edges, Rect2f* rect) {
    if (edges)
        FrameMarginsShrink(amount, edges, rect);
}

} // namespace

// Turns the two placement numbers, 0 to 3 on each axis, into flag bits. Both axes share the single
// CENTER bit, so readers look at the other bits to tell which axis it belongs to: CENTER with TOP
// is centred across and held at the top.
uint32_t CtlLayoutPlacementFlags(uint32_t hPlace, uint32_t vPlace, uint32_t takesSpace) {
    uint32_t flags = 0;
    switch (hPlace) {
    case 0:
        flags |= CLayout::LEFT;
        break;
    case 1:
        flags |= CLayout::CENTER;
        break;
    case 2:
        flags |= CLayout::RIGHT;
        break;
    case 3:
        flags |= CLayout::FILL_H;
        break;
    default:
        ASSERT_NO_VALID_CASE(hPlace);
    }
    switch (vPlace) {
    case 0:
        flags |= CLayout::TOP;
        break;
    case 1:
        flags |= CLayout::CENTER;
        break;
    case 2:
        flags |= CLayout::BOTTOM;
        break;
    case 3:
        flags |= CLayout::FILL_V;
        break;
    default:
        ASSERT_NO_VALID_CASE(vPlace);
    }
    // A centred axis has no edge to reserve space from, so it gets no takes-space bit. For example
    // (0, 1, 1) gives LEFT, CENTER and TAKES_SPACE_H.
    if (takesSpace) {
        if (hPlace != 1)
            flags |= CLayout::TAKES_SPACE_H;
        if (vPlace != 1)
            flags |= CLayout::TAKES_SPACE_V;
    }
    return flags;
}

// Each axis needs a placement, and opposite edges or an edge with a fill on the same axis are
// refused. CENTER beside LEFT is accepted, since the shared bit may describe the vertical axis.
void CtlLayoutValidateFlags(uint32_t marginFlags) {
    ASSERT_MSG(marginFlags & CLayout::HORIZONTAL_MASK, "marginFlags & HORIZONTAL_MASK");
    ASSERT_MSG(marginFlags & CLayout::VERTICAL_MASK, "marginFlags & VERTICAL_MASK");
    ASSERT_MSG(!((marginFlags & CLayout::LEFT) && (marginFlags & CLayout::RIGHT)),
               "!(((marginFlags) & (LEFT)) && ((marginFlags) & (RIGHT)))");
    ASSERT_MSG(!((marginFlags & CLayout::BOTTOM) && (marginFlags & CLayout::TOP)),
               "!(((marginFlags) & (BOTTOM)) && ((marginFlags) & (TOP)))");
    ASSERT_MSG(
        !((marginFlags & CLayout::FILL_H) && (marginFlags & (CLayout::LEFT | CLayout::RIGHT))),
        "!(((marginFlags) & (FILL_H)) && ((marginFlags) & (LEFT | RIGHT)))");
    ASSERT_MSG(
        !((marginFlags & CLayout::FILL_V) && (marginFlags & (CLayout::BOTTOM | CLayout::TOP))),
        "!(((marginFlags) & (FILL_V)) && ((marginFlags) & (BOTTOM | TOP)))");
}

namespace Ui {

CLayout::SizeNode::SizeNode()
    : m_frameCode(0), m_dims{std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::infinity()} {}

// A node holds one kind of size at a time, so a later call replaces the earlier kind as well as
// the numbers. Zero means "not given" on that axis: for a maximum it becomes UNLIMITED, because
// the later fmin would otherwise collapse the node, while minimum and fixed sizes keep the zero
// and their readers test for it.
void CLayout::SizeNode::SetDims(Coord2f size, uint32_t dimsType) {
    uint8_t kind = 0;
    switch (dimsType) {
    case DIMS_MAX:
        kind = DIMS_FLAG_MAX;
        if (size.x == 0)
            size.x = UNLIMITED;
        if (size.y == 0)
            size.y = UNLIMITED;
        break;
    case DIMS_MIN:
        kind = DIMS_FLAG_MIN;
        break;
    case DIMS_FIXED:
        kind = DIMS_FLAG_FIXED;
        break;
    default:
        ASSERT_NO_VALID_CASE(dimsType);
    }
    m_dims = size;
    // Keep-space is independent of the size kind and has to survive this call.
    m_dimsFlags = uint8_t((m_dimsFlags & DIMS_FLAG_KEEP_SPACE) | kind);
}

void CLayout::SizeNode::SetMargins(const Rect2f& margins) {
    m_margins = margins;
}

// Makes a hidden child frame still count in both passes, so its place stays reserved. It has no
// effect when the child doesn't exist.
void CLayout::SizeNode::SetKeepSpace(uint32_t keep) {
    m_dimsFlags =
        uint8_t(keep ? m_dimsFlags | DIMS_FLAG_KEEP_SPACE : m_dimsFlags & ~DIMS_FLAG_KEEP_SPACE);
}

CLayout::CLayout() : m_nodes(64) {}

CLayout::~CLayout() {
    Clear();
}

// Reduces a spacer to the axis it takes space on. In a column, a spacer placed LEFT and TOP has
// already lost TAKES_SPACE_H, so LEFT is dropped here and TOP remains.
uint32_t CLayout::FilterSpacerFlags(uint32_t flags) const {
    if (!(flags & TAKES_SPACE_H))
        flags &= ~HORIZONTAL_MASK;
    if (!(flags & TAKES_SPACE_V))
        flags &= ~VERTICAL_MASK;
    return flags;
}

// Nodes are built by placement new in pool blocks, so the destructor and the Free are separate
// steps. Null entries are group ends and own nothing. Node pointers handed out by the Begin and
// Add calls are dead afterwards.
void CLayout::Clear() {
    for (SizeNode* node : m_nodes) {
        if (node) {
            node->~SizeNode();
            s_ctlLayoutNodes.Free(node);
        }
    }
    m_nodes.Clear();
}

// Appends any kind of node, not just groups. The returned pointer lets the caller set sizes and
// margins; it survives growth of m_nodes, which holds pointers, and lasts until Clear.
CLayout::SizeNode* CLayout::AddGroup(uint32_t nodeType, uint32_t marginFlags) {
    // The root may come without placement.
    if (m_nodes.Count())
        CtlLayoutValidateFlags(marginFlags);
    SizeNode* node =
        new (s_ctlLayoutNodes.Alloc(sizeof(SizeNode), "Ui::CLayout::SizeNode")) SizeNode;
    node->m_nodeType = nodeType;
    node->m_marginFlags = marginFlags;
    // Starts the node without a limit, since zero maximums turn into UNLIMITED.
    node->SetDims({0, 0}, DIMS_MAX);
    m_nodes.Add(node);
    return node;
}

CLayout::SizeNode* CLayout::AddNode(uint32_t nodeType, uint32_t marginFlags) {
    // A leaf can't be the root: both passes expect the root's closing null as the last entry.
    ASSERT_MSG(m_nodes.Count() != 0, "m_nodes.Count() != 0");
    return AddGroup(nodeType, marginFlags);
}

// Nodes added from now until the matching End become children of this column, stacked vertically.
CLayout::SizeNode* CLayout::BeginColumn(uint32_t hPlace, uint32_t vPlace, uint32_t takesSpace) {
    return AddGroup(CODE_COLUMN, CtlLayoutPlacementFlags(hPlace, vPlace, takesSpace));
}

CLayout::SizeNode* CLayout::BeginRow(uint32_t hPlace, uint32_t vPlace, uint32_t takesSpace) {
    return AddGroup(CODE_ROW, CtlLayoutPlacementFlags(hPlace, vPlace, takesSpace));
}

CLayout::SizeNode* CLayout::AddFrame(int32_t childCode, uint32_t hPlace, uint32_t vPlace,
                                     uint32_t takesSpace) {
    SizeNode* node = AddNode(CODE_FRAME, CtlLayoutPlacementFlags(hPlace, vPlace, takesSpace));
    // The code is stored rather than the frame's id, and looked up in each pass, so the child may
    // be created after the layout is built.
    node->m_frameCode = childCode;
    return node;
}

// The single extent serves as width in a row and as height in a column. Filling is refused because
// a spacer has a set length. Unlike the other Add calls, this returns the node's index in the
// array.
uint32_t CLayout::AddSpace(float extent, uint32_t hPlace, uint32_t vPlace) {
    uint32_t marginFlags = CtlLayoutPlacementFlags(hPlace, vPlace, 1);
    ASSERT_MSG(marginFlags, "marginFlags");
    ASSERT_MSG(!(marginFlags & (FILL_H | FILL_V)), "!IS_TRUE(marginFlags & (FILL_H | FILL_V))");
    if (marginFlags & (LEFT | RIGHT))
        marginFlags |= TAKES_SPACE_H;
    if (marginFlags & (BOTTOM | TOP))
        marginFlags |= TAKES_SPACE_V;
    SizeNode* node = AddNode(CODE_SPACE, marginFlags);
    node->m_extent = extent;
    return m_nodes.Count() - 1;
}

void CLayout::End() {
    ASSERT_MSG(m_nodes.Count(), "m_nodes.Count()");
    // The null closes the innermost open group, since the recursive walk returns to the parent
    // when it meets one.
    m_nodes.Add(nullptr);
}

// Decides whether a node takes part in the passes. Groups and spacers do in any state; a frame
// needs an existing child that is shown or has keep-space set.
bool CLayout::IsActive(const SizeNode* node) const {
    if (node->m_nodeType != CODE_FRAME)
        return true;
    FrameId child = FrameGetChild(m_frameId, node->m_frameCode);
    if (!child)
        return false;
    return FrameIsShown(child) || (node->m_dimsFlags & DIMS_FLAG_KEEP_SPACE);
}

// An available size of zero means no limit. An empty layout answers {0, 0}, which CtlInstance
// takes as no answer and leaves the desired size alone. The root is treated as if it were a
// column's child.
Coord2f CLayout::Measure(Coord2f available) {
    if (!m_nodes.Count())
        return {0, 0};
    ASSERT_MSG(m_frameId, "m_frameId");
    if (available.x == 0)
        available.x = UNLIMITED;
    if (available.y == 0)
        available.y = UNLIMITED;
    uint32_t index = 0;
    Coord2f size = MeasureNode(&index, available, TAKES_SPACE_V);
    ASSERT_MSG(index == m_nodes.Count() - 1, "index == m_nodes.Count() - 1");
    ASSERT_MSG(*m_nodes.Top() == nullptr, "*m_nodes.Top() == NULL");
    return size;
}

// On entry the index is at the node to measure. For a leaf it stays there, for a group it ends on
// the closing null, so the caller's increment reaches the next sibling either way. The result
// includes the node's margins.
Coord2f CLayout::MeasureNode(uint32_t* index, Coord2f available, uint32_t consume) {
    ASSERT_MSG(index, "index");
    ASSERT_MSG(*index < m_nodes.Count() && m_nodes[*index], "node");
    const SizeNode* node = m_nodes[*index];
    const Rect2f& m = node->m_margins;
    Coord2f marginSum{m.x0 + m.x1, m.y0 + m.y1};
    Coord2f passed = available;
    bool skipQuery = false;
    // A maximum covers the margins as well: 300 available, a maximum of 200 and margins of 10 and
    // 10 leave 180 for the content.
    if (node->m_dimsFlags & DIMS_FLAG_MAX) {
        available.x = std::fmin(available.x, node->m_dims.x);
        available.y = std::fmin(available.y, node->m_dims.y);
    }
    // With both sizes fixed the content can't change the result, so no child frame directly under
    // this node's own query is asked. One fixed side just narrows what the content is offered.
    if (node->m_dimsFlags & DIMS_FLAG_FIXED) {
        if (node->m_dims.x != 0 && node->m_dims.y != 0)
            skipQuery = true;
        else if (node->m_dims.x != 0)
            available.x = node->m_dims.x;
        else if (node->m_dims.y != 0)
            available.y = node->m_dims.y;
    }
    Coord2f inner{std::fmax(available.x - marginSum.x, 0.0f),
                  std::fmax(available.y - marginSum.y, 0.0f)};
    Coord2f left = inner; // what the children of a group leave
    Coord2f size{0, 0};
    bool active = true;

    switch (node->m_nodeType) {
    case CODE_COLUMN:
    case CODE_ROW: {
        bool row = node->m_nodeType == CODE_ROW;
        uint32_t childConsume = row ? TAKES_SPACE_H : TAKES_SPACE_V;
        for (;;) {
            ++*index;
            ASSERT_MSG(*index < m_nodes.Count(), "node == NULL");
            const SizeNode* child = m_nodes[*index];
            if (!child)
                break;
            Coord2f childSize = MeasureNode(index, left, childConsume);
            // Clamping keeps the remaining room from going negative: a child wanting 80 where 50
            // is left counts as 50, and later siblings are offered 0.
            childSize.x = std::fmin(childSize.x, left.x);
            childSize.y = std::fmin(childSize.y, left.y);
            // The skip comes after the recursive call because the index still has to move past the
            // whole subtree.
            if (skipQuery)
                continue;
            // Children that take space add up along the group and the largest one sets the size
            // across it. A child with neither bit lies over its siblings and adds nothing along
            // the group.
            bool takes = child->m_marginFlags & CTL_LAYOUT_TAKES_SPACE;
            if (row) {
                ASSERT_MSG(child->m_marginFlags & HORIZONTAL_MASK,
                           "node->m_marginFlags.TestBits(HORIZONTAL_MASK)");
                if (takes) {
                    size.x += childSize.x;
                    left.x -= childSize.x;
                    ASSERT_MSG(left.x >= 0.0f, "localMaxDims.x >= 0.0f");
                }
                size.y = std::fmax(size.y, childSize.y);
            } else {
                ASSERT_MSG(child->m_marginFlags & VERTICAL_MASK,
                           "node->m_marginFlags.TestBits(VERTICAL_MASK)");
                if (takes) {
                    size.y += childSize.y;
                    left.y -= childSize.y;
                    ASSERT_MSG(left.y >= 0.0f, "localMaxDims.y >= 0.0f");
                }
                size.x = std::fmax(size.x, childSize.x);
            }
        }
        break;
    }
    case CODE_FRAME: {
        active = IsActive(node);
        if (active && !skipQuery)
            size = FrameMeasure(FrameGetChild(m_frameId, node->m_frameCode), inner);
        break;
    }
    case CODE_SPACE: {
        ASSERT_MSG(!skipQuery, "!skipQuery");
        // A spacer counts along its parent's direction and is 0 across it: an extent of 8 placed
        // LEFT and TOP in a column gives 0 by 8.
        uint32_t flags = FilterSpacerFlags(ICtlLayoutConsumed(node->m_marginFlags, consume));
        if (flags & (LEFT | RIGHT))
            size.x = node->m_extent;
        else if (flags & (BOTTOM | TOP))
            size.y = node->m_extent;
        break;
    }
    default:
        ASSERT_NO_VALID_CASE(node->m_nodeType);
    }

    // An inactive frame skips its sizes and its margins, so a hidden child leaves no gap of its
    // own. Fixed and minimum sizes describe the content, with margins added after: fixed 100 with
    // margins 10 and 10 gives 120.
    if (active) {
        if (node->m_dimsFlags & DIMS_FLAG_FIXED) {
            if (node->m_dims.x != 0)
                size.x = node->m_dims.x;
            if (node->m_dims.y != 0)
                size.y = node->m_dims.y;
        }
        if (node->m_dimsFlags & DIMS_FLAG_MIN) {
            if (node->m_dims.x != 0)
                size.x = std::fmax(size.x, node->m_dims.x);
            if (node->m_dims.y != 0)
                size.y = std::fmax(size.y, node->m_dims.y);
        }
        size.x += marginSum.x;
        size.y += marginSum.y;
    }
    // With no room left on an axis the node wants all it was offered.
    if (left.x == 0)
        size.x = passed.x;
    if (left.y == 0)
        size.y = passed.y;
    return size;
}

void CLayout::Arrange(const Rect2f& rect) {
    if (!m_nodes.Count())
        return;
    ASSERT_MSG(m_frameId, "m_frameId");
    // The walk cuts pieces off the rectangle it is given, so it works on a copy of the caller's.
    Rect2f margins = rect;
    uint32_t index = 0;
    ArrangeNode(&index, &margins, TAKES_SPACE_V);
    ASSERT_MSG(index == m_nodes.Count() - 1, "index == m_nodes.Count() - 1");
    ASSERT_MSG(*m_nodes.Top() == nullptr, "*m_nodes.Top() == NULL");
}

// The rectangle is both input and output: the node is placed in it and cuts off what it takes, and
// the rest goes to the next sibling. Child order therefore decides the result. The index follows
// the same contract as in MeasureNode.
void CLayout::ArrangeNode(uint32_t* index, Rect2f* margins, uint32_t consume) {
    ASSERT_MSG(index, "index");
    ASSERT_MSG(margins, "margins");
    ASSERT_MSG(*index < m_nodes.Count() && m_nodes[*index], "node");
    Rect2f& r = *margins;
    ASSERT_MSG(MathRectIsValid(r), "MathRectIsValid(rect)");
    const Rect2f r0 = r;
    const SizeNode* node = m_nodes[*index];
    const Rect2f& m = node->m_margins;
    Coord2f marginSum{m.x0 + m.x1, m.y0 + m.y1};
    // Taken before margins are cut, because MeasureNode subtracts them itself.
    Coord2f limit{r.x1 - r.x0, r.y1 - r.y0};
    if (node->m_dimsFlags & DIMS_FLAG_MAX) {
        limit.x = std::fmin(limit.x, node->m_dims.x);
        limit.y = std::fmin(limit.y, node->m_dims.y);
    }
    // A node centred on both axes reserves nothing, so both takes-space bits go. Other nodes keep
    // just the bit for the parent's direction.
    uint32_t flags = (node->m_marginFlags & ~CTL_LAYOUT_TAKES_SPACE) == CENTER
                         ? CENTER
                         : ICtlLayoutConsumed(node->m_marginFlags, consume);
    bool active = IsActive(node);
    if (active) {
        // An edge-placed node gives up the margin at its own edge first, and the opposite one
        // after placement. Centred and filling nodes lose both now, since they are placed between
        // them.
        if (flags & LEFT)
            ICtlLayoutShrink(m.x0, FRAME_MARGINS_LEFT, &r);
        else if (flags & RIGHT)
            ICtlLayoutShrink(m.x1, FRAME_MARGINS_RIGHT, &r);
        else if (flags & (CENTER | FILL_H)) {
            ICtlLayoutShrink(m.x0, FRAME_MARGINS_LEFT, &r);
            ICtlLayoutShrink(m.x1, FRAME_MARGINS_RIGHT, &r);
        }
        if (flags & BOTTOM)
            ICtlLayoutShrink(m.y0, FRAME_MARGINS_BOTTOM, &r);
        else if (flags & TOP)
            ICtlLayoutShrink(m.y1, FRAME_MARGINS_TOP, &r);
        else if (flags & (CENTER | FILL_V)) {
            ICtlLayoutShrink(m.y0, FRAME_MARGINS_BOTTOM, &r);
            ICtlLayoutShrink(m.y1, FRAME_MARGINS_TOP, &r);
        }
    }

    switch (node->m_nodeType) {
    case CODE_COLUMN:
    case CODE_ROW: {
        uint32_t childConsume = node->m_nodeType == CODE_ROW ? TAKES_SPACE_H : TAKES_SPACE_V;
        // Measuring runs on a copy of the index, as the loop below has to walk the same children
        // again.
        uint32_t measureIndex = *index;
        Coord2f measured = MeasureNode(&measureIndex, limit, childConsume);
        float cw = std::fmax(measured.x - marginSum.x, 0.0f);
        float ch = std::fmax(measured.y - marginSum.y, 0.0f);
        // Content size and placement decide the group's box; a filling axis keeps the full room. Y
        // grows upwards, so TOP hangs from y1. Centring 40 in a height of 0 to 100 gives 30 to 70.
        Rect2f group = r;
        if (flags & BOTTOM)
            group.y1 = group.y0 + ch;
        else if (flags & TOP)
            group.y0 = group.y1 - ch;
        else if ((flags & VERTICAL_MASK) == CENTER) {
            group.y0 = r.y0 + ((r.y1 - r.y0) - ch) * 0.5f;
            group.y1 = group.y0 + ch;
        }
        if (flags & LEFT)
            group.x1 = group.x0 + cw;
        else if (flags & RIGHT)
            group.x0 = group.x1 - cw;
        else if ((flags & CENTER) && !(flags & FILL_H)) {
            group.x0 = r.x0 + ((r.x1 - r.x0) - cw) * 0.5f;
            group.x1 = group.x0 + cw;
        }
        ASSERT_MSG(MathRectIsValid(group), "MathRectIsValid(fixedRect)");
        for (;;) {
            ++*index;
            ASSERT_MSG(*index < m_nodes.Count(), "node == NULL");
            const SizeNode* child = m_nodes[*index];
            if (!child)
                break;
            ASSERT_MSG(node->m_nodeType != CODE_ROW || (child->m_marginFlags & HORIZONTAL_MASK),
                       "thisNode->m_nodeType != CODE_ROW || IS_TRUE(node->m_marginFlags & "
                       "HORIZONTAL_MASK)");
            ASSERT_MSG(node->m_nodeType != CODE_COLUMN || (child->m_marginFlags & VERTICAL_MASK),
                       "thisNode->m_nodeType != CODE_COLUMN || IS_TRUE(node->m_marginFlags & "
                       "VERTICAL_MASK)");
            // Children cut from the group's own box, not from r, so what they take doesn't reach
            // the group's siblings.
            ArrangeNode(index, &group, childConsume);
        }
        // The group's content size is reserved along the parent's direction. Placement bits are
        // passed on as frame margin edges, so the two sets of values must stay equal.
        if (flags & TAKES_SPACE_V)
            ICtlLayoutShrink(ch, flags & (FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP), &r);
        else if (flags & TAKES_SPACE_H)
            ICtlLayoutShrink(cw, flags & (FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT), &r);
        break;
    }
    case CODE_FRAME: {
        if (!active)
            break;
        // A fixed size is passed exactly unless that axis fills, where it becomes an upper bound.
        // Upper bounds lose the margins and the other two don't, which matches how MeasureNode
        // counts them.
        bool fixed = node->m_dimsFlags & DIMS_FLAG_FIXED;
        bool minimum = node->m_dimsFlags & DIMS_FLAG_MIN;
        FrameMarginsParams params{};
        if (node->m_dims.x != 0) {
            if (fixed && !(flags & FILL_H)) {
                params.inputMask |= FRAME_MARGINS_WIDTH_FIXED;
                params.givenWidth = node->m_dims.x;
            } else if (minimum) {
                params.inputMask |= FRAME_MARGINS_WIDTH_MAX; // at least the given width
                params.givenWidth = node->m_dims.x;
            } else {
                params.inputMask |= FRAME_MARGINS_WIDTH_MIN; // at most the given width
                params.givenWidth = std::fmax(node->m_dims.x - marginSum.x, 0.0f);
            }
        }
        if (node->m_dims.y != 0) {
            if (fixed && !(flags & FILL_V)) {
                params.inputMask |= FRAME_MARGINS_HEIGHT_FIXED;
                params.givenHeight = node->m_dims.y;
            } else if (minimum) {
                params.inputMask |= FRAME_MARGINS_HEIGHT_MAX;
                params.givenHeight = node->m_dims.y;
            } else {
                params.inputMask |= FRAME_MARGINS_HEIGHT_MIN;
                params.givenHeight = std::fmax(node->m_dims.y - marginSum.y, 0.0f);
            }
        }
        FrameMarginsPlace(FrameGetChild(m_frameId, node->m_frameCode), flags, &r, &params);
        break;
    }
    case CODE_SPACE: {
        uint32_t spacer = FilterSpacerFlags(flags);
        ICtlLayoutShrink(node->m_extent, spacer & FRAME_MARGINS_EDGE_FLAGS, &r);
        break;
    }
    default:
        ASSERT_NO_VALID_CASE(node->m_nodeType);
    }

    // Along the taken axis the far margin follows the content: in a row 200 wide, a LEFT group 50
    // wide with margins 4 and 6 moves x0 from 0 to 4, 54 and then 60.
    if (active) {
        if (flags & TAKES_SPACE_H) {
            if (flags & LEFT)
                ICtlLayoutShrink(m.x1, FRAME_MARGINS_LEFT, &r);
            else if (flags & RIGHT)
                ICtlLayoutShrink(m.x0, FRAME_MARGINS_RIGHT, &r);
        } else if (marginSum.x != 0) {
            // Margins on an axis the node doesn't take must not narrow the next sibling, so that
            // axis returns to its state on entry.
            r.x0 = r0.x0;
            r.x1 = r0.x1;
        }
        if (flags & TAKES_SPACE_V) {
            if (flags & BOTTOM)
                ICtlLayoutShrink(m.y1, FRAME_MARGINS_BOTTOM, &r);
            else if (flags & TOP)
                ICtlLayoutShrink(m.y0, FRAME_MARGINS_TOP, &r);
        } else if (marginSum.y != 0) {
            r.y0 = r0.y0;
            r.y1 = r0.y1;
        }
    }
    ASSERT_MSG(MathRectIsValid(r), "MathRectIsValid(localMargins)");
}

} // namespace Ui

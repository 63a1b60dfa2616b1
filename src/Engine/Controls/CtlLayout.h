// Nested rows and columns of a frame's children, described once as a flat node list
// (pre-order: a group, its children, a null that closes it), measured and arranged
// through the frame system's margin services. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// Placements: hPlace 0 left, 1 centre, 2 right, 3 fill; vPlace 0 top, 1 centre, 2 bottom,
// 3 fill. With takesSpace the node takes its extent out of the free space on each axis
// that is not centred.
uint32_t CtlLayoutPlacementFlags(uint32_t hPlace, uint32_t vPlace, uint32_t takesSpace);
// Asserts that the flags place the node on both axes without contradicting themselves.
void CtlLayoutValidateFlags(uint32_t marginFlags);

namespace Ui {

// The base's one operation filters a spacer's flags; it passes them unchanged.
class CLayoutBase {
public:
    virtual uint32_t FilterSpacerFlags(uint32_t flags) const { return flags; }

protected:
    CLayoutBase() = default;
    ~CLayoutBase() = default;
};

class CLayout : public CLayoutBase {
public:
    // Margin flags of a node.
    static constexpr uint32_t BOTTOM = 0x1;
    static constexpr uint32_t CENTER = 0x2;
    static constexpr uint32_t LEFT = 0x4;
    static constexpr uint32_t RIGHT = 0x8;
    static constexpr uint32_t TOP = 0x10;
    static constexpr uint32_t FILL_H = 0x20;
    static constexpr uint32_t FILL_V = 0x40;
    static constexpr uint32_t TAKES_SPACE_H = 0x80;
    static constexpr uint32_t TAKES_SPACE_V = 0x100;
    static constexpr uint32_t HORIZONTAL_MASK = CENTER | LEFT | RIGHT | FILL_H;
    static constexpr uint32_t VERTICAL_MASK = BOTTOM | CENTER | TOP | FILL_V;
    static_assert(HORIZONTAL_MASK == 0x2e && VERTICAL_MASK == 0x53);

    // Node types.
    static constexpr uint32_t CODE_COLUMN = 0;
    static constexpr uint32_t CODE_FRAME = 1;
    static constexpr uint32_t CODE_SPACE = 2;
    static constexpr uint32_t CODE_ROW = 3;

    // Kinds of SetDims: a zero extent of DIMS_MAX means unlimited.
    static constexpr uint32_t DIMS_MAX = 0;
    static constexpr uint32_t DIMS_MIN = 1;
    static constexpr uint32_t DIMS_FIXED = 2;

    // Dims flag bits.
    static constexpr uint8_t DIMS_FLAG_MAX = 0x1;
    static constexpr uint8_t DIMS_FLAG_MIN = 0x2;
    static constexpr uint8_t DIMS_FLAG_FIXED = 0x4;
    static constexpr uint8_t DIMS_FLAG_KEEP_SPACE = 0x8;

    static constexpr float UNLIMITED = 100000.0f;

    class SizeNode final {
    public:
        virtual void SetDims(Coord2f size, uint32_t dimsType);
        // {left, bottom, right, top}: space kept around the node.
        virtual void SetMargins(const Rect2f& margins);
        // A hidden frame still takes its space.
        virtual void SetKeepSpace(uint32_t keep);

        union {
            int32_t m_frameCode; // frame nodes: the child's code
            float m_extent;      // spacers
        };
        Coord2f m_dims;
        uint8_t m_dimsFlags = 0;
        Rect2f m_margins{0, 0, 0, 0};
        uint32_t m_marginFlags = 0;
        uint32_t m_nodeType = CODE_COLUMN;

    protected:
        friend class CLayout;
        SizeNode();
        ~SizeNode() = default;
    };

    CLayout();
    ~CLayout();
    CLayout(const CLayout&) = delete;
    CLayout& operator=(const CLayout&) = delete;

    uint32_t FilterSpacerFlags(uint32_t flags) const override;

    void SetFrame(FrameId frameId) { m_frameId = frameId; }
    FrameId GetFrame() const { return m_frameId; }
    // Every node back to the pool; the frame stays.
    void Clear();

    SizeNode* BeginColumn(uint32_t hPlace, uint32_t vPlace, uint32_t takesSpace);
    SizeNode* BeginRow(uint32_t hPlace, uint32_t vPlace, uint32_t takesSpace);
    SizeNode* AddFrame(int32_t childCode, uint32_t hPlace, uint32_t vPlace, uint32_t takesSpace);
    // The spacer's index in the node list.
    uint32_t AddSpace(float extent, uint32_t hPlace, uint32_t vPlace);
    // Closes the innermost open group.
    void End();

    // An empty layout measures (0, 0); a zero available extent is unlimited.
    Coord2f Measure(Coord2f available);
    void Arrange(const Rect2f& rect);

    uint32_t NodeCount() const { return m_nodes.Count(); }
    SizeNode* Node(uint32_t index) { return m_nodes[index]; }

private:
    SizeNode* AddNode(uint32_t nodeType, uint32_t marginFlags);
    SizeNode* AddGroup(uint32_t nodeType, uint32_t marginFlags);
    bool IsActive(const SizeNode* node) const;
    Coord2f MeasureNode(uint32_t* index, Coord2f available, uint32_t consume);
    void ArrangeNode(uint32_t* index, Rect2f* margins, uint32_t consume);

    FrameId m_frameId = 0;
    TArray<SizeNode*> m_nodes;
};

} // namespace Ui

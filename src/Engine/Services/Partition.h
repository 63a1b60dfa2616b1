// A fixed grid of square cells over a world rectangle on the ground plane (x, y).
// Items (lights, props, zones, ...) are linked into every cell their rectangle or
// circle covers, so that a region query visits only nearby items. Rows count from the
// rectangle's maxY downward, columns from minX. Not locked: one owner thread.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

namespace IPartition {
// One per item and covered cell.
struct Tag {
    void* item;
    uint8_t x, y;
    TLink<Tag> itemLink; // in the item's tag list
    TLink<Tag> cellLink; // in the cell's tag list
};
} // namespace IPartition

// The record each item carries at the partition's link offset.
struct PartitionItemLink {
    PartitionItemLink();
    TList<IPartition::Tag> tags;
    uint8_t rect[4]; // covered cells x0, y0, x1, y1 (ends exclusive); all 0 when none
    // For owners: an owner visiting the query's cells marks each item with the query
    // stamp in one of these and skips it when already marked; -1 when not linked.
    uint32_t stamp[2];
};

struct PartitionCell {
    PartitionCell();
    TList<IPartition::Tag> tags;
    Rect2f rect;    // its world rectangle
    uint32_t flags; // the owners' visible-cell marks
};

// Cell rectangles: {x0, y0, x1, y1}, ends exclusive.
struct PartitionCellRect {
    uint32_t x0, y0, x1, y1;
};

class CPartition {
public:
    CPartition();
    ~CPartition();
    CPartition(const CPartition&) = delete;
    CPartition& operator=(const CPartition&) = delete;

    // Cells of chunkTilesXy x 96 units (a power of two from 2 to 32), fewer than 256
    // on a side; an existing grid is cleared and rebuilt.
    void Create(const Rect2f& rect, uint32_t chunkTilesXy);
    void Clear();
    void Destroy();
    PartitionCellRect RectToCells(const Rect2f& rect) const;
    // The non-empty cells of the rectangle, row by row, in Results().
    void QueryCells(const PartitionCellRect& cells);
    // The non-empty cells within `range` cells of the point whose bit is set in either
    // visibility window (rows of the window at `level`, null when none); each cell's
    // flags: 1 main bit, 2 reflection bit. Built with the map library.
    void QueryVisibleCells(const Coord2f& point, uint32_t range, uint32_t level,
                           const uint32_t* mainRows, const uint32_t* mainEnd,
                           const uint32_t* reflRows, const uint32_t* reflEnd);
    void InsertRect(void* item, const Rect2f& rect);
    void InsertCircle(void* item, const Coord2f& centre, float radius);
    void Remove(void* item);

    void SetLinkOffset(uint32_t linkOffset) { m_linkOffset = linkOffset; }
    PartitionItemLink* GetItemLink(void* item) const;
    const TArray<PartitionCell*>& Results() const { return m_results; }
    PartitionCell* GetCell(uint32_t x, uint32_t y) const;
    uint32_t GetDimsX() const { return m_dimsX; }
    uint32_t GetDimsY() const { return m_dimsY; }

    uint32_t m_queryStamp = 0; // the owners' per-query counter

private:
    void IAddTag(void* item, PartitionItemLink* link, uint32_t x, uint32_t y);
    void IFreeTag(IPartition::Tag* tag);
    void IFreeCells();

    uint32_t m_created = 0;
    uint32_t m_dimsX = 0, m_dimsY = 0;
    float m_inverseCellSize = 0;
    PartitionCellRect m_cellRect = {};
    Rect2f m_rect = {};
    PartitionCell* m_cells = nullptr;
    uint32_t m_cellCount = 0;
    CBlockPool m_tagPool;
    uint32_t m_linkOffset = LINK_OFFSET_UNINIT;
    TArray<PartitionCell*> m_results;
};

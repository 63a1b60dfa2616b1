/*
 * Keeps a two-way index between items and grid cells: one pooled tag per covered cell sits in both
 * the item's list and the cell's list, so either side can be walked. Inserting turns a world
 * rectangle into a cell rectangle, compares it with the one stored in the item, and adds or frees
 * tags to match; a query gathers the cells that hold tags. SetLinkOffset must come before the
 * first insertion, and Create before insertions, removals and queries. Rebuilding or destroying
 * the grid first resets the linked items.
 */
#include "Engine/Services/Partition.h"

#include "Base/Rtl/Mem.h"

#include <cstring>
#include <new>

namespace {

constexpr float PARTITION_TILE_UNITS = 96.0f;
// The visibility bits: a bit spans 2 x 2 tiles over five mip levels.
constexpr uint32_t PARTITION_VIS_TILES_PER_BIT_XY_LOG2 = 1;
constexpr uint32_t PARTITION_VIS_MIP_LEVELS = 5;

using PartitionTag = IPartition::Tag;

// Ends are exclusive: with r = {2, 2, 5, 5}, column 4 is inside and column 5 is not.
bool PartitionInside(const uint8_t r[4], uint32_t x, uint32_t y) {
    return x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
}

bool PartitionIsEmpty(const uint8_t r[4]) {
    return !(r[0] < r[2] && r[1] < r[3]);
}

// The world rectangle's part of rect; false when nothing is left.
bool PartitionIntersect(const Rect2f& world, const Rect2f& rect, Rect2f* out) {
    *out = {rect.x0 > world.x0 ? rect.x0 : world.x0, rect.y0 > world.y0 ? rect.y0 : world.y0,
            rect.x1 < world.x1 ? rect.x1 : world.x1, rect.y1 < world.y1 ? rect.y1 : world.y1};
    // Strict comparisons: a rectangle that merely touches the world's edge has no part in it.
    return out->x0 < out->x1 && out->y0 < out->y1;
}

} // namespace

PartitionItemLink::PartitionItemLink()
    : tags(LinkOffset<PartitionTag>(&PartitionTag::itemLink)), rect{0, 0, 0, 0},
      stamp{0xFFFFFFFF, 0xFFFFFFFF} {}

PartitionCell::PartitionCell()
    : tags(LinkOffset<PartitionTag>(&PartitionTag::cellLink)), rect{0, 0, 0, 0}, flags(0) {}

CPartition::CPartition() : m_results(64) {}

CPartition::~CPartition() {
    Destroy();
}

void CPartition::Create(const Rect2f& rect, uint32_t chunkTilesXy) {
    ASSERT(MathIsPow2(chunkTilesXy));
    ASSERT_MSG(chunkTilesXy >= (1u << PARTITION_VIS_TILES_PER_BIT_XY_LOG2),
               "chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY");
    ASSERT_MSG(chunkTilesXy <
                   (1u << (PARTITION_VIS_TILES_PER_BIT_XY_LOG2 + PARTITION_VIS_MIP_LEVELS)),
               "chunkTilesXy < (1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS))");
    const float cellSize = float(chunkTilesXy) * PARTITION_TILE_UNITS;
    if (m_created)
        Clear();
    else
        m_created = 1;
    m_rect = rect;
    m_inverseCellSize = 1 / cellSize;
    // With 8 tiles a cell is 768 units, so a world 7680 units wide gets 10 columns.
    m_dimsX = MathFloatToUnsigned((rect.x1 - rect.x0) * m_inverseCellSize);
    m_dimsY = MathFloatToUnsigned((rect.y1 - rect.y0) * m_inverseCellSize);
    // Tags and item rectangles hold cell numbers in bytes; an exclusive end of 255 still fits.
    ASSERT_MSG(m_dimsX < 256, "m_dims.x < 256");
    ASSERT_MSG(m_dimsY < 256, "m_dims.y < 256");
    m_cellRect = {0, 0, m_dimsX, m_dimsY};
    IFreeCells();
    m_cellCount = m_dimsX * m_dimsY;
    if (m_cellCount)
        m_cells = static_cast<PartitionCell*>(MemAlloc(m_cellCount * sizeof(PartitionCell)));
    for (uint32_t row = 0; row < m_dimsY; ++row) {
        for (uint32_t col = 0; col < m_dimsX; ++col) {
            PartitionCell* cell = new (&m_cells[row * m_dimsX + col]) PartitionCell;
            float x0 = rect.x0 + float(col) * cellSize;
            float y1 = rect.y1 - float(row) * cellSize;
            cell->rect = {x0, y1 - cellSize, x0 + cellSize, y1};
        }
    }
}

void CPartition::IFreeCells() {
    // Cells are empty here: their tags went with Clear.
    for (uint32_t i = 0; i < m_cellCount; ++i)
        m_cells[i].~PartitionCell();
    MemFree(m_cells);
    m_cells = nullptr;
    m_cellCount = 0;
}

void CPartition::Clear() {
    for (uint32_t i = 0; i < m_cellCount; ++i) {
        while (PartitionTag* tag = m_cells[i].tags.Head()) {
            PartitionItemLink* link = GetItemLink(tag->item);
            std::memset(link->rect, 0, 4);
            link->stamp[0] = link->stamp[1] = 0xFFFFFFFF;
            // Takes the tag out of this cell's list too, which is what ends the loop.
            IFreeTag(tag);
        }
    }
}

void CPartition::Destroy() {
    // Items still linked are let go first, so none keeps a list of freed tags.
    Clear();
    m_results.Clear();
    m_tagPool.Clear();
    IFreeCells();
    m_created = 0;
}

PartitionItemLink* CPartition::GetItemLink(void* item) const {
    ASSERT_MSG(m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
    return reinterpret_cast<PartitionItemLink*>(static_cast<uint8_t*>(item) + m_linkOffset);
}

PartitionCell* CPartition::GetCell(uint32_t x, uint32_t y) const {
    ASSERT_MSG(x < m_dimsX && y < m_dimsY, "x < m_dims.x && y < m_dims.y");
    return &m_cells[y * m_dimsX + x];
}

// Starts round down and ends round up, so a partly covered cell counts. With 768-unit cells and a
// world from x = 0, a rectangle from 700 to 800 gives 0 and 2, which is columns 0 and 1. The rows
// swap y: the top edge gives the first row.
PartitionCellRect CPartition::RectToCells(const Rect2f& rect) const {
    Rect2f r;
    if (!PartitionIntersect(m_rect, rect, &r))
        return {0, 0, 0, 0};
    const float inv = m_inverseCellSize;
    // The cell count is rounded, so a rectangle that is not a whole number of cells
    // reaches past the last cells: what lies there belongs to them.
    if (!m_dimsX || !m_dimsY)
        return {0, 0, 0, 0};
    auto clamp = [](uint32_t v, uint32_t limit) { return v < limit ? v : limit; };
    return {clamp(MathFloatToUnsignedFloor((r.x0 - m_rect.x0) * inv), m_dimsX - 1),
            clamp(MathFloatToUnsignedFloor((m_rect.y1 - r.y1) * inv), m_dimsY - 1),
            clamp(MathFloatToUnsignedCeil((r.x1 - m_rect.x0) * inv), m_dimsX),
            clamp(MathFloatToUnsignedCeil((m_rect.y1 - r.y0) * inv), m_dimsY)};
}

void CPartition::QueryCells(const PartitionCellRect& cells) {
    ASSERT(m_created);
    PartitionCellRect r = {cells.x0, cells.y0, cells.x1 < m_dimsX ? cells.x1 : m_dimsX,
                           cells.y1 < m_dimsY ? cells.y1 : m_dimsY};
    // Emptied before the early return, so an empty query does not leave the last one's cells.
    m_results.Shrink(0);
    if (r.x0 >= r.x1 || r.y0 >= r.y1)
        return;
    for (uint32_t y = r.y0; y < r.y1; ++y) {
        for (uint32_t x = r.x0; x < r.x1; ++x) {
            PartitionCell* cell = &m_cells[y * m_dimsX + x];
            if (!cell->tags.IsEmpty())
                m_results.Add(cell);
        }
    }
}

// The caller makes sure the item has no tag for this cell yet; nothing here looks for a duplicate.
void CPartition::IAddTag(void* item, PartitionItemLink* link, uint32_t x, uint32_t y) {
    auto tag = new (m_tagPool.Alloc(sizeof(PartitionTag))) PartitionTag;
    tag->item = item;
    tag->x = uint8_t(x);
    tag->y = uint8_t(y);
    m_cells[y * m_dimsX + x].tags.LinkTail(tag);
    link->tags.LinkTail(tag);
}

void CPartition::IFreeTag(PartitionTag* tag) {
    tag->~Tag(); // the links unlink themselves
    m_tagPool.Free(tag);
}

// Moves or first links an item, working by difference where its old and new cells partly overlap.
// Going from {2, 2, 5, 5} to {3, 2, 6, 5} frees the three tags of column 2, adds three for column
// 5 and keeps the other six.
void CPartition::InsertRect(void* item, const Rect2f& rect) {
    ASSERT(m_created);
    Rect2f clipped;
    if (!PartitionIntersect(m_rect, rect, &clipped)) {
        Remove(item);
        return;
    }
    PartitionItemLink* link = GetItemLink(item);
    const PartitionCellRect cells = RectToCells(clipped);
    const uint8_t n[4] = {uint8_t(cells.x0), uint8_t(cells.y0), uint8_t(cells.x1),
                          uint8_t(cells.y1)};
    uint8_t* o = link->rect;
    // A move within the same cells ends here, with no tag touched.
    if (o[0] == n[0] && o[1] == n[1] && o[2] == n[2] && o[3] == n[3])
        return;
    const bool overlap = o[0] < n[2] && n[0] < o[2] && o[1] < n[3] && n[1] < o[3];
    const bool oInsideN = o[0] >= n[0] && o[1] >= n[1] && o[2] <= n[2] && o[3] <= n[3];
    // With no old cells, no common cells, or the old ones all within the new, the tags are rebuilt
    // from scratch.
    if (PartitionIsEmpty(o) || !overlap || oInsideN) {
        while (PartitionTag* tag = link->tags.Head())
            IFreeTag(tag);
        for (uint32_t y = n[1]; y < n[3]; ++y)
            for (uint32_t x = n[0]; x < n[2]; ++x)
                IAddTag(item, link, x, y);
    } else {
        for (PartitionTag* tag = link->tags.Head(); tag;) {
            // Read before the tag may be freed, since freeing unlinks it.
            PartitionTag* next = link->tags.Next(tag);
            if (!PartitionInside(n, tag->x, tag->y))
                IFreeTag(tag);
            tag = next;
        }
        for (uint32_t y = n[1]; y < n[3]; ++y)
            for (uint32_t x = n[0]; x < n[2]; ++x)
                if (!PartitionInside(o, x, y))
                    IAddTag(item, link, x, y);
    }
    // An empty result is stored as all zeros, the one form that means not linked.
    if (PartitionIsEmpty(n))
        std::memset(o, 0, 4);
    else
        std::memcpy(o, n, 4);
}

// The circle is linked by its bounding square, so corner cells it does not reach may hold it too.
void CPartition::InsertCircle(void* item, const Coord2f& centre, float radius) {
    InsertRect(item, {centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius});
}

void CPartition::Remove(void* item) {
    ASSERT(m_created);
    PartitionItemLink* link = GetItemLink(item);
    std::memset(link->rect, 0, 4);
    link->stamp[0] = link->stamp[1] = 0xFFFFFFFF;
    while (PartitionTag* tag = link->tags.Head())
        IFreeTag(tag);
}

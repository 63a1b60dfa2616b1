/*
 * Keeps, for each link, a grid of bit sets in which bit n of a cell means that agent n's rectangle
 * covers that cell. Relink is the path for a moving agent: it clamps the new rectangle, clears the
 * agent's bits under the stored one and sets them under the new one. Query merges cells back into
 * one set of ids. Cells are found by offset from the dimensions, so SetDims must come before any
 * linking.
 */
#include "Engine/Agent/AgInt.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <new>
#include <utility>

namespace {

CAgentCell* IAgMapCellsAlloc(uint32_t count) {
    if (!count)
        return nullptr;
    // Raw memory, so each cell is constructed in place; IAgMapCellsFree needs the same count to
    // destroy them.
    auto* cells = static_cast<CAgentCell*>(MemAlloc(sizeof(CAgentCell) * count));
    for (uint32_t i = 0; i < count; ++i)
        new (cells + i) CAgentCell;
    return cells;
}

void IAgMapCellsFree(CAgentCell* cells, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        cells[i].~CAgentCell();
    MemFree(cells);
}

int IAgMapClampInt(int value, int low, int high) {
    return value < low ? low : value > high ? high : value;
}

} // namespace

CAgentCellMap::~CAgentCellMap() {
    for (CAgentCell* cells : m_cells)
        IAgMapCellsFree(cells, m_cellCount);
}

void CAgentCellMap::SetDims(const AgentCellRect& rect) {
    ASSERT_MSG(rect.x1 >= rect.x0, "rect.x1 >= rect.x0");
    ASSERT_MSG(rect.y1 >= rect.y0, "rect.y1 >= rect.y0");
    uint32_t count = uint32_t(rect.x1 - rect.x0) * uint32_t(rect.y1 - rect.y0);
    for (CAgentCell*& cells : m_cells) {
        CAgentCell* grown = IAgMapCellsAlloc(count);
        // Sets move by flat index, not by coordinate: growing from 4 to 5 cells wide turns index 4
        // from the second row's first cell into the first row's last.
        for (uint32_t i = 0; i < count && i < m_cellCount; ++i)
            static_cast<CBitArray&>(grown[i]) = std::move(static_cast<CBitArray&>(cells[i]));
        IAgMapCellsFree(cells, m_cellCount);
        cells = grown;
    }
    // Set only after the loop, as both links' old arrays are moved and freed by the old count.
    m_cellCount = count;
    m_dims = rect;
}

void CAgentCellMap::Clamp(AgentCellRect* rect) const {
    ASSERT_MSG(rect->x1 >= rect->x0, "rect->x1 >= rect->x0");
    ASSERT_MSG(rect->y1 >= rect->y0, "rect->y1 >= rect->y0");
    // Both edges clamp to the same range, so their order holds; a rectangle wholly outside becomes
    // empty, as 6..8 in 0..4 gives 4..4.
    rect->x0 = int8_t(IAgMapClampInt(rect->x0, m_dims.x0, m_dims.x1));
    rect->x1 = int8_t(IAgMapClampInt(rect->x1, m_dims.x0, m_dims.x1));
    rect->y0 = int8_t(IAgMapClampInt(rect->y0, m_dims.y0, m_dims.y1));
    rect->y1 = int8_t(IAgMapClampInt(rect->y1, m_dims.y0, m_dims.y1));
    ASSERT_MSG(rect->x1 >= rect->x0, "rect->x1 >= rect->x0");
    ASSERT_MSG(rect->y1 >= rect->y0, "rect->y1 >= rect->y0");
}

void CAgentCellMap::ICheck(uint32_t link, const AgentCellRect& rect) const {
    ASSERT_MSG(link < CELL_LINKS, "link < LINKS");
    ASSERT_MSG(rect.x1 >= rect.x0, "rect.x1 >= rect.x0");
    ASSERT_MSG(rect.y1 >= rect.y0, "rect.y1 >= rect.y0");
    ASSERT_MSG(rect.x0 >= m_dims.x0 && rect.x1 <= m_dims.x1 && rect.y0 >= m_dims.y0 &&
                   rect.y1 <= m_dims.y1,
               "rect inside m_dims");
}

uint32_t CAgentCellMap::IIndex(int x, int y) const {
    // Row by row from the low corner: with dims {-2, -1, 3, 4}, cell (0, 1) is 2 * 5 + 2 = 12.
    return uint32_t(y - m_dims.y0) * uint32_t(m_dims.x1 - m_dims.x0) + uint32_t(x - m_dims.x0);
}

void CAgentCellMap::Link(uint32_t link, AgentId agent, const AgentCellRect& rect) {
    ICheck(link, rect);
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x)
            m_cells[link][IIndex(x, y)].SetBits(agent, 1, 1);
}

void CAgentCellMap::Unlink(uint32_t link, AgentId agent, const AgentCellRect& rect) {
    ICheck(link, rect);
    // Clearing the bit trims the trailing zero words of the cell.
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x)
            m_cells[link][IIndex(x, y)].ClearBit(agent);
}

bool CAgentCellMap::Relink(uint32_t link, AgentId agent, AgentCellRect* stored,
                           AgentCellRect rect) {
    // Clamped before comparing, since the stored rectangle is a clamped one too; moves beyond the
    // edge then count as no change.
    Clamp(&rect);
    if (rect == *stored)
        return false;
    Unlink(link, agent, *stored);
    Link(link, agent, rect);
    *stored = rect;
    return true;
}

void CAgentCellMap::Query(CBitArray* result, uint32_t link, AgentCellRect rect) const {
    Clamp(&rect);
    ICheck(link, rect);
    // Or only adds bits, so earlier results must go first.
    result->Shrink(0);
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x)
            result->Or(m_cells[link][IIndex(x, y)]);
}

bool CAgentCellMap::ContainsPoint(float x, float y) const {
    // The far edges count as inside, though cell rectangles exclude them.
    return x >= float(m_dims.x0) * CELL_SIZE && x <= float(m_dims.x1) * CELL_SIZE &&
           y >= float(m_dims.y0) * CELL_SIZE && y <= float(m_dims.y1) * CELL_SIZE;
}

const CBitArray& CAgentCellMap::GetCell(uint32_t link, int x, int y) const {
    ICheck(link, {int8_t(x), int8_t(y), int8_t(x + 1), int8_t(y + 1)});
    return m_cells[link][IIndex(x, y)];
}

/*
 * Walks a grid by carrying a position along a direction from one cell border to the next. Init
 * must come first; Start or StartWindowed then sets position, direction and remaining distance,
 * and ILocate moves an outside start onto the grid, finds its cell and builds that cell's four
 * edges. Step crosses one edge at a time and shifts the cell number and the edges together.
 * MapVisRectToWindow is separate integer arithmetic on chunk coordinates.
 */
#include "Engine/Services/GridWalker.h"

#include "Base/Rtl/Err.h"

#include <algorithm>
#include <cmath>
#include <limits>

void CGridWalker::Init(const Rect2f& rect, uint32_t dimsX, uint32_t dimsY) {
    ASSERT(dimsX && dimsY);
    // StartWindowed sets this flag and Start leaves it alone, so it takes another Init to lift the
    // window.
    m_windowed = 0;
    m_rect = rect;
    m_dimsX = dimsX;
    m_dimsY = dimsY;
    m_cellW = (rect.x1 - rect.x0) / float(dimsX);
    m_cellH = (rect.y1 - rect.y0) / float(dimsY);
}

bool CGridWalker::Start(const Coord2f& from, const Coord2f& to) {
    float dx = to.x - from.x, dy = to.y - from.y;
    if (dx == 0 && dy == 0) {
        m_remaining = 0;
        m_direction = {0, 0};
    } else {
        // Dividing by the length makes distances along the ray plain world units: from (0,0) to
        // (3,4) the direction is (0.6, 0.8) and 5 remain.
        float length = std::sqrt(dx * dx + dy * dy);
        m_remaining = length;
        m_direction = {dx / length, dy / length};
    }
    m_position = from;
    return ILocate();
}

bool CGridWalker::StartWindowed(const Coord2f& point, const Coord2f& direction,
                                const Rect2f& rect) {
    m_windowed = 1;
    m_position = point;
    m_direction = direction;
    m_remaining = std::numeric_limits<float>::infinity();
    // Rounded outward and half-open: with cells 10 wide from x = 0, a rectangle from 12 to 35
    // gives columns 1 up to but not including 4. Rows count downward, so the larger y gives the
    // first row.
    float x0 = std::floor((std::max(rect.x0, m_rect.x0) - m_rect.x0) / m_cellW);
    float y0 = std::floor((m_rect.y1 - std::min(rect.y1, m_rect.y1)) / m_cellH);
    float x1 = std::ceil((std::min(rect.x1, m_rect.x1) - m_rect.x0) / m_cellW);
    float y1 = std::ceil((m_rect.y1 - std::max(rect.y0, m_rect.y0)) / m_cellH);
    // A rectangle beside the grid gives an empty window rather than wrapped numbers.
    m_window[0] = x0 > 0 ? uint32_t(x0) : 0;
    m_window[1] = y0 > 0 ? uint32_t(y0) : 0;
    m_window[2] = x1 > 0 ? uint32_t(x1) : 0;
    m_window[3] = y1 > 0 ? uint32_t(y1) : 0;
    return ILocate();
}

bool CGridWalker::ILocate() {
    Coord2f& p = m_position;
    if (!(p.x >= m_rect.x0 && p.x < m_rect.x1 && p.y >= m_rect.y0 && p.y < m_rect.y1)) {
        if (m_direction.x == 0 && m_direction.y == 0)
            return false;
        const Rect2f& r = m_rect;
        const Edge sides[4] = {{{r.x0, r.y1}, {r.x1 - r.x0, 0}},
                               {{r.x1, r.y0}, {r.x0 - r.x1, 0}},
                               {{r.x1, r.y1}, {0, r.y0 - r.y1}},
                               {{r.x0, r.y0}, {0, r.y1 - r.y0}}};
        float best = std::numeric_limits<float>::infinity();
        // The nearest hit within the remaining distance is where the ray enters; a segment that
        // ends short of the grid has none.
        for (const Edge& side : sides) {
            float s, t;
            if (MathIntersectLines2(side.start, side.delta, p, m_direction, &s, &t) && s >= 0 &&
                s <= 1 && t >= 0 && t <= m_remaining && t < best)
                best = t;
        }
        if (best == std::numeric_limits<float>::infinity())
            return false;
        p.x += best * m_direction.x;
        p.y += best * m_direction.y;
        m_remaining -= best;
    }
    p.x = std::clamp(p.x, m_rect.x0, m_rect.x1);
    p.y = std::clamp(p.y, m_rect.y0, m_rect.y1);
    float col = std::floor((p.x - m_rect.x0) / m_cellW);
    float row = std::floor((m_rect.y1 - p.y) / m_cellH);
    // A point on the right or bottom border would land one past the last cell, so it is pulled
    // back.
    m_cellX = std::min(uint32_t(std::max(col, 0.0f)), m_dimsX - 1);
    m_cellY = std::min(uint32_t(std::max(row, 0.0f)), m_dimsY - 1);
    if (m_windowed && !(m_cellX >= m_window[0] && m_cellX < m_window[2] &&
                        m_cellY >= m_window[1] && m_cellY < m_window[3]))
        return false;
    Rect2f c = GetCellRect();
    m_edges[EDGE_TOP] = {{c.x0, c.y1}, {m_cellW, 0}};
    m_edges[EDGE_BOTTOM] = {{c.x1, c.y0}, {-m_cellW, 0}};
    m_edges[EDGE_LEFT] = {{c.x0, c.y0}, {0, m_cellH}};
    m_edges[EDGE_RIGHT] = {{c.x1, c.y1}, {0, -m_cellH}};
    return true;
}

bool CGridWalker::ICross(const Edge& edge) {
    float s, t;
    if (!MathIntersectLines2(edge.start, edge.delta, m_position, m_direction, &s, &t))
        return false;
    if (!(s >= 0 && s <= 1 && t >= 0 && t <= m_remaining))
        return false;
    m_position.x += t * m_direction.x;
    m_position.y += t * m_direction.y;
    m_remaining -= t;
    return true;
}

void CGridWalker::IMoveEdges(float dx, float dy) {
    for (Edge& edge : m_edges) {
        edge.start.x += dx;
        edge.start.y += dy;
    }
}

bool CGridWalker::Step() {
    bool crossed = false;
    // Just the edges that the direction points at are tested, so the edge crossed last is not hit
    // again at distance 0. When a corner is hit, the vertical move comes first and the sideways
    // one is left to the next Step.
    if (m_direction.y > 0 && ICross(m_edges[EDGE_TOP])) {
        --m_cellY;
        IMoveEdges(0, m_cellH);
        crossed = true;
    } else if (m_direction.y < 0 && ICross(m_edges[EDGE_BOTTOM])) {
        ++m_cellY;
        IMoveEdges(0, -m_cellH);
        crossed = true;
    }
    if (!crossed) {
        if (m_direction.x > 0 && ICross(m_edges[EDGE_RIGHT])) {
            ++m_cellX;
            IMoveEdges(m_cellW, 0);
        } else if (m_direction.x < 0 && ICross(m_edges[EDGE_LEFT])) {
            --m_cellX;
            IMoveEdges(-m_cellW, 0);
        } else {
            return false;
        }
    }
    if (m_windowed)
        return m_cellX >= m_window[0] && m_cellX < m_window[2] && m_cellY >= m_window[1] &&
               m_cellY < m_window[3];
    // Leaving column or row 0 wraps the unsigned number to a huge one, which fails this test too.
    return m_cellX < m_dimsX && m_cellY < m_dimsY;
}

Rect2f CGridWalker::GetCellRect() const {
    float x0 = m_rect.x0 + m_cellW * float(m_cellX);
    float y1 = m_rect.y1 - m_cellH * float(m_cellY);
    return {x0, y1 - m_cellH, x0 + m_cellW, y1};
}

void MapVisRectToWindow(const MapVisRect& rect, const MapVisChunkPos& cameraChunk, uint32_t level,
                        MapVisRect* out) {
    ASSERT(level <= 4);
    uint32_t s = 4 - level;
    uint32_t mask = (1u << s) - 1;
    auto move = [&](uint32_t v, int32_t c) {
        // The low bits are the place within the chunk, the rest is the chunk number. At level 2, v
        // = 22 is place 2 in chunk 5; with the camera in chunk 10 it becomes 2 + (5 - 10 + 12) * 4
        // = 30. Signed 64-bit arithmetic lets a result before the window come out negative and be
        // clamped.
        int64_t moved = int64_t(v & mask) + ((int64_t(v >> s) - c + 12) * (int64_t(1) << s));
        return moved < 0 ? 0u : uint32_t(moved);
    };
    out->x0 = move(rect.x0, cameraChunk.cx);
    out->y0 = move(rect.y0, cameraChunk.cy);
    out->x1 = out->x0 + (rect.x1 - rect.x0);
    out->y1 = out->y0 + (rect.y1 - rect.y0);
}

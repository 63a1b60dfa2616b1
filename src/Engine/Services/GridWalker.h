// Steps cell by cell through a grid along a segment or a ray on the ground plane.
// Rows count from the grid rectangle's maxY downward, columns from minX.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

class CGridWalker {
public:
    void Init(const Rect2f& rect, uint32_t dimsX, uint32_t dimsY);
    // True when the walker stands in a valid cell; then read the cell and Step until false.
    bool Start(const Coord2f& from, const Coord2f& to);
    // A ray along a unit direction, limited to the cells covering the world rectangle.
    bool StartWindowed(const Coord2f& point, const Coord2f& direction, const Rect2f& rect);
    bool Step();
    Rect2f GetCellRect() const;
    uint32_t GetCellX() const { return m_cellX; }
    uint32_t GetCellY() const { return m_cellY; }
    const Coord2f& GetPosition() const { return m_position; }

private:
    struct Edge {
        Coord2f start, delta;
    };
    enum { EDGE_TOP, EDGE_BOTTOM, EDGE_LEFT, EDGE_RIGHT };
    bool ILocate();
    bool ICross(const Edge& edge);
    void IMoveEdges(float dx, float dy);

    uint32_t m_windowed = 0;
    uint32_t m_window[4] = {};
    float m_remaining = 0;
    uint32_t m_dimsX = 0, m_dimsY = 0;
    Rect2f m_rect = {};
    Coord2f m_position = {};
    Coord2f m_direction = {};
    uint32_t m_cellX = 0, m_cellY = 0;
    Edge m_edges[4] = {};
    float m_cellW = 0, m_cellH = 0;
};

// Moves a block rectangle of the given level into the visibility window, which starts
// 12 chunks before the camera chunk; a rectangle clamped at 0 keeps its width.
struct MapVisRect {
    uint32_t x0, y0, x1, y1;
};
struct MapVisChunkPos {
    int32_t cx, cy;
};
void MapVisRectToWindow(const MapVisRect& rect, const MapVisChunkPos& cameraChunk, uint32_t level,
                        MapVisRect* out);

// Grids of (dims + 1) x (dims + 1) cells kept as tiles of 32 x 32 cells, so that a
// terrain chunk's cells sit together, and the cursor that walks a rectangle of one in
// runs of cells within a tile.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <cstdint>

constexpr uint32_t MAP_GRID_TILE_SIDE = 32;
constexpr uint32_t MAP_GRID_TILE_CELLS = MAP_GRID_TILE_SIDE * MAP_GRID_TILE_SIDE;
// Largest grid, in cells without the border.
constexpr uint32_t MAP_GRID_MAX_CELLS = 0x1000000;

// A half-open rectangle of cells.
struct MapGridRect {
    uint32_t x0, y0, x1, y1;
};

// T is a 1-byte or 4-byte cell. The full tiles are not cleared; the border (the last
// tile column and row, of which only column 0 or row 0 is used) starts zeroed and is
// packed into a few tiles' worth of space.
template <class T>
class TMapGrid {
    static_assert(sizeof(T) == 1 || sizeof(T) == 4);

public:
    TMapGrid() = default;
    ~TMapGrid() { Destroy(); }
    TMapGrid(const TMapGrid&) = delete;
    TMapGrid& operator=(const TMapGrid&) = delete;

    // False (and empty) unless both dims are multiples of 32 with at most
    // MAP_GRID_MAX_CELLS cells. A spare block of BlockCells(dimsX, dimsY) cells, when
    // given, is used in place of a new one (the grid owns it even on failure).
    bool Init(uint32_t dimsX, uint32_t dimsY, T* spare = nullptr) {
        Destroy();
        if (dimsX % MAP_GRID_TILE_SIDE || dimsY % MAP_GRID_TILE_SIDE ||
            uint64_t(dimsX) * dimsY > MAP_GRID_MAX_CELLS) {
            MemFree(spare);
            return false;
        }
        m_dims[0] = dimsX;
        m_dims[1] = dimsY;
        m_tilesX = dimsX / MAP_GRID_TILE_SIDE + 1;
        m_tilesY = dimsY / MAP_GRID_TILE_SIDE + 1;
        uint32_t fullX = m_tilesX - 1, fullY = m_tilesY - 1;
        uint32_t full = fullX * fullY;
        uint32_t columnBorder = (fullY + 31) / 32;
        m_block = spare ? spare : static_cast<T*>(MemAlloc(BlockCells(dimsX, dimsY) * sizeof(T)));
        T* border = m_block + size_t(full) * MAP_GRID_TILE_CELLS;
        MemZero(border, (BlockCells(dimsX, dimsY) - size_t(full) * MAP_GRID_TILE_CELLS) * sizeof(T));
        m_tiles.SetCount(m_tilesX * m_tilesY);
        for (uint32_t ty = 0; ty < fullY; ++ty) {
            for (uint32_t tx = 0; tx < fullX; ++tx)
                m_tiles[ty * m_tilesX + tx] = m_block + size_t(ty * fullX + tx) * MAP_GRID_TILE_CELLS;
            // Cell column 0 only: 32 tile rows share one tile's worth, a cell apart.
            m_tiles[ty * m_tilesX + fullX] = border + (ty / 32) * MAP_GRID_TILE_CELLS + ty % 32;
        }
        // Cell row 0 only: 32 cells each, the corner last.
        T* rowArea = border + size_t(columnBorder) * MAP_GRID_TILE_CELLS;
        for (uint32_t tx = 0; tx < m_tilesX; ++tx)
            m_tiles[fullY * m_tilesX + tx] = rowArea + size_t(tx) * MAP_GRID_TILE_SIDE;
        return true;
    }
    // Cells of the block a grid of these (valid) dims keeps: the full tiles, then the
    // packed border.
    static size_t BlockCells(uint32_t dimsX, uint32_t dimsY) {
        uint32_t fullX = dimsX / MAP_GRID_TILE_SIDE, fullY = dimsY / MAP_GRID_TILE_SIDE;
        uint32_t columnBorder = (fullY + 31) / 32;
        uint32_t rowBorder = (fullX + 31) / 32 + (dimsX % 1024 == 0 ? 1 : 0);
        return size_t(fullX * fullY + columnBorder + rowBorder) * MAP_GRID_TILE_CELLS;
    }
    // Empties the grid and hands its block (null when empty) to the caller.
    T* Release() {
        T* block = m_block;
        m_block = nullptr;
        Destroy();
        return block;
    }
    void Destroy() {
        MemFree(m_block);
        m_block = nullptr;
        m_tiles.Clear();
        m_dims[0] = m_dims[1] = 0;
        m_tilesX = m_tilesY = 0;
    }

    uint32_t DimsX() const { return m_dims[0]; }
    uint32_t DimsY() const { return m_dims[1]; }
    uint32_t TilesX() const { return m_tilesX; }
    uint32_t TilesY() const { return m_tilesY; }
    T* Tile(uint32_t tx, uint32_t ty) const { return m_tiles[ty * m_tilesX + tx]; }
    T* const* TileTable() const { return m_tiles.Ptr(); }
    uint32_t TileCount() const { return m_tiles.Count(); }
    // Cell (x, y), x <= DimsX(), y <= DimsY().
    T& At(uint32_t x, uint32_t y) const {
        return Tile(x / MAP_GRID_TILE_SIDE, y / MAP_GRID_TILE_SIDE)
            [(y % MAP_GRID_TILE_SIDE) * MAP_GRID_TILE_SIDE + x % MAP_GRID_TILE_SIDE];
    }

private:
    uint32_t m_dims[2] = {};
    uint32_t m_tilesX = 0, m_tilesY = 0;
    TArray<T*> m_tiles;
    T* m_block = nullptr;
};

// Walks a rectangle of a grid row by row, in runs of cells that lie in one tile row.
template <class T>
class MapIter {
public:
    void Init(const TMapGrid<T>* grid, const MapGridRect& rect) {
        m_grid = grid;
        m_rect = rect;
        Seek(rect.x0, rect.y0);
    }
    // Outside the grid the cursor falls back to cell (0, 0): the border tiles keep only
    // their first column or row, so a cell past the grid's width or height inside them
    // is no cell of the grid.
    void Seek(uint32_t x, uint32_t y) {
        uint64_t index =
            uint64_t(y / MAP_GRID_TILE_SIDE) * m_grid->TilesX() + x / MAP_GRID_TILE_SIDE;
        if (x > m_grid->DimsX() || y > m_grid->DimsY() ||
            x / MAP_GRID_TILE_SIDE >= m_grid->TilesX() || index >= m_grid->TileCount())
            x = y = index = 0;
        m_x = x;
        m_y = y;
        m_slot = m_grid->TileTable() + index;
        ISetRun();
    }
    // The next cell; past the rectangle's last cell of a row, the first of the next row.
    // Returns false once the rectangle is done.
    bool Advance() {
        if (m_cell != m_last) {
            ++m_cell;
            return true;
        }
        return NextRun();
    }
    // The first cell of the next run.
    bool NextRun() {
        m_x += m_run;
        if (m_x < m_rect.x1) {
            ++m_slot;
            ISetRun();
            return true;
        }
        if (m_y + 1 >= m_rect.y1) {
            m_y = m_rect.y1;
            m_run = 0;
            return false;
        }
        Seek(m_rect.x0, m_y + 1);
        return true;
    }

    uint32_t X() const { return m_x + uint32_t(m_cell - IRunStart()); }
    uint32_t Y() const { return m_y; }
    // Cells of the current run (from its first cell) and the current cell.
    uint32_t RunLength() const { return m_run; }
    T* Cell() const { return m_cell; }
    T* RunLast() const { return m_last; }

private:
    T* IRunStart() const {
        return *m_slot + (m_y % MAP_GRID_TILE_SIDE) * MAP_GRID_TILE_SIDE + m_x % MAP_GRID_TILE_SIDE;
    }
    void ISetRun() {
        uint32_t inTile = MAP_GRID_TILE_SIDE - m_x % MAP_GRID_TILE_SIDE;
        uint32_t left = m_rect.x1 > m_x ? m_rect.x1 - m_x : 0;
        m_run = left < inTile ? left : inTile;
        m_cell = IRunStart();
        m_last = m_cell + (m_run ? m_run - 1 : 0);
    }

    const TMapGrid<T>* m_grid = nullptr;
    MapGridRect m_rect = {};
    uint32_t m_x = 0, m_y = 0;
    T* const* m_slot = nullptr;
    uint32_t m_run = 0;
    T* m_cell = nullptr;
    T* m_last = nullptr;
};

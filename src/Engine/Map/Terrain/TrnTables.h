// Fixed tables of a 32 x 32-cell chunk: the vertex numbering, the triangle bintree and
// the box quadtree shared by every chunk's level of detail.
#pragma once

#include "Engine/Map/Terrain/TrnChunk.h"

#include <cstdint>

constexpr uint32_t TRN_CHUNK_CELLS = 1u << CHUNK_SIZE_LOG2;               // 32
constexpr uint32_t TRN_CHUNK_SAMPLES = TRN_CHUNK_CELLS + 1;               // 33
constexpr uint32_t TRN_VERTEX_COUNT = TRN_CHUNK_SAMPLES * TRN_CHUNK_SAMPLES; // 1,089
constexpr uint32_t TRN_NODE_COUNT = 4 * TRN_CHUNK_CELLS * TRN_CHUNK_CELLS - 2; // 4,094
constexpr uint32_t TRN_BOX_COUNT = ((1u << (2 * CHUNK_SIZE_LOG2)) - 1) / 3; // 341
constexpr uint32_t TRN_FIRST_SMALL_BOX = 85; // boxes 85..340 are 2 cells wide
// With the single cells below the 2-cell boxes (341..1,364): a fully split selection's leaves.
constexpr uint32_t TRN_BOX_TABLE_COUNT = 4 * TRN_BOX_COUNT + 1;
constexpr uint16_t TRN_BOX_NONE = 0xFFFF;

// Directions of the terrain: left, right, up (y - 1), down (y + 1).
enum : uint32_t { TRN_DIR_LEFT = 0, TRN_DIR_RIGHT = 1, TRN_DIR_UP = 2, TRN_DIR_DOWN = 3 };
// Edge masks of a box touching the chunk's sides.
enum : uint8_t { TRN_EDGE_LEFT = 0x1, TRN_EDGE_RIGHT = 0x2, TRN_EDGE_TOP = 0x4, TRN_EDGE_BOTTOM = 0x8 };

struct TrnPoint16 {
    uint8_t x, y; // column and row in cells from the chunk's top-left
};

struct TrnNode {
    uint16_t apex, left, right; // vertex numbers; hypotenuse from left to right
    uint16_t baseNeighbour;
    uint8_t level;
    uint8_t leg;                // in cells
    uint8_t onEdge;             // a side lies on the box edge
};

struct TrnBoxInfo {
    uint8_t size;
    uint8_t x, y;
    uint8_t edgeMask;
    uint16_t triOffset;                // first bit of the box's triangle-map range
    uint16_t adjacent[DIRECTIONS];     // same-size box on each side (neighbour's numbering on an edge)
    uint8_t adjacentOutside;           // bit d set: adjacent[d] lies in the neighbouring chunk
    uint16_t firstChild;               // child visited first along the curve (none for 2-cell boxes)
    uint16_t nextSibling;              // sibling visited next along the curve (none for the last)
    uint16_t pair[2];                  // the two chunk-sized nodes covering the box's square
};

struct TrnTables {
    TrnPoint16 vertices[TRN_VERTEX_COUNT];
    uint32_t vertexGrid[TRN_VERTEX_COUNT]; // grid[y * 33 + x] = vertex number
    TrnNode nodes[TRN_NODE_COUNT];
    TrnBoxInfo boxes[TRN_BOX_TABLE_COUNT];
    float texCoords[TRN_CHUNK_SAMPLES];
};

extern TrnTables g_trnTables;

// Builds every table; runs once before main.
void TrnTablesBuild();

inline uint32_t TrnVertexAt(uint32_t x, uint32_t y) {
    return g_trnTables.vertexGrid[y * TRN_CHUNK_SAMPLES + x];
}
// Box (or cell) of a size and top-left position in cells; TRN_BOX_NONE when none.
uint32_t TrnBoxAt(uint32_t size, uint32_t x, uint32_t y);

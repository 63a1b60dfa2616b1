// Word arrays in a chain of levels (bit planes kept side by side), and the small
// polygon helpers of the map modules.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

class CBitArray2d {
public:
    CBitArray2d();
    ~CBitArray2d();
    CBitArray2d(const CBitArray2d&) = delete;
    CBitArray2d& operator=(const CBitArray2d&) = delete;

    // That level's words; the chain must already reach it.
    TArray<uint32_t>& GetLevel(uint32_t level);
    // Makes the first count levels exist; new ones get the first level's word count,
    // zero-filled.
    void EnsureLevels(uint32_t count);
    // Every level gets at least index + 1 words; new words are zero.
    void Grow(uint32_t index);

private:
    struct Level {
        Level() : words(64) {}
        TArray<uint32_t> words;
        Level* next = nullptr;
    };
    Level m_first;
};

// Winding-number test; the polygon is closed implicitly. Cross products are truncated
// to integers, so a point within one unit of an edge's line does not cross it.
bool PointInPolygon(const Coord2f& point, const Coord2f* polygon, uint32_t count);
// Mean of the points and the largest squared distance from it (0 when none).
void MathPointsCentroidRadius(const Coord2f* points, uint32_t count, Coord2f* centre,
                              float* radiusSq);

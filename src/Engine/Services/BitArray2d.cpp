/*
 * Owns a chain of word arrays that starts with a level inside the object and continues with levels
 * on the heap, and does two small geometry computations on point lists. EnsureLevels sets how long
 * the chain is, Grow raises the word count of the levels present, and GetLevel walks the links
 * from the first one.
 */
#include "Engine/Services/BitArray2d.h"

#include "Base/Rtl/Err.h"

#include <cstring>

CBitArray2d::CBitArray2d() = default;

CBitArray2d::~CBitArray2d() {
    // The first level is a member and goes with the object; just the linked ones are deleted here.
    Level* level = m_first.next;
    while (level) {
        Level* next = level->next;
        delete level;
        level = next;
    }
}

TArray<uint32_t>& CBitArray2d::GetLevel(uint32_t level) {
    Level* array = &m_first;
    for (uint32_t i = 0; i < level && array; ++i)
        array = array->next;
    ASSERT_MSG(array, "array");
    return array->words;
}

void CBitArray2d::EnsureLevels(uint32_t count) {
    uint32_t words = m_first.words.Count();
    Level* level = &m_first;
    for (uint32_t i = 1; i < count; ++i) {
        if (!level->next) {
            Level* added = new Level;
            added->words.SetCount(words);
            if (words)
                memset(added->words.Ptr(), 0, words * sizeof(uint32_t));
            level->next = added;
        }
        level = level->next;
    }
}

void CBitArray2d::Grow(uint32_t index) {
    for (Level* level = &m_first; level; level = level->next) {
        uint32_t old = level->words.Count();
        // Levels are judged one by one, since GetLevel lets a caller resize one alone; longer ones
        // are not shortened.
        if (old > index)
            continue;
        level->words.SetCount(index + 1);
        memset(level->words.Ptr() + old, 0, (index + 1 - old) * sizeof(uint32_t));
    }
}

bool PointInPolygon(const Coord2f& point, const Coord2f* polygon, uint32_t count) {
    int winding = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Coord2f& a = polygon[i];
        const Coord2f& b = polygon[i + 1 < count ? i + 1 : 0];
        float cross = (b.x - a.x) * (point.y - a.y) - (point.x - a.x) * (b.y - a.y);
        // Truncation toward zero: |cross| < 1 counts as on the line.
        int side = cross >= 1.0f ? 1 : cross <= -1.0f ? -1 : 0;
        // Half-open in y, so a vertex shared by two edges is not counted twice. For the square
        // (0,0), (10,0), (10,10), (0,10) and the point (5,5), the right edge has cross 50 and adds
        // 1; the left edge runs down with cross 50 and adds nothing, leaving 1.
        if (a.y <= point.y) {
            if (b.y > point.y && side > 0)
                ++winding;
        } else if (b.y <= point.y && side < 0) {
            --winding;
        }
    }
    return winding != 0;
}

void MathPointsCentroidRadius(const Coord2f* points, uint32_t count, Coord2f* centre,
                              float* radiusSq) {
    if (!count) {
        *centre = {0, 0};
        *radiusSq = 0;
        return;
    }
    float sx = 0, sy = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sx += points[i].x;
        sy += points[i].y;
    }
    centre->x = sx / float(count);
    centre->y = sy / float(count);
    float best = 0;
    for (uint32_t i = 0; i < count; ++i) {
        float dx = points[i].x - centre->x, dy = points[i].y - centre->y;
        float d = dx * dx + dy * dy;
        if (d > best)
            best = d;
    }
    *radiusSq = best;
}

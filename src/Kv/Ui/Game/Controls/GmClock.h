// The countdown clock: the part of a countdown still to run, drawn as a translucent dark
// sector of a rectangle that a wedge uncovers from the middle of the bottom edge round
// toward the right. Its owner keeps the record, places its model in a frame's content and
// drives it each frame. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

// Position, diffuse colour and one texture set.
constexpr uint32_t GM_CLOCK_FVF = 0x109;
constexpr uint32_t GM_CLOCK_COLOR = 0xA0000000;
constexpr uint32_t GM_CLOCK_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t GM_CLOCK_RENDER_GROUP = 6;
constexpr uint32_t GM_CLOCK_ROWS = 5;

struct GmClockVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(GmClockVertex) == 24);
static_assert(IGrDynasetVertexSize(GM_CLOCK_FVF) == sizeof(GmClockVertex));

// left <= right, top <= bottom.
struct GmClockRect {
    float left, top, right, bottom;
};

struct GmClock {
    HGrDynaset m_dynaset;
    float m_elapsedSeconds;
    GmClockRect m_rect;
    float m_seconds;

    // Live clocks, and the one material they share while any lives.
    static uint32_t s_count;
    static HGrMaterial s_clockMaterial;
};

void GmClockInit(GmClock* clock, float seconds);
// The caller owns the model and closes it before destroying the clock.
HGrModel GmClockCreateModel(GmClock* clock, const GmClockRect& rect);
void GmClockSet(GmClock* clock, float elapsedSeconds, float seconds);
// Returns false once the elapsed time has reached the total.
bool GmClockAdvance(GmClock* clock, float seconds);
void GmClockUpdate(GmClock* clock);
void GmClockDestroy(GmClock* clock);

// The point on one side of the rectangle for a tangent (side 0 left, 1 top, 2 right,
// 3 bottom).
Coord2f GmClockRectEdgePoint(const GmClockRect& rect, uint32_t side, float tangent);
// The first sector row whose angle limit is strictly greater than the angle; GM_CLOCK_ROWS
// when none is (a full turn, or not a number).
uint32_t GmClockFindRow(float angle);

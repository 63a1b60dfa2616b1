/*
 * Turns elapsed time into an angle and rebuilds, as triangles around the rectangle's centre, the
 * part the angle has not yet passed. GmClockInit comes first, then GmClockCreateModel supplies the
 * rectangle and the first geometry; GmClockSet and GmClockAdvance change the time and go through
 * GmClockUpdate, which rewrites the dynaset under the model. All clocks share one counted
 * material, made with the first and closed with the last.
 */
#include "Kv/Ui/Game/Controls/GmClock.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>

namespace {

struct GmClockRow {
    float angleLimit;
    float tangent;
    uint32_t side;
};

constexpr float GM_CLOCK_PI = 3.14159265f;

// Each row ends a stretch of the outline at its angle limit, on the given side. On a square these
// ends are the four corners and then the bottom middle again, where the turn began.
constexpr GmClockRow s_gmClockRows[GM_CLOCK_ROWS] = {
    {0.7853982f, 1.0f, 3},  {2.3561945f, -1.0f, 2}, {3.9269910f, 1.0f, 1},
    {5.4977875f, -1.0f, 0}, {6.2831855f, 0.0f, 3},
};

GmClockVertex IGmClockVertex(Coord2f point) {
    // White vertices take the material's solid colour.
    return {point.x, point.y, 0.0f, 0xFFFFFFFF, 0.5f, 0.5f};
}

} // namespace

uint32_t GmClock::s_count;
HGrMaterial GmClock::s_clockMaterial;

// Sides 0 and 2 divide by the tangent and sides 1 and 3 multiply. The rows pick a side only where
// that stays bounded: left and right are used where the tangent is at least 1 in size.
Coord2f GmClockRectEdgePoint(const GmClockRect& rect, uint32_t side, float tangent) {
    const float cx = (rect.left + rect.right) * 0.5f, cy = (rect.top + rect.bottom) * 0.5f;
    const float hw = (rect.right - rect.left) * 0.5f, hh = (rect.bottom - rect.top) * 0.5f;
    switch (side) {
    case 0:
        return {rect.left, cy - hw / tangent};
    case 1:
        return {cx - hh * tangent, rect.top};
    case 2:
        return {rect.right, cy + hw / tangent};
    case 3:
        return {cx + hh * tangent, rect.bottom};
    default:
        ASSERT_NO_VALID_CASE(side);
    }
    return {};
}

uint32_t GmClockFindRow(float angle) {
    uint32_t row = 0;
    while (row < GM_CLOCK_ROWS && !(s_gmClockRows[row].angleLimit > angle))
        ++row;
    return row;
}

void GmClockInit(GmClock* clock, float seconds) {
    clock->m_elapsedSeconds = 0.0f;
    clock->m_rect = {};
    clock->m_seconds = seconds;
    clock->m_dynaset = GrDynasetCreate(GM_CLOCK_FVF, 0);
    // Tests the count before raising it, so only the first clock makes the material.
    if (!GmClock::s_count++)
        GmClock::s_clockMaterial =
            GrMaterialCreateColorEx(GM_CLOCK_COLOR, GM_CLOCK_MATERIAL_FLAGS, 0);
}

void GmClockUpdate(GmClock* clock) {
    // A total of 0 would make the ratio not a number: nothing is drawn either way.
    if (!(clock->m_seconds > 0.0f))
        return;
    // A quarter elapsed gives pi / 2, which falls in row 1: four triangles, 12 vertices, starting
    // at the middle of the right side.
    const float angle = clock->m_elapsedSeconds / clock->m_seconds * 2.0f * GM_CLOCK_PI;
    const uint32_t first = GmClockFindRow(angle);
    // At a full turn the dynaset is left untouched; the owner learns of the end from
    // GmClockAdvance.
    if (first >= GM_CLOCK_ROWS)
        return;
    const uint32_t vertexCount = 3 * (GM_CLOCK_ROWS - first);
    auto* vertices =
        reinterpret_cast<GmClockVertex*>(GrDynasetLockVertices(clock->m_dynaset, vertexCount));
    const GmClockRect& rect = clock->m_rect;
    const Coord2f centre = {(rect.left + rect.right) * 0.5f, (rect.top + rect.bottom) * 0.5f};
    Coord2f prev =
        GmClockRectEdgePoint(rect, s_gmClockRows[first].side, std::sin(angle) / std::cos(angle));
    for (uint32_t row = first; row < GM_CLOCK_ROWS; ++row) {
        const Coord2f next =
            GmClockRectEdgePoint(rect, s_gmClockRows[row].side, s_gmClockRows[row].tangent);
        *vertices++ = IGmClockVertex(centre);
        *vertices++ = IGmClockVertex(prev);
        *vertices++ = IGmClockVertex(next);
        // Each triangle starts where the last one ended, so the sector has no gaps.
        prev = next;
    }
    const Coord3f min = {rect.left, rect.top, 0.0f}, max = {rect.right, rect.bottom, 0.0f};
    GrDynasetUnlockVertices(clock->m_dynaset, &min, &max);
}

HGrModel GmClockCreateModel(GmClock* clock, const GmClockRect& rect) {
    // Must precede the update, which builds the vertices from this rectangle. They already hold
    // its coordinates, hence the identity transform below.
    clock->m_rect = rect;
    GmClockUpdate(clock);
    HHandle geometry = clock->m_dynaset;
    HHandle material = GmClock::s_clockMaterial;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrModelSetRenderGroup(model, GM_CLOCK_RENDER_GROUP);
    return model;
}

void GmClockSet(GmClock* clock, float elapsedSeconds, float seconds) {
    ASSERT_MSG(elapsedSeconds <= seconds, "elapsedSeconds <= seconds");
    clock->m_elapsedSeconds = elapsedSeconds;
    clock->m_seconds = seconds;
    GmClockUpdate(clock);
}

bool GmClockAdvance(GmClock* clock, float seconds) {
    const float elapsed = clock->m_elapsedSeconds + seconds;
    // Held to the total: 9.9 of 10 seconds plus 0.25 gives 10, and the result is false.
    clock->m_elapsedSeconds = elapsed < clock->m_seconds ? elapsed : clock->m_seconds;
    GmClockUpdate(clock);
    return clock->m_seconds > clock->m_elapsedSeconds;
}

void GmClockDestroy(GmClock* clock) {
    HandleClose(clock->m_dynaset);
    clock->m_dynaset = nullptr;
    ASSERT_MSG(GmClock::s_count, "s_count");
    if (!--GmClock::s_count) {
        HandleClose(GmClock::s_clockMaterial);
        GmClock::s_clockMaterial = nullptr;
    }
}

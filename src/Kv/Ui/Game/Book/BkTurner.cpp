/*
 * Runs the page turning of the open book. The state is a front page, a target page, a back page
 * uncovered by the turn, and the x position of the moving edge, which a spring pulls towards its
 * target. Press, Drag and Release steer that target by pointer, while SetTarget and GoTo start
 * automatic turns; Tick then moves the spring, steps the pages and gives them to the two sheets.
 * Open comes before the rest, as Tick and Press do nothing on a closed book. The free functions at
 * the end turn the state into sheet geometry and contents ranges.
 */
#include "Kv/Ui/Game/Book/BkTurner.h"

#include "Base/Rtl/Err.h"

#include <algorithm>
#include <cmath>

// Corners first: a press near a corner is a click that always turns.
const BkTurnZone g_bkTurnZones[BK_TURN_ZONES] = {
    {0, 0, 64, 64, BK_TURN_SIDE_BACKWARD},    {448, 0, 512, 64, BK_TURN_SIDE_FORWARD},
    {0, 386, 64, 450, BK_TURN_SIDE_BACKWARD}, {448, 386, 512, 450, BK_TURN_SIDE_FORWARD},
    {0, 0, 256, 450, BK_TURN_SIDE_BACKWARD},  {256, 0, 512, 450, BK_TURN_SIDE_FORWARD},
};

namespace {

// Without a snap the spring would only creep towards its target, and the exact comparisons of
// position and target would rarely hold.
constexpr float BK_TURN_SNAP = 1;
constexpr float BK_SHEET_HALF = BK_BOOK_WIDTH / 2;
constexpr float BK_SHEET_MIN_WIDTH = 8;
constexpr float BK_CURL_MAX_WIDTH = 128, BK_CURL_GAP = 20, BK_CURL_FADE = 64;

float IBkTurnClampX(float x) {
    // NaN from a broken pointer goes to the left edge rather than into the spring.
    if (!(x >= 0))
        return 0;
    return std::min(x, BK_BOOK_WIDTH);
}

float IBkRound(float value) {
    return std::floor(value + 0.5f);
}

} // namespace

// The first match wins, so a point at 30, 30 gives the corner zone although the left half contains
// it too. Right and upper bounds are excluded: x = 256 belongs to the right half. BK_TURN_ZONES
// means no zone.
uint32_t BkTurnFindZone(float x, float y) {
    for (uint32_t zone = 0; zone < BK_TURN_ZONES; ++zone) {
        const BkTurnZone& r = g_bkTurnZones[zone];
        if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1)
            return zone;
    }
    return BK_TURN_ZONES;
}

// One step of a critically damped spring, with k approximating exp(-x) by a cubic series.
// smoothTime must not be zero. From 512 at rest towards 0, with smoothTime 0.2 and dt 0.02, x is
// 0.2, k about 0.819 and t 102.4, so the value becomes about 503. A dt of 0 changes nothing.
void BkSpringStep(float* value, float* velocity, float target, float smoothTime, float dt) {
    const float omega = 2 / smoothTime;
    const float x = omega * dt;
    const float k = 1 / (1 + x + 0.5f * x * x + 0.16666667f * x * x * x);
    const float c = *value - target;
    const float t = (*velocity + omega * c) * dt;
    *value = target + (c + t) * k;
    *velocity = (*velocity - omega * t) * k;
}

void BkTurner::Open(uint32_t pageCount) {
    ASSERT_MSG(pageCount > 0, "pageCount");
    m_pageCount = pageCount;
    // The jump sets the smooth time that the spring divides by, so it must come before the tick.
    // The tick of zero length only hands the pages to the sheets.
    SetTarget(0, true);
    bool changed[2];
    Tick(0, changed);
}

void BkTurner::SetPageCount(uint32_t pageCount) {
    ASSERT_MSG(pageCount > 0, "pageCount");
    m_pageCount = pageCount;
    // A turn in progress goes on if all its pages still exist; otherwise the book jumps back to
    // page 0.
    if (m_pageFront >= int32_t(pageCount) || m_pageTarget >= int32_t(pageCount) ||
        m_backPage >= int32_t(pageCount))
        SetTarget(0, true);
}

void BkTurner::Spring(float dt) {
    BkSpringStep(&m_position, &m_velocity, m_target, m_smoothTime, dt);
    if (std::fabs(m_position - m_target) < BK_TURN_SNAP)
        m_position = m_target;
}

// Moves on one page once the edge has come to rest. From page 2 to 4, the first rest makes 3 the
// front, puts the edge back at its start and takes 4 as the back page; the second rest makes 4 the
// front and clears the back page. A turn that fell back has equal front and target pages and steps
// nothing.
uint32_t BkTurner::PageStep() {
    if (m_pageTarget == m_pageFront || IsDragging() || m_position != m_target)
        return 0;
    const int32_t step = m_pageFront < m_pageTarget ? 1 : -1;
    m_pageFront += step;
    ASSERT_MSG(m_pageFront >= 0 && m_pageFront < int32_t(m_pageCount), "m_pageFront < m_pageCount");
    if (m_pageFront == m_pageTarget) {
        m_backPage = -1;
        return 0;
    }
    m_position = step > 0 ? BK_BOOK_WIDTH : 0;
    m_target = step > 0 ? 0 : BK_BOOK_WIDTH;
    m_backPage = m_pageFront + step;
    return m_soundFlag ? BK_SOUND_TURN : 0;
}

// A page stays on the sheet that already shows it, so only a sheet with a new page is reported as
// changed. With 3 and 4 on sheets 0 and 1, moving on to 4 and 5 makes sheet 1 the front as it is,
// and sheet 0 takes 5.
void BkTurner::AssignSheets(bool changed[2]) {
    changed[0] = changed[1] = false;
    int32_t sheetFront = -1, sheetBack = -1;
    for (int32_t sheet = 0; sheet < 2; ++sheet) {
        if (m_sheets[sheet].page == m_pageFront)
            sheetFront = sheet;
        else if (m_backPage >= 0 && m_sheets[sheet].page == m_backPage)
            sheetBack = sheet;
    }
    // A page without a sheet takes one that holds neither page.
    if (sheetFront < 0)
        sheetFront = sheetBack == 0 ? 1 : 0;
    if (sheetBack < 0)
        sheetBack = 1 - sheetFront;
    ASSERT_MSG(sheetFront != sheetBack, "sheetCodeFront != sheetCodeBack");
    const int32_t pages[2] = {m_pageFront, m_backPage};
    const int32_t sheets[2] = {sheetFront, sheetBack};
    for (int32_t i = 0; i < 2; ++i) {
        BkTurnSheet& sheet = m_sheets[sheets[i]];
        sheet.front = i == 0;
        if (sheet.page != pages[i]) {
            sheet.page = pages[i];
            changed[sheets[i]] = true;
        }
    }
}

uint32_t BkTurner::Tick(float dt, bool changed[2]) {
    changed[0] = changed[1] = false;
    if (!IsOpen())
        return 0;
    Spring(dt);
    // The step may reset the position, so the sheets are assigned after it; otherwise the old
    // pages would show at the new position for one tick.
    const uint32_t sound = PageStep();
    AssignSheets(changed);
    return sound;
}

// Refused while an automatic turn is still on its way, outside the zones, and at the first or last
// page in the direction of no page. The edge starts at the pressed side's border and springs to
// the pointer.
bool BkTurner::Press(float x, float y, uint32_t timeMs) {
    if (!IsOpen() || m_pageFront != m_pageTarget)
        return false;
    const uint32_t zone = BkTurnFindZone(x, y);
    if (zone >= BK_TURN_ZONES)
        return false;
    const uint32_t side = g_bkTurnZones[zone].side;
    if (side == BK_TURN_SIDE_FORWARD) {
        if (m_pageFront + 1 >= int32_t(m_pageCount))
            return false;
        m_position = BK_BOOK_WIDTH;
        m_backPage = m_pageFront + 1;
    } else {
        if (m_pageFront == 0)
            return false;
        m_position = 0;
        m_backPage = m_pageFront - 1;
    }
    m_smoothTime = BK_TURN_SMOOTH_DRAG;
    m_target = IBkTurnClampX(x);
    m_side = side;
    m_dragZone = zone;
    m_pressX = x;
    m_pressY = y;
    m_pressTime = timeMs;
    return true;
}

void BkTurner::Drag(float x) {
    if (IsDragging())
        m_target = IBkTurnClampX(x);
}

uint32_t BkTurner::Release(float x, float y, uint32_t timeMs) {
    if (!IsDragging())
        return 0;
    uint32_t zone = BkTurnFindZone(x, y);
    // A release outside the book counts for the half on its side, which can never match a corner
    // and so is no click.
    if (zone >= BK_TURN_ZONES)
        zone = x < BK_SHEET_HALF ? BK_TURN_ZONE_LEFT_HALF : BK_TURN_ZONE_RIGHT_HALF;
    const bool forward = g_bkTurnZones[m_dragZone].side == BK_TURN_SIDE_FORWARD;
    const float at = IBkTurnClampX(x);
    const bool click = m_dragZone < BK_TURN_ZONE_LEFT_HALF && zone == m_dragZone;
    // A click turns at once; a drag has to be past the limit for its direction. Otherwise the edge
    // runs back to where it started and the page stays.
    const bool completes =
        click || (forward ? at < BK_TURN_FORWARD_PAST : at > BK_TURN_BACKWARD_PAST);
    if (completes) {
        m_pageTarget = m_pageFront + (forward ? 1 : -1);
        ASSERT_MSG(m_pageTarget < int32_t(m_pageCount), "m_pageTarget < m_pageCount");
        m_target = forward ? 0 : BK_BOOK_WIDTH;
    } else {
        m_pageTarget = m_pageFront;
        m_target = forward ? BK_BOOK_WIDTH : 0;
    }
    m_dragZone = BK_TURN_ZONES;
    // The unsigned difference stays right even when the millisecond counter wraps between press
    // and release.
    return completes && timeMs - m_pressTime <= BK_TURN_QUICK_MS ? BK_SOUND_TURN : BK_SOUND_SETTLE;
}

uint32_t BkTurner::SetTarget(int32_t page, bool jump) {
    ASSERT_MSG(page >= 0 && page < int32_t(m_pageCount), "pageIndex < m_pageCount");
    m_pageTarget = page;
    m_dragZone = BK_TURN_ZONES;
    if (jump) {
        m_soundFlag = false;
        m_position = m_target = 0;
        m_pageFront = page;
        m_smoothTime = BK_TURN_SMOOTH_AUTO;
        m_backPage = -1;
        m_side = BK_TURN_SIDE_NONE;
        return 0;
    }
    // A page already in motion carries on from where it is; only a resting one starts from the
    // border.
    const bool resting = m_position == m_target;
    if (m_pageFront < page) {
        m_target = 0;
        if (resting)
            m_position = BK_BOOK_WIDTH;
        m_side = BK_TURN_SIDE_FORWARD;
        m_backPage = m_pageFront + 1;
    } else if (page < m_pageFront) {
        m_target = BK_BOOK_WIDTH;
        if (resting)
            m_position = 0;
        m_side = BK_TURN_SIDE_BACKWARD;
        m_backPage = m_pageFront - 1;
    } else {
        // Already there: nothing turns, so nothing sounds.
        return 0;
    }
    m_smoothTime = BK_TURN_SMOOTH_AUTO;
    const int32_t distance = page > m_pageFront ? page - m_pageFront : m_pageFront - page;
    // Long ways play one riffle at the start, and the cleared flag keeps PageStep silent for the
    // single turns.
    m_soundFlag = distance < BK_TURN_MAX_ANIMATED;
    return m_soundFlag ? BK_SOUND_TURN : BK_SOUND_RIFFLE;
}

// Limits the animation to the last BK_TURN_MAX_ANIMATED turns by first jumping to that distance
// from the target.
uint32_t BkTurner::GoTo(int32_t page) {
    ASSERT_MSG(page >= 0 && page < int32_t(m_pageCount), "pageIndex < m_pageCount");
    if (page > m_pageFront + BK_TURN_MAX_ANIMATED)
        SetTarget(page - BK_TURN_MAX_ANIMATED, true);
    else if (page < m_pageFront - BK_TURN_MAX_ANIMATED)
        SetTarget(page + BK_TURN_MAX_ANIMATED, true);
    return SetTarget(page, false);
}

// The front sheet always lies flat. For the back sheet in a book 512 wide with the edge at 300, a
// forward turn gives width 106, left 300 and fold 406; a backward turn gives width 150, left 0 and
// fold 150. A back sheet without a side stays invisible.
BkSheetLayout BkSheetGetLayout(float position, bool front, uint32_t side) {
    BkSheetLayout layout = {};
    float width = BK_SHEET_HALF, left = 0, fold = BK_SHEET_HALF;
    if (!front) {
        if (side == BK_TURN_SIDE_FORWARD) {
            width = (BK_BOOK_WIDTH - position) / 2;
            left = position;
            fold = position + width;
        } else if (side == BK_TURN_SIDE_BACKWARD) {
            width = position / 2;
            left = 0;
            fold = width;
            layout.curlSwapped = true;
        } else {
            return layout;
        }
        layout.rightOffset = -(BK_SHEET_HALF - width);
        layout.curl = true;
    }
    layout.visible = true;
    layout.halvesShown = width > BK_SHEET_MIN_WIDTH;
    layout.leftX = IBkRound(left) + 0.5f;
    layout.rightX = IBkRound(fold);
    layout.width = IBkRound(width);
    if (!layout.curl)
        return layout;
    layout.curlMode = side == BK_TURN_SIDE_FORWARD ? 1 : 0;
    float opacity = 1;
    // Fades the curl near both borders: at 480 the opacity is (512 - 500) / 64, about 0.19, and at
    // 52 it is 0.5. The clamp covers the last 20 units, where the result is negative.
    if (position + BK_CURL_GAP > BK_BOOK_WIDTH - BK_CURL_FADE)
        opacity = (BK_BOOK_WIDTH - (position + BK_CURL_GAP)) / BK_CURL_FADE;
    else if (position - BK_CURL_GAP < BK_CURL_FADE)
        opacity = (position - BK_CURL_GAP) / BK_CURL_FADE;
    layout.curlOpacity = std::clamp(opacity, 0.0f, 1.0f);
    layout.curlWidth = std::min(width, BK_CURL_MAX_WIDTH);
    layout.curlLeftX = fold - layout.curlWidth + 0.5f;
    layout.curlRightX = fold - 0.5f;
    return layout;
}

// Column 0 lists pages 1 to 9 and column 1 pages 10 to 18, with the end excluded. Twelve pages
// leave 10 and 11 for column 1; with five, both its bounds become 5 and the range is empty.
void BkSheetGetTocRange(uint32_t pageCount, uint32_t column, uint32_t* first, uint32_t* end) {
    *first = std::min(pageCount, column ? 10u : 1u);
    *end = std::min(pageCount, column ? 19u : 10u);
}

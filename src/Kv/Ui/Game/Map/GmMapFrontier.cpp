/*
 * Builds one ribbon mesh per faction key from a list of control points, and rebuilds it only after
 * something it depends on has changed. The setters compare new values with the stored ones within
 * a small tolerance and mark the styles dirty on a real change. BuildFactionGeoset then runs
 * bounds, trace and ribbon in that order and clears the flag of its own style. The trace allocates
 * linked nodes that m_intercepts owns, while the hooks handed from the trace to the ribbon step
 * are bare pointers to them, so FreeIntercepts may run only after the ribbon is built.
 */
#include "Kv/Ui/Game/Map/GmMapFrontier.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Kv/Ui/Game/Map/GmMapHelpers.h"

#include <algorithm>
#include <cmath>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

GmMapFrontier::GmMapFrontier() {
    SetFalloff(1.0f, 0.0f, 1000.0f, 0.0f);
}

GmMapFrontier::~GmMapFrontier() {
    FreeIntercepts();
}

void GmMapFrontier::Init() {
    SetFalloff(GM_MAP_FRONTIER_FALLOFF_SCALE, GM_MAP_FRONTIER_FALLOFF_START,
               GM_MAP_FRONTIER_FALLOFF_END, GM_MAP_FRONTIER_FALLOFF_BIAS);
    SetCellSize(GM_MAP_FRONTIER_CELL);
    SetAlphaThresholds(GM_MAP_FRONTIER_ALPHA_LOW, GM_MAP_FRONTIER_ALPHA_HIGH);
}

// Reaches only the styles made so far, which is enough because GetStyle creates new ones already
// dirty.
void GmMapFrontier::MarkAllDirty() {
    for (Style& s : m_styles)
        s.dirty = true;
}

bool GmMapFrontier::IsDirty(int32_t faction) const {
    for (const Style& s : m_styles) {
        if (s.faction == faction)
            return s.dirty;
    }
    return true; // a style not yet made builds on first use
}

GmMapFrontier::Style* GmMapFrontier::GetStyle(int32_t faction) {
    for (Style& s : m_styles) {
        if (s.faction == faction)
            return &s;
    }
    // With uScale 1, u advances by one for each ribbon width of length.
    m_styles.Add(Style{faction, 1.0f, true});
    return m_styles.Top();
}

// Works only on the missions in this world's list; points set for other missions stay as they are.
// Calling it repeatedly is cheap, since SetControlPoint and RemoveControlPoint mark styles dirty
// only when a point really changes.
void GmMapFrontier::UpdateControlPoints(uint32_t world) {
    ASSERT(world < CONST_MISSION_WORLDS);
    uint32_t count = 0;
    const uint32_t* missions = ConstMissionGetWorldMissions(world, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t mission = missions[i];
        const uint32_t* record = GmMapGetMissionData(mission)->word;
        const uint32_t x = record[GM_MAP_WORD_ICON_X];
        const uint32_t y = record[GM_MAP_WORD_ICON_Y];
        // A record lacking either coordinate is passed over entirely, so a point set for it by
        // other means is neither moved nor removed.
        if (!x || !y)
            continue;
        const uint32_t faction = GmMapGetLocationFaction(mission);
        // The y coordinate is negated to make y grow upwards in the field: an icon at (300, 200)
        // becomes the point (300, -200). Ribbon vertices come out in the same flipped frame.
        if (faction == GM_MAP_FACTION_NONE)
            RemoveControlPoint(mission);
        else
            SetControlPoint(mission, static_cast<int32_t>(faction),
                            {static_cast<float>(x), -static_cast<float>(y)});
    }
}

// The mission is the key, so there is at most one point per mission. A point with the same faction
// that moved by no more than 0.001 on both axes is left alone, which avoids a rebuild of the
// ribbons.
void GmMapFrontier::SetControlPoint(uint32_t mission, int32_t faction, Coord2f position) {
    for (ControlPoint& c : m_points) {
        if (c.mission != mission)
            continue;
        if (c.faction == faction && std::fabs(c.position.x - position.x) <= 0.001f &&
            std::fabs(c.position.y - position.y) <= 0.001f)
            return;
        c.faction = faction;
        c.position = position;
        MarkAllDirty();
        return;
    }
    m_points.Add(ControlPoint{mission, faction, position});
    MarkAllDirty();
}

void GmMapFrontier::RemoveControlPoint(uint32_t mission) {
    for (uint32_t i = 0; i < m_points.Count(); ++i) {
        if (m_points[i].mission == mission) {
            // The last point fills the gap, so the order of m_points is not kept. The loop must
            // end here, as the count has just shrunk.
            m_points[i] = *m_points.Top();
            m_points.Shrink(m_points.Count() - 1);
            MarkAllDirty();
            return;
        }
    }
}

bool GmMapFrontier::HasControlPoint(uint32_t mission) const {
    for (const ControlPoint& c : m_points) {
        if (c.mission == mission)
            return true;
    }
    return false;
}

// Derives the constants of a two-part weight curve: 1 / (k * d + 1) up to start, then a straight
// line that reaches zero at end. Both parts must agree at start, or the field would jump there.
// With scale 20, start 500 and end 1000, k is 0.05, the weight at start is 1 / 26, the slope about
// 0.000077 and the intercept about 0.077.
void GmMapFrontier::SetFalloff(float scale, float start, float end, float bias) {
    ASSERT_MSG(start < end, "falloffStartDistance < falloffEndDistance");
    const float k = 0.5f / (scale * 0.5f);
    // The tolerance applies to the derived k, not to the scale. Since the derived fields are
    // written only below this test, they always belong to the stored k, start and end.
    if (std::fabs(k - m_k) <= 0.01f && std::fabs(start - m_start) <= 0.01f &&
        std::fabs(end - m_end) <= 0.01f && std::fabs(bias - m_bias) <= 0.0001f)
        return;
    m_k = k;
    m_start = start;
    m_end = end;
    m_bias = bias;
    m_endSq = end * end;
    m_weightStart = 1.0f / (start * k + 1.0f);
    m_slope = m_weightStart / (end - start);
    m_intercept = end * m_slope;
    MarkAllDirty();
}

void GmMapFrontier::SetCellSize(float cellSize) {
    if (std::fabs(m_cellSize - cellSize) > 0.01f) {
        m_cellSize = cellSize;
        MarkAllDirty();
    }
}

void GmMapFrontier::SetAlphaThresholds(float low, float high) {
    if (std::fabs(m_alphaLow - low) > 0.01f || std::fabs(m_alphaHigh - high) > 0.01f) {
        m_alphaLow = low;
        m_alphaHigh = high;
        MarkAllDirty();
    }
}

// Sums the weights of the faction's own points and of all others apart, squeezes each sum into 0
// to 1 with 1 - 1 / (1 + w), and subtracts. Under the Init falloff, an own point at distance 100
// weighs 1 / 6 and another faction's at 500 weighs 1 / 26, giving 1 / 7 - 1 / 27, about 0.106. The
// result is positive where the faction prevails, negative where the others do.
// GmMapFrontierEvaluate4 repeats this arithmetic and must be changed together with it.
GmMapFrontierSample GmMapFrontier::EvaluateField(int32_t faction, Coord2f p) const {
    float wSame = 0, wOther = 0;
    Coord2f gSame = {0, 0}, gOther = {0, 0};
    for (const ControlPoint& c : m_points) {
        const float dx = c.position.x - p.x;
        const float dy = c.position.y - p.y;
        const float d2 = dx * dx + dy * dy;
        // Written as a negated comparison so that a NaN distance is skipped too.
        if (!(d2 < m_endSq))
            continue;
        float w, g;
        if (d2 > 0) {
            // A true root: the table root is a step function of its argument, so nearby
            // samples get equal distances, the field exact-zero plateaus, and the
            // lines break apart wherever a sample lands on one.
            const float d = std::sqrt(d2);
            if (d < m_start) {
                w = 1.0f / (m_k * d + 1.0f);
                // This is the derivative of the weight by distance, divided by d so that
                // multiplying by dx and dy gives a vector. dx and dy point towards the control
                // point and g is negative, so the vector points away from it.
                g = -m_k * w * w / d;
            } else {
                w = m_intercept - m_slope * d;
                g = -m_slope / d;
                // Rounding at the end distance must not give a negative weight: it would
                // draw phantom lines round every point.
                if (w <= 0)
                    continue;
            }
        } else {
            // On the point itself: full weight, and the offset it would scale is zero.
            w = 1.0f;
            g = 0;
        }
        if (c.faction == faction) {
            wSame += w;
            gSame.x += g * dx;
            gSame.y += g * dy;
        } else {
            wOther += w;
            gOther.x += g * dx;
            gOther.y += g * dy;
        }
    }
    GmMapFrontierSample s;
    s.value = (1.0f - 1.0f / (1.0f + wSame)) - (1.0f - 1.0f / (1.0f + wOther)) - m_bias;
    // The vector leads away from the faction's own points and towards the others. On the zero line
    // with zero bias both sums are equal, so the two divisors are too and only the length is
    // affected; the ribbon uses just the direction.
    s.gradient.x = gSame.x / (1.0f + wSame) - gOther.x / (1.0f + wOther);
    s.gradient.y = gSame.y / (1.0f + wSame) - gOther.y / (1.0f + wOther);
    // The weight of the other factions alone, which later decides the ribbon's opacity.
    s.strength = wOther;
    return s;
}

// Takes the box around all points, widened by the falloff end on each side, because beyond that
// distance a point has no weight. One point with end 1000 and cell 25 gives a 2000 by 2000 box of
// 80 by 80 cells. The output is zeroed first, so it holds zeros after a failure and also when
// there are no points, which counts as success.
bool GmMapFrontier::CalculateRasterBounds(GmMapRasterBounds* bounds) const {
    *bounds = {};
    if (!m_points.Count())
        return true;
    const float e = std::isnan(m_end) ? 1000.0f : m_end;
    float left = 0, right = 0, bottom = 0, top = 0;
    bool first = true;
    for (const ControlPoint& c : m_points) {
        ASSERT_MSG(!std::isnan(c.position.x), "!isnan(controlPoint->position.x)");
        ASSERT_MSG(!std::isnan(c.position.y), "!isnan(controlPoint->position.y)");
        const float l = c.position.x - e, r = c.position.x + e;
        const float b = c.position.y - e, t = c.position.y + e;
        if (first) {
            left = l, right = r, bottom = b, top = t;
            first = false;
        } else {
            left = std::min(left, l), right = std::max(right, r);
            bottom = std::min(bottom, b), top = std::max(top, t);
        }
    }
    const float width = right - left;
    const float height = top - bottom;
    if (std::isnan(width) || std::isnan(height)) {
        LogMsg(LOG_DEBUG, "NaN from CalculateRasterBounds: %g, %g, %g, %g, %g, %g", left, right,
               bottom, top, width, height);
        return false;
    }
    // Right and top need no test of their own: with left and width finite, right is finite, and
    // likewise for top.
    if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(left) ||
        !std::isfinite(bottom)) {
        LogMsg(LOG_DEBUG, "Frontier raster bounds not finite: %g, %g, %g, %g", left, right, bottom,
               top);
        return false;
    }
    // Computed in double and checked before the casts below, since converting a value too large
    // for uint32_t is undefined.
    const double columns = std::ceil(static_cast<double>(width) / m_cellSize);
    const double rows = std::ceil(static_cast<double>(height) / m_cellSize);
    if (!(columns <= GM_MAP_FRONTIER_MAX_CELLS) || !(rows <= GM_MAP_FRONTIER_MAX_CELLS)) {
        LogMsg(LOG_DEBUG, "Frontier raster of %g x %g cells refused", columns, rows);
        return false;
    }
    *bounds = {
        left, right, bottom, top, static_cast<uint32_t>(columns), static_cast<uint32_t>(rows)};
    return true;
}

// Makes an unlinked node on a grid edge, t being the fraction of the way from sample a to sample
// b. The caller works out the position; gradient and strength are interpolated here. The node
// stays owned by m_intercepts whether or not it is ever linked into a chain.
GmMapIntercept* GmMapFrontier::NewIntercept(float x, float y, const GmMapFrontierSample& a,
                                            const GmMapFrontierSample& b, float t) {
    GmMapIntercept* n = new GmMapIntercept;
    n->prev = n->next = nullptr;
    n->x = x;
    n->y = y;
    n->gradX = a.gradient.x + t * (b.gradient.x - a.gradient.x);
    n->gradY = a.gradient.y + t * (b.gradient.y - a.gradient.y);
    n->strength = a.strength + t * (b.strength - a.strength);
    m_intercepts.Add(n);
    return n;
}

void GmMapFrontier::FreeIntercepts() {
    for (GmMapIntercept* n : m_intercepts)
        delete n;
    m_intercepts.Clear();
}

namespace {
// What a cell leaves for its neighbours: the chain ends that cross its right and top edges, null
// where no chain goes on, and the field at its upper right corner.
struct GmMapFrontierRowEntry {
    GmMapIntercept* rightHook;
    GmMapIntercept* topHook;
    GmMapFrontierSample sample;
};

#if defined(__SSE2__)
struct GmMapFrontierFalloff {
    float k, start, endSq, slope, intercept, bias;
};

// EvaluateField at four points of a row at once: the same operations in the same order
// on each lane, so the same bits. A point out of reach or of zero weight adds +0, which
// leaves every sum as it is (the sums start at +0 and never become -0).
void GmMapFrontierEvaluate4(const GmMapFrontier::ControlPoint* points, uint32_t count,
                            int32_t faction, const GmMapFrontierFalloff& f, __m128 px, float py,
                            GmMapFrontierSample out[4]) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 k = _mm_set1_ps(f.k), negK = _mm_set1_ps(-f.k);
    const __m128 start = _mm_set1_ps(f.start), endSq = _mm_set1_ps(f.endSq);
    const __m128 slope = _mm_set1_ps(f.slope), negSlope = _mm_set1_ps(-f.slope);
    const __m128 intercept = _mm_set1_ps(f.intercept);
    __m128 wSame = zero, wOther = zero;
    __m128 gSameX = zero, gSameY = zero, gOtherX = zero, gOtherY = zero;
    for (uint32_t i = 0; i < count; ++i) {
        const GmMapFrontier::ControlPoint& c = points[i];
        const float dyScalar = c.position.y - py;
        const float dy2 = dyScalar * dyScalar;
        // dx * dx + dy2 is never below dy2.
        if (!(dy2 < f.endSq))
            continue;
        const __m128 dx = _mm_sub_ps(_mm_set1_ps(c.position.x), px);
        const __m128 dy = _mm_set1_ps(dyScalar);
        const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_set1_ps(dy2));
        // Lanes out of reach still go through the arithmetic below, and this mask clears their
        // results before they are summed.
        __m128 take = _mm_cmplt_ps(d2, endSq);
        if (!_mm_movemask_ps(take))
            continue;
        const __m128 d = _mm_sqrt_ps(d2);
        const __m128 nearW = _mm_div_ps(one, _mm_add_ps(_mm_mul_ps(k, d), one));
        // The products run left to right as in the scalar -m_k * w * w / d, because another
        // grouping could round differently. A lane with d = 0 divides by zero here; the onPoint
        // mask discards that result.
        const __m128 nearG = _mm_div_ps(_mm_mul_ps(_mm_mul_ps(negK, nearW), nearW), d);
        const __m128 farW = _mm_sub_ps(intercept, _mm_mul_ps(slope, d));
        const __m128 farG = _mm_div_ps(negSlope, d);
        const __m128 nearSide = _mm_cmplt_ps(d, start);
        const __m128 onPoint = _mm_cmpeq_ps(d2, zero);
        __m128 w = _mm_or_ps(_mm_and_ps(nearSide, nearW), _mm_andnot_ps(nearSide, farW));
        __m128 g = _mm_or_ps(_mm_and_ps(nearSide, nearG), _mm_andnot_ps(nearSide, farG));
        // Beyond the start a weight rounded to zero or below is dropped.
        take = _mm_and_ps(take, _mm_or_ps(_mm_or_ps(nearSide, onPoint), _mm_cmpgt_ps(farW, zero)));
        // On the point itself the weight becomes 1 and the factor 0, replacing whatever either
        // branch produced.
        w = _mm_or_ps(_mm_and_ps(onPoint, one), _mm_andnot_ps(onPoint, w));
        g = _mm_andnot_ps(onPoint, g);
        w = _mm_and_ps(take, w);
        g = _mm_and_ps(take, g);
        if (c.faction == faction) {
            wSame = _mm_add_ps(wSame, w);
            gSameX = _mm_add_ps(gSameX, _mm_mul_ps(g, dx));
            gSameY = _mm_add_ps(gSameY, _mm_mul_ps(g, dy));
        } else {
            wOther = _mm_add_ps(wOther, w);
            gOtherX = _mm_add_ps(gOtherX, _mm_mul_ps(g, dx));
            gOtherY = _mm_add_ps(gOtherY, _mm_mul_ps(g, dy));
        }
    }
    const __m128 sameDen = _mm_add_ps(one, wSame), otherDen = _mm_add_ps(one, wOther);
    const __m128 value = _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(one, _mm_div_ps(one, sameDen)),
                                               _mm_sub_ps(one, _mm_div_ps(one, otherDen))),
                                    _mm_set1_ps(f.bias));
    const __m128 gx = _mm_sub_ps(_mm_div_ps(gSameX, sameDen), _mm_div_ps(gOtherX, otherDen));
    const __m128 gy = _mm_sub_ps(_mm_div_ps(gSameY, sameDen), _mm_div_ps(gOtherY, otherDen));
    // Indexed by quantity first and lane second, so the loop below turns the four registers into
    // one sample per point.
    alignas(16) float lanes[4][4];
    _mm_store_ps(lanes[0], value);
    _mm_store_ps(lanes[1], gx);
    _mm_store_ps(lanes[2], gy);
    _mm_store_ps(lanes[3], wOther);
    for (uint32_t l = 0; l < 4; ++l)
        out[l] = {lanes[0][l], {lanes[1][l], lanes[2][l]}, lanes[3][l]};
}
#endif
} // namespace

// Marches over the cells row by row, from the bottom left, and looks for sign changes on the right
// and top edges of each cell. The bottom and left edges were handled by the neighbours, whose
// chain ends arrive through the row array. The nodes are added to m_intercepts and nothing is
// freed here, so the hooks remain valid until FreeIntercepts.
void GmMapFrontier::TraceContours(int32_t faction, const GmMapRasterBounds& bounds,
                                  TArray<GmMapIntercept*>* chainHooks) {
    ASSERT_MSG(chainHooks, "chainHooks");
    const float cell = m_cellSize;
    TArray<GmMapFrontierRowEntry> row;
    // One entry more than there are columns: entry 0 stands for the left border and is never
    // written again. Its value 0, like that of the whole row before the first pass, gives a
    // product of 0 and thus no crossing on the outer border.
    row.SetCount(bounds.columns + 1);
    for (GmMapFrontierRowEntry& e : row)
        e = {};
    // The field of a whole row first: nearly all of a rebuild's time is the field.
    TArray<GmMapFrontierSample> samples;
    // Rounded up to a multiple of four because the vector version writes four samples at a time:
    // 81 columns need 84 entries. The surplus samples are never read.
    samples.SetCount((bounds.columns + 3) & ~3u);
#if defined(__SSE2__)
    const GmMapFrontierFalloff falloff = {m_k, m_start, m_endSq, m_slope, m_intercept, m_bias};
#endif
    for (uint32_t i = 0; i < bounds.rows; ++i) {
        // Positions are computed from the index instead of by adding the cell size repeatedly,
        // which would pile up rounding errors.
        const float y = bounds.bottom + static_cast<float>(i + 1) * cell;
#if defined(__SSE2__)
        for (uint32_t j = 0; j < bounds.columns; j += 4) {
            alignas(16) float x[4];
            for (uint32_t l = 0; l < 4; ++l)
                x[l] = bounds.left + static_cast<float>(j + l + 1) * cell;
            GmMapFrontierEvaluate4(m_points.Ptr(), m_points.Count(), faction, falloff,
                                   _mm_load_ps(x), y, &samples[j]);
        }
#else
        for (uint32_t j = 0; j < bounds.columns; ++j)
            samples[j] =
                EvaluateField(faction, {bounds.left + static_cast<float>(j + 1) * cell, y});
#endif
        for (uint32_t j = 0; j < bounds.columns; ++j) {
            const float x = bounds.left + static_cast<float>(j + 1) * cell;
            const GmMapFrontierSample s = samples[j];
            // Entry j + 1 still holds the cell below, while entry j has already been overwritten
            // by the cell to the left in this row. Hence a single row is enough, provided the
            // columns run from left to right.
            const GmMapFrontierRowEntry below = row[j + 1];
            const GmMapFrontierRowEntry& left = row[j];
            GmMapIntercept* right = nullptr;
            GmMapIntercept* top = nullptr;
            const float vb = below.sample.value;
            if (s.value * vb < 0) {
                // Linear interpolation of the zero along the right edge. With -0.1 below and 0.3
                // here, a is 0.25 and the crossing lies 0.75 of a cell under y. The signs differ,
                // so the divisor cannot be zero.
                const float a = -vb / (s.value - vb);
                right = NewIntercept(x, y - (1.0f - a) * cell, below.sample, s, a);
            }
            const float vl = left.sample.value;
            if (s.value * vl < 0) {
                const float a = -vl / (s.value - vl);
                top = NewIntercept(x - (1.0f - a) * cell, y, left.sample, s, a);
            }
            GmMapIntercept* rightHook;
            GmMapIntercept* topHook;
            LinkIntercepts(right, top, chainHooks, below.topHook, left.rightHook, &rightHook,
                           &topHook);
            row[j + 1] = {rightHook, topHook, s};
        }
    }
    FinishChainHooks(chainHooks);
}

// Joins the crossings of one cell. r and t are new, unlinked nodes; b and l are open ends of
// chains that enter from below and from the left. A hook does not record whether it is a head or a
// tail: that is read from next each time, because turning a chain round swaps the two. A lone node
// without links counts as a tail.
void GmMapFrontier::LinkIntercepts(GmMapIntercept* r, GmMapIntercept* t,
                                   TArray<GmMapIntercept*>* chainHooks, GmMapIntercept* b,
                                   GmMapIntercept* l, GmMapIntercept** rightHook,
                                   GmMapIntercept** topHook) {
    ASSERT_MSG(!r || !r->IsLinked(), "!rightIntercept || !rightIntercept->IsLinked()");
    ASSERT_MSG(!t || !t->IsLinked(), "!topIntercept || !topIntercept->IsLinked()");
    *rightHook = nullptr;
    *topHook = nullptr;
    if (!r && !t && !b && !l)
        return;
    // The two incoming chains meet in this cell, so both output hooks stay null. If b and l are
    // the two ends of one chain, one is its head and the other its tail, and linking them closes a
    // ring.
    if (b && l) {
        // Two tails cannot be linked directly since next must run one way. A chain p, q, b joined
        // to one ending in l becomes l, b, q, p.
        if (!b->next && !l->next) {
            // Two tails: B's chain turns round and continues after L.
            GmMapIntercept* end = l;
            for (GmMapIntercept* n = b; n;) {
                GmMapIntercept* prev = n->prev;
                end->next = n;
                n->prev = end;
                n->next = nullptr;
                end = n;
                n = prev;
            }
        } else if (!b->next) {
            ASSERT_MSG(l->IsHead(), "targetHead->IsHead()");
            ASSERT_MSG(b->IsTail(), "IsTail()");
            b->next = l;
            l->prev = b;
        } else if (!l->next) {
            ASSERT_MSG(b->IsHead(), "IsHead()");
            l->next = b;
            b->prev = l;
        } else {
            // Two heads: B's chain turns round and goes before L.
            GmMapIntercept* start = l;
            for (GmMapIntercept* n = b; n;) {
                GmMapIntercept* next = n->next;
                n->next = start;
                start->prev = n;
                n->prev = nullptr;
                start = n;
                n = next;
            }
        }
    } else if (b || l) {
        // One chain enters and is extended by the new node, which becomes its new end. No hook is
        // added, because the chain was already named when it began.
        GmMapIntercept* e = b ? b : l;
        if (!r && !t)
            return;
        GmMapIntercept* n = r ? r : t;
        if (e->next) {
            n->next = e;
            e->prev = n;
        } else {
            e->next = n;
            n->prev = e;
        }
        (r ? *rightHook : *topHook) = n;
        return;
    }
    if (!r && !t)
        return;
    *rightHook = r;
    *topHook = t;
    // A new chain starts with t as head and r as tail. Each end is passed on through its own edge,
    // so it can grow in both directions.
    if (r && t) {
        t->next = r;
        r->prev = t;
    }
    // Only the start of a chain is recorded. When two chains are joined later, both names remain
    // in the list until FinishChainHooks merges them.
    chainHooks->Add(t ? t : r);
}

// Replaces each hook by one agreed node of its chain, so that a chain named several times can be
// recognised and is drawn once.
void GmMapFrontier::FinishChainHooks(TArray<GmMapIntercept*>* chainHooks) {
    for (GmMapIntercept*& hook : *chainHooks) {
        GmMapIntercept* n = hook;
        // Stops at a head, or one step short of coming back to the hook, which is how a ring shows
        // itself; without the second test the walk round a ring would not end.
        while (n->prev && n->prev != hook)
            n = n->prev;
        if (n->prev == hook) {
            // A ring: its lowest-address node stands for it, whichever hook named it.
            GmMapIntercept* low = hook;
            for (GmMapIntercept* m = hook->next; m != hook; m = m->next) {
                if (std::less<GmMapIntercept*>()(m, low))
                    low = m;
            }
            n = low;
        }
        hook = n;
    }
    // std::unique drops only adjacent duplicates, so the sort must come first. The order is by
    // address and says nothing about position on the map.
    std::sort(chainHooks->begin(), chainHooks->end(), std::less<GmMapIntercept*>());
    GmMapIntercept** last = std::unique(chainHooks->begin(), chainHooks->end());
    chainHooks->Shrink(static_cast<uint32_t>(last - chainHooks->begin()));
}

namespace {
struct GmMapRibbonNode {
    Coord2f point, outer, mid;
    uint32_t alpha;
};

// Works out the ribbon's cross-section at one node: the point on the line, the outer edge, the
// middle between them, and the opacity.
GmMapRibbonNode GmMapRibbonNodeOf(const GmMapIntercept* n, float low, float high) {
    GmMapRibbonNode r;
    r.point = {n->x, n->y};
    Coord2f dir = {n->gradX, n->gradY};
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    Coord2f o = {0, 0};
    // The sample vector leads away from the faction's own points, so the minus sign puts the outer
    // edge on the faction's own side. A zero vector has no direction; its outer edge then falls on
    // the point itself.
    if (len > 0)
        o = {-GM_MAP_FRONTIER_RIBBON_WIDTH * dir.x / len,
             -GM_MAP_FRONTIER_RIBBON_WIDTH * dir.y / len};
    r.outer = {r.point.x + o.x, r.point.y + o.y};
    r.mid = {r.point.x + o.x * 0.5f, r.point.y + o.y * 0.5f};
    // Below low is clear, above high opaque, with a linear ramp between: for 0.17 and 0.18, a
    // strength of 0.175 gives 127. The division is reached only when strength lies strictly
    // between the limits, so they differ.
    if (n->strength <= low)
        r.alpha = 0;
    else if (n->strength >= high)
        r.alpha = 255;
    else
        r.alpha = static_cast<uint32_t>(std::floor(255.0f * (n->strength - low) / (high - low)));
    return r;
}

void GmMapRibbonAdd(GmMapRibbonGeoset* g, Coord2f p, uint32_t alpha, float u, float v) {
    g->vertices.Add(GmMapRibbonVertex{p.x, p.y, 0.0f, (alpha << 24) | 0xFFFFFFu, u, v});
}
} // namespace

// Walks each chain from its hook along next and adds two triangles per visible segment.
// Neighbouring segments share the pair of vertices at their common node; pending says that the
// next visible segment must first emit its own starting pair.
void GmMapFrontier::BuildRibbonGeoset(float uScale, const TArray<GmMapIntercept*>& chainHooks,
                                      GmMapRibbonGeoset* geoset) const {
    for (GmMapIntercept* start : chainHooks) {
        float u = 0;
        bool pending = true;
        GmMapIntercept* n = start;
        GmMapRibbonNode a = GmMapRibbonNodeOf(n, m_alphaLow, m_alphaHigh);
        while (GmMapIntercept* next = n->next) {
            const GmMapRibbonNode b = GmMapRibbonNodeOf(next, m_alphaLow, m_alphaHigh);
            // Keeps u small so that it does not lose precision along a long chain. The shared
            // vertices still carry the old u, so a fresh starting pair is needed after the jump.
            if (u > GM_MAP_FRONTIER_U_WRAP) {
                u -= GM_MAP_FRONTIER_U_WRAP;
                pending = true;
            } else if (u < -GM_MAP_FRONTIER_U_WRAP) {
                u += GM_MAP_FRONTIER_U_WRAP;
                pending = true;
            }
            // Length is measured along the middle of the ribbon and divided by its mean width,
            // which shrinks where the offsets diverge. A straight piece of 25 units at width 32
            // adds 0.78125 to u when uScale is 1.
            const float midX = b.mid.x - a.mid.x, midY = b.mid.y - a.mid.y;
            const float widthX = (a.outer.x + b.outer.x) * 0.5f - (a.point.x + b.point.x) * 0.5f;
            const float widthY = (a.outer.y + b.outer.y) * 0.5f - (a.point.y + b.point.y) * 0.5f;
            const float width = std::sqrt(widthX * widthX + widthY * widthY);
            // Offsets that cancel (opposed gradients) leave no width to scale by.
            const float du =
                width > 0 ? std::sqrt(midX * midX + midY * midY) / width * uScale : 0.0f;
            const float u2 = u + du;
            if ((a.alpha || b.alpha) && geoset->vertices.Count() + 4 > 0x10000) {
                // 16-bit indices: a ribbon this long is cut rather than wrapped.
                LogMsg(LOG_DEBUG, "Frontier ribbon cut at %u vertices", geoset->vertices.Count());
                return;
            }
            if (a.alpha || b.alpha) {
                if (pending) {
                    GmMapRibbonAdd(geoset, a.outer, a.alpha, u, 1.0f);
                    GmMapRibbonAdd(geoset, a.point, a.alpha, u, 0.0f);
                    pending = false;
                }
                GmMapRibbonAdd(geoset, b.outer, b.alpha, u2, 1.0f);
                GmMapRibbonAdd(geoset, b.point, b.alpha, u2, 0.0f);
                const uint32_t c = geoset->vertices.Count();
                ASSERT_MSG(c >= 4, "vertices.Count() >= 4");
                // The last four vertices are always a.outer, a.point, b.outer and b.point, in that
                // order, because pending is false only directly after a pair for node a was added.
                const uint16_t idx[6] = {
                    static_cast<uint16_t>(c - 4), static_cast<uint16_t>(c - 3),
                    static_cast<uint16_t>(c - 2), static_cast<uint16_t>(c - 2),
                    static_cast<uint16_t>(c - 3), static_cast<uint16_t>(c - 1)};
                geoset->indices.Add(idx, 6);
            } else {
                // Nothing is drawn where both ends are clear, but u still advances, so the texture
                // keeps its place when the ribbon reappears.
                pending = true;
            }
            u = u2;
            n = next;
            a = b;
            if (n == start)
                break;
        }
    }
}

// Returns false and leaves the geoset untouched when the style is clean. Otherwise the old
// contents are dropped first, so having no points or refused bounds gives an empty geoset and
// still returns true.
bool GmMapFrontier::BuildFactionGeoset(int32_t faction, GmMapRibbonGeoset* geoset) {
    Style* style = GetStyle(faction);
    if (!style->dirty)
        return false;
    geoset->vertices.Clear();
    geoset->indices.Clear();
    GmMapRasterBounds bounds;
    if (m_points.Count() && CalculateRasterBounds(&bounds)) {
        TArray<GmMapIntercept*> hooks;
        TraceContours(faction, bounds, &hooks);
        BuildRibbonGeoset(style->uScale, hooks, geoset);
        // Must follow the ribbon step, which reads the nodes through the hooks.
        FreeIntercepts();
    }
    // Cleared after refused bounds too, so the same input is not tried again until a setter marks
    // the style dirty.
    style->dirty = false;
    return true;
}

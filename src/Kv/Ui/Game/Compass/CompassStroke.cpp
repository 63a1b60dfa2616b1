// The compass canvas's strokes: sampling, sending, receiving, ageing and the ribbon mesh.
#include "Kv/Ui/Game/Compass/CompassStroke.h"

#include "Kv/Ui/Game/Compass/Compass.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"

#include <cmath>
#include <cstring>

namespace {

// The owner fills the upper half and the id the lower, so equal ids from different senders stay
// apart: owner 1, id 2 gives 0x100000002. Owner 0 is this client.
uint64_t ICompassStrokeKey(uint32_t owner, uint32_t id) {
    return uint64_t(owner) << 32 | id;
}

// The caller must have checked that the key is not in use. The key is set before the stroke enters
// the table, which finds it by that value. The table's strokes are heap objects, freed by
// ICompassStrokeDelete or CompassStrokesClear.
CompassStroke* ICompassStrokeAdd(CompassStrokes* strokes, uint32_t owner, uint32_t id,
                                 uint32_t color) {
    auto stroke = new CompassStroke;
    stroke->SetValue(ICompassStrokeKey(owner, id));
    stroke->owner = owner;
    stroke->id = id;
    stroke->color = color;
    strokes->strokes.Add(stroke);
    return stroke;
}

void ICompassStrokeDelete(CompassStrokes* strokes, CompassStroke* stroke) {
    // Only ids this client handed out go back to its queue.
    if (stroke->owner == 0)
        strokes->freeIds.Add(stroke->id);
    strokes->strokes.Remove(stroke);
    delete stroke;
}

// Negative knots go out as their low 16 bits, -1 as 0xFFFF; CompassStrokesReceive casts back
// through int16_t to recover the sign.
CharMsgKnot ICompassStrokeKnotOf(const Coord2f& world) {
    return {uint16_t(CompassKnotFromWorld(world.x)), uint16_t(CompassKnotFromWorld(world.y))};
}

bool ICompassStrokeFinite(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

// A unit tangent turned to agree with the previous one; zero stays zero.
Coord2f ICompassStrokeTangent(float tx, float ty, Coord2f* previous) {
    // A zero or overflowing length leaves the tangent zero, which collapses the pair onto its
    // point instead of spreading NaN into the mesh. The turn below keeps each vertex on its side
    // of the ribbon; a sudden reversal would otherwise cross the edges over.
    const float lengthSq = tx * tx + ty * ty;
    Coord2f t = {0, 0};
    if (lengthSq > 0 && std::isfinite(lengthSq)) {
        const float length = std::sqrt(lengthSq);
        t = {tx / length, ty / length};
    }
    if (t.x * previous->x + t.y * previous->y < 0)
        t = {-t.x, -t.y};
    *previous = t;
    return t;
}

// Writes through all strokes with one running vertex number, since the indices count from the
// start of the shared buffer. The end pointers serve the asserts only.
struct CompassStrokeMeshWriter {
    CompassDotVertex* vb;
    CompassDotVertex* vbTerm;
    uint16_t* ib;
    uint16_t* ibTerm;
    uint32_t vertex;

    // The two vertices either side of p; the quad back to the previous pair unless first.
    void Pair(const Coord2f& p, const Coord2f& t, float v, uint32_t color, bool first) {
        // The offset is the tangent turned a quarter: for (1, 0) the two vertices lie half a width
        // below and above p in y.
        const float ox = -t.y * COMPASS_STROKE_HALF_WIDTH, oy = t.x * COMPASS_STROKE_HALF_WIDTH;
        ASSERT_MSG(vb + 2 <= vbTerm, "vb < vbTerm");
        *vb++ = {p.x - ox, p.y - oy, 0, color, 0.0f, v};
        *vb++ = {p.x + ox, p.y + oy, 0, color, 0.5f, v};
        if (!first) {
            ASSERT_MSG(ib + 6 <= ibTerm, "ib < ibTerm");
            // b is the first vertex of the previous pair. With 4 vertices written, b is 2 and the
            // quad is 2, 4, 3 and 3, 4, 5.
            const uint16_t b = uint16_t(vertex - 2);
            *ib++ = b;
            *ib++ = uint16_t(b + 2);
            *ib++ = uint16_t(b + 1);
            *ib++ = uint16_t(b + 1);
            *ib++ = uint16_t(b + 2);
            *ib++ = uint16_t(b + 3);
        }
        vertex += 2;
    }
};

} // namespace

CompassStrokes::CompassStrokes() : strokes(LinkOffset<CompassStroke>(&CompassStroke::link)) {
    // Counts down to and including 0, so the highest id stands at the front and is handed out
    // first.
    for (uint32_t id = COMPASS_STROKE_FIRST_IDS; id--;)
        freeIds.Add(id);
}

CompassStrokes::~CompassStrokes() {
    CompassStrokesClear(this);
}

// Clamps before converting, so that a far point sticks to the edge of the 16-bit range instead of
// wrapping to the opposite side.
int32_t CompassKnotFromWorld(float world) {
    float knot = world / COMPASS_KNOT_UNITS;
    // The wire holds 16 bits; NaN fails both tests and becomes 0.
    if (!(knot > -32768.0f))
        knot = knot < 0 ? -32768.0f : 0.0f;
    if (knot > 32767.0f)
        knot = 32767.0f;
    return MathFloatToInt(knot);
}

// A point COMPASS_RANGE away lands COMPASS_RIM from the middle, in units of the disc's size;
// radius uses the same units. The view direction maps to +y: on a 100 x 100 disc with dir (1, 0),
// an offset of (0.2, 0) after scaling gives (50, 70).
Coord2f CompassProjectClamped(const Coord2f& point, const Coord2f& centre, const Coord2f& dir,
                              float width, float height, float radius) {
    float ux = (point.x - centre.x) * COMPASS_RIM / COMPASS_RANGE;
    float uy = (point.y - centre.y) * COMPASS_RIM / COMPASS_RANGE;
    // Squares of large floats would overflow in single precision, hence double. The division below
    // runs only past the radius, so a point at the centre is not divided by zero.
    const double length = std::sqrt(double(ux) * ux + double(uy) * uy);
    if (length > radius) {
        ux = float(ux * (radius / length));
        uy = float(uy * (radius / length));
    }
    return {(dir.y * ux - dir.x * uy + 0.5f) * width, (dir.x * ux + dir.y * uy + 0.5f) * height};
}

CompassStroke* CompassStrokesFind(const CompassStrokes* strokes, uint32_t owner, uint32_t id) {
    return strokes->strokes.Find(THashKeyVal<uint64_t>(ICompassStrokeKey(owner, id)));
}

// Refuses while knots wait to be sent: they go out under ownId, and a new stroke would change it
// beneath them.
bool CompassStrokesBegin(CompassStrokes* s, const Coord2f& world, uint32_t now) {
    if (s->pending.Count())
        return false;
    uint32_t id;
    // Ids are taken from the front and returned at the back, so a released id rests as long as
    // possible before reuse.
    if (s->freeIds.Count()) {
        id = s->freeIds[0];
        std::memmove(s->freeIds.Ptr(), s->freeIds.Ptr() + 1,
                     (s->freeIds.Count() - 1) * sizeof(uint32_t));
        s->freeIds.Shrink(s->freeIds.Count() - 1);
    } else {
        id = s->nextId++;
    }
    // A stroke still held under this id is emptied and reused, which keeps the key unique in the
    // table.
    CompassStroke* stroke = CompassStrokesFind(s, 0, id);
    if (stroke)
        stroke->points.Shrink(0);
    else
        stroke = ICompassStrokeAdd(s, 0, id, COMPASS_STROKE_WHITE);
    const CompassStrokePoint point = {0, 0, world.x, world.y};
    // Added twice on purpose: the first copy is the fixed start, the second is the loose end that
    // CompassStrokesMove drags along.
    stroke->points.Add(point);
    stroke->points.Add(point);
    s->ownId = id;
    s->lastSample = now;
    s->drawing = true;
    return true;
}

// Between samples only the last point follows the cursor, with its age back at 0. Once a sample is
// due, that point is left where it is and a new loose end is added.
void CompassStrokesMove(CompassStrokes* s, const Coord2f& world, uint32_t now) {
    if (!s->drawing)
        return;
    // Held still past a point's life, the stroke is gone.
    CompassStroke* stroke = CompassStrokesFind(s, 0, s->ownId);
    if (!stroke || !stroke->points.Count())
        return;
    const CompassStrokePoint point = {0, 0, world.x, world.y};
    // The unsigned difference stays right when the millisecond counter wraps: 5 minus 0xFFFFFFFB
    // is 10.
    if (now - s->lastSample > COMPASS_STROKE_SAMPLE_MS) {
        s->lastSample = now;
        // CompassStrokesBegin queues nothing, so the first sample sends the start point ahead of
        // its own. The receiver thus gets at least two knots and sees a stroke, not a click.
        if (!s->pending.Count() && stroke->points.Count() == 2) {
            const CompassStrokePoint& first = stroke->points[0];
            s->pending.Add(ICompassStrokeKnotOf({first.x, first.y}));
        }
        stroke->points.Add(point);
        s->pending.Add(ICompassStrokeKnotOf(world));
    } else {
        *stroke->points.Top() = point;
    }
}

// Returns true and fills ping only for a click. The last knot is queued in either case and goes
// out with the next CompassStrokesSend.
bool CompassStrokesEnd(CompassStrokes* s, const Coord2f& world, uint32_t now, Coord2f* ping) {
    (void)now;
    if (!s->drawing)
        return false;
    s->drawing = false;
    CompassStroke* stroke = CompassStrokesFind(s, 0, s->ownId);
    if (!stroke || !stroke->points.Count())
        return false;
    *stroke->points.Top() = {0, 0, world.x, world.y};
    s->pending.Add(ICompassStrokeKnotOf(world));
    // Two points and a single queued knot mean that no sample was taken between press and release.
    if (stroke->points.Count() >= 3 || s->pending.Count() != 1)
        return false;
    // A click: the knot still goes out (the others ping), no stroke stays here.
    *ping = world;
    // The id returns to the queue while its knot is still pending, which works because ownId stays
    // and CompassStrokesBegin waits for the send.
    ICompassStrokeDelete(s, stroke);
    return true;
}

void CompassStrokesSend(CompassStrokes* s, uint32_t elapsed, CompassStrokeSendProc send) {
    if (s->countdown > elapsed) {
        s->countdown -= elapsed;
        return;
    }
    s->countdown = COMPASS_STROKE_SEND_MS - s->countdown;
    // Sends in batches in drawing order: 35 knots with a batch of 16 go out as 16, 16 and 3. With
    // nothing pending, send is not called.
    for (uint32_t at = 0; at < s->pending.Count(); at += COMPASS_STROKE_BATCH) {
        const uint32_t left = s->pending.Count() - at;
        send(s->ownId, left < COMPASS_STROKE_BATCH ? left : COMPASS_STROKE_BATCH,
             s->pending.Ptr() + at);
    }
    // Emptied only after the loop, as send is given pointers into this array.
    s->pending.Shrink(0);
}

// pairs holds count x, y pairs, so 2 * count values. Returns true, with the position in ping, only
// for a click.
bool CompassStrokesReceive(CompassStrokes* s, uint32_t sender, uint32_t id, uint32_t count,
                           const uint32_t* pairs, uint32_t now, Coord2f* ping) {
    if (count > COMPASS_STROKE_BATCH || (count && !pairs)) {
        LogMsg(LOG_ERROR, "CompassStrokesReceive (sender %u, stroke %u, count %u): knotCount <= 16",
               sender, id, count);
        return false;
    }
    if (!count)
        return false;
    CompassStroke* stroke = CompassStrokesFind(s, sender, id);
    // One knot for an unknown stroke is what CompassStrokesEnd sends for a click. For a known
    // stroke it is simply the next point.
    if (!stroke && count == 1) {
        *ping = {float(int16_t(uint16_t(pairs[0]))) * COMPASS_KNOT_UNITS,
                 float(int16_t(uint16_t(pairs[1]))) * COMPASS_KNOT_UNITS};
        return true;
    }
    if (!stroke)
        stroke = ICompassStrokeAdd(s, sender, id, COMPASS_STROKE_WHITE);
    for (uint32_t k = 0; k < count; ++k) {
        const float x = float(int16_t(uint16_t(pairs[2 * k]))) * COMPASS_KNOT_UNITS;
        const float y = float(int16_t(uint16_t(pairs[2 * k + 1]))) * COMPASS_KNOT_UNITS;
        // Due times are spaced so that a batch appears knot by knot instead of all at once; the
        // third knot is due three intervals from now.
        stroke->points.Add({now + COMPASS_STROKE_KNOT_MS * (k + 1), 0, x, y});
    }
    return false;
}

// Replaces the path shown before; a zero count or null points just removes it.
void CompassStrokesShowPath(CompassStrokes* s, uint32_t count, const CompassPathPoint* points,
                            uint32_t now) {
    if (CompassStroke* old = CompassStrokesFind(s, COMPASS_STROKE_PATH, COMPASS_STROKE_PATH))
        ICompassStrokeDelete(s, old);
    if (!count || !points)
        return;
    CompassStroke* stroke =
        ICompassStrokeAdd(s, COMPASS_STROKE_PATH, COMPASS_STROKE_PATH, COMPASS_STROKE_PATH_COLOR);
    // Non-finite points are skipped. If none remain, the empty stroke is deleted by the next
    // CompassStrokesAge.
    for (uint32_t i = 0; i < count; ++i)
        if (ICompassStrokeFinite(points[i].x, points[i].y))
            stroke->points.Add({now, 0, points[i].x, points[i].y});
}

// A drawing in progress may lose its stroke here; CompassStrokesMove and CompassStrokesEnd look it
// up again and return when it is gone.
void CompassStrokesClear(CompassStrokes* s) {
    while (CompassStroke* stroke = s->strokes.Head()) {
        s->strokes.Remove(stroke);
        delete stroke;
    }
}

// Ages the points and rebuilds the flat arrays: one position and intensity for each visible point,
// one colour and count for each visible stroke. The two count functions and
// CompassStrokesWriteMesh read these arrays, so this has to run first.
void CompassStrokesAge(CompassStrokes* s, float dt, uint32_t now, const Coord2f& centre,
                       const Coord2f& dir, float width, float height) {
    s->m_points.Shrink(0);
    s->m_intensities.Shrink(0);
    s->m_colors.Shrink(0);
    s->m_knotCounts.Shrink(0);
    uint32_t vertices = 0;
    CompassStroke* next = nullptr;
    for (CompassStroke* stroke = s->strokes.Head(); stroke; stroke = next) {
        // Fetched up front, because the stroke may be deleted at the end of the pass.
        next = s->strokes.Next(stroke);
        const uint32_t first = s->m_points.Count();
        uint32_t kept = 0;
        for (uint32_t i = 0; i < stroke->points.Count(); ++i) {
            CompassStrokePoint point = stroke->points[i];
            point.age += dt;
            if (point.age > COMPASS_STROKE_LIFE)
                continue;
            // Compacts in place; kept can't exceed i, so no unread point is overwritten.
            stroke->points[kept++] = point;
            s->m_points.Add(CompassProjectClamped({point.x, point.y}, centre, dir, width, height,
                                                  COMPASS_STROKE_RIM));
            float intensity;
            const int32_t wait = int32_t(point.due - now);
            // Own points carry a due time of 0, so the owner is tested first. A received knot
            // stays at 0 until one interval before it is due, then rises: half an interval left
            // gives 0.5.
            if (stroke->owner && wait > 0) {
                intensity = 1.0f - float(wait) / float(COMPASS_STROKE_KNOT_MS);
            } else {
                // The quadratic fade keeps a stroke bright for long: at half its life the
                // intensity is still 0.75.
                const float fade = point.age / COMPASS_STROKE_LIFE;
                intensity = 1.0f - fade * fade;
            }
            s->m_intensities.Add(intensity < 0 ? 0 : intensity);
        }
        stroke->points.Shrink(kept);
        const uint32_t visible = s->m_points.Count() - first;
        // Each point makes one pair of vertices and each segment three more, 2 * (n + 3 * (n -
        // 1)): 2 points need 10, 3 need 18.
        const uint32_t strokeVertices = visible >= 2 ? 8 * visible - 6 : 0;
        // A single point can't form a ribbon. A stroke over the budget is left out whole for this
        // frame but keeps its points, and a shorter one after it may still fit.
        if (visible == 1 || (visible && vertices + strokeVertices > COMPASS_STROKE_MAX_VERTICES)) {
            s->m_points.Shrink(first);
            s->m_intensities.Shrink(first);
        } else if (visible) {
            vertices += strokeVertices;
            s->m_colors.Add(stroke->color);
            s->m_knotCounts.Add(visible);
        }
        if (!kept)
            ICompassStrokeDelete(s, stroke);
    }
}

// Points minus strokes is the number of segments. Strokes of 3 and 2 points give 2 * (5 + 3 * 3) =
// 28, the same as 18 + 10 in CompassStrokesAge.
uint32_t CompassStrokesVertexCount(const CompassStrokes* s) {
    const uint32_t p = s->m_points.Count(), strokes = s->m_knotCounts.Count();
    return 2 * (p + 3 * (p - strokes));
}

// Each segment is cut into four quads of six indices.
uint32_t CompassStrokesIndexCount(const CompassStrokes* s) {
    return 24 * (s->m_points.Count() - s->m_knotCounts.Count());
}

// The buffers must be sized by the two count functions after the same CompassStrokesAge call, and
// width and height must match that call, as the stored points are already in pixels.
void CompassStrokesWriteMesh(const CompassStrokes* s, float width, float height,
                             CompassDotVertex* vb, uint32_t vbCount, uint16_t* ib,
                             uint32_t ibCount) {
    ASSERT_MSG(s->m_intensities.Count() == s->m_points.Count(),
               "m_intensities.Count() == m_points.Count()");
    CompassStrokeMeshWriter out = {vb, vb + vbCount, ib, ib + ibCount, 0};
    const float cx = width / 2, cy = height / 2, rim = COMPASS_STROKE_RIM * width;
    const Coord2f* points = s->m_points.Ptr();
    uint32_t base = 0;
    for (uint32_t stroke = 0; stroke < s->m_knotCounts.Count(); ++stroke) {
        const uint32_t n = s->m_knotCounts[stroke];
        ASSERT_MSG(n >= 2, "knotCount >= 2");
        const Coord2f* q = points + base;
        const uint32_t rgb = s->m_colors[stroke] & 0xFFFFFF;
        Coord2f previous = {0, 0};
        for (uint32_t i = 0; i < n; ++i) {
            // At the ends the missing neighbour is replaced by the nearest point, so the curve
            // needs no points beyond the stroke.
            const Coord2f& p0 = q[i ? i - 1 : 0];
            const Coord2f& p1 = q[i];
            const Coord2f& p2 = q[i + 1 < n ? i + 1 : n - 1];
            const Coord2f& p3 = i + 2 < n ? q[i + 2] : p2;
            // Catmull-Rom coefficients: the curve passes through p1 at t = 0 and p2 at t = 1. For
            // evenly spaced values 0, 1, 2, 3, a and b are 0 and c is 1, so t = 0.5 gives 1.5.
            const Coord2f a = {(3 * p1.x + p3.x - p0.x - 3 * p2.x) / 2,
                               (3 * p1.y + p3.y - p0.y - 3 * p2.y) / 2};
            const Coord2f b = {2 * p2.x + p0.x - (p3.x + 5 * p1.x) / 2,
                               2 * p2.y + p0.y - (p3.y + 5 * p1.y) / 2};
            const Coord2f c = {(p2.x - p0.x) / 2, (p2.y - p0.y) / 2};
            float intensity = s->m_intensities[base + i];
            intensity = intensity > 1 ? 1 : intensity;
            const uint32_t color = rgb | uint32_t(intensity * 255) << 24;
            // The texture's ends are used only at the stroke's two ends; everything between
            // samples the middle at 0.25.
            const float v = i == 0 ? 0.0f : i == n - 1 ? 0.5f : 0.25f;
            out.Pair(p1, ICompassStrokeTangent(c.x, c.y, &previous), v, color, i == 0);
            if (i + 1 == n)
                break;
            for (float t : {0.25f, 0.5f, 0.75f}) {
                Coord2f p = {((a.x * t + b.x) * t + c.x) * t + p1.x,
                             ((a.y * t + b.y) * t + c.y) * t + p1.y};
                const float dx = p.x - cx, dy = p.y - cy;
                const float distance = std::sqrt(dx * dx + dy * dy);
                // The points were clamped by CompassStrokesAge, but the curve between them can
                // bulge past the rim, so it is clamped again.
                if (distance > rim)
                    p = {cx + dx * (rim / distance), cy + dy * (rim / distance)};
                // The derivative of the cubic, taken from the curve before the clamp.
                const Coord2f tangent = {(3 * a.x * t + 2 * b.x) * t + c.x,
                                         (3 * a.y * t + 2 * b.y) * t + c.y};
                out.Pair(p, ICompassStrokeTangent(tangent.x, tangent.y, &previous), 0.25f, color,
                         false);
            }
        }
        base += n;
    }
}

/*
 * Eases a camera's yaw, pitch, distance and height toward goals, then builds from them an eye, a
 * reverse eye on the opposite side and a look point. The rotate, face and zoom functions mainly
 * move goals kept in GmCamRig, and GmCamRigUpdate acts on them once per step. GmCamRigInit must
 * come first, since GmCamRigReset refreshes only some of the fields. Order matters within a step:
 * goals, pitch clearance, eye positions, lifts, sight and terrain corrections, and last the
 * trackers, which smooth the corrected points. The profile and triangle helpers work on plain
 * values, so they need no map.
 */
#include "Kv/Ui/Game/GmCamRig.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/TrnMapGrid.h"
#include "Engine/Map/Terrain/TrnQuery.h"

#include <cmath>

namespace {

constexpr float GM_RIG_TWO_PI = 2.0f * GM_CAM_PI;
constexpr float GM_RIG_EASE_RATE = 6.0f; // the rate that itself eases in
// The share of the remaining gap closed per second: a step of 0.016 s closes 16 percent of it, and
// one of 0.1 s or more closes it whole.
constexpr float GM_RIG_TRACKER_RATE = 10.0f;
constexpr float GM_RIG_UNDER_AIM = 60.0f;   // rig mode 1: the eye at most this far under the aim
constexpr float GM_RIG_LOW_Z = -20.0f;      // aim point and eyes at least 20 above z 0
constexpr float GM_RIG_GROUND_LIFT = 100.0f; // flag 8
constexpr float GM_RIG_SIGHT_DISTANCE = 55.0f; // no pull-in this close
// Profile points nearer than this do not bend the sight line, because h / u grows without bound as
// u nears 0.
constexpr float GM_RIG_CLEARANCE_MIN_U = 25.0f;
constexpr uint32_t GM_RIG_SIGHT_FLAGS = 4;
// Map positions beyond this are no places: the step ignores them.
constexpr float GM_RIG_MAX_COORD = 1e9f;

float Clamp01(float t) {
    return t < 0 ? 0 : t > 1 ? 1 : t;
}

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Coord3f Add(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Coord3f Scale(const Coord3f& a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}

float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Rejects NaN and infinity as well as huge values, so a coordinate still at GM_CAM_UNSET is no
// place. The bound also keeps the later casts of cell numbers to int64_t in range.
bool IsPlace(float v) {
    return std::isfinite(v) && std::fabs(v) <= GM_RIG_MAX_COORD;
}

bool IsPlace(const Coord3f& p) {
    return IsPlace(p.x) && IsPlace(p.y) && IsPlace(p.z);
}

// The yaw moved by a whole turn to lie within pi of the goal.
void RewrapYaw(GmCamRig* rig) {
    // Only one turn is added or taken, which is enough while the two angles are less than 3 pi
    // apart. An unset yaw is infinite and stays so, and the next step then sets it to the goal.
    if (rig->yaw - rig->yawGoal > GM_CAM_PI)
        rig->yaw -= GM_RIG_TWO_PI;
    else if (rig->yaw - rig->yawGoal < -GM_CAM_PI)
        rig->yaw += GM_RIG_TWO_PI;
}

// The sphere against one point: the distance at which the point meets its surface.
bool SweepSpherePoint(const GmCamSphere& sphere, const Coord3f& direction, const Coord3f& point,
                      float* distance) {
    // Solves |m + t * direction| = radius for t. The direction must have unit length, since the
    // quadratic leaves out its leading factor.
    const Coord3f m = Sub(sphere.centre, point);
    const float b = Dot(m, direction);
    const float c = Dot(m, m) - sphere.radius * sphere.radius;
    // Outside the sphere and moving away from it.
    if (c > 0 && b > 0)
        return false;
    // A negative value means that the line of travel passes the point at more than the radius.
    const float discriminant = b * b - c;
    if (discriminant < 0)
        return false;
    // The smaller root is the first contact. It is negative when the sphere already holds the
    // point, which counts as a touch at distance 0.
    const float t = -b - std::sqrt(discriminant);
    *distance = t < 0 ? 0 : t;
    return true;
}

} // namespace

void GmCamTracker::Reset() {
    current = target = {GM_CAM_UNSET, GM_CAM_UNSET, GM_CAM_UNSET};
}

void GmCamTracker::Snap(const Coord3f& point) {
    current = target = point;
}

void GmCamTracker::Update(float seconds, float maxSpeed, float rate, const Coord3f& point,
                          bool snap) {
    // Measured from the last target, not from the current point: a steady movement of under 500
    // units a step is still eased, however far the current point lags behind.
    const Coord3f jump = Sub(point, target);
    // An unset tracker has nothing to ease from.
    if ((snap && Dot(jump, jump) >= GM_CAM_SNAP_DISTANCE2) || !IsSet()) {
        Snap(point);
        return;
    }
    target = point;
    const float t = Clamp01(rate * seconds);
    Coord3f step = Scale(Sub(target, current), t);
    // An infinite maxSpeed means no cap. With seconds at 0 the product is then NaN, the comparison
    // below is false and the step, already zero, stays as it is.
    const float limit = maxSpeed * seconds;
    const float length = std::sqrt(Dot(step, step));
    if (length > limit)
        step = Scale(step, limit / length);
    current = Add(current, step);
}

// Eases in spherical coordinates round the centre, so that a point swinging to the other side
// follows an arc instead of cutting through the centre. The old position is measured from the new
// centre as well.
void GmCamTracker::UpdateOrbit(float seconds, const Coord3f& centre, const Coord3f& point,
                               bool snap) {
    const Coord3f jump = Sub(point, target);
    if ((snap && Dot(jump, jump) >= GM_CAM_SNAP_DISTANCE2) || !IsSet()) {
        Snap(point);
        return;
    }
    target = point;
    const Coord3f from = Sub(current, centre), to = Sub(point, centre);
    const float fromFlat = std::sqrt(from.x * from.x + from.y * from.y);
    const float toFlat = std::sqrt(to.x * to.x + to.y * to.y);
    // The share is worked out once, then handed to the ease functions as a time at rate 1, so
    // radius, azimuth and elevation advance by the same part.
    const float t = Clamp01(GM_RIG_TRACKER_RATE * seconds);
    const float r = GmCamEase(std::sqrt(Dot(from, from)), std::sqrt(Dot(to, to)), 1, t);
    const float azimuth =
        GmCamEaseAngle(std::atan2(from.y, from.x), std::atan2(to.y, to.x), 1, t);
    // Elevation above the centre (z down).
    const float elevation =
        GmCamEase(std::atan2(-from.z, fromFlat), std::atan2(-to.z, toFlat), 1, t);
    current = {centre.x + r * std::cos(elevation) * std::cos(azimuth),
               centre.y + r * std::cos(elevation) * std::sin(azimuth),
               centre.z - r * std::sin(elevation)};
}

// Sets the fields that GmCamRigReset leaves alone, then lets it fill in the others. The flags need
// a value before that call, because the reset clears one bit and keeps the rest.
void GmCamRigInit(GmCamRig* rig, float defaultFov) {
    rig->mode = GM_CAM_RIG_MODE_MANUAL;
    rig->farPitch = 0.5235988f;   // 30 degrees
    rig->nearPitch = -0.3926991f; // -22.5 degrees
    rig->farDistance = 900;
    rig->nearDistance = 25;
    rig->pitch = GM_CAM_DEFAULT_PITCH;
    rig->distance = GM_CAM_DEFAULT_DISTANCE;
    rig->height = 0;
    rig->flags = 0;
    rig->persistentPitch = GM_CAM_DEFAULT_PITCH;
    rig->persistentDistance = GM_CAM_DEFAULT_DISTANCE;
    // Infinity survives the dt added on each step, so an event that never happened keeps reading
    // as infinitely long ago.
    rig->walkTimer = rig->dragTimer = rig->clickTimer = rig->selectTimer = rig->zoomTimer =
        GM_CAM_UNSET;
    rig->pitchGoal = GM_CAM_DEFAULT_PITCH;
    rig->distanceGoal = GM_CAM_DEFAULT_DISTANCE;
    rig->maxDistance = 900;
    rig->minDistance = 25;
    GmCamRigReset(rig, defaultFov);
}

// Leaves mode, limits, pitch, distance, the persistent pitch and distance and the current height
// as they are. Only the height goal returns to 0, so the height eases back, whereas yaw is taken
// from the facing on the next step.
void GmCamRigReset(GmCamRig* rig, float defaultFov) {
    rig->flags &= ~GM_CAM_RIG_KEEP_FACING;
    rig->yaw = rig->yawGoal = rig->m_persistentAngle = GM_CAM_UNSET;
    rig->blendTime = rig->blendDuration = 0;
    rig->rate = GM_RIG_EASE_RATE;
    rig->resetTimer = 0;
    rig->heightGoal = 0;
    rig->fov = rig->fovGoal = defaultFov;
    rig->eye.Reset();
    rig->reverseEye.Reset();
    rig->look.Reset();
}

void GmCamRigSnap(GmCamRig* rig, const Coord3f& eye, const Coord3f& look, float fov) {
    rig->eye.Snap(eye);
    rig->reverseEye.Snap(Sub(Scale(look, 2), eye));
    rig->look.Snap(look);
    rig->fov = rig->fovGoal = fov;
}

float GmCamAngleWrap(float angle) {
    // Up to 3 pi a single turn is enough, so fmod is kept for larger angles. For 10 it leaves
    // about 3.717, and the turn taken off below gives about -2.566.
    if (std::fabs(angle) > 3 * GM_CAM_PI)
        angle = std::fmod(angle, GM_RIG_TWO_PI);
    if (angle > GM_CAM_PI)
        angle -= GM_RIG_TWO_PI;
    else if (angle < -GM_CAM_PI)
        angle += GM_RIG_TWO_PI;
    return angle;
}

// Moves by the share rate * seconds of the gap, held to 0..1, so a long step lands on the goal and
// does not pass it. From 0 to 100 at rate 6 over 0.05 s gives 30.
float GmCamEase(float value, float goal, float rate, float seconds) {
    return value + (goal - value) * Clamp01(rate * seconds);
}

// Goes the short way round by shifting one end a whole turn. From 3.0 to -3.0 the goal becomes
// about 3.283, and half a step gives about 3.142. The result can lie just outside -pi..pi; the
// next call wraps it again.
float GmCamEaseAngle(float value, float goal, float rate, float seconds) {
    value = GmCamAngleWrap(value);
    goal = GmCamAngleWrap(goal);
    if (goal - value > GM_CAM_PI)
        value += GM_RIG_TWO_PI;
    else if (value - goal > GM_CAM_PI)
        goal += GM_RIG_TWO_PI;
    return GmCamEase(value, goal, rate, seconds);
}

// Wrapping the goal can make it jump by a turn, so without immediate the current yaw is shifted to
// stay on the near side of it.
void GmCamRotateYaw(GmCamRig* rig, float delta, bool immediate) {
    rig->yawGoal = GmCamAngleWrap(rig->yawGoal + delta);
    if (rig->flags & GM_CAM_RIG_PERSISTENT)
        rig->m_persistentAngle = rig->yawGoal;
    if (immediate)
        rig->yaw = rig->yawGoal;
    else
        RewrapYaw(rig);
}

void GmCamRotatePitch(GmCamRig* rig, float delta, bool immediate) {
    const float goal = rig->pitchGoal + delta;
    rig->pitchGoal = goal < -GM_CAM_PITCH_LIMIT  ? -GM_CAM_PITCH_LIMIT
                     : goal > GM_CAM_PITCH_LIMIT ? GM_CAM_PITCH_LIMIT
                                                 : goal;
    // In curve mode the next step would overwrite this pitch goal with the value from the curve,
    // so turning the pitch by hand switches to manual.
    rig->mode = GM_CAM_RIG_MODE_MANUAL;
    if (rig->flags & GM_CAM_RIG_PERSISTENT)
        rig->persistentPitch = rig->pitchGoal;
    if (immediate)
        rig->pitch = rig->pitchGoal;
}

// Sets the yaw goal outright, so unlike GmCamRotateYaw it needs no earlier goal.
void GmCamFaceDirection(GmCamRig* rig, const Coord2f& direction) {
    rig->yawGoal = std::atan2(direction.y, direction.x);
    if (rig->flags & GM_CAM_RIG_PERSISTENT)
        rig->m_persistentAngle = rig->yawGoal;
    RewrapYaw(rig);
}

// The goal stops at the distance limits. In curve mode the pitch goal follows it on the next step.
void GmCamZoom(GmCamRig* rig, float delta, bool immediate) {
    const float goal = rig->distanceGoal + delta;
    rig->distanceGoal = goal < rig->minDistance   ? rig->minDistance
                        : goal > rig->maxDistance ? rig->maxDistance
                                                  : goal;
    if (rig->flags & GM_CAM_RIG_PERSISTENT)
        rig->persistentDistance = rig->distanceGoal;
    if (immediate)
        rig->distance = rig->distanceGoal;
}

// Runs from nearPitch to farPitch along a power of 0.35, which changes fastest close to the aim.
// With the first values, distance 400 gives a base of 376, t of about 0.72 and a pitch of about 15
// degrees. At or under nearDistance t stays 0, which also keeps negative bases away from pow.
float GmCamPitchCurve(const GmCamRig& rig, float distance) {
    const float base = distance + 1 - rig.nearDistance;
    float t = 0;
    if (base > 1) {
        t = (std::pow(base, 0.35f) - 1) / (std::pow(rig.farDistance + 1 - rig.nearDistance, 0.35f) - 1);
        t = Clamp01(t);
    }
    return rig.nearPitch + (rig.farPitch - rig.nearPitch) * t;
}

// Works with slopes: the sight line is z = s * u relative to the aim. As z points down, terrain
// hides the line where h < s * u, and lowering s raises the eye. Example: distance 400, aim z
// -100, pitch 0.224 and a point at u 200, z -230 give h = -230 - 20 + 100 = -150, so s falls from
// about -0.23 to -0.75 and the pitch becomes about 0.64.
float GmCamPitchClearanceProfile(const Coord3f* points, uint32_t count, float pitch,
                                 float distance, const Coord3f& aim) {
    if (count < 2) {
        LogMsg(LOG_DEBUG, "GmCamPitchClearance: a profile of %u points", count);
        return pitch;
    }
    const float s0 = -std::tan(pitch);
    float s = s0;
    const float d2 = distance * distance;
    // (u, h): distance from the aim point, height over it with the margin.
    auto profile = [&](uint32_t i, float* u, float* h) {
        const float dx = points[i].x - aim.x, dy = points[i].y - aim.y;
        *u = std::sqrt(dx * dx + dy * dy);
        *h = points[i].z - *u * GM_CAM_CLEARANCE_MARGIN / distance - aim.z;
    };
    float prevU = 0, prevH = 0;
    profile(0, &prevU, &prevH);
    uint32_t i = 1;
    for (; i < count; ++i) {
        float u, h;
        profile(i, &u, &h);
        // The higher of terrain and sight line at this point. The walk ends once that lies at the
        // eye's distance or beyond, and the negated test also ends it on NaN.
        const float low = h < s * u ? h : s * u;
        if (!(u * u + low * low < d2))
            break;
        if (u >= GM_RIG_CLEARANCE_MIN_U && h / u < s)
            s = h / u;
        prevU = u;
        prevH = h;
    }
    // The first point beyond the distance: where the terrain crosses the sight line
    // short of the eye, the eye goes onto the terrain at the distance.
    float u = 0, h = 0;
    // Points with the same u as the last one are passed over, since the segment's slope below
    // divides by u - prevU.
    for (; i < count; ++i) {
        profile(i, &u, &h);
        if (u != prevU)
            break;
    }
    if (i < count) {
        if (!(u > prevU)) {
            LogMsg(LOG_ERROR, "GmCamPitchClearance: the terrain profile goes back (%f after %f)",
                   double(u), double(prevU));
        } else if (h < s * u) {
            // The terrain segment as the line h = m * u + c. It meets the sight line where s * u =
            // m * u + c, so u = c / (s - m); parallel lines take the outer point instead.
            const float m = (h - prevH) / (u - prevU);
            const float c = prevH - m * prevU;
            const float crossing = m == s ? u : c / (s - m);
            if (crossing * crossing + (s * crossing) * (s * crossing) < d2) {
                // Puts h = m * u + c into u * u + h * h = d2 and takes the larger root. With
                // distance 400, s 0 and terrain from (300, 0) to (500, -200), m is -1 and c is
                // 300; the root is about 389.8, s becomes about -0.23 and the pitch about 13
                // degrees.
                const float a = 1 + m * m, b = 2 * m * c;
                const float discriminant = b * b - 4 * a * (c * c - d2);
                if (discriminant >= 0) {
                    const float onSegment = (std::sqrt(discriminant) - b) / (2 * a);
                    if (onSegment > 0)
                        s = (m * onSegment + c) / onSegment;
                }
            }
        }
    }
    if (!std::isfinite(s))
        return pitch;
    // An unchanged slope returns the given pitch itself, free of rounding from tan and atan.
    return s != s0 ? -std::atan(s) : pitch;
}

float GmCamPitchClearance(GmCamRig* rig, const Coord2f& direction, float pitch, float distance,
                          const Coord3f& aim) {
    if ((direction.x == 0 && direction.y == 0) || (rig->flags & GM_CAM_RIG_NO_CLEARANCE))
        return pitch;
    TrnVertexRect vertices;
    if (!MapIsCreated() || !MapGetTerrainBasics(&vertices))
        return pitch;
    // The list is scratch space refilled on each call. GmCamRigUpdate calls this twice per step,
    // so a profile must be used before the next call.
    rig->m_lineList.SetCount(0, 0);
    const Coord2f from = {aim.x, aim.y};
    // The direction points from the eye to the aim, so the terrain under the sight line lies the
    // opposite way.
    const Coord2f to = {aim.x - distance * direction.x, aim.y - distance * direction.y};
    MapQueryLine(from, to, &rig->m_lineList);
    return GmCamPitchClearanceProfile(rig->m_lineList.Ptr(), rig->m_lineList.Count(), pitch,
                                      distance, aim);
}

// Solves for u and v by least squares, so a point off the plane gets the values of its projection
// onto it.
void GmCamTriangleBarycentric(const Coord3f& p, const Coord3f& a, const Coord3f& b,
                              const Coord3f& c, float* u, float* v) {
    const Coord3f e0 = Sub(b, a), e1 = Sub(c, a), w = Sub(p, a);
    const float d00 = Dot(e0, e0), d01 = Dot(e0, e1), d11 = Dot(e1, e1);
    const float d20 = Dot(w, e0), d21 = Dot(w, e1);
    const float denominator = d00 * d11 - d01 * d01;
    // A triangle without area has no solution. Negative values make the caller's inside test fail,
    // which sends it to the edges.
    if (denominator == 0) {
        *u = *v = -1;
        return;
    }
    *u = (d11 * d20 - d01 * d21) / denominator;
    *v = (d00 * d21 - d01 * d20) / denominator;
}

// Looks at the three edges only, so a point inside the triangle is moved to its border. On a tie
// the earlier edge wins.
Coord3f GmCamClosestOnTriangleEdges(const Coord3f& p, const Coord3f& a, const Coord3f& b,
                                    const Coord3f& c) {
    const Coord3f* corners[3] = {&a, &b, &c};
    Coord3f best = a;
    float bestD2 = GM_CAM_UNSET;
    for (uint32_t e = 0; e < 3; ++e) {
        Coord3f q;
        MathClosestPointOnSegment(&q, p, *corners[e], *corners[(e + 1) % 3]);
        const Coord3f d = Sub(q, p);
        if (Dot(d, d) < bestD2) {
            bestD2 = Dot(d, d);
            best = q;
        }
    }
    return best;
}

bool GmCamSweepSphereTriangle(const GmCamSphere& sphere, const Coord3f& direction,
                              float maxDistance, const Coord3f& a, const Coord3f& b,
                              const Coord3f& c, float* distance) {
    // First finds where the sphere meets the triangle's plane. If that point lies outside the
    // triangle, the sphere is swept again against the nearest point on the edges. A triangle
    // without area has no normal and never hits.
    Coord3f normal = Cross(Sub(b, a), Sub(c, a));
    const float length = std::sqrt(Dot(normal, normal));
    if (!(length > 0))
        return false;
    normal = Scale(normal, 1 / length);
    // The face the sphere comes toward.
    if (Dot(normal, direction) > 0)
        normal = Scale(normal, -1);
    // Signed height of the centre over the plane, positive on the side the sphere comes from.
    // Below -radius the whole sphere is already past the plane.
    const float above = Dot(normal, Sub(sphere.centre, a));
    if (above < -sphere.radius)
        return false;
    const float approach = -Dot(normal, direction);
    float t = 0;
    Coord3f touch;
    if (above <= sphere.radius) {
        // Already through the plane: the nearest point of the plane.
        touch = Sub(sphere.centre, Scale(normal, above));
    } else {
        if (!(approach > 0))
            return false;
        // The gap between surface and plane over the closing speed: radius 50, height 450 and
        // approach 0.8 give 400 / 0.8 = 500.
        t = (above - sphere.radius) / approach;
        touch = Sub(Add(sphere.centre, Scale(direction, t)), Scale(normal, sphere.radius));
    }
    float u, v;
    GmCamTriangleBarycentric(touch, a, b, c, &u, &v);
    if (u < 0 || v < 0 || u + v >= 1) {
        const Coord3f edge = GmCamClosestOnTriangleEdges(touch, a, b, c);
        if (!SweepSpherePoint(sphere, direction, edge, &t))
            return false;
    }
    // A touch at exactly maxDistance does not count, and neither does NaN.
    if (!(t < maxDistance))
        return false;
    *distance = t;
    return true;
}

// Drops a sphere from GM_CAM_SWEEP_HEIGHT above the eye and stops it at the first terrain it
// touches. With the eye at z -100, flat ground at -80 and radius 50, it starts at -10100, travels
// 9970 and ends at -130, 50 above the ground. No touch before the eye's own height leaves the eye
// where it was.
Coord3f GmCamTerrainClearance(const Coord3f& eye, float radius) {
    TrnVertexRect vertices;
    if (!MapIsCreated() || !MapGetTerrainBasics(&vertices) || !IsPlace(eye))
        return eye;
    Rect2f rect;
    MapGetRect(&rect);
    if (!(eye.x > rect.x0 && eye.x < rect.x1 && eye.y > rect.y0 && eye.y < rect.y1))
        return eye;
    // Cells round the square of side 2 radius: columns from the west edge, rows from the
    // north edge; first ones rounded down, last ones up, held to the vertex range.
    auto index = [](float v, int64_t lo, int64_t hi) {
        const int64_t i = int64_t(v);
        return i < lo ? lo : i > hi ? hi : i;
    };
    const int64_t lastX = int64_t(vertices.x1) - 1, lastY = int64_t(vertices.y1) - 1;
    // With the west edge at 0, eye x 1000 and radius 50, the bounds are floor(9.9) = 9 and
    // ceil(10.9) = 11, so columns 9 and 10 are tested.
    const int64_t x0 = index(std::floor((eye.x - radius - rect.x0) / GM_CAM_CELL), vertices.x0, lastX);
    const int64_t x1 = index(std::ceil((eye.x + radius - rect.x0) / GM_CAM_CELL), vertices.x0, lastX);
    const int64_t y0 = index(std::floor((rect.y1 - eye.y - radius) / GM_CAM_CELL), vertices.y0, lastY);
    const int64_t y1 = index(std::ceil((rect.y1 - eye.y + radius) / GM_CAM_CELL), vertices.y0, lastY);
    if (x0 >= x1 || y0 >= y1)
        return eye;
    MapIter<float> cursor;
    // The last cell also reads its far corners, the vertices x1 and y1, so the rectangle ends one
    // past them.
    MapGetTerrainGridCursor(&cursor, {uint32_t(x0), uint32_t(y0), uint32_t(x1 + 1), uint32_t(y1 + 1)});
    auto corner = [&](int64_t i, int64_t j) {
        cursor.Seek(uint32_t(i), uint32_t(j));
        return Coord3f{rect.x0 + float(i) * GM_CAM_CELL, rect.y1 - float(j) * GM_CAM_CELL,
                       *cursor.Cell()};
    };
    const GmCamSphere sphere = {{eye.x, eye.y, eye.z - GM_CAM_SWEEP_HEIGHT}, radius};
    const Coord3f down = {0, 0, 1};
    float nearest = GM_CAM_UNSET;
    for (int64_t j = y0; j < y1; ++j) {
        for (int64_t i = x0; i < x1; ++i) {
            // Each cell is tested as two triangles that share the diagonal from ne to sw.
            const Coord3f nw = corner(i, j), ne = corner(i + 1, j);
            const Coord3f sw = corner(i, j + 1), se = corner(i + 1, j + 1);
            float hit;
            if (GmCamSweepSphereTriangle(sphere, down, GM_CAM_SWEEP_HEIGHT, nw, ne, sw, &hit) &&
                hit < nearest)
                nearest = hit;
            if (GmCamSweepSphereTriangle(sphere, down, GM_CAM_SWEEP_HEIGHT, ne, se, sw, &hit) &&
                hit < nearest)
                nearest = hit;
        }
    }
    if (nearest == GM_CAM_UNSET)
        return eye;
    return {eye.x, eye.y, sphere.centre.z + nearest};
}

void GmCamRigUpdate(GmCamRig* rig, float dt, float rate, const Coord3f& aim, const Coord2f& facing,
                    float fovGoal) {
    // The negated comparisons also catch NaN. A rejected step leaves the whole rig as it was,
    // timers included.
    if (!IsPlace(aim) || !std::isfinite(facing.x) || !std::isfinite(facing.y) ||
        !(fovGoal > 0 && fovGoal < GM_CAM_PI) || !(dt >= 0 && dt <= 1e6f) || !std::isfinite(rate)) {
        LogMsg(LOG_DEBUG, "GmCamRigUpdate: no place to aim at (%f, %f, %f)", double(aim.x),
               double(aim.y), double(aim.z));
        return;
    }
    // 1. A blend-in slows the step down.
    if (rig->blendTime < rig->blendDuration) {
        // The half step lets a blend leave 0, where the scaled dt would otherwise stay 0. With
        // duration 1 and dt 0.1 the first s is 0.05, so dt becomes 0.005. The scaled dt drives the
        // rest of the step and the blend's own progress.
        const float s = rig->blendTime + dt * 0.5f < rig->blendDuration ? rig->blendTime + dt * 0.5f
                                                                       : rig->blendDuration;
        dt = dt * s / rig->blendDuration;
        rig->blendTime += dt;
    }
    // 2. An unset yaw starts from the facing.
    if (rig->yawGoal == GM_CAM_UNSET)
        rig->yawGoal = std::atan2(facing.y, facing.x);
    // The goal must be filled in before this, because the current and persistent yaw are copied
    // from it.
    if (rig->yaw == GM_CAM_UNSET)
        rig->yaw = rig->yawGoal;
    if (rig->m_persistentAngle == GM_CAM_UNSET)
        rig->m_persistentAngle = rig->yawGoal;
    ASSERT_MSG(rig->m_persistentAngle != GM_CAM_UNSET, "m_persistentAngle != (float)HUGE_VAL");
    // 3. The default rate eases in from the last one.
    if (rate == GM_RIG_EASE_RATE)
        rate = rig->rate + Clamp01(dt) * (GM_RIG_EASE_RATE - rig->rate);
    // The start of the next ease-in: after a rate of 2, a request for 6 with dt 0.1 gives 2 + 0.1
    // * 4 = 2.4. Other requested rates apply at once.
    rig->rate = rate;
    // 4. Toward the goals.
    if (rig->mode == GM_CAM_RIG_MODE_CURVE || rig->mode == GM_CAM_RIG_MODE_MANUAL) {
        // GmCamZoom holds the goal to the limits only when called, so this covers limits changed
        // since then.
        rig->distanceGoal = rig->distanceGoal < rig->minDistance   ? rig->minDistance
                            : rig->distanceGoal > rig->maxDistance ? rig->maxDistance
                                                                   : rig->distanceGoal;
        if (rig->mode == GM_CAM_RIG_MODE_CURVE)
            rig->pitchGoal = GmCamPitchCurve(*rig, rig->distanceGoal);
        rig->yaw = GmCamEaseAngle(rig->yaw, rig->yawGoal, rate, dt);
        rig->pitch = GmCamEaseAngle(rig->pitch, rig->pitchGoal, rate, dt);
        rig->distance = GmCamEase(rig->distance, rig->distanceGoal, rate, dt);
        rig->height = GmCamEase(rig->height, rig->heightGoal, rate, dt);
        if (rig->mode == GM_CAM_RIG_MODE_MANUAL && rig->pitch < 0) {
            // This cosine equals -sin(pitch), so distance * under is how far the eye sinks below
            // the aim. At pitch -0.3 the distance is cut to about 60 / 0.2955 = 203. The floor of
            // 0.001 guards the division near level pitch, minDistance wins over the cut, and the
            // distance goal stays untouched.
            const float under = std::cos(rig->pitch + GM_CAM_PI / 2);
            const float most = GM_RIG_UNDER_AIM / (under > 0.001f ? under : 0.001f);
            const float limited = rig->distance < most ? rig->distance : most;
            rig->distance = limited > rig->minDistance ? limited : rig->minDistance;
        }
    }
    // 5. The aim point, at least 20 above z 0.
    Coord3f target = {aim.x, aim.y, aim.z + rig->height};
    if (target.z > GM_RIG_LOW_Z)
        target.z = GM_RIG_LOW_Z;
    // 6. Pitches that clear the terrain behind each eye.
    const Coord2f ahead = {std::cos(rig->yaw), std::sin(rig->yaw)};
    // Local copies: the terrain shifts the eyes of this step, while rig->pitch goes on easing
    // toward its goal undisturbed.
    float p1 = rig->pitch, p2 = rig->pitch;
    if (!(rig->flags & (GM_CAM_RIG_ABOVE_GROUND | GM_CAM_RIG_NO_CLEARANCE))) {
        p1 = GmCamPitchClearance(rig, ahead, rig->pitch, rig->distance, target);
        p2 = GmCamPitchClearance(rig, {-ahead.x, -ahead.y}, rig->pitch, rig->distance, target);
    }
    // 7. The eyes.
    Coord3f eye = Sub(target, Scale({ahead.x * std::cos(p1), ahead.y * std::cos(p1), std::sin(p1)},
                                    rig->distance));
    // Opposite the eye horizontally but on the same vertical side, as z points down. At distance
    // 400 and pitch 0.224 each eye is about 390 away along the ground and 89 up.
    Coord3f reverse = Add(target, Scale({ahead.x * std::cos(p2), ahead.y * std::cos(p2), -std::sin(p2)},
                                        rig->distance));
    // 8. Above the ground by 100.
    if ((rig->flags & GM_CAM_RIG_ABOVE_GROUND) && !(rig->flags & GM_CAM_RIG_NO_CLEARANCE) &&
        MapIsCreated()) {
        for (Coord3f* e : {&eye, &reverse}) {
            const float high = MapGetAltitude({e->x, e->y, 0}, 0) - GM_RIG_GROUND_LIFT;
            if (high < e->z)
                e->z = high;
        }
    }
    // 9. Both eyes at least 20 above z 0, lifted together with the aim point.
    if (eye.z > GM_RIG_LOW_Z || reverse.z > GM_RIG_LOW_Z) {
        // The more negative value is the larger lift. With eye z -5 and reverse z -50 they are -15
        // and 30, so all three points rise by 15 and the view angles hold.
        const float liftEye = GM_RIG_LOW_Z - eye.z, liftReverse = GM_RIG_LOW_Z - reverse.z;
        const float lift = liftEye < liftReverse ? liftEye : liftReverse;
        eye.z += lift;
        reverse.z += lift;
        target.z += lift;
    }
    // 10. The eye in front of what hides the aim point, and out of the terrain.
    if (!(rig->flags & GM_CAM_RIG_NO_SIGHT) && rig->distance > GM_RIG_SIGHT_DISTANCE &&
        MapIsCreated()) {
        float fraction = 1;
        // The query runs from the aim to the eye, so the fraction scales the distance from the
        // aim: 0.5 at distance 400 leaves the eye 200 away.
        if (MapQueryLineOfSight(target, eye, GM_RIG_SIGHT_FLAGS, &fraction, 0) &&
            fraction >= 0 && fraction <= 1)
            eye = Add(target, Scale(Sub(eye, target), fraction));
        // Comes after the pull-in, because the shortened position may itself be too close to the
        // ground.
        eye = GmCamTerrainClearance(eye, GM_CAM_EYE_RADIUS);
    }
    // 11. The trackers.
    rig->eye.Update(dt, GM_CAM_UNSET, GM_RIG_TRACKER_RATE, eye, true);
    rig->reverseEye.Update(dt, GM_CAM_UNSET, GM_RIG_TRACKER_RATE, reverse, true);
    rig->look.Update(dt, GM_CAM_UNSET, GM_RIG_TRACKER_RATE, target, true);
    // 12. The field of view.
    rig->fovGoal = fovGoal;
    rig->fov += Clamp01(dt * 10) * (rig->fovGoal - rig->fov);
    // 13. The timers.
    rig->walkTimer += dt;
    rig->dragTimer += dt;
    rig->clickTimer += dt;
    rig->selectTimer += dt;
    rig->resetTimer += dt;
    rig->zoomTimer += dt;
}

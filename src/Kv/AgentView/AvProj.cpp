/*
 * Flies models along parabolas over the ground and adds them to the render list. AvProjCreate
 * takes a record from the free list or allocates one, ISolveArc fits speed and gravity to the
 * terrain profile, and the record joins the flying list. AvProjRenderAll then advances the elapsed
 * time and computes each position from the start point and that time. Past its duration a record
 * loses its model and returns to the free list; AvProjShutdown deletes the records of both lists.
 */
#include "Kv/AgentView/AvProj.h"

#include "Base/Rtl/Err.h"
#include "Engine/Map/Map.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/AgentView/AvSound.h"
#include "Kv/AgentView/AvStreak.h"
#include "Kv/AgentView/AvUtil.h"

#include <cmath>

namespace {

constexpr uint32_t PROJ_CREATE_FLAGS = 2;
constexpr uint32_t PROJ_PLAY_FLAGS = 6;
// Flights of a quarter second or less skip the terrain clearance in ISolveArc.
constexpr float PROJ_ARC_CHECK_MIN = 0.25f;
// A landing noticed this many seconds late or more, after a long frame, stays silent.
constexpr float PROJ_SOUND_WINDOW = 1.0f;
constexpr uint32_t PROJ_IMPACT_KEY = 0; // key index of the model's sounds
// About 1/sqrt(3), so a vector with this in all three components has length 1 and is not vertical.
constexpr float PROJ_FALLBACK_AXIS = 0.57735f;

// Both lists chain records through AvProj::link, so a record can be on one of them at a time and
// must be unlinked before it joins the other.
struct AvProjState {
    TList<AvProj> flying{LinkOffset<AvProj>(&AvProj::link)};
    TList<AvProj> free{LinkOffset<AvProj>(&AvProj::link)};
    TArray<Coord3f> profile;
    // Never null, as AvProjSetProfileQuery turns null into MapQueryLine; ISolveArc calls it
    // unchecked.
    AvProjProfileQuery query = MapQueryLine;
};

AvProjState& IProjs() {
    static AvProjState state;
    return state;
}

bool IFinite(const Coord3f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Solves z(t) = vz0 * t + g * t * t, relative to the start, so that z(T) is the end height; g is
// half the vertical acceleration. On level ground with T = 1, g is 720 and vz0 is -720, so the arc
// peaks at t = 0.5 with z = -180, which is 180 above the start. On false the caller has to recycle
// the record.
bool ISolveArc(AvProj* proj) {
    const Coord3f& s = proj->start;
    const Coord3f& e = proj->end;
    ASSERT_MSG(e.x != s.x || e.y != s.y || e.z != s.z, "proj->end != proj->start");
    TArray<Coord3f>& profile = IProjs().profile;
    profile.Shrink(0);
    if (!IProjs().query({s.x, s.y}, {e.x, e.y}, &profile) || !profile.Count())
        return false;
    // Reduces the profile to a side view: x becomes the horizontal distance from the start, z the
    // height relative to it.
    for (uint32_t i = 0; i < profile.Count(); ++i) {
        const float dx = profile[i].x - s.x, dy = profile[i].y - s.y;
        profile[i] = {std::sqrt(dx * dx + dy * dy), 0, profile[i].z - s.z};
    }
    Coord3f& last = profile[profile.Count() - 1];
    // With +z downward the smaller z is the higher point, so an end point below the ground is
    // raised to the ground.
    last.z = std::fmin(last.z, e.z - s.z);

    const float T = proj->duration;
    const float h = last.x / T;
    if (h == 0)
        return false;
    float g = PROJ_GRAVITY;
    float vz0 = last.z / T - T * PROJ_GRAVITY;
    if (T > PROJ_ARC_CHECK_MIN)
        for (uint32_t i = 1; i + 1 < profile.Count(); ++i) {
            const float d = profile[i].x, z = profile[i].z;
            const float t = d / h;
            if ((g * t + vz0) * t <= z)
                continue;
            // The arc passes below this vertex, so take the parabola through both the vertex and
            // the end. With h = 1000, T = 1, last.z = 0 and a vertex at d = 500, z = -300, g
            // becomes 1200 and vz0 -1200, which gives z(0.5) = -300. A larger g lifts the whole
            // arc between its ends, so vertices already passed stay cleared.
            const float a = d * T * (d - T * h);
            // Zero for a vertex right at the start or the end, where no gravity can move the arc.
            if (a == 0)
                continue;
            g = std::fmin(((z * h * T - last.z * d) * h) / a, PROJ_GRAVITY_MAX);
            vz0 = last.z / T - g * T;
        }
    const float angle = std::atan2(e.y - s.y, e.x - s.x);
    proj->vx = h * std::cos(angle);
    proj->vy = h * std::sin(angle);
    proj->gravity = g;
    proj->vz0 = vz0;
    return (proj->vx != 0 || proj->vy != 0) && std::fabs(g) <= PROJ_GRAVITY_MAX &&
           std::fabs(vz0) <= PROJ_LIFT_MAX;
}

// Reuses the record's link for the free list, so a loop over the flying list must fetch the next
// record before calling this.
void IRetire(AvProj* proj) {
    AvProjState& p = IProjs();
    p.flying.Unlink(proj);
    p.free.LinkTail(proj);
    AvModel().close(proj->model);
    proj->model = nullptr;
}

Coord3f ICross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float INorm(const Coord3f& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A NaN fails these comparisons just as an infinity does.
void IAssertFinite(const Coord3f& v, const char* x, const char* y, const char* z) {
    ASSERT_MSG(std::fabs(v.x) < float(HUGE_VAL), x);
    ASSERT_MSG(std::fabs(v.y) < float(HUGE_VAL), y);
    ASSERT_MSG(std::fabs(v.z) < float(HUGE_VAL), z);
}

// Perpendicular to the forward, in the vertical plane through it; zero for a vertical forward.
Coord3f IUp(const Coord3f& forward) {
    // A level forward of (1,0,0) gives (0,0,-1), which is upward because +z points down.
    Coord3f up = ICross(forward, ICross(forward, {0, 0, 1}));
    const float length = INorm(up);
    if (length == 0)
        return {};
    up = {up.x / length, up.y / length, up.z / length};
    IAssertFinite(up, "(float)fabs(up.x) < (float)HUGE_VAL", "(float)fabs(up.y) < (float)HUGE_VAL",
                  "(float)fabs(up.z) < (float)HUGE_VAL");
    return up;
}

void IPlace(AvProj* proj, float seconds, TArray<HGrModel>* list) {
    const float t = proj->elapsed;
    const float g = proj->gravity;
    const Coord3f& s = proj->start;
    const Coord3f position = {s.x + proj->vx * t, s.y + proj->vy * t,
                              s.z + t * (proj->vz0 + g * t)};
    // The derivative of the position above, hence the factor 2 on the gravity term.
    const Coord3f velocity = {proj->vx, proj->vy, proj->vz0 + 2 * g * t};
    const float length = INorm(velocity);
    ASSERT_MSG(std::fabs(length) < float(HUGE_VAL), "(float)fabs(norm) < (float)HUGE_VAL");
    const float sign = (proj->flags & PROJ_FLAG_BACKWARDS) ? -1.0f : 1.0f;
    Coord3f forward = {}, up = {};
    if (length != 0) {
        forward = {sign * velocity.x / length, sign * velocity.y / length,
                   sign * velocity.z / length};
        IAssertFinite(forward, "(float)fabs(forward.x) < (float)HUGE_VAL",
                      "(float)fabs(forward.y) < (float)HUGE_VAL",
                      "(float)fabs(forward.z) < (float)HUGE_VAL");
        up = IUp(forward);
    }
    // A zero or vertical forward has no usable up, so a fixed diagonal takes its place and the
    // model still gets a valid orientation.
    if (length == 0 || (up.x == 0 && up.y == 0 && up.z == 0)) {
        AvLog(2, "Projectile forward: (%g,%g,%g)", double(forward.x), double(forward.y),
              double(forward.z));
        forward = {PROJ_FALLBACK_AXIS, PROJ_FALLBACK_AXIS, PROJ_FALLBACK_AXIS};
        up = IUp(forward);
    }
    AvModel().setPosition(proj->model, position, forward, up);
    AvModel().update(proj->model, seconds, list, 0);
}

} // namespace

AvProj* AvProjCreate(const char16_t* fileName, const Coord3f& start, const Coord3f& end,
                     float duration, uint32_t flags) {
    // Points and times come from the server: anything not finite is refused here rather
    // than reaching the placement's assertions.
    if (duration == 0 || !std::isfinite(duration) || !IFinite(start) || !IFinite(end))
        return nullptr;
    if (!AvModel().preload(fileName))
        return nullptr;
    const float dx = end.x - start.x, dy = end.y - start.y;
    const float range = dx * dx + dy * dy;
    if (range > PROJ_RANGE_MAX * PROJ_RANGE_MAX || range < PROJ_RANGE_MIN * PROJ_RANGE_MIN)
        return nullptr;

    AvProjState& p = IProjs();
    // From here until the arc is solved the record is on neither list. A recycled one still holds
    // the values of its last flight, so they are all set anew below.
    AvProj* proj = p.free.Head();
    if (proj)
        p.free.Unlink(proj);
    else
        proj = new AvProj;
    proj->model = AvModel().create(fileName, &start, PROJ_CREATE_FLAGS);
    proj->start = start;
    proj->end = end;
    if (end.x == start.x && end.y == start.y)
        proj->end = {end.x + 1, end.y + 1, end.z + 1};
    proj->duration = duration;
    proj->flags = flags;
    proj->elapsed = 0;
    proj->streakClass = 0;
    proj->vx = proj->vy = proj->vz0 = proj->gravity = 0;
    // The model is closed here because AvProjShutdown does not close the models of free records.
    if (!ISolveArc(proj)) {
        p.free.LinkTail(proj);
        AvModel().close(proj->model);
        proj->model = nullptr;
        return nullptr;
    }
    AvModel().setSequence(proj->model, PROJ_SEQUENCE, PROJ_PLAY_FLAGS);
    p.flying.LinkTail(proj);
    return proj;
}

// Call it before the first AvProjRenderAll after the creation: the streak starts in the frame that
// finds elapsed at 0. Class 0 means no streak.
void AvProjSetStreak(AvProj* proj, uint32_t streakClass) {
    ASSERT_MSG(streakClass < STREAK_CLASSES, "streakClass < STREAK_CLASSES");
    proj->streakClass = streakClass;
}

bool AvProjRenderAll(float seconds, TArray<HGrModel>* list) {
    AvProjState& p = IProjs();
    for (AvProj *proj = p.flying.Head(), *next; proj; proj = next) {
        // Fetched first, since IRetire may move proj to the free list.
        next = p.flying.Next(proj);
        const bool first = proj->elapsed == 0;
        proj->elapsed += seconds;
        const float T = proj->duration;
        if (proj->elapsed > T) {
            // The sound comes from the landing point at T, not from where the overshoot would put
            // the model. With T = 2 it plays at an elapsed time of 2.4 but not at 3.
            if (proj->elapsed - T < PROJ_SOUND_WINDOW) {
                const Coord3f& s = proj->start;
                const HSound sound =
                    AvSoundPlayModelKey(proj->model, PROJ_IMPACT_KEY,
                                        {s.x + proj->vx * T, s.y + proj->vy * T,
                                         s.z + T * (proj->vz0 + proj->gravity * T)},
                                        false);
                // It plays on by itself.
                if (sound) {
                    AvSnd().detach(sound);
                    AvSnd().close(sound);
                }
            }
            IRetire(proj);
            continue;
        }
        IPlace(proj, seconds, list);
        // A flight of a minute or more (server data) trails none rather than failing the
        // streak's assertion.
        const float left = std::fmax(T - proj->elapsed, 0.0f);
        if (first && proj->streakClass && left < STREAK_DURATION_MAX)
            AvStreakCreate(proj->streakClass, proj->model, left, STREAK_FLAG_NO_HANDLE, true);
    }
    return true;
}

void AvProjShutdown() {
    AvProjState& p = IProjs();
    while (AvProj* proj = p.flying.Head()) {
        p.flying.Unlink(proj);
        AvModel().close(proj->model);
        delete proj;
    }
    // The models of these records were closed when they came onto the free list.
    while (AvProj* proj = p.free.Head()) {
        p.free.Unlink(proj);
        delete proj;
    }
    p.profile.Clear();
}

void AvProjSetProfileQuery(AvProjProfileQuery query) {
    IProjs().query = query ? query : MapQueryLine;
}

uint32_t AvProjFlyingCount() {
    uint32_t count = 0;
    for (AvProj* proj = IProjs().flying.Head(); proj; proj = IProjs().flying.Next(proj))
        ++count;
    return count;
}

uint32_t AvProjFreeCount() {
    uint32_t count = 0;
    for (AvProj* proj = IProjs().free.Head(); proj; proj = IProjs().free.Next(proj))
        ++count;
    return count;
}

// The walking module's arithmetic: the move direction of the keys, the turn ramp, the
// stick's heading and the re-send test. Pure functions, so that the tables of both
// builds check them. Angles use the library's own trigonometry: a direction ends up in a
// server message and must have the same bits on every build.
#pragma once

#include "Base/Rtl/Math.h"

#include <cmath>
#include <cstdint>

constexpr float GM_WALK_TURN_SPEED = 2.0943952f; // radians per second at turn value 1
constexpr float GM_WALK_PI = 3.14159265358979323846f;

// Unit vector of v; (0, 0) for a zero, NaN or infinite vector.
inline Coord2f GmWalkUnit(const Coord2f& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    if (!(length > 0) || !std::isfinite(length))
        return {0, 0};
    return {v.x / length, v.y / length};
}

// atan2 from the library's arc cosine (same bits on every build); 0 for (0, 0).
inline float GmWalkAtan2(float y, float x) {
    const float length = std::sqrt(x * x + y * y);
    if (!(length > 0))
        return 0;
    double c = double(x) / double(length);
    c = c > 1 ? 1 : c < -1 ? -1 : c;
    const double angle = MathAcos(c);
    return float(y < 0 ? -angle : angle);
}

inline Coord2f GmWalkFromAngle(float angle) {
    return {float(MathCos(angle)), float(MathSin(angle))};
}

// The turn factor while the turn ramp (seconds turning while moving) is at `ramp`.
inline float GmWalkRampFactor(float ramp) {
    if (ramp < 0.5f)
        return 0.425f;
    if (ramp < 0.75f)
        return 0.565f;
    if (ramp < 1.0f)
        return 0.752f;
    return 1.0f;
}

// The move direction of facing d with forward (-1, 0, 1) and strafe (-1, 0, 1; positive
// to the right of d). Forward and strafe together lean less to the side going forward.
inline Coord2f GmWalkMoveDir(const Coord2f& d, int32_t forward, int32_t strafe) {
    const Coord2f f = {d.x * float(forward), d.y * float(forward)};
    const Coord2f s = {d.y * float(strafe), -d.x * float(strafe)};
    if (forward && strafe) {
        const float k = forward > 0 ? 2.0f : 1.0f;
        return GmWalkUnit({k * f.x + s.x, k * f.y + s.y});
    }
    return forward ? f : s;
}

// The stick's heading in the world: the camera's view heading turned by the stick's.
inline float GmWalkStickAngle(const Coord2f& view, const Coord2f& stick) {
    return GmWalkAtan2(view.y, view.x) + GmWalkAtan2(stick.y, stick.x) - GM_WALK_PI / 2;
}

// |m - t|² of a held move direction m against the unit direction t of the last target.
inline float GmWalkDrift(const Coord2f& m, const Coord2f& t) {
    const float dx = m.x - t.x, dy = m.y - t.y;
    return dx * dx + dy * dy;
}

// Whether a held direction has drifted (squared difference `drift`) from the one last
// sent enough to send again, `sinceMs` after the last order: about 30° after 250 ms,
// about 1° after 500 ms.
inline bool GmWalkDirChanged(float drift, uint32_t sinceMs) {
    if (sinceMs >= 500 && drift >= 0.0003f)
        return true;
    return sinceMs >= 250 && drift >= 0.268f;
}

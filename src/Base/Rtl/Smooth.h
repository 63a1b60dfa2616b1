// Critically damped springs: a value glides toward its target, advanced once per
// frame by the elapsed time. Callers own the records and set all fields.
#pragma once

#include "Base/Rtl/Math.h"

struct SmoothSpring {
    float smoothTime; // seconds, > 0
    float value;
    float target;
    float velocity; // per second
};
static_assert(sizeof(SmoothSpring) == 16);

// Both axes share one smoothing time and never influence each other.
struct SmoothSpring2 {
    float smoothTime;
    float valueX, valueY;
    float targetX, targetY;
    float velocityX, velocityY;
};
static_assert(sizeof(SmoothSpring2) == 28);

struct SmoothSpring3 {
    float smoothTime;
    Coord3f value;
    Coord3f target;
    Coord3f velocity;
};
static_assert(sizeof(SmoothSpring3) == 40);

void SmoothSpringUpdate(SmoothSpring* spring, float dt);
void SmoothSpring2Update(SmoothSpring2* spring, float dt);
void SmoothSpring3Update(SmoothSpring3* spring, float dt);

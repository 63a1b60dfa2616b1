/*
 * Steps damped springs in place: each update turns smoothTime and dt into one pair of factors,
 * then applies them to each axis separately, rewriting its value and velocity.
 */
#include "Base/Rtl/Smooth.h"

namespace {

struct ISmoothFactors {
    float omega;
    float decay;
};

// The third-order series of e^x in the denominator, not the exponential: stored
// animations replay with the same values on every build.
ISmoothFactors ISmoothGetFactors(float smoothTime, float dt) {
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    // With smoothTime 0.5 and dt 0.25, omega is 4, x is 1 and decay about 0.375; a dt of 0 gives
    // decay 1.
    float decay = 1.0f / (1.0f + x + 0.5f * x * x + x * x * x * 0.16666667f);
    return {omega, decay};
}

void ISmoothStep(const ISmoothFactors& f, float dt, float* value, float target, float* velocity) {
    // Both locals are taken before value and velocity are overwritten. With those factors, value
    // 10, target 0 and velocity 0 give change 10 and temp 10, so value becomes 7.5 and velocity
    // -15.
    float change = *value - target;
    float temp = (*velocity + f.omega * change) * dt;
    *value = target + (change + temp) * f.decay;
    *velocity = (*velocity - f.omega * temp) * f.decay;
}

} // namespace

void SmoothSpringUpdate(SmoothSpring* spring, float dt) {
    ISmoothFactors f = ISmoothGetFactors(spring->smoothTime, dt);
    ISmoothStep(f, dt, &spring->value, spring->target, &spring->velocity);
}

void SmoothSpring2Update(SmoothSpring2* spring, float dt) {
    ISmoothFactors f = ISmoothGetFactors(spring->smoothTime, dt);
    ISmoothStep(f, dt, &spring->valueX, spring->targetX, &spring->velocityX);
    ISmoothStep(f, dt, &spring->valueY, spring->targetY, &spring->velocityY);
}

void SmoothSpring3Update(SmoothSpring3* spring, float dt) {
    ISmoothFactors f = ISmoothGetFactors(spring->smoothTime, dt);
    ISmoothStep(f, dt, &spring->value.x, spring->target.x, &spring->velocity.x);
    ISmoothStep(f, dt, &spring->value.y, spring->target.y, &spring->velocity.y);
    ISmoothStep(f, dt, &spring->value.z, spring->target.z, &spring->velocity.z);
}

// The environment's lights: the sun, its copy for the environment's own models and a
// fill light for the agents that follows the camera.
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Map/Env/Env.h"

#include <cstring>

namespace {

constexpr float ENV_FILL_SHARE = 0.35f;
const uint32_t ENV_WHITE = 0xFFFFFFFF;

// The bytes arrive in blue, green, red order and the alpha byte is forced to full: {10, 20, 30}
// gives 0xFF1E140A.
uint32_t IEnvLightArgb(const uint8_t bgr[3]) {
    return 0xFF000000 | uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
}

} // namespace

// The direction stays in the x-z plane. Angle 0 gives (1, 0, 0), and a quarter turn gives (0, 0,
// 1), straight down because z grows downward.
Coord3f EnvSunDirection(float angle) {
    return {float(MathCos(angle)), 0.0f, float(MathSin(angle))};
}

// Color2 with intensity2 is the main colour of the sun and its copy, and color1 goes in as their
// second colour. The fill light gets no direction here; EnvLightUpdate supplies it from the
// camera.
void EnvLightSetup(EnvLightSet* set, const Rect2f& mapRect, const EnvLights& l) {
    uint32_t c1 = IEnvLightArgb(l.color1), c2 = IEnvLightArgb(l.color2);
    set->sunDirection = EnvSunDirection(l.angle);
    set->sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, &c2, l.intensity2);
    GrLightSetColor2(set->sun, &c1, l.intensity1);
    set->fillZone = GrLightZoneCreate(0);
    set->fill = GrLightCreateInZone(set->fillZone, GR_LIGHT_DIRECTIONAL, &ENV_WHITE,
                                    l.intensity2 * ENV_FILL_SHARE);
    set->envZone = GrLightZoneCreate(1);
    set->env = GrLightCreateInZone(set->envZone, GR_LIGHT_DIRECTIONAL, &c2, l.intensity2);
    GrLightSetColor2(set->env, &c1, l.intensity1);
    GrLightSetDirection(set->sun, set->sunDirection, 1);
    GrLightSetDirection(set->env, set->sunDirection, 1);
    GrLightZoneSetArea(nullptr, mapRect, 32);
}

// Colours and sun angle are sent only when they differ from the previous settings, while the fill
// direction is recomputed on each call.
void EnvLightUpdate(EnvLightSet* set, const Coord3f& d, const EnvLights& previous,
                    const EnvLights& l) {
    if (std::memcmp(previous.color2, l.color2, 3) || previous.intensity2 != l.intensity2) {
        uint32_t c2 = IEnvLightArgb(l.color2);
        GrLightSetColor(set->sun, &c2, l.intensity2);
        GrLightSetColor(set->env, &c2, l.intensity2);
        GrLightSetColor(set->fill, &ENV_WHITE, l.intensity2 * ENV_FILL_SHARE);
    }
    if (std::memcmp(previous.color1, l.color1, 3) || previous.intensity1 != l.intensity1) {
        uint32_t c1 = IEnvLightArgb(l.color1);
        GrLightSetColor2(set->sun, &c1, l.intensity1);
        GrLightSetColor2(set->env, &c1, l.intensity1);
    }
    if (previous.angle != l.angle) {
        set->sunDirection = EnvSunDirection(l.angle);
        GrLightSetDirection(set->sun, set->sunDirection, 1);
        GrLightSetDirection(set->env, set->sunDirection, 1);
    }
    // The axis is horizontal and perpendicular to d. Its squared length k must be above 0 before
    // the inverse square root, which replaces k in place.
    Coord3f axis = {d.y, -d.x, 0};
    float k = axis.x * axis.x + axis.y * axis.y;
    if (k > 0) {
        MathFastInverseSqrt(k);
        axis.x *= k;
        axis.y *= k;
    } else {
        axis = {1, 0, 0}; // looking straight up or down: any horizontal axis
    }
    Coord3f fill;
    // The reversed camera direction, turned by 60 degrees about that axis, becomes the fill
    // direction.
    MathVec3RotateAxis(&fill, {-d.x, -d.y, -d.z}, axis, ENV_PI / 3);
    GrLightSetDirection(set->fill, fill, 1);
}

void EnvSelectLightZone(Environment* env, uint32_t zone) {
    switch (zone) {
    case 0:
        GrLightZoneResetCurrent();
        break;
    case 1:
        GrLightZoneSetCurrent(env->lights.fillZone);
        break;
    case 2:
        GrLightZoneSetCurrent(env->lights.envZone);
        break;
    default:
        ASSERT_NO_VALID_CASE(zone);
    }
}

void EnvLightDestroy(EnvLightSet* set) {
    // Lights come before the zones they were created in, so they are closed first.
    HHandle handles[] = {set->sun, set->fill, set->env, set->fillZone, set->envZone};
    for (HHandle h : handles)
        if (h)
            HandleClose(h);
    *set = EnvLightSet();
}

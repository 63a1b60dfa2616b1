/*
 * Runs a fireworks show: shells are launched at random intervals and throw particles, which are
 * drawn as camera-facing quads through one model. The show owns its shells, its particle lists by
 * kind, and a single directional light that one particle at a time may claim. FireworksUpdate
 * works in a fixed order: launch shells, move and expire particles, run the shells, then write the
 * vertices, the indices and the light. FireworksRender just hands over the model, so it shows what
 * the last update wrote. Height is negative z.
 */
#include "Engine/Map/Env/EnvFireworks.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrRand.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapModules.h"

#include <cstring>

namespace {

constexpr float FW_PI = 3.14159265358979f;
constexpr uint32_t FW_KINDS = 4;
constexpr uint32_t FW_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
constexpr float FW_RISE = 1.0f;
constexpr float FW_TRAIL_RATE = 40.0f;
constexpr float FW_SKY_RADIUS = 14036.0f;
constexpr float FW_LIGHT_FACTOR = 2.0f;
// Compared with s_fwShellCount after the new shell has been counted: with 19 alive the next makes
// 20 and is dropped.
constexpr uint32_t FW_SHELL_LIMIT = 20;
// 16-bit indices: four corners per particle.
constexpr uint32_t FW_DRAW_LIMIT = 0x10000 / 4;

const uint8_t FW_PALETTES[2][6][3] = {
    {{16, 247, 255}, {0, 150, 233}, {0, 211, 255}, {238, 69, 0}, {200, 41, 0}, {247, 158, 0}},
    {{33, 135, 90}, {7, 255, 230}, {76, 200, 63}, {41, 137, 6}, {44, 185, 131}, {163, 105, 144}},
};
// Two bounds in seconds for the launch interval of shell types 0, 1 and 2, numbered as in
// IFwMakeShell.
const float FW_LAUNCH[3][2] = {{5.0f, 1.0f}, {3.0f, 0.25f}, {3.0f, 0.5f}};

} // namespace

// fadeIn and hold are fractions of the lifetime, not seconds. light is 1 for the particle that
// drives the show's light; IFwAdd sets it, and the claim must be given back when the particle
// expires.
struct EnvFwParticle {
    Coord3f position, velocity, acceleration;
    float age, lifetime;
    float startSize, endSize;
    uint8_t color[4]; // B, G, R, A
    int32_t light;
    float fadeIn, hold;
};

namespace {
struct FwVertex {
    Coord3f position;
    uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(FwVertex) == 24);

// Shared by all shows; the base constructor and destructor keep it, so a leaked shell would use up
// part of the limit for good.
uint32_t s_fwShellCount;
} // namespace

// A live shell: its update returns whether it lives on.
class CEnvFwShell {
public:
    CEnvFwShell() { ++s_fwShellCount; }
    virtual ~CEnvFwShell() { --s_fwShellCount; }
    virtual bool Update(EnvFireworks* show, float dt) = 0;
};

// The FW_KINDS arrays run in parallel: particles of a kind go to that kind's dynaset and material.
struct EnvFireworks {
    HGrDynaset dynasets[FW_KINDS] = {};
    HGrMaterial materials[FW_KINDS] = {};
    HGrTexture textures[FW_KINDS] = {};
    HGrModel model = nullptr;
    HGrLight light = nullptr;
    int32_t lightInUse = 0;
    HHandle sound = nullptr;
    int32_t style = 0;
    float timers[3] = {};
    TArray<CEnvFwShell*> shells;
    TArray<EnvFwParticle> particles[FW_KINDS] = {TArray<EnvFwParticle>(3), TArray<EnvFwParticle>(3),
                                              TArray<EnvFwParticle>(3), TArray<EnvFwParticle>(3)};
};

namespace {

// The particle is added even when the light it asks for is taken, so two particles can't steer the
// light at once.
void IFwAdd(EnvFireworks* show, uint32_t kind, EnvFwParticle p, bool light) {
    p.light = 0;
    if (light && !show->lightInUse) {
        p.light = 1;
        show->lightInUse = 1;
    }
    show->particles[kind].Add(p);
}

EnvFwParticle IFwParticle(const Coord3f& at, float lifetime, float startSize, float endSize,
                       const uint8_t bgra[4], float fadeIn, float hold) {
    EnvFwParticle p = {};
    p.position = at;
    p.lifetime = lifetime;
    p.startSize = startSize;
    p.endSize = endSize;
    std::memcpy(p.color, bgra, 4);
    p.fadeIn = fadeIn;
    p.hold = hold;
    return p;
}

// A point on the half circle where y is negative, at the full radius horizontally. e is the sine
// of an angle between 11.25 and 72 degrees, so heights run from about 2738 to 13349.
Coord3f IFwSkyPoint() {
    float a = RandomFloatRange(-FW_PI, 0);
    float e = float(MathSin(RandomFloatRange(FW_PI / 16, 2 * FW_PI / 5)));
    return {FW_SKY_RADIUS * float(MathCos(a)), FW_SKY_RADIUS * float(MathSin(a)),
            -FW_SKY_RADIUS * e};
}

// A zero vector becomes straight up. k goes in as the squared length and comes back in place as
// the scaling factor.
Coord3f IFwNormalise(const Coord3f& v) {
    float k = v.x * v.x + v.y * v.y + v.z * v.z;
    if (k <= 0)
        return {0, 0, -1};
    MathFastInverseSqrt(k);
    return {v.x * k, v.y * k, v.z * k};
}

// Not of unit length, so callers normalise it. Draws shorter than 0.1 are replaced by straight up.
Coord3f IFwRandomDirection() {
    Coord3f d;
    d.x = float(GrRand()) * 2.0f / 32767.0f - 1.0f;
    d.y = float(GrRand()) * 2.0f / 32767.0f - 1.0f;
    d.z = float(GrRand()) * 2.0f / 32767.0f - 1.0f;
    if (d.x * d.x + d.y * d.y + d.z * d.z < 0.01f)
        return {0, 0, -1};
    return d;
}

// The palette is red first while particles store blue first: {16, 247, 255} becomes {255, 247, 16,
// 255}.
void IFwColor(EnvFireworks* show, uint8_t bgra[4]) {
    const uint8_t* rgb = FW_PALETTES[show->style ? 1 : 0][GrRand() % 6];
    bgra[0] = rgb[2];
    bgra[1] = rgb[1];
    bgra[2] = rgb[0];
    bgra[3] = 0xFF;
}

const uint8_t FW_WHITE[4] = {0xFF, 0xFF, 0xFF, 0xFF};

class CFwFlash final : public CEnvFwShell {
public:
    bool Update(EnvFireworks* show, float) override {
        IFwAdd(show, 0, IFwParticle(IFwSkyPoint(), 0.6f, 250, 5000, FW_WHITE, 0.1f, 0), true);
        return false;
    }
};

// Climbs straight up to a sky point in FW_RISE seconds, then the derived class throws its
// particles from m_end.
class CFwRocket : public CEnvFwShell {
public:
    CFwRocket() {
        m_end = IFwSkyPoint();
        m_start = {m_end.x, m_end.y, 0};
    }
    bool Update(EnvFireworks* show, float dt) override {
        m_age += dt;
        float t = m_age / FW_RISE;
        t = t < 1 ? t : 1;
        Coord3f at;
        MathVec3Lerp(&at, m_start, m_end, t);
        m_trail += dt;
        // One puff every 0.025 s or so. The timer is reset rather than reduced, so a long frame
        // leaves one puff, not several.
        if (m_trail > FW_RISE / FW_TRAIL_RATE) {
            m_trail = 0;
            const uint8_t smoke[4] = {0xFF, 0xFF, 0xFF, 0x30};
            IFwAdd(show, 2, IFwParticle(at, 2.0f, 100, 2000, smoke, 0.1f, 0.4f), false);
        }
        if (m_age > FW_RISE)
            Burst(show);
        return m_age < FW_RISE;
    }

protected:
    virtual void Burst(EnvFireworks* show) = 0;
    Coord3f m_start, m_end;
    float m_age = 0, m_trail = 0;
};

// Sparks flying outwards in a plane across a random axis. One random number ties speed and flash
// together: r = 0.5 gives speed 1850 and a flash growing to 5750.
class CFwRing final : public CFwRocket {
    void Burst(EnvFireworks* show) override {
        float r = RandomFloat();
        float speed = 1200 + 1300 * r;
        Coord3f axis = IFwNormalise(IFwRandomDirection());
        IFwAdd(show, 0,
               IFwParticle(m_end, 0.6f, 250, 4000 + 3500 * r, FW_WHITE,
                           RandomFloatRange(0.05f, 0.15f), RandomFloatRange(0, 0.6f)),
               true);
        uint8_t color[4];
        IFwColor(show, color);
        for (uint32_t i = 0; i < 59; ++i) {
            Coord3f d = IFwNormalise(IFwRandomDirection());
            // A direction almost along the axis leaves little to project onto the plane, so it is
            // drawn once more, with no further test.
            if (d.x * axis.x + d.y * axis.y + d.z * axis.z >= 0.95f)
                d = IFwNormalise(IFwRandomDirection());
            float along = d.x * axis.x + d.y * axis.y + d.z * axis.z;
            Coord3f across = IFwNormalise(
                {d.x - along * axis.x, d.y - along * axis.y, d.z - along * axis.z});
            EnvFwParticle p = IFwParticle(m_end, 2.0f, 100, 500, color, 0.1f, 0.3f);
            p.velocity = {speed * across.x, speed * across.y, speed * across.z};
            IFwAdd(show, 0, p, false);
        }
        IFwAdd(show, 0, IFwParticle(m_end, 2.0f, 0, 0, color, 0.1f, 0.3f), true);
    }
};

class CFwSphere final : public CFwRocket {
    void Burst(EnvFireworks* show) override {
        uint8_t color[4];
        IFwColor(show, color);
        for (uint32_t i = 0; i < 99; ++i) {
            Coord3f d = IFwNormalise(IFwRandomDirection());
            EnvFwParticle p = IFwParticle(m_end, 2.0f, 100, 1000, color, 0.1f, 0.3f);
            p.velocity = {2000 * d.x, 2000 * d.y, 2000 * d.z};
            IFwAdd(show, 1, p, false);
        }
        // Zero size makes it invisible: it exists to hold the light, if free, in the burst's
        // colour for 2 s.
        IFwAdd(show, 1, IFwParticle(m_end, 2.0f, 0, 0, color, 0.1f, 0.3f), true);
    }
};

// The numbering is shared with FW_LAUNCH and the show's timers. The caller owns the shell.
CEnvFwShell* IFwMakeShell(uint32_t type) {
    switch (type) {
    case 0:
        return new CFwFlash;
    case 1:
        return new CFwRing;
    default:
        return new CFwSphere;
    }
}

// Darkens the light and frees the claim together, so the next particle that asks can have it.
void IFwLightOff(EnvFireworks* show) {
    const uint32_t black = 0;
    GrLightSetColor(show->light, &black, 0);
    show->lightInUse = 0;
}

} // namespace

// Opacity at fraction f of a lifetime. With fadeIn 0.1 and hold 0.3, f = 0.05 gives 0.5, 0.1 to
// 0.4 gives 1, 0.7 gives 1 - 0.3 / 0.6 = 0.5, and 1 gives 0. With no time left to fade, it drops
// straight to 0.
float FireworksAlpha(float f, float fadeIn, float hold) {
    if (fadeIn != 0 && f < fadeIn)
        return f / fadeIn;
    if (f < fadeIn + hold)
        return 1;
    float rest = 1 - fadeIn - hold;
    return rest > 0 ? 1 - (f - fadeIn - hold) / rest : 0;
}

uint32_t FireworksShellCount() {
    return s_fwShellCount;
}

uint32_t FireworksParticleCount(const EnvFireworks* show, uint32_t kind) {
    return show->particles[kind].Count();
}

HHandle FireworksGetDynaset(const EnvFireworks* show, uint32_t kind) {
    return show->dynasets[kind];
}

HHandle FireworksGetMaterial(const EnvFireworks* show, uint32_t kind) {
    return show->materials[kind];
}

HHandle FireworksGetLight(const EnvFireworks* show) {
    return show->light;
}

EnvFireworks* FireworksCreate(const char16_t* texture1, const char16_t* texture2,
                              const char16_t* texture3, const char16_t* texture4,
                              const char16_t* soundName, uint32_t style) {
    auto* show = new EnvFireworks;
    const char16_t* names[FW_KINDS] = {texture1, texture2, texture3, texture4};
    HHandle geometry[FW_KINDS];
    for (uint32_t i = 0; i < FW_KINDS; ++i) {
        show->dynasets[i] = GrDynasetCreate(FW_FVF, 0);
        show->textures[i] = GrTextureCreateFromFile(names[i] ? names[i] : u"", 0);
        uint32_t op = i == 2 ? 7 : 4;
        uint32_t layer = 482;
        show->materials[i] = GrMaterialCreate(1, &show->textures[i], &op, &layer, nullptr,
                                              nullptr, 448, op == 7 ? 9 : 10);
        geometry[i] = show->dynasets[i];
    }
    show->model = GrModelCreate(FW_KINDS, geometry, show->materials, nullptr, nullptr);
    // A new model's world transform is all zeros: the quads are written in world space.
    GrTransformPush(GR_TRANSFORM_WORLD);
    // The push before this keeps the caller's world transform, which the pop brings back.
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(show->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    const uint32_t black = 0;
    show->light = GrLightCreate(GR_LIGHT_DIRECTIONAL, &black, 0);
    GrLightSetDirection(show->light, {0, 0, 1}, 1);
    if (soundName)
        show->sound = MapSoundGetProcs().play(soundName, 1);
    show->style = int32_t(style);
    return show;
}

void FireworksUpdate(EnvFireworks* show, float dt, const Coord3f& d) {
    for (uint32_t type = 0; type < 3; ++type) {
        // Timers start at 0, so the first update launches each type once.
        show->timers[type] -= dt;
        if (show->timers[type] > 0)
            continue;
        float a = FW_LAUNCH[type][0], b = FW_LAUNCH[type][1];
        // For type 0, two draws of 0.5 give an interval of 3 and a wait of 1.5 s. The second draw
        // spreads the wait from 0 up to the interval.
        float interval = a + (b - a) * RandomFloat();
        show->timers[type] = RandomFloat() * interval;
        CEnvFwShell* shell = IFwMakeShell(type);
        if (s_fwShellCount < FW_SHELL_LIMIT)
            show->shells.Add(shell);
        else
            delete shell;
    }

    // Billboard axes: right is horizontal and across d, up is the cross product of d and right.
    // For d = {1, 0, 0} they are {0, -1, 0} and {0, 0, -1}. A vertical d leaves right without
    // length, hence the fixed x axis.
    Coord3f right = {d.y, -d.x, 0};
    float k = right.x * right.x + right.y * right.y;
    if (k > 0) {
        MathFastInverseSqrt(k);
        right = {right.x * k, right.y * k, 0};
    } else {
        right = {1, 0, 0};
    }
    Coord3f up = {d.y * right.z - d.z * right.y, d.z * right.x - d.x * right.z,
                  d.x * right.y - d.y * right.x};

    Coord3f lo = {0, 0, 0}, hi = {0, 0, 0};
    bool any = false;
    for (TArray<EnvFwParticle>& list : show->particles) {
        // Backwards, so that the last particle moved into a gap has already been aged and moved in
        // this pass.
        for (uint32_t i = list.Count(); i-- > 0;) {
            EnvFwParticle& p = list[i];
            p.age += dt;
            if (p.age > p.lifetime) {
                // Must come before the slot is overwritten, or the claim would be lost and the
                // light stay taken.
                if (p.light)
                    IFwLightOff(show);
                p = list[list.Count() - 1];
                list.Shrink(list.Count() - 1);
                continue;
            }
            // Position first, as the step v * dt + a * dt * dt / 2 needs the old velocity.
            p.position.x += dt * (p.velocity.x + dt * p.acceleration.x / 2);
            p.position.y += dt * (p.velocity.y + dt * p.acceleration.y / 2);
            p.position.z += dt * (p.velocity.z + dt * p.acceleration.z / 2);
            p.velocity.x += dt * p.acceleration.x;
            p.velocity.y += dt * p.acceleration.y;
            p.velocity.z += dt * p.acceleration.z;
        }
        for (const EnvFwParticle& p : list) {
            // The first particle found starts the box; otherwise the origin would be inside it.
            if (!any)
                lo = hi = p.position, any = true;
            lo = {p.position.x < lo.x ? p.position.x : lo.x, p.position.y < lo.y ? p.position.y : lo.y,
                  p.position.z < lo.z ? p.position.z : lo.z};
            hi = {p.position.x > hi.x ? p.position.x : hi.x, p.position.y > hi.y ? p.position.y : hi.y,
                  p.position.z > hi.z ? p.position.z : hi.z};
        }
    }

    // Runs after the particle pass, so what a shell throws now is drawn at age 0. Going backwards
    // keeps i valid while later shells shift down.
    for (uint32_t i = show->shells.Count(); i-- > 0;) {
        CEnvFwShell* shell = show->shells[i];
        if (!shell->Update(show, dt)) {
            delete shell;
            for (uint32_t j = i; j + 1 < show->shells.Count(); ++j)
                show->shells[j] = show->shells[j + 1];
            show->shells.Shrink(show->shells.Count() - 1);
        }
    }

    const float corner[4][4] = {{-0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}, {0.5f, -0.5f, 1, 1},
                                {-0.5f, -0.5f, 0, 1}};
    for (uint32_t kind = 0; kind < FW_KINDS; ++kind) {
        const TArray<EnvFwParticle>& list = show->particles[kind];
        // Particles over the limit are still simulated but not drawn.
        uint32_t count = list.Count() < FW_DRAW_LIMIT ? list.Count() : FW_DRAW_LIMIT;
        auto* v = reinterpret_cast<FwVertex*>(GrDynasetLockVertices(show->dynasets[kind], 4 * count));
        uint16_t* index = GrDynasetLockIndices(show->dynasets[kind], 6 * count);
        for (uint32_t q = 0; q < count; ++q) {
            const EnvFwParticle& p = list[q];
            float f = p.lifetime > 0 ? p.age / p.lifetime : 1;
            f = f < 0 ? 0 : f > 1 ? 1 : f;
            float s = p.startSize + f * (p.endSize - p.startSize);
            float a = FireworksAlpha(f, p.fadeIn, p.hold);
            // Smoke with alpha 48 at a = 0.5 gives 48 * 127 / 255 = 23.
            uint32_t alpha = uint32_t(p.color[3]) * uint32_t(255 * a) / 255;
            uint32_t diffuse = alpha << 24 | uint32_t(p.color[2]) << 16 |
                               uint32_t(p.color[1]) << 8 | p.color[0];
            for (uint32_t c = 0; c < 4; ++c) {
                float r = corner[c][0] * s, u = corner[c][1] * s;
                v[4 * q + c] = {{p.position.x + r * right.x + u * up.x,
                                 p.position.y + r * right.y + u * up.y,
                                 p.position.z + r * right.z + u * up.z},
                                diffuse, corner[c][2], corner[c][3]};
            }
            // Fits 16 bits because of FW_DRAW_LIMIT: quad 16383 has corners 65532 to 65535.
            uint16_t n = uint16_t(4 * q);
            const uint16_t quad[6] = {n, uint16_t(n + 1), uint16_t(n + 3),
                                      uint16_t(n + 3), uint16_t(n + 1), uint16_t(n + 2)};
            std::memcpy(index + 6 * q, quad, sizeof(quad));
            // The particle holding the light aims it from its own position towards the origin and
            // lends it its colour; the brightness follows its fade.
            if (p.light) {
                GrLightSetDirection(show->light, IFwNormalise({-p.position.x, -p.position.y,
                                                               -p.position.z}), 1);
                uint32_t color = 0xFF000000 | (diffuse & 0xFFFFFF);
                GrLightSetColor(show->light, &color, FW_LIGHT_FACTOR * a);
            }
        }
        GrDynasetUnlockVertices(show->dynasets[kind], any ? &lo : nullptr, any ? &hi : nullptr);
        GrDynasetUnlockIndices(show->dynasets[kind]);
    }
}

void FireworksRender(EnvFireworks* show, TArray<HGrModel>* models) {
    models->Add(show->model);
}

void FireworksDestroy(EnvFireworks* show) {
    // Deleting the shells also takes them off s_fwShellCount, which outlives the show.
    for (CEnvFwShell* shell : show->shells)
        delete shell;
    show->shells.Clear();
    HandleClose(show->model);
    for (uint32_t i = 0; i < FW_KINDS; ++i) {
        HandleClose(show->dynasets[i]);
        HandleClose(show->materials[i]);
        HandleClose(show->textures[i]);
    }
    HandleClose(show->light);
    if (show->sound) {
        MapSoundGetProcs().stop(show->sound, 0);
        HandleClose(show->sound);
    }
    delete show;
}

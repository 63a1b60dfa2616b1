/*
 * Advances a particle cloud by one frame and manages the emitters, models and obstacles that feed
 * it. The exported functions resolve a handle to its CIGrCloud and edit or advance that object.
 * Advance first steps and collides the particles already alive, then lets the active emitters add
 * births, and both stages widen one min/max pair that becomes the cloud's bound. Emitters are
 * added first, then addressed by index for their transform and model; the transform should be
 * current before the advance that emits from it. Stop drops the emitters but leaves the particles
 * to live out their time.
 */
#include "Engine/Gr/GrCloud.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrRand.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float s_cloudInf = std::numeric_limits<float>::infinity();
constexpr float s_cloudTwoPi = 6.2831853f;
constexpr float s_cloudBoundLimit = 1000000.0f;
// Particles reserved per emitter when it is added, at most.
constexpr uint32_t s_cloudReservePerEmitter = 128;

inline Coord3f CloudAdd(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Coord3f CloudSub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Coord3f CloudScale(const Coord3f& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float CloudDot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Turns (min, max) into the stored (min, size) form: (2, 5) becomes (2, 3). Ranges in emitters and
// in m_particleLifetime are in this form, so their maximum is the sum of both entries.
void CloudSetRange(float out[2], const float range[2]) {
    ASSERT_MSG(range[0] <= range[1], "range.min <= range.max");
    out[0] = range[0];
    out[1] = range[1] - range[0];
}

// Expects the stored (min, size) form. A fixed range such as (3, 3) is stored as (3, 0) and so
// does not count as zero.
bool CloudRangeIsZero(const float range[2]) {
    return range[0] == 0 && range[1] == 0;
}

// Works from min at +infinity and max at -infinity, where the first point sets both ends. A NaN
// coordinate fails both comparisons and leaves the box as it was.
void CloudWiden(Coord3f* min, Coord3f* max, const Coord3f& p) {
    min->x = p.x < min->x ? p.x : min->x;
    min->y = p.y < min->y ? p.y : min->y;
    min->z = p.z < min->z ? p.z : min->z;
    max->x = p.x > max->x ? p.x : max->x;
    max->y = p.y > max->y ? p.y : max->y;
    max->z = p.z > max->z ? p.z : max->z;
}

// False for infinities and NaN as well as for far coordinates, so one test in Advance rejects an
// untouched box and a runaway one.
bool CloudInside(float v) {
    return v > -s_cloudBoundLimit && v < s_cloudBoundLimit;
}

// x -= (x.n) n
void CloudRemoveNormal(Coord3f* x, const Coord3f& n) {
    *x = CloudSub(*x, CloudScale(n, CloudDot(*x, n)));
}

// GrCloudEmitter is plain data without a destructor, so this must run before an emitter is dropped
// or given another model. The fields are cleared so that a second call cannot release the same
// reference or list twice.
void CloudReleaseModel(GrCloudEmitter* emitter) {
    if (emitter->model)
        HandleClose(emitter->model);
    emitter->model = nullptr;
    MemFree(emitter->submodels);
    emitter->submodels = nullptr;
    emitter->submodelCount = 0;
}

// The vertices of a random submodel of a mesh emitter's model, in the model's pose.
void CloudFetchMesh(const GrCloudEmitter& emitter, TArray<float>* mesh) {
    CIGrModel* model = IGrModelFromHandle(emitter.model);
    // One draw per call: births of the same emitter in the same frame share a submodel. The modulo
    // relies on a non-zero count, which GrCloudSetSubModel asserts whenever it binds a model.
    const uint32_t r = GrRand() % emitter.submodelCount;
    CIGrIdObject* geometry = IGrModelGetSubmodelGeometry(model, r);
    // Leaving the array empty is a valid result: IEmit then sees no vertices and places the births
    // on the emitter's path.
    if (!geometry || geometry->m_type != DDI_ID_GEOSET)
        return;
    uint32_t count = 0, fvf = 0;
    const void* vertices = nullptr;
    DdiGeosetGetVertices(geometry->m_id, &count, &vertices, &fvf);
    if (!count)
        return;
    uint32_t paletteCount = 0;
    const GrMatrix* palette = IGrModelGetSubmodelTransforms(model, r, &paletteCount);
    // Six floats per vertex, position then normal; IEmit divides the count by 6 and indexes with
    // the same stride.
    mesh->SetCount(6 * count);
    DdiFvfConvert(mesh->Ptr(), GR_FVF_POSITION | GR_FVF_NORMAL, vertices, fvf, count, palette,
                  paletteCount);
}

} // namespace

// Flat quads imply quad geometry (flags 2 become 3), because the vertex and index counts and the
// particle limit look only at the quad bit. The rebirth cloud's handle is duplicated, so the
// caller may close its own; the destructor closes the duplicate.
CIGrCloud::CIGrCloud(uint32_t transformIndex, float particleSize, const Coord3f& force,
                     const Coord3f& gravity, float drag, const float lifetime[2],
                     float rebirthProbability, HGrCloud rebirthCloud, uint32_t flags)
    : CIGrDynGeometry(transformIndex), m_force(force), m_gravity(gravity), m_drag(drag),
      m_rebirthCloud(rebirthCloud ? HandleDuplicate(rebirthCloud) : nullptr),
      m_rebirthProbability(rebirthProbability),
      m_flags(flags & GR_CLOUD_FLAT_QUADS ? flags | GR_CLOUD_QUAD_GEOMETRY : flags),
      m_particleSize(particleSize) {
    CloudSetRange(m_particleLifetime, lifetime);
    m_colorRamp.Add(0xFFFFFFFF);
}

CIGrCloud::~CIGrCloud() {
    // Releases the emitters' model references, which the array's own destruction would not do.
    Stop();
    if (m_rebirthCloud)
        HandleClose(m_rebirthCloud);
    if (m_flipbook) {
        MemFree(m_flipbook->texCoords);
        MemFree(m_flipbook);
    }
}

// Invalidates the emitter indices handed out so far. The result is the longest remaining time:
// lives of 2 and 3 seconds at ages 0.5 and 2.8 leave 1.5 and 0.2, so 1.5 is returned.
float CIGrCloud::Stop() {
    for (GrCloudEmitter& emitter : m_emitters)
        CloudReleaseModel(&emitter);
    m_emitters.Clear();
    float longest = 0;
    for (const GrCloudParticle& p : m_particleArray) {
        const float left = p.lifetime - p.age;
        longest = left > longest ? left : longest;
    }
    return longest;
}

// Fills the hole with the last particle, so a death costs one copy and the array stays dense.
// Particle order is not kept: an index or pointer into the array may name another particle
// afterwards.
void CIGrCloud::IKill(uint32_t index) {
    const uint32_t last = m_particleArray.Count() - 1;
    if (index != last)
        m_particleArray[index] = m_particleArray[last];
    m_particleArray.Shrink(last);
}

// False when the particle dies on an obstacle.
bool CIGrCloud::ICollide(GrCloudParticle* p, const Coord3f& oldPosition,
                         const Coord3f& oldVelocityIn, float t) {
    // A working copy: a bounce changes it along with the particle's velocity, so that a later
    // obstacle in the list interpolates between velocities on the same side of the bounce.
    Coord3f oldVelocity = oldVelocityIn;
    for (const GrCloudObstacle& obstacle : m_obstacles) {
        const Coord3f n = {obstacle.plane[0], obstacle.plane[1], obstacle.plane[2]};
        const float d = obstacle.plane[3];
        const float dNew = CloudDot(n, p->position) + d;
        const float dOld = CloudDot(n, oldPosition) + d;
        // Acts only on a crossing from front to back within this step. A particle that was already
        // behind the plane is left alone.
        if (!(dNew <= 0 && dOld > 0))
            continue;
        if (obstacle.type == GR_CLOUD_OBSTACLE_KILL)
            return false;
        // Fraction of the step before contact: distances 3 before and -1 after give 3 / 4 = 0.75.
        // The divisor is positive because dOld > 0 and dNew <= 0. Position and velocity are then
        // taken back to that moment.
        const float f = dOld / (dOld - dNew);
        p->position = CloudAdd(oldPosition, CloudScale(CloudSub(p->position, oldPosition), f));
        p->velocity = CloudAdd(oldVelocity, CloudScale(CloudSub(p->velocity, oldVelocity), f));
        if (CloudDot(CloudAdd(p->position, p->velocity), n) + d > 0) {
            CloudRemoveNormal(&p->velocity, n);
            CloudRemoveNormal(&oldVelocity, n);
            CloudRemoveNormal(&p->acceleration, n);
        }
        switch (obstacle.type) {
        case GR_CLOUD_OBSTACLE_REFLECT:
            // Mirrors the velocity: with normal (0, 1, 0), (1, -4, 0) becomes (1, 4, 0). This
            // needs a unit normal, unlike the fraction f, in which the plane's scale cancels out.
            p->velocity = CloudSub(p->velocity, CloudScale(n, 2 * CloudDot(p->velocity, n)));
            oldVelocity = CloudSub(oldVelocity, CloudScale(n, 2 * CloudDot(oldVelocity, n)));
            break;
        case GR_CLOUD_OBSTACLE_DAMP:
            break;
        case GR_CLOUD_OBSTACLE_STOP:
            // Acceleration must go too: it holds gravity and force for the particle's whole life,
            // and IStep would set the particle moving again. The continue skips the damping and
            // the leftover motion, so the particle rests at the contact point.
            p->velocity = p->acceleration = oldVelocity = {0, 0, 0};
            continue;
        default:
            ErrAssert("No valid case for switch variable 'obstacle->type'", __FILE__, __LINE__);
            return false;
        }
        // Damping is the share of speed lost: 0.25 keeps 0.75 of it.
        const float keep = 1 - obstacle.damping;
        p->velocity = CloudScale(p->velocity, keep);
        oldVelocity = CloudScale(oldVelocity, keep);
        // Spends the rest of the step at the new velocity: with t = 0.1 and f = 0.75, another
        // 0.025 seconds.
        p->position = CloudAdd(p->position, CloudScale(p->velocity, t * (1 - f)));
    }
    return true;
}

// Steps the particles from index first to the end by t seconds. Advance passes 0 for the whole
// cloud, IEmit the index of a newborn at the end of the array, so that only it moves.
void CIGrCloud::IStep(uint32_t first, float t, Coord3f* min, Coord3f* max) {
    // Restarts the box at particle 0. When IEmit arrives here with index 0 the array was empty
    // before that birth, so no living particle falls out of the box.
    if (first == 0 && m_particleArray.Count())
        *min = *max = m_particleArray[0].position;
    // From the last down, so a survivor moved into a dead one's slot was already stepped.
    for (uint32_t i = m_particleArray.Count(); i-- > first;) {
        GrCloudParticle* p = &m_particleArray[i];
        p->age += t;
        // Ageing comes before motion, so an expired particle neither moves nor collides. One
        // exactly at its lifetime still lives.
        if (p->age > p->lifetime) {
            IKill(i);
            continue;
        }
        const Coord3f oldPosition = p->position;
        const Coord3f oldVelocity = p->velocity;
        // Drag opposes velocity and does not depend on mass. With v = 10, drag 0.5, no
        // acceleration and t = 0.1, dv is -0.5; the position moves by (10 - 0.25) * 0.1 = 0.975,
        // using the mean velocity of the step, and v ends at 9.5.
        const Coord3f dv =
            CloudScale(CloudSub(p->acceleration, CloudScale(p->velocity, m_drag)), t);
        p->position =
            CloudAdd(p->position, CloudScale(CloudAdd(CloudScale(dv, 0.5f), p->velocity), t));
        p->velocity = CloudAdd(p->velocity, dv);
        if (m_obstacles.Count() && !ICollide(p, oldPosition, oldVelocity, t)) {
            IKill(i);
            continue;
        }
        CloudWiden(min, max, p->position);
    }
}

// 16384 quads use vertices 0 to 65535, the last a 16-bit index can name. The cut takes the end of
// the array, which need not be the youngest particles, since IKill reorders them.
void CIGrCloud::ITrimQuads() {
    if (m_particleArray.Count() > GR_CLOUD_MAX_QUADS)
        m_particleArray.Shrink(GR_CLOUD_MAX_QUADS);
}

// Adds the particles one emitter owes for this frame, each born at its own moment and place on the
// path and then stepped for the time left. dt must not be zero, as it is a divisor here; Advance
// returns early in that case.
void CIGrCloud::IEmit(uint32_t index, float dt, Coord3f* min, Coord3f* max) {
    GrCloudEmitter* e = &m_emitters[index];
    float t = e->timer + dt;
    if (t < e->period) {
        e->timer = t;
        return;
    }

    // The emitter's path over the frame: a Hermite curve from last frame's place and
    // velocity to this frame's.
    const GrMatrix& m = e->transform;
    const Coord3f T = {m.m[0][3], m.m[1][3], m.m[2][3]};
    const Coord3f vEmit = CloudScale(CloudSub(T, e->prevPosition), 1 / dt);
    const Coord3f P0 = e->prevPosition, P1 = T;
    // The curve's parameter s runs from 0 to 1 over the frame, not in seconds, so velocities are
    // multiplied by dt to serve as tangents.
    const Coord3f T0 = CloudScale(e->prevVelocity, dt), T1 = CloudScale(vEmit, dt);
    const Coord3f c0 = P0, c1 = T0;
    // Coefficients of ((c3 s + c2) s + c1) s + c0. In one dimension, from rest at 0 to 1, T0 = 0
    // and T1 = 1 give c2 = 2 and c3 = -1: s = 0.5 yields 0.375 and s = 1 yields 1.
    const Coord3f c2 = {3 * P1.x - 3 * P0.x - 2 * T0.x - T1.x,
                        3 * P1.y - 3 * P0.y - 2 * T0.y - T1.y,
                        3 * P1.z - 3 * P0.z - 2 * T0.z - T1.z};
    const Coord3f c3 = {2 * P0.x - 2 * P1.x + T0.x + T1.x, 2 * P0.y - 2 * P1.y + T0.y + T1.y,
                        2 * P0.z - 2 * P1.z + T0.z + T1.z};
    const Coord3f R0 = {m.m[0][0], m.m[0][1], m.m[0][2]};
    const Coord3f R1 = {m.m[1][0], m.m[1][1], m.m[1][2]};

    TArray<float> mesh; // position and normal per vertex
    if (e->shape == GR_CLOUD_EMITTER_MESH && e->model)
        CloudFetchMesh(*e, &mesh);
    const uint32_t meshCount = mesh.Count() / 6;

    t = e->timer + dt;
    e->timer = t;
    const float L = MaxLifetime();
    // Skips births that would already have outlived the longest life, in whole periods so the
    // rhythm holds. With L = 1, period 0.5 and t = 3.2, four periods go, t becomes 1.2 and the
    // first birth has 0.7 seconds to live through.
    if (t > L)
        t -= std::trunc((t - L) / e->period) * e->period;

    // Each birth time from the start, not by repeated subtraction: its drift would lose
    // the last particle of a run.
    const float start = t;
    // Here t is the time left in the frame after the birth. With period 0.1, a full timer and dt =
    // 0.25, start is 0.35 and births fall at t = 0.25, 0.15 and 0.05, that is s = 0, 0.4 and 0.8;
    // the last 0.05 stays in the timer.
    for (uint32_t k = 1; start - float(k) * e->period >= 0; ++k) {
        t = start - float(k) * e->period;
        e->timer = t;
        if (IIsFull())
            continue; // born into a full cloud: dropped, the timer still runs
        const float s = (dt - t) / dt;
        Coord3f position = {((c3.x * s + c2.x) * s + c1.x) * s + c0.x,
                            ((c3.y * s + c2.y) * s + c1.y) * s + c0.y,
                            ((c3.z * s + c2.z) * s + c1.z) * s + c0.z};
        Coord3f o = {0, 0, 0};
        switch (e->shape) {
        case GR_CLOUD_EMITTER_CIRCLE: {
            const float angle = float(GrRand()) / float(GR_RAND_MAX) * 3.14159265f * 2;
            const float r = IGrEffectDrawRange(e->shapeRange);
            o = CloudAdd(CloudScale(R0, r * std::cos(angle)), CloudScale(R1, r * std::sin(angle)));
            break;
        }
        case GR_CLOUD_EMITTER_LINE:
            o = CloudScale(R0, IGrEffectDrawRange(e->shapeRange));
            break;
        case GR_CLOUD_EMITTER_MESH:
            if (meshCount) {
                // A vertex replaces the path position, since the mesh is already in the model's
                // pose. The random offset is flipped where it points against the normal, so
                // particles start on the outer side of the surface.
                const float* v = mesh.Ptr() + 6 * (GrRand() % meshCount);
                position = {v[0], v[1], v[2]};
                const Coord3f normal = {v[3], v[4], v[5]};
                o = IGrEffectRandomVector(e->shapeRange);
                if (CloudDot(o, normal) < 0)
                    o = CloudScale(o, -1);
            }
            break;
        case GR_CLOUD_EMITTER_RECTANGLE: {
            const float a = (float(GrRand()) / float(GR_RAND_MAX) - 0.5f) * 2;
            const float b = (float(GrRand()) / float(GR_RAND_MAX) - 0.5f) * 2;
            // The range's two ends serve as half extents: (2, 5) spans -5 to 5 along R0 and -2 to
            // 2 along R1.
            const float lo = e->shapeRange[0], hi = e->shapeRange[0] + e->shapeRange[1];
            o = CloudAdd(CloudScale(R0, hi * a), CloudScale(R1, lo * b));
            break;
        }
        case GR_CLOUD_EMITTER_SPHERE:
            o = IGrEffectRandomVector(e->shapeRange);
            break;
        default:
            ErrAssert("No valid case for switch variable 'emitter->shape'", __FILE__, __LINE__);
            break;
        }
        if (!CloudRangeIsZero(e->shapeRange))
            position = CloudAdd(position, o);

        GrCloudParticle p;
        p.position = position;
        p.velocity = e->velocity;
        if (!CloudRangeIsZero(e->inheritRange)) {
            // Derivative of the path by s, hence distance per frame; the division by dt below
            // makes it a velocity. An emitter moving 0.5 in 0.1 seconds passes on 5 units a second
            // times the drawn factor.
            const Coord3f slope = {(3 * c3.x * s + 2 * c2.x) * s + c1.x,
                                   (3 * c3.y * s + 2 * c2.y) * s + c1.y,
                                   (3 * c3.z * s + 2 * c2.z) * s + c1.z};
            p.velocity =
                CloudAdd(p.velocity, CloudScale(slope, IGrEffectDrawRange(e->inheritRange) / dt));
        }
        // The offset is not normalised, so speed grows with distance from the birth centre: an
        // offset of length 2 and a draw of 3 add a speed of 6.
        if (!CloudRangeIsZero(e->directionRange))
            p.velocity = CloudAdd(p.velocity, CloudScale(o, IGrEffectDrawRange(e->directionRange)));
        if (!CloudRangeIsZero(e->randomRange))
            p.velocity = CloudAdd(p.velocity, IGrEffectRandomVector(e->randomRange));
        p.invMass = 1 / IGrEffectDrawRange(e->massRange);
        p.age = 0;
        p.lifetime = IGrEffectDrawRange(m_particleLifetime);
        // Fixed at birth, so later steps need neither mass nor force. Gravity is taken as an
        // acceleration, force is divided by mass: force 6 on mass 2 adds 3.
        p.acceleration = CloudAdd(m_gravity, CloudScale(m_force, p.invMass));
        p.random = GrRand() & 15;
        const uint32_t at = m_particleArray.Add(p);
        // Brings the newborn to the end of the frame, obstacles included. It may die in this very
        // step; its slot is then free for the next birth.
        IStep(at, t, min, max);
        e = &m_emitters[index];
    }
    // The next emission's curve starts with this position and velocity, so consecutive paths join
    // without a kink.
    e->prevPosition = T;
    e->prevVelocity = vEmit;
}

int CIGrCloud::Advance(float dt, uint32_t emitterCount, const int* emitterActive) {
    // Set even when dt is 0; from here on GrCloudSetEmitterTransform no longer moves an emitter's
    // previous position.
    m_advanced = 1;
    IGrPerfAdd(GR_COUNTER_EFFECTS, m_particleArray.Count());
    if (dt == 0)
        return m_particleArray.Count() ? 1 : 0;

    Coord3f min = {s_cloudInf, s_cloudInf, s_cloudInf};
    Coord3f max = {-s_cloudInf, -s_cloudInf, -s_cloudInf};
    // Must precede emission: newborns are stepped by IEmit for their own share of the frame and
    // would otherwise move twice.
    IStep(0, dt, &min, &max);
    // Emitters beyond the caller's count do not emit, and a count larger than the list, as after
    // Stop, is cut to it.
    const uint32_t emitters = emitterCount < m_emitters.Count() ? emitterCount : m_emitters.Count();
    for (uint32_t i = emitters; i-- > 0;) {
        if (emitterActive[i])
            IEmit(i, dt, &min, &max);
    }

    if (CloudInside(min.x) && CloudInside(min.y) && CloudInside(min.z) && CloudInside(max.x) &&
        CloudInside(max.y) && CloudInside(max.z)) {
        // The box holds particle centres; the margin makes room for the shapes drawn around them.
        // Size 2 adds 3 units on each side.
        const float grow = 1.5f * m_particleSize;
        min = {min.x - grow, min.y - grow, min.z - grow};
        max = {max.x + grow, max.y + grow, max.z + grow};
        IGrDynGeometryUpdateBound(&m_bound, &min, &max);
    } else {
        // Also reached when the cloud was empty and nothing was born, as min and max are then
        // still infinite.
        GrBoundClear(&m_bound);
    }
    return m_particleArray.Count() ? 1 : 0;
}

CIGrCloud* IGrCloudResolve(HGrCloud cloud) {
    auto geometry =
        static_cast<CIGrDynGeometry*>(IGrIdFromHandle(cloud, GR_GEOMETRY_KEY, DDI_ID_DYNASET));
    // Clouds are not the only dynasets (cloth is one too), so the handle's key and type do not
    // prove the class; the cast does.
    auto ptr = dynamic_cast<CIGrCloud*>(geometry);
    ASSERT_MSG(ptr, "ptr");
    return ptr;
}

HGrCloud GrCloudCreate(uint32_t transformIndex, float particleSize, const Coord3f* force,
                       const Coord3f* gravity, float drag, const float particleLifetime[2],
                       float rebirthProbability, HGrCloud rebirthCloud, uint32_t flags) {
    // Called only for its check that the handle names a cloud; the constructor takes its own
    // duplicate.
    if (rebirthCloud)
        IGrCloudResolve(rebirthCloud);
    ASSERT_MSG(rebirthCloud || !rebirthProbability, "rebirthCloudPtr || !rebirthProbability");
    ASSERT_MSG(particleLifetime[0] > 0, "particleLifetime.min > 0");
    ASSERT(PropIsInteractive());
    return HandleCreate(new CIGrCloud(transformIndex, particleSize, *force, *gravity, drag,
                                      particleLifetime, rebirthProbability, rebirthCloud, flags),
                        "HGrCloud", GR_GEOMETRY_KEY);
}

uint32_t GrCloudAddEmitter(HGrCloud handle, uint32_t shape, float period, const float shapeRange[2],
                           const Coord3f* velocity, const float inheritRange[2],
                           const float directionRange[2], const float randomRange[2],
                           const float particleMass[2]) {
    CIGrCloud* cloud = IGrCloudResolve(handle);
    // IEmit divides by the period and steps its birth loop by it; with 0 that loop would not end.
    ASSERT_MSG(period > 0, "period > 0");
    // Each birth takes the reciprocal of a mass drawn from this range.
    ASSERT_MSG(particleMass[0] > 0, "particleMass.min > 0");
    GrCloudEmitter e = {};
    e.shape = shape;
    e.timer = e.period = period;
    CloudSetRange(e.shapeRange, shapeRange);
    e.velocity = *velocity;
    CloudSetRange(e.inheritRange, inheritRange);
    CloudSetRange(e.directionRange, directionRange);
    CloudSetRange(e.randomRange, randomRange);
    CloudSetRange(e.massRange, particleMass);
    e.transform = GR_MATRIX_IDENTITY;
    const uint32_t index = cloud->m_emitters.Add(e);

    // Room for what the emitters can keep alive, so emission does not reallocate.
    uint64_t want = cloud->m_particleArray.Count();
    for (const GrCloudEmitter& emitter : cloud->m_emitters) {
        // Births that can be alive together: a life of 2 seconds and a period of 0.5 give 4 + 1 =
        // 5, while a period of 0.01 gives about 200 and is capped at 128. The comparison is made
        // in float because a huge quotient would not fit the integer conversion.
        const float perLife = std::trunc(cloud->MaxLifetime() / emitter.period) + 1;
        want += perLife < float(s_cloudReservePerEmitter) ? uint32_t(perLife)
                                                          : s_cloudReservePerEmitter;
    }
    if (want > cloud->m_particleArray.Alloc() && want < UINT32_MAX)
        cloud->m_particleArray.SetCount(uint32_t(want), cloud->m_particleArray.Count());
    return index;
}

void GrCloudSetEmitterTransform(HGrCloud handle, uint32_t emitter) {
    CIGrCloud* cloud = IGrCloudResolve(handle);
    if (emitter >= cloud->m_emitters.Count())
        return;
    GrCloudEmitter& e = cloud->m_emitters[emitter];
    e.transform = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    // Before the first advance the previous place follows the current one; otherwise the first
    // births would be strung out from the origin to the emitter.
    if (!cloud->m_advanced)
        e.prevPosition = {e.transform.m[0][3], e.transform.m[1][3], e.transform.m[2][3]};
}

void GrCloudSetSubModel(HGrCloud handle, uint32_t emitter, HHandle model, uint32_t submodelCount,
                        const uint32_t* submodels) {
    CIGrCloud* cloud = IGrCloudResolve(handle);
    // A null model unbinds the emitter (its model was detached): no list is needed then.
    CIGrModel* m = model ? IGrModelFromHandle(model) : nullptr;
    ASSERT_MSG(emitter != uint32_t(-1), "emitter != (unsigned)-1");
    ASSERT_MSG(!m || (submodelCount && submodels), "submodelCount && submodel");
    if (emitter >= cloud->m_emitters.Count())
        return;
    GrCloudEmitter& e = cloud->m_emitters[emitter];
    // The new model was resolved above and the caller's handle holds it, so binding the same model
    // again survives this release. An emitter index out of range returns earlier and changes
    // nothing.
    CloudReleaseModel(&e);
    if (!m)
        return;
    // The emitter takes its own reference and its own copy of the list, both given up in
    // CloudReleaseModel.
    e.model = IGrModelAddRef(m);
    e.submodels = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * size_t(submodelCount)));
    std::memcpy(e.submodels, submodels, sizeof(uint32_t) * size_t(submodelCount));
    e.submodelCount = submodelCount;
}

void GrCloudSetObstacles(HGrCloud handle, uint32_t count, const float* planes,
                         const uint32_t* types, const float* damping) {
    CIGrCloud* cloud = IGrCloudResolve(handle);
    // Replaces the whole list; a count of 0 removes the obstacles and IStep then skips collision.
    // The order matters, because ICollide handles planes in turn and each works on the result of
    // the one before.
    cloud->m_obstacles.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        GrCloudObstacle& o = cloud->m_obstacles[i];
        for (uint32_t k = 0; k < 4; ++k)
            o.plane[k] = planes[4 * size_t(i) + k];
        o.type = types[i];
        o.damping = damping[i];
    }
}

int GrCloudAdvance(HGrCloud handle, float dt, const void* reserved, uint32_t emitterCount,
                   const int* emitterActive) {
    (void)reserved;
    return IGrCloudResolve(handle)->Advance(dt, emitterCount, emitterActive);
}

float GrCloudStop(HGrCloud handle) {
    return IGrCloudResolve(handle)->Stop();
}

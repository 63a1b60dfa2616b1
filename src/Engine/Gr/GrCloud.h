// Particle clouds: particle systems (smoke, sparks, dust, splashes) spawned by emitters
// along the path the emitter travelled during the frame, flown under a constant
// acceleration with linear drag, bounced off planes, and drawn as camera-facing
// triangles or quads coloured and sized by age. Game thread only; the back end reads
// (and may depth-sort) the particles while it draws the frame.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDynaset.h"

#include <cstdint>

typedef HHandle HGrCloud;

enum : uint32_t {
    GR_CLOUD_QUAD_GEOMETRY = 0x1, // an indexed quad per particle instead of one triangle
    GR_CLOUD_FLAT_QUADS = 0x2,    // quads in the output x-y plane at one of 16 rotations
};

// Quads are indexed with 16-bit indices, four vertices each: a quad cloud holds at
// most this many particles, and births beyond it are dropped.
constexpr uint32_t GR_CLOUD_MAX_QUADS = 65536 / 4;

enum EGrCloudEmitterShape : uint32_t {
    GR_CLOUD_EMITTER_CIRCLE = 0,
    GR_CLOUD_EMITTER_LINE = 1,
    GR_CLOUD_EMITTER_MESH = 2,
    GR_CLOUD_EMITTER_RECTANGLE = 3,
    GR_CLOUD_EMITTER_SPHERE = 4,
};

enum EGrCloudObstacleType : uint32_t {
    GR_CLOUD_OBSTACLE_REFLECT = 0,
    GR_CLOUD_OBSTACLE_DAMP = 1,
    GR_CLOUD_OBSTACLE_STOP = 2,
    GR_CLOUD_OBSTACLE_KILL = 3,
};

// Ranges are kept as (min, size = max - min).
struct GrCloudEmitter {
    uint32_t shape;
    float timer; // starts full, so the first advance emits at once
    float period;
    float shapeRange[2];
    Coord3f velocity;
    float inheritRange[2];
    float directionRange[2];
    float randomRange[2];
    float massRange[2];
    Coord3f prevPosition;
    Coord3f prevVelocity;
    HHandle model; // a mesh emitter's model: a reference of our own, or null
    uint32_t* submodels;
    uint32_t submodelCount;
    GrMatrix transform;
};

struct GrCloudParticle {
    Coord3f position;
    Coord3f velocity;
    Coord3f acceleration;
    float invMass;
    float age;
    float lifetime;
    uint32_t random; // 0 to 15: the rotation of a flat quad
};
static_assert(sizeof(GrCloudParticle) == 52);

// Points p with a p.x + b p.y + c p.z + d > 0 are in front.
struct GrCloudObstacle {
    float plane[4];
    uint32_t type;
    float damping;
};
static_assert(sizeof(GrCloudObstacle) == 24);

struct GrCloudFlipbook {
    uint32_t cellsX;
    uint32_t cellsY;
    uint32_t start;
    uint32_t count;
    float fps;
    float (*texCoords)[4][2]; // count frames of four corners
};

class CIGrCloud final : public CIGrDynGeometry {
public:
    struct Vertex {
        static constexpr uint32_t Fvf = 0x109;
        Coord3f position;
        uint32_t diffuse;
        float uv[2];
    };
    static_assert(sizeof(Vertex) == 24);

    CIGrCloud(uint32_t transformIndex, float particleSize, const Coord3f& force,
              const Coord3f& gravity, float drag, const float lifetime[2], float rebirthProbability,
              HGrCloud rebirthCloud, uint32_t flags);
    ~CIGrCloud() override;

    uint32_t GetFvf() const override { return Vertex::Fvf; }
    uint32_t GetVertexCount() const override {
        return (3 + (m_flags & GR_CLOUD_QUAD_GEOMETRY)) * m_particleArray.Count();
    }
    uint32_t GetIndexCount() const override {
        return m_flags & GR_CLOUD_QUAD_GEOMETRY ? 6 * m_particleArray.Count() : 0;
    }
    void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                        uint32_t indexCount, uint16_t* indices, const GrMatrix* transforms,
                        const GrMatrix* frustumView, int* transformed,
                        uint32_t renderFlags) override;

    int Advance(float dt, uint32_t emitterCount, const int* emitterActive);
    float Stop();
    // The longest particle life.
    float MaxLifetime() const { return m_particleLifetime[0] + m_particleLifetime[1]; }
    // Ramp tables: 60 entries per second of the longest life, at most 256; sets the rate.
    uint32_t IRampSize();

    uint32_t m_advanced = 0;
    Coord3f m_force;
    Coord3f m_gravity;
    float m_drag;
    float m_particleLifetime[2];
    HGrCloud m_rebirthCloud; // a reference of our own, or null
    float m_rebirthProbability;
    uint32_t m_flags;
    GrCloudFlipbook* m_flipbook = nullptr;
    TArray<GrCloudEmitter> m_emitters{1};
    TArray<GrCloudParticle> m_particleArray{4};
    TArray<GrCloudObstacle> m_obstacles;
    TArray<uint32_t> m_colorRamp;
    TArray<float> m_scaleRamp;
    float m_particleSize;
    float m_rampRate = 0;

    // Drops the particles past what a quad cloud can index.
    void ITrimQuads();

private:
    bool IIsFull() const {
        return (m_flags & GR_CLOUD_QUAD_GEOMETRY) && m_particleArray.Count() >= GR_CLOUD_MAX_QUADS;
    }
    void IStep(uint32_t first, float t, Coord3f* min, Coord3f* max);
    bool ICollide(GrCloudParticle* p, const Coord3f& oldPosition, const Coord3f& oldVelocity,
                  float t);
    void IEmit(uint32_t index, float dt, Coord3f* min, Coord3f* max);
    void IKill(uint32_t index);
    void ISort(const Coord3f& dir);
};

HGrCloud GrCloudCreate(uint32_t transformIndex, float particleSize, const Coord3f* force,
                       const Coord3f* gravity, float drag, const float particleLifetime[2],
                       float rebirthProbability, HGrCloud rebirthCloud, uint32_t flags);
// Ranges are (min, max). Returns the emitter's index.
uint32_t GrCloudAddEmitter(HGrCloud cloud, uint32_t shape, float period, const float shapeRange[2],
                           const Coord3f* velocity, const float inheritRange[2],
                           const float directionRange[2], const float randomRange[2],
                           const float particleMass[2]);
// The current world matrix becomes the emitter's transform.
void GrCloudSetEmitterTransform(HGrCloud cloud, uint32_t emitter);
// A mesh emitter emits from the vertices of one of the model's submodels, picked at
// random among the first submodelCount. A null model releases the emitter's model; it
// then emits as if its model had no vertices.
void GrCloudSetSubModel(HGrCloud cloud, uint32_t emitter, HHandle model, uint32_t submodelCount,
                        const uint32_t* submodels);
// planes: 4 floats per obstacle.
void GrCloudSetObstacles(HGrCloud cloud, uint32_t count, const float* planes, const uint32_t* types,
                         const float* damping);
void GrCloudSetColorRamp(HGrCloud cloud, uint32_t rampKeyCount, const float* rampTime,
                         const uint32_t* rampColor);
void GrCloudSetScaleRamp(HGrCloud cloud, uint32_t rampKeyCount, const float* rampTime,
                         const float* rampScale);
void GrCloudSetFlipbook(HGrCloud cloud, uint32_t cellsX, uint32_t cellsY, uint32_t start,
                        uint32_t count, float fps);
// One frame; 1 when particles exist afterwards. reserved is not used.
int GrCloudAdvance(HGrCloud cloud, float dt, const void* reserved, uint32_t emitterCount,
                   const int* emitterActive);
// Ends emission; the longest life left among the particles, or 0.
float GrCloudStop(HGrCloud cloud);
CIGrCloud* IGrCloudResolve(HGrCloud cloud);

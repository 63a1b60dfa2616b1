// Lightning: short-lived jagged bolts fired by sources at a steady rate towards one of
// their allowed targets, each drawn as a camera-facing ribbon along a randomly
// displaced polyline, scrolled along its texture and coloured by age. Game thread only;
// the back end reads the bolts while it draws the frame.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDynaset.h"

#include <cstdint>

typedef HHandle HGrLightning;

constexpr uint32_t GR_LIGHTNING_TARGETS = 32;
constexpr uint32_t GR_LIGHTNING_ADD_RANDOM = 0x1; // each bolt's random value offsets its texture
constexpr float GR_LIGHTNING_MIN_PERIOD = 0.01f;

// Endpoint shapes of sources and targets.
enum EGrLightningShape : uint32_t {
    GR_LIGHTNING_SHAPE_CIRCLE = 0,     // in the x-y plane, radius from the range
    GR_LIGHTNING_SHAPE_HEMISPHERE = 1, // a random vector facing the other end
    GR_LIGHTNING_SHAPE_SPHERE = 2,     // a random vector
};

struct GrLightningSource {
    Coord3f position;
    uint32_t shape;
    float range[2]; // min, size
    float phase;
    float period;
    uint32_t allowedTargets;
};
static_assert(sizeof(GrLightningSource) == 36);

struct GrLightningTarget {
    Coord3f position;
    uint32_t shape;
    float range[2]; // min, size
};
static_assert(sizeof(GrLightningTarget) == 24);

struct GrLightningBolt {
    Coord3f start;
    Coord3f end;
    float age;
    float lifetime;
    float (*points)[2]; // numSegments + 2 offsets, the first and last (0, 0)
    float random;       // 0 to 1
    uint32_t source;
    uint32_t target;
};

struct GrLightningParams {
    float lifetimeMin;
    float lifetimeMax;
    uint32_t flags;
    float jitterRate; // re-shapings per second; 0: never
    uint32_t numSegments;
    float scrollRate;
    float repeatLength;
    float halfWidth;
    float amplitude;
};

class CIGrLightning final : public CIGrDynGeometry {
public:
    struct Vertex {
        static constexpr uint32_t Fvf = 0x109;
        Coord3f position;
        uint32_t diffuse;
        float uv[2];
    };
    static_assert(sizeof(Vertex) == 24);

    CIGrLightning(uint32_t transformIndex, const GrLightningParams& params);
    ~CIGrLightning() override;

    uint32_t GetFvf() const override { return Vertex::Fvf; }
    uint32_t GetVertexCount() const override {
        return m_bolts.Count() * (m_params.numSegments + 1) * 2;
    }
    uint32_t GetIndexCount() const override { return m_bolts.Count() * m_params.numSegments * 6; }
    void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                        uint32_t indexCount, uint16_t* indices, const GrMatrix* transforms,
                        const GrMatrix* frustumView, int* transformed,
                        uint32_t renderFlags) override;

    void Advance(float dt, uint32_t sourceMask, uint32_t targetMask);
    void Shape(GrLightningBolt* bolt);

    TArray<GrLightningBolt> m_bolts;
    TArray<uint32_t> m_colors;
    float m_jitterTimer;
    TArray<float (*)[2]> m_freePoints;
    GrLightningParams m_params;
    float m_colorRate = 0;
    TArray<GrLightningSource> m_sources;
    TArray<GrLightningTarget> m_targets;
    float m_jitterOffset = 0;

private:
    void ISpawn(uint32_t sourceIndex, uint32_t activeTargets);
    void ISubdivide(float (*points)[2], uint32_t a, uint32_t b);
};

// boltLifetime: min, max.
HGrLightning GrLightningCreate(uint32_t transformIndex, const float boltLifetime[2], uint32_t flags,
                               float jitterRate, uint32_t numSegments, float scrollRate,
                               float repeatLength, float halfWidth, float amplitude);
// range: min, max. Returns the source's index.
uint32_t GrLightningAddSource(HGrLightning lightning, uint32_t shape, float period,
                              const float range[2], const Coord3f* position,
                              uint32_t allowedTargets);
void GrLightningSetSource(HGrLightning lightning, uint32_t index, uint32_t shape, float period,
                          const float range[2], const Coord3f* position, uint32_t allowedTargets);
void GrLightningAddTarget(HGrLightning lightning, uint32_t shape, const float range[2],
                          const Coord3f* position);
void GrLightningSetTarget(HGrLightning lightning, uint32_t index, uint32_t shape,
                          const float range[2], const Coord3f* position);
void GrLightningSetColorRamp(HGrLightning lightning, uint32_t keyCount, const float* times,
                             const uint32_t* colors);
// One frame; 1 when bolts exist afterwards.
int GrLightningAdvance(HGrLightning lightning, float dt, uint32_t sourceMask, uint32_t targetMask);
CIGrLightning* IGrLightningResolve(HGrLightning lightning);

// Shared by the procedural effects: a draw from a range (min, size), and a random vector
// on a range (unit direction scaled by a draw when min != 0, else a point in the ball of
// radius size), each using the program's one generator.
float IGrEffectDrawRange(const float range[2]);
Coord3f IGrEffectRandomVector(const float range[2]);

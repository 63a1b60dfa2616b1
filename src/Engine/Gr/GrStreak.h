// Streaks: fading ribbons behind moving pairs of points (weapon trails, motion smears).
// Each emitter is fed its two end points every frame, drops a cross-section at a fixed
// period of time (or of distance travelled) into a ring sized once, fades and moves the
// cross-sections, and draws the strip between consecutive ones. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDynaset.h"

#include <cstdint>

typedef HHandle HGrStreak;

constexpr uint32_t GR_STREAK_OPAQUE = 0x1;           // alpha always 0xFF
constexpr uint32_t GR_STREAK_ABSOLUTE_TEXCOORD = 0x2; // u from the drop clock alone
constexpr uint32_t GR_STREAK_DISTANCE = 0x4;          // time is the distance point A travels
// Indices are 16-bit: no emitter holds more cross-sections than a strip can address.
constexpr uint32_t GR_STREAK_MAX_CAPACITY = 32768;

struct GrStreakSegment {
    Coord3f a;
    Coord3f b;
    Coord3f velocityA;
    Coord3f velocityB;
    float life; // 1 at birth, 0 when faded
    float textureClock;
};
static_assert(sizeof(GrStreakSegment) == 56);

struct GrStreakEmitter {
    uint32_t color;
    float dropTimer;
    float dropPeriod;
    uint32_t firstUpdate;
    uint32_t flags;
    Coord3f beforeLastA, beforeLastB;
    Coord3f lastA, lastB;
    float lifetime;
    Coord3f boxMax, boxMin;
    uint32_t capacity;
    uint32_t count;
    GrStreakSegment* ring;
    uint32_t oldest;
    float textureScale;
    float dropClock;

    GrStreakSegment& At(uint32_t i) { return ring[(oldest + i) % capacity]; }
    const GrStreakSegment& At(uint32_t i) const { return ring[(oldest + i) % capacity]; }
};

class CIGrStreak final : public CIGrDynGeometry {
public:
    struct Vertex {
        static constexpr uint32_t Fvf = 0x109;
        Coord3f position;
        uint32_t diffuse;
        float uv[2];
    };
    static_assert(sizeof(Vertex) == 24);

    explicit CIGrStreak(uint32_t transformIndex);
    ~CIGrStreak() override;

    uint32_t GetFvf() const override { return Vertex::Fvf; }
    uint32_t GetVertexCount() const override { return 2 * m_totalSegments; }
    uint32_t GetIndexCount() const override;
    void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                        uint32_t indexCount, uint16_t* indices, const GrMatrix* transforms,
                        const GrMatrix* frustumView, int* transformed,
                        uint32_t renderFlags) override;

    TArray<GrStreakEmitter*> m_emitters;
    uint32_t m_totalSegments = 0;
};

HGrStreak GrStreakCreate(uint32_t transformIndex);
uint32_t GrStreakAddEmitter(HGrStreak streak, float lifeTime, float period, float textureScale,
                            uint32_t flags);
void GrStreakSetEmitter(HGrStreak streak, uint32_t emitter, float dt, const Coord3f* a,
                        const Coord3f* velocityA, const Coord3f* b, const Coord3f* velocityB);
void GrStreakSetEmitterColor(HGrStreak streak, uint32_t emitter, const uint32_t* color);
// The bound of every emitter's cross-sections; empty when there are none.
void GrStreakUpdateBound(HGrStreak streak);
CIGrStreak* IGrStreakResolve(HGrStreak streak);

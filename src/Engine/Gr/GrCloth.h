// Cloth: fabric hanging from an animated model (capes, banners, hair), simulated as
// Verlet particles at a fixed 30 steps a second, relaxed against distance constraints
// and colliders, with some particles locked to the model's vertex groups. Drawing
// interpolates between the last two steps. Also the registry of vertex copiers that
// write cloth vertices. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMatrix.h"

#include <cstdint>

class CGrVertexCopierKey {
public:
    CGrVertexCopierKey(uint32_t texCoordCount, uint32_t flip)
        : m_texCoordCount(texCoordCount), m_flip(flip ? 1 : 0) {}
    // Count 2 without flip meets count 1 with flip (and 4 meets 2 with flip): the
    // lookup compares both fields.
    uint32_t GetHash() const { return m_texCoordCount << m_flip; }
    bool operator==(const CGrVertexCopierKey& other) const {
        return m_texCoordCount == other.m_texCoordCount && m_flip == other.m_flip;
    }

    uint32_t m_texCoordCount; // 1 to 4
    uint32_t m_flip;          // 1: normals negated
};

// One copier, registered at start-up and alive for the whole run; its vertices are
// position, normal and the texture-coordinate pairs (24 + 8 per set bytes).
class CGrVertexCopier : public CGrVertexCopierKey {
public:
    CGrVertexCopier(uint32_t texCoordCount, uint32_t flip, uint32_t row);
    CGrVertexCopier(const CGrVertexCopier&) = delete;
    CGrVertexCopier& operator=(const CGrVertexCopier&) = delete;
    virtual ~CGrVertexCopier() = default;

    uint32_t VertexSize() const { return 24 + 8 * m_texCoordCount; }
    // Writes count interleaved vertices; texCoords holds m_texCoordCount pairs per vertex.
    virtual void Copy(void* dest, uint32_t count, const Coord3f* positions, const Coord3f* normals,
                      const float* texCoords) const = 0;

    uint32_t m_row; // its place in the registration list, from 1
    THashLink<CGrVertexCopier> m_link;
};

const CGrVertexCopier* IGrClothFindCopier(uint32_t texCoordCount, uint32_t flip);
uint32_t IGrClothGetCopierCount();
// Registers the eight copiers once; part of GrStartup.
void IGrClothStartup();

typedef HHandle HGrCloth;

enum : uint32_t {
    GR_CLOTH_DOUBLE_SIDED = 0x1, // a back face with reversed winding and negated normals
    GR_CLOTH_NORMALIZE = 0x2,    // unit normals instead of area-weighted sums
    GR_CLOTH_SOFT_LOCK = 0x4,    // free vertices blend towards their skinned place
};

enum EGrClothColliderType : uint32_t {
    GR_CLOTH_COLLIDER_CYLINDER = 0, // a half-infinite tube from the point along the direction
    GR_CLOTH_COLLIDER_PLANE = 1,
    GR_CLOTH_COLLIDER_SPHERE = 2,
};

struct GrClothConstraint {
    uint32_t index[2];
    float length;
};

struct GrClothCollider {
    uint32_t type;
    uint32_t transformIndex; // the model transform that carries it
    Coord3f point;
    Coord3f direction;
    float radius;
};
static_assert(sizeof(GrClothCollider) == 36);

struct GrClothLodMapEntry {
    float weights[3];
    uint16_t index[3]; // level-1 vertices
};
static_assert(sizeof(GrClothLodMapEntry) == 20);

// The particles of one level of detail.
class GrClothParticles {
public:
    uint32_t GetPositionCount() const { return m_count; }

    TArray<Coord3f> m_curr;
    TArray<Coord3f> m_prev;
    uint32_t m_count = 0;
    TArray<GrClothConstraint> m_constraints{21};
    TArray<Coord3f> m_lockedRest;
    TArray<Coord3f> m_lockedWorld;
};

// What a step reads of the model: the submodel's palette (indexed by vertex group),
// each collider's transform and the model's user word.
struct GrClothPose {
    const GrMatrix* palette;
    uint32_t paletteCount;
    const GrMatrix* (*colliderTransform)(void* context, uint32_t transformIndex);
    void* context;
    uint32_t userData;
};

class CIGrCloth final : public CIGrDynGeometry {
public:
    CIGrCloth(uint32_t texCoordCount, uint32_t vertexCount, const void* vertices,
              uint32_t indexCount, const uint16_t* indices, uint32_t numLockedVerts,
              const uint32_t* vertGroups, uint32_t groupCount, const uint32_t* groupTransformCounts,
              uint32_t transformCount, const uint32_t* transformIndices, uint32_t flags);

    uint32_t GetUserData() const override { return m_userData; }
    uint32_t GetFvf() const override { return m_fvf; }
    void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                        uint32_t indexCount, uint16_t* indices, const GrMatrix* transforms,
                        const GrMatrix* frustumView, int* transformed,
                        uint32_t renderFlags) override;
    uint32_t GetIndexCount() const override;
    uint32_t GetVertexCount() const override;

    // One frame against a pose; steps at most once.
    void Simulate(float dt, uint32_t iterations, const GrClothPose& pose, const Coord3f& force,
                  float dragDivisor);
    // Counts the frame's time; true when a step is due now.
    bool StepDue(float dt);
    void Step(uint32_t iterations, const GrClothPose& pose, const Coord3f& force,
              float dragDivisor);
    void SetLod(uint32_t lod);
    void AddLod(uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices,
                const Coord3f* weights, const uint16_t* mapIndices);
    void SetConstraints(uint32_t lod, uint32_t count, const uint16_t* pairs, const float* lengths);

    GrClothParticles m_cps[2];
    uint32_t m_userData = 0;
    uint32_t m_doubleSided;
    uint32_t m_needReset = 1;
    uint32_t m_flags;
    uint32_t m_fvf;
    TArray<uint16_t> m_ib[2] = {TArray<uint16_t>(128), TArray<uint16_t>(128)};
    GrMatrix m_anchor;
    GrMatrix m_anchorPrev;
    float m_scale = 1;
    uint32_t m_lodLevel = 0;
    float m_stepTimer = 0;
    TArray<Coord3f> m_normals;
    TArray<Coord3f> m_normalsPrev;
    uint32_t m_numLockedVerts;
    uint32_t m_numLodLevels = 1;
    TArray<GrClothCollider> m_colliders{7};
    uint32_t m_vertexSize;
    TArray<float> m_texCoords; // m_texCoordCount pairs per vertex
    uint32_t m_texCoordCount;
    TArray<GrClothLodMapEntry> m_lodMap;
    uint32_t m_lodVertexCount[2] = {0, 0};
    TArray<uint32_t> m_vertGroups;
    TArray<Coord3f> m_restPositions;
    TArray<float> m_softLock;

private:
    void ISetupLevel(uint32_t level, uint32_t count, const void* positions, uint32_t stride,
                     uint32_t indexCount, const uint16_t* indices);
    void IScaleConstraints(float factor);
    void IRelax(uint32_t iterations, const GrClothPose& pose);
    void INormals();
};

HGrCloth GrClothCreate(uint32_t texCoordCount, uint32_t vertexCount, const void* vertices,
                       uint32_t indexCount, const uint16_t* indices, uint32_t numLockedVerts,
                       const uint32_t* vertGroups, uint32_t groupCount,
                       const uint32_t* groupTransformCounts, uint32_t transformCount,
                       const uint32_t* transformIndices, uint32_t flags);
// pairs: two indices per constraint; the list is kept sorted by index pair.
void GrClothSetConstraints(HGrCloth cloth, uint32_t lod, uint32_t count, const uint16_t* pairs,
                           const float* lengths);
void GrClothAddCollider(HGrCloth cloth, uint32_t type, uint32_t transformIndex,
                        const Coord3f* point, const Coord3f* direction, float radius);
void GrClothAddLod(HGrCloth cloth, uint32_t vertexCount, uint32_t indexCount,
                   const uint16_t* indices, const Coord3f* weights, const uint16_t* mapIndices);
void GrClothSetSoftLock(HGrCloth cloth, uint32_t count, const float* weights);
void GrClothSetLod(HGrCloth cloth, uint32_t lod);
// One frame against the model's current pose (its submodel's palette carries the cloth).
void GrClothSimulate(HGrCloth cloth, float dt, uint32_t iterations, HHandle model,
                     uint32_t submodel, const Coord3f* force, float dragDivisor);
// While disabled no cloth steps or draws.
void GrClothSetGlobalMode(int enabled);
CIGrCloth* IGrClothResolve(HGrCloth cloth);
// The palette matrix of a vertex group; a group past the palette takes the last
// matrix (logged once), an empty palette the identity.
const GrMatrix& IGrClothPick(const GrMatrix* palette, uint32_t paletteCount, uint32_t group);

// Models: what the graphics core draws. A model is a list of submodels, each a geoset
// or dynaset drawn with one material, plus what varies per instance: colours, visible
// flags, shader constants, world transforms (combined per vertex group by the model's
// combiner), texture and auxiliary transforms, the frustum, the light zone, a render
// group and a caller's word. Back ends reach a model by its id (kind 5).
// Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatrix.h"

#include <cstdint>

class CIGrDynGeometry;
class CIGrFrustum;
class CIGrGeoset;
class CIGrLightZone;
class CIGrMaterial;

typedef HHandle HGrModel;
constexpr uint32_t GR_MODEL_KEY = HandleKey("grmd");

constexpr uint32_t GR_MODEL_COLOR_DEFAULT = 0xFFFFFFFFu;

struct GrSubmodelConstant {
    uint32_t id; // material constant id
    float value[4];
};
static_assert(sizeof(GrSubmodelConstant) == 20);

// The render record of one submodel; the renderer sorts and draws these directly, so
// the model's array of them does not move while the model is queued.
struct GrSubmodel {
    uint32_t modelId;
    uint32_t index;
    uint32_t dynasetId; // DDI_INVALID_ID unless the geometry is a dynaset
    uint32_t geosetId;  // DDI_INVALID_ID unless the geometry is a geoset
    uint32_t sortOrder;
    float distance; // written when queued
    uint32_t shaderId;
    uint32_t shaderFlags;
    uint32_t collageId;
    uint32_t materialFlags;
    uint32_t frustumId; // written when queued
    uint32_t color;     // ARGB
    CIGrLightZone* lightZone;
    CIGrLightZone* lightZone2; // always null
    GrBound bound;
    uint32_t lightSet;
    // Sorted by id; grows by GR_SUBMODEL_CONSTANT_STEP.
    GrSubmodelConstant* constant;
    uint32_t constantCount;
    uint32_t constantAlloc;
    CIGrDynGeometry* dynaset;
    CIGrGeoset* geoset;
    CIGrGeoset* rayGeometry;
    CIGrMaterial* material;
    uint32_t visible;
    // The references, one handle each.
    HHandle dynasetRef;
    HHandle geosetRef;
    HHandle rayGeometryRef;
    HHandle materialRef;
};

constexpr uint32_t GR_SUBMODEL_CONSTANT_STEP = 12;
constexpr uint32_t GR_MODEL_TRANSFORM_STEP = 4;

class CIGrModel final : public CIGrIdObject {
public:
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }

    CIGrModel();
    // Fatal while queued for drawing or cached.
    ~CIGrModel() override;

    uint32_t m_cachedCount = 0;
    GrCombiner m_combiner;
    uint32_t m_userData = 0;
    CIGrFrustum* m_frustum = nullptr; // one frustum reference
    CIGrLightZone* m_lightZone = nullptr;
    HHandle m_lightZoneRef = nullptr;
    uint32_t m_renderGroup = 0;
    TArray<GrMatrix> m_auxTransform{GR_MODEL_TRANSFORM_STEP};
    uint32_t m_renderRefCount = 0;
    TArray<GrSubmodel> m_submodel;
    TArray<GrMatrix> m_textureTransform{GR_MODEL_TRANSFORM_STEP};
    // What the combiner was built over: the geosets' index changes, summed, and the
    // program-wide count then.
    uint32_t m_geosetIndexSum = 0;
    uint32_t m_geosetIndexSeen = 0;
};

// Creators (game thread: they assert PropIsInteractive()). Geometry handles are
// geosets or dynasets ('grgm'); visible and color may be null (all 1, all white).
HGrModel GrModelCreate(uint32_t count, const HHandle geometry[], const HHandle material[],
                       const uint32_t visible[], const uint32_t color[]);
// One submodel over the geosets merged into one: per geoset three rows of four floats
// of world transform and two rows of three of texture transform. texCoordSpec holds a
// 4-bit field per texture set: 1 the texture transform's translation, 2 (0, 0).
HGrModel GrModelCreateEx(uint32_t count, const HHandle geoset[], HHandle material,
                         const float (*xWorldTransform)[4], const float (*yWorldTransform)[4],
                         const float (*zWorldTransform)[4], const float (*xTextureTransform)[3],
                         const float (*yTextureTransform)[3], uint32_t texCoordSpec);
HGrModel GrModelClone(HGrModel model);
// As GrModelCreate on objects; the handle is the caller's one reference.
HGrModel IGrModelCreate(uint32_t count, CIGrIdObject* const geometry[],
                        CIGrMaterial* const material[], const uint32_t visible[],
                        const uint32_t color[]);
// A further reference, as a handle of its own.
HGrModel IGrModelAddRef(CIGrModel* model);
CIGrModel* IGrModelFromHandle(HGrModel model);

void GrModelSetColor(HGrModel model, uint32_t color);
void GrModelSetAlpha(HGrModel model, uint32_t alpha);
void GrModelSetSubmodelColor(HGrModel model, uint32_t index, uint32_t color);
void GrModelSetVisible(HGrModel model, uint32_t visible);
void GrModelSetSubmodelVisible(HGrModel model, uint32_t index, uint32_t visible);
void GrModelSetUserData(HGrModel model, uint32_t userData);
void GrModelSetRenderGroup(HGrModel model, uint32_t group);
void IGrModelSetRenderGroup(CIGrModel* model, uint32_t group);
void GrModelSetSubmodelConstant(HGrModel model, uint32_t index, uint32_t constantId,
                                const float value[4]);
void GrModelSetWorldTransform(HGrModel model, uint32_t index);
void GrModelLoadWorldTransform(HGrModel model, uint32_t index);
void GrModelSetTextureTransform(HGrModel model, uint32_t index);
void GrModelSetAuxTransform(HGrModel model, uint32_t index);
// Structure changes: not while the model is queued for drawing.
void GrModelSetFrustumList(uint32_t count, const HGrModel models[]);
void GrModelSetFrustum(HGrModel model);
void GrModelSetLightZoneList(uint32_t count, const HGrModel models[], HHandle zone);
void GrModelResetLightZone(uint32_t count, const HGrModel models[]);
void GrModelSetSubmodelGeometry(HGrModel model, uint32_t index, HHandle geometry);
void GrModelSetGeometry(HGrModel model, uint32_t count, const HHandle geometry[]);
void GrModelSetSubmodelMaterial(HGrModel model, uint32_t index, HHandle material);
void GrModelSetMaterial(HGrModel model, HHandle material);
void GrModelCache(uint32_t count, const HGrModel models[]);
void GrModelUncache(uint32_t count, const HGrModel models[]);

// Inside the graphics core.
uint32_t IGrModelGetUserData(const CIGrModel* model);
// Brings the transforms up to date first.
const GrMatrix* IGrModelGetSubmodelTransforms(CIGrModel* model, uint32_t submodel,
                                              uint32_t* count);
// The dynaset, else the geoset, else the ray geometry.
CIGrIdObject* IGrModelGetSubmodelGeometry(const CIGrModel* model, uint32_t submodel);
const GrMatrix* IGrModelGetAuxTransforms(const CIGrModel* model, uint32_t* count);
const GrMatrix* IGrModelGetTextureTransforms(const CIGrModel* model, uint32_t* count);
GrMatrix* IGrModelGetWorldTransform(CIGrModel* model, uint32_t index);
// Rebuilds the combiner when a geoset of the model took new indices, then brings the
// transforms and bounds up to date.
void IGrModelRefresh(CIGrModel* model);
// Transformed group bounds (spheres), brought up to date first.
const GrCombinerSphere* IGrModelGetBounds(CIGrModel* model, uint32_t* count);
void IGrModelResetWorldTransform(CIGrModel* model, uint32_t index);

// Back-end callback (slot 19).
uint32_t DdiModelGetUserData(uint32_t modelId);

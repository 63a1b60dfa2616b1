/*
 * Keeps models: lists of submodels that pair a geometry with a material, together with the
 * transforms, colours, constants, frustum and light zone used to draw them. Creation takes counted
 * references to the geometry and materials, copies the materials' render data into the submodels
 * and builds a combiner over them. Readers of submodel transforms and bounds first bring the
 * combiner up to date, rebuilding it if a geoset's indices have changed. Changing geometry,
 * material, frustum or light zone requires that the model is not queued for rendering, and new
 * references are taken before old ones are closed.
 */
#include "Engine/Gr/GrModel.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Gr/GrTransform.h"

#include <cstring>

namespace {

// These three adapters let the frustum module read a model through the generic id object; the cast
// holds only if the object passed is a CIGrModel.
void ModelGetSubmodelTransforms(CIGrIdObject* object, uint32_t submodel, uint32_t* count,
                                const GrMatrix** palette) {
    *palette = IGrModelGetSubmodelTransforms(static_cast<CIGrModel*>(object), submodel, count);
}

void ModelGetAuxTransforms(CIGrIdObject* object, uint32_t* count, const GrMatrix** transforms) {
    *transforms = IGrModelGetAuxTransforms(static_cast<CIGrModel*>(object), count);
}

void ModelGetTextureTransforms(CIGrIdObject* object, uint32_t* count,
                               const GrMatrix** transforms) {
    *transforms = IGrModelGetTextureTransforms(static_cast<CIGrModel*>(object), count);
}

const GrModelTransformProcs s_modelTransformProcs = {
    ModelGetSubmodelTransforms,
    ModelGetAuxTransforms,
    ModelGetTextureTransforms,
};

// The entry points below use the result without testing it, so they need a valid model handle.
CIGrModel* ModelResolve(HGrModel model) {
    return static_cast<CIGrModel*>(IGrIdFromHandle(model, GR_MODEL_KEY, DDI_ID_MODEL));
}

// Guards the setters that swap referenced objects, which a queued render may still use. Colour,
// visibility and transform setters do not ask for this.
inline void ModelAssertNotQueued(const CIGrModel* model) {
    ASSERT_MSG(model->m_renderRefCount == 0, "m_renderRefCount == 0");
}

// The object behind a geometry handle: a geoset or a dynaset.
CIGrIdObject* ModelGeometryFromHandle(HHandle geometry) {
    // Both kinds are stored under the same key, so the key alone does not tell them apart; callers
    // check m_type.
    return static_cast<CIGrIdObject*>(HandleGet(geometry, GR_GEOMETRY_KEY));
}

// Fills one side and clears the other, so a submodel has either a geoset or a dynaset. The
// previous references are overwritten, not closed: the caller must have kept them or know that
// they are not its own. A geoset is referenced twice, once for drawing and once as ray geometry,
// and ModelReleaseGeometry closes both.
void ModelSetGeometry(GrSubmodel* sub, CIGrIdObject* geometry) {
    if (geometry->m_type == DDI_ID_GEOSET) {
        auto geoset = static_cast<CIGrGeoset*>(geometry);
        sub->geoset = geoset;
        sub->rayGeometry = geoset;
        sub->geosetRef = IGrGeosetAddRef(geoset);
        sub->rayGeometryRef = IGrGeosetAddRef(geoset);
        sub->geosetId = IGrGeosetGetId(geoset);
        sub->dynaset = nullptr;
        sub->dynasetRef = nullptr;
        sub->dynasetId = DDI_INVALID_ID;
    } else {
        auto dynaset = static_cast<CIGrDynGeometry*>(geometry);
        sub->dynaset = dynaset;
        sub->dynasetRef = HandleCreate(dynaset, "HGrDynaset", GR_GEOMETRY_KEY);
        sub->dynasetId = dynaset->m_id;
        sub->geoset = nullptr;
        sub->rayGeometry = nullptr;
        sub->geosetRef = nullptr;
        sub->rayGeometryRef = nullptr;
        sub->geosetId = DDI_INVALID_ID;
    }
}

void ModelReleaseGeometry(GrSubmodel* sub) {
    // The handles go last: each may destroy its object.
    HHandle refs[3] = {sub->dynasetRef, sub->geosetRef, sub->rayGeometryRef};
    // The submodel is emptied before anything is closed, so it never points at a destroyed object.
    // The two ids keep their values, since callers either discard the record or have already
    // filled a new one.
    sub->dynaset = nullptr;
    sub->geoset = nullptr;
    sub->rayGeometry = nullptr;
    sub->dynasetRef = sub->geosetRef = sub->rayGeometryRef = nullptr;
    for (HHandle ref : refs) {
        if (ref)
            HandleClose(ref);
    }
}

// Takes a snapshot of the material's render data, which stays as it is until a material is set
// again. The old materialRef is overwritten without being closed, so ModelChangeMaterial saves it
// first.
void ModelSetMaterialInfo(GrSubmodel* sub, CIGrMaterial* material) {
    sub->material = material;
    sub->materialRef = IGrMaterialAddRef(material);
    GrMaterialRenderInfo info;
    IGrMaterialGetRenderInfo(material, &info);
    sub->shaderId = info.shaderId;
    sub->shaderFlags = info.shaderFlags;
    sub->collageId = info.collageId;
    sub->materialFlags = info.materialFlags;
    sub->sortOrder = info.sortOrder;
}

// Only ever grows, so transforms that were already set survive a change to a material with a
// smaller range. New entries are zero matrices, not identities: growing from 2 to 5 clears 3 x 52
// = 156 bytes.
void ModelGrowTransforms(TArray<GrMatrix>* transforms, uint32_t count) {
    uint32_t old = transforms->Count();
    if (count <= old)
        return;
    transforms->SetCount(count);
    memset(transforms->Ptr() + old, 0, size_t(count - old) * sizeof(GrMatrix));
}

// A geoset used by two submodels is counted twice, which does no harm because the sum is only
// compared with an earlier one over the same submodels.
uint32_t ModelGeosetIndexSum(const CIGrModel* model) {
    uint32_t sum = 0;
    for (const GrSubmodel& sub : model->m_submodel) {
        if (sub.geoset)
            sum += sub.geoset->m_indexChanges;
    }
    return sum;
}

// The sum and the global counter are recorded along with the build, so ModelUpdate compares
// against the state the combiner was made from.
void ModelBuildCombiner(CIGrModel* model) {
    model->m_combiner.Build(model->m_submodel.Count(), model->m_submodel.Ptr());
    model->m_geosetIndexSum = ModelGeosetIndexSum(model);
    model->m_geosetIndexSeen = IGrGeosetGetIndexChanges();
}

// The world transforms were set by callers and cannot be derived from the submodels, so they are
// carried across the rebuild.
void ModelRebuildCombiner(CIGrModel* model) {
    TArray<GrMatrix> saved;
    model->m_combiner.SaveWorldTransforms(&saved);
    ModelBuildCombiner(model);
    model->m_combiner.RestoreWorldTransforms(saved.Count(), saved.Ptr());
}

void ModelUpdate(CIGrModel* model) {
    // Another geoset's new indices cost one sum over the submodels, and only once.
    if (model->m_geosetIndexSeen != IGrGeosetGetIndexChanges()) {
        // If the global counter goes from 7 to 8 because of a geoset this model does not use, the
        // sum is unchanged, nothing is rebuilt, and storing 8 lets the next call skip the sum.
        if (ModelGeosetIndexSum(model) != model->m_geosetIndexSum)
            ModelRebuildCombiner(model);
        model->m_geosetIndexSeen = IGrGeosetGetIndexChanges();
    }
    // This comes after the possible rebuild, so that the update works on a combiner that matches
    // the present indices.
    if (model->m_combiner.NeedsUpdate())
        model->m_combiner.Update(model->m_submodel.Count(), model->m_submodel.Ptr(),
                                 model->m_userData);
}

// Expects a submodel copied byte for byte, whose constant pointer still belongs to the source.
// Without an array of its own, both models would free the same block on destruction. The copy has
// no spare room, so the next new constant makes it grow.
void ModelCopyConstants(GrSubmodel* sub) {
    const GrSubmodelConstant* source = sub->constant;
    sub->constant = nullptr;
    uint32_t count = sub->constantCount;
    sub->constantAlloc = 0;
    if (count) {
        sub->constant = static_cast<GrSubmodelConstant*>(
            MemAlloc(size_t(count) * sizeof(GrSubmodelConstant)));
        memcpy(sub->constant, source, size_t(count) * sizeof(GrSubmodelConstant));
        sub->constantAlloc = count;
    }
}

void ModelSetLightZone(CIGrModel* model, CIGrLightZone* zone) {
    ModelAssertNotQueued(model);
    // The same zone keeps its reference: the views set it on every model every frame.
    if (zone == model->m_lightZone && (model->m_lightZoneRef || !zone))
        return;
    // The old handle is closed last, when the model no longer points at a zone that this may
    // destroy.
    HHandle old = model->m_lightZoneRef;
    model->m_lightZone = zone;
    model->m_lightZoneRef = zone ? HandleCreate(zone, "HGrLightZone", GR_LIGHTZONE_KEY) : nullptr;
    if (old)
        HandleClose(old);
}

} // namespace

CIGrModel::CIGrModel() : CIGrIdObject(DDI_ID_MODEL) {
    // The frustum module reads models through these; a test may have replaced them.
    IGrFrustumSetModelProcs(&s_modelTransformProcs);
}

// A model must be neither queued nor cached when it dies; the log line gives its user data before
// the assert fires. After that everything the submodels own is given back: the material, the
// geometry references and the constant array, then the model's frustum and light zone.
CIGrModel::~CIGrModel() {
    if (m_renderRefCount) {
        LogMsg(LOG_ERROR, "Model 0x%x closed while queued for render.\n", m_userData);
        ErrAssert("Model closed while in render queue", __FILE__, __LINE__);
    }
    if (m_cachedCount) {
        LogMsg(LOG_ERROR, "Model 0x%x closed while cached.\n", m_userData);
        ErrAssert("Model closed while cached", __FILE__, __LINE__);
    }
    for (GrSubmodel& sub : m_submodel) {
        HGrMaterial material = sub.materialRef;
        sub.materialRef = nullptr;
        if (material)
            HandleClose(material);
        ModelReleaseGeometry(&sub);
        MemFree(sub.constant);
        sub.constant = nullptr;
    }
    if (m_frustum)
        GrFrustumRelease(m_frustum);
    m_frustum = nullptr;
    if (m_lightZoneRef)
        HandleClose(m_lightZoneRef);
    m_lightZoneRef = nullptr;
}

HGrModel IGrModelAddRef(CIGrModel* model) {
    return HandleCreate(model, "HGrModel", GR_MODEL_KEY);
}

CIGrModel* IGrModelFromHandle(HGrModel model) {
    return ModelResolve(model);
}

// Takes resolved pointers and adds its own references, so the caller keeps those it holds. The
// returned handle is the caller's reference to the model. Without a visible array submodels are
// visible, and without a color array they get the default colour.
HGrModel IGrModelCreate(uint32_t count, CIGrIdObject* const geometry[],
                              CIGrMaterial* const material[], const uint32_t visible[],
                              const uint32_t color[]) {
    ASSERT(PropIsInteractive());
    auto model = new CIGrModel;
    HGrModel handle = IGrModelAddRef(model);
    model->m_submodel.SetCount(count);
    // Clearing matters for fields the loop does not set, such as the constant pointer and its
    // counts, which must start out empty.
    if (count)
        memset(model->m_submodel.Ptr(), 0, model->m_submodel.Bytes());
    // Each array must fit the largest range among the materials, but only shaders with the
    // auxiliary flag count for the auxiliary one. Ranges 2 and 4, with the flag on the first only,
    // give 2 auxiliary and 4 texture transforms.
    uint32_t auxRange = 0, textureRange = 0;
    for (uint32_t i = 0; i < count; ++i) {
        GrSubmodel& sub = model->m_submodel[i];
        ModelSetGeometry(&sub, geometry[i]);
        ModelSetMaterialInfo(&sub, material[i]);
        sub.modelId = model->m_id;
        sub.index = i;
        sub.visible = visible ? visible[i] : 1;
        sub.color = color ? color[i] : GR_MODEL_COLOR_DEFAULT;
        sub.frustumId = DDI_INVALID_ID;
        uint32_t range = IGrMaterialGetTexTransformRange(material[i]);
        if (range > textureRange)
            textureRange = range;
        if ((sub.shaderFlags & GR_SHADER_AUX_TRANSFORM) && range > auxRange)
            auxRange = range;
    }
    ModelGrowTransforms(&model->m_auxTransform, auxRange);
    ModelGrowTransforms(&model->m_textureTransform, textureRange);
    // Comes last because it reads the geometry set up in the loop.
    ModelBuildCombiner(model);
    return handle;
}

// Resolves the handles into pointers, noting failures in one result that is asserted after the
// loop, before a model is made.
HGrModel GrModelCreate(uint32_t count, const HHandle geometry[], const HHandle material[],
                       const uint32_t visible[], const uint32_t color[]) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(geometry, "geoset");
    ASSERT_MSG(material, "material");
    TArray<CIGrIdObject*> geometryPtr;
    TArray<CIGrMaterial*> materialPtr;
    geometryPtr.SetCount(count);
    materialPtr.SetCount(count);
    bool result = true;
    for (uint32_t i = 0; i < count; ++i) {
        geometryPtr[i] = ModelGeometryFromHandle(geometry[i]);
        materialPtr[i] = IGrMaterialFromHandle(material[i]);
        result = result && geometryPtr[i] && materialPtr[i];
    }
    ASSERT(result);
    return IGrModelCreate(count, geometryPtr.Ptr(), materialPtr.Ptr(), visible, color);
}

// Merges several geosets into one, applying each one's world and texture transform to its
// vertices, and returns a model with a single submodel and material. The source geosets are only
// read.
HGrModel GrModelCreateEx(uint32_t count, const HHandle geoset[], HHandle material,
                         const float (*xWorldTransform)[4], const float (*yWorldTransform)[4],
                         const float (*zWorldTransform)[4], const float (*xTextureTransform)[3],
                         const float (*yTextureTransform)[3], uint32_t texCoordSpec) {
    ASSERT(PropIsInteractive());
    ASSERT(geoset);
    ASSERT(xWorldTransform);
    ASSERT(yWorldTransform);
    ASSERT(zWorldTransform);
    ASSERT(xTextureTransform);
    ASSERT(yTextureTransform);
    CIGrMaterial* materialPtr = IGrMaterialFromHandle(material);
    bool result = materialPtr != nullptr;
    TArray<CIGrGeoset*> geosets;
    geosets.SetCount(count);
    uint32_t vertexCount = 0, indexCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto geometry = static_cast<CIGrIdObject*>(HandleGet(geoset[i], GR_GEOMETRY_KEY));
        result = result && geometry && geometry->m_type == DDI_ID_GEOSET;
        // Leaves at the first bad handle, or at once if the material was bad, so that the group
        // and size queries below get a real geoset.
        if (!result)
            break;
        geosets[i] = static_cast<CIGrGeoset*>(geometry);
        ASSERT_MSG(IGrGeosetGetGroupCount(geosets[i]) <= 1,
                   "IGrGeosetGetGroupCount(**geosetCurr) <= 1");
        vertexCount += IGrGeosetGetVertexCount(geosets[i]);
        indexCount += IGrGeosetGetIndexCount(geosets[i]);
    }
    ASSERT(result);
    // One 16-bit index list addresses the merged vertices.
    ASSERT_MSG(vertexCount <= 0x10000, "vertexCount <= 0x10000");

    // texCoordSpec has four bits per texture coordinate set, lowest set first: 1 fills the set
    // from the texture translation, 2 clears it, and other values leave what the append wrote.
    // 0x21 therefore fills set 0, clears set 1 and asks for two sets.
    uint32_t specSets = 0;
    for (uint32_t spec = texCoordSpec; spec; spec >>= 4)
        ++specSets;
    // The merged format has enough sets for both the material and the spec, whichever needs more.
    uint32_t texSets = IGrMaterialGetTexArrayRange(materialPtr);
    if (specSets > texSets)
        texSets = specSets;
    uint32_t fvf = 0, vertexSize = 0;
    GrFvfBuild(true, texSets, 1, &fvf, &vertexSize);

    auto vertices = static_cast<uint8_t*>(MemAlloc(size_t(vertexCount) * vertexSize));
    auto indices = static_cast<uint16_t*>(MemAlloc(size_t(indexCount) * sizeof(uint16_t)));
    uint32_t vertexOffset = 0, indexOffset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        GrMatrix world, texture;
        GrMatrixFromRows(&world, xWorldTransform[i], yWorldTransform[i], zWorldTransform[i]);
        GrMatrixFromRows2d(&texture, xTextureTransform[i], yTextureTransform[i]);
        // Must be taken before the append, which moves vertexOffset on; the coordinate calls below
        // need this geoset's first merged vertex.
        uint8_t* first = vertices + size_t(vertexOffset) * vertexSize;
        IGrGeosetAppend(geosets[i], vertices, fvf, indices, &world, &texture, &vertexOffset,
                        &indexOffset);
        uint32_t set = 0;
        for (uint32_t spec = texCoordSpec; spec; spec >>= 4, ++set) {
            if ((spec & 0xF) == 1)
                IGrGeosetFillTexCoords(geosets[i], first, fvf, set, texture.m[0][3],
                                       texture.m[1][3]);
            else if ((spec & 0xF) == 2)
                IGrGeosetClearTexCoords(geosets[i], first, fvf, set);
        }
    }
    // The buffers were sized from the counts summed earlier, so both offsets must end exactly
    // there.
    ASSERT_MSG(vertexOffset == vertexCount, "vertexOffset == vertexCount");
    ASSERT_MSG(indexOffset == indexCount, "indexOffset == indexCount");
    // The adopt flags hand both buffers to the new geoset, which is why they are not freed here.
    HGrGeoset merged = GrGeosetCreate(vertexCount, fvf, vertices, indexCount, indices,
                                      GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
    CIGrIdObject* mergedPtr = IGrGeosetFromHandle(merged);
    HGrModel model = IGrModelCreate(1, &mergedPtr, &materialPtr, nullptr, nullptr);
    // The model holds its own references by now, so closing the creation handle leaves the merged
    // geoset owned by the model alone.
    HandleClose(merged);
    return model;
}

// Copies the combiner together with its index sums, so no rebuild is needed, then gives the clone
// its own references and constants. User data, render group and cache count are not taken over.
HGrModel GrModelClone(HGrModel model) {
    ASSERT(PropIsInteractive());
    CIGrModel* source = ModelResolve(model);
    auto clone = new CIGrModel;
    HGrModel handle = IGrModelAddRef(clone);
    clone->m_combiner.CopyFrom(source->m_combiner);
    clone->m_geosetIndexSum = source->m_geosetIndexSum;
    clone->m_geosetIndexSeen = source->m_geosetIndexSeen;
    clone->m_auxTransform.Add(source->m_auxTransform.Ptr(), source->m_auxTransform.Count());
    clone->m_textureTransform.Add(source->m_textureTransform.Ptr(),
                                  source->m_textureTransform.Count());
    // The submodels now hold handles and constant pointers that belong to the source. The loop
    // must replace every one of them, or the clone's destructor would close and free what the
    // source still uses.
    clone->m_submodel.Add(source->m_submodel.Ptr(), source->m_submodel.Count());
    for (GrSubmodel& sub : clone->m_submodel) {
        sub.modelId = clone->m_id;
        ModelCopyConstants(&sub);
        // Geometry references as at creation; the copied pointers stay the same.
        CIGrIdObject* geometry = sub.dynaset ? static_cast<CIGrIdObject*>(sub.dynaset)
                                             : static_cast<CIGrIdObject*>(sub.geoset);
        // Overwriting the copied references without closing them is right here, as they are the
        // source's.
        ModelSetGeometry(&sub, geometry);
        sub.materialRef = IGrMaterialAddRef(sub.material);
    }
    if (source->m_frustum) {
        IGrFrustumAddRef(source->m_frustum);
        clone->m_frustum = source->m_frustum;
    }
    if (source->m_lightZone)
        ModelSetLightZone(clone, source->m_lightZone);
    return handle;
}

void GrModelSetColor(HGrModel model, uint32_t color) {
    for (GrSubmodel& sub : ModelResolve(model)->m_submodel)
        sub.color = color;
}

// Replaces the top byte and keeps the colour below it. Only the low eight bits count: alpha 0x180
// turns 0xFF112233 into 0x80112233.
void GrModelSetAlpha(HGrModel model, uint32_t alpha) {
    for (GrSubmodel& sub : ModelResolve(model)->m_submodel)
        sub.color = (sub.color & 0x00FFFFFFu) | (alpha & 0xFF) << 24;
}

void GrModelSetSubmodelColor(HGrModel model, uint32_t index, uint32_t color) {
    CIGrModel* ptr = ModelResolve(model);
    ASSERT_MSG(index < ptr->m_submodel.Count(), "index < m_submodel.Count()");
    ptr->m_submodel[index].color = color;
}

void GrModelSetVisible(HGrModel model, uint32_t visible) {
    for (GrSubmodel& sub : ModelResolve(model)->m_submodel)
        sub.visible = visible;
}

void GrModelSetSubmodelVisible(HGrModel model, uint32_t index, uint32_t visible) {
    CIGrModel* ptr = ModelResolve(model);
    ASSERT_MSG(index < ptr->m_submodel.Count(), "index < m_submodel.Count()");
    ptr->m_submodel[index].visible = visible;
}

void GrModelSetUserData(HGrModel model, uint32_t userData) {
    ModelResolve(model)->m_userData = userData;
}

void GrModelSetRenderGroup(HGrModel model, uint32_t group) {
    IGrModelSetRenderGroup(ModelResolve(model), group);
}

void IGrModelSetRenderGroup(CIGrModel* model, uint32_t group) {
    // A bit index of the render calls' group mask.
    ASSERT_MSG(group < 32, "group < 32");
    model->m_renderGroup = group;
}

// Sets or adds one constant. The array is kept sorted by id without duplicates, which the binary
// search depends on.
void GrModelSetSubmodelConstant(HGrModel model, uint32_t index, uint32_t constantId,
                                const float value[4]) {
    CIGrModel* ptr = ModelResolve(model);
    ASSERT_MSG(index < ptr->m_submodel.Count(), "index < m_submodel.Count()");
    GrSubmodel& sub = ptr->m_submodel[index];
    // Finds the first entry whose id is not below constantId. In ids 2, 5, 9 a search for 5 ends
    // at 1 and overwrites that value; a search for 7 ends at 2, so 9 moves up and 7 takes its
    // place.
    uint32_t low = 0, high = sub.constantCount;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        if (sub.constant[mid].id < constantId)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == sub.constantCount || sub.constant[low].id != constantId) {
        if (sub.constantCount == sub.constantAlloc) {
            uint32_t alloc = sub.constantAlloc + GR_SUBMODEL_CONSTANT_STEP;
            auto grown = static_cast<GrSubmodelConstant*>(
                MemAlloc(size_t(alloc) * sizeof(GrSubmodelConstant)));
            if (sub.constantCount)
                memcpy(grown, sub.constant, size_t(sub.constantCount) * sizeof(GrSubmodelConstant));
            MemFree(sub.constant);
            sub.constant = grown;
            sub.constantAlloc = alloc;
        }
        // The ranges overlap, hence memmove. The length uses the old count, so the count is raised
        // only afterwards; adding at the end moves nothing.
        memmove(sub.constant + low + 1, sub.constant + low,
                size_t(sub.constantCount - low) * sizeof(GrSubmodelConstant));
        ++sub.constantCount;
        sub.constant[low].id = constantId;
    }
    memcpy(sub.constant[low].value, value, sizeof(sub.constant[low].value));
}

void GrModelSetWorldTransform(HGrModel model, uint32_t index) {
    CIGrModel* ptr = ModelResolve(model);
    ptr->m_combiner.SetWorldTransform(index, ptr->m_userData);
}

// Copies a stored world transform back onto the transform stack, leaving the model itself
// unchanged.
void GrModelLoadWorldTransform(HGrModel model, uint32_t index) {
    CIGrModel* ptr = ModelResolve(model);
    ASSERT_MSG(index < ptr->m_combiner.GetWorldTransformCount(),
               "index < m_worldToCombined.Count()");
    GrTransformSetMatrix(GR_TRANSFORM_WORLD, *ptr->m_combiner.GetWorldSlot(index));
}

static void ModelSetStackTransform(TArray<GrMatrix>* transforms, uint32_t index,
                                      uint32_t stack) {
    // Setting index 3 in an array of one entry makes room for four; entries 1 and 2 are zero
    // matrices until they are set.
    ModelGrowTransforms(transforms, index + 1);
    (*transforms)[index] = *GrTransformGetMatrix(stack);
}

void GrModelSetTextureTransform(HGrModel model, uint32_t index) {
    ModelSetStackTransform(&ModelResolve(model)->m_textureTransform, index,
                              GR_TRANSFORM_TEXTURE);
}

void GrModelSetAuxTransform(HGrModel model, uint32_t index) {
    ModelSetStackTransform(&ModelResolve(model)->m_auxTransform, index, GR_TRANSFORM_AUX);
}

// Gives the models a shared reference to the frustum that is current now; a later change of the
// current one does not reach them.
void GrModelSetFrustumList(uint32_t count, const HGrModel models[]) {
    if (!count)
        return;
    CIGrFrustum* frustum = IGrFrustumGetCurrent();
    for (uint32_t i = 0; i < count; ++i) {
        CIGrModel* ptr = ModelResolve(models[i]);
        ModelAssertNotQueued(ptr);
        // Adding before releasing matters when a model already has this frustum: the other order
        // could drop the last reference to it.
        IGrFrustumAddRef(frustum);
        CIGrFrustum* old = ptr->m_frustum;
        ptr->m_frustum = frustum;
        if (old)
            GrFrustumRelease(old);
    }
}

void GrModelSetFrustum(HGrModel model) {
    GrModelSetFrustumList(1, &model);
}

void GrModelSetLightZoneList(uint32_t count, const HGrModel models[], HHandle zone) {
    // A null zone takes the light zone away.
    CIGrLightZone* zonePtr = nullptr;
    if (zone) {
        zonePtr = static_cast<CIGrLightZone*>(HandleGet(zone, GR_LIGHTZONE_KEY));
        ASSERT(zonePtr);
    }
    for (uint32_t i = 0; i < count; ++i)
        ModelSetLightZone(ModelResolve(models[i]), zonePtr);
}

// Puts the models on the default light zone, while a null zone in GrModelSetLightZoneList leaves
// them with none.
void GrModelResetLightZone(uint32_t count, const HGrModel models[]) {
    CIGrLightZone* zone = IGrLightZoneGetDefault();
    for (uint32_t i = 0; i < count; ++i)
        ModelSetLightZone(ModelResolve(models[i]), zone);
}

static void ModelChangeGeometry(CIGrModel* model, uint32_t index, CIGrIdObject* geometry) {
    GrSubmodel& sub = model->m_submodel[index];
    // The new references come first: the old ones may be the last on the same object.
    GrSubmodel old = sub;
    ModelSetGeometry(&sub, geometry);
    // Works on the saved copy, so clearing its pointers does not touch the new geometry in the
    // model.
    ModelReleaseGeometry(&old);
}

// Must follow every geometry change, as the combiner was built from the old geometry. Callers that
// change several submodels do so first and then call this once.
static void ModelGeometryChanged(CIGrModel* model) {
    ModelRebuildCombiner(model);
    GrIdRelease(DDI_ID_MODEL, model->m_id);
}

void GrModelSetSubmodelGeometry(HGrModel model, uint32_t index, HHandle geometry) {
    CIGrModel* ptr = ModelResolve(model);
    ModelAssertNotQueued(ptr);
    ASSERT_MSG(index < ptr->m_submodel.Count(), "index < m_submodel.Count()");
    CIGrIdObject* geometryPtr = ModelGeometryFromHandle(geometry);
    ASSERT(geometryPtr);
    ModelChangeGeometry(ptr, index, geometryPtr);
    ModelGeometryChanged(ptr);
}

// Replaces the geometry of the first count submodels; any after them keep theirs.
void GrModelSetGeometry(HGrModel model, uint32_t count, const HHandle geometry[]) {
    CIGrModel* ptr = ModelResolve(model);
    ModelAssertNotQueued(ptr);
    ASSERT(count);
    ASSERT_MSG(geometry, "geoset");
    ASSERT_MSG(count <= ptr->m_submodel.Count(), "count <= m_submodel.Count()");
    for (uint32_t i = 0; i < count; ++i) {
        CIGrIdObject* geometryPtr = ModelGeometryFromHandle(geometry[i]);
        ASSERT(geometryPtr);
        ModelChangeGeometry(ptr, i, geometryPtr);
    }
    ModelGeometryChanged(ptr);
}

// The old handle is closed only after the new reference exists, so setting the same material again
// cannot destroy it in between. Both transform arrays are grown without looking at the auxiliary
// flag, unlike at creation.
static void ModelChangeMaterial(CIGrModel* model, uint32_t index, CIGrMaterial* material) {
    GrSubmodel& sub = model->m_submodel[index];
    HGrMaterial old = sub.materialRef;
    ModelSetMaterialInfo(&sub, material);
    if (old)
        HandleClose(old);
    uint32_t range = IGrMaterialGetTexTransformRange(material);
    ModelGrowTransforms(&model->m_textureTransform, range);
    ModelGrowTransforms(&model->m_auxTransform, range);
}

void GrModelSetSubmodelMaterial(HGrModel model, uint32_t index, HHandle material) {
    CIGrModel* ptr = ModelResolve(model);
    ModelAssertNotQueued(ptr);
    ASSERT_MSG(index < ptr->m_submodel.Count(), "index < m_submodel.Count()");
    CIGrMaterial* materialPtr = IGrMaterialFromHandle(material);
    ASSERT(materialPtr);
    ModelChangeMaterial(ptr, index, materialPtr);
    GrIdRelease(DDI_ID_MODEL, ptr->m_id);
}

void GrModelSetMaterial(HGrModel model, HHandle material) {
    CIGrModel* ptr = ModelResolve(model);
    ModelAssertNotQueued(ptr);
    CIGrMaterial* materialPtr = IGrMaterialFromHandle(material);
    ASSERT(materialPtr);
    // Counts down with the test before the decrement, so the unsigned index ends after 0 and an
    // empty model runs no pass.
    for (uint32_t i = ptr->m_submodel.Count(); i-- > 0;)
        ModelChangeMaterial(ptr, i, materialPtr);
    GrIdRelease(DDI_ID_MODEL, ptr->m_id);
}

// Caching is counted, so a model cached twice must be uncached twice before it may be destroyed.
void GrModelCache(uint32_t count, const HGrModel models[]) {
    for (uint32_t i = 0; i < count; ++i)
        ++ModelResolve(models[i])->m_cachedCount;
}

void GrModelUncache(uint32_t count, const HGrModel models[]) {
    for (uint32_t i = 0; i < count; ++i) {
        CIGrModel* ptr = ModelResolve(models[i]);
        ASSERT(ptr->m_cachedCount);
        --ptr->m_cachedCount;
    }
}

uint32_t IGrModelGetUserData(const CIGrModel* model) {
    return model->m_userData;
}

const GrMatrix* IGrModelGetSubmodelTransforms(CIGrModel* model, uint32_t submodel,
                                              uint32_t* count) {
    ASSERT_MSG(submodel < model->m_submodel.Count(), "submodel < m_submodel.Count()");
    // World transforms set or indices changed since the last read take effect here, before the
    // palette is handed out.
    ModelUpdate(model);
    return model->m_combiner.GetSubmodelTransforms(submodel, count);
}

// Looks for a dynaset first, then a geoset, and falls back to the ray geometry, which may be null.
CIGrIdObject* IGrModelGetSubmodelGeometry(const CIGrModel* model, uint32_t submodel) {
    ASSERT_MSG(submodel < model->m_submodel.Count(), "submodel < m_submodel.Count()");
    const GrSubmodel& sub = model->m_submodel[submodel];
    if (sub.dynaset)
        return sub.dynaset;
    if (sub.geoset)
        return sub.geoset;
    return sub.rayGeometry;
}

// No update is needed, because the setters write these arrays directly. The pointer leads into the
// model's own array, so it should not be kept across a call that can grow it.
const GrMatrix* IGrModelGetAuxTransforms(const CIGrModel* model, uint32_t* count) {
    *count = model->m_auxTransform.Count();
    return model->m_auxTransform.Ptr();
}

const GrMatrix* IGrModelGetTextureTransforms(const CIGrModel* model, uint32_t* count) {
    *count = model->m_textureTransform.Count();
    return model->m_textureTransform.Ptr();
}

GrMatrix* IGrModelGetWorldTransform(CIGrModel* model, uint32_t index) {
    return model->m_combiner.GetWorldSlot(index);
}

void IGrModelRefresh(CIGrModel* model) {
    ModelUpdate(model);
}

const GrCombinerSphere* IGrModelGetBounds(CIGrModel* model, uint32_t* count) {
    // The update has to come before both reads below, since it may change the bounds.
    ModelUpdate(model);
    *count = model->m_combiner.m_combinedTransformedBound.Count();
    return model->m_combiner.m_combinedTransformedBound.Ptr();
}

void IGrModelResetWorldTransform(CIGrModel* model, uint32_t index) {
    model->m_combiner.ResetWorldTransform(index);
}

// Looks the model up by id instead of by handle; the id must belong to a live model, as the result
// is used at once.
uint32_t DdiModelGetUserData(uint32_t modelId) {
    return IGrIdGet<CIGrModel>(DDI_ID_MODEL, modelId)->m_userData;
}

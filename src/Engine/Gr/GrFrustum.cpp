/*
 * Freezes the current view and projection into a reference-counted frustum with corner points,
 * planes, a length and occluder planes. IGrFrustumGetCurrent builds it on the first request after
 * GrFrustumDropCurrent cleared the last one, reusing a pooled object before it allocates. The
 * current frustum holds one reference and binders add their own; the last release gives the id
 * back and pools the object. The back-end callbacks look frustums and models up by id, read model
 * transforms through registered procedures and repack most matrices into static scratch arrays.
 */
#include "Engine/Gr/GrFrustum.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>
#include <cstring>

namespace {

CIGrFrustum* s_frustumCurrent;
// First in, first out: new frustums come from the head.
TList<CIGrFrustum> s_frustumSpare(LinkOffset<CIGrFrustum>(&CIGrFrustum::m_spareLink));
const GrModelTransformProcs* s_frustumModelProcs;

// Clip points (x, y, W) of the apex and the far corners, then the near corners of an
// orthographic projection.
const Coord3f s_frustumClip[5] = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
const Coord3f s_frustumNearClip[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
// Perspective planes from points (B, A, C): left, bottom, right, top, far.
const uint8_t s_frustumPlanePoints[GR_FRUSTUM_PLANES][3] = {
    {1, 4, 0}, {2, 1, 0}, {3, 2, 0}, {4, 3, 0}, {1, 2, 3}};

// Through the kept inverse projection into view space, then out of the view.
Coord3f GrFrustumClipToWorld(const GrMatrix& view, Coord3f clip) {
    // Overwrites clip in place with the view-space point. The projection used is the transform
    // module's current one, so this must run while that is still the one being frozen.
    GrTransformPoints(GR_TRANSFORM_PROJECTION, 1, 1, &clip);
    return GrMatrixInverseTransformPoint(view, clip);
}

// n = normalise((C - A) x (B - A)), d = -n.B.
void GrFrustumPlane(Plane4f* plane, const Coord3f& b, const Coord3f& a, const Coord3f& c) {
    GrMathPlaneFromPoints(&plane->a, b, a, c);
}

// Takes an object without an id, new or pooled, and gives it one. Matrices, points, planes and
// length are overwritten, but not the occluders, which GrFrustumReleaseRef deals with.
void GrFrustumBuild(CIGrFrustum* f) {
    ASSERT_MSG(f->m_id == DDI_INVALID_ID, "m_id == DDI_INVALID_ID");
    ASSERT_MSG(f->m_type == DDI_IDS, "m_type == DDI_IDS");
    f->SetIdType(DDI_ID_FRUSTUM);
    f->m_view = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
    f->m_projection = *GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
    const GrMatrix& view = f->m_view;
    Coord3f* p = f->m_points;
    for (uint32_t i = 0; i < 5; ++i)
        p[i] = GrFrustumClipToWorld(view, s_frustumClip[i]);
    if (!(f->m_projection.flags & GR_MATRIX_ORTHOGRAPHIC)) {
        // The four side rows of the table name point 0, the apex that these planes share. The
        // order of the three points sets the facing: swapping two would turn the normal inward.
        for (uint32_t i = 0; i < GR_FRUSTUM_PLANES; ++i) {
            const uint8_t* n = s_frustumPlanePoints[i];
            GrFrustumPlane(&f->m_planes[i], p[n[0]], p[n[1]], p[n[2]]);
        }
    } else {
        // Here point 0 is the centre of the near rectangle and lies on no side plane, so each side
        // takes a near corner instead. The left plane uses p[1], p[4] and q[3], all three at clip
        // x = -1.
        Coord3f q[4];
        for (uint32_t i = 0; i < 4; ++i)
            q[i] = GrFrustumClipToWorld(view, s_frustumNearClip[i]);
        GrFrustumPlane(&f->m_planes[GR_FRUSTUM_LEFT], p[1], p[4], q[3]);
        GrFrustumPlane(&f->m_planes[GR_FRUSTUM_BOTTOM], p[2], p[1], q[0]);
        GrFrustumPlane(&f->m_planes[GR_FRUSTUM_RIGHT], p[3], p[2], q[1]);
        GrFrustumPlane(&f->m_planes[GR_FRUSTUM_TOP], p[4], p[3], q[2]);
        GrMathPlaneFromPoints(&f->m_planes[GR_FRUSTUM_FAR].a, p[3], p[4], p[1]);
    }
    // Clip depth 0 would give point 0 again, the apex under a perspective projection, so the
    // length starts slightly beyond it.
    Coord3f nearCentre = GrFrustumClipToWorld(view, {0, 0, 1.0f / 1024});
    Coord3f farCentre = {(p[1].x + p[2].x + p[3].x + p[4].x) / 4,
                         (p[1].y + p[2].y + p[3].y + p[4].y) / 4,
                         (p[1].z + p[2].z + p[3].z + p[4].z) / 4};
    Coord3f span;
    f->m_length = std::sqrt(MathVec3LengthSq(*MathVec3Sub(&span, farCentre, nearCentre)));
}

// The last holder's release keeps the count at 1 and pools the object.
void GrFrustumReleaseRef(CIGrFrustum* f) {
    // A count of 1 means the caller is the last holder. The load and the fetch_sub below are
    // separate steps, which relies on all calls coming from the game thread.
    if (f->m_frustumRefs.load() == 1) {
        ASSERT_MSG(f->m_id != DDI_INVALID_ID, "m_id != DDI_INVALID_ID");
        ASSERT_MSG(f->m_type < DDI_IDS, "m_type < DDI_IDS");
        f->ReleaseId();
        // GrFrustumBuild does not reset the occluders, so they go here; otherwise a reused frustum
        // would still carry those of an earlier view.
        f->m_occluders.Shrink(0);
        s_frustumSpare.LinkTail(f);
        return;
    }
    int32_t prevCount = f->m_frustumRefs.fetch_sub(1);
    ASSERT_MSG(prevCount > 0, "prevCount");
}

void GrFrustumDropCurrent() {
    if (CIGrFrustum* f = s_frustumCurrent) {
        // Cleared before the release, so the static does not point at a pooled object. If one
        // binder also holds the frustum, the count goes from 2 to 1 and it lives on, id included,
        // until that binder lets go.
        s_frustumCurrent = nullptr;
        GrFrustumReleaseRef(f);
    }
}

// An array that only grows; new entries start as zeros, old ones keep their values.
float* GrFrustumScratch(TArray<float>& scratch, uint32_t floats) {
    uint32_t old = scratch.Count();
    if (floats > old) {
        scratch.SetCount(floats);
        std::memset(scratch.Ptr() + old, 0, size_t(floats - old) * sizeof(float));
    }
    return scratch.Ptr();
}

CIGrIdObject* GrFrustumGetModel(uint32_t modelId) {
    CIGrIdObject* model = IGrIdGetObject(DDI_ID_MODEL, modelId);
    ASSERT_MSG(s_frustumModelProcs, "s_frustumModelProcs");
    return model;
}

void GrFrustumSubmodel(uint32_t modelId, uint32_t submodel, uint32_t* count,
                       const GrMatrix** palette) {
    CIGrIdObject* model = GrFrustumGetModel(modelId);
    s_frustumModelProcs->getSubmodelTransforms(model, submodel, count, palette);
}

// Row-vector 4x4 form: the transpose with column 3 = (0, 0, 0, 1).
void GrFrustumTo4x4(const GrMatrix& matrix, float out[16]) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j)
            out[i * 4 + j] = matrix.m[j][i];
        out[i * 4 + 3] = i == 3 ? 1.0f : 0.0f;
    }
}

// Each array belongs to one callback, so a result survives calls to the others. The index and
// texture arrays also carry skipped entries over from call to call, so they can't be shared or
// cleared in between.
TArray<float> s_frustumRowScratch;
TArray<float> s_frustum3x4Scratch;
TArray<float> s_frustum4x4Scratch;
TArray<float> s_frustumIndexScratch;
TArray<float> s_frustumTextureScratch;

} // namespace

CIGrFrustum::CIGrFrustum() : CIGrIdObject(DDI_IDS), m_length(0), m_occluders(16) {
    m_view = m_projection = GR_MATRIX_IDENTITY;
    std::memset(m_planes, 0, sizeof(m_planes));
    std::memset(m_points, 0, sizeof(m_points));
}

CIGrFrustum::~CIGrFrustum() = default;

CIGrFrustum* IGrFrustumGetCurrent() {
    if (s_frustumCurrent)
        return s_frustumCurrent;
    ASSERT(IGrDeviceGetCount());
    // Lets the transform module drop this frustum when the view or projection changes; without it
    // later calls would keep returning the old one.
    IGrTransformSetFrustumDropProc(GrFrustumDropCurrent);
    CIGrFrustum* f = s_frustumSpare.Head();
    if (f)
        s_frustumSpare.Unlink(f);
    else
        f = new CIGrFrustum;
    s_frustumCurrent = f;
    // The count of 1 that a new or pooled object carries becomes the current frustum's own
    // reference, so nothing is added here.
    ASSERT_MSG(s_frustumCurrent->GetRefCount() == 1, "m_current->GetRefCount() == 1");
    GrFrustumBuild(f);
    return f;
}

CIGrFrustum* GrFrustumGetCurrent() {
    return IGrFrustumGetCurrent();
}

void IGrFrustumAddRef(CIGrFrustum* frustum) {
    ASSERT_MSG(frustum->m_id != DDI_INVALID_ID, "m_id != DDI_INVALID_ID");
    frustum->m_frustumRefs.fetch_add(1);
}

void GrFrustumRelease(CIGrFrustum* frustum) {
    // The current frustum's own reference is dropped only by a view or projection change.
    ASSERT_MSG(frustum != s_frustumCurrent || frustum->GetRefCount() > 1,
               "frustum != m_current || frustum->GetRefCount() > 1");
    GrFrustumReleaseRef(frustum);
}

namespace {

// Five planes per polygon of `corners` points (3 or 4): the face plane, then one plane
// through the camera and each edge; a triangle repeats its last edge plane, so every
// volume has the same plane count and each plane bounds it.
void IGrFrustumSetVolumes(uint32_t count, const Coord3f* points, uint32_t corners) {
    CIGrFrustum* f = IGrFrustumGetCurrent();
    ASSERT_MSG(count <= UINT32_MAX / GR_OCCLUDER_PLANES, "count <= UINT32_MAX / 5");
    f->m_occluders.SetCount(count * GR_OCCLUDER_PLANES);
    const Coord3f c = GrMatrixInverseTransformPoint(f->m_view, {0, 0, 0});
    Plane4f* out = f->m_occluders.Ptr();
    for (uint32_t q = 0; q < count; ++q, out += GR_OCCLUDER_PLANES) {
        const Coord3f* p = points + q * corners;
        Coord3f a, b, n;
        MathNormalize(MathCross(&n, *MathVec3Sub(&a, p[2], p[1]), *MathVec3Sub(&b, p[0], p[1])));
        // One sign serves the face and its edges, so either winding gives the same volume. With
        // the camera at the origin and a quad at z = 1 wound (-1, -1), (1, -1), (1, 1), (-1, 1), n
        // is (0, 0, 1) and its dot product with c - p[0] is -1, so the sign flips and out[0]
        // becomes (0, 0, -1, 1): 1 at the camera, -1 behind the quad at z = 2.
        float sign = 1;
        if (MathVec3Dot(n, *MathVec3Sub(&a, c, p[0])) < 0)
            sign = -1; // the camera goes on the positive side
        n = {n.x * sign, n.y * sign, n.z * sign};
        out[0] = {n.x, n.y, n.z, -MathVec3Dot(n, p[0])};
        for (uint32_t k = 0; k < corners; ++k) {
            const Coord3f& from = p[k];
            const Coord3f& to = p[(k + 1) % corners];
            MathNormalize(MathCross(&n, *MathVec3Sub(&a, to, from), *MathVec3Sub(&b, c, from)));
            n = {n.x * sign, n.y * sign, n.z * sign};
            out[k + 1] = {n.x, n.y, n.z, -MathVec3Dot(n, c)};
        }
        for (uint32_t k = corners + 1; k < GR_OCCLUDER_PLANES; ++k)
            out[k] = out[corners];
    }
}

} // namespace

void GrFrustumSetOccluders(uint32_t count, const Coord3f (*quads)[4]) {
    // The quads lie back to back, so quads[0] decays to the first of count x 4 points. With a
    // count of 0 the array is not touched and the occluders end up empty.
    IGrFrustumSetVolumes(count, count ? quads[0] : nullptr, 4);
}

void GrFrustumSetTriangleVolumes(uint32_t count, const Coord3f* triangles) {
    IGrFrustumSetVolumes(count, triangles, 3);
}

void GrFrustumGetPlanes(const CIGrFrustum* frustum, const Plane4f** planes,
                        const Coord3f** points) {
    *planes = frustum->m_planes;
    *points = frustum->m_points;
}

// The pointers lead into the frustum itself: the caller needs a reference while it uses them, and
// setting occluders again can move the occluder array.
void GrFrustumGetCullData(const CIGrFrustum* frustum, uint32_t* id, const Plane4f** planes,
                          float* length, uint32_t* occluderPlaneCount,
                          const Plane4f** occluderPlanes) {
    *id = frustum->m_id;
    *planes = frustum->m_planes;
    *length = frustum->m_length;
    *occluderPlaneCount = frustum->m_occluders.Count();
    *occluderPlanes = frustum->m_occluders.Ptr();
}

const GrMatrix* GrFrustumGetView(const CIGrFrustum* frustum) {
    return &frustum->m_view;
}

void GrFrustumDestroyPool() {
    // Done first so that the current frustum, if nobody else holds it, reaches the spare list and
    // is deleted by the loop. One that a binder still holds is not on the list and is not deleted
    // here.
    GrFrustumDropCurrent();
    while (CIGrFrustum* curr = s_frustumSpare.Head()) {
        ASSERT_MSG(curr->GetId() == DDI_INVALID_ID, "curr->GetId() == DDI_INVALID_ID");
        ASSERT_MSG(curr->GetType() == DDI_IDS, "curr->GetType() == DDI_IDS");
        ASSERT_MSG(curr->GetRefCount() == 1, "curr->GetRefCount() == 1");
        s_frustumSpare.Unlink(curr);
        ASSERT_MSG(curr != s_frustumSpare.Head(), "curr != m_spareList.Head()");
        delete curr;
    }
}

uint32_t IGrFrustumGetPoolCount() {
    uint32_t count = 0;
    for (CIGrFrustum* f = s_frustumSpare.Head(); f; f = s_frustumSpare.Next(f))
        ++count;
    return count;
}

void IGrFrustumSetModelProcs(const GrModelTransformProcs* procs) {
    s_frustumModelProcs = procs;
}

void DdiFrustumGetView(uint32_t frustumId, float view[16], float projection[16], float eye[3]) {
    auto f = IGrIdGet<CIGrFrustum>(DDI_ID_FRUSTUM, frustumId);
    // Reads the matrices kept in the frustum, not the transform module's, so the answer still fits
    // this frustum after the view has moved on.
    GrFrustumTo4x4(f->m_view, view);
    IGrTransformProjectionTo4x4(f->m_projection, reinterpret_cast<float(*)[4]>(projection));
    Coord3f e = GrMatrixInverseTransformPoint(f->m_view, {0, 0, 0});
    eye[0] = e.x;
    eye[1] = e.y;
    eye[2] = e.z;
}

uint32_t DdiFrustumGetSubmodelMatrices(uint32_t frustumId, uint32_t modelId, uint32_t submodel,
                                       const float (**rows)[4]) {
    auto f = IGrIdGet<CIGrFrustum>(DDI_ID_FRUSTUM, frustumId);
    uint32_t count;
    const GrMatrix* palette;
    GrFrustumSubmodel(modelId, submodel, &count, &palette);
    GrMatrix pv;
    GrMatrixMultiply(&pv, f->m_projection, f->m_view);
    // Projected points are (x, y, W), so row 2 of the product yields W.
    const float* w = pv.m[2];
    float* out = GrFrustumScratch(s_frustumRowScratch, count * 4);
    for (uint32_t i = 0; i < count; ++i, out += 4) {
        const float(&m)[3][4] = palette[i].m;
        for (int j = 0; j < 4; ++j)
            out[j] = w[0] * m[0][j] + w[1] * m[1][j] + w[2] * m[2][j];
        // The transform's implied last row (0, 0, 0, 1) adds w[3] to the last column alone; for an
        // identity transform the result is w itself.
        out[3] += w[3];
    }
    *rows = reinterpret_cast<const float(*)[4]>(s_frustumRowScratch.Ptr());
    return count;
}

void DdiModelGetMatrices3x4(uint32_t modelId, uint32_t submodel, uint32_t* count,
                            const float (**matrices)[12]) {
    const GrMatrix* palette;
    GrFrustumSubmodel(modelId, submodel, count, &palette);
    float* out = GrFrustumScratch(s_frustum3x4Scratch, *count * 12);
    // Copied one by one because GrMatrix also holds flags, so the 12 floats of neighbouring
    // matrices are not adjacent.
    for (uint32_t i = 0; i < *count; ++i)
        std::memcpy(out + i * 12, palette[i].m, 12 * sizeof(float));
    *matrices = reinterpret_cast<const float(*)[12]>(s_frustum3x4Scratch.Ptr());
}

void DdiModelGetMatrices4x4(uint32_t modelId, uint32_t submodel, uint32_t* count,
                            const float (**matrices)[16]) {
    const GrMatrix* palette;
    GrFrustumSubmodel(modelId, submodel, count, &palette);
    float* out = GrFrustumScratch(s_frustum4x4Scratch, *count * 16);
    for (uint32_t i = 0; i < *count; ++i)
        GrFrustumTo4x4(palette[i], out + i * 16);
    *matrices = reinterpret_cast<const float(*)[16]>(s_frustum4x4Scratch.Ptr());
}

void DdiModelGetMatrix(uint32_t modelId, uint32_t submodel, const GrMatrix** matrix) {
    uint32_t count;
    GrFrustumSubmodel(modelId, submodel, &count, matrix);
}

void DdiModelGetTransformIndices(uint32_t modelId, uint32_t count, const uint32_t indices[],
                                 const float (**blocks)[4]) {
    CIGrIdObject* model = GrFrustumGetModel(modelId);
    uint32_t transformCount;
    const GrMatrix* transforms;
    s_frustumModelProcs->getAuxTransforms(model, &transformCount, &transforms);
    float* out = GrFrustumScratch(s_frustumIndexScratch, count * 4);
    for (uint32_t i = 0; i < count; ++i) {
        // Tested before the mask, which would turn it into index 255. An entry that has been
        // skipped ever since the array grew to hold it reads as zeros.
        if (indices[i] == 0xFFFFFFFF)
            continue;
        // Only the low byte selects: 0x0102 picks transform 2.
        uint32_t index = indices[i] & 0xFF;
        ASSERT(index < transformCount);
        const float(&m)[3][4] = transforms[index].m;
        float* e = out + i * 4;
        e[0] = m[0][0];
        e[1] = m[1][0];
        e[2] = m[0][1];
        e[3] = m[1][1];
    }
    *blocks = reinterpret_cast<const float(*)[4]>(s_frustumIndexScratch.Ptr());
}

void DdiModelGetTextureMatrices(uint32_t modelId, uint32_t count, const uint32_t indices[],
                                const uint32_t threeD[], const float (**matrices)[16]) {
    CIGrIdObject* model = GrFrustumGetModel(modelId);
    uint32_t transformCount;
    const GrMatrix* transforms;
    s_frustumModelProcs->getTextureTransforms(model, &transformCount, &transforms);
    float* out = GrFrustumScratch(s_frustumTextureScratch, count * 16);
    for (uint32_t i = 0; i < count; ++i) {
        if (indices[i] == 0xFFFFFFFF)
            continue;
        uint32_t index = indices[i] & 0xFF;
        ASSERT(index < transformCount);
        float* e = out + i * 16;
        if (threeD[i]) {
            GrFrustumTo4x4(transforms[index], e);
            continue;
        }
        const float(&m)[3][4] = transforms[index].m;
        // The translation sits in the third row, not the fourth as in GrFrustumTo4x4, so (u, v, 1)
        // times the matrix gives m[0][0] u + m[0][1] v + m[0][3] as the new u.
        const float rows[16] = {m[0][0], m[1][0], 0, 0, m[0][1], m[1][1], 0, 0,
                                m[0][3], m[1][3], 1, 0, 0,       0,       0, 1};
        std::memcpy(e, rows, sizeof(rows));
    }
    *matrices = reinterpret_cast<const float(*)[16]>(s_frustumTextureScratch.Ptr());
}

// Impostor records, their per-frame decision and fade, target sets shared per file and
// heading, and the pool of render-target sheets their pictures live in.
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlFile.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/MemHash.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/File.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrSheet.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlKeys.h"
#include "Engine/Model/MdlModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The share of the impostor distance that the eye stands off horizontally. Projection, angle
// directions and quad scale must agree on it, or quads would not match their pictures in size.
constexpr float kImpCos15 = 0.9659258f;

// One picture of a set, seen from one direction. status and renderTarget change together when a
// rectangle is taken or given back; mtl follows once ImpRenderTarget has drawn the picture, and a
// quad must not be shown before that.
struct ImpTarget {
    Coord3f eye;
    int32_t frameStamp;
    // Counts the uses made at the time in frameStamp. ImpPeriodicPass reads a count with an older
    // stamp as 0.
    uint32_t usage;
    uint32_t width, height;
    HGrMaterial mtl;
    HGrTexture renderTarget;
    uint32_t status;
    float rect[4]; // left, top, right, bottom in sheet units
    int32_t maxFade;
};

// Pictures shared by impostors of the same geometry, skeleton, octant and kind. A set whose count
// falls to 0 goes to freeSets but keeps its slot and index, so the ids of other sets do not shift.
struct ImpTargetSet {
    uint32_t hash;
    CModelGeom* geom;
    CModelSkel* skel;
    uint32_t octant;
    uint32_t kind;
    uint32_t noLayered;
    uint32_t count;
    uint32_t index;
    uint32_t numAngles;
    // Where the set's first impostor stood. The eyes are placed relative to it, so impostors
    // elsewhere can share the pictures.
    Coord3f position;
    Coord3f forward;
    float projRect[4];
    float farDepth;
    ImpTarget targets[MODEL_IMPOSTOR_ANGLES];
    TLink<ImpTargetSet> freeLink;
};

// One impostor. quad is null after ImpReleaseAll until MdlImpostorUpdate makes it again, and a
// null currentMtl makes that update send the material and texture transform anew.
struct ImpRecord {
    HGrModel quad;
    HGrMaterial currentMtl;
    uint32_t numAngles;
    uint32_t alpha;
    uint32_t targetSetId;
    Coord3f position;
    int32_t lastTime;
    // -1 until the first IMdlImpostorStepFade, after that 0 to MDL_IMPOSTOR_FADE_FULL.
    int32_t fade;
    float tiltA[4], tiltB[4];
    uint32_t index;
    TLink<ImpRecord> freeLink;
};

struct ImpSheet {
    HGrTextureSheet sheet;
    TLink<ImpSheet> link;
};

// Ids are positions in the two arrays, so entries stay in place and are reused through the free
// lists. The sheet counts are kept by hand and must change with the sheet lists.
struct ImpManager {
    TArray<ImpRecord*> m_impostors{64};
    TList<ImpRecord> freeRecords{LinkOffset<ImpRecord>(&ImpRecord::freeLink)};
    TArray<ImpTargetSet*> m_targetSetRef{64};
    TList<ImpTargetSet> freeSets{LinkOffset<ImpTargetSet>(&ImpTargetSet::freeLink)};
    TList<ImpSheet> freeSheets{LinkOffset<ImpSheet>(&ImpSheet::link)};
    TList<ImpSheet> fullSheets{LinkOffset<ImpSheet>(&ImpSheet::link)};
    uint32_t m_freeSheetCount = 0;
    uint32_t m_fullSheetCount = 0;
    uint32_t sheetWidth = 0, sheetHeight = 0;
    bool available = false;
    // Set when sheets are made or a rectangle is taken; MdlImpostorTick skips its pass while it is
    // clear.
    bool dirty = false;
    uint32_t resetCount = 0;
    int32_t lastPass = 0;
};

ImpManager* s_imp = nullptr;
// The target counter is more than a statistic: ImpPeriodicPass takes it as the number of pictures
// the sheets can hold.
uint32_t s_perfCounts[IMP_COUNTERS] = {};
HGrMaterial s_dummyMtl = nullptr;
TArray<HGrModel>* s_modelArray = nullptr;

// The picture's creation flags: no impostor, no sounds, full detail, ready at once.
constexpr uint32_t kImpPictureFlags = 0x36;
constexpr uint32_t kImpPictureFlagsKind1 = 0x76;
// The sequence a picture poses (its stand pose) and its play flag.
constexpr uint32_t kImpPictureSequence = 0x8985FC36;
constexpr uint32_t kImpPictureEffect = 2;
constexpr uint32_t kImpQuadGroup = 3;
constexpr uint32_t kImpQuadUserBits = 0xC0000000;
// Keeps the neighbouring rectangles of a sheet out of a picture's edge.
constexpr float kImpInset = 0.006f;

// Made on first use (nothing runs before main); id 0 of both arrays is a placeholder.
ImpManager& ImpGet() {
    if (!s_imp) {
        s_imp = new ImpManager;
        auto* none = new ImpRecord{};
        none->numAngles = MODEL_IMPOSTOR_ANGLES;
        s_imp->m_impostors.Add(none);
        // ImpPeriodicPass walks the sets from id 0 and asserts the angle count, so even the
        // placeholder needs it.
        auto* noSet = new ImpTargetSet{};
        noSet->numAngles = MODEL_IMPOSTOR_ANGLES;
        s_imp->m_targetSetRef.Add(noSet);
    }
    return *s_imp;
}

ImpRecord* ImpRecordGet(uint32_t id) {
    ImpManager& m = ImpGet();
    ASSERT_MSG(id, "impostorId");
    ASSERT_MSG(id < m.m_impostors.Count(), "impostorId < m_impostors.Count()");
    ImpRecord* r = m.m_impostors[id];
    ASSERT_MSG(r->index == id, "m_impostors[impostorId]->index == impostorId");
    return r;
}

// Takes a heading of any length and ignores z. A vertical one counts as (0, 1), which is octant 2.
uint32_t ImpOctantOf(const Coord3f& forward) {
    float x = forward.x, y = forward.y;
    const float len = std::sqrt(x * x + y * y);
    if (len == 0.0f)
        return IMdlImpostorOctant(0.0f, 1.0f);
    return IMdlImpostorOctant(x / len, y / len);
}

// Hashes the two pointers, not what they point to. ImpFindOrCreateSet still compares the pointers
// themselves.
uint32_t ImpHash(const CModelGeom* geom, const CModelSkel* skel) {
    uint32_t hash = MEM_HASH_SEED;
    MemHash(&hash, &geom, sizeof(geom));
    MemHash(&hash, &skel, sizeof(skel));
    return hash;
}

// Near-plane rectangle and far depth of the first cylinder seen from the impostor
// distance, along the x axis, 129.4 above the cylinder's reference point.
void ImpProjection(const MdlCylinder& c, float distance, float rect[4], float* farDepth) {
    // Heights are negative because up is -z. Eye and aim point must match those of
    // ImpFindOrCreateSet and ImpRenderTarget, which use 76 + 129.4 = 205.4 for the eye as well.
    const Coord3f eye = {distance * kImpCos15, 0.0f, -205.4f};
    const Coord3f at = {0.0f, 0.0f, -76.0f};
    // A right-handed look-at basis with up (0, 0, -1).
    Coord3f zAxis = {at.x - eye.x, at.y - eye.y, at.z - eye.z};
    float len = std::sqrt(MathVec3LengthSq(zAxis));
    zAxis = {zAxis.x / len, zAxis.y / len, zAxis.z / len};
    const Coord3f up = {0.0f, 0.0f, -1.0f};
    Coord3f xAxis;
    // distance must not be 0: the eye would stand straight above its aim point, this product would
    // be zero, and the division by its length would fail.
    MathCross(&xAxis, up, zAxis);
    len = std::sqrt(MathVec3LengthSq(xAxis));
    xAxis = {xAxis.x / len, xAxis.y / len, xAxis.z / len};
    Coord3f yAxis;
    MathCross(&yAxis, zAxis, xAxis);
    Coord3f corners[8];
    uint32_t n = 0;
    for (float z : {-c.offset, -c.height})
        for (float sx : {-1.0f, 1.0f})
            for (float sy : {-1.0f, 1.0f})
                corners[n++] = {sx * c.radius, sy * c.radius, z};
    // The farthest corner has to be known first, since the second loop projects onto the plane at
    // that depth.
    float farZ = -1e30f;
    Coord3f view[8];
    for (uint32_t i = 0; i < 8; ++i) {
        Coord3f d;
        MathVec3Sub(&d, corners[i], eye);
        view[i] = {MathVec3Dot(d, xAxis), MathVec3Dot(d, yAxis), MathVec3Dot(d, zAxis)};
        if (view[i].z > farZ)
            farZ = view[i].z;
    }
    rect[0] = rect[1] = 1e30f;
    rect[2] = rect[3] = -1e30f;
    for (uint32_t i = 0; i < 8; ++i) {
        // Follows the line from the eye: x = 30 at depth 900 becomes 30 * 1000 / 900 = 33.3 when
        // the farthest corner is at 1000.
        const float px = view[i].x * farZ / view[i].z, py = view[i].y * farZ / view[i].z;
        rect[0] = std::fmin(rect[0], px);
        rect[1] = std::fmin(rect[1], py);
        rect[2] = std::fmax(rect[2], px);
        rect[3] = std::fmax(rect[3], py);
    }
    *farDepth = farZ;
}

// The white one-layer material of quads whose picture is gone.
HGrMaterial ImpMakeDummyMtl() {
    HGrTexture white = GrTextureCreateColor(0xFFFFFFFF);
    const uint32_t op = 0, layer = 18;
    HGrMaterial mtl = GrMaterialCreate(1, &white, &op, &layer, nullptr, nullptr, 0, 0);
    HandleCloseIfValid(white);
    return mtl;
}

// Gives one picture's rectangle back. Callers follow with ImpReturnFullSheets, because a full
// sheet may now have space.
void ImpFreeTarget(ImpTargetSet* set, uint32_t angle) {
    ImpTarget& t = set->targets[angle];
    ASSERT_MSG(t.renderTarget, "m_targetSetRef[targetId]->targets[angle].renderTarget");
    ASSERT_MSG(s_perfCounts[IMP_COUNTER_TARGETS], "s_perfCounts[IMP_COUNTER_TARGETS]");
    ASSERT_MSG(s_dummyMtl, "s_dummyMtl");
    ImpManager& m = ImpGet();
    // Quads of the set let go of the picture first, since its area can go to another one. Quads
    // that show a different angle are switched too; their next update sees that currentMtl differs
    // and puts the right material back.
    for (uint32_t id = 1; id < m.m_impostors.Count(); ++id) {
        ImpRecord* r = m.m_impostors[id];
        // A linked freeLink marks a destroyed record, whose targetSetId is left over.
        if (r->freeLink.IsLinked() || r->targetSetId != set->index || !r->quad ||
            r->currentMtl == s_dummyMtl)
            continue;
        GrModelSetMaterial(r->quad, s_dummyMtl);
        r->currentMtl = s_dummyMtl;
    }
    HandleCloseIfValid(t.mtl);
    t.mtl = nullptr;
    HandleClose(t.renderTarget);
    t.renderTarget = nullptr;
    t.status = IMP_STATUS_NOT_AVAILABLE;
    t.usage = 0;
    --s_perfCounts[IMP_COUNTER_TARGETS];
}

// Full sheets that got free area back return to the free list.
void ImpReturnFullSheets() {
    ImpManager& m = ImpGet();
    for (ImpSheet* s = m.fullSheets.Head(); s;) {
        // Read before s moves, because the move reuses the link that leads to the next sheet.
        ImpSheet* next = m.fullSheets.Next(s);
        if (!GrTextureSheetIsFull(s->sheet)) {
            m.freeSheets.LinkTail(s);
            --m.m_fullSheetCount;
            ++m.m_freeSheetCount;
        }
        s = next;
    }
}

// The reverse of ImpReturnFullSheets: sheets without space leave the list that ImpHasRoom and
// ImpAllocTarget search.
void ImpMoveFullSheets() {
    ImpManager& m = ImpGet();
    for (ImpSheet* s = m.freeSheets.Head(); s;) {
        ImpSheet* next = m.freeSheets.Next(s);
        if (GrTextureSheetIsFull(s->sheet)) {
            m.fullSheets.LinkTail(s);
            --m.m_freeSheetCount;
            ++m.m_fullSheetCount;
        }
        s = next;
    }
}

// Reserves nothing, so the result of a later ImpAllocTarget must still be checked. An empty list
// gives false.
bool ImpHasRoom(uint32_t width, uint32_t height) {
    ImpManager& m = ImpGet();
    for (ImpSheet* s = m.freeSheets.Head(); s; s = m.freeSheets.Next(s))
        if (GrTextureSheetHasRoom(s->sheet, {width, height}))
            return true;
    return false;
}

void ImpCreateSheets(uint32_t count, uint32_t width, uint32_t height) {
    ImpManager& m = ImpGet();
    ASSERT_MSG(!m.m_freeSheetCount, "!m_freeSheetCount");
    // Without a device, or on one that lacks the target capability, nothing is created and
    // available keeps its value.
    const uint32_t caps = GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
    if (!(caps & MDL_IMPOSTOR_CAP_TARGETS))
        return;
    m.available = true;
    m.m_freeSheetCount = count;
    m.m_fullSheetCount = 0;
    m.sheetWidth = width;
    m.sheetHeight = height;
    m.dirty = true;
    TArray<HHandle> textures;
    for (uint32_t i = 0; i < count; ++i) {
        auto* s = new ImpSheet;
        s->sheet = GrTextureSheetCreate({width, height});
        m.freeSheets.LinkTail(s);
        textures.Add(GrTextureSheetGetTexture(s->sheet));
    }
    GrDevicePreloadTextures(nullptr, textures.Count(), textures.Ptr());
    for (uint32_t i = 0; i < textures.Count(); ++i)
        HandleCloseIfValid(textures[i]);
    if (!s_dummyMtl)
        s_dummyMtl = ImpMakeDummyMtl();
}

// Drops the graphics objects but leaves records and sets with their ids and counts, so live
// impostors can still be updated and destroyed. Their updates return 0 while no sheet exists.
void ImpReleaseAll() {
    ImpManager& m = ImpGet();
    for (uint32_t id = 1; id < m.m_targetSetRef.Count(); ++id) {
        ImpTargetSet* set = m.m_targetSetRef[id];
        for (ImpTarget& t : set->targets) {
            HandleCloseIfValid(t.mtl);
            HandleCloseIfValid(t.renderTarget);
            t.mtl = nullptr;
            t.renderTarget = nullptr;
            t.status = IMP_STATUS_NOT_AVAILABLE;
        }
    }
    for (uint32_t id = 1; id < m.m_impostors.Count(); ++id) {
        HandleCloseIfValid(m.m_impostors[id]->quad);
        m.m_impostors[id]->quad = nullptr;
        m.m_impostors[id]->currentMtl = nullptr;
    }
    for (TList<ImpSheet>* list : {&m.freeSheets, &m.fullSheets})
        while (ImpSheet* s = list->Head()) {
            list->Unlink(s);
            HandleClose(s->sheet);
            delete s;
        }
    m.m_freeSheetCount = m.m_fullSheetCount = 0;
    // The pictures were closed without ImpFreeTarget, so the target counter has to be cleared
    // here.
    std::memset(s_perfCounts, 0, sizeof(s_perfCounts));
    m.available = false;
    HandleCloseIfValid(s_dummyMtl);
    s_dummyMtl = nullptr;
}

// A rectangle of the target's size from the first free sheet that has one.
bool ImpAllocTarget(ImpTargetSet* set, uint32_t angle) {
    ImpManager& m = ImpGet();
    ImpTarget& t = set->targets[angle];
    ASSERT_MSG(t.status == IMP_STATUS_NOT_AVAILABLE,
               "m_targetSetRef[id]->targets[angle].status == IMP_STATUS_NOT_AVAILABLE");
    for (ImpSheet* s = m.freeSheets.Head(); s; s = m.freeSheets.Next(s)) {
        ImgRect rect{};
        HGrTexture texture = GrTextureSheetAlloc(s->sheet, {t.width, t.height}, &rect);
        if (!texture)
            continue;
        ASSERT_MSG(!t.renderTarget, "!impostor->renderTarget");
        t.renderTarget = texture;
        // Pixels become sheet units for the viewport and texture transform: 64 to 96 on a sheet
        // 512 wide is 0.125 to 0.1875.
        t.rect[0] = float(rect.x0) / float(m.sheetWidth);
        t.rect[1] = float(rect.y0) / float(m.sheetHeight);
        t.rect[2] = float(rect.x1) / float(m.sheetWidth);
        t.rect[3] = float(rect.y1) / float(m.sheetHeight);
        // This speaks of the rectangle alone. Each caller runs ImpRenderTarget next, which draws
        // the picture and makes its material.
        t.status = IMP_STATUS_AVAILABLE;
        ++s_perfCounts[IMP_COUNTER_TARGETS];
        m.dirty = true;
        return true;
    }
    return false;
}

// The flush gets the draw out before ImpRenderTarget adds an effect to the same model or leaves
// the render target.
void ImpDraw(uint32_t count, const HGrModel* models) {
    GrDeviceRenderModels(nullptr, count, models, 0);
    GrDeviceFlush(nullptr);
}

// The picture of one angle into its rectangle, and the material that shows it.
void ImpRenderTarget(ImpTargetSet* set, uint32_t angle) {
    ASSERT_MSG(set->index != 0, "targetId != 0");
    ImpTarget& t = set->targets[angle];
    ASSERT_MSG(t.status != IMP_STATUS_NOT_AVAILABLE,
               "m_targetSetRef[targetId]->targets[angle].status != IMP_STATUS_NOT_AVAILABLE");
    const uint32_t flags = set->kind ? kImpPictureFlagsKind1 : kImpPictureFlags;
    // A throwaway model built from the shared geometry and skeleton, so the picture does not
    // depend on the state of an impostor's own model.
    HModel model = ModelCreateFromRecords(set->skel, set->geom, flags, set->position);
    ModelSetPosition(model, set->position, set->forward);
    ModelSetSequence(model, kImpPictureSequence, MODEL_PLAY_NO_FADE);

    // Projection and view are pushed here and popped in reverse order below, which gives the scene
    // its own transforms back.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION,
                       {set->projRect[0], set->projRect[1], set->projRect[2], set->projRect[3]},
                       set->farDepth);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    const Coord3f at = {set->position.x, set->position.y, set->position.z - 76.0f};
    GrTransformLookAt(GR_TRANSFORM_VIEW, t.eye, at, {0.0f, 0.0f, -1.0f});

    if (!s_modelArray)
        s_modelArray = new TArray<HGrModel>;
    TArray<HGrModel>& list = *s_modelArray;
    list.SetCount(0);
    ModelUpdate(model, 0.0f, &list, 0);
    ASSERT_MSG(list.Count() > 0, "s_modelArray.Count() > 0");
    GrModelSetFrustumList(list.Count(), list.Ptr());
    ASSERT_MSG(t.renderTarget, "tex");
    GrDeviceSetRenderTarget(nullptr, t.renderTarget, true);
    // Haze is turned off so that none is drawn into the picture; the pop below restores it.
    GrDevicePushHaze(nullptr);
    GrDeviceSetHaze(nullptr, 0, 0.0f, 0.0f);
    GrDeviceSetHazeHeight(nullptr, 0.0f, 0.0f);
    const uint32_t debug = GrDeviceGetDebugMode(nullptr);
    if (debug != 1)
        GrDeviceSetDebugMode(nullptr, 0);
    // Keeps the drawing inside this picture's rectangle, as the sheet is shared with others.
    GrDeviceSetViewport(nullptr, t.rect);
    // 0 clears alpha as well as colour, so what the model does not cover stays transparent.
    const uint32_t black = 0;
    GrDeviceClear(nullptr, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &black);
    const bool effect = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & MDL_IMPOSTOR_CAP_EFFECT;
    // Without layered materials the effect is added first and one draw is enough. With them the
    // model is drawn plain, then a second time with the effect.
    if (effect && set->noLayered) {
        ModelEffectAdd(model, kImpPictureEffect);
        ImpDraw(list.Count(), list.Ptr());
    } else {
        ImpDraw(list.Count(), list.Ptr());
        if (effect) {
            ModelEffectAdd(model, kImpPictureEffect);
            ImpDraw(list.Count(), list.Ptr());
        }
    }
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    GrDeviceSetViewport(nullptr, whole);
    GrDevicePopHaze(nullptr);
    GrDeviceSetDebugMode(nullptr, debug);
    list.SetCount(0);

    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    HandleClose(model);
    // The assignment below would lose an older material, so ImpFreeTarget and ImpResetRender clear
    // it beforehand.
    ASSERT_MSG(!t.mtl, "!m_targetSetRef[targetId]->targets[angle].mtl");
    // The material's one texture transform is the quad's transform 0.
    const uint32_t transform = 0;
    t.mtl = GrMaterialCreateFromData(MDL_IMPOSTOR_MTL_BYTES, MDL_IMPOSTOR_MTL, 1, &t.renderTarget,
                                     1, &transform, 0);
}

// The quad an impostor draws: the picture's near rectangle scaled out to the impostor
// distance, standing in the x-z plane of the model.
void ImpCreateQuad(ImpRecord* r) {
    ImpManager& m = ImpGet();
    const ImpTargetSet* set = m.m_targetSetRef[r->targetSetId];
    const CModelSkel* skel = set->skel;
    // Brings lengths measured at farDepth to the horizontal impostor distance: with both distance
    // and farDepth 1000, s = 0.966 and a rectangle 60 wide becomes a quad 58 wide.
    const float s = skel->m_impostorDist * kImpCos15 / set->farDepth;
    const MdlCylinder& c = skel->m_cylinders[0];
    const float cz = -(c.height + c.offset) / 2.0f;
    const float e = s * (set->projRect[3] - set->projRect[1]) / 2.0f;
    const float x0 = s * set->projRect[0], x1 = s * set->projRect[2];
    const float vertices[4][5] = {{x0, 0.0f, cz - e, 1.0f, 1.0f},
                                  {x1, 0.0f, cz - e, 0.0f, 1.0f},
                                  {x0, 0.0f, cz + e, 1.0f, 0.0f},
                                  {x1, 0.0f, cz + e, 0.0f, 0.0f}};
    static const uint16_t kIndices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset geoset =
        GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, kIndices, 0);
    // Without a shared dummy a temporary material serves for the creation and is closed below.
    // currentMtl is then null, so the first picture's material counts as a change and is set.
    HGrMaterial mtl = s_dummyMtl ? s_dummyMtl : ImpMakeDummyMtl();
    r->quad = GrModelCreate(1, &geoset, &mtl, nullptr, nullptr);
    ASSERT_MSG(r->quad, "grImpostor");
    r->currentMtl = s_dummyMtl;
    // Makes MdlImpostorSetAlpha send the colour to the new quad as soon as its alpha is above 0.
    r->alpha = 0;
    if (mtl != s_dummyMtl)
        HandleCloseIfValid(mtl);
    HandleCloseIfValid(geoset);
    GrModelSetRenderGroup(r->quad, kImpQuadGroup);
    GrModelSetUserData(r->quad, ExtractArchiveFileId(skel->m_fileName, nullptr) | kImpQuadUserBits);
}

// Hand the sheets to the most used pictures of this frame: idle pictures at the end of
// the usage order give way to used ones that have none.
void ImpPeriodicPass(int32_t now) {
    ImpManager& m = ImpGet();
    struct Entry {
        uint32_t usage, set, angle;
    };
    TArray<Entry> entries;
    for (uint32_t id = 0; id < m.m_targetSetRef.Count(); ++id) {
        ImpTargetSet* set = m.m_targetSetRef[id];
        ASSERT_MSG(set->numAngles == MODEL_IMPOSTOR_ANGLES, "(*imp)->numAngles == MODEL_IMPOSTOR_ANGLES");
        for (uint32_t a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a) {
            const ImpTarget& t = set->targets[a];
            // Usage counts when it was stamped with this very time and the set is still held. The
            // placeholder and free sets come out as 0 and sort to the end.
            const uint32_t usage = t.frameStamp == now && set->count ? t.usage : 0;
            entries.Add({usage, id, a});
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.usage > b.usage; });
    auto target = [&](const Entry& e) -> ImpTarget& { return m.m_targetSetRef[e.set]->targets[e.angle]; };
    // Index of the last entry that fits if the sheets hold as many pictures as now: 5 targets give
    // k = 4, none give -1. Taken before the loop below lowers the counter.
    const int64_t k = int64_t(s_perfCounts[IMP_COUNTER_TARGETS]) - 1;
    int64_t back = int64_t(entries.Count()) - 1;
    for (; back > k && entries[uint32_t(back)].usage == 0; --back)
        if (target(entries[uint32_t(back)]).renderTarget)
            ImpFreeTarget(m.m_targetSetRef[entries[uint32_t(back)].set], entries[uint32_t(back)].angle);
    ImpReturnFullSheets();
    // Nothing beyond k was used, so there are no more used pictures than rectangles.
    if (back == k)
        return;
    for (int64_t front = 0; front < k; ++front) {
        const Entry& e = entries[uint32_t(front)];
        if (!e.set || target(e).renderTarget)
            continue;
        bool allocated = false;
        // Gives up the least used pictures until the new one fits; a freed rectangle may be too
        // small, so one may not be enough. back is not reset, so a picture is considered once in
        // the whole pass.
        for (; back > k && !allocated; --back) {
            const Entry& b = entries[uint32_t(back)];
            if (!target(b).renderTarget)
                continue;
            ImpFreeTarget(m.m_targetSetRef[b.set], b.angle);
            ImpReturnFullSheets();
            allocated = ImpAllocTarget(m.m_targetSetRef[e.set], e.angle);
        }
        if (!allocated)
            return;
        ImpRenderTarget(m.m_targetSetRef[e.set], e.angle);
        ImpMoveFullSheets();
    }
}

void ImpReleaseTargetSet(uint32_t id) {
    ImpManager& m = ImpGet();
    ASSERT_MSG(id, "targetId");
    ASSERT_MSG(id < m.m_targetSetRef.Count(), "targetId < m_targetSetRef.Count()");
    ImpTargetSet* set = m.m_targetSetRef[id];
    if (--set->count)
        return;
    for (uint32_t a = 0; a < set->numAngles; ++a)
        if (set->targets[a].renderTarget)
            ImpFreeTarget(set, a);
    ImpReturnFullSheets();
    // Its key fields stay filled in; the search in ImpFindOrCreateSet passes the set by because
    // count is 0.
    m.freeSets.LinkTail(set);
}

// The set of (geometry, skeleton, octant of forward, kind), found or made; its index.
uint32_t ImpFindOrCreateSet(uint32_t impostorId, CModelGeom* geom, CModelSkel* skel,
                            const Coord3f& position, const Coord3f& forward, uint32_t kind) {
    ImpManager& m = ImpGet();
    ASSERT_MSG(impostorId, "impostorId");
    ASSERT_MSG(impostorId < m.m_impostors.Count(), "impostorId < m_impostors.Count()");
    const uint32_t octant = ImpOctantOf(forward);
    const uint32_t hash = ImpHash(geom, skel);
    for (uint32_t id = 1; id < m.m_targetSetRef.Count(); ++id) {
        ImpTargetSet* existing = m.m_targetSetRef[id];
        if (!existing->count || existing->hash != hash || existing->geom != geom ||
            existing->skel != skel || existing->kind != kind || existing->octant != octant)
            continue;
        ASSERT_MSG(existing->count, "existing->count");
        ++existing->count;
        return existing->index;
    }
    ImpTargetSet* set = m.freeSets.Head();
    uint32_t index;
    if (set) {
        m.freeSets.Unlink(set);
        index = set->index;
    } else {
        set = new ImpTargetSet;
        index = m.m_targetSetRef.Count();
        m.m_targetSetRef.Add(set);
    }
    set->hash = hash;
    set->geom = geom;
    set->skel = skel;
    set->octant = octant;
    set->kind = kind;
    set->count = 1;
    set->index = index;
    // The impostor's numAngles must be set before this call, and ImpPeriodicPass requires it to be
    // MODEL_IMPOSTOR_ANGLES.
    set->numAngles = m.m_impostors[impostorId]->numAngles;
    ASSERT_MSG(set->numAngles, "m_impostors[impostorId]->numAngles");
    set->noLayered = geom->m_layeredMtls.mtlCount == 0;
    set->position = position;
    const float len = std::sqrt(forward.x * forward.x + forward.y * forward.y);
    set->forward = len ? Coord3f{forward.x / len, forward.y / len, 0.0f} : Coord3f{0, 1, 0};
    const MdlCylinder& c = skel->m_cylinders[0];
    const float distance = skel->m_impostorDist;
    ImpProjection(c, distance, set->projRect, &set->farDepth);
    uint32_t w = 0, h = 0;
    IMdlImpostorTargetSize(c.radius, c.height, c.offset, &w, &h);
    for (uint32_t a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a) {
        ImpTarget& t = set->targets[a];
        // Overwrites without closing: a set gets here new, or after its pictures were freed by
        // ImpReleaseTargetSet.
        t = ImpTarget{};
        const Coord2f d = IMdlImpostorAngleDirection(a);
        // d already carries the factor kImpCos15. At distance 1000, angle 7 (22.5 degrees) puts
        // the eye at x + 892, y + 370 and 205.4 above the position.
        t.eye = {position.x + distance * d.x, position.y + distance * d.y, position.z - 76.0f - 129.4f};
        t.width = w;
        t.height = h;
    }
    return index;
}

// After a device reset every picture is drawn again into the rectangle it had.
void ImpResetRender() {
    ImpManager& m = ImpGet();
    if (m.freeSheets.IsEmpty() && m.fullSheets.IsEmpty() && m.available) {
        ImpCreateSheets(MDL_IMPOSTOR_SHEETS, MDL_IMPOSTOR_SHEET_SIZE, MDL_IMPOSTOR_SHEET_SIZE);
    }
    for (uint32_t id = 1; id < m.m_targetSetRef.Count(); ++id) {
        ImpTargetSet* set = m.m_targetSetRef[id];
        for (uint32_t a = 0; a < set->numAngles; ++a) {
            ImpTarget& t = set->targets[a];
            if (t.status == IMP_STATUS_NOT_AVAILABLE)
                continue;
            ASSERT_MSG(t.mtl, "m_targetSetRef[id]->targets[angle].mtl");
            // ImpRenderTarget makes a new material and asserts that the old one is gone. The
            // rectangle is kept, so no sheet is searched.
            HandleClose(t.mtl);
            t.mtl = nullptr;
            ImpRenderTarget(set, a);
        }
    }
    // The quads show the new materials from their next decision.
    for (uint32_t id = 1; id < m.m_impostors.Count(); ++id)
        m.m_impostors[id]->currentMtl = nullptr;
}

} // namespace

// ----- the arithmetic

uint32_t IMdlImpostorOctant(float x, float y) {
    // Sorts a direction into eight sectors of 45 degrees by its larger component and its signs:
    // (0.6, 0.8) has the larger y and two positive parts, so it is 2. Exact diagonals take the
    // first branch, and (1, 0) gives 4 because y = 0 does not count as positive.
    if (std::fabs(x) <= std::fabs(y)) {
        if (y > 0)
            return x >= 0 ? 2 : 1;
        return x >= 0 ? 5 : 6;
    }
    if (y > 0)
        return x >= 0 ? 3 : 0;
    return x >= 0 ? 4 : 7;
}

// Splits the lean of u into a part across f (cross) and a part along it (dot), and makes a unit
// quaternion of each. An upright u = (0, 0, -1) gives a = b = 0 and both tilts {0, 0, 0, -1}.
void IMdlImpostorTilts(const Coord3f& u, const Coord3f& f, float tiltA[4], float tiltB[4]) {
    const float cross = u.x * f.y - f.x * u.y;
    const float dot = u.x * f.x + u.y * f.y;
    // Squares that keep their sign: -0.3 becomes -0.09, so a slight lean turns the quad very
    // little.
    const float a = cross * std::fabs(cross);
    const float b = dot * std::fabs(dot);
    const float na = std::sqrt(1.0f + a * a), nb = std::sqrt(1.0f + b * b);
    // Upside down, the two components trade places: an exactly inverted u gives {0, -1, 0, 0}.
    if (u.z > 0) {
        const float ta[4] = {0, -1 / na, 0, a / na}, tb[4] = {0, -1 / nb, 0, b / nb};
        std::memcpy(tiltA, ta, sizeof(ta));
        std::memcpy(tiltB, tb, sizeof(tb));
    } else {
        const float ta[4] = {0, a / na, 0, -1 / na}, tb[4] = {0, b / nb, 0, -1 / nb};
        std::memcpy(tiltA, ta, sizeof(ta));
        std::memcpy(tiltB, tb, sizeof(tb));
    }
}

// Small models get 32 by 32, larger ones 64 by 64 with one side halved for flat or narrow shapes.
// Radius 100 and extent 40 give 64 by 32, since 100 > 80; radius 20 and extent 100 give 32 by 64.
// MdlImpostorTick relies on 32 being the smallest side.
void IMdlImpostorTargetSize(float radius, float height, float offset, uint32_t* width,
                            uint32_t* height_) {
    const float extent = std::fabs(height - offset);
    if (radius <= 45.0f && extent <= 90.0f) {
        *width = *height_ = 32;
        return;
    }
    *width = *height_ = 64;
    if (radius > 2.0f * extent)
        *height_ = 32;
    else if (extent > 4.0f * radius)
        *width = 32;
}

// Points from the impostor to the eye, while MdlImpostorUpdate takes its index from the opposite
// direction, camera to impostor. The table is ordered to match: an eye at 22.5 degrees looks along
// (-0.92, -0.38), which IMdlImpostorOctant numbers 7.
Coord2f IMdlImpostorAngleDirection(uint32_t angle) {
    static const float kDegrees[MODEL_IMPOSTOR_ANGLES] = {-22.5f, -67.5f, -112.5f, -157.5f,
                                                          157.5f, 112.5f, 67.5f,   22.5f};
    ASSERT(angle < MODEL_IMPOSTOR_ANGLES);
    const double r = kDegrees[angle] * 3.14159265358979323846 / 180.0;
    return {float(std::cos(r)) * kImpCos15, float(std::sin(r)) * kImpCos15};
}

void IMdlImpostorStepFade(int32_t* fade, int32_t* lastTime, bool use, int32_t now,
                          uint32_t updateFlags) {
    // An impostor decided for the first time starts fully in or fully out, without a fade.
    if (*fade < 0) {
        *fade = use ? MDL_IMPOSTOR_FADE_FULL : 0;
        *lastTime = now;
    }
    // lastTime stays as well, so the time passing here counts at the next detailed step.
    if (updateFlags & MODEL_UPDATE_NO_DETAIL)
        return;
    // Worked out in 64 bits and then clamped, so a long gap ends at a limit instead of
    // overflowing. A fade of 30 after 10 ticks out of use is 20.
    const int64_t elapsed = int64_t(now) - *lastTime;
    int64_t f = *fade + (use ? elapsed : -elapsed);
    *lastTime = now;
    *fade = int32_t(f < 0 ? 0 : f > MDL_IMPOSTOR_FADE_FULL ? MDL_IMPOSTOR_FADE_FULL : f);
}

void IMdlImpostorAlphaSplit(uint32_t opacity, int32_t fade, uint32_t* impostorAlpha,
                            uint32_t* modelAlpha) {
    // The impostor's part is rounded down and the model gets the rest, so the two add up to
    // opacity: 255 at half fade is 127 and 128. fade must not be negative, which holds after
    // IMdlImpostorStepFade.
    const float a = float(opacity) * float(fade) / float(MDL_IMPOSTOR_FADE_FULL);
    *impostorAlpha = uint32_t(a);
    *modelAlpha = uint32_t(float(opacity) - float(*impostorAlpha));
}

// ----- start-up and the frame

void MdlImpostorInitialize() {
    ASSERT(PropIsInteractive());
    ImpCreateSheets(MDL_IMPOSTOR_SHEETS, MDL_IMPOSTOR_SHEET_SIZE, MDL_IMPOSTOR_SHEET_SIZE);
    // Remembered so that the first MdlImpostorTick does not take earlier resets for a new one.
    if (GrDeviceExists())
        ImpGet().resetCount = GrDeviceGetResetCount(nullptr);
}

// Frees the graphics objects and keeps the records, so impostors can still be destroyed
// afterwards.
void MdlImpostorShutdown() {
    ASSERT(PropIsInteractive());
    if (s_imp)
        ImpReleaseAll();
}

bool MdlImpostorIsAvailable() {
    return s_imp && s_imp->available;
}

void MdlImpostorTick(int32_t now) {
    ASSERT(PropIsInteractive());
    if (!s_imp || !GrDeviceExists())
        return;
    ImpManager& m = *s_imp;
    const uint32_t resets = GrDeviceGetResetCount(nullptr);
    // After a device reset the pictures are drawn anew, or everything is released if the device
    // now lacks the target capability.
    if (resets != m.resetCount) {
        m.resetCount = resets;
        const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
        if (!(caps & MDL_IMPOSTOR_CAP_TARGETS))
            ImpReleaseAll();
        else
            ImpResetRender();
    }
    if (now - m.lastPass > MDL_IMPOSTOR_PASS_TICKS) {
        m.lastPass = now;
        if (m.dirty) {
            ImpMoveFullSheets();
            ImpReturnFullSheets();
            // 32 by 32 is the smallest picture, so pictures change hands when not even that fits.
            if (!ImpHasRoom(32, 32))
                ImpPeriodicPass(now);
            // Cleared last, because ImpPeriodicPass sets it again through ImpAllocTarget and would
            // otherwise cause another pass.
            m.dirty = false;
        }
    }
}

// ----- records

uint32_t MdlImpostorCreate(CModelGeom* geom, CModelSkel* skel, const Coord3f& position,
                           const Coord3f& forward, const Coord3f& up, uint32_t angles,
                           uint32_t kind) {
    ASSERT(PropIsInteractive());
    ImpManager& m = ImpGet();
    ImpRecord* r = m.freeRecords.Head();
    uint32_t index;
    if (r) {
        m.freeRecords.Unlink(r);
        index = r->index;
    } else {
        r = new ImpRecord;
        index = m.m_impostors.Count();
        ASSERT_MSG(index, "newIndex");
        m.m_impostors.Add(r);
    }
    r->quad = nullptr;
    r->currentMtl = nullptr;
    r->numAngles = angles;
    r->alpha = 0;
    r->position = position;
    r->lastTime = -1;
    r->fade = -1;
    r->index = index;
    const float len = std::sqrt(forward.x * forward.x + forward.y * forward.y);
    const Coord3f flat = len ? Coord3f{forward.x / len, forward.y / len, 0.0f} : Coord3f{0, 0, 0};
    IMdlImpostorTilts(up, flat, r->tiltA, r->tiltB);
    // Has to follow the lines above, as it reads numAngles through the id. ImpCreateQuad in turn
    // finds the set through targetSetId.
    r->targetSetId = ImpFindOrCreateSet(index, geom, skel, position, flat, kind);
    ImpCreateQuad(r);
    return index;
}

void MdlImpostorDestroy(uint32_t impostorId) {
    if (!impostorId)
        return;
    ImpManager& m = ImpGet();
    ASSERT_MSG(impostorId < m.m_impostors.Count(), "impostorId < m_impostors.Count()");
    ImpRecord* r = m.m_impostors[impostorId];
    // The set is released while the record is still whole; the record then joins the free list,
    // and its id can be given out again.
    ImpReleaseTargetSet(r->targetSetId);
    HandleCloseIfValid(r->quad);
    r->quad = nullptr;
    ASSERT_MSG(r->index == impostorId, "m_impostors[impostorId]->index == impostorId");
    m.freeRecords.LinkTail(r);
}

void MdlImpostorSetPosition(uint32_t impostorId, const Coord3f& position, const Coord3f& forward,
                            const Coord3f& up) {
    if (!impostorId)
        return;
    ImpRecord* r = ImpRecordGet(impostorId);
    r->position = position;
    ImpManager& m = ImpGet();
    ImpTargetSet* set = m.m_targetSetRef[r->targetSetId];
    // Within one octant the set, its pictures and the tilts stay as they are, and the position
    // alone changes.
    if (ImpOctantOf(forward) == set->octant)
        return;
    // Read before the release, after which the set may be the very one that ImpFindOrCreateSet
    // fills again.
    CModelGeom* geom = set->geom;
    CModelSkel* skel = set->skel;
    const uint32_t kind = set->kind;
    ImpReleaseTargetSet(r->targetSetId);
    const float len = std::sqrt(forward.x * forward.x + forward.y * forward.y);
    const Coord3f flat = len ? Coord3f{forward.x / len, forward.y / len, 0.0f} : Coord3f{0, 1, 0};
    // The quad is kept, because its shape depends on the skeleton alone; the next update gives it
    // the new set's material.
    r->targetSetId = ImpFindOrCreateSet(impostorId, geom, skel, position, flat, kind);
    IMdlImpostorTilts(up, flat, r->tiltA, r->tiltB);
}

uint32_t MdlImpostorUpdate(uint32_t impostorId, const ModelView& view, float distSqThreshold,
                           int32_t now, uint32_t updateFlags, uint32_t* considered) {
    ImpRecord* r = ImpRecordGet(impostorId);
    ImpManager& m = ImpGet();
    Coord3f d;
    MathVec3Sub(&d, r->position, view.camera);
    const float distSq = MathVec3LengthSq(d);
    const float flatLen = std::sqrt(d.x * d.x + d.y * d.y);
    const uint32_t angle = flatLen ? IMdlImpostorOctant(d.x / flatLen, d.y / flatLen) : IMdlImpostorOctant(0, 1);
    ASSERT_MSG(r->targetSetId < m.m_targetSetRef.Count(), "targetId < m_targetSetRef.Count()");
    ImpTargetSet* set = m.m_targetSetRef[r->targetSetId];
    ASSERT_MSG(angle < set->numAngles, "angle < m_targetSetRef[targetId]->numAngles");
    ImpTarget& t = set->targets[angle];
    const bool room = ImpHasRoom(t.width, t.height);
    const bool available = t.status != IMP_STATUS_NOT_AVAILABLE;
    // Distance is not enough: a picture must exist or find space, otherwise the fade runs back to
    // the model.
    const bool use = distSq >= distSqThreshold && (available || room);
    IMdlImpostorStepFade(&r->fade, &r->lastTime, use, now, updateFlags);
    // This return leaves considered untouched; the later ones set it to 1.
    if ((updateFlags & MODEL_UPDATE_IMPOSTOR_NEAR) && distSq < distSqThreshold)
        return 0;
    // An impostor that is near but still fading out counts as a user too, so its picture is not
    // taken for idle.
    if (!(updateFlags & MODEL_UPDATE_NO_DETAIL) && (distSq >= distSqThreshold || r->fade != 0)) {
        if (t.frameStamp != now) {
            t.frameStamp = now;
            t.usage = 0;
            t.maxFade = 0;
        }
        ++t.usage;
        if (r->fade > t.maxFade)
            t.maxFade = r->fade;
    }
    *considered = 1;
    if (!available && !room)
        return 0;
    if (!r->quad)
        ImpCreateQuad(r);
    if (!available) {
        // Room was found above, so the rectangle is there; a picture that still has none
        // leaves the model to draw itself.
        if (!ImpAllocTarget(set, angle))
            return 0;
        ImpRenderTarget(set, angle);
    }
    ASSERT_MSG(t.mtl, "mtl");
    // Each picture has its own material and rectangle, so material and texture transform are
    // replaced together when angle, set or picture changes.
    if (t.mtl != r->currentMtl) {
        GrModelSetSubmodelMaterial(r->quad, 0, t.mtl);
        r->currentMtl = t.mtl;
        // Narrowed by kImpInset on each side: 0.125 to 0.1875 becomes 0.131 to 0.1815.
        const float left = t.rect[0] + kImpInset, top = t.rect[1] + kImpInset;
        const float right = t.rect[2] - kImpInset, bottom = t.rect[3] - kImpInset;
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {left, 1.0f - top, 0.0f});
        GrTransformScaleXyz(GR_TRANSFORM_TEXTURE, {right - left, -(bottom - top), 1.0f});
        GrModelSetTextureTransform(r->quad, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    return 1;
}

// Needs a quad, so it belongs after an MdlImpostorUpdate that returned 1. The world transform is
// built from the billboard at the record's position, the tilt and the scale, in that order.
void MdlImpostorPlace(uint32_t impostorId, const float billboard[3][4], const Coord3f& direction,
                      float scale) {
    ImpRecord* r = ImpRecordGet(impostorId);
    GrMatrixRows rows;
    std::memcpy(rows, billboard, sizeof(rows));
    rows[0][3] = r->position.x;
    rows[1][3] = r->position.y;
    rows[2][3] = r->position.z;
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, rows);
    // The weight of tiltA: direction.y = 0 leaves tiltB alone, 1 or -1 gives tiltA, and 0.5 mixes
    // a quarter of tiltA with three quarters of tiltB.
    const float t = direction.y * direction.y;
    float a[4];
    std::memcpy(a, r->tiltA, sizeof(a));
    if (direction.y > 0.0f)
        a[1] = -a[1];
    float q[4];
    float len = 0.0f;
    for (uint32_t i = 0; i < 4; ++i) {
        q[i] = r->tiltB[i] + (a[i] - r->tiltB[i]) * t;
        len += q[i] * q[i];
    }
    // A mix of two unit quaternions can be shorter than 1 and has to be normalised; if they cancel
    // out, the identity is used.
    len = std::sqrt(len);
    const MdlQuat turn = len > 0.0f ? MdlQuat{q[0] / len, q[1] / len, q[2] / len, q[3] / len}
                                    : MDL_QUAT_IDENTITY;
    MdlQuatToRows(turn, {0.0f, 0.0f, 0.0f}, rows);
    GrTransformMultiply(GR_TRANSFORM_WORLD, rows);
    if (scale != 1.0f)
        GrTransformScale(GR_TRANSFORM_WORLD, scale);
    GrModelSetWorldTransform(r->quad, 0);
}

int32_t MdlImpostorGetFade(uint32_t impostorId) {
    return ImpRecordGet(impostorId)->fade;
}

// The handle is lent, not duplicated, and is null after ImpReleaseAll until the quad is made
// again.
HGrModel MdlImpostorGetModel(uint32_t impostorId) {
    return ImpRecordGet(impostorId)->quad;
}

uint32_t MdlImpostorSetAlpha(uint32_t impostorId, uint32_t opacity, uint32_t* modelAlpha) {
    ImpRecord* r = ImpRecordGet(impostorId);
    uint32_t a = 0;
    IMdlImpostorAlphaSplit(opacity, r->fade, &a, modelAlpha);
    if (a != r->alpha && r->quad)
        GrModelSetSubmodelColor(r->quad, 0, 0x00FFFFFF | (a << 24));
    r->alpha = a;
    // 1 at full fade, when the impostor has the whole opacity and modelAlpha is 0.
    return r->fade >= MDL_IMPOSTOR_FADE_FULL;
}

// ----- tests

uint32_t IMdlImpostorTargetSetOf(uint32_t impostorId) {
    return ImpRecordGet(impostorId)->targetSetId;
}

uint32_t IMdlImpostorTargetSetCount(uint32_t targetSetId) {
    return ImpGet().m_targetSetRef[targetSetId]->count;
}

uint32_t IMdlImpostorTargetSetOctant(uint32_t targetSetId) {
    return ImpGet().m_targetSetRef[targetSetId]->octant;
}

uint32_t IMdlImpostorFreeSheetCount() {
    return s_imp ? s_imp->m_freeSheetCount : 0;
}

HGrMaterial IMdlImpostorDummyMaterial() {
    return s_dummyMtl;
}

uint32_t IMdlImpostorTargetCount() {
    return s_perfCounts[IMP_COUNTER_TARGETS];
}

// A null result means that the angle has no picture; rect then holds zeros or an earlier picture's
// place.
HGrMaterial IMdlImpostorTarget(uint32_t targetSetId, uint32_t angle, float rect[4]) {
    const ImpTarget& t = ImpGet().m_targetSetRef[targetSetId]->targets[angle];
    std::memcpy(rect, t.rect, sizeof(t.rect));
    return t.mtl;
}

uint32_t IMdlImpostorFullSheetCount() {
    return s_imp ? s_imp->m_fullSheetCount : 0;
}

HGrTexture IMdlImpostorTargetView(uint32_t targetSetId, uint32_t angle, float projRect[4],
                                  float* farDepth, Coord3f* eye) {
    const ImpTargetSet* set = ImpGet().m_targetSetRef[targetSetId];
    std::memcpy(projRect, set->projRect, sizeof(set->projRect));
    *farDepth = set->farDepth;
    *eye = set->targets[angle].eye;
    return set->targets[angle].renderTarget;
}

// Frees the memory that MdlImpostorShutdown leaves, so it has to run after it. One live record is
// enough to stop it.
void IMdlImpostorReset() {
    if (!s_imp)
        return;
    ImpManager& m = *s_imp;
    ASSERT_MSG(!m.available && !m.freeSheets.Head() && !m.fullSheets.Head(), "released");
    for (uint32_t id = 1; id < m.m_impostors.Count(); ++id)
        if (!m.m_impostors[id]->freeLink.IsLinked())
            return; // a live record keeps its id
    for (ImpRecord* r : m.m_impostors)
        delete r;
    for (ImpTargetSet* set : m.m_targetSetRef)
        delete set;
    delete s_imp;
    s_imp = nullptr;
}

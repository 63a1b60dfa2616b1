/*
 * Keeps an overlay on the ground under each character, showing either a shared blob texture or a
 * render target with the character drawn from the sun's direction. One module object holds the
 * render targets, their free indices, the shadow list and the transitions under way.
 * AvShadowAssign ranks the shadows by distance and starts fade-outs, AvShadowUpdate advances the
 * fades and draws, and AvShadowCompleteTransitions swaps the textures, before which no new
 * assignment starts. AvShadowInitialize reads the sun and loads the blob before it builds the
 * targets; AvShadowShutdown expects every shadow to be gone.
 */
#include "Kv/AgentView/AvShadow.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapData.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvSnd.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace IAgentView {

// The state of one shadow. ITakeTexture sets m_group and m_texture together, and a negative
// m_texture makes the overlay show the blob.
class CShadow : public CHandleObject {
public:
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }
    ~CShadow() override;

    // m_width is half the overlay's width. m_length is the character height allowed for, not a
    // length on the ground; ISizeExtent turns both into the rectangle.
    float m_width = 0, m_length = 0;
    // Largest need seen since the last resize, and so the size to shrink to when m_frameCount
    // reaches its limit.
    float m_maxWidth = 0, m_maxLength = 0;
    uint32_t m_frameCount = 0;
    float m_alpha = 1;
    // Alpha lost per second: positive fades out, negative fades in, 0 means no fade is running.
    float m_alphaRate = 0;
    HMapOverlay m_overlay = nullptr;
    MapPoint m_position = {};
    float m_sortKey = 0;
    // Asks for a fresh size after a change of kind: AvShadowUpdate rebuilds a blob's circle,
    // ISizeExtent restarts a texture shadow's extent from zero.
    bool m_newCircle = false;
    int32_t m_group = -1;
    int32_t m_texture = -1;
    // Group to take once the fade-out has ended; -1 while in a transition means the shadow becomes
    // a blob.
    int32_t m_pendingGroup = -1;
    // Covers the fade-out half only; the fade-in runs after the shadow has left the transition
    // array.
    bool m_inProximityTransition = false;
    bool m_priority = false;
    bool m_listed = false;    // in the shadow list (every shadow but the big ones)
    HModel m_model = nullptr; // for the blob radius; not referenced
    float m_cylinderRadius = 0;
};

} // namespace IAgentView

using IAgentView::CShadow;

namespace {

constexpr uint32_t SHADOW_GROUPS_MAX = 1;
constexpr uint32_t SCRATCH_SIZE = 256;
// The limits keep the shadow's length in bounds, since it grows with the cotangent of the angle: a
// height of 100 casts about 119 units at 40 degrees and about 9 at 85.
constexpr float SUN_MIN = 0.69813174f; // 40 degrees
constexpr float SUN_MAX = 1.4835298f;  // 85 degrees
constexpr float FADE_START = 1000;
constexpr uint32_t OVERLAY_VALUE = 10;
constexpr float SHADOW_DEPTH = 25000;
// The copy quad is drawn as it stands: no lights, no culling.
constexpr uint32_t SCRATCH_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t SCRATCH_LAYER_FLAGS = 18;

struct ShadowGroupDef {
    uint32_t count, width, height;
};

// Texture groups of each detail level.
const ShadowGroupDef s_levelGroups[AV_SHADOW_DETAIL_MAX + 1] = {
    {0, 0, 0}, {0, 0, 0}, {1, 128, 128}, {9, 128, 128}, {32, 256, 256},
};

// Lives until the program ends, so a detail level, quality or lights set before AvShadowInitialize
// are still there when it runs.
struct ShadowModule {
    uint32_t detail = 0;
    bool initialized = false;
    uint32_t quality = 0;
    // The group table.
    uint32_t groupCount = 0;
    ShadowGroupDef groups[SHADOW_GROUPS_MAX] = {};
    // Indices into m_texture that no shadow holds, used as a stack by ITakeTexture and
    // IReturnTexture.
    TArray<uint32_t> m_freeIndices[SHADOW_GROUPS_MAX];
    TArray<HHandle> m_texture;
    uint32_t groupFirst[SHADOW_GROUPS_MAX] = {}; // first index of each group in m_texture
    TArray<CShadow*> shadows;
    TArray<CShadow*> s_transitionArray;
    HHandle scratch = nullptr;
    HHandle scratchMaterial = nullptr;
    HHandle quad = nullptr;
    HHandle blob = nullptr;
    // Sine, cosine and cotangent of the sun's angle; sunR is the ground length cast per unit of
    // height.
    float sunS = 0, sunC = 1, sunR = 0;
    bool lightsSet = false;
    MapLights blended = {}, base = {};
};

ShadowModule& IModule() {
    static ShadowModule s;
    return s;
}

// Compacts in place and keeps the order. A shadow that isn't in the list changes nothing, so the
// destructor can call this for big shadows too.
void IRemove(TArray<CShadow*>* list, CShadow* shadow) {
    uint32_t out = 0;
    for (uint32_t i = 0; i < list->Count(); ++i)
        if ((*list)[i] != shadow)
            (*list)[out++] = (*list)[i];
    list->Shrink(out);
}

bool IDeviceHasTargets() {
    return GrDeviceExists() &&
           (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & AV_SHADOW_CAPS_TARGETS);
}

// Lights set by AvShadowSetLights win over the map's. Without a map or its environment both
// results are zeroed, so callers need no check.
void IGetLights(MapLights* blended, MapLights* base) {
    ShadowModule& s = IModule();
    if (s.lightsSet) {
        *blended = s.blended;
        *base = s.base;
        return;
    }
    *blended = {};
    *base = {};
    const MapData* map = MapGetData();
    if (map && map->environment) {
        MapGetLights(0, blended);
        MapGetLights(1, base);
    }
}

// Runs only from AvShadowInitialize, so the sun's direction stays fixed until the next
// initialization while the shadow colour follows the lights at each update.
void IReadSun() {
    ShadowModule& s = IModule();
    MapLights blended, base;
    IGetLights(&blended, &base);
    const float a = std::clamp(base.angle, SUN_MIN, SUN_MAX);
    s.sunS = std::sin(a);
    s.sunC = std::cos(a);
    s.sunR = s.sunC / s.sunS;
}

CShadow* IResolve(HShadow handle) {
    return static_cast<CShadow*>(HandleGet(handle, AV_SHADOW_KEY));
}

// Does nothing for a blob. m_group must still name the group the texture came from, so callers
// change it only afterwards; this leaves m_group as it was.
void IReturnTexture(CShadow* shadow) {
    ShadowModule& s = IModule();
    if (shadow->m_texture < 0)
        return;
    ASSERT_MSG(uint32_t(shadow->m_group) < s.groupCount, "group < m_freeIndices.Count()");
    s.m_freeIndices[shadow->m_group].Add(uint32_t(shadow->m_texture));
    shadow->m_texture = -1;
}

// Takes the group's last free index; false when none is free.
bool ITakeTexture(CShadow* shadow, int32_t group) {
    ShadowModule& s = IModule();
    // Cleared before any exit, so a failed take leaves a valid blob. An old texture must have been
    // returned first or its index would be lost.
    shadow->m_group = -1;
    shadow->m_texture = -1;
    if (group < 0)
        return true;
    ASSERT_MSG(uint32_t(group) < s.groupCount, "group < m_freeIndices.Count()");
    TArray<uint32_t>& free = s.m_freeIndices[group];
    if (!free.Count())
        return false;
    // With 9 textures the free list starts as 0 to 8, so the first shadow gets index 8 and the
    // next one 7.
    const uint32_t index = free[free.Count() - 1];
    free.Shrink(free.Count() - 1);
    ASSERT_MSG(index < s.m_texture.Count(), "index < m_texture.Count()");
    shadow->m_group = group;
    shadow->m_texture = int32_t(index);
    return true;
}

// Gives the module's own handle without adding a reference, so callers must not close it.
HHandle IShadowTexture(const CShadow* shadow) {
    ShadowModule& s = IModule();
    if (shadow->m_texture < 0)
        return s.blob;
    ASSERT_MSG(uint32_t(shadow->m_texture) < s.m_texture.Count(), "index < m_texture.Count()");
    return s.m_texture[shadow->m_texture];
}

void ISetOverlayTexture(CShadow* shadow) {
    if (shadow->m_overlay)
        MapOverlaySetLayerTexture(shadow->m_overlay, 0, IShadowTexture(shadow));
}

void IBuildCircle(CShadow* shadow) {
    // A cylinder radius of 80 gives a circle of 60; from 200 upwards the circle stays at 150.
    const float radius = std::min(0.75f * shadow->m_cylinderRadius, AV_SHADOW_BIG_RADIUS);
    if (shadow->m_overlay) {
        MapOverlaySetRadius(shadow->m_overlay, radius);
    } else {
        HHandle texture = IModule().blob;
        const uint32_t flags = OVERLAY_VALUE;
        shadow->m_overlay = MapOverlayCreateCircle(radius, 1, &texture, &flags);
    }
    shadow->m_newCircle = false;
}

// The extent grows at once and shrinks only after a steady stretch of frames.
void ISizeExtent(CShadow* shadow, float radius, float height) {
    const float r = std::min(radius, AV_SHADOW_BIG_RADIUS);
    const float t = std::min(height, AV_SHADOW_BIG_HEIGHT);
    if (shadow->m_newCircle) {
        // A zero extent makes the tests below count as growth for any positive size, so the
        // rectangle is set in this same call.
        shadow->m_width = shadow->m_length = 0;
        shadow->m_newCircle = false;
    }
    bool grew = false;
    if (shadow->m_width < r) {
        // The margin of 10 keeps small pose changes from resizing again: a radius of 40 sets 50,
        // and a later 48 still fits.
        shadow->m_width = r + 10;
        grew = true;
    }
    if (shadow->m_length < t) {
        shadow->m_length = t + 10;
        grew = true;
    }
    if (!grew) {
        shadow->m_maxWidth = std::max(shadow->m_maxWidth, r);
        shadow->m_maxLength = std::max(shadow->m_maxLength, t);
        // Only frames without growth count. Frame 500 in a row falls through and takes the largest
        // need seen, for example from 50 down to 45.
        if (++shadow->m_frameCount < AV_SHADOW_SHRINK_FRAMES)
            return;
        shadow->m_width = shadow->m_maxWidth;
        shadow->m_length = shadow->m_maxLength;
    }
    shadow->m_maxWidth = shadow->m_maxLength = 0;
    shadow->m_frameCount = 0;
    const float w = shadow->m_width;
    // The sun stands on the negative x side, so only the positive x edge is stretched. With the
    // sun at 45 degrees, a half-width of 50 and a height of 100, x runs from -50 to 150.
    const Rect2f rect = {-w, -w, w + shadow->m_length * IModule().sunR, w};
    if (shadow->m_overlay) {
        MapOverlaySetRect(shadow->m_overlay, rect);
    } else if (rect.x1 > rect.x0 && rect.y1 > rect.y0) {
        HHandle texture = IShadowTexture(shadow);
        const uint32_t flags = OVERLAY_VALUE;
        shadow->m_overlay = MapOverlayCreate(rect, 1, &texture, &flags);
    }
}

// The horizontal radius around (x, y) and the height above the lowest point of the
// posed models' bounds.
void IMeasure(const TArray<HGrModel>& list, const Coord3f& at, float* radius, float* height) {
    // Starting from at.z keeps the height from going negative, and an empty list yields 0 for both
    // results. Smaller z is higher up here, so the minimum finds the top.
    float r = 0, lowest = at.z;
    for (HGrModel handle : list) {
        const auto* model = static_cast<const CIGrModel*>(HandleGet(handle, GR_MODEL_KEY));
        if (!model)
            continue;
        for (const GrSubmodel& sub : model->m_submodel) {
            const GrBound& b = sub.bound;
            // Distance to the far side of the box on each axis, so the radius reaches its
            // outermost corner: offsets of 30 and 40 give 50.
            const float dx = std::fabs(b.m_centre.x - at.x) + b.m_boxExtent.x;
            const float dy = std::fabs(b.m_centre.y - at.y) + b.m_boxExtent.y;
            r = std::max(r, std::sqrt(dx * dx + dy * dy));
            lowest = std::min(lowest, b.m_centre.z - b.m_boxExtent.z);
        }
    }
    *radius = r;
    *height = at.z - lowest;
}

void IRenderTexture(CShadow* shadow, HModel model, const Coord3f& at, float elapsed, float speed) {
    ShadowModule& s = IModule();
    const Coord2f forward = {0, 1};
    if (shadow->m_overlay)
        MapOverlaySetPosition(shadow->m_overlay, shadow->m_position, forward);
    // No fog in the shadow pass.
    GrDevicePushHaze(nullptr);
    GrDeviceSetHaze(nullptr, 0xFFFFFFFF, 0.0009765625f, 1.0009766f);
    TArray<HGrModel> list;
    // Must come before IMeasure, which reads the bounds of the models this call poses and appends
    // to the list. It also advances the animation, which is why AvShadowUpdate reports the shadow
    // as rendered.
    AvModel().update(model, elapsed * speed, &list, 6);
    float radius = 0, height = 0;
    IMeasure(list, at, &radius, &height);
    ISizeExtent(shadow, radius, height);
    if (shadow->m_overlay && s.scratch && s.quad) {
        const float w = shadow->m_width, h = shadow->m_length;
        // Half the extent seen from the sun, chosen to match the overlay's rectangle. At 45
        // degrees with w 50 and h 100, d is about 70.7; the rectangle's 200 units foreshortened by
        // the sine are about 141.4, twice d.
        const float d = w * s.sunS + (h / 2) * s.sunC;
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, {-d, -w, d, w}, SHADOW_DEPTH);
        // Aims at half the character's height, whose projection along the sun's ray falls on the
        // centre of the overlay's rectangle.
        const Coord3f target = {at.x, at.y, at.z - h / 2};
        // Subtracting from z moves the eye up. Its distance of 12500 is half of SHADOW_DEPTH,
        // which leaves equal room before and behind the character.
        const Coord3f eye = {target.x - 12500 * s.sunC, target.y, target.z - 12500 * s.sunS};
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, 1});
        GrModelSetFrustumList(list.Count(), list.Ptr());
        GrDeviceSetRenderTarget(nullptr, s.scratch, false);
        const uint32_t clear = 0;
        GrDeviceClear(nullptr, DDI_CLEAR_TARGET, &clear);
        // Keeps the models about 2.6 of the 256 texels away from each edge, so the silhouette does
        // not touch the border of the texture.
        const float viewport[4] = {0.01015625f, 0.01015625f, 0.9898437f, 0.9898437f};
        GrDeviceSetViewport(nullptr, viewport);
        GrDeviceRenderModels(nullptr, list.Count(), list.Ptr(), 0);
        GrDeviceFlush(nullptr);
        // The layer's texture is the render target given to this shadow. The handle obtained here
        // is closed below, once the target is no longer set.
        HHandle texture = MapOverlayGetLayerTexture(shadow->m_overlay, 0);
        GrDeviceSetRenderTarget(nullptr, texture, false);
        const float full[4] = {0, 0, 1, 1};
        GrDeviceSetViewport(nullptr, full);
        // The copy quad spans -1 to 1, so under identity transforms it fills the whole target. The
        // pops below restore the caller's projection and view.
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrModelSetFrustumList(1, &s.quad);
        GrDeviceRenderModels(nullptr, 1, &s.quad, 0);
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, nullptr, true);
        HandleCloseIfValid(texture);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }
    // The list's models are the model's own (an update appends, it hands out no
    // references): closing them would free its graphics model under it.
    GrDevicePopHaze(nullptr);
}

void ICreateScratch() {
    ShadowModule& s = IModule();
    // Makes repeated calls harmless, and lets a detail level be set before initialization:
    // AvShadowInitialize calls this again later.
    if (s.scratch || !s.initialized || !GrDeviceExists())
        return;
    s.scratch = GrTextureCreateRenderTarget({SCRATCH_SIZE, SCRATCH_SIZE}, true);
    const uint32_t op = GR_TEXOP_LOAD, layer = SCRATCH_LAYER_FLAGS;
    s.scratchMaterial =
        GrMaterialCreate(1, &s.scratch, &op, &layer, nullptr, nullptr, SCRATCH_MATERIAL_FLAGS, 0);
    // The quad is built under identity transforms so that whatever the caller had set cannot
    // affect it; each push is matched by a pop below.
    for (uint32_t t : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD}) {
        GrTransformPush(t);
        GrTransformSetIdentity(t);
    }
    s.quad = GrBuildQuad({-1, -1, 1, 1}, 0.5f, 1, s.scratchMaterial);
    GrModelSetWorldTransform(s.quad, 0);
    for (uint32_t t : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD})
        GrTransformPop(t, 1);
}

// Releases the quad before the material and the material before the texture, the reverse of
// creation. The nulls let ICreateScratch build them again.
void IDestroyScratch() {
    ShadowModule& s = IModule();
    HandleCloseIfValid(s.quad);
    HandleCloseIfValid(s.scratchMaterial);
    HandleCloseIfValid(s.scratch);
    s.quad = s.scratchMaterial = s.scratch = nullptr;
}

// Shadows keep the group and texture they hold and return to full alpha at once. Needed before a
// direct reassignment, or a stale pending group would be applied later.
void ICancelTransitions() {
    ShadowModule& s = IModule();
    for (CShadow* shadow : s.s_transitionArray) {
        shadow->m_pendingGroup = -1;
        shadow->m_inProximityTransition = false;
        shadow->m_alpha = 1;
        shadow->m_alphaRate = 0;
    }
    s.s_transitionArray.Clear();
}

// Shadows must have given up their indices before this, because an index kept past it would refer
// to a texture that is gone.
void IDestroyGroups() {
    ShadowModule& s = IModule();
    for (HHandle texture : s.m_texture)
        HandleCloseIfValid(texture);
    s.m_texture.Clear();
    for (uint32_t g = 0; g < SHADOW_GROUPS_MAX; ++g)
        s.m_freeIndices[g].Clear();
    s.groupCount = 0;
}

void ICreateGroups(uint32_t level) {
    ShadowModule& s = IModule();
    IDestroyGroups();
    const ShadowGroupDef& def = s_levelGroups[level];
    // With no group the assignment loops find no slots, so every shadow is a blob. This is the
    // case for levels 0 and 1 or a device without the capability.
    if (!def.count || !IDeviceHasTargets())
        return;
    s.groupCount = 1;
    s.groups[0] = def;
    s.groupFirst[0] = 0;
    for (uint32_t i = 0; i < def.count; ++i) {
        s.m_texture.Add(GrTextureCreateRenderTarget({def.width, def.height}, true));
        s.m_freeIndices[0].Add(i);
    }
    GrDevicePreloadTextures(nullptr, s.m_texture.Count(), s.m_texture.Ptr());
}

// Sorted around the point: priority shadows first, then by squared distance.
void ISort(const Coord2f& point) {
    ShadowModule& s = IModule();
    for (CShadow* shadow : s.shadows) {
        const float dx = shadow->m_position.x - point.x, dy = shadow->m_position.y - point.y;
        // The small addend keeps a normal shadow standing exactly on the point behind a priority
        // one, whose key is 0. Offsets of 3 and 4 give about 25.
        shadow->m_sortKey = shadow->m_priority ? 0 : dx * dx + dy * dy + 0.0001f;
    }
    // Stable, so shadows with equal keys keep their order and don't trade textures from one
    // assignment to the next.
    std::stable_sort(s.shadows.begin(), s.shadows.end(), [](const CShadow* a, const CShadow* b) {
        return a->m_sortKey < b->m_sortKey;
    });
}

// Only marks the shadow; it keeps its old texture while fading out, and the swap waits for
// AvShadowCompleteTransitions.
void IStartTransition(CShadow* shadow, int32_t group) {
    ASSERT_MSG(!shadow->m_inProximityTransition, "m_inProximityTransition == false");
    IModule().s_transitionArray.Add(shadow);
    shadow->m_alpha = 1;
    shadow->m_alphaRate = AV_SHADOW_TRANSITION_RATE;
    shadow->m_pendingGroup = group;
    shadow->m_inProximityTransition = true;
}

// Every shadow reassigned at once (no fades) around the point.
void IReassignNow(const Coord2f& point) {
    ShadowModule& s = IModule();
    ICancelTransitions();
    ISort(point);
    TArray<CShadow*> changed;
    TArray<int32_t> target;
    uint32_t next = 0;
    for (uint32_t g = 0; g < s.groupCount; ++g)
        for (uint32_t n = 0; n < s.groups[g].count && next < s.shadows.Count(); ++n, ++next) {
            CShadow* shadow = s.shadows[next];
            if (shadow->m_group == int32_t(g))
                continue;
            // A blob turning into a texture shadow must not start from an extent left over from an
            // earlier time.
            if (shadow->m_group < 0)
                shadow->m_newCircle = true;
            IReturnTexture(shadow);
            changed.Add(shadow);
            target.Add(int32_t(g));
        }
    // Shadows past the last slot lose their textures. With one slot, a new priority shadow sorts
    // first and the former holder ends up here.
    for (; next < s.shadows.Count(); ++next) {
        CShadow* shadow = s.shadows[next];
        if (shadow->m_texture < 0)
            continue;
        IReturnTexture(shadow);
        shadow->m_newCircle = true;
        changed.Add(shadow);
        target.Add(-1);
    }
    // Taking starts only after all returns. In the one-slot case the priority shadow comes first
    // in the list and would otherwise find no free index.
    for (uint32_t i = 0; i < changed.Count(); ++i) {
        ITakeTexture(changed[i], target[i]);
        ISetOverlayTexture(changed[i]);
    }
}

} // namespace

// IReturnTexture needs the groups to exist still, so shadows must be destroyed before the module
// is shut down.
IAgentView::CShadow::~CShadow() {
    ShadowModule& s = IModule();
    HandleCloseIfValid(m_overlay);
    IReturnTexture(this);
    IRemove(&s.shadows, this);
    IRemove(&s.s_transitionArray, this);
}

void AvShadowSetQuality(uint32_t quality) {
    IModule().quality = quality;
}

uint32_t AvShadowGetQuality() {
    return IModule().quality;
}

void AvShadowSetLights(const MapLights* blended, const MapLights* base) {
    ShadowModule& s = IModule();
    // Both sets are needed for the override; if either is null, IGetLights goes back to the map.
    s.lightsSet = blended && base;
    s.blended = blended ? *blended : MapLights{};
    s.base = base ? *base : MapLights{};
}

void AvShadowInitialize() {
    ShadowModule& s = IModule();
    IReadSun();
    s.blob = AvLoadTexture(AV_SHADOW_BLOB_FILE, GR_TEXTURE_SINGLE_LEVEL);
    // Must be set before ICreateScratch, which returns at once while it is false.
    s.initialized = true;
    if (s.detail >= 2)
        ICreateScratch();
    ICreateGroups(s.detail);
}

void AvShadowShutdown() {
    ShadowModule& s = IModule();
    ASSERT_MSG(!s.shadows.Count(), "shadows left");
    ICancelTransitions();
    IDestroyGroups();
    IDestroyScratch();
    HandleCloseIfValid(s.blob);
    s.blob = nullptr;
    s.initialized = false;
}

bool AvShadowIsInitialized() {
    return IModule().initialized;
}

uint32_t AvShadowGetDetail() {
    return IModule().detail;
}

void AvShadowSetDetail(uint32_t value) {
    ShadowModule& s = IModule();
    if (value > AV_SHADOW_DETAIL_MAX)
        ASSERT_NO_VALID_CASE(value);
    if (value == s.detail)
        return;
    const uint32_t old = s.detail;
    s.detail = value;
    if (value < 2)
        IDestroyScratch();
    else
        ICreateScratch();
    // The new level is already stored, so AvShadowInitialize will build its groups if the module
    // isn't running yet.
    if (!IDeviceHasTargets() || !s.initialized)
        return;
    const ShadowGroupDef& a = s_levelGroups[old];
    const ShadowGroupDef& b = s_levelGroups[value];
    // Levels 0 and 1 have the same empty definition, so moving between them changes nothing. The
    // group count check still forces a build when the groups were not created earlier.
    if (a.count == b.count && a.width == b.width && a.height == b.height &&
        s.groupCount == (b.count ? 1u : 0u))
        return;
    // Textures go back while the old groups still exist, since IReturnTexture checks the group
    // number. The overlays switch to the blob before their render targets are closed, and a later
    // AvShadowAssign hands out the new ones.
    for (CShadow* shadow : s.shadows) {
        if (shadow->m_texture >= 0 || shadow->m_group >= 0) {
            IReturnTexture(shadow);
            shadow->m_group = -1;
            shadow->m_newCircle = true;
            ISetOverlayTexture(shadow);
        }
    }
    ICancelTransitions();
    ICreateGroups(value);
}

HShadow AvShadowCreate(HModel model, const MapPoint& position, bool priority) {
    ShadowModule& s = IModule();
    auto* shadow = new CShadow;
    shadow->m_position = position;
    shadow->m_priority = priority;
    shadow->m_model = model;
    float radius0 = 0, height0 = 0, offset = 0;
    AvModel().getBoundingCylinder(model, 0, &radius0, &height0, &offset);
    const float scale = AvModel().getScale(model);
    float radius1 = 0, height1 = 0;
    AvModel().getBoundingCylinder(model, 1, &radius1, &height1, &offset);
    shadow->m_cylinderRadius = radius1 * scale;
    // The handle has to exist before the first update below, which finds the shadow through it.
    HShadow handle = HandleCreate(shadow, "HShadow", AV_SHADOW_KEY);
    const bool big =
        radius0 * scale >= AV_SHADOW_BIG_RADIUS || height0 * scale >= AV_SHADOW_BIG_HEIGHT;
    // Big shadows stay out of the list, so no assignment can reach them and they remain blobs.
    if (!big) {
        for (uint32_t g = 0; g < s.groupCount; ++g)
            if (ITakeTexture(shadow, int32_t(g)))
                break;
        shadow->m_listed = true;
        s.shadows.Add(shadow);
    }
    if (shadow->m_texture < 0) {
        IBuildCircle(shadow);
    } else {
        bool rendered = false;
        // With zero elapsed time this poses the model and builds the overlay without advancing the
        // animation, so the rendered result can be dropped.
        AvShadowUpdate(handle, model, position, 0, 0, 0, 0, &rendered);
    }
    if (priority && !big)
        IReassignNow({position.x, position.y});
    return handle;
}

void AvShadowUpdate(HShadow handle, HModel model, const MapPoint& position, float z, float elapsed,
                    float speed, float distance, bool* rendered) {
    ShadowModule& s = IModule();
    CShadow* shadow = IResolve(handle);
    *rendered = false;
    shadow->m_position = position;
    shadow->m_model = model;
    float f = 1;
    if (distance > FADE_START) {
        // At distance 1250 the factor is 0.5 with the near limit and about 0.83 with the far one.
        // Past the limit it turns negative and is raised to 0 below.
        const float fadeEnd = s.quality == 4 ? 2500.0f : 1500.0f;
        f = (fadeEnd - distance) / (fadeEnd - FADE_START);
    }
    if (shadow->m_alphaRate != 0) {
        // A rate of 4 takes alpha from 1 to 0.6 in 0.1 seconds. The rate is zeroed at the end of
        // the range, which marks the fade as finished.
        shadow->m_alpha = std::clamp(shadow->m_alpha - elapsed * shadow->m_alphaRate, 0.0f, 1.0f);
        f = std::min(f, shadow->m_alpha);
        if ((shadow->m_alphaRate > 0 && shadow->m_alpha <= 0) ||
            (shadow->m_alphaRate < 0 && shadow->m_alpha >= 1))
            shadow->m_alphaRate = 0;
    }
    // Done ahead of the early return for invisible shadows, so a transition also finishes for a
    // character beyond the fade distance.
    if (shadow->m_inProximityTransition && shadow->m_alphaRate == 0)
        shadow->m_inProximityTransition = false;
    f = std::max(f, 0.0f);
    if (shadow->m_overlay) {
        MapLights blended, base;
        IGetLights(&blended, &base);
        const uint32_t c = blended.colors[0], g = blended.colors[1];
        const float lum = 0.212671f * float((g >> 16) & 0xFF) + 0.71516f * float((g >> 8) & 0xFF) +
                          0.072169f * float(g & 0xFF);
        // A stronger second light lowers the value: intensities of 0.25 and 0.6 with a white
        // second colour give 0.25 + 1 - 0.6 = 0.65.
        const float darkness =
            std::min(0.75f, blended.intensities[0] + 1 - lum * blended.intensities[1] / 255);
        uint32_t color = 0xFF000000;
        for (uint32_t shift : {16u, 8u, 0u}) {
            // Fading scales the colour towards black, while the top byte stays 0xFF. A light
            // channel of 100 at darkness 0.65 gives 190, or 95 at half fade.
            const float channel = (255 - float((c >> shift) & 0xFF) * darkness) * f;
            color |= uint32_t(std::clamp(channel, 0.0f, 255.0f)) << shift;
        }
        MapOverlaySetColor(shadow->m_overlay, color);
    }
    // The colour is already set to black by now. The model isn't posed on this path, so rendered
    // stays false and the caller has to advance the animation.
    if (f <= 0)
        return;
    if (shadow->m_texture >= 0) {
        IRenderTexture(shadow, model, {position.x, position.y, z}, elapsed, speed);
        *rendered = true;
        return;
    }
    // The cylinder is measured again, because the model or its scale may differ from when the
    // shadow was created.
    if (shadow->m_newCircle) {
        float radius = 0, height = 0, offset = 0;
        AvModel().getBoundingCylinder(model, 1, &radius, &height, &offset);
        shadow->m_cylinderRadius = radius * AvModel().getScale(model);
        IBuildCircle(shadow);
    }
    if (shadow->m_overlay)
        MapOverlaySetPosition(shadow->m_overlay, position, {0, 1});
}

void AvShadowFadeOut(HShadow handle, float seconds) {
    CShadow* shadow = IResolve(handle);
    shadow->m_alpha = 1;
    // A time of 0 leaves the rate at 0, so the shadow stays at full alpha and the division is
    // avoided.
    shadow->m_alphaRate = seconds > 0 ? 1 / seconds : 0;
}

void AvShadowAssign(const Coord2f& point) {
    ShadowModule& s = IModule();
    // One batch at a time: the list must be empty again before shadows are ranked anew, which also
    // keeps IStartTransition's assertion true.
    if (!s.shadows.Count() || s.s_transitionArray.Count())
        return;
    ISort(point);
    uint32_t next = 0;
    for (uint32_t g = 0; g < s.groupCount; ++g)
        for (uint32_t n = 0; n < s.groups[g].count && next < s.shadows.Count(); ++n, ++next)
            if (s.shadows[next]->m_group != int32_t(g))
                IStartTransition(s.shadows[next], int32_t(g));
    // Shadows beyond the slots that hold a texture fade towards the blob; those that are blobs
    // already are left alone.
    for (; next < s.shadows.Count(); ++next)
        if (s.shadows[next]->m_texture >= 0)
            IStartTransition(s.shadows[next], -1);
}

void AvShadowCompleteTransitions() {
    ShadowModule& s = IModule();
    // The entries were added by a single AvShadowAssign call with the same rate, and the first one
    // is taken to tell whether the batch has faded.
    if (!s.s_transitionArray.Count() || s.s_transitionArray[0]->m_inProximityTransition)
        return;
    // Every texture goes back before any is taken. If two shadows trade the only slot, the
    // newcomer may come first and would find nothing free in a combined loop.
    for (CShadow* shadow : s.s_transitionArray) {
        IReturnTexture(shadow);
        shadow->m_group = -1;
        shadow->m_newCircle = true;
    }
    for (CShadow* shadow : s.s_transitionArray) {
        ITakeTexture(shadow, shadow->m_pendingGroup);
        shadow->m_pendingGroup = -1;
        // Starts the fade-in from invisible, so the change of texture isn't seen. Clearing the
        // array below allows the next assignment while this fade runs.
        shadow->m_alpha = 0;
        shadow->m_alphaRate = -AV_SHADOW_TRANSITION_RATE;
        ISetOverlayTexture(shadow);
    }
    s.s_transitionArray.Clear();
}

void AvShadowGetState(HShadow handle, AvShadowState* state) {
    const CShadow* shadow = IResolve(handle);
    *state = {shadow->m_group,        shadow->m_texture,
              shadow->m_pendingGroup, shadow->m_inProximityTransition,
              shadow->m_alpha,        shadow->m_alphaRate,
              shadow->m_width,        shadow->m_length,
              shadow->m_overlay};
}

// The handle stays the module's own and becomes invalid when the groups are rebuilt, so don't
// close or keep it.
HHandle AvShadowGetGroupTexture(uint32_t index) {
    const ShadowModule& s = IModule();
    return index < s.m_texture.Count() ? s.m_texture[index] : nullptr;
}

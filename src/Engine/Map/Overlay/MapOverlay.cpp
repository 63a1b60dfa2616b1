/*
 * Drapes textured layers over the terrain or over a prop's collision surface. Most setters just
 * record state and mark the overlay dirty; MapOverlayRenderAll then has IOverlayRebuild query the
 * surface again for dirty visible overlays, and IOverlayUpdateLayers sets each layer's colour and
 * texture transform on every render. The mesh and its checksum persist between rebuilds, so a
 * surface that has not changed keeps its model. Each overlay owns its handles and sits in a list
 * that must be empty before it is destroyed.
 */
#include "Engine/Map/Overlay/MapOverlay.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Model/Model.h"

#include <cmath>

namespace {

constexpr uint32_t OVERLAY_MATERIAL_FLAGS = 0x40;
constexpr uint32_t OVERLAY_SORT = 4;
constexpr uint32_t OVERLAY_TEX_FLAGS = 0x980;
constexpr uint32_t OVERLAY_TEX_FLAGS2 = 0x99A;
constexpr uint32_t OVERLAY_TEX_OP = 7;
// Half a unit above the ground (z points down).
constexpr float OVERLAY_LIFT = -0.5f;
constexpr double OVERLAY_TWO_PI = 6.283185307179586;

// The negated comparisons make a rectangle with a NaN edge count as empty too.
inline bool IOverlayRectIsEmpty(const Rect2f& r) {
    return !(r.x1 > r.x0) || !(r.y1 > r.y0);
}

inline float IOverlayHalfDiagonal(const Rect2f& r) {
    float w = r.x1 - r.x0, h = r.y1 - r.y0;
    return std::sqrt(w * w + h * h) * 0.5f;
}

void IOverlayBuildMaterial(MapOverlay* overlay) {
    uint32_t count = overlay->layers.Count();
    TArray<HHandle> textures;
    TArray<uint32_t> ops, texFlags;
    TArray<int32_t> coords, transforms;
    for (uint32_t i = 0; i < count; ++i) {
        const MapOverlayLayer& layer = overlay->layers[i];
        textures.Add(layer.texture);
        ops.Add((layer.flags & MAP_OVERLAY_LAYER_OP15) | OVERLAY_TEX_OP);
        texFlags.Add(layer.flags & MAP_OVERLAY_LAYER_TEX_FLAGS2 ? OVERLAY_TEX_FLAGS2
                                                                : OVERLAY_TEX_FLAGS);
        coords.Add(-1);
        // Layer i uses texture transform i, the same index IOverlayUpdateLayers passes when it
        // sets the transform.
        transforms.Add(int32_t(i));
    }
    // Only the overlay's own handle is replaced. A model that already exists must be given the new
    // material separately, as MapOverlaySetLayerTexture does.
    HandleCloseIfValid(overlay->material);
    overlay->material =
        GrMaterialCreate(count, textures.Ptr(), ops.Ptr(), texFlags.Ptr(), coords.Ptr(),
                         transforms.Ptr(), OVERLAY_MATERIAL_FLAGS, OVERLAY_SORT);
}

MapOverlay* IOverlayCreate(MapOverlayList* list, uint32_t flags, uint32_t layerCount,
                           const HHandle* textures, const uint32_t* layerFlags) {
    MapOverlay* overlay = new MapOverlay;
    // A new overlay has no mesh yet: it is built at its first visible render.
    overlay->flags = flags | MAP_OVERLAY_DIRTY;
    overlay->scaleFactor = 1.0f;
    overlay->color = 0xFFFFFFFF;
    for (uint32_t i = 0; i < layerCount; ++i) {
        MapOverlayLayer layer = {};
        // The overlay keeps its own duplicate, so the caller still has to close the handle it
        // passed. Single entries may be null, and layerFlags may be null as a whole.
        layer.texture = textures[i] ? HandleDuplicate(textures[i]) : nullptr;
        layer.flags = layerFlags ? layerFlags[i] : 0;
        for (uint32_t p = 0; p < MAP_OVERLAY_PARAMS; ++p)
            layer.params[p] = MAP_OVERLAY_PARAM_INIT[p];
        overlay->layers.Add(layer);
    }
    IOverlayBuildMaterial(overlay);
    list->overlays.LinkTail(overlay);
    return overlay;
}

// All alpha-pulsing layers drive the one model colour, so they must pulse together.
bool IOverlayLayersValid(const MapOverlay* overlay) {
    const MapOverlayLayer* pulse = nullptr;
    for (const MapOverlayLayer& layer : overlay->layers) {
        const float* p = layer.params;
        if (layer.flags & MAP_OVERLAY_LAYER_ALPHA_PULSE) {
            // Negated so that NaN fails as well. p[0] is the depth of the pulse, p[1] its time
            // offset and p[2] its frequency; p[3] to p[5] play the same parts for the scale pulse.
            if (!(p[0] > 0 && p[0] <= 1) || !(p[2] >= 0))
                return false;
            if (pulse && (pulse->params[0] != p[0] || pulse->params[1] != p[1] ||
                          pulse->params[2] != p[2]))
                return false;
            // Comparing with the previous pulsing layer is enough, since equality carries along
            // the chain.
            pulse = &layer;
        }
        if (layer.flags & MAP_OVERLAY_LAYER_SCALE_PULSE) {
            if (!(p[3] > 0 && p[3] <= 1) || !(p[5] >= 0))
                return false;
        }
    }
    return true;
}

// Queries the surface under the overlay and makes a new model only if it changed. The early
// returns keep the previous mesh and model; the dirty flag is already cleared by then, so another
// attempt waits for a setter or MapOverlayInvalidateAll.
void IOverlayRebuild(MapOverlay* overlay) {
    MapData* map = MapGetData();
    if (!map)
        return;
    const MapPoint& at = overlay->position;
    bool changed = false;
    // A nonzero plane means the overlay lies on a prop, found through the path data; plane 0 means
    // the terrain.
    if (at.plane) {
        int32_t prop = -1, layer = -1;
        if (map->path)
            PathGetProp(map->path, at.plane, &prop, &layer);
        HModel model = map->props && prop >= 0 ? PropsGetModel(map->props, uint32_t(prop)) : nullptr;
        if (!model)
            return;
        float z = 0;
        MapQueryAltitude(at, overlay->radius, &z, nullptr);
        uint32_t layerChanged = 0;
        // A layer left at -1 is passed as 0.
        ModelGetCollisionGeoset(model, {at.x, at.y, z}, uint32_t(layer + 1), overlay->radius,
                                &overlay->mesh, &overlay->checksum, &layerChanged);
        HandleClose(model);
        changed = layerChanged != 0;
    } else if (!map->terrain) {
        return;
    } else if (overlay->flags & MAP_OVERLAY_CIRCLE) {
        TrnQueryGeoCircle(map->terrain, {at.x, at.y, overlay->radius}, &overlay->mesh,
                          &overlay->checksum, &changed);
    } else {
        const Rect2f& e = overlay->extent;
        // The rotation is stored as (sine, cosine). For a quarter turn, s = 1 and c = 0, the local
        // corner (10, 0) lands at (at.x, at.y + 10).
        const float s = overlay->rotation.x, c = overlay->rotation.y;
        const Coord2f local[4] = {{e.x0, e.y0}, {e.x0, e.y1}, {e.x1, e.y1}, {e.x1, e.y0}};
        Coord2f corners[4];
        for (uint32_t k = 0; k < 4; ++k)
            corners[k] = {at.x + local[k].x * c - local[k].y * s,
                          at.y + local[k].x * s + local[k].y * c};
        TrnQueryGeoQuad(map->terrain, corners, &overlay->mesh, &overlay->checksum, &changed);
    }
    if (!changed)
        return;
    // The old model shows the old surface, so it goes even when the query left no mesh; with a
    // null model the overlay is simply not drawn.
    HandleCloseIfValid(overlay->model);
    overlay->model = nullptr;
    if (!overlay->mesh)
        return;
    HHandle geometry = overlay->mesh, material = overlay->material;
    overlay->model = GrModelCreate(1, &geometry, &material, nullptr, &overlay->color);
    // The position already went into the mesh query, so the world transform holds only the lift.
    // The push and pop give the caller's transform back.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, OVERLAY_LIFT});
    GrModelSetWorldTransform(overlay->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void IOverlayUpdateLayers(MapOverlay* overlay, double t) {
    const Coord2f centre = {overlay->position.x + (overlay->extent.x0 + overlay->extent.x1) * 0.5f,
                            overlay->position.y + (overlay->extent.y0 + overlay->extent.y1) * 0.5f};
    for (uint32_t i = 0; i < overlay->layers.Count(); ++i) {
        const MapOverlayLayer& layer = overlay->layers[i];
        const float* p = layer.params;
        if (layer.flags & MAP_OVERLAY_LAYER_ALPHA_PULSE) {
            // f swings between 1 and 1 - p[0], p[2] times per unit of time. With p[0] = 0.5, an
            // alpha of 200 moves between 200 and 100.
            double f = 1 - (MathCos(OVERLAY_TWO_PI * p[2] * (t + p[1])) + 1) * p[0] / 2;
            double alpha = double(overlay->color >> 24) * f;
            uint32_t a = alpha > 0 ? uint32_t(std::lround(alpha)) : 0;
            // Computed from overlay->color, which stays as set, so the pulse does not build up
            // from one render to the next.
            GrModelSetColor(overlay->model, (overlay->color & 0xFFFFFF) | a << 24);
        }
        float a = overlay->rotation.x, b = overlay->rotation.y;
        // A spinning layer ignores the overlay's own rotation. At t = 0 it has a = 1, b = 0, a
        // quarter turn from the unrotated a = 0, b = 1.
        if (layer.flags & MAP_OVERLAY_LAYER_ROTATE) {
            a = float(MathCos(t * p[6]));
            b = float(MathSin(t * p[6]));
        }
        float su = overlay->scaleFactor * overlay->texScale.x;
        float sv = overlay->scaleFactor * overlay->texScale.y;
        if (layer.flags & MAP_OVERLAY_LAYER_SCALE_PULSE) {
            // k runs from 1 up to 1 / (1 - p[3]): with p[3] = 0.5 it goes from 1 to 2, and the
            // texture shrinks to half its size and back.
            float k = float(2 / (2 - (MathCos(OVERLAY_TWO_PI * p[5] * (t + p[4])) + 1) * p[3]));
            su *= k;
            sv *= k;
        }
        const GrMatrixRows rotation = {{b, -a, 0, 0}, {a, b, 0, 0}, {0, 0, 1, 0}};
        // Texture coordinates come from world position, not from the mesh. Taken from the last
        // step back, the view is undone, the centre moves to the origin, and the point is rotated,
        // scaled and shifted by 0.5. On a rectangle 200 wide, a point 50 from the centre along x
        // gets 50 / 200 + 0.5 = 0.75.
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, {su, sv, 1}, {0.5f, 0.5f, 0});
        GrTransformMultiply(GR_TRANSFORM_TEXTURE, rotation);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-centre.x, -centre.y, 0});
        GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
        GrModelSetTextureTransform(overlay->model, i);
    }
}

} // namespace

void* MapOverlay::operator new(size_t bytes) {
    return MemAlloc(bytes, MEM_FLAG_ZERO);
}

void MapOverlay::operator delete(void* block) {
    MemFree(block);
}

MapOverlay::~MapOverlay() {
    // Destruction is legal only once the last reference has gone.
    ASSERT_MSG(!RefCount(), "!m_refCount");
    HandleCloseIfValid(model);
    HandleCloseIfValid(mesh);
    HandleCloseIfValid(material);
    for (MapOverlayLayer& layer : layers)
        HandleCloseIfValid(layer.texture);
    link.Unlink();
}

MapOverlayList::~MapOverlayList() {
    // The list does not delete its overlays; each must be gone first, unlinked by its own
    // destructor.
    ASSERT_MSG(!overlays.Head(), "!m_list.Head()");
}

MapOverlay* MapOverlayListCreate(MapOverlayList* list, const Rect2f& rect, uint32_t layerCount,
                                 const HHandle* textures, const uint32_t* layerFlags) {
    ASSERT_MSG(!IOverlayRectIsEmpty(rect), "!MathRectIsEmpty(rect)");
    Rect2f r = rect;
    // At least one unit per side keeps the divisions in MapOverlaySetRect finite: x0 = 5 with x1 =
    // 5.25 becomes 5 to 6.
    r.x1 = std::fmax(r.x1, r.x0 + 1.0f);
    r.y1 = std::fmax(r.y1, r.y0 + 1.0f);
    ASSERT_MSG(MathRectIsValid(r), "MathRectIsValid(rect)");
    MapOverlay* overlay = IOverlayCreate(list, 0, layerCount, textures, layerFlags);
    MapOverlaySetRect(overlay, r);
    return overlay;
}

MapOverlay* MapOverlayListCreateCircle(MapOverlayList* list, float radius, uint32_t layerCount,
                                       const HHandle* textures, const uint32_t* layerFlags) {
    MapOverlay* overlay =
        IOverlayCreate(list, MAP_OVERLAY_CIRCLE, layerCount, textures, layerFlags);
    // The minimum of 1 keeps 0.5 / radius finite, and fmax turns a NaN radius into 1 as well.
    MapOverlaySetRadius(overlay, std::fmax(radius, 1.0f));
    return overlay;
}

void MapOverlaySetColor(MapOverlay* overlay, uint32_t color) {
    if (color == overlay->color)
        return;
    overlay->color = color;
    // Colour does not affect the mesh, so no rebuild is needed. Without a model yet, the stored
    // colour is used when IOverlayRebuild creates one.
    if (overlay->model)
        GrModelSetColor(overlay->model, color);
}

void MapOverlaySetAlpha(MapOverlay* overlay, uint8_t alpha) {
    MapOverlaySetColor(overlay, (overlay->color & 0xFFFFFF) | uint32_t(alpha) << 24);
}

void MapOverlaySetLayerParams(MapOverlay* overlay, uint32_t count,
                              const MapOverlayLayerParam* params) {
    for (const MapOverlayLayerParam* ptr = params; ptr < params + count; ++ptr) {
        ASSERT_MSG(ptr->layer < overlay->layers.Count(), "ptr->layerIndex < m_layerArray.Count()");
        ASSERT_MSG(ptr->param < MAP_OVERLAY_PARAMS, "ptr->param < MAP_OVERLAY_PARAMS");
        overlay->layers[ptr->layer].params[ptr->param] = ptr->value;
    }
    // Checked only after all values are stored, so parameters that must agree between pulsing
    // layers can be changed in one call.
    ASSERT_MSG(IOverlayLayersValid(overlay), "validated");
}

void MapOverlaySetPosition(MapOverlay* overlay, const MapPoint& position, const Coord2f& rotation) {
    const MapPoint& p = overlay->position;
    // Setting the same place again, say every frame, must not cost a surface query, hence the
    // exact comparison.
    if (p.x == position.x && p.y == position.y && p.plane == position.plane &&
        overlay->rotation.x == rotation.x && overlay->rotation.y == rotation.y)
        return;
    overlay->position = position;
    overlay->rotation = rotation;
    overlay->flags |= MAP_OVERLAY_DIRTY;
}

void MapOverlaySetTextureScale(MapOverlay* overlay, float scale) {
    // A scale of 2 stores 0.5, so half the texture spans the extent and it looks twice as large.
    // The scale must not be 0.
    overlay->scaleFactor = 1 / scale;
    overlay->flags |= MAP_OVERLAY_DIRTY;
}

void MapOverlaySetRect(MapOverlay* overlay, const Rect2f& rect) {
    overlay->extent = rect;
    overlay->radius = IOverlayHalfDiagonal(rect);
    overlay->flags = (overlay->flags & ~MAP_OVERLAY_CIRCLE) | MAP_OVERLAY_DIRTY;
    // The rectangle must have nonzero sides. The minus sign flips the texture's v axis, which
    // MapOverlaySetRadius does not do.
    overlay->texScale = {1 / (rect.x1 - rect.x0), -1 / (rect.y1 - rect.y0)};
}

void MapOverlaySetRadius(MapOverlay* overlay, float radius) {
    overlay->radius = radius;
    overlay->flags |= MAP_OVERLAY_CIRCLE | MAP_OVERLAY_DIRTY;
    overlay->extent = {-radius, -radius, radius, radius};
    // This is one over the diameter: with radius 50 it is 0.01, so the rim falls at 50 * 0.01 +
    // 0.5 = 1.
    overlay->texScale = {0.5f / radius, 0.5f / radius};
}

void MapOverlaySetLayerTexture(MapOverlay* overlay, uint32_t layer, HHandle texture) {
    ASSERT_MSG(layer < overlay->layers.Count(), "layerIndex < m_layerArray.Count()");
    MapOverlayLayer& entry = overlay->layers[layer];
    HandleCloseIfValid(entry.texture);
    entry.texture = texture ? HandleDuplicate(texture) : nullptr;
    IOverlayBuildMaterial(overlay);
    // The model is updated at once because the rebuild may find the surface unchanged and keep it,
    // old material included.
    if (overlay->model)
        GrModelSetMaterial(overlay->model, overlay->material);
    overlay->flags |= MAP_OVERLAY_DIRTY;
}

void MapOverlayInvalidateAll(MapOverlayList* list) {
    list->rebuildAll = true;
}

void MapOverlayRenderAll(MapOverlayList* list, float elapsed, TArray<HGrModel>* models) {
    list->time += elapsed;
    // With no overlays left the clock restarts, so animation time does not pile up while the list
    // is empty.
    if (list->overlays.IsEmpty())
        list->time = 0;
    for (MapOverlay* overlay = list->overlays.Head(); overlay;
         overlay = list->overlays.Next(overlay)) {
        // Skipped before the dirty flag is touched, so a change made while hidden or fully
        // transparent is picked up at the next visible render.
        if ((overlay->flags & MAP_OVERLAY_HIDDEN) || !(overlay->color >> 24))
            continue;
        if ((overlay->flags & MAP_OVERLAY_DIRTY) || list->rebuildAll) {
            overlay->flags &= ~MAP_OVERLAY_DIRTY;
            IOverlayRebuild(overlay);
        }
        if (overlay->model) {
            IOverlayUpdateLayers(overlay, list->time);
            // The overlay still owns the handle it adds here.
            models->Add(overlay->model);
        }
    }
    list->rebuildAll = false;
}

// The populator's cell fill: which zones and layers grow in a cell, the five slots'
// candidates and the tests each must pass, and the placement query of the path and
// sight builds. A cell's props depend only on its seeds, the zone data, the terrain
// and the coarser levels' props, never on time or the order cells are visited.
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Zone/ZnMap.h"
#include "Engine/Map/Zone/Zones.h"

namespace {

// Where each slot's square (0.4 of the cell's side) starts within the cell.
constexpr float kSlotCorner[SLOTS_PER_CHUNK][2] = {
    {0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};

constexpr float kTwoPi = 6.2831855f;
constexpr float kSteepSlope = 2.9929001f;   // tan^2 of about 60 degrees
constexpr float kGentleSlope = 0.332929f;   // tan^2 of about 30 degrees
constexpr float kShadeRadius = 76.8f;       // smaller props may take the full-shade flag
constexpr float kDeepWater = 120.0f;
constexpr float kDryMargin = 16.0f;
constexpr uint32_t kPropGroup = 8;
constexpr uint32_t kModelFullShade = 0x40;

// The texture record a level-0 layer resolves is kept in the model record's slot.
ZnTexSize* IFillTexRecord(ZnModel* record) {
    return reinterpret_cast<ZnTexSize*>(record);
}

template <class T> T IFillMin(T a, T b) {
    return b < a ? b : a;
}
template <class T> T IFillMax(T a, T b) {
    return a < b ? b : a;
}

bool IFillInRect(const ZnRect& r, int32_t x, int32_t y) {
    return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

bool IFillTooClose(const Coord2f& p, float radius, const ZnProp& prop) {
    const float dx = p.x - prop.position.x, dy = p.y - prop.position.y;
    const float reach = prop.layer->exclusion + radius;
    return dx * dx + dy * dy < reach * reach;
}

// Collects the zones of the partition cell holding the level cell, once each.
void IFillQueryZones(ZnZonePop* pop, const Rect2f& cell) {
    const float mx = (cell.x0 + cell.x1) * 0.5f, my = (cell.y0 + cell.y1) * 0.5f;
    const PartitionCellRect r = pop->partition.RectToCells({mx, my - 1, mx + 1, my});
    if (r.x0 >= r.x1 || r.y0 >= r.y1)
        return;
    pop->partition.QueryCells({r.x0, r.y0, r.x0 + 1, r.y0 + 1});
    const uint32_t stamp = ++pop->partition.m_queryStamp;
    for (PartitionCell* found : pop->partition.Results())
        for (IPartition::Tag* tag = found->tags.Head(); tag; tag = found->tags.Next(tag)) {
            auto* zone = static_cast<IZones::Zone*>(tag->item);
            if (zone->partition.stamp[1] == stamp)
                continue;
            zone->partition.stamp[1] = stamp;
            pop->m_reusableZoneArray.Add(zone);
        }
}

void ZnPopPlaceProp(Zones* zones, ZnProp* prop, bool recorded, const Coord2f& p,
                    const Coord3f& normal, const ZnLayer* layer, float altitude, uint32_t k,
                    bool fullAlpha, CRandom* random) {
    ASSERT_MSG(k < 256, "modelIndex < 256");
    ZnZonePop* pop = &zones->pop;
    const uint32_t flags = layer->modelFlags[k];
    float scale = 1.0f;
    Coord3f position = {p.x, p.y, altitude};
    if (!(flags & ZONE_MODEL_AT_ALTITUDE))
        TrnQueryAltitudeCircle(pop->terrain, {p.x, p.y, 0}, &position.z, nullptr);
    *prop = ZnProp{};
    prop->level = uint8_t(layer->level);
    prop->modelIndex = uint8_t(k);
    prop->layer = layer;
    prop->position = position;
    const bool recording = pop->placements != nullptr;
    float radius = 0;
    if (layer->level == 0) {
        const float angle = random->GetFloat() * kTwoPi;
        ZnPopOrient(pop->terrain, p, normal, flags, angle, &prop->forward, &prop->up);
        prop->texIndex = IFillTexRecord(layer->records[k])->index;
    } else {
        prop->fullShade = fullAlpha;
        if (!recording) {
            // A model freed by the same window change moves here: everything a new
            // model's state would differ in is set below.
            prop->model = ZnMapTakeSpare(&zones->map, layer, k, fullAlpha);
            if (!prop->model) {
                prop->model =
                    ModelCreate(layer->modelNames[k], &position, fullAlpha ? kModelFullShade : 0);
                ModelSetGroup(prop->model, kPropGroup);
            }
        }
        const float angle = random->GetFloat() * kTwoPi;
        ZnPopOrient(pop->terrain, p, normal, flags, angle, &prop->forward, &prop->up);
        if (layer->scaleVariance != 0) {
            const float t = (flags & ZONE_MODEL_SHRINK_ONLY) ? random->GetFloat()
                                                              : 2.0f * random->GetFloat();
            // Whole 1/250 steps, so every build keeps the same scales.
            const int32_t steps = MathFloatToInt((1.0f + layer->scaleVariance * (t - 1.0f)) * 250.0f);
            scale = float(steps) * 0.004f;
        }
        ZnMapComputeOpacity(&zones->map, prop);
        if (!recording) {
            ModelSetPosition(prop->model, prop->position, prop->forward, prop->up);
            ModelSetScale(prop->model, scale);
            ModelSetImpostorDistance(prop->model, layer->impostorDistances[k]);
            ModelSetOpacity(prop->model, uint32_t(prop->opacity * 255.0f));
        }
        radius = scale * layer->records[k]->radius;
    }
    if (recording && !recorded && !(flags & ZONE_MODEL_UNLISTED) &&
        (!pop->skipZeroRadius || radius != 0))
        pop->placements->Add({layer->modelNames[k], prop->position, prop->forward, prop->up,
                              radius, scale});
}

// The model's record on its first use; false for a level-0 model without a ground-cover
// texture record, which has nothing to draw.
bool IFillResolveModel(Zones* zones, const ZnLayer* layer, uint32_t k) {
    if (layer->records[k])
        return true;
    if (layer->level == 0) {
        ZnTexSize* tex = ZnModelsGetTexRecord(&zones->models, layer->modelNames[k]);
        if (!tex)
            return false;
        layer->records[k] = reinterpret_cast<ZnModel*>(tex);
        return true;
    }
    ZnModel* model = ZnModelsGet(&zones->models, layer->modelNames[k]);
    layer->records[k] = model;
    layer->impostorDistances[k] =
        model->fadeDistance < layer->fadeStart ? model->fadeDistance : layer->fadeStart;
    return true;
}

// The coarser props a cell's candidates must keep apart from. All candidates of a
// cell read the same coarser cells, so they are looked up once per cell.
struct IFillNearProps {
    const ZnProp* props[2 * ZONE_LEVEL_COUNT];
    uint32_t counts[2 * ZONE_LEVEL_COUNT];
    uint32_t listCount;
};

void IFillGatherNear(ZnMap* map, uint32_t level, int32_t cx, int32_t cy, IFillNearProps* nearby) {
    nearby->listCount = 0;
    int32_t x = cx, y = cy;
    for (uint32_t l = level + 1; l < ZONE_LEVEL_COUNT; ++l) {
        const uint32_t q = uint32_t(x & 1) + 2 * uint32_t(y & 1);
        // Toward zero: cell -1 lies under the coarser cell 0, as cell 1 does.
        x /= 2;
        y /= 2;
        const ZnLevel& grid = map->levels[l];
        // A cell outside the coarser window holds nothing; the ring would read another.
        ZnProp* props = nullptr;
        uint32_t used = 0;
        if (IFillInRect(grid.active, x, y)) {
            const uint32_t count = ZnMapGetSlot(map, l, x, y, &props, &used);
            if (count) {
                nearby->props[nearby->listCount] = props;
                nearby->counts[nearby->listCount++] = count;
            }
        }
        // Of the coarser neighbour below or to the left, one slot is read.
        if (q == 1 && grid.mapCell.y0 < y && IFillInRect(grid.active, x, y - 1)) {
            if (ZnMapGetSlot(map, l, x, y - 1, &props, &used) && (used & 1u)) {
                nearby->props[nearby->listCount] = &props[0];
                nearby->counts[nearby->listCount++] = 1;
            }
        } else if (q == 0 && grid.mapCell.x0 < x && IFillInRect(grid.active, x - 1, y)) {
            if (ZnMapGetSlot(map, l, x - 1, y, &props, &used) && (used & 2u)) {
                nearby->props[nearby->listCount] = &props[(used & 1u) ? 1 : 0];
                nearby->counts[nearby->listCount++] = 1;
            }
        }
    }
}

bool IFillTestNear(const IFillNearProps& nearby, const Coord2f& p, float radius) {
    for (uint32_t j = 0; j < nearby.listCount; ++j)
        for (uint32_t i = 0; i < nearby.counts[j]; ++i)
            if (IFillTooClose(p, radius, nearby.props[j][i]))
                return true;
    return false;
}

// The cell's props, in the order placed, and the used slots in *usedMask.
uint32_t ZnPopFillLayers(Zones* zones, uint32_t level, int32_t cx, int32_t cy, const Rect2f& rect,
                         ZnProp* props, uint32_t* usedMask) {
    ZnZonePop* pop = &zones->pop;
    const float cs = rect.x1 - rect.x0;
    const float slotSize = cs * 0.4f;
    bool used[SLOTS_PER_CHUNK] = {};
    uint32_t count = 0;
    const IZones::CPlacementKey key = {level, cx, cy};
    const bool recording = pop->placements != nullptr;
    const bool recorded = recording && pop->placementChunks.Find(key);
    // The coarser cells do not change while this cell fills.
    IFillNearProps nearby;
    bool nearbyGathered = false;
    for (const ZnLayerEntry& entry : pop->m_reusableLayerArray) {
        const IZones::Zone* zone = entry.zone;
        const ZnLayer* layer = entry.layer;
        // A layer without models has nothing to choose from.
        if (!layer->modelCount)
            continue;
        CRandom random;
        random.Seed(((((uint32_t(cx) << 4) ^ uint32_t(cy)) << 8 ^ level) << 12) ^ zone->seed);
        const float spacing = layer->spacing;
        const float jitter = slotSize - 2.0f * spacing;
        const int32_t nx = int32_t(uint32_t(cx) ^ zone->seed), ny = int32_t(uint32_t(cy) ^ zone->seed);
        // Only pattern 0 draws its value per slot; the others are the same for the cell.
        float cellValue = 0;
        switch (layer->pattern) {
        case 0: break;
        case 1: cellValue = ZnPopNoise(nx, ny, 0.5f) + ZnPopNoise(nx, ny, 0.125f); break;
        case 2: cellValue = 2.0f * ZnPopNoise(nx, ny, 0.5f); break;
        case 3: cellValue = 2.5f * ZnPopNoise(nx, ny, 0.5f); break;
        case 4: cellValue = 1.0f; break;
        default: ASSERT_NO_VALID_CASE(pattern); cellValue = 2.0f; break;
        }
        for (uint32_t i = 0; i < SLOTS_PER_CHUNK; ++i) {
            if (used[i])
                continue;
            const float c = layer->pattern == 0 ? random.GetFloat() : cellValue;
            if (c > 1.0f)
                continue;
            if (layer->density * c < random.GetFloat())
                continue;
            float dx, dy;
            if (layer->pattern == 4) {
                dx = dy = jitter + spacing;
            } else {
                dx = random.GetFloat() * jitter + spacing;
                dy = random.GetFloat() * jitter + spacing;
            }
            const Coord2f p = {rect.x0 + kSlotCorner[i][0] * cs + dx,
                               rect.y0 + kSlotCorner[i][1] * cs + dy};
            if (entry.coverage != ZONE_COVER_INSIDE && !ZnZoneTestCircle(pop, zone, p, spacing))
                continue;
            if (level < ZONE_LEVEL_COUNT - 1) {
                if (!nearbyGathered) {
                    IFillGatherNear(&zones->map, level, cx, cy, &nearby);
                    nearbyGathered = true;
                }
                if (IFillTestNear(nearby, p, spacing))
                    continue;
            }
            const float d = random.GetFloat();
            uint32_t k = 0;
            while (k < layer->modelCount && !(d <= layer->thresholds[k]))
                ++k;
            if (k == layer->modelCount)
                k = layer->modelCount - 1;
            Coord3f normal = {0, 0, 0};
            const uint32_t site =
                ZnPopTestSite(zones, p, spacing, zone->altitude, layer->modelFlags[k], &normal);
            if (site & ZONE_SITE_REJECT)
                continue;
            if (!IFillResolveModel(zones, layer, k))
                continue;
            ZnPopPlaceProp(zones, &props[count], recorded, p, normal, layer, zone->altitude, k,
                           (site & ZONE_SITE_FULL_ALPHA) != 0, &random);
            ++count;
            used[i] = true;
            *usedMask |= 1u << i;
        }
    }
    if (recording && !recorded) {
        auto* chunk = new (pop->placementChunkPool.Alloc(sizeof(IZones::CPlacementChunk)))
            IZones::CPlacementChunk;
        static_cast<IZones::CPlacementKey&>(*chunk) = key;
        pop->placementChunks.Add(chunk);
    }
    return count;
}

} // namespace

uint32_t ZnPopFillCellProps(Zones* zones, uint32_t level, int32_t cx, int32_t cy, ZnProp* props,
                            uint32_t* used) {
    ZnZonePop* pop = &zones->pop;
    ASSERT_MSG(!pop->m_reusableZoneArray.Count(), "!m_reusableZoneArray.Count()");
    ASSERT_MSG(!pop->m_reusableLayerArray.Count(), "!m_reusableLayerArray.Count()");
    const float cs = float(96u << level);
    const Rect2f rect = {float(cx) * cs, float(cy) * cs, float(cx) * cs + cs, float(cy) * cs + cs};
    IFillQueryZones(pop, rect);
    for (IZones::Zone* zone : pop->m_reusableZoneArray) {
        const ZnDef* def = zone->def;
        if (!def)
            continue;
        const uint32_t coverage = ZnZoneTestCell(pop, zone, level, cx, cy);
        if (coverage == ZONE_COVER_OUTSIDE)
            continue;
        for (uint32_t i = 0; i < def->layerCount; ++i)
            if (def->layers[i].level == level)
                pop->m_reusableLayerArray.Add({zone, &def->layers[i], coverage});
    }
    *used = 0;
    uint32_t count = 0;
    if (pop->m_reusableLayerArray.Count())
        count = ZnPopFillLayers(zones, level, cx, cy, rect, props, used);
    pop->m_reusableLayerArray.Shrink(0);
    pop->m_reusableZoneArray.Shrink(0);
    return count;
}

void ZnPopFillCell(Zones* zones, uint32_t level, int32_t cx, int32_t cy) {
    ZnProp props[SLOTS_PER_CHUNK];
    uint32_t used = 0;
    const uint32_t count = ZnPopFillCellProps(zones, level, cx, cy, props, &used);
    if (count)
        ZnMapSetSlot(&zones->map, level, cx, cy, count, used, props);
}

bool ZnPopTestSpacing(Zones* zones, const Coord2f& p, float radius, uint32_t level, int32_t cx,
                      int32_t cy) {
    IFillNearProps nearby;
    IFillGatherNear(&zones->map, level, cx, cy, &nearby);
    return IFillTestNear(nearby, p, radius);
}

uint32_t ZnPopTestSite(Zones* zones, const Coord2f& p, float radius, float altitude,
                       uint32_t flags, Coord3f* normal) {
    const TrnTerrain* terrain = zones->pop.terrain;
    const Rect2f& map = zones->map.mapRect;
    // Without ground nothing can stand.
    if (!terrain)
        return ZONE_SITE_REJECT;
    if (!(p.x >= map.x0 && p.x < map.x1 && p.y >= map.y0 && p.y < map.y1))
        return ZONE_SITE_REJECT;
    const float left = IFillMax(map.x0, p.x - radius), right = IFillMin(map.x1, p.x + radius + 96.0f);
    const float bottom = IFillMax(map.y0, p.y - radius - 96.0f), top = IFillMin(map.y1, p.y + radius);
    const Rect2f tiles = {float(MathFloatToUnsignedFloor((left - map.x0) / 96.0f)),
                          float(MathFloatToUnsignedFloor((map.y1 - top) / 96.0f)),
                          float(MathFloatToUnsignedCeil((right - map.x0) / 96.0f)),
                          float(MathFloatToUnsignedCeil((map.y1 - bottom) / 96.0f))};
    ASSERT_MSG(MathRectIsValid(tiles), "MathRectIsValid(rect)");
    const uint32_t tx0 = uint32_t(tiles.x0), ty0 = uint32_t(tiles.y0);
    const uint32_t tx1 = uint32_t(tiles.x1), ty1 = uint32_t(tiles.y1);
    if (tx0 == tx1 || ty0 == ty1)
        return ZONE_SITE_ACCEPT;
    const TrnMapMgr& mgr = terrain->mapMgr;
    // The tile bits a site may not touch and must have, settled once for all its tiles.
    const uint32_t tileForbid = (flags & ZONE_MODEL_ON_MARKED_TILES) ? 0u : 0x2u;
    const uint32_t tileNeed = (flags & ZONE_MODEL_ONLY_MARKED_TILES) ? 0x40u : 0u;
    // A terrain made without tile data has no flags to forbid anything.
    if ((tileForbid | tileNeed) && mgr.tileValues.Count() && mgr.GetTileCount())
        for (uint32_t ty = ty0; ty < ty1; ++ty)
            for (uint32_t tx = tx0; tx < tx1; ++tx) {
                const uint32_t tile = TrnGetTileValue(terrain, tx, ty);
                if ((tile & tileForbid) || (tile & tileNeed) != tileNeed)
                    return ZONE_SITE_REJECT;
            }
    if (!(flags & ZONE_MODEL_NO_HEIGHT_RULE)) {
        // z grows downward: a smaller height is higher ground. Water models need ground no
        // higher than their floor, the others ground above the dry line.
        const bool wet =
            (flags & (ZONE_MODEL_DEEP_WATER | ZONE_MODEL_AT_ALTITUDE | ZONE_MODEL_UNDERWATER)) != 0;
        const float wetFloor = (flags & ZONE_MODEL_DEEP_WATER) ? altitude + kDeepWater : altitude;
        const float dryLine = altitude - kDryMargin;
        for (uint32_t ty = ty0; ty < ty1; ++ty)
            for (uint32_t tx = tx0; tx < tx1; ++tx) {
                const float h = mgr.heights.At(tx, ty);
                if (wet ? h < wetFloor : h > dryLine)
                    return ZONE_SITE_REJECT;
            }
    }
    if (flags & ZONE_MODEL_FLAT) {
        TrnQueryNormalAtPoint(terrain, p, normal);
        if (normal->z * normal->z < (normal->x * normal->x + normal->y * normal->y) * kSteepSlope)
            return ZONE_SITE_REJECT;
    } else if (flags & ZONE_MODEL_CLIFF) {
        TrnQueryNormalAtPoint(terrain, p, normal);
        if ((normal->x * normal->x + normal->y * normal->y) * kGentleSlope < normal->z * normal->z)
            return ZONE_SITE_REJECT;
    }
    if (radius <= kShadeRadius && TrnQueryLightAlphaIsFull(terrain, p))
        return ZONE_SITE_FULL_ALPHA;
    return ZONE_SITE_ACCEPT;
}

void ZnZonePopSetRecording(Zones* zones, TArray<ZnPlacement>* placements, bool skipZeroRadius) {
    ZnZonePop* pop = &zones->pop;
    pop->placements = placements;
    pop->skipZeroRadius = skipZeroRadius;
    if (!placements) {
        pop->placementChunks.UnlinkAll();
        pop->placementChunkPool.Clear();
    }
}

void ZnMapGetPlacements(Zones* zones, uint32_t minLevel, bool skipZeroRadius,
                        TArray<ZnPlacement>* placements) {
    ZnMap* map = &zones->map;
    // The query moves the windows by hand and records what it grows.
    ZnMapAheadReset(map);
    ZnZonePopSetRecording(zones, placements, skipZeroRadius);
    ZnRect kept[ZONE_LEVEL_COUNT];
    for (uint32_t l = ZONE_LEVEL_COUNT; l-- > minLevel;) {
        kept[l] = map->levels[l].active;
        ZnMapFreeRect(map, l, kept[l]);
    }
    const ZnLevel& base = map->levels[minLevel];
    const ZnRect& cells = base.mapCell;
    ZnRect block[ZONE_LEVEL_COUNT];
    for (int32_t y = cells.y0; y < cells.y1; y += int32_t(base.height))
        for (int32_t x = cells.x0; x < cells.x1; x += int32_t(base.width)) {
            block[minLevel] = {x, y, IFillMin(x + int32_t(base.width), cells.x1),
                               IFillMin(y + int32_t(base.height), cells.y1)};
            for (uint32_t l = minLevel + 1; l < ZONE_LEVEL_COUNT; ++l) {
                const ZnRect& fine = block[l - 1];
                const ZnRect& clip = map->levels[l].mapCell;
                // The fine cells' spacing test reads coarser cells by a division toward
                // zero, and the cell left of and below those: cover all of them, also
                // where the fine block ends at a negative cell.
                const ZnRect coarse = {(fine.x0 >> 1) - 1, (fine.y0 >> 1) - 1,
                                       ((fine.x1 + 1) >> 1) + 1, ((fine.y1 + 1) >> 1) + 1};
                block[l] = {IFillMax(coarse.x0, clip.x0), IFillMax(coarse.y0, clip.y0),
                            IFillMin(coarse.x1, clip.x1), IFillMin(coarse.y1, clip.y1)};
                // The ring holds the block only when it is no wider than the grid.
                ASSERT(block[l].x1 - block[l].x0 <= int32_t(map->levels[l].width));
                ASSERT(block[l].y1 - block[l].y0 <= int32_t(map->levels[l].height));
            }
            for (uint32_t l = ZONE_LEVEL_COUNT; l-- > minLevel;) {
                ZnLevel& grid = map->levels[l];
                grid.ox = block[l].x0;
                grid.oy = block[l].y0;
                grid.rx = grid.ry = 0;
                // The spacing test reads only cells of the active window.
                grid.active = block[l];
                if (block[l].x0 < block[l].x1 && block[l].y0 < block[l].y1)
                    ZnMapFillRect(zones, l, block[l]);
            }
            for (uint32_t l = ZONE_LEVEL_COUNT; l-- > minLevel;)
                if (block[l].x0 < block[l].x1 && block[l].y0 < block[l].y1)
                    ZnMapFreeRect(map, l, block[l]);
        }
    ZnZonePopSetRecording(zones, nullptr, false);
    for (uint32_t l = ZONE_LEVEL_COUNT; l-- > minLevel;) {
        ZnLevel& grid = map->levels[l];
        grid.ox = kept[l].x0;
        grid.oy = kept[l].y0;
        grid.rx = grid.ry = 0;
        grid.active = kept[l];
        if (kept[l].x0 < kept[l].x1 && kept[l].y0 < kept[l].y1)
            ZnMapFillRect(zones, l, kept[l]);
    }
    ZnMapCloseSpares(map);
    map->m_propsInvalid = 1;
}

void ZonesGetPlacements(Zones* zones, uint32_t minLevel, bool skipZeroRadius,
                        TArray<ZnPlacement>* placements) {
    ASSERT_MSG(zones, "zones");
    ASSERT_MSG(minLevel < ZONE_LEVEL_COUNT, "minMipLevel < ZONE_LEVEL_COUNT");
    ASSERT_MSG(placements, "placementArray");
    ZnMapGetPlacements(zones, minLevel, skipZeroRadius, placements);
}

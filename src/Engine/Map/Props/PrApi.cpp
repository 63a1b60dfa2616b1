/*
 * Keeps a map's set of props: makes and frees it, changes single props by index, and picks the
 * visible ones. PropsUpdate stores the camera, asks the partition for the nearby cells whose
 * visibility bits are set, and puts their props into mainList and reflList for PropsRender to
 * draw. Models are made at the first draw, so setters store their value in the prop and touch the
 * model only if it exists; IPropsCreateModel picks the stored values up later. Colour adjustments
 * and callbacks sit in shared arrays that props refer to by index.
 */
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Props/PrInt.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <new>

namespace {

uint32_t s_propsDetail = 1;

// The window of visibility bits is 25 terrain chunks of 32 tiles.
constexpr uint32_t PROPS_WINDOW_TILES = 400;
constexpr float PROPS_TILE = 96.0f;

// The result can be null: the array may have empty slots, which keep their index, so callers check
// it.
IProps::Prop* IPropsAt(const Props* props, uint32_t index) {
    ASSERT_MSG(props, "props");
    ASSERT_MSG(index < props->propArray.Count(), "index < props->propArray.Count()");
    return props->propArray[index];
}

// Turns a distance into partition cells, rounded up so that a cell the range only partly covers is
// still walked.
uint32_t IPropsWalkRange(const Props* props, float range) {
    return MathFloatToUnsignedCeil(range / (PROPS_TILE * PROPS_CHUNK_TILES));
}

// Bit 37 of a row is bit 5 of its second word. Missing rows, and words at or past the end, read as
// not visible.
bool IPropsBit(const uint32_t* rows, const uint32_t* end, uint32_t rowWords, uint32_t row,
               uint32_t bit) {
    if (!rows)
        return false;
    const uint32_t* word = rows + size_t(row) * rowWords + (bit >> 5);
    return word < end && (*word >> (bit & 31) & 1);
}

} // namespace

void MsPathPack::Pack(const char16_t* names) {
    ASSERT_MSG(!m_charIndex.Count(), "!m_charIndex.Count()");
    m_names = names;
    if (!names)
        return;
    uint32_t offset = 0;
    // The names lie end to end, and an empty one closes the list: "ab", "c" and the closing zero
    // give the offsets 0 and 3.
    while (names[offset]) {
        m_charIndex.Add(offset);
        offset += StrLen(names + offset) + 1;
    }
}

uint32_t CPropsVertexPool::Add(const Coord2f* vertex, uint32_t count) {
    const Coord2f* term = m_vertexArray.Ptr() + m_vertexArray.Count();
    // The source must not lie inside the pool itself, as growing the array may move the storage
    // being read from.
    ASSERT_MSG(!(vertex >= m_vertexArray.Ptr() && vertex <= term) || !m_vertexArray.Ptr(),
               "!(vertex >= m_vertexArray.Ptr() && vertex <= m_vertexArray.Term())");
    uint32_t first = m_vertexArray.Count();
    m_vertexArray.Add(vertex, count);
    // An index rather than a pointer, so it stays good when the array grows.
    return first;
}

Props::Props()
    : keyHash(LinkOffset<PropsKey>(&PropsKey::hashLink)),
      modelDataHash(LinkOffset<PropsModelData>(&PropsModelData::hashLink)) {}

Props::~Props() = default;

// Read when a set is made, so a change does not reach sets that exist already. 0 counts as 1.
void PropsSetDetail(uint32_t factor) {
    s_propsDetail = factor ? factor : 1;
}

Props* IPropsNew(const Rect2f& mapRect) {
    Props* props = new Props;
    // Entry 0 of both arrays is a placeholder, which lets index 0 in a prop mean none.
    props->adjustArray.Add(PropsAdjust{});
    props->callbackArray.Add(PropsCallback{});
    props->drawDist = float(s_propsDetail) * PROPS_DRAW_DIST;
    if (props->drawDist > PROPS_DRAW_DIST_MAX)
        props->drawDist = PROPS_DRAW_DIST_MAX;
    props->envTexture = PostProcGetRenderTarget(3);
    props->partition.SetLinkOffset(LinkOffset<IProps::Prop>(&IProps::Prop::tags));
    props->partition.Create(mapRect, PROPS_CHUNK_TILES);
    props->walkRange = IPropsWalkRange(props, props->drawDist);
    return props;
}

Props* PropsCreate(const Rect2f& mapRect) {
    return IPropsNew(mapRect);
}

void PropsDestroy(Props* props) {
    ASSERT_MSG(props, "props");
    for (IProps::Prop* prop : props->propArray) {
        if (!prop)
            continue;
        if (prop->model)
            HandleClose(prop->model);
        MemFree(prop->blitName);
        // Just the destructor: the record's memory is not freed one by one here.
        prop->~Prop();
    }
    for (PropsKey* key : props->keyArray)
        key->~PropsKey();
    props->keyHash.UnlinkAll();
    // The names are copies made by IPropsGetModelData and need freeing one by one; the records
    // themselves lie in modelDataPool.
    for (PropsModelData* data = props->modelDataHash.Head(); data;
         data = props->modelDataHash.Next(data))
        MemFree(data->fileName);
    props->modelDataHash.UnlinkAll();
    props->partition.Destroy();
    delete props;
}

// One record per file name, made on first request. Props with the same file share it, and with it
// the bounds that IPropsCreateModel measures once.
PropsModelData* IPropsGetModelData(Props* props, const char16_t* fileName) {
    CHashKeyStrI key(fileName);
    PropsModelData* data = props->modelDataHash.Find(key);
    if (data)
        return data;
    data = new (props->modelDataPool.Alloc(sizeof(PropsModelData))) PropsModelData;
    data->fileName = StrDup(fileName);
    // The key is set from the record's own copy, so it does not depend on the caller's string.
    data->SetString(data->fileName);
    props->modelDataHash.Add(data);
    return data;
}

// Props marked as always drawn go to a plain list that PropsUpdate adds whatever the range and
// visibility bits say; the radius does not matter for them.
void IPropsPlace(Props* props, IProps::Prop* prop, float cullRadius) {
    if (prop->flags & PROP_FLAG_ALWAYS)
        props->alwaysArray.Add(prop);
    else
        props->partition.InsertCircle(prop, {prop->pos.x, prop->pos.y}, cullRadius);
}

void PropsEnableFading(Props* props, uint32_t enable) {
    ASSERT_MSG(props, "props");
    // Turning fading off makes every prop count as not hiding the player, so faded ones return to
    // full opacity step by step instead of jumping.
    props->fadeDisabled = !enable;
}

uint32_t PropsGetCount(const Props* props) {
    ASSERT_MSG(props, "props");
    return props->propArray.Count();
}

// Null until the prop's model has been created, even though its file name is known earlier.
const char16_t* PropsGetName(const Props* props, uint32_t index) {
    const IProps::Prop* prop = IPropsAt(props, index);
    if (!prop || !prop->model || !prop->modelData)
        return nullptr;
    return prop->modelData->fileName;
}

HModel PropsGetModel(const Props* props, uint32_t index) {
    const IProps::Prop* prop = IPropsAt(props, index);
    // The caller gets a handle of its own and has to close it.
    return prop && prop->model ? HandleDuplicate(prop->model) : nullptr;
}

uint32_t PropsFind(const Props* props, uint32_t key) {
    ASSERT_MSG(props, "props");
    const PropsKey* record = props->keyHash.Find(THashKeyVal<unsigned>(key));
    // An unknown key gives -1, the largest unsigned value, as 0 is a valid index.
    return record ? record->propIndex : uint32_t(-1);
}

void PropsResetTexture(Props* props, uint32_t index, uint32_t blitId) {
    IProps::Prop* prop = IPropsAt(props, index);
    if (prop && prop->model)
        ModelResetTexture(prop->model, blitId);
}

void PropsSetSequence(Props* props, uint32_t index, uint32_t sequence, uint32_t flags) {
    IProps::Prop* prop = IPropsAt(props, index);
    if (!prop)
        return;
    prop->sequence = sequence;
    prop->sequenceFlags = flags;
    if (prop->model)
        ModelSetSequence(prop->model, sequence, flags);
}

void PropsSetColorAdjust(Props* props, uint32_t index, float brightness, float contrast,
                         float hue, float saturation, float value) {
    IProps::Prop* prop = IPropsAt(props, index);
    if (!prop)
        return;
    PropsAdjust adjust = {0, brightness, contrast, hue, saturation, value};
    // The hash is a quick filter, not proof: swapping brightness and contrast gives the same
    // value, so the search below compares the five numbers as well.
    adjust.hash = std::bit_cast<uint32_t>(brightness) ^ std::bit_cast<uint32_t>(contrast) ^
                  std::bit_cast<uint32_t>(hue) ^ std::bit_cast<uint32_t>(saturation) ^
                  std::bit_cast<uint32_t>(value);
    uint32_t found = 0;
    // Starts behind the placeholder, so 0 can stand for not found. Equal settings share one entry.
    for (uint32_t i = 1; i < props->adjustArray.Count(); ++i) {
        const PropsAdjust& a = props->adjustArray[i];
        if (a.hash == adjust.hash && a.brightness == brightness && a.contrast == contrast &&
            a.hue == hue && a.saturation == saturation && a.value == value) {
            found = i;
            break;
        }
    }
    if (!found)
        found = props->adjustArray.Add(adjust);
    // The same entry as before means the texture already has this adjustment, or will get it at
    // creation.
    if (found == prop->adjustIndex)
        return;
    prop->adjustIndex = uint16_t(found);
    if (prop->model)
        IPropsApplyTexture(props, prop, PROPS_APPLY_ADJUST);
}

void PropsSetTextureCallback(Props* props, uint32_t index, uintptr_t user,
                             PropsTextureCallback callback) {
    IProps::Prop* prop = IPropsAt(props, index);
    if (!prop)
        return;
    // A zero user removes the callback. The call below then finds index 0 and only resets the
    // texture.
    if (!user) {
        prop->callbackIndex = 0;
        if (prop->model)
            IPropsApplyTexture(props, prop, PROPS_APPLY_CALLBACK);
        return;
    }
    uint32_t found = 0;
    for (uint32_t i = 1; i < props->callbackArray.Count(); ++i) {
        // The user value alone is the key: a known one reuses its entry, with the callback stored
        // there.
        if (props->callbackArray[i].user == user) {
            found = i;
            break;
        }
    }
    if (!found)
        found = props->callbackArray.Add({user, callback});
    prop->callbackIndex = uint16_t(found);
    // Done even when the index stays the same, so setting a callback again runs it again on an
    // existing model.
    if (prop->model)
        IPropsApplyTexture(props, prop, PROPS_APPLY_CALLBACK);
}

void PropsCycleVisMode(Props* props) {
    ASSERT_MSG(props, "props");
    if (props->visMode >= PROPS_VIS_MODES)
        ASSERT_NO_VALID_CASE(props->visMode);
    const uint32_t old = props->visMode;
    // Wraps to 0 after the last mode. The old mode goes along so that its display mode can be
    // undone; props without a model take the current mode when theirs is made.
    props->visMode = (props->visMode + 1) % PROPS_VIS_MODES;
    for (IProps::Prop* prop : props->propArray)
        if (prop && prop->model)
            IPropsApplyVisMode(prop, props->visMode, old);
}

// Collects the non-empty cells around a point that are marked visible for the main view, the
// reflection or both. The visibility bits cover a window of 25 by 25 terrain chunks centred on the
// camera's chunk, so map cells are converted to window cells before a bit is read.
void CPartition::QueryVisibleCells(const Coord2f& point, uint32_t range, uint32_t level,
                                   const uint32_t* mainRows, const uint32_t* mainEnd,
                                   const uint32_t* reflRows, const uint32_t* reflEnd) {
    m_results.Shrink(0);
    if (!m_created || !m_dimsX || !m_dimsY)
        return;
    float x = point.x, y = point.y;
    // The largest value still inside the map: a point exactly on the far edge would otherwise fall
    // into a tile one past the last.
    float xMax = std::nextafter(m_rect.x1, m_rect.x0), yMax = std::nextafter(m_rect.y1, m_rect.y0);
    x = x < m_rect.x0 ? m_rect.x0 : x > xMax ? xMax : x;
    y = y < m_rect.y0 ? m_rect.y0 : y > yMax ? yMax : y;
    uint32_t tx = MathFloatToUnsignedFloor((x - m_rect.x0) / 96.0f);
    // Rows count from the top edge, so a larger y gives a smaller row.
    uint32_t ty = MathFloatToUnsignedFloor((m_rect.y1 - y) / 96.0f);
    int chunkX = int(tx / 32), chunkY = int(ty / 32);
    // A cell is 2 << level tiles wide: at level 2 that is 8 tiles, and tile 70 lies in cell 8.
    uint32_t cx = tx >> (level + 1), cy = ty >> (level + 1);
    PartitionCellRect r;
    // Tested before subtracting, as the unsigned difference would wrap below 0. The upper bounds
    // are exclusive: cell 10 with range 3 walks 7 to 12, and range 0 walks nothing.
    r.x0 = cx > range ? cx - range : 0;
    r.y0 = cy > range ? cy - range : 0;
    r.x1 = cx + range < m_dimsX ? cx + range : m_dimsX;
    r.y1 = cy + range < m_dimsY ? cy + range : m_dimsY;
    // Cut down further to the part of the grid in m_cellRect.
    r.x0 = r.x0 > m_cellRect.x0 ? r.x0 : m_cellRect.x0;
    r.y0 = r.y0 > m_cellRect.y0 ? r.y0 : m_cellRect.y0;
    r.x1 = r.x1 < m_cellRect.x1 ? r.x1 : m_cellRect.x1;
    r.y1 = r.y1 < m_cellRect.y1 ? r.y1 : m_cellRect.y1;
    if (r.x0 >= r.x1 || r.y0 >= r.y1)
        return;
    // A terrain chunk of 32 tiles has 1 << shift cells per side, 4 at level 2, so the level may
    // not exceed 4.
    uint32_t shift = 4 - level;
    uint32_t mask = (1u << shift) - 1;
    auto toWindow = [&](uint32_t c, int cameraChunk) {
        // The camera's chunk is number 12 of the window's 0 to 24. At level 2, cell 17 is cell 1
        // of chunk 4; with the camera in chunk 3 it becomes 1 + (13 << 2) = 53.
        int w = int(c & mask) + ((int(c >> shift) - cameraChunk + 12) << shift);
        return w < 0 ? 0u : uint32_t(w);
    };
    uint32_t wx0 = toWindow(r.x0, chunkX), wy0 = toWindow(r.y0, chunkY);
    // The constant counts cells of level 0, two tiles wide: 25 * 32 / 2 = 400. Level 2 has 100
    // cells per side, and its rows take 4 words.
    uint32_t windowCells = PROPS_WINDOW_TILES >> level;
    uint32_t rowWords = (windowCells + 31) >> 5;
    for (uint32_t row = r.y0; row < r.y1; ++row) {
        uint32_t wy = wy0 + (row - r.y0);
        for (uint32_t col = r.x0; col < r.x1; ++col) {
            uint32_t wx = wx0 + (col - r.x0);
            bool main = false, refl = false;
            // Cells outside the window have no bits and count as not visible.
            if (wx < windowCells && wy < windowCells) {
                main = IPropsBit(mainRows, mainEnd, rowWords, wy, wx);
                refl = IPropsBit(reflRows, reflEnd, rowWords, wy, wx);
            }
            if (!main && !refl)
                continue;
            PartitionCell* cell = &m_cells[size_t(row) * m_dimsX + col];
            if (cell->tags.IsEmpty())
                continue;
            // Overwritten by every query, so the flags hold good just for the cells in the current
            // results.
            cell->flags = (main ? 1u : 0u) | (refl ? 2u : 0u);
            m_results.Add(cell);
        }
    }
}

// Must run before PropsRender, which draws from the lists filled here and uses the camera stored
// here for fading.
void PropsUpdate(Props* props, const Coord3f& position, const Coord3f& target,
                 float maxDistance) {
    ASSERT_MSG(props, "props");
    props->camPos = position;
    props->camVec = {target.x - position.x, target.y - position.y, target.z - position.z};
    props->camDist = std::sqrt(props->camVec.x * props->camVec.x +
                               props->camVec.y * props->camVec.y +
                               props->camVec.z * props->camVec.z);
    // A camera on its target has no direction.
    float inverse = props->camDist > 0 ? 1.0f / props->camDist : 0.0f;
    props->camDir = {props->camVec.x * inverse, props->camVec.y * inverse,
                     props->camVec.z * inverse};
    float range = props->drawDist < maxDistance ? props->drawDist : maxDistance;
    // A negative range is raised to 0 before it becomes an unsigned cell count.
    props->walkRange = IPropsWalkRange(props, range > 0 ? range : 0);
    // Emptied, not freed: the lists are refilled every turn.
    props->mainList.Shrink(0);
    props->reflList.Shrink(0);
    // Picks the visibility level whose cells are as wide as the partition's: for 8 tiles, 3 - 1 =
    // 2.
    const uint32_t level = MathHighBitPos(PROPS_CHUNK_TILES) - MathHighBitPos(2);
    const uint32_t *mainEnd = nullptr, *reflEnd = nullptr;
    const uint32_t* mainRows = MapVisGetLevel(0, level, &mainEnd);
    const uint32_t* reflRows = MapVisGetLevel(1, level, &reflEnd);
    props->partition.QueryVisibleCells({position.x, position.y}, props->walkRange, level,
                                       mainRows, mainEnd, reflRows, reflEnd);
    // A prop can hang in several cells. The fresh stamp lets the cell walk add it once per list;
    // the two lists need separate stamps because one cell may be visible in the main view and
    // another in the reflection.
    uint32_t stamp = ++props->updateStamp;
    for (PartitionCell* cell : props->partition.Results()) {
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            auto* prop = static_cast<IProps::Prop*>(tag->item);
            if ((cell->flags & 1) && prop->mainStamp != stamp) {
                prop->mainStamp = stamp;
                props->mainList.Add(prop);
            }
            if ((cell->flags & 2) && prop->reflStamp != stamp) {
                prop->reflStamp = stamp;
                props->reflList.Add(prop);
            }
        }
    }
    // Appended to both lists behind the props found through cells, with no visibility test.
    for (IProps::Prop* prop : props->alwaysArray) {
        props->mainList.Add(prop);
        props->reflList.Add(prop);
    }
}

void PropsGetPathData(const Props* props, TArray<PropsCollisionPoint>* collisionPoints,
                      TArray<Coord2f>* portalPoints) {
    ASSERT_MSG(props, "props");
    ASSERT_MSG(collisionPoints, "collisionPoints");
    ASSERT_MSG(portalPoints, "portalPoints");
    // Added behind whatever the caller's arrays already hold.
    collisionPoints->Add(props->collisionPoints.Ptr(), props->collisionPoints.Count());
    portalPoints->Add(props->portalPoints.Ptr(), props->portalPoints.Count());
}

const uint16_t* PropsGetPlaneProps(const Props* props, uint32_t* count) {
    ASSERT_MSG(props, "props");
    ASSERT_MSG(count, "count");
    *count = props->planeProps.Count();
    // Points into the set's own array, so it must not be used after the set is destroyed.
    return props->planeProps.Ptr();
}

void PropsExport(const Props* props, TArray<PropsExportRow>* rows) {
    ASSERT_MSG(props, "props");
    for (const IProps::Prop* prop : props->propArray) {
        if (!prop)
            continue;
        // Empty slots are skipped, so row numbers can differ from prop indexes; the row carries
        // prop->index for that. A prop without a key gets -1, the value PropsFind returns for no
        // match.
        rows->Add({prop->modelData ? prop->modelData->fileName : nullptr, prop->pos,
                   prop->forward, prop->up, prop->scale,
                   prop->key ? prop->key->GetValue() : uint32_t(-1), prop->flags, prop->index});
    }
}

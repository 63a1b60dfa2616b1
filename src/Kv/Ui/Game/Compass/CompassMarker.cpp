// The compass's map markers.
#include "Kv/Ui/Game/Compass/CompassMarker.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Const/ConstColor.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/Compass/Compass.h"
#include "Kv/Ui/Game/Map/GmMapHelpers.h"
#include "Kv/Ui/Game/Map/MpExploredLayer.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Draws the character client's map markers on the compass as textured quads and finds the marker
// at a pixel or world point. A changed marker gets an entry indexed by its id, a visibility state
// and, once it is shown, a lasting cell in the icon atlas of a group. Each update reads the
// records again, projects visible markers onto the disc, stores their pixel positions and rewrites
// the groups' meshes. The pixel hit test relies on those stored positions, so it follows the last
// update, while the world search compares the records' own positions.
constexpr float COMPASS_MARKER_TEXEL = 96.0f;     // world units of a map texel
constexpr float COMPASS_MARKER_BLOCK = 32.0f;     // map texels of an explored block
constexpr float COMPASS_MARKER_FADE = 0.1015625f; // compass units over which the centre fades
constexpr float COMPASS_MARKER_EDGE = 0.328125f;  // where the rim's brightening starts
constexpr uint32_t COMPASS_MARKER_WORD_OUTPOST_RECT = 18;
constexpr uint32_t COMPASS_MARKER_WORD_GAME_RECT = 22;
// Has to agree with CompassMarkerVertex, which is filled in the order position, colour, texture
// coordinates and copied as raw bytes into the dynaset.
constexpr uint32_t COMPASS_MARKER_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;

// The record's words: team colour, flags, icon file.
struct CompassMarkerRecord {
    uint32_t id;
    Coord2f pos;
    uint32_t team, flags, icon;
};

// Returns false for id 0 and for a marker the client does not hold, leaving out unwritten. Callers
// fetch the record again each time, so no copy of position or flags can go stale in an entry.
bool ICompassMarkerRecord(uint32_t markerId, CompassMarkerRecord* out) {
    CharCliMarkerOut marker;
    if (!markerId || !CharCliGetMarker(markerId, &marker))
        return false;
    out->id = marker.id;
    // The position words carry the bits of floats, so they are copied and not converted.
    std::memcpy(&out->pos.x, &marker.pos[0], sizeof(float));
    std::memcpy(&out->pos.y, &marker.pos[1], sizeof(float));
    out->team = marker.value[0];
    out->flags = marker.value[1];
    out->icon = marker.value[2];
    return true;
}

const ConstMissionData* ICompassMarkerMission() {
    // The mission number is checked before the table lookup; the result is null when there is no
    // valid mission.
    const uint32_t mission = MissionCliGetMission();
    return mission < CONST_MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
}

CompassMarkerRef ICompassMarkerReference() {
    const ConstMissionData* mission = ICompassMarkerMission();
    const uint32_t map = MissionCliGetMap();
    // Until the map is fully explored, the reference is the mission's rectangle on the world map,
    // the space in which the explored blocks are counted. Without a mission it is empty.
    if (!GmMapIsFullyExplored()) {
        if (!mission)
            return {};
        const uint32_t* r =
            mission->word + (map == MISSION_MAP_OUTPOST ? COMPASS_MARKER_WORD_OUTPOST_RECT
                                                        : COMPASS_MARKER_WORD_GAME_RECT);
        return {int32_t(r[0]), int32_t(r[1]), int32_t(r[2]), int32_t(r[3])};
    }
    Rect2f world;
    MapGetRect(&world);
    // A fully explored map is measured from its own corner instead: 19200 world units give 19200 /
    // 96 = 200 texels.
    return {0, 0, int32_t(std::floor((world.x1 - world.x0) / COMPASS_MARKER_TEXEL)),
            int32_t(std::floor((world.y1 - world.y0) / COMPASS_MARKER_TEXEL))};
}

CompassMarkerGroup* ICompassMarkerGroupCreate() {
    auto group =
        new (MemAlloc(sizeof(CompassMarkerGroup), MEM_FLAG_ZERO, __FILE__)) CompassMarkerGroup{};
    group->atlas = GrTextureCreateBlank(0, {COMPASS_MARKER_ATLAS, COMPASS_MARKER_ATLAS}, 0, 0x70);
    group->dynaset = GrDynasetCreate(COMPASS_MARKER_FVF, 0);
    static const uint32_t s_compassMarkerOp[1] = {7};
    static const uint32_t s_compassMarkerLayerFlags[1] = {0x1E2};
    HGrMaterial material =
        group->atlas ? GrMaterialCreate(1, &group->atlas, s_compassMarkerOp,
                                        s_compassMarkerLayerFlags, nullptr, nullptr, 0x3E0, 11)
                     : nullptr;
    // The group is returned even if a resource failed, with a null model. CompassMarkerChanged
    // counts on one group being added per call, because a slot number gives the group's index.
    if (material && group->dynaset) {
        group->model = GrModelCreate(1, &group->dynaset, &material, nullptr, nullptr);
        GrModelSetRenderGroup(group->model, 6);
        // Vertices are written in the frame's own coordinates, so the model needs an identity
        // transform. Push and pop leave the caller's world transform as it was.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(group->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    HandleCloseIfValid(material);
    return group;
}

void ICompassMarkerGroupDestroy(CompassMarkerGroup* group) {
    HandleCloseIfValid(group->dynaset);
    HandleCloseIfValid(group->model);
    HandleCloseIfValid(group->atlas);
    // The group was built by placement new in MemAlloc memory, so its destructor is called by hand
    // before the memory goes back.
    group->~CompassMarkerGroup();
    MemFree(group);
}

// The record's icon, shifted to its team colour, into the entry's cell.
void ICompassMarkerCopyIcon(CompassMarker* layer, const CompassMarkerEntry& entry,
                            const CompassMarkerRecord& record) {
    // The slot splits into a group index and a cell within that group's atlas; CompassMarkerUpdate
    // splits it the same way when it picks texture coordinates.
    const uint32_t group = entry.slot / COMPASS_MARKER_CELLS;
    ASSERT_MSG(group < layer->groups.Count(), "group < groups.Count()");
    HGrTexture atlas = layer->groups[group]->atlas;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(record.icon, path);
    HGrTexture icon = GrTextureCreateFromFile(path, 0x70);
    // Either texture may be missing. The cell then keeps its former content, and an icon that did
    // load is still released.
    if (!icon || !atlas) {
        HandleCloseIfValid(icon);
        return;
    }
    // Team 0 keeps the icon's own colours. The shift is applied before the copy, so it does not
    // touch the other icons in the atlas.
    if (record.team) {
        const ConstColorShift* shift = ConstColorGetTeamShift(record.team);
        GrTextureAdjust(icon, shift->brightness, shift->contrast, shift->hue, shift->saturation,
                        shift->lightness);
    }
    const uint32_t cell = entry.slot % COMPASS_MARKER_CELLS;
    // Cells run four to a row: cell 6 is column 2, row 1.
    GrTextureCopy(atlas, {COMPASS_MARKER_ICON * (cell % 4), COMPASS_MARKER_ICON * (cell / 4)}, icon,
                  0);
    HandleClose(icon);
}

void ICompassMarkerWriteGroup(CompassMarkerGroup* group) {
    if (!group->dynaset) {
        // The quads are dropped even though they cannot be drawn; otherwise they would pile up
        // with each update.
        group->vertices.Shrink(0);
        return;
    }
    const uint32_t count = group->vertices.Count();
    auto* out =
        reinterpret_cast<CompassMarkerVertex*>(GrDynasetLockVertices(group->dynaset, count));
    // With no vertices there is nothing to copy, but the lock still runs, so a group whose markers
    // have vanished gets an empty mesh.
    if (count)
        std::memcpy(out, group->vertices.Ptr(), size_t(count) * sizeof(CompassMarkerVertex));
    const Coord3f low = {0, 0, 0}, high = {256, 256, 256};
    GrDynasetUnlockVertices(group->dynaset, &low, &high);
    // Empties the list for the next update. The count was taken above because the indices still
    // need it.
    group->vertices.Shrink(0);
    // Four vertices make one quad of two triangles that share the middle edge: the second quad
    // starts at 4 and gets 4, 5, 6 and 6, 5, 7.
    const uint32_t quads = count / 4;
    uint16_t* index = GrDynasetLockIndices(group->dynaset, quads * 6);
    for (uint32_t q = 0; q < quads; ++q) {
        const uint16_t b = uint16_t(q * 4);
        const uint16_t quad[6] = {
            b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
        std::memcpy(index + q * 6, quad, sizeof(quad));
    }
    GrDynasetUnlockIndices(group->dynaset);
}

} // namespace

// Gathers what the visibility test needs, so CompassMarkerExploredChanged can build it once and
// test each marker against it.
CompassMarkerGrid CompassMarkerGridGet(const CompassMarkerRef& ref) {
    CompassMarkerGrid grid = {};
    grid.bits = GmMapExploredBitsGet();
    grid.fullyExplored = GmMapIsFullyExplored();
    grid.ref = ref;
    MapGetRect(&grid.mapRect);
    return grid;
}

bool CompassMarkerIsVisible(uint32_t flags, const Coord2f& point, const CompassMarkerGrid& grid) {
    if (!(flags & COMPASS_MARKER_SHOWN))
        return false;
    // Without exploration data (a grid of width 0) nothing can be called unexplored, so the marker
    // is shown.
    if ((flags & COMPASS_MARKER_ALWAYS) || grid.fullyExplored || !grid.bits.dims.x)
        return true;
    // A reference without area adds no offset, so each marker is then tested at the block of the
    // reference's corner.
    double gx = grid.ref.x0, gy = grid.ref.y0;
    if (grid.ref.x1 > grid.ref.x0 && grid.ref.y1 > grid.ref.y0) {
        // World units become map texels, counted from the reference corner with y running down
        // from max y. With ref.x0 = 64, a marker 4800 units east of the map's min x is at 64 + 50
        // = 114, which is block 3.
        gx += (double(point.x) - grid.mapRect.x0) / COMPASS_MARKER_TEXEL;
        gy += (double(grid.mapRect.y1) - point.y) / COMPASS_MARKER_TEXEL;
    }
    const double bx = std::floor(gx / COMPASS_MARKER_BLOCK),
                 by = std::floor(gy / COMPASS_MARKER_BLOCK);
    // The server's grid may not cover the marker (or the point is not finite): unexplored.
    if (!(bx >= 0 && by >= 0 && bx < grid.bits.dims.x && by < grid.bits.dims.y))
        return false;
    // The casts come after the range test, since converting a NaN or an oversized double to an
    // integer is undefined.
    return GmMapExploredGet(grid.bits, int64_t(bx), int64_t(by));
}

// The pieces meet without a jump: 0 at the centre rises to 158 at the fade distance, holds there
// until 0.328125, then climbs by 33.15 over 0.078125 to 191.25, floored to 191, at the rim. That
// is the value used beyond the rim. A hovered marker is opaque at any distance.
uint32_t CompassMarkerAlpha(float r, bool hovered) {
    if (hovered)
        return 0xFF;
    if (r > COMPASS_RIM)
        return 191;
    if (r > COMPASS_MARKER_EDGE)
        return uint32_t(std::floor((r - COMPASS_MARKER_EDGE) / 0.078125f * 33.15f + 158.1f));
    if (r < COMPASS_MARKER_FADE)
        return uint32_t(std::floor(158.1f * r / COMPASS_MARKER_FADE));
    return 158;
}

CompassMarker* CompassMarkerCreate(FrameId frame, const Rect2f& rect) {
    auto layer = new (MemAlloc(sizeof(CompassMarker), MEM_FLAG_ZERO, __FILE__)) CompassMarker{};
    layer->rect = rect;
    // Must come before the loop, as CompassMarkerChanged tests visibility against this reference.
    // It is taken once, for the layer's lifetime.
    layer->ref = ICompassMarkerReference();
    uint32_t iterator = 0;
    CharCliMarkerOut marker;
    while (CharCliMarkerEnum(&iterator, &marker))
        CompassMarkerChanged(layer, marker.id);
    // Created in the frame's layout, which adds the groups made so far.
    layer->frame = frame;
    return layer;
}

void CompassMarkerDestroy(CompassMarker* layer) {
    if (!layer)
        return;
    // The array holds plain pointers, so the groups are destroyed one by one before the layer's
    // destructor drops the array.
    for (CompassMarkerGroup* group : layer->groups)
        ICompassMarkerGroupDestroy(group);
    layer->~CompassMarker();
    MemFree(layer);
}

void CompassMarkerSetRect(CompassMarker* layer, const Rect2f& rect) {
    // Stored positions and meshes change at the next CompassMarkerUpdate, not here.
    layer->rect = rect;
}

void CompassMarkerAddContent(CompassMarker* layer, FrameId frame) {
    // A group whose resources failed has no model and is skipped. Groups added later need another
    // call, which CompassMarkerChanged prompts by clearing the frame's content.
    for (CompassMarkerGroup* group : layer->groups)
        if (group->model)
            FrameContentAddModels(frame, 1, &group->model, COMPASS_MARKER_LAYER);
}

void CompassMarkerChanged(CompassMarker* layer, uint32_t markerId) {
    CompassMarkerRecord record;
    if (!ICompassMarkerRecord(markerId, &record))
        return;
    // The entries are indexed by id: a server id past the character client's own bound
    // would make the array as large as the id.
    if (markerId >= CHAR_CLI_MARKER_LIMIT) {
        LogMsg(LOG_ERROR, "CompassMarkerChanged (marker %u): id past %u", markerId,
               CHAR_CLI_MARKER_LIMIT);
        return;
    }
    // Fills the gap with blank entries: id 5 on an empty array makes six. Blanks keep id 0, which
    // marks them as unused.
    while (layer->entries.Count() <= markerId)
        layer->entries.Add(CompassMarkerEntry{});
    // Taken after the array has grown, since growing may move the entries.
    CompassMarkerEntry& entry = layer->entries[markerId];
    if (!entry.id) {
        entry.id = markerId;
        // An infinite position fails the distance test in CompassMarkerHitTest, so a marker cannot
        // be hit before its first update places it.
        entry.px = entry.py = INFINITY;
    }
    entry.visible =
        CompassMarkerIsVisible(record.flags, record.pos, CompassMarkerGridGet(layer->ref));
    // A marker that is shown but lies in unexplored land goes on and gets its cell now.
    // CompassMarkerExploredChanged then just has to turn its visibility on.
    if (!entry.visible && !(record.flags & COMPASS_MARKER_SHOWN))
        return;
    if (!entry.hasCell) {
        entry.hasCell = true;
        // A marker keeps its slot for good, even when hidden later. Slots are handed out one by
        // one, so a single new group is enough when the last one is full.
        entry.slot = layer->nextSlot++;
        if (entry.slot / COMPASS_MARKER_CELLS >= layer->groups.Count()) {
            layer->groups.Add(ICompassMarkerGroupCreate());
            // The new mesh joins the frame's content at its next layout.
            if (layer->frame)
                FrameContentClear(layer->frame);
        }
    }
    // Runs on each change and not just for a new cell, because the icon file or team colour may
    // differ from before.
    ICompassMarkerCopyIcon(layer, entry, record);
}

// Refreshes visibility alone; cells were already given out by CompassMarkerChanged. Blank entries
// with id 0 are passed over.
void CompassMarkerExploredChanged(CompassMarker* layer) {
    const CompassMarkerGrid grid = CompassMarkerGridGet(layer->ref);
    for (CompassMarkerEntry& entry : layer->entries) {
        CompassMarkerRecord record;
        if (entry.id && ICompassMarkerRecord(entry.id, &record))
            entry.visible = CompassMarkerIsVisible(record.flags, record.pos, grid);
    }
}

void CompassMarkerSetHovered(CompassMarker* layer, uint32_t markerId) {
    // Shows from the next update on, when the marker's alpha becomes 255. An id of 0 matches no
    // drawn marker and so means none.
    layer->hovered = markerId;
}

void CompassMarkerUpdate(CompassMarker* layer, const Coord2f& centre, const Coord2f& dir) {
    const Rect2f& rect = layer->rect;
    ASSERT_MSG(MathRectIsValid(rect), "MathRectIsValid(rect)");
    const float size = std::fmin(rect.x1 - rect.x0, rect.y1 - rect.y0);
    // Half the icon's side: on a compass of 256 pixels it is 16, so the quad is 32 pixels square.
    const float half = size * 16 / 256;
    for (CompassMarkerEntry& entry : layer->entries) {
        CompassMarkerRecord record;
        if (!entry.visible || !entry.hasCell || !ICompassMarkerRecord(entry.id, &record))
            continue;
        // Scales world units so that COMPASS_RANGE lands on the rim: an offset of 2250 out of 4500
        // becomes 0.203125, half of 0.40625.
        float dx = (record.pos.x - centre.x) * COMPASS_RIM / COMPASS_RANGE;
        float dy = (record.pos.y - centre.y) * COMPASS_RIM / COMPASS_RANGE;
        // Measured before the clamp below, so a marker beyond the range still gets the alpha meant
        // for outside the rim although it is drawn on it.
        const float r = std::sqrt(dx * dx + dy * dy);
        if (r > COMPASS_RIM) {
            // Scaling both parts by the same factor pulls the marker onto the rim and keeps its
            // direction from the centre.
            dx *= COMPASS_RIM / r;
            dy *= COMPASS_RIM / r;
        }
        const uint32_t color = CompassMarkerAlpha(r, entry.id == layer->hovered) << 24 | 0xFFFFFF;
        const float px = (dir.y * dx - dir.x * dy + 0.5f) * size;
        // The part of the offset along dir goes up the frame: for dir (0, 1), dy = 0.25, size 256
        // and rect.y0 = 0, py is (0.25 + 0.5) * 256 = 192.
        const float py = (dir.y * dy + dir.x * dx + 0.5f) * size + rect.y0;
        // Kept for CompassMarkerHitTest, which compares pixels with these values and does not
        // project again.
        entry.px = px;
        entry.py = py;
        const uint32_t group = entry.slot / COMPASS_MARKER_CELLS,
                       cell = entry.slot % COMPASS_MARKER_CELLS;
        ASSERT_MSG(group < layer->groups.Count(), "group < groups.Count()");
        const float ua = float(COMPASS_MARKER_ICON * (cell % 4)) / COMPASS_MARKER_ATLAS;
        const float va = float(COMPASS_MARKER_ICON * (cell / 4)) / COMPASS_MARKER_ATLAS;
        const float ub = ua + 0.25f, vb = va + 0.25f;
        // The corner order has to suit the index list in ICompassMarkerWriteGroup: the two corners
        // at py + half first, then the two at py - half, each pair by rising x.
        const CompassMarkerVertex quad[4] = {{px - half, py + half, 0, color, ua, va},
                                             {px + half, py + half, 0, color, ub, va},
                                             {px - half, py - half, 0, color, ua, vb},
                                             {px + half, py - half, 0, color, ub, vb}};
        layer->groups[group]->vertices.Add(quad, 4);
    }
    // Runs for groups that got no quad as well; skipping them would leave their last mesh on the
    // disc.
    for (CompassMarkerGroup* group : layer->groups)
        ICompassMarkerWriteGroup(group);
}

uint32_t CompassMarkerHitTest(const CompassMarker* layer, const Coord2f& pixel, Coord2f* position) {
    const float width = layer->rect.x1 - layer->rect.x0;
    uint32_t best = 0;
    float bestSq = 0;
    for (const CompassMarkerEntry& entry : layer->entries) {
        CompassMarkerRecord record;
        if (!entry.visible || !ICompassMarkerRecord(entry.id, &record))
            continue;
        // Distances are fractions of the compass width, so the hit radius grows with the frame: 8
        // pixels off on a width of 256 is 0.03125, squared about 0.00098.
        const float fx = (entry.px - pixel.x) / width, fy = (entry.py - pixel.y) / width;
        const float sq = fx * fx + fy * fy;
        // Picks the nearest marker within the limit; on equal distance the lower id stays.
        // Position is written just when a marker is found.
        if (sq <= COMPASS_MARKER_HIT_SQ && (!best || sq < bestSq)) {
            best = entry.id;
            bestSq = sq;
            if (position)
                *position = {entry.px, entry.py};
        }
    }
    return best;
}

uint32_t CompassMarkerNear(const CompassMarker* layer, const Coord2f& point) {
    uint32_t best = 0;
    float bestSq = 0;
    for (const CompassMarkerEntry& entry : layer->entries) {
        CompassMarkerRecord record;
        if (!entry.visible || !ICompassMarkerRecord(entry.id, &record))
            continue;
        // Uses the same scale as CompassMarkerUpdate but the true, unclamped position, so the
        // result depends neither on the compass's centre nor on its direction.
        const float dx = (point.x - record.pos.x) * COMPASS_RIM / COMPASS_RANGE;
        const float dy = (point.y - record.pos.y) * COMPASS_RIM / COMPASS_RANGE;
        const float sq = dx * dx + dy * dy;
        // Unlike the pixel test, an equal distance replaces the earlier find, so the higher id
        // wins. The result is 0 when no marker is close enough.
        if (sq <= COMPASS_MARKER_NEAR_SQ && (!best || sq <= bestSq)) {
            best = entry.id;
            bestSq = sq;
        }
    }
    return best;
}

// The compass's flags and flag commands.
#include "Kv/Ui/Game/Compass/CompassFlags.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvFlag.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/Compass/CompassMarker.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/UiApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"

#include <cmath>
#include <new>

namespace {

// Keeps one flag per command slot, slot 0 for the party and the following ones for activated
// heroes in enumeration order, and turns clicks into flag orders. CompassFlagsWorldHit and
// CompassFlagsDiscPoint make a map point from a screen or disc position, and CompassFlagsSend
// passes such a point to the character client without touching the slots. The slots change when
// CompassFlagsOnHero or CompassFlagsOnParty reports a point, which updates icon, sound and world
// flag together. CompassFlagsUpdate then places the icons on the disc. A point at positive
// infinity stands for no flag throughout.
constexpr float COMPASS_FLAGS_DISC_SQ = 0.16503906f; // 0.40625^2: the disc a drop lands on

bool ICompassFlagsFinite(float x, float y) {
    return std::isfinite(x) || std::isfinite(y);
}

// Matches the point CompassFlagsClear sends. Both coordinates must be positive infinity and the
// plane 0; other non-finite points do not count as a removal.
bool ICompassFlagsIsRemoval(const CharCliPoint& point) {
    return point.x == INFINITY && point.y == INFINITY && point.plane == 0;
}

// A quad over (-0.5, -0.5)-(0.5, 0.5) showing the list's image.
HGrModel ICompassFlagsIcon(HFrameImageList icons, uint32_t image) {
    if (!icons)
        return nullptr;
    Coord2f dims = {}, pos = {};
    HGrMaterial material = FrameImageListGetImage(icons, image, &dims, &pos);
    if (!material)
        return nullptr;
    // The texture's v runs down while y runs up, so the upper corners take pos.y and the lower
    // ones pos.y + dims.y.
    const struct {
        float x, y, z, u, v;
    } vertices[4] = {{-0.5f, 0.5f, 0, pos.x, pos.y},
                     {0.5f, 0.5f, 0, pos.x + dims.x, pos.y},
                     {-0.5f, -0.5f, 0, pos.x, pos.y + dims.y},
                     {0.5f, -0.5f, 0, pos.x + dims.x, pos.y + dims.y}};
    // Two triangles that share the diagonal between corners 1 and 2.
    static const uint16_t s_compassFlagsIndices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6,
                                      s_compassFlagsIndices, 0);
    HGrModel model = geoset ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    // The geoset and material handles are closed whether or not the model was made; the caller
    // owns only the model.
    HandleCloseIfValid(geoset);
    HandleClose(material);
    if (model)
        GrModelSetRenderGroup(model, 6);
    return model;
}

// The flag's marker in the world stands on the ground or the prop's plane under it.
Coord3f ICompassFlagsWorldPoint(const CharCliPoint& point) {
    // Without a map there is no ground to ask, and the flag stands at height 0.
    const float z = MapIsCreated() ? MapGetAltitude({point.x, point.y, point.plane}, 0) : 0;
    return {point.x, point.y, z};
}

// The slot of an activated hero's agent (1..), 0 when it is none.
uint32_t ICompassFlagsHeroSlot(AgentId agent) {
    // The inverse of CompassFlagsHero: both count the same enumeration from 1, so they must keep
    // the same order for a hero's command and slot to agree.
    uint32_t index = 0, n = 0;
    while (const HeroActivated* hero = CharCliHeroEnumActivated(&index)) {
        ++n;
        if (hero->agent == agent)
            return n;
    }
    return 0;
}

bool ICompassFlagsPlaced(FrameId compass, uint32_t command) {
    // Starts at 0, so a compass that leaves the message unanswered counts as having no flag.
    uint32_t placed = 0;
    FrameSendMessage(compass, COMPASS_MSG_IS_FLAG_PLACED,
                     reinterpret_cast<const void*>(uintptr_t(command)), &placed);
    return placed != 0;
}

} // namespace

// Slots above 3 share image 1, and the marker variant lies a fixed step further on: slot 2 gives
// 2, slot 5 gives 1, and slot 2 on a marker gives 2 + COMPASS_FLAGS_ON_MARKER.
uint32_t CompassFlagsIconImage(uint32_t slot, bool onMarker) {
    return (slot > 3 ? 1 : slot) + (onMarker ? COMPASS_FLAGS_ON_MARKER : 0);
}

AgentId CompassFlagsHero(uint32_t command) {
    uint32_t index = 0, n = 0;
    // The count reaches 1 at the first hero, so command 0, the party, finds nobody and yields 0.
    while (const HeroActivated* hero = CharCliHeroEnumActivated(&index))
        if (++n == command)
            return hero->agent;
    return 0;
}

CompassFlags* CompassFlagsCreate(FrameId compass, HFrameImageList icons,
                                 const CompassMarker* markers) {
    auto flags = new (MemAlloc(sizeof(CompassFlags), MEM_FLAG_ZERO, __FILE__)) CompassFlags{};
    flags->frame = compass;
    flags->icons = icons;
    flags->markers = markers;
    // Zeroed memory would read as a flag at the world's origin, so empty slots are set to
    // infinity.
    for (CompassFlagSlot& slot : flags->slots)
        slot.x = slot.y = INFINITY;
    CharCliPoint party;
    CharCliGetMapPoint(&party);
    // Takes over flags that were set before the compass existed. It fills the slot directly
    // instead of calling CompassFlagsSetSlot, so no sound plays, the world flags are left alone
    // and the plain image is used.
    const auto take = [&](uint32_t c, float x, float y) {
        if (!ICompassFlagsFinite(x, y))
            return;
        flags->slots[c].image = CompassFlagsIconImage(c, false);
        flags->slots[c].icon = ICompassFlagsIcon(icons, flags->slots[c].image);
        flags->slots[c].x = x;
        flags->slots[c].y = y;
    };
    take(0, party.x, party.y);
    uint32_t index = 0, n = 0;
    // Heroes beyond the last slot are still enumerated but get no flag here.
    while (const HeroActivated* hero = CharCliHeroEnumActivated(&index))
        if (++n < AI_COMMAND_FLAGS)
            take(n, hero->movePoint.x, hero->movePoint.y);
    return flags;
}

void CompassFlagsDestroy(CompassFlags* flags) {
    if (!flags)
        return;
    // Only the slot icons are owned. The image list and the markers came from the caller and are
    // left to it, and the world flags are not released here.
    for (CompassFlagSlot& slot : flags->slots)
        HandleCloseIfValid(slot.icon);
    MemFree(flags);
}

void CompassFlagsAddContent(CompassFlags* flags, FrameId frame) {
    for (CompassFlagSlot& slot : flags->slots)
        if (slot.icon)
            FrameContentAddModels(frame, 1, &slot.icon, COMPASS_FLAGS_LAYER);
}

void CompassFlagsUpdate(CompassFlags* flags, const Coord2f& centre, const Coord2f& dir,
                        const Rect2f& rect) {
    // An icon is an eighth of the disc's shorter side: 32 pixels on a 256 pixel compass.
    const float scale = std::fmin(rect.x1 - rect.x0, rect.y1 - rect.y0) * 32 / 256;
    for (CompassFlagSlot& slot : flags->slots) {
        if (!slot.icon)
            continue;
        Coord2f point = {slot.x, slot.y};
        // Flags out of range are pulled in to COMPASS_RANGE along their direction, so they sit on
        // the rim. At twice the range r is 2 * COMPASS_RIM, and COMPASS_RIM / r halves the offset.
        const float ux = (point.x - centre.x) * COMPASS_RIM / COMPASS_RANGE;
        const float uy = (point.y - centre.y) * COMPASS_RIM / COMPASS_RANGE;
        const float r = std::sqrt(ux * ux + uy * uy);
        if (r > COMPASS_RIM)
            point = {centre.x + (point.x - centre.x) * COMPASS_RIM / r,
                     centre.y + (point.y - centre.y) * COMPASS_RIM / r};
        const Coord2f at = CompassProject(point, centre, dir, rect);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, {at.x, at.y, 0});
        GrTransformScale(GR_TRANSFORM_WORLD, scale);
        GrModelSetWorldTransform(slot.icon, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
}

void CompassFlagsSetSlot(CompassFlags* flags, uint32_t slot, const CharCliPoint& point) {
    // The world markers are as many as the slots; a wider table would be a programmer's slip.
    if (slot >= AI_COMMAND_FLAGS || slot >= AV_FLAGS) {
        LogMsg(LOG_ERROR, "CompassFlagsSetSlot (slot %u): past the world flags", slot);
        return;
    }
    CompassFlagSlot& entry = flags->slots[slot];
    // Tested before the finite check below, which would otherwise reject the infinite removal
    // point.
    if (ICompassFlagsIsRemoval(point)) {
        AvFlagsRelease(slot);
        HandleCloseIfValid(entry.icon);
        // The null icon marks the slot as empty, so the next placement chooses its image afresh.
        entry.icon = nullptr;
        entry.x = entry.y = INFINITY;
        FrameContentClear(flags->frame);
        return;
    }
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
        LogMsg(LOG_ERROR, "CompassFlagsSetSlot (slot %u, point %f, %f): not a point", slot,
               double(point.x), double(point.y));
        return;
    }
    // The variant is chosen once: a flag that moves keeps it until it is placed anew.
    if (!entry.icon) {
        // The image list may have no picture to give; the icon then stays null, the position is
        // still stored, and the next call tries again.
        const bool onMarker =
            flags->markers && CompassMarkerNear(flags->markers, {point.x, point.y});
        entry.image = CompassFlagsIconImage(slot, onMarker);
        entry.icon = ICompassFlagsIcon(flags->icons, entry.image);
    }
    // The sound plays for a moved flag as well as for a new one.
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(COMPASS_FLAGS_SOUND, path);
    UiSoundPlay(path, false);
    entry.x = point.x;
    entry.y = point.y;
    AvFlagsGet(slot, ICompassFlagsWorldPoint(point));
    // The content is cleared on removal and placement alike, since the set of icons may have
    // changed.
    FrameContentClear(flags->frame);
}

void CompassFlagsOnHero(CompassFlags* flags, AgentId agent, const CharCliPoint& point) {
    const uint32_t slot = ICompassFlagsHeroSlot(agent);
    // Slot 0 means the agent was not found. It must stop here, because slot 0 is the party's flag.
    if (!slot || slot >= AI_COMMAND_FLAGS) {
        LogMsg(LOG_ERROR, "CompassFlagsOnHero (agent %u): not an activated hero", uint32_t(agent));
        return;
    }
    CompassFlagsSetSlot(flags, slot, point);
}

void CompassFlagsOnParty(CompassFlags* flags, const CharCliPoint& point) {
    CompassFlagsSetSlot(flags, 0, point);
}

// Gives the order only; the compass's own slots stay as they are. Command 0 moves all heroes,
// commands past the last flag are ignored silently, and a command without a hero is logged.
void CompassFlagsSend(uint32_t command, const CharCliPoint& point) {
    if (command == 0) {
        CharCliHeroesMoveToPoint(point);
        return;
    }
    if (command >= AI_COMMAND_FLAGS)
        return;
    const AgentId hero = CompassFlagsHero(command);
    if (!hero) {
        LogMsg(LOG_ERROR, "CompassFlagsSend (command %u): no such activated hero", command);
        return;
    }
    CharCliHeroMoveToPoint(hero, point);
}

void CompassFlagsClear(FrameId compass, uint32_t command) {
    // The infinite point is the same one ICompassFlagsIsRemoval recognises.
    const CharCliPoint removal = {INFINITY, INFINITY, 0, 0};
    // COMPASS_NO_COMMAND clears every slot, any other value just its own. Asking the compass first
    // avoids sending removals for flags that are not placed.
    for (uint32_t c = 0; c < AI_COMMAND_FLAGS; ++c)
        if ((command == COMPASS_NO_COMMAND || command == c) && ICompassFlagsPlaced(compass, c))
            CompassFlagsSend(c, removal);
}

bool CompassFlagsWorldHit(const Coord2f& screen, CharCliPoint* point) {
    if (!std::isfinite(screen.x) || !std::isfinite(screen.y) || !MapGetData())
        return false;
    Coord3f nearPoint, farPoint;
    // Depths 0 and 1 give the ends of the line of sight under the pixel, and their difference is
    // the ray's direction.
    GrTransformScreenToWorld(&nearPoint, screen.x, screen.y, 0);
    GrTransformScreenToWorld(&farPoint, screen.x, screen.y, 1);
    Coord3f ray = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    const float length = std::sqrt(MathVec3LengthSq(ray));
    // Written as a negation so that a NaN length fails too; a zero length could not be normalised
    // below.
    if (!(length > 0) || !std::isfinite(length))
        return false;
    ray = {ray.x / length, ray.y / length, ray.z / length};
    Coord3f hit;
    uint32_t plane = 0;
    // The output point is written only after a hit, so on failure the caller's value is unchanged.
    if (!MapQueryIntersectAll(nearPoint, ray, &hit, &plane))
        return false;
    *point = {hit.x, hit.y, plane, 0};
    return true;
}

bool CompassFlagsDiscPoint(const Coord2f& pixel, const Rect2f& rect, CharCliPoint* point) {
    const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    // Guards the divisions below against an empty rect.
    if (!(w > 0) || !(h > 0))
        return false;
    const float fx = pixel.x / w - 0.5f, fy = (pixel.y - rect.y0) / h - 0.5f;
    // The test is strict and uses fractions of the rect, measured from its middle. On a 256 by 256
    // disc a pixel 103 to the right gives 0.402 and lands; one 104 to the right gives exactly
    // 0.40625 and misses.
    if (!(fy * fy + fx * fx < COMPASS_FLAGS_DISC_SQ))
        return false;
    Coord2f centre = {0, 0}, dir = {1, 0};
    const AgentId focus = AvGetFocusAgent();
    if (focus && AvValidate(focus)) {
        Coord3f position;
        AvGetPosition(focus, &position);
        centre = {position.x, position.y};
        if (PrefGetFlag(COMPASS_PREF_NORTH_UP)) {
            dir = {0, 1};
        } else {
            const Coord3f view = GmCamGetViewDir(false);
            // A vertical view has no horizontal direction to normalise, so north is used.
            if (view.x * view.x + view.y * view.y > 0) {
                dir = {view.x, view.y};
                MathNormalize(&dir);
            } else {
                dir = {0, 1};
            }
        }
    }
    const Coord2f world = CompassUnproject(pixel, centre, dir, rect);
    *point = {world.x, world.y, 0, 0};
    return true;
}

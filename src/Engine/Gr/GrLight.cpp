/*
 * Groups lights into zones and, for a given bound, picks the lights that reach it and assigns them
 * to a small table of device light slots. An enabled light sits either in its zone's list or, if
 * it is omni with a finite range and the zone has an area, in the zone's partition, which is
 * searched by cell. GrLightSelect walks up to three zones in order of priority, and an upload is
 * queued only when a light does not already own its slot. Setters therefore release the slot after
 * a change, so that the next selection sends the new values. The slot table and the default and
 * current zones are shared by all callers.
 */
#include "Engine/Gr/GrLight.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTransform.h"

#include <cstddef>
#include <new>

namespace {

// The upload's payload is the same 60 bytes on both widths; x64 rounds the packet up.
static_assert(offsetof(DdiSetLight, farDist) + sizeof(float) == 60);

// Ownership is held by the light pointer here, not by the light's m_slot. When a slot is taken
// over, the former owner's m_slot is left stale, so code must compare both before it treats the
// light as uploaded.
struct GrLightSlot {
    uint32_t index;
    CIGrLight* light;
    TLink<GrLightSlot> link;
};

GrLightSlot s_lightSlots[DDI_LIGHT_SLOTS];
TList<GrLightSlot> s_lightSlotList; // least recently used first
bool s_lightSlotsReady;
// The module's own handle on the default zone. Lights created there hold duplicates, so the zone
// can outlive the closing of this one.
HGrLightZone s_lightDefaultHandle;
CIGrLightZone* s_lightDefault;
// A plain pointer that holds no reference; the zone destructor redirects it when the current zone
// goes away.
CIGrLightZone* s_lightCurrent;
// The largest number of lights one zone pass has given since the last flush, not the sum over the
// zones of a selection.
uint32_t s_lightFrameMax;

// Sets the list up on first use, because the link offset must be known before anything is linked.
// Functions that touch the table call this first. The slots start out free and in index order.
TList<GrLightSlot>& GrLightSlots() {
    if (!s_lightSlotsReady) {
        s_lightSlotsReady = true;
        s_lightSlotList.SetLinkOffset(LinkOffset<GrLightSlot>(&GrLightSlot::link));
        for (uint32_t i = 0; i < DDI_LIGHT_SLOTS; ++i) {
            s_lightSlots[i].index = i;
            s_lightSlots[i].light = nullptr;
            s_lightSlotList.LinkTail(&s_lightSlots[i]);
        }
    }
    return s_lightSlotList;
}

// Takes the lowest byte first and ignores the top byte. The result is not clamped: 0x00FF8000 with
// intensity 2 gives 0, about 1.004 (128 * 2 / 255) and 2.0.
void GrLightScaleColor(float out[3], const uint32_t* color, float intensity) {
    uint32_t word = *color;
    for (uint32_t i = 0; i < 3; ++i)
        out[i] = float((word >> (8 * i)) & 0xFF) * intensity / 255.0f;
}

// A changed light gives its slot back (to be reused first) so the next selection
// uploads it anew.
void GrLightReleaseSlot(CIGrLight* light) {
    ASSERT_MSG(light->m_slot < DDI_LIGHT_SLOTS, "bit < BIT_COUNT");
    TList<GrLightSlot>& slots = GrLightSlots();
    GrLightSlot* slot = &s_lightSlots[light->m_slot];
    // Another light may have taken the slot in the meantime; then it belongs to that light and
    // must stay as it is.
    if (slot->light == light) {
        slot->light = nullptr;
        slots.LinkHead(slot);
    }
}

// Puts a light where selection will look for it, according to its enabled state, type and range.
// It must run again after a change to any of these or to the position, since the partition files a
// light by its circle.
void GrLightPlace(CIGrLight* light) {
    CIGrLightZone* zone = light->m_zone;
    // Null for a directional light even if the zone has a partition, so such lights always go
    // through the list.
    CPartition* partition = light->IsOmni() ? zone->m_partition : nullptr;
    if (!light->m_enabled) {
        zone->m_lights.Unlink(light);
        if (partition)
            partition->Remove(light);
        return;
    }
    if (partition) {
        // A finite range gives a circle in the x/y plane that can be filed by cell. An
        // unattenuated light would cover every cell, so it stays in the list and is tested on each
        // selection.
        if (light->m_far != UNATTENUATING_NEAR_DIST) {
            zone->m_lights.Unlink(light);
            partition->InsertCircle(light, {light->m_position.x, light->m_position.y}, light->m_far);
        } else {
            partition->Remove(light);
            zone->m_lights.LinkTail(light);
        }
        return;
    }
    // Directional lights go to the front and omni lights to the back. Selection walks from the
    // head, so directional lights get their slots first when there are not enough for all.
    if (light->IsOmni())
        zone->m_lights.LinkTail(light);
    else
        zone->m_lights.LinkHead(light);
}

// Replaces the zone's partition with an empty one for the new area and fills it from the member
// list. Disabled lights are skipped here; GrLightPlace files them once they are enabled.
void GrLightZoneBuildPartition(CIGrLightZone* zone, const Rect2f& area, uint32_t cellSize) {
    // The object was built by placement new in MemAlloc memory, so it needs an explicit destructor
    // call and MemFree rather than delete.
    if (zone->m_partition) {
        zone->m_partition->Clear();
        zone->m_partition->Destroy();
        zone->m_partition->~CPartition();
        MemFree(zone->m_partition);
    }
    zone->m_partition = new (MemAlloc(sizeof(CPartition))) CPartition;
    zone->m_partition->SetLinkOffset(LinkOffset<CIGrLight>(&CIGrLight::m_partition));
    zone->m_partition->m_queryStamp = 0;
    zone->m_partition->Create(area, cellSize);
    zone->m_area = area;
    zone->m_cellSize = cellSize;
    // Every enabled omni light is placed again, including those the old partition held:
    // they are in neither the list nor the new partition now.
    for (CIGrLight* light = zone->m_members.Head(); light; light = zone->m_members.Next(light)) {
        if (light->m_enabled && light->IsOmni())
            GrLightPlace(light);
    }
}

HGrLightZone GrLightZoneMake(uint32_t flags) {
    return HandleCreate(new CIGrLightZone(flags), "HGrLightZone", GR_LIGHTZONE_KEY);
}

// Only the member list is linked here. The caller fills in the fields first and then calls
// GrLightPlace, which reads them. A null zoneRef marks a light owned by the zone itself.
CIGrLight* GrLightMake(CIGrLightZone* zone, HGrLightZone zoneRef, uint32_t type) {
    auto light = new CIGrLight(zone, zoneRef, type);
    zone->m_members.LinkTail(light);
    return light;
}

HGrLight GrLightCreateIn(CIGrLightZone* zone, HGrLightZone zoneHandle, uint32_t type,
                         const uint32_t* color, float intensity) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(type < GR_LIGHTTYPES, "type < GR_LIGHTTYPES");
    if (type >= GR_LIGHTTYPES)
        return nullptr;
    // The duplicated handle belongs to the light and is closed by its destructor, so the zone
    // lives at least as long as the lights created in it.
    CIGrLight* light = GrLightMake(zone, HandleDuplicate(zoneHandle), type);
    GrLightScaleColor(light->m_color, color, intensity);
    GrLightPlace(light);
    return HandleCreate(light, "HGrLight", GR_LIGHT_KEY);
}

bool GrLightReaches(const CIGrLight* light, const GrBound& bound, uint32_t includeOmni) {
    if (light->IsOmni() && !includeOmni)
        return false;
    if (light->m_far == UNATTENUATING_NEAR_DIST)
        return true;
    const Coord3f& p = light->m_position;
    const float f = light->m_far;
    // Tests the box around the light's sphere, so a light can pass at a corner its sphere does not
    // reach. At (10, 0, 0) with far distance 5 the box runs from (5, -5, -5) to (15, 5, 5).
    return GrBoundTestBox(bound, {p.x - f, p.y - f, p.z - f}, {p.x + f, p.y + f, p.z + f});
}

// The slot index given, or DDI_LIGHT_SLOTS when every free slot is in usedMask.
uint32_t GrLightGiveSlot(uint32_t deviceId, CIGrLight* light, uint32_t usedMask) {
    TList<GrLightSlot>& slots = GrLightSlots();
    GrLightSlot* slot = &s_lightSlots[light->m_slot];
    // The slot still holds this light's current values, since any change would have released it.
    // It only moves to the recently used end, and no upload is queued.
    if (slot->light == light) {
        slots.LinkTail(slot);
        return slot->index;
    }
    // If the light's last slot is free it is taken directly. Otherwise the search runs from the
    // least recently used end, where released slots also lie, and skips those in usedMask. With
    // the list starting 0, 2, 1 and usedMask 5, slots 0 and 2 are passed over and slot 1 is taken.
    if (slot->light) {
        slot = slots.Head();
        while (slot && (usedMask & (1u << slot->index)))
            slot = slots.Next(slot);
        if (!slot)
            return DDI_LIGHT_SLOTS;
    }
    // A light evicted here is not told; it finds out when its m_slot no longer leads to a slot
    // that points back to it.
    slot->light = light;
    slots.LinkTail(slot);
    light->m_slot = slot->index;

    auto packet = static_cast<DdiSetLight*>(
        IGrDeviceAllocCommandById(deviceId, GR_QUEUE_DEVICE, uint32_t(sizeof(DdiSetLight))));
    packet->hdr.type = DDI_SET_LIGHT;
    packet->slot = slot->index;
    packet->type = light->m_type;
    for (uint32_t i = 0; i < 3; ++i) {
        packet->color[i] = light->m_color[i];
        packet->color2[i] = light->m_color2[i];
    }
    // For a directional light these three values are the normalized direction, which
    // GrLightSetDirection keeps in m_position.
    packet->position[0] = light->m_position.x;
    packet->position[1] = light->m_position.y;
    packet->position[2] = light->m_position.z;
    packet->nearDist = light->m_near;
    packet->farDist = light->m_far;
    return slot->index;
}

// Records the slot in both masks: lightMask for the current selection, usedMask to protect the
// slot from being taken over by later lights. On failure both keep the bits set before.
bool GrLightGive(uint32_t deviceId, CIGrLight* light, uint32_t* lightMask, uint32_t* usedMask) {
    uint32_t index = GrLightGiveSlot(deviceId, light, *usedMask);
    if (index >= DDI_LIGHT_SLOTS)
        return false;
    *lightMask |= 1u << index;
    *usedMask |= 1u << index;
    return true;
}

bool GrLightSelectZone(uint32_t deviceId, CIGrLightZone* zone, const GrBound& bound,
                       uint32_t includeOmni, uint32_t* lightMask, uint32_t* usedMask) {
    uint32_t given = 0;
    CPartition* partition = zone->m_partition;
    for (CIGrLight* light = zone->m_lights.Head(); light; light = zone->m_lights.Next(light)) {
        if (partition)
            ASSERT_MSG(!light->IsOmni() || light->GetFarDist() == UNATTENUATING_NEAR_DIST,
                       "!light->IsOmni() || light->GetFarDist() == UNATTENUATING_NEAR_DIST");
        if (!GrLightReaches(light, bound, includeOmni))
            continue;
        if (!GrLightGive(deviceId, light, lightMask, usedMask))
            return false;
        ++given;
    }
    // The partition holds only omni lights, so it is not queried when they are not wanted. The
    // query square is the bound's sphere seen in x/y.
    if (partition && includeOmni) {
        const Coord3f& c = bound.m_centre;
        const float r = bound.m_sphereRadius;
        partition->QueryCells(partition->RectToCells({c.x - r, c.y - r, c.x + r, c.y + r}));
        // A light whose circle spans several cells turns up once per cell. The fresh stamp lets it
        // through the first time only, so it is tested and counted once, even if the test rejects
        // it.
        const uint32_t stamp = ++partition->m_queryStamp;
        for (PartitionCell* cell : partition->Results()) {
            for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
                auto light = static_cast<CIGrLight*>(tag->item);
                if (light->m_partition.stamp[0] == stamp)
                    continue;
                light->m_partition.stamp[0] = stamp;
                if (!GrLightReaches(light, bound, includeOmni))
                    continue;
                if (!GrLightGive(deviceId, light, lightMask, usedMask))
                    return false;
                ++given;
            }
        }
    }
    // Reached only when every light that reaches the bound got a slot; a pass that ran out of
    // slots does not count.
    if (given > s_lightFrameMax)
        s_lightFrameMax = given;
    return true;
}

} // namespace

// Takes over zoneRef, which the destructor closes. Linking into the zone is left to GrLightMake
// and GrLightPlace.
CIGrLight::CIGrLight(CIGrLightZone* zone, HGrLightZone zoneRef, uint32_t type)
    : m_zone(zone), m_zoneRef(zoneRef), m_type(type), m_color{0, 0, 0}, m_color2{0, 0, 0},
      m_position{0, 0, 0} {}

CIGrLight::~CIGrLight() {
    // Not left in the slot table: a later selection would compare against freed memory.
    GrLightReleaseSlot(this);
    m_zone->m_lights.Unlink(this);
    if (IsOmni() && m_zone->m_partition)
        m_zone->m_partition->Remove(this);
    m_zone->m_members.Unlink(this);
    if (m_zoneRef)
        HandleClose(m_zoneRef); // may destroy the zone: last
}

CIGrLightZone::CIGrLightZone(uint32_t flags)
    : m_lights(LinkOffset<CIGrLight>(&CIGrLight::m_zoneLink)),
      m_members(LinkOffset<CIGrLight>(&CIGrLight::m_memberLink)), m_flags(flags) {}

CIGrLightZone::~CIGrLightZone() {
    // Only the zone's own copies can be left: every other light holds a reference.
    while (CIGrLight* light = m_members.Head()) {
        ASSERT_MSG(!light->m_zoneRef, "!light->m_zoneRef");
        // The destructor unlinks the light from m_members, which moves the loop on. This must come
        // before the partition is freed, because that destructor also removes the light from it.
        delete light;
    }
    if (m_partition) {
        m_partition->Clear();
        m_partition->Destroy();
        m_partition->~CPartition();
        MemFree(m_partition);
        m_partition = nullptr;
    }
    m_lights.UnlinkAll();
    // The default is cleared before the current zone is checked, so a zone that was both leaves
    // s_lightCurrent null instead of pointing at freed memory.
    if (s_lightDefault == this) {
        s_lightDefault = nullptr;
        s_lightDefaultHandle = nullptr;
    }
    if (s_lightCurrent == this)
        s_lightCurrent = s_lightDefault;
}

HGrLightZone GrLightZoneCreate(uint32_t flags) {
    ASSERT(PropIsInteractive());
    return GrLightZoneMake(flags);
}

CIGrLightZone* IGrLightZoneResolve(HGrLightZone zone) {
    auto ptr = static_cast<CIGrLightZone*>(HandleGet(zone, GR_LIGHTZONE_KEY));
    ASSERT_MSG(ptr, "ptr");
    return ptr;
}

CIGrLightZone* IGrLightZoneGetDefault() {
    return s_lightDefault;
}

// A null handle means the default zone, which exists only after the first GrLightCreate.
void GrLightZoneSetArea(HGrLightZone handle, const Rect2f& area, uint32_t cellSize) {
    CIGrLightZone* zone = handle ? IGrLightZoneResolve(handle) : s_lightDefault;
    ASSERT_MSG(zone, "ptr");
    GrLightZoneBuildPartition(zone, area, cellSize);
}

void GrLightZoneSetCurrent(HGrLightZone zone) {
    s_lightCurrent = IGrLightZoneResolve(zone);
}

void GrLightZoneResetCurrent() {
    s_lightCurrent = s_lightDefault;
}

CIGrLightZone* GrLightZoneGetCurrent() {
    return s_lightCurrent;
}

// Copies the zone with all its lights, disabled ones included. The copies get no handles of their
// own, so they cannot be changed through the light setters.
HGrLightZone GrLightZoneClone(HGrLightZone handle) {
    CIGrLightZone* source = IGrLightZoneResolve(handle);
    HGrLightZone cloneHandle = GrLightZoneMake(source->m_flags);
    auto clone = static_cast<CIGrLightZone*>(HandleGet(cloneHandle, GR_LIGHTZONE_KEY));
    // Built before the lights are copied, so that each GrLightPlace below files its copy straight
    // into the partition.
    if (source->m_partition)
        GrLightZoneBuildPartition(clone, source->m_area, source->m_cellSize);
    for (CIGrLight* light = source->m_members.Head(); light; light = source->m_members.Next(light)) {
        // A reference held by the copy would keep the clone alive for good, as the zone's
        // destructor is what deletes these copies.
        CIGrLight* copy = GrLightMake(clone, nullptr, light->m_type);
        for (uint32_t i = 0; i < 3; ++i) {
            copy->m_color[i] = light->m_color[i];
            copy->m_color2[i] = light->m_color2[i];
        }
        copy->m_position = light->m_position;
        copy->m_near = light->m_near;
        copy->m_far = light->m_far;
        copy->m_enabled = light->m_enabled;
        GrLightPlace(copy);
    }
    return cloneHandle;
}

HGrLight GrLightCreate(uint32_t type, const uint32_t* color, float intensity) {
    ASSERT(PropIsInteractive());
    if (!s_lightDefault) {
        s_lightDefaultHandle = GrLightZoneMake(0);
        s_lightDefault = IGrLightZoneResolve(s_lightDefaultHandle);
        // A zone the caller has already made current stays current.
        if (!s_lightCurrent)
            s_lightCurrent = s_lightDefault;
    }
    return GrLightCreateIn(s_lightDefault, s_lightDefaultHandle, type, color, intensity);
}

HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t type, const uint32_t* color,
                             float intensity) {
    auto zonePtr = static_cast<CIGrLightZone*>(HandleGet(zone, GR_LIGHTZONE_KEY));
    ASSERT_MSG(zonePtr, "zonePtr");
    return GrLightCreateIn(zonePtr, zone, type, color, intensity);
}

CIGrLight* IGrLightResolve(HGrLight light) {
    auto ptr = static_cast<CIGrLight*>(HandleGet(light, GR_LIGHT_KEY));
    ASSERT_MSG(ptr, "ptr");
    return ptr;
}

void GrLightSetColor(HGrLight handle, const uint32_t* color, float intensity) {
    CIGrLight* light = IGrLightResolve(handle);
    GrLightScaleColor(light->m_color, color, intensity);
    GrLightReleaseSlot(light);
}

void GrLightSetColor2(HGrLight handle, const uint32_t* color, float intensity) {
    CIGrLight* light = IGrLightResolve(handle);
    GrLightScaleColor(light->m_color2, color, intensity);
    GrLightReleaseSlot(light);
}

void GrLightSetDirection(HGrLight handle, const Coord3f& direction, uint32_t useWorld) {
    CIGrLight* light = IGrLightResolve(handle);
    ASSERT_MSG(light->m_type == GR_LIGHT_DIRECTIONAL, "m_type == GR_LIGHT_DIRECTIONAL");
    Coord3f dir = direction;
    // Transformed as a vector, unlike the point in GrLightSetPosition. The world matrix is applied
    // once, at the time of the call; later changes to it do not turn the light.
    if (useWorld)
        dir = GrMatrixTransformVector(*GrTransformGetMatrix(GR_TRANSFORM_WORLD), dir);
    MathNormalize(&light->m_position, dir);
    GrLightReleaseSlot(light);
}

void GrLightSetPosition(HGrLight handle, const Coord3f& position, uint32_t useWorld) {
    CIGrLight* light = IGrLightResolve(handle);
    ASSERT_MSG(light->m_type != GR_LIGHT_DIRECTIONAL, "m_type != GR_LIGHT_DIRECTIONAL");
    Coord3f pos = position;
    if (useWorld)
        pos = GrMatrixTransformPoint(*GrTransformGetMatrix(GR_TRANSFORM_WORLD), pos);
    const Coord3f& old = light->m_position;
    // Compared after the transform, so setting the same world position again keeps the slot and
    // avoids an upload.
    if (pos.x == old.x && pos.y == old.y && pos.z == old.z)
        return;
    light->m_position = pos;
    GrLightPlace(light);
    GrLightReleaseSlot(light);
}

void GrLightSetRange(HGrLight handle, float nearDist, float farDist) {
    CIGrLight* light = IGrLightResolve(handle);
    ASSERT_MSG(light->m_type != GR_LIGHT_DIRECTIONAL, "m_type != GR_LIGHT_DIRECTIONAL");
    if (nearDist == light->m_near && farDist == light->m_far)
        return;
    light->m_near = nearDist;
    light->m_far = farDist;
    // A new far distance changes the circle in the partition, and switching to or from
    // UNATTENUATING_NEAR_DIST moves the light between partition and list.
    GrLightPlace(light);
    GrLightReleaseSlot(light);
}

void GrLightEnable(HGrLight handle) {
    CIGrLight* light = IGrLightResolve(handle);
    if (light->m_enabled)
        return;
    light->m_enabled = 1;
    GrLightPlace(light);
    GrLightReleaseSlot(light);
}

void GrLightDisable(HGrLight handle) {
    CIGrLight* light = IGrLightResolve(handle);
    if (!light->m_enabled)
        return;
    light->m_enabled = 0;
    // Takes the light out of the list and partition but not out of m_members, so a clone or a
    // rebuilt partition still accounts for it.
    GrLightPlace(light);
    GrLightReleaseSlot(light);
}

// Returns false when a reaching light finds no slot. lightMask starts at zero on each call, while
// usedMask is the caller's and carries over, so slots given in earlier calls stay protected until
// the caller clears it.
bool GrLightSelect(uint32_t deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone,
                   const GrBound& bound, uint32_t includeOmni, uint32_t* lightMask,
                   uint32_t* usedMask, uint32_t) {
    *lightMask = 0;
    // The order extra, main, default decides which lights get slots first when they run short.
    if (extraZone && !GrLightSelectZone(deviceId, extraZone, bound, includeOmni, lightMask, usedMask))
        return false;
    CIGrLightZone* main = zone ? zone : s_lightCurrent;
    if (!main)
        return true;
    if (!GrLightSelectZone(deviceId, main, bound, includeOmni, lightMask, usedMask))
        return false;
    // The comparison with main keeps the default zone from being walked twice.
    if (s_lightDefault && main != s_lightDefault && !(main->m_flags & GR_LIGHTZONE_NO_DEFAULT))
        return GrLightSelectZone(deviceId, s_lightDefault, bound, includeOmni, lightMask, usedMask);
    return true;
}

// Makes every light upload again at its next selection. Given slots move to the tail and released
// ones to the head, so the occupied slots form one run at the tail and the walk can stop at the
// first free one.
void GrLightResetSlots() {
    TList<GrLightSlot>& slots = GrLightSlots();
    for (GrLightSlot* slot = slots.Tail(); slot && slot->light; slot = slots.Prev(slot))
        slot->light = nullptr;
}

void GrLightFlushStats() {
    IGrPerfAdd(GR_COUNTER_LIGHTS, s_lightFrameMax);
    s_lightFrameMax = 0;
}

uint32_t GrLightGetCounter() {
    return 0;
}

// order lists slot indices from least to most recently used, while lights is indexed by slot, with
// null for a free one.
void IGrLightGetSlots(uint32_t order[DDI_LIGHT_SLOTS], const CIGrLight* lights[DDI_LIGHT_SLOTS]) {
    TList<GrLightSlot>& slots = GrLightSlots();
    uint32_t i = 0;
    for (GrLightSlot* slot = slots.Head(); slot; slot = slots.Next(slot))
        order[i++] = slot->index;
    for (uint32_t s = 0; s < DDI_LIGHT_SLOTS; ++s)
        lights[s] = s_lightSlots[s].light;
}

uint32_t IGrLightGetFrameMax() {
    return s_lightFrameMax;
}

void IGrLightReset() {
    TList<GrLightSlot>& slots = GrLightSlots();
    for (uint32_t i = 0; i < DDI_LIGHT_SLOTS; ++i) {
        s_lightSlots[i].light = nullptr;
        // Relinking each slot at the tail in turn restores the initial index order.
        slots.LinkTail(&s_lightSlots[i]);
    }
    s_lightCurrent = nullptr;
    s_lightFrameMax = 0;
    // Lights that still exist keep the old default zone alive through their own references. It is
    // then no longer the default, and the next GrLightCreate makes a new one.
    if (s_lightDefaultHandle)
        HandleClose(s_lightDefaultHandle);
    s_lightDefault = nullptr;
    s_lightDefaultHandle = nullptr;
}

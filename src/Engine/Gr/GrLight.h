// Lights and light zones. A zone keeps its directional and unattenuated lights in a
// list and, once given an area, its ranged omni lights in a spatial partition, so the
// lights near a model are found without walking all of them. Selected lights live in
// 32 device light slots kept in least-recently-used order: a light is uploaded again
// only when it changed or lost its slot. Game thread only.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Services/Partition.h"

#include <cstdint>
#include <limits>

typedef HHandle HGrLight;
typedef HHandle HGrLightZone;

constexpr uint32_t GR_LIGHT_KEY = HandleKey("grlt");
constexpr uint32_t GR_LIGHTZONE_KEY = HandleKey("grlz");
constexpr uint32_t GR_LIGHTTYPES = 2; // GR_LIGHT_DIRECTIONAL, GR_LIGHT_OMNI (GrDdi.h)
// A selection through such a zone leaves out the default zone's lights.
constexpr uint32_t GR_LIGHTZONE_NO_DEFAULT = 0x1;
// A light whose far distance is this reaches every bound.
constexpr float UNATTENUATING_NEAR_DIST = std::numeric_limits<float>::infinity();

class CIGrLightZone;

class CIGrLight final : public CHandleObject {
public:
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }

    CIGrLight(CIGrLightZone* zone, HGrLightZone zoneRef, uint32_t type);
    ~CIGrLight() override;

    bool IsOmni() const { return m_type != GR_LIGHT_DIRECTIONAL; }
    float GetFarDist() const { return m_far; }

    CIGrLightZone* m_zone;
    HGrLightZone m_zoneRef; // the light's reference to its zone; null for a zone's own copy
    uint32_t m_type;
    float m_color[3];  // blue, green, red
    float m_color2[3]; // blue, green, red
    Coord3f m_position; // unit direction (directional) or position (omni)
    float m_near = UNATTENUATING_NEAR_DIST;
    float m_far = UNATTENUATING_NEAR_DIST;
    uint32_t m_enabled = 1;
    uint32_t m_slot = 0;
    TLink<CIGrLight> m_zoneLink;   // the zone's list of listed lights
    TLink<CIGrLight> m_memberLink; // the zone's list of every light it owns
    PartitionItemLink m_partition; // stamp[0]: the zone's query stamp
};

class CIGrLightZone final : public CHandleObject {
public:
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }

    explicit CIGrLightZone(uint32_t flags);
    ~CIGrLightZone() override;

    TList<CIGrLight> m_lights;  // directional first, omni at the back
    TList<CIGrLight> m_members; // every light of the zone, listed or not
    uint32_t m_flags;
    uint32_t m_cellSize = 0;
    CPartition* m_partition = nullptr;
    Rect2f m_area = {};
};

// Zones.
HGrLightZone GrLightZoneCreate(uint32_t flags);
// zone null: the default zone. cellSize is the partition's cell size in map chunks.
void GrLightZoneSetArea(HGrLightZone zone, const Rect2f& area, uint32_t cellSize);
void GrLightZoneSetCurrent(HGrLightZone zone);
void GrLightZoneResetCurrent();
CIGrLightZone* GrLightZoneGetCurrent();
// A new zone with the flags, area and a copy of every light; the copies have no handles
// and live as long as the new zone.
HGrLightZone GrLightZoneClone(HGrLightZone zone);
CIGrLightZone* IGrLightZoneResolve(HGrLightZone zone);
CIGrLightZone* IGrLightZoneGetDefault();

// Lights. colour: an ARGB word whose blue, green and red bytes are scaled by
// intensity / 255; alpha plays no part.
HGrLight GrLightCreate(uint32_t type, const uint32_t* color, float intensity);
HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t type, const uint32_t* color,
                             float intensity);
void GrLightSetColor(HGrLight light, const uint32_t* color, float intensity);
void GrLightSetColor2(HGrLight light, const uint32_t* color, float intensity);
// useWorld: through the current world matrix first.
void GrLightSetDirection(HGrLight light, const Coord3f& direction, uint32_t useWorld);
void GrLightSetPosition(HGrLight light, const Coord3f& position, uint32_t useWorld);
void GrLightSetRange(HGrLight light, float nearDist, float farDist);
void GrLightEnable(HGrLight light);
void GrLightDisable(HGrLight light);
CIGrLight* IGrLightResolve(HGrLight light);

// Device side. Gives slots to the lights of up to three zones (extra, given or current,
// default) that reach the bound; false when the slots ran out. lightMask is cleared
// first, usedMask is not; both get the bits of the slots given.
bool GrLightSelect(uint32_t deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone,
                   const GrBound& bound, uint32_t includeOmni, uint32_t* lightMask,
                   uint32_t* usedMask, uint32_t unused);
// Every slot forgets its light (frame and sub-frame ends, read-backs, target changes).
void GrLightResetSlots();
// Adds the frame's most lights given to one bound by one zone to the light counter.
void GrLightFlushStats();
uint32_t GrLightGetCounter();

// Slot table, for tests: the slot indices front (least recent) to back, and the light
// each holds (null: none).
void IGrLightGetSlots(uint32_t order[DDI_LIGHT_SLOTS], const CIGrLight* lights[DDI_LIGHT_SLOTS]);
uint32_t IGrLightGetFrameMax();
// Back to the start: slots 0 to 31 empty, no current zone, the default zone released.
void IGrLightReset();

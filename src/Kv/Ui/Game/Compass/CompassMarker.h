// The compass's marker layer: the character client's map markers as icons on the disc,
// each icon copied once into a cell of a 128 x 128 atlas of 16 cells, all visible markers
// written every frame as quads into one dynamic mesh per atlas. Markers beyond the rim stay
// on it, markers near the centre fade out; visibility follows the explored grid. Game thread
// only.
#pragma once

#include "Kv/Ui/Game/Map/MpExplored.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

// Marker record flags.
constexpr uint32_t COMPASS_MARKER_ALWAYS = 0x1;
constexpr uint32_t COMPASS_MARKER_SHOWN = 0x2;
constexpr uint32_t COMPASS_MARKER_CELLS = 16; // an atlas group's cells
constexpr uint32_t COMPASS_MARKER_ATLAS = 128;
constexpr uint32_t COMPASS_MARKER_ICON = 32;
constexpr uint32_t COMPASS_MARKER_LAYER = 9;
// (distance / width)^2 of a hit, and the compass-unit distance^2 of a point on a marker.
constexpr float COMPASS_MARKER_HIT_SQ = 0.0021972656f;
constexpr float COMPASS_MARKER_NEAR_SQ = 0.002197265625f;

// The map's placement in the explored grid, in map texels.
struct CompassMarkerRef {
    int32_t x0, y0, x1, y1;
};

// What visibility is computed against.
struct CompassMarkerGrid {
    GmMapExploredBits bits;
    bool fullyExplored;
    CompassMarkerRef ref;
    Rect2f mapRect; // world
};

struct CompassMarkerVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(CompassMarkerVertex) == 24);

struct CompassMarkerEntry {
    uint32_t id; // 0 until first seen
    bool visible;
    bool hasCell;
    uint32_t slot;
    float px, py; // +infinity until first drawn
};

struct CompassMarkerGroup {
    TArray<CompassMarkerVertex> vertices{40};
    HGrDynaset dynaset;
    HGrModel model;
    HGrTexture atlas;
};

struct CompassMarker {
    Rect2f rect;
    CompassMarkerRef ref;
    TArray<CompassMarkerEntry> entries{12};
    TArray<CompassMarkerGroup*> groups{9};
    uint32_t nextSlot;
    uint32_t hovered;
    FrameId frame;
};

CompassMarker* CompassMarkerCreate(FrameId frame, const Rect2f& rect);
void CompassMarkerDestroy(CompassMarker* layer);
void CompassMarkerSetRect(CompassMarker* layer, const Rect2f& rect);
void CompassMarkerAddContent(CompassMarker* layer, FrameId frame);
void CompassMarkerUpdate(CompassMarker* layer, const Coord2f& centre, const Coord2f& dir);
void CompassMarkerExploredChanged(CompassMarker* layer);
void CompassMarkerChanged(CompassMarker* layer, uint32_t markerId);
void CompassMarkerSetHovered(CompassMarker* layer, uint32_t markerId);
// The visible marker under the pixel (0 = none) and its pixel position.
uint32_t CompassMarkerHitTest(const CompassMarker* layer, const Coord2f& pixel, Coord2f* position);
// The visible marker on the world point (0 = none).
uint32_t CompassMarkerNear(const CompassMarker* layer, const Coord2f& point);

// The grid the character client and the mission give now.
CompassMarkerGrid CompassMarkerGridGet(const CompassMarkerRef& ref);
// Whether a marker with the flags at the world point shows on the compass.
bool CompassMarkerIsVisible(uint32_t flags, const Coord2f& point, const CompassMarkerGrid& grid);
// The alpha at compass distance r (before the rim clamp); the hovered marker is opaque.
uint32_t CompassMarkerAlpha(float r, bool hovered);

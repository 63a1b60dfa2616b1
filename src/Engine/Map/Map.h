// The map facade: the only way into the world map. The map of the calling thread's
// context lives in its map slot (made by MapLoad, freed by MapUnload); each frame the
// game view calls MapUpdate, MapSelectLightZone, MapRenderReflection and MapRender.
//
// A loaded map's queries are answered by its own modules (terrain, props, sight data,
// path planes). Where a map has none of them, and with no map at all, the walking
// queries answer for an open, flat plane 0 without bounds. (Tests stand a ground of
// their own in for a map: tests/support/Map/MapStandIn.h.)
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MsProgress.h"

#include <cstdint>

// A query point: plane 0 is the ground, others are path planes of props.
struct MapPoint {
    float x, y;
    uint32_t plane;
};
static_assert(sizeof(MapPoint) == 12);

struct PathTrapezoid;

// A point of the path data: the plane and the trapezoid it lies in (filled on
// output, ignored on input; valid while the map is loaded).
struct PathPoint {
    float x, y;
    uint32_t plane;
    const PathTrapezoid* trapezoid;
};

struct MapData;
struct LocRecord;

// Loading. The name is an archive file-id path, an ordinary path or "(null)" (the
// default map). Always leaves a map: the file's, else the default 6144 x 6144 one;
// the old map is destroyed only once the new one exists.
bool MapLoad(const char16_t* fileName, MapProgressProc progress, void* user);
// Null when the file does not load; an archive map's stream 1 is rebuilt from stream
// 0 once on the way.
MapData* MapLoadFile(const char16_t* fileName, uint32_t mapType, MsProgress* progress);
// Stops every sound and frees the map.
void MapUnload();
bool MapIsCreated();
// The calling thread's map, or null.
MapData* MapGetData();
void MapSetId(uint32_t id);
uint32_t MapGetId();

// One complete frame with zero elapsed time, drawn into the texture (with a depth
// buffer) or, without one, through the post-processing chain.
void MapWarmUp(const Coord3f& position, const Coord3f& target, const Coord3f& up,
               HHandle texture);
void MapCinematicBegin();
void MapCinematicEnd();

// The per-frame calls. direction gets the unit vector from the camera to the target.
void MapUpdate(float elapsed, const Coord3f& position, const Coord3f& target, const Coord3f& up,
               Coord3f* direction);
void MapRenderReflection(float time, uint32_t count, const HGrModel models[]);
// clear (may be null) and clearColor: whether the caller should clear the target to the
// colour (ARGB) before drawing.
void MapRender(float time, TArray<HGrModel>* models, TArray<HGrModel>* second, bool* clear,
               uint32_t* clearColor);
// 0 the default light zone, 1 the agents', 2 the environment models'.
void MapSelectLightZone(uint32_t zone);
// The server's fade command: the tagged environment fromTag takes toTag's settings.
void MapEnvFade(uint32_t fromTag, uint32_t toTag, uint32_t milliseconds);

// Preferences: 0 the visibility debug display (0/1), 1 the reflections level (0..3,
// 2 at start; the terrain is told too), 2 the terrain's texture quality (0..4, taken
// up by MapApplyPrefs), 3 high detail (off at start; any nonzero value is on, and only a change
// of on/off acts, with or without a map). Values above 3 are ignored.
enum : uint32_t {
    MAP_PREF_DEBUG_VIS = 0,
    MAP_PREF_REFLECTIONS = 1,
    MAP_PREF_TEX_QUALITY = 2,
    MAP_PREF_HIGH_DETAIL = 3,
};
uint32_t MapGetPref(uint32_t pref);
void MapSetPref(uint32_t pref, uint32_t value);
// The current map's terrain takes up the texture quality; nothing without a map.
void MapApplyPrefs();

// Commands on the prop the game knows by its key; an unknown key does nothing.
void MapPropResetTexture(uint32_t key, uint32_t blitId);
void MapPropSetSequence(uint32_t key, uint32_t sequence, uint32_t flags);
struct MapColorAdjust {
    float brightness, contrast, hue, saturation, value;
};
void MapPropSetColorAdjust(uint32_t key, const MapColorAdjust& adjust);
// The callback gets the prop model's texture, the value and a flag; value 0 clears it.
void MapPropSetTextureCallback(uint32_t key, uintptr_t value,
                               void (*callback)(HHandle texture, uintptr_t value, uint32_t flag));
// Enables or disables the path plane of the prop's walkable layer (doors, gates);
// nothing when the layer has no plane.
void MapSetPropLayerWalkable(uint32_t key, uint32_t layer, uint32_t enable);
// Debug: the props' display mode, and the model file of a prop drawn at least once.
void MapPropCycleVisMode();
const char16_t* MapGetPropName(uint32_t index);

// The loaded map's rectangle {min x, min y, max x, max y}; returns its argument.
Rect2f* MapGetRect(Rect2f* rect);
// Point `index` of the map's marked-place list `kind` (kind 1: the spawn points). False,
// with a log line, without a map or when the map has no such point: the index may come
// from a typed command.
bool MapGetSpawnPoint(uint32_t kind, uint32_t index, LocRecord* point);

// Visibility: the words of level 0..4 of vis type 0 (seen) or 1 (in the reflection),
// rows of ((400 >> level) + 31) >> 5 words over the 400 x 400-block window, and their
// end; flipping the use of the VisData chunk's heights (resets the visibility).
const uint32_t* MapVisGetLevel(uint32_t visType, uint32_t level, const uint32_t** end);
void MapVisToggleData();
// The terrain's tile colours (RGB 565, one per tile) and their count.
const uint16_t* MapGetTileColors(uint32_t* count);

// The highest ground over the disc and its normal; on a path plane the higher of ground
// and prop layer with the normal up (0, 0, -1), false when the layer has none there. A
// point outside the rectangle is logged and clamped inside.
bool MapQueryAltitude(const MapPoint& point, float radius, float* altitude, Coord3f* normal);
float MapGetAltitude(const MapPoint& point, float radius);
// The ground's smoothed normal over the disc; up on a path plane.
void MapQueryNormal(const MapPoint& point, float radius, Coord3f* normal);

// Whether the point lies on walkable ground (inside the rectangle, outside every
// obstacle, on the plane of the ground there).
bool MapIsWalkable(const PathPoint& point);
// Whether the point is a position of the map's path data (inside the rectangle).
bool MapIsNearPath(const PathPoint& point);

// The walking distance between two points, at most limit + 1 (also when no path
// exists). The same in both directions.
float MapQueryPathDistance(const PathPoint& a, const PathPoint& b, float limit, bool straight);
// A path from `from` to `to` of at most maxLength and maxCount points (the last one
// `to`); no points when none is found.
void MapQueryPath(const PathPoint& from, const PathPoint& to, float maxLength, uint32_t maxCount,
                  uint32_t* count, PathPoint* points);
// A straight walk from `from` along vector (direction times length), ending where the
// ground stops being walkable: a point (with its new plane) where the walk changes
// plane, then the end (at most maxCount points in all); the point itself for a zero
// vector, no points when nothing can be walked.
void MapQueryWalk(const PathPoint& from, const Coord2f& vector, bool stop, uint32_t maxCount,
                  uint32_t* count, PathPoint* points);
// Seconds until a circle of the radius at centre, moving with velocity (units per
// second), touches an obstacle that reaches into rect (x0, y0, x1, y1); +infinity
// when none or for a zero velocity, 0 when already overlapping one it moves towards.
// The obstacle's circle goes to the outs.
float MapQueryObstacle(const Coord2f& centre, const Coord2f& velocity, float radius,
                       const Rect2f& rect, Coord2f* obstacleCentre, float* obstacleRadius);
// True when the segment is blocked, with the fraction of the way to the nearest block;
// identical points are never blocked.
bool MapQueryLineOfSight(const Coord3f& from, const Coord3f& to, uint32_t flags, float* fraction,
                         float value);

// The loaded map's terrain: a ray along a unit direction, *distance long (at most
// 40,000; on a hit it becomes the distance to it, else it is left alone), and the ground's
// vertices along a segment.
bool MapQueryIntersection(const Coord3f& origin, const Coord3f& direction, float* distance);
bool MapQueryLine(const Coord2f& from, const Coord2f& to, TArray<Coord3f>* vertices);

// The loaded map's ground altitude over the disc (x, y, radius); asserts that the terrain
// answers ("found").
float MapGetTerrainAltitude(const Coord2f& point, float radius);
// The nearest of the props' models (as last drawn) and the ground along origin + t x direction,
// t up to 25,000: the hit point and its plane (0 the ground); false, with (0, 0, 0) and
// plane 0, when nothing is met.
bool MapQueryIntersectAll(const Coord3f& origin, const Coord3f& direction, Coord3f* point,
                          uint32_t* plane);
// The surface under a path point, for footsteps and prints: 0 none, 4 ground whose tile
// names no surface, else the tile value's bits 0x3c; on a prop's layer 28, 40 or 12 by
// the model's class flags 0x100, 0x10, 0x80, else 0.
uint32_t MapQuerySurface(const PathPoint& point);
// Debug: the last prop, in index order, whose drawn models the ray (of *distance, which
// a hit shortens) meets; index 0 and false when none.
bool MapQueryPropAt(const Coord3f& origin, const Coord3f& direction, float* distance,
                    uint32_t* index);

// The terrain's grids and tables.
struct MapGridRect;
template <class T> class MapIter;
struct TrnVertexRect;
struct TrnVertexOrigin;
constexpr uint32_t MAP_ELEMENTS = 2; // 0 a terrain chunk, 1 a vertex spacing
Coord2f* MapGetElementSize(Coord2f* size, uint32_t element);
TrnVertexRect* MapGetVertexRect(TrnVertexRect* rect);
// The terrain's vertex range; false, with an empty range, when the map has no terrain.
bool MapGetTerrainBasics(TrnVertexRect* vertices);
bool MapQueryVertexRect(const Rect2f& worldRect, uint32_t flags, TrnVertexRect* vertexRect,
                        TrnVertexOrigin* origin, Coord2u* size);
// Cursors over the terrain's tile grid (1-byte tile indices) and its height grid.
MapIter<uint8_t>* MapGetTileGridCursor(MapIter<uint8_t>* cursor, const MapGridRect& rect);
MapIter<float>* MapGetTerrainGridCursor(MapIter<float>* cursor, const MapGridRect& rect);
const uint32_t* MapGetTileValues(uint32_t* count);
// A duplicate of the light texture of the terrain chunk holding the vertex; null when none.
HHandle MapGetTerrainLightTexture(const Coord2u& vertex);

// The cube texture nearest to the point; the map keeps the handle. Asserts a map.
HHandle MapGetCubeMap(const Coord3f& point);
// Selector 1: a new handle (the caller closes it) of the map's flagged first cube map;
// null otherwise and always without a map.
HHandle MapGetCubeMapDefault(uint32_t selector);
float MapGetWaterLevel();
uint32_t MapGetWaterType();
// Kind 0 the blended lights, 1 the map's base lights. Colours ARGB.
struct MapLights {
    uint32_t colors[2];
    float intensities[2];
    float angle; // the sun's, radians
};
void MapGetLights(uint32_t type, MapLights* lights);
void MapGetMissionVectors(Coord3f* position, Coord3f* target);
struct MapMissionStart;
// Null past the end of the kind's list.
const MapMissionStart* MapGetMissionStart(uint32_t kind, uint32_t index);
uint32_t MapGetMissionStartCount(uint32_t kind);
bool MapIsPathInSync();

// Commands.
void MapEnableTerrain(uint32_t on);
// Level 0..2: the terrain's work per frame.
void MapSetTerrainBudget(uint32_t level);
void MapFireworksStart(const char16_t* texture1, const char16_t* texture2,
                       const char16_t* texture3, const char16_t* texture4,
                       const char16_t* skyTexture, const char16_t* soundName, uint32_t style);
void MapFireworksStop();
// The sight state of the placement with the key (1 open, 2 closed); unknown keys do
// nothing.
void MapSetSightState(uint32_t key, uint32_t state);

// Debug switches: the walkable-tile image over the terrain; the path planes' walls in the
// colour; the terrain's chunk edges; occluder planes (not in this build: logged).
void MapTogglePathTiles();
void MapTogglePathDebug(uint32_t color);
void MapToggleTerrainDebug();
void MapToggleOccluderDebug();
// The developer cell display: flips it and clears its cell marks (whether it is on; the
// marks, MAP_DEV_CELLS x MAP_DEV_CELLS, row by row).
constexpr uint32_t MAP_DEV_CELLS = 26;
void MapDevToggleCellDebug();
bool MapDevGetCellDebug(const uint8_t** marks);
// A game master's developer keys: the terrain's chunk edges; the walkable-tile image; one
// log line of the developer switches. Each does nothing (the report says so) until the
// map and its terrain are there, since the keys work before the map has loaded.
void MapDevAction();
void MapDevOverlay();
void MapDevReport();

// Ground overlays as handles (access key 'ovrl'); closing the last handle frees one.
// Textures: one per layer (each overlay keeps its own reference); layer flags may be null.
typedef HHandle HMapOverlay;
HMapOverlay MapOverlayCreate(const Rect2f& rect, uint32_t layerCount, const HHandle* textures,
                             const uint32_t* layerFlags);
HMapOverlay MapOverlayCreateCircle(float radius, uint32_t layerCount, const HHandle* textures,
                                   const uint32_t* layerFlags);
// A new handle of the layer's texture; asserts the layer exists ("index < m_count").
HHandle MapOverlayGetLayerTexture(HMapOverlay overlay, uint32_t layer);
// A hidden overlay is not drawn.
void MapOverlayHide(HMapOverlay overlay);
void MapOverlayShow(HMapOverlay overlay);
void MapOverlaySetColor(HMapOverlay overlay, uint32_t color);
void MapOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha);
struct MapOverlayLayerParam;
void MapOverlaySetLayerParams(HMapOverlay overlay, uint32_t count,
                              const MapOverlayLayerParam* params);
// rotation: {sine, cosine}.
void MapOverlaySetPosition(HMapOverlay overlay, const MapPoint& position, const Coord2f& rotation);
// Asserts scale <= 1.
void MapOverlaySetTextureScale(HMapOverlay overlay, float scale);
void MapOverlaySetRect(HMapOverlay overlay, const Rect2f& rect);
void MapOverlaySetRadius(HMapOverlay overlay, float radius);
void MapOverlaySetLayerTexture(HMapOverlay overlay, uint32_t layer, HHandle texture);

// The walkable-tile debug image: sw x sh tile bytes (0 walkable) scaled onto dw x dh
// RGB 565 texels (powers of two, at least the source), red by the share of blocked area.
void MapPathTilesFill(const uint8_t* tiles, uint32_t sw, uint32_t sh, uint16_t* texels,
                      uint32_t dw, uint32_t dh);

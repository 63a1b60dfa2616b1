// The path maps of a loaded map: planes of trapezoids (plane 0 the ground, the others
// walking surfaces of props), each with a search DAG that finds the trapezoid holding a
// point, joined by portals. Read-only once imported; the per-map state that changes is
// one flag word per plane and the query workspace. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Services/IdCache.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MsProgress.h"

#include <cstdint>

enum : uint32_t {
    PATH_X_NODE = 0,
    PATH_Y_NODE = 1,
    PATH_SINK_NODE = 2,
};

constexpr uint32_t PATH_MAGIC = 0xEEFE704C;
constexpr uint32_t PATH_VERSION = 12;
constexpr uint32_t PATH_SEQUENCE_FAST_SAVE = 0xFFFFFFFF;
constexpr uint16_t PATH_PORTAL_NONE = 0xFFFF;
// A portal the path search does not cross (straight walks still do).
constexpr uint8_t PATH_PORTAL_FLAG_NO_SEARCH = 4;
// Bit 0 of a plane's flag word: nothing enters the plane through a portal.
constexpr uint32_t PATH_PLANE_DISABLED = 1;
// How far outside its plane a point may lie and still be located.
constexpr float PATH_BUFFER_DISTANCE = 50.0f;
// Both DAG walks give up after this many nodes.
constexpr uint32_t PATH_LOCATE_NODE_LIMIT = 49999;

struct PathPortal;
struct CollData;
struct Props;
struct TrnTerrain;
struct Zones;

struct PathTrapezoid {
    uint32_t id; // over all planes of the map
    const PathTrapezoid* upperLeft;
    const PathTrapezoid* upperRight;
    const PathTrapezoid* lowerLeft;
    const PathTrapezoid* lowerRight;
    uint16_t portalLeft, portalRight; // index in the plane's portals, PATH_PORTAL_NONE
    float topLeftX, topRightX, topY;
    float bottomLeftX, bottomRightX, bottomY;
};

// Every node starts with this; ids are 1-based over all nodes of all planes.
struct PathNodeHeader {
    uint32_t type;
    uint32_t id;
};

struct PathXNode {
    PathNodeHeader header;
    float x, y;   // the segment's first end
    float dx, dy; // second end minus first
    const PathNodeHeader* right;
    const PathNodeHeader* left;
};

struct PathYNode {
    PathNodeHeader header;
    float x, y;
    const PathNodeHeader* above; // greater y; at equal y greater x
    const PathNodeHeader* below;
};

struct PathSinkNode {
    PathNodeHeader header;
    const PathTrapezoid* trapezoid;
};

struct PathPortal {
    uint16_t ownPlane;
    uint16_t otherPlane;
    uint8_t flags;
    const PathPortal* pair; // the matching portal of the other plane, or null
    uint32_t trapezoidCount;
    const PathTrapezoid* const* trapezoids; // in the plane's portal trapezoid list
};

struct PathSeedPoint {
    float x, y;
};

struct PathStartPoint {
    float x, y;
};

// One plane. All arrays live in one block.
struct PathMap {
    int32_t propIndex; // -1 for plane 0
    int32_t propLayer; // -1 for plane 0
    void* block;
    uint32_t seedCount;
    PathSeedPoint* seeds;
    uint32_t trapezoidCount;
    PathTrapezoid* trapezoids;
    uint32_t sinkNodeCount;
    PathSinkNode* sinkNodes;
    uint32_t xNodeCount;
    PathXNode* xNodes;
    uint32_t yNodeCount;
    PathYNode* yNodes;
    uint32_t portalTrapezoidCount;
    const PathTrapezoid** portalTrapezoids;
    uint32_t portalCount;
    PathPortal* portals;
    const PathNodeHeader* root; // null for a plane without nodes
};

struct PathObstacle {
    float x, y, radius;
};
constexpr float PATH_OBSTACLE_CELL = 1024.0f;
// Circles reach into every cell their box of radius plus this margin touches.
constexpr float PATH_OBSTACLE_MARGIN = 100.0f;

struct PathObstacleCell {
    uint32_t count;
    const PathObstacle* first;
};

// Circles in 1,024-unit cells over the map rectangle, row 0 at maxY.
struct PathObstacleGrid {
    uint32_t cols = 0, rows = 0;
    TArray<PathObstacleCell> cells;
    TArray<PathObstacle> entries;
};

struct PathPropLayer {
    uint32_t key; // prop index << 16 | layer
    uint32_t plane;
};

struct PathStaticData {
    uint32_t refCount = 0;
    uint32_t guid[4] = {};
    TArray<PathMap> map;
    PathObstacleGrid obstacles;
    TArray<PathPropLayer> propLayers; // in plane order; the first of a key wins
    TArray<PathStartPoint> startPoints;
    uint32_t trapezoidCount = 0;
    uint32_t outOfSync = 0;
};

// The open set of the path search comes smallest g + estimate first: the priority is
// its negation.
class PathNodePriority : public CBasePriority {
public:
    bool IsPriorityHigher(const PathNodePriority& other) const {
        return m_priority > other.m_priority;
    }
    float m_priority = 0;
};

// A trapezoid's record of the path search.
struct PathNode {
    uint32_t closed;
    float g; // length of the entry-point polyline from the start
    PathNodePriority link;
    PathPoint entry; // where the route enters the trapezoid
    // The node it was reached from; once the goal is reached, the next node of the route.
    PathNode* parent;
};

// A portal window the funnel passed since its apex.
struct PathCrossing {
    float x, y;   // the window's top end
    float dx, dy; // bottom end minus top end
    uint32_t plane;
    const PathTrapezoid* trapezoid;
};

struct PathState {
    PathStaticData* staticData = nullptr;
    TArray<uint32_t> planeFlags;
    TArray<PathNode*> nodes; // per trapezoid id
    CIdCache nodeCache;      // DAG node ids visited by the buffered location
    TArray<const PathNodeHeader*> stack{64};
    HGrModel debugModel = nullptr;
    // The path search's workspace, empty between searches but for the pool's blocks.
    TPriQ<PathNode, PathNodePriority> open{LinkOffset<PathNode>(&PathNode::link)};
    CBlockPool nodePool;
    TArray<PathNode*> takenNodes{64};
    TArray<PathCrossing> crossings{10};
};

// Lifetime (the Path chunk's entries of the chunk table).
PathState* PathCreate(const uint32_t guid[4], uint32_t startCount,
                      const PathStartPoint* startPoints);
// A Bloated Path chunk; null on any format failure (nothing is left behind).
PathState* PathImport(const uint32_t guid[4], const void* bloatData, uint32_t bloatDataLength,
                      MsProgress* progress);
void PathDestroy(PathState* path);
// Converts a Stripped Path chunk into a Bloated one, appended to out: the planes built
// from the terrain, the Collision chunk (may be null) and the conversion's props, the
// obstacle grid from the zones (may be null). False, with out as it was, on a malformed
// chunk or a failed build.
bool PathBloat(uint32_t materialLevel, const Rect2f& mapRect, uint32_t mapFlags,
               const TrnTerrain* terrain, const CollData* collision, const Props* props,
               Zones* zones, const void* stripData, uint32_t stripDataLength, MsProgress* progress,
               TArray<uint8_t>* out);

// Point location.
const PathTrapezoid* PathFindTrapezoid(PathState* path, const PathPoint& point);
const PathTrapezoid* PathFindBufferTrapezoid(PathState* path, const PathPoint& point);
const PathTrapezoid* PathLocate(PathState* path, const PathPoint& point, PathPoint* located);
// Squared distance from the point to the trapezoid, 0 inside.
float PathTrapezoidDistanceSq(const PathTrapezoid& trapezoid, float x, float y);

// Queries.
// The corners of a short walkable route from start to goal (the goal last), with a
// point on every portal window it crosses; a straight walk to the first wall when no
// route exists. No node is made at a path length of maxDistance or more.
void PathFind(PathState* path, const PathPoint& start, const PathPoint& goal, float maxDistance,
              uint32_t maxCount, uint32_t* pathCount, PathPoint* pathArray);
// Walks distance along the unit direction: stops at the first wall with stopAtBarrier,
// else slides along walls. The points where the walk changed plane or met, turned along
// or left a wall, then its end; false (and no points) when the walk failed. A start that
// locates nowhere gives true without points.
bool PathDir(PathState* path, const PathPoint& start, float dirX, float dirY, float distance,
             bool stopAtBarrier, uint32_t maxCount, uint32_t* pathCount, PathPoint* pathArray);
// The search's entry x on a horizontal window [l, r] at y = w from p toward the goal g:
// where the line p-g meets it, else a 0.9 : 0.1 blend of p's and g's x clamped into it.
float PathFindEntryX(float px, float py, float gx, float gy, float l, float r, float w);
// The search's estimate from a trapezoid to the goal: the distance to the nearer
// horizontal edge, 0.01 less when the goal's y lies within the trapezoid's.
float PathFindEstimate(const PathTrapezoid& t, float gx, float gy);
// The funnel's turn test: cross(u, v), or 0 when the turn is too slight to count (or
// a vector is zero).
float PathCrossCheck(float ux, float uy, float vx, float vy);
bool PathIsWalkable(PathState* path, const Rect2f& mapRect, const PathPoint& point);
bool PathIsNearMap(PathState* path, const PathPoint& point);
// True when the point lies inside an obstacle circle.
bool PathObstacleContains(const PathObstacleGrid& grid, const Rect2f& mapRect, float x, float y);
// The first time t at which a circle of the radius at start + t * velocity touches an
// obstacle it approaches, +infinity for none (centre at +infinity, radius 0); only the
// grid cells of bounds along the ray count, and the walk stops at the first cell with a
// contact. 0 when it already overlaps one it approaches. Outputs may be null.
float PathQueryObstacle(PathState* path, const Rect2f& mapRect, const Coord2f& start,
                        const Coord2f& velocity, float radius, const Rect2f& bounds,
                        Coord2f* obstacleCenter, float* obstacleRadius);
// The obstacle grid's payload (sub-chunk 13 without its header) for the circles, in
// their order, over the map rectangle; appended to out.
void PathObstacleWrite(const Rect2f& mapRect, uint32_t count, const PathObstacle* circles,
                       TArray<uint8_t>* out);
// 0 when the prop has no such layer.
uint32_t PathGetPropMap(PathState* path, uint32_t propIndex, uint32_t layer);
void PathGetProp(PathState* path, uint32_t plane, int32_t* propIndex, int32_t* propLayer);
void PathDisableMap(PathState* path, uint32_t plane);
void PathEnableMap(PathState* path, uint32_t plane);
bool PathIsInSync(PathState* path);
uint32_t PathGetPlaneCount(const PathState* path);
// False, after an error line, when a prop plane names a prop at or past the map's prop
// count: the surface and overlay queries take that prop's model by the index.
bool PathCheckProps(const PathState* path, uint32_t propCount);

// Debug display: walls of the ground plane and the obstacle circles.
void PathToggleDebug(PathState* path, uint32_t color);
void PathSetDebug(PathState* path, bool on, uint32_t color);
void PathAddDebugModels(PathState* path, TArray<HGrModel>* models);

// The path API's point tests, prop planes, plane switches and the debug display.
#include "Engine/Map/Path/PathApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>

namespace {

// The debug walls reach this far above and below the ground.
constexpr float PATH_DEBUG_WALL = 100.0f;
// A debug geoset is closed once its index count passes this.
constexpr uint32_t PATH_DEBUG_INDEX_LIMIT = 60000;
constexpr uint32_t PATH_DEBUG_CYLINDER_SIDES = 16;

struct PathDebugSegment {
    float x0, y0, x1, y1;
};

// One batch of quads being filled plus the geosets already closed. Indices count from the start of
// the current batch, so vertices and indices must be emptied together.
struct PathDebugBuild {
    TArray<Coord3f> vertices{4096};
    TArray<uint16_t> indices{4096};
    TArray<HHandle> geosets{16};
};

void IPathDebugFlush(PathDebugBuild* build) {
    if (!build->indices.Count())
        return;
    build->geosets.Add(GrGeosetCreate(build->vertices.Count(), GR_FVF_POSITION,
                                      build->vertices.Ptr(), build->indices.Count(),
                                      build->indices.Ptr(), 0));
    build->vertices.Shrink(0);
    build->indices.Shrink(0);
}

// A vertical quad from altitude - 100 to altitude + 100 at each end.
void IPathDebugQuad(PathDebugBuild* build, const PathDebugSegment& s) {
    // The ground height is sampled at the two ends only; between them the wall runs straight and
    // does not follow the terrain.
    float a0 = MapGetAltitude({s.x0, s.y0, 0}, 0);
    float a1 = MapGetAltitude({s.x1, s.y1, 0}, 0);
    auto base = uint16_t(build->vertices.Count());
    // z points down: a height h lies at z = -h.
    build->vertices.Add({s.x0, s.y0, -(a0 - PATH_DEBUG_WALL)});
    build->vertices.Add({s.x0, s.y0, -(a0 + PATH_DEBUG_WALL)});
    build->vertices.Add({s.x1, s.y1, -(a1 + PATH_DEBUG_WALL)});
    build->vertices.Add({s.x1, s.y1, -(a1 - PATH_DEBUG_WALL)});
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    for (uint16_t i : quad)
        build->indices.Add(uint16_t(base + i));
    // Each quad adds 4 vertices and 6 indices, so a batch closes at 10,001 quads: 60,006 indices
    // over 40,004 vertices, which still fits 16-bit indices.
    if (build->indices.Count() > PATH_DEBUG_INDEX_LIMIT)
        IPathDebugFlush(build);
}

// The ends may come in either order, so a gap is kept whichever trapezoid is the wider one; equal
// ends mean there is no gap.
void IPathDebugPiece(TArray<PathDebugSegment>* out, float y, float xa, float xb) {
    if (xa != xb)
        out->Add({xa, y, xb, y});
}

// The boundary of one ground trapezoid: walls without portals, edges without
// neighbours, and the parts of the top edge its upper neighbours do not cover.
void PathTrapezoidEdges(const PathTrapezoid& t, TArray<PathDebugSegment>* out) {
    bool leftPortal = t.portalLeft != PATH_PORTAL_NONE;
    bool rightPortal = t.portalRight != PATH_PORTAL_NONE;
    // A side whose two ends coincide has no length and gives no wall.
    if (!leftPortal && !(t.topLeftX == t.bottomLeftX && t.topY == t.bottomY))
        out->Add({t.bottomLeftX, t.bottomY, t.topLeftX, t.topY});
    if (!rightPortal && !(t.topRightX == t.bottomRightX && t.topY == t.bottomY))
        out->Add({t.bottomRightX, t.bottomY, t.topRightX, t.topY});
    if (!t.upperLeft) {
        if (t.topLeftX != t.topRightX)
            out->Add({t.topLeftX, t.topY, t.topRightX, t.topY});
        else if (leftPortal && rightPortal)
            out->Add({t.bottomLeftX, t.bottomY, t.bottomRightX, t.bottomY});
    }
    if (!t.lowerLeft) {
        if (t.bottomLeftX != t.bottomRightX)
            out->Add({t.bottomLeftX, t.bottomY, t.bottomRightX, t.bottomY});
        else if (leftPortal && rightPortal)
            out->Add({t.topLeftX, t.topY, t.topRightX, t.topY});
    }
    const PathTrapezoid* u1 = t.upperLeft;
    const PathTrapezoid* u2 = t.upperRight;
    if (!u1)
        return;
    float y = t.topY;
    // One upper neighbour: what is left open depends on whether that neighbour has a second
    // trapezoid below it. Its overhang past this top edge is also emitted here, since the lower
    // neighbours are never compared from above.
    if (!u2 || u2 == u1) {
        const PathTrapezoid* u = u1;
        if (!u->lowerRight) {
            IPathDebugPiece(out, y, t.topLeftX, u->bottomLeftX);
            IPathDebugPiece(out, y, t.topRightX, u->bottomRightX);
        } else if (u->lowerLeft == &t) {
            // This is the left of two trapezoids under u, so its right-hand gap ends where the
            // right one begins: a top edge ending at x = 4 beside one starting at 6 gives the
            // piece 4 to 6.
            IPathDebugPiece(out, y, t.topLeftX, u->bottomLeftX);
            IPathDebugPiece(out, y, t.topRightX, u->lowerRight->topLeftX);
        } else if (u->lowerRight == &t) {
            // The gap to the left sibling comes from that sibling's own pass, so only the right
            // end is compared here.
            IPathDebugPiece(out, y, t.topRightX, u->bottomRightX);
        }
        return;
    }
    // Two upper neighbours leave up to three gaps: before the first, between them and after the
    // second. With a top edge 0 to 10 under bottoms 0 to 4 and 6 to 10, only 4 to 6 is emitted.
    IPathDebugPiece(out, y, t.topLeftX, u1->bottomLeftX);
    IPathDebugPiece(out, y, u1->bottomRightX, u2->bottomLeftX);
    if (u2->lowerRight)
        IPathDebugPiece(out, y, t.topRightX, u2->lowerRight->topLeftX);
    else
        IPathDebugPiece(out, y, t.topRightX, u2->bottomRightX);
}

// Turns the ground plane's edges into quads and each obstacle into a cylinder, then joins them in
// one model. It reads plane 0 unconditionally, so the caller must have checked that a plane
// exists.
void IPathDebugBuildModel(PathState* path, HGrMaterial material) {
    PathDebugBuild build;
    const PathMap& ground = path->staticData->map[0];
    TArray<PathDebugSegment> segments{64};
    for (uint32_t i = 0; i < ground.trapezoidCount; ++i) {
        segments.Shrink(0);
        PathTrapezoidEdges(ground.trapezoids[i], &segments);
        for (const PathDebugSegment& s : segments)
            IPathDebugQuad(&build, s);
    }
    // Closes the last, partly filled batch; without it the walls since the last full batch would
    // be lost.
    IPathDebugFlush(&build);
    for (const PathObstacle& e : path->staticData->obstacles.entries) {
        float a = MapGetAltitude({e.x, e.y, 0}, 0);
        // The cylinder spans from 100 below the ground up to the ground: at height 50 the z values
        // are 50 and -50.
        build.geosets.Add(GrBuildCylinderGeoset({e.x, e.y}, e.radius, {-(a - PATH_DEBUG_WALL), -a},
                                                PATH_DEBUG_CYLINDER_SIDES));
    }
    // The model takes one material per geoset, so the same handle is repeated for each.
    TArray<HHandle> materials;
    materials.SetCount(build.geosets.Count());
    for (HHandle& m : materials)
        m = material;
    path->debugModel = GrModelCreate(build.geosets.Count(), build.geosets.Ptr(), materials.Ptr(),
                                     nullptr, nullptr);
    for (HHandle geoset : build.geosets)
        HandleClose(geoset);
    // The vertices are already in world coordinates, so the model gets an identity transform; the
    // push and pop keep the caller's world matrix intact.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(path->debugModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

} // namespace

uint32_t PathGetPlaneCount(const PathState* path) {
    return path->staticData->map.Count();
}

// Starts at plane 1 because the ground has no prop. It stops at the first bad plane, so one call
// logs at most one error.
bool PathCheckProps(const PathState* path, uint32_t propCount) {
    const TArray<PathMap>& maps = path->staticData->map;
    for (uint32_t plane = 1; plane < maps.Count(); ++plane) {
        int32_t prop = maps[plane].propIndex;
        if (prop < 0 || uint32_t(prop) >= propCount) {
            LogMsg(LOG_ERROR, "Path plane %u names prop %d of %u", plane, prop, propCount);
            return false;
        }
    }
    return true;
}

bool PathObstacleContains(const PathObstacleGrid& grid, const Rect2f& rect, float x, float y) {
    // Points on the rectangle's border count as outside, and the negated form also rejects NaN
    // before the cell indices are computed.
    if (!(rect.x0 < x && x < rect.x1 && rect.y0 < y && y < rect.y1))
        return false;
    float c = std::floor((x - rect.x0) / PATH_OBSTACLE_CELL);
    // Rows count down from y1. In a rectangle from 0 to 4096 both ways, the point (1500, 3000)
    // falls in column 1, row 1, which is cell 5 of a grid 4 columns wide.
    float r = std::floor((rect.y1 - y) / PATH_OBSTACLE_CELL);
    if (!(c < float(grid.cols) && r < float(grid.rows)))
        return false;
    const PathObstacleCell& cell = grid.cells[uint32_t(r) * grid.cols + uint32_t(c)];
    // One cell is enough because a circle is listed in every cell it reaches. The strict
    // comparison leaves a point exactly on the circle outside.
    for (uint32_t i = 0; i < cell.count; ++i) {
        const PathObstacle& e = cell.first[i];
        float dx = e.x - x, dy = e.y - y;
        if (dx * dx + dy * dy < e.radius * e.radius)
            return true;
    }
    return false;
}

bool PathIsWalkable(PathState* path, const Rect2f& mapRect, const PathPoint& point) {
    if (point.plane >= PathGetPlaneCount(path))
        return false;
    PathPoint located;
    if (!PathLocate(path, point, &located))
        return false;
    // A point moved onto the boundary from outside does not stand on the plane.
    if (located.x != point.x || located.y != point.y)
        return false;
    // The obstacle circles carry no plane, so they block a point on a prop's surface as well as
    // one on the ground.
    return !PathObstacleContains(path->staticData->obstacles, mapRect, point.x, point.y);
}

// Accepts points that PathLocate has to move onto the plane, and ignores obstacles, so a true
// result does not mean the point is walkable.
bool PathIsNearMap(PathState* path, const PathPoint& point) {
    PathPoint located;
    return PathLocate(path, point, &located) != nullptr;
}

uint32_t PathGetPropMap(PathState* path, uint32_t propIndex, uint32_t layer) {
    // Masking the layer keeps it out of the prop's bits: prop 3, layer 2 gives 0x00030002.
    uint32_t key = propIndex << 16 | (layer & 0xFFFF);
    for (const PathPropLayer& entry : path->staticData->propLayers) {
        if (entry.key == key)
            return entry.plane;
    }
    // 0 is also the ground's plane number, so callers cannot tell a missing layer from the ground
    // by this value alone.
    return 0;
}

void PathGetProp(PathState* path, uint32_t plane, int32_t* propIndex, int32_t* propLayer) {
    ASSERT_MSG(propIndex && propLayer, "propIndex && propLayer");
    const PathStaticData* data = path->staticData;
    if (plane >= data->map.Count()) {
        LogMsg(LOG_PERF, "PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", plane, data->guid[0],
               data->guid[1], data->guid[2], data->guid[3]);
        LogMsg(LOG_PERF, "PathGetProp: mission=%d map=%d", MapIsCreated() ? MapGetId() : 0, plane);
        // Agents and overlays ask with planes of their own positions: the ground's answer.
        *propIndex = -1;
        *propLayer = -1;
        return;
    }
    *propIndex = data->map[plane].propIndex;
    *propLayer = data->map[plane].propLayer;
}

// The plane must be a valid index into planeFlags. Calls are not counted: one PathEnableMap undoes
// any number of disables.
void PathDisableMap(PathState* path, uint32_t plane) {
    path->planeFlags[plane] |= PATH_PLANE_DISABLED;
}

void PathEnableMap(PathState* path, uint32_t plane) {
    path->planeFlags[plane] &= ~PATH_PLANE_DISABLED;
}

bool PathIsInSync(PathState* path) {
    return !path->staticData->outOfSync;
}

void PathToggleDebug(PathState* path, uint32_t color) {
    PathSetDebug(path, !path->debugModel, color);
}

// Switching on while a model exists only recolours it; the walls are rebuilt only after the
// display has been switched off.
void PathSetDebug(PathState* path, bool on, uint32_t color) {
    if (!on) {
        if (path->debugModel)
            HandleClose(path->debugModel);
        path->debugModel = nullptr;
        return;
    }
    if (!PathGetPlaneCount(path))
        return;
    HGrMaterial material = GrMaterialCreateColor(color);
    if (path->debugModel)
        GrModelSetMaterial(path->debugModel, material);
    else
        IPathDebugBuildModel(path, material);
    // This function's own material handle is closed on both branches, once the model has been
    // given the material.
    HandleClose(material);
}

void PathAddDebugModels(PathState* path, TArray<HGrModel>* models) {
    // The handle is appended without being duplicated here, and the path state keeps it for later
    // calls.
    if (path->debugModel)
        models->Add(path->debugModel);
}

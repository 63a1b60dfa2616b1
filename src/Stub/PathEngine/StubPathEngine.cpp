// Stand-in of the outside path-finding library (see StubPathEngine.h).
#include "Stub/PathEngine/StubPathEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#if defined(KV_STUB_PATHENGINE_DLL)
#include <windows.h>
#endif

namespace {

// Answers path-finding queries with plain plane geometry on a mesh of convex polygons, reached
// through tables of function pointers as in a C interface. PeStubEntry makes an engine, the engine
// loads meshes and shapes, and a mesh gives out collisions and paths. A shape has to be prepared
// on a mesh for collision or for path finding before the matching query; its outline takes no part
// in the geometry, which treats the mover as a point. The engine owns its meshes and shapes until
// it is torn down, while collisions and paths are released by the caller. File-wide counters and
// copies of the last inputs let tests check for leaks and for the values passed.
struct StubPoint {
    int32_t x, y;
};

struct StubPolygon {
    int32_t height;
    std::vector<StubPoint> corners;
};

// A polygon edge that no other polygon shares, kept in its polygon's counter-clockwise direction,
// which is what puts the walkable side on the left.
struct StubWall {
    StubPoint a, b; // walkable on the left
};

struct StubEngine;

struct StubShape {
    std::vector<int32_t> coords;
};

struct StubMesh {
    // Must stay the first field: callers hold the address of base, and StubMeshOf casts it back to
    // the whole mesh. The engine, collision and path structs depend on the same layout.
    PeLibMesh base;
    StubEngine* engine;
    // A position's cell is an index into this list, so its order must not change once the mesh is
    // loaded.
    std::vector<StubPolygon> polygons;
    std::vector<StubWall> walls;
    std::vector<StubPoint> corners; // wall ends, each once
    // Borrowed from the engine and compared by address only. The lists are separate, so a shape
    // prepared for collision is still refused for path finding.
    std::vector<const StubShape*> collisionShapes, pathShapes;
};

struct StubEngine {
    PeLibEngine base;
    // Borrowed, may be null, and not deleted with the engine.
    PeLibErrorHandler* handler;
    std::vector<StubShape*> shapes;
    std::vector<StubMesh*> meshes;
};

struct StubCollision {
    // The edge is copied in beside it, so a collision stays readable after its mesh is gone.
    PeLibCollision base;
    int32_t edge[4];
};

struct StubPath {
    PeLibPath base;
    PeLibPosition origin; // where it starts, not one of its positions
    std::vector<PeLibPosition> positions;
};

uint32_t s_stubEngines;
// Collisions and paths not yet released, counted together over all engines. Code that creates or
// releases one has to keep this in step, or the leak count the tests read goes wrong.
uint32_t s_stubResults;
// A copy rather than a pointer, so it can still be read after the engine has deleted the shape.
std::vector<int32_t> s_stubLastShape;
int32_t s_stubCurveSection;
float s_stubCurveRatios[2];

void StubError(StubEngine* engine, const char16_t* type, const char16_t* text) {
    if (engine->handler)
        engine->handler->calls->handle(engine->handler, type, text);
}

// Positive when p lies left of the line from a to b, zero when on it. With a (0,0), b (10,0) and p
// (5,3) it gives 10*3 - 0*5 = 30. Whole numbers keep the zero test exact, which StubVisible needs
// to find corners on a line.
int64_t StubCross(StubPoint a, StubPoint b, StubPoint p) {
    return int64_t(b.x - a.x) * (p.y - a.y) - int64_t(b.y - a.y) * (p.x - a.x);
}

// The same sign rule as StubCross, in doubles because the tested point may lie between whole
// coordinates.
double StubSide(const StubWall& w, double x, double y) {
    return double(w.b.x - w.a.x) * (y - w.a.y) - double(w.b.y - w.a.y) * (x - w.a.x);
}

// Holds only for convex counter-clockwise polygons, which StubParse enforces. A point on an edge
// gives 0 and counts as inside, so neighbouring polygons leave no gap along their common edge.
bool StubInside(const StubPolygon& polygon, double x, double y) {
    size_t n = polygon.corners.size();
    for (size_t i = 0; i < n; ++i) {
        StubWall edge = {polygon.corners[i], polygon.corners[(i + 1) % n]};
        if (StubSide(edge, x, y) < 0)
            return false;
    }
    return true;
}

bool StubOnMesh(const StubMesh* mesh, double x, double y) {
    for (const StubPolygon& polygon : mesh->polygons)
        if (StubInside(polygon, x, y))
            return true;
    return false;
}

// ---- Mesh file ----

struct StubReader {
    const uint8_t* p;
    const uint8_t* end;
    bool Read(uint32_t* value) {
        // On a short read neither the cursor nor the value is changed.
        if (end - p < 4)
            return false;
        *value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return true;
    }
    bool Read(int32_t* value) {
        uint32_t raw;
        if (!Read(&raw))
            return false;
        // Copies the bits, so negative heights and coordinates come through unchanged.
        std::memcpy(value, &raw, 4);
        return true;
    }
};

// Returns null on success, otherwise the text for the error handler. A failure can leave the mesh
// partly filled, so the caller must discard it. The data is little-endian 32-bit words: magic,
// polygon count, then for each polygon its corner count, height and x, y pairs. One triangle takes
// 4 + 4 + 4 + 4 + 3*8 = 40 bytes.
const char16_t* StubParse(const void* data, uint32_t bytes, StubMesh* mesh) {
    StubReader in = {static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes};
    uint32_t magic, count;
    if (!in.Read(&magic) || magic != PE_STUB_MESH_MAGIC)
        return u"not a mesh";
    if (!in.Read(&count) || count < 1 || count > PE_STUB_MAX_POLYGONS)
        return u"bad polygon count";
    for (uint32_t i = 0; i < count; ++i) {
        StubPolygon polygon;
        uint32_t corners;
        if (!in.Read(&corners) || corners < 3 || corners > PE_STUB_MAX_VERTICES)
            return u"bad corner count";
        if (!in.Read(&polygon.height))
            return u"truncated";
        for (uint32_t j = 0; j < corners; ++j) {
            StubPoint p;
            if (!in.Read(&p.x) || !in.Read(&p.y))
                return u"truncated";
            if (std::abs(p.x) > PE_STUB_MAX_COORD || std::abs(p.y) > PE_STUB_MAX_COORD)
                return u"corner out of range";
            polygon.corners.push_back(p);
        }
        for (uint32_t j = 0; j < corners; ++j) {
            StubPoint a = polygon.corners[j], b = polygon.corners[(j + 1) % corners],
                      c = polygon.corners[(j + 2) % corners];
            // Each corner must turn strictly left; three corners in a straight line give 0 and are
            // refused too.
            if (StubCross(a, b, c) <= 0)
                return u"polygon not convex and counter-clockwise";
        }
        mesh->polygons.push_back(std::move(polygon));
    }
    if (in.p != in.end)
        return u"trailing bytes";
    // Runs after all polygons are read, since an edge can be shared with a later one.
    for (const StubPolygon& polygon : mesh->polygons) {
        size_t n = polygon.corners.size();
        for (size_t j = 0; j < n; ++j) {
            StubWall wall = {polygon.corners[j], polygon.corners[(j + 1) % n]};
            bool shared = false;
            for (const StubPolygon& other : mesh->polygons) {
                size_t m = other.corners.size();
                for (size_t k = 0; k < m && !shared; ++k) {
                    StubPoint c = other.corners[k], d = other.corners[(k + 1) % m];
                    // Two counter-clockwise neighbours run along their common edge in opposite
                    // directions: (0,0) to (10,0) in one is (10,0) to (0,0) in the other. Both
                    // ends must match exactly, so edges that overlap only in part remain walls.
                    // Heights are not compared, so a step between polygons is no wall.
                    shared = c.x == wall.b.x && c.y == wall.b.y && d.x == wall.a.x &&
                             d.y == wall.a.y;
                }
            }
            if (shared)
                continue;
            mesh->walls.push_back(wall);
            for (StubPoint end : {wall.a, wall.b})
                if (std::none_of(mesh->corners.begin(), mesh->corners.end(),
                                 [&](StubPoint c) { return c.x == end.x && c.y == end.y; }))
                    mesh->corners.push_back(end);
        }
    }
    return nullptr;
}

// ---- Queries ----

bool StubPrepared(const std::vector<const StubShape*>& list, const PeLibShape* shape) {
    return std::find(list.begin(), list.end(), reinterpret_cast<const StubShape*>(shape)) !=
           list.end();
}

// Picks the highest polygon under the point that is not above the given height; on equal heights
// the lower index wins. With polygons at 0 and 100 and a height of 50, the one at 0 is chosen. The
// cell stays -1 if none fits.
void StubPosition(StubMesh* mesh, int32_t x, int32_t y, int32_t height, PeLibPosition* out) {
    *out = {x, y, -1};
    int32_t best = 0;
    for (size_t i = 0; i < mesh->polygons.size(); ++i) {
        const StubPolygon& polygon = mesh->polygons[i];
        if (polygon.height > height || !StubInside(polygon, x, y))
            continue;
        if (out->cell == -1 || polygon.height > best) {
            out->cell = int32_t(i);
            best = polygon.height;
        }
    }
}

// The first wall the segment leaves the mesh through: its index and where along.
bool StubFirstWall(const StubMesh* mesh, double fx, double fy, double tx, double ty,
                   size_t* wall, double* along) {
    double best = std::numeric_limits<double>::infinity();
    double dx = tx - fx, dy = ty - fy;
    for (size_t i = 0; i < mesh->walls.size(); ++i) {
        const StubWall& w = mesh->walls[i];
        double from = StubSide(w, fx, fy), to = StubSide(w, tx, ty);
        // Only a move from the walkable side, or from the wall itself, to strictly beyond it
        // counts. Ending exactly on a wall is no collision.
        if (from < 0 || to >= 0)
            continue;
        double ex = w.b.x - w.a.x, ey = w.b.y - w.a.y;
        // Equals from minus to, so it is positive after the test above; the check merely guards
        // the division.
        double denominator = dx * ey - dy * ex;
        if (denominator == 0)
            continue;
        // u is the fraction along the segment, s the fraction along the wall. For a wall (10,0) to
        // (10,10) and a move from (5,5) to (15,5), the denominator is 100 and both come out as
        // 0.5.
        double u = ((w.a.x - fx) * ey - (w.a.y - fy) * ex) / denominator;
        double s = ((w.a.x - fx) * dy - (w.a.y - fy) * dx) / denominator;
        if (s < 0 || s > 1 || u >= best)
            continue;
        best = u;
        *wall = i;
    }
    *along = best;
    return best != std::numeric_limits<double>::infinity();
}

// Whether the straight line between two points stays on the mesh: it crosses no wall,
// and every piece between the wall corners it touches lies on a polygon.
bool StubVisible(const StubMesh* mesh, StubPoint p, StubPoint q) {
    for (const StubWall& w : mesh->walls) {
        int64_t a = StubCross(p, q, w.a), b = StubCross(p, q, w.b);
        int64_t c = StubCross(w.a, w.b, p), d = StubCross(w.a, w.b, q);
        // Strict signs on both sides mean a true crossing. Touching a wall end or running along a
        // wall passes here, as routes bend at those very corners; the pieces below settle such
        // cases.
        if (((a > 0 && b < 0) || (a < 0 && b > 0)) && ((c > 0 && d < 0) || (c < 0 && d > 0)))
            return false;
    }
    std::vector<double> cuts = {0, 1};
    double dx = q.x - p.x, dy = q.y - p.y, length2 = dx * dx + dy * dy;
    // A single point has no direction, and the division by length2 below would fail.
    if (length2 == 0)
        return StubOnMesh(mesh, p.x, p.y);
    for (StubPoint c : mesh->corners)
        if (StubCross(p, q, c) == 0) {
            double u = ((c.x - p.x) * dx + (c.y - p.y) * dy) / length2;
            if (u > 0 && u < 1)
                cuts.push_back(u);
        }
    std::sort(cuts.begin(), cuts.end());
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        // With cuts at 0, 0.4 and 1 the points tested are 0.2 and 0.7. One point a piece is
        // enough, because without a true crossing the line can enter or leave the mesh only at a
        // cut.
        double u = (cuts[i] + cuts[i + 1]) / 2;
        if (!StubOnMesh(mesh, p.x + u * dx, p.y + u * dy))
            return false;
    }
    return true;
}

// Declared early because its definition needs the path call table, which comes further down.
PeLibPath* StubMakePath(const PeLibPosition& origin, std::vector<PeLibPosition> positions);

// Shortest corner-to-corner route over the visibility of the wall corners.
PeLibPath* StubShortest(StubMesh* mesh, StubPoint start, StubPoint goal) {
    // Dijkstra's search with node 0 as the start and node 1 as the goal; the loops below rely on
    // these two indices. Visibility is worked out on demand for each node taken.
    std::vector<StubPoint> nodes = {start, goal};
    nodes.insert(nodes.end(), mesh->corners.begin(), mesh->corners.end());
    size_t n = nodes.size();
    std::vector<double> cost(n, std::numeric_limits<double>::infinity());
    std::vector<size_t> previous(n, SIZE_MAX);
    std::vector<bool> done(n, false);
    cost[0] = 0;
    for (;;) {
        size_t at = SIZE_MAX;
        for (size_t i = 0; i < n; ++i)
            if (!done[i] && cost[i] != std::numeric_limits<double>::infinity() &&
                (at == SIZE_MAX || cost[i] < cost[at]))
                at = i;
        // No reachable node is left, so there is no route.
        if (at == SIZE_MAX)
            return nullptr;
        // The cheapest open node has its final cost, so the search can stop once that is the goal.
        if (at == 1)
            break;
        done[at] = true;
        for (size_t i = 1; i < n; ++i) {
            if (done[i] || !StubVisible(mesh, nodes[at], nodes[i]))
                continue;
            double step = std::hypot(double(nodes[i].x - nodes[at].x),
                                     double(nodes[i].y - nodes[at].y));
            if (cost[at] + step < cost[i]) {
                cost[i] = cost[at] + step;
                previous[i] = at;
            }
        }
    }
    std::vector<PeLibPosition> route;
    // Walks back from the goal and stops before node 0, so the start is not among the positions.
    // If start and goal coincide on the mesh, the route still holds one position, the goal.
    for (size_t i = 1; i != 0; i = previous[i]) {
        PeLibPosition position;
        StubPosition(mesh, nodes[i].x, nodes[i].y, std::numeric_limits<int32_t>::max(),
                     &position);
        route.push_back(position);
    }
    std::reverse(route.begin(), route.end());
    // The origin's cell is a plain 0, not looked up; StubCurvedPath uses only its x and y.
    return StubMakePath({start.x, start.y, 0}, std::move(route));
}

// ---- Call tables ----

void StubCollisionEdge(const PeLibCollision* self, int32_t edge[4]) {
    std::memcpy(edge, reinterpret_cast<const StubCollision*>(self)->edge, sizeof(int32_t) * 4);
}

void StubCollisionRelease(PeLibCollision* self) {
    --s_stubResults;
    delete reinterpret_cast<StubCollision*>(self);
}

const PeLibCollisionCalls s_stubCollisionCalls = {StubCollisionEdge, StubCollisionRelease};

uint32_t StubPathSize(const PeLibPath* self) {
    return uint32_t(reinterpret_cast<const StubPath*>(self)->positions.size());
}

const PeLibPosition* StubPathPositions(const PeLibPath* self) {
    return reinterpret_cast<const StubPath*>(self)->positions.data();
}

void StubPathRelease(PeLibPath* self) {
    --s_stubResults;
    delete reinterpret_cast<StubPath*>(self);
}

const PeLibPathCalls s_stubPathCalls = {StubPathSize, StubPathPositions, StubPathRelease};

PeLibPath* StubMakePath(const PeLibPosition& origin, std::vector<PeLibPosition> positions) {
    auto* path = new StubPath{{&s_stubPathCalls}, origin, std::move(positions)};
    ++s_stubResults;
    return &path->base;
}

StubMesh* StubMeshOf(PeLibMesh* self) {
    return reinterpret_cast<StubMesh*>(self);
}

void StubPrepareCollision(PeLibMesh* self, PeLibShape* shape, const char* const*) {
    StubMeshOf(self)->collisionShapes.push_back(reinterpret_cast<StubShape*>(shape));
}

void StubPreparePathFinding(PeLibMesh* self, PeLibShape* shape, const char* const*) {
    StubMeshOf(self)->pathShapes.push_back(reinterpret_cast<StubShape*>(shape));
}

void StubMeshPosition(PeLibMesh* self, int32_t x, int32_t y, int32_t height, PeLibPosition* out) {
    StubPosition(StubMeshOf(self), x, y, height, out);
}

// A cell that is no polygon index, such as the -1 from StubPosition, is reported and gives 0,
// which is also a valid height.
float StubMeshHeight(PeLibMesh* self, const PeLibPosition* at) {
    StubMesh* mesh = StubMeshOf(self);
    if (at->cell < 0 || size_t(at->cell) >= mesh->polygons.size()) {
        StubError(mesh->engine, u"Error", u"position is not on the mesh");
        return 0;
    }
    return float(mesh->polygons[size_t(at->cell)].height);
}

// Null means either a clear way or an unprepared shape; only the latter reaches the error handler.
// The start's cell is not looked at.
PeLibCollision* StubFirstCollision(PeLibMesh* self, PeLibShape* shape, void*,
                                   const PeLibPosition* from, int32_t x, int32_t y) {
    StubMesh* mesh = StubMeshOf(self);
    if (!StubPrepared(mesh->collisionShapes, shape)) {
        StubError(mesh->engine, u"Error", u"shape not prepared for collision");
        return nullptr;
    }
    size_t wall = 0;
    double along;
    if (!StubFirstWall(mesh, from->x, from->y, x, y, &wall, &along))
        return nullptr;
    const StubWall& w = mesh->walls[wall];
    auto* hit = new StubCollision{{&s_stubCollisionCalls}, {w.a.x, w.a.y, w.b.x, w.b.y}};
    ++s_stubResults;
    return &hit->base;
}

PeLibPath* StubShortestPath(PeLibMesh* self, PeLibShape* shape, void*, const PeLibPosition* start,
                            const PeLibPosition* goal) {
    StubMesh* mesh = StubMeshOf(self);
    if (!StubPrepared(mesh->pathShapes, shape)) {
        StubError(mesh->engine, u"Error", u"shape not prepared for path finding");
        return nullptr;
    }
    // A start or goal off the mesh is an ordinary "no path", without an error report.
    if (start->cell < 0 || goal->cell < 0)
        return nullptr;
    return StubShortest(mesh, {start->x, start->y}, {goal->x, goal->y});
}

// Rounds no corners: it cuts each leg into equal pieces no longer than sectionLength, before
// rounding, and merely records the turn ratios. The result is a new path, so the caller has to
// release both it and the one passed in.
PeLibPath* StubCurvedPath(PeLibMesh* self, PeLibShape* shape, PeLibPath* path, void*,
                          const int32_t*, const int32_t*, int32_t sectionLength, float turnRatio1,
                          float turnRatio2) {
    // Recorded before the checks, so a refused call is seen by the tests as well.
    s_stubCurveSection = sectionLength;
    s_stubCurveRatios[0] = turnRatio1;
    s_stubCurveRatios[1] = turnRatio2;
    StubMesh* mesh = StubMeshOf(self);
    const auto* corners = reinterpret_cast<const StubPath*>(path);
    if (!StubPrepared(mesh->pathShapes, shape) || sectionLength <= 0)
        return nullptr;
    std::vector<PeLibPosition> cut;
    PeLibPosition a = corners->origin;
    for (const PeLibPosition& b : corners->positions) {
        double dx = b.x - a.x, dy = b.y - a.y;
        // A leg of 100 with sections of 30 gives ceil(3.33) = 4 pieces, with added points at 25,
        // 50 and 75. A leg of length 0 gives no pieces, and just its end is kept.
        auto sections = size_t(std::ceil(std::hypot(dx, dy) / sectionLength));
        for (size_t k = 1; k < sections; ++k) {
            PeLibPosition p;
            StubPosition(mesh, int32_t(std::lround(a.x + dx * double(k) / double(sections))),
                         int32_t(std::lround(a.y + dy * double(k) / double(sections))),
                         std::numeric_limits<int32_t>::max(), &p);
            cut.push_back(p);
        }
        cut.push_back(b);
        a = b;
    }
    return StubMakePath(corners->origin, std::move(cut));
}

// Filled by position, so the order must match the fields of PeLibMeshCalls.
const PeLibMeshCalls s_stubMeshCalls = {
    StubPrepareCollision, StubPreparePathFinding, StubMeshPosition, StubMeshHeight,
    StubFirstCollision,   StubShortestPath,       StubCurvedPath,
};

StubEngine* StubEngineOf(PeLibEngine* self) {
    return reinterpret_cast<StubEngine*>(self);
}

PeLibShape* StubNewShape(PeLibEngine* self, uint32_t count, const int32_t* coordinates) {
    auto* shape = new StubShape{std::vector<int32_t>(coordinates, coordinates + count * 2)};
    s_stubLastShape = shape->coords;
    StubEngineOf(self)->shapes.push_back(shape);
    return reinterpret_cast<PeLibShape*>(shape);
}

PeLibMesh* StubLoadMesh(PeLibEngine* self, const char* format, const void* data, uint32_t bytes,
                        const char* const*) {
    StubEngine* engine = StubEngineOf(self);
    if (!format || std::strcmp(format, "tok") != 0) {
        StubError(engine, u"Error", u"unknown mesh format");
        return nullptr;
    }
    auto* mesh = new StubMesh{{&s_stubMeshCalls}, engine, {}, {}, {}, {}, {}};
    if (const char16_t* problem = StubParse(data, bytes, mesh)) {
        StubError(engine, u"Error", problem);
        // The mesh is not in the engine's list yet, so nothing else would delete it.
        delete mesh;
        return nullptr;
    }
    engine->meshes.push_back(mesh);
    return &mesh->base;
}

// Every mesh and shape pointer handed out by this engine is dead afterwards. Paths and collisions
// hold their own copies and are not freed here; each still needs its release.
void StubTearDown(PeLibEngine* self) {
    StubEngine* engine = StubEngineOf(self);
    for (StubMesh* mesh : engine->meshes)
        delete mesh;
    for (StubShape* shape : engine->shapes)
        delete shape;
    delete engine;
    --s_stubEngines;
}

const PeLibEngineCalls s_stubEngineCalls = {StubNewShape, StubLoadMesh, StubTearDown};

} // namespace

extern "C" {

PeLibEngine* PeStubEntry(PeLibErrorHandler* handler) {
#if defined(KV_STUB_PATHENGINE_DLL)
    // Other test programs of the folder load the file while it is there: to them the
    // library gives no engine, so their maps load without a mesh.
    char on[4];
    // The call returns the length without the terminator, so just the exact value "1" passes:
    // unset gives 0 and "10" gives 2.
    if (GetEnvironmentVariableA(PE_STUB_ENABLE_VARIABLE, on, sizeof(on)) != 1 || on[0] != '1')
        return nullptr;
#endif
    auto* engine = new StubEngine{{&s_stubEngineCalls}, handler, {}, {}};
    ++s_stubEngines;
    return &engine->base;
}

uint32_t PeStubLiveEngines() {
    return s_stubEngines;
}

uint32_t PeStubLiveResults() {
    return s_stubResults;
}

// Returns the full number of pairs even when max is smaller, and writes no more than max. A call
// with max 0 leaves coords untouched and so serves to ask for the size.
uint32_t PeStubLastShape(int32_t* coords, uint32_t max) {
    uint32_t pairs = uint32_t(s_stubLastShape.size() / 2);
    for (uint32_t i = 0; i < pairs && i < max; ++i) {
        coords[i * 2] = s_stubLastShape[i * 2];
        coords[i * 2 + 1] = s_stubLastShape[i * 2 + 1];
    }
    return pairs;
}

void PeStubLastCurve(int32_t* sectionLength, float* turnRatio1, float* turnRatio2) {
    *sectionLength = s_stubCurveSection;
    *turnRatio1 = s_stubCurveRatios[0];
    *turnRatio2 = s_stubCurveRatios[1];
}

} // extern "C"

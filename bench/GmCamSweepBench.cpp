// bench-libs: Ui mapgen_lib Map
// bench-pkgs: bullet
// The camera's terrain clearance: spheres of radius 50 swept straight down from 10,000
// above against the triangles of a patch of generated hilly terrain, in sweeps per
// second, against the peer physics library's GJK convex cast of a sphere shape on the same
// triangles (hit counts and the largest distance difference are printed as a check).
// Then one rig step with collision over the same map (profile queries, line of sight and
// the terrain sweep), in microseconds of this thread's CPU per frame.
#include "BenchUtil.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPlaneQuery.h"
#include "Engine/Map/Terrain/TrnMapGrid.h"
#include "Engine/Model/Model.h"
#include "Kv/Ui/Game/GmCamRig.h"
#include "mapgen/MapGen.h"

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkConvexCast.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Drops spheres onto a patch of terrain triangles with the camera's own sweep and with Bullet,
// compares the nearest hits, then times whole rig steps over the same map. The map goes into its
// property slot first, and the patch's corners are read through a terrain cursor into one triangle
// list. That list and one list of start points feed both sweeps, so their results can be compared
// index by index. The rig is deleted before the slot is cleared and the map destroyed.
struct GmCamBenchTri {
    Coord3f a, b, c;
};

} // namespace

int main() {
    MapGenOptions options;
    options.stage = MAP_STAGE_BLOAT;
    options.chunksX = options.chunksY = 4;
    MapData* map = MapGenParseClient(options, u"bench.map");
    if (!map || !map->terrain) {
        std::printf("no map\n");
        return 1;
    }
    PropSet(PROP_SLOT_MAP, map);
    MapPlaneQueryInstall();
    Rect2f rect;
    MapGetRect(&rect);

    // A patch of 8 x 8 cells (128 triangles) in the middle of the hills.
    constexpr uint32_t patch = 8, first = 60;
    MapIter<float> cursor;
    // Eight cells need nine corners a side: cells 60 to 67 use corners 60 to 68, so the range ends
    // at 60 + 8 + 1 = 69.
    MapGetTerrainGridCursor(&cursor, {first, first, first + patch + 1, first + patch + 1});
    auto corner = [&](uint32_t i, uint32_t j) {
        cursor.Seek(i, j);
        // Columns run towards larger x from the left edge, while rows run towards smaller y from
        // y1; the cell itself supplies z.
        return Coord3f{rect.x0 + float(i) * GM_CAM_CELL, rect.y1 - float(j) * GM_CAM_CELL, *cursor.Cell()};
    };
    std::vector<GmCamBenchTri> tris;
    for (uint32_t j = first; j < first + patch; ++j)
        for (uint32_t i = first; i < first + patch; ++i) {
            // The two triangles share the diagonal from corner (i + 1, j) to corner (i, j + 1), so
            // together they cover the cell without a gap.
            tris.push_back({corner(i, j), corner(i + 1, j), corner(i, j + 1)});
            tris.push_back({corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)});
        }
    uint32_t state = 11;
    auto rnd = [&] {
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly, so the result lies in [0, 1) and
        // never rounds up to 1. The fixed seed gives the same starts on each run.
        return float(state >> 8) / float(1 << 24);
    };
    const uint32_t sphereCount = bench::Size(256u, 4u);
    std::vector<Coord3f> starts;
    const float x0 = rect.x0 + float(first) * GM_CAM_CELL, y1 = rect.y1 - float(first) * GM_CAM_CELL;
    // Starts are spread over the patch, with heights varied by up to 300 so that the distances
    // differ. Braced initialisers are evaluated left to right, which fixes the order of the three
    // draws.
    for (uint32_t s = 0; s < sphereCount; ++s)
        starts.push_back({x0 + rnd() * patch * GM_CAM_CELL, y1 - rnd() * patch * GM_CAM_CELL,
                          -GM_CAM_SWEEP_HEIGHT + 300 * rnd()});
    // Down is positive z, which is why the starts have negative z.
    const Coord3f down = {0, 0, 1};

    // A negative value means no hit, both here and in nearest below.
    std::vector<float> ours(starts.size(), -1), peer(starts.size(), -1);
    const double oursSeconds = bench::BestSeconds([&] {
        for (size_t s = 0; s < starts.size(); ++s) {
            float nearest = -1;
            for (const GmCamBenchTri& t : tris) {
                float d;
                // d is read only after the sweep returned true. The first hit is taken because
                // nearest is still negative, later ones only if closer: hits at 9800 and then 9750
                // leave 9750.
                if (GmCamSweepSphereTriangle({starts[s], GM_CAM_EYE_RADIUS}, down, GM_CAM_SWEEP_HEIGHT,
                                             t.a, t.b, t.c, &d) &&
                    (nearest < 0 || d < nearest))
                    nearest = d;
            }
            ours[s] = nearest;
        }
        bench::Keep(ours[0]);
    });

    btSphereShape sphere(GM_CAM_EYE_RADIUS);
    std::vector<btTriangleShape> shapes;
    for (const GmCamBenchTri& t : tris)
        shapes.emplace_back(btVector3(t.a.x, t.a.y, t.a.z), btVector3(t.b.x, t.b.y, t.b.z),
                            btVector3(t.c.x, t.c.y, t.c.z));
    btVoronoiSimplexSolver simplex;
    const btTransform identity = btTransform::getIdentity();
    const double peerSeconds = bench::BestSeconds([&] {
        for (size_t s = 0; s < starts.size(); ++s) {
            btTransform from(btMatrix3x3::getIdentity(), btVector3(starts[s].x, starts[s].y, starts[s].z));
            // The sphere travels GM_CAM_SWEEP_HEIGHT along positive z, the same path as the other
            // sweep, while the triangle stays at identity.
            btTransform to(btMatrix3x3::getIdentity(),
                           btVector3(starts[s].x, starts[s].y, starts[s].z + GM_CAM_SWEEP_HEIGHT));
            float nearest = -1;
            for (btTriangleShape& shape : shapes) {
                btGjkConvexCast cast(&sphere, &shape, &simplex);
                btConvexCast::CastResult result;
                result.m_fraction = 1;
                if (cast.calcTimeOfImpact(from, to, identity, identity, result) && result.m_fraction < 1) {
                    // The fraction is a share of the whole path, so it is scaled to a distance:
                    // 0.97 of a 10,000 sweep is 9700. A fraction of 1 is the end of the path and
                    // counts as a miss.
                    const float d = float(result.m_fraction) * GM_CAM_SWEEP_HEIGHT;
                    if (nearest < 0 || d < nearest)
                        nearest = d;
                }
            }
            peer[s] = nearest;
        }
        bench::Keep(peer[0]);
    });
    uint32_t oursHits = 0, peerHits = 0;
    float worst = 0;
    for (size_t s = 0; s < starts.size(); ++s) {
        oursHits += ours[s] >= 0;
        peerHits += peer[s] >= 0;
        // Only starts that hit on both sides are compared; a hit on one side alone shows up in the
        // counts instead.
        if (ours[s] >= 0 && peer[s] >= 0)
            worst = std::max(worst, std::fabs(ours[s] - peer[s]));
    }
    // Each start is tested against each triangle, so 256 starts and 128 triangles make 32,768
    // sweeps per timed run.
    const double sweeps = double(starts.size()) * double(tris.size());
    bench::Table table("Sphere swept down onto terrain triangles (radius 50, from 10,000 above)",
                       "sweeps/s", "bullet");
    table.Row("128-triangle patch, 256 spheres", sweeps / oursSeconds, sweeps / peerSeconds);
    std::printf("hits: ours %u, peer %u of %zu; largest distance difference %.3f units\n", oursHits,
                peerHits, starts.size(), double(worst));

    // One rig step with collision, low views over the hills.
    GmCamRig* rig = new GmCamRig();
    GmCamRigInit(rig, 1.309f);
    const uint32_t frames = bench::Size(20000u, 20u);
    double best = 1e30;
    for (int run = 0; run < (bench::Short() ? 1 : 3); ++run) {
        const double t0 = bench::ThreadSeconds();
        for (uint32_t f = 0; f < frames; ++f) {
            const float a = float(f) * 0.01f;
            const Coord3f aim = {2000 * std::cos(a * 0.3f), 2000 * std::sin(a * 0.2f), -150};
            // The pitch input goes 0.2 one way over 100 frames and 0.2 back over the next 100, so
            // it adds up to zero, while the yaw input keeps turning one way.
            GmCamRotatePitch(rig, (f % 200 < 100 ? -0.002f : 0.002f), false);
            GmCamRotateYaw(rig, 0.01f, false);
            GmCamRigUpdate(rig, 1.0f / 90, 6, aim, {std::cos(a), std::sin(a)}, 1.309f);
        }
        best = std::min(best, (bench::ThreadSeconds() - t0) / frames);
    }
    bench::Keep(rig->eye.current.z);
    // best is in seconds per frame: 11.1e-6 prints as 11.10 us and 0.100% of the frame.
    std::printf("\nRig step with collision: %.2f us per frame (%.3f%% of an 11.1 ms frame), "
                "last terrain profile %u points\n",
                best * 1e6, best / 0.0111 * 100, rig->m_lineList.Count());
    delete rig;
    // Cleared first, so that the slot never points at a destroyed map.
    PropSet(PROP_SLOT_MAP, nullptr);
    MapDataDestroy(map);
    // The exit status needs at least one hit from the camera's own sweep; differences from the
    // peer are only printed.
    return oursHits ? 0 : 1;
}

// bench-libs: Map
// bench-pkgs: bullet
// Terrain ray queries (picks and projectiles: rays falling onto the ground from a few
// thousand units up) in rays per second, against the same rays cast on a heightfield
// shape of the same grid in the peer physics library's collision world. The hit counts
// are printed as a check that both answer the same question.
#include "BenchUtil.h"
#include "Engine/Map/Terrain/TrnQuery.h"

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <cmath>
#include <cstdio>
#include <vector>

int main() {
    constexpr uint32_t chunks = 8, side = chunks * 32 + 1;
    TrnTerrain* t = TrnCreate({0, 0, chunks * 3072.0f, chunks * 3072.0f}, 0);
    uint32_t state = 7;
    auto rnd = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1 << 24);
    };
    // The peer's heights: z up, rows from y0 upward, in the same units.
    std::vector<float> up(size_t(side) * side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            float z = -500.0f * std::sin(float(x) * 0.1f) * std::cos(float(y) * 0.08f) - 40.0f * rnd();
            t->mapMgr.heights.At(x, y) = z;
            up[size_t(side - 1 - y) * side + x] = -z;
        }
    TrnComputeAllChunkRanges(&t->mapMgr);
    float lo = 1e30f, hi = -1e30f;
    for (float v : up) {
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
    btHeightfieldTerrainShape shape{int(side), int(side), up.data(), 1.0f, lo, hi, 2, PHY_FLOAT, false};
    shape.setLocalScaling(btVector3(96, 96, 1));
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &config);
    btCollisionObject ground;
    ground.setCollisionShape(&shape);
    // The shape is centred on its height range's middle.
    const float cx = (t->rect.x0 + t->rect.x1) / 2, cy = (t->rect.y0 + t->rect.y1) / 2;
    btTransform at;
    at.setIdentity();
    at.setOrigin(btVector3(cx, cy, (lo + hi) / 2));
    ground.setWorldTransform(at);
    world.addCollisionObject(&ground);
    world.updateAabbs();

    struct Ray {
        Coord3f origin, direction;
        float length;
    };
    std::vector<Ray> rays;
    for (uint32_t i = 0; i < 4096; ++i) {
        Coord3f o = {t->rect.x0 + 2000 + rnd() * 20000, t->rect.y0 + 2000 + rnd() * 20000, -1500 - 2000 * rnd()};
        Coord3f d = {rnd() - 0.5f, rnd() - 0.5f, 0.3f + rnd()};
        float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        rays.push_back({o, {d.x / n, d.y / n, d.z / n}, 8000});
    }
    uint32_t oursHit = 0, peerHit = 0;
    double ours = bench::BestSeconds([&] {
        oursHit = 0;
        for (const Ray& r : rays) {
            float distance = r.length;
            oursHit += TrnQueryRay(t, r.origin, r.direction, &distance);
            bench::Keep(distance);
        }
    });
    double peer = bench::BestSeconds([&] {
        peerHit = 0;
        for (const Ray& r : rays) {
            btVector3 from(r.origin.x, r.origin.y, -r.origin.z);
            btVector3 to(r.origin.x + r.length * r.direction.x, r.origin.y + r.length * r.direction.y,
                         -(r.origin.z + r.length * r.direction.z));
            btCollisionWorld::ClosestRayResultCallback hit(from, to);
            world.rayTest(from, to, hit);
            peerHit += hit.hasHit();
            bench::Keep(hit.m_closestHitFraction);
        }
    });
    std::printf("%-30s %14s %14s %8s\n", "rays (8,000 long)", "ours rays/s", "peer rays/s", "ours/peer");
    std::printf("%-30s %14.0f %14.0f %8.2f\n", "falling onto the ground", double(rays.size()) / ours,
                double(rays.size()) / peer, peer / ours);
    std::printf("hits: ours %u, peer %u of %zu\n", oursHit, peerHit, rays.size());
    world.removeCollisionObject(&ground);
    TrnDestroy(t);
    return 0;
}

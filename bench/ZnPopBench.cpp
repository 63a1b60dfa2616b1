// bench-libs: Map
// Level-0 cell fills of the zone populator (grass under the camera: three models,
// noise pattern, a zone polygon crossing the window), against the bare candidate
// loop: the same generator draws and noise per slot without any test or prop.
#include "BenchUtil.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Zone/ZnMap.h"
#include "Engine/Map/Zone/Zones.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr float kMapSize = 24576;
constexpr int32_t kSide = 48; // a level-0 window at detail 1

struct BenchWorld {
    Zones* zones;
    TrnTerrain* terrain;
    const ZnDef* def;
    BenchWorld() {
        const Rect2f map = {0, 0, kMapSize, kMapSize};
        zones = ZonesCreate(map, 0);
        terrain = TrnCreate(map, 0);
        for (uint32_t j = 0; j <= terrain->dims.y; ++j)
            for (uint32_t i = 0; i <= terrain->dims.x; ++i)
                terrain->mapMgr.heights.At(i, j) = 100.0f + float((i * 7 + j * 3) % 11);
        const uint32_t values[1] = {0};
        const uint8_t kinds[1] = {0};
        TrnSetTileValues(terrain, 1, values);
        TrnSetTileKinds(terrain, 1, kinds);
        ZonesSetTerrain(zones, terrain);
        const uint32_t rc[1] = {0}, counts[1] = {3}, flags[3] = {0, ZONE_MODEL_TILT, 0};
        const float spacing[1] = {4}, exclusion[1] = {0}, density[1] = {0.8f}, scale[1] = {0},
                    thresholds[3] = {0.5f, 0.8f, 1};
        const uint8_t pattern[1] = {1};
        const ZnDefInput in = {1, rc, spacing, exclusion, density, scale, pattern, counts,
                               thresholds, flags};
        def = ZnDefCreate(&zones->defs, 0, nullptr, in, u"g0.tga\0g1.tga\0g2.tga\0", 1);
        const char16_t* names[3] = {u"g0.tga", u"g1.tga", u"g2.tga"};
        const uint32_t sizes[6] = {64, 64, 64, 64, 64, 64};
        ZnModelsSetTextureSizes(&zones->models, 3, names, sizes);
        // Clockwise, its edge crossing the window so that some cells are partly covered.
        const Coord2f poly[5] = {
            {2000, 2000}, {3000, 20000}, {21000, 22000}, {12300, 12300}, {20000, 1500}};
        const int32_t rect[4] = {};
        IZones::Zone* zone =
            ZnZonePopAddZone(zones, def->id, 5, poly, 0x41, 200, uint32_t(-1), rect);
        ZnZonePopInsertZone(zones, zone);
    }
    ~BenchWorld() {
        ZonesDestroy(zones);
        TrnDestroy(terrain);
    }
};

} // namespace

int main() {
    BenchWorld w;
    // A window whose east part lies beyond the zone's edge near (12300, 12300).
    const int32_t x0 = 12300 / 96 - kSide / 2, y0 = 12300 / 96 - kSide / 2;
    ZnLevel& grid = w.zones->map.levels[0];
    grid.ox = x0;
    grid.oy = y0;
    grid.active = {x0, y0, x0 + kSide, y0 + kSide};
    uint32_t props = 0;
    const double ours = bench::BestSeconds([&] {
        for (int32_t y = y0; y < y0 + kSide; ++y)
            for (int32_t x = x0; x < x0 + kSide; ++x)
                ZnPopFillCell(w.zones, 0, x, y);
        props = 0;
        for (int32_t y = y0; y < y0 + kSide; ++y)
            for (int32_t x = x0; x < x0 + kSide; ++x) {
                ZnProp* first = nullptr;
                uint32_t used = 0;
                props += ZnMapGetSlot(&w.zones->map, 0, x, y, &first, &used);
            }
        ZnMapFreeRect(&w.zones->map, 0, grid.active);
    });
    // The floor: per slot the pattern value, density draw, two offsets, model draw and
    // angle draw, keeping the candidate when it passes the density draw.
    const ZnLayer& layer = w.def->layers[0];
    std::vector<Coord2f> kept;
    kept.reserve(kSide * kSide * 5);
    const double peer = bench::BestSeconds([&] {
        kept.clear();
        for (int32_t y = y0; y < y0 + kSide; ++y)
            for (int32_t x = x0; x < x0 + kSide; ++x) {
                CRandom random;
                random.Seed(((((uint32_t(x) << 4) ^ uint32_t(y)) << 8) << 12) ^ 0x41u);
                const int32_t nx = x ^ 0x41, ny = y ^ 0x41;
                const float c = ZnPopNoise(nx, ny, 0.5f) + ZnPopNoise(nx, ny, 0.125f);
                for (uint32_t i = 0; i < SLOTS_PER_CHUNK; ++i) {
                    if (c > 1 || layer.density * c < random.GetFloat())
                        continue;
                    const float dx = random.GetFloat() * 30.4f + 4, dy = random.GetFloat() * 30.4f + 4;
                    random.GetFloat();
                    random.GetFloat();
                    kept.push_back({float(x) * 96 + dx, float(y) * 96 + dy});
                }
            }
        bench::Keep(kept.size());
    });
    const double cells = double(kSide) * kSide;
    bench::Table table("Zone population, level 0: a 48 x 48 cell window (cells/s)", "cells/ms",
                       "draws only");
    std::printf("ours %.3f ms per window (%u props), draws only %.3f ms (%zu candidates)\n",
                ours * 1e3, props, peer * 1e3, kept.size());
    table.Row("level-0 cell fill", cells / ours * 1e-3, cells / peer * 1e-3);
    return 0;
}

// bench-libs: Map mapgen_lib
// The terrain chunk's own work on 1,024 x 1,024-cell terrains (flat, tilted, hills):
// the light grid in million cells per second, the whole bloat (height decode, light grid,
// default or read shadows) and the import in milliseconds. No outside program does this
// work, so there is no peer: the figures are tracked from here.
#include "BenchUtil.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Terrain/TrnImport.h"
#include "Engine/Map/Terrain/TrnLight.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "mapgen/MapGenTerrain.h"

#include <cstdio>

int main() {
    const uint32_t chunks = 32, side = chunks * 32;
    struct Case {
        const char* name;
        uint32_t shape;
    } cases[] = {{"flat", MAPGEN_TERRAIN_FLAT}, {"tilted", MAPGEN_TERRAIN_TILTED}, {"hills", MAPGEN_TERRAIN_HILLS}};
    std::printf("%-8s %14s %12s %12s\n", "terrain", "light Mcell/s", "bloat ms", "import ms");
    for (const Case& c : cases) {
        MapGenTerrainOptions o;
        o.chunksX = o.chunksY = chunks;
        o.shape = c.shape;
        TArray<float> heights;
        MapGenTerrainHeights(o, &heights);
        TArray<uint8_t> stripped, bloated, light;
        MapGenTerrain(o, &stripped);
        double lightSeconds = bench::BestSeconds([&] {
            light.Shrink(0);
            TrnLightGridCompute(side, side, 0.6981317f, heights.Ptr(), &light);
            bench::Keep(light.Ptr()[side * side - 1]);
        });
        TrnMapContext context = {{0, 0, side * 96.0f, side * 96.0f}, 0, 0, 0, 0};
        MsProgress progress;
        bool ok = true;
        double bloatSeconds = bench::BestSeconds([&] {
            bloated.Shrink(0);
            MapProgressInit(&progress, nullptr, nullptr);
            ok &= TrnBloatData(&context, stripped.Ptr(), stripped.Count(), &progress, &bloated);
        });
        double importSeconds = bench::BestSeconds([&] {
            MapProgressInit(&progress, nullptr, nullptr);
            TrnTerrain* t = TrnImportData(context, 0, bloated.Ptr(), bloated.Count(), nullptr, &progress);
            ok &= t != nullptr;
            if (t)
                TrnDestroy(t);
        });
        if (!ok) {
            std::fprintf(stderr, "%s: bloat or import failed\n", c.name);
            return 1;
        }
        std::printf("%-8s %14.1f %12.2f %12.2f\n", c.name, double(side) * side / lightSeconds / 1e6,
                    bloatSeconds * 1e3, importSeconds * 1e3);
    }
    return 0;
}

// bench-libs: Map mapgen_lib
// The Path chunk's bloat of a whole generated map, by stage, against the time a map may
// take to bloat (5 s on one core): the build input (terrain heights, ground flood, prop
// and collision segments), the planes (trapezoidal maps written), the obstacle grid
// from the zones' placements with the checksum, and the whole bloat as map conversion
// runs it. The maps are mapgen's (props, zones) of N x N chunks, loaded Bloated so that
// the modules the bloat reads are at hand: flat ground, which the flood covers whole, and
// hills, whose walkable ground is ragged. Throughput in bloats per second; the
// "goal" column is 1 / 5 s, so the ratio is how many times over the goal we are.
#include "Base/Rtl/Crc.h"
#include "BenchUtil.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Zone/Zones.h"
#include "mapgen/MapGen.h"
#include "mapgen/MapGenTerrain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double PATH_BENCH_GOAL_SECONDS = 5.0;

} // namespace

int main(int argc, char** argv) {
    uint32_t sizes[4] = {8, 32};
    uint32_t sizeCount = bench::Size(2u, 1u);
    if (argc > 1) {
        sizeCount = 0;
        for (int i = 1; i < argc && sizeCount < 4; ++i)
            sizes[sizeCount++] = uint32_t(std::strtoul(argv[i], nullptr, 10));
    }
    bench::Table table("Path bloat of a whole generated map by stage (bloats/s; goal 5 s a map)",
                       "/s", "goal");
    bool ok = true;
    for (uint32_t run = 0; run < 2 * sizeCount; ++run) {
        const uint32_t n = run / 2;
        const bool hills = run % 2;
        MapGenOptions options;
        options.terrainShape = hills ? MAPGEN_TERRAIN_HILLS : MAPGEN_TERRAIN_FLAT;
        options.seed = 7;
        options.stage = MAP_STAGE_BLOAT;
        options.chunksX = options.chunksY = sizes[n];
        TArray<uint8_t> file;
        MapGenBuild(options, &file);
        MsProgress progress;
        MapProgressInit(&progress, nullptr, nullptr);
        MapData* map =
            MapDataParse(MAP_TYPE_CLIENT, u"bench.map", file.Count(), file.Ptr(), &progress);
        if (!map || !map->terrain || !map->props) {
            std::fprintf(stderr, "the %u x %u map did not load\n", sizes[n], sizes[n]);
            return 1;
        }
        const Rect2f rect = {map->params.minX, map->params.minY, map->params.maxX,
                             map->params.maxY};
        const uint32_t level = MapParamsGetMaterialLevel(map->params);
        TArray<uint8_t> stripped;
        MapGenPath(MAP_STAGE_STRIP, rect, &stripped, MapGenPathStart(options, rect));
        PathStartPoint start;
        std::memcpy(&start, stripped.Ptr() + 9 + 1 + 2, 8);

        TArray<IPath::BuildSegment> segments{4};
        TArray<IPath::BuildPortalInput> portals{16};
        TArray<IPath::BuildSeed> seeds{10};
        TArray<uint16_t> owners{128};
        auto input = [&] {
            segments.Shrink(0);
            portals.Shrink(0);
            seeds.Shrink(0);
            owners.Shrink(0);
            ok = PathBuildInput(level, rect, map->params.flags, 1, &start, map->terrain, map->props,
                                map->collision, &progress, &segments, &portals, &seeds, &owners) &&
                 ok;
        };
        double inputSeconds = bench::BestSeconds(input, 1.0);
        TArray<uint8_t> planes;
        double planeSeconds = bench::BestSeconds(
            [&] {
                planes.Shrink(0);
                ok = PathBuildPlanes(MAP_STAGE_BLOAT, owners.Count(), segments.Count(),
                                     segments.Ptr(), portals.Count(), portals.Ptr(), seeds.Count(),
                                     seeds.Ptr(), &progress, &planes) &&
                     ok;
            },
            1.0);
        uint32_t circleCount = 0;
        TArray<uint8_t> grid;
        double obstacleSeconds = bench::BestSeconds(
            [&] {
                TArray<ZnPlacement> placements{64};
                if (map->zones)
                    ZonesGetPlacements(map->zones, 2, true, &placements);
                TArray<PathObstacle> circles;
                circles.SetCount(placements.Count());
                for (uint32_t i = 0; i < placements.Count(); ++i)
                    circles[i] = {placements[i].position.x, placements[i].position.y,
                                  placements[i].radius};
                circleCount = circles.Count();
                grid.Shrink(0);
                PathObstacleWrite(rect, circles.Count(), circles.Ptr(), &grid);
                uint32_t checksum = CrcCompute(0, planes.Ptr(), planes.Count()) ^
                                    CrcCompute(0, grid.Ptr(), grid.Count());
                bench::Keep(checksum);
            },
            1.0);
        TArray<uint8_t> bloated;
        double wholeSeconds = bench::BestSeconds(
            [&] {
                bloated.Shrink(0);
                ok = PathBloat(level, rect, map->params.flags, map->terrain, map->collision,
                               map->props, map->zones, stripped.Ptr(), stripped.Count(), &progress,
                               &bloated) &&
                     ok;
            },
            1.0);

        const double goal = 1 / PATH_BENCH_GOAL_SECONDS;
        char name[96];
        const char* shape = hills ? "hills" : "flat";
        std::snprintf(name, sizeof(name), "%ux%u %s input (%u segments)", sizes[n], sizes[n], shape,
                      segments.Count());
        table.Row(name, 1 / inputSeconds, goal);
        std::snprintf(name, sizeof(name), "%ux%u %s planes (%u, %u KB)", sizes[n], sizes[n], shape,
                      owners.Count() + 1, planes.Count() / 1024);
        table.Row(name, 1 / planeSeconds, goal);
        std::snprintf(name, sizeof(name), "%ux%u %s obstacles+sum (%u)", sizes[n], sizes[n], shape,
                      circleCount);
        table.Row(name, 1 / obstacleSeconds, goal);
        std::snprintf(name, sizeof(name), "%ux%u %s whole (%.3f s)", sizes[n], sizes[n], shape,
                      wholeSeconds);
        table.Row(name, 1 / wholeSeconds, goal);
        MapDataDestroy(map);
    }
    if (!ok) {
        std::fprintf(stderr, "a bloat stage failed\n");
        return 1;
    }
    return 0;
}

// bench-libs: Map mapgen_lib
// Loading a map file: a 200 MB Bloated fixture read from disk and parsed in place into
// a map record (every chunk, names beside the props), against a plain read of the
// same file plus one memcpy of it. Throughput in megabytes of file per second.
#include "BenchUtil.h"
#include "Engine/Map/MapData.h"
#include "mapgen/MapGen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

bool MapBenchRead(const char* path, std::vector<uint8_t>* data) {
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    size_t got = std::fread(data->data(), 1, data->size(), f);
    std::fclose(f);
    return got == data->size();
}

} // namespace

int main() {
    MapGenOptions options;
    options.seed = 11;
    options.stage = MAP_STAGE_BLOAT;
    options.chunksX = 8;
    options.chunksY = 8;
    options.payloadBytes = bench::Size(200u * 1024 * 1024 / 17, 64u * 1024); // 17 stand-in chunks: about 200 MB
    TArray<uint8_t> file;
    MapGenBuild(options, &file);
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                       "/kv_map_bench-" + std::to_string(getpid()) + ".map";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(file.Ptr(), 1, file.Count(), f) != file.Count()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::fclose(f);
    double mb = double(file.Count()) / (1024.0 * 1024.0);
    file.Clear();

    std::vector<uint8_t> data(size_t(mb * 1024 * 1024)), copy(data.size());
    bool ok = true;
    double peer = bench::BestSeconds([&] {
        ok = MapBenchRead(path.c_str(), &data) && ok;
        std::memcpy(copy.data(), data.data(), data.size());
        bench::Keep(copy[copy.size() / 2]);
    }, 2.0);
    double ours = bench::BestSeconds([&] {
        ok = MapBenchRead(path.c_str(), &data) && ok;
        MsProgress progress;
        MapProgressInit(&progress, nullptr, nullptr);
        MapData* map = MapDataParse(MAP_TYPE_CLIENT, u"bench.map", uint32_t(data.size()),
                                    data.data(), &progress);
        ok = map && ok;
        if (map)
            MapDataDestroy(map);
    }, 2.0);
    std::remove(path.c_str());
    if (!ok) {
        std::fprintf(stderr, "read or parse failed\n");
        return 1;
    }
    bench::Table table("Map file load (200 MB Bloated fixture, read from disk)", "MB/s",
                       "read+memcpy");
    table.Row("parse in place", mb / ours, mb / peer);
    std::printf("time ratio ours / read+memcpy: %.2fx (goal <= 1.2x)\n", ours / peer);
    return 0;
}

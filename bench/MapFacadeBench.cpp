// bench-libs: Map Sound mapgen_lib
// The map facade: loading the largest fixture (127 x 127 chunks, 4064 x 4064 cells,
// Bloated) from disk into the map slot plus its warm-up frame, against a plain read of
// the file plus one memcpy; then the CPU cost of one frame (update, reflection and main
// pass) on the loaded map. The graphics device is a back end that answers 0.
#include "BenchUtil.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Sound/Snd.h"
#include "mapgen/MapGen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

uint32_t MapBenchEntry(uint32_t, uint32_t, void*) {
    return 0;
}

bool MapBenchReadFile(const char* path, std::vector<uint8_t>* data) {
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    size_t got = std::fread(data->data(), 1, data->size(), f);
    std::fclose(f);
    return got == data->size();
}

} // namespace

int main() {
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    TimeUseContextClock();
    TimeSetRealTime(0, 0x01DA0000, 5000);
    SndSetDeviceChoice(SND_DEVICE_SILENT);
    SndInit(0);
    IGrDdiSetEntry(DDI_INTERFACE_DX9, MapBenchEntry);
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    if (!device) {
        std::printf("no device\n");
        return 1;
    }
    GrDeviceSetCurrent(device);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 10000, 1, GR_PERSPECTIVE_VERTICAL);

    const Coord3f pos = {100, 200, -1500}, target = {900, 1400, -200}, up = {0, 0, -1};
    bool ok = true;
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                       "/kv_map_facade_bench-" + std::to_string(getpid()) + ".map";
    // Seeded stand-in payloads of 64 bytes (the fixture as the tests use it), then of
    // 1 MB each, closer to the size of a real map of that extent.
    for (uint32_t payload : {64u, bench::Size(1024u * 1024u, 4096u)}) {
        MapGenOptions options;
        options.seed = 5;
        options.stage = MAP_STAGE_BLOAT;
        options.chunksX = bench::Size(127u, 16u);
        options.chunksY = bench::Size(127u, 16u);
        options.payloadBytes = payload;
        TArray<uint8_t> file;
        MapGenBuild(options, &file);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(file.Ptr(), 1, file.Count(), f) != file.Count()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::fclose(f);
        std::vector<uint8_t> data(file.Count()), copy(file.Count());
        double kb = double(file.Count()) / 1024.0;
        file.Clear();

        double peer = bench::BestSeconds([&] {
            ok = MapBenchReadFile(path.c_str(), &data) && ok;
            std::memcpy(copy.data(), data.data(), data.size());
            bench::Keep(copy[copy.size() / 2]);
        }, 1.0);
        // What MapLoad does once the file layer hands over the bytes, then the warm-up.
        auto load = [&](bool warmUp) {
            ok = MapBenchReadFile(path.c_str(), &data) && ok;
            MsProgress progress;
            MapProgressInit(&progress, nullptr, nullptr);
            MapData* map = MapDataParse(MAP_TYPE_CLIENT, u"bench.map", uint32_t(data.size()),
                                        data.data(), &progress);
            ok = map && ok;
            if (!map)
                return;
            if (MapData* old = MapGetData()) {
                PropSet(PROP_SLOT_MAP, nullptr);
                MapDataDestroy(old);
            }
            PropSet(PROP_SLOT_MAP, map);
            if (warmUp)
                MapWarmUp(pos, target, up, nullptr);
        };
        double parse = bench::BestSeconds([&] { load(false); }, 1.0);
        double loadWarm = bench::BestSeconds([&] { load(true); }, 1.0);
        std::string title = "Map load, 4064 x 4064-cell fixture, " + std::to_string(payload) +
                            "-byte stand-in payloads (" + std::to_string(int(kb)) + " KB)";
        bench::Table table(title.c_str(), "ms", "read+memcpy");
        table.Row("read + parse into the slot", parse * 1e3, peer * 1e3);
        table.Row("read + parse + warm-up", loadWarm * 1e3, peer * 1e3);
        std::printf("time ratio load / read+memcpy: %.2fx; with warm-up %.2fx (goal <= 1.5x "
                    "plus warm-up)\n",
                    parse / peer, loadWarm / peer);
    }

    TArray<HGrModel> models(64);
    uint32_t frame = 0;
    double perFrame = bench::BestSeconds([&] {
        ++frame;
        Coord3f p = {pos.x + float(frame & 63), pos.y, pos.z};
        Coord3f d;
        MapUpdate(1.0f / 90, p, target, up, &d);
        MapRenderReflection(0.0f, 0, nullptr);
        bool clear = false;
        uint32_t colour = 0;
        models.Shrink(0);
        MapRender(0.0f, &models, nullptr, &clear, &colour);
        GrDeviceFlush(device);
        GrDeviceEndFrame(device);
    }, 1.0);
    std::remove(path.c_str());
    MapUnload();
    HandleClose(device);
    SndShutdown();
    TimeUseSystemClock();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    if (!ok) {
        std::fprintf(stderr, "read or parse failed\n");
        return 1;
    }
    std::printf("frame (update, reflection, main pass) CPU: %.4f ms (goal <= 2 ms of 11.1 once "
                "all lands)\n",
                perFrame * 1e3);
    return 0;
}

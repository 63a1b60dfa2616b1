// fuzz-libs: Ui mapgen_lib Map Base
// The camera rig over a generated hilly map, driven with what the map and the server
// give it: aim points and facings of any bits (NaN, infinities, zero), profiles of any
// length and points, eyes anywhere, grid cells anywhere. Once the rig has a view, every
// output stays finite; every sweep distance and every clearance is finite.
#include "Kv/Ui/Game/GmCamRig.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPlaneQuery.h"
#include "Engine/Map/Terrain/TrnMapGrid.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Model/Model.h"
#include "mapgen/MapGen.h"

#include "FuzzCheck.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct FuzzGmCamReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= uint32_t(Byte()) << (8 * i);
        return w;
    }
    float Float() {
        const uint32_t w = Word();
        float f;
        std::memcpy(&f, &w, sizeof(f));
        return f;
    }
    Coord3f Point() {
        const float x = Float(), y = Float();
        return {x, y, Float()};
    }
};

bool Finite(const Coord3f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

MapData* FuzzGmCamMap() {
    static MapData* map = [] {
        MapGenOptions options;
        options.stage = MAP_STAGE_BLOAT;
        MapData* data = MapGenParseClient(options, u"camera.map");
        FuzzCheck(data && data->terrain);
        PropSet(PROP_SLOT_MAP, data);
        MapPlaneQueryInstall();
        return data;
    }();
    return map;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzGmCamMap();
    Rect2f rect;
    MapGetRect(&rect);
    FuzzGmCamReader in = {data, size};
    GmCamRig* rig = new GmCamRig();
    GmCamRigInit(rig, 1.309f);
    // A view first, in the middle of the map.
    GmCamRigUpdate(rig, 0.016f, 6, {0, 0, -100}, {1, 0}, 1.309f);
    FuzzCheck(rig->eye.IsSet());
    while (in.More()) {
        const uint8_t op = in.Byte();
        switch (op % 5) {
        case 0: {
            // A rig step; flags and mode from the input.
            rig->flags = in.Byte() & 0x3F;
            rig->mode = in.Byte() % 3;
            const Coord3f aim = in.Point();
            const Coord2f facing = {in.Float(), in.Float()};
            const float dt = float(in.Byte()) / 64;
            GmCamRigUpdate(rig, dt, in.Byte() & 1 ? 6.0f : 0.7f, aim, facing, 1.309f);
            FuzzCheck(Finite(rig->eye.current) && Finite(rig->reverseEye.current) &&
                      Finite(rig->look.current));
            FuzzCheck(std::isfinite(rig->fov) && std::isfinite(rig->yaw) &&
                      std::isfinite(rig->pitch) && std::isfinite(rig->distance));
            break;
        }
        case 1: {
            // A profile of 0 to 15 points.
            const uint32_t count = in.Byte() % 16;
            std::vector<Coord3f> points(count ? count : 1);
            for (uint32_t i = 0; i < count; ++i)
                points[i] = in.Point();
            const float pitch = float(in.Byte()) / 128 - 1;
            const float distance = 25 + float(in.Byte()) * 4;
            const Coord3f aim = in.Point();
            if (!Finite(aim))
                break;
            const float out = GmCamPitchClearanceProfile(points.data(), count, pitch, distance, aim);
            FuzzCheck(std::isfinite(out));
            break;
        }
        case 2: {
            // An eye anywhere, or near the map.
            Coord3f eye = in.Point();
            if (in.Byte() & 1)
                eye = {rect.x0 + std::fmod(std::fabs(eye.x), rect.x1 - rect.x0 + 200) - 100,
                       rect.y0 + std::fmod(std::fabs(eye.y), rect.y1 - rect.y0 + 200) - 100,
                       std::fmod(eye.z, 5000.0f)};
            const float radius = float(in.Byte());
            const Coord3f out = GmCamTerrainClearance(eye, radius);
            FuzzCheck(!Finite(eye) || Finite(out));
            break;
        }
        case 3: {
            const Coord3f centre = in.Point(), a = in.Point(), b = in.Point(), c = in.Point();
            const float radius = float(in.Byte());
            float distance = -1;
            if (GmCamSweepSphereTriangle({centre, radius}, {0, 0, 1}, 10000, a, b, c, &distance))
                FuzzCheck(distance >= 0 && distance < 10000);
            break;
        }
        default: {
            // Cells anywhere in the height grid.
            TrnVertexRect vertices;
            FuzzCheck(MapGetTerrainBasics(&vertices));
            MapIter<float> cursor;
            MapGetTerrainGridCursor(&cursor, {0, 0, vertices.x1, vertices.y1});
            const uint32_t x = in.Word(), y = in.Word();
            cursor.Seek(x, y);
            FuzzCheck(cursor.RunLength() <= MAP_GRID_TILE_SIDE);
            volatile float cell = *cursor.Cell();
            (void)cell;
            break;
        }
        }
    }
    delete rig;
    return 0;
}

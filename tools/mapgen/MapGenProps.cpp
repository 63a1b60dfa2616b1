// Seeded props and the collision data of the two models they place.
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Random.h"
#include "Base/Services/Riff.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Model/MdlFile.h"
#include "mapgen/MapGen.h"

namespace {

void IMapGenPut16(TArray<uint8_t>* out, uint32_t value) {
    out->Add(uint8_t(value));
    out->Add(uint8_t(value >> 8));
}

void IMapGenPutName(const char16_t* name, TArray<char16_t>* names) {
    while (*name)
        names->Add(*name++);
    names->Add(0);
}

// Model-space collision records {plane, flags, portal, other plane, x, y, z}.
struct IMapGenPoint {
    uint8_t plane, flags, portal, otherPlane;
    float x, y, z;
};

void IMapGenChunk(HRiff riff, uint32_t id, const TArray<uint8_t>& bytes) {
    TArray<uint8_t>* chunk = RiffChunkWrite(riff, id);
    chunk->Add(bytes.Ptr(), bytes.Count());
    RiffChunkWriteEnd(riff, id);
}

} // namespace

void MapGenPutFileIdName(uint32_t fileId, TArray<char16_t>* names) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    IMapGenPutName(path, names);
}

void MapGenPropNames(uint32_t modelFileId, TArray<char16_t>* names, uint32_t assetFileId) {
    if (modelFileId) {
        for (uint32_t kind = 0; kind < MAPGEN_PROP_MODELS; ++kind)
            MapGenPutFileIdName(modelFileId + kind, names);
    } else {
        IMapGenPutName(u"prop.mdl", names);
        IMapGenPutName(u"tree.mdl", names);
    }
    if (assetFileId)
        MapGenPutFileIdName(assetFileId + MAPGEN_ASSET_PROP_TEXTURE, names);
    else
        IMapGenPutName(u"bark.blp", names);
    names->Add(0);
}

void MapGenProps(uint32_t seed, uint32_t count, uint32_t stage, const Rect2f& rect,
                 const char16_t* names, TArray<uint8_t>* out) {
    ASSERT(count < 0x10000);
    CRandom rng;
    rng.Seed(seed);
    TArray<uint8_t> stripped;
    MapGenPut32(&stripped, PROPS_SIGNATURE);
    stripped.Add(uint8_t(PROPS_VERSION));
    stripped.Add(0);
    IMapGenPut16(&stripped, count);
    TArray<uint32_t> keyed;
    for (uint32_t i = 0; i < count; ++i) {
        IMapGenPut16(&stripped, i % MAPGEN_PROP_MODELS);
        // Whole units well inside the rectangle.
        float x = rect.x0 + 100.0f + float(rng.Get() % uint32_t(rect.x1 - rect.x0 - 200.0f));
        float y = rect.y0 + 100.0f + float(rng.Get() % uint32_t(rect.y1 - rect.y0 - 200.0f));
        MapGenPutFloat(&stripped, x);
        MapGenPutFloat(&stripped, y);
        MapGenPutFloat(&stripped, -float(rng.Get() % 300));
        uint32_t angles = rng.Get();
        stripped.Add(uint8_t(angles));
        stripped.Add(uint8_t(angles >> 8));
        stripped.Add(uint8_t(angles >> 16));
        stripped.Add(uint8_t(100 + rng.Get() % 60));
        // Prop 1 is always drawn, prop 2 takes no collision points from its model,
        // prop 3 is keyed without the keyed flag; every third prop has a key.
        const uint32_t special[4] = {0, PROP_FLAG_ALWAYS, PROP_FLAG_CLASS, PROP_FLAG_NO_KEY_FLAG};
        uint32_t flags = i < 4 ? special[i] : 0;
        stripped.Add(uint8_t(flags));
        if (i % 3 == 0)
            keyed.Add(i);
        // Prop 0 has an outline drawn around it in the map.
        const int16_t outline[4][2] = {{-40, -40}, {40, -40}, {40, 40}, {-40, 40}};
        uint32_t points = i == 0 ? 4 : 0;
        stripped.Add(uint8_t(points));
        for (uint32_t k = 0; k < points; ++k) {
            IMapGenPut16(&stripped, uint16_t(outline[k][0]));
            IMapGenPut16(&stripped, uint16_t(outline[k][1]));
        }
    }
    stripped.Add(4);
    IMapGenPut16(&stripped, keyed.Count());
    for (uint32_t index : keyed) {
        IMapGenPut16(&stripped, MAPGEN_PROP_KEY_BASE + index);
        IMapGenPut16(&stripped, index);
    }
    // The last prop takes the texture name.
    stripped.Add(6);
    stripped.Add(0);
    IMapGenPut16(&stripped, count ? 1 : 0);
    if (count) {
        IMapGenPut16(&stripped, count - 1);
        IMapGenPut16(&stripped, MAPGEN_PROP_MODELS);
    }
    stripped.Add(255);
    if (stage != MAP_STAGE_BLOAT) {
        out->Add(stripped.Ptr(), stripped.Count());
        return;
    }
    bool ok = PropsBloat(stripped.Count(), stripped.Ptr(), names, nullptr, out);
    ASSERT(ok);
}

void MapGenPropModel(uint32_t kind, TArray<uint8_t>* out) {
    ASSERT(kind < MAPGEN_PROP_MODELS);
    TArray<IMapGenPoint> points;
    float value;
    if (kind == 0) {
        // A hut: its walls on the ground with a doorway portal into its floor, plane 1,
        // flooded from a seed point. Both outlines close on their first point (a polyline
        // left open lets the floor's flood run out to infinity).
        const IMapGenPoint hut[] = {
            {0, 0, 0, 0, -60, -60, 0},   {0, 0, 1, 1, 60, -60, 0},    {0, 0, 0, 0, 60, 60, 0},
            {0, 0, 0, 0, -60, 60, 0},    {0, 2, 0, 0, -60, -60, 0},   {1, 1, 0, 0, 0, 0, -20},
            {1, 0, 0, 0, -50, -50, -20}, {1, 0, 0, 0, 50, -50, -20},  {1, 0, 0, 0, 50, 50, -20},
            {1, 0, 0, 0, -50, 50, -20},  {1, 2, 0, 0, -50, -50, -20},
        };
        points.Add(hut, sizeof(hut) / sizeof(hut[0]));
        value = 85.0f;
    } else {
        // A tree: a square trunk whose sides carry a point every 8 units (the build
        // keeps the corners).
        const float corners[4][2] = {{-40, -40}, {40, -40}, {40, 40}, {-40, 40}};
        for (uint32_t side = 0; side < 4; ++side) {
            const float* a = corners[side];
            const float* b = corners[(side + 1) % 4];
            for (int step = 0; step < 10; ++step) {
                float t = float(step) / 10.0f;
                points.Add({0, 0, 0, 0, a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, 0});
            }
        }
        points.Add({0, 2, 0, 0, -40, -40, 0});
        value = 30.0f;
    }
    TArray<uint8_t> bytes;
    HRiff riff = RiffCreate(MDL_RIFF_TYPE);
    MapGenPut32(&bytes, 2);
    MapGenPut32(&bytes, points.Count());
    for (const IMapGenPoint& p : points) {
        for (uint8_t b : {p.plane, p.flags, p.portal, p.otherPlane})
            bytes.Add(b);
        MapGenPutFloat(&bytes, p.x);
        MapGenPutFloat(&bytes, p.y);
        MapGenPutFloat(&bytes, p.z);
    }
    IMapGenChunk(riff, MDL_CHUNK_PATH_POINTS, bytes);
    // Cylinder 0: radius, top and bottom; the props take the value of code 0.
    bytes.Shrink(0);
    MapGenPut32(&bytes, 1);
    MapGenPut32(&bytes, 1);
    MapGenPut32(&bytes, 0);
    MapGenPutFloat(&bytes, value);
    MapGenPutFloat(&bytes, kind == 0 ? 120.0f : 400.0f);
    MapGenPutFloat(&bytes, 0.0f);
    IMapGenChunk(riff, MDL_CHUNK_BOUNDING_CYLINDERS, bytes);
    // One group of collision planes: the hut's floor, the tree's none.
    bytes.Shrink(0);
    MapGenPut32(&bytes, 1);
    MapGenPut32(&bytes, 1);
    MapGenPut32(&bytes, 0);
    MapGenPut32(&bytes, kind == 0 ? 1 : 0);
    if (kind == 0) {
        for (float v : {0.0f, 0.0f, -1.0f, -20.0f})
            MapGenPutFloat(&bytes, v);
    }
    IMapGenChunk(riff, MDL_CHUNK_COLLISION_PLANES, bytes);
    // Class flags: version 1, geometry, skeleton.
    bytes.Shrink(0);
    MapGenPut32(&bytes, 1);
    MapGenPut32(&bytes, kind == 0 ? 0x100u : 0u);
    MapGenPut32(&bytes, 0);
    IMapGenChunk(riff, MDL_CHUNK_CLASS_FLAGS, bytes);
    RiffSave(riff, out);
    HandleClose(riff);
}

void MapGenSight(uint32_t seed, uint32_t propCount, uint32_t stage, const Rect2f& rect,
                 uint32_t modelFileId, TArray<uint8_t>* out) {
    TArray<uint8_t> stripped;
    const uint32_t header[2] = {ST_MAGIC, ST_VERSION};
    stripped.Add(reinterpret_cast<const uint8_t*>(header), 8);
    stripped.Add(uint8_t(ST_TAG_END));
    if (stage != MAP_STAGE_BLOAT) {
        out->Add(stripped.Ptr(), stripped.Count());
        return;
    }
    TArray<char16_t> names;
    MapGenPropNames(modelFileId, &names);
    TArray<uint8_t> props;
    MapGenProps(seed, propCount, MAP_STAGE_BLOAT, rect, names.Ptr(), &props);
    MapBloatState state = {};
    state.params.minX = rect.x0;
    state.params.minY = rect.y0;
    state.params.maxX = rect.x1;
    state.params.maxY = rect.y1;
    state.props = PropsImport(rect, props.Count(), props.Ptr(), names.Ptr(), false);
    ASSERT(state.props);
    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    bool ok = StBloat(&state, stripped.Ptr(), stripped.Count(), &progress, out);
    ASSERT(ok);
    PropsDestroy(state.props);
}

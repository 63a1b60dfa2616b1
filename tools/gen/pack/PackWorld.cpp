// The pack's world: the map the offline game server names (tools/mapgen), the models its
// props and zones place, and every texture and sound the map and the models name, so that
// loading it logs nothing missing.
#include "PackWorld.h"

#include "Base/Rtl/File.h"
#include "Engine/Map/MapData.h"
#include "Engine/Model/MdlWriter.h"
#include "mapgen/MapGen.h"

#include <cmath>

namespace packgen {

namespace {

// The map: 4 x 4 terrain chunks of hills, its props, water, sky, sounds and zones.
MapGenOptions PackMapOptions() {
    MapGenOptions options;
    options.seed = 7;
    options.chunksX = 4;
    options.chunksY = 4;
    options.modelFileId = PACK_MAP_MODELS;
    options.assetFileId = PACK_MAP_ASSETS;
    options.props = 12;
    options.portals = false;
    return options;
}

uint32_t PackWorldShade(uint32_t argb) {
    return (argb & 0xFF000000) | (((argb >> 1) & 0x7F7F7F) + ((argb >> 2) & 0x3F3F3F));
}

// A texture of the world: a tiled pattern of two colours with grain (BMP).
std::vector<uint8_t> PackWorldTexture(uint32_t light, uint32_t dark, uint32_t seed) {
    const uint32_t side = 32;
    std::vector<uint32_t> px(side * side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
            h = (h ^ (h >> 13)) * 1274126177u;
            const uint32_t t = ((h ^ (h >> 16)) & 0x3F) + ((x / 8 + y / 8) % 2 ? 64 : 0);
            auto channel = [&](int shift) {
                const int32_t a = int32_t((light >> shift) & 0xFF),
                              b = int32_t((dark >> shift) & 0xFF);
                return uint32_t(a + (b - a) * int32_t(t) / 127) << shift;
            };
            px[y * side + x] = 0xFF000000 | channel(16) | channel(8) | channel(0);
        }
    return Bmp(side, side, px, false);
}

// A texture of one colour with a little grain (the models' texture coordinates sample
// its top-left corner).
std::vector<uint8_t> PackWorldSolid(uint32_t argb, uint32_t seed) {
    return PackWorldTexture(argb, PackWorldShade(argb), seed);
}

// A quiet sound: MPEG-1 layer III frames at 44.1 kHz, 32 kbit/s, mono, whose side
// information and main data are zero (each decodes to 1,152 samples of silence).
std::vector<uint8_t> PackWorldSound(uint32_t frames) {
    std::vector<uint8_t> out;
    for (uint32_t f = 0; f < frames; ++f) {
        const size_t start = out.size();
        for (uint8_t b : {0xFF, 0xFB, 0x10, 0xC4})
            out.push_back(b);
        out.resize(start + 104, 0);
    }
    return out;
}

// A shape for the models: a box of the size (x, y half widths, z height upward, which
// the world's z axis counts downward), made of eight corners and twelve triangles.
void PackWorldBox(float cx, float cy, float hx, float hy, float z0, float z1, MdlTestGeoset* geo) {
    const uint16_t base = uint16_t(geo->vertexCount);
    for (uint32_t k = 0; k < 8; ++k) {
        geo->positions.push_back(cx + (k & 1 ? hx : -hx));
        geo->positions.push_back(cy + (k & 2 ? hy : -hy));
        geo->positions.push_back(-(k & 4 ? z1 : z0));
    }
    geo->vertexCount += 8;
    static const uint16_t faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6},
                                          {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7},
                                          {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& face : faces)
        for (uint16_t index : face)
            geo->indices[0].push_back(uint16_t(base + index));
}

} // namespace

std::vector<uint8_t> PackModel(const PackModelShape& shape, uint32_t textureFileId) {
    MdlTestGeometry geometry;
    MdlTestGeoset geo;
    geo.decoded = true;
    geo.storedFvf = 0x5; // position and a texture-coordinate set
    geo.vertexCount = 0;
    geo.indices[0].clear();
    for (const PackModelBox& box : shape.boxes)
        PackWorldBox(box.x, box.y, box.hx, box.hy, box.z0, box.z1, &geo);
    geometry.geosets = {geo};
    // One layer of the named texture, as the zones' ground cover asks of its models
    // (no flags, stored operation 4: the plain one).
    MdlTestLayeredTex layer;
    layer.flags = 0;
    layer.op = 4;
    geometry.layered[0].texs = {layer};
    geometry.layered[0].flags = 0x1; // drawn from both sides
    MdlTestSkeleton skeleton;
    // One sequence: the model's idle, a second long.
    skeleton.sequences = {{0, 1, 0, 1000, 0, 0, 0, 0.0f}};
    MdlTestCompressed compressed;
    compressed.geometry = &geometry;
    compressed.skeleton = &skeleton;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(textureFileId, path);
    compressed.textures = {path};
    TArray<uint8_t> bytes;
    MdlWriteFile(MDL_RIFF_TYPE, MdlWriteCompressed(compressed), &bytes);
    return std::vector<uint8_t>(bytes.Ptr(), bytes.Ptr() + bytes.Count());
}

void PackSceneFiles(std::vector<File>* files) {
    // The stage: a wide round-ish platform of stone whose top is the characters' floor
    // (the scene's origin), with steps down around it.
    const PackModelShape stage = {
        {{0, 0, 160, 160, -12, 0}, {0, 0, 200, 200, -24, -12}, {0, 0, 240, 240, -36, -24}}};
    // Two standing stones at the back corners of the stage, and a low wall between.
    const PackModelShape propA = {{{-130, -110, 14, 14, 0, 150}, {-130, -110, 22, 22, 150, 165}}};
    const PackModelShape propB = {{{130, -110, 14, 14, 0, 150}, {130, -110, 22, 22, 150, 165}}};
    // Scattered rocks on the ground below the steps (the low and the high detail the same).
    const PackModelShape detail = {{{-260, 60, 14, 10, -36, -16},
                                    {250, 40, 10, 16, -36, -20},
                                    {-220, -220, 16, 12, -36, -22},
                                    {230, -200, 12, 12, -36, -14}}};
    // The marker over the selected character's head and the stand it is placed on.
    const PackModelShape marker = {{{0, 0, 3, 3, 0, 8}}};
    const PackModelShape stand = {{{0, 0, 44, 44, 0, 2}}};
    // The backdrop, seen from above the origin: far hills across the view under the
    // scene's night (the haze colour the scene clears to).
    const PackModelShape sky = {{{0, -3200, 6000, 60, -400, 300},
                                 {-2400, -2900, 900, 200, -400, 700},
                                 {1800, -2950, 1200, 200, -400, 900}}};
    struct Part {
        uint32_t model, texture;
        const PackModelShape* shape;
        uint32_t colour;
    };
    const Part parts[] = {
        {0x01049CCE, PACK_SCENE_TEXTURES + 0, &stage, 0xFF7C7468},
        {0x01049D0F, PACK_SCENE_TEXTURES + 1, &marker, 0xFFE8C060},
        {0x01049C33, PACK_SCENE_TEXTURES + 2, &detail, 0xFF5A5A52},
        {0x01049C32, PACK_SCENE_TEXTURES + 2, &detail, 0xFF5A5A52},
        {0x01028518, PACK_SCENE_TEXTURES + 3, &stand, 0xFF8A3A28},
        {0x01049D0C, PACK_SCENE_TEXTURES + 4, &sky, 0xFF2E4A36},
        {0x01049CD7, PACK_SCENE_TEXTURES + 5, &propA, 0xFF7A7060},
        {0x01049CE1, PACK_SCENE_TEXTURES + 5, &propB, 0xFF7A7060},
    };
    uint32_t lastTexture = 0;
    for (const Part& part : parts) {
        if (part.texture != lastTexture)
            files->push_back({part.texture, "texture", PackWorldSolid(part.colour, part.texture)});
        lastTexture = part.texture;
        files->push_back({part.model, "model", PackModel(*part.shape, part.texture)});
    }
}

void PackMapSpawn(float* x, float* y) {
    const MapGenOptions options = PackMapOptions();
    const Rect2f rect = {-float(options.chunksX / 2 * MAP_CHUNK_DIMS),
                         -float(options.chunksY / 2 * MAP_CHUNK_DIMS),
                         float((options.chunksX - options.chunksX / 2) * MAP_CHUNK_DIMS),
                         float((options.chunksY - options.chunksY / 2) * MAP_CHUNK_DIMS)};
    const Coord2f start = MapGenPathStart(options, rect);
    *x = start.x;
    *y = start.y;
}

std::vector<uint8_t> PackQuietSound(uint32_t frames) {
    return PackWorldSound(frames);
}

void PackWorldFiles(std::vector<File>* files) {
    // The props: a hut and a tree; the zones' ground cover: bushes, stones and tufts.
    const PackModelShape hut = {{{0, 0, 60, 60, 0, 80}, {0, 0, 70, 70, 80, 110}}};
    const PackModelShape tree = {{{0, 0, 12, 12, 0, 120}, {0, 0, 60, 60, 120, 260}}};
    const uint32_t texture = PACK_MAP_ASSETS + MAPGEN_ASSET_PROP_TEXTURE;
    files->push_back({PACK_MAP_MODELS, "model", PackModel(hut, texture)});
    files->push_back({PACK_MAP_MODELS + 1, "model", PackModel(tree, texture)});
    files->push_back({texture, "texture", PackWorldTexture(0xFF8A6A40, 0xFF4A3418, 1)});
    for (uint32_t k = 0; k < MAPGEN_ASSET_SHORE_TEXTURE_COUNT; ++k)
        files->push_back({PACK_MAP_ASSETS + MAPGEN_ASSET_SHORE_TEXTURES + k, "texture",
                          PackWorldTexture(0xFFE8F0F8, 0xFF6A8AA8, 2 + k)});
    for (uint32_t k = 0; k < MAPGEN_ASSET_SOUND_COUNT; ++k)
        files->push_back(
            {PACK_MAP_ASSETS + MAPGEN_ASSET_SOUNDS + k, "sound", PackWorldSound(8 + k)});
    for (uint32_t k = 0; k < MAPGEN_ASSET_ZONE_MODEL_COUNT; ++k) {
        const float size = 8.0f + 4.0f * float(k % 3);
        const PackModelShape cover = {{{0, 0, size, size, 0, size * (k % 2 ? 0.6f : 1.5f)}}};
        files->push_back(
            {PACK_MAP_ASSETS + MAPGEN_ASSET_ZONE_MODELS + k, "model", PackModel(cover, texture)});
    }
    // The map last: the download phase converts it as it arrives, reading the collision
    // data of the models its props place.
    TArray<uint8_t> map;
    MapGenBuild(PackMapOptions(), &map);
    files->push_back(
        {PACK_MAP_FILE, "map", std::vector<uint8_t>(map.Ptr(), map.Ptr() + map.Count())});
}

} // namespace packgen

// Ground-cover clusters: the atlas of the level-0 models' textures, one graphics model
// per 4 x 4 block of level-0 cells, its material, fade and sway.
#include "Engine/Map/Zone/ZnCluster.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMatProgram.h"
#include "Engine/Map/Env/EnvShaders.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Zone/Zones.h"
#include "Engine/Model/MdlCluster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Class 16 is the largest, 2048 x 2048, so this count and ZONE_ATLAS_MAX_SIDE have to change
// together.
constexpr uint32_t kAtlasClasses = 17;
constexpr uint32_t kClusterBlockSide = 4;
constexpr float kChunkSpan = 3072.0f; // a terrain chunk: 32 cells of 96

// Class k covers 64 << k texels. Even classes are square, odd ones twice as wide as high: 0 is 8 x
// 8, 1 is 16 x 8, 2 is 16 x 16, 9 is 256 x 128. Two nodes of one class thus fill one node of the
// next, which the packer relies on.
Coord2u AtlasClassSize(uint32_t k) {
    return {8u << ((k + 1) / 2), 8u << (k / 2)};
}

bool AtlasIsPowerOfTwo(uint32_t v) {
    return v && !(v & (v - 1));
}

// Sizes the atlas cannot place (too large, too small, not a power of two, not in the
// 1:1 .. 2:1 shape) take the smallest class.
uint32_t AtlasSizeClass(uint32_t w, uint32_t h) {
    if (w > 512 || h > 512 || w < 8 || h < 8 || w < h || w > 2 * h || !AtlasIsPowerOfTwo(w) ||
        !AtlasIsPowerOfTwo(h))
        return 0;
    uint32_t k = 0;
    for (uint32_t area = w * h; area > 64; area >>= 1)
        ++k;
    return k;
}

TArray<ZnProp*>& ClusterScratch() {
    static TArray<ZnProp*>* scratch = new TArray<ZnProp*>(256);
    return *scratch;
}

// The quad of a model that cannot be clustered: position, normal, one texture set.
HHandle ClusterQuadGeoset() {
    static const float vertices[4][8] = {
        {-16, 0, 0, 0, 0, -1, 0, 1},
        {-16, 0, -32, 0, 0, -1, 0, 0},
        {16, 0, 0, 0, 0, -1, 1, 1},
        {16, 0, -32, 0, 0, -1, 1, 0},
    };
    static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, 0x105, vertices, 6, indices, 0);
}

// Opaque white DXT3: alpha all ones, colour 0 white, every index 0.
HHandle ClusterWhiteTexture(uint32_t w, uint32_t h) {
    // A size that falls back to class 0 gets only an 8 x 8 node, so a larger texture would spill
    // over its neighbours in the atlas.
    if (AtlasSizeClass(w, h) == 0 && !(w == 8 && h == 8))
        w = h = 8;
    const uint32_t blocks = (w / 4) * (h / 4);
    TArray<uint8_t> bits;
    bits.SetCount(blocks * 16);
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t* block = bits.Ptr() + 16 * b;
        std::memset(block, 0xFF, 8);
        block[8] = 0xFF;
        block[9] = 0xFF;
        std::memset(block + 10, 0, 6);
    }
    uint8_t* levels[1] = {bits.Ptr()};
    return GrTextureCreate(levels, GR_FORMAT_DXT3, {w, h}, 1, 0);
}

// The records own their geosets and the map owns the atlas. Emptying the records also makes
// ZnMapBuildCluster turn props away at its bounds check, and the nulled atlas lets this run twice.
void ReleaseGroundTextures(ZnMap* map) {
    for (ZnGroundTexture& record : map->groundTextures)
        if (record.geoset)
            HandleClose(record.geoset);
    map->groundTextures.Shrink(0);
    if (map->groundAtlas) {
        HandleClose(map->groundAtlas);
        map->groundAtlas = nullptr;
    }
}

// Both programs in ZnClusterCreateMaterial get this list with the count 17 written at the call, so
// a change of length has to be made there too.
const char* const kClusterConstants[17] = {
    "grConstColor",  "lightAmbient",  "lightDiffusePlusAmbient", "znAfs",         "znConst3",
    "znConst1",      "znConst2",      "grZhot",                  "grViewProjT0",  "grViewProjT1",
    "grViewProjT2",  "grViewProjT3",  "grWorldViewT0",           "grWorldViewT1", "grWorldViewT2",
    "grTexTrans0T0", "grTexTrans0T1"};

void SetClusterConstant(const char* name, float a, float b, float c, float d) {
    const float v[4] = {a, b, c, d};
    GrDeviceSetConstant(nullptr, GrMatConstGetId(name), v);
}

// The numbers of the vertex program's sine, and no sway until the first frame.
void SetClusterConstants() {
    // ZnClusterSine holds the same numbers, with the higher coefficients in znConst2 from the
    // highest power down. Change the two together.
    SetClusterConstant("znConst1", 6.2831855f, -3.1415927f, 1.0f, -0.5f);
    SetClusterConstant("znConst2", -2.523985e-07f, 2.47609e-05f, -0.0013888397f, 0.041666642f);
    SetClusterConstant("znConst3", 0.15915494f, 0.25f, 0.001f, 0.0f);
    SetClusterConstant("znAfs", 0, 0, 0, 0);
}

} // namespace

// Counts upward through the classes how many nodes each one needs, then walks down from the root,
// splitting nodes or handing them to textures. A count of zero gives 0 x 0 and leaves positions
// alone. Two 8 x 8 textures need one node of class 1, so the atlas is 16 x 8, with texture 1 at
// (0, 0) and texture 0 at (8, 0).
Coord2u ZnClusterPackTextures(uint32_t count, const uint32_t* sizes, Coord2u* positions) {
    if (!count)
        return {0, 0};
    uint32_t n[kAtlasClasses] = {};
    TArray<uint64_t> keys;
    keys.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t k = AtlasSizeClass(sizes[2 * i], sizes[2 * i + 1]);
        keys[i] = uint64_t(k) << 32 | i;
        ++n[k];
    }
    // A node holds two of the class below, and an odd one out still costs a whole node: three 8 x
    // 8 textures add two nodes to class 1.
    for (uint32_t k = 1; k < kAtlasClasses; ++k)
        n[k] += (n[k - 1] + 1) / 2;
    // Sixteen 512 x 512 textures need exactly one node of the top class, seventeen need two and
    // end here. The caller still gets a usable atlas size, with the positions all at the origin.
    if (n[kAtlasClasses - 1] > 1) {
        LogMsg(LOG_ERROR, "Maximum groundcover texture budget exceeded");
        for (uint32_t i = 0; i < count; ++i)
            positions[i] = {0, 0};
        return {ZONE_ATLAS_MAX_SIDE, ZONE_ATLAS_MAX_SIDE};
    }
    // Shrinks the atlas for as long as the class below also gets by with one node.
    uint32_t root = kAtlasClasses - 1;
    while (root > 0 && n[root - 1] == 1)
        --root;
    // Descending order matches the walk down from the root, so the next key belongs to the class
    // being placed. Within a class the higher index goes first.
    std::sort(keys.Ptr(), keys.Ptr() + count, [](uint64_t a, uint64_t b) { return a > b; });
    // Node positions of the class being placed and of the class below.
    TArray<Coord2u> level, below;
    level.Add({0, 0});
    uint32_t nextKey = 0;
    for (uint32_t k = root + 1; k-- > 0;) {
        ASSERT_MSG(level.Count() == n[k], "nodes == n[k]");
        const uint32_t children = k ? n[k - 1] : 0;
        const Coord2u size = AtlasClassSize(k);
        below.Shrink(0);
        for (const Coord2u& node : level) {
            // The first nodes are split until the class below has its n[k - 1] nodes; those left
            // over match the number of textures in class k and take them. Odd classes are wide and
            // split along x, even ones are square and split along y. With an odd number of
            // children the last split leaves its second half empty.
            if (below.Count() < children) {
                below.Add(node);
                if (below.Count() < children)
                    below.Add(k & 1 ? Coord2u{node.x + size.x / 2, node.y}
                                    : Coord2u{node.x, node.y + size.y / 2});
            } else {
                ASSERT_MSG(nextKey < count, "key < count");
                positions[keys[nextKey++] & 0xFFFFFFFF] = node;
            }
        }
        std::swap(level, below);
    }
    ASSERT_MSG(nextKey == count, "every texture placed");
    return AtlasClassSize(root);
}

void ZnMapBuildGroundTextures(Zones* zones) {
    ImgStartup(); // zones are also imported where no graphics were started (bloats)
    ZnMap* map = &zones->map;
    ReleaseGroundTextures(map);
    TArray<const char16_t*> names(16);
    ZnDefsCollectGroundModels(&zones->defs, true, &names);
    const uint32_t n = names.Count();
    // Leaves the map without atlas and records, so cluster building accepts no prop.
    if (!n)
        return;
    TArray<uint32_t> sizes, records, texIndices, flags, texSizes;
    sizes.SetCount(2 * n);
    records.SetCount(n);
    for (uint32_t i = 0; i < n; ++i) {
        const ZnTexSize* size = ZnModelsGetTexRecord(&zones->models, names[i]);
        // A model without a size record counts as 8 x 8 and gets index 0, which means no record
        // from here on.
        sizes[2 * i] = size ? size->width : 8;
        sizes[2 * i + 1] = size ? size->height : 8;
        records[i] = size ? size->index : 0;
    }
    TArray<HHandle> geosets, textures;
    geosets.SetCount(n);
    textures.SetCount(n);
    texIndices.SetCount(n);
    flags.SetCount(n);
    uint32_t texCount = 0;
    ModelClusterCreate(n, names.Ptr(), geosets.Ptr(), &texCount, texIndices.Ptr(), textures.Ptr(),
                       flags.Ptr());
    // Cutting the list to texCount makes each Add below land at the index that texCount++ hands
    // out.
    textures.SetCount(texCount); // the quads' textures follow the loaded ones
    for (uint32_t i = 0; i < n; ++i) {
        if (geosets[i])
            continue;
        geosets[i] = ClusterQuadGeoset();
        textures.Add(ClusterWhiteTexture(sizes[2 * i], sizes[2 * i + 1]));
        texIndices[i] = texCount++;
        flags[i] = 0;
    }
    texSizes.SetCount(2 * texCount);
    // Models may share a texture; the last one's size then counts. A texture that no model refers
    // to stays 0 x 0, which the packer puts in the smallest class.
    std::memset(texSizes.Ptr(), 0, texSizes.Bytes());
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_MSG(texIndices[i] < texCount, "texIndex[index] < texCount");
        texSizes[2 * texIndices[i]] = sizes[2 * i];
        texSizes[2 * texIndices[i] + 1] = sizes[2 * i + 1];
    }
    TArray<Coord2u> positions;
    positions.SetCount(texCount);
    const Coord2u atlasSize = ZnClusterPackTextures(texCount, texSizes.Ptr(), positions.Ptr());
    map->groundAtlas = GrTextureCreateBlank(GR_FORMAT_DXT3, atlasSize, 0,
                                            GR_TEXTURE_ENABLE_MODIFICATION);
    for (uint32_t t = 0; t < texCount; ++t)
        if (textures[t])
            GrTextureCopy(map->groundAtlas, positions[t], textures[t], 0);
    uint32_t recordCount = 1;
    for (uint32_t i = 0; i < n; ++i)
        recordCount = std::max(recordCount, records[i] + 1);
    map->groundTextures.SetCount(recordCount);
    // Zero gives unfilled records the null geoset that marks them empty, and clears the shear
    // terms, which ZnMapBuildCluster reads but the loop below does not write.
    std::memset(static_cast<void*>(map->groundTextures.Ptr()), 0, map->groundTextures.Bytes());
    const float ax = float(atlasSize.x), ay = float(atlasSize.y);
    for (uint32_t i = 0; i < n; ++i) {
        // The first model of a record wins. A geoset that goes into no record is closed here,
        // because ReleaseGroundTextures finds only those in the table.
        if (!records[i] || map->groundTextures[records[i]].geoset) {
            HandleClose(geosets[i]);
            continue;
        }
        ZnGroundTexture& r = map->groundTextures[records[i]];
        const uint32_t t = texIndices[i];
        r.geoset = geosets[i];
        // Maps 0..1 model coordinates into the texture's atlas rectangle: a texture 8 wide at x 8
        // in an atlas 16 wide gets scale 0.5 and offset 0.5, so u runs from 0.5 to 1.
        r.uScale = float(texSizes[2 * t]) / ax;
        r.uOffset = float(positions[t].x) / ax;
        r.vScale = float(texSizes[2 * t + 1]) / ay;
        r.vOffset = float(positions[t].y) / ay;
        r.clusterFlags = flags[i];
    }
    for (HHandle texture : textures)
        if (texture)
            HandleClose(texture);
}

// Turns the block's drawable props into instances of one model. ZnMapBuildGroundTextures must have
// filled the record table first. The cluster stays untouched when no prop qualifies; otherwise its
// model handle is overwritten, so a former model has to be closed beforehand.
void ZnMapBuildCluster(ZnMap* map, const ZnRect& block, ZnCluster* cluster) {
    TArray<ZnProp*>& props = ClusterScratch();
    props.Shrink(0);
    float zSum = 0;
    for (int32_t y = block.y0; y < block.y1; ++y)
        for (int32_t x = block.x0; x < block.x1; ++x) {
            ZnProp* cell = nullptr;
            const uint32_t count = ZnMapGetSlot(map, 0, x, y, &cell, nullptr);
            for (uint32_t i = 0; i < count; ++i) {
                zSum += cell[i].position.z;
                if (cell[i].texIndex != 0 && cell[i].texIndex < map->groundTextures.Count() &&
                    map->groundTextures[cell[i].texIndex].geoset)
                    props.Add(&cell[i]);
            }
        }
    const uint32_t count = props.Count();
    if (!count)
        return;
    const ZnRect& mapCell = map->levels[0].mapCell;
    const int32_t x0 = block.x0, y1 = block.y0 + int32_t(kClusterBlockSide);
    // 192 is half of four cells of 96, so x and y are the block's centre, from which the fade
    // measures its distance.
    cluster->x = float(x0) * ZONE_TILE + 192.0f;
    cluster->y = float(block.y0) * ZONE_TILE + 192.0f;
    cluster->z = zSum / float(count);
    // Minus the low corner of the terrain chunk around the block. Chunks count from mapCell.x0 in
    // x, but from mapCell.y1 downward in y: with a map edge at 64 and a block over rows 20 to 24,
    // 64 - 24 = 40 rounds down to 32, and 64 - 32 - 32 = 0 is the chunk's low edge.
    cluster->lightOffset = {
        -ZONE_TILE * float(mapCell.x0 + ((x0 - mapCell.x0) & ~31)),
        -ZONE_TILE * float(mapCell.y1 - ((mapCell.y1 - y1) & ~31) - 32)};
    // Per instance its three world rows of four and its two texture rows of three.
    TArray<HHandle> geosets(count);
    TArray<float> x(4 * count), y(4 * count), z(4 * count), tu(3 * count), tv(3 * count);
    uint32_t flags = 0;
    for (const ZnProp* p : props) {
        const ZnGroundTexture& t = map->groundTextures[p->texIndex];
        const Coord3f& f = p->forward;
        const Coord3f& u = p->up;
        // A prop stores only forward and up; the third axis is their cross product.
        const Coord3f s = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
        geosets.Add(t.geoset);
        const float rows[3][4] = {{-s.x, s.y, -s.z, p->position.x},
                                  {-f.x, f.y, -f.z, p->position.y},
                                  {-u.x, u.y, -u.z, p->position.z}};
        // Instance i owns entries 4i to 4i + 3 of x, y and z and 3i to 3i + 2 of tu and tv, the
        // strides that the casts at GrModelCreateEx promise.
        for (uint32_t c = 0; c < 4; ++c) {
            x.Add(rows[0][c]);
            y.Add(rows[1][c]);
            z.Add(rows[2][c]);
        }
        const float texture[2][3] = {{t.uScale, t.uShear, t.uOffset},
                                     {t.vShear, t.vScale, t.vOffset}};
        for (uint32_t c = 0; c < 3; ++c) {
            tu.Add(texture[0][c]);
            tv.Add(texture[1][c]);
        }
        // The cluster has a single material, so one swaying model makes the whole cluster use the
        // swaying one.
        flags |= t.clusterFlags;
    }
    const int32_t lx = x0 - mapCell.x0, ly = mapCell.y1 - y1;
    // Zones stand alone in tools and tests, without the map and its terrain.
    HHandle light = MapIsCreated() ? MapGetTerrainLightTexture({uint32_t(lx < 0 ? 0 : lx),
                                                                uint32_t(ly < 0 ? 0 : ly)})
                                   : nullptr;
    // Must come before GrModelCreateEx, whose last argument depends on the CLUSTER_FLAG_SWAY that
    // this call sets.
    HHandle material = ZnClusterCreateMaterial(map, map->groundAtlas, light, cluster, flags & 1);
    if (light)
        HandleClose(light);
    // Agrees with the opaque colour set on the model below. ZnMapUpdateClusterOpacity skips an
    // unchanged byte, so a mismatch would stay on screen.
    cluster->opacity = 255;
    cluster->model = GrModelCreateEx(
        count, geosets.Ptr(), material, reinterpret_cast<const float(*)[4]>(x.Ptr()),
        reinterpret_cast<const float(*)[4]>(y.Ptr()), reinterpret_cast<const float(*)[4]>(z.Ptr()),
        reinterpret_cast<const float(*)[3]>(tu.Ptr()), reinterpret_cast<const float(*)[3]>(tv.Ptr()),
        cluster->flags & CLUSTER_FLAG_SWAY ? 0x120u : 0u);
    HandleClose(material);
    GrModelSetSubmodelColor(cluster->model, 0, 0xFFFFFFFF);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(cluster->model, 0);
    GrModelSetRenderGroup(cluster->model, 8);
}

// Tries three materials in turn: the one from prepared data, one built from the cluster programs,
// and a plain one with the atlas alone. The first two need a light texture and device caps, so
// without a device the plain one results. The choice is left in cluster->flags for the model's
// creation and the texture transform. The caller closes the returned handle.
HHandle ZnClusterCreateMaterial(ZnMap* map, HHandle atlas, HHandle light, ZnCluster* cluster,
                                bool sway) {
    const uint32_t caps = GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
    const uint32_t variant = map->mapFlags & 0x20 ? 1 : 0;
    const bool shaded = light && (caps & 0x8000) && (caps & 0x800000);
    // Light comes first in both shaded materials, where it takes texture transform 0, the one
    // ZnMapSetClusterTexTransform sets.
    const HHandle textures[2] = {light, atlas};
    if (shaded && !(caps & 0x200)) {
        cluster->flags |= CLUSTER_FLAG_MULTITEXTURED | (sway ? CLUSTER_FLAG_SWAY : 0);
        const EnvShaderProgram& file = ZN_MATERIAL_CLUSTER[sway ? 1 : 0][variant];
        const uint32_t transform = 0;
        return GrMaterialCreateFromData(file.bytes, file.data, 2, textures, 1, &transform, 0);
    }
    if (shaded && map->shaderFlags) {
        HHandle pixel = GrMaterialProgramCreate(0, ZN_SHADER_CLUSTER_PIXEL.bytes,
                                                ZN_SHADER_CLUSTER_PIXEL.data, 17, kClusterConstants);
        HHandle vertex = sway ? GrMaterialProgramCreate(1, ZN_SHADER_CLUSTER_VERTEX.bytes,
                                                        ZN_SHADER_CLUSTER_VERTEX.data, 17,
                                                        kClusterConstants)
                              : nullptr;
        const uint32_t textureCount = 2, texFlags[2] = {0, 0}, frameBlend = 0;
        const int32_t texArray[2] = {-1, -1}, texTransform[2] = {0, -1};
        HHandle material =
            GrMaterialCreateProgram(1, &pixel, sway ? &vertex : nullptr, &textureCount, textures,
                                    texFlags, texArray, texTransform, &frameBlend, 0x810080, 10);
        HandleClose(pixel);
        if (vertex)
            HandleClose(vertex);
        bool works = (map->shaderFlags & 2) != 0;
        // Bit 1 means untested and bit 2 means working. The first program material is validated
        // and the answer kept for the map: flags of 1 become 2 on success, or 0 on failure, after
        // which later clusters skip this branch.
        if (map->shaderFlags & 1) {
            map->shaderFlags &= ~1u;
            works = GrDeviceValidateMaterial(nullptr, material);
            if (works) {
                map->shaderFlags |= 2;
                SetClusterConstants();
            } else {
                map->shaderFlags &= ~2u;
            }
        }
        if (works) {
            cluster->flags |= CLUSTER_FLAG_MULTITEXTURED | (vertex ? CLUSTER_FLAG_SWAY : 0);
            return material;
        }
        HandleClose(material);
    }
    cluster->flags &= uint8_t(~CLUSTER_FLAG_MULTITEXTURED);
    const uint32_t op = 7, param = 18;
    return GrMaterialCreate(1, &atlas, &op, &param, nullptr, nullptr, 0x10080, 10);
}

void ZnMapUpdateClusterOpacity(const ZnMap* map, ZnCluster* cluster) {
    // Opaque up to inner, clear beyond reach, linear over the 768 units between. With reach 3264,
    // inner is 2496, and a cluster at distance 2880 gets 1 - 384 / 768 = 0.5, stored as 128.
    // Comparing squares leaves the root to clusters inside the fade band.
    const float reach = float((ZnMapLevelRange(0, map->detail) / 96 + 3) * 96);
    const float inner = reach - 768.0f;
    const float dx = map->camera.x - cluster->x, dy = map->camera.y - cluster->y;
    const float d2 = dx * dx + dy * dy;
    float o = 0;
    if (!(d2 > reach * reach)) {
        if (d2 <= inner * inner) {
            o = 1;
        } else {
            float d = d2;
            MathFastSqrt(d);
            o = 1 - (d - inner) / 768.0f;
            if (o < 0)
                o = 0;
        }
    }
    const uint8_t byte = uint8_t(uint32_t(std::lround(o * 255.0f)));
    if (byte == cluster->opacity)
        return;
    cluster->opacity = byte;
    if (cluster->model)
        GrModelSetSubmodelColor(cluster->model, 0, uint32_t(byte) << 24 | 0xFFFFFF);
}

void ZnMapSetClusterTexTransform(const ZnCluster* cluster) {
    ASSERT_MSG(cluster->flags & CLUSTER_FLAG_MULTITEXTURED,
               "cluster->flags & CLUSTER_FLAG_MULTITEXTURED");
    // Read from the last call back: view space returns to world space, the chunk's corner moves to
    // the origin, and 3072 units shrink to 0..1 with v flipped. World (4608, 768) with offset
    // (-3072, 0) becomes (0.5, 0.75). The result contains the inverse view, so it goes stale when
    // the camera moves.
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, {1 / kChunkSpan, -1 / kChunkSpan, 1},
                              {0, 1, 0});
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {cluster->lightOffset.x, cluster->lightOffset.y, 0});
    GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
    GrModelSetTextureTransform(cluster->model, 0);
}

void ZnMapSetAnimationPhase(ZnMap* map, float elapsed, float rate) {
    // Wrapping at a full turn keeps the sum small enough for float precision: phase 6.0 plus a
    // step of 0.5 becomes about 0.217. The phase advances even without a device.
    map->animPhase =
        float(MathFmod(double(elapsed * rate + map->animPhase), 6.2831854820251465));
    // A negative value means the id has not been looked up yet.
    if (map->afsConstant < 0)
        map->afsConstant = int32_t(GrMatConstGetId("znAfs"));
    const float afs[4] = {16.0f, 0.2f, 0.0f, map->animPhase};
    if (GrDeviceExists())
        GrDeviceSetConstant(nullptr, uint32_t(map->afsConstant), afs);
}

void ZnMapFreeClusters(ZnMap* map) {
    for (ZnCluster& cluster : map->clusters)
        if (cluster.model) {
            // The entry stays in the array with a null model, which the opacity update checks for.
            HandleClose(cluster.model);
            cluster.model = nullptr;
        }
    ReleaseGroundTextures(map);
    map->m_propsInvalid = 1;
}

float ZnClusterSine(float a) {
    // Adding a quarter turn and then subtracting pi leaves u = a - pi/2, wrapped to -pi..pi, and
    // the cosine of that is the sine of a. For a = 0, f is 0.25 and u is -pi/2, giving about 0;
    // for a = pi/2, u is 0 and the result is 1.
    float f = a * 0.15915494f + 0.25f;
    f -= std::floor(f);
    const float u = f * 6.2831855f - 3.1415927f;
    const float x = u * u;
    return 1 + x * (-0.5f + x * (0.041666642f + x * (-0.0013888397f +
                                                     x * (2.47609e-05f + x * -2.523985e-07f))));
}

// Ground-cover clusters: the atlas packing, the texture records and the fallback quad,
// one cluster's model from its block's props, the distance fade, the animation phase
// and the sine of the swaying vertex stage.
#include "Engine/Map/Zone/ZnCluster.h"
#include "Engine/Map/Zone/ZnMap.h"
#include "Engine/Map/Zone/Zones.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "../../Gr/GrDdiRecorder.h"
#include "../../Gr/GrTestFixture.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// Feeds the packer the way it takes its input: one flat array of width, height pairs, so {16, 8},
// {8, 8} becomes 16, 8, 8, 8. The positions come back in input order. They are prefilled with
// 99999, outside every atlas expected here, so an entry the packer leaves unwritten fails the
// checks instead of passing as an origin.
std::vector<Coord2u> Pack(const std::vector<std::pair<uint32_t, uint32_t>>& sizes, Coord2u* atlas) {
    std::vector<uint32_t> flat;
    for (const auto& s : sizes) {
        flat.push_back(s.first);
        flat.push_back(s.second);
    }
    std::vector<Coord2u> positions(sizes.size(), Coord2u{99999, 99999});
    *atlas = ZnClusterPackTextures(uint32_t(sizes.size()), flat.data(), positions.data());
    return positions;
}

// Vertices of a geoset as position, normal, one texture set.
std::vector<std::array<float, 8>> Vertices(const CIGrGeoset* g) {
    // Each array of eight floats is exactly one vertex in the layout 0x105, so the vector's
    // storage can be written as raw vertex data. The format and the array size have to change
    // together.
    std::vector<std::array<float, 8>> v(IGrGeosetGetVertexCount(g));
    std::vector<uint16_t> indices(IGrGeosetGetIndexCount(g));
    // Both running offsets start at zero, so the geoset lands at the front of the buffers, which
    // are sized for exactly one geoset. The two identity matrices keep positions and texture
    // coordinates as stored; the indices are read and dropped.
    uint32_t vo = 0, io = 0;
    IGrGeosetAppend(g, v.data(), 0x105, indices.data(), &GR_MATRIX_IDENTITY, &GR_MATRIX_IDENTITY,
                    &vo, &io);
    return v;
}

} // namespace

// Each row gives the sizes, the expected atlas and the expected position per input. An accepted
// size has power-of-two sides from 8 to 512 and a width equal to or twice the height; anything
// else is packed as 8 x 8. The atlas follows the same shapes: three 16 x 16 need 768 texels, 32 x
// 16 holds 512, so the result is 32 x 32.
TEST(ZnClusterPack, ClassesTreeAndBadSizes) {
    using C = Coord2u;
    const struct {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        Coord2u atlas;
        std::vector<Coord2u> positions;
    } cases[] = {
        {"three 16 x 16", {{16, 16}, {16, 16}, {16, 16}}, {32, 32}, {C{0, 16}, C{16, 0}, C{0, 0}}},
        {"one 8 x 8", {{8, 8}}, {8, 8}, {C{0, 0}}},
        {"none", {}, {0, 0}, {}},
        {"a 16 x 8 and two 8 x 8", {{16, 8}, {8, 8}, {8, 8}}, {16, 16}, {C{0, 8}, C{8, 0}, C{0, 0}}},
        {"side 512 is the largest", {{512, 512}}, {512, 512}, {C{0, 0}}},
        {"1024 wide counts as 8 x 8", {{1024, 512}, {8, 8}}, {16, 8}, {C{8, 0}, C{0, 0}}},
        {"side 4 counts as 8 x 8", {{4, 4}, {8, 8}}, {16, 8}, {C{8, 0}, C{0, 0}}},
        {"taller than wide counts as 8 x 8", {{8, 16}, {8, 8}}, {16, 8}, {C{8, 0}, C{0, 0}}},
        {"wider than twice the height counts as 8 x 8", {{32, 8}}, {8, 8}, {C{0, 0}}},
        {"exactly twice the height is a class", {{32, 16}}, {32, 16}, {C{0, 0}}},
        {"not a power of two counts as 8 x 8", {{24, 16}}, {8, 8}, {C{0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Coord2u atlas;
        const auto p = Pack(c.sizes, &atlas);
        EXPECT_EQ(atlas.x, c.atlas.x);
        EXPECT_EQ(atlas.y, c.atlas.y);
        // Every row must list as many positions as sizes, because the loop runs over the packed
        // result and indexes the expected list with it. In these rows the last of several equal
        // sizes gets the origin, so the order of the inputs matters.
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_EQ(p[i].x, c.positions[i].x) << i;
            EXPECT_EQ(p[i].y, c.positions[i].y) << i;
        }
    }
}

// Checks the packer by its properties rather than by fixed positions: everything fits, nothing
// overlaps, and the atlas is no larger than it has to be. The fixed seed makes a failing round
// repeatable. At most 60 textures of 128 x 128 give 983040 texels, well under 2048 x 2048, so the
// budget never comes into play.
TEST(ZnClusterPack, RandomSetsFitWithoutOverlapInTheSmallestClass) {
    CRandom g;
    g.Seed(7);
    for (uint32_t round = 0; round < 200; ++round) {
        const uint32_t count = 1 + g.Get() % 60;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        uint64_t area = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t k = g.Get() % 9; // 8 x 8 .. 128 x 128
            // The exponents alternate between square and double width: k = 2 gives 16 x 16, k = 3
            // gives 32 x 16, k = 4 gives 32 x 32. Every size is therefore a valid class, and the
            // area summed below is the area really packed.
            sizes.push_back({8u << ((k + 1) / 2), 8u << (k / 2)});
            area += uint64_t(sizes.back().first) * sizes.back().second;
        }
        Coord2u atlas;
        const auto p = Pack(sizes, &atlas);
        ASSERT_GE(uint64_t(atlas.x) * atlas.y, area);
        // The next smaller class could not hold them all.
        EXPECT_LT(uint64_t(atlas.x) * atlas.y / 2, area) << round;
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_LE(p[i].x + sizes[i].first, atlas.x);
            ASSERT_LE(p[i].y + sizes[i].second, atlas.y);
            for (uint32_t j = 0; j < i; ++j) {
                // Two rectangles are apart when one ends at or before the start of the other on
                // either axis. The comparison is <= because neighbours may share an edge without
                // sharing a texel.
                const bool apart = p[i].x + sizes[i].first <= p[j].x ||
                                   p[j].x + sizes[j].first <= p[i].x ||
                                   p[i].y + sizes[i].second <= p[j].y ||
                                   p[j].y + sizes[j].second <= p[i].y;
                ASSERT_TRUE(apart) << round << ": " << i << " and " << j;
            }
        }
    }
}

// Sixteen 512 x 512 textures fill 2048 x 2048 exactly, so 16 is the last count that fits and 17
// the first that does not. Over budget the atlas keeps its size, every position becomes the origin
// and one error is logged.
TEST(ZnClusterPack, BudgetOfOne2048Atlas) {
    CLogCapture log;
    for (uint32_t count : {16u, 17u}) {
        SCOPED_TRACE(count);
        Coord2u atlas;
        const auto p = Pack(std::vector<std::pair<uint32_t, uint32_t>>(count, {512, 512}), &atlas);
        EXPECT_EQ(atlas.x, 2048u);
        EXPECT_EQ(atlas.y, 2048u);
        // Counting positions at the origin tells the two outcomes apart: a real packing has
        // exactly one texture there, the overflow puts all 17 there.
        uint32_t atOrigin = 0;
        for (const Coord2u& q : p)
            atOrigin += q.x == 0 && q.y == 0;
        const std::string logged = log.Take();
        if (count == 16) {
            EXPECT_EQ(atOrigin, 1u);
            EXPECT_EQ(logged, "");
        } else {
            EXPECT_EQ(atOrigin, 17u);
            EXPECT_EQ(logged, "Error: Maximum groundcover texture budget exceeded\n");
        }
    }
}

TEST(ZnClusterSway, SineWithinTheBoundAndPhaseWraps) {
    double worst = 0;
    // Steps of 0.0001 from -20 to 20 radians cover about three full turns on each side of zero, so
    // the reduction of the angle to one turn is tested along with the polynomial.
    for (int32_t i = -200000; i <= 200000; ++i) {
        const float a = float(i) * 1e-4f;
        worst = std::max(worst, std::fabs(double(ZnClusterSine(a)) - std::sin(double(a))));
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_GT(worst, 5e-5); // the polynomial's own error, not a library sine

    Zones* zones = ZonesCreate({0, 0, 9600, 9600}, 0);
    ZnMap* map = &zones->map;
    // The two arguments are multiplied and added to the phase: 2 x 3 gives 6, then 0.5 x 1 gives
    // 6.5, which passes a full turn and wraps to about 0.2168.
    ZnMapSetAnimationPhase(map, 2.0f, 3.0f);
    EXPECT_FLOAT_EQ(map->animPhase, 6.0f);
    ZnMapSetAnimationPhase(map, 0.5f, 1.0f);
    EXPECT_NEAR(map->animPhase, 6.5 - 6.2831854820251465, 1e-6);
    EXPECT_GE(map->afsConstant, 0);
    ZonesDestroy(zones);
}

// A zone map whose level-0 window covers cells 0..31 of a 32 x 32-cell map, with two
// ground-cover records over a 32 x 32 atlas.
class ZnClusterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handle count is taken before the zones, the atlas and the quads exist, so a test can
        // compare against it to prove that all of them were closed.
        HandleGetStats(&start);
        zones = ZonesCreate({0, 0, 9600, 9600}, 0);
        map = &zones->map;
        ZnLevel& l = map->levels[0];
        // The window is 32 cells on each axis, columns 24 to 55 and rows 4 to 35, and the origin
        // repeats its west and north corner. Cells used by the tests must lie inside it, and block
        // indices count from this corner.
        l.active = {24, 4, 56, 36};
        l.ox = 24;
        l.oy = 4;
        map->groundAtlas = GrTextureCreateBlank(0, {32, 32}, 0, GR_TEXTURE_ENABLE_MODIFICATION);
        map->groundTextures.SetCount(3);
        map->groundTextures[0] = {};
        // Record 1 maps the quad's u to 0.5 u + 0.5 and its v to 0.25 v + 0.75, the lower right
        // part of the atlas. Record 2 maps them to 0.25 u and 0.5 v, the upper left part. The
        // different scales on the two axes would expose swapped fields. Record 0 stays empty and
        // stands for a prop without a texture.
        map->groundTextures[1] = {Quad(), 0.5f, 0, 0.5f, 0, 0.25f, 0.75f, 0};
        map->groundTextures[2] = {Quad(), 0.25f, 0, 0, 0, 0.5f, 0, 1};
    }
    void TearDown() override { ZonesDestroy(zones); }
    static HHandle Quad() {
        // A quad 32 wide and 32 high standing on the ground. Height grows towards negative z, so
        // the row at z = -32 is the top edge and carries v = 0, while the bottom edge carries v =
        // 1.
        static const float v[4][8] = {{-16, 0, 0, 0, 0, -1, 0, 1},
                                      {-16, 0, -32, 0, 0, -1, 0, 0},
                                      {16, 0, 0, 0, 0, -1, 1, 1},
                                      {16, 0, -32, 0, 0, -1, 1, 0}};
        static const uint16_t i[6] = {0, 1, 2, 2, 1, 3};
        return GrGeosetCreate(4, 0x105, v, 6, i, 0);
    }
    // Props facing +y, or +x when turned.
    void Put(int32_t cx, int32_t cy, std::vector<std::pair<uint32_t, Coord3f>> props,
             bool turned = false) {
        std::vector<ZnProp> records;
        for (const auto& [tex, at] : props) {
            ZnProp p;
            p.texIndex = tex;
            p.position = at;
            p.forward = turned ? Coord3f{1, 0, 0} : Coord3f{0, 1, 0};
            p.up = {0, 0, -1};
            records.push_back(p);
        }
        // Replaces nothing but the one cell at (cx, cy) of level 0; callers give positions in
        // world units, 96 to a cell, so cell 40, 20 starts at 3840, 1920.
        ZnMapSetSlot(map, 0, cx, cy, uint32_t(records.size()), 1, records.data());
    }
    HandleStats start = {};
    Zones* zones = nullptr;
    ZnMap* map = nullptr;
};

TEST_F(ZnClusterTest, ABlockBecomesOneModelOfItsTexturedProps) {
    // The two cells are opposite corners of the 4 x 4 block, so the build has to visit the whole
    // block. The heights -10, -40 and -30 add up to -80, which is divided by the two textured
    // props and gives -40.
    Put(40, 20, {{1, {3850, 1950, -10}}, {0, {3860, 1960, -40}}});
    Put(43, 23, {{2, {4150, 2250, -30}}}, true);
    ZnCluster cluster = {};
    ZnMapBuildCluster(map, {40, 20, 44, 24}, &cluster);
    EXPECT_FLOAT_EQ(cluster.x, 40 * 96 + 192.0f);
    EXPECT_FLOAT_EQ(cluster.y, 20 * 96 + 192.0f);
    // Every prop's height counts; only textured props are divided by.
    EXPECT_FLOAT_EQ(cluster.z, -80.0f / 2);
    // Terrain chunks of 32 cells counted from the map's west and north edges: the block
    // lies in chunk column 1 (cells 32..63) and the chunk row of cells 4..35.
    EXPECT_FLOAT_EQ(cluster.lightOffset.x, -32 * 96.0f);
    // The map is 9600 / 96 = 100 cells high and its chunk rows are counted back from 100: 68, 36,
    // 4. Row 20 therefore falls in the chunk starting at 4, not at a multiple of 32.
    EXPECT_FLOAT_EQ(cluster.lightOffset.y, -4 * 96.0f);
    ASSERT_TRUE(cluster.model);
    EXPECT_EQ(cluster.opacity, 255);
    EXPECT_EQ(cluster.flags & CLUSTER_FLAG_MULTITEXTURED, 0); // no light texture here
    CIGrModel* model = IGrModelFromHandle(cluster.model);
    const auto v = Vertices(static_cast<const CIGrGeoset*>(IGrModelGetSubmodelGeometry(model, 0)));
    // Two textured props with four vertices each; the prop with texture 0 adds none. Vertices 0 to
    // 3 belong to the first prop and 4 to 7 to the turned one, which is how the table below picks
    // its corners.
    ASSERT_EQ(v.size(), 8u);
    const struct {
        uint32_t vertex;
        float x, y, z, u, w;
    } expect[] = {
        // Facing +y: the quad stands as it is, moved to the prop; atlas window 1.
        {1, 3850 - 16, 1950, -42, 0.5f, 0.75f},
        {2, 3850 + 16, 1950, -10, 1.0f, 1.0f},
        // Facing +x: quad x runs along -y; atlas window 2.
        {5, 4150, 2250 + 16, -62, 0, 0},
        {6, 4150, 2250 - 16, -30, 0.25f, 0.5f},
    };
    for (const auto& e : expect) {
        SCOPED_TRACE(e.vertex);
        const auto& q = v[e.vertex];
        EXPECT_NEAR(q[0], e.x, 1e-3);
        EXPECT_NEAR(q[1], e.y, 1e-3);
        EXPECT_NEAR(q[2], e.z, 1e-3);
        EXPECT_NEAR(q[6], e.u, 1e-6);
        EXPECT_NEAR(q[7], e.w, 1e-6);
    }

    // Only untextured props: no model. Leaving the window closes the model.
    Put(24, 4, {{0, {2400, 400, 5}}});
    ZnCluster bare = {};
    ZnMapBuildCluster(map, {24, 4, 28, 8}, &bare);
    EXPECT_FALSE(bare.model);
    // The map takes over the model handle here, so ZnMapFreeClusters closes it and the test must
    // not close its local copy as well.
    map->clusters[0] = cluster;
    ZnMapFreeClusters(map);
    HandleStats after;
    HandleGetStats(&after);
    EXPECT_FALSE(map->clusters[0].model);
    EXPECT_EQ(map->groundTextures.Count(), 0u);
    EXPECT_FALSE(map->groundAtlas);
    EXPECT_EQ(after.allocCount, start.allocCount); // the model, the geosets, the atlas
}

TEST_F(ZnClusterTest, TheZoneMapBuildsFadesAndFreesClusters) {
    Put(40, 20, {{1, {3850, 1950, -10}}});
    ZnMapFillRect(zones, 0, {40, 20, 44, 24}); // no zones: the cell keeps its props
    // Clusters are stored by row, one per 4 x 4 cells, counted from the window's corner: (40 - 24)
    // / 4 = 4 across and (20 - 4) / 4 = 4 down, with width / 4 clusters in a row.
    const uint32_t index = 4 + map->levels[0].width / 4 * 4;
    ZnCluster* cluster = &map->clusters[index];
    ASSERT_TRUE(cluster->model);
    EXPECT_FLOAT_EQ(cluster->x, 40 * 96 + 192.0f);
    // Drawn while near, with the phase advanced; left out once faded.
    map->m_propsInvalid = 0;
    // The test puts the cluster on the visible list itself, so the fade alone decides whether the
    // model is drawn.
    map->visibleClusters[0].Add(cluster);
    TArray<HGrModel> models;
    map->camera = {cluster->x + 100, cluster->y, 0};
    ZnMapRender(zones, 0, 0.5f, 2.0f, 1, &models);
    ASSERT_EQ(models.Count(), 1u);
    EXPECT_EQ(models[0], cluster->model);
    EXPECT_FLOAT_EQ(map->animPhase, 1.0f);
    map->camera = {cluster->x + 30000, cluster->y, 0};
    // The list has to be emptied between the renders, or the model from the first one would still
    // be counted.
    models.Shrink(0);
    ZnMapRender(zones, 0, 0.5f, 2.0f, 2, &models);
    EXPECT_EQ(models.Count(), 0u);
    EXPECT_EQ(cluster->opacity, 0);
    ZnMapFreeRect(map, 0, {40, 20, 44, 24});
    EXPECT_FALSE(cluster->model);
}

TEST_F(ZnClusterTest, FadeOverTheLast768Units) {
    ZnCluster c = {};
    c.x = 0;
    c.y = 0;
    c.opacity = 255;
    // The opacity reaches zero at the level's range in cells plus three more cells. The ramp
    // covers the 768 units before that: 384 units short of the end gives 255 x 384 / 768 = 127.5,
    // and 3 units short gives about 1.
    const float reach = float((ZnMapLevelRange(0, map->detail) / 96 + 3) * 96);
    // Within the ramp the table square root is off by up to about a byte.
    const struct {
        float d;
        int32_t opacity, slack;
    } cases[] = {{reach - 768, 255, 0}, {reach - 767, 255, 2}, {reach - 384, 128, 2},
                 {reach - 3, 1, 2},     {reach, 0, 0},         {reach + 1, 0, 0},
                 {reach - 768, 255, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.d);
        map->camera = {k.d, 0, 0};
        ZnMapUpdateClusterOpacity(map, &c);
        EXPECT_NEAR(c.opacity, k.opacity, k.slack);
    }
}

TEST_F(ZnClusterTest, LightTextureFollowsTheChunkFromViewSpace) {
    Put(40, 20, {{1, {3850, 1950, -10}}});
    ZnCluster cluster = {};
    ZnMapBuildCluster(map, {40, 20, 44, 24}, &cluster);
    ASSERT_TRUE(cluster.model);
    // The build leaves this flag clear without a light texture, so it is set by hand to exercise
    // the transform.
    cluster.flags |= CLUSTER_FLAG_MULTITEXTURED;
    GrTransformPush(GR_TRANSFORM_VIEW);
    // The view must be in place before the cluster's texture transform is set: that transform
    // receives points already in view space and has to undo the view to get back to world
    // positions.
    GrTransformLookAt(GR_TRANSFORM_VIEW, {3000, 1000, -900}, {3500, 2000, 0}, {0, 0, -1});
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    ZnMapSetClusterTexTransform(&cluster);
    // The points are near two opposite corners of the chunk and inside it. The chunk spans 32 x 96
    // = 3072 units from (3072, 384), so x = 4000 gives u = 928 / 3072, about 0.302, and y = 2000
    // gives v = 1 - 1616 / 3072, about 0.474. v runs against y, and the height has no influence.
    for (const Coord3f& world : {Coord3f{3072, 384, -20}, Coord3f{4000, 2000, 0},
                                 Coord3f{6143, 3455, -300}}) {
        Coord3f p = world;
        GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &p);
        GrTransformPoints(GR_TRANSFORM_TEXTURE, 0, 1, &p);
        EXPECT_NEAR(p.x, (world.x - 3072) / 3072, 1e-4);
        EXPECT_NEAR(p.y, 1 - (world.y - 384) / 3072, 1e-4);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    // This cluster was never stored in the map, so the test owns its model and closes it.
    HandleClose(cluster.model);
}

TEST(ZnClusterTextures, ModelsThatFailBecomeWhiteQuadsInThePackedAtlas) {
    CLogCapture log; // the model files are missing
    ImgStartup();
    Zones* zones = ZonesCreate({0, 0, 9600, 9600}, 0);
    const uint32_t rc = 0, layerModels = 2, flags[2] = {0, 0};
    const float spacing = 5, exclusion = 0, density = 1, scale = 0, thresholds[2] = {0.5f, 1};
    const uint8_t pattern = 0;
    const ZnDefInput in = {1, &rc, &spacing, &exclusion, &density, &scale, &pattern, &layerModels,
                           thresholds, flags};
    const ZnDef* def = ZnDefCreate(&zones->defs, 0, nullptr, in, u"a.mdl\0b.mdl\0", 1);
    ASSERT_TRUE(def);
    const Coord2f poly[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    const int32_t rect[4] = {};
    ZnZonePopInsertZone(zones, ZnZonePopAddZone(zones, def->id, 4, poly, 0, 0, uint32_t(-1), rect));
    // The names are in the opposite order to the definition's list, so the records prove to follow
    // the size table. The sizes are width, height pairs in the order of these names: b.mdl is 32 x
    // 16 and a.mdl 16 x 16.
    const char16_t* names[2] = {u"b.mdl", u"a.mdl"};
    const uint32_t sizes[4] = {32, 16, 16, 16};
    ZnModelsSetTextureSizes(&zones->models, 2, names, sizes);
    ZnMapBuildGroundTextures(zones);
    ZnMap* map = &zones->map;
    ASSERT_TRUE(map->groundAtlas);
    const CIGrTexture2dData* atlas = IGrTextureGetData(IGrTextureFromHandle(map->groundAtlas));
    EXPECT_EQ(atlas->m_dims.x, 32u);
    EXPECT_EQ(atlas->m_dims.y, 32u);
    EXPECT_EQ(atlas->m_format, uint32_t(GR_FORMAT_DXT3));
    ASSERT_EQ(map->groundTextures.Count(), 3u);
    EXPECT_FALSE(map->groundTextures[0].geoset);
    // Records by the size table: 1 is b.mdl (32 x 16, packed below a.mdl), 2 is a.mdl.
    const struct {
        float uScale, uOffset, vScale, vOffset;
    } expect[3] = {{}, {1, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0}};
    for (uint32_t r = 1; r < 3; ++r) {
        SCOPED_TRACE(r);
        const ZnGroundTexture& t = map->groundTextures[r];
        // Exact comparison is fine here because the scales and offsets are fractions with powers
        // of two: b.mdl at row 16 of 32 gives offset 0.5, and 16 of 32 texels give scale 0.5.
        EXPECT_EQ(t.uScale, expect[r].uScale);
        EXPECT_EQ(t.uOffset, expect[r].uOffset);
        EXPECT_EQ(t.vScale, expect[r].vScale);
        EXPECT_EQ(t.vOffset, expect[r].vOffset);
        EXPECT_EQ(t.uShear, 0.0f);
        EXPECT_EQ(t.vShear, 0.0f);
        EXPECT_EQ(t.clusterFlags, 0u);
        ASSERT_TRUE(t.geoset);
        const auto v = Vertices(IGrGeosetFromHandle(t.geoset));
        ASSERT_EQ(v.size(), 4u);
        const std::array<float, 8> quad[4] = {{-16, 0, 0, 0, 0, -1, 0, 1},
                                              {-16, 0, -32, 0, 0, -1, 0, 0},
                                              {16, 0, 0, 0, 0, -1, 1, 1},
                                              {16, 0, -32, 0, 0, -1, 1, 0}};
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(v[i], quad[i]) << i;
    }
    HandleStats before, after;
    HandleGetStats(&before);
    ZonesDestroy(zones);
    HandleGetStats(&after);
    EXPECT_EQ(after.allocCount, before.allocCount - 3); // two quads and the atlas
}

// ---- The material by device caps and validation, over the recording back end ----

class ZnClusterMaterialTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
        TimeUseContextClock();
        // The tests run on a set time instead of the system clock; TearDown has to switch back so
        // that later tests do not inherit it.
        TimeSetRealTime(0, 0x01DA0000, 5000);
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceFlush(m_device);
        GrDeviceEndFrame(m_device);
        // The answer is set while the validation packet is being handled, so it follows the value
        // m_valid has at that moment and a test can change it between two materials. Other packets
        // pass uncounted.
        m_rec.onPacket = [this](const GrDdiRecordedPacket& p, void*) {
            if (p.type != DDI_VALIDATE_MATERIAL)
                return;
            ++m_validations;
            m_rec.SetAnswer(DDI_VALIDATE_MATERIAL, m_valid ? DDI_RESULT_OK : DDI_RESULT_UNSUPPORTED);
        };
        zones = ZonesCreate({0, 0, 9600, 9600}, 0);
        atlas = GrTextureCreateBlank(GR_FORMAT_DXT3, {32, 32}, 0, GR_TEXTURE_ENABLE_MODIFICATION);
        light = GrTextureCreateBlank(GR_FORMAT_DXT3, {64, 64}, 0, GR_TEXTURE_ENABLE_MODIFICATION);
    }
    void TearDown() override {
        HandleClose(atlas);
        HandleClose(light);
        ZonesDestroy(zones);
        HandleClose(m_device);
        TimeUseSystemClock();
        GrTest::TearDown();
    }
    void SetCaps(uint32_t caps) {
        // The caps are set for windowed mode, the mode the device was put in by SetUp; they must
        // be set before Make, which picks the material from them.
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
    }
    // 'f' file, 'p' programs, 'l' one layer; and the cluster flags it left.
    std::pair<char, uint32_t> Make(bool withLight, bool sway, uint32_t flags = 0) {
        ZnCluster c = {};
        c.flags = uint8_t(flags);
        HHandle m = ZnClusterCreateMaterial(&zones->map, atlas, withLight ? light : nullptr, &c, sway);
        const CIGrMaterial* ptr = IGrMaterialFromHandle(m);
        // The file test comes first, so the flag values are compared only for materials built in
        // code. An unexpected combination yields '?', which no test expects, so it fails there.
        const char kind = ptr->m_binary                ? 'f'
                          : ptr->m_flags == 0x10080     ? 'l'
                          : ptr->m_flags == 0x810080    ? 'p'
                                                        : '?';
        if (kind == 'l') {
            EXPECT_EQ(ptr->m_sortOrder, 10u);
        }
        if (kind == 'f') {
            GrMaterialIsReady(m); // reads and checks our file
            EXPECT_TRUE(ptr->m_valid);
        }
        // The raw pointer is only good while the handle is open, so the kind is worked out before
        // the material is closed.
        HandleClose(m);
        return {kind, c.flags};
    }
    CGrDdiRecorder m_rec;
    HGrDevice m_device = nullptr;
    uint32_t m_validations = 0;
    bool m_valid = true;
    Zones* zones = nullptr;
    HHandle atlas = nullptr, light = nullptr;
};

constexpr uint32_t kProgramCaps = 0x200 | 0x8000 | 0x800000;

// Without 0x200 a file is used only when both other caps and a light texture are present;
// otherwise the single layer is. In the returned flags 2 goes with the light texture and 1 with
// the sway, and the single layer clears both, even a 2 that was set beforehand.
TEST_F(ZnClusterMaterialTest, FilesWithoutCaps0x200) {
    SetCaps(0x8000 | 0x800000);
    EXPECT_EQ(Make(true, true), std::make_pair('f', 3u));
    EXPECT_EQ(Make(true, false), std::make_pair('f', 2u));
    EXPECT_EQ(Make(false, true), std::make_pair('l', 0u)); // no light texture
    SetCaps(0x8000);
    EXPECT_EQ(Make(true, true, 2), std::make_pair('l', 0u));
    SetCaps(0x800000);
    EXPECT_EQ(Make(true, true), std::make_pair('l', 0u));
    EXPECT_EQ(m_validations, 0u);
    EXPECT_EQ(zones->map.shaderFlags, 1u); // the programs were never tried
}

// The first program material sends one validation and moves shaderFlags from 1 to 2; later ones,
// with or without sway, rely on that result.
TEST_F(ZnClusterMaterialTest, ProgramsValidatedOnceThenKept) {
    SetCaps(kProgramCaps);
    EXPECT_EQ(Make(true, true), std::make_pair('p', 3u));
    EXPECT_EQ(zones->map.shaderFlags, 2u);
    EXPECT_EQ(m_validations, 1u);
    EXPECT_EQ(Make(true, false), std::make_pair('p', 2u));
    EXPECT_EQ(Make(false, true, 2), std::make_pair('l', 0u));
    EXPECT_EQ(m_validations, 1u);
    // The sine's numbers and a still phase went to the device.
    const CGrDevice* dev = IGrDeviceResolve(nullptr);
    const struct {
        const char* name;
        // 0.15915494 is 1 / 6.2831855, which turns radians into turns. The values 1, -0.5,
        // 0.0416666 and -0.0013888 lie close to the cosine series 1, -1/2, 1/24, -1/720.
        float v[4];
    } constants[] = {{"znConst1", {6.2831855f, -3.1415927f, 1.0f, -0.5f}},
                     {"znConst2", {-2.523985e-07f, 2.47609e-05f, -0.0013888397f, 0.041666642f}},
                     {"znConst3", {0.15915494f, 0.25f, 0.001f, 0.0f}},
                     {"znAfs", {0, 0, 0, 0}}};
    for (const auto& c : constants) {
        const uint32_t id = GrMatConstGetId(c.name);
        // Stops before the array is indexed with an id outside it, such as for a name whose value
        // never reached the device.
        ASSERT_LT(id, dev->m_constants.Count()) << c.name;
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(dev->m_constants[id].value[i], c.v[i]) << c.name << i;
    }
}

// A refusal sets shaderFlags to 0, and that sticks: the device would accept the programs the
// second time, but it is not asked again, so the count stays at 1.
TEST_F(ZnClusterMaterialTest, FailedValidationFallsBackToOneLayerForGood) {
    SetCaps(kProgramCaps);
    m_valid = false;
    EXPECT_EQ(Make(true, true), std::make_pair('l', 0u));
    EXPECT_EQ(zones->map.shaderFlags, 0u);
    m_valid = true;
    EXPECT_EQ(Make(true, true), std::make_pair('l', 0u));
    EXPECT_EQ(m_validations, 1u);
}

// The guild tabard view and its registry: shared records and materials, ids reused last
// freed first, the cape's quad and quarter turn, the two-layer material and its fallback,
// and the own guild's tabard.
#include "UiCtlTest.h"

#include "Engine/Frame/FrameModel.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrTexture.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Ui/UiTabard.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr GuildCliTabard s_tabardDesign = {{0x12, 0x34, 0x56, 2, 3, 4, 0}};
constexpr GuildCliTabard s_tabardZeros = {};

class UiTabardTest : public UiCtlTest {
protected:
    void TearDown() override {
        for (FrameId view : m_views)
            FrameDestroy(view);
        UiCtlTest::TearDown();
    }
    FrameId View(const TabardParam* param, uint32_t style = 0, Coord2f size = {64, 128}) {
        FrameId id = FrameCreate(m_parent, style, int32_t(m_views.size() + 1), UiTabardFrameProc,
                                 param, nullptr);
        FrameSetRect(id, {0, 0}, size);
        m_views.push_back(id);
        return id;
    }
    void Drop(FrameId view) {
        FrameDestroy(view);
        std::erase(m_views, view);
    }
    // The key a view with this parameter and style registers.
    static UiTabardKey Key(const TabardParam& param, uint32_t keyFlags = 0) {
        UiTabardKey key = {};
        key.color = param.color;
        key.flags = keyFlags | (param.design ? 0 : UI_TABARD_KEY_NO_DESIGN);
        if (param.design)
            key.design = *param.design;
        return key;
    }
    // The id of the key's record, and its views' count, without keeping a reference.
    static uint32_t IdOf(const UiTabardKey& key, uint32_t* views = nullptr) {
        const uint32_t id = UiTabardRegister(key);
        UiTabardRecord* record = UiTabardGet(id);
        if (views)
            *views = record->m_refCount - 1;
        UiTabardRelease(id);
        return id;
    }
    // The layer-5 quad of a painted view: its rectangle and the model.
    static CIGrModel* Quad(FrameId id) {
        Paint(id);
        if (ModelCount(id, 5) != 1)
            return nullptr;
        return IGrModelFromHandle(F(id)->content.m_layers[5][0]);
    }
    static Rect2f Extent(CIGrModel* model) {
        auto geoset = static_cast<CIGrGeoset*>(IGrModelGetSubmodelGeometry(model, 0));
        auto v = reinterpret_cast<const FrameModelVertex*>(geoset->m_data->m_vertices);
        Rect2f r = {v[0].x, v[0].y, v[0].x, v[0].y};
        for (uint32_t i = 1; i < FRAME_MODEL_QUAD_VERTICES; ++i) {
            r = {std::min(r.x0, v[i].x), std::min(r.y0, v[i].y), std::max(r.x1, v[i].x),
                 std::max(r.y1, v[i].y)};
        }
        return r;
    }
    // The shader a material of these creators gets (shaders are shared by their values).
    static CIGrShader* PassShader() {
        HGrTexture t[2] = {Blank(), Blank()};
        const uint32_t bufferOp = 7, stages = 2, values[2] = {3, 3}, ops[2] = {0, 13},
                       words[2] = {0x800, 0x800};
        const int32_t transform[2] = {0, 0};
        HGrMaterial m = GrMaterialCreatePasses(1, &bufferOp, &stages, 2, values, t, ops, ops, words,
                                               nullptr, transform, 0x3E0, 0);
        return ShaderOf(m, t);
    }
    static CIGrShader* LayerShader(uint32_t layers) {
        HGrTexture t[2] = {Blank(), Blank()};
        const uint32_t ops[2] = {7, 13}, words[2] = {0x800, 0x800};
        const int32_t transform[2] = {0, 0};
        HGrMaterial m = GrMaterialCreate(layers, t, ops, words, nullptr, transform, 0x3E0, 0);
        return ShaderOf(m, t);
    }
    static HGrTexture Blank() { return GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {4, 4}, 0, 0); }
    static CIGrShader* ShaderOf(HGrMaterial m, HGrTexture t[2]) {
        CIGrShader* shader = IGrMaterialFromHandle(m)->m_shader;
        HandleClose(m);
        HandleClose(t[0]);
        HandleClose(t[1]);
        return shader;
    }

    std::vector<FrameId> m_views;
};

TEST_F(UiTabardTest, EqualViewsShareOneRecordAndStylesMakeTheirOwn) {
    const TabardParam param = {0, &s_tabardDesign};
    View(&param);
    View(&param);
    uint32_t views = 0;
    const uint32_t shared = IdOf(Key(param), &views);
    EXPECT_EQ(views, 2u);
    View(&param, UI_TABARD_STYLE_FULL_SIZE);
    View(&param, UI_TABARD_STYLE_TWO_LAYER);
    View(&param, UI_TABARD_STYLE_FULL_SIZE | UI_TABARD_STYLE_TWO_LAYER);
    for (uint32_t flags : {UI_TABARD_KEY_FULL_SIZE, UI_TABARD_KEY_TWO_LAYER,
                           UI_TABARD_KEY_FULL_SIZE | UI_TABARD_KEY_TWO_LAYER}) {
        EXPECT_NE(IdOf(Key(param, flags), &views), shared) << flags;
        EXPECT_EQ(views, 1u) << flags;
    }
    // The colour word is part of the key; without a design the key differs from a design
    // of 28 zero bytes.
    const TabardParam team = {7, &s_tabardDesign}, none = {7, nullptr}, zeros = {7, &s_tabardZeros};
    View(&team);
    View(&none);
    View(&zeros);
    // Every byte counts, the last design word (the trim) too.
    GuildCliTabard trimmed = s_tabardDesign;
    trimmed.word[6] = 1;
    const TabardParam trim = {0, &trimmed};
    View(&trim);
    const uint32_t ids[] = {IdOf(Key(team), &views), IdOf(Key(none)), IdOf(Key(zeros)),
                            IdOf(Key(trim))};
    EXPECT_EQ(views, 1u);
    EXPECT_NE(ids[0], shared);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[3], shared);
    EXPECT_NE(UiTabardGet(ids[1])->m_key.flags, UiTabardGet(ids[2])->m_key.flags);
    // Both views draw the one material.
    const FrameId a = m_views[0], b = m_views[1];
    EXPECT_EQ(Quad(a)->m_submodel[0].material, Quad(b)->m_submodel[0].material);
    EXPECT_NE(UiTabardGet(shared)->m_material, nullptr);
}

TEST_F(UiTabardTest, SettingTheSameKeyAgainKeepsTheMaterial) {
    const TabardParam param = {0, &s_tabardDesign}, other = {3, &s_tabardDesign};
    const FrameId view = View(&param);
    ASSERT_TRUE(Quad(view));
    const uint32_t id = IdOf(Key(param));
    const HGrMaterial built = UiTabardGet(id)->m_material;
    ASSERT_TRUE(built);
    FrameSendMessage(view, UI_TABARD_MSG_SET, &param, nullptr);
    EXPECT_EQ(IdOf(Key(param)), id);
    EXPECT_EQ(UiTabardGet(id)->m_material, built);
    EXPECT_EQ(Invalid(view), 0x3FFu) << "the content is rebuilt";
    // A new key: the old record goes with the view's last reference.
    FrameSendMessage(view, UI_TABARD_MSG_SET, &other, nullptr);
    uint32_t views = 0;
    EXPECT_NE(IdOf(Key(other), &views), id);
    EXPECT_EQ(views, 1u);
    EXPECT_EQ(IdOf(Key(param), &views), id) << "a new record in the freed id";
    EXPECT_EQ(views, 0u);
}

// A released id is the next one given out: the last released first.
TEST_F(UiTabardTest, IdsAreReusedLastFreedFirst) {
    const GuildCliTabard designs[4] = {{{1}}, {{2}}, {{3}}, {{4}}};
    TabardParam params[4];
    FrameId views[3];
    uint32_t ids[3];
    for (uint32_t i = 0; i < 4; ++i)
        params[i] = {0, &designs[i]};
    for (uint32_t i = 0; i < 3; ++i) {
        views[i] = View(&params[i]);
        ids[i] = IdOf(Key(params[i]));
    }
    EXPECT_NE(ids[0], 0u);
    EXPECT_NE(ids[0], ids[1]);
    Drop(views[0]);
    Drop(views[2]);
    FrameId again = View(&params[3]);
    EXPECT_EQ(IdOf(Key(params[3])), ids[2]);
    Drop(again);
    Drop(views[1]);
    // Free, newest last: ids[0], ids[2], ids[1].
    View(&params[0]);
    View(&params[1]);
    EXPECT_EQ(IdOf(Key(params[0])), ids[1]);
    EXPECT_EQ(IdOf(Key(params[1])), ids[2]);
}

// The quad is the largest 1 : 2 rectangle centred in the frame, its texture turned a
// quarter turn; the view wants 64 x 128 at most, scaled down to the height it has.
TEST_F(UiTabardTest, TheCapeFitsItsFrameOnItsSide) {
    const TabardParam param = {0, &s_tabardDesign};
    const struct {
        Coord2f size;
        Rect2f quad;
    } cases[] = {
        {{100, 100}, {25, 0, 75, 100}},
        {{100, 400}, {0, 100, 100, 300}},
        {{100, 200}, {0, 0, 100, 200}},
        {{400, 100}, {175, 0, 225, 100}},
    };
    for (const auto& c : cases) {
        CIGrModel* model = Quad(View(&param, 0, c.size));
        ASSERT_TRUE(model) << c.size.x << " x " << c.size.y;
        const Rect2f r = Extent(model);
        EXPECT_FLOAT_EQ(r.x0, c.quad.x0) << c.size.x << " x " << c.size.y;
        EXPECT_FLOAT_EQ(r.y0, c.quad.y0) << c.size.x << " x " << c.size.y;
        EXPECT_FLOAT_EQ(r.x1, c.quad.x1) << c.size.x << " x " << c.size.y;
        EXPECT_FLOAT_EQ(r.y1, c.quad.y1) << c.size.x << " x " << c.size.y;
        uint32_t count = 0;
        const GrMatrix* turn = IGrModelGetTextureTransforms(model, &count);
        ASSERT_GE(count, 1u);
        const float rows[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 4; ++col)
                EXPECT_EQ(turn->m[row][col], rows[row][col]) << row << "," << col;
        }
    }
    const Coord2f measured[][2] = {
        {{300, 300}, {64, 128}}, {{64, 128}, {64, 128}}, {{40, 300}, {40, 80}},
        {{300, 64}, {32, 64}},   {{50, 60}, {30, 60}},  {{300, 127}, {63.5f, 127}},
    };
    const FrameId view = View(&param);
    for (const auto& m : measured) {
        const Coord2f got = FrameMeasure(view, m[0]);
        EXPECT_FLOAT_EQ(got.x, m[1].x) << m[0].x << " x " << m[0].y;
        EXPECT_FLOAT_EQ(got.y, m[1].y) << m[0].x << " x " << m[0].y;
    }
}

TEST_F(UiTabardTest, AViewWithoutATabardPaintsNothing) {
    EXPECT_EQ(Quad(View(nullptr)), nullptr);
    const FrameId own = View(nullptr, UI_TABARD_STYLE_OWN_GUILD);
    EXPECT_EQ(Quad(own), nullptr) << "the own guild has no tabard";
}

// Two layers: one pass of two stages where the device takes it, else two texture layers.
TEST_F(UiTabardTest, TwoLayersFallBackWhenTheDeviceRefusesThePass) {
    const TabardParam param = {0, &s_tabardDesign};
    CIGrModel* model = Quad(View(&param, UI_TABARD_STYLE_TWO_LAYER));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->m_submodel[0].material->m_shader, PassShader());
    EXPECT_EQ(m_recorder->PacketsOf(DDI_VALIDATE_MATERIAL).size(), 1u);

    const TabardParam other = {5, &s_tabardDesign};
    m_recorder->SetAnswer(DDI_VALIDATE_MATERIAL, DDI_RESULT_UNSUPPORTED);
    model = Quad(View(&other, UI_TABARD_STYLE_TWO_LAYER));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->m_submodel[0].material->m_shader, LayerShader(2));
    EXPECT_NE(LayerShader(2), PassShader());

    // One layer asks the device nothing.
    m_recorder->Clear();
    model = Quad(View(&other));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->m_submodel[0].material->m_shader, LayerShader(1));
    EXPECT_TRUE(m_recorder->PacketsOf(DDI_VALIDATE_MATERIAL).empty());
}

// With style 0x1000 the view shows the own guild's tabard and follows its changes.
TEST_F(UiTabardTest, TheOwnGuildsTabardIsFollowed) {
    GuildCliContext* guilds = IGuCliGet();
    GuildClient::Guild* own = IGuCliGuildTake(guilds, 9);
    own->level = 20;
    own->tabard = s_tabardDesign;
    guilds->ownGuildId = 9;
    const FrameId view = View(nullptr, UI_TABARD_STYLE_OWN_GUILD);
    uint32_t views = 0;
    const uint32_t first = IdOf(Key({0, &s_tabardDesign}), &views);
    EXPECT_EQ(views, 1u);
    own->tabard.word[5] = 9;
    FrameBroadcast(UI_MSG_GUILD_133, nullptr, nullptr);
    IdOf(Key({0, &own->tabard}), &views);
    EXPECT_EQ(views, 1u);
    EXPECT_EQ(IdOf(Key({0, &s_tabardDesign}), &views), first);
    EXPECT_EQ(views, 0u) << "the old key is released";
    // Below level 20 there is no tabard: the view keeps what it shows.
    own->level = 19;
    FrameBroadcast(UI_MSG_GUILD_133, nullptr, nullptr);
    IdOf(Key({0, &own->tabard}), &views);
    EXPECT_EQ(views, 1u);
    Drop(view);
    guilds->ownGuildId = 0;
    IGuCliGuildsClear(guilds);
}

// The emblem sheet's size (256 x 128) with style 0x2000, else half of it; the second
// layer is archive file 107270.
TEST_F(UiTabardTest, TheCapeIsHalfSizeUnlessTheStyleAsksForFull) {
    const TabardParam param = {0, &s_tabardDesign};
    const struct {
        uint32_t style;
        Coord2u dims;
        uint32_t textures;
    } cases[] = {
        {0, {128, 64}, 1},
        {UI_TABARD_STYLE_FULL_SIZE, {256, 128}, 1},
        {UI_TABARD_STYLE_TWO_LAYER, {128, 64}, 2},
        {UI_TABARD_STYLE_FULL_SIZE | UI_TABARD_STYLE_TWO_LAYER, {256, 128}, 2},
    };
    for (const auto& c : cases) {
        CIGrModel* model = Quad(View(&param, c.style));
        ASSERT_TRUE(model) << c.style;
        const CIGrCollage* collage = model->m_submodel[0].material->m_collage;
        ASSERT_EQ(collage->m_texture.Count(), c.textures) << c.style;
        // The described size: nothing was painted into it (no cape files here).
        const Coord2u dims = IGrTextureGetData(collage->m_texture[0])->m_dims;
        EXPECT_EQ(dims.x, c.dims.x) << c.style;
        EXPECT_EQ(dims.y, c.dims.y) << c.style;
    }
}

using UiTabardDeathTest = UiTabardTest;

TEST_F(UiTabardDeathTest, RegistryFaultsAssert) {
    const TabardParam param = {0, &s_tabardDesign};
    View(&param);
    const uint32_t id = IdOf(Key(param));
    EXPECT_DEATH(UiTabardGet(id + 100), "m_idMgr.Validate\\(tabardId\\)");
    EXPECT_DEATH(UiTabardGet(0), "m_idMgr.Validate\\(tabardId\\)");
    EXPECT_DEATH(UiTabardGetMaterial(0), "m_tabardId");
    UiTabardGet(id)->m_refCount = 0;
    EXPECT_DEATH(UiTabardRelease(id), "m_refCount");
    UiTabardGet(id)->m_refCount = 1;
}

} // namespace

// The frontier's models on the recording back end over the fixture archive (the faction
// textures) and the fixture's locations of both factions on world 2's list: one ribbon
// model per faction on the line between the two groups, the two-stage material and its
// fallback, nothing on other worlds, and models rebuilt only for dirty styles.
#include "Kv/Ui/Game/Map/Os/Win32/GmMapFrontierOwner.h"

#include "Kv/Ui/Game/Map/GmMapHelpers.h"
#include "uifixture/UiFixtureMap.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

std::map<uint32_t, ConstMissionData> s_fmoRecords;

const ConstMissionData* FmoRecord(uint32_t mission) {
    const auto it = s_fmoRecords.find(mission);
    return it != s_fmoRecords.end() ? &it->second : ConstMissionGetClientData(mission);
}

// The fixture's groups are mirror images about x = 1205.
constexpr float FMO_LINE_X = 1205.0f;

struct FmoRibbon {
    uint32_t fvf = 0, vertexSize = 0, indexCount = 0;
    std::vector<GmMapRibbonVertex> vertices;
    CIGrMaterial* material = nullptr;
};

FmoRibbon FmoRead(HGrModel model) {
    FmoRibbon r;
    CIGrModel* object = IGrModelFromHandle(model);
    EXPECT_EQ(object->m_submodel.Count(), 1u);
    const GrSubmodel& sub = object->m_submodel[0];
    r.material = sub.material;
    const CIGrGeosetData* data = sub.geoset->m_data;
    r.fvf = data->m_vertexFvf;
    r.vertexSize = data->m_vertexSize;
    r.indexCount = data->m_indexCount;
    r.vertices.resize(data->m_vertexCount);
    std::memcpy(r.vertices.data(), data->m_vertices, r.vertices.size() * sizeof(GmMapRibbonVertex));
    return r;
}

HGrTexture FmoFactionTexture(uint32_t faction) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(faction ? 265590 : 265588, path);
    return GrTextureCreateFromFile(path, 0);
}

} // namespace

class GmMapFrontierOwnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t error = 0;
        const std::u16string path = m_folder.Path(u"Kv.dat");
        ASSERT_TRUE(uifix::WriteArchive(path.c_str(), uifix::MapFiles(), &error)) << error;
        m_archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ, &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        ImgStartup();
        m_recorder = std::make_unique<CGrDdiRecorder>();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetCurrent(m_device);
        s_fmoRecords.clear();
        for (const uifix::MapLocation& location : uifix::MapLocations())
            s_fmoRecords[location.mission] = uifix::MapMissionRecord(location);
        GmMapTestSetMissionData(FmoRecord);
    }
    void TearDown() override {
        for (HGrModel model : m_models)
            HandleClose(model);
        m_owner.reset();
        GmMapTestSetMissionData(nullptr);
        s_fmoRecords.clear();
        HandleClose(m_device);
        m_recorder.reset();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        HandleClose(m_archive);
    }
    // The models of one collection, kept for TearDown to close.
    std::vector<HGrModel> Collect() {
        TArray<HGrModel> list;
        m_owner->CollectModels(&list);
        std::vector<HGrModel> models(list.begin(), list.end());
        m_models.insert(m_models.end(), models.begin(), models.end());
        return models;
    }
    void ExpectRibbon(HGrModel model, uint32_t faction) {
        const FmoRibbon r = FmoRead(model);
        EXPECT_EQ(r.fvf, GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0);
        EXPECT_EQ(r.vertexSize, 24u);
        ASSERT_GE(r.vertices.size(), 4u);
        EXPECT_EQ(r.indexCount % 6, 0u);
        EXPECT_EQ(r.indexCount, (r.vertices.size() / 2 - 1) * 6); // one strip
        // On the line (v 0), and 32 map pixels from it towards the own group (v 1).
        const float outer = faction == 0 ? FMO_LINE_X - 32 : FMO_LINE_X + 32;
        uint32_t opaque = 0;
        for (size_t i = 0; i < r.vertices.size(); ++i) {
            const GmMapRibbonVertex& v = r.vertices[i];
            EXPECT_EQ(v.v, i % 2 ? 0.0f : 1.0f) << i;
            EXPECT_NEAR(v.x, i % 2 ? FMO_LINE_X : outer, 1.0f) << i;
            EXPECT_EQ(v.color & 0xFFFFFF, 0xFFFFFFu);
            opaque += v.color >> 24 == 255;
        }
        EXPECT_GT(opaque, 0u);
        GrMatrix identity;
        GrMatrixSetIdentity(&identity);
        const GrMatrix* world = IGrModelGetWorldTransform(IGrModelFromHandle(model), 0);
        ASSERT_TRUE(world);
        EXPECT_EQ(std::memcmp(world, &identity, sizeof(identity)), 0);
        // Rows 25 apart: u steps 25 / 32 x 0.5, the frontier's texture-coordinate scale.
        EXPECT_NEAR(r.vertices[2].u - r.vertices[0].u, 25.0 / 32 * 0.5, 1e-3);
        EXPECT_NEAR(r.vertices[2].y - r.vertices[0].y, 25.0f, 1e-3);
    }

    CIoTestFolder m_folder{"gmfrontier"};
    HArchive m_archive = nullptr;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    std::unique_ptr<CGrDdiRecorder> m_recorder;
    HGrDevice m_device = nullptr;
    std::unique_ptr<GmMapFrontierOwner> m_owner = std::make_unique<GmMapFrontierOwner>();
    std::vector<HGrModel> m_models;
};

TEST_F(GmMapFrontierOwnerTest, TwoFactionsGetTheirRibbonsWithTheTwoStageMaterial) {
    m_owner->Init(2);
    EXPECT_EQ(m_owner->Frontier()->ControlPointCount(), 6u); // the one without icon x is not
    const std::vector<HGrModel> models = Collect();
    ASSERT_EQ(models.size(), 2u);
    for (uint32_t faction : {0u, 1u}) {
        SCOPED_TRACE(faction);
        // The caller's handle is a reference of its own to the faction's model.
        EXPECT_NE(models[faction], m_owner->Model(faction));
        EXPECT_EQ(IGrModelFromHandle(models[faction]), IGrModelFromHandle(m_owner->Model(faction)));
        ExpectRibbon(models[faction], faction);
        // One pass of two stages: the faction texture, then none.
        HGrTexture texture = FmoFactionTexture(faction);
        const uint32_t bufferOp = 7, stageCount = 2, stageWord[2] = {35, 8};
        const HGrTexture textures[2] = {texture, nullptr};
        const uint32_t colorOp[2] = {0, 16}, alphaOp[2] = {13, 13}, texFlags[2] = {256, 0};
        const int32_t sets[2] = {0, -1};
        HGrMaterial expect =
            GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, stageWord, textures, colorOp,
                                   alphaOp, texFlags, sets, sets, 0x10003E0, 0);
        EXPECT_EQ(FmoRead(models[faction]).material, IGrMaterialFromHandle(expect));
        EXPECT_EQ(IGrMaterialFromHandle(m_owner->Material(faction)), IGrMaterialFromHandle(expect));
        HandleClose(expect);
        HandleClose(texture);
    }
    // The device was asked once per faction.
    EXPECT_EQ(m_recorder->PacketsOf(DDI_VALIDATE_MATERIAL).size(), 2u);
    // Closing the caller's handles leaves the owner's models.
    for (HGrModel model : m_models)
        HandleClose(model);
    m_models.clear();
    EXPECT_TRUE(IGrModelFromHandle(m_owner->Model(0)));
    // Release frees everything; Init builds again.
    m_owner->Release();
    EXPECT_FALSE(m_owner->Frontier());
    EXPECT_FALSE(m_owner->Model(0));
    EXPECT_FALSE(m_owner->Material(1));
    m_owner->Init(2);
    EXPECT_EQ(Collect().size(), 2u);
}

TEST_F(GmMapFrontierOwnerTest, RefusedMaterialFallsBackToOneLayer) {
    m_recorder->SetAnswer(DDI_VALIDATE_MATERIAL, 1); // any answer but OK
    m_owner->Init(2);
    const std::vector<HGrModel> models = Collect();
    ASSERT_EQ(models.size(), 2u);
    for (uint32_t faction : {0u, 1u}) {
        SCOPED_TRACE(faction);
        HGrTexture texture = FmoFactionTexture(faction);
        const uint32_t op = 7, param = 322;
        HGrMaterial expect = GrMaterialCreate(1, &texture, &op, &param, nullptr, nullptr, 992, 0);
        EXPECT_EQ(IGrMaterialFromHandle(m_owner->Material(faction)), IGrMaterialFromHandle(expect));
        EXPECT_EQ(FmoRead(models[faction]).material, IGrMaterialFromHandle(expect));
        HandleClose(expect);
        HandleClose(texture);
        ExpectRibbon(models[faction], faction);
    }
}

TEST_F(GmMapFrontierOwnerTest, OtherWorldsDrawNothing) {
    for (uint32_t world : {0u, 1u, 3u, 5u}) {
        SCOPED_TRACE(world);
        m_owner->Init(world);
        // Control points of both factions, as world 2 has them: still no model, no material.
        m_owner->Frontier()->SetControlPoint(1, 0, {1000, -1000});
        m_owner->Frontier()->SetControlPoint(2, 1, {1100, -1000});
        EXPECT_TRUE(Collect().empty());
        EXPECT_FALSE(m_owner->Material(0));
        EXPECT_FALSE(m_owner->Material(1));
        EXPECT_FALSE(m_owner->Model(0));
    }
    EXPECT_EQ(m_recorder->PacketsOf(DDI_VALIDATE_MATERIAL).size(), 0u);
}

TEST_F(GmMapFrontierOwnerTest, OnlyDirtyStylesRebuild) {
    m_owner->Init(2);
    std::vector<HGrModel> first = Collect();
    ASSERT_EQ(first.size(), 2u);
    const CIGrModel* built[2] = {IGrModelFromHandle(first[0]), IGrModelFromHandle(first[1])};
    // Nothing changed: the same models.
    m_owner->UpdateControlPoints();
    std::vector<HGrModel> again = Collect();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(IGrModelFromHandle(again[0]), built[0]);
    EXPECT_EQ(IGrModelFromHandle(again[1]), built[1]);
    // One dirty style: only its model is new.
    m_owner->Frontier()->GetStyle(1)->dirty = true;
    again = Collect();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(IGrModelFromHandle(again[0]), built[0]);
    EXPECT_NE(IGrModelFromHandle(again[1]), built[1]);
    built[1] = IGrModelFromHandle(again[1]);
    // A location of faction 1 loses its faction: its point goes, and both ribbons move.
    const uifix::MapLocation gone = uifix::MapLocations()[3];
    ASSERT_EQ(gone.faction, 1u);
    s_fmoRecords[gone.mission].word[GM_MAP_WORD_FACTION] = GM_MAP_FACTION_NONE;
    m_owner->UpdateControlPoints();
    EXPECT_FALSE(m_owner->Frontier()->HasControlPoint(gone.mission));
    again = Collect();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NE(IGrModelFromHandle(again[0]), built[0]);
    EXPECT_NE(IGrModelFromHandle(again[1]), built[1]);
    // Faction 1 alone left near faction 0's group: the line is no longer the mirror axis.
    EXPECT_GT(std::fabs(FmoRead(again[0]).vertices[1].x - FMO_LINE_X), 1.0f);
}

TEST_F(GmMapFrontierOwnerTest, OneFactionLeftGivesNoModels) {
    for (const uifix::MapLocation& location : uifix::MapLocations()) {
        if (location.faction == 1)
            s_fmoRecords[location.mission].word[GM_MAP_WORD_FACTION] = GM_MAP_FACTION_NONE;
    }
    m_owner->Init(2);
    EXPECT_EQ(m_owner->Frontier()->ControlPointCount(), 3u);
    EXPECT_TRUE(Collect().empty());
    EXPECT_FALSE(m_owner->Model(0));
}

using GmMapFrontierOwnerDeathTest = GmMapFrontierOwnerTest;

TEST_F(GmMapFrontierOwnerDeathTest, CollectPreconditions) {
    m_owner->Init(2);
    TArray<HGrModel> list;
    HGrModel stray = nullptr;
    list.Add(&stray, 1);
    EXPECT_DEATH(m_owner->CollectModels(&list), "!frontierModels->Count\\(\\)");
    EXPECT_DEATH(m_owner->CollectModels(nullptr), "frontierModels");
}

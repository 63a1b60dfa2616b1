// Model instances over records parsed from the writer's chunks, on the graphics core's
// objects (no device) and the sound system's mute device.
#include "Engine/Model/MdlModel.h"

#include "../Gr/GrTestFixture.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndThread.h"
#include "MdlTestSound.h"
#include "MdlWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

CIGrModel* MdlModelGr(HGrModel model) {
    return static_cast<CIGrModel*>(HandleGet(model, GR_MODEL_KEY));
}

uint32_t MdlModelHandles() {
    HandleStats stats;
    HandleGetStats(&stats);
    return stats.allocCount;
}

template <class T> void MdlModelPut(const uint8_t* at, T value) {
    std::memcpy(const_cast<uint8_t*>(at), &value, sizeof(T));
}

struct MdlModelFile {
    MdlTestGeometry geometry;
    MdlTestSkeleton skeleton;
    std::vector<std::u16string> soundPaths, spawnFiles, texNames;
};

class MdlModel : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup(); // the build loads the files' textures
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        ModelSoundSetProcs(&kMdlTestSoundProcs);
        ModelSetKeepUnused(1);
    }
    void TearDown() override {
        ModelSetKeepUnused(0);
        ModelShutdown();
        MdlCacheFlush();
        ModelSoundSetProcs(nullptr);
        SndShutdown();
        TimeUseSystemClock();
        GrTest::TearDown();
    }

    // A model of a cloth file, its cloth record given one bone.
    static HModel ClothModel(const char16_t* name, const MdlModelFile& file) {
        CModelGeom* geom = nullptr;
        CModelSkel* skel = nullptr;
        Records(name, file, &geom, &skel);
        MdlModelPut<uint32_t>(geom->m_clothHdrs[0] + sizeof(MdlFileClothHeader), 1); // one bone
        return ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
    }

    // Parsed records of a file, in the cache under its name.
    static void Records(const char16_t* name, const MdlModelFile& file, CModelGeom** geomOut,
                        CModelSkel** skelOut) {
        *geomOut = nullptr;
        *skelOut = nullptr;
        CModelGeom* geom = CModelGeom::Create(name);
        IMdlCacheAdd(geom);
        MdlBytes texs = MdlWriteNames(file.texNames);
        MdlReadNameList(geom, texs.data(), uint32_t(texs.size()), &geom->m_texNames);
        MdlBytes g = MdlWriteGeometry(file.geometry);
        ASSERT_EQ(MdlParseGeometry(geom, g.data(), uint32_t(g.size())), 0u);
        CModelSkel* skel = CModelSkel::Create(name);
        IMdlCacheAdd(skel);
        MdlBytes sounds = MdlWriteNames(file.soundPaths);
        MdlNameList list{};
        MdlReadNameList(skel, sounds.data(), uint32_t(sounds.size()), &list);
        skel->m_soundPathCount = list.count;
        skel->m_soundPaths = list.names;
        MdlBytes spawns = MdlWriteNames(file.spawnFiles);
        MdlReadNameList(skel, spawns.data(), uint32_t(spawns.size()), &skel->m_spawnFiles);
        MdlBytes s = MdlWriteSkeleton(file.skeleton);
        ASSERT_EQ(MdlParseSkeleton(skel, s.data(), uint32_t(s.size())), 0u);
        FixEffects(geom);
        *geomOut = geom;
        *skelOut = skel;
    }
    // The writer leaves effect values 0; the graphics core wants lifetimes, periods and
    // masses above 0 and at least one bolt segment.
    static void FixEffects(CModelGeom* geom) {
        for (uint32_t i = 0; i < geom->m_cloudCount; ++i) {
            MdlModelPut<float>(geom->m_sClouds + 88 * i + 52, 1.0f);
            MdlModelPut<float>(geom->m_sClouds + 88 * i + 56, 2.0f);
        }
        for (uint32_t e = 0; e < geom->m_emitterCount; ++e) {
            MdlModelPut<float>(geom->m_emitters + 80 * e + 24, 0.1f);
            MdlModelPut<float>(geom->m_emitters + 80 * e + 72, 1.0f);
            MdlModelPut<float>(geom->m_emitters + 80 * e + 76, 1.0f);
        }
        for (uint32_t i = 0; i < geom->m_lightningSystemCount; ++i) {
            MdlModelPut<float>(geom->m_lightningSystems + 48 * i + 12, 0.5f);
            MdlModelPut<uint32_t>(geom->m_lightningSystems + 48 * i + 20, 4);
        }
        for (uint32_t e = 0; e < geom->m_streakEmitterCount; ++e) {
            MdlModelPut<float>(geom->m_streakEmitters + 84 * e + 68, 1.0f);
            MdlModelPut<float>(geom->m_streakEmitters + 84 * e + 72, 0.1f);
        }
    }
    static HModel Create(const char16_t* name, const MdlModelFile& file, uint32_t flags = 0) {
        CModelGeom* geom = nullptr;
        CModelSkel* skel = nullptr;
        Records(name, file, &geom, &skel);
        return geom ? ModelCreateFromRecords(skel, geom, flags, {1, 2, 3}) : nullptr;
    }
};

// A file with a cloud (two emitters), a lightning system and a streak besides its geoset.
MdlModelFile MdlModelEffectsFile() {
    MdlModelFile file;
    file.geometry.clouds = {MdlTestCloud{0xFFFFFFFF, 0, 2, 0}};
    file.geometry.emitterAttach = {0, 0};
    file.geometry.lightning = {{2, 1}};
    file.geometry.streakBones = {0xFFFFFFFF};
    file.geometry.streakEmitters = 1;
    return file;
}

TEST_F(MdlModel, InvalidFilesGetThePlaceholder) {
    struct Case {
        bool geoset, sequence;
    } const cases[] = {{false, true}, {true, false}, {false, false}};
    for (const Case& c : cases) {
        MdlModelFile file;
        if (!c.geoset)
            file.geometry.geosets.clear();
        std::u16string name = u"bad" + std::u16string(1, char16_t('a' + (&c - cases)));
        CModelGeom* geom = nullptr;
        CModelSkel* skel = nullptr;
        Records(name.c_str(), file, &geom, &skel);
        if (!c.sequence)
            skel->m_seqCount = 0;
        HModel model = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
        EXPECT_FALSE(ModelIsValid(model));
        CModel* ptr = ModelGet(model);
        EXPECT_EQ(ptr->m_flags & MODEL_INSTANCE_FLAG_VALID, 0u);
        CIGrModel* gr = MdlModelGr(ptr->m_grModel);
        ASSERT_TRUE(gr);
        ASSERT_EQ(gr->m_submodel.Count(), 1u); // the cylinder
        EXPECT_EQ(ptr->m_iOpaqueMtls, nullptr);
        HandleClose(model);
    }
    HModel good = Create(u"good", MdlModelFile{});
    EXPECT_TRUE(ModelIsValid(good));
    HandleClose(good);
}

// Placeholders draw one cylinder and material between them while any model lives; the
// last model's close frees them and the next placeholder makes them again.
TEST_F(MdlModel, PlaceholdersShareTheirCylinderWhileAnyModelLives) {
    MdlModelFile empty;
    empty.geometry.geosets.clear();
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    Records(u"hole", empty, &geom, &skel);
    for (int round = 0; round < 2; ++round) {
        const uint32_t before = MdlModelHandles();
        HModel a = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
        const uint32_t one = MdlModelHandles();
        HModel b = ModelCreateFromRecords(skel, geom, 0, {5, 0, 0});
        // The first made the shared parts; the second only its own models.
        EXPECT_LT(MdlModelHandles() - one, one - before) << round;
        const GrSubmodel& sa = MdlModelGr(ModelGet(a)->m_grModel)->m_submodel[0];
        const GrSubmodel& sb = MdlModelGr(ModelGet(b)->m_grModel)->m_submodel[0];
        EXPECT_EQ(sa.geoset, sb.geoset);
        EXPECT_EQ(sa.material, sb.material);
        HandleClose(a);
        HandleClose(b);
        EXPECT_EQ(MdlModelHandles(), before) << round;
    }
}

// What the graphics core asserts on is refused at build: the placeholder, no crash.
TEST_F(MdlModel, EffectDataTheGraphicsCoreRefusesGivesThePlaceholder) {
    struct Case {
        int kind; // 0 cloud, 1 emitter, 2 lightning system, 3 streak emitter
        uint32_t offset;
        float value;
        bool valid;
    } const cases[] = {
        {0, 52, 0.0f, false}, {0, 52, 0.001f, true}, {1, 24, 0.0f, false}, {1, 72, 0.0f, false},
        {1, 28, 1.0f, false}, {1, 28, 0.0f, true},   {2, 8, 0.6f, false},  {2, 8, 0.5f, true},
        {3, 68, 0.0f, false}, {3, 72, -1.0f, false}, {0, 52, NAN, false},
    };
    for (const Case& c : cases) {
        std::u16string name = u"fx" + std::u16string(1, char16_t('a' + (&c - cases)));
        CModelGeom* geom = nullptr;
        CModelSkel* skel = nullptr;
        Records(name.c_str(), MdlModelEffectsFile(), &geom, &skel);
        const uint8_t* bases[4] = {geom->m_sClouds, geom->m_emitters, geom->m_lightningSystems,
                                   geom->m_streakEmitters};
        MdlModelPut<float>(bases[c.kind] + c.offset, c.value);
        HModel model = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
        EXPECT_EQ(ModelIsValid(model), c.valid) << c.kind << " " << c.offset << " " << c.value;
        HandleClose(model);
    }
    // Segments, and targets at the limit and one past.
    for (uint32_t segments : {0u, 1u}) {
        CModelGeom* geom = nullptr;
        CModelSkel* skel = nullptr;
        Records(segments ? u"seg1" : u"seg0", MdlModelEffectsFile(), &geom, &skel);
        MdlModelPut<uint32_t>(geom->m_lightningSystems + 20, segments);
        HModel model = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
        EXPECT_EQ(ModelIsValid(model), segments == 1);
        HandleClose(model);
    }
    for (uint32_t targets : {32u, 33u}) {
        MdlModelFile file = MdlModelEffectsFile();
        file.geometry.lightning = {{1, targets}};
        HModel model = Create(targets == 32 ? u"t32" : u"t33", file);
        EXPECT_EQ(ModelIsValid(model), targets == 32);
        HandleClose(model);
    }
}

TEST_F(MdlModel, ComponentsColoursAndUserData) {
    char16_t archived[3];
    MakeArchiveFileIdPath(0x1234, archived);
    HModel model = Create(archived, MdlModelEffectsFile());
    CModel* ptr = ModelGet(model);
    ASSERT_TRUE(ptr->IsValid());
    CIGrModel* gr = MdlModelGr(ptr->m_grModel);
    // Geoset, cloud, lightning, streak.
    ASSERT_EQ(gr->m_submodel.Count(), 4u);
    for (const GrSubmodel& submodel : gr->m_submodel)
        EXPECT_EQ(submodel.color, 0xFF66667Fu);
    EXPECT_EQ(gr->m_userData, 0xF0000000u | 0x1234u);
    // Clouds and lightning: animated parts; the own frame is stored at the bone count.
    EXPECT_TRUE(ptr->m_flags & MODEL_INSTANCE_FLAG_ANIMATED_PARTS);
    EXPECT_EQ(ptr->m_flags2 & 0x1, 0x1u);
    HandleClose(model);

    // A geometry without a name (a combined one) marks its user data apart.
    MdlModelFile plain;
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    Records(u"", plain, &geom, &skel);
    HModel unnamed = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
    EXPECT_EQ(MdlModelGr(ModelGet(unnamed)->m_grModel)->m_userData, 0xE0000000u);
    HandleClose(unnamed);
}

TEST_F(MdlModel, GeosetLevelsAreMadeOnceAndRepeatedCountsShareAHandle) {
    MdlModelFile file;
    file.geometry.geosets.resize(2);
    file.geometry.geosets[0].vertexCount = 4;
    file.geometry.geosets[0].indices[0] = {0, 1, 2, 0, 2, 3};
    file.geometry.geosets[0].indices[1] = {0, 1, 2};
    file.geometry.geosets[0].indices[2] = {0, 1, 2}; // repeats level 1's count
    HModel model = Create(u"levels", file);
    CModelGeom* geom = ModelGet(model)->m_geom;
    HGrGeoset* sets = geom->m_geosets;
    ASSERT_TRUE(sets);
    // Geoset 0: level 1 its own, level 2 the same object as level 1.
    EXPECT_NE(HandleGet(sets[2], GR_GEOMETRY_KEY), HandleGet(sets[0], GR_GEOMETRY_KEY));
    EXPECT_EQ(HandleGet(sets[4], GR_GEOMETRY_KEY), HandleGet(sets[2], GR_GEOMETRY_KEY));
    // Geoset 1: one list for all three levels.
    EXPECT_EQ(HandleGet(sets[3], GR_GEOMETRY_KEY), HandleGet(sets[1], GR_GEOMETRY_KEY));
    EXPECT_EQ(HandleGet(sets[5], GR_GEOMETRY_KEY), HandleGet(sets[1], GR_GEOMETRY_KEY));

    // A second instance makes only its own handle and graphics model (which holds a
    // reference of each submodel's geoset and material).
    uint32_t before = MdlModelHandles();
    HModel second = ModelCreateFromRecords(ModelGet(model)->m_skel, geom, 0, {0, 0, 0});
    EXPECT_EQ(MdlModelHandles(), before + 2 + 3 * 2); // geoset, ray geometry, material
    EXPECT_EQ(geom->m_geosets, sets);
    EXPECT_EQ(ModelGet(second)->m_iOpaqueMtls, ModelGet(model)->m_iOpaqueMtls);
    EXPECT_EQ(geom->m_instanceCount, 2u);
    HandleClose(second);
    HandleClose(model);
}

TEST_F(MdlModel, ReleasedRecordsWaitASecondAndTheSweepStopsAtTheFirstUnexpired) {
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    Records(u"wait", MdlModelFile{}, &geom, &skel);
    HModel model = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
    EXPECT_EQ(ModelGetInstanceCount(), 1u);
    HandleClose(model);
    EXPECT_EQ(ModelGetInstanceCount(), 0u);
    ASSERT_TRUE(ModelIsOnUnusedList(geom));
    EXPECT_EQ(geom->m_unusedTime, int32_t(TimeGetMs() + 1000));
    EXPECT_EQ(ModelGetUnusedCount(), 2u);

    // Re-created within the wait: the same records, off the list.
    const Coord3f origin = {0, 0, 0};
    model = ModelCreate(u"wait", &origin);
    EXPECT_EQ(ModelGet(model)->m_geom, geom);
    EXPECT_FALSE(ModelIsOnUnusedList(geom));
    HandleClose(model);

    // The difference must be above 0: at exactly the wait nothing goes.
    TimeAdvance(1000);
    ModelSweepUnused();
    EXPECT_EQ(ModelGetUnusedCount(), 2u);

    // A record released later but marked earlier is not reached past an unexpired head.
    CModelGeom* other = nullptr;
    CModelSkel* otherSkel = nullptr;
    Records(u"later", MdlModelFile{}, &other, &otherSkel);
    other->AddRef();
    other->Release();
    other->m_unusedTime = int32_t(TimeGetMs() - 5000);
    geom->m_unusedTime = int32_t(TimeGetMs() + 10);
    skel->m_unusedTime = int32_t(TimeGetMs() + 10);
    ModelSweepUnused();
    EXPECT_EQ(ModelGetUnusedCount(), 3u);
    TimeAdvance(11);
    ModelSweepUnused();
    EXPECT_EQ(ModelGetUnusedCount(), 0u);
    EXPECT_FALSE(ModelFileIsCached(MODEL_FILE_KIND_GEOMETRY, u"wait"));
    EXPECT_FALSE(ModelFileIsCached(MODEL_FILE_KIND_GEOMETRY, u"later"));
    EXPECT_TRUE(ModelFileIsCached(MODEL_FILE_KIND_SKELETON, u"later")); // never held
}

TEST_F(MdlModel, TheLastModelEmptiesTheListOnlyWithoutKeepUnused) {
    for (uint32_t keep : {1u, 0u}) {
        ModelSetKeepUnused(keep);
        HModel model = Create(keep ? u"kept" : u"dropped", MdlModelFile{});
        HandleClose(model);
        EXPECT_EQ(ModelGetUnusedCount(), keep ? 2u : 0u) << keep;
    }
    ModelSetKeepUnused(1);
    HandleClose(Create(u"shut", MdlModelFile{}));
    EXPECT_EQ(ModelGetUnusedCount(), 2u);
    ModelShutdown();
    EXPECT_EQ(ModelGetUnusedCount(), 0u);
}

TEST_F(MdlModel, EmitterKindsAndCloudSettings) {
    struct Kind {
        uint32_t stored, kind;
    } const kinds[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 3}, {5, 4}, {0xFFFFFFFF, 4}};
    for (const Kind& k : kinds)
        EXPECT_EQ(IMdlPartsEmitterKind(k.stored), k.kind) << k.stored;

    MdlModelFile file = MdlModelEffectsFile();
    file.geometry.clouds.push_back(MdlTestCloud{3, 0, 0, 0});
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    Records(u"clouds", file, &geom, &skel);
    // Emitter 0 of file kind 3, cloud 1 with a flipbook.
    MdlModelPut<uint32_t>(geom->m_emitters + 20, 3);
    const uint8_t* second = geom->m_sClouds + 88;
    MdlModelPut<uint32_t>(second + 60, 4);
    MdlModelPut<uint32_t>(second + 64, 2);
    MdlModelPut<uint32_t>(second + 72, 8);
    MdlModelPut<float>(second + 76, 12.0f);
    // Cloud 0 has no cells across but other values: they are not passed.
    MdlModelPut<uint32_t>(geom->m_sClouds + 64, 7);
    HModel model = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
    CModel* ptr = ModelGet(model);
    ASSERT_TRUE(ptr->m_iClouds);
    ASSERT_EQ(ptr->m_iClouds->count, 2u);
    CIGrCloud* first = IGrCloudResolve(ptr->m_iClouds->entries[0].cloud);
    CIGrCloud* next = IGrCloudResolve(ptr->m_iClouds->entries[1].cloud);
    EXPECT_EQ(ptr->m_iClouds->entries[0].state, 1u);
    EXPECT_EQ(first->m_transformIndex[0], geom->m_boneCount); // no bone: the own frame
    EXPECT_EQ(next->m_transformIndex[0], 3u);
    EXPECT_EQ(first->m_flipbook, nullptr);
    ASSERT_TRUE(next->m_flipbook);
    EXPECT_EQ(next->m_flipbook->cellsX, 4u);
    EXPECT_EQ(next->m_flipbook->cellsY, 2u);
    EXPECT_EQ(next->m_flipbook->fps, 12.0f);
    ASSERT_EQ(first->m_emitters.Count(), 2u);
    EXPECT_EQ(first->m_emitters[0].shape, 4u);
    HandleClose(model);
}

TEST_F(MdlModel, AMissingScaleRampIsLoggedOncePerSkeleton) {
    MdlModelFile file = MdlModelEffectsFile();
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    Records(u"ramp", file, &geom, &skel);
    MdlModelPut<uint32_t>(geom->m_sClouds + 12, 77);
    CGrLogCapture log;
    HModel a = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
    HModel b = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
    uint32_t lines = 0;
    for (const std::string& line : log.Messages())
        lines += line.find("ramp: missing cloud scale anim") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    HandleClose(a);
    HandleClose(b);
}

TEST_F(MdlModel, LightningShapesAndStreakFrames) {
    MdlModelFile file = MdlModelEffectsFile();
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    Records(u"bolts", file, &geom, &skel);
    MdlModelPut<uint32_t>(geom->m_lightningSources + 4, 5);
    MdlModelPut<uint32_t>(geom->m_lightningSources + 24 + 4, 2);
    MdlModelPut<uint32_t>(geom->m_lightningTargets + 4, 3);
    HModel model = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
    CModel* ptr = ModelGet(model);
    ASSERT_TRUE(ptr->m_iLightnings);
    CIGrLightning* bolt = IGrLightningResolve(ptr->m_iLightnings[0]);
    ASSERT_EQ(bolt->m_sources.Count(), 2u);
    EXPECT_EQ(bolt->m_sources[0].shape, 0u);
    EXPECT_EQ(bolt->m_sources[1].shape, 2u);
    EXPECT_EQ(bolt->m_sources[0].position.x, -100.0f);
    ASSERT_EQ(bolt->m_targets.Count(), 1u);
    EXPECT_EQ(bolt->m_targets[0].shape, 0u);
    EXPECT_EQ(bolt->m_targets[0].position.x, 100.0f);
    ASSERT_TRUE(ptr->m_iStreaks);
    CIGrStreak* streak = IGrStreakResolve(ptr->m_iStreaks->streaks[0]);
    EXPECT_EQ(streak->m_transformIndex[0], geom->m_boneCount);
    EXPECT_EQ(streak->m_emitters.Count(), 1u);
    EXPECT_EQ(ptr->m_iStreakEmitters, ptr->m_iStreaks->emitters);
    HandleClose(model);
}

TEST_F(MdlModel, LinkedChildrenMeshEmittersDrawWithTheParent) {
    MdlModelFile parentFile;
    parentFile.skeleton.attachPoints = {MdlFileAttachPoint{9, 0, 0, 0, 0, 0}};
    HModel parent = Create(u"parent", parentFile);
    MdlModelFile childFile = MdlModelEffectsFile();
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    Records(u"child", childFile, &geom, &skel);
    MdlModelPut<uint32_t>(geom->m_emitters + 80 + 20, 2); // emitter 1: a mesh emitter
    HModel child = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
    HModel plain = Create(u"plain", MdlModelEffectsFile()); // kind 0 emitters only

    ModelLink(parent, 9, child, 0);
    ModelLink(parent, 9, plain, 0);
    CIGrCloud* cloud = IGrCloudResolve(ModelGet(child)->m_iClouds->entries[0].cloud);
    uint32_t slot = geom->m_emitterSlot[1];
    ASSERT_TRUE(cloud->m_emitters[slot].model);
    EXPECT_EQ(MdlModelGr(cloud->m_emitters[slot].model), MdlModelGr(ModelGet(parent)->m_grModel));
    EXPECT_EQ(cloud->m_emitters[slot].submodelCount, 1u);
    EXPECT_EQ(cloud->m_emitters[1 - slot].model, nullptr);
    CIGrCloud* plainCloud = IGrCloudResolve(ModelGet(plain)->m_iClouds->entries[0].cloud);
    for (const GrCloudEmitter& emitter : plainCloud->m_emitters)
        EXPECT_EQ(emitter.model, nullptr);
    EXPECT_EQ(ModelGet(parent)->m_linkCount, 2u);

    // Unlinked, the mesh emitter lets the parent's model go: its own reference and the
    // child's reference to the parent are both closed.
    uint32_t handles = MdlModelHandles();
    ModelUnlink(parent, 9, child);
    EXPECT_FALSE(ModelGet(child)->m_flags & MODEL_INSTANCE_FLAG_LINKED);
    EXPECT_EQ(cloud->m_emitters[slot].model, nullptr);
    EXPECT_EQ(cloud->m_emitters[slot].submodelCount, 0u);
    EXPECT_EQ(MdlModelHandles(), handles - 2);
    // Linked again, it is bound again.
    ModelLink(parent, 9, child, 0);
    EXPECT_EQ(MdlModelGr(cloud->m_emitters[slot].model), MdlModelGr(ModelGet(parent)->m_grModel));
    ModelUnlink(parent, 9, child);
    EXPECT_EQ(cloud->m_emitters[slot].model, nullptr);
    // The parent holds what stays linked: closing the creator's handle keeps it alive.
    CModel* plainPtr = ModelGet(plain);
    HandleClose(plain);
    EXPECT_EQ(plainPtr->RefCount(), 1);
    HandleClose(child);
    HandleClose(parent);
    EXPECT_EQ(ModelGetInstanceCount(), 0u);
}

TEST_F(MdlModel, AlphaBelowFullSwapsGeosetMaterials) {
    MdlModelFile file = MdlModelEffectsFile();
    HModel model = Create(u"alpha", file);
    CModel* ptr = ModelGet(model);
    CIGrModel* gr = MdlModelGr(ptr->m_grModel);
    // The file's material has no layers: both sets hold the fallback; the twin gets a
    // material of its own to show the swap.
    HandleClose(ptr->m_iAlphaMtls->mtls[0]);
    ptr->m_iAlphaMtls->mtls[0] = GrMaterialCreateColor(0x80FF0000);
    HGrMaterial opaque = ptr->m_iOpaqueMtls->mtls[0];
    HGrMaterial alpha = ptr->m_iAlphaMtls->mtls[0];
    ASSERT_NE(HandleGet(opaque, GR_MATERIAL_KEY), HandleGet(alpha, GR_MATERIAL_KEY));
    auto material = [&](uint32_t submodel) {
        return static_cast<void*>(gr->m_submodel[submodel].material);
    };
    void* opaqueObject = material(0);
    ptr->SetOpacity(128, 1);
    EXPECT_NE(material(0), opaqueObject); // the geoset
    EXPECT_EQ(material(1), opaqueObject); // the cloud keeps its material
    EXPECT_TRUE(ptr->m_flags & MODEL_INSTANCE_FLAG_RECOLOR);
    ptr->SetOpacity(200, 1); // no crossing of 255: nothing to swap
    ptr->SetOpacity(255, 1);
    EXPECT_EQ(material(0), opaqueObject);
    HandleClose(model);
}

TEST_F(MdlModel, SoundPathsStartAtBuildUnlessTheModelIsSilent) {
    MdlModelFile file;
    file.soundPaths = {u"hum.wav", u"buzz.wav"};
    MdlTestSoundEvent inSeq;
    inSeq.key = 0; // belongs to sequence 0
    MdlTestSoundEvent path;
    path.key = 1; // the sequence count: plays from build on
    path.event.pathIndex = 1;
    path.event.volume = 0.5f;
    path.event.x = 10;
    file.skeleton.soundEvents = {inSeq, path, path};
    for (uint32_t flags : {0u, uint32_t(MODEL_INSTANCE_FLAG_NO_SOUNDS)}) {
        uint32_t before = MdlModelHandles();
        std::u16string name = flags ? u"quiet" : u"loud";
        HModel model = Create(name.c_str(), file, flags);
        CModel* ptr = ModelGet(model);
        uint32_t sounds = flags ? 0 : 2;
        EXPECT_EQ(ptr->m_pathSounds.Count(), sounds);
        EXPECT_EQ(bool(ptr->m_flags & MODEL_INSTANCE_FLAG_PATH_SOUNDS), !flags);
        for (const ModelSound& sound : ptr->m_pathSounds) {
            EXPECT_TRUE(sound.sound);
            EXPECT_EQ(sound.local.x, 10.0f);
        }
        // Model space: x across, y forward, z down; turned with forward and up.
        struct Case {
            Coord3f forward, up, local, world;
        } const cases[] = {
            {{0, 1, 0}, {0, 0, -1}, {10, 20, 30}, {11, 22, 33}},
            {{1, 0, 0}, {0, 0, -1}, {10, 20, 30}, {21, -8, 33}},
            {{0, 1, 0}, {0, 0, 1}, {10, 0, 30}, {-9, 2, -27}},
        };
        for (const Case& c : cases) {
            ptr->m_forward = c.forward;
            ptr->m_up = c.up;
            float world[3];
            ptr->ToWorld(c.local, world);
            EXPECT_EQ(world[0], c.world.x);
            EXPECT_EQ(world[1], c.world.y);
            EXPECT_EQ(world[2], c.world.z);
        }
        HandleClose(model);
        // Every sound handle closed with the model; the records go at shutdown.
        ModelShutdown();
        EXPECT_EQ(MdlModelHandles(), before);
    }
}

TEST_F(MdlModel, AFileSpawningItselfAtBuildStopsAtTheDepthLimit) {
    MdlModelFile file;
    file.spawnFiles = {u"self"};
    file.skeleton.attachPoints = {MdlFileAttachPoint{5, 0, 0, 0, 0, 0}};
    file.skeleton.header.linkPoint = 5;
    file.skeleton.spawns = {MdlTestSpawn{0x7fffffff, 0, 0}};
    CGrLogCapture log;
    HModel model = Create(u"self", file);
    // Each level links the next at its attachment point.
    uint32_t depth = 0;
    for (CModel* at = ModelGet(model); at && at->m_actionPoints;) {
        TArray<CModel*>* linked = at->m_actionPoints->points[0].linked;
        at = linked && linked->Count() ? (*linked)[0] : nullptr;
        depth += at != nullptr;
    }
    EXPECT_EQ(depth, MODEL_SPAWN_DEPTH_LIMIT);
    bool logged = false;
    for (const std::string& line : log.Messages())
        logged = logged || line.find("spawn chain too deep") != std::string::npos;
    EXPECT_TRUE(logged);
    HandleClose(model);
    EXPECT_EQ(ModelGetInstanceCount(), 0u);
}

} // namespace

namespace {

TEST_F(MdlModel, SkeletonClonesShareArraysAndResetKeepsTheirLineage) {
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    CModelGeom* animGeom = nullptr;
    CModelSkel* anim = nullptr;
    Records(u"body", MdlModelFile{}, &geom, &skel);
    Records(u"body_anims", MdlModelFile{}, &animGeom, &anim);
    // One animation file, held as the loader holds it.
    skel->m_animFiles.count = 1;
    skel->m_lineage = static_cast<CModelSkel**>(MemAlloc(sizeof(CModelSkel*), MEM_FLAG_ZERO));
    skel->m_lineage[0] = anim;
    ++anim->m_instanceCount;
    skel->AddRef();

    CModelSkel* clone = ModelSkelClone(skel);
    EXPECT_EQ(clone->m_parent, skel);
    EXPECT_EQ(skel->m_instanceCount, 2u);
    EXPECT_EQ(clone->m_seqs, skel->m_seqs);
    EXPECT_FALSE(ModelFileIsCached(MODEL_FILE_KIND_SKELETON, u"body") &&
                 IMdlCacheFind(MODEL_FILE_KIND_SKELETON, u"body") == clone);
    ASSERT_TRUE(clone->m_lineage);
    EXPECT_NE(clone->m_lineage, skel->m_lineage);
    CModelSkel* element = clone->m_lineage[0];
    EXPECT_EQ(element->m_parent, anim);
    EXPECT_EQ(element->m_instanceCount, 1u);
    EXPECT_EQ(anim->m_instanceCount, 2u);
    EXPECT_EQ(element->m_seqs, anim->m_seqs);

    // Combining would change the clone; a reset brings back the parent's data and
    // keeps the lineage records, with every count as before.
    clone->m_seqCount = 0;
    element->m_seqs = nullptr;
    ModelSkelReset(clone);
    EXPECT_EQ(clone->m_seqCount, skel->m_seqCount);
    EXPECT_EQ(clone->m_parent, skel);
    ASSERT_TRUE(clone->m_lineage);
    EXPECT_EQ(clone->m_lineage[0], element);
    EXPECT_EQ(element->m_seqs, anim->m_seqs);
    EXPECT_EQ(element->m_parent, anim);
    EXPECT_EQ(skel->m_instanceCount, 2u);
    EXPECT_EQ(anim->m_instanceCount, 2u);
    EXPECT_EQ(element->m_instanceCount, 1u);

    // Releasing the clone releases its lineage and its parent.
    clone->AddRef();
    clone->Release(true);
    EXPECT_EQ(skel->m_instanceCount, 1u);
    ModelSweepUnused(); // the lineage record is not freed yet: it waits
    TimeAdvance(1001);
    ModelSweepUnused();
    EXPECT_EQ(anim->m_instanceCount, 1u);
    skel->Release(true);
    EXPECT_FALSE(ModelFileIsCached(MODEL_FILE_KIND_SKELETON, u"body"));
    EXPECT_EQ(anim->m_instanceCount, 0u);
}

TEST_F(MdlModel, TheFirstBuildBindsMaterialsAndTexturesToTheSkeleton) {
    MdlModelFile file;
    file.geometry.layered[0].key = 5;
    file.geometry.layered[0].texs = {MdlTestLayeredTex{}};
    file.geometry.layered[0].texs[0].hash = 8;
    MdlTestLayeredMtl other;
    other.key = 6; // no colour animation has it
    other.texs = {MdlTestLayeredTex{}};
    file.geometry.layered.push_back(other);
    file.skeleton.colorAnims = {MdlTestKeyed{3, {0, 10}}, MdlTestKeyed{5, {0, 1000}}};
    file.skeleton.texTracks = {MdlTestKeyed{4, {}}, MdlTestKeyed{8, {}}};
    file.texNames = {u"a.dds"};
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    Records(u"bound", file, &geom, &skel);
    geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM |
                             MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
    HModel model = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
    CModel* ptr = ModelGet(model);
    ASSERT_TRUE(ptr->IsValid());
    const MdlLayeredMtls& layered = geom->m_layeredMtls;
    ASSERT_TRUE(layered.arrays);
    EXPECT_EQ(layered.Mtl(0)[MDL_LMTL_BINDING], 2u); // 1-based
    EXPECT_EQ(layered.Mtl(1)[MDL_LMTL_BINDING], 0u);
    EXPECT_EQ(layered.arrays[MDL_LTEX_TRANSFORM][0], 1u); // 0-based
    EXPECT_EQ(layered.arrays[MDL_LTEX_HASH], layered.Tex(MDL_LTEX_HASH));
    EXPECT_TRUE(geom->m_baseTexs);
    EXPECT_TRUE(ptr->m_flags & MODEL_INSTANCE_FLAG_COLOR_ANIMS);

    // Identity at the track count, the projection after it.
    CIGrModel* gr = MdlModelGr(ptr->m_grModel);
    ASSERT_GE(gr->m_textureTransform.Count(), 4u);
    const GrMatrix& identity = gr->m_textureTransform[2];
    const GrMatrix& projection = gr->m_textureTransform[3];
    const float wantIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const float wantProjection[3][4] = {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(identity.m[r][c], wantIdentity[r][c]) << r << c;
            EXPECT_EQ(projection.m[r][c], wantProjection[r][c]) << r << c;
        }
    HandleClose(model);
}

// Wind pushes a cloth by 1/m, its weight pulls by 980 m: with m = 2 and a sideways wind
// of 3,920 a step from rest moves a free particle as far sideways as along z.
// A one-bone model of one cloth record of three vertices, locked at one.
MdlFileClothHeader OneCloth(uint32_t flags) {
    MdlFileClothHeader cloth{};
    cloth.groupCount = 1;
    cloth.paletteCount = 1;
    cloth.flags = flags;
    cloth.rigidness = 1;
    cloth.layout = 1;
    cloth.vertexCount = 3;
    cloth.indexCount = 3;
    cloth.lockCount = 1;
    return cloth;
}

TEST_F(MdlModel, ClothForceIsWindOverMassAndWeightTimesMass) {
    MdlModelFile file;
    MdlFileClothHeader cloth = OneCloth(0x2); // no reduced level
    cloth.mass = 2;
    file.geometry.cloth = true;
    file.geometry.cloths = {cloth};
    HModel model = ClothModel(u"clothforce", file);
    CModel* ptr = ModelGet(model);
    ASSERT_TRUE(ptr->m_iCloths);
    CIGrCloth* made = IGrClothResolve(ptr->m_iCloths[0]);
    ASSERT_TRUE(made);
    ModelSetWind({3920, 0, 0});
    IMdlAnimCloth(ptr, 10000, false); // the first step places the cloth at rest
    IMdlAnimCloth(ptr, 10000, false);
    ModelSetWind({0, 0, 0});
    const GrClothParticles& cps = made->m_cps[0];
    ASSERT_EQ(cps.GetPositionCount(), 3u);
    Coord3f step = {cps.m_curr[2].x - cps.m_prev[2].x, cps.m_curr[2].y - cps.m_prev[2].y,
                    cps.m_curr[2].z - cps.m_prev[2].z};
    ASSERT_GT(step.x, 0.0f);
    EXPECT_NEAR(step.z / step.x, 1.0f, 1e-3f);
    EXPECT_EQ(step.y, 0.0f);
    HandleClose(model);
}

TEST_F(MdlModel, ClothFlagsFollowTheDeviceAndTheRecord) {
    MdlModelFile file;
    // Double-sided, no reduced level, soft lock.
    MdlFileClothHeader cloth = OneCloth(0x1 | 0x2 | 0x40);
    cloth.softLockCount = 2;
    file.geometry.cloth = true;
    file.geometry.cloths = {cloth};
    HModel model = ClothModel(u"cloth", file);
    CModel* ptr = ModelGet(model);
    ASSERT_TRUE(ptr->m_iCloths);
    CIGrCloth* made = IGrClothResolve(ptr->m_iCloths[0]);
    ASSERT_TRUE(made);
    // No device: metric 19 has no bit 0x80, so normals are made unit.
    EXPECT_EQ(made->m_flags,
              uint32_t(GR_CLOTH_DOUBLE_SIDED | GR_CLOTH_NORMALIZE | GR_CLOTH_SOFT_LOCK));
    EXPECT_TRUE(ptr->m_flags & MODEL_INSTANCE_FLAG_ANIMATED_PARTS);
    HandleClose(model);

    // Texture-coordinate pairs per vertex: 1..4.
    for (uint8_t layout : {0, 1, 4, 5}) {
        MdlModelFile bad = file;
        bad.geometry.cloths[0].layout = layout;
        std::u16string name = u"layout" + std::u16string(1, char16_t('0' + layout));
        HModel other = ClothModel(name.c_str(), bad);
        EXPECT_EQ(ModelIsValid(other), layout >= 1 && layout <= 4) << int(layout);
        HandleClose(other);
    }
    // Cloth groups that do not cover the palette are the loader's to refuse
    // (MdlParse.ClothGroupsCoverThePaletteExactly).
}

// ---- A model's sound on the real sound system ----
//
// The sound file is served from memory and the decode runs when the test says; the
// device is the mute device with the calls that start, move and end sounds recorded.

struct MdlSoundPlay {
    uint32_t flags;
    float range;
    float position[3];
};
struct MdlSoundLog {
    std::vector<MdlSoundPlay> plays;
    uint32_t releases = 0;
    uint32_t moves = 0;
};
MdlSoundLog s_mdlSoundLog;
SndDevice s_mdlSoundDevice;
std::vector<uint8_t> s_mdlSoundFile;

class MdlSoundFileObject : public CHandleObject {};

HFile MdlSoundOpen(const char16_t* path, uint32_t* error) {
    if (std::u16string(path) != u"hum.mp3") {
        *error = FILE_ERROR_NOT_FOUND;
        return nullptr;
    }
    return HandleCreate(new MdlSoundFileObject, "HFile", FILE_HANDLE_KEY);
}
bool MdlSoundIsReady(HFile) {
    return true;
}
const void* MdlSoundLock(HFile, uint32_t* bytes) {
    *bytes = uint32_t(s_mdlSoundFile.size());
    return s_mdlSoundFile.data();
}
void MdlSoundUnlock(HFile, const void*) {}
const SndFileOps s_mdlSoundFileOps = {MdlSoundOpen, MdlSoundIsReady, MdlSoundLock, MdlSoundUnlock};

void MdlSoundDevPlay(const SndInfo* info, const SndWaveFormat* format, SndDeviceSound* sound) {
    s_mdlSoundLog.plays.push_back(
        {info->flags, info->range, {info->position[0], info->position[1], info->position[2]}});
    MuteDevGetDevice()->Play(info, format, sound);
}
void MdlSoundDevRelease(SndDeviceSound* sound) {
    ++s_mdlSoundLog.releases;
    MuteDevGetDevice()->ReleaseSound(sound);
}
void MdlSoundDevMove(SndDeviceSound* sound, const float position[3]) {
    ++s_mdlSoundLog.moves;
    MuteDevGetDevice()->SetSoundPosition(sound, position);
}

// Silent MPEG-1 layer III frames (mono, 44.1 kHz, 128 kbit/s): header, empty side
// information and main data.
std::vector<uint8_t> MdlSoundSilentMp3(uint32_t frames) {
    std::vector<uint8_t> data;
    for (uint32_t f = 0; f < frames; ++f) {
        const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0xC0};
        data.insert(data.end(), header, header + 4);
        data.resize(data.size() + 417 - 4, 0);
    }
    return data;
}

class MdlModelSound : public MdlModel {
protected:
    void SetUp() override {
        MdlModel::SetUp();
        SndShutdown();
        s_mdlSoundLog = MdlSoundLog();
        s_mdlSoundFile = MdlSoundSilentMp3(40);
        s_mdlSoundDevice = *MuteDevGetDevice();
        s_mdlSoundDevice.Play = MdlSoundDevPlay;
        s_mdlSoundDevice.ReleaseSound = MdlSoundDevRelease;
        s_mdlSoundDevice.SetSoundPosition = MdlSoundDevMove;
        SndTestSetDevice(SND_DEVICE_SILENT, &s_mdlSoundDevice);
        SndTestSetFileOps(&s_mdlSoundFileOps);
        SndDecodeTestSetManual(true);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(1);
        ASSERT_EQ(SndGetDevice(), &s_mdlSoundDevice);
    }
    void TearDown() override {
        MdlModel::TearDown(); // shuts sound down
        SndTestSetDevice(SND_DEVICE_SILENT, nullptr);
        SndTestSetFileOps(nullptr);
        SndDecodeTestSetManual(false);
        EXPECT_EQ(MuteDevGetSoundCount(), 0u);
    }
    // Decoded, then updates with the listener at the origin.
    static void Frames(uint32_t count) {
        for (int i = 0; i < 200 && SndDecodeTestRunPass() == SND_DECODE_DELAY_MS; ++i) {
        }
        for (uint32_t i = 0; i < count; ++i) {
            TimeAdvance(100);
            const float origin[3] = {0, 0, 0};
            const float ahead[3] = {0, 1, 0};
            SndSetListener(origin, ahead);
            SndUpdate();
        }
    }
};

TEST_F(MdlModelSound, APathSoundPlaysAtItsWorldPlaceUntilTheModelCloses) {
    MdlModelFile file;
    file.soundPaths = {u"hum.mp3"};
    MdlTestSoundEvent path;
    path.key = 1; // no sequence: plays from build on
    path.event.pathIndex = 0;
    path.event.volume = 0.5f;
    path.event.x = 10;
    path.event.y = 20;
    path.event.z = 30;
    file.skeleton.soundEvents = {path};
    HModel model = Create(u"hummer", file);
    CModel* ptr = ModelGet(model);
    ASSERT_EQ(ptr->m_pathSounds.Count(), 1u);
    HSound sound = ptr->m_pathSounds[0].sound;
    float world[3];
    ptr->ToWorld(ptr->m_pathSounds[0].local, world);
    EXPECT_TRUE(s_mdlSoundLog.plays.empty()); // the data has not been read yet

    Frames(3);
    ASSERT_EQ(s_mdlSoundLog.plays.size(), 1u);
    const MdlSoundPlay& play = s_mdlSoundLog.plays[0];
    // Placed and with a range factor of its own: the event's volume.
    EXPECT_EQ(play.flags & 0xFFFF, 0x811u | SND_FLAG_3D | SND_FLAG_RANGE);
    EXPECT_EQ(play.range, 0.5f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(play.position[i], world[i]);
    EXPECT_TRUE(SndIsSoundActive(sound));
    EXPECT_EQ(SndGetStat(0), 1u);
    // A looping sound: it plays on (40 frames are about a second) while the model lives.
    uint32_t releases = s_mdlSoundLog.releases;
    Frames(30);
    EXPECT_TRUE(SndIsSoundActive(sound));
    EXPECT_EQ(s_mdlSoundLog.releases, releases);
    const float moved[3] = {world[0] + 100, world[1], world[2]};
    EXPECT_TRUE(SndSetSoundPosition(sound, moved));
    Frames(1);
    EXPECT_EQ(s_mdlSoundLog.moves, 1u);

    // Closing the model closes its handle, which ends a looping sound.
    HandleClose(model);
    Frames(2);
    EXPECT_EQ(SndGetStat(0), 0u);
    EXPECT_EQ(s_mdlSoundLog.releases, releases + 1);
    EXPECT_EQ(s_mdlSoundLog.plays.size(), 1u);
}

TEST_F(MdlModelSound, SequenceEventSoundsPlayAsTypeOneAndLoudWithCreationFlag8) {
    MdlModelFile file;
    file.soundPaths = {u"hum.mp3"};
    file.skeleton.sequences = {MdlFileSequence{0, 1, 0, 100000, 0, 0, 0, 0.5f}};
    MdlTestSoundEvent event;
    event.key = 0; // sequence 0
    event.event.time = 1000;
    event.event.volume = 1.0f;
    file.skeleton.soundEvents = {event};
    for (uint32_t loud : {0u, 1u}) {
        s_mdlSoundLog.plays.clear();
        HModel model = Create(loud ? u"loud" : u"quiet", file, loud ? 0x8 : 0);
        CModel* ptr = ModelGet(model);
        ModelSeqState state = {0, 0, &ptr->m_skel->m_seqs[0]};
        IMdlSeqAdvanceState(ptr, &state, 2000);
        ASSERT_EQ(ptr->m_eventSounds.Count(), 1u);
        Frames(3);
        ASSERT_EQ(s_mdlSoundLog.plays.size(), 1u);
        EXPECT_EQ(s_mdlSoundLog.plays[0].flags & 0xFFFF,
                  (loud ? 0x2801u : 0x801u) | SND_FLAG_3D | SND_FLAG_RANGE);
        HandleClose(model);
        Frames(2);
    }
}

TEST_F(MdlModelSound, WithoutTheSoundCallsAModelIsSilentUntilTheyAreInstalled) {
    MdlModelFile file;
    file.soundPaths = {u"hum.mp3"};
    file.skeleton.sequences = {MdlFileSequence{0, 1, 0, 100000, 0, 0, 0, 0.5f}};
    MdlTestSoundEvent event;
    event.key = 0; // sequence 0
    event.event.time = 1000;
    event.event.volume = 1.0f;
    MdlTestSoundEvent path;
    path.key = 1; // the sequence count: plays from build on
    path.event.volume = 0.5f;
    file.skeleton.soundEvents = {event, path};
    for (bool installed : {false, true}) {
        ModelSoundSetProcs(installed ? &kMdlTestSoundProcs : nullptr);
        s_mdlSoundLog = MdlSoundLog();
        HModel model = Create(installed ? u"heard" : u"unheard", file);
        CModel* ptr = ModelGet(model);
        ModelSetSoundValue(model, 3, 30);
        ModelSeqState state = {0, 0, &ptr->m_skel->m_seqs[0]};
        IMdlSeqAdvanceState(ptr, &state, 2000);
        ASSERT_EQ(ptr->m_pathSounds.Count(), 1u) << installed;
        ASSERT_EQ(ptr->m_eventSounds.Count(), 1u) << installed;
        EXPECT_EQ(ptr->m_pathSounds[0].sound != nullptr, installed);
        EXPECT_EQ(ptr->m_eventSounds[0].sound != nullptr, installed);
        Frames(3);
        EXPECT_EQ(s_mdlSoundLog.plays.size(), installed ? 2u : 0u);
        // Silent, the sounds report themselves ended when followed: dropped, not kept.
        IMdlEventsFollow(ptr);
        EXPECT_EQ(ptr->m_pathSounds.Count(), installed ? 1u : 0u);
        EXPECT_EQ(bool(ptr->m_flags & MODEL_INSTANCE_FLAG_PATH_SOUNDS), installed);
        HandleClose(model);
        Frames(2);
    }
}

} // namespace

// Material sets of instances: sharing, release and the ten-second wait, material mode,
// effects, display modes, parameters and readiness (graphics objects without a device).
#include "Engine/Model/MdlMtlSet.h"

#include "../Gr/GrTestFixture.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Sound/Snd.h"
#include "MdlWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Runs model instances against their material sets and reads the outcome from the instance fields
// and the module's counters. The fixture brings up the clock, images and sound before each test
// and undoes them afterwards, because these and the model switches are state shared by the whole
// process. A test gets a geometry and a skeleton record from Records, makes instances of them with
// Create, then changes or closes them. Set pointers must be read again after a key change, since
// the instance may then hold another set.
class MdlMtlSet : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        // A fixed context time keeps the machine's clock out of the tests; TearDown gives the
        // system clock back.
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        ImgStartup(); // the build loads the files' textures
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        ModelSetKeepUnused(1);
        ModelSwitchesReset();
        // The wait of unused sets runs on a clock outside the fixture, so it starts afresh here.
        IMdlMtlResetClock();
    }
    void TearDown() override {
        ModelSwitchesReset();
        ModelSetKeepUnused(0);
        ModelShutdown();
        MdlCacheFlush();
        SndShutdown();
        TimeUseSystemClock();
        GrTest::TearDown();
    }
    // A file of one geoset and one drawable layered material.
    static void Records(const char16_t* name, CModelGeom** geomOut, CModelSkel** skelOut) {
        MdlTestGeometry g;
        g.layered[0].texs = {MdlTestLayeredTex{}};
        CModelGeom* geom = CModelGeom::Create(name);
        IMdlCacheAdd(geom);
        MdlBytes names = MdlWriteNames({u"a.dds"});
        MdlReadNameList(geom, names.data(), uint32_t(names.size()), &geom->m_texNames);
        MdlBytes bytes = MdlWriteGeometry(g);
        EXPECT_EQ(MdlParseGeometry(geom, bytes.data(), uint32_t(bytes.size())), 0u);
        CModelSkel* skel = CModelSkel::Create(name);
        IMdlCacheAdd(skel);
        MdlBytes s = MdlWriteSkeleton(MdlTestSkeleton{});
        EXPECT_EQ(MdlParseSkeleton(skel, s.data(), uint32_t(s.size())), 0u);
        *geomOut = geom;
        *skelOut = skel;
    }
    static HModel Create(CModelGeom* geom, CModelSkel* skel, uint32_t flags = 0) {
        return ModelCreateFromRecords(skel, geom, flags, {0, 0, 0});
    }
    // Goes through the instance on each call, so it follows a set that has been replaced.
    static uint32_t Key(HModel model) { return ModelGet(model)->m_iOpaqueMtls->key; }
    static std::vector<uint32_t> Effects(HModel model) {
        // Widened from bytes so that the list compares with plain numbers and a failed check
        // prints them as numbers.
        const uint8_t* e = ModelGet(model)->m_effects;
        return {e[0], e[1], e[2], e[3]};
    }
};

TEST_F(MdlMtlSet, InstancesShareSetsThatWaitTenSecondsAfterTheLastRelease) {
    CModelGeom* geom;
    CModelSkel* skel;
    Records(u"share", &geom, &skel);
    // The counter is compared with this start value, so sets made earlier do not matter.
    uint32_t created = IMdlMtlSetsCreated();
    HModel a = Create(geom, skel);
    EXPECT_EQ(IMdlMtlSetsCreated(), created + 2); // opaque and translucent
    HModel b = Create(geom, skel);
    EXPECT_EQ(IMdlMtlSetsCreated(), created + 2); // the second instance makes none
    CModel* pa = ModelGet(a);
    CModel* pb = ModelGet(b);
    ASSERT_EQ(pa->m_iOpaqueMtls, pb->m_iOpaqueMtls);
    EXPECT_EQ(pa->m_iOpaqueMtls->refCount, 2u);
    EXPECT_EQ(pa->m_iAlphaMtls->refCount, 2u);
    EXPECT_EQ(pa->m_iOpaqueMtls->key, 0u);
    EXPECT_EQ(pa->m_iAlphaMtls->key, MDLTEX_KEY_TRANSLUCENT);
    // The translucent set's bit stays off the instance.
    EXPECT_EQ(pa->m_iAlphaMtls->modelBits, MDL_MTLSET_BIT_TRANSLUCENT);
    EXPECT_EQ(pa->m_iOpaqueMtls->buildFlags, 2u);
    HandleClose(a);
    EXPECT_EQ(pb->m_iOpaqueMtls->refCount, 1u);
    EXPECT_EQ(IMdlMtlUnusedCount(), 0u);
    // Moves the clock before the last release, so the wait has to count from the release and not
    // from zero.
    ModelTick(3.0f); // released at 3 s
    HandleClose(b);
    EXPECT_EQ(IMdlMtlUnusedCount(), 2u);
    // A new instance in the wait takes the waiting sets again.
    HModel c = Create(geom, skel);
    EXPECT_EQ(IMdlMtlSetsCreated(), created + 2);
    EXPECT_EQ(IMdlMtlUnusedCount(), 0u);
    HandleClose(c);
    // The wait is 1,000,000 clock steps: after 999,999 both sets are still held, and the one step
    // that follows frees them.
    IMdlTexAdvanceMtlClock(999999);
    EXPECT_EQ(IMdlMtlUnusedCount(), 2u);
    IMdlTexAdvanceMtlClock(1);
    EXPECT_EQ(IMdlMtlUnusedCount(), 0u);
    HModel d = Create(geom, skel);
    // The first two sets are gone, so this instance has to build its own pair: 2 + 2 = 4.
    EXPECT_EQ(IMdlMtlSetsCreated(), created + 4);
    HandleClose(d);
    // A negative step empties the wait at once.
    IMdlTexAdvanceMtlClock(-2000000000);
    EXPECT_EQ(IMdlMtlUnusedCount(), 0u);
}

TEST_F(MdlMtlSet, BuildFlagsComeFromTheInstanceFlags) {
    CModelGeom* geom;
    CModelSkel* skel;
    Records(u"flags", &geom, &skel);
    // Without flags the build word is 2. Flag 0x20 takes that bit away; the other three keep it
    // and add one bit each, as 0x40 gives 0x1000 + 2.
    struct Case {
        uint32_t flags, build;
    } const cases[] = {{0, 2}, {0x20, 0}, {0x40, 0x1002}, {0x80, 0x102}, {0x100, 0x802}};
    for (const Case& c : cases) {
        HModel m = Create(geom, skel, c.flags);
        EXPECT_EQ(ModelGet(m)->m_iOpaqueMtls->buildFlags, c.build) << c.flags;
        EXPECT_EQ(ModelGet(m)->m_iAlphaMtls->buildFlags, c.build) << c.flags;
        // No clock step runs in the loop, so released sets may still wait when the next case asks;
        // one with other build flags must not be handed out.
        HandleClose(m);
    }
    // Has the effect of flag 0x20 on an instance made without flags: build word 0, and materials
    // ready without a tick.
    ModelSetImmediateMaterials(1);
    HModel m = Create(geom, skel);
    EXPECT_EQ(ModelGet(m)->m_iOpaqueMtls->buildFlags, 0u);
    EXPECT_TRUE(ModelAreMaterialsReady(m));
    ModelSetImmediateMaterials(0);
    EXPECT_EQ(ModelGetImmediateMaterials(), 0);
    HandleClose(m);
}

TEST_F(MdlMtlSet, MaterialModeChangeFreesOnlyUnusedSets) {
    CModelGeom* geom;
    CModelSkel* skel;
    Records(u"mode", &geom, &skel);
    // Flag 0x20 gives other build flags than the plain instance, so the two share no sets and
    // closing the second leaves exactly its own pair unused.
    HModel kept = Create(geom, skel, 0x20);
    HModel gone = Create(geom, skel);
    CModelMtlSet* inUse = ModelGet(kept)->m_iOpaqueMtls;
    // Pointer and handle together show that a set in use is neither replaced nor rebuilt in place.
    HGrMaterial before = inUse->mtls[0];
    HandleClose(gone);
    EXPECT_EQ(IMdlMtlUnusedCount(), 2u);
    ModelSetMaterialMode(false); // no change: nothing freed
    EXPECT_EQ(IMdlMtlUnusedCount(), 2u);
    ModelSetMaterialMode(true);
    EXPECT_EQ(IMdlMtlUnusedCount(), 0u);
    EXPECT_EQ(ModelGetMaterialMode(), 1u);
    EXPECT_EQ(ModelGet(kept)->m_iOpaqueMtls, inUse);
    EXPECT_EQ(inUse->mtls[0], before);
    // The mode is not part of the instance, so it is put back before the test ends.
    ModelSetMaterialMode(false);
    HandleClose(kept);
}

TEST_F(MdlMtlSet, EffectsKeepFourIdsInDescendingOrder) {
    CModelGeom* geom;
    CModelSkel* skel;
    Records(u"effects", &geom, &skel);
    HModel m = Create(geom, skel);
    using V = std::vector<uint32_t>;
    ModelEffectAdd(m, 5);
    EXPECT_EQ(Effects(m), (V{5, 0, 0, 0}));
    EXPECT_EQ(Key(m), 5u);
    ModelEffectAdd(m, 9);
    ModelEffectAdd(m, 7);
    // Added as 5, 9, 7, 3: the position comes from the value, not from the order of the calls.
    ModelEffectAdd(m, 3);
    EXPECT_EQ(Effects(m), (V{9, 7, 5, 3}));
    // Packed little-endian, the largest id in byte 0.
    EXPECT_EQ(Key(m), 0x03050709u);
    ModelEffectAdd(m, 2); // smaller than four larger ids: nothing
    ModelEffectAdd(m, 7); // present: nothing
    EXPECT_EQ(Effects(m), (V{9, 7, 5, 3}));
    ModelEffectAdd(m, 8); // the smallest drops out
    EXPECT_EQ(Effects(m), (V{9, 8, 7, 5}));
    ModelEffectRemove(m, 4); // absent, full list: nothing
    EXPECT_EQ(Effects(m), (V{9, 8, 7, 5}));
    // The ids behind the gap move up and a 0 fills the end; the 3 pushed out earlier does not come
    // back.
    ModelEffectRemove(m, 8);
    EXPECT_EQ(Effects(m), (V{9, 7, 5, 0}));
    ModelEffectRemove(m, 9);
    ModelEffectRemove(m, 7);
    ModelEffectRemove(m, 5);
    EXPECT_EQ(Key(m), 0u);
    // A single id 2 is the impostor key of that value.
    ModelEffectAdd(m, 2);
    EXPECT_EQ(Key(m), MDLTEX_KEY_IMPOSTOR);
    // The largest id a byte can hold. The 2 moves to the second place, so it was kept as an
    // ordinary effect.
    ModelEffectAdd(m, 255);
    EXPECT_EQ(Effects(m), (V{255, 2, 0, 0}));
    HandleClose(m);
}

TEST_F(MdlMtlSet, DisplayModesRebuildTheOpaqueSet) {
    CModelGeom* geom;
    CModelSkel* skel;
    Records(u"display", &geom, &skel);
    HModel m = Create(geom, skel);
    CModel* p = ModelGet(m);
    // Gives the instance a key other than 0, so the return to mode 0 shows that the effects' key
    // is restored.
    ModelEffectAdd(m, 6);
    ModelSetDisplayMode(m, 2);
    EXPECT_EQ(Key(m), MDLTEX_KEY_COMPLEXITY);
    EXPECT_TRUE(p->m_flags & MODEL_INSTANCE_FLAG_KEEP_OPAQUE);
    // Every material of mode 2 is the overlay material.
    EXPECT_EQ(HandleGet(p->m_iOpaqueMtls->mtls[0], GR_MATERIAL_KEY),
              HandleGet(IMdlTexGetResources().overlay, GR_MATERIAL_KEY));
    ModelSetDisplayMode(m, 0);
    EXPECT_EQ(Key(m), 6u);
    EXPECT_EQ(p->m_displayMode, 0u);
    EXPECT_TRUE(p->m_flags & MODEL_INSTANCE_FLAG_KEEP_OPAQUE); // leaving 2 keeps it
    ModelSetDisplayMode(m, 1);
    EXPECT_EQ(Key(m), MDLTEX_KEY_MIP_VIEW);
    // The mip view textures belong to the geometry record, not to the instance.
    EXPECT_TRUE(geom->m_mipViewTexs);
    CModelMtlSet* before = p->m_iOpaqueMtls;
    ModelSetDisplayMode(m, 3); // not a mode: nothing changes
    EXPECT_EQ(p->m_iOpaqueMtls, before);
    EXPECT_EQ(p->m_displayMode, 1u);
    HandleClose(m);
}

TEST_F(MdlMtlSet, MaterialParametersByIndex) {
    CModelGeom* geom;
    CModelSkel* skel;
    Records(u"params", &geom, &skel);
    HModel m = Create(geom, skel);
    CModel* p = ModelGet(m);
    const float point[4] = {1, 2, 3, 0};
    ModelSetMaterialParam(m, 2, point);
    EXPECT_EQ(std::memcmp(p->m_mtlParams[2], point, sizeof(point)), 0);
    // Cleared first, so the check below proves that the call sets it.
    p->m_flags &= ~MODEL_INSTANCE_FLAG_RECOLOR;
    const float color[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    // Index 3 is the instance colour and lands in m_color, unlike index 2, which fills its own row
    // of m_mtlParams.
    ModelSetMaterialParam(m, 3, color);
    EXPECT_EQ(std::memcmp(p->m_color, color, sizeof(color)), 0);
    EXPECT_TRUE(p->m_flags & MODEL_INSTANCE_FLAG_RECOLOR);
    // An index past 3 ends the process with code 1. The call runs in a child process, so the
    // instance here is still open and has to be closed.
    EXPECT_EXIT(ModelSetMaterialParam(m, 4, color), ::testing::ExitedWithCode(1),
                "No valid case for switch variable 'param'");
    HandleClose(m);
}

} // namespace

/*
 * Exercises the map facade through its free functions (load, update, render, queries, overlays,
 * preferences) and checks what they leave behind. Evidence comes from four places: a trace of
 * named calls with float arguments, the recorder that collects device packets, the captured log,
 * and direct reads of the current map's data. The fixture builds a fresh device, sound device and
 * trace for each test, then takes them down in roughly the opposite order. Most tests load the
 * default map, set environment or visibility state by hand, restart the trace, run one facade call
 * and compare the recorded calls. Tests that swap in their own props or edit shared model geometry
 * must put the old values back before the map is unloaded.
 */
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCamera.h"

#include "../Gr/GrDdiRecorder.h"
#include "../Gr/GrTestFixture.h"
#include "Base/Rtl/ProfStage.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvWater.h"
#include "Engine/Map/Locations/LocData.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapModules.h"
#include "Engine/Map/MapTrace.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Props/PrInt.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Zone/Zones.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "support/LogCapture.h"
#include "support/Map/MapStandIn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr uint32_t kMapCaps = 0x200 | 0x8000 | 0x80000 | 0x400000 | 0x800000;

// A device on the recording back end; the module stand-ins record every call.
class MapFacadeTest : public GrTest {
protected:
    // The base fixture comes first and the trace is switched on last, so the setup itself leaves
    // no calls in the record. Preferences and model switches outlive a map, which is why they are
    // put to known values here; a value left by an earlier test would otherwise change what the
    // next one loads and draws.
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        // The facade's sound calls go to the mute device.
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        // The device choice above must come before this call, because the sound system is started
        // with whatever device is chosen by then.
        SndInit(0);
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, kMapCaps);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, 640);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, 480);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, 0x4000000);
        // The mode and metrics set above are handed over by this flush, and ending the frame
        // closes it, so a test begins on a device whose setup is already behind it.
        GrDeviceFlush(m_device);
        GrDeviceEndFrame(m_device);
        MapModuleStandInReset();
        MapSetPref(MAP_PREF_DEBUG_VIS, 0);
        MapSetPref(MAP_PREF_REFLECTIONS, 2);
        MapSetPref(MAP_PREF_HIGH_DETAIL, 0);
        ModelSwitchesReset();
        MapTraceEnable(true);
    }
    // Tracing stops first so the cleanup is not recorded. The map, the post processing and the
    // kept handles are released while the device still exists; the device handle is closed after
    // them, and sound and clock are undone before the base fixture goes.
    void TearDown() override {
        MapTraceEnable(false);
        MapUnload();
        PostProcShutdown();
        // Reverse order of creation: a model made by Model() is closed before its geometry,
        // material and texture, which were kept earlier.
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it)
            HandleClose(*it);
        HandleClose(m_device);
        IGrLightReset();
        SndShutdown();
        TimeUseSystemClock();
        GrTest::TearDown();
    }
    // The names of the calls recorded since the last look.
    static std::vector<std::string> Calls() {
        // Reading does not empty the record, so Calls and Args can be asked in turn about the same
        // run. Calling MapTraceEnable(true) is what starts an empty record, and tests do that
        // before the step they want to see alone.
        const MapTraceCall* calls = nullptr;
        uint32_t count = MapTraceGet(&calls);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(calls[i].name);
        return out;
    }
    // The first recorded call of that name (args), or none.
    static std::vector<float> Args(const char* name, uint32_t nth = 0) {
        const MapTraceCall* calls = nullptr;
        uint32_t count = MapTraceGet(&calls);
        // The countdown sits behind the name test, so it steps on matching calls alone: with nth 1
        // the first match is passed over and the second returned. A name that was not recorded
        // gives an empty vector, which must not be indexed.
        for (uint32_t i = 0; i < count; ++i)
            if (std::string(calls[i].name) == name && nth-- == 0)
                return std::vector<float>(calls[i].args, calls[i].args + calls[i].count);
        return {};
    }
    static void Load() {
        // A fatal assertion needs a function returning void, so the map is fetched with MapGetData
        // afterwards instead of being returned. Restarting the trace then drops the calls made by
        // the load, such as MapVisReset.
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
        MapTraceEnable(true);
    }
    // Advances the map by a fixed quarter second and returns the view direction MapUpdate writes.
    // Heights grow towards negative z in these tests, so the default up vector is {0, 0, -1} and a
    // camera at z -500 is above the ground.
    static Coord3f Update(const Coord3f& p, const Coord3f& t, const Coord3f& u = {0, 0, -1}) {
        Coord3f d;
        MapUpdate(0.25f, p, t, u, &d);
        return d;
    }

    // A model of one group over a geometry that draws nothing.
    HGrModel Model() {
        // Each part is kept as soon as it is made, because the model is built from handles that
        // TearDown closes later. The result stands in for a caller's model where a test needs
        // something to count.
        HGrTexture textures[1] = {Keep(IGrTextureCreate())};
        const uint32_t ops[1] = {0};
        const int32_t slots[1] = {0};
        HGrMaterial material = Keep(GrMaterialCreate(1, textures, ops, nullptr, slots, nullptr, 0, 0));
        const uint32_t counts[1] = {1}, indices[1] = {0};
        HHandle geometry = Keep(GrTestDynGeometryCreate(1, counts, 1, indices, {{0, 0, 0}, 1, {1, 1, 1}}));
        return Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
    }
    // Takes over the handle: TearDown closes it, so a test must not close a kept handle itself.
    // Returning it lets the call wrap a creation inside an expression.
    HHandle Keep(HHandle h) {
        m_handles.push_back(h);
        return h;
    }

    // Built with the fixture object, so it exists before SetUp creates the device whose packets
    // are read back from it.
    CGrDdiRecorder m_rec;
    HGrDevice m_device = nullptr;
    std::vector<HHandle> m_handles;
    // Take returns the text gathered so far and empties it, so each check sees the lines logged
    // since the previous one.
    CLogCapture m_log;
};

// The name passed is the text "(null)", which selects the default map without a log line. A null
// pointer is a different matter and trips an assertion, as CallerErrorsAssert shows.
TEST_F(MapFacadeTest, NullNameGivesTheDefaultMapSilently) {
    std::vector<float> reports;
    EXPECT_FALSE(MapIsCreated());
    // The progress callback is a plain function pointer, so the lambda captures nothing and the
    // vector travels through the user pointer.
    ASSERT_TRUE(MapLoad(
        u"(null)", [](void* user, float done) { static_cast<std::vector<float>*>(user)->push_back(done); },
        &reports));
    ASSERT_TRUE(MapIsCreated());
    Rect2f rect;
    MapGetRect(&rect);
    EXPECT_EQ(rect.x0, -3072.0f);
    EXPECT_EQ(rect.y1, 3072.0f);
    EXPECT_EQ(m_log.Take(), "");
    ASSERT_FALSE(reports.empty());
    EXPECT_NEAR(reports.back(), 1.0f, 1e-6f);
    const MapData* map = MapGetData();
    // State of a fresh map: no update flags, all render flags set, not cinematic. Later tests
    // build on it, for instance by clearing bit 0 of the render flags to switch the overlays off.
    EXPECT_EQ(map->updateFlags, 0u);
    EXPECT_EQ(map->renderFlags, ~0u);
    EXPECT_EQ(map->cinematic, 0u);
    MapSetId(77);
    EXPECT_EQ(MapGetId(), 77u);
    EXPECT_EQ(Calls(), std::vector<std::string>{"MapVisReset"});
}

TEST_F(MapFacadeTest, MissingOrdinaryFileFallsBackWithoutRebloat) {
    // A file that can't be loaded still makes the load succeed: the two error lines come out in
    // this order and the default map, reaching 3072 from the centre, takes the slot.
    ASSERT_TRUE(MapLoad(u"no/such.map", nullptr, nullptr));
    EXPECT_EQ(m_log.Take(), "Error: Map 'no/such.map' failed to load\nError: Creating default map\n");
    ASSERT_TRUE(MapIsCreated());
    EXPECT_EQ(MapGetData()->params.maxX, 3072.0f);
}

// A replayed record loads the same maps without the log lines.
TEST_F(MapFacadeTest, PlaybackLoadsSilently) {
    EventContext* context = IEventGetContext();
    context->flags |= EVENT_CONTEXT_PLAYBACK;
    ASSERT_TRUE(MapLoad(u"no/such.map", nullptr, nullptr));
    // Cleared before the checks, so that this one load runs as playback and nothing after it does.
    context->flags &= ~EVENT_CONTEXT_PLAYBACK;
    EXPECT_EQ(m_log.Take(), "");
    EXPECT_TRUE(MapIsCreated());
}

// The old map stays in the slot while the new one is built, and goes once it exists.
TEST_F(MapFacadeTest, LoadingKeepsTheOldMapUntilTheNewOneExists) {
    Load();
    MapData* old = MapGetData();
    struct Seen {
        // The flag can fall to false but not rise again, so a single report that finds another map
        // in the slot is remembered. The counter is there because the flag would also stay true if
        // the callback had not run at all; more than one report is expected.
        MapData* old;
        bool always = true;
        uint32_t reports = 0;
    } seen{old};
    // The name fails to load, so the old map has to stay in the slot through the failed attempt as
    // well as through the building of the default map that replaces it.
    ASSERT_TRUE(MapLoad(
        u"no/such.map",
        [](void* user, float) {
            auto* s = static_cast<Seen*>(user);
            s->always = s->always && MapGetData() == s->old;
            ++s->reports;
        },
        &seen));
    EXPECT_TRUE(seen.always);
    EXPECT_GT(seen.reports, 1u);
    EXPECT_NE(MapGetData(), nullptr);
}

TEST_F(MapFacadeTest, UnloadStopsSoundsAndClearsTheSlot) {
    Load();
    MapUnload();
    EXPECT_FALSE(MapIsCreated());
    // The debug visibility data is destroyed before the sounds are stopped, and nothing else is
    // traced on unload.
    EXPECT_THAT(Calls(), ElementsAre("MapVisDebugDestroy", "SndStopAll"));
    // Nothing loaded: still stops the sounds.
    MapUnload();
    EXPECT_EQ(Args("SndStopAll"), std::vector<float>{500});
}

// Each list answers with its own points; anything past them, or with no map, logs and
// leaves the output alone.
TEST_F(MapFacadeTest, SpawnPointsComeFromTheListOfTheirKind) {
    // The -1 fields mark an untouched record. With no map the call must return false and log its
    // own name instead of reaching for the locations.
    LocRecord point = {-1, -1, -1, -1};
    EXPECT_FALSE(MapGetSpawnPoint(1, 0, &point));
    EXPECT_THAT(m_log.Take(), HasSubstr("MapGetSpawnPoint"));
    Load();
    LocData* locations = MapGetData()->locations;
    ASSERT_NE(locations, nullptr);
    const LocRecord a = {10, 20, 0, 0.5f}, b = {-30, 40, 2, 1.5f}, c = {5, 6, 7, 8};
    locations->lists[0].Add(c);
    locations->lists[1].Add(a);
    locations->lists[1].Add(b);
    struct Case {
        uint32_t kind, index;
        bool found;
        LocRecord want;
    };
    // List 1 holds two points and list 0 one, so 1/2 and 0/1 are the first indices past the end,
    // and kind 2 has no point to give. The 0xFFFFFFFF entries would pass a signed bound check as
    // -1, so they pin down that kind and index are compared as unsigned values.
    const Case cases[] = {
        {1, 0, true, a},      {1, 1, true, b},           {0, 0, true, c},
        {1, 2, false, {}},    {0, 1, false, {}},         {2, 0, false, {}},
        {1, 0xFFFFFFFFu, false, {}}, {0xFFFFFFFFu, 0, false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.kind << "/" << k.index);
        LocRecord got = {-1, -1, -1, -1};
        ASSERT_EQ(MapGetSpawnPoint(k.kind, k.index, &got), k.found);
        const LocRecord& want = k.found ? k.want : LocRecord{-1, -1, -1, -1};
        // Compares the record byte for byte, so a lookup that fails after writing even one field
        // is caught as well as a wrong point.
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
        EXPECT_EQ(m_log.Take().empty(), k.found);
    }
}

TEST_F(MapFacadeTest, CinematicModeSwitchesBudgetFadingAndSoundLayers) {
    MapCinematicEnd(); // nothing without a map
    Load();
    MapCinematicBegin();
    EXPECT_EQ(MapGetData()->cinematic, 1u);
    // Entering cinematic mode sets terrain budget 1 and switches the fading of props and zones
    // off, each with argument 0. The props record keeps the opposite sense, so its fadeDisabled
    // becomes 1 at the same moment.
    EXPECT_THAT(Calls(), ElementsAre("TrnSetBudget", "PropsEnableFading", "ZonesEnableFading",
                                     "MapSoundEnable"));
    EXPECT_EQ(Args("TrnSetBudget"), std::vector<float>{1});
    EXPECT_EQ(Args("PropsEnableFading"), std::vector<float>{0});
    EXPECT_EQ(MapGetData()->props->fadeDisabled, 1u);
    EXPECT_EQ(Args("ZonesEnableFading"), std::vector<float>{0});
    EXPECT_EQ(Args("MapSoundEnable"), (std::vector<float>{0, 1}));
    // Args returns the first call of a name, so without a new record the checks below would read
    // the values of MapCinematicBegin again. Ending the mode puts budget and fading back and also
    // enables the terrain, which beginning it does not touch.
    MapTraceEnable(true);
    MapCinematicEnd();
    EXPECT_EQ(MapGetData()->cinematic, 0u);
    EXPECT_EQ(Args("TrnSetBudget"), std::vector<float>{0});
    EXPECT_EQ(Args("TrnEnable"), std::vector<float>{1});
    EXPECT_EQ(Args("PropsEnableFading"), std::vector<float>{1});
    EXPECT_EQ(MapGetData()->props->fadeDisabled, 0u);
    EXPECT_EQ(Args("ZonesEnableFading"), std::vector<float>{1});
    EXPECT_EQ(Args("MapSoundEnable"), (std::vector<float>{1, 1}));
}

TEST_F(MapFacadeTest, UpdateRunsItsStepsInOrder) {
    Load();
    // Distinct numbers written straight into the environment, so they can be recognised later: the
    // level comes out as z -40 in the water and visibility calls, the haze end as 900 in the props
    // call.
    MapGetData()->environment->global.s.water.level = 40;
    MapGetData()->environment->global.s.haze.end = 900;
    // The first answer says that the visibility changed, the second that water is in sight. Here
    // they drive the fill of the visible set, the terrain's skip argument and bit 2 of the render
    // flags.
    MapVisTestSetAnswer(true, true);
    m_rec.Clear();
    Update({0, 0, -500}, {300, 400, -500});
    // The order carries data. Water is updated before the shores, which take its level; visibility
    // is settled before terrain, props and zones; the listener is placed before the sound update.
    // The overlays are invalidated at the end because the camera moved.
    EXPECT_THAT(Calls(),
                ElementsAre("MapSoundUpdate", "MapWaterUpdate", "ShoreUpdate", "MapVisUpdate",
                            "MapVisFillVisible", "GrDeviceReset", "TrnSetLightConstants",
                            "ShoreSetLight", "TrnUpdateCamera", "PropsUpdate",
                            "ZonesUpdate", "SndSetListener", "SndUpdate",
                            "MapOverlayInvalidateAll"));
    EXPECT_EQ(m_rec.PacketsOf(DDI_RESET).size(), 1u);
    MapData* map = MapGetData();
    EXPECT_EQ(map->updateCount, 1u);
    EXPECT_EQ(map->updateFlags, 3u);
    EXPECT_EQ(map->renderFlags & 2u, 2u);

    // Same camera: no fill, no second reset, no overlay invalidation; the terrain's
    // task run is skipped while the visibility changes after the first update.
    MapTraceEnable(true);
    Update({0, 0, -500}, {300, 400, -500});
    EXPECT_THAT(Calls(), ElementsAre("MapSoundUpdate", "MapWaterUpdate", "ShoreUpdate",
                                     "MapVisUpdate", "TrnSetLightConstants", "ShoreSetLight",
                                     "TrnUpdateCamera", "PropsUpdate", "ZonesUpdate",
                                     "SndSetListener", "SndUpdate"));
    MapTraceEnable(true);
    Update({0, 0, -500}, {300, 400, -500});
    // The third update still reports a visibility change, so the terrain is told 0. Once the
    // answer turns to false further down, the same argument becomes 1.
    EXPECT_EQ(Args("TrnUpdateCamera")[5], 0.0f);
    // The shores get the water's z: the level negated, moved by waves of at most
    // 2 x 1.5 x the amplitude (1).
    EXPECT_EQ(Args("ShoreUpdate")[1], MapWaterGetLevel(map->water));
    EXPECT_NEAR(Args("ShoreUpdate")[1], -40.0f, 3.0f);
    EXPECT_NE(Args("ShoreUpdate")[1], -40.0f);
    // Visibility gets the flat water height, the negated level without waves, while the shores
    // above get the moving one that the water reports.
    EXPECT_EQ(Args("MapVisUpdate")[3], -40.0f);
    EXPECT_EQ(Args("PropsUpdate")[5], 900.0f);
    // The props gathered around the camera within the environment's range: one
    // 1536-unit cell each way.
    EXPECT_EQ(map->props->updateStamp, 3u);
    EXPECT_EQ(map->props->camPos.z, -500.0f);
    EXPECT_EQ(map->props->camVec.x, 300.0f);
    EXPECT_EQ(map->props->walkRange, 1u);
    MapTraceEnable(true);
    MapVisTestSetAnswer(false, false);
    Update({0, 0, -500}, {300, 400, -500});
    EXPECT_EQ(Args("TrnUpdateCamera")[5], 1.0f);
    EXPECT_EQ(map->renderFlags & 2u, 0u);
    // The recorder was cleared before the first update, so this counts the whole run: the reset of
    // the first update is still the single one.
    EXPECT_EQ(m_rec.PacketsOf(DDI_RESET).size(), 1u);
    // Up alone changing invalidates the overlays.
    MapTraceEnable(true);
    // Position and target stay the same and the up vector flips from -1 to 1, so the invalidation
    // seen at the end can be due to the up vector alone.
    Update({0, 0, -500}, {300, 400, -500}, {0, 0, 1});
    EXPECT_EQ(Calls().back(), "MapOverlayInvalidateAll");
    EXPECT_EQ(map->camUp.z, 1.0f);
}

TEST_F(MapFacadeTest, DirectionAndListener) {
    Load();
    // The distance is the fast square root's: 359 gives 359.2 (at the camera), 360 gives
    // 360.6 (moved 0.6 towards the target).
    struct Case {
        Coord3f p, t;
        bool cinematic;
        bool atCamera;
    } cases[] = {
        {{0, 0, 0}, {300, 0, 0}, false, true},
        {{0, 0, 0}, {359, 0, 0}, false, true},
        {{0, 0, 0}, {360, 0, 0}, false, false},
        {{0, 0, 0}, {0, 1000, 0}, false, false},
        {{0, 0, 0}, {0, 1000, 0}, true, true},
    };
    // Up to 360 units from the target the listener stays at the camera; beyond that it is pulled
    // to 360 units short of the target. From the origin to {0, 1000, 0} it ends near y 640. In
    // cinematic mode it stays at the camera whatever the distance.
    for (const Case& c : cases) {
        // Written directly to the map instead of through MapCinematicBegin, so the budget, fading
        // and sound layers are left as they are.
        MapGetData()->cinematic = c.cinematic;
        MapTraceEnable(true);
        Coord3f d = Update(c.p, c.t);
        float len = (c.t.x - c.p.x) * (c.t.x - c.p.x) + (c.t.y - c.p.y) * (c.t.y - c.p.y);
        // Replaces len by its approximate root in place. The expected direction must be formed
        // with the same approximation, because the comparisons below are exact and a true square
        // root would differ in the last digits or more.
        MathFastSqrt(len);
        EXPECT_EQ(d.x, (c.t.x - c.p.x) / len);
        EXPECT_EQ(d.y, (c.t.y - c.p.y) / len);
        std::vector<float> l = Args("SndSetListener");
        ASSERT_EQ(l.size(), 6u);
        float want[2] = {c.p.x, c.p.y};
        // The expected step uses the returned direction, which is slightly off unit length because
        // of the approximate root, so the result is close to 360 units from the target and not
        // exactly that.
        if (!c.atCamera) {
            want[0] = c.t.x - 360 * d.x;
            want[1] = c.t.y - 360 * d.y;
        }
        EXPECT_EQ(l[0], want[0]) << c.t.x << " " << c.t.y << " " << c.cinematic;
        EXPECT_EQ(l[1], want[1]) << c.t.x << " " << c.t.y << " " << c.cinematic;
        EXPECT_EQ(l[4], d.y);
    }
    // The exact step: T - 360 D with D from the fast square root.
    MapGetData()->cinematic = 0;
    MapTraceEnable(true);
    Coord3f d = Update({0, 0, 0}, {0, 1000, 0});
    EXPECT_EQ(Args("SndSetListener")[1], 1000 - 360 * d.y);
}

TEST_F(MapFacadeTest, ReflectionFollowsTheLevelAndTheWaterFlags) {
    Load();
    Environment* env = MapGetData()->environment;
    env->global.s.water.level = 100;
    // Water not visible this frame: nothing at all.
    MapVisTestSetAnswer(false, false);
    // The visibility answer takes effect in an update, not in the render call, so each change of
    // it is followed by an Update before the reflection is drawn.
    Update({0, 0, -500}, {300, 400, -400});
    MapTraceEnable(true);
    MapRenderReflection(0.5f, 0, nullptr);
    EXPECT_TRUE(Calls().empty());
    // In sight, but an opaque disc (colour 2's alpha 255) wants no reflection.
    MapVisTestSetAnswer(false, true);
    env->global.s.water.color2[3] = 255;
    Update({0, 0, -500}, {300, 400, -400});
    EXPECT_FALSE(EnvGetWaterVisible(env));
    MapTraceEnable(true);
    MapRenderReflection(0.5f, 0, nullptr);
    EXPECT_TRUE(Calls().empty());
    env->global.s.water.color2[3] = 0x60;

    Update({0, 0, -500}, {300, 400, -400});
    EXPECT_TRUE(EnvGetWaterVisible(env));
    HGrModel mine[2] = {Model(), Model()};
    // The environment's sky and clouds come after the reflected models.
    TArray<HGrModel> sky;
    // Collects the sky and cloud models once to learn how many there are. Their number is added to
    // each expected total below instead of being written as a constant.
    EnvRender(env, 0, &sky);
    const float skyCount = float(sky.Count());
    struct Case {
        uint32_t level, flags;
        bool models, props, terrain;
    } cases[] = {
        {0, 7, false, false, false}, {1, 4, false, false, true}, {1, 3, false, false, false},
        {2, 1, true, false, false},  {2, 2, false, true, false}, {2, 4, false, false, true},
        {3, 0, true, true, true},
    };
    // Level 0 reflects none of the three groups, even with flags 7. Level 1 heeds bit 4 alone, the
    // terrain. Level 2 heeds each bit: 1 for the caller's models, 2 for props and zones, 4 for
    // terrain. Level 3 takes all three with flags 0.
    for (const Case& c : cases) {
        MapSetPref(MAP_PREF_REFLECTIONS, c.level);
        env->global.s.water.flags = c.flags;
        Update({0, 0, -500}, {300, 400, -400});
        // The terrain's own chunk models join the reflection when it is drawn there.
        TArray<HGrModel> terrain;
        // Must run before the trace is restarted: the call is traced itself, and recorded here it
        // would look as if the reflection had drawn the terrain.
        TrnCollectModels(MapGetData()->terrain, 1, &terrain);
        MapTraceEnable(true);
        MapRenderReflection(0.5f, 2, mine);
        std::vector<float> water = Args("MapWaterRenderReflection");
        std::vector<std::string> calls = Calls();
        auto has = [&](const char* name) {
            return std::find(calls.begin(), calls.end(), name) != calls.end();
        };
        EXPECT_EQ(has("PropsRender"), c.props) << c.level << " " << c.flags;
        EXPECT_EQ(has("ZonesRender"), c.props) << c.level << " " << c.flags;
        EXPECT_EQ(has("TrnCollectModels"), c.terrain) << c.level << " " << c.flags;
        EXPECT_TRUE(has("MapWaterRenderReflection"));
        ASSERT_EQ(water.size(), 1u);
        // The argument is the number of models handed over. For level 2 with flag 1 that is 2 plus
        // the sky; for level 3 it is 2 plus the sky plus the terrain chunks. Props and zones are
        // judged by their calls and add nothing to the sum.
        EXPECT_EQ(water[0], (c.models ? 2.0f : 0.0f) + skyCount +
                                (c.terrain ? float(terrain.Count()) : 0.0f))
            << c.level << " " << c.flags;
        // The map's model list is shared scratch space and has to be empty again after each pass;
        // MapWarmUp asserts that it is.
        EXPECT_EQ(MapGetData()->renderModels.Count(), 0u);
    }
    // Mirrored eye and target about the water level, then the sky's camera-relative view.
    MapSetPref(MAP_PREF_REFLECTIONS, 0);
    MapTraceEnable(true);
    MapRenderReflection(0.5f, 0, nullptr);
    EXPECT_THAT(Calls(), ElementsAre("LookAt", "OccludersGetTriangles", "FrustumBind", "LookAt",
                                     "FrustumBind", "MapWaterRenderReflection"));
    // With the level at 100 each z becomes 200 minus its value: the eye's -500 gives 700 and the
    // target's -400 gives 600, while x and y stay. The second view, for the sky, has the same
    // numbers because the camera already stands at x 0 and y 0.
    EXPECT_EQ(Args("LookAt", 0), (std::vector<float>{0, 0, 700, 300, 400, 600}));
    EXPECT_EQ(Args("LookAt", 1), (std::vector<float>{0, 0, 700, 300, 400, 600}));
}

TEST_F(MapFacadeTest, RenderOrderAndClearColour) {
    Load();
    // The haze bytes are stored lowest first, so 0x56 lands in the low byte of the clear colour,
    // 0x12 in bits 16 to 23, and the top byte is filled with 0xFF: 0xFF123456.
    const uint8_t haze[3] = {0x56, 0x34, 0x12};
    std::memcpy(MapGetData()->environment->global.s.haze.color, haze, 3);
    MapVisTestSetAnswer(false, true);
    Update({0, 0, -500}, {300, 400, -400});
    TArray<HGrModel> models;
    bool clear = false;
    uint32_t colour = 0;
    MapTraceEnable(true);
    MapRender(1.0f, &models, nullptr, &clear, &colour);
    EXPECT_THAT(Calls(), ElementsAre("PropsRender", "ZonesRender", "MapOverlayRenderAll",
                                     "TrnCollectModels", "ShoreRender", "PathAddDebugModels",
                                     "OccludersAddDebugModels", "OccludersGetTriangles",
                                     "FrustumBind", "LookAt", "MapWaterQueue", "FrustumBind"));
    EXPECT_TRUE(clear);
    EXPECT_EQ(colour, 0xFF123456u);
    // The sky's camera sits at the origin at the camera's height.
    EXPECT_EQ(Args("LookAt"), (std::vector<float>{0, 0, -500, 300, 400, -400}));
    // The render selects light zones while it collects models, so it has to leave the default zone
    // current for whatever is drawn after it.
    EXPECT_EQ(GrLightZoneGetCurrent(), IGrLightZoneGetDefault());

    // No water: no shores, no water model, no clear; overlays off with bit 0; debug on.
    MapVisTestSetAnswer(false, false);
    Update({0, 0, -500}, {300, 400, -400});
    MapGetData()->renderFlags &= ~1u;
    MapSetPref(MAP_PREF_DEBUG_VIS, 1);
    MapTraceEnable(true);
    // A marker: with no clear requested the colour must be left alone, so 7 has to survive the
    // call.
    colour = 7;
    MapRender(1.0f, &models, nullptr, &clear, &colour);
    std::vector<std::string> calls = Calls();
    EXPECT_THAT(calls, ElementsAre("PropsRender", "ZonesRender", "TrnCollectModels",
                                   "MapVisDebugQueueLines", "PathAddDebugModels",
                                   "OccludersAddDebugModels", "OccludersGetTriangles",
                                   "FrustumBind", "LookAt", "FrustumBind",
                                   "MapVisDebugQueueImage"));
    EXPECT_FALSE(clear);
    EXPECT_EQ(colour, 7u);
    // Passing no clear flag and no colour is allowed. A clear flag without a colour is not, and
    // asserts in CallerErrorsAssert.
    MapRender(1.0f, &models, nullptr, nullptr, nullptr); // no report asked
}

// A profiler's view of the map's frame: each traced step lies in its stage (the stage
// changes traced between them), and the caller's stage is back after each call.
TEST_F(MapFacadeTest, StepsLieInTheirProfilingStages) {
    Load();
    MapVisTestSetAnswer(false, true);
    MapGetData()->environment->global.s.water.level = 100;
    // Stage changes go into the same trace as the steps, so their order in the record tells which
    // stage each step ran in. The lambda captures nothing and so can serve as the plain callback.
    ProfStageSetProc([](uint32_t, uint32_t entered) { MapTraceAdd("stage", {float(entered)}); });
    // Entered before the trace is restarted, so this change is not in the record. The walk over
    // the calls therefore has to begin with the same stage as its starting value.
    ProfStageEnter(PROF_STAGE_AGENT_VIEWS);
    MapTraceEnable(true);
    Update({0, 0, -500}, {300, 400, -400});
    const uint32_t afterUpdate = g_profStage.current;
    MapRenderReflection(0.5f, 0, nullptr);
    const uint32_t afterReflection = g_profStage.current;
    TArray<HGrModel> models;
    bool clear = false;
    uint32_t colour = 0;
    MapRender(1.0f, &models, nullptr, &clear, &colour);
    const uint32_t afterRender = g_profStage.current;
    // Removed before the first check, so that a failing assertion can't leave the callback in
    // place for later tests.
    ProfStageSetProc(nullptr);

    // The stage of each step's last call (the frame's own, after the reflection's).
    std::map<std::string, uint32_t> stageOf;
    // Walks the record in order, remembering the latest stage entry and filing each step under it.
    // A later call of the same name overwrites the earlier one, so LookAt and
    // OccludersGetTriangles, which the reflection also makes, end up with the stage they had in
    // the final render.
    uint32_t stage = PROF_STAGE_AGENT_VIEWS;
    const MapTraceCall* calls = nullptr;
    const uint32_t count = MapTraceGet(&calls);
    for (uint32_t i = 0; i < count; ++i) {
        if (std::string(calls[i].name) == "stage")
            stage = uint32_t(calls[i].args[0]);
        else
            stageOf[calls[i].name] = stage;
    }
    const std::pair<const char*, uint32_t> expected[] = {
        {"MapSoundUpdate", PROF_STAGE_SKY_WATER},
        {"MapWaterUpdate", PROF_STAGE_SKY_WATER},
        {"MapVisUpdate", PROF_STAGE_MAP_VIS},
        {"TrnUpdateCamera", PROF_STAGE_TERRAIN},
        {"PropsUpdate", PROF_STAGE_PROPS},
        {"ZonesUpdate", PROF_STAGE_PROPS},
        {"SndSetListener", PROF_STAGE_SKY_WATER},
        {"MapWaterRenderReflection", PROF_STAGE_SKY_WATER},
        {"PropsRender", PROF_STAGE_PROPS},
        {"ZonesRender", PROF_STAGE_PROPS},
        {"TrnCollectModels", PROF_STAGE_TERRAIN},
        {"ShoreRender", PROF_STAGE_SKY_WATER},
        {"OccludersGetTriangles", PROF_STAGE_WORLD_DRAW},
        {"LookAt", PROF_STAGE_SKY_WATER},
        {"MapWaterQueue", PROF_STAGE_SKY_WATER},
    };
    for (const auto& [name, want] : expected) {
        // Checked before the lookup, because indexing the map with a missing name would insert
        // stage 0 and compare that instead of reporting a step that did not run.
        ASSERT_TRUE(stageOf.count(name)) << name;
        EXPECT_EQ(stageOf[name], want) << name;
    }
    EXPECT_EQ(afterUpdate, uint32_t(PROF_STAGE_AGENT_VIEWS));
    EXPECT_EQ(afterReflection, uint32_t(PROF_STAGE_AGENT_VIEWS));
    EXPECT_EQ(afterRender, uint32_t(PROF_STAGE_AGENT_VIEWS));
}

TEST_F(MapFacadeTest, WarmUpDrawsOneFrameAndRestoresTheCamera) {
    Load();
    // Gives the map a camera of its own, different from the one used for the warm-up, so the
    // checks below can tell a restored camera from a leftover one.
    Update({1, 2, -3}, {4, 5, -6});
    MapTraceEnable(true);
    MapWarmUp({10, 20, -300}, {40, 50, -200}, {0, 0, -1}, nullptr);
    std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "MapSoundUpdate");
    // Returns a name's position in the list, or the list's size when it is missing. It captures
    // calls by reference, so after calls is assigned again for the second warm-up it searches the
    // new list.
    auto at = [&](const char* name) {
        return std::find(calls.begin(), calls.end(), name) - calls.begin();
    };
    EXPECT_LT(at("MapVisFillVisible"), at("PropsRender"));
    EXPECT_LT(at("PropsRender"), at("WarmUpPostProc"));
    // One warm-up fills the visible set twice, and the stored camera is the earlier one
    // afterwards. No overlay is drawn meanwhile, yet bit 0 of the render flags is set again at the
    // end.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "MapVisFillVisible"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "MapOverlayRenderAll"), 0);
    const MapData* map = MapGetData();
    EXPECT_EQ(map->camPos.x, 1.0f);
    EXPECT_EQ(map->camTarget.z, -6.0f);
    EXPECT_EQ(map->renderModels.Count(), 0u);
    EXPECT_EQ(map->renderFlags & 1u, 1u);
    // Both switches must read 0 afterwards, since they are global and would otherwise change how
    // models are drawn in ordinary frames.
    EXPECT_EQ(ModelSwitchesGet().forceTextures, 0);
    EXPECT_EQ(ModelSwitchesGet().disableImpostors, 0);

    // Into a render target: cleared (target and depth) and drawn there, then the back buffer.
    HGrTexture target = GrTextureCreateRenderTarget({64, 64}, false);
    ASSERT_TRUE(target);
    m_rec.Clear();
    MapTraceEnable(true);
    MapWarmUp({10, 20, -300}, {40, 50, -200}, {0, 0, -1}, target);
    calls = Calls();
    // A position equal to the size means the name is missing: with a target given, the post
    // processing step is skipped and the target step runs in its place.
    EXPECT_EQ(at("WarmUpPostProc"), std::ptrdiff_t(calls.size()));
    EXPECT_LT(at("WarmUpTarget"), std::ptrdiff_t(calls.size()));
    // Drawing is queued, so the device is flushed and the frame ended before packets are counted.
    // At least two render target changes are expected, one to the target and one back.
    GrDeviceFlush(m_device);
    GrDeviceEndFrame(m_device);
    EXPECT_GE(m_rec.PacketsOf(DDI_SET_RENDER_TARGET).size(), 2u);
    EXPECT_GE(m_rec.PacketsOf(DDI_CLEAR).size(), 1u);
    HandleClose(target);
}

TEST_F(MapFacadeTest, SelectLightZoneAndPrefs) {
    Load();
    MapSelectLightZone(1);
    EXPECT_EQ(GrLightZoneGetCurrent(),
              IGrLightZoneResolve(MapGetData()->environment->lights.fillZone));
    MapSelectLightZone(0);
    EXPECT_EQ(GrLightZoneGetCurrent(), IGrLightZoneGetDefault());
    // The default map has no tags: a fade only logs.
    CLogCapture log;
    MapEnvFade(1, 99, 500);
    EXPECT_THAT(log.Take(), HasSubstr("EnvFade() could not find tagged environment 99"));
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 2u);
    MapSetPref(MAP_PREF_REFLECTIONS, 4); // above 3: ignored
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 2u);
    MapSetPref(MAP_PREF_REFLECTIONS, 3);
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 3u);
}

// The reflections level is the facade's and is handed to the terrain; the texture
// quality is the terrain's, taken up by the map when the preferences are applied.
TEST_F(MapFacadeTest, PreferencesReachTheTerrain) {
    // The sequence ends on 1, so the check after the refused value 4 can tell that the terrain
    // still holds the last accepted level.
    for (uint32_t level : {0u, 3u, 1u}) {
        MapSetPref(MAP_PREF_REFLECTIONS, level);
        EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), level);
        EXPECT_EQ(TrnGetPref(TRN_PREF_REFLECTIONS), int32_t(level));
    }
    MapSetPref(MAP_PREF_REFLECTIONS, 4);
    EXPECT_EQ(TrnGetPref(TRN_PREF_REFLECTIONS), 1);
    // SetUp does not reset the texture quality, so the value found here is remembered and put back
    // at the end of the test.
    const uint32_t quality = MapGetPref(MAP_PREF_TEX_QUALITY);
    EXPECT_EQ(quality, uint32_t(TrnGetPref(TRN_PREF_TEX_QUALITY)));
    MapApplyPrefs(); // no map: nothing
    Load();
    // Picks a value in the accepted range that differs from the current one; setting the same
    // value again would prove nothing.
    const uint32_t other = quality == 3 ? 1 : 3;
    MapSetPref(MAP_PREF_TEX_QUALITY, other);
    EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), other);
    MapSetPref(MAP_PREF_TEX_QUALITY, 4); // above 3: ignored
    EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), other);
    // Setting the preference alone does not reach the loaded terrain, which keeps its own copy
    // until MapApplyPrefs is called.
    EXPECT_NE(MapGetData()->terrain->tex.textureQuality, other);
    MapApplyPrefs();
    EXPECT_EQ(MapGetData()->terrain->tex.textureQuality, other);
    MapSetPref(MAP_PREF_TEX_QUALITY, quality);
    MapApplyPrefs();
    EXPECT_EQ(MapGetData()->terrain->tex.textureQuality, quality);
}

// High detail acts on a change of on/off only, with or without a map; props records
// made while it is on gather twice as far, capped.
TEST_F(MapFacadeTest, HighDetailActsOnlyWhenItChanges) {
    EXPECT_EQ(MapGetPref(MAP_PREF_HIGH_DETAIL), 0u);
    const float lodOff = TrnGetLodScale();
    MapSetPref(MAP_PREF_HIGH_DETAIL, 1);
    EXPECT_EQ(MapGetPref(MAP_PREF_HIGH_DETAIL), 1u);
    EXPECT_EQ(EnvGetHazeScale(), 1.55f);
    EXPECT_EQ(TrnGetViewScale(), 2u);
    EXPECT_NE(TrnGetLodScale(), lodOff);
    EXPECT_EQ(ModelSwitchesGet().forceFullDetail, 1);
    EXPECT_EQ(ModelSwitchesGet().disableImpostors, 1);
    // Values above 1 count as on, and the preference still reads 1. The switches have to stay at
    // exactly 1: if each repeated on were added up, the single off below could not bring them back
    // to 0.
    for (uint32_t value : {2u, 3u, 5u}) {
        MapSetPref(MAP_PREF_HIGH_DETAIL, value);
        EXPECT_EQ(MapGetPref(MAP_PREF_HIGH_DETAIL), 1u) << value;
        EXPECT_EQ(ModelSwitchesGet().forceFullDetail, 1) << value;
        EXPECT_EQ(ModelSwitchesGet().disableImpostors, 1) << value;
    }
    Load();
    // The draw distance and the zones' detail are taken from the preference when the map is
    // loaded. That is why the loaded map keeps its values after the switch goes off, and a second
    // load is needed to see the plain ones.
    EXPECT_EQ(MapGetData()->props->drawDist, PROPS_DRAW_DIST_MAX);
    EXPECT_EQ(MapGetData()->zones->map.detail, 2u);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 0);
    EXPECT_EQ(MapGetPref(MAP_PREF_HIGH_DETAIL), 0u);
    EXPECT_EQ(EnvGetHazeScale(), 1.0f);
    EXPECT_EQ(TrnGetViewScale(), 1u);
    EXPECT_NEAR(TrnGetLodScale(), lodOff, 0.01f);
    EXPECT_EQ(ModelSwitchesGet().forceFullDetail, 0);
    EXPECT_EQ(ModelSwitchesGet().disableImpostors, 0);
    // The loaded record keeps its distance; the next one has the plain one.
    EXPECT_EQ(MapGetData()->props->drawDist, PROPS_DRAW_DIST_MAX);
    EXPECT_EQ(MapGetData()->zones->map.detail, 2u);
    Load();
    EXPECT_EQ(MapGetData()->props->drawDist, PROPS_DRAW_DIST);
    EXPECT_EQ(MapGetData()->zones->map.detail, 1u);
}

// The commands and forwards reach the current map's own modules.
TEST_F(MapFacadeTest, CommandsAndForwardsReachTheMapsModules) {
    ImgStartup(); // the fireworks' textures
    Load();
    MapData* map = MapGetData();
    MapEnableTerrain(0);
    EXPECT_TRUE(map->terrain->update.flags & TRN_UPDATE_DISABLED);
    MapEnableTerrain(1);
    EXPECT_FALSE(map->terrain->update.flags & TRN_UPDATE_DISABLED);
    MapSetTerrainBudget(2);
    // Budget kinds select fixed amounts: kind 2 gives 5000000 and kind 0 gives 3000.
    EXPECT_EQ(map->terrain->update.budget, 5000000u);
    MapSetTerrainBudget(0);
    EXPECT_EQ(map->terrain->update.budget, 3000u);

    // Kind 0 is the blended record, kind 1 the map's own; fireworks darken the latter.
    MapLights lights = {}, base = {};
    uint32_t colors[2];
    float intensities[2], angle;
    EnvGetLights(map->environment, colors, intensities);
    // Writes over the colours and intensities fetched just before, so the angle is what is carried
    // on from here. The blended lights are fetched anew below, after the fireworks have started,
    // because starting them changes the lights.
    EnvGetBaseLights(map->environment, colors, intensities, &angle);
    MapFireworksStart(u"a.dds", u"b.dds", u"c.dds", u"d.dds", u"sky.dds", u"boom", 1);
    EXPECT_TRUE(map->environment->fireworks);
    MapGetLights(1, &base);
    EXPECT_EQ(base.intensities[0], 0.2f);
    EXPECT_EQ(base.angle, angle);
    MapGetLights(0, &lights);
    EnvGetLights(map->environment, colors, intensities);
    EXPECT_EQ(lights.colors[0], colors[0]);
    EXPECT_EQ(lights.intensities[1], intensities[1]);
    EXPECT_EQ(lights.angle, angle);
    MapFireworksStop();
    EXPECT_FALSE(map->environment->fireworks);

    EXPECT_EQ(MapGetWaterLevel(), MapWaterGetLevel(map->water));
    EXPECT_EQ(MapGetWaterType(), EnvGetWaterType(map->environment));
    Coord3f position, target;
    MapGetMissionVectors(&position, &target);
    EXPECT_EQ(position.z, map->mission.loadCameraPos.z);
    EXPECT_EQ(target.y, map->mission.loadCameraTarget.y);
    EXPECT_EQ(MapGetMissionStartCount(2), 1u);
    // The result points into the map's own array and is not a copy. The default map has one start
    // in list 2, so index 1 is past the end and gives null.
    EXPECT_EQ(MapGetMissionStart(2, 0), map->mission.starts[2].Ptr());
    EXPECT_EQ(MapGetMissionStart(2, 1), nullptr);
    EXPECT_TRUE(MapIsPathInSync());
    Coord2f size;
    // The call fills size and also returns its address, so the result can be read in the same
    // expression.
    EXPECT_EQ(MapGetElementSize(&size, 1)->x, TrnGetElementSize(1).x);
    EXPECT_EQ(MapGetElementSize(&size, 0)->y, TrnGetElementSize(0).y);
}

// The cube maps are the map's: none without a map; a map without samples has no
// default and one grey cube for every point.
TEST_F(MapFacadeTest, CubeMapsAskTheMapsRecord) {
    EXPECT_EQ(MapGetCubeMapDefault(1), nullptr);
    Load();
    EXPECT_EQ(MapGetCubeMapDefault(1), nullptr);
    HHandle grey = MapGetCubeMap({1, 2, 3});
    EXPECT_TRUE(grey);
    // A far away point must give the very same handle, which shows that the grey cube is shared
    // and not made anew for each request.
    EXPECT_EQ(MapGetCubeMap({-100, 0, 0}), grey);
}

// The render hands the frustum the triangles within reach of the camera only.
TEST_F(MapFacadeTest, OccludersNearTheCameraGoToTheFrustum) {
    Load();
    OccludersData* occluders = MapGetData()->occluders;
    const Coord3f closeBy[3] = {{0, 100, -500}, {50, 100, -500}, {25, 100, -450}};
    // Within reach of the origin, not of the camera 500 below it.
    const Coord3f distant[3] = {{-25, 0, 19800}, {25, 0, 19800}, {0, 0, 19850}};
    // Near the camera but with four corners, so it is not handed over as a triangle. Together with
    // the distant one, 20300 units from the camera though 19800 from the origin, it leaves a count
    // of 1.
    const Coord3f quad[4] = {{0, 50, -500}, {9, 50, -500}, {9, 50, -490}, {0, 50, -490}};
    OccludersAdd(occluders, closeBy, 3, 1);
    OccludersAdd(occluders, distant, 3, 2);
    OccludersAdd(occluders, quad, 4, 3);
    MapVisTestSetAnswer(false, true);
    Update({0, 0, -500}, {300, 400, -400});
    TArray<HGrModel> models;
    MapTraceEnable(true);
    MapRender(1.0f, &models, nullptr, nullptr, nullptr);
    EXPECT_EQ(Args("OccludersGetTriangles"), (std::vector<float>{1}));
}

// The walkable-tile image is as wide as the larger rounded side and as high as the
// rounded height; toggling again only switches the terrain's display back.
TEST_F(MapFacadeTest, PathTilesImageAndToggle) {
    struct Case {
        Coord2f dims;
        float w, h;
    } cases[] = {{{6144, 3072}, 64, 32}, {{3072, 6144}, 64, 64}, {{12288, 3072}, 128, 32}};
    // A side of 3072 gives 32, 6144 gives 64 and 12288 gives 128. The map of 3072 by 6144 shows
    // the rule for the width: it is 64, from the larger side, and not 32.
    for (const Case& c : cases) {
        MapUnload();
        MsProgress progress;
        MapProgressInit(&progress, nullptr, nullptr);
        // Puts a default map of the wanted size straight into the slot, since MapLoad offers no
        // way to choose the dimensions. The slot is emptied first so that no earlier map is
        // replaced without being unloaded.
        PropSet(PROP_SLOT_MAP, MapDataCreateDefault(MAP_TYPE_CLIENT, c.dims, &progress));
        MapTogglePathTiles();
        const TrnTex& tex = MapGetData()->terrain->tex;
        ASSERT_NE(tex.overlayTexture, nullptr);
        Coord2u dims = {};
        uint32_t levels = 0, flags = 0;
        IGrTextureGetData(IGrTextureFromHandle(tex.overlayTexture))->GetInfo(&dims, &levels, &flags);
        EXPECT_EQ(float(dims.x), c.w) << c.dims.x;
        EXPECT_EQ(float(dims.y), c.h) << c.dims.x;
        EXPECT_EQ(tex.displayMode, 1u);
        MapTogglePathTiles();
        EXPECT_EQ(tex.displayMode, 0u);
        // Switching the display off keeps the image, so the texture is still there for the next
        // toggle.
        EXPECT_NE(tex.overlayTexture, nullptr);
    }
}

TEST_F(MapFacadeTest, DebugSwitches) {
    Load();
    MapData* map = MapGetData();
    const uint32_t edges = map->terrain->showEdges;
    MapToggleTerrainDebug();
    EXPECT_NE(map->terrain->showEdges, edges);
    MapToggleTerrainDebug();
    EXPECT_EQ(map->terrain->showEdges, edges);
    m_log.Take();
    MapToggleOccluderDebug();
    EXPECT_EQ(m_log.Take(),
              "Debug: Occlusion plane rendering is only enabled for Dev. build versions.\n");
}

// Overlay handles carry the key 'ovrl', live in the map's list, forward every setter,
// hide by flag 4 and free the overlay (and its references to the textures) with the last
// close.
TEST_F(MapFacadeTest, OverlayHandlesForwardAndRelease) {
    Load();
    HHandle textures[2] = {Keep(IGrTextureCreate()), Keep(IGrTextureCreate())};
    // Count before an overlay exists, used as the base for all later checks. The two textures are
    // created alike, so the figure serves for textures[0] at the end too.
    const int32_t refs = textures[1]->object->RefCount();
    const TList<MapOverlay>& list = MapGetData()->overlays.overlays;
    HMapOverlay circle = MapOverlayCreateCircle(0.2f, 2, textures, nullptr);
    ASSERT_TRUE(circle);
    EXPECT_STREQ(circle->typeName, "HMapOverlay");
    EXPECT_EQ(circle->accessKey, 0x6F76726Cu);
    MapOverlay* o = static_cast<MapOverlay*>(circle->object);
    EXPECT_EQ(list.Head(), o);
    // The radius of 0.2 passed in was raised to 1, the smallest size an overlay takes; the
    // rectangle made further down has its x1 raised from 0.5 to 1 in the same way.
    EXPECT_EQ(o->radius, 1.0f);
    // The layer's reference and the material's.
    EXPECT_EQ(textures[1]->object->RefCount(), refs + 2);
    HHandle layer = MapOverlayGetLayerTexture(circle, 1);
    EXPECT_EQ(layer->object, textures[1]->object);
    // The getter hands out a handle of its own, which the caller has to close, or the texture's
    // count would stay too high for the checks below.
    HandleClose(layer);

    MapOverlayHide(circle);
    // Hiding twice and showing once leaves the overlay visible: flag 4 is a plain bit, not a
    // count, so the value goes from 5 back to 1.
    MapOverlayHide(circle);
    EXPECT_EQ(o->flags & 5, 5u);
    MapOverlayShow(circle);
    EXPECT_EQ(o->flags & 5, 1u);
    MapOverlaySetColor(circle, 0x80FF0010);
    MapOverlaySetAlpha(circle, 7);
    // The alpha setter replaces the top byte and keeps the rest: 0x80FF0010 with alpha 7 becomes
    // 0x07FF0010.
    EXPECT_EQ(o->color, 0x07FF0010u);
    const MapOverlayLayerParam params[1] = {{1, 6, 0.5f}};
    MapOverlaySetLayerParams(circle, 1, params);
    EXPECT_EQ(o->layers[1].params[6], 0.5f);
    MapOverlaySetPosition(circle, {10, 20, 3}, {0, 1});
    EXPECT_EQ(o->position.plane, 3u);
    EXPECT_EQ(o->rotation.y, 1.0f);
    MapOverlaySetTextureScale(circle, 0.5f);
    // The scale is stored as its reciprocal: 0.5 gives a factor of 2. Scales above 1 are refused
    // by an assertion.
    EXPECT_EQ(o->scaleFactor, 2.0f);
    MapOverlaySetRect(circle, {-1, -2, 3, 4});
    EXPECT_EQ(o->extent.y1, 4.0f);
    MapOverlaySetRadius(circle, 9);
    EXPECT_EQ(o->radius, 9.0f);
    MapOverlaySetLayerTexture(circle, 1, textures[0]);
    EXPECT_EQ(o->layers[1].texture->object, textures[0]->object);
    // Exchanging the layer's texture gives up both references to the old one, the layer's and the
    // material's, at once.
    EXPECT_EQ(textures[1]->object->RefCount(), refs);

    HMapOverlay rect = MapOverlayCreate({0, 0, 0.5f, 3}, 1, textures, nullptr);
    const MapOverlay* r = static_cast<MapOverlay*>(rect->object);
    EXPECT_EQ(r->extent.x1, 1.0f);
    EXPECT_EQ(list.Next(o), r);
    // Two handles now share one overlay. It stays in the list after the first is closed and leaves
    // it with the second.
    HHandle second = HandleDuplicate(rect);
    HandleClose(rect);
    EXPECT_EQ(list.Next(o), r);
    HandleClose(second);
    EXPECT_EQ(list.Next(o), nullptr);
    HandleClose(circle);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(textures[0]->object->RefCount(), refs);
}

// On a path plane the mesh is the prop's collision layer under the overlay; a prop without
// a model changes nothing, so the model built before stays.
TEST_F(MapFacadeTest, OverlayOnAPropLayer) {
    Load();
    MapData* map = MapGetData();
    TArray<PathMap>& planes = map->path->staticData->map;
    ASSERT_EQ(planes.Count(), 0u);
    // Plane 0 is open ground, marked by -1 for both prop and layer. Plane 1 belongs to prop 1,
    // layer 0, and is the one the overlay is placed on.
    PathMap ground = {}, layer = {};
    ground.propIndex = ground.propLayer = -1;
    layer.propIndex = 1;
    planes.Add(ground);
    planes.Add(layer);
    Props props;
    IProps::Prop records[2];
    const Coord3f at = {0, 0, 0};
    HModel model = Keep(ModelCreate(u"deck.mdl", &at));
    records[1].index = 1;
    records[1].model = model;
    props.propArray.Add(&records[0]);
    props.propArray.Add(&records[1]);
    Props* kept = map->props;
    // The map is pointed at a props record on the stack. The old pointer has to be back before the
    // map is unloaded, or the map would be left with an object that no longer exists.
    map->props = &props;
    CModelGeom* geom = ModelGet(model)->m_geom;
    // The collision fields belong to the model's geometry, so their old values are remembered and
    // restored at the end; the test puts its own single triangle at z -200 there.
    const uint32_t keptCount = geom->m_collisionCount;
    HGrGeoset* keptGeosets = geom->m_collisionGeosets;
    const float vertices[3][3] = {{0, 0, -200}, {300, 0, -200}, {0, 400, -200}};
    // The same triangle is listed in both windings, so it counts from above and from below.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 1};
    HGrGeoset deck = Keep(GrGeosetCreate(3, GR_FVF_POSITION, vertices, 6, indices, 0));
    geom->m_collisionCount = 1;
    geom->m_collisionGeosets = &deck;

    HHandle texture = Keep(IGrTextureCreate());
    HMapOverlay handle = MapOverlayCreateCircle(20, 1, &texture, nullptr);
    MapOverlay* o = static_cast<MapOverlay*>(handle->object);
    MapOverlaySetPosition(handle, {50, 60, 1}, {0, 1});
    TArray<HGrModel> models;
    MapOverlayRenderAll(&map->overlays, 0, &models);
    ASSERT_EQ(models.Count(), 1u);
    ASSERT_TRUE(o->mesh);
    const HGrModel built = o->model;
    HGrGeoset expect = nullptr;
    uint32_t sum = 0, changed = 0;
    float z = 0;
    // Repeats the steps that rebuilding the mesh takes: the altitude at the overlay's place, then
    // the prop's collision layer around it within the radius of 20. Equal checksums show that the
    // overlay was built from that same geometry.
    ASSERT_TRUE(MapQueryAltitude({50, 60, 1}, 20, &z, nullptr));
    ModelGetCollisionGeoset(model, {50, 60, z}, 1, 20, &expect, &sum, &changed);
    HandleClose(expect);
    EXPECT_EQ(o->checksum, sum);
    // The prop loses its model: the rebuild finds nothing to ask and keeps the old one.
    records[1].model = nullptr;
    // Moving the overlay forces a rebuild on the next render. Without a move the kept model could
    // simply mean that nothing was asked.
    MapOverlaySetPosition(handle, {80, 60, 1}, {0, 1});
    models.Shrink(0);
    MapOverlayRenderAll(&map->overlays, 0, &models);
    EXPECT_EQ(models.Count(), 1u);
    EXPECT_EQ(o->model, built);
    // Closed while the geometry and props that the overlay was built from are still in place; the
    // restoring follows after it.
    HandleClose(handle);

    geom->m_collisionCount = keptCount;
    geom->m_collisionGeosets = keptGeosets;
    map->props = kept;
    props.propArray.Clear();
    planes.Shrink(0);
}

// The prop under a ray: the bounds only filter (they do not shorten the distance), a
// drawn model's hit does; the last prop in index order that is hit wins.
TEST_F(MapFacadeTest, PropAtTheRay) {
    Load();
    MapData* map = MapGetData();
    // Props drawn as a triangle across the x axis at their x, facing both ways; the last
    // one's bounds stand beside the axis, so the ray never counts it.
    Props props;
    PropsModelData data;
    data.radius = 10;
    data.value2 = 40;
    data.value3 = -40;
    IProps::Prop records[4];
    const float xs[4] = {100, 50, 300, 20};
    HGrMaterial material = Keep(GrMaterialCreateColor(0xFFFFFFFF));
    for (uint32_t i = 0; i < 4; ++i) {
        const float x = xs[i];
        const float vertices[3][3] = {{x, -5, -5}, {x, 5, -5}, {x, 0, 5}};
        const uint16_t indices[6] = {0, 2, 1, 0, 1, 2};
        HHandle geoset = Keep(GrGeosetCreate(3, GR_FVF_POSITION, vertices, 6, indices, 0));
        HGrModel model = Keep(GrModelCreate(1, &geoset, &material, nullptr, nullptr));
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(model, 0);
        IProps::Prop& prop = records[i];
        prop.index = i;
        // The last prop's triangle crosses the axis at x 20, nearer than the others, but its
        // position is moved to y 100 with a radius of 10. A ray along the axis misses the bounds,
        // so the triangle is not tested.
        prop.pos = {x, i == 3 ? 100.0f : 0.0f, 0};
        prop.modelData = &data;
        prop.model = model; // only tested for presence
        // A prop finds its drawn models as a range in the shared list: start, count and a stamp
        // that matches the list's own. Each prop here owns one entry.
        prop.grStamp = props.grStamp;
        prop.grIndex = props.grModels.Count();
        prop.grCount = 1;
        props.grModels.Add(model);
        props.propArray.Add(&prop);
    }
    Props* kept = map->props;
    map->props = &props;
    struct Case {
        float distance;
        bool hit;
        uint32_t index;
        float out;
    } cases[] = {
        {1000, true, 1, 50}, // prop 0 at 100, then the nearer prop 1; prop 2 is behind
        {75, true, 1, 50},   // prop 0 out of reach
        {45, false, 0, 45},  // short of all: left alone
    };
    // The distance is both limit and result. With 1000, prop 0 shortens it to 100, prop 1 to 50,
    // and prop 2 at 300 is then too far. With 45 nothing is reached: the distance stays and the
    // index, 9 before, is set to 0.
    for (const Case& c : cases) {
        float distance = c.distance;
        uint32_t index = 9;
        EXPECT_EQ(MapQueryPropAt({0, 0, 0}, {1, 0, 0}, &distance, &index), c.hit) << c.distance;
        EXPECT_EQ(index, c.index) << c.distance;
        EXPECT_NEAR(distance, c.out, 0.01f) << c.distance;
    }
    // Looking back from x 400: prop 0 is met first in index order, prop 2 is nearer.
    float distance = 1000;
    uint32_t index = 9;
    // From x 400 looking back, prop 0 is hit at 300 and becomes the limit, prop 1 at 350 is beyond
    // it, and prop 2 at 100 takes over as the last and nearest hit.
    EXPECT_TRUE(MapQueryPropAt({400, 0, 0}, {-1, 0, 0}, &distance, &index));
    EXPECT_EQ(index, 2u);
    EXPECT_NEAR(distance, 100, 0.01f);
    map->props = kept;
    // The array holds pointers to the records on the stack, so it is emptied before those go out
    // of scope.
    props.propArray.Clear();
    props.grModels.Clear();
}

// On a prop's path plane the surface comes from the class flags of the prop's model:
// 0x100 before 0x10 before 0x80; none of them, or no model, gives 0.
TEST_F(MapFacadeTest, SurfaceOfAPropLayerFromItsModelsClass) {
    Load();
    MapData* map = MapGetData();
    // Plane 1 is layer 0 of prop 1; prop 0 has no model.
    TArray<PathMap>& planes = map->path->staticData->map;
    ASSERT_EQ(planes.Count(), 0u);
    PathMap ground = {}, layer = {};
    ground.propIndex = ground.propLayer = -1;
    layer.propIndex = 1;
    planes.Add(ground);
    planes.Add(layer);
    Props props;
    IProps::Prop records[2];
    const Coord3f at = {10, 20, 0};
    HModel model = Keep(ModelCreate(u"surface.mdl", &at));
    records[1].model = model;
    props.propArray.Add(&records[0]);
    props.propArray.Add(&records[1]);
    Props* kept = map->props;
    map->props = &props;
    // A reference into the model's geometry, so each case changes what the query reads without
    // building another model. The old flags are put back before the model goes.
    uint32_t& classFlags = ModelGet(model)->m_geom->m_classFlags;
    const uint32_t keptFlags = classFlags;
    struct Case {
        uint32_t flags, surface;
    } cases[] = {{0x190, 28}, {0x90, 40}, {0x80, 12}, {0x100, 28}, {0x10, 40}, {0x6F, 0}};
    // 0x190 holds all three bits and gives 28 because 0x100 is tested first. 0x90 holds 0x10 and
    // 0x80 and gives 40. 0x6F holds none of the three, so the surface is 0.
    for (const Case& c : cases) {
        classFlags = c.flags;
        EXPECT_EQ(MapQuerySurface({10, 20, 1, nullptr}), c.surface) << c.flags;
    }
    classFlags = keptFlags;
    records[1].model = nullptr;
    EXPECT_EQ(MapQuerySurface({10, 20, 1, nullptr}), 0u);
    map->props = kept;
    props.propArray.Clear();
    planes.Shrink(0);
}

// The intersection meets the drawn props' collision layers and the ground along the same
// shrinking distance: a prop layer above the ground gives its path plane, ground in front
// of a layer gives plane 0.
TEST_F(MapFacadeTest, IntersectAllMeetsPropLayersAndTheGround) {
    Load();
    MapData* map = MapGetData();
    // The key packs the prop index into the upper 16 bits and the layer into the lower: prop 1,
    // layer 0, mapped to path plane 7.
    map->path->staticData->propLayers.Add({1u << 16 | 0, 7});
    Props props;
    IProps::Prop records[2];
    const Coord3f at = {0, 0, 0};
    HModel model = Keep(ModelCreate(u"layered.mdl", &at));
    records[1].index = 1;
    records[1].model = model;
    props.propArray.Add(&records[0]);
    props.propArray.Add(&records[1]);
    // The intersection looks at drawn props, which are those in this list; being in propArray
    // alone would not be enough.
    props.mainList.Add(&records[1]);
    Props* kept = map->props;
    map->props = &props;
    CModelGeom* geom = ModelGet(model)->m_geom;
    const uint32_t keptCount = geom->m_collisionCount;
    HGrGeoset* keptGeosets = geom->m_collisionGeosets;
    const Coord3f from = {100, 200, -1000};
    float ground = 25000;
    // The distance goes in as the limit of 25000 and comes back as the way to the ground, which
    // the second case uses to place a layer 200 units behind it.
    ASSERT_TRUE(MapQueryIntersection(from, {0, 0, 1}, &ground));
    struct Case {
        float z;
        uint32_t plane;
        float hitZ;
    } cases[] = {{-200, 7, -200}, {from.z + ground + 200, 0, from.z + ground}};
    // The first layer is 800 units along the ray and in front of the ground, so plane 7 is
    // reported at z -200. The second lies behind the ground, which has already shortened the
    // distance, so plane 0 is reported at the ground's height. The ray at {100, 200} passes inside
    // the triangle in both.
    for (const Case& c : cases) {
        const float vertices[3][3] = {{0, 0, c.z}, {300, 0, c.z}, {0, 400, c.z}};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 1};
        HGrGeoset layer = Keep(GrGeosetCreate(3, GR_FVF_POSITION, vertices, 6, indices, 0));
        geom->m_collisionCount = 1;
        geom->m_collisionGeosets = &layer;
        Coord3f point = {};
        uint32_t plane = 9;
        EXPECT_TRUE(MapQueryIntersectAll(from, {0, 0, 1}, &point, &plane)) << c.z;
        EXPECT_EQ(plane, c.plane) << c.z;
        EXPECT_EQ(point.x, from.x);
        EXPECT_NEAR(point.z, c.hitZ, 0.01f) << c.z;
    }
    geom->m_collisionCount = keptCount;
    geom->m_collisionGeosets = keptGeosets;
    map->props = kept;
    props.propArray.Clear();
    props.mainList.Clear();
}

using MapFacadeDeathTest = MapFacadeTest;

// The suite runs under an alias ending in DeathTest because GoogleTest runs suites with such names
// ahead of the others.
TEST_F(MapFacadeDeathTest, CallerErrorsAssert) {
    // The sound device runs a thread: re-run the program rather than fork it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Load();
    TArray<HGrModel> models;
    EXPECT_EXIT(MapRender(0, nullptr, nullptr, nullptr, nullptr), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: models"));
    bool clear;
    EXPECT_EXIT(MapRender(0, &models, nullptr, &clear, nullptr), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: !clear || clearColor"));
    // Leaves one entry in the shared list, which MapWarmUp refuses to start with. Each expected
    // exit happens in a child process, so the parent goes on and has to remove the entry itself.
    MapGetData()->renderModels.Add(nullptr);
    EXPECT_EXIT(MapWarmUp({0, 0, 0}, {1, 0, 0}, {0, 0, -1}, nullptr), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: !map->renderModels.Count()"));
    MapGetData()->renderModels.Shrink(0);
    EXPECT_EXIT(MapLoad(nullptr, nullptr, nullptr), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: filename"));
}

TEST_F(MapFacadeDeathTest, QueryAndOverlayErrorsAssert) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Coord3f a, b;
    // Checked before Load on purpose: the assertion is about having no map at all.
    EXPECT_EXIT(MapGetMissionVectors(&a, &b), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: map"));
    Load();
    Coord2f size;
    EXPECT_EXIT(MapGetElementSize(&size, MAP_ELEMENTS), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: element < MAP_ELEMENTS"));
    EXPECT_EXIT(MapQueryVertexRect({0, 0, 10, 10}, 0, nullptr, nullptr, nullptr),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: vertexRect"));
    MapLights lights;
    EXPECT_EXIT(MapGetLights(2, &lights), ::testing::ExitedWithCode(1),
                HasSubstr("No valid case for switch variable 'type'"));
    // The default map ends at 3072 on each side, so this point lies far outside and no altitude
    // can be found.
    EXPECT_EXIT(MapGetTerrainAltitude({1e7f, 1e7f}, 1), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: found"));
    HHandle texture = Keep(IGrTextureCreate());
    HMapOverlay overlay = MapOverlayCreateCircle(5, 1, &texture, nullptr);
    EXPECT_EXIT(MapOverlaySetTextureScale(overlay, 1.001f), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: scale <= 1.0f"));
    // The overlay was made with one texture, so layer 1 is the first index past the end.
    EXPECT_EXIT(MapOverlayGetLayerTexture(overlay, 1), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: index < m_count"));
    // A texture handle is passed where an overlay handle belongs; the forwarders check the kind of
    // handle before using the object behind it.
    EXPECT_EXIT(MapOverlaySetColor(texture, 0), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion"));
    HandleClose(overlay);
}

// The last camera given to an update, per map: a new map starts without one.
TEST_F(MapFacadeTest, LastCameraOfTheCurrentMap) {
    Load();
    Coord3f position = {9, 9, 9}, target = {9, 9, 9};
    MapGetCamera(&position, &target);
    // The outputs start at 9, so zeros show that the call wrote all the fields, even though no
    // update has run yet.
    EXPECT_EQ(position.x + position.y + position.z + target.x + target.y + target.z, 0);
    Update({1, 2, -3}, {4, 5, 6});
    // A second, different camera, so the values read back show that the latest update counts and
    // not the first.
    Update({10, 20, -30}, {40, 50, 60});
    MapGetCamera(&position, &target);
    EXPECT_EQ((std::vector<float>{position.x, position.y, position.z, target.x, target.y, target.z}),
              (std::vector<float>{10, 20, -30, 40, 50, 60}));
    Load();
    MapGetCamera(&position, &target);
    EXPECT_EQ(position.x, 0) << "a new map forgets the old camera";
}

TEST_F(MapFacadeDeathTest, NoCameraWithoutAMap) {
    // There is no Load in this test: asking for the camera needs a current map, whereas a fresh
    // map without an update answers with zeros.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Coord3f position, target;
    EXPECT_EXIT(MapGetCamera(&position, &target), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: map"));
}

} // namespace

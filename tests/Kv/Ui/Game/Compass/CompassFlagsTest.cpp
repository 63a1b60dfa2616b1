// The compass's flags over the game feeder: heroes, markers and flags come as the game
// server sends them, the compass's commands go out as the character client's messages
// (0x19 a hero's flag {agent, x, y, plane}, 0x1a the party-wide flag {x, y, plane}), the
// flag sound through the mute sound recorder.
#include "Kv/Ui/Game/GameFeeder.h"
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/AgentView/AvFlag.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/Compass/Compass.h"
#include "Kv/Ui/Game/Compass/CompassFlags.h"
#include "Kv/Ui/Game/Compass/CompassMarker.h"

#include "Base/Rtl/File.h"
#include "Engine/Frame/FrameContent.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Img/ImgBlt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"
#endif

namespace {

constexpr AgentId COMPASS_FLAGS_OWN = 1, COMPASS_FLAGS_HERO1 = 40, COMPASS_FLAGS_HERO2 = 41;
constexpr uint32_t COMPASS_FLAGS_MSG_HERO = 0x19, COMPASS_FLAGS_MSG_PARTY = 0x1a;
const uintptr_t COMPASS_FLAGS_INF = gm_feed::Bits(INFINITY);

uintptr_t FloatBits(float value) {
    return gm_feed::Bits(value);
}

// A point on the command arc's ring (radius 0.42 of the size, upper half) whose cosine is c.
Coord2f CompassFlagsRingPoint(float size, float c) {
    return {(0.42f * c + 0.5f) * size, (-0.42f * std::sqrt(1 - c * c) + 0.5f) * size};
}

} // namespace

class CompassFlagsTest : public CGameFeedTest {
protected:
    void SetUp() override {
#if defined(_WIN32)
        // The art is read from the default archive (empty: the textures stay blank).
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
#endif
        CGameFeedTest::SetUp();
        // The recording back end: the mini-map's textures go to a device.
        m_recorder = std::make_unique<CGrDdiRecorder>();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        ImgBltStartup(); // the mini-map's blocks are converted
        PrefTestSeams seams = {};
        seams.nowMs = [] { return 1000u; };
        seams.timerSet = [](float, EventHandler, uint32_t) {};
        seams.timerKill = [](EventHandler, uint32_t) {};
        seams.loadLocal = [](void*) { return false; };
        seams.saveLocal = [](void*) { return true; };
        PrefTestSetSeams(&seams);
        PrefTestReset();
        PrefInitialize();
        PrefSetFlag(COMPASS_PREF_NORTH_UP, 1); // the disc does not turn with the camera
        // The mute sound device; the cache's file opens are the sounds played.
        static SndDevice s_device = *NullDevGetDevice();
        s_device.Init = [] { return true; };
        SndTestReset();
        SndTestSetDevice(SND_DEVICE_SILENT, &s_device);
        SndTestSetFileOps(&UiKitSoundOps());
        SndDecodeTestSetManual(true);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(1);
        UiKitSoundLog().clear();
        EnterMap(gm_feed::GAME_FEED_EXPLORABLE);
        OwnCharacter(COMPASS_FLAGS_OWN, {1000, 1000});
        Hero(COMPASS_FLAGS_HERO1, 5);
        Hero(COMPASS_FLAGS_HERO2, 6);
        Turn(100);
        AvSetFocusAgent(COMPASS_FLAGS_OWN, true);
        ASSERT_EQ(CharCliHeroGetActivatedCount(), 2u);
        CharMsgTestSetSend(gm_test::SentValues);
        // A 1024 x 768 screen for the frames' layout.
        FrameComputeScale(1024, 768);
        FrameLayoutRun();
        Clear();
    }
    void TearDown() override {
        if (FrameIsValid(m_compass))
            FrameDestroy(m_compass);
        CompassFlagsDestroy(m_flags);
        CompassMarkerDestroy(m_markers);
        HandleCloseIfValid(m_icons);
        if (FrameIsValid(m_plain))
            FrameDestroy(m_plain);
        for (uint32_t flag = 0; flag < AV_FLAGS; ++flag)
            AvFlagsRelease(flag);
        CharMsgTestSetSend(nullptr);
        SndShutdown();
        SndTestReset();
        SndTestSetDevice(SND_DEVICE_SILENT, nullptr);
        SndTestSetFileOps(nullptr);
        SndDecodeTestSetManual(false);
        PrefTestReset();
        PrefTestSetSeams(nullptr);
        HandleCloseIfValid(m_device);
        m_recorder.reset();
        CGameFeedTest::TearDown();
#if defined(_WIN32)
        HandleClose(m_archive);
#endif
    }
    // The server's flag messages.
    void HeroFlag(AgentId agent, float x, float y, uint32_t plane = 0) {
        EXPECT_TRUE(
            Receive(Rec(0x65).Word(agent).Word(FloatBits(x)).Word(FloatBits(y)).Word(plane)));
    }
    void PartyFlag(float x, float y, uint32_t plane = 0) {
        EXPECT_TRUE(Receive(Rec(0x66).Word(FloatBits(x)).Word(FloatBits(y)).Word(plane)));
    }
    // A map marker: team colour, flags, icon file.
    void Marker(uint32_t id, float x, float y, uint32_t flags) {
        EXPECT_TRUE(Receive(Rec(0x8c)
                                .Word(id)
                                .Word(FloatBits(x))
                                .Word(FloatBits(y))
                                .Word(0)
                                .Word(0)
                                .Word(flags)
                                .Word(7000 + id)
                                .Text(u"m", 8)));
    }
    // The whole compass, laid out in a 220 x 200 frame (the disc {0, 18.2, 181.8, 200}).
    void Compass() {
        m_compass = FrameCreate(0, 0, 14, CompassFrameProc, nullptr, nullptr);
        FrameSetRect(m_compass, {0, 0}, {220, 200});
        Update();
    }
    static void Update() {
        FrameLayoutRun();
        FrameContentOnUpdate(0);
    }
    uint32_t Models(uint32_t layer) const {
        const CFrameContent& content = FrameFromId(m_compass)->content;
        return layer < content.m_layerCount ? content.m_layers[layer].Count() : 0;
    }
    uint32_t Ask(uint32_t msg, uintptr_t param = 0) {
        uint32_t answer = 99;
        FrameSendMessage(m_compass, msg, reinterpret_cast<const void*>(param), &answer);
        return answer;
    }
    void Release(const Coord2f& p) {
        FrameMouseMsg mouse = {0, 0, p.x, p.y, 1, 0, 0};
        FrameMsgSendToClasses(FrameFromId(m_compass), FRAME_MSG_MOUSE_UP, &mouse, nullptr);
    }
    // Arms a command by its button (0..3) on the arc.
    void Arm(uint32_t command) {
        static const float s_cosines[4] = {-0.4f, -0.1f, 0.2f, 0.5f};
        if (Ask(COMPASS_MSG_GET_COMMAND) != COMPASS_NO_COMMAND)
            Release(CompassFlagsRingPoint(200 / 1.1f,
                                          0.95f)); // beside the buttons: keeps nothing armed
        Release(CompassFlagsRingPoint(200 / 1.1f, s_cosines[command]));
        ASSERT_EQ(Ask(COMPASS_MSG_GET_COMMAND), command);
    }
    void Drop(const Coord2f& p, bool doubleClick = false) {
        uint32_t accept = 0;
        FrameDragMsg drop = {p.x, p.y, 0, nullptr, {&accept}, 0, doubleClick ? 1u : 0u};
        FrameMsgSendToClasses(FrameFromId(m_compass), FRAME_MSG_DRAG_DROP, &drop, nullptr);
    }
    static std::vector<std::vector<uintptr_t>> Sent() {
        return gm_test::R().values;
    }
    static std::vector<uintptr_t> HeroSent(AgentId agent, float x, float y, uint32_t plane = 0) {
        return {COMPASS_FLAGS_MSG_HERO, agent, FloatBits(x), FloatBits(y), plane};
    }
    static std::vector<uintptr_t> PartySent(float x, float y, uint32_t plane = 0) {
        return {COMPASS_FLAGS_MSG_PARTY, FloatBits(x), FloatBits(y), plane};
    }
    static uint32_t FlagSounds() {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(COMPASS_FLAGS_SOUND, path);
        uint32_t n = 0;
        for (const std::u16string& sound : UiKitSoundLog())
            n += sound == path;
        return n;
    }
    // The flag layer alone, over its own icon list and marker layer.
    void Layer() {
        m_plain = FrameCreate(0, 0, 0, FrameDefProc, nullptr, nullptr);
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(COMPASS_ART_FLAG_ICONS, path);
        m_icons = FrameImageListCreateFromArt(17, 7, 18, {32, 32}, {128, 64}, path, 8);
        m_markers = CompassMarkerCreate(m_plain, {0, 18.2f, 181.8f, 200});
        m_flags = CompassFlagsCreate(m_plain, m_icons, m_markers);
    }

#if defined(_WIN32)
    CIoTestFolder m_folder{"compassflags"};
    HArchive m_archive = nullptr;
#endif
    std::unique_ptr<CGrDdiRecorder> m_recorder;
    HGrDevice m_device = nullptr;
    FrameId m_compass = 0, m_plain = 0;
    HFrameImageList m_icons = nullptr;
    CompassMarker* m_markers = nullptr;
    CompassFlags* m_flags = nullptr;
};

TEST(CompassFlagIcons, ImageBySlotAndMarker) {
    const struct {
        uint32_t slot;
        bool onMarker;
        uint32_t image;
    } rows[] = {{0, false, 0}, {3, false, 3}, {3, true, 7}, {4, false, 1},
                {5, false, 1}, {5, true, 5},  {7, true, 5}};
    for (const auto& row : rows)
        EXPECT_EQ(CompassFlagsIconImage(row.slot, row.onMarker), row.image)
            << row.slot << " " << row.onMarker;
}

// Slots follow the server's flag messages: icons with their variant, the world flags and
// the placement sound; removal closes the icon and the world flag.
TEST_F(CompassFlagsTest, SlotsFollowTheServersFlags) {
    HeroFlag(COMPASS_FLAGS_HERO1, 1500, 1000); // placed before the compass exists
    Marker(3, 3000, 3000, 0x3);
    Layer();
    ASSERT_TRUE(m_flags->slots[1].icon);
    EXPECT_EQ(m_flags->slots[1].image, 1u);
    EXPECT_EQ(m_flags->slots[1].x, 1500.0f);
    EXPECT_FALSE(m_flags->slots[0].icon);
    EXPECT_FALSE(m_flags->slots[2].icon);

    // Hero 2's flag on the marker: the marker variant, kept when the flag moves away.
    const auto hero2 = [&](float x, float y) {
        HeroFlag(COMPASS_FLAGS_HERO2, x, y);
        CompassFlagsOnHero(m_flags, COMPASS_FLAGS_HERO2, {x, y, 0, 0});
    };
    hero2(3000 + 500, 3000); // 500 units from the marker: still on it (up to 519)
    EXPECT_EQ(m_flags->slots[2].image, 6u);
    EXPECT_TRUE(AvFlagsIsPlaced(2));
    EXPECT_EQ(FlagSounds(), 1u);
    hero2(100, 100);
    EXPECT_EQ(m_flags->slots[2].image, 6u);
    EXPECT_EQ(m_flags->slots[2].x, 100.0f);
    // Removed, then placed anew off the marker.
    hero2(INFINITY, INFINITY);
    EXPECT_FALSE(m_flags->slots[2].icon);
    EXPECT_FALSE(AvFlagsIsPlaced(2));
    hero2(100, 100);
    EXPECT_EQ(m_flags->slots[2].image, 2u);
    hero2(INFINITY, INFINITY);
    hero2(3000 + 520, 3000); // 520: off the marker
    EXPECT_EQ(m_flags->slots[2].image, 2u);

    CompassFlagsOnParty(m_flags, {2000, 2000, 0, 0});
    EXPECT_EQ(m_flags->slots[0].image, 0u);
    EXPECT_TRUE(AvFlagsIsPlaced(0));

    // An agent that is not an activated hero: logged, nothing changes.
    Logged();
    CompassFlagsOnHero(m_flags, 99, {10, 10, 0, 0});
    EXPECT_NE(Logged().find("CompassFlagsOnHero (agent 99): not an activated hero"),
              std::string::npos);
    for (uint32_t slot = 3; slot < AI_COMMAND_FLAGS; ++slot)
        EXPECT_FALSE(m_flags->slots[slot].icon) << slot;
    // A slot past the world flags is logged and ignored, never asserted.
    CompassFlagsSetSlot(m_flags, AV_FLAGS, {10, 10, 0, 0});
    EXPECT_NE(Logged().find("CompassFlagsSetSlot (slot 8): past the world flags"),
              std::string::npos);

    // Icons sit on the disc, 32 / 256 of its size: the party flag 1,000 units north-east,
    // hero 1's 9,000 east, held on the rim.
    CompassFlagsOnHero(m_flags, COMPASS_FLAGS_HERO1, {10000, 1000, 0, 0});
    CompassFlagsUpdate(m_flags, {1000, 1000}, {0, 1}, {0, 18.2f, 181.8f, 200});
    const struct {
        uint32_t slot;
        float x, y;
    } rows[] = {{0, 0.590278f * 181.8f, 0.590278f * 181.8f + 18.2f},
                {1, 0.90625f * 181.8f, 109.1f}};
    for (const auto& row : rows) {
        const GrMatrix& m =
            *IGrModelGetWorldTransform(IGrModelFromHandle(m_flags->slots[row.slot].icon), 0);
        EXPECT_NEAR(m.m[0][3], row.x, 1e-3) << row.slot;
        EXPECT_NEAR(m.m[1][3], row.y, 1e-3) << row.slot;
        EXPECT_NEAR(m.m[0][0], 181.8f * 32 / 256, 1e-4) << row.slot;
    }
}

// The compass's commands: placements by world point and on the disc or a marker, removal
// by clear-all and message 76, the wiring of the server's flag messages.
TEST_F(CompassFlagsTest, CommandsSendTheFlagMessages) {
    Marker(4, 2000, 1000, 0x3);
    Compass();
    ASSERT_EQ(Models(9), 1u) << "the marker's atlas group";
    const uint32_t dots = Models(8); // the dot layer's models share the flags' layer

    // World points: hero 2's flag (0x19), the party-wide flag (0x1a); nothing unarmed.
    Arm(2);
    const Coord2f point = {500, 600};
    FrameSendMessage(m_compass, COMPASS_MSG_WORLD_POINT, &point, nullptr);
    EXPECT_EQ(Ask(COMPASS_MSG_GET_COMMAND), COMPASS_NO_COMMAND);
    Arm(0);
    FrameSendMessage(m_compass, COMPASS_MSG_WORLD_POINT, &point, nullptr);
    FrameSendMessage(m_compass, COMPASS_MSG_WORLD_POINT, &point, nullptr);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uintptr_t>>{HeroSent(COMPASS_FLAGS_HERO2, 500, 600),
                                                           PartySent(500, 600)}));
    Clear();

    // A click in the view whose ray meets nothing (no ground here): nothing sent, the
    // command is spent; unarmed, the click is not the compass's.
    Arm(1);
    FrameDragMsg click = {0, 0, 0, nullptr, {nullptr}, 0, 0};
    uint32_t taken = 0;
    FrameSendMessage(m_compass, COMPASS_MSG_WORLD_CLICK, &click, &taken);
    EXPECT_EQ(taken, 1u);
    EXPECT_EQ(Ask(COMPASS_MSG_GET_COMMAND), COMPASS_NO_COMMAND);
    FrameSendMessage(m_compass, COMPASS_MSG_WORLD_CLICK, &click, &taken);
    EXPECT_EQ(taken, 0u);
    EXPECT_TRUE(Sent().empty());

    // Drops: the disc's middle is the focus agent's position; on the marker, the marker's
    // position; outside the disc nothing.
    const float side = 200 / 1.1f,
                middleY = 200 - side / 2; // the disc's square, at the frame's top
    Arm(1);
    Drop({side / 2, middleY});
    Arm(2);
    const float markerX = (0.5f + 1000 * 0.40625f / 4500) * side;
    Drop({markerX + 3, middleY});
    Arm(2);
    Drop({181, 30}); // a corner of the disc's square
    EXPECT_EQ(Sent(),
              (std::vector<std::vector<uintptr_t>>{HeroSent(COMPASS_FLAGS_HERO1, 1000, 1000),
                                                   HeroSent(COMPASS_FLAGS_HERO2, 2000, 1000)}));
    EXPECT_EQ(Ask(COMPASS_MSG_GET_COMMAND), COMPASS_NO_COMMAND);
    Clear();

    // The server's flags reach the slots: icons on layer 8, the world flags, the sound.
    HeroFlag(COMPASS_FLAGS_HERO2, 2000, 1000);
    PartyFlag(1200, 1200);
    Update();
    EXPECT_EQ(Models(8), dots + 2);
    EXPECT_TRUE(AvFlagsIsPlaced(2));
    EXPECT_TRUE(AvFlagsIsPlaced(0));
    EXPECT_EQ(FlagSounds(), 1u); // the sound cache opens its file once
    EXPECT_EQ(Ask(COMPASS_MSG_IS_FLAG_PLACED, 0), 1u);
    EXPECT_EQ(Ask(COMPASS_MSG_IS_FLAG_PLACED, 2), 1u);
    EXPECT_EQ(Ask(COMPASS_MSG_IS_FLAG_PLACED, 1), 0u);

    // Message 76: the placed ones, party-wide first, with the removal point.
    Clear();
    FrameSendMessage(m_compass, COMPASS_MSG_CLEAR_FLAGS, nullptr, nullptr);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uintptr_t>>{
                          {COMPASS_FLAGS_MSG_PARTY, COMPASS_FLAGS_INF, COMPASS_FLAGS_INF, 0},
                          {COMPASS_FLAGS_MSG_HERO, COMPASS_FLAGS_HERO2, COMPASS_FLAGS_INF,
                           COMPASS_FLAGS_INF, 0}}));
    // The clear-all button sends the same.
    Clear();
    Release(CompassFlagsRingPoint(200 / 1.1f, 0.7f));
    EXPECT_EQ(Sent().size(), 2u);
    // Only (+infinity, +infinity) removes: other points that are not finite are the
    // server's faults, logged and dropped.
    Logged();
    HeroFlag(COMPASS_FLAGS_HERO2, -INFINITY, -INFINITY);
    PartyFlag(NAN, 5);
    EXPECT_TRUE(AvFlagsIsPlaced(2));
    EXPECT_TRUE(AvFlagsIsPlaced(0));
    const std::string logged = Logged();
    EXPECT_NE(logged.find("CommandMoveToPoint (x -inf): not a finite number"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("CharCliSetPoint (x nan): not a finite number"), std::string::npos)
        << logged;
    // The server's removals empty the slots.
    HeroFlag(COMPASS_FLAGS_HERO2, INFINITY, INFINITY);
    PartyFlag(INFINITY, INFINITY);
    Update();
    EXPECT_EQ(Models(8), dots);
    EXPECT_FALSE(AvFlagsIsPlaced(2));
    // Nothing placed: the clear-all area clears nothing and disarms.
    Clear();
    Arm(1);
    Release(CompassFlagsRingPoint(200 / 1.1f, 0.7f));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Ask(COMPASS_MSG_GET_COMMAND), COMPASS_NO_COMMAND);
    // A double-click drop on button 2 clears hero 2's flag alone.
    HeroFlag(COMPASS_FLAGS_HERO1, 10, 10);
    HeroFlag(COMPASS_FLAGS_HERO2, 20, 20);
    Clear();
    Arm(2);
    Drop(CompassFlagsRingPoint(200 / 1.1f, 0.2f), true);
    EXPECT_EQ(Sent(),
              (std::vector<std::vector<uintptr_t>>{{COMPASS_FLAGS_MSG_HERO, COMPASS_FLAGS_HERO2,
                                                    COMPASS_FLAGS_INF, COMPASS_FLAGS_INF, 0}}));
}

// Outside game maps the character client sends nothing.
TEST_F(CompassFlagsTest, OnlyOnGameMaps) {
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    CompassFlagsSend(0, {1, 2, 0, 0});
    CompassFlagsSend(1, {1, 2, 0, 0});
    EXPECT_TRUE(Sent().empty());
    MissionCliTestSetMap(MISSION_MAP_GAME);
    CompassFlagsSend(3, {1, 2, 0, 0}); // no third hero
    CompassFlagsSend(COMPASS_NO_COMMAND, {1, 2, 0, 0});
    EXPECT_TRUE(Sent().empty());
    EXPECT_NE(Logged().find("CompassFlagsSend (command 3): no such activated hero"),
              std::string::npos);
}

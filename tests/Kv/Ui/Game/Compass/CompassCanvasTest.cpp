// The compass canvas in the compass frame over the game feeder, on the recording back end
// with the context clock stepped in milliseconds and the sound system on the mute device:
// the pointer's strokes and clicks as the 0x2A messages the server gets, strokes and pings
// the server sends (0x90, 0x91), the ping's ring, marker and sound, the path stroke and
// the ribbon's dynaset.
#include "../GameFeeder.h"

#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/Compass/Compass.h"
#include "Kv/Ui/Game/Compass/CompassCanvas.h"

#include "Base/Rtl/File.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContent.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// The canvas's art comes from a scratch archive: Windows only.
#if defined(_WIN32)

#include "Base/Os/Win32/IoFileTestUtil.h"

namespace {

constexpr AgentId CANVAS_OWN = 1;
// A 220 x 200 frame: the disc {0, 18.18, 181.82, 200}.
constexpr float CANVAS_FRAME_W = 220, CANVAS_FRAME_H = 200;
constexpr float CANVAS_W = 200 / 1.1f, CANVAS_Y0 = 200 - 200 / 1.1f;

struct CanvasDraw {
    uint32_t ms; // the clock when it was sent
    uint32_t id;
    std::vector<uint32_t> words;
};
std::vector<CanvasDraw>& CanvasDraws() {
    static std::vector<CanvasDraw> draws;
    return draws;
}
std::vector<uint32_t>& CanvasOtherMsgs() {
    static std::vector<uint32_t> ids;
    return ids;
}

// The character client's messages as sent: 0x2A with its knot words read at once.
void CanvasSent(const uintptr_t* values, uint32_t count) {
    if (values[0] != 0x2a) {
        CanvasOtherMsgs().push_back(uint32_t(values[0]));
        return;
    }
    ASSERT_EQ(count, 4u);
    const auto* words = reinterpret_cast<const uint32_t*>(values[3]);
    CanvasDraws().push_back(
        {TimeGetMs(), uint32_t(values[1]), std::vector<uint32_t>(words, words + values[2])});
}

std::vector<std::u16string>& CanvasSounds() {
    static std::vector<std::u16string> sounds;
    return sounds;
}
// The mute device's file opens: the sounds asked for.
const SndFileOps& CanvasSoundOps() {
    static const SndFileOps ops = {[](const char16_t* path, uint32_t* error) -> HFile {
                                       CanvasSounds().push_back(path);
                                       *error = 2;
                                       return nullptr;
                                   },
                                   [](HFile) { return false; },
                                   [](HFile, uint32_t* bytes) -> const void* {
                                       *bytes = 0;
                                       return nullptr;
                                   },
                                   [](HFile, const void*) {}};
    return ops;
}

uint32_t CanvasKnotWord(float worldX, float worldY) {
    return uint32_t(uint16_t(CompassKnotFromWorld(worldY))) << 16 |
           uint16_t(CompassKnotFromWorld(worldX));
}

} // namespace

class CompassCanvasTest : public CGameFeedTest {
protected:
    void SetUp() override {
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        CGameFeedTest::SetUp();
        TimeUseContextClock(); // the canvas's clock is the turn's
        m_recorder = std::make_unique<CGrDdiRecorder>();
        ImgStartup();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        PrefTestSeams seams = {};
        seams.nowMs = [] { return 1000u; };
        seams.timerSet = [](float, EventHandler, uint32_t) {};
        seams.timerKill = [](EventHandler, uint32_t) {};
        seams.loadLocal = [](void*) { return false; };
        seams.saveLocal = [](void*) { return true; };
        PrefTestSetSeams(&seams);
        PrefTestReset();
        PrefInitialize();
        PrefSetFlag(COMPASS_PREF_NORTH_UP, 1); // the pointer's world point without the camera
        static SndDevice s_device = *NullDevGetDevice();
        s_device.Init = [] { return true; };
        SndTestReset();
        SndTestSetDevice(SND_DEVICE_SILENT, &s_device);
        SndTestSetFileOps(&CanvasSoundOps());
        SndDecodeTestSetManual(true);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(1);
        CanvasSounds().clear();
        CanvasDraws().clear();
        CanvasOtherMsgs().clear();
        CharMsgTestSetSend(CanvasSent);
        EnterMap(gm_feed::GAME_FEED_EXPLORABLE);
        OwnCharacter(CANVAS_OWN, {1000, 1000});
        AvSetFocusAgent(CANVAS_OWN, true);
        FrameComputeScale(1024, 768);
        m_parent = FrameCreate(0, 0, 0, FrameDefProc, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1024, 768});
        m_compass = FrameCreate(m_parent, 0, 14, CompassFrameProc, nullptr, nullptr);
        FrameSetRect(m_compass, {0, 0}, {CANVAS_FRAME_W, CANVAS_FRAME_H});
        Paint();
        m_canvas = CompassGetCanvas(m_compass);
        ASSERT_TRUE(m_canvas);
        Logged();
    }
    void TearDown() override {
        FrameDestroy(m_parent);
        CharMsgTestSetSend(nullptr);
        SndShutdown();
        SndTestReset();
        SndTestSetDevice(SND_DEVICE_SILENT, nullptr);
        SndTestSetFileOps(nullptr);
        SndDecodeTestSetManual(false);
        PrefTestReset();
        PrefTestSetSeams(nullptr);
        HandleClose(m_device);
        m_recorder.reset();
        CGameFeedTest::TearDown();
        TimeUseSystemClock();
        HandleClose(m_archive);
    }
    // The frame system's layout and content pass: the compass lays out and adds its models.
    static void Paint() {
        FrameLayoutRun();
        FrameContentOnUpdate(0);
    }
    void Mouse(uint32_t msg, const Coord2f& pixel) {
        const FrameMouseMsg mouse = {0, 0, pixel.x, pixel.y, 1, 1, 0};
        FrameMsgSendToClasses(FrameFromId(m_compass), msg, &mouse, nullptr);
    }
    // One rendered frame after ms on the context clock.
    void Frame(uint32_t ms) {
        TimeAdvance(ms);
        const FrameRenderMsg render = {float(ms) / 1000};
        FrameMsgSendToClasses(FrameFromId(m_compass), FRAME_MSG_RENDER, &render, nullptr);
    }
    // The pixel of a world point, north up around the own character.
    static Coord2f Pixel(float x, float y) {
        return CompassProject({x, y}, {1000, 1000}, {0, 1}, {0, CANVAS_Y0, CANVAS_W, 200});
    }
    const CIGrDynaset* Dynaset() const { return IGrDynasetResolve(m_canvas->dynaset); }
    const CompassDotVertex* Vertices() const {
        return reinterpret_cast<const CompassDotVertex*>(Dynaset()->m_vertexData.Ptr());
    }
    // The models of a content layer (the content holds handles of its own).
    std::vector<const CIGrModel*> Layer(uint32_t layer) const {
        std::vector<const CIGrModel*> out;
        for (HGrModel model : FrameFromId(m_compass)->content.m_layers[layer])
            out.push_back(IGrModelFromHandle(model));
        return out;
    }
    static bool Holds(const std::vector<const CIGrModel*>& layer, HGrModel model) {
        return std::find(layer.begin(), layer.end(), IGrModelFromHandle(model)) != layer.end();
    }
    // One 0x90 message: the knots' words in a slot of 16.
    bool ReceiveKnots(uint32_t sender, uint32_t id, std::vector<uint32_t> words) {
        auto rec = Rec(0x90).Word(sender).Word(id).Word(uint32_t(words.size()));
        words.resize(16);
        for (uint32_t word : words)
            rec.Word(word);
        return Receive(rec);
    }
    static const GrMatrix& World(HGrModel model) {
        return *IGrModelGetWorldTransform(IGrModelFromHandle(model), 0);
    }
    static uint32_t Color(HGrModel model) { return IGrModelFromHandle(model)->m_submodel[0].color; }

    CIoTestFolder m_folder{"compasscanvas"};
    HArchive m_archive = nullptr;
    std::unique_ptr<CGrDdiRecorder> m_recorder;
    HGrDevice m_device = nullptr;
    FrameId m_parent = 0;
    FrameId m_compass = 0;
    CompassCanvas* m_canvas = nullptr;
};

TEST_F(CompassCanvasTest, ADragGoesToTheServerAsKnotsAboutEveryQuarterSecond) {
    // East of the character, 96 units a step: one new knot a 32 ms frame.
    Mouse(FRAME_MSG_MOUSE_DOWN, Pixel(1000, 1000));
    ASSERT_TRUE(m_canvas->strokes.drawing);
    std::vector<uint32_t> expected = {CanvasKnotWord(1000, 1000)};
    for (uint32_t i = 1; i <= 40; ++i) {
        Frame(32);
        const float x = 1000 + 96.0f * float(i), y = 1000 - 48.0f * float(i);
        Mouse(FRAME_MSG_MOUSE_MOVE, Pixel(x, y));
        expected.push_back(CanvasKnotWord(x, y));
    }
    Mouse(FRAME_MSG_MOUSE_UP, Pixel(1000 + 96 * 40, 1000 - 48 * 40));
    expected.push_back(expected.back());
    for (uint32_t i = 0; i < 20; ++i)
        Frame(16);
    ASSERT_GE(CanvasDraws().size(), 5u);
    std::vector<uint32_t> sent;
    for (const CanvasDraw& draw : CanvasDraws()) {
        EXPECT_EQ(draw.id, 7u);
        EXPECT_LE(draw.words.size(), 16u);
        sent.insert(sent.end(), draw.words.begin(), draw.words.end());
    }
    // The knots as the server reads them: x in the low half, y in the high half, rounded.
    EXPECT_EQ(sent, expected);
    // While drawing, one message about every 250 ms.
    for (size_t i = 1; i + 1 < CanvasDraws().size(); ++i) {
        const uint32_t gap = CanvasDraws()[i].ms - CanvasDraws()[i - 1].ms;
        EXPECT_GE(gap, 224u) << i;
        EXPECT_LE(gap, 288u) << i;
    }
    EXPECT_TRUE(CanvasOtherMsgs().empty());
    // The own stroke is drawn: 41 points, then pulled onto the rim past 4,153 units.
    EXPECT_EQ(m_canvas->strokes.m_knotCounts.Count(), 1u);
    EXPECT_EQ(Dynaset()->m_vertexCount, CompassStrokesVertexCount(&m_canvas->strokes));
    EXPECT_EQ(Dynaset()->m_index.Count(), CompassStrokesIndexCount(&m_canvas->strokes));
    Paint();
    EXPECT_TRUE(Holds(Layer(4), m_canvas->model));
    EXPECT_NEAR(World(m_canvas->model).m[1][3], CANVAS_Y0, 1e-4);
}

TEST_F(CompassCanvasTest, AClickSendsOneKnotPingsRedAndPlaysOnlyWhenShown) {
    Mouse(FRAME_MSG_MOUSE_DOWN, Pixel(1960, 40));
    Frame(10);
    Mouse(FRAME_MSG_MOUSE_UP, Pixel(1960, 40));
    ASSERT_EQ(m_canvas->pings.Count(), 1u);
    EXPECT_TRUE(m_canvas->strokes.strokes.IsEmpty()) << "a click leaves no stroke";
    EXPECT_EQ(m_canvas->pings[0].color, 0xFFFF0000u);
    ASSERT_EQ(CanvasSounds().size(), 1u);
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(COMPASS_CANVAS_PING_SOUND, path);
    EXPECT_EQ(CanvasSounds()[0], std::u16string(path));
    for (uint32_t i = 0; i < 16; ++i)
        Frame(16);
    ASSERT_EQ(CanvasDraws().size(), 1u);
    EXPECT_EQ(CanvasDraws()[0].id, 7u);
    EXPECT_EQ(CanvasDraws()[0].words, (std::vector<uint32_t>{CanvasKnotWord(1960, 40)}));
    // Half a second old: the ring fades to 1 - 0.5^2 and widens by 1 / 0.5; the marker sits
    // at the ping, 19.2 pixels, still opaque.
    Frame(244);
    const CompassPing& ping = m_canvas->pings[0];
    EXPECT_NEAR(ping.age, 0.5f, 1e-3);
    EXPECT_EQ(Color(ping.ring), 0xBFFF0000u);
    EXPECT_EQ(Color(ping.marker), 0xFFFF0000u);
    const Coord2f at = Pixel(1960, 40);
    EXPECT_NEAR(World(ping.marker).m[0][3], at.x, 1e-3);
    EXPECT_NEAR(World(ping.marker).m[1][3], at.y, 1e-3);
    EXPECT_NEAR(World(ping.marker).m[0][0], 19.2f, 1e-4);
    uint32_t count = 0;
    const GrMatrix* texture = IGrModelGetTextureTransforms(IGrModelFromHandle(ping.ring), &count);
    ASSERT_GE(count, 1u);
    EXPECT_NEAR(texture[0].m[0][0], 2, 1e-3);
    // The ring is laid over the disc: centred in it, translated by y0.
    EXPECT_NEAR(World(ping.ring).m[1][3], CANVAS_Y0, 1e-4);
    Paint();
    EXPECT_TRUE(Holds(Layer(8), ping.ring));
    EXPECT_TRUE(Holds(Layer(8), ping.marker));
    // Hidden: a ping from the server shows but is not heard; past 3 s every ping is gone.
    FrameShow(m_compass, 0);
    EXPECT_TRUE(Receive(Rec(0x91).Word(0x00030002).Word(0xFF00FF00)));
    ASSERT_EQ(m_canvas->pings.Count(), 2u);
    EXPECT_EQ(m_canvas->pings[1].x, 2 * 96.0f);
    EXPECT_EQ(m_canvas->pings[1].y, 3 * 96.0f);
    EXPECT_EQ(m_canvas->pings[1].color, 0xFF00FF00u);
    EXPECT_EQ(m_canvas->pings[1].sound, nullptr);
    EXPECT_EQ(CanvasSounds().size(), 1u);
    Frame(2600);
    EXPECT_EQ(m_canvas->pings.Count(), 1u);
    Frame(500);
    EXPECT_EQ(m_canvas->pings.Count(), 0u);
    // No more than eight at once.
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_TRUE(Receive(Rec(0x91).Word(i).Word(0xFFFFFFFF)));
    EXPECT_EQ(m_canvas->pings.Count(), 8u);
}

TEST_F(CompassCanvasTest, ReceivedStrokeDrawsItselfAndFades) {
    // 16 knots from sender 12, stroke 3, west and south of the origin (signed).
    std::vector<uint32_t> words;
    for (int32_t k = 0; k < 16; ++k)
        words.push_back(uint32_t(uint16_t(int16_t(-2 + k))) | uint32_t(uint16_t(int16_t(-1)))
                                                                  << 16);
    EXPECT_TRUE(ReceiveKnots(12, 3, words));
    CompassStroke* stroke = CompassStrokesFind(&m_canvas->strokes, 12, 3);
    ASSERT_TRUE(stroke);
    EXPECT_EQ(stroke->points[0].x, -192);
    EXPECT_EQ(stroke->points[0].y, -96);
    Frame(0);
    EXPECT_EQ(Dynaset()->m_vertexCount, 2u * (16 + 3 * 15));
    EXPECT_EQ(Dynaset()->m_index.Count(), 24u * 15);
    EXPECT_EQ(Vertices()[0].color >> 24, 0u) << "not yet due";
    Frame(200);
    // Knot 7 (due at 200) shows; knot 8 (225) not yet: 8 vertices a knot between knots.
    EXPECT_GT(Vertices()[7 * 8].color >> 24, 250u);
    EXPECT_EQ(Vertices()[8 * 8].color >> 24, 0u);
    Frame(200);
    EXPECT_GT(Vertices()[15 * 8].color >> 24, 250u) << "16 knots fully shown at 400 ms";
    EXPECT_EQ(Vertices()[0].color & 0xFFFFFF, 0xFFFFFFu);
    Frame(2100); // 2.5 s: 1 - 0.5^2
    EXPECT_EQ(Vertices()[0].color >> 24, 191u);
    // One knot of a stroke nobody holds: a ping; of the stroke held: more stroke.
    EXPECT_TRUE(ReceiveKnots(12, 4, {0x00010001}));
    EXPECT_EQ(m_canvas->pings.Count(), 1u);
    EXPECT_TRUE(ReceiveKnots(12, 3, {0x00010001}));
    EXPECT_EQ(stroke->points.Count(), 17u);
    EXPECT_EQ(m_canvas->pings.Count(), 1u);
    // The first 16 points die at 5 s; the lone late one is kept but not drawn.
    Frame(2600);
    ASSERT_EQ(CompassStrokesFind(&m_canvas->strokes, 12, 3), stroke);
    EXPECT_EQ(stroke->points.Count(), 1u);
    EXPECT_EQ(Dynaset()->m_vertexCount, 0u);
    EXPECT_EQ(Dynaset()->m_index.Count(), 0u);
    Frame(2500);
    EXPECT_EQ(CompassStrokesFind(&m_canvas->strokes, 12, 3), nullptr);
}

TEST_F(CompassCanvasTest, PathStrokeInItsColourAndAnEmptyRibbonHasZeroBounds) {
    const CompassPathPoint points[3] = {{1000, 1000, 0, 0}, {1500, 1300, 0, 0}, {2000, 1000, 0, 0}};
    const CompassPathMsg path = {3, points};
    FrameSendMessage(m_compass, COMPASS_MSG_SHOW_PATH, &path, nullptr);
    Frame(16);
    ASSERT_EQ(Dynaset()->m_vertexCount, 2u * (3 + 3 * 2));
    EXPECT_EQ(Vertices()[0].color & 0xFFFFFF, 0xFFFF20u);
    EXPECT_GT(Vertices()[0].color >> 24, 250u);
    EXPECT_EQ(Dynaset()->m_bound.m_centre.x, 128);
    EXPECT_EQ(Dynaset()->m_bound.m_boxExtent.x, 128);
    const Coord2f first = Pixel(1000, 1000);
    EXPECT_NEAR((Vertices()[0].x + Vertices()[1].x) / 2, first.x, 1e-3);
    EXPECT_NEAR((Vertices()[0].y + Vertices()[1].y) / 2 + CANVAS_Y0, first.y, 1e-3);
    Frame(5000);
    EXPECT_EQ(Dynaset()->m_vertexCount, 0u);
    EXPECT_EQ(Dynaset()->m_bound.m_centre.x, 0);
    EXPECT_EQ(Dynaset()->m_bound.m_boxExtent.x, 0);
}

#endif

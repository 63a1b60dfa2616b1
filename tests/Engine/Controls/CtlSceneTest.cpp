// Every control and an animated model in one dialog on a real Direct3D 9 device (Wine's,
// on llvmpipe under Xvfb), driven as a player would: window messages posted to the
// device window, taken in by the interactive event context's turns. The clock is the
// event loop's test clock, so each state looks the same in every run; each is read back
// and held against a committed image (tests/Engine/Controls/data/scene-*.ppm; set
// KV_WRITE_SCENE_SHOTS to write them anew from a run). The frame times are printed.
#if defined(_WIN32)

#include "CtlShotTest.h"
#include "CtlStringFileTest.h"
#include "../Model/MdlWriter.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtTestUtil.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "support/DeviceSkip.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SCENE_W = 320;
constexpr uint32_t SCENE_H = 240;
constexpr uint32_t SCENE_FRAME_MS = 16;
constexpr uint32_t SCENE_MODEL_FILE = 0x5C3;
constexpr uint32_t SCENE_LIST_ROWS = 16;
constexpr uint32_t SCENE_TEXT_DROP = 16; // the drop-down's four entries
constexpr uint32_t SCENE_TEXT_MESSAGE = 20;
constexpr uint32_t SCENE_TEXT_LABEL = 21;
constexpr uint32_t SCENE_TEXT_CHECK = 22;
// Layout unit: a sixteenth of the screen's width. The model view's square in pixels, rows
// from the top.
constexpr float SCENE_UNITS = 16;
constexpr uint32_t SCENE_VIEW_X = uint32_t(8.5f * SCENE_W / SCENE_UNITS);
constexpr uint32_t SCENE_VIEW_Y = uint32_t(0.5f * SCENE_W / SCENE_UNITS);
constexpr uint32_t SCENE_VIEW_SIDE = uint32_t(7 * SCENE_W / SCENE_UNITS);

// What runs in the next turn, inside the context (frames, models and texts live there).
std::function<void()> s_sceneStep;
bool s_sceneShoot = false;
std::vector<uint32_t> s_scenePixels;
CtlStringFile* s_sceneFile = nullptr;
HGrDevice s_sceneDevice = nullptr;

// The whole screen in layer 0 (black); reads the pixels back when asked.
int CtlSceneBackground(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
        *static_cast<const FrameClassQuery*>(param)->baseProc = FrameLayerColorProc;
    if (hdr->msgId == FRAME_MSG_PAINT_DONE) {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (done->layers & 1u) {
            FramePaintMsg paint{1, 0, done->frame, 0, nullptr};
            FrameMsgSendToClasses(FrameFromId(hdr->frameId), FRAME_MSG_PAINT, &paint, nullptr);
        }
    }
    if (hdr->msgId == FRAME_MSG_RENDER_END && s_sceneShoot) {
        s_sceneShoot = false;
        s_scenePixels.assign(SCENE_W * SCENE_H, 0);
        GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888, {SCENE_W, SCENE_H}, s_scenePixels.data());
        for (uint32_t& px : s_scenePixels)
            px &= 0xFFFFFF;
    }
    return FrameDefProc(hdr, param, result);
}

// Layer 2 (grey) over the client.
int CtlSceneStage(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
        *static_cast<const FrameClassQuery*>(param)->baseProc = FrameLayerColorProc;
    if (hdr->msgId == FRAME_MSG_PAINT_DONE) {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (done->layers & (1u << 2))
            FrameSendPaint(hdr->frameId, 1, 0, done->client, 2, nullptr);
    }
    return FrameDefProc(hdr, param, result);
}

// A quad of two triangles in the x-z plane facing the eye on -y, one per bone; the
// second bone slides along x and back over the looping one-second sequence 1.
void CtlSceneModelFile(TArray<uint8_t>* bytes) {
    MdlTestGeometry geometry;
    MdlTestGeoset& geoset = geometry.geosets[0];
    geoset.storedFvf = 0x1 | 0x2; // position, group
    geoset.vertexCount = 6;
    geoset.indices[0] = {0, 1, 2, 3, 4, 5, 0, 2, 1, 3, 5, 4}; // both windings
    geoset.vertexGroups = {0, 0, 0, 1, 1, 1};
    geoset.groups = {1, 1};
    geoset.palette = {0, 1};
    geoset.positions = {-10, 0, -10, 10, 0, -10, 10, 0, 10, -10, 0, -10, 10, 0, 10, -10, 0, 10};
    MdlTestSkeleton skeleton;
    MdlTestNode still, moved;
    moved.entry.flags = 1; // a sibling of the first node
    moved.times[0] = {0, 500, 1000};
    moved.values[0] = {0, 0, 0, 12, 0, 0, 0, 0, 0};
    skeleton.nodes = {still, moved};
    skeleton.header.nodeStack = 1;
    MdlWriteFile(MDL_RIFF_TYPE,
                 {{MDL_CHUNK_GEOMETRY, MdlWriteGeometry(geometry)}, {MDL_CHUNK_SKELETON, MdlWriteSkeleton(skeleton)}},
                 bytes);
}

uint64_t CtlSceneFiletime(const FILETIME& t) {
    return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

// CPU time of this thread and of the whole process, in 100 ns units.
void CtlSceneCpu(uint64_t* thread, uint64_t* process) {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    *thread = CtlSceneFiletime(kernel) + CtlSceneFiletime(user);
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    *process = CtlSceneFiletime(kernel) + CtlSceneFiletime(user);
}

} // namespace

struct CtlSceneFrames {
    std::vector<double> wallMs;
    uint64_t thread = 0, process = 0; // CPU over the frames, 100 ns units
};

class CtlSceneTest : public evt_test::EventTest {
protected:
    static void SetUpTestSuite() { s_sceneDevice = Dx9TestCreateSuiteDevice(SCENE_W, SCENE_H, false); }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_sceneDevice);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    void SetUp() override {
        EventTest::SetUp();
        if (!s_sceneDevice)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        TArray<uint8_t> bytes;
        CtlSceneModelFile(&bytes);
        HFile file = FileOpenArchiveId(nullptr, SCENE_MODEL_FILE, MDL_STREAM_RUNTIME, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.Ptr(), bytes.Count());
        HandleClose(file);
        TextStartup();
        s_sceneFile = &m_file;
        s_sceneStep = nullptr;
        s_sceneShoot = false;
        m_window = static_cast<HWND>(GrDeviceGetWindow(s_sceneDevice));
        ASSERT_TRUE(m_window);
        evt_test::Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
            ASSERT_TRUE(s_sceneFile->InstallFile("tests/Engine/Controls/data/scene.bin", true));
            SndSetDeviceChoice(SND_DEVICE_SILENT);
            SndInit(0);
            ImgBltStartup();
            GrDeviceSetCurrent(s_sceneDevice);
            FrameInitialize(s_sceneDevice);
            CtlStartup();
            EventWindowSize size{SCENE_W, SCENE_H};
            EventDispatchOne(EventContextGetActive(), EVENT_WINDOW_SIZE, sizeof(size), &size, false, true);
            const char16_t* none = nullptr;
            FrameFontRegister(0, 0, 0, 0, {9, 20}, 0, &none, nullptr);
            FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, nullptr);
            EventHandlerAdd(EVENT_TICK, &evt_test::Handler, 0);
            EventHandlerAdd(EVENT_APP, &evt_test::Handler, 0);
        };
        // The game's own per-frame work beside the frames': the model clock and the text
        // service; then what the test wants done inside the context.
        evt_test::Hooks()[EVENT_TICK] = [](const EventInfo*, const void* payload) {
            float seconds = float(*static_cast<const uint32_t*>(payload)) / 1000.0f;
            ModelTick(seconds);
            TextUpdate(SCENE_FRAME_MS);
            if (s_sceneStep) {
                auto step = std::move(s_sceneStep);
                s_sceneStep = nullptr;
                step();
            }
        };
        evt_test::Hooks()[EVENT_APP] = [](const EventInfo*, const void*) {
            FrameShutdown();
            ModelShutdown();
            MdlCacheFlush();
            SndShutdown();
            FrameTextStyleReset();
            FrameFontReset();
            EventContextClose();
        };
        m_context = Create();
        ASSERT_TRUE(m_context);
        CtlSceneFrames start; // the start turn is not one of the scene's
        Turn(&start);
    }
    void TearDown() override {
        if (m_context && EventTestGetContextCount()) {
            EXPECT_NE(EventPost(m_context, 0, 1, nullptr, 0), 0u);
            for (int pass = 0; pass < 10 && EventTestGetContextCount(); ++pass)
                Turn();
        }
        EventTest::TearDown();
        m_file.Uninstall();
        s_sceneFile = nullptr;
        if (m_archive) {
            HandleClose(m_archive);
            EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }

    // One turn of the context on the test clock: input, update and a drawn frame.
    // One turn of the context on the test clock: input, update and a drawn frame. Its
    // times go to `frames`, or to the scripted turns' unless it reads the screen back.
    void Turn(CtlSceneFrames* frames = nullptr) {
        evt_test::F().ms += SCENE_FRAME_MS;
        evt_test::F().us += 1000000; // past any pacing period
        if (!frames && !s_sceneShoot && m_context)
            frames = &m_scripted;
        uint64_t thread0 = 0, process0 = 0;
        LARGE_INTEGER t0, t1, hz;
        if (frames) {
            CtlSceneCpu(&thread0, &process0);
            QueryPerformanceCounter(&t0);
        }
        Run();
        if (frames) {
            QueryPerformanceCounter(&t1);
            QueryPerformanceFrequency(&hz);
            uint64_t thread1 = 0, process1 = 0;
            CtlSceneCpu(&thread1, &process1);
            frames->wallMs.push_back(double(t1.QuadPart - t0.QuadPart) * 1000.0 / double(hz.QuadPart));
            frames->thread += thread1 - thread0;
            frames->process += process1 - process0;
        }
    }
    static void Print(const char* what, const CtlSceneFrames& frames) {
        std::vector<double> wall = frames.wallMs;
        if (wall.empty())
            return;
        std::sort(wall.begin(), wall.end());
        double n = double(wall.size());
        std::printf("%s: %zu frames; wall median %.2f ms, 95th %.2f ms, most %.2f ms; CPU per frame: game "
                    "thread %.2f ms, other threads (llvmpipe, the driver) %.2f ms\n",
                    what, wall.size(), wall[wall.size() / 2], wall[wall.size() * 95 / 100], wall.back(),
                    double(frames.thread) / 1e4 / n, double(frames.process - frames.thread) / 1e4 / n);
    }
    // A key pressed and released, each in a turn of its own (so that the character the
    // window's message loop makes of the press comes before the release), by the scan
    // code the keyboard sends.
    void Press(UINT vKey, bool extended = false) {
        LPARAM bits = LPARAM(MapVirtualKeyW(vKey, MAPVK_VK_TO_VSC) << 16 | 1) | (extended ? LPARAM(1) << 24 : 0);
        PostMessageW(m_window, WM_KEYDOWN, vKey, bits);
        Turn();
        PostMessageW(m_window, WM_KEYUP, vKey, bits | LPARAM(0xC0000000u));
        Turn();
    }
    void Type(const char16_t* text) {
        for (; *text; ++text)
            Press(VkKeyScanW(wchar_t(*text)) & 0xFF);
    }
    void InTurn(std::function<void()> step, CtlSceneFrames* frames = nullptr) {
        s_sceneStep = std::move(step);
        Turn(frames);
        ASSERT_FALSE(s_sceneStep) << "the step did not run";
    }
    // Runs the turns the posted input needs, then the frame that is read back and held
    // against the committed image of that name.
    void Shoot(const char* name) {
        Turn();
        Turn();
        s_sceneShoot = true;
        Turn();
        ASSERT_EQ(s_scenePixels.size(), size_t(SCENE_W * SCENE_H)) << name;
        std::string image = std::string("scene-") + name;
        if (std::getenv("KV_WRITE_SCENE_SHOTS"))
            CtlShotWrite(image.c_str(), SCENE_W, SCENE_H, s_scenePixels);
        std::vector<uint32_t> wanted = CtlShotRead(image.c_str(), SCENE_W, SCENE_H);
        ASSERT_EQ(wanted.size(), s_scenePixels.size()) << "no image at " << CtlShotPath(image.c_str());
        // Glyph and triangle edges may differ a little between rasterisers: at most 1 % of
        // the pixels differ by more than 48 in a channel, over the screen and over the
        // model view's square alone (where a model drawn wrong is a small share of the
        // screen).
        size_t off = CtlShotCountOff(wanted, s_scenePixels, 48);
        EXPECT_LE(off, wanted.size() / 100) << name << ": " << off << " pixels differ";
        std::vector<uint32_t> viewWanted, viewSeen;
        for (uint32_t y = SCENE_VIEW_Y; y < SCENE_VIEW_Y + SCENE_VIEW_SIDE; ++y) {
            auto row = [&](const std::vector<uint32_t>& px) { return px.begin() + y * SCENE_W + SCENE_VIEW_X; };
            viewWanted.insert(viewWanted.end(), row(wanted), row(wanted) + SCENE_VIEW_SIDE);
            viewSeen.insert(viewSeen.end(), row(s_scenePixels), row(s_scenePixels) + SCENE_VIEW_SIDE);
        }
        size_t viewOff = CtlShotCountOff(viewWanted, viewSeen, 48);
        EXPECT_LE(viewOff, viewWanted.size() / 100) << name << ": " << viewOff << " pixels of the model view differ";
        m_shots.push_back(s_scenePixels);
    }

    CtlStringFile m_file;
    CIoTestFolder m_folder{"scene"};
    HArchive m_archive = nullptr;
    EventContext* m_context = nullptr;
    HWND m_window = nullptr;
    std::vector<std::vector<uint32_t>> m_shots;
    CtlSceneFrames m_scripted;
    CtlSceneFrames m_build; // the turn that makes the dialog and loads the model
};

TEST_F(CtlSceneTest, EveryControlAndAnAnimatedModelFollowPostedInput) {
    struct Ids {
        FrameId dialog, editA, editB, drop, list, view, slider, check;
    } ids{};
    InTurn([&ids] {
        Coord2f screen = FrameGetScreenSize();
        float u = screen.x / SCENE_UNITS;
        FrameId background = FrameCreate(0, 0, 0, CtlSceneBackground, nullptr, nullptr);
        FrameSetRect(background, {0, 0}, screen);
        FrameSubscribe(background, FRAME_MSG_RENDER_END);
        ids.dialog = FrameCreate(background, 0, 0, CtlDefDlgProc, nullptr, nullptr);
        FrameSetRect(ids.dialog, {0, 0}, screen);
        // From the top left corner (frames count y upwards).
        auto place = [&](FrameId id, float x, float y, float w, float h) {
            FrameSetRect(id, {x * u, screen.y - (y + h) * u}, {w * u, h * u});
        };
        // Tab order: the two edit boxes, the drop-down list, the list, the slider, the check
        // box.
        ids.editA = FrameCreate(ids.dialog, CTL_STYLE_TABSTOP, 0, CtlEditProc, nullptr, nullptr);
        place(ids.editA, 0.5f, 0.5f, 7, 1.5f);
        ids.editB = FrameCreate(ids.dialog, CTL_STYLE_TABSTOP, 0, CtlEditProc, nullptr, nullptr);
        place(ids.editB, 0.5f, 2.5f, 7, 1.5f);
        std::u16string entries;
        for (uint32_t i = 0; i < 4; ++i)
            entries += std::u16string(TextEncodeId(SCENE_TEXT_DROP + i)) + u'\0';
        entries += u'\0';
        ids.drop = FrameCreate(ids.dialog, CTL_STYLE_TABSTOP, 0, CtlDropListProc, entries.c_str(), nullptr);
        place(ids.drop, 0.5f, 4.5f, 7, 1.5f);
        ids.list = FrameCreate(ids.dialog, CTL_STYLE_TABSTOP, 0, CtlListProc, nullptr, nullptr);
        place(ids.list, 0.5f, 6.5f, 7, 5);
        for (uint32_t row = 0; row < SCENE_LIST_ROWS; ++row) {
            std::u16string coded = TextEncodeId(row);
            CtlListItem item{};
            item.fieldMask = CtlListItem::FIELD_TEXT;
            item.text = coded.data();
            FrameSendMessage(ids.list, CTL_LIST_MSG_INSERT_ROW, &item, nullptr);
        }
        // The view on a grey stage of its size.
        FrameId stage = FrameCreate(ids.dialog, 0, 0, CtlSceneStage, nullptr, nullptr);
        place(stage, 8.5f, 0.5f, 7, 7);
        // Frames of this style get the custom draw pass.
        ids.view = FrameCreate(stage, FRAME_STYLE_NORMALIZED_MOUSE, 0, Ctl3dModelProc, nullptr, nullptr);
        FrameSetRect(ids.view, {0, 0}, {7 * u, 7 * u});
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(SCENE_MODEL_FILE, path);
        Ctl3dModelSetModel(ids.view, path);
        Ctl3dModelSetEye(ids.view, {0, -60, 0});
        const uint8_t warm[3] = {255, 220, 160}, cool[3] = {80, 120, 255};
        Ctl3dModelSetLight(ids.view, {0, 1, 0}, warm, 1.0f, cool, 0.5f);
        Ctl3dModelSetSequence(ids.view, 1, MODEL_PLAY_NO_FADE);
        // Below the view: a label, a slider and a check box (the last tab stops) and a
        // progress bar.
        FrameId label = FrameCreate(ids.dialog, CTLTEXT_STYLE_SINGLE_LINE, 0, CtlTextProc, nullptr, nullptr);
        place(label, 8.5f, 8, 4, 1);
        CtlTextSetCodedText(label, TextEncodeId(SCENE_TEXT_LABEL));
        const CtlRangeMsg range{0, 10};
        ids.slider = FrameCreate(ids.dialog, CTL_STYLE_TABSTOP, 0, CtlSliderProc, &range, nullptr);
        place(ids.slider, 8.5f, 9, 7, 1);
        FrameSendMessage(ids.slider, CTL_SLIDER_MSG_SET_VALUE, reinterpret_cast<const void*>(uintptr_t(5)), nullptr);
        FrameId progress = FrameCreate(ids.dialog, CTL_PROGRESS_STYLE_PERCENT, 0, CtlProgressProc, nullptr, nullptr);
        place(progress, 8.5f, 10.5f, 7, 1);
        FrameSendMessage(progress, CTL_PROGRESS_MSG_SET_MAX, reinterpret_cast<const void*>(uintptr_t(100)), nullptr);
        FrameSendMessage(progress, CTL_PROGRESS_MSG_SET_CURR, reinterpret_cast<const void*>(uintptr_t(40)), nullptr);
        ids.check = FrameCreate(ids.dialog, CTL_STYLE_TABSTOP | CTL_BTN_STYLE_CHECK, 0, CtlBtnProc, nullptr, nullptr);
        place(ids.check, 12.5f, 8, 3, 1);
        CtlBtnSetCodedText(ids.check, TextEncodeId(SCENE_TEXT_CHECK));
        FrameSetKeyFocus(ids.dialog);
    }, &m_build);
    ASSERT_TRUE(ids.view);
    auto editText = [this](FrameId edit) {
        char16_t text[32] = u"";
        InTurn([&] { CtlEditGetText(edit, 32, text); });
        return std::u16string(text);
    };
    auto keyFocus = [this] {
        FrameId id = 0;
        InTurn([&] { id = FrameGetKeyFocus(); });
        return id;
    };

    // The first tab stop took the focus with the dialog; typing goes there.
    EXPECT_EQ(keyFocus(), ids.editA);
    Type(u"hello");
    Shoot("typed");
    EXPECT_EQ(editText(ids.editA), u"hello");

    // Tab moves on to the second box.
    Press(VK_TAB);
    Type(u"42");
    Shoot("tab");
    EXPECT_EQ(keyFocus(), ids.editB);
    EXPECT_EQ(editText(ids.editB), u"42");
    EXPECT_EQ(editText(ids.editA), u"hello");

    // Tab to the drop-down list; Down opens it, Down again marks the second entry.
    Press(VK_TAB);
    Press(VK_DOWN, true);
    Press(VK_DOWN, true);
    Shoot("dropdown");
    bool open = false;
    InTurn([&] { open = FrameGetChild(ids.drop, CTL_LIST) != 0; });
    EXPECT_TRUE(open);
    // Return takes the entry and closes the list.
    Press(VK_RETURN);
    Turn();
    Turn();
    uint32_t chosen = ~0u;
    InTurn([&] {
        open = FrameGetChild(ids.drop, CTL_LIST) != 0;
        chosen = CtlDropListGetSelection(ids.drop);
    });
    EXPECT_FALSE(open);
    EXPECT_EQ(chosen, 1u);

    // Tab to the list; Down past its last visible row scrolls it.
    Press(VK_TAB);
    for (int i = 0; i < 15; ++i)
        Press(VK_DOWN, true);
    Shoot("list");
    uint32_t selection = 0, scroll = 0;
    InTurn([&] {
        FrameSendMessage(ids.list, CTL_LIST_MSG_GET_SELECTION, &selection, nullptr);
        FrameSendMessage(ids.list, CTL_LIST_MSG_GET_SCROLL, &scroll, nullptr);
    });
    EXPECT_EQ(keyFocus(), ids.list);
    EXPECT_EQ(selection, 14u);
    EXPECT_EQ(scroll, 3u); // twelve rows shown

    // The wheel over the list, two notches up, scrolls it back two rows.
    POINT over = {LONG(4 * SCENE_W / SCENE_UNITS), LONG(9 * SCENE_W / SCENE_UNITS)};
    PostMessageW(m_window, WM_MOUSEMOVE, 0, MAKELPARAM(over.x, over.y));
    Turn();
    ClientToScreen(m_window, &over);
    for (int notch = 0; notch < 2; ++notch) {
        PostMessageW(m_window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(over.x, over.y));
        Turn();
    }
    InTurn([&] { FrameSendMessage(ids.list, CTL_LIST_MSG_GET_SCROLL, &scroll, nullptr); });
    EXPECT_EQ(scroll, 1u);

    // Tab to the slider; Right twice moves it two steps. Tab to the check box; Space
    // checks it. Tab again wraps to the first box.
    Press(VK_TAB);
    Press(VK_RIGHT, true);
    Press(VK_RIGHT, true);
    Press(VK_TAB);
    Press(VK_SPACE);
    uintptr_t sliderValue = 0, checked = 0;
    InTurn([&] {
        FrameSendMessage(ids.slider, CTL_SLIDER_MSG_GET_VALUE, nullptr, &sliderValue);
        FrameSendMessage(ids.check, CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    });
    EXPECT_EQ(intptr_t(sliderValue), 7);
    EXPECT_EQ(checked, 1u);
    Press(VK_TAB);
    EXPECT_EQ(keyFocus(), ids.editA);

    // A message box over the dialog; Return presses its button, which closes it.
    FrameId box = 0;
    InTurn([&] {
        std::u16string coded = TextEncodeId(SCENE_TEXT_MESSAGE);
        struct {
            CodedString text;
        } create{coded.c_str()};
        Coord2f screen = FrameGetScreenSize();
        box = FrameCreate(ids.dialog, DLG_MSG_STYLE_BTN_DISMISS, 0, DlgMsgProc, &create, nullptr);
        FrameSetRect(box, {screen.x * 0.2f, screen.y * 0.3f}, {screen.x * 0.6f, screen.y * 0.4f});
    });
    Shoot("message");
    Press(VK_RETURN);
    Turn();
    Turn();
    bool boxAlive = true;
    InTurn([&] { boxAlive = FrameIsValid(box); });
    EXPECT_FALSE(boxAlive);

    // The model moved between the states: its half of the screen differs between shots.
    ASSERT_EQ(m_shots.size(), 5u);
    auto modelDiffers = [&](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        size_t n = 0;
        for (uint32_t y = SCENE_VIEW_Y; y < SCENE_VIEW_Y + SCENE_VIEW_SIDE; ++y)
            for (uint32_t x = SCENE_VIEW_X; x < SCENE_VIEW_X + SCENE_VIEW_SIDE; ++x)
                n += a[y * SCENE_W + x] != b[y * SCENE_W + x];
        return n;
    };
    EXPECT_GT(modelDiffers(m_shots[0], m_shots[1]), 20u);

    // Frame times of the finished scene, the model animating and the list focused.
    CtlSceneFrames frames;
    for (int i = 0; i < 240; ++i)
        Turn(&frames);
    Print("scene, the turn that builds it", m_build);
    Print("scene, scripted input", m_scripted);
    Print("scene, steady (the model animating)", frames);
    std::printf("scene: the goal is 11.1 ms of CPU per frame (90 Hz) on the game thread\n");
}

#endif

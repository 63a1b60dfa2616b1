// The back end's frame over the stand-in libraries: EGL start-up and its failures,
// devices and their windows, settings and surfaces, clears that reach the pixels,
// viewports, presents, and the commands it leaves out.
#include "GlTestFixture.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Gr/Window/Win32/Win32Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

// The tests send DDI commands through helpers inherited from GlTest and judge the back end by its
// result codes, by the journal of calls that reached the stub libraries, and by the GlContext
// looked up by device number. The journal keeps growing, so a test clears it just before a step
// whose calls it compares exactly. Stub switches make a chosen call fail, and the test script
// supplies the metrics that settings are applied from.
class GlDevTest : public GlTest {
protected:
    // The journal's lines that begin with a name.
    std::vector<std::string> Calls(const char* name) {
        // rfind with position 0 can match only at the start of the line, so a name inside the
        // arguments does not count. A short name also finds longer ones: "glClear" would match a
        // glClearColor line.
        std::vector<std::string> found;
        for (const std::string& line : m_stub.Journal())
            if (line.rfind(name, 0) == 0)
                found.push_back(line);
        return found;
    }
    // The text may stand anywhere in a message, so a caller gives just the part it cares about.
    // The capture must exist before the step that logs.
    static bool Logged(const CGrLogCapture& log, const std::string& text) {
        for (const std::string& message : log.Messages())
            if (message.find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(GlDevTest, CreationStartsEglWithTheExactArgumentsAndMakesNoSurface) {
    // Window counts are compared with this starting value, so windows that already exist do not
    // disturb the test.
    uint32_t windows = Win32WindowGetCount();
    ASSERT_EQ(Create(), DDI_RESULT_OK);
    GlContext* context = GlDdiTestGetContext(1);
    ASSERT_NE(context, nullptr);
    EGLDisplay display = GlBindGetDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(GlBindGetRefCount(), 1u);
    std::string d = GlTestPtr(display);
    // The whole journal is compared, so an extra, missing or reordered call fails. The list is
    // built after creation because the display and the config are known only then.
    const std::vector<std::string> expected = {
        "eglBindAPI(0x30a0)",
        "eglGetDisplay(" + GlTestPtr(nullptr) + ")",
        "eglInitialize(" + d + ", null, null)",
        "eglChooseConfig(" + d + ", {0x3040, 0x40, 0x3038}, 1)",
        "eglCreateContext(" + d + ", " + GlTestPtr(context->config) + ", " + GlTestPtr(nullptr) +
            ", {0x3098, 0x3, 0x3038})",
    };
    EXPECT_EQ(m_stub.Journal(), expected);
    EXPECT_NE(context->devContext, nullptr);
    EXPECT_EQ(context->devSurface, nullptr);
    EXPECT_EQ(context->devMode, GR_MODE_WINDOWED);
    EXPECT_EQ(context->cursorTextureId, DDI_INVALID_ID);
    EXPECT_EQ(context->devRenderTarget, DDI_INVALID_ID);
    // Viewport corners are kept as fractions of the surface, so 1 in the last two slots means its
    // full width and height.
    EXPECT_EQ(context->viewport[2], 1.0f);
    EXPECT_EQ(context->viewport[3], 1.0f);
    EXPECT_EQ(Win32WindowGetCount(), windows + 1);

    // Without a surface there is nothing to present or to set a viewport on.
    EXPECT_EQ(EndFrame(false), DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(Viewport(0, 0, 1, 1, true), DDI_RESULT_NO_DEVICE);
    // A stored viewport needs none and calls nothing.
    m_stub.ClearJournal();
    EXPECT_EQ(Viewport(0.5f, 0, 1, 1, false), DDI_RESULT_OK);
    EXPECT_EQ(context->viewport[0], 0.5f);
    EXPECT_TRUE(m_stub.Journal().empty());

    // The context pointer must not be used after this call, since destruction removes the context
    // from its slot.
    EXPECT_EQ(Destroy(), DDI_RESULT_OK);
    EXPECT_EQ(GlDdiTestGetContext(1), nullptr);
    EXPECT_EQ(Win32WindowGetCount(), windows);
    EXPECT_EQ(Calls("eglDestroyContext").size(), 1u);
}

// Each row breaks one step of bringing up the display, before any device object exists. That is
// why the answer is NO_API and the binding holds no reference, unlike failures that come after the
// display has started.
TEST_F(GlDevTest, StartUpFailuresAnswerNoApiAndLeaveNoWindow) {
    struct Case {
        const char* what;
        const char* function; // switched, or null
        int mode;
        bool missingLibrary;
        const char* logged; // null: nothing at severity Error
    };
    // Mode 1 makes the call refuse and mode 2 makes it fault. A fault and a missing library end in
    // the same logged message, while a refused bind raises no exception and a refused initialize
    // logs the EGL error name.
    const Case cases[] = {
        {"bind refused", "eglBindAPI", 1, false, nullptr},
        {"bind faults", "eglBindAPI", 2, false, "ANGLE initialization exception caught"},
        {"initialize refused", "eglInitialize", 1, false, "eglInitialize failed: EGL_NOT_INITIALIZED"},
        {"initialize faults", "eglInitialize", 2, false, "ANGLE initialization exception caught"},
        {"library missing", nullptr, 0, true, "ANGLE initialization exception caught"},
    };
    uint32_t windows = Win32WindowGetCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Switches outlive a row. Without this, the faulting bind of the second row would still
        // fire in the rows that test eglInitialize.
        m_stub.ClearSwitches();
        if (c.function) {
            ASSERT_TRUE(m_stub.SetSwitch(c.function, c.mode));
        }
        // Declared outside the call so that the string behind c_str() lives through the creation
        // below.
        std::u16string missing = CGlTestStub::Path(u"kv_no_such_egl.dll");
        GlApiTestSetLibraries(c.missingLibrary ? missing.c_str() : m_egl.c_str(), m_gles.c_str());
        // A new capture for each row keeps a message from an earlier row from satisfying this
        // one's check.
        CGrLogCapture log;
        EXPECT_EQ(Create(), DDI_RESULT_NO_API);
        EXPECT_EQ(GlBindGetDisplay(), nullptr);
        EXPECT_EQ(GlBindGetRefCount(), 0u);
        EXPECT_EQ(Win32WindowGetCount(), windows);
        if (c.logged) {
            EXPECT_TRUE(Logged(log, c.logged)) << c.logged;
        } else {
            EXPECT_FALSE(Logged(log, "exception")) << "no exception was raised";
        }
        // The failed creation keeps its context until it is destroyed, which still
        // finds no display.
        ASSERT_NE(GlDdiTestGetContext(1), nullptr);
        CGrPacketWriter writer;
        DdiGetWindow* get = writer.Add<DdiGetWindow>(DDI_GET_WINDOW);
        void* window = &writer;
        get->window = &window;
        EXPECT_EQ(Run(writer), DDI_RESULT_NO_API);
        EXPECT_EQ(ApplySettings(), DDI_RESULT_NO_API);
        // The result reports the missing display, yet the context is removed all the same, which
        // lets the next row create device 1 again.
        EXPECT_EQ(Destroy(), DDI_RESULT_NO_API);
        EXPECT_EQ(GlDdiTestGetContext(1), nullptr);
    }
    // Once EGL answers again the next creation starts it anew.
    m_stub.ClearSwitches();
    // The last row left the missing library selected, so the working path must be set again before
    // creation can succeed.
    GlApiTestSetLibraries(m_egl.c_str(), m_gles.c_str());
    m_stub.ClearJournal();
    EXPECT_EQ(Create(), DDI_RESULT_OK);
    EXPECT_EQ(Calls("eglInitialize").size(), 1u);
}

// These failures come once the display is up, so the answer is NO_DEVICE and the failed device
// keeps its reference on the binding until it is destroyed.
TEST_F(GlDevTest, NoConfigurationNoContextOrAnotherAdapterAnswerNoDeviceWithoutAWindow) {
    struct Case {
        const char* what;
        const char* function;
        int mode;
        uint32_t adapter;
    };
    // The first two rows fail the same call in two ways, by refusal and by finding no
    // configuration, and must end alike. The last row needs no switch, because adapter 1 is turned
    // down before a configuration is requested.
    const Case cases[] = {
        {"configuration refused", "eglChooseConfig", 1, 0},
        {"no configuration", "eglChooseConfig", 3, 0},
        {"context refused", "eglCreateContext", 1, 0},
        {"second adapter", nullptr, 0, 1},
    };
    uint32_t windows = Win32WindowGetCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_stub.ClearSwitches();
        if (c.function) {
            ASSERT_TRUE(m_stub.SetSwitch(c.function, c.mode));
        }
        // The adapter row expects no eglChooseConfig line, which calls left over from earlier rows
        // would spoil.
        m_stub.ClearJournal();
        EXPECT_EQ(Create(1, c.adapter), DDI_RESULT_NO_DEVICE);
        EXPECT_EQ(Win32WindowGetCount(), windows);
        GlContext* context = GlDdiTestGetContext(1);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->devWindow, nullptr);
        EXPECT_EQ(context->devContext, nullptr);
        EXPECT_EQ(context->devMode, GR_MODE_HIDDEN);
        if (c.adapter) {
            EXPECT_TRUE(Calls("eglChooseConfig").empty());
        }
        // Settings and frames find no window; destruction releases the binding.
        EXPECT_EQ(ApplySettings(), DDI_RESULT_OK);
        EXPECT_EQ(EndFrame(false), DDI_RESULT_NO_DEVICE);
        EXPECT_EQ(GlBindGetRefCount(), 1u);
        EXPECT_EQ(Destroy(), DDI_RESULT_OK);
        EXPECT_EQ(GlBindGetRefCount(), 0u);
    }
}

TEST_F(GlDevTest, AClearReachesTheWindowsPixelsAndFramesSwapUnlessSkipped) {
    m_stub.ClearJournal();
    GlContext* context = Ready();
    ASSERT_NE(context, nullptr);
    HWND window = context->devWindow->GetHandle();
    EGLDisplay display = GlBindGetDisplay();
    std::string d = GlTestPtr(display), s = GlTestPtr(context->devSurface);
    std::vector<std::string> journal = m_stub.Journal();
    // The start-up calls come first and are checked elsewhere, so only the last four lines matter
    // here. The min keeps the iterator inside a shorter journal: with three lines the tail is
    // those three, and the comparison fails cleanly.
    std::vector<std::string> tail(journal.end() - std::min<size_t>(journal.size(), 4), journal.end());
    // The surface must exist before it is made current, for both drawing and reading, and its size
    // is queried only after that.
    const std::vector<std::string> expected = {
        "eglCreateWindowSurface(" + d + ", " + GlTestPtr(context->config) + ", " + GlTestPtr(window) + ", null)",
        "eglMakeCurrent(" + d + ", " + s + ", " + s + ", " + GlTestPtr(context->devContext) + ")",
        "eglQuerySurface(" + d + ", " + s + ", 0x3057)",
        "eglQuerySurface(" + d + ", " + s + ", 0x3056)",
    };
    EXPECT_EQ(tail, expected);
    // The surface takes the window's client size, which the metrics gave.
    EXPECT_EQ(context->surfaceWidth, int32_t(GL_TEST_CX));
    EXPECT_EQ(context->surfaceHeight, int32_t(GL_TEST_CY));
    EXPECT_TRUE(IsWindowVisible(window));
    // A client rectangle starts at 0, 0, so its right edge is the width.
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, LONG(GL_TEST_CX));
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"Kv GLES test");

    m_stub.ClearJournal();
    // The colour is packed as alpha, red, green, blue from the top byte: 0x80FF0000 gives red 1,
    // green 0, blue 0 and alpha 128/255.
    ASSERT_EQ(Clear(DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH | DDI_CLEAR_STENCIL, 0x80FF0000), DDI_RESULT_OK);
    char alpha[32];
    // The division is done in float and printed with nine digits, enough to identify a float
    // exactly, giving 0.501960814. Dividing in double could print other digits than the journal
    // holds.
    snprintf(alpha, sizeof(alpha), "%.9g", double(128.0f / 255.0f));
    // 0x4100 joins the colour and depth bits. The stencil request adds no bit and sets no stencil
    // value.
    const std::vector<std::string> cleared = {
        std::string("glClearColor(1, 0, 0, ") + alpha + ")",
        "glClearDepthf(1)",
        "glClear(0x4100)",
    };
    EXPECT_EQ(m_stub.Journal(), cleared);
    // Opposite corners, (0, 0) and (199, 99), show that the clear covers the whole surface. The
    // int casts give both pairs one type, which the braced list needs.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{int(GL_TEST_CX) - 1, int(GL_TEST_CY) - 1}}) {
        uint8_t rgba[4] = {};
        ASSERT_TRUE(m_stub.ReadPixel(x, y, rgba));
        EXPECT_EQ(rgba[0], 255);
        EXPECT_EQ(rgba[1], 0);
        EXPECT_EQ(rgba[2], 0);
        EXPECT_EQ(rgba[3], 128);
    }
    // Stencil alone clears nothing but still calls the clear; a second colour shows too.
    m_stub.ClearJournal();
    EXPECT_EQ(Clear(DDI_CLEAR_STENCIL, 0xFFFFFFFF), DDI_RESULT_OK);
    EXPECT_EQ(m_stub.Journal(), std::vector<std::string>{"glClear(0x0)"});
    // Three different channel values, 0x00, 0x80 and 0xFF, would reveal swapped green and blue,
    // which the red clear above could not.
    EXPECT_EQ(Clear(DDI_CLEAR_TARGET, 0xFF0080FF), DDI_RESULT_OK);
    uint8_t rgba[4] = {};
    ASSERT_TRUE(m_stub.ReadPixel(3, 3, rgba));
    EXPECT_EQ(rgba[0], 0);
    EXPECT_EQ(rgba[1], 0x80);
    EXPECT_EQ(rgba[2], 0xFF);

    m_stub.ClearJournal();
    EXPECT_EQ(EndFrame(false), DDI_RESULT_OK);
    EXPECT_EQ(m_stub.Journal(), std::vector<std::string>{"eglSwapBuffers(" + d + ", " + s + ")"});
    m_stub.ClearJournal();
    EXPECT_EQ(EndFrame(true), DDI_RESULT_OK);
    EXPECT_TRUE(m_stub.Journal().empty());

    // Every full application makes a new surface and asks its size again.
    m_stub.ClearJournal();
    // The metric must change before settings are applied, because the application reads it from
    // the script. The old surface is destroyed and the new one reports the new width.
    GlTestScriptGet().metrics[GR_METRIC_BACK_BUFFER_CX] = 240;
    EXPECT_EQ(ApplySettings(DDI_SETTING_BACK_BUFFER), DDI_RESULT_OK);
    EXPECT_EQ(Calls("eglDestroySurface").size(), 1u);
    EXPECT_EQ(Calls("eglCreateWindowSurface").size(), 1u);
    EXPECT_EQ(context->surfaceWidth, 240);
    // A position change alone moves the window and keeps the surface.
    RECT before, after;
    GetWindowRect(window, &before);
    m_stub.ClearJournal();
    GlTestScriptGet().metrics[GR_METRIC_WINDOW_X] += 20;
    EXPECT_EQ(ApplySettings(DDI_SETTING_WINDOW_POS), DDI_RESULT_OK);
    EXPECT_TRUE(m_stub.Journal().empty());
    GetWindowRect(window, &after);
    // Comparing the shift rather than the position makes the test independent of where the window
    // first stood.
    EXPECT_EQ(after.left - before.left, 20);
}

TEST_F(GlDevTest, SkippedPresentsStillEndTheWindowsInputFrame) {
    GlContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // The handle is kept apart because devWindow becomes null once the window is gone.
    HWND window = context->devWindow->GetHandle();
    // A close nobody reads is dropped with its frame, which destroys the window.
    SendMessageW(window, WM_CLOSE, 0, 0);
    m_stub.ClearJournal();
    EXPECT_EQ(EndFrame(true), DDI_RESULT_OK);
    EXPECT_EQ(EndFrame(true), DDI_RESULT_OK);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(EndFrame(true), DDI_RESULT_OK);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(context->devWindow, nullptr);
    EXPECT_TRUE(m_stub.Journal().empty());
    // Without a window a frame ends with nothing to present.
    EXPECT_EQ(EndFrame(false), DDI_RESULT_OK);
    EXPECT_TRUE(m_stub.Journal().empty());
}

TEST_F(GlDevTest, ImmediateViewportsRoundToThePixelsOfTheSurface) {
    GlContext* context = Ready();
    ASSERT_NE(context, nullptr);
    struct Case {
        float x0, y0, x1, y1;
        const char* call;
    };
    // 200 x 100 surface.
    const Case cases[] = {
        {0, 0, 1, 0.5f, "glViewport(0, 0, 200, 50)"},
        {0.25f, 0.25f, 0.75f, 0.75f, "glViewport(50, 25, 100, 50)"},
        // Corners round each on its own (halves to even): 12.5 -> 12, 87.5 -> 88.
        {0.1f, 0.125f, 0.9f, 0.875f, "glViewport(20, 12, 160, 76)"},
    };
    for (const Case& c : cases) {
        m_stub.ClearJournal();
        EXPECT_EQ(Viewport(c.x0, c.y0, c.x1, c.y1, true), DDI_RESULT_OK);
        EXPECT_EQ(m_stub.Journal(), std::vector<std::string>{c.call});
    }
}

TEST_F(GlDevTest, CommandsOutsideTheSubsetAreLoggedAndAnswerNine) {
    ASSERT_NE(Ready(), nullptr);
    const uint32_t types[] = {DDI_SET_CLIP_PLANES, DDI_COPY_TO_TEXTURE, DDI_DISABLE_CAPS, DDI_GET_DESCRIPTION,
                              DDI_WINDOW_COMMAND,  DDI_RESET,           DDI_PERF_HUD,     DDI_READ_BACK,
                              DDI_SET_RENDER_TARGET, 19,                DDI_SET_SHADER,   DDI_ENUM_ADAPTERS,
                              DDI_RELEASE,         31,                  DDI_COMMANDS,     1000};
    for (uint32_t type : types) {
        SCOPED_TRACE(type);
        // A capture per command ties the message found to the type being tried.
        CGrLogCapture log;
        CGrPacketWriter writer;
        writer.Add<DdiRelease>(type); // the largest of the fixed packets they need
        EXPECT_EQ(Run(writer), DDI_RESULT_NOT_IMPLEMENTED);
        EXPECT_TRUE(Logged(log, "GlES DDI command not implemented: " + std::to_string(type)));
    }
    // The entry answers the last packet's result: an unimplemented one after a good one.
    CGrPacketWriter writer;
    writer.Add<DdiEndFrame>(DDI_END_FRAME)->skipPresent = 1;
    writer.AddEmpty(DDI_RESET);
    EXPECT_EQ(Run(writer), DDI_RESULT_NOT_IMPLEMENTED);
    writer.Clear();
    // With the order reversed the answer is OK, so an unimplemented command neither stops the
    // packets after it nor marks the whole run as failed.
    writer.AddEmpty(DDI_RESET);
    writer.Add<DdiEndFrame>(DDI_END_FRAME)->skipPresent = 1;
    EXPECT_EQ(Run(writer), DDI_RESULT_OK);
    // No modes are listed, for any index.
    for (uint32_t mode : {0u, 1u, 50u}) {
        writer.Clear();
        writer.Add<DdiEnumModes>(DDI_ENUM_MODES)->mode = mode;
        EXPECT_EQ(Run(writer, 0), DDI_RESULT_BAD_MODE);
    }
}

TEST_F(GlDevTest, TheDisplayIsForgottenWithTheLastDeviceAndStartedAgainAfter) {
    // One device window at a time: the second device is a failed creation, which still
    // counts in the binding.
    ASSERT_NE(Ready(1), nullptr);
    // Adapter 1 makes this creation fail, but it raises the count from 1 to 2 without initializing
    // EGL again.
    ASSERT_EQ(Create(2, 1), DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(GlBindGetRefCount(), 2u);
    EXPECT_EQ(Calls("eglInitialize").size(), 1u);
    EXPECT_EQ(Destroy(1), DDI_RESULT_OK);
    // The working device is gone, yet the failed one still holds a reference, so the display
    // stays.
    EXPECT_NE(GlBindGetDisplay(), nullptr);
    // The context array keeps the slot below the live device.
    EXPECT_EQ(GlDdiTestGetContextCount(), 3u);
    EXPECT_EQ(Destroy(2), DDI_RESULT_OK);
    EXPECT_EQ(GlBindGetRefCount(), 0u);
    EXPECT_EQ(GlDdiTestGetContextCount(), 0u);
    m_stub.ClearJournal();
    ASSERT_EQ(Create(), DDI_RESULT_OK);
    EXPECT_EQ(Calls("eglBindAPI").size(), 1u);
    EXPECT_EQ(Calls("eglInitialize").size(), 1u);
}

TEST_F(GlDevTest, WindowQueriesCursorHazeAndTheDestroyedWindow) {
    GlContext* context = Ready();
    ASSERT_NE(context, nullptr);
    HWND handle = context->devWindow->GetHandle();
    CGrPacketWriter writer;
    void* window = nullptr;
    // The packet stores only the address; the handle is written when the packets run, so the
    // variable must live until then.
    writer.Add<DdiGetWindow>(DDI_GET_WINDOW)->window = &window;
    auto* haze = writer.Add<DdiSetHaze>(DDI_SET_HAZE);
    haze->color = 0x00FF8000;
    haze->start = 10;
    haze->end = 30;
    auto* height = writer.Add<DdiSetHazeHeight>(DDI_SET_HAZE_HEIGHT);
    // The lower bound lies above the upper one, and such a range must leave height haze off.
    height->lower = 2;
    height->upper = 1;
    auto* cursor = writer.Add<DdiSetCursor>(DDI_SET_CURSOR);
    cursor->textureId = GR_TEST_ID;
    cursor->hotX = 3;
    cursor->hotY = 4;
    // The result is that of the last packet, the cursor, so the other commands are judged by the
    // values they leave behind.
    EXPECT_EQ(Run(writer), DDI_RESULT_OK);
    EXPECT_EQ(window, handle);
    EXPECT_EQ(context->hazeOn, 1u);
    EXPECT_EQ(context->hazeColor[0], 1.0f);
    EXPECT_EQ(context->hazeColor[1], float(0x80) / 255.0f);
    // With start 10 and end 30 the span is 20, so the constants are 1/20 = 0.05 and 30/20 = 1.5.
    // Then 1.5 - 0.05 * d is 1 at distance 10 and 0 at distance 30.
    EXPECT_EQ(context->hazeConsts[2], 1.0f / 20.0f);
    EXPECT_EQ(context->hazeConsts[3], 30.0f / 20.0f);
    EXPECT_EQ(context->hazeHeightOn, 0u);
    EXPECT_EQ(context->cursorTextureId, GR_TEST_ID);
    EXPECT_EQ(context->cursorY, 4);

    writer.Clear();
    writer.AddEmpty(DDI_DESTROY_WINDOW);
    // The variable still holds the old handle from the first run, so finding null afterwards
    // proves that the query wrote it.
    writer.Add<DdiGetWindow>(DDI_GET_WINDOW)->window = &window;
    writer.Add<DdiSetCursor>(DDI_SET_CURSOR)->textureId = DDI_INVALID_ID;
    writer.Add<DdiEndFrame>(DDI_END_FRAME);
    EXPECT_EQ(Run(writer), DDI_RESULT_OK);
    EXPECT_EQ(window, nullptr);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(context->devMode, GR_MODE_HIDDEN);
    EXPECT_EQ(ApplySettings(), DDI_RESULT_OK);
    // Destruction without a window finds the device hidden.
    EXPECT_EQ(Destroy(), DDI_RESULT_OK);
}

TEST_F(GlDevTest, WindowNotificationsReportPlacementAndDisplayChanges) {
    GlContext* context = Ready();
    ASSERT_NE(context, nullptr);
    GlTestScript& script = GlTestScriptGet();
    // Readying the device may already have reported metrics, and only those from the two
    // notifications below are to be compared.
    script.dirtyMetrics.clear();
    Win32WindowNotify moved = {WIN32_WINDOW_MOVED, 70, 80};
    GlDevOnWindowNotify(&moved, context);
    Win32WindowNotify resized = {WIN32_WINDOW_RESIZED, 100, 50};
    GlDevOnWindowNotify(&resized, context);
    const std::vector<std::array<uint32_t, 3>> expected = {
        {GR_METRIC_WINDOW_X, 70, 1}, {GR_METRIC_WINDOW_Y, 80, 1},
        {GR_METRIC_BACK_BUFFER_CX, 100, 1}, {GR_METRIC_BACK_BUFFER_CY, 50, 1}};
    EXPECT_EQ(script.dirtyMetrics, expected);

    // In full screen a display change applies nothing; windowed it re-applies at once.
    context->devMode = GR_MODE_FULLSCREEN;
    m_stub.ClearJournal();
    Win32WindowNotify display = {WIN32_WINDOW_DISPLAY_CHANGE, 0, 0};
    GlDevOnWindowNotify(&display, context);
    EXPECT_TRUE(m_stub.Journal().empty());
    context->devMode = GR_MODE_WINDOWED;
    GlDevOnWindowNotify(&display, context);
    EXPECT_EQ(Calls("eglCreateWindowSurface").size(), 1u);
    EXPECT_EQ(context->pendingSettings, 0u);
    // Arriving while settings are applied, it waits for the next application, whose
    // mask it joins.
    GlTestScriptGet().displayChangeOnTitle = context->devWindow->GetHandle();
    m_stub.ClearJournal();
    EXPECT_EQ(ApplySettings(DDI_SETTING_TITLE), DDI_RESULT_OK);
    // Null shows that the hook has fired and will not interrupt the next application.
    EXPECT_EQ(GlTestScriptGet().displayChangeOnTitle, nullptr);
    // The change is only remembered here; applying it at once would have made a surface, which the
    // next line rules out.
    EXPECT_EQ(context->pendingSettings, 0x2005u);
    EXPECT_TRUE(Calls("eglCreateWindowSurface").empty());
    // A mask of 0 asks for nothing by itself, so the new surface must come from the pending mask,
    // which is then emptied.
    EXPECT_EQ(ApplySettings(0), DDI_RESULT_OK);
    EXPECT_EQ(context->pendingSettings, 0u);
    EXPECT_EQ(Calls("eglCreateWindowSurface").size(), 1u);
    // Maximise and Alt+Enter requests switch nothing.
    script.dirtyMetrics.clear();
    for (uint32_t code : {WIN32_WINDOW_GO_FULLSCREEN, WIN32_WINDOW_GO_WINDOWED}) {
        Win32WindowNotify request = {code, 0, 0};
        GlDevOnWindowNotify(&request, context);
    }
    EXPECT_TRUE(script.dirtyMetrics.empty());
    EXPECT_EQ(context->devMode, GR_MODE_WINDOWED);
}

TEST_F(GlDevTest, TheCoreRunsInterfaceTwoOnThisBackEnd) {
    // A non-null table is taken as the sign that the core has already been started in this
    // process.
    if (!g_grDdiSmallPow2)
        GrStartup();
    ImgStartup();
    // The entry has to be registered before the device is created, since the core reaches the back
    // end through it.
    IGrDdiSetEntry(DDI_INTERFACE_GLES, GlDdiExecute);
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_GLES, 0, nullptr);
    ASSERT_NE(device, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, GL_TEST_CX);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, GL_TEST_CY);
    const uint32_t colour = 0xFF2040C0;
    GrDeviceClear(device, DDI_CLEAR_TARGET, &colour);
    // The clear is queued until submission, so the pixel can be read only after this. 0xFF2040C0
    // should arrive as red 0x20, green 0x40 and blue 0xC0.
    EXPECT_TRUE(IGrDeviceSubmit(device));
    uint8_t rgba[4] = {};
    EXPECT_TRUE(m_stub.ReadPixel(1, 1, rgba));
    EXPECT_EQ(rgba[0], 0x20);
    EXPECT_EQ(rgba[1], 0x40);
    EXPECT_EQ(rgba[2], 0xC0);
    GrDeviceEndFrame(device);
    EXPECT_EQ(Calls("eglSwapBuffers").size(), 1u);
    // Closing the handle destroys the device through the registered entry, so the entry may be
    // removed only afterwards. Removing it keeps this back end out of later tests.
    HandleClose(device);
    EXPECT_EQ(GlBindGetRefCount(), 0u);
    IGrDdiSetEntry(DDI_INTERFACE_GLES, nullptr);
}

} // namespace

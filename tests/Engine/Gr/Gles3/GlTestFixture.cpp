/*
 * Drives the OpenGL ES back end without the real core or a real driver: packets go into the device
 * entry, and the questions the back end asks in return are answered from one script object. A test
 * fills that script through its getter, runs packets, then reads back what the callbacks recorded
 * there, or what the stub libraries wrote to their journal. Script and callback table are
 * file-wide state, renewed by SetUp before each test. SetUp must also name the stub libraries
 * before the first device is created, and TearDown destroys leftover devices before it takes those
 * names back.
 */
#include "GlTestFixture.h"

#include "Base/Os/OsInput.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstdio>
#include <cstring>

namespace {

GlTestScript s_glTestScript;
GrDdiCallbacks s_glTestCallbacks;

// Yields null when the module isn't loaded or lacks the export, so callers test the result before
// calling it. Nothing checks F against the exported function: the signature given at each call
// must match the library's.
template <class F> F GlTestProc(HMODULE module, const char* name) {
    FARPROC proc = module ? GetProcAddress(module, name) : nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(proc));
}

// Empties this thread's window messages first and the OsInput queue second, so input that a window
// procedure queues during the dispatch is dropped too and can't reach the next test.
void GlTestDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    OsMsg osMsg;
    while (OsInputGetMsg(&osMsg)) {
    }
}

// Starts from the base fixture's table, so entries not replaced below keep its answers. The
// lambdas capture nothing and therefore reach the script through the file-wide object.
void GlTestMakeCallbacks() {
    s_glTestCallbacks = GrTestCallbacks();
    GrDdiCallbacks& cb = s_glTestCallbacks;
    cb.DdiDeviceGetMetric = [](uint32_t, uint32_t metric, uint32_t* value) {
        auto found = s_glTestScript.metrics.find(metric);
        if (found == s_glTestScript.metrics.end())
            return false;
        *value = found->second;
        return true;
    };
    cb.DdiDeviceSetMetric = [](uint32_t, uint32_t mode, uint32_t metric, uint32_t value, bool dirty) {
        // A metric set for another mode is logged but not stored, since the map holds the current
        // mode's values only.
        if (mode == s_glTestScript.mode)
            s_glTestScript.metrics[metric] = value;
        s_glTestScript.dirtyMetrics.push_back({metric, value, dirty ? 1u : 0u});
    };
    cb.DdiDeviceGetMode = [](uint32_t, uint32_t* mode) {
        *mode = s_glTestScript.mode;
        return true;
    };
    cb.DdiDeviceSetMode = [](uint32_t, uint32_t mode, bool) -> uint32_t {
        s_glTestScript.mode = mode;
        return mode;
    };
    cb.DdiDeviceGetTitle = [](uint32_t) -> const char* {
        if (HWND window = s_glTestScript.displayChangeOnTitle) {
            // Cleared before the send: SendMessageW runs the window procedure at once on the same
            // thread, and a title read from inside it would otherwise send again without end.
            s_glTestScript.displayChangeOnTitle = nullptr;
            SendMessageW(window, WM_DISPLAYCHANGE, 32, 0);
        }
        return "Kv GLES test";
    };
    cb.GrPerfAddCounter = [](uint32_t counter, uint32_t amount) { s_glTestScript.counters[counter] += amount; };
    cb.DdiTextureListGet = [](uint32_t listId, uint32_t* count, const uint32_t** ids) {
        // Static, because the caller receives a pointer that must outlive this call. Each list
        // holds the single texture id 1.
        static const uint32_t one[1] = {1};
        s_glTestScript.listReads.push_back(listId);
        *count = 1;
        *ids = one;
    };
    cb.DdiIdSetBit = [](uint32_t, uint32_t kind, uint32_t id) { s_glTestScript.idBits.push_back({kind, id}); };
    cb.DdiTextureGetType = [](uint32_t) -> uint32_t { return DDI_TEXTURE_2D; };
    cb.DdiTextureGetInfo = [](uint32_t id, uint32_t* width, uint32_t* height, uint32_t* levels, uint32_t* flags) {
        *width = 16;
        *height = 8;
        *levels = 1;
        *flags = s_glTestScript.textureFlags[id];
        // The lookup above adds a zero entry for an id the test never scripted, so such a texture
        // simply has no flags.
        return true;
    };
    cb.DdiTextureGetFormat = [](uint32_t id, uint32_t quality, uint32_t* format, uint32_t* bits) {
        const auto& offers = s_glTestScript.textureOffers[id];
        // Running past the offers is how a search ends: with one DXT5 offer, quality 0 returns it
        // and quality 1 returns false with GR_FORMATS and 0 bits.
        if (quality >= offers.size()) {
            *format = GR_FORMATS;
            *bits = 0;
            return false;
        }
        *format = offers[quality].first;
        *bits = offers[quality].second;
        return true;
    };
    cb.DdiMaterialIsBinary = [](uint32_t id) { return s_glTestScript.binary[id]; };
    // Fills min(passStages, budget) definitions, the last of them always the final one. With
    // passStages 7 and spoilAbove 5, budgets 7 and 6 give spoilt passes and budget 5 a good one.
    // Both numbers must be at least 1, as the final definition sits at count - 1.
    cb.DdiMaterialGetPass = [](uint32_t, uint32_t pass, uint32_t stageCount[], DdiStageDef* stages,
                               uint32_t* flags, bool* last) {
        GlTestScript& script = s_glTestScript;
        uint32_t budget = stageCount[pass];
        script.budgets.push_back(budget);
        uint32_t count = script.passStages < budget ? script.passStages : budget;
        for (uint32_t i = 0; i < count; ++i)
            stages[i] = DdiStageDef{0, 13, 16, 0, int32_t(100 + i), int32_t(i), -1, {0, 0}};
        DdiStageDef& final = stages[count - 1];
        // Overwrites the textured definition the loop put here, so a count of 3 means textures 100
        // and 101 and then the final definition, whose trailing words are -1 unless spoilt.
        final = DdiStageDef{0, 5, 16, 0, -1, -1, -1, {-1, -1}};
        if (budget > script.spoilAbove)
            final.trailing[0] = 7;
        stageCount[pass] = count;
        *flags = 0;
        *last = script.passesUntilLast && pass + 1 >= script.passesUntilLast;
        return true;
    };
}

} // namespace

GlTestScript& GlTestScriptGet() {
    return s_glTestScript;
}

const GrDdiCallbacks& GlTestCallbacks() {
    return s_glTestCallbacks;
}

std::u16string CGlTestStub::Path(const char16_t* name) {
    wchar_t program[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::u16string path(reinterpret_cast<const char16_t*>(program), length);
    path.resize(path.rfind(u'\\') + 1);
    return path + u"gles\\" + name;
}

// Can be called again: a library already held is not loaded twice. The full path together with the
// altered search path makes Windows look for a library's own dependencies beside it first.
bool CGlTestStub::Load() {
    if (!m_egl)
        m_egl = LoadLibraryExW(reinterpret_cast<const wchar_t*>(Path(u"libEGL.dll").c_str()), nullptr,
                               LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m_gles)
        m_gles = LoadLibraryExW(reinterpret_cast<const wchar_t*>(Path(u"libGLESv2.dll").c_str()), nullptr,
                                LOAD_WITH_ALTERED_SEARCH_PATH);
    return m_egl && m_gles;
}

std::vector<std::string> CGlTestStub::Journal() {
    auto read = GlTestProc<uint32_t (*)(char*, uint32_t)>(m_egl, "KvStubJournalRead");
    std::vector<std::string> lines;
    if (!read)
        return lines;
    // The first read only asks for the length; the extra character leaves room for a terminator.
    // The loop below takes only text that ends in a newline, so that terminator never shows up as
    // a line.
    std::string text(read(nullptr, 0) + 1, '\0');
    read(text.data(), uint32_t(text.size()));
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

void CGlTestStub::ClearJournal() {
    if (auto clear = GlTestProc<void (*)()>(m_egl, "KvStubJournalClear"))
        clear();
}

bool CGlTestStub::SetSwitch(const char* function, int mode) {
    auto set = GlTestProc<int (*)(const char*, int)>(m_egl, "KvStubEglSetSwitch");
    return set && set(function, mode);
}

// Switches live in the library, not in the fixture, so they outlast a test. A test that switches a
// function not named here would leave it set for the next one.
void CGlTestStub::ClearSwitches() {
    for (const char* name : {"eglBindAPI", "eglInitialize", "eglChooseConfig", "eglCreateContext"})
        SetSwitch(name, 0);
}

bool CGlTestStub::ReadPixel(int x, int y, uint8_t rgba[4]) {
    auto read = GlTestProc<int (*)(int32_t, int32_t, int32_t, int32_t, void*)>(m_gles, "KvStubGlesReadPixels");
    return read && read(x, y, 1, 1, rgba);
}

std::string GlTestPtr(const void* pointer) {
    char text[32];
    snprintf(text, sizeof(text), "%p", pointer);
    return text;
}

void GlTest::SetUp() {
    GrTest::SetUp();
    // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs; the stub
    // helpers cope with null modules.
    ASSERT_TRUE(m_stub.Load()) << "the stand-in libraries are missing";
    m_egl = CGlTestStub::Path(u"libEGL.dll");
    m_gles = CGlTestStub::Path(u"libGLESv2.dll");
    // The paths are kept in members so that these pointers stay valid for the whole test.
    GlApiTestSetLibraries(m_egl.c_str(), m_gles.c_str());
    m_stub.ClearSwitches();
    m_stub.ClearJournal();
    s_glTestScript = GlTestScript();
    s_glTestScript.metrics[GR_METRIC_WINDOW_X] = 40;
    s_glTestScript.metrics[GR_METRIC_WINDOW_Y] = 30;
    s_glTestScript.metrics[GR_METRIC_BACK_BUFFER_CX] = GL_TEST_CX;
    s_glTestScript.metrics[GR_METRIC_BACK_BUFFER_CY] = GL_TEST_CY;
    GlTestMakeCallbacks();
}

void GlTest::TearDown() {
    // Whatever a failed case left behind goes, so that the next starts unbound.
    m_stub.ClearSwitches();
    // Counts down without wrapping below zero: a count of 2 visits 1 and then 0. Empty slots are
    // skipped.
    for (uint32_t device = GlDdiTestGetContextCount(); device-- > 0;)
        if (GlDdiTestGetContext(device))
            Destroy(device);
    EXPECT_EQ(GlBindGetRefCount(), 0u);
    GlTestDrain();
    GlApiTestSetLibraries(nullptr, nullptr);
    GrTest::TearDown();
}

uint32_t GlTest::Run(CGrPacketWriter& writer, uint32_t device) {
    return GlDdiExecute(device, writer.Bytes(), writer.Data());
}

uint32_t GlTest::Create(uint32_t device, uint32_t adapter) {
    CGrPacketWriter writer;
    auto* create = writer.Add<DdiCreateDevice>(DDI_CREATE_DEVICE);
    create->adapter = adapter;
    // The table is static, so the pointer stays good after this packet buffer is gone.
    create->callbacks = &s_glTestCallbacks;
    return Run(writer, device);
}

uint32_t GlTest::ApplySettings(uint32_t mask, uint32_t device) {
    CGrPacketWriter writer;
    writer.Add<DdiApplySettings>(DDI_APPLY_SETTINGS)->mask = mask;
    return Run(writer, device);
}

uint32_t GlTest::Destroy(uint32_t device) {
    CGrPacketWriter writer;
    writer.AddEmpty(DDI_DESTROY_DEVICE);
    return Run(writer, device);
}

uint32_t GlTest::Clear(uint32_t flags, uint32_t color, uint32_t device) {
    CGrPacketWriter writer;
    auto* clear = writer.Add<DdiClear>(DDI_CLEAR);
    clear->flags = flags;
    clear->color = color;
    return Run(writer, device);
}

uint32_t GlTest::EndFrame(bool skip, uint32_t device) {
    CGrPacketWriter writer;
    writer.Add<DdiEndFrame>(DDI_END_FRAME)->skipPresent = skip ? 1 : 0;
    return Run(writer, device);
}

uint32_t GlTest::Viewport(float x0, float y0, float x1, float y1, bool immediate, uint32_t device) {
    CGrPacketWriter writer;
    auto* viewport = writer.Add<DdiSetViewport>(DDI_SET_VIEWPORT);
    viewport->x0 = x0;
    viewport->y0 = y0;
    viewport->x1 = x1;
    viewport->y1 = y1;
    viewport->immediate = immediate ? 1 : 0;
    return Run(writer, device);
}

// Returns null if either step fails or no surface came of it; settings are not applied after a
// failed creation. Tests assert on the result before using the context.
GlContext* GlTest::Ready(uint32_t device) {
    if (Create(device) != DDI_RESULT_OK || ApplySettings(DDI_SETTINGS_NEW_DEVICE, device) != DDI_RESULT_OK)
        return nullptr;
    GlContext* context = GlDdiTestGetContext(device);
    return context && context->devSurface ? context : nullptr;
}

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Bind.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Enum.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/Window/Win32/Win32Window.h"
#include "Engine/Gr/GrTestFixture.h"
#include "support/DeviceSkip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

// Direct3D 9 under Wine may or may not work on the test display: what needs a working
// Direct3D skips when the system's has none, and nothing asserts adapter names or ids
// (the adapter Wine reports is made up).

namespace {

using ::testing::HasSubstr;

const char DDI_TEST_MISSING_D3D9[] = "kv_missing_d3d9.dll";
const char DDI_TEST_MISSING_DXGI[] = "kv_missing_dxgi.dll";
const char DDI_TEST_MISSING_DDRAW[] = "kv_missing_ddraw.dll";

// Empties the thread's queue (the last device window posts WM_QUIT) and the input queue.
void DdiTestDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    OsMsg osMsg;
    while (OsInputGetMsg(&osMsg)) {
    }
}

class Dx9DdiTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        if (!g_grDdiSmallPow2)
            GrStartup();
        Dx9ApiTestClear();
        Rebind(nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        // Commands without a device may leave empty slots, never a context.
        for (uint32_t index = 0; index < Dx9DdiTestGetContextCount(); ++index)
            EXPECT_EQ(Dx9DdiTestGetContext(index), nullptr) << index;
        EXPECT_EQ(Dx9BindGetRefCount(), 0u);
        Dx9ApiTestClear();
        Rebind(nullptr, nullptr, nullptr);
        DdiTestDrain();
        GrTest::TearDown();
    }
    // Forgets the binding so that the next use loads these libraries.
    static void Rebind(const char* d3d9, const char* dxgi, const char* ddraw) {
        Dx9BindTestUnbind();
        Dx9BindTestSetLibraries(d3d9, dxgi, ddraw);
    }

    static uint32_t Run(uint32_t deviceIndex, CGrPacketWriter& writer) {
        return Dx9DdiExecute(deviceIndex, writer.Bytes(), writer.Data());
    }
    static uint32_t Create(uint32_t deviceIndex, uint32_t adapter = 0) {
        CGrPacketWriter writer;
        auto* create = writer.Add<DdiCreateDevice>(DDI_CREATE_DEVICE);
        create->adapter = adapter;
        create->callbacks = &GrTestCallbacks();
        return Run(deviceIndex, writer);
    }
    static uint32_t Destroy(uint32_t deviceIndex) {
        CGrPacketWriter writer;
        writer.AddEmpty(DDI_DESTROY_DEVICE);
        return Run(deviceIndex, writer);
    }
    static uint32_t EnumAdapter(uint32_t adapter, uint32_t* caps, uint32_t* memory, std::u16string* text,
                                uint32_t deviceIndex = 0) {
        char16_t description[128] = {};
        CGrPacketWriter writer;
        auto* packet = writer.Add<DdiEnumAdapters>(DDI_ENUM_ADAPTERS);
        packet->adapter = adapter;
        packet->capacity = 128;
        packet->description = text ? description : nullptr;
        packet->caps = caps;
        packet->videoMemory = memory;
        uint32_t result = Run(deviceIndex, writer);
        if (text)
            *text = description;
        return result;
    }
    static uint32_t EnumMode(uint32_t adapter, uint32_t mode, uint32_t out[4]) {
        CGrPacketWriter writer;
        auto* packet = writer.Add<DdiEnumModes>(DDI_ENUM_MODES);
        packet->adapter = adapter;
        packet->mode = mode;
        packet->width = &out[0];
        packet->height = &out[1];
        packet->bits = &out[2];
        packet->refresh = &out[3];
        return Run(0, writer);
    }
    static bool HaveDirect3D() { return Dx9BindGetD3d() != nullptr; }
};

TEST_F(Dx9DdiTest, WithoutTheLibraryEverythingThatNeedsDirect3DAnswers5) {
    Rebind(DDI_TEST_MISSING_D3D9, nullptr, nullptr);
    uint32_t caps = 0, mode[4];
    EXPECT_EQ(EnumAdapter(0, &caps, nullptr, nullptr), uint32_t(DDI_RESULT_NO_API));
    EXPECT_EQ(EnumMode(0, 0, mode), uint32_t(DDI_RESULT_NO_API));

    void* window = reinterpret_cast<void*>(1);
    CGrPacketWriter get;
    get.Add<DdiGetWindow>(DDI_GET_WINDOW)->window = &window;
    EXPECT_EQ(Run(0, get), uint32_t(DDI_RESULT_NO_API));

    // The context stays for the core's destroy, which releases no binding it never took.
    EXPECT_EQ(Create(2), uint32_t(DDI_RESULT_NO_API));
    ASSERT_NE(Dx9DdiTestGetContext(2), nullptr);
    EXPECT_EQ(Dx9DdiTestGetContext(2)->devMode, GR_MODE_HIDDEN);
    EXPECT_EQ(Dx9BindGetRefCount(), 0u);
    EXPECT_EQ(Destroy(2), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(Dx9DdiTestGetContextCount(), 0u);
}

TEST_F(Dx9DdiTest, AdaptersAndModesSmoke) {
    if (!HaveDirect3D())
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 on this display");
    uint32_t count = Dx9EnumGetCount();
    uint32_t caps = 0, memory = 0;
    std::u16string text;
    EXPECT_EQ(EnumAdapter(count, &caps, &memory, &text), uint32_t(DDI_RESULT_NO_DEVICE));
    if (!count)
        KV_SKIP_WITHOUT_DEVICE("no hardware adapter listed");

    ASSERT_EQ(EnumAdapter(0, &caps, &memory, &text), uint32_t(DDI_RESULT_OK));
    EXPECT_TRUE(caps & DX9_CAPS_ALWAYS);
    EXPECT_TRUE(caps & DX9_CAPS_HAL);
    EXPECT_FALSE(caps & DX9_CAPS_REF);
    EXPECT_GT(memory, 0u);
    EXPECT_LE(memory, DX9_VIDMEM_CAP);
    EXPECT_FALSE(text.empty());
    // Null out pointers are skipped.
    EXPECT_EQ(EnumAdapter(0, nullptr, nullptr, nullptr), uint32_t(DDI_RESULT_OK));

    Dx9Adapter adapter;
    ASSERT_TRUE(Dx9EnumGetAdapter(0, &adapter));
    EXPECT_FALSE(Dx9EnumGetAdapter(count, &adapter));
    ASSERT_TRUE(Dx9EnumGetAdapter(0, &adapter));
    EXPECT_TRUE(adapter.compatFlags & COMPAT_NO_CLIP_PLANES);
    EXPECT_EQ(adapter.deviceType, DX9_DEVTYPE_HAL);
    EXPECT_EQ(adapter.caps, caps);
    EXPECT_EQ(adapter.vsConstants == 0, !(caps & DX9_CAPS_VS_11));

    uint32_t out[4] = {};
    uint32_t modes = 0;
    while (modes < 1000 && EnumMode(0, modes, out) == DDI_RESULT_OK) {
        EXPECT_GT(out[0], 0u);
        EXPECT_GT(out[1], 0u);
        EXPECT_EQ(out[2], 24u); // X8R8G8B8
        ++modes;
    }
    EXPECT_GT(modes, 0u);
    EXPECT_EQ(EnumMode(0, modes, out), uint32_t(DDI_RESULT_BAD_MODE));
    EXPECT_EQ(EnumMode(count, 0, out), uint32_t(DDI_RESULT_NO_DEVICE));
}

TEST_F(Dx9DdiTest, WithoutDxgiAndDirectDrawEveryAdapterHas512MB) {
    Rebind(nullptr, DDI_TEST_MISSING_DXGI, DDI_TEST_MISSING_DDRAW);
    if (!HaveDirect3D())
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 on this display");
    for (uint32_t index = 0; index < Dx9EnumGetCount(); ++index) {
        Dx9Adapter adapter;
        ASSERT_TRUE(Dx9EnumGetAdapter(index, &adapter));
        if (adapter.compatFlags & (COMPAT_VIDMEM_16MB | COMPAT_VIDMEM_64MB))
            continue;
        EXPECT_EQ(adapter.videoMemory, DX9_VIDMEM_DEFAULT) << index;
    }
    // DXGI was never asked for a factory.
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_CREATE_DXGI_FACTORY), 0u);
}

TEST_F(Dx9DdiTest, ForcedFailuresOfTheCapabilityQueries) {
    if (!HaveDirect3D())
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 on this display");
    uint32_t listed = Dx9EnumGetCount();

    // Adapters whose capabilities cannot be read are left out.
    Dx9ApiTestForce(DX9_API_GET_DEVICE_CAPS, D3DERR_NOTAVAILABLE, ~0u);
    Rebind(nullptr, nullptr, nullptr);
    ASSERT_TRUE(HaveDirect3D());
    EXPECT_EQ(Dx9EnumGetCount(), 0u);
    EXPECT_EQ(EnumAdapter(0, nullptr, nullptr, nullptr), uint32_t(DDI_RESULT_NO_DEVICE));
    Dx9ApiTestClear();
    if (!listed)
        return;

    // No multisample type offered: no anti-aliasing levels.
    Dx9ApiTestForce(DX9_API_CHECK_MULTISAMPLE, D3DERR_NOTAVAILABLE, ~0u);
    Rebind(nullptr, nullptr, nullptr);
    ASSERT_TRUE(HaveDirect3D());
    Dx9Adapter adapter;
    ASSERT_TRUE(Dx9EnumGetAdapter(0, &adapter));
    EXPECT_EQ(adapter.caps & (DX9_CAPS_AA_1 | DX9_CAPS_AA_2 | DX9_CAPS_AA_3 | DX9_CAPS_AA_4), 0u);
    EXPECT_EQ(adapter.nonMaskable, 0u);
    EXPECT_GT(Dx9ApiTestGetCalls(DX9_API_CHECK_MULTISAMPLE), 0u);

    // DXGI answering nothing falls back to DirectDraw, whose answer is at least 512 MB
    // when it has none.
    Dx9ApiTestClear();
    Dx9ApiTestForce(DX9_API_DXGI_GET_DESC, E_FAIL, ~0u);
    Rebind(nullptr, nullptr, DDI_TEST_MISSING_DDRAW);
    ASSERT_TRUE(HaveDirect3D());
    ASSERT_TRUE(Dx9EnumGetAdapter(0, &adapter));
    if (!(adapter.compatFlags & (COMPAT_VIDMEM_16MB | COMPAT_VIDMEM_64MB))) {
        EXPECT_EQ(adapter.videoMemory, DX9_VIDMEM_DEFAULT);
    }
}

TEST(Dx9ApiSeam, ForcedResultsNeverReachTheApi) {
    const HRESULT results[] = {D3DERR_DEVICELOST, D3DERR_DRIVERINTERNALERROR, D3DERR_NOTAVAILABLE,
                               D3DERR_OUTOFVIDEOMEMORY, D3DERR_INVALIDCALL};
    for (HRESULT forced : results) {
        Dx9ApiTestClear();
        // Null objects: a call that reached the API would fault.
        Dx9ApiTestForce(DX9_API_CREATE_DEVICE, forced, 1);
        IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(1);
        EXPECT_EQ(Dx9ApiCreateDevice(nullptr, 0, D3DDEVTYPE_HAL, nullptr, 0x40, nullptr, &device), forced);
        EXPECT_EQ(device, nullptr);
        Dx9ApiTestForce(DX9_API_RESET, forced, 1);
        EXPECT_EQ(Dx9ApiReset(nullptr, nullptr), forced);
        Dx9ApiTestForce(DX9_API_CREATE_VERTEX_SHADER, forced, 1);
        IDirect3DVertexShader9* shader = reinterpret_cast<IDirect3DVertexShader9*>(1);
        EXPECT_EQ(Dx9ApiCreateVertexShader(nullptr, nullptr, &shader), forced);
        EXPECT_EQ(shader, nullptr);
        Dx9ApiTestForce(DX9_API_PRESENT, forced, 1);
        EXPECT_EQ(Dx9ApiPresent(nullptr), forced);
        Dx9ApiTestForce(DX9_API_TEST_COOPERATIVE_LEVEL, forced, 1);
        EXPECT_EQ(Dx9ApiTestCooperativeLevel(nullptr), forced);
        EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_CREATE_DEVICE), 1u);
    }
    Dx9ApiTestClear();
}

TEST(Dx9ApiSeamDeathTest, UnexpectedFailuresAreFatal) {
    Dx9CheckResult(S_OK, __FILE__, __LINE__);
    EXPECT_EXIT(DX9_CHECK(D3DERR_INVALIDCALL), ::testing::ExitedWithCode(1),
                HasSubstr("!FAILED(result), result = 0x8876086c"));
}

} // namespace

// The creator of this program's own "d3d9.dll" stand-in (the tests name the test
// program as the library): it raises the exception a broken driver might.
extern "C" __declspec(dllexport) IDirect3D9* WINAPI Direct3DCreate9(UINT) {
    RaiseException(0xE0D3D009, 0, 0, nullptr);
    return nullptr;
}

namespace {

TEST_F(Dx9DdiTest, ExceptionInsideTheLibraryFailsTheBind) {
    char path[MAX_PATH];
    ASSERT_TRUE(GetModuleFileNameA(nullptr, path, MAX_PATH));
    Rebind(path, nullptr, nullptr);
    CGrLogCapture log;
    EXPECT_EQ(Create(0), uint32_t(DDI_RESULT_NO_API));
    EXPECT_EQ(Dx9BindGetRefCount(), 0u);
    bool logged = false;
    for (const std::string& message : log.Messages())
        logged |= message.find("Direct3D9 initialization exception caught") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(Destroy(0), uint32_t(DDI_RESULT_OK));
}

// A context without Direct3D: the routing that needs no API device.
TEST_F(Dx9DdiTest, DispatchRouting) {
    Rebind(DDI_TEST_MISSING_D3D9, nullptr, nullptr);
    ASSERT_EQ(Create(1), uint32_t(DDI_RESULT_NO_API));
    Dx9Context* context = Dx9DdiTestGetContext(1);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->m_deviceIndex, 1u);

    // Releases of the kinds the back end holds answer 0.
    for (uint32_t kind : {DDI_ID_GEOSET, DDI_ID_PERF_GRAPH, DDI_ID_SHADER, DDI_ID_TEXTURE}) {
        CGrPacketWriter writer;
        auto* release = writer.Add<DdiRelease>(DDI_RELEASE);
        release->kind = kind;
        release->id = 3;
        EXPECT_EQ(Run(1, writer), uint32_t(DDI_RESULT_OK)) << kind;
    }

    // Lights are kept by slot.
    CGrPacketWriter light;
    auto* set = light.Add<DdiSetLight>(DDI_SET_LIGHT);
    set->slot = 31;
    set->type = 1;
    set->nearDist = 2.5f;
    // Both colours arrive blue first and are kept red first.
    set->color[0] = 0.25f;
    set->color[2] = 1.0f;
    set->color2[0] = 0.5f;
    EXPECT_EQ(Run(1, light), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(context->lights[31].type, 1u);
    EXPECT_EQ(context->lights[31].nearDist, 2.5f);
    EXPECT_EQ(context->lights[31].color[0], 1.0f);
    EXPECT_EQ(context->lights[31].color[2], 0.25f);
    EXPECT_EQ(context->lights[31].color2[2], 0.5f);

    // Material validation: 4 without an API device, 2 while lost (seen by the
    // dispatcher; the entry reports it as 0).
    DdiValidateMaterial validate = {};
    validate.hdr = {uint32_t(sizeof(validate)), DDI_VALIDATE_MATERIAL};
    EXPECT_EQ(Dx9DdiDispatch(nullptr, &validate.hdr), uint32_t(DDI_RESULT_NO_DEVICE));
    EXPECT_EQ(Dx9DdiDispatch(context, &validate.hdr), uint32_t(DDI_RESULT_NO_DEVICE));
    context->device = reinterpret_cast<IDirect3DDevice9*>(16); // never called on this road
    context->devLost = 1;
    EXPECT_EQ(Dx9DdiDispatch(context, &validate.hdr), uint32_t(DDI_RESULT_DEVICE_LOST));
    // Preloads are ignored while lost.
    CGrPacketWriter preload;
    preload.Add<DdiPreloadTextures>(DDI_PRELOAD_TEXTURES, DdiPreloadTexturesSize(1));
    EXPECT_EQ(Run(1, preload), uint32_t(DDI_RESULT_OK));

    // A batch while the scene is begun and the device lost or due a reset: skipped, 0.
    CGrPacketWriter batch;
    batch.BeginBatch(0);
    batch.Add<DdiDraw>(DDI_DRAW_GEOSET);
    batch.EndBatch();
    context->sceneBegun = 1;
    EXPECT_EQ(Run(1, batch), uint32_t(DDI_RESULT_OK));
    context->devLost = 0;
    context->resetRequested = 1;
    EXPECT_EQ(Run(1, batch), uint32_t(DDI_RESULT_OK));
    context->resetRequested = 0;
    // Otherwise it reaches the draw code: a batch without draws answers 0.
    CGrPacketWriter empty;
    empty.BeginBatch(0);
    empty.EndBatch();
    EXPECT_EQ(Run(1, empty), uint32_t(DDI_RESULT_OK));
    context->sceneBegun = 0;
    context->device = nullptr;

    // The description: the class name bounded, and whether flag 0x400000 is clear.
    StrCopy(context->adapter.className, u"NVIDIA", 32);
    for (uint32_t flags : {0u, uint32_t(COMPAT_NO_DESCRIPTION)}) {
        context->adapter.compatFlags = flags;
        uint32_t compatible = 7;
        char16_t text[3] = {u'x', u'x', u'x'};
        CGrPacketWriter writer;
        auto* description = writer.Add<DdiGetDescription>(DDI_GET_DESCRIPTION);
        description->compatible = &compatible;
        description->capacity = 3;
        description->text = text;
        EXPECT_EQ(Run(1, writer), uint32_t(DDI_RESULT_OK));
        EXPECT_EQ(compatible, flags ? 0u : 1u);
        EXPECT_EQ(std::u16string(text), u"NV");
    }

    // Device commands without an API device answer 4 (the overlay switch too); a cursor
    // without the hardware cursor 7.
    CGrPacketWriter clear;
    clear.Add<DdiClear>(DDI_CLEAR);
    EXPECT_EQ(Run(1, clear), uint32_t(DDI_RESULT_NO_DEVICE));
    CGrPacketWriter cursor;
    cursor.Add<DdiSetCursor>(DDI_SET_CURSOR);
    EXPECT_EQ(Run(1, cursor), uint32_t(DDI_RESULT_UNSUPPORTED));
    CGrPacketWriter hud;
    hud.Add<DdiPerfHud>(DDI_PERF_HUD);
    EXPECT_EQ(Run(1, hud), uint32_t(DDI_RESULT_NO_DEVICE));

    EXPECT_EQ(Destroy(1), uint32_t(DDI_RESULT_OK));
}

TEST_F(Dx9DdiTest, ReleaseOfAnotherKindIsFatal) {
    EXPECT_EXIT(
        {
            CGrPacketWriter writer;
            auto* release = writer.Add<DdiRelease>(DDI_RELEASE);
            release->kind = DDI_ID_MODEL;
            Dx9DdiExecute(0, writer.Bytes(), writer.Data());
        },
        ::testing::ExitedWithCode(1), HasSubstr("No valid case for switch variable 'cmd.type'"));
}

TEST_F(Dx9DdiTest, UnknownWindowCommandIsFatal) {
    EXPECT_EXIT(
        {
            CGrPacketWriter writer;
            writer.Add<DdiWindowCommand>(DDI_WINDOW_COMMAND)->command = 7;
            Dx9DdiExecute(0, writer.Bytes(), writer.Data());
        },
        ::testing::ExitedWithCode(1), HasSubstr("No valid case for switch variable 'command'"));
}

TEST_F(Dx9DdiTest, EnumerationTrimsEmptySlotsAndTheThreadRule) {
    Rebind(DDI_TEST_MISSING_D3D9, nullptr, nullptr);
    // Without a device, any thread may call; the enumeration leaves no empty slots and
    // with them no recorded thread.
    std::thread([] { EnumAdapter(0, nullptr, nullptr, nullptr, 5); }).join();
    EXPECT_EQ(Dx9DdiTestGetContextCount(), 0u);
    EXPECT_EQ(Dx9DdiTestGetThreadId(), 0u);

    ASSERT_EQ(Create(0), uint32_t(DDI_RESULT_NO_API));
    EXPECT_EQ(Dx9DdiTestGetThreadId(), GetCurrentThreadId());
    EnumAdapter(0, nullptr, nullptr, nullptr, 4);
    EXPECT_EQ(Dx9DdiTestGetContextCount(), 1u);

    // While a device exists, another thread's call is fatal.
    EXPECT_EXIT(std::thread([] { EnumAdapter(0, nullptr, nullptr, nullptr); }).join(),
                ::testing::ExitedWithCode(1), HasSubstr("s_threadId == threadId"));

    EXPECT_EQ(Destroy(0), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(Dx9DdiTestGetContextCount(), 0u);
    EXPECT_EQ(Dx9DdiTestGetThreadId(), 0u);
}

// Device creation needs a listed adapter: tolerant of a display without one.
TEST_F(Dx9DdiTest, CreateMakesTheWindowAndDestroyUnbinds) {
    if (!HaveDirect3D() || !Dx9EnumGetCount())
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 adapter on this display");
    Dx9BindTestUnbind();
    uint32_t capsReads = Dx9ApiTestGetCalls(DX9_API_GET_DEVICE_CAPS);
    uint32_t windows = Win32WindowGetCount();

    // An adapter index past the list: 4, and the binding is still released by the destroy.
    EXPECT_EQ(Create(3, 99), uint32_t(DDI_RESULT_NO_DEVICE));
    EXPECT_EQ(Dx9BindGetRefCount(), 1u);
    EXPECT_EQ(Destroy(3), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(Dx9BindGetRefCount(), 0u);

    ASSERT_EQ(Create(3), uint32_t(DDI_RESULT_OK));
    // Every bind enumerates again: once for the first creation, once after the unbind.
    EXPECT_GT(Dx9ApiTestGetCalls(DX9_API_GET_DEVICE_CAPS), capsReads + 1);
    Dx9Context* context = Dx9DdiTestGetContext(3);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->devMode, GR_MODE_WINDOWED);
    EXPECT_EQ(context->frame, 1u);
    EXPECT_EQ(context->devRenderTarget, DDI_INVALID_ID);
    EXPECT_EQ(context->viewport[2], 1.0f);
    EXPECT_EQ(context->texArray.Count(), 0u);
    EXPECT_EQ(Dx9BindGetRefCount(), 1u);
    EXPECT_EQ(Win32WindowGetCount(), windows + 1);

    void* handle = nullptr;
    CGrPacketWriter get;
    get.Add<DdiGetWindow>(DDI_GET_WINDOW)->window = &handle;
    ASSERT_EQ(Run(3, get), uint32_t(DDI_RESULT_OK));
    HWND window = static_cast<HWND>(handle);
    ASSERT_TRUE(IsWindow(window));
    wchar_t className[64] = {}, title[64] = {};
    GetClassNameW(window, className, 64);
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(className, L"Hollowmere_Dx_Window_Class");
    EXPECT_STREQ(title, L"Untitled");

    // The input-method sub-commands act on the window.
    for (uint32_t command = 0; command <= 6; ++command) {
        CGrPacketWriter writer;
        auto* packet = writer.Add<DdiWindowCommand>(DDI_WINDOW_COMMAND);
        packet->command = command;
        EXPECT_EQ(Run(3, writer), uint32_t(DDI_RESULT_OK)) << command;
    }

    // The window alone goes; the device then destroys without one.
    CGrPacketWriter destroyWindow;
    destroyWindow.AddEmpty(DDI_DESTROY_WINDOW);
    EXPECT_EQ(Run(3, destroyWindow), uint32_t(DDI_RESULT_OK));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(context->devWindow, nullptr);
    EXPECT_EQ(context->devMode, GR_MODE_HIDDEN);
    EXPECT_EQ(Destroy(3), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(Dx9BindGetRefCount(), 0u);

    // Destroying with the window still there destroys it too.
    ASSERT_EQ(Create(1), uint32_t(DDI_RESULT_OK));
    ASSERT_EQ(Run(1, get), uint32_t(DDI_RESULT_OK));
    window = static_cast<HWND>(handle);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(Destroy(1), uint32_t(DDI_RESULT_OK));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(Win32WindowGetCount(), windows);
    EXPECT_EQ(Dx9DdiTestGetThreadId(), 0u);
}

} // namespace

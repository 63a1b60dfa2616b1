/*
 * Loads Direct3D 9 and, where present, DXGI at run time and shares one IDirect3D9 among the
 * callers. Dx9BindAddRef and Dx9BindGetD3d both bind on demand through IBind, which runs IBindRun
 * under an exception guard; the first also counts a user. The last Dx9BindRelease undoes the
 * binding. All state is in s_bind.
 */
#include "Engine/Gr/Dx9/Win32/Dx9Bind.h"

#include "Base/Os/Win32/OsSys.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Enum.h"

namespace {

const char BIND_D3D9[] = "d3d9.dll";
const char BIND_DXGI[] = "dxgi.dll";
const char BIND_DDRAW[] = "ddraw.dll";
constexpr UINT BIND_SDK_VERSION = 32;

struct BindState {
    HMODULE d3d9Module;
    IDirect3D9* d3d;
    HMODULE dxgiModule;
    IDXGIFactory* factory;
    // Remembers a failed DXGI attempt. Unbinding does not clear it, so later binds go straight to
    // a null factory.
    bool dxgiUnavailable;
    uint32_t refCount;
    const char* d3d9Name = BIND_D3D9;
    const char* dxgiName = BIND_DXGI;
    const char* ddrawName = BIND_DDRAW;
};
BindState s_bind;

using BindCreateFn = IDirect3D9*(WINAPI*)(UINT sdkVersion);

struct BindCall {
    bool result;
};

void IBindRun(void* param) {
    auto* call = static_cast<BindCall*>(param);
    call->result = false;
    // Handles from an attempt that stopped halfway are kept, so the next attempt resumes at the
    // first missing piece.
    if (!s_bind.d3d9Module) {
        s_bind.d3d9Module = LoadLibraryA(s_bind.d3d9Name);
        if (!s_bind.d3d9Module)
            return;
    }
    if (!s_bind.d3d) {
        auto create = reinterpret_cast<BindCreateFn>(
            reinterpret_cast<void*>(GetProcAddress(s_bind.d3d9Module, "Direct3DCreate9")));
        s_bind.d3d = create ? create(BIND_SDK_VERSION) : nullptr;
        if (!s_bind.d3d)
            return;
        if (!s_bind.dxgiUnavailable) {
            if (!s_bind.dxgiModule)
                s_bind.dxgiModule = LoadLibraryA(s_bind.dxgiName);
            if (!s_bind.dxgiModule) {
                s_bind.dxgiUnavailable = true;
                Dx9EnumAdapters(s_bind.d3d, nullptr);
                call->result = true;
                return;
            }
            auto createFactory = reinterpret_cast<Dx9CreateDxgiFactoryFn>(
                reinterpret_cast<void*>(GetProcAddress(s_bind.dxgiModule, "CreateDXGIFactory")));
            // A missing DXGI is no failure: the adapters are then listed with a null factory and
            // the bind still succeeds.
            if (!createFactory || FAILED(Dx9ApiCreateDxgiFactory(createFactory, &s_bind.factory))) {
                s_bind.factory = nullptr;
                s_bind.dxgiUnavailable = true;
            }
        }
    }
    Dx9EnumAdapters(s_bind.d3d, s_bind.factory);
    call->result = true;
}

LONG IBindFilter(EXCEPTION_POINTERS*, void*) {
    return EXCEPTION_EXECUTE_HANDLER;
}

// Structured exceptions raised inside the libraries end the attempt, not the program.
bool IBind() {
    BindCall call = {false};
    if (!OsCallGuarded(IBindRun, &call, IBindFilter, nullptr, nullptr)) {
        LogMsg(LOG_ERROR, "Direct3D9 initialization exception caught");
        return false;
    }
    return call.result;
}

void IBindUnbind() {
    // The adapter list goes first, while the interfaces it was built from still exist. Each
    // interface is released before its library, because its code lives there.
    Dx9EnumFree();
    if (s_bind.d3d)
        s_bind.d3d->Release();
    s_bind.d3d = nullptr;
    if (s_bind.d3d9Module)
        FreeLibrary(s_bind.d3d9Module);
    s_bind.d3d9Module = nullptr;
    if (s_bind.factory)
        s_bind.factory->Release();
    s_bind.factory = nullptr;
    if (s_bind.dxgiModule)
        FreeLibrary(s_bind.dxgiModule);
    s_bind.dxgiModule = nullptr;
}

} // namespace

bool Dx9BindAddRef() {
    // An interface bound earlier by Dx9BindGetD3d is taken over here and merely counted. A failed
    // bind leaves the count unchanged, so it needs no release.
    if (!s_bind.d3d && !IBind())
        return false;
    ++s_bind.refCount;
    return true;
}

void Dx9BindRelease() {
    ASSERT_MSG(s_bind.refCount, "m_refCount");
    if (!--s_bind.refCount)
        IBindUnbind();
}

IDirect3D9* Dx9BindGetD3d() {
    if (!s_bind.d3d)
        IBind();
    return s_bind.d3d;
}

uint32_t Dx9BindGetRefCount() {
    return s_bind.refCount;
}

const char* Dx9BindGetDirectDrawName() {
    return s_bind.ddrawName;
}

void Dx9BindTestSetLibraries(const char* d3d9, const char* dxgi, const char* ddraw) {
    s_bind.d3d9Name = d3d9 ? d3d9 : BIND_D3D9;
    s_bind.dxgiName = dxgi ? dxgi : BIND_DXGI;
    s_bind.ddrawName = ddraw ? ddraw : BIND_DDRAW;
    s_bind.dxgiUnavailable = false;
}

void Dx9BindTestUnbind() {
    ASSERT_MSG(!s_bind.refCount, "!m_refCount");
    IBindUnbind();
}

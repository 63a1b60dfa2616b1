// Generated vertex programs on the system's Direct3D 9 (under Wine): per key the
// generation, CreateVertexShader, the first draw with the program (Wine translates it to
// GLSL there, so this is the first-use hitch) and a second draw with it, in ms. The
// draws are waited for with an event query. Figures are reported, never checked.
#include "Engine/Gr/Dx9/Dx9VsGen.h"
#include "Engine/Gr/Dx9/Win32/Dx9Bind.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

double VsDrawBenchNow() {
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return double(t.QuadPart) * 1000.0 / double(f.QuadPart);
}

// Draws one triangle with the shader and waits until the device has run it.
double VsDrawBenchDraw(IDirect3DDevice9* device, IDirect3DQuery9* query) {
    struct Vertex {
        float x, y, z;
        float nx, ny, nz;
        float u, v;
    } tri[3] = {
        {0, 0, 0.5f, 0, 0, 1, 0, 0}, {1, 0, 0.5f, 0, 0, 1, 1, 0}, {0, 1, 0.5f, 0, 0, 1, 0, 1}};
    double t0 = VsDrawBenchNow();
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(Vertex));
    device->EndScene();
    query->Issue(D3DISSUE_END);
    while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
    }
    return VsDrawBenchNow() - t0;
}

} // namespace

int main() {
    IDirect3D9* d3d = Dx9BindGetD3d();
    HWND window = CreateWindowExW(0, L"STATIC", L"Kv draw bench", WS_POPUP, 0, 0, 64, 64, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.hDeviceWindow = window;
    IDirect3DDevice9* device = nullptr;
    IDirect3DQuery9* query = nullptr;
    if (!d3d || !window ||
        FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device)) ||
        FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, &query))) {
        std::printf("no Direct3D 9 device\n");
        return 1;
    }
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    struct Case {
        const char* name;
        uint32_t key;
        std::vector<uint32_t> words;
    } cases[] = {
        {"position, one set, no haze", 2 << 6, {0}},
        {"one set, distance haze", 0, {0}},
        {"lit 1 dir, one set", 0x1 << 8 | 2 << 6 | 1, {0}},
        {"lit 2 dir + 1 point, height haze", 0x1F << 8 | 1 << 6 | 1 << 3 | 2, {0}},
        {"lit 3 + 3, reflection + transform",
         0x3 << 8 | 3 << 3 | 3,
         {0x2028 | 0x200, 0x8000, 0x22C}},
    };
    std::printf(
        "\nGenerated vertex programs under Wine (ms; first draw includes the GLSL compile)\n");
    std::printf("%-36s %8s %10s %11s %12s\n", "case", "gen", "create", "first draw", "second draw");
    bool drawn = false;
    double warm = VsDrawBenchDraw(device, query); // the fixed pipeline's own first use, not counted
    (void)warm;
    for (const Case& c : cases) {
        TArray<uint32_t> tokens(64), consts(64);
        double t0 = VsDrawBenchNow();
        Dx9VsGenGenerate(&tokens, &consts, c.key, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
                         uint32_t(c.words.size()), c.words.data(), 14);
        double t1 = VsDrawBenchNow();
        IDirect3DVertexShader9* shader = nullptr;
        HRESULT hr =
            device->CreateVertexShader(reinterpret_cast<const DWORD*>(tokens.Ptr()), &shader);
        double t2 = VsDrawBenchNow();
        if (FAILED(hr)) {
            std::printf("%-36s refused (0x%lx)\n", c.name, static_cast<unsigned long>(hr));
            continue;
        }
        device->SetVertexShader(shader);
        double first = VsDrawBenchDraw(device, query);
        double second = VsDrawBenchDraw(device, query);
        std::printf("%-36s %8.3f %10.3f %11.3f %12.3f\n", c.name, t1 - t0, t2 - t1, first, second);
        drawn = drawn || first > 0;
        device->SetVertexShader(nullptr);
        shader->Release();
    }
    // A device whose display went away answers every draw at once: nothing measured.
    const bool alive = device->TestCooperativeLevel() == D3D_OK;
    if (!alive)
        std::printf("vsgen_draw_bench: the Direct3D 9 device was lost during the run\n");
    query->Release();
    device->Release();
    DestroyWindow(window);
    return alive && drawn ? 0 : 1;
}

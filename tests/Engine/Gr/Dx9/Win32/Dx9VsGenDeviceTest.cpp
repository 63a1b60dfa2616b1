// Generated vertex programs and the chunk fixtures' shaders handed to a real Direct3D 9
// device under Wine: every program must be accepted. One device serves the suite.
#include "Engine/Gr/Dx9/Dx9Dx9s.h"
#include "Engine/Gr/Dx9/Dx9VsGen.h"
#include "Engine/Gr/Dx9/Win32/Dx9Bind.h"

#include "Base/Rtl/Mem.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The device and window are static because gtest builds a new fixture object for each test, while
// the suite functions run once around them all. Any step that fails in SetUpTestSuite leaves
// s_device null.
class Dx9VsGenDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        IDirect3D9* d3d = Dx9BindGetD3d();
        if (!d3d)
            return;
        s_window = CreateWindowExW(0, L"STATIC", L"Kv generator test", WS_POPUP, 0, 0, 64, 64,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!s_window)
            return;
        D3DPRESENT_PARAMETERS pp = {};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferFormat = D3DFMT_UNKNOWN;
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.hDeviceWindow = s_window;
        if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, s_window,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &s_device)))
            s_device = nullptr;
    }
    // Also runs after a set-up that stopped half way, hence the null tests. The device is released
    // before the window it was created for is destroyed.
    static void TearDownTestSuite() {
        if (s_device)
            s_device->Release();
        s_device = nullptr;
        if (s_window)
            DestroyWindow(s_window);
        s_window = nullptr;
        Dx9BindTestUnbind();
    }
    // The test bodies use s_device without a null check, so a missing device has to be caught
    // here, before each body runs.
    void SetUp() override {
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    }
    static IDirect3DDevice9* s_device;
    static HWND s_window;
};
IDirect3DDevice9* Dx9VsGenDevice::s_device = nullptr;
HWND Dx9VsGenDevice::s_window = nullptr;

namespace {

// Puts dirs in bits 0 to 2, points in bits 3 to 5, haze in bits 6 and 7, and flags from bit 8 up.
// Nothing is masked, so a count above 7 would spill into the next field. Flags 0x1F, haze 2,
// points 7 and dirs 7 give 0x1FBF.
uint32_t Dx9VsGenDeviceKey(uint32_t flags, uint32_t haze, uint32_t points, uint32_t dirs) {
    return flags << 8 | haze << 6 | points << 3 | dirs;
}

} // namespace

TEST_F(Dx9VsGenDevice, EveryGeneratedProgramIsAccepted) {
    const uint32_t formats[] = {
        0x2,                          // position only
        0x2 | 0x10 | 0x100,           // normal, one set
        0x2 | 0x40 | 0x200,           // colour, two sets
        0x6 | 0x10 | 0x100,           // skinned
        0x2 | 0x10 | 0x70000 | 0x200, // packed tangent frame
        0x6 | 0x10 | 0x30000 | 0x400, // skinned with tangent and binormal
    };
    const std::vector<std::vector<uint32_t>> wordSets = {
        {},
        {0},
        {0x22C, 0x22B, 0x2028 | 0x200},
        {0x8001, 0x8100, 0x10000 | 0x200 | 1, DX9_TEXGEN_NONE, 3},
        {0x218, 0x219, 0x21A, 0x21B, 0x23A, 0x20A, 0x239},
        {13, 0x20028, 0x60000 | 0x3B, 0x400 | 0x2000 | 0x3B, 0x8C, 0x1C},
    };
    const uint32_t flagSets[] = {0, 0x1, 0x2, 0x3, 0x5, 0xB, 0x13, 0x1F};
    // Each pair is dirs, then points, the reverse of the key function's parameters, so the call
    // passes lights[1] first. The pair {2, 1} gives the low key bits 1 << 3 | 2 = 0x0A.
    const uint32_t lightSets[][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 1}, {3, 3}, {7, 7}};
    uint32_t created = 0;
    for (uint32_t fvf : formats) {
        for (const std::vector<uint32_t>& words : wordSets) {
            for (uint32_t flags : flagSets) {
                for (const auto& lights : lightSets) {
                    for (uint32_t haze = 0; haze < 3; ++haze) {
                        TArray<uint32_t> tokens(64), consts(64);
                        uint32_t key = Dx9VsGenDeviceKey(flags, haze, lights[1], lights[0]);
                        if (!Dx9VsGenGenerate(&tokens, &consts, key, fvf, uint32_t(words.size()),
                                              words.data(), 14))
                            continue; // refused by the generator itself: never reaches a device
                        IDirect3DVertexShader9* shader = nullptr;
                        HRESULT hr = s_device->CreateVertexShader(
                            reinterpret_cast<const DWORD*>(tokens.Ptr()), &shader);
                        EXPECT_EQ(hr, D3D_OK) << std::hex << "key " << key << " format " << fvf
                                              << " words " << words.size();
                        if (shader) {
                            shader->Release();
                            ++created;
                        }
                    }
                }
            }
        }
    }
    // The loops make 6 * 6 * 8 * 6 * 3 = 5184 combinations. Refused ones are skipped silently, so
    // this floor stops the test from passing when the generator refuses nearly everything.
    EXPECT_GT(created, 1000u);
}

TEST_F(Dx9VsGenDevice, ChunkFixtureShadersAreAccepted) {
    std::string path = std::string(KV_SOURCE_DIR) + "/tests/Engine/Gr/Dx9/data/dx9s-hml.bin";
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> chunk((std::istreambuf_iterator<char>(in)), {});
    // A file that cannot be opened reads as empty and stops the test here. The bound also keeps
    // size() - 8 from wrapping around.
    ASSERT_GT(chunk.size(), 8u);
    ASSERT_TRUE(Dx9sCheck(chunk.data(), uint32_t(chunk.size() - 8)));
    TArray<uint32_t> words;
    Dx9sPass pass;
    Dx9sBuildPass(chunk.data(), 0, 0, 0, 0, nullptr, 0, &pass, &words);
    // The token count is at record + 8. The value at record + 12 is an offset from that field
    // itself: a record at 100 with 20 there has its tokens at 132. The returned vector lives until
    // the end of the calling expression, so data() stays valid during the create call.
    auto tokens = [&chunk](uint32_t record) {
        uint32_t count = MemRead32(chunk.data() + record + 8);
        uint32_t at = record + 12 + MemRead32(chunk.data() + record + 12);
        std::vector<DWORD> out(count);
        memcpy(out.data(), chunk.data() + at, 4 * count);
        return out;
    };
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_EQ(s_device->CreatePixelShader(tokens(pass.pixelShader).data(), &ps), D3D_OK);
    if (ps)
        ps->Release();
    IDirect3DVertexShader9* vs = nullptr;
    EXPECT_EQ(s_device->CreateVertexShader(tokens(pass.vertexShader).data(), &vs), D3D_OK);
    if (vs)
        vs->Release();
}

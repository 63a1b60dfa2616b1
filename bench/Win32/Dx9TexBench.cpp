// DXT1 texture uploads on a real Direct3D 9 device under Wine. Ours: the back end's
// texture object made from the core's data (CreateTexture, each level locked and filled
// by the core's blit, unlocked) and released. Plain: CreateTexture, LockRect and memcpy of
// the same bytes level by level, Release. Both in MB/s of texture data; ratio = ours /
// plain (1.0 = as fast as the bare copy).
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Tex.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "../../tests/Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "BenchDevice.h"
#include "BenchUtil.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Times creating and releasing whole DXT1 mip chains in three sizes, once through the back end and
// once with bare Direct3D calls. For each case main fills two identical sets of level data: one
// goes into a core texture, whose id drives Dx9TexGet and Dx9TexRelease, and the other is read by
// TexBenchPlain. The two loops alternate within a round and the best time of each is kept. The
// exit code depends on the measured times and on the device still being alive at the end.
const uint32_t TEX_BENCH_ROUNDS = bench::Size(3u, 1u);

struct TexBenchCase {
    uint32_t side, levels, repeat;
};

// Bytes of a DXT1 level: 8 a block of 4 x 4 texels, at least one block.
uint32_t TexBenchLevelBytes(uint32_t side, uint32_t level) {
    // The clamp matters for the 2 and 1 texel levels, where the division gives 0 but a whole block
    // is still stored. Side 512 at level 0 gives 128 x 128 blocks, or 131,072 bytes.
    uint32_t blocks = std::max((side >> level) / 4, 1u);
    return blocks * blocks * 8;
}

void TexBenchPlain(IDirect3DDevice9* device, uint8_t** bits, const TexBenchCase& c) {
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(c.side, c.side, c.levels, 0, D3DFMT_DXT1, D3DPOOL_MANAGED,
                                     &texture, nullptr)))
        return;
    for (uint32_t level = 0; level < c.levels; ++level) {
        D3DLOCKED_RECT lock = {};
        texture->LockRect(level, &lock, nullptr, 0);
        uint32_t blocks = std::max((c.side >> level) / 4, 1u);
        // Copying goes by rows of blocks because the locked Pitch may be larger than the packed
        // source row, which is 1,024 bytes for side 512 at level 0.
        for (uint32_t row = 0; row < blocks; ++row)
            std::memcpy(static_cast<uint8_t*>(lock.pBits) + uint64_t(row) * uint32_t(lock.Pitch),
                        bits[level] + uint64_t(row) * blocks * 8, blocks * 8);
        texture->UnlockRect(level);
    }
    texture->Release();
}

double TexBenchSeconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main() {
    HGrDevice device = Dx9TestCreateSuiteDevice(64, 32, false);
    if (!device) {
        std::printf("no Direct3D 9 device on this display\n");
        return 1;
    }
    Dx9Context* context = Dx9DdiTestGetContext(IGrDeviceResolve(device)->m_id);
    if (!context || !context->device) {
        std::printf("no device\n");
        HandleClose(device);
        return 1;
    }

    std::printf("\nDirect3D 9 DXT1 texture uploads (MB/s, more is better)\n");
    std::printf("%-36s %10s %10s %8s\n", "case", "ours", "plain", "ratio");
    bool measured = true;
    // Each case has the full chain down to 1 x 1: 512 is 2 to the 9th, which makes 10 levels.
    const TexBenchCase cases[] = {{512, 10, 20}, {128, 8, 200}, {1024, 11, 8}};
    for (const TexBenchCase& c : cases) {
        uint64_t bytes = 0;
        for (uint32_t level = 0; level < c.levels; ++level)
            bytes += TexBenchLevelBytes(c.side, level);
        uint8_t** bits = GrImageAllocate(GR_FORMAT_DXT1, {c.side, c.side}, c.levels, nullptr);
        // The plain path reads its own copy, because bits is handed to GrTextureCreate below; only
        // copy is freed here.
        uint8_t** copy = GrImageAllocate(GR_FORMAT_DXT1, {c.side, c.side}, c.levels, nullptr);
        for (uint32_t level = 0; level < c.levels; ++level) {
            // The pattern wraps at 256 and is shifted by the level: byte 2 of level 1 is 263,
            // stored as 7.
            for (uint32_t i = 0; i < TexBenchLevelBytes(c.side, level); ++i)
                bits[level][i] = uint8_t(i * 131 + level);
            std::memcpy(copy[level], bits[level], TexBenchLevelBytes(c.side, level));
        }
        HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_DXT1, {c.side, c.side}, c.levels,
                                             GR_TEXTURE_FORCE_MIP_LEVELS);
        const uint32_t id = IGrTextureGetId(IGrTextureFromHandle(texture));
        const uint32_t repeat = bench::Size(c.repeat, 1u);
        double bestOurs = 1e30, bestPlain = 1e30;
        for (uint32_t round = 0; round < TEX_BENCH_ROUNDS; ++round) {
            auto t0 = std::chrono::steady_clock::now();
            for (uint32_t i = 0; i < repeat; ++i) {
                Dx9TexGet(context, id);
                // Releasing on every turn makes the next Dx9TexGet create and fill the texture
                // again instead of finding it.
                Dx9TexRelease(context, id);
            }
            auto t1 = std::chrono::steady_clock::now();
            for (uint32_t i = 0; i < repeat; ++i)
                TexBenchPlain(context->device, copy, c);
            auto t2 = std::chrono::steady_clock::now();
            bestOurs = std::min(bestOurs, TexBenchSeconds(t1 - t0));
            bestPlain = std::min(bestPlain, TexBenchSeconds(t2 - t1));
        }
        // For side 512 the ten levels hold 174,776 bytes, so 20 repeats come to about 3.33 MB of
        // 1,048,576 bytes.
        double total = double(bytes) * repeat / (1024.0 * 1024.0);
        // One case without a usable time keeps this false for the rest of the run.
        measured = measured && bestOurs > 0 && bestPlain > 0;
        double ours = total / bestOurs, plain = total / bestPlain;
        char label[64];
        std::snprintf(label, sizeof(label), "%u x %u, %u levels, x%u", c.side, c.side, c.levels,
                      c.repeat);
        std::printf("%-36s %10.1f %10.1f %7.2fx\n", label, ours, plain,
                    plain > 0 ? ours / plain : 0.0);
        HandleClose(texture);
        GrImageFree(copy);
    }

    // The device check stands first so that it runs even when measured is already false.
    measured = BenchDeviceAlive(device, "dx9_tex_bench") && measured;
    // Back end textures are released while the context is still valid, before its device is
    // closed.
    Dx9TexReleaseAll(context, true);
    HandleClose(device);
    IGrDdiSetEntry(DDI_INTERFACE_DX9, nullptr);
    return measured ? 0 : 1;
}

// fuzz-libs: Dx9
// Direct3D 9 shader chunks as material files carry them (the input is the chunk from
// its tag): the check, then for a chunk that passes, the technique choice for several
// devices, every pass of every technique with and without anisotropy, and a generated
// vertex program for every pass's coordinate words.
//
// Properties: nothing asserts or reads outside the chunk; shader records handed out lie
// whole inside it; sampler blocks match their masks.
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Dx9s.h"
#include "Engine/Gr/Dx9/Dx9VsGen.h"
#include "FuzzCheck.h"

#include <bit>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > (1u << 20))
        return 0;
    uint32_t chunkBytes = uint32_t(size - 8);
    if (!Dx9sCheck(data, chunkBytes))
        return 0;
    static const Dx9sDevice s_dx9sFuzzDevices[] = {
        {3, 0x300, 0x300, 16}, {2, 0x200, 0x200, 8}, {1, 0x101, 0x101, 0}, {0, 0x300, 0x300, 4}};
    static const uint32_t s_dx9sFuzzMap[3] = {0x12, 0x100, 0xFFFFFFFF};
    for (const Dx9sDevice& device : s_dx9sFuzzDevices) {
        uint32_t technique = Dx9sChooseTechnique(data, device, 1);
        if (technique == 0xFFFFFFFF)
            continue;
        uint32_t passCount = Dx9sGetPassCount(data, technique);
        TArray<uint32_t> words;
        for (uint32_t pass = 0; pass < passCount && pass < 64; ++pass) {
            Dx9sPass out;
            Dx9sBuildPass(data, technique, pass, pass * 0x4, 3, s_dx9sFuzzMap, device.maxAnisotropy,
                          &out, &words);
            for (uint32_t record : {out.pixelShader, out.vertexShader}) {
                if (!record)
                    continue;
                FuzzCheck(record + 8 <= size);
                FuzzCheck(uint64_t(record) + 8 + MemRead32(data + record + 4) <= size);
            }
            FuzzCheck(out.renderCount >= 2 && out.renderWords + out.renderCount <= words.Count());
            for (uint32_t i = 0; i < out.samplerCount; ++i) {
                uint32_t count;
                const uint32_t* block = Dx9sSamplerBlock(words, out, i, &count);
                FuzzCheck(block + count <= words.Ptr() + words.Count());
                FuzzCheck(count == 1u + uint32_t(std::popcount(block[0])));
            }
            TArray<uint32_t> tokens(64), consts(64);
            uint32_t key = (((out.keyFlags << 2) | (pass % 3)) << 6) | (pass & 0x3F);
            Dx9VsGenGenerate(&tokens, &consts, key, 0x6 | 0x10 | 0x40000 | (pass & 7) << 8,
                             out.texGenCount, out.texGen, 14);
            FuzzCheck(tokens.Count() >= 2 && tokens[tokens.Count() - 1] == 0x0000FFFF);
        }
    }
    return 0;
}

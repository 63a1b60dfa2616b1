// fuzz-libs: Map Base
// Stripped terrain chunks: any bytes bloat or fail, never a crash, an assertion or a
// read outside the data. A bloat that succeeds writes a Bloated payload from the magic
// to the end marker, and its import either builds a terrain of the decoded size or fails.
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Terrain/TrnImport.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Rtl/Mem.h"
#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22))
        return 0;
    ImgStartup(); // the terrain's shine texture has a placeholder made by blits
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    // The map rectangle follows the packed header, so that the bloat goes past it.
    float w = 64 * 96.0f, h = 64 * 96.0f;
    if (size >= 13) {
        uint32_t packed = MemRead32(in.get() + 9);
        w = float(((packed >> 24) + 1) * 32) * 96.0f;
        h = float((((packed >> 16) & 0xFF) + 1) * 32) * 96.0f;
    }
    TrnMapContext context = {{-w / 2, -h / 2, w / 2, h / 2}, 0, 0, 0, 0};
    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    TArray<uint8_t> out;
    bool ok = TrnBloatData(&context, size ? in.get() : nullptr, uint32_t(size), &progress, &out);
    FuzzCheck(progress.m_tasks.Count() == 1);
    if (!ok)
        return 0;
    FuzzCheck(out.Count() >= 8 + 5 && MemRead32(out.Ptr()) == TRN_CHUNK_MAGIC);
    FuzzCheck(out[out.Count() - 5] == 255 && MemRead32(out.Ptr() + out.Count() - 4) == 0);
    TrnTerrain* terrain = TrnImportData(context, 0x28, out.Ptr(), out.Count(), u"shine\0tile\0",
                                        &progress);
    if (terrain) {
        FuzzCheck(terrain->dims.x == context.width && terrain->dims.y == context.height);
        FuzzCheck(terrain->tex.tileSet.Count() == 1);
        TrnDestroy(terrain);
    }
    return 0;
}

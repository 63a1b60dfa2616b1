// fuzz-libs: Map Gr Base
// CubeMap payloads: accepted exactly when the header, every sample and its image bytes
// and the end tag fit; then one texture per sample (white when the image does not decode).
#include "Engine/Map/CubeMap/CubeMap.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImgStartup(); // images short of their chain get it generated
    // Textures are made on a game thread: an interactive context for each input.
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    bool expected = size >= 11 && std::memcmp(in.get(), "CUBE\x02\0\0\0\0", 9) == 0;
    uint32_t count = expected ? uint32_t(in[9]) | uint32_t(in[10]) << 8 : 0;
    size_t p = 11;
    for (uint32_t i = 0; expected && i < count; ++i) {
        if (size - p < 20) {
            expected = false;
            break;
        }
        uint32_t image;
        std::memcpy(&image, in.get() + p, 4);
        p += 20;
        if (size - p < image)
            expected = false;
        else
            p += image;
    }
    expected = expected && p < size && in[p] == 255;
    CubeMapData* record = CubeMapImport(uint32_t(size), in.get(), nullptr);
    FuzzCheck(!!record == expected);
    if (record) {
        FuzzCheck(record->samples.Count() == count);
        for (const CubeMapSample& sample : record->samples)
            FuzzCheck(sample.texture != nullptr);
        FuzzCheck(CubeMapGetNearest(record, {0, 0, 0}) != nullptr);
        HandleCloseIfValid(CubeMapGetDefault(record, 1));
        CubeMapDestroy(record);
    }
    PropContextSet(previous);
    PropContextDestroy(context);
    return 0;
}

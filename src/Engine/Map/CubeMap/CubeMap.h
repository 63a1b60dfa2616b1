// Environment cube textures sampled at points of the map (the CubeMap chunk): the
// renderer asks for the sample nearest to a point and for the map's flagged first one.
// The chunk is never bloated: its sub-chunk headers have the Stripped form in every stage.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t CUBE_MAP_SIGNATURE = 0x45425543; // "CUBE"
constexpr uint32_t CUBE_MAP_VERSION = 2;
// Sample flags: the sample may serve as the map's default.
constexpr uint32_t CUBE_MAP_FLAG_DEFAULT = 0x1;
// Per sample: image size, x, y, z, flags.
constexpr uint32_t CUBE_MAP_SAMPLE_HEADER_BYTES = 20;
constexpr uint32_t CUBE_MAP_WHITE = 0xFFFFFFFF;
constexpr uint32_t CUBE_MAP_GREY = 0xFF808080;

struct CubeMapSample {
    Coord3f position;
    HHandle texture; // owned
    uint32_t flags;
};

struct CubeMapData {
    TArray<CubeMapSample> samples{12};
    HHandle defaultTexture = nullptr; // made by the first nearest query without samples
};

CubeMapData* CubeMapCreate();
// Null (all made so far released) on a short or mismatched payload; an image that does
// not decode gives its sample a white cube and an error line, not a failure.
CubeMapData* CubeMapImport(uint32_t bytes, const void* data, const char16_t* names);
void CubeMapDestroy(CubeMapData* record);
// Borrowed: the record keeps it. Equal distances: the earlier sample.
HHandle CubeMapGetNearest(CubeMapData* record, const Coord3f& point);
// Selector 1: a new handle to sample 0's texture when its flags have the default bit;
// null in every other case (and for a null record).
HHandle CubeMapGetDefault(CubeMapData* record, uint32_t selector);

// Surf strips laid along the chains of the Shore chunk where water meets land. Only the
// blocks of a window of up to 10 x 10 blocks (3072 units) around the camera have
// geometry; a cell is built when the window reaches its block and kept while the window
// overlaps it. Each strip carries two wave layers half a period apart.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

constexpr uint32_t SHORE_SIGNATURE = 0x53484F52; // bytes "ROHS"
constexpr uint32_t SHORE_VERSION = 3;
constexpr float SHORE_BLOCK = 3072.0f;
// The window spans the centre block - 5 .. + 4; the storage is indexed from its origin.
constexpr int32_t SHORE_WINDOW_BEFORE = 5;
constexpr int32_t SHORE_WINDOW_AFTER = 5; // exclusive
constexpr uint32_t SHORE_STORAGE_SIDE = 11;
constexpr uint32_t SHORE_STORAGE = SHORE_STORAGE_SIDE * SHORE_STORAGE_SIDE;
// Texture size when the texture file's header cannot be read.
constexpr uint32_t SHORE_TEXTURE_DEFAULT = 128;
constexpr uint32_t SHORE_FVF_BYTES = 24; // position, diffuse colour, one (u, v)
constexpr uint32_t SHORE_CHAIN_LOOP = 0x1;

// Material probe: untested, the two-stage material works, the one-stage material only.
enum : uint32_t {
    SHORE_PROBE_ONE_STAGE = 0,
    SHORE_PROBE_UNTESTED = 1,
    SHORE_PROBE_TWO_STAGE = 2,
};

struct ShoreChain {
    float frequency; // waves per second; 0 stands still at mid phase
    Rect2f bounds;
    float height;
    int32_t loop;
    float opacity;
    Coord2u textureSize; // {0, 0} until first needed
    char16_t* texture;   // owned copy
    TArray<Coord2f> points{16};

    uint32_t GetPointCount() const { return points.Count(); }
};

struct ShoreCell {
    TArray<float> periods{8}; // per strip: 1 / frequency, 0 for frequency 0
    HGrModel models[2];      // layer 1 and its clone, layer 2
};

// Block rectangle [x0, x1) x [y0, y1); empty when x0 == x1.
struct ShoreWindow {
    int32_t x0, y0, x1, y1;
};

struct Shore {
    TArray<ShoreChain*> chains{64};
    Rect2f rect;
    int32_t blocksX, blocksY;
    ShoreWindow active;
    ShoreCell* cells[SHORE_STORAGE]; // from the active window's origin; null: no strips
    Coord3f camera;
    double clock;
    uint8_t color[4]; // B, G, R, A
    uint32_t probe;
    TArray<HGrModel> visible{64};
};

Shore* ShoreCreate(const Rect2f& mapRect);
// Null (all made so far released) on a bad header, opacity, chain or end tag.
Shore* ShoreImport(const Rect2f& mapRect, uint32_t bytes, const void* data,
                   const char16_t* names);
void ShoreDestroy(Shore* shore);
// Moves the window with the camera, then animates the waves at the water surface z.
void ShoreUpdate(Shore* shore, float elapsed, float waterLevel, const Coord3f& camera);
void ShoreSetLight(Shore* shore, const Coord3f& sunDirection, uint32_t color2, float intensity2,
                   uint32_t color1, float intensity1);
// Appends the models of the window's cells that the visibility shows.
void ShoreRender(Shore* shore, TArray<HGrModel>* models);

// The chain's strip over the area (vertices and indices in a geoset), null when no
// segment starts inside the area.
HGrGeoset ShoreBuildStrip(ShoreChain* chain, const Rect2f& area);
// Reads the texture size from the texture file's header the first time.
const Coord2u& ShoreChainTextureSize(ShoreChain* chain);
// Alpha (0..1) and texture v offset of a wave layer at phase t.
void ShoreWave(float t, float* alpha, float* offset);

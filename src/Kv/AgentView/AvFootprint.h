// Footprints of walking characters: small textured quads laid on the terrain, cut along
// its 96-unit triangle grid so that every piece lies on one terrain triangle, kept in the
// vertex buffers of 3,072-unit map chunks. A full chunk recycles its oldest footprints;
// the chunk least recently drawn goes when there are too many.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

constexpr float AV_FOOTPRINT_CHUNK_SIZE = 3072.0f;
constexpr uint32_t AV_FOOTPRINT_MAX_CHUNKS = 256;
constexpr uint32_t AV_FOOTPRINT_MAX_VERTICES = 512;
constexpr float AV_FOOTPRINT_MIN_STEP_SQ = 9.0f;
constexpr float AV_FOOTPRINT_GRID = 96.0f;
constexpr uint32_t AV_FOOTPRINT_TEX_SIMPLE = 87548;
constexpr uint32_t AV_FOOTPRINT_TEX_ADVANCED = 191423;
constexpr uint32_t AV_FOOTPRINT_TEX_FLAGS = 0x10;
constexpr uint32_t AV_FOOTPRINT_FVF_SIMPLE = 0x101;
constexpr uint32_t AV_FOOTPRINT_FVF_ADVANCED = 0x135;
constexpr uint32_t AV_FOOTPRINT_RENDER_GROUP = 2;
// The device capabilities (metric 19) that choose the advanced mode.
constexpr uint32_t AV_FOOTPRINT_CAPS_MASK = 0x808200;
constexpr uint32_t AV_FOOTPRINT_CAPS_ADVANCED = 0x808000;

// The point the character stands on: x, y and its plane (0 the terrain).
struct AvGroundPoint {
    float x, y;
    uint32_t plane;
};

struct AvFootprintVertex {
    Coord3f position;
    float u, v;
};

// The ground the footprints lie on; starts as the map's.
struct AvFootprintGroundCalls {
    float (*altitude)(float x, float y);                   // on plane 0
    uint32_t (*surface)(float x, float y, uint32_t plane); // the surface kind
    void (*normal)(float x, float y, uint32_t plane, Coord3f* normal);
};
// Null puts the map's back.
void AvFootprintSetGroundCalls(const AvFootprintGroundCalls* calls);

bool AvFootprintChooseAdvanced(uint32_t caps);
void AvFootprintInitialize();
void AvFootprintShutdown();
// position: the foot; direction: the facing; size: the model's scale; footKind 0..3 (style
// by kind / 2, mirrored when odd).
void AvFootprintAdd(const AvGroundPoint& ground, const Coord3f& position, const Coord2f& direction,
                    float size, uint32_t footKind);
// The chunks' models of the 3 x 3 chunks around the camera eye.
void AvFootprintCollect(TArray<HGrModel>* list);

// The draped quad: vertices and fan indices from `base`. column 0..3, row 0..1.
void AvFootprintDrape(const Coord3f& position, const Coord3f& forward, const Coord3f& normal,
                      float size, uint32_t footKind, uint32_t column, uint32_t row, uint32_t base,
                      TArray<AvFootprintVertex>* vertices, TArray<uint16_t>* indices);
// The surface table: (intensity, row) of a surface kind in the mode; false when footprints
// are not made on it.
bool AvFootprintSurface(uint32_t kind, bool advanced, float* intensity, uint32_t* row);

// For tests: the chunks, oldest drawn first.
struct AvFootprintChunkInfo {
    int32_t cellX, cellY;
    uint32_t vertexCount, indexCount, footprints;
    float minZ, maxZ;
    HGrModel model;
    HHandle dynaset;
};
uint32_t AvFootprintChunkCount();
bool AvFootprintGetChunk(uint32_t index, AvFootprintChunkInfo* info);
// The chunk's vertices and indices as stored.
void AvFootprintGetChunkData(uint32_t index, TArray<AvFootprintVertex>* vertices,
                             TArray<uint16_t>* indices);
bool AvFootprintIsAdvanced();

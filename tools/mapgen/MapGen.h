// Seeded map files for tests, fuzz seeds and benchmarks: a client map with a Header,
// Map Parameters, a Mission, Props, CubeMap, Occluders, Sound, Shore, Zones, Terrain (Stripped and Bloated stages), Locations,
// Light, VisData, Collision, Path, Environment and Water chunks, and seeded payloads
// standing in for every other chunk type of the client order, in any stage; and the
// collision data of the models the props place. No original map or model data is used.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

struct MapGenOptions {
    uint32_t seed = 1;
    uint32_t stage = 1;      // MAP_STAGE_STRIP
    uint32_t chunksX = 2;    // map size in terrain chunks
    uint32_t chunksY = 2;
    uint32_t materialLevel = 3;
    uint32_t payloadBytes = 64; // of each stand-in chunk
    bool names = true;          // a dependency list beside the Props chunk
    uint32_t props = 6;         // seeded props (none without the dependency list)
    // 0: the props place the model files "prop.mdl" and "tree.mdl"; else the archive
    // files of ids modelFileId and modelFileId + 1 (MapGenPropModel's kinds 0 and 1).
    uint32_t modelFileId = 0;
    uint32_t terrainShape = 2;  // MAPGEN_TERRAIN_HILLS
    uint32_t zones = 5;         // seeded zone polygons (MapGenZones)
    // 0: the props' texture, the sounds, the shore textures and the zones' models are
    // plain file names; else the archive files of ids assetFileId + MAPGEN_ASSET_...,
    // so that a store can hold every file the map names.
    uint32_t assetFileId = 0;
    // Some Collision outline vertices are portals (unpaired ones are logged by the
    // conversion); false: none.
    bool portals = true;
};

// The files a map names from its asset id (MapGenOptions::assetFileId), in this order.
constexpr uint32_t MAPGEN_ASSET_PROP_TEXTURE = 0;
constexpr uint32_t MAPGEN_ASSET_SHORE_TEXTURES = 1; // three
constexpr uint32_t MAPGEN_ASSET_SOUNDS = 4;         // four
constexpr uint32_t MAPGEN_ASSET_ZONE_MODELS = 8;    // seven
constexpr uint32_t MAPGEN_ASSET_SHORE_TEXTURE_COUNT = 3;
constexpr uint32_t MAPGEN_ASSET_SOUND_COUNT = 4;
constexpr uint32_t MAPGEN_ASSET_ZONE_MODEL_COUNT = 7;
constexpr uint32_t MAPGEN_ASSETS = 15;

// A CubeMap chunk (the same in every stage) of `samples` seeded samples, each a DDS cube
// of 4 x 4 DXT1 faces (MapGenCubeImage); sample 0 is flagged as the map's default.
void MapGenCubeMap(uint32_t seed, uint32_t samples, TArray<uint8_t>* out);
// A DDS cube image of six 4 x 4 DXT1 faces with their three levels, appended.
void MapGenCubeImage(uint32_t seed, TArray<uint8_t>* out);
// An Occluders chunk (the same in every stage) of `count` seeded upright triangles.
void MapGenOccluders(uint32_t seed, uint32_t count, TArray<uint8_t>* out);

// A Sound chunk (the same in every stage) of `count` seeded sources and its dependency
// names (four sound names, closed by an empty name); the defaults name 0 and 1. With an
// asset id the names are its archive files (MAPGEN_ASSET_SOUNDS).
void MapGenSound(uint32_t seed, uint32_t count, TArray<uint8_t>* out, TArray<char16_t>* names,
                 uint32_t assetFileId = 0);

// A Shore chunk (the same in every stage) of `count` seeded chains inside the rectangle,
// open and looped in turn, and its dependency names (three texture names, closed by an
// empty name); chain i names texture i % 3. With an asset id the names are its archive
// files (MAPGEN_ASSET_SHORE_TEXTURES).
void MapGenShore(uint32_t seed, const Rect2f& rect, uint32_t count, TArray<uint8_t>* out,
                 TArray<char16_t>* names, uint32_t assetFileId = 0);
// One chain record of a Shore chunk.
void MapGenShoreChain(uint32_t flags, float height, float opacity, float frequency,
                      uint32_t pointCount, const Coord2f* points, uint32_t name,
                      TArray<uint8_t>* out);

// The whole chunk file (type 3), appended to the output.
void MapGenBuild(const MapGenOptions& options, TArray<uint8_t>* out);

struct MapData;
// The map the options describe, built and parsed as the client loads it (the model
// switches reset first, as a fresh client has them); nullptr when the parse fails.
MapData* MapGenParseClient(const MapGenOptions& options, const char16_t* name);

// Payloads of single chunks, appended to the output.
void MapGenHeader(uint32_t version, TArray<uint8_t>* out);
void MapGenParams(const Rect2f& rect, uint32_t flags, const uint32_t guid[4],
                  TArray<uint8_t>* out);
// A Mission with `starts` records in each of the three lists.
void MapGenMission(uint32_t seed, uint32_t starts, TArray<uint8_t>* out);

// A Water chunk (the same in every stage): version 1 and the reflection quality byte.
void MapGenWater(uint8_t quality, TArray<uint8_t>* out);
// A Light chunk of `count` seeded lights.
void MapGenLight(uint32_t seed, uint32_t count, TArray<uint8_t>* out);
// A Locations chunk in the Stripped or Bloated stage: list 0 in two sub-chunks, list 1
// in one, 1 to 4 seeded records each.
void MapGenLocations(uint32_t seed, uint32_t stage, TArray<uint8_t>* out);
// An Environment chunk (the same in every stage): two records in each component table,
// the global record, three regions (one a polygon) and two tags.
void MapGenEnvironment(uint32_t seed, TArray<uint8_t>* out);
// A VisData chunk for a map of chunksX x chunksY chunks: every other chunk has a
// seeded coded block list (codes, repeats and runs), the rest none.
void MapGenVisData(uint32_t seed, uint32_t chunksX, uint32_t chunksY, TArray<uint8_t>* out);
// A Collision chunk of `polygons` seeded outlines (3 to 6 vertices, some portals unless
// `portals` is false; the same outlines either way).
void MapGenCollision(uint32_t seed, uint32_t polygons, TArray<uint8_t>* out, bool portals = true);

// The Terrain chunk over the whole map in the options' stage (Stripped, or Bloated by
// the terrain's own bloat).
void MapGenTerrainChunk(const MapGenOptions& options, TArray<uint8_t>* out);

// A Path chunk: Stripped, the header, the start point and checksum 0; else Bloated, one
// plane holding the whole rectangle as one trapezoid.
void MapGenPath(uint32_t stage, const Rect2f& rect, TArray<uint8_t>* out,
                const Coord2f& start = {0, 0});
// A start point on level ground of the options' terrain (shallow, flat around it) near
// the middle of the map, so that the ground flood of a conversion has ground to fill.
Coord2f MapGenPathStart(const MapGenOptions& options, const Rect2f& rect);

// Props. The generated Props chunk names the two model files and one texture.
constexpr uint32_t MAPGEN_PROP_MODELS = 2;
// Every third prop is keyed, with this plus its index.
constexpr uint32_t MAPGEN_PROP_KEY_BASE = 100;
// The dependency names of the Props chunk, ended by an empty text (the texture is the
// asset id's MAPGEN_ASSET_PROP_TEXTURE when one is given).
void MapGenPropNames(uint32_t modelFileId, TArray<char16_t>* names, uint32_t assetFileId = 0);
// Appends the archive path of the file id, zero-terminated, to a dependency list.
void MapGenPutFileIdName(uint32_t fileId, TArray<char16_t>* names);
// A Props chunk of `count` seeded props over the rectangle, alternating the two models:
// prop 0 with an outline, prop 1 always drawn, prop 2 without its model's collision
// points, prop 3 keyed without the keyed flag, the last with the texture as blit name. Stripped, or
// Bloated by the props' own bloat (whose collision build reads the model files named).
// A Sight chunk: the Stripped header and end marker, or (Bloated) the tree the bloat
// builds over the props of MapGenProps with the same seed and count.
void MapGenSight(uint32_t seed, uint32_t propCount, uint32_t stage, const Rect2f& rect,
                 uint32_t modelFileId, TArray<uint8_t>* out);
void MapGenProps(uint32_t seed, uint32_t count, uint32_t stage, const Rect2f& rect,
                 const char16_t* names, TArray<uint8_t>* out);
// The collision data of model kind 0 (a hut: walls with a doorway portal, a floor plane)
// or 1 (a tree trunk) as a model chunk file: path points (4004), bounding cylinders
// (4007), collision planes (4011) and class flags (4012), as stream 11 holds them.
void MapGenPropModel(uint32_t kind, TArray<uint8_t>* out);

// The Zones chunk of the options' map in their stage (Stripped, or Bloated by the zones'
// own bloat); names, when given, receives its dependency list.
void MapGenZonesChunk(const MapGenOptions& options, TArray<uint8_t>* out,
                      TArray<char16_t>* names);

// Little-endian appends.
void MapGenPut32(TArray<uint8_t>* out, uint32_t value);
void MapGenPutFloat(TArray<uint8_t>* out, float value);

// A Stripped Zones chunk inside `rect`: two seeded definitions (the second asking for
// the next free id), a ground-cover list of their models, and `zones` seeded
// star-shaped polygons (3 to 12 points, wound with the interior in front of each
// edge), each naming one of the definitions or none. The model file names the
// definitions take are appended to `names` as a dependency list (each name
// zero-terminated, then an empty one): with an asset id its archive files
// (MAPGEN_ASSET_ZONE_MODELS).
void MapGenZones(uint32_t seed, const Rect2f& rect, uint32_t zones, TArray<uint8_t>* out,
                 TArray<char16_t>* names, uint32_t assetFileId = 0);

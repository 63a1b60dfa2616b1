// The pack's world: the map the offline game server names, the models it places and
// the textures and sounds it names.
#pragma once

#include "PackGen.h"

namespace packgen {

// The map, the two prop models after it, then the files the map names
// (MAPGEN_ASSETS of them: textures, sounds, the zones' models).
constexpr uint32_t PACK_MAP_FILE = 0x00F10001;
constexpr uint32_t PACK_MAP_MODELS = PACK_MAP_FILE + 1;
constexpr uint32_t PACK_MAP_ASSETS = PACK_MAP_FILE + 3;

// The pregame scene's textures (its models are the ids the scene loads).
constexpr uint32_t PACK_SCENE_TEXTURES = PACK_MAP_ASSETS + 0x20;

struct PackModelBox {
    float x, y, hx, hy, z0, z1; // centre, half widths, from z0 up to z1
};
struct PackModelShape {
    std::vector<PackModelBox> boxes;
};

// A model file as a download stores it (the compressed chunks of stream 0): the shape's
// boxes as one geoset on one bone, an idle sequence, the texture its material names.
std::vector<uint8_t> PackModel(const PackModelShape& shape, uint32_t textureFileId);

// The map's spawn point: level ground near its middle.
void PackMapSpawn(float* x, float* y);

// A quiet sound of the given number of MPEG frames (1,152 samples of silence each).
std::vector<uint8_t> PackQuietSound(uint32_t frames);

// Appends the pregame scene's models (stage, marker, stand, detail, props, backdrop)
// and their textures.
void PackSceneFiles(std::vector<File>* files);

// Appends the map and the files it names.
void PackWorldFiles(std::vector<File>* files);

} // namespace packgen

// Writes model and animation files for the tests: a description of each runtime chunk
// with small valid defaults, its bytes, and whole chunk files through the chunk-file API.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Model/MdlFile.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using MdlBytes = std::vector<uint8_t>;

struct MdlTestLightAnim {
    uint32_t lightId = 1, word = 0;
    std::vector<float> times[4]; // colour, intensity, near, far keys (seconds)
};

struct MdlTestLayeredTex {
    uint16_t flags = 0x1 | 0x4; // runtime 0x1 | 0x8
    int8_t array = 0;
    uint32_t hash = 0;
    uint8_t op = 0, path = 0, mode = 0;
};
struct MdlTestLayeredMtl {
    uint8_t flags = 0, sort = 0;
    uint32_t key = 0;
    uint8_t shader = 0;
    std::vector<MdlTestLayeredTex> texs;
};

struct MdlTestBinaryTex {
    uint16_t flags = 0;
    uint8_t path = 0, mode = 0;
};
struct MdlTestBinaryConst {
    uint32_t flags = 0, key = 0;
    std::string name = "Color";
};
struct MdlTestBinaryMtl {
    uint8_t flags = 0, file = 0;
    uint32_t key = 0;
    uint8_t texCount = 0, paramCount = 0;
    std::vector<MdlTestBinaryConst> consts;
};

struct MdlTestGeoset {
    uint16_t mtl = 0;
    std::vector<uint16_t> indices[3] = {{0, 1, 2}, {}, {}}; // empty: the previous level's list
    uint32_t storedFvf = 0x1;                               // position only
    uint32_t vertexCount = 3;
    std::vector<uint32_t> vertexGroups; // with the group element: one per vertex
    std::vector<uint32_t> groups = {1};
    std::vector<uint32_t> palette = {0};
    std::vector<uint32_t> seams;
    std::vector<uint32_t> seamKeys; // key word 1 of each seam; missing: 0x1234
    // Vertices as the compressed form decodes them (normals, extra vectors and texture
    // coordinates of MdlWriteCompressed's fixed codes) instead of zeros.
    bool decoded = false;
    std::vector<float> positions; // 3 per vertex; empty: (v, v % 2, 1)
    // Texture coordinates of decoded geosets, u and v per vertex, set after set; empty:
    // the fixed codes. Stored as an integer part and a 16-bit fraction, so they come back
    // as MdlTestTexCoord gives them.
    std::vector<float> texCoords;
};

struct MdlTestCollision {
    std::vector<uint16_t> indices = {0, 1, 2};
    uint32_t vertexCount = 3;
};

struct MdlTestCloud {
    uint32_t bone = 0, mtl = 0, emitterCount = 1, planeCount = 0;
    float scale = 0.0f;
};

struct MdlTestGeometry {
    MdlFileGeomHeader header{}; // counts are filled in from the lists below
    std::vector<MdlFileLight> lights;
    std::vector<MdlTestLightAnim> lightAnims;
    std::vector<MdlTestLayeredMtl> layered = {MdlTestLayeredMtl{}};
    std::vector<MdlTestLayeredTex> extraLayeredTexs; // counted but owned by no material
    std::vector<MdlTestBinaryMtl> binary;
    std::vector<MdlTestBinaryTex> binaryTexs;
    std::vector<std::pair<uint32_t, uint32_t>> binaryParams; // {flags, key}
    bool cloth = false;
    std::vector<MdlFileClothHeader> cloths;
    // The bone count of each group of each cloth; missing: one bone per group and the
    // rest of the palette in the last.
    std::vector<std::vector<uint32_t>> clothGroups;
    std::vector<std::pair<uint32_t, uint32_t>> lightning; // {sources, targets}
    std::vector<MdlTestGeoset> geosets = {MdlTestGeoset{}};
    std::vector<MdlTestCollision> collisions;
    std::vector<MdlTestCollision> positionGeosets; // the bloat step's second kind
    std::vector<uint32_t> streakBones;
    uint32_t streakEmitters = 0;
    // Per streak emitter (missing: zeros): its flags, streak, emitter within the streak,
    // the two attachment points, the two direction vectors, the graphics parameters and
    // the colour key.
    struct StreakEmitter {
        uint32_t flags = 0, streak = 0, slot = 0, points[2] = {};
        float dirs[2][3] = {};
        float lifeTime = 1.0f, period = 0.1f, textureScale = 1.0f;
        uint32_t colorKey = 0;
    };
    std::vector<StreakEmitter> streakEmitterData;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> visLists;
    std::vector<MdlTestCloud> clouds;
    std::vector<uint32_t> emitterAttach; // the attachment word of each emitter
    std::vector<uint32_t> planeTypes;
    MdlBytes trailing;
};

struct MdlTestNode {
    MdlFileNode entry{};
    std::vector<int32_t> times[3]; // translation, rotation, scale keys
    std::vector<float> values[3];  // 3, 4, 3 per key; empty: zeros
    // The compressed form's rotation keys: three angle words (x, y, z) per key; missing:
    // 0x8000, the word nearest a zero angle.
    std::vector<uint16_t> angles;
};
struct MdlTestKeyed {
    uint32_t key = 0;
    std::vector<int32_t> times;
};
// What a texture-transform track holds beyond its key times.
struct MdlTestTexTrackData {
    uint32_t flags = 0;
    float base[3] = {};
    std::vector<float> values; // 3 per key; empty: zeros
};
struct MdlTestVisTrack {
    uint32_t bit = 0, initial = 0;
    std::vector<int32_t> times;
};
struct MdlTestDeformer {
    uint32_t word = 0, seqId = 1, variant = 0;
    std::vector<uint32_t> nodes;
};
struct MdlTestSoundEvent {
    uint32_t key = 0;
    MdlFileSoundEvent event{};
};
struct MdlTestSpawn {
    int32_t time = 0;
    uint32_t skip = 0, file = 0;
};

struct MdlTestSkeleton {
    MdlFileSkelHeader header{}; // counts are filled in from the lists below
    std::vector<MdlFileCylinder> cylinders;
    std::vector<MdlFileAttachPoint> attachPoints;
    std::vector<MdlTestNode> nodes = {MdlTestNode{}};
    std::vector<MdlTestVisTrack> visTracks;
    std::vector<std::pair<uint32_t, uint8_t>> seqEvents; // {time, code}
    std::vector<MdlFileSequence> sequences = {MdlFileSequence{0, 1, 0, 1000, 0, 0, 0, 0.0f}};
    std::vector<MdlTestDeformer> deformers;
    std::vector<MdlTestSoundEvent> soundEvents;
    std::vector<MdlFileSoundBinding> soundBindings;
    std::vector<MdlTestKeyed> texTracks;           // keys of the translation track only
    std::vector<MdlTestTexTrackData> texTrackData; // by track index; missing: zeros
    std::vector<MdlTestKeyed> colorAnims, keyedA, keyedB, keyedC, keyedD;
    std::vector<MdlTestSpawn> spawns;
    MdlBytes trailing;
};

MdlBytes MdlWriteGeometry(const MdlTestGeometry& geometry);
MdlBytes MdlWriteSkeleton(const MdlTestSkeleton& skeleton);
MdlBytes MdlWriteNames(const std::vector<std::u16string>& names);
// A model effects file of two effects with two layers each: the header, the array of
// layer records at 76, the records at 84 and 112, and each record's operations, flags
// and texture array indices from 140 + 24 * effect on ({1 + effect, 12}, {0x5, 0x1000A},
// {-3, 4}).
MdlBytes MdlWriteEffects();

// The compressed form of the same descriptions (stream 0 as downloaded): chunks 3000
// and 3001 and the version-word chunks around the name lists. Geosets must be
// `decoded`, keep level 0 only and have bytes for group bone counts and palette
// entries; node rotation keys are written from their angle words (`angles`), not from
// `values`; sound events name their sequence by id and variant.
struct MdlTestCompressed {
    const MdlTestGeometry* geometry = nullptr;
    const MdlTestSkeleton* skeleton = nullptr;
    std::vector<std::u16string> textures, sounds, materials, spawnFiles, anims;
};
std::map<uint32_t, MdlBytes> MdlWriteCompressed(const MdlTestCompressed& file);
MdlBytes MdlWriteCompressedGeometry(const MdlTestGeometry& geometry);
MdlBytes MdlWriteCompressedSkeleton(const MdlTestSkeleton& skeleton);
// One delta-of-delta code per value.
MdlBytes MdlWriteDeltaDelta(const std::vector<int32_t>& values);
// One signed delta code: from previous to value in 16-bit wrap-around arithmetic, the
// shorter way (a delta of exactly half the range counts up).
MdlBytes MdlWriteSignedDelta(uint16_t previous, uint16_t value);
// A compressed rotation track: the key times, then per key its three angle words, each
// a signed delta from the same word of the key before (0 before the first).
MdlBytes MdlWriteRotationKeys(const std::vector<int32_t>& times,
                              const std::vector<uint16_t>& angles);
// The angle word nearest to an angle in radians (word x 2 pi / 65535 - pi).
uint16_t MdlTestAngleWord(double radians);
// A texture coordinate as the compressed form stores and decodes it.
float MdlTestTexCoord(float value);
// The fixed packed normal of decoded geosets and what it decodes to.
constexpr uint16_t MDL_TEST_NORMAL_A = 40000, MDL_TEST_NORMAL_B = 0x8000 | 20000;
void MdlTestDecodedNormal(float* xyz);

// A chunk file of the type with the chunks given (ids to data).
void MdlWriteFile(uint32_t type, const std::map<uint32_t, MdlBytes>& chunks, TArray<uint8_t>* out);

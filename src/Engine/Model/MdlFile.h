// Model and animation files: the stored layouts of their runtime chunks, the two shared
// records a file is read into (geometry and skeleton), the cache of those records by
// kind and name, and the loader that fills them.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTexture.h"

#include <cstddef>
#include <cstdint>

typedef HandleRec* HFile;

// Runtime chunk ids (stream 2 and the stream 11 side file).
enum : uint32_t {
    MDL_CHUNK_GEOMETRY = 4000,
    MDL_CHUNK_SKELETON = 4001,
    MDL_CHUNK_UI_IMAGE = 4003,
    MDL_CHUNK_PATH_POINTS = 4004,
    MDL_CHUNK_TEXTURE_NAMES = 4005,
    MDL_CHUNK_SOUND_PATHS = 4006,
    MDL_CHUNK_BOUNDING_CYLINDERS = 4007,
    MDL_CHUNK_ANIM_FILES = 4008,
    MDL_CHUNK_PASSTHROUGH = 4009,
    MDL_CHUNK_UI_IMAGE2 = 4010,
    MDL_CHUNK_COLLISION_PLANES = 4011,
    MDL_CHUNK_CLASS_FLAGS = 4012,
    MDL_CHUNK_MATERIAL_NAMES = 4013,
    MDL_CHUNK_SPAWN_FILES = 4014,
};

constexpr uint32_t MDL_FILE_VERSION = 38;
constexpr uint32_t MDL_RIFF_TYPE = 2;
constexpr uint32_t MDL_RIFF_TYPE_UI = 5;
constexpr uint8_t MDL_STREAM_STORED = 0;
constexpr uint8_t MDL_STREAM_RUNTIME = 2;
constexpr uint32_t MDL_MAX_GEOSETS = 254;
constexpr uint32_t MDL_MAX_LAYERED_TEXTURES = 127;
constexpr uint32_t MDL_MAX_TEXTURE_MODE = 7;
// Bone indices the loader accepts (geoset palettes, streaks, clouds): each raises the
// geometry's transform count, which the build allocates.
constexpr uint32_t MDL_BONE_LIMIT = 0x10000;
// Bones of one vertex group (the graphics core blends at most four per vertex).
constexpr uint32_t MDL_GROUP_BONE_LIMIT = 4;
// Nested animation files (a skeleton's animation file naming its own).
constexpr uint32_t MDL_ANIM_DEPTH_LIMIT = 8;
constexpr uint32_t MDL_NONE = 0xFFFFFFFF;
// Pixel shader id of binary materials; a layered material never has it.
constexpr uint32_t MDLEXP_PIXELSHADER_AMAT = 8;

// Result codes of the chunk parsers (they reach the log).
enum : uint32_t {
    MDL_LOAD_OK = 0,
    MDL_LOAD_NO_SEQUENCES = 2, // logged for the file that names an animation without sequences
    MDL_LOAD_HEADER = 3,
    MDL_LOAD_END = 4, // 4000: bytes after the last section; 4001: a bad animation file
    MDL_LOAD_VERSION = 6,
    MDL_LOAD_SEQUENCES = 8,
    MDL_LOAD_ATTACH_POINTS = 9,
    MDL_LOAD_MATERIALS = 11,
    MDL_LOAD_NODES = 12,
    MDL_LOAD_TEX_TRACKS = 13,
    MDL_LOAD_GEOSETS = 14,
    MDL_LOAD_EMITTERS = 15, // 4000: emitter block; 4001: keyed list A
    MDL_LOAD_CLOTH = 16,
    MDL_LOAD_VIS_TRACKS = 17,
    MDL_LOAD_COLOR_ANIMS = 18,
    MDL_LOAD_CYLINDERS = 19,
    MDL_LOAD_LIGHTS = 20,
    MDL_LOAD_SEQ_EVENTS = 23,
    MDL_LOAD_SOUND_EVENTS = 25,
    MDL_LOAD_LIGHTNING = 27,
    MDL_LOAD_VIS_LISTS = 28,
    MDL_LOAD_STREAKS = 29,
    MDL_LOAD_KEYED_B = 30,
    MDL_LOAD_KEYED_C = 31,
    MDL_LOAD_KEYED_D = 32,
    MDL_LOAD_DEFORMERS = 33,
    MDL_LOAD_SPAWN_EVENTS = 34,
};
constexpr uint32_t MDL_LOAD_KEYED_A = MDL_LOAD_EMITTERS;

// Geometry flags (m_geometryFlags).
enum : uint32_t {
    MODEL_GEOMETRY_FLAG_OWN_FRAME = 0x1,
    MODEL_GEOMETRY_FLAG_EFFECTS = 0x2,
    MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM = 0x4,
    MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM = 0x8,
    MODEL_GEOMETRY_FLAG_COMBINED = 0x10,
    MODEL_GEOMETRY_FLAG_CLASS_1000 = 0x20,
    MODEL_GEOMETRY_FLAG_LOOSE_FILE = 0x40,
};
// Skeleton flags (m_skeletonFlags).
enum : uint32_t {
    MODEL_SKELETON_FLAG_IMPOSTORS = 0x1,
    MODEL_SKELETON_FLAG_ANIMATED = 0x2,
    MODEL_SKELETON_FLAG_COMPOSITED = 0x4,
};

// ---------------------------------------------------------------------------------------
// Stored layouts: exact, little-endian, pointer-free; read by memcpy (most are odd-sized
// and lie unaligned in the chunk).
#pragma pack(push, 1)
struct MdlFileGeomHeader {
    uint32_t version, reserved0, sectionFlags, modelSig, visSig, reserved1;
    uint8_t layeredMtlCount, binaryMtlCount;
    uint16_t binaryConstCount;
    uint8_t layeredTexCount, binaryTexCount;
    uint16_t binaryParamCount;
    uint32_t texModePresent, classFlags;
    float reduceError1, reduceError2;
    uint8_t lightCount, streakCount, streakEmitterCount, reserved2;
    uint32_t emitterBlockBytes, cloudCount, emitterCount, obPlaneCount, geoCount, visListCount;
    uint16_t collisionCount, posGeoCount, lightAnimCount, lightningCount;
};
struct MdlFileSkelHeader {
    uint32_t version, reserved0, skeletonFlags, modelSig, visSig, cylinderCount, seqCount,
        classFlags;
    float impostorDist;
    uint32_t linkPoint;
    float linkScale;
    uint32_t nodeCount;
    int32_t nodeStack;
    uint32_t attachCount, visTrackCount;
    uint16_t seqEventCount, spawnEventCount;
    uint32_t soundEventCount, soundBindingCount, texTrackCount, texTrackValue;
    uint16_t colorAnimCount, deformerCount;
    uint8_t keyedACount, keyedBCount, keyedCCount, keyedDCount;
};
struct MdlFileLight {
    uint8_t type, color[3];
    float intensity, nearRange, farRange, vec[3];
};
struct MdlFileLightAnimHeader {
    uint32_t lightId, word, colorKeys, intensityKeys, nearKeys, farKeys;
};
struct MdlFileGeosetHeader {
    uint16_t mtlIndex, flags;
    uint32_t indexCount[3];
    uint32_t vertexCount, fvf, groupCount, paletteCount, seamCount;
};
struct MdlFileClothHeader {
    uint32_t groupCount, paletteCount, mtlIndex;
    uint8_t flags;
    float mass;
    uint8_t rigidness, bending, layout;
    uint16_t vertexCount;
    uint32_t indexCount, lockCount, colliderCount;
    uint16_t softLockCount, edgeCount, reducedEdgeCount, reducedVertexCount;
    uint32_t reducedIndexCount;
};
struct MdlFileLightningSystem {
    uint8_t data[40];
    uint32_t sourceCount, targetCount;
};
struct MdlFileStreak {
    uint32_t word0, word1, bone, word3;
};
// Streak emitter: the streak and the emitter's slot in it, the two attachment points
// its ribbon runs between and the direction each end moves in (model space); flag 0x8:
// the colour follows the primary sequence. The three floats go to the graphics core.
struct MdlFileStreakEmitter {
    uint32_t flags, streak, slot, points[2];
    float dirs[2][3];
    uint8_t reserved[24];
    float lifeTime, period, textureScale;
    uint32_t colorKey;
};

struct MdlFileCloud {
    uint32_t word0, bone, mtlIndex;
    uint8_t data[68];
    uint32_t emitterCount, obPlaneCount;
};
struct MdlFileEmitter {
    uint8_t data0[16];
    uint32_t attachPoint; // low byte: the sort key
    uint8_t data1[60];
};
struct MdlFileCylinder {
    uint32_t slot;
    float radius, height, offset;
};
struct MdlFileAttachPoint {
    uint32_t key;
    float x, y, z;
    uint32_t node, visIndex;
};
struct MdlFileNode {
    float pivot[3];
    uint32_t flags;
};
struct MdlFileSequence {
    uint8_t animIndex;
    uint32_t id, start, end;
    uint8_t firstEvent, endEvent;
    uint32_t loopStart;
    float param;
};
struct MdlFileSoundEvent {
    int32_t time;
    uint32_t pathIndex;
    float volume;
    int16_t x, y, z;
};
struct MdlFileSoundBinding {
    uint32_t pathIndex, word, key;
};
struct MdlFileTexTrack {
    float base[3];
    uint32_t flags, key;
};
#pragma pack(pop)
static_assert(sizeof(MdlFileGeomHeader) == 84);
static_assert(sizeof(MdlFileSkelHeader) == 88);
static_assert(sizeof(MdlFileLight) == 28);
static_assert(sizeof(MdlFileLightAnimHeader) == 24);
static_assert(sizeof(MdlFileGeosetHeader) == 36);
static_assert(sizeof(MdlFileClothHeader) == 46);
static_assert(sizeof(MdlFileLightningSystem) == 48);
static_assert(sizeof(MdlFileStreak) == 16);
static_assert(sizeof(MdlFileStreakEmitter) == 84);
static_assert(offsetof(MdlFileStreakEmitter, streak) == 4 &&
              offsetof(MdlFileStreakEmitter, dirs) == 20 &&
              offsetof(MdlFileStreakEmitter, lifeTime) == 68 &&
              offsetof(MdlFileStreakEmitter, colorKey) == 80);
static_assert(sizeof(MdlFileCloud) == 88);
static_assert(sizeof(MdlFileEmitter) == 80);
static_assert(sizeof(MdlFileCylinder) == 16);
static_assert(sizeof(MdlFileAttachPoint) == 24);
static_assert(sizeof(MdlFileNode) == 16);
static_assert(sizeof(MdlFileSequence) == 23);
static_assert(sizeof(MdlFileSoundEvent) == 18);
static_assert(sizeof(MdlFileSoundBinding) == 12);
static_assert(sizeof(MdlFileTexTrack) == 20);

// Body bytes of a stored cloth record (header included in neither term).
uint64_t MdlClothBodyBytes(const MdlFileClothHeader& cloth);

// ---------------------------------------------------------------------------------------
// In-memory records.

struct MdlNameList {
    uint32_t count;
    const char16_t** names; // count pointers, then the texts, in one block
};

struct MdlCylinder {
    float radius, height, offset;
};

struct MdlSeqEvent {
    uint32_t code;
    float seconds;
};

struct MdlSequence {
    uint32_t id;
    uint32_t animIndex; // 0: this file; k + 1: animation file k
    int32_t start, end;
    float param;
    uint32_t loopStart;
    uint32_t eventCount;
    const MdlSeqEvent* events;
};

// A node entry and its track block {u16 na, nb, nc, keys} in the record's copy.
struct MdlNode {
    MdlFileNode entry;
    const uint8_t* tracks;
};

struct MdlTexTrack {
    MdlFileTexTrack entry;
    const uint8_t* tracks; // {u16 na, u16 nb, keys}
};

// Records of a variable list: each pointer at a stored header and its body.
struct MdlRecordList {
    uint32_t count;
    const uint8_t** records;
};

// The layered material table: mtlCount 7-word records, then seven arrays of texCount
// words (MDL_LTEX_*).
enum : uint32_t {
    MDL_LMTL_RENDER_FLAGS,
    MDL_LMTL_KIND,
    MDL_LMTL_TEX_COUNT,
    MDL_LMTL_SORT,
    MDL_LMTL_KEY,
    MDL_LMTL_BINDING,
    MDL_LMTL_SHADER,
    MDL_LMTL_WORDS
};
enum : uint32_t {
    MDL_LTEX_MODE,
    MDL_LTEX_FLAGS,
    MDL_LTEX_ARRAY,
    MDL_LTEX_HASH,
    MDL_LTEX_TRANSFORM,
    MDL_LTEX_OPERATION,
    MDL_LTEX_PATH,
    MDL_LTEX_ARRAYS
};
struct MdlLayeredMtls {
    uint32_t mtlCount, texCount, texMode;
    uint32_t* block;
    uint32_t** arrays; // made by the build
    uint32_t* Mtl(uint32_t m) const { return block + m * MDL_LMTL_WORDS; }
    uint32_t* Tex(uint32_t array) const { return block + mtlCount * MDL_LMTL_WORDS + array * texCount; }
};

enum : uint32_t {
    MDL_BMTL_RENDER_FLAGS,
    MDL_BMTL_KIND,
    MDL_BMTL_FILE,
    MDL_BMTL_TEX_COUNT,
    MDL_BMTL_KEY,
    MDL_BMTL_BINDING,
    MDL_BMTL_CONST_FIRST,
    MDL_BMTL_CONST_END,
    MDL_BMTL_PARAM_COUNT,
    MDL_BMTL_WORDS
};
struct MdlBinaryTex {
    uint32_t flags, path, mode;
};
struct MdlBinaryConst {
    uint32_t flags, key, bound, id;
    const char* name;
};
struct MdlBinaryParam {
    uint32_t flags, transform, key;
};
struct MdlBinaryMtls {
    uint32_t mtlCount, texCount, constCount, paramCount, texMode;
    uint32_t* block; // records, then texs, consts and params (pointers below into it)
    MdlBinaryTex* texs;
    MdlBinaryConst* consts;
    MdlBinaryParam* params;
    uint32_t* Mtl(uint32_t m) const { return block + m * MDL_BMTL_WORDS; }
};

// The common base of both file records. The name lives in the same block, behind the
// derived record.
struct CModelFileKey {
    uint32_t m_kind = 0; // MODEL_FILE_KIND_*
    const char16_t* m_fileName = nullptr;

    uint32_t GetHash() const;
    bool operator==(const CModelFileKey& other) const;
};

constexpr uint32_t MODEL_FILE_KIND_SKELETON = 0;
constexpr uint32_t MODEL_FILE_KIND_GEOMETRY = 1;

class CModelFile : public CModelFileKey {
public:
    CModelFile(const CModelFile&) = delete;
    CModelFile& operator=(const CModelFile&) = delete;

    // Runs the derived destructor and frees the block (the record must be out of use).
    virtual void Destroy() = 0;
    // Frees the loaded body and zeroes the data fields; the record stays cached.
    virtual void Empty() = 0;

    uint32_t m_instanceCount = 0;
    void* m_ownedBlock = nullptr;
    uint32_t m_ownedBytes = 0;
    int32_t m_unusedTime = 0;
    TLink<CModelFile> m_unusedLink;
    THashLink<CModelFile> m_hashLink;
    // Blocks the loader keeps; freed with the body.
    TArray<void*> m_blocks;
    // Nonzero while a load of this record runs (an animation file naming it back must
    // not destroy it).
    uint32_t m_loading = 0;

    // A kept block of bytes (room for at least one byte), zero-filled unless the caller
    // fills it whole.
    void* Keep(uint64_t bytes, bool zero = true);

    // One more holder; a record waiting on the unused list leaves it.
    void AddRef();
    // One holder less. At none the record is destroyed at once (destroyNow) or waits on
    // the unused list, still findable, until the sweep.
    void Release(bool destroyNow = false);

protected:
    CModelFile() = default;
    virtual ~CModelFile();
    void FreeBody();
};

struct MdlSkelData {
    uint32_t m_skeletonFlags;
    uint32_t m_modelSig, m_visSig, m_classFlags;
    MdlCylinder m_cylinders[3];
    uint32_t m_seqCount;
    MdlSequence* m_seqs;
    // Sound events: one block of event keys, 18-byte events, 12-byte bindings.
    uint32_t m_soundEventCount, m_soundBindingCount;
    const uint8_t* m_soundEvents;
    uint32_t m_soundPathCount;
    const char16_t** m_soundPaths;
    uint32_t m_seqEventCount;
    MdlSeqEvent* m_seqEvents;
    uint32_t m_spawnEventCount;
    const uint32_t* m_spawnTimes;
    const uint32_t* m_spawnEntries; // {skip word, model file index} pairs
    MdlNameList m_spawnFiles;
    MdlRecordList m_deformers;
    uint32_t m_nodeCount;
    int32_t m_nodeStack;
    MdlNode* m_nodes;
    uint32_t m_visTrackCount;
    const uint8_t** m_visTracks;
    // What posing works out once from the nodes (MdlPose.cpp); whatever changes
    // m_nodes, m_nodeCount or a node's flags or tracks clears m_poseKnown.
    mutable bool m_poseKnown;
    mutable bool m_posePlainFlags;    // no node a light, attachment point or turned one
    mutable uint32_t m_poseLevels;    // levels the pass leaves open, 0: not posable
    mutable uint32_t m_posePlainKeys; // leading nodes neither turned nor with scale keys
    uint32_t m_texTrackCount;
    MdlTexTrack* m_texTracks;
    MdlRecordList m_keyedA, m_colorAnims, m_keyedB, m_keyedD, m_keyedC;
    uint32_t m_attachCount;
    const MdlFileAttachPoint* m_attachPoints; // in a kept (aligned) block
    uint32_t m_linkPoint;
    float m_linkScale;
    float m_impostorDist;
    MdlNameList m_animFiles;
};

class CModelSkel final : public CModelFile, public MdlSkelData {
public:
    static CModelSkel* Create(const char16_t* fileName);
    static CModelSkel* Construct(void* block); // in a zero-filled block
    void Destroy() override;
    void Empty() override;
    void ResetCylinders();
    bool IsValid() const { return m_seqCount != 0; }

    CModelSkel** m_lineage = nullptr; // one per animation-file name
    CModelSkel* m_parent = nullptr;

private:
    CModelSkel() = default;
    ~CModelSkel() override = default;
};

struct MdlGeomData {
    uint32_t m_geometryFlags;
    uint32_t m_modelSig, m_visSig, m_classFlags;
    uint32_t m_lightCount;
    const MdlFileLight* m_lights;
    MdlRecordList m_lightAnims; // key times in model ticks
    uint32_t m_boneCount;
    uint32_t m_cloudCount, m_emitterCount, m_obPlaneCount;
    uint8_t* m_sClouds;  // 88-byte clouds
    uint8_t* m_emitters; // 80-byte emitters (sorted), then planes, drags and types
    uint8_t* m_emitterCloud;
    uint8_t* m_emitterSlot;
    uint32_t m_clothCount;
    const uint8_t** m_clothHdrs;
    uint32_t m_lightningSystemCount;
    const uint8_t* m_lightningSystems;
    const uint8_t* m_lightningSources;
    const uint8_t* m_lightningTargets;
    uint32_t m_streakSystemCount;
    const uint8_t* m_streaks;
    uint32_t m_streakEmitterCount;
    const uint8_t* m_streakEmitters;
    const uint8_t** m_geoHdrs;
    uint32_t m_geoCount;
    HGrGeoset* m_geosets; // by the build
    uint32_t m_collisionCount;
    HGrGeoset* m_collisionGeosets;
    const uint8_t** m_collisionRecs;
    MdlRecordList m_visLists;
    MdlNameList m_texNames;
    HGrTexture* m_baseTexs;
    HGrTexture m_blitSourceTexs[6];
    HGrTexture m_secondTexs[6];
    HGrTexture* m_mipViewTexs; // one per texture name, kept block; made by the first mip view
    MdlNameList m_mtlNames;
    MdlLayeredMtls m_layeredMtls;
    MdlBinaryMtls m_binaryMtls;
    struct CModelMtlSet* m_lMtls; // the material sets built for this record
    struct MdlOverlayGeom* m_overlay; // the diagnostic overlays' geometry, on first need
};

class CModelGeom final : public CModelFile, public MdlGeomData {
public:
    static CModelGeom* Create(const char16_t* fileName);
    static CModelGeom* Construct(void* block); // in a zero-filled block
    void Destroy() override;
    void Empty() override;
    // Parts of every kind: clouds, cloths, lightning systems, streaks and geosets.
    uint32_t PartCount() const {
        return m_cloudCount + m_clothCount + m_lightningSystemCount + m_streakSystemCount +
               m_geoCount;
    }
    // Combines the files' geometry into dst (empty) against the instance's skeleton clone,
    // changing the skeleton in place; results[i]: file i's class flags, 0 when skipped.
    static void Combine(CModelGeom* dst, uint32_t count, CModelGeom* const* sources,
                        CModelSkel* skel, const HGrTexture* blitTexs, uint32_t* results);

private:
    CModelGeom() = default;
    ~CModelGeom() override = default;
};

// ---------------------------------------------------------------------------------------
// Parsers of one runtime chunk into a record (portable; also the fuzz targets' entry).
// Each returns an MDL_LOAD_* code; on failure the record keeps what it had read, for the
// caller to empty.

// A name list chunk's data into the list; texts running past the end give an empty list.
void MdlReadNameList(CModelFile* file, const void* data, uint32_t bytes, MdlNameList* list);
// Chunk 4000; the texture-name list must be read first (path indices are checked).
uint32_t MdlParseGeometry(CModelGeom* geom, const void* data, uint32_t bytes);
// Chunk 4001; the sound-path, animation-file and spawn-file lists must be read first.
uint32_t MdlParseSkeleton(CModelSkel* skel, const void* data, uint32_t bytes);

// Conversions of stored material and texture codes.
uint32_t MdlConvertTexFlags(uint32_t stored);
uint32_t MdlConvertSort(uint32_t code);
uint32_t MdlConvertOperation(uint32_t code);
// Mode byte v and path byte of one texture.
uint32_t MdlConvertTexMode(uint32_t v, uint32_t pathByte);
void MdlConvertMtlFlags(uint32_t m, uint32_t* renderFlags, uint32_t* kind);
// The emitter sort: keys in, order out (indices into keys).
void MdlSortEmitters(uint32_t count, const uint8_t* keys, uint32_t* order);
// The same conversions over the layer records of a model effects file ("AMET", its
// relative offsets bounded by its bytes), in place: operations, texture flags, and the
// special texture arrays (-1, -2, -3). False, and the file left part-converted, when an
// offset leads outside the file or an array index is below -3.
bool IMdlLoadConvertEffectTextures(void* file, uint32_t bytes);

// ---------------------------------------------------------------------------------------
// The record cache and the loader (game thread).

// Makes sure the wanted records exist, loading the file when one of them had to be made.
// fileOut gets the open file (the caller closes it) or null when nothing was read.
void ModelLoadFile(const char16_t* path, CModelGeom** geomOut, CModelSkel** skelOut,
                   HFile* fileOut);
bool ModelFileIsCached(uint32_t kind, const char16_t* path);
// Stream 2 of an archive path (bloated from stream 0 when missing, unless the flags
// ask for writing), else the ordinary file.
HFile ModelFileOpen(const char16_t* path, uint32_t openFlags);

CModelFile* IMdlCacheFind(uint32_t kind, const char16_t* path);
void IMdlCacheAdd(CModelFile* file);
// Takes the record out of the cache and destroys it.
void IMdlCacheDestroy(CModelFile* file);
// Destroys every cached record that no one holds; the count of those left.
uint32_t MdlCacheFlush();

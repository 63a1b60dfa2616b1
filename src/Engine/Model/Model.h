// The model handle API: creation, linking, queries and setters, placement, the model
// view stack, collision queries and the collision data of model files. Game thread
// only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

// ----- Model handles ("HModel", key 'mdl ')
typedef HHandle HModel;
constexpr uint32_t MODEL_HANDLE_KEY = HandleKey("mdl ");
constexpr uint32_t MODEL_NUM_TEX_BLITIDS = 6;

// Creation flags; other bits are kept in the instance's flag word unchanged.
enum : uint32_t {
    MODEL_CREATE_NO_IMPOSTOR = 0x2,
    MODEL_CREATE_NO_SOUNDS = 0x4,
    MODEL_CREATE_IMPOSTOR_OPTION = 0x40,
};
// Link options.
enum : uint32_t {
    MODEL_LINK_TEMPORARY = 0x1,
    MODEL_LINK_OWN_OPACITY = 0x2,
    MODEL_LINK_UPDATE_HIDDEN = 0x4,
    MODEL_LINK_PLACE_ONLY = 0x8,
    MODEL_LINK_OWN_SEQUENCES = 0x10,
};
// The attachment-point key whose single point centres the bounding sphere.
constexpr uint32_t MODEL_SPHERE_POINT_KEY = 0x64B0B3FA;
// Collision picks start this far above the point (the vertical axis points down).
constexpr float MODEL_COLLISION_LIFT = 12000.0f;
// Collision geosets take 16-bit indices.
constexpr uint32_t MODEL_COLLISION_POINT_LIMIT = 65535;
// The model view stack stays below this many entries.
constexpr uint32_t MODEL_VIEW_ABUSE = 10;

// Loads (or reuses) the file's records and builds a model at the position; an invalid or
// missing file yields the placeholder (ModelIsValid 0). Never null. Each non-null blit
// texture is duplicated.
HModel ModelCreate(const char16_t* fileName, const Coord3f* position, uint32_t flags = 0,
                   const HGrTexture* blitTexs = nullptr);
// A model over a clone of the skeleton and a geometry record of its own, drawn as the
// placeholder until its geometry is set (never uses an impostor).
HModel ModelCreateFromSkeleton(const char16_t* skelFileName, const Coord3f* position,
                               uint32_t flags = 0, const HGrTexture* blitTexs = nullptr);
// A plain model of the file; the empty name gives the placeholder model.
HModel ModelCreateFromFile(const char16_t* fileName, const Coord3f* position);
// Combines the geometry files into the model's own geometry and rebuilds it; children
// stay linked on attachment points whose keys survive. results (or null): per file its
// class flags, 0 when it was left out.
void ModelSetGeometry(HModel model, uint32_t geomCount, const char16_t* const* geomFileNames,
                      uint32_t* results = nullptr);
void ModelSetGeometryIds(HModel model, uint32_t geomCount, const uint32_t* geomFileIds,
                         uint32_t* results = nullptr);

// The child follows the first attachment point of the parent with the key; the parent
// holds one reference on it until it is unlinked or the parent goes.
void ModelLink(HModel parent, uint32_t key, HModel child, uint32_t options);
void ModelUnlink(HModel parent, uint32_t key, HModel child);

bool ModelIsValid(HModel model);
bool ModelIsPosed(HModel model);
void ModelGetBoundingCylinder(HModel model, uint32_t index, float* radius, float* height,
                              float* offset);
bool ModelGetBoundingSphere(HModel model, uint32_t index, Coord3f* center, float* radius);
void ModelQueryLinkPoints(HModel model, uint32_t key, TArray<Coord3f>* positions,
                          TArray<Coord3f>* directions = nullptr);
void ModelGetLinkPointKeys(HModel model, TArray<uint32_t>* keys);
uint32_t ModelGetLinkPoint(HModel model);
float ModelGetLinkScale(HModel model);
// The scale the skeleton file stores, 1.0 when it stores 0 (then callers use their own).
float ModelGetFileScale(HModel model);
uint32_t ModelGetClassFlags(HModel model);
uint32_t ModelGetSkelClassFlags(HModel model);
// The flag word of the model's file (its skeleton's flags); with MODEL_FILE_FLAG_GROUND_PITCH
// the model leans along the ground it stands on.
constexpr uint32_t MODEL_FILE_FLAG_GROUND_PITCH = 0x8;
uint32_t ModelGetFileFlags(HModel model);
void ModelGetFileName(HModel model, uint32_t chars, char16_t* filename);
void ModelGetSoundFiles(HModel model, uint32_t key, TArray<const char16_t*>* files);
// Each requested output gets a duplicate handle (the caller closes it) or null.
void ModelGetTexture(HModel model, uint32_t blitTexId, HGrTexture* blitTex, HGrTexture* secondTex);
// The geometry's source texture of the slot copied into the model's blit texture.
void ModelResetTexture(HModel model, uint32_t blitTexId);

void ModelSetGroup(HModel model, uint32_t group);
void ModelSetOpacity(HModel model, uint32_t opacity);
void ModelSetImpostorDistance(HModel model, float distance);
void ModelSetDisplayMode(HModel model, uint32_t mode);
// A diagnostic overlay drawn with the model: 0 none, 1..10 the views of its file's
// hidden data (hulls, paths, normals, groups, cylinders, lights, events).
void ModelSetEffectModel(HModel model, uint32_t kind);

// ----- Placement
void ModelSetPosition(HModel model, const Coord3f& position, const Coord3f& forward,
                      const Coord3f& up);
void ModelSetPosition(HModel model, const Coord3f& position, const Coord3f& forward);
void ModelSetPositionOnly(HModel model, const Coord3f& position);
void ModelSetScale(HModel model, float scale);
float ModelGetScale(HModel model);
// The basis rows of a placement, the rotation scaled.
void ModelBuildTransform(const Coord3f& position, const Coord3f& forward, const Coord3f& up,
                         float scale, float row0[4], float row1[4], float row2[4]);

// ----- Model views: the camera that detail, billboards and impostors are computed against
struct ModelView {
    Coord3f camera;
    float billboard[3][4];
    float upright[3][4];
};
void ModelViewSet(float x, float y, float z, float dirX, float dirY, float dirZ);
void ModelViewPush();
void ModelViewPop();
const ModelView& ModelViewGet();
uint32_t ModelViewCount();

// ----- Collision
// Layers count from 1. The geoset holds the world-space triangles under the point;
// the result (and *geosetChanged) is 1 when it was rebuilt or emptied.
bool ModelGetCollisionGeoset(HModel model, const Coord3f& point, uint32_t layer, float radius,
                             HGrGeoset* geoset, uint32_t* checksum, uint32_t* geosetChanged);
bool ModelPickCollision(HModel model, const Coord3f& start, const Coord3f& direction, float radius,
                        float* dist, uint32_t* layer);
bool ModelQueryCollisionHeight(HModel model, const Coord3f& point, uint32_t layer, float radius,
                               float* height);

struct ModelPathPoint {
    uint32_t words[4];
};
struct ModelCylinderEntry {
    uint32_t words[4];
};
struct ModelPlane {
    float p[4];
};
static_assert(sizeof(ModelPathPoint) == 16 && sizeof(ModelCylinderEntry) == 16 &&
              sizeof(ModelPlane) == 16);
// Stream 11 of an archive model (bloated again when missing), else the ordinary file;
// null (logged) when it cannot be opened.
HFile ModelOpenCollisionData(const char16_t* fileName, uint32_t* error);
void ModelFileReadCollisionInfo(HFile file, uint32_t* skelClassFlags, uint32_t* geomClassFlags,
                                TArray<ModelPathPoint>* pathPoints,
                                TArray<ModelCylinderEntry>* cylinders);
void ModelFileReadPlanes(HFile file, TArray<uint32_t>* flags, TArray<uint32_t>* planeCounts,
                         TArray<ModelPlane>* planes);
// The same readers over the bytes of a chunk file.
void MdlReadCollisionInfo(const void* data, uint32_t bytes, uint32_t* skelClassFlags,
                          uint32_t* geomClassFlags, TArray<ModelPathPoint>* pathPoints,
                          TArray<ModelCylinderEntry>* cylinders);
void MdlReadPlanes(const void* data, uint32_t bytes, TArray<uint32_t>* flags,
                   TArray<uint32_t>* planeCounts, TArray<ModelPlane>* planes);

// ----- Model clock and the per-frame update
typedef HHandle HGrModel; // as the graphics core names it
// Once a frame: advances the model clock by the seconds and runs the periodic model work.
void ModelTick(float seconds);
// Update flags.
enum : uint32_t {
    MODEL_UPDATE_IMPOSTOR_NEAR = 0x1,
    MODEL_UPDATE_NO_DETAIL = 0x2,
    MODEL_UPDATE_HIDE_CLOUDS = 0x4,
    MODEL_UPDATE_NO_OWN_MODELS = 0x8,
    MODEL_UPDATE_HIDE_BASE = 0x10,
};
// Animates the model by the seconds; with a list, appends its graphics models and those
// of its shown linked models (the list is only appended to).
void ModelUpdate(HModel model, float seconds, TArray<HGrModel>* list, uint32_t flags);
// Asks the processor for what ModelUpdate reads first of the model, so that a caller
// walking many models can ask a few models ahead; its handle record should be in the cache.
void ModelPrefetch(HModel model);

// ----- Sequences, deformers, sound values and animated parts
// Play flags.
enum : uint32_t {
    MODEL_PLAY_FROM_END = 0x1,
    MODEL_PLAY_NO_FADE = 0x2,
    MODEL_PLAY_ONCE = 0x4,
    MODEL_PLAY_FROZEN = 0x8,
    MODEL_PLAY_FLAGS_ONLY = 0x10, // the same sequence keeps its time
};
struct ModelSequenceInfo {
    uint32_t id;
    float seconds;
    float param;
};
struct ModelSequenceFallback {
    uint32_t id, fallback; // fallback 0xFFFFFFFF: none
};
struct MdlSeqEvent;
void ModelSetSequence(HModel model, uint32_t id, uint32_t flags);
void ModelSetSequenceIndex(HModel model, uint32_t index, uint32_t flags);
void ModelFindSequences(HModel model, uint32_t id, uint32_t* count, uint32_t* startIndex);
// An unknown index is logged and answered for the first sequence (zeroes without any).
void ModelQuerySequence(HModel model, uint32_t index, ModelSequenceInfo* data);
const MdlSeqEvent* ModelGetSequenceEvents(HModel model, uint32_t index, uint32_t* count);
void ModelGetSequenceIds(HModel model, TArray<uint32_t>* ids);
void ModelBlendSequence(HModel model, uint32_t index, float startTime, float blendTime,
                        float rampInTime, float rampOutTime, float blendRatio);
void ModelPlayDeformers(HModel model, uint32_t id, float weight, uint32_t flags);
void ModelSetDeformerTime(HModel model, uint32_t id, float fraction);
void ModelStopDeformers(HModel model, uint32_t id);
// Once per run, at start-up.
void ModelSetSequenceFallbacks(uint32_t count, const ModelSequenceFallback* pairs);
void ModelSetSoundValue(HModel model, uint32_t key, uint32_t value);
void ModelSetWind(const Coord3f& wind);
// Stops the particle clouds of the model and its linked models (hide: the base geometry
// too); the longest particle life left.
float ModelStopEmitters(HModel model, bool hide);

// ----- Module switches
// While set, released model files wait for the sweep even when the last model goes;
// while clear they are freed with the last model.
void ModelSetKeepUnused(uint32_t keep);
uint32_t ModelGetKeepUnused();
// Nested switches: each true call needs its false call.
void ModelForceFullDetail(bool force);
// +1 for an "on", -1 for an "off".
int32_t ModelDisableImpostors(bool disable);
int32_t ModelGetFullDetailCount();
int32_t ModelGetImpostorsDisabledCount();
// The developer switch a game master flips; kept for the program's life.
void ModelDevToggle();
bool ModelDevGetSwitch();
// While set, model textures are requested without deferral and count as ready.
void ModelForceTextures(bool force);
// The alternate-material flag used when model materials are built (a map's material
// level of 3 or more turns it on while the map is loaded).
void ModelSetMaterialMode(bool alternate);
uint32_t ModelGetMaterialMode();
// Nested: while any caller holds it, materials count as ready and do not wait for their
// textures.
void ModelSetImmediateMaterials(uint32_t flag);
// Effects of an instance: up to four ids 1..255, largest first.
void ModelEffectAdd(HModel model, uint32_t id);
void ModelEffectRemove(HModel model, uint32_t id);
// 0: effect colour; 1, 2: lightning source and target; 3: component colour.
void ModelSetMaterialParam(HModel model, uint32_t index, const float value[4]);
bool ModelAreMaterialsReady(HModel model);
// Frees the released model files and the unused material sets.
void ModelShutdown();

// The module switches as callers left them (nesting counts, the material mode and how
// often it was set), and their reset to the start-up state.
struct ModelSwitchState {
    int32_t forceFullDetail; // nesting counts
    int32_t disableImpostors;
    int32_t forceTextures;
    bool materialMode;
    uint32_t materialModeCalls;
};
ModelSwitchState ModelSwitchesGet();
void ModelSwitchesReset();

// ----- Segment queries
// Each collision layer in order, each from the distance given; the first that hits the
// ray from start towards end sets the layer (from 1) and the distance. A zero-length
// segment misses.
bool ModelIntersectSegment(HModel model, const Coord3f& start, const Coord3f& end, float radius,
                           float* dist, uint32_t* layer);

// ----- Sounds
// The sound system's calls a model makes (its sound paths from build on, its sequence
// events, their keyed values and their places each frame). The sound library sits above
// the model: the program's start-up installs them. Until then, and after null, models
// are silent: nothing plays, and a sound to follow reports itself ended, so it is closed.
struct ModelSoundProcs {
    HHandle (*play3d)(const char16_t* name, uint32_t flags, const float position[3], float range);
    void (*setScriptValue)(HHandle sound, uint32_t key, uint32_t value);
    // False once the sound has ended.
    bool (*setPosition)(HHandle sound, const float position[3]);
};
void ModelSoundSetProcs(const ModelSoundProcs* procs);
const ModelSoundProcs& ModelSoundGetProcs();

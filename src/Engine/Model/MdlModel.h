// A model instance: one drawable graphics model built from a shared geometry record and
// a shared skeleton record, with its own effect objects, lights and sounds. Also the
// list on which unheld file records wait before they are freed. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatShader.h" // GR_TEXFLAG_TRANSFORM
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"

#include <cstdint>

// Wait of a released file record before the sweep may free it.
constexpr int32_t MODEL_UNUSED_WAIT_MS = 1000;
// Spawned models spawning at build in turn: deeper chains are cut (a file spawning
// itself would recurse without end).
constexpr uint32_t MODEL_SPAWN_DEPTH_LIMIT = 8;
// Sound flags of a model's sound paths (movable, looping, type 1).
constexpr uint32_t MODEL_SOUND_PATH_FLAGS = 0x811;
constexpr uint32_t MODEL_USER_DATA_NAMED = 0xF0000000;
constexpr uint32_t MODEL_USER_DATA_UNNAMED = 0xE0000000;

enum : uint32_t {
    MODEL_INSTANCE_FLAG_NO_SOUNDS = 0x4,
    MODEL_INSTANCE_FLAG_READY = 0x20,
    MODEL_INSTANCE_FLAG_KEEP_OPAQUE = 0x1000,
    MODEL_INSTANCE_FLAG_ORIENTED = 0x20000,
    MODEL_INSTANCE_FLAG_ANIMATED_PARTS = 0x40000,
    MODEL_INSTANCE_FLAG_PATH_SOUNDS = 0x400000,
    MODEL_INSTANCE_FLAG_LINKED = 0x800000,
    MODEL_INSTANCE_FLAG_VALID = 0x1000000,
    MODEL_INSTANCE_FLAG_POSED = 0x2000000,
    MODEL_INSTANCE_FLAG_DIRTY = 0x4000000,
    MODEL_INSTANCE_FLAG_IMPOSTOR = 0x8000000,
    MODEL_INSTANCE_FLAG_RECOLOR = 0x20000000,
    MODEL_INSTANCE_FLAG_COLOR_ANIMS = 0x40000000,
    MODEL_INSTANCE_FLAG_BINARY_MTLS = 0x80000000,
};

// One material per layered then binary material of a geometry, built for a key and
// shared by the instances whose build inputs match.
struct CModelMtlSet {
    CModelGeom* geom;
    CModelMtlSet* next; // the geometry's list
    TLink<CModelMtlSet> unusedLink;
    uint32_t key;
    HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS]; // own references: the texture stays alive
    uint32_t buildFlags;
    uint32_t modelBits;
    uint32_t count;
    HGrMaterial* mtls;
    uint32_t* constFirst; // per material: its range in constants
    uint32_t* constEnd;
    const uint8_t** effectEntries; // per binary material built for an effect: its entry
    const uint8_t* effectData;
    TArray<uint32_t> constants{64}; // animated binary constants of the set
    uint32_t refCount;
    int64_t releaseTime;
};

class CModel;

struct LinkPoint {
    Coord3f position; // +infinity until posed
    Coord3f direction;
    uint32_t shown;
    uint32_t key;
    TArray<CModel*>* linked; // made on the first link
};

// A count in front of the entries, as the per-frame code walks them.
struct ModelCloudEntry {
    uint32_t state;
    HGrCloud cloud;
};
struct ModelClouds {
    uint32_t count;
    ModelCloudEntry entries[1];
};
struct ModelLinkPoints {
    uint32_t count;
    LinkPoint points[1];
};

// Per streak emitter: the 1-based colour animation, then the record's two direction
// vectors as the last pose left them (the space of the world stack at posing).
struct ModelStreakEmitter {
    uint32_t colorAnim;
    Coord3f dirs[2];
};
static_assert(sizeof(ModelStreakEmitter) == 28);
// Handles are pointer-sized: the streaks and their emitter entries as typed arrays in
// one block.
struct ModelStreaks {
    uint32_t streakCount, emitterCount;
    HGrStreak* streaks;
    ModelStreakEmitter* emitters;
};

struct ModelSound {
    HHandle sound; // null when nothing plays
    Coord3f local; // model space
};
struct ModelSoundValue {
    uint32_t key, value;
};
struct ModelSeqState {
    uint32_t flags;
    int32_t time;
    const MdlSequence* seq;
};
// A sequence played on one node over the states' pose.
struct ModelDeformer {
    ModelSeqState state;
    uint32_t node; // 0-based
    float weight;
};

class CModel final : public CHandleObject {
public:
    CModel(CModelSkel* skel, CModelGeom* geom, uint32_t flags, const Coord3f& position,
           const HGrTexture* blitTexs = nullptr);
    ~CModel() override;

    // Turns the records into m_grModel, or the placeholder when the file is not valid.
    void Build();
    // which 0: the target opacity; 1: the current alpha.
    void SetOpacity(uint32_t value, uint32_t which);
    // Cloud emitters of kind 2 of `child` draw with this model's geosets (or stop).
    void BindSubModels(CModel* child, bool attach);
    bool IsValid() const { return (m_flags & MODEL_INSTANCE_FLAG_VALID) != 0; }
    // A model-space point in the world by position, forward and up.
    void ToWorld(const Coord3f& local, float world[3]) const;
    // Position, forward and up with the oriented flag (or without: translation only).
    void SetPlacement(const Coord3f& position, const Coord3f& forward, const Coord3f& up,
                      bool oriented);
    // The world placement onto the world stack's current matrix (replacing it).
    void LoadWorldTransform() const;
    // The submodels that swap sets with the alpha take the set in force again (after a
    // set was rebuilt).
    void ApplySubmodelMaterials();

    CModelGeom* m_geom = nullptr;
    CModelSkel* m_skel = nullptr;
    Coord3f m_position;
    Coord3f m_forward = {0, 1, 0};
    Coord3f m_up = {0, 0, -1};
    float m_scale = 1.0f;
    // The world stack's matrix while a kept pose was made (the placement): an update that
    // keeps the pose leaves it current, as posing would.
    GrMatrix m_keptWorld = GR_MATRIX_IDENTITY;
    HGrModel m_grModel = nullptr;
    // m_grModel's object, kept while the model holds that handle: the per-frame update
    // reaches it without a lookup.
    CIGrModel* m_grObject = nullptr;
    HGrModel m_grEffectModel = nullptr;
    uint32_t m_impostorId = 0;
    float m_impostorDistSq;
    int32_t m_blendElapsed = 0;
    float m_blendWeight = 0;
    int32_t m_blendDuration = 0, m_rampIn = 0, m_rampOut = 0, m_fadeInStart = 0;
    uint32_t m_linkCount = 0;
    ModelSeqState m_seqState[2] = {};
    ModelClouds* m_iClouds = nullptr;
    HGrCloth* m_iCloths = nullptr;
    HGrLight* m_iLights = nullptr;
    HGrLightning* m_iLightnings = nullptr;
    ModelStreaks* m_iStreaks = nullptr;
    ModelStreakEmitter* m_iStreakEmitters = nullptr;
    int32_t m_emitterTime = 0;
    CModelMtlSet* m_iOpaqueMtls = nullptr;
    CModelMtlSet* m_iAlphaMtls = nullptr;
    ModelLinkPoints* m_actionPoints = nullptr;
    TArray<ModelDeformer> m_activeSeqs{12}; // deformers, sorted by node
    HGrTexture m_blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
    // {submodel, material index} of the geosets and cloths: the submodels that change
    // material set with the alpha.
    TArray<uint32_t> m_alphaSubmodels{16};
    uint8_t m_effects[4] = {};
    uint32_t m_displayMode = 0;
    uint32_t m_effectModelKind = 0;
    uint32_t m_visMask = 0xFFFFFFFF;
    uint32_t m_opacity = 255;
    uint32_t m_alpha = 255;
    uint32_t m_flags;
    uint32_t m_flags2 = 0;
    TArray<ModelSound> m_eventSounds{16};
    TArray<ModelSoundValue> m_soundValues{32};
    TArray<ModelSound> m_pathSounds{16};
    float m_mtlParams[3][4] = {};
    float m_color[4] = {0.4f, 0.4f, 0.5f, 1.0f};
    // The link: the parent, its attachment point, and the handle through which the
    // parent holds this model.
    CModel* m_linkParent = nullptr;
    uint32_t m_linkPointIndex = 0;
    HHandle m_parentRef = nullptr;

private:
    void IBuildPlaceholder();
    void IBindGeometry();
    void IBuildGeosets();
    void IBuildSounds();
    void ISpawnAtBuild();
    void ISetSubmodelMaterials(const CModelMtlSet* set);
};

// ----- Instances behind handles
HModel ModelCreateFromRecords(CModelSkel* skel, CModelGeom* geom, uint32_t flags,
                              const Coord3f& position, const HGrTexture* blitTexs = nullptr);
CModel* ModelGet(HModel model);
// The link routine on instances (the handle functions and the animation code).
void IMdlLink(CModel* parent, uint32_t key, CModel* child, uint32_t options);
void IMdlUnlink(CModel* parent, uint32_t key, CModel* child);

// ----- Effect parts (one array each, in build order)
ModelClouds* IMdlPartsCreateClouds(CModel* model);
// The three detail levels of every geoset of the record.
void IMdlBuildGeosets(CModelGeom* geom);
// The submodel number and material index of every component the build made.
void IMdlComponents(const CModel* model, TArray<uint32_t>* submodels, TArray<uint32_t>* mtls);
HGrCloth* IMdlPartsCreateCloths(CModel* model);
HGrLightning* IMdlPartsCreateLightnings(CModel* model);
void IMdlPartsCreateStreaks(CModel* model, ModelStreaks** streaks, ModelStreakEmitter** emitters);
void IMdlPartsCloseClouds(ModelClouds* clouds);
void IMdlPartsCloseHandles(HHandle* handles, uint32_t count);
void IMdlPartsCloseStreaks(ModelStreaks* streaks);
// Whether the effect records meet what the graphics core requires of them (positive
// lifetimes, periods and masses, ordered ranges, at least one bolt segment, at most
// 32 targets, one to four texture-coordinate pairs per cloth vertex, cloth groups of
// at least one bone that cover the palette).
bool IMdlPartsDataOk(const CModelGeom* geom);
// The emitter kind the graphics core takes for a stored one.
uint32_t IMdlPartsEmitterKind(uint32_t stored);

// ----- Material sets
void IMdlTexFreeUnusedMtlSets();
void IMdlMtlFreeGeomSets(CModelGeom* geom);

// ----- Records waiting unheld
// Frees the records whose wait has run out, oldest first, up to the first that has not.
void ModelSweepUnused();
uint32_t ModelGetUnusedCount();
uint32_t ModelGetInstanceCount();
bool ModelIsOnUnusedList(const CModelFile* file);

// Skeletons of composited models: a clone shares its parent's arrays.
CModelSkel* ModelSkelClone(CModelSkel* source);
void ModelSkelReset(CModelSkel* clone);

// ----- Clock, per-frame update and posing
// Model time between sweeps of the unused file records (10 seconds).
constexpr uint32_t MODEL_SWEEP_TICKS = 1000000;
// A fade-in lasts this long (0.4 seconds).
constexpr int32_t MODEL_FADE_IN_TICKS = 40000;
enum : uint32_t {
    MODEL_INSTANCE_FLAG_FULL_DETAIL = 0x10,
    MODEL_INSTANCE_FLAG_EFFECT_BONES = 0x400,
    MODEL_INSTANCE_FLAG_WORLD_PLACED = 0x8000,
    MODEL_INSTANCE_FLAG_TEMPORARY = 0x80000,
    MODEL_INSTANCE_FLAG_BASE_HIDDEN = 0x100000,
    MODEL_INSTANCE_FLAG_UPDATE_HIDDEN = 0x200000,
    MODEL_INSTANCE_FLAG_CLOUDS_ACTIVE = 0x10000000,
    // Any of these sends a model through the full update.
    MODEL_INSTANCE_FLAGS_FULL_UPDATE = 0xFC000000,
};
enum : uint32_t {
    MODEL_DRAW_LEVELS = 0x7,
    MODEL_DRAW_FADE_PENDING = 0x10,
    MODEL_DRAW_READY = 0x20,
    MODEL_DRAW_CLOUDS_HIDDEN = 0x40,
    MODEL_DRAW_BASE_HIDDEN = 0x80,
    // The pose depends on the placement alone: keyless nodes without billboards or
    // lights, no attachment points, emitters, cloths, spawn events or texture tracks.
    MODEL_DRAW_POSE_FIXED = 0x200,
    // The world slots hold that pose for the current placement: no need to pose again
    // while the skeleton's own sequences play without deformers.
    MODEL_DRAW_POSE_KEPT = 0x400,
};
// Node flag bits of a skeleton.
enum : uint32_t {
    MDL_NODE_LEVEL_MASK = 0xFF,
    MDL_NODE_ATTACH_SHIFT = 8,
    MDL_NODE_ATTACH_MASK = 0x1F,
    MDL_NODE_LIGHT = 0x4000000,
    MDL_NODE_NO_BONE = 0x10000000,
    MDL_NODE_BILLBOARD = 0x40000000,
    MDL_NODE_UPRIGHT = 0x80000000,
};
// Texture-transform track flags.
enum : uint32_t {
    MDL_TEXTRACK_CLOCK = 0x8000000,
    MDL_TEXTRACK_REMAP = 0x20000000,
};

int32_t ModelClockNow();
// Model time since then, wrap-safe.
int32_t ModelClockSince(int32_t then);
// The preload queue and the material-set clock hook into the tick here.
void IMdlClockSetHooks(void (*preload)(), void (*mtlClock)(int32_t elapsed));
void IMdlClockResetSwitches();
// The per-model update in model time; its result is the model's flag word.
uint32_t IMdlUpdate(CModel* model, int32_t elapsed, TArray<HGrModel>* list, uint32_t flags);
// Poses the skeleton from the sequence states (the world stack holds the model's
// transform) and evaluates the texture-transform tracks.
// grModel: the model's graphics object when the caller resolved it already.
void IMdlPoseSkeleton(CModel* model, float blendWeight, CIGrModel* grModel = nullptr);
// Plain skeletons pose on a local stack (same bits as the world stack); tests turn
// that off to compare the two.
void IMdlPoseSetLocalPass(bool on);
// Poses the local pass made this run.
uint32_t IMdlPoseGetLocalPasses();
// Whether the skeleton, posed from source (covering every node), may take the local
// pass as far as its nodes go (what a pose also asks: one state, no deformers).
bool IMdlPoseIsPlain(const CModelSkel* skel, const CModelSkel* source);
// Whether the skeleton and geometry leave a pose that depends on the placement alone.
bool IMdlPoseIsFixed(const CModel* model);

// ----- Sequences, events and animated parts
enum : uint32_t {
    MODEL_INSTANCE_FLAG_LOUD_EVENTS = 0x8,
    MODEL_INSTANCE_FLAG_FOLLOW_SEQUENCES = 0x4000,
    MODEL_INSTANCE_FLAG_EXPLICIT_BLEND = 0x10000,
};
// The second flag word: the cloths are at their reduced level.
constexpr uint32_t MODEL_DRAW_CLOTH_REDUCED = 0x100;
// The animation source of a sequence: the skeleton or one of its animation files (null
// when the file is missing).
const CModelSkel* IMdlSeqSource(const CModel* m, const MdlSequence* s);
// By id, with one level of the fallback table; the first sequence when absent.
const MdlSequence* IMdlSeqFind(const CModelSkel* skel, uint32_t id);
float IMdlSeqRamp(int32_t elapsed, int32_t duration, int32_t rampIn, int32_t rampOut);
void IMdlSeqStart(CModel* m, const MdlSequence* s, uint32_t flags);
// One state by the elapsed time, firing its events; whether it changed.
bool IMdlSeqAdvanceState(CModel* m, ModelSeqState* state, int32_t elapsed);
// Every state and deformer; the weight of the secondary state for posing. *changed:
// the primary state changed.
float IMdlSeqAdvance(CModel* m, int32_t elapsed, bool* changed);
// A child linked without its own sequences starts on its parent's.
void IMdlSeqFollowParent(CModel* parent, CModel* child, uint32_t flags);
// Tests: the fallback table may be set again.
void IMdlSeqResetFallbacks();
// Events of [from, to): sound events by times relative to the sequence start, spawn
// events by absolute times.
void IMdlEventsSound(CModel* m, int64_t from, int64_t to, const ModelSeqState* state);
void IMdlEventsSpawn(CModel* m, int64_t from, int64_t to, const ModelSeqState* state);
void IMdlEventsSpawnEntry(CModel* m, const CModelSkel* source, uint32_t k);
// The model's sounds follow it; ended ones are closed.
void IMdlEventsFollow(CModel* m);
// The per-frame parts after posing (colours, material constants, visibility; clouds;
// cloth; lightning, streaks and lights), in the animation step's order.
void IMdlAnimColorsAndVisibility(CModel* m);
bool IMdlAnimClouds(CModel* m, int32_t elapsed);
void IMdlAnimCloth(CModel* m, int32_t elapsed, bool levelSwitch);
void IMdlAnimEffects(CModel* m, int32_t elapsed);
// The steps after the pose in their order: colours and visibility, clouds (setting or
// clearing the clouds-active flag), cloth, then lightning and lights.
void IMdlAnimParts(CModel* m, int32_t elapsed, bool levelSwitch);
const Coord3f& IMdlAnimWind();
float IMdlStopEmitters(CModel* m, bool hide);

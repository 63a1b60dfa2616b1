// Impostors: a distant model drawn as one quad showing a picture of it taken from the
// camera's side. Pictures are shared per (geometry, skeleton, heading octant, kind) in
// target sets of eight viewing angles, held in rectangles of render-target sheets.
// Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Model/Model.h"

#include <cstdint>

class CModelGeom;
class CModelSkel;

constexpr uint32_t MODEL_IMPOSTOR_ANGLES = 8;
constexpr uint32_t IMP_STATUS_NOT_AVAILABLE = 0;
constexpr uint32_t IMP_STATUS_AVAILABLE = 1;
enum : uint32_t { IMP_COUNTER_TARGETS = 0, IMP_COUNTERS };
// 0: the model alone; this: the impostor alone (1.5 seconds of model time).
constexpr int32_t MDL_IMPOSTOR_FADE_FULL = 150000;
// Sheets made at start-up, and their size.
constexpr uint32_t MDL_IMPOSTOR_SHEETS = 14;
constexpr uint32_t MDL_IMPOSTOR_SHEET_SIZE = 256;
// Device capabilities (metric 19): render-target textures; model effect 2 in pictures.
constexpr uint32_t MDL_IMPOSTOR_CAP_TARGETS = 0x100000;
constexpr uint32_t MDL_IMPOSTOR_CAP_EFFECT = 0x8000;
// Periodic pass interval in model ticks.
constexpr int32_t MDL_IMPOSTOR_PASS_TICKS = 50000;

// ----- start-up and the frame
// Creates the sheets once the device exists; nothing when it cannot render to textures.
void MdlImpostorInitialize();
// Releases every graphics resource of the module.
void MdlImpostorShutdown();
// The device-reset check and the sheet housekeeping, with the clock before the tick.
void MdlImpostorTick(int32_t now);
bool MdlImpostorIsAvailable();

// ----- records
uint32_t MdlImpostorCreate(CModelGeom* geom, CModelSkel* skel, const Coord3f& position,
                           const Coord3f& forward, const Coord3f& up, uint32_t angles,
                           uint32_t kind);
void MdlImpostorDestroy(uint32_t impostorId);
void MdlImpostorSetPosition(uint32_t impostorId, const Coord3f& position, const Coord3f& forward,
                            const Coord3f& up);
// The per-frame decision: 1 when the impostor is to be drawn. *considered: the decision
// looked at the target (its usage is counted).
uint32_t MdlImpostorUpdate(uint32_t impostorId, const ModelView& view, float distSqThreshold,
                           int32_t now, uint32_t updateFlags, uint32_t* considered);
int32_t MdlImpostorGetFade(uint32_t impostorId);
HGrModel MdlImpostorGetModel(uint32_t impostorId);
// The quad at the record's position facing the camera along the view's billboard rows,
// tilted with the model's up, scaled with the model.
void MdlImpostorPlace(uint32_t impostorId, const float billboard[3][4], const Coord3f& direction,
                      float scale);
// 1 when the fade is complete; *modelAlpha gets what is left for the model.
uint32_t MdlImpostorSetAlpha(uint32_t impostorId, uint32_t opacity, uint32_t* modelAlpha);

// The built-in material file that shows a picture (one texture: the picture).
extern const uint8_t MDL_IMPOSTOR_MTL[];
extern const uint32_t MDL_IMPOSTOR_MTL_BYTES;

// ----- the arithmetic (also for tests)
// Octant of a horizontal direction: 0..7.
uint32_t IMdlImpostorOctant(float x, float y);
// Quaternions (x, y, z, w) from the model's up and forward.
void IMdlImpostorTilts(const Coord3f& up, const Coord3f& forward, float tiltA[4], float tiltB[4]);
// Picture size in texels from the skeleton's first bounding cylinder.
void IMdlImpostorTargetSize(float radius, float height, float offset, uint32_t* width,
                            uint32_t* height_);
// The unit direction of an angle index, shortened by cos 15 degrees.
Coord2f IMdlImpostorAngleDirection(uint32_t angle);
// One fade step: *fade -1 is undecided. Flag 2 freezes the fade.
void IMdlImpostorStepFade(int32_t* fade, int32_t* lastTime, bool use, int32_t now,
                          uint32_t updateFlags);
// Impostor alpha and what is left for the model.
void IMdlImpostorAlphaSplit(uint32_t opacity, int32_t fade, uint32_t* impostorAlpha,
                            uint32_t* modelAlpha);

// Tests.
uint32_t IMdlImpostorTargetSetOf(uint32_t impostorId);
uint32_t IMdlImpostorTargetSetCount(uint32_t targetSetId);
uint32_t IMdlImpostorTargetSetOctant(uint32_t targetSetId);
uint32_t IMdlImpostorFreeSheetCount();
HGrMaterial IMdlImpostorDummyMaterial();
// Targets holding a rectangle.
uint32_t IMdlImpostorTargetCount();
// A target's material (null while it has no picture) and its rectangle in sheet units.
HGrMaterial IMdlImpostorTarget(uint32_t targetSetId, uint32_t angle, float rect[4]);
uint32_t IMdlImpostorFullSheetCount();
// How a target's picture was taken: its sheet, the projection rectangle and far depth of
// its set, and its eye (it looks at the set's position 76 up).
// Tests: with every record destroyed and the sheets released, forgets the records and
// target sets, so the next use starts from id 1 again.
void IMdlImpostorReset();
HGrTexture IMdlImpostorTargetView(uint32_t targetSetId, uint32_t angle, float projRect[4],
                                  float* farDepth, Coord3f* eye);

// Material sets of model instances, the instance's effects, display modes, material
// parameters and readiness. Game thread only.
#pragma once

#include "Engine/Model/MdlModel.h"

#include <cstdint>

// Model time an unheld set waits before it is destroyed (ten seconds).
constexpr int64_t MDL_MTLSET_WAIT = 1000000;
constexpr uint32_t MDL_MTLSET_BIT_TRANSLUCENT = 0x20000000;
// The instance flag bits a set may contribute.
constexpr uint32_t MDL_MTLSET_MODEL_BITS = 0x1000 | 0x800 | MDL_MTLSET_BIT_TRANSLUCENT;

// Puts a set for these inputs into the slot (a shared one when the key, the blit
// textures and the build flags match), releasing what the slot held; the set's bits
// move into *flags.
void IMdlTexBuildMtlSet(CModelGeom* geom, uint32_t key, const HGrTexture blitTexs[6],
                        uint32_t texTracks, CModelMtlSet** slot, uint32_t* flags);
void IMdlTexReleaseMtlSet(CModelGeom* geom, CModelMtlSet* set);
// Model time in units of 10 microseconds (the model clock's hook).
void IMdlTexAdvanceMtlClock(int32_t units);
// Both sets of an instance for its effects or display mode; and their release.
void IMdlTexBuildInstanceSets(CModel* model);
void IMdlTexReleaseInstanceSets(CModel* model);
bool IMdlTexAreMaterialsReady(const CModel* model);
void IMdlTexApplyEffectColor(CModel* model);
void IMdlTexApplyEffectConstants(CModel* model, const CModelMtlSet* set);
void IMdlTexEffectAdd(CModel* model, uint32_t id);
void IMdlTexEffectRemove(CModel* model, uint32_t id);
// 0 for a mode above 2 (nothing changed).
uint32_t IMdlTexSetDisplayMode(CModel* model, uint32_t mode);
void IMdlTexSetMaterialParam(CModel* model, uint32_t index, const float value[4]);
// The mode-2 colour of a model of that many components.
uint32_t IMdlDisplayModeColor(uint32_t components);
// Tests: sets made so far, sets waiting unheld, the clock back to 0.
uint32_t IMdlMtlSetsCreated();
uint32_t IMdlMtlUnusedCount();
void IMdlMtlResetClock();
int32_t ModelGetImmediateMaterials();
// The value of an animated binary-material constant at its time.
void IMdlMtlConstValue(const CModel* m, const MdlBinaryConst& k, float out[4]);
// Once a frame: the animated constants onto the submodels of the set in force.
void IMdlAnimMaterialConstants(CModel* m);

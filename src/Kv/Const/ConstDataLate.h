// The generated tables of ConstDataLate.cpp (tools/gen/const_tables.py); read only
// through the accessors.
#pragma once

#include "Kv/Const/ConstCostume.h"
#include "Kv/Const/ConstCredits.h"
#include "Kv/Const/ConstEffect.h"
#include "Kv/Const/ConstManifest.h"
#include "Kv/Const/ConstMusicCue.h"

// Both extents follow the shared costume counts, so raising a count resizes the arrays declared
// here and the generated definitions have to follow.
constexpr uint32_t CONST_COSTUME_BODIES = COSTUME_BODY_COUNT;
constexpr uint32_t CONST_COSTUME_HATS = COSTUME_HAT_COUNT;

extern const ConstGlow g_constGlows[CONST_GLOWS];
extern const ConstNpcBang g_constNpcBangs[CONST_NPC_BANGS];
// CONST_EFFECT_NONE equals this extent and so names no row. The same holds for CONST_AURA_NONE and
// the aura table.
extern const ConstEffect g_constEffects[CONST_EFFECTS];
extern const ConstAura g_constAuras[CONST_AURAS];
extern const ConstStreakClass g_constStreakClasses[CONST_STREAK_CLASSES];
extern const uint32_t g_constCostumeBodyAuras[CONST_COSTUME_BODIES];
// Indexed by body, then profession, then one of four words, where the hat table holds a single
// word per hat and profession.
extern const uint32_t g_constCostumeBodies[CONST_COSTUME_BODIES][CONST_COSTUME_PROFESSIONS][4];
extern const uint32_t g_constCostumeHatAuras[CONST_COSTUME_HATS];
extern const uint32_t g_constCostumeHats[CONST_COSTUME_HATS][CONST_COSTUME_PROFESSIONS];
// Placeholders of the game's data in their exact shapes.
extern const ConstCredit g_constCredits[CONST_CREDITS];
extern const ConstMusicKey g_constMusicKeys[CONST_MUSIC_KEYS];
extern const uint32_t g_constManifest0[CONST_MANIFEST0_FILES];
extern const uint32_t g_constManifest1[CONST_MANIFEST1_FILES];
extern const uint32_t g_constManifest2[CONST_MANIFEST2_FILES];

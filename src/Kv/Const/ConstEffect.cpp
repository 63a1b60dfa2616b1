/*
 * Hands out pointers into the generated tables of visual data. Each lookup asserts its bound and
 * returns the row's address without copying the row.
 */
#include "Kv/Const/ConstEffect.h"

#include "Kv/Const/ConstDataLate.h"

#include "Base/Rtl/Err.h"

const ConstGlow* ConstGlowGetData(uint32_t index) {
    ASSERT_MSG(index < CONST_GLOWS, "index < arrsize(s_glow)");
    return &g_constGlows[index];
}

const ConstNpcBang* ConstNpcBangGetData(uint32_t index) {
    ASSERT_MSG(index < CONST_NPC_BANGS, "index < arrsize(s_npcBang)");
    return &g_constNpcBangs[index];
}

// CONST_EFFECT_NONE equals the bound and fails the assertion, so callers must test for it first.
const ConstEffect* ConstEffectGetData(uint32_t index) {
    ASSERT_MSG(index < CONST_EFFECTS, "index < arrsize(s_effect)");
    return &g_constEffects[index];
}

// CONST_AURA_NONE likewise has no row and must be filtered out before the call.
const ConstAura* ConstAuraGetData(uint32_t index) {
    ASSERT_MSG(index < CONST_AURAS, "index < arrsize(s_aura)");
    return &g_constAuras[index];
}

const ConstStreakClass* ConstStreakGetClass(uint32_t index) {
    ASSERT_MSG(index < CONST_STREAK_CLASSES, "index < arrsize(s_streakClass)");
    return &g_constStreakClasses[index];
}

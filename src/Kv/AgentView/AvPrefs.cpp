/*
 * Routes preference reads and writes by id to the code that owns the value, so nothing is stored
 * here; an id without a case runs into the assertion.
 */
#include "Base/Rtl/Err.h"
#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvShadow.h"

uint32_t AvGetPref(uint32_t pref) {
    switch (pref) {
    case AV_PREF_SHADOW_DETAIL:
        return AvShadowGetDetail();
    default:
        ASSERT_NO_VALID_CASE(pref);
    }
}

void AvSetPref(uint32_t pref, uint32_t value) {
    switch (pref) {
    case AV_PREF_SHADOW_DETAIL:
        AvShadowSetDetail(value);
        break;
    default:
        ASSERT_NO_VALID_CASE(pref);
    }
}

void AvSetSkillTextOption(uint32_t option) {
    AvManagerSetSkillTextOption(option);
}

// The result is 2 or 1, never 0, even with the option off.
uint32_t AvGetSkillTextStyle() {
    return AvManagerGetSkillTextOption() ? 2 : 1;
}

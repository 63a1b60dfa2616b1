#include "Base/Rtl/Err.h"
#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvApi.h"

namespace {

struct AvPrefsState {
    uint32_t shadowDetail = 0;
};

AvPrefsState& IAvPrefs() {
    static AvPrefsState state;
    return state;
}

} // namespace

uint32_t AvGetPref(uint32_t pref) {
    switch (pref) {
    case AV_PREF_SHADOW_DETAIL:
        return IAvPrefs().shadowDetail;
    default:
        ASSERT_NO_VALID_CASE(pref);
    }
}

void AvSetPref(uint32_t pref, uint32_t value) {
    switch (pref) {
    case AV_PREF_SHADOW_DETAIL:
        IAvPrefs().shadowDetail = value;
        break;
    default:
        ASSERT_NO_VALID_CASE(pref);
    }
}

void AvSetSkillTextOption(uint32_t option) {
    AvManagerSetSkillTextOption(option);
}

uint32_t AvGetSkillTextStyle() {
    return AvManagerGetSkillTextOption() ? 2 : 1;
}

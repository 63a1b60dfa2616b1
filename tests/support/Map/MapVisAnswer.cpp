// The visibility's fixed answer for tests without ground, through the update hook.
#include "support/Map/MapStandIn.h"

#include "Engine/Map/MapVis.h"

namespace {

bool s_mapVisAnswerChanged = false;
bool s_mapVisAnswerReflect = false;

bool IMapVisAnswer(bool* changed, bool* reflectVisible) {
    *changed = s_mapVisAnswerChanged;
    *reflectVisible = s_mapVisAnswerReflect;
    return true;
}

} // namespace

void MapVisTestSetAnswer(bool changed, bool reflectVisible) {
    s_mapVisAnswerChanged = changed;
    s_mapVisAnswerReflect = reflectVisible;
    MapVisSetUpdateHook(IMapVisAnswer);
}

void MapVisTestAnswerOff() {
    MapVisSetUpdateHook(nullptr);
}

void MapModuleStandInReset() {
    MapVisTestSetAnswer(false, false);
}

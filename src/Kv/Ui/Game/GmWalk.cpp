#include "Kv/Ui/Game/GmWalk.h"

#include "Engine/Frame/FrameKey.h"

namespace {

constexpr uint32_t s_gmWalkCommands[] = {145, 146, 162, 163, 172, 177, 173, 183};
// Command 183 is registered but left to the view.
constexpr uint32_t s_gmWalkTaken[] = {145, 146, 162, 163, 172, 173, 177};
constexpr uint32_t GM_WALK_HOTKEY_FLAGS = 4;
constexpr float GM_WALK_POINTER_EPSILON = 0.001f;

GmWalkState s_gmWalk = {};

int IGmWalkTakenIndex(uint32_t command) {
    for (uint32_t i = 0; i < sizeof(s_gmWalkTaken) / sizeof(s_gmWalkTaken[0]); ++i)
        if (s_gmWalkTaken[i] == command)
            return int(i);
    return -1;
}

} // namespace

void GmWalkSetPlayer(AgentId agent) {
    GmWalkReset();
    s_gmWalk.player = agent;
}

void GmWalkReset() {
    const bool doublePress = s_gmWalk.doublePress;
    const uint32_t resets = s_gmWalk.resets + 1;
    s_gmWalk = {};
    s_gmWalk.doublePress = doublePress;
    s_gmWalk.resets = resets;
}

void GmWalkUpdate(float seconds) {
    s_gmWalk.seconds += seconds;
    ++s_gmWalk.updates;
}

void GmWalkSetDoublePress(bool on) {
    s_gmWalk.doublePress = on;
    if (!on)
        s_gmWalk.keysDown = 0;
}

void GmWalkRegisterHotkeys(FrameId frame) {
    for (uint32_t command : s_gmWalkCommands)
        FrameAddHotkey(frame, command, GM_WALK_HOTKEY_FLAGS);
}

bool GmWalkOnKeyDown(uint32_t command, bool* consumed) {
    const int index = IGmWalkTakenIndex(command);
    if (index < 0)
        return false;
    s_gmWalk.keysDown |= 1u << index;
    *consumed = true;
    return true;
}

bool GmWalkOnKeyUp(uint32_t command, bool* consumed) {
    const int index = IGmWalkTakenIndex(command);
    if (index < 0)
        return false;
    s_gmWalk.keysDown &= ~(1u << index);
    *consumed = true;
    return true;
}

void GmWalkSetPointer(const Coord2f& pointer) {
    const float dx = pointer.x - s_gmWalk.pointer.x, dy = pointer.y - s_gmWalk.pointer.y;
    if (dx * dx + dy * dy < GM_WALK_POINTER_EPSILON)
        return;
    s_gmWalk.pointer = pointer;
}

void GmWalkSetStick(const Coord2f& stick) {
    s_gmWalk.stick = stick;
}

void GmWalkStop() {
    s_gmWalk.keysDown = 0;
    s_gmWalk.stick = {};
}

void GmWalkOnMouseDown(uint32_t buttonState, uint32_t flag) {
    (void)flag;
    s_gmWalk.mouseButtons = buttonState;
}

void GmWalkOnMouseUp(uint32_t buttonState) {
    s_gmWalk.mouseButtons = buttonState;
}

void GmWalkStartTwoButtonMove() {
    s_gmWalk.twoButtonMove = true;
}

void GmWalkStopTwoButtonMove() {
    s_gmWalk.twoButtonMove = false;
}

void GmWalkClickGround(const Coord2f& pointer) {
    s_gmWalk.groundClick = pointer;
    ++s_gmWalk.groundClicks;
}

void GmWalkTo(const Coord2f& position) {
    s_gmWalk.walkTo = position;
    ++s_gmWalk.walksTo;
}

void GmWalkOnAgent(AgentId agent, bool doubleClick) {
    s_gmWalk.actionAgent = agent;
    s_gmWalk.actionDouble = doubleClick;
    ++s_gmWalk.agentActions;
}

const GmWalkState& GmWalkGetState() {
    return s_gmWalk;
}

// The walking module, as far as the game view needs it while it is a stand-in: it keeps
// the player it walks, the double-press option and the time it was given, and takes the
// walking commands' keys. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

struct GmWalkState {
    AgentId player; // 0: none
    bool doublePress;
    float seconds; // update time since the last reset
    uint32_t updates;
    uint32_t resets;
    Coord2f pointer;
    Coord2f stick;
    uint32_t keysDown; // walking commands held
    uint32_t mouseButtons; // the button state of the last mouse down or up
    bool twoButtonMove;
    uint32_t groundClicks;
    Coord2f groundClick; // the normalised pointer of the last click on the ground
    uint32_t walksTo;
    Coord2f walkTo; // the last position walked to
    uint32_t agentActions;
    AgentId actionAgent; // the last agent acted on, with its double-click flag
    bool actionDouble;
};

void GmWalkSetPlayer(AgentId agent);
void GmWalkReset();
void GmWalkUpdate(float seconds);
void GmWalkSetDoublePress(bool on);
// The walking commands 145, 146, 162, 163, 172, 177, 173 and 183, with hotkey flags 4.
void GmWalkRegisterHotkeys(FrameId frame);
// True (and *consumed set) for the walking commands it takes.
bool GmWalkOnKeyDown(uint32_t command, bool* consumed);
bool GmWalkOnKeyUp(uint32_t command, bool* consumed);
void GmWalkSetPointer(const Coord2f& pointer);
void GmWalkSetStick(const Coord2f& stick);
void GmWalkStop();
// The view's mouse buttons: the state after the change; a left press with other buttons
// held starts the two-button move.
void GmWalkOnMouseDown(uint32_t buttonState, uint32_t flag);
void GmWalkOnMouseUp(uint32_t buttonState);
void GmWalkStartTwoButtonMove();
void GmWalkStopTwoButtonMove();
// Walks to the ground under the normalised pointer position.
void GmWalkClickGround(const Coord2f& pointer);
// The walk command of the game UI: the player walks to a map position.
void GmWalkTo(const Coord2f& position);
// What the walking module does with an agent the view has no action for.
void GmWalkOnAgent(AgentId agent, bool doubleClick);
const GmWalkState& GmWalkGetState();

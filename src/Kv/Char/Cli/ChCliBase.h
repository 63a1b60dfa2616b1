// The character object's own state: class words, equipment, flags and status, and for
// the controlled character the client-side movement (directional moves and moves to a
// point along traced path points), facing that follows movement, keyboard rotation and
// the two timers that turn the character and re-aim its facing.
#pragma once

#include "Kv/Char/Cli/ChCliContext.h"

#include <cstdint>

// Move types: 1 forward (or standing), 2 forward-left, 3 forward-right, 4 back,
// 5 back-left, 6 back-right, 7 strafe left, 8 strafe right.
constexpr uint32_t CHAR_MOVE_TYPES = 8;
// A third of a turn per second.
constexpr float CHAR_TURN_RATE = 2.0943952f;
constexpr uint32_t CHAR_TURN_DELAY_MS = 250;
constexpr uint32_t CHAR_FACING_DELAY_MS = 100;
constexpr uint32_t CHAR_FACING_WATCH_MS = 2000;
// Traced points per move: the one moved to now and those queued.
constexpr uint32_t CHAR_TRACE_POINTS = CHAR_PATH_POINTS + 1;
constexpr float CHAR_TRACE_LENGTH = 10000.0f;
// UI messages of the base state.
enum : uint32_t {
    CHAR_UI_MSG_OWN_ENTERED = 0x10000013,      // no payload
    UI_MSG_CONTROLLED_PLAYER = 0x10000021, // the player id as the data pointer
    UI_MSG_CONTROLLED_STOPPED = 0x1000004f, // no payload
};

// Speed factor of a move type; 0 outside 1..8.
float CharCliMoveTypeFactor(uint32_t type);

// The factory's share: the object's first state and its place in the list.
void CharCliCharConstruct(CharCliChar* character, AgentId agent, uint32_t classWord);
// The agent layer's notifications for the object's agent.
void CharCliOnNotify(const AgentNotify& notify);

// Server-driven. Slot 0..8 (others are logged and dropped).
void CharCliCharSetEquipment(CharCliChar* character, uint32_t slot, uint32_t item);
void CharCliCharApplyEvent(CharCliChar* character, uint32_t type, AgentId source, uint32_t value);
void CharCliCharApplyValue(CharCliChar* character, uint32_t type, uint32_t value);
void CharCliCharSetStatus(CharCliChar* character, uint32_t status);

// UI-driven, on the controlled character. The moves return false when no move can start.
bool CharCliCharMoveInDirection(CharCliChar* character, const CharCliPoint& start,
                                const float facing[2], const float displacement[2],
                                uint32_t moveType);
bool CharCliCharMoveToPoint(CharCliChar* character, const CharCliPoint& target);
void CharCliCharStop(CharCliChar* character);
void CharCliCharSetFacing(CharCliChar* character, const float direction[2]);
void CharCliCharRotate(CharCliChar* character, float input);
void CharCliCharSetAutoFace(CharCliChar* character, bool flag);
void CharCliCharStopMove(CharCliChar* character);

// Timers: fires what is due (the end of the agent views' update calls it while any
// timer is armed); turning to the facing.
void CharCliCharOnTimer(CharCliChar* character);
void CharCliCharTurnToFacing(CharCliChar* character);

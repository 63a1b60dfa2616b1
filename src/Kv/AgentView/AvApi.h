// The agent-view calls the character client makes. A stand-in until the agent views
// exist: it keeps a log of the calls for tests and holds the end-of-update callbacks
// until the next agent-view update runs them.
#pragma once

#include <cstdint>

// Creates the view of a non-player character, or of a player's character.
void AvCreateChar(uint32_t agent);
void AvCreatePlayerChar(uint32_t agent, uint32_t playerId);
// Tells the character view its allegiance.
void AvCharEffect8(uint32_t agent, uint32_t allegiance);
// Whether the views are suspended (during cut-scenes).
bool AvIsSuspended();
// Removes the character view; always broadcasts UI message 0x10000008 {agent}.
void AvRemoveChar(uint32_t agent);
// The agent's character data record back to its defaults.
void AvResetCharData(uint32_t agent);
// Shows a gain of the own character: of stat 0, and of another stat by its kind.
void AvCharShowGain(uint32_t agent, uint32_t delta);
void AvCharShowGainKind(uint32_t agent, uint32_t kind, uint32_t delta);

// The manual target (0 for none); focuses the views on an agent or on a map marker.
uint32_t AvGetManualTarget();
void AvSetTarget(uint32_t agent); // the automatic target stays
void AvSetFocusAgent(uint32_t agent);
void AvSetFocusMarker(uint32_t markerId);

// Runs the procedure once at the end of the next agent-view update.
using AvUpdateProc = void (*)();
void AvRunAfterUpdate(AvUpdateProc proc);

// Test view. Calls are logged as {op, agent, a, b} with op one of the codes below.
enum : uint32_t {
    AV_TEST_REMOVE_CHAR = 1,
    AV_TEST_RESET_CHAR_DATA,
    AV_TEST_SHOW_GAIN,
    AV_TEST_SHOW_GAIN_KIND,
    AV_TEST_CREATE_CHAR,
    AV_TEST_CREATE_PLAYER_CHAR, // a: player id
    AV_TEST_CHAR_EFFECT8,       // a: allegiance
    AV_TEST_SET_FOCUS_AGENT,
    AV_TEST_SET_FOCUS_MARKER, // a: marker id
    AV_TEST_SET_TARGET,
};
struct AvTestCall {
    uint32_t op;
    uint32_t agent;
    uint32_t a;
    uint32_t b;
};
void AvTestReset();
void AvTestSetSuspended(bool suspended);
void AvTestSetManualTarget(uint32_t agent);
uint32_t AvTestCallCount();
AvTestCall AvTestCallGet(uint32_t index);
// Runs the end-of-update callbacks held now (those they add wait for the next run).
void AvTestRunUpdateEnd();
uint32_t AvTestPendingUpdateProcs();

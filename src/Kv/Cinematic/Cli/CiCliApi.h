// What the game view, the camera and the agent views ask the cinematic client. A
// stand-in until the cinematic client exists: tests say whether a cut-scene runs.
#pragma once

// Whether a cut-scene script exists.
bool CinematicCliIsRunning();

void CinematicCliTestSetRunning(bool running);

// Run by the mission client's reset chain; empty until the cinematic client exists.
void CinematicCliReset();

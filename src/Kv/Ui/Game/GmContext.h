// The game-UI context: per-account state of the game windows that outlives the game
// view. Empty until the game view exists; the UI context makes, resets and destroys it.
#pragma once

void GmContextCreate();
// Another account logged in.
void GmContextReset();
void GmContextDestroy();

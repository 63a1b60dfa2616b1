// Client start-up and shut-down, called by the program entry on the main thread.
#pragma once

#include <cstdint>

struct LogQueue;
struct CharCliViewCall;

void MainStartup();
void MainShutdown();

// The call tables that tie the game modules to the ones above them, installed by start-up
// after the modules' message tables and before any context.
void MainInstallCalls();
// Logs every required call-table entry still null (a line each, naming the table and the
// entry) and returns how many; run once the game has started.
uint32_t MainCheckCalls();
// The character client's view calls onto the agent views.
void MainCharViewCall(const CharCliViewCall& call);

// Windows: start-up's own steps up to the interactive context (or EventQuit), and
// shut-down's release of what they left.
void MainStartupRun();
void MainShutdownRun();
// The log queue start-up made, for the UI (its address; the queue may be null).
LogQueue** MainGetLogQueue();

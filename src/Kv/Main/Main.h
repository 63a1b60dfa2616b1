// Client start-up and shut-down, called by the program entry on the main thread.
#pragma once

struct LogQueue;

void MainStartup();
void MainShutdown();

// Windows: start-up's own steps up to the interactive context (or EventQuit), and
// shut-down's release of what they left.
void MainStartupRun();
void MainShutdownRun();
// The log queue start-up made, for the UI (its address; the queue may be null).
LogQueue** MainGetLogQueue();

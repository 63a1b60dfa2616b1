// Client start-up and shut-down, called by the program entry on the main thread.
#pragma once

void MainStartup();
void MainShutdown();

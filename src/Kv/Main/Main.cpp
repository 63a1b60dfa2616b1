#include "Kv/Main/Main.h"

void MainStartup() {}

void MainShutdown() {}

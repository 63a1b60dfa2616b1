// Client start-up and shut-down. Only the frame exists so far: no event context is
// created yet, so start-up ends through the shut-down signal.
#include "Kv/Main/Main.h"

#include "Base/Os/Io.h"
#include "Base/Os/Thread.h"

namespace {

// Stands in for EventQuit, which with no event context left signals shut-down.
void IMainQuit() {
    IoSignalShutdown();
}

} // namespace

void MainStartup() {
    ThreadWatchSetFlags(THREAD_WATCH_FLAG_KEYS, 0);
    IMainQuit();
}

void MainShutdown() {}

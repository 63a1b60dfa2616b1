// Client start-up and shut-down. Only the frame exists so far: no event context is
// created yet, so start-up ends through EventQuit, which with no context left
// signals shut-down.
#include "Kv/Main/Main.h"

#include "Engine/Event/EvtApi.h"

#include "Base/Os/Thread.h"
#include "Engine/Gr/Img/ImgJpeg.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Text/Text.h"

void MainStartup() {
    ThreadWatchSetFlags(THREAD_WATCH_FLAG_KEYS, 0);
    ImgStartup();
    GrStartup();
    TextStartup();
    EventQuit();
}

void MainShutdown() {
    ImgJpegShutdown();
}

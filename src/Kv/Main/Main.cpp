// Client start-up and shut-down. Until the screens exist, start-up runs the headless
// road when an account is given on the command line; otherwise it ends through
// EventQuit, which with no context left signals shut-down.
#include "Kv/Main/Main.h"

#include "Engine/Event/EvtApi.h"

#include "Base/Os/Thread.h"
#include "Engine/Gr/Img/ImgJpeg.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Text/Text.h"
#include "Kv/Main/MainGameTables.h"
#include "Kv/Main/MainRoad.h"

#if defined(_WIN32)
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#endif

void MainStartup() {
    ThreadWatchSetFlags(THREAD_WATCH_FLAG_KEYS, 0);
    ImgStartup();
    GrStartup();
#if defined(_WIN32)
    // The core sits below the back ends: it learns their entries here.
    IGrDdiSetEntry(DDI_INTERFACE_DX9, Dx9DdiExecute);
    IGrDdiSetEntry(DDI_INTERFACE_GLES, GlDdiExecute);
#endif
    TextStartup();
    MainGameTablesRegister();
#if defined(_WIN32)
    if (MainRoadStart())
        return;
#endif
    EventQuit();
}

void MainShutdown() {
#if defined(_WIN32)
    MainRoadShutdown();
#endif
    ImgJpegShutdown();
}

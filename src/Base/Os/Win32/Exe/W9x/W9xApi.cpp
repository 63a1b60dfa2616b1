// The W9x layer's entries of the I/O core's operation table.
#include "Base/Os/Win32/Exe/ExeIoApi.h"
#include "Base/Os/Win32/Exe/W9x/W9xFile.h"

void W9xApiFill(IoApi* api) {
    api->signalShutdown = W9xSignalShutdown;
    api->mainWait = W9xMainWait;
    api->initialize = IoWorkersStart;
    api->destroy = IoWorkersStop;
    api->sleep = W9xSleep;
    api->fileOpen = W9xFileOpen;
    api->fileClose = W9xFileClose;
    api->fileRead = W9xFileRead;
    api->fileWrite = W9xFileWrite;
    api->fileFlush = W9xFileFlush;
    api->fileBarrier = W9xFileBarrier;
    api->waitTask = W9xWaitTask;
    W9xSocketApiFill(api);
    // File operations: the raw file layer; socket operations: the socket engine.
}

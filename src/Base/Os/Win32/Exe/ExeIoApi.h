// The table of platform operations behind the I/O core, and what the core shares
// with the Windows layer's threads. Windows layer only.
#pragma once

#include "Base/Os/Io.h"
#include "Base/Os/IoSocket.h"

#include <cstdint>

struct IoFile;
using IoFileNotifyProc = void (*)(IoFile* file, uint32_t op, void* view, void** notifyParam);

// Filled once at static start-up. The file and socket operations are filled by the
// raw file layer and the socket engine as they arrive; until then they stay null and
// nothing calls them.
struct IoApi {
    void (*signalShutdown)();
    void (*mainWait)();
    void (*initialize)();
    void (*destroy)(uint32_t ms);
    void (*sleep)(uint32_t ms);
    IoFile* (*fileOpen)(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                        uint32_t flags, void* notifyParam, uint64_t* size, uint64_t* lastWrite);
    void (*fileClose)(IoFile* file, uint64_t newSize);
    uint32_t (*fileRead)(IoFile* file, void* buffer, uint64_t offset, uint32_t bytes,
                         uint32_t flags, void* param);
    uint32_t (*fileWrite)(IoFile* file, const void* buffer, uint64_t offset, uint32_t bytes,
                          uint32_t flags, void* param);
    uint32_t (*fileFlush)(IoFile* file, bool notify, uint64_t size, void* param);
    bool (*waitTask)(IoTaskOwner* owner, uint32_t key, uint32_t ms);
    uint32_t (*fileBarrier)(IoFile* file, bool notify, void* param);
    uint32_t (*socketConnect)(uint32_t* socketId, const IoAddr* addr, SocketNotifyProc notifyProc,
                              void* param, const void* initialData, uint32_t initialBytes,
                              uint32_t sendBufferBytes, uint32_t recvBufferBytes);
    void (*socketCancelConnect)(SocketNotifyProc notifyProc, uint32_t socketId);
    bool (*socketSend)(IoSocket* socket, const void* data, uint32_t bytes);
    void (*socketDisconnect)(IoSocket* socket, bool postClose);
    void (*socketDelete)(IoSocket* socket);
    int (*socketSetNagle)(IoSocket* socket, bool enable);
};

// The W9x layer's operations.
void W9xApiFill(IoApi* api);
// The table, for the parts of the core kept in files of their own.
const IoApi& IoGetApi();

// The W9x workers and tasks (W9xThread).
void IoWorkersStart();
void IoWorkersStop(uint32_t ms);
void W9xMainWait();
void W9xSignalShutdown();
void W9xSleep(uint32_t ms);
bool W9xWaitTask(IoTaskOwner* owner, uint32_t key, uint32_t ms);

// Timer thread shut-down with the check that no timer or idle procedure is left.
void IoTimersDestroy();

// OS thread-local-storage index of the wait-forbidden flag (allocated at start-up).
uint32_t IoGetTlsFailWaitCall();
void IoSetFailWaitCall(bool fail);

// Test seam: the next key handed out follows this one.
void W9xTestSetLastKey(uint32_t key);
// Test seam: the threads waiting for a task (0 when the task is unknown or done).
uint32_t W9xTestCountWaiters(uint32_t key);

// The socket engine (W9xSocket): its entries of the table, and its stop (waits for
// the engine thread; sockets still held by owners stay theirs).
void W9xSocketApiFill(IoApi* api);
void W9xSocketStop();
// Test seam: the last socket id given out and the count of sockets created.
void W9xSocketTestSetCounters(uint32_t lastSocketId, uint32_t created);

// Test seam: lookup buffers kept for cancelled requests that WinSock may still fill.
uint32_t IoAddrLookupTestParkedCount();

// Wakes one worker (idle procedures were added).
void IoWorkersSignal();

// Test seam: the timers' clock reads the millisecond clock plus this skew (to put
// due times around the wrap of the clock).
void IoTimerTestSetClockSkew(uint32_t skew);

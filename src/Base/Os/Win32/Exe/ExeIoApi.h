// The table of platform operations behind the I/O core, and what the core shares
// with the Windows layer's threads. Windows layer only.
#pragma once

#include "Base/Os/Io.h"

#include <cstdint>

struct IoFile;
struct IoSocket;
struct IoAddr;
struct IoSocketNotice;
using IoFileNotifyProc = void (*)(IoFile* file, uint32_t op, void* view, void** notifyParam);
using IoSocketNotifyProc = int (*)(IoSocket* socket, uint32_t op, IoSocketNotice* notice,
                                   void** ownerWord);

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
    void (*socketConnect)(const IoAddr* addr, IoSocketNotifyProc notifyProc, void* param,
                          const void* connectData, uint32_t connectBytes);
    void (*socketCancelConnect)(IoSocketNotifyProc notifyProc, void* param);
    bool (*socketSend)(IoSocket* socket, const void* data, uint32_t bytes);
    void (*socketDisconnect)(IoSocket* socket, bool hardClose);
    void (*socketDelete)(IoSocket* socket);
    void (*socketSetNagle)(IoSocket* socket, bool enable);
};

// The W9x layer's operations.
void W9xApiFill(IoApi* api);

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

// Wakes one worker (idle procedures were added).
void IoWorkersSignal();

// Test seam: the timers' clock reads the millisecond clock plus this skew (to put
// due times around the wrap of the clock).
void IoTimerTestSetClockSkew(uint32_t skew);

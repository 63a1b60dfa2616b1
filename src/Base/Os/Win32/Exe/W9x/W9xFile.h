// The W9x layer's file operations (the file entries of the I/O core's table) and
// their test seams.
#pragma once

#include "Base/Os/IoFile.h"

#include <cstdint>

IoFile* W9xFileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                    uint32_t flags, void* notifyParam, uint64_t* size, uint64_t* lastWrite);
void W9xFileClose(IoFile* file, uint64_t newSize);
uint32_t W9xFileRead(IoFile* file, void* buffer, uint64_t offset, uint32_t bytes, uint32_t flags,
                     void* param);
uint32_t W9xFileWrite(IoFile* file, const void* buffer, uint64_t offset, uint32_t bytes,
                      uint32_t flags, void* param);
uint32_t W9xFileFlush(IoFile* file, bool notify, uint64_t size, void* param);
uint32_t W9xFileBarrier(IoFile* file, bool notify, void* param);

// Test seams; the product never arms them. A full disk cannot be had on demand, nor
// can a message box be answered in a test.
struct W9xFileTestSeams {
    // Non-zero: every write fails with this system error instead of reaching the file.
    uint32_t writeError;
    // Replaces the message box of a full disk (the process still ends).
    void (*onMessageBox)(const char16_t* text, const char16_t* caption);
    // Called on the worker as each queued task starts, under the file's lock (so in
    // the order the file's tasks run). For a flush `offset` is the new size.
    void (*onTask)(uint32_t code, uint64_t offset, uint32_t bytes);
};
// Null restores the product's behaviour. The seams are copied.
void W9xFileTestSetSeams(const W9xFileTestSeams* seams);

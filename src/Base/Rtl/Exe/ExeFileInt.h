// What the raw file layer's kinds of file share: the file lock, the content buffers
// with their reads and writes, the file object every open OS file has, the table of
// open OS files by path, the count of bytes in flight and the write throttle.
// Everything here is used under the file lock unless it says otherwise.
#pragma once

#include "Base/Os/IoFile.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"

#include <atomic>
#include <cstdint>

class CCritSect;
class CExeFileObject;

// The one lock of the raw file layer and of every archive engine (never destroyed).
// A thread never waits while holding it: reads and the throttle leave it.
CCritSect& ExeFileLock();

// Content buffer states.
enum : uint32_t {
    OP_READY = 0,
    OP_READING = 1,
    OP_WRITING = 2,
};
// The operation codes with which buffer reads and writes complete.
enum : uint32_t {
    NOTIFY_FILE_READ = IO_FILE_OP_READ,
    NOTIFY_FILE_WRITE = IO_FILE_OP_WRITE,
};

// One block: this header, m_totalBytes of data, then a 16-bit zero (so that text
// content is terminated). Reference counted; a new buffer has one reference.
struct alignas(8) CExeFileBuffer {
    std::atomic<int32_t> m_refCount;
    uint32_t corrupt;    // 1: the data failed its check and the buffer holds 0 bytes
    uint32_t m_crc;      // expected CRC-32 after a read, 0: none; 0 before a write
    uint32_t extraBytes; // trailer length at the end of the data
    IoFile* conn;        // the OS file of the read or write in progress
    uint32_t m_ioId;     // its task key
    uint32_t m_lockCount;
    CExeFileObject* owner; // holds a reference until the operation completes
    uint32_t m_totalBytes;
    uint32_t m_op;

    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// The largest content a buffer can hold in one memory block.
uint64_t ExeFileBufferMaxBytes();
CExeFileBuffer* ExeFileBufferCreate(uint32_t totalBytes, uint32_t extraBytes);
void ExeFileBufferAddRef(CExeFileBuffer* buffer);
void ExeFileBufferRelease(CExeFileBuffer* buffer);
// The buffer whose data begins at `data`.
CExeFileBuffer* ExeFileBufferFromData(const void* data);
// Reads `bytes` at `offset` of the owner's OS file into the buffer (which must be
// ready and exactly that size); the buffer and the owner are held until it completes.
void ExeFileBufferRead(CExeFileBuffer* buffer, CExeFileObject* owner, uint64_t offset,
                       uint32_t bytes);
// Writes the first `bytes` of the buffer at `offset`. A parameter object is told of
// the completion through its OnComplete, and counts the write as in flight.
void ExeFileBufferWrite(CExeFileBuffer* buffer, CExeFileObject* owner, uint64_t offset,
                        uint32_t bytes, CExeFileObject* param);
// Returns once the buffer is not being read; leaves the file lock meanwhile. The
// caller holds a reference on the buffer and re-checks what may have changed.
void ExeFileBufferWait(CExeFileBuffer* buffer);
// Adds a lock (the first adds a reference); ExeFileUnlockData releases it.
void ExeFileBufferLock(CExeFileBuffer* buffer);

// While the throttle is set, waits (leaving the file lock) until fewer bytes than
// the throttle are in flight.
void ExeFileThrottle();
uint32_t ExeFileGetPendingBytes();

// Kinds of file object.
enum : uint32_t {
    EXE_FILE_KIND_PATH = 0,
    EXE_FILE_KIND_ARCHIVE = 1,
};

// One per open OS file, found by its full path in the table of open OS files (A-Z
// case folded only). Reference counted; the last Release deletes it, and the
// destructor of the kind closes its OS file.
class CExeFileObject : public CHashKeyStrI {
public:
    THashLink<CExeFileObject> m_link;
    char16_t* m_path; // own copy
    IoFile* conn = nullptr;
    uint32_t openError = 0; // the read-write attempt's code: 0 when the OS file is writable
    uint32_t m_ioCount = 0; // operations in flight with this object as parameter
    uint32_t kind;
    uint64_t lastWrite = 0;

    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }

    void AddRef() { m_refCount.fetch_add(1); }
    void Release();
    // An operation with this object as parameter was issued; the first adds a reference.
    void IoAdd();

    // The completion interface: an operation issued with this object as parameter
    // completed. Its count of operations in flight falls afterwards.
    virtual void OnComplete(uint32_t code, IoFileCompletion* view) = 0;

protected:
    CExeFileObject(const char16_t* path, uint32_t kind);
    // Takes the object out of the table.
    virtual ~CExeFileObject();

private:
    friend void ExeFileNotify(IoFile*, uint32_t, void*, void**);
    void IoDone();

    std::atomic<int32_t> m_refCount{1};
};

CExeFileObject* ExeFileTableFind(const char16_t* path);
void ExeFileTableAdd(CExeFileObject* object);

// The notification procedure given to IoFileOpen for every OS file of the layer.
void ExeFileNotify(IoFile* file, uint32_t op, void* view, void** notifyParam);

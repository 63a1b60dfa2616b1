// The raw file layer's shared pieces: the file lock, content buffers and their I/O,
// the table of open OS files and the write throttle.
#include "Base/Rtl/Exe/ExeFileInt.h"

// The layer runs on the OS layer's file operations, which exist on Windows only.
#if defined(_WIN32)

#include "Base/Os/CritSect.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

using CExeFileTable = THash<CExeFileObject, CHashKeyStrI>;

// Bytes of reads and writes queued but not yet completed. Guarded by the file lock: raised when a
// buffer's I/O is queued, lowered in IExeFileBufferComplete.
uint32_t s_exeFilePendingBytes;
// Pending bytes at which ExeFileThrottle starts to wait; 0 turns the throttle off.
uint32_t s_exeFileThrottle;

// Created at static start-up and never destroyed: completions may still arrive while
// static destructors run.
CExeFileTable& IExeFileTable() {
    static CExeFileTable& table =
        *new CExeFileTable(LinkOffset<CExeFileObject>(&CExeFileObject::m_link));
    return table;
}

struct CExeFileStartup {
    CExeFileStartup() {
        ExeFileLock();
        IExeFileTable();
    }
} s_exeFileStartup;

// Runs under the file lock, taken by ExeFileNotify, and gives back what queuing took: the pending
// bytes, the reference to the owner and the one to the buffer.
void IExeFileBufferComplete(CExeFileBuffer* buffer, uint32_t code, const IoFileCompletion* view) {
    ASSERT_MSG((code == NOTIFY_FILE_READ) || (code == NOTIFY_FILE_WRITE),
               "(code == NOTIFY_FILE_READ) || (code == NOTIFY_FILE_WRITE)");
    ASSERT_MSG((code != NOTIFY_FILE_READ) || (buffer->m_op == OP_READING),
               "(code != NOTIFY_FILE_READ) || (m_op == OP_READING)");
    ASSERT_MSG((code != NOTIFY_FILE_WRITE) || (buffer->m_op == OP_WRITING),
               "(code != NOTIFY_FILE_WRITE) || (m_op == OP_WRITING)");
    buffer->conn = nullptr;
    buffer->m_ioId = 0;
    buffer->m_op = OP_READY;
    s_exeFilePendingBytes -= view->bytes;
    if (code == NOTIFY_FILE_READ && view->result != FILE_SUCCESS)
        LogMsg(LOG_ERROR, u"Read of %s failed (%u)", buffer->owner->m_path, view->result);
    // A nonzero m_crc is the checksum the content read must have; 0 skips the check. On a mismatch
    // the buffer stays usable, but as empty content with the corrupt mark set.
    if (code == NOTIFY_FILE_READ && buffer->m_crc) {
        if (CrcCompute(0, buffer->Data(), buffer->m_totalBytes) != buffer->m_crc) {
            buffer->extraBytes = 0;
            buffer->m_totalBytes = 0;
            buffer->corrupt = 1;
            // Empty content is still followed by its 16-bit zero.
            buffer->Data()[0] = 0;
            buffer->Data()[1] = 0;
        }
        // Cleared because ExeFileBufferWrite asserts that no checksum is still waiting to be
        // checked.
        buffer->m_crc = 0;
    }
    CExeFileObject* owner = buffer->owner;
    buffer->owner = nullptr;
    owner->Release();
    // Comes last, since it may free the buffer.
    ExeFileBufferRelease(buffer);
}

} // namespace

CCritSect& ExeFileLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}

uint64_t ExeFileBufferMaxBytes() {
    // At this limit the block that ExeFileBufferCreate asks for comes to MAX_ALLOC - 1 bytes.
    return MAX_ALLOC - 1 - sizeof(CExeFileBuffer) - sizeof(char16_t);
}

// Header, content and a closing 16-bit zero share one block, and only the header and that zero are
// set here. The caller owns the first reference.
CExeFileBuffer* ExeFileBufferCreate(uint32_t totalBytes, uint32_t extraBytes) {
    ASSERT(totalBytes <= ExeFileBufferMaxBytes());
    size_t blockBytes = sizeof(CExeFileBuffer) + size_t(totalBytes) + sizeof(char16_t);
    auto* buffer = static_cast<CExeFileBuffer*>(MemAlloc(blockBytes));
    MemZero(buffer, sizeof(CExeFileBuffer));
    new (&buffer->m_refCount) std::atomic<int32_t>(1);
    buffer->m_totalBytes = totalBytes;
    buffer->extraBytes = extraBytes;
    // Written bytewise because the content may have an odd length: with 5 bytes the zero lies at 5
    // and 6.
    buffer->Data()[totalBytes] = 0;
    buffer->Data()[totalBytes + 1] = 0;
    return buffer;
}

void ExeFileBufferAddRef(CExeFileBuffer* buffer) {
    buffer->m_refCount.fetch_add(1);
}

void ExeFileBufferRelease(CExeFileBuffer* buffer) {
    int32_t prevCount = buffer->m_refCount.fetch_sub(1);
    ASSERT_MSG(prevCount > 0, "prevCount");
    if (prevCount == 1)
        MemFree(buffer);
}

// Steps back over the header, so the pointer must be the start of the content, not a place inside
// it.
CExeFileBuffer* ExeFileBufferFromData(const void* data) {
    return reinterpret_cast<CExeFileBuffer*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(data))) -
           1;
}

// Call with the file lock held. The I/O holds its own references to the buffer and the owner until
// completion, so the caller may drop its own meanwhile. The read must fill the whole content, as
// the checksum is taken over m_totalBytes.
void ExeFileBufferRead(CExeFileBuffer* buffer, CExeFileObject* owner, uint64_t offset,
                       uint32_t bytes) {
    ASSERT_MSG(buffer->m_op == OP_READY, "m_op == OP_READY");
    ASSERT_MSG(buffer->m_totalBytes == bytes, "m_totalBytes == bytes");
    ExeFileBufferAddRef(buffer);
    owner->AddRef();
    buffer->owner = owner;
    s_exeFilePendingBytes += bytes;
    buffer->corrupt = 0;
    buffer->conn = owner->conn;
    // The completion takes the file lock, held here: it cannot see the fields unset.
    buffer->m_ioId = IoFileRead(owner->conn, buffer->Data(), offset, bytes, IO_FILE_NOTIFY, nullptr);
    ASSERT_MSG(buffer->m_ioId, "m_ioId");
    buffer->m_op = OP_READING;
}

// Unlike a read, this may cover just the front of the content. When param is given, its OnComplete
// hears of the result; it need not be the owner.
void ExeFileBufferWrite(CExeFileBuffer* buffer, CExeFileObject* owner, uint64_t offset,
                        uint32_t bytes, CExeFileObject* param) {
    ASSERT_MSG(buffer->m_op == OP_READY, "m_op == OP_READY");
    ASSERT_MSG(bytes <= buffer->m_totalBytes, "bytes <= m_totalBytes");
    ASSERT_MSG(!buffer->m_crc, "!m_crc");
    ExeFileBufferAddRef(buffer);
    owner->AddRef();
    buffer->owner = owner;
    s_exeFilePendingBytes += bytes;
    buffer->corrupt = 0;
    buffer->conn = owner->conn;
    // Paired with the IoDone in ExeFileNotify, and keeps param alive until then.
    if (param)
        param->IoAdd();
    buffer->m_ioId = IoFileWrite(owner->conn, buffer->Data(), offset, bytes, IO_FILE_NOTIFY, param);
    ASSERT_MSG(buffer->m_ioId, "m_ioId");
    buffer->m_op = OP_WRITING;
}

// Waits for a read only; a buffer being written returns at once. The caller holds the file lock
// and a reference, since the completion drops the one held by the I/O.
void ExeFileBufferWait(CExeFileBuffer* buffer) {
    CCritSect& lock = ExeFileLock();
    while (buffer->m_op == OP_READING) {
        // Copied while the lock is held, because the completion zeroes m_ioId. The lock must then
        // be left, or the completion could never get in to change m_op.
        uint32_t id = buffer->m_ioId;
        ASSERT_MSG(id, "id");
        lock.Leave();
        IoWaitTask(nullptr, id, uint32_t(-1));
        lock.Enter();
    }
}

// All locks together hold one reference: after three calls the count is 3, and the third unlock
// releases it. The caller holds the file lock here, whereas ExeFileUnlockData takes it itself.
void ExeFileBufferLock(CExeFileBuffer* buffer) {
    if (!buffer->m_lockCount++)
        ExeFileBufferAddRef(buffer);
}

void ExeFileUnlockData(const void* ptr) {
    ASSERT_MSG(ptr, "ptr");
    CCritSectLock lock(ExeFileLock());
    CExeFileBuffer* buffer = ExeFileBufferFromData(ptr);
    ASSERT_MSG(buffer->m_lockCount, "m_lockCount");
    if (!--buffer->m_lockCount)
        ExeFileBufferRelease(buffer);
}

void ExeFileSetThrottle(uint32_t bytes) {
    CCritSectLock lock(ExeFileLock());
    s_exeFileThrottle = bytes;
}

uint32_t ExeFileGetThrottle() {
    CCritSectLock lock(ExeFileLock());
    return s_exeFileThrottle;
}

void ExeFileThrottle() {
    CCritSect& lock = ExeFileLock();
    // The first pass sleeps 0 ms, later ones 1 ms. With a throttle of 1000, 1000 pending bytes
    // wait and 999 pass. Both values are read again on each pass, so setting the throttle to 0
    // frees the waiters. Other threads may change shared state while the lock is left.
    for (uint32_t sleepMs = 0; s_exeFileThrottle && s_exeFilePendingBytes >= s_exeFileThrottle;
         sleepMs = 1) {
        lock.Leave();
        IoSleep(sleepMs);
        lock.Enter();
    }
}

uint32_t ExeFileGetPendingBytes() {
    CCritSectLock lock(ExeFileLock());
    return s_exeFilePendingBytes;
}

CExeFileObject::CExeFileObject(const char16_t* path, uint32_t kind) : kind(kind) {
    m_path = StrDup(path);
    SetString(m_path);
}

CExeFileObject::~CExeFileObject() {
    // Done before the path is freed, as the table entry was keyed by it.
    IExeFileTable().Remove(this);
    MemFree(m_path);
}

void CExeFileObject::Release() {
    int32_t prevCount = m_refCount.fetch_sub(1);
    ASSERT_MSG(prevCount > 0, "prevCount");
    if (prevCount == 1)
        delete this;
}

// However many operations are counted, they hold one reference between them, taken by the first
// and dropped by the last IoDone.
void CExeFileObject::IoAdd() {
    if (!m_ioCount++)
        AddRef();
}

void CExeFileObject::IoDone() {
    ASSERT_MSG(m_ioCount, "m_ioCount");
    if (!--m_ioCount)
        Release();
}

// Adds no reference; a caller that keeps the object takes one before leaving the file lock.
CExeFileObject* ExeFileTableFind(const char16_t* path) {
    return IExeFileTable().Find(CHashKeyStrI(path));
}

// The table takes no reference here; the object removes itself when its last one goes.
void ExeFileTableAdd(CExeFileObject* object) {
    IExeFileTable().Add(object);
}

void ExeFileNotify(IoFile*, uint32_t op, void* viewPtr, void**) {
    auto* view = static_cast<IoFileCompletion*>(viewPtr);
    CCritSectLock lock(ExeFileLock());
    CExeFileBuffer* buffer = nullptr;
    if (op == NOTIFY_FILE_READ || op == NOTIFY_FILE_WRITE)
        buffer = ExeFileBufferFromData(view->buffer);
    auto* object = static_cast<CExeFileObject*>(view->param);
    // Called first, while the buffer still has its owner and operation set; the next step clears
    // them.
    if (object)
        object->OnComplete(op, view);
    if (buffer)
        IExeFileBufferComplete(buffer, op, view);
    // Last, because it may delete the object. Until here the IoAdd reference protects it, even
    // when it is also the owner just released.
    if (object)
        object->IoDone();
}

#endif

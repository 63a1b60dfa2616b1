// Ordinary files in the raw file layer: the open by path, and whole-content writes
// that keep the size on disk exact. At most one write is in flight per file; the
// rest wait in the file's queue and go out one per completion, in order.
#include "Base/Rtl/Exe/ExeFileInt.h"

#if defined(_WIN32)

#include "Base/Os/CritSect.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

// A write (with its source buffer) or a truncating flush (no source, bytes 0, the new
// size in `offset`) waiting for its turn. Outside the unnamed namespace: the file
// object, which has external linkage, holds pointers to it.
struct CExeFilePathOp {
    CExeFilePathOp* next;
    uint64_t offset;
    uint32_t bytes;
    uint32_t flushBeforeIssue; // a flush must complete first
    CExeFileBuffer* source;    // holds a reference
};

class CExeFilePath : public CExeFileObject {
public:
    explicit CExeFilePath(const char16_t* path) : CExeFileObject(path, EXE_FILE_KIND_PATH) {}

    CExeFileBuffer* m_buffer = nullptr; // the content read at open, or last written
    uint32_t m_flushCount = 0;          // flushes in flight
    CExeFilePathOp* m_queueHead = nullptr;
    CExeFilePathOp* m_queueTail = nullptr;
    uint64_t m_physicalSize = 0; // the size on disk as far as this program knows
    uint64_t m_logicalSize = 0;  // the size of the content
    uint32_t m_writeCount = 0;   // writes in flight (at most 1)
    uint32_t m_error = FILE_SUCCESS;

    void Queue(CExeFileBuffer* source, bool flushBeforeIssue, uint64_t offset, uint32_t bytes);
    void OnComplete(uint32_t code, IoFileCompletion* view) override;

private:
    ~CExeFilePath() override;
    bool IsBusy() const { return m_flushCount || m_writeCount || m_queueHead; }
    void IssueFlush(uint64_t size) {
        ++m_flushCount;
        IoAdd();
        IoFileFlush(conn, true, size, this);
    }
    void IssueWrite(CExeFileBuffer* source, uint64_t offset, uint32_t bytes) {
        ASSERT_MSG(!m_writeCount, "!m_writeCount");
        ++m_writeCount;
        if (offset + bytes > m_physicalSize)
            m_physicalSize = offset + bytes;
        ExeFileBufferWrite(source, this, offset, bytes, this);
    }
};

CExeFilePath::~CExeFilePath() {
    if (m_buffer)
        ExeFileBufferRelease(m_buffer);
    // Every operation held a reference: nothing is in flight any more.
    IoFileClose(conn, m_physicalSize > m_logicalSize ? m_logicalSize : IO_FILE_DONT_TRUNCATE);
}

void CExeFilePath::Queue(CExeFileBuffer* source, bool flushBeforeIssue, uint64_t offset,
                         uint32_t bytes) {
    ASSERT_MSG(source || (!bytes && !flushBeforeIssue), "!truncate || (!bytes && !flushBeforeIssue)");
    bool busy = IsBusy();
    if (!busy && !source) {
        m_physicalSize = offset;
        IssueFlush(offset);
        return;
    }
    if (!busy && !flushBeforeIssue) {
        IssueWrite(source, offset, bytes);
        return;
    }
    auto* op = static_cast<CExeFilePathOp*>(MemAlloc(sizeof(CExeFilePathOp)));
    *op = {nullptr, offset, bytes, flushBeforeIssue, source};
    if (source)
        ExeFileBufferAddRef(source);
    if (m_queueTail) {
        m_queueTail->next = op;
    } else {
        m_queueHead = op;
        AddRef(); // the queue's reference
    }
    m_queueTail = op;
    if (flushBeforeIssue && !busy && !m_flushCount)
        IssueFlush(IO_FILE_DONT_TRUNCATE);
}

void CExeFilePath::OnComplete(uint32_t code, IoFileCompletion* view) {
    if (code == IO_FILE_OP_FLUSH) {
        ASSERT_MSG(m_flushCount, "m_flushCount");
        --m_flushCount;
    } else if (code == IO_FILE_OP_WRITE) {
        ASSERT_MSG(m_writeCount, "m_writeCount");
        --m_writeCount;
    }
    if ((code == IO_FILE_OP_FLUSH || code == IO_FILE_OP_WRITE) && view->result != FILE_SUCCESS) {
        LogMsg(LOG_ERROR, u"%s of %s failed (%u)", code == IO_FILE_OP_FLUSH ? u"Flush" : u"Write",
               m_path, view->result);
        if (m_error == FILE_SUCCESS)
            m_error = view->result;
    }

    CExeFilePathOp* head = m_queueHead;
    if (!head)
        return;
    if (code == IO_FILE_OP_WRITE && head->flushBeforeIssue) {
        IssueFlush(IO_FILE_DONT_TRUNCATE);
        return;
    }
    if (code != IO_FILE_OP_WRITE && (code != IO_FILE_OP_FLUSH || m_flushCount))
        return;
    if (head->source) {
        IssueWrite(head->source, head->offset, head->bytes);
        ExeFileBufferRelease(head->source);
    } else {
        ASSERT_MSG(!m_writeCount, "!m_writeCount");
        m_physicalSize = head->offset;
        IssueFlush(head->offset);
    }
    m_queueHead = head->next;
    MemFree(head);
    if (!m_queueHead) {
        m_queueTail = nullptr;
        Release(); // the queue's reference; the I/O reference keeps the object
    }
}

CExeFilePath* ExeFileOpenPath(const char16_t* path, uint32_t flags, uint32_t* error) {
    ASSERT_MSG(path, "path");
    ASSERT_MSG(*path, "*path");
    uint32_t ignored;
    if (!error)
        error = &ignored;
    *error = FILE_SUCCESS;
    CCritSectLock lock(ExeFileLock());
    ExeFileThrottle();

    CExeFilePath* file;
    CExeFileObject* found = ExeFileTableFind(path);
    if (found) {
        if (found->kind != EXE_FILE_KIND_PATH) {
            *error = FILE_ERROR_IN_USE;
            return nullptr;
        }
        if ((flags & FILE_OPEN_WRITE) && found->openError) {
            *error = found->openError;
            return nullptr;
        }
        file = static_cast<CExeFilePath*>(found);
        file->AddRef();
    } else {
        uint32_t osFlags = 0;
        if (flags & FILE_OPEN_WRITE)
            osFlags |= IO_FILE_OPEN_WRITE;
        if (flags & FILE_OPEN_SHARE_READ)
            osFlags |= IO_FILE_OPEN_SHARE_READ;
        uint32_t openError;
        uint64_t size = 0;
        uint64_t lastWrite = 0;
        IoFile* conn = IoFileOpen(path, ExeFileNotify, &openError, osFlags, nullptr, &size, &lastWrite);
        if (!conn) {
            *error = openError;
            return nullptr;
        }
        file = new CExeFilePath(path);
        file->conn = conn;
        file->openError = openError;
        file->lastWrite = lastWrite;
        file->m_physicalSize = size;
        file->m_logicalSize = size;
        ExeFileTableAdd(file);
    }

    if ((flags & FILE_OPEN_READ) && !file->m_buffer) {
        uint64_t size = file->m_logicalSize;
        if (size > ExeFileBufferMaxBytes()) {
            // A file on disk is outside input: too large to hold is a failed open.
            LogMsg(LOG_ERROR, u"File %s is too large to read (%llu bytes)", path,
                   (unsigned long long)size);
            file->Release();
            *error = FILE_ERROR_ACCESS;
            return nullptr;
        }
        file->m_buffer = ExeFileBufferCreate(uint32_t(size), 0);
        if (size)
            ExeFileBufferRead(file->m_buffer, file, 0, uint32_t(size));
    }
    *error = file->openError;
    return file;
}

void ExeFileClosePath(CExeFilePath* file) {
    ASSERT_MSG(file, "file");
    CCritSectLock lock(ExeFileLock());
    file->Release();
}

bool ExeFileIsReadyPath(CExeFilePath* file) {
    CCritSectLock lock(ExeFileLock());
    ASSERT_MSG(file->m_buffer, "m_buffer");
    return file->m_buffer->m_op != OP_READING;
}

const void* ExeFileLockDataPath(CExeFilePath* file, uint32_t* bytes) {
    ASSERT_MSG(bytes, "bytes");
    CCritSectLock lock(ExeFileLock());
    CExeFileBuffer* buffer = file->m_buffer;
    ASSERT_MSG(buffer, "m_buffer");
    ExeFileBufferLock(buffer);
    ExeFileBufferWait(buffer);
    *bytes = buffer->m_totalBytes;
    return buffer->Data();
}

void ExeFileWritePath(CExeFilePath* file, const void* data, uint32_t bytes, bool writeThrough) {
    ASSERT_MSG(data || !bytes, "ptr || !bytes");
    CCritSectLock lock(ExeFileLock());
    ExeFileThrottle();

    if (file->m_buffer)
        ExeFileBufferRelease(file->m_buffer);
    CExeFileBuffer* buffer = ExeFileBufferCreate(bytes, 0);
    MemCopy(buffer->Data(), data, bytes);
    file->m_buffer = buffer;

    uint64_t oldSize = file->m_logicalSize;
    if (!writeThrough || bytes == oldSize) {
        if (bytes)
            file->Queue(buffer, false, 0, bytes);
    } else if (bytes < oldSize) {
        if (bytes)
            file->Queue(buffer, false, 0, bytes);
        file->Queue(nullptr, false, bytes, 0);
    } else {
        // The new tail reaches the disk, and a flush completes, before any old byte
        // is overwritten: a crash leaves the old content whole.
        uint32_t tailBytes = bytes - uint32_t(oldSize);
        CExeFileBuffer* tempBuffer = ExeFileBufferCreate(tailBytes, 0);
        ASSERT_MSG(tempBuffer, "tempBuffer");
        MemCopy(tempBuffer->Data(), buffer->Data() + oldSize, tailBytes);
        file->Queue(tempBuffer, false, oldSize, tailBytes);
        ExeFileBufferRelease(tempBuffer);
        if (oldSize)
            file->Queue(buffer, true, 0, uint32_t(oldSize));
    }
    file->m_logicalSize = bytes;
}

uint32_t ExeFileGetErrorPath(CExeFilePath* file) {
    CCritSectLock lock(ExeFileLock());
    return file->m_error;
}

bool ExeFileDeletePath(const char16_t* path, uint32_t* error) {
    ASSERT_MSG(path, "path");
    ASSERT_MSG(*path, "*path");
    uint32_t ignored;
    if (!error)
        error = &ignored;
    CCritSectLock lock(ExeFileLock());
    if (ExeFileTableFind(path)) {
        *error = FILE_ERROR_IN_USE;
        return false;
    }
    if (!IoFileDelete(path)) {
        *error = FILE_ERROR_ACCESS;
        return false;
    }
    *error = FILE_SUCCESS;
    return true;
}

uint64_t ExeFileGetLastWriteTimePath(CExeFilePath* file) {
    CCritSectLock lock(ExeFileLock());
    return file->lastWrite;
}

uint64_t ExeFileGetSizePath(CExeFilePath* file) {
    CCritSectLock lock(ExeFileLock());
    return file->m_logicalSize;
}

#endif

// Data archives in the raw file layer: the archive object that drives one archive
// engine with its OS file, the open-file records of archive streams (shared by every
// open of the same stored data), the check and expansion of stored streams on read,
// the compression choice on write, and the copy between archives.
#include "Base/Rtl/Exe/ExeFileInt.h"

#if defined(_WIN32)

#include "Base/Os/CritSect.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Exe/ExeFileCopy.h"
#include "Base/Rtl/Exe/ExeFileStream.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

// One per open stored stream, keyed by its MFT index: file ids linked to one file
// share it. Reference counted under the file lock.
struct CExeFileRecord : public THashKeyVal<uint32_t> {
    // Hooks the record into the archive's m_hashTable, which finds this member through LinkOffset.
    THashLink<CExeFileRecord> m_link;
    // Starts at 1 for the creator. ExeFileOpen hands that reference to the caller's open mark;
    // IExeArchiveStore drops it once the stream is written and the record is in the table.
    int32_t m_refCount = 1;
    uint32_t m_set = 0;
    // The record holds one reference on its archive. Whoever creates the record takes it with
    // AddRef right after the constructor, and the final Release gives it back.
    CExeFileArchive* owner;
    // The id and stream of the call that made the record, used for the list of open files. A
    // linked id may share the record, so lookups go by the key instead.
    uint32_t fileId;
    uint8_t stream;
    // Owns one reference. A write replaces the buffer, and so does the first lock of a compressed
    // stream, so code that leaves the file lock must read this member again afterwards.
    CExeFileBuffer* buffer = nullptr;

    CExeFileRecord(CExeFileArchive* archive, uint32_t id, uint8_t streamNum);
    uint32_t GetUniqueStreamId() const { return m_value; }
    void AddRef() { ++m_refCount; }
    // The last reference takes the record out of the table, so a record must have been added there
    // before it can be released to 0.
    void Release();

    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }
};

using CExeFileRecordTable = THash<CExeFileRecord, THashKeyVal<uint32_t>>;

// The base reference count keeps the object alive and is held by users, records, open marks and
// running I/O; m_userCount counts the users alone. The archive can therefore outlive its last user
// until the writes still in flight have completed.
class CExeFileArchive : public CExeFileObject {
public:
    explicit CExeFileArchive(const char16_t* path)
        : CExeFileObject(path, EXE_FILE_KIND_ARCHIVE),
          m_hashTable(LinkOffset<CExeFileRecord>(&CExeFileRecord::m_link), 8, 1024) {}

    // The record whose buffer the engine is reading or writing. It is set just around the engine's
    // Read or Write call, under the file lock, so that the I/O procedures can tell which buffer a
    // bare data pointer belongs to; null otherwise.
    CExeFileRecord* m_activeFile = nullptr;
    ExeArchive* m_archiveMgr = nullptr;
    // Taken from the flags of the open that created the object; later opens that share it do not
    // change it.
    uint32_t writable = 0;
    // Set by stores, links and deletes. When it is set, the destructor cuts the OS file to the end
    // that the engine reports; otherwise the size is left as it was.
    uint32_t modified = 0;
    uint32_t m_userCount = 1; // ExeArchiveOpen's references
    CExeFileRecordTable m_hashTable;

    // Passes a finished operation on to the engine, with its code and whether it succeeded.
    // ExeArchiveOpen holds the file lock until m_archiveMgr is set, so a completion that takes the
    // lock finds the engine in place.
    void OnComplete(uint32_t code, IoFileCompletion* view) override {
        ASSERT_MSG(m_archiveMgr, "m_archiveMgr");
        m_archiveMgr->IoComplete(code, view->result == FILE_SUCCESS);
    }

    CExeFileRecord* FindRecord(uint32_t uniqueStreamId) const {
        return m_hashTable.Find(THashKeyVal<uint32_t>(uniqueStreamId));
    }

private:
    // Private, so that callers drop a reference rather than delete the object under a running
    // operation.
    ~CExeFileArchive() override;
};

namespace {

// The file lock held for a scope, left and taken again by the waits inside.
using CExeArchiveLock = CCritSectLock;

// All locks of a buffer together hold one reference, which goes with the last of them. A buffer
// already replaced in its record thus stays valid for those who still have it locked.
void IExeArchiveUnlock(CExeFileBuffer* buffer) {
    ASSERT_MSG(buffer->m_lockCount, "m_lockCount");
    if (!--buffer->m_lockCount)
        ExeFileBufferRelease(buffer);
}

// I/O procedures of the engine; `user` is the archive object.
bool IExeArchiveFlush(void* user) {
    // The operation is counted before it is issued, so the archive cannot go away under it. True
    // means that the flush was requested; its outcome reaches the engine through OnComplete.
    auto* archive = static_cast<CExeFileArchive*>(user);
    archive->IoAdd();
    IoFileFlush(archive->conn, true, IO_FILE_DONT_TRUNCATE, archive);
    return true;
}

bool IExeArchiveBarrier(void* user) {
    auto* archive = static_cast<CExeFileArchive*>(user);
    archive->IoAdd();
    IoFileBarrier(archive->conn, true, archive);
    return true;
}

bool IExeArchiveReadAsync(void* user, uint64_t offset, void* data, uint32_t bytes) {
    auto* archive = static_cast<CExeFileArchive*>(user);
    // Reads are tracked on a buffer object, but the engine passes a bare pointer: it has to be the
    // start of the active record's buffer.
    ASSERT_MSG(archive->m_activeFile && archive->m_activeFile->buffer->Data() == data,
               "archive->m_activeFile && (archive->m_activeFile->buffer == fileBuffer)");
    ExeFileBufferRead(archive->m_activeFile->buffer, archive, offset, bytes);
    return true;
}

bool IExeArchiveReadSync(void* user, uint64_t offset, void* data, uint32_t bytes) {
    auto* archive = static_cast<CExeFileArchive*>(user);
    // Runs to its end inside the call, so the file lock stays held for the whole read and the
    // result goes straight back to the engine.
    return IoFileRead(archive->conn, data, offset, bytes, IO_FILE_NOW, nullptr) == FILE_SUCCESS;
}

bool IExeArchiveWriteAsync(void* user, uint64_t offset, const void* data, uint32_t bytes) {
    auto* archive = static_cast<CExeFileArchive*>(user);
    CExeFileRecord* active = archive->m_activeFile;
    // Stream content goes out from its own buffer without a copy, provided the pointer is that of
    // the active record and no other operation is using the buffer.
    if (active && active->buffer->Data() == data && active->buffer->m_op == OP_READY) {
        ExeFileBufferWrite(active->buffer, archive, offset, bytes, archive);
        return true;
    }
    // Tables and headers change after the call, and a buffer already in flight (a
    // copied stream still being written elsewhere) cannot carry a second write.
    CExeFileBuffer* copy = ExeFileBufferCreate(bytes, 0);
    MemCopy(copy->Data(), data, bytes);
    ExeFileBufferWrite(copy, archive, offset, bytes, archive);
    // Drops the creator's reference at once; from here the running write keeps the copy alive.
    ExeFileBufferRelease(copy);
    return true;
}

bool IExeArchiveWriteSync(void* user, uint64_t offset, const void* data, uint32_t bytes) {
    auto* archive = static_cast<CExeFileArchive*>(user);
    return IoFileWrite(archive->conn, data, offset, bytes, IO_FILE_NOW, nullptr) == FILE_SUCCESS;
}

// The open record of the stream, found through its current MFT index; a stream
// deleted while it is open is a programming error.
CExeFileRecord* IExeArchiveFindOpen(CExeFileArchive* archive, uint32_t fileId, uint8_t stream) {
    // The lookup goes through the engine because records are keyed by index, not by file id. No
    // reference is added: the result is good while the file lock is held or an open mark keeps the
    // record.
    uint32_t index;
    CExeFileRecord* record = nullptr;
    if (archive->m_archiveMgr->Exists(fileId, stream, &index))
        record = archive->FindRecord(index);
    if (!record)
        LogMsg(LOG_ERROR, "File 0x%x stream 0x%x deleted while open for reading", fileId, stream);
    ASSERT_MSG(record, "file");
    return record;
}

// Locks the record's current buffer once it is not being read (the lock is left
// meanwhile, so the record may have been given another buffer).
CExeFileBuffer* IExeArchiveLockBuffer(CExeFileRecord* record) {
    ASSERT_MSG(record->buffer, "file->buffer");
    // The wait leaves the file lock, and another thread may close the stream meanwhile; this
    // reference keeps the record valid for the comparison after the wait.
    record->AddRef();
    for (;;) {
        CExeFileBuffer* buffer = record->buffer;
        ExeFileBufferLock(buffer);
        ExeFileBufferWait(buffer);
        // If a write put buffer B in place while this thread waited on A, A is unlocked and the
        // loop locks B. The caller so gets the content that is current when the lock is held
        // again.
        if (record->buffer == buffer) {
            record->Release();
            return buffer;
        }
        IExeArchiveUnlock(buffer);
    }
}

void IExeArchiveCheckArgs(CExeFileArchive* archive, uint32_t fileId) {
    ASSERT_MSG(archive, "archive");
    ASSERT_MSG(fileId, "fileId");
}

// The stored bytes (trailer and all) as the stream's content of the archive, through
// a record that is dropped at once unless an open mark holds it.
void IExeArchiveStore(CExeFileArchive* archive, uint32_t fileId, uint8_t stream,
                      CExeFileBuffer* buffer, uint32_t* opened) {
    // Takes over the caller's reference to the buffer, which becomes the record's. A caller that
    // goes on using the buffer must add its own reference first, as the archive copy does.
    archive->modified = 1;
    uint32_t index;
    CExeFileRecord* record = nullptr;
    if (archive->m_archiveMgr->Exists(fileId, stream, &index))
        record = archive->FindRecord(index);
    bool isNew = !record;
    if (isNew) {
        // The key stays unset for now, because the stream's index is known once the engine's Write
        // has returned it.
        record = new CExeFileRecord(archive, fileId, stream);
        archive->AddRef();
    }
    // The first write through a handle that has not read takes the same two references as an open
    // with read, so ExeFileClose can undo both cases alike. A later write finds the mark set and
    // adds nothing.
    if (opened && !*opened) {
        *opened = 1;
        archive->AddRef();
        record->AddRef();
    }
    if (record->buffer)
        ExeFileBufferRelease(record->buffer);
    record->buffer = buffer;

    ASSERT_MSG(!archive->m_activeFile, "!m_activeFile");
    // Lets IExeArchiveWriteAsync recognise the stream's content and write it from this buffer;
    // other data the engine writes during the call is copied.
    archive->m_activeFile = record;
    uint32_t uniqueStreamId = archive->m_archiveMgr->Write(fileId, stream, buffer->Data(),
                                                           buffer->m_totalBytes, buffer->extraBytes);
    archive->m_activeFile = nullptr;
    if (isNew) {
        // The record goes into the table before the creator's reference is dropped, since Release
        // removes it from there. With an open mark the count goes from 2 to 1 and the record
        // stays; without one it goes from 1 to 0 and the record is deleted, while the buffer lives
        // on for the write in flight.
        record->SetValue(uniqueStreamId);
        record->m_set = 1;
        archive->m_hashTable.Add(record);
        record->Release();
    } else {
        // Rewriting an open stream must keep its index, or the record would sit in the table under
        // a stale key and other open handles would lose it.
        ASSERT_MSG(record->GetUniqueStreamId() == uniqueStreamId,
                   "file->GetUniqueStreamId() == uniqueStreamId");
    }
}

} // namespace

CExeFileRecord::CExeFileRecord(CExeFileArchive* archive, uint32_t id, uint8_t streamNum)
    : owner(archive), fileId(id), stream(streamNum) {}

void CExeFileRecord::Release() {
    ASSERT_MSG(m_refCount > 0, "m_refCount");
    if (--m_refCount)
        return;
    owner->m_hashTable.Remove(this);
    if (buffer)
        ExeFileBufferRelease(buffer);
    // The owner is copied out before the record is deleted, and released last because that may
    // destroy the archive together with the table used above.
    CExeFileArchive* archive = owner;
    delete this;
    archive->Release();
}

CExeFileArchive::~CExeFileArchive() {
    // Every record and every operation held a reference: nothing is open or in flight.
    uint64_t newSize = IO_FILE_DONT_TRUNCATE;
    // Null when the engine could not open the file; the OS file is then closed with its size
    // untouched.
    if (m_archiveMgr) {
        uint64_t end = ExeArchive::Close(m_archiveMgr);
        if (modified)
            newSize = end;
    }
    IoFileClose(conn, newSize);
}

CExeFileArchive* ExeArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                                ArchiveProgressProc progress) {
    ASSERT_MSG(path, "path");
    ASSERT_MSG(*path, "*path");
    uint32_t ignored;
    if (!error)
        error = &ignored;
    *error = FILE_SUCCESS;
    CExeArchiveLock lock(ExeFileLock());

    // Lookup and creation happen under one hold of the file lock, so two threads opening the same
    // path end up with one object.
    if (CExeFileObject* found = ExeFileTableFind(path)) {
        if (found->kind != EXE_FILE_KIND_ARCHIVE) {
            *error = FILE_ERROR_IN_USE;
            return nullptr;
        }
        auto* archive = static_cast<CExeFileArchive*>(found);
        if ((flags & FILE_OPEN_WRITE) && !archive->writable) {
            // Its read-write attempt's code; one that succeeded is still no writable open.
            *error = archive->openError ? archive->openError : FILE_ERROR_IN_USE;
            return nullptr;
        }
        archive->AddRef();
        ++archive->m_userCount;
        return archive;
    }

    uint32_t osFlags = 0;
    // Write takes precedence: shared reading is asked for when the caller does not want to write.
    if (flags & FILE_OPEN_WRITE)
        osFlags = IO_FILE_OPEN_WRITE;
    else if (flags & FILE_OPEN_SHARE_READ)
        osFlags = IO_FILE_OPEN_SHARE_READ;
    uint32_t openError;
    uint64_t size = 0;
    uint64_t lastWrite = 0;
    IoFile* conn = IoFileOpen(path, ExeFileNotify, &openError, osFlags, nullptr, &size, &lastWrite);
    // A handle together with a non-zero code is a valid result: the file is open for reading and
    // the code tells why the read-write attempt failed.
    ASSERT_MSG(conn || (openError != FILE_SUCCESS), "info->conn || (ioError != FILE_SUCCESS)");
    if (!conn) {
        *error = openError;
        return nullptr;
    }
    auto* archive = new CExeFileArchive(path);
    archive->conn = conn;
    archive->openError = openError;
    archive->lastWrite = lastWrite;
    archive->writable = (flags & FILE_OPEN_WRITE) ? 1 : 0;
    ExeFileTableAdd(archive);

    ExeArchiveIo io{};
    io.user = archive;
    io.readAsync = IExeArchiveReadAsync;
    io.readSync = IExeArchiveReadSync;
    // After a failed read-write attempt the four writing procedures stay null, as the handle
    // cannot write.
    if (openError == FILE_SUCCESS) {
        io.flush = IExeArchiveFlush;
        io.barrier = IExeArchiveBarrier;
        io.writeAsync = IExeArchiveWriteAsync;
        io.writeSync = IExeArchiveWriteSync;
    }
    archive->m_archiveMgr = ExeArchive::Open(size, archive->writable != 0, io, progress);
    if (!archive->m_archiveMgr) {
        // No user ever got this object. Release drops the constructor's reference, and the
        // destructor skips the engine's Close because m_archiveMgr is null.
        archive->m_userCount = 0;
        archive->Release();
        *error = FILE_ERROR_BAD_ARCHIVE;
        return nullptr;
    }
    return archive;
}

void ExeArchiveRelease(CExeFileArchive* archive) {
    ASSERT_MSG(archive, "archive");
    CExeArchiveLock lock(ExeFileLock());
    ASSERT_MSG(archive->m_userCount, "m_userCount");
    if (!--archive->m_userCount) {
        // The list is handed to the crash report before the assertion, which fails whenever this
        // branch is entered. File id 27, stream 0 is listed as "File 0x1b:0x0".
        if (CExeFileRecord* record = archive->m_hashTable.Head()) {
            TArray<char> text;
            for (; record; record = archive->m_hashTable.Next(record))
                StrPrintfAppend(&text, "File 0x%x:0x%x\r\n", record->fileId, record->stream);
            text.Add('\0');
            ErrAddCrashText("Open files", text.Ptr());
            ASSERT_MSG(!archive->m_hashTable.Head(), "!m_hashTable.Head()");
        }
        // The engine writes what it kept in memory before the archive closes.
        if (archive->m_archiveMgr->IsWritable())
            archive->m_archiveMgr->SetAutoFlush(true);
    }
    archive->Release();
}

void ExeArchiveAddRef(CExeFileArchive* archive) {
    ASSERT_MSG(archive, "archive");
    archive->AddRef();
}

void ExeArchiveReleaseRef(CExeFileArchive* archive) {
    ASSERT_MSG(archive, "archive");
    CExeArchiveLock lock(ExeFileLock());
    archive->Release();
}

void ExeArchiveSetAutoFlush(CExeFileArchive* archive, bool on) {
    ASSERT_MSG(archive, "archive");
    CExeArchiveLock lock(ExeFileLock());
    archive->m_archiveMgr->SetAutoFlush(on);
}

void ExeArchiveListFiles(CExeFileArchive* archive, TArray<ArchiveListRecord>* files) {
    ASSERT_MSG(archive, "archive");
    ASSERT_MSG(files, "files");
    CExeArchiveLock lock(ExeFileLock());
    archive->m_archiveMgr->ListFiles(files);
}

uint64_t ExeArchiveGetLastWriteTime(CExeFileArchive* archive) {
    CExeArchiveLock lock(ExeFileLock());
    return archive->lastWrite;
}

uint32_t ExeArchiveCountOpenRecords(CExeFileArchive* archive) {
    CExeArchiveLock lock(ExeFileLock());
    // Counts records, not opens: two handles on one stream, or on two ids linked to the same file,
    // add 1.
    uint32_t count = 0;
    for (CExeFileRecord* r = archive->m_hashTable.Head(); r; r = archive->m_hashTable.Next(r))
        ++count;
    return count;
}

bool ExeFileExists(CExeFileArchive* archive, uint32_t fileId, uint8_t stream) {
    IExeArchiveCheckArgs(archive, fileId);
    CExeArchiveLock lock(ExeFileLock());
    uint32_t index;
    return archive->m_archiveMgr->Exists(fileId, stream, &index);
}

bool ExeFileOpen(CExeFileArchive* archive, uint32_t fileId, uint8_t stream, uint32_t flags,
                 uint32_t* opened) {
    IExeArchiveCheckArgs(archive, fileId);
    ASSERT_MSG(opened, "opened");
    ASSERT_MSG(!*opened, "!*opened");
    CExeArchiveLock lock(ExeFileLock());
    // A pure existence test: it takes no references and leaves the mark at 0, so no close has to
    // follow.
    if (!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE))) {
        uint32_t index;
        return archive->m_archiveMgr->Exists(fileId, stream, &index);
    }
    // Opening for write alone touches nothing. The first ExeFileWrite takes the references and
    // sets the mark.
    if (!(flags & FILE_OPEN_READ))
        return true;

    // The wait may leave the file lock, so it comes before the lookup; an index found earlier
    // could be stale by the time the lock is back.
    ExeFileThrottle();
    uint32_t index, size, extraBytes;
    if (!archive->m_archiveMgr->LocateStream(fileId, stream, &index, &size, &extraBytes))
        return (flags & FILE_OPEN_WRITE) != 0;
    CExeFileRecord* record = archive->FindRecord(index);
    if (record) {
        // The stored data is already in memory or on its way, so this open shares the buffer and
        // starts no read.
        record->AddRef();
    } else {
        if (size > ExeFileBufferMaxBytes()) {
            LogMsg(LOG_ERROR, "File 0x%x stream 0x%x is too large to read (%u bytes)", fileId,
                   stream, size);
            return false;
        }
        // A new record begins with one reference, which is this open's. The archive gets two: one
        // for the record here and one for the open mark below. Closing releases the record, which
        // gives back the first, and then the archive for the second.
        record = new CExeFileRecord(archive, fileId, stream);
        archive->AddRef();
        record->SetValue(index);
        record->m_set = 1;
        archive->m_hashTable.Add(record);
        record->buffer = ExeFileBufferCreate(size, extraBytes);
        // An empty stream starts no I/O.
        if (size) {
            ASSERT_MSG(!archive->m_activeFile, "!m_activeFile");
            archive->m_activeFile = record;
            uint32_t crc = 0;
            archive->m_archiveMgr->Read(index, record->buffer->Data(), &crc);
            // The completion takes the file lock, held here: it sees the crc.
            record->buffer->m_crc = crc;
            archive->m_activeFile = nullptr;
        }
    }
    archive->AddRef();
    *opened = 1;
    return true;
}

bool ExeFileIsReady(CExeFileArchive* archive, uint32_t fileId, uint8_t stream) {
    IExeArchiveCheckArgs(archive, fileId);
    CExeArchiveLock lock(ExeFileLock());
    CExeFileRecord* record = IExeArchiveFindOpen(archive, fileId, stream);
    ASSERT_MSG(record->buffer, "file->buffer");
    // A buffer being written counts as ready, since its content is complete in memory.
    return record->buffer->m_op != OP_READING;
}

const void* ExeFileLockData(CExeFileArchive* archive, uint32_t fileId, uint8_t stream,
                            uint32_t* bytes) {
    IExeArchiveCheckArgs(archive, fileId);
    ASSERT_MSG(bytes, "bytes");
    CExeArchiveLock lock(ExeFileLock());
    CExeFileRecord* record = IExeArchiveFindOpen(archive, fileId, stream);
    // May leave the file lock while the read finishes. The caller's open mark is what keeps the
    // record valid afterwards.
    CExeFileBuffer* buffer = IExeArchiveLockBuffer(record);

    if (!buffer->corrupt) {
        ExeFileStreamView view;
        // No trailer: the buffer holds plain content, either stored that way or expanded by an
        // earlier lock, and goes out whole.
        if (!buffer->extraBytes) {
            *bytes = buffer->m_totalBytes;
            return buffer->Data();
        }
        if (ExeFileStreamParse(buffer->Data(), buffer->m_totalBytes, buffer->extraBytes, &view)) {
            // The trailer lies behind the data, so the same pointer serves and just the count is
            // smaller.
            if (!view.compressed) {
                *bytes = view.dataBytes;
                return buffer->Data();
            }
            // Created with 0 extra bytes, so the next lock of this stream takes the plain path
            // above and does not expand again.
            CExeFileBuffer* expanded = ExeFileBufferCreate(view.uncompressedBytes, 0);
            if (ExeFileStreamExpand(view, expanded->Data())) {
                // Later locks of this open stream get the expanded bytes at once.
                IExeArchiveUnlock(buffer);
                // The record's reference moves from the stored bytes to the expanded ones, and the
                // lock moves with it. Threads that still have the stored buffer locked keep it
                // through their own locks.
                ExeFileBufferRelease(record->buffer);
                record->buffer = expanded;
                ExeFileBufferLock(expanded);
                *bytes = view.uncompressedBytes;
                return expanded->Data();
            }
            ExeFileBufferRelease(expanded);
        }
    }

    LogMsg(LOG_ERROR, "File 0x%x stream 0x%x is corrupt", fileId, stream);
    // Turns the buffer into an empty one, so later locks give 0 bytes too. It is returned locked
    // like any other, and the caller has to unlock it.
    buffer->extraBytes = 0;
    buffer->m_totalBytes = 0;
    buffer->corrupt = 1;
    // A write in flight still takes its bytes from this buffer, as with a stream being copied to
    // another archive, so they are left alone then.
    if (buffer->m_op != OP_WRITING) {
        buffer->Data()[0] = 0;
        buffer->Data()[1] = 0;
    }
    if (archive->writable)
        archive->m_archiveMgr->MarkCorrupt();
    *bytes = 0;
    return buffer->Data();
}

const void* ExeFileDataToText(const void* ptr, uint32_t bytes, uint32_t* textBytes) {
    ASSERT_MSG(ptr, "ptr");
    uint32_t ignored;
    if (!textBytes)
        textBytes = &ignored;
    CExeArchiveLock lock(ExeFileLock());
    // The buffer is found from the address, so ptr must be exactly what a lock call returned, not
    // a position inside the content.
    CExeFileBuffer* buffer = ExeFileBufferFromData(ptr);
    ASSERT_MSG(buffer->m_lockCount, "m_lockCount");
    const auto* data = static_cast<const uint8_t*>(ptr);
    uint16_t mark = 0;
    if (bytes >= 2)
        MemCopy(&mark, data, 2);
    if (bytes >= 2 && mark == 0xFEFF) {
        *textBytes = bytes;
        return ptr;
    }

    CExeFileBuffer* text;
    if (bytes >= 2 && mark == 0xFFFE) {
        text = ExeFileBufferCreate(bytes, 0);
        uint8_t* out = text->Data();
        // The bytes FE FF 00 41 become FF FE 41 00. With 5 bytes the loop stops after two pairs
        // and the odd last byte is copied as it is.
        for (uint32_t i = 0; i + 1 < bytes; i += 2) {
            out[i] = data[i + 1];
            out[i + 1] = data[i];
        }
        if (bytes & 1)
            out[bytes - 1] = data[bytes - 1];
    } else {
        // The mark and up to bytes + 1 units: the buffer's own 16-bit zero after its
        // 2 * bytes + 2 bytes holds the last one.
        uint64_t textSize = uint64_t(bytes) * 2 + 2;
        // The sum is done in 64 bits because 2 * bytes + 2 passes 32 bits from 0x7FFFFFFF bytes
        // on. For the 2 bytes "Hi" it is 6: the mark, H and i, with the terminator falling just
        // behind them.
        ASSERT(textSize <= ExeFileBufferMaxBytes());
        text = ExeFileBufferCreate(uint32_t(textSize), 0);
        auto* out = reinterpret_cast<char16_t*>(text->Data());
        out[0] = 0xFEFF;
        StrAnsiToUnicode(out + 1, reinterpret_cast<const char*>(data), bytes + 1);
    }
    // Locked before the creator's reference is dropped, so the lock alone owns the text and its
    // unlock frees it. The source is unlocked last, after its bytes have been used.
    ExeFileBufferLock(text);
    ExeFileBufferRelease(text);
    IExeArchiveUnlock(buffer);
    *textBytes = text->m_totalBytes;
    return text->Data();
}

void ExeFileWrite(CExeFileArchive* archive, uint32_t fileId, uint8_t stream, const void* data,
                  uint32_t bytes, uint32_t flags, uint32_t* opened) {
    IExeArchiveCheckArgs(archive, fileId);
    ASSERT_MSG(opened, "opened");
    ASSERT_MSG(data || !bytes, "ptr || !bytes");
    CExeArchiveLock lock(ExeFileLock());
    // Waits before any record is looked up, as the file lock may be left here.
    ExeFileThrottle();

    // Sized for the plain content; the encoded form has to fit in the same space. The data is in
    // this buffer before the function returns, so the caller may reuse its own memory at once.
    CExeFileBuffer* buffer = ExeFileBufferCreate(bytes, 0);
    uint32_t totalBytes, extraBytes;
    if ((flags & FILE_WRITE_UNCOMPRESSED) ||
        !ExeFileStreamEncode(buffer->Data(), data, bytes, &totalBytes, &extraBytes)) {
        // Stored plain with 0 extra bytes, which is how ExeFileLockData knows that there is no
        // trailer to parse.
        MemCopy(buffer->Data(), data, bytes);
    } else {
        ASSERT_MSG(totalBytes <= buffer->m_totalBytes, "totalBytes <= m_totalBytes");
        ASSERT_MSG(extraBytes <= totalBytes, "extraBytes <= totalBytes");
        buffer->m_totalBytes = totalBytes;
        buffer->extraBytes = extraBytes;
        // The content now ends earlier and the 16-bit zero has to follow it: 1000 bytes encoded to
        // 600 get their zeros at 600 and 601.
        buffer->Data()[totalBytes] = 0;
        buffer->Data()[totalBytes + 1] = 0;
    }
    IExeArchiveStore(archive, fileId, stream, buffer, opened);
}

void ExeFileClose(CExeFileArchive* archive, uint32_t fileId, uint8_t stream, uint32_t* opened) {
    ASSERT_MSG(opened, "opened");
    // Nothing was taken: the open was an existence test, failed, or was for writing and no write
    // followed.
    if (!*opened)
        return;
    IExeArchiveCheckArgs(archive, fileId);
    CExeArchiveLock lock(ExeFileLock());
    uint32_t index;
    CExeFileRecord* record = nullptr;
    if (archive->m_archiveMgr->Exists(fileId, stream, &index))
        record = archive->FindRecord(index);
    ASSERT_MSG(record, "file");
    *opened = 0;
    record->Release();
    archive->Release();
}

bool ExeFileLink(CExeFileArchive* archive, uint32_t newFileId, uint32_t existingFileId) {
    ASSERT_MSG(archive, "archive");
    ASSERT_MSG(newFileId, "linkFileId");
    ASSERT_MSG(existingFileId, "existingFileId");
    CExeArchiveLock lock(ExeFileLock());
    // Set whatever the engine answers; its effect is that closing sets the file's size to the
    // engine's end.
    archive->modified = 1;
    return archive->m_archiveMgr->Link(newFileId, existingFileId);
}

bool ExeFileDelete(CExeFileArchive* archive, uint32_t fileId) {
    IExeArchiveCheckArgs(archive, fileId);
    CExeArchiveLock lock(ExeFileLock());
    archive->modified = 1;
    return archive->m_archiveMgr->Delete(fileId);
}

bool ExeFileGetLinkRange(CExeFileArchive* archive, uint32_t fileId, uint32_t* lowest,
                         uint32_t* highest) {
    IExeArchiveCheckArgs(archive, fileId);
    CExeArchiveLock lock(ExeFileLock());
    return archive->m_archiveMgr->GetLinkRange(fileId, lowest, highest);
}

// ---------------------------------------------------------------------------
// Copy between archives

namespace {

// In bytes: 64 MiB may be in flight, which bounds the memory a large copy ties up in buffers.
constexpr uint32_t EXE_ARCHIVE_COPY_THROTTLE = 0x4000000;

// One stream's stored bytes from the source to the temporary id of the destination;
// each step takes the file lock on its own.
void IExeArchiveCopyStream(CExeFileArchive* src, CExeFileArchive* dst,
                           const ArchiveListRecord& rec) {
    uint32_t opened = 0;
    // The list may be older than the source, so a stream that is gone by now is skipped.
    if (!ExeFileOpen(src, rec.highestFileId, rec.stream, FILE_OPEN_READ, &opened))
        return;
    {
        CExeArchiveLock lock(ExeFileLock());
        CExeFileRecord* record = IExeArchiveFindOpen(src, rec.highestFileId, rec.stream);
        // The stored form is passed on with its trailer, without expanding and compressing again.
        // If an earlier lock has expanded this stream, the plain content is what gets copied.
        CExeFileBuffer* buffer = IExeArchiveLockBuffer(record);
        // A corrupt source stream reads as empty and is not written.
        if (buffer->m_totalBytes) {
            // For example, file 0x1234 is collected under 0x80001234, so the destination's own
            // 0x1234 stays readable until the commit.
            uint32_t tempId = rec.highestFileId | FILE_ID_RESERVED_BIT;
            uint32_t index;
            if (dst->m_archiveMgr->Exists(tempId, rec.stream, &index))
                ASSERT_MSG(!dst->FindRecord(index), "!file");
            // IExeArchiveStore takes over one reference, while the source record keeps its own.
            // With no open mark passed, the destination's record is gone when the call returns.
            ExeFileBufferAddRef(buffer);
            IExeArchiveStore(dst, tempId, rec.stream, buffer, nullptr);
        }
        IExeArchiveUnlock(buffer);
    }
    ExeFileClose(src, rec.highestFileId, rec.stream, &opened);
}

// Switches the file's ids over to the copy under its temporary id, dropping the
// destination's older file of those ids (and its leftover temporary id).
void IExeArchiveCopyCommit(CExeFileArchive* src, CExeFileArchive* dst,
                           const ArchiveListRecord& rec) {
    uint32_t tempId = rec.highestFileId | FILE_ID_RESERVED_BIT;
    TArray<uint32_t> ids;
    {
        CExeArchiveLock lock(ExeFileLock());
        src->m_archiveMgr->GetLinkedIds(rec.highestFileId, &ids);
    }
    // The source may have changed since it was listed: the listed ids still go over.
    if (!ids.Count()) {
        ids.Add(rec.lowestFileId);
        // A file with a single id has both ends equal; it must not be listed twice.
        if (rec.highestFileId != rec.lowestFileId)
            ids.Add(rec.highestFileId);
    }
    for (uint32_t id : ids) {
        // Takes away one id per pass, the highest, until this id names no file. With ids 5 and 9
        // linked, 9 goes first, then 5, and the third pass ends the loop. The lock is taken anew
        // in each pass, which lets other threads in between.
        for (;;) {
            CExeArchiveLock lock(ExeFileLock());
            dst->modified = 1;
            uint32_t lowest, highest;
            if (!dst->m_archiveMgr->GetLinkRange(id, &lowest, &highest))
                break;
            dst->m_archiveMgr->Delete(highest);
            if (!(highest & FILE_ID_RESERVED_BIT))
                dst->m_archiveMgr->Delete(highest | FILE_ID_RESERVED_BIT);
        }
    }
    CExeArchiveLock lock(ExeFileLock());
    dst->modified = 1;
    // The ids are linked while the temporary id still names the copied file; deleting that id
    // first would leave nothing to link to.
    for (uint32_t id : ids)
        dst->m_archiveMgr->Link(id, tempId);
    dst->m_archiveMgr->Delete(tempId);
}

} // namespace

void ExeArchiveCopyFiles(CExeFileArchive* src, CExeFileArchive* dst,
                         TArray<ArchiveListRecord>* srcFiles, ArchiveCopyProgressProc progress,
                         void* param, bool* canceled) {
    ASSERT_MSG(src, "src");
    ASSERT_MSG(dst, "dst");
    ASSERT_MSG(progress, "progress");
    ASSERT_MSG(canceled, "canceled");
    ASSERT_MSG(srcFiles && srcFiles->Count(), "srcFiles->Count()");

    TArray<ArchiveListRecord> dstFiles;
    ExeArchiveListFiles(dst, &dstFiles);
    // Sorts and flags the source list and gives the byte total that progress is measured against.
    uint64_t total = ExeArchiveCopySelect(srcFiles, &dstFiles);

    *canceled = false;
    ExeArchiveSetAutoFlush(dst, false);
    // The limit is program-wide: while the copy runs, opens with read and writes on other threads
    // wait under it too.
    ExeFileSetThrottle(EXE_ARCHIVE_COPY_THROTTLE);
    uint64_t done = 0;
    uint64_t offset = 0;
    for (const ArchiveListRecord& rec : *srcFiles) {
        // The list has to be in ascending offset order, so the source is read from front to back.
        ASSERT_MSG(offset <= rec.offset, "offset <= cur->offset");
        offset = rec.offset;
        if (rec.copyFlags & ARCHIVE_COPY_FLAG_COPY) {
            IExeArchiveCopyStream(src, dst, rec);
            // Counted even when the stream was skipped, so that progress still reaches the total.
            done += rec.size;
            // Canceling stops before the commit: files committed earlier stay, and the streams of
            // the unfinished one remain under its temporary id.
            if (!progress(param, done, total)) {
                *canceled = true;
                break;
            }
            if (rec.copyFlags & ARCHIVE_COPY_FLAG_COMMIT)
                IExeArchiveCopyCommit(src, dst, rec);
        }
    }
    // Reached after a cancel as well, so the limit and the held-back flushing end with the copy
    // either way.
    ExeFileSetThrottle(0);
    ExeArchiveSetAutoFlush(dst, true);
}

#endif

// The archive engine: the in-memory state of one open data archive (the format of
// ExeArchiveFormat.h), its operations, the allocator of file space and the
// write-ordering state machine that keeps the file crash-safe.
//
// The engine does no I/O of its own: its owner (the raw file layer) gives it I/O
// procedures, calls every operation under one lock, and reports the completions of
// the flushes and barriers it queued (and any failed write or flush) through
// IoComplete. Only open, create and repair read and write synchronously.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BTree.h"
#include "Base/Rtl/Exe/ExeArchiveFormat.h"

#include <cstddef>
#include <cstdint>

// Called while a repair scan runs with (units done, units in all), and once more with
// both equal at its end.
using ArchiveProgressProc = void (*)(uint32_t done, uint32_t total);

// Operation codes of completions.
enum : uint32_t {
    ARCHIVE_IO_FLUSH = 0,
    ARCHIVE_IO_READ = 1,
    ARCHIVE_IO_BARRIER = 2,
    ARCHIVE_IO_WRITE = 3,
};

// What the owner does for the engine. Every procedure gets `user` first. flush,
// barrier and both writes are null when the file is not writable; then no change may
// be made. A procedure returns false when it could not queue or do the work.
struct ExeArchiveIo {
    void* user;
    // Queues a flush of the file to the disk; completes as ARCHIVE_IO_FLUSH.
    bool (*flush)(void* user);
    // Queues a read into the buffer of the stream being opened.
    bool (*readAsync)(void* user, uint64_t offset, void* buffer, uint32_t bytes);
    // Reads now (open, create and repair); false unless all bytes were read.
    bool (*readSync)(void* user, uint64_t offset, void* buffer, uint32_t bytes);
    // Queues a no-op that completes as ARCHIVE_IO_BARRIER after everything before it.
    bool (*barrier)(void* user);
    // Queues a write. The data must stay valid until written: the owner copies it
    // unless it is the buffer of the stream being written.
    bool (*writeAsync)(void* user, uint64_t offset, const void* data, uint32_t bytes);
    // Writes now (the header of a new archive).
    bool (*writeSync)(void* user, uint64_t offset, const void* data, uint32_t bytes);
    // Optional. Called before an existing file that is no archive (or whose repair
    // found no table) is made a new archive: the owner moves the damaged file aside,
    // logs it, and leaves an empty file in its place for the engine. False keeps the
    // file as it is and makes the open fail.
    bool (*setAside)(void* user);
};

// One stream of the archive, as listed for copies and the downloader.
struct ArchiveListRecord {
    uint64_t offset;
    uint32_t size; // the entry's size plus its extraBytes
    uint8_t stream;
    uint8_t copyFlags; // 0 here
    uint16_t reserved;
    uint32_t lowestFileId;
    uint32_t highestFileId;
};
static_assert(sizeof(ArchiveListRecord) == 24);

class ExeArchive {
public:
    static constexpr uint32_t STATE_READY = 0;
    static constexpr uint32_t STATE_MFT_WRITTEN = 1;    // waiting for the MFT's flush
    static constexpr uint32_t STATE_HEADER_WRITTEN = 2; // waiting for the barrier
    // A write or flush failed: the header keeps naming the last durable MFT (with the
    // repair flag), and no MFT is written again until the archive is reopened.
    static constexpr uint32_t STATE_FAILED = 3;

    static constexpr uint32_t REPAIR_PIECE_BYTES = 0x100000;

    // Opens the archive in a file of `fileSize` bytes, repairing it when needed; when
    // that fails and `writable` is set, makes a new archive in the file (after
    // io.setAside, when given, for a file that is not empty). Null when there is no
    // archive to be had. The I/O procedures are copied.
    static ExeArchive* Open(uint64_t fileSize, bool writable, const ExeArchiveIo& io,
                            ArchiveProgressProc progress);
    // The end of allocated space (where the owner cuts the file when it changed
    // anything). Frees the engine. The owner sets auto flush on and lets every queued
    // operation complete before it closes, or the last changes stay unwritten.
    static uint64_t Close(ExeArchive* archive);

    // True when the stream exists: its MFT index, stored size and trailer length.
    bool LocateStream(uint32_t fileId, uint8_t stream, uint32_t* mftIndex, uint32_t* size,
                      uint32_t* extraBytes) const;
    bool Exists(uint32_t fileId, uint8_t stream, uint32_t* mftIndex) const;
    // Queues the read of the entry's stored bytes into the buffer (nothing for an
    // empty stream) and gives the entry's crc. False when the read could not be queued.
    bool Read(uint32_t mftIndex, void* buffer, uint32_t* crc);
    // Stores the bytes as the stream (replacing it) and gives its MFT index, which
    // stays the same for every later rewrite. The data write is queued from `data`.
    uint32_t Write(uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes,
                   uint32_t extraBytes);
    // True when the id existed; the id goes, and with its file's last id, every stream.
    bool Delete(uint32_t fileId);
    // False when the existing id is absent; else the new id names its file.
    bool Link(uint32_t newFileId, uint32_t existingFileId);
    // The lowest and highest ids naming the file of the id; false and 0, 0 when absent.
    bool GetLinkRange(uint32_t fileId, uint32_t* lowest, uint32_t* highest) const;
    // Appends every id naming the file of the id (none when it is absent).
    void GetLinkedIds(uint32_t fileId, TArray<uint32_t>* ids) const;
    void SetAutoFlush(bool on);
    // Appends one record per stream of every file, each file once.
    void ListFiles(TArray<ArchiveListRecord>* files) const;
    // Asks for a full repair at the next open.
    void MarkCorrupt();
    // A completion of a queued operation; `succeeded` false for a failed one. A failed
    // write must be reported before the completion of any flush queued after it.
    void IoComplete(uint32_t code, bool succeeded);

    // Inspection, for the owner and tests.
    uint32_t GetWriteState() const { return m_writeState; }
    bool IsDirty() const { return m_dirty; }
    bool IsWritable() const { return m_io.writeAsync != nullptr; }
    const ArchiveHeader& GetHeader() const { return m_header; }
    uint32_t GetGeneration() const;
    uint32_t GetEntryCount() const { return m_entryArray.Count(); }
    const MftEntry& GetEntry(uint32_t index) const { return m_entryArray[index]; }
    uint64_t GetEnd() const { return m_end; }
    // Free extents ordered by offset, for checks of the allocator.
    void GetFreeExtents(TArray<uint64_t>* offsetSizePairs) const;

    ExeArchive(const ExeArchive&) = delete;
    ExeArchive& operator=(const ExeArchive&) = delete;

    // Memory of the engine comes from the program's heap.
    static void* operator new(size_t bytes);
    static void operator delete(void* block);

    // A free (or given-up) extent; size is a multiple of the block size.
    struct FreeExtent {
        uint64_t offset;
        uint64_t size;
    };

private:
    struct HashNode {
        HashNode* prevInMft;
        HashNode* nextInMft;
        HashNode* bucketNext;
        uint32_t fileId;
        uint32_t dirIndex;
        uint32_t mftIndex;
    };
    struct MftFiles {
        HashNode* head;
        uint32_t refCount;
    };

    ExeArchive(const ExeArchiveIo& io, uint64_t fileSize);
    ~ExeArchive();

    // Open, load and repair.
    bool IOpenProper(ArchiveProgressProc progress, bool writable);
    bool ICreate();
    bool ILoadMft(uint64_t offset, uint64_t bytes, uint32_t* generation);
    bool ILoadMftAndDirectory(uint64_t offset, uint64_t bytes, uint32_t* generation);
    bool ILoadDirectory();
    bool IRepair(bool mftGood, ArchiveProgressProc progress, bool writable);
    void IResetState();
    // For each entry, the entry whose nextStream names it (0: none).
    void IBuildPrevious(TArray<uint32_t>* previous) const;
    // Drops the file the entry belongs to: all its streams and every id naming it.
    void IDropFile(uint32_t index, const TArray<uint32_t>& previous);

    // Space.
    uint64_t IAllocate(uint32_t bytes);
    void IGiveUp(uint64_t offset, uint32_t size);
    void IGiveUpEntry(uint32_t index);
    void IReleaseFrees(TArray<FreeExtent>* list);
    void IFreeInsert(uint64_t offset, uint64_t size);
    void IFreeRemove(const FreeExtent& extent);
    uint64_t IRoundBlock(uint64_t bytes) const;

    // Entries and directory.
    uint32_t INewEntry();
    void IFreeFile(uint32_t firstIndex);
    void IZeroEntry(uint32_t index);
    uint32_t IFindStream(uint32_t firstIndex, uint8_t stream) const;
    HashNode* IFindId(uint32_t fileId) const;
    void IAddId(uint32_t fileId, uint32_t mftIndex);
    // Removes the id's node; returns the MFT index whose file lost its last id, or 0.
    uint32_t IRemoveId(HashNode* node);
    void IRemoveIdAndFree(HashNode* node);
    void IRehash();
    HashNode* INodeTake();
    void IMftFilesGrow(uint32_t mftIndex);
    void IClearDirectory();

    // Writing.
    void IBeginModification();
    void IAfterChange();
    void IWriteMft();
    void IWriteHeaderTail();
    void IPlace(uint32_t index, const void* data, uint32_t bytes, uint32_t extraBytes);
    bool IQueueWrite(uint64_t offset, const void* data, uint32_t bytes);
    void IFail();

    uint32_t m_blockSize = ArchiveHeader::BLOCK_SIZE_NEW;
    uint64_t m_end = 0;
    TArray<FreeExtent> m_pendingFrees;
    TArray<FreeExtent> m_releasingFrees;
    TBTree<FreeExtent> m_freeBySize;
    TBTree<FreeExtent> m_freeByOffset;

    TArray<ArchiveDirRecord> m_directory;
    TArray<uint32_t> m_freeRecords;
    TArray<HashNode*> m_buckets;
    uint32_t m_hashMask = 0;
    uint32_t m_hashCapacity = 0;
    HashNode* m_hashUnusedList = nullptr;
    TArray<void*> m_hashBlocks;
    TArray<MftFiles> m_mftArray;

    ArchiveHeader m_header{};
    TArray<MftEntry> m_entryArray;
    TArray<uint32_t> m_freeEntries;

    ExeArchiveIo m_io;
    uint64_t m_fileSize;
    const char* m_openFailure = ""; // why IOpenProper gave up, for the log
    bool m_autoFlush = true;
    bool m_dirty = false;
    uint32_t m_writeState = STATE_READY;
    // Where the MFT lies that the header on disk names and that is complete on disk.
    uint64_t m_durableMftOffset = 0;
    uint32_t m_durableMftBytes = 0;
};

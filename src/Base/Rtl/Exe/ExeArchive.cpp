/*
 * Stores numbered files, each a chain of streams, in one archive file that can still be opened
 * after an interrupted write. In memory it keeps the entry table, the directory from file ids to
 * first entries, and two trees of free extents. New content goes to free space; IWriteMft then
 * queues directory and table, and IoComplete carries the commit through flush, header write and
 * barrier before given-up space is used again. Opening loads the table named by the header, or
 * lets IRepair find the newest table and drop files that fail their checksum.
 */
#include "Base/Rtl/Exe/ExeArchive.h"

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <algorithm>

namespace {

constexpr uint32_t EXE_ARCHIVE_HASH_BLOCK = 512;
// A chain holds each stream number once, so no file has more entries than this; a
// longer chain (a loop among them) is no valid table.
constexpr uint32_t EXE_ARCHIVE_MAX_CHAIN = 256;
// The largest MFT or directory loaded: each is one heap block counted in 32 bits.
constexpr uint64_t EXE_ARCHIVE_MAX_TABLE_BYTES = 0x40000000;
// Marks an entry that starts a chain. Write gives these flags to a new file's first entry and
// FLAG_ENTRY_USED alone to its further streams, which is how ILoadMft tells a start from a link.
constexpr uint32_t EXE_ARCHIVE_NEW_ENTRY_FLAGS = MftEntry::FLAG_ENTRY_USED | MftEntry::FLAG_FIRST_STREAM;

using ExeArchiveExtent = ExeArchive::FreeExtent;

// Orders by size, then offset, so IAllocate's search for the smallest extent that fits gets the
// lowest offset among equals, and extents of one size stay distinct keys.
int ExeArchiveCmpBySize(const void* a, const void* b, uintptr_t) {
    const auto* x = static_cast<const ExeArchiveExtent*>(a);
    const auto* y = static_cast<const ExeArchiveExtent*>(b);
    if (x->size != y->size)
        return x->size < y->size ? -1 : 1;
    return x->offset < y->offset ? -1 : x->offset > y->offset;
}

// Orders by offset, so neighbours in the tree are neighbours in the file. Size breaks ties, which
// lets a probe of size 0 sort before a real extent at the same offset.
int ExeArchiveCmpByOffset(const void* a, const void* b, uintptr_t) {
    const auto* x = static_cast<const ExeArchiveExtent*>(a);
    const auto* y = static_cast<const ExeArchiveExtent*>(b);
    if (x->offset != y->offset)
        return x->offset < y->offset ? -1 : 1;
    return x->size < y->size ? -1 : x->size > y->size;
}

// Subtracts instead of adding, so a huge value from the file cannot wrap. With fileSize 1000,
// offset 100 and bytes 2^64 - 50, the sum would wrap to 50 and seem to fit; here bytes is compared
// with 900 and refused. An extent ending exactly at the end of the file passes.
bool ExeArchiveEndsInside(uint64_t offset, uint64_t bytes, uint64_t fileSize) {
    return offset <= fileSize && bytes <= fileSize - offset;
}

// True for an entry that stands alone: stream number 0, no trailer, no chain. ILoadMft demands
// this of the header, directory and table entries, and ICreate sets them up so.
bool ExeArchiveFixedForm(const MftEntry& entry) {
    return entry.flags == EXE_ARCHIVE_NEW_ENTRY_FLAGS && !entry.extraBytes && !entry.stream &&
           !entry.nextStream;
}

} // namespace

// Asks for zeroed memory; the constructor itself names only the comparators, the io callbacks and
// the file size.
void* ExeArchive::operator new(size_t bytes) {
    return MemAlloc(bytes, MEM_FLAG_ZERO);
}

void ExeArchive::operator delete(void* block) {
    MemFree(block);
}

ExeArchive::ExeArchive(const ExeArchiveIo& io, uint64_t fileSize)
    : m_freeBySize(ExeArchiveCmpBySize), m_freeByOffset(ExeArchiveCmpByOffset), m_io(io),
      m_fileSize(fileSize) {}

ExeArchive::~ExeArchive() {
    IClearDirectory();
}

// ---------------------------------------------------------------------------
// Open, create, close

ExeArchive* ExeArchive::Open(uint64_t fileSize, bool writable, const ExeArchiveIo& io,
                             ArchiveProgressProc progress) {
    ASSERT_MSG(io.readSync && io.readAsync, "io.readSync && io.readAsync");
    ASSERT_MSG(!writable || (io.flush && io.barrier && io.writeAsync && io.writeSync),
               "!writable || writes");
    ExeArchive* archive = new ExeArchive(io, fileSize);
    if (archive->IOpenProper(progress, writable))
        return archive;
    // A reader gets null for a file that can be neither loaded nor repaired; only a writer goes on
    // to an empty archive.
    if (writable) {
        // A file that was not empty held something: say what is lost and why.
        if (fileSize)
            LogMsg(LOG_ERROR, "Archive of %llu bytes not readable (%s); a new empty archive %s",
                   static_cast<unsigned long long>(fileSize), archive->m_openFailure,
                   io.setAside ? "takes its place, the old file set aside" : "replaces it");
        // A damaged file is kept for inspection rather than overwritten in place.
        bool ready = true;
        if (fileSize && io.setAside) {
            ready = io.setAside(io.user);
            archive->m_fileSize = 0;
        }
        // If the old file could not be set aside, ICreate must not run, as it writes a new header
        // at offset 0. The caller gets null instead.
        if (ready && archive->ICreate())
            return archive;
    }
    delete archive;
    return nullptr;
}

// Returns the end of the space in use, read before the object goes. Nothing is committed here, so
// changes held back while auto flush is off need a SetAutoFlush call first.
uint64_t ExeArchive::Close(ExeArchive* archive) {
    ASSERT_MSG(archive, "archive");
    uint64_t end = archive->m_end;
    delete archive;
    return end;
}

// Sets m_openFailure ahead of each step, so Open can log the right reason whichever return is
// taken. A table that loads, with no repair asked for, ends the work here. Otherwise IRepair takes
// over, and when good is true it skips the search for a table and only checks the streams.
bool ExeArchive::IOpenProper(ArchiveProgressProc progress, bool writable) {
    m_openFailure = "shorter than its header";
    if (m_fileSize < ArchiveHeader::BYTES)
        return false;
    m_openFailure = "no valid archive header";
    if (!m_io.readSync(m_io.user, 0, &m_header, ArchiveHeader::BYTES) ||
        !ArchiveHeaderIsValid(m_header)) {
        m_header.blockSize = ArchiveHeader::BLOCK_SIZE_NEW;
        return false;
    }
    m_openFailure = "the repair found no file table";
    // The in-progress flag alone asks for no repair: the header is pointed at a new table only
    // after that table is flushed, and the space named by the old one is held until then, so the
    // table it names is still whole.
    bool needScan = !ExeArchiveEndsInside(m_header.mftOffset, m_header.mftBytes, m_fileSize) ||
                    (m_header.flags & ArchiveHeader::HEADER_FLAG_REPAIR);
    m_header.flags &= ~(ArchiveHeader::HEADER_FLAG_MODIFICATION_IN_PROGRESS |
                        ArchiveHeader::HEADER_FLAG_REPAIR);
    bool good = false;
    if (m_header.mftBytes) {
        uint32_t generation;
        good = ILoadMftAndDirectory(m_header.mftOffset, m_header.mftBytes, &generation);
    }
    if (good && !needScan) {
        // IFail puts these values back into the header if a later commit breaks.
        m_durableMftOffset = m_header.mftOffset;
        m_durableMftBytes = m_header.mftBytes;
        return true;
    }
    return IRepair(good, progress, writable);
}

// Builds the fixed entries and an empty directory, writes the header at once and queues the first
// table. True means the table was queued, not that it is on the disk; that commit finishes in
// IoComplete like any other.
bool ExeArchive::ICreate() {
    IResetState();
    m_entryArray.SetAlloc(INDEX_FIRST_FILE, INDEX_FIRST_FILE);
    MemZero(m_entryArray.Ptr(), m_entryArray.Bytes());
    MftDescriptor descriptor{};
    descriptor.signature = MftDescriptor::SIGNATURE;
    descriptor.entryCount = INDEX_FIRST_FILE;
    MemCopy(&m_entryArray[INDEX_DESCRIPTOR], &descriptor, sizeof(descriptor));
    for (uint32_t i = INDEX_HEADER; i <= INDEX_MFT; ++i)
        m_entryArray[i].flags = EXE_ARCHIVE_NEW_ENTRY_FLAGS;

    // Needed before IAllocate, whose rounding asserts a nonzero block size.
    m_blockSize = ArchiveHeader::BLOCK_SIZE_NEW;
    m_header = ArchiveHeader{};
    m_header.magic = ArchiveHeaderMagic();
    m_header.headerBytes = ArchiveHeader::BYTES;
    m_header.blockSize = ArchiveHeader::BLOCK_SIZE_NEW;
    // Computed once, before the flags are set. Later header writes send the tail alone and leave
    // this value as it is, so it must not depend on fields that change with a commit.
    m_header.headerCrc = ArchiveHeaderCrc(m_header);
    m_header.flags = ArchiveHeader::HEADER_FLAG_MODIFICATION_IN_PROGRESS;

    // With no free extents and m_end at 0 after IResetState, the first allocation lands at offset
    // 0 and reserves the header's blocks.
    uint64_t offset = IAllocate(ArchiveHeader::BYTES);
    ASSERT_MSG(!offset, "!IsFixedLocation(mftIndex) || !entry.alloc.offset");
    m_entryArray[INDEX_HEADER].offset = offset;
    m_entryArray[INDEX_HEADER].size = ArchiveHeader::BYTES;
    if (!m_io.writeSync(m_io.user, 0, &m_header, ArchiveHeader::BYTES))
        return false;

    IClearDirectory();
    IRehash();
    // IWriteMft asserts this and the in-progress flag. IBeginModification is not needed, as the
    // whole header has just been written with that flag.
    m_dirty = true;
    IWriteMft();
    return m_writeState != STATE_FAILED;
}

// Leaves m_header alone, because ILoadMft calls this first and then takes the block size from the
// header.
void ExeArchive::IResetState() {
    m_freeBySize.Clear();
    m_freeByOffset.Clear();
    m_pendingFrees.Shrink(0);
    m_releasingFrees.Shrink(0);
    m_end = 0;
    m_entryArray.Shrink(0);
    m_freeEntries.Shrink(0);
    IClearDirectory();
}

// ---------------------------------------------------------------------------
// Loading

bool ExeArchive::ILoadMftAndDirectory(uint64_t offset, uint64_t bytes, uint32_t* generation) {
    // Whatever was loaded before is replaced even on failure. After false the state may be
    // partial, so the caller has to load another table or reset.
    if (!ILoadMft(offset, bytes, generation))
        return false;
    // An empty archive has a directory of zero bytes, which ILoadDirectory refuses. A table
    // without used file entries is therefore accepted here, with an empty directory.
    bool used = false;
    for (uint32_t i = INDEX_FIRST_FILE; i < m_entryArray.Count() && !used; ++i)
        used = m_entryArray[i].IsUsed();
    if (!used) {
        IClearDirectory();
        IRehash();
        return true;
    }
    if (!ILoadDirectory())
        return false;
    // A trailer longer than its stream cannot be read: the file is dropped like one
    // that fails its checksum.
    TArray<uint32_t> previous;
    IBuildPrevious(&previous);
    for (uint32_t i = INDEX_FIRST_FILE; i < m_entryArray.Count(); ++i) {
        const MftEntry& entry = m_entryArray[i];
        if (entry.IsUsed() && entry.extraBytes > entry.size) {
            LogMsg(LOG_ERROR, "Entry %u has a trailer longer than its data", i);
            IDropFile(i, previous);
        }
    }
    return true;
}

// Turns the links round: previous[n] is the entry whose nextStream is n, or 0 for none, as entry 0
// is the descriptor and never part of a chain. If 7 links to 9, previous[9] is 7. One slot per
// entry is enough because ILoadMft refuses an entry linked twice.
void ExeArchive::IBuildPrevious(TArray<uint32_t>* previous) const {
    uint32_t count = m_entryArray.Count();
    previous->SetAlloc(count, count);
    MemZero(previous->Ptr(), previous->Bytes());
    for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i) {
        if (m_entryArray[i].IsUsed() && m_entryArray[i].nextStream)
            (*previous)[m_entryArray[i].nextStream] = i;
    }
}

// Drops a whole file, given any of its entries. The ids go first, and IRemoveId's result is
// ignored because IFreeFile then frees the chain once.
void ExeArchive::IDropFile(uint32_t index, const TArray<uint32_t>& previous) {
    // The file's first-stream entry; a chain that no file starts is freed from here.
    while (!m_entryArray[index].IsFirstStream() && previous[index])
        index = previous[index];
    if (index < m_mftArray.Count()) {
        while (m_mftArray[index].head)
            IRemoveId(m_mftArray[index].head);
    }
    IFreeFile(index);
}

// Accepts a table only if its size, fixed entries, checksum, extents and chains all hold, and
// rebuilds the free entries and free space from it. Any failure leaves the state half filled for
// the caller to replace.
bool ExeArchive::ILoadMft(uint64_t offset, uint64_t bytes, uint32_t* generation) {
    IResetState();
    if (bytes % sizeof(MftEntry) || bytes < INDEX_FIRST_FILE * sizeof(MftEntry) ||
        bytes > EXE_ARCHIVE_MAX_TABLE_BYTES || !ExeArchiveEndsInside(offset, bytes, m_fileSize))
        return false;
    uint32_t count = uint32_t(bytes / sizeof(MftEntry));

    // The fixed entries first, so that a stray signature costs no large read.
    MftEntry first[INDEX_FIRST_FILE];
    if (!m_io.readSync(m_io.user, offset, first, sizeof(first)))
        return false;
    MftDescriptor descriptor;
    MemCopy(&descriptor, &first[INDEX_DESCRIPTOR], sizeof(descriptor));
    if (descriptor.signature != MftDescriptor::SIGNATURE || descriptor.reserved ||
        descriptor.entryCount != count)
        return false;
    *generation = descriptor.generation;
    const MftEntry& header = first[INDEX_HEADER];
    const MftEntry& mft = first[INDEX_MFT];
    // The table has to state its own offset and size, so a copy lying elsewhere is refused: one
    // written for offset 4096 fails when read at 8192.
    if (!ExeArchiveFixedForm(header) || !ExeArchiveFixedForm(first[INDEX_DIRECTORY]) ||
        !ExeArchiveFixedForm(mft) || header.offset || header.size != ArchiveHeader::BYTES ||
        mft.offset != offset || mft.size != bytes)
        return false;

    m_entryArray.SetAlloc(count, count);
    MftEntry* entries = m_entryArray.Ptr();
    MemCopy(entries, first, sizeof(first));
    if (count > INDEX_FIRST_FILE &&
        !m_io.readSync(m_io.user, offset + sizeof(first), entries + INDEX_FIRST_FILE,
                       uint32_t(bytes - sizeof(first))))
        return false;
    // Checked before any file entry's offset or link is used.
    if (ArchiveMftCrc(entries, count) != mft.crc)
        return false;

    m_blockSize = m_header.blockSize;
    for (uint32_t i = INDEX_HEADER; i < count; ++i) {
        const MftEntry& entry = entries[i];
        // The mask needs a power-of-two block size: with 512, offset 1024 passes, while 1100
        // leaves 76 and fails.
        if (entry.size && ((entry.offset & (m_blockSize - 1)) ||
                           !ExeArchiveEndsInside(entry.offset, entry.size, m_fileSize)))
            return false;
    }

    // Chains: every link names a used entry of a file that no other link names and that
    // starts no chain of its own, so freeing one file never touches another's entries.
    TArray<uint8_t> linked;
    linked.SetAlloc(count, count);
    MemZero(linked.Ptr(), count);
    for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i) {
        const MftEntry& entry = entries[i];
        if (!entry.IsUsed()) {
            m_freeEntries.Add(i);
            continue;
        }
        uint32_t next = entry.nextStream;
        if (!next)
            continue;
        if (next < INDEX_FIRST_FILE || next >= count || !entries[next].IsUsed() ||
            entries[next].IsFirstStream() || linked[next])
            return false;
        linked[next] = 1;
    }
    // With those rules a chain can only loop among entries no file reaches; a walk
    // longer than any valid chain finds such a loop.
    for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i) {
        if (!entries[i].IsUsed())
            continue;
        uint32_t links = 0;
        for (uint32_t next = entries[i].nextStream; next; next = entries[next].nextStream) {
            // Up to 255 links pass, which makes a file of 256 entries; the 256th link fails.
            // Coming back to i ends a loop early, and the count bounds the rest.
            if (next == i || ++links >= EXE_ARCHIVE_MAX_CHAIN)
                return false;
        }
    }

    // Free space: the gaps between the extents sorted by offset.
    TArray<FreeExtent> extents;
    extents.SetAlloc(count, 0);
    // Sizes are rounded up because a stream owns its last block whole. With 512-byte blocks, 100
    // bytes at 0 and 600 bytes at 1024 occupy 0 to 512 and 1024 to 2048, leaving a gap from 512 to
    // 1024 and m_end at 2048.
    for (uint32_t i = INDEX_HEADER; i < count; ++i) {
        if (entries[i].size)
            extents.Add({entries[i].offset, IRoundBlock(entries[i].size)});
    }
    std::sort(extents.begin(), extents.end(),
              [](const FreeExtent& a, const FreeExtent& b) { return a.offset < b.offset; });
    uint64_t end = 0;
    for (const FreeExtent& extent : extents) {
        // An extent that starts before the previous end shares blocks with it, and freeing one
        // stream would then give away the other's data.
        if (extent.offset < end)
            return false;
        if (extent.offset > end) {
            uint64_t gap = extent.offset - end;
            ASSERT_MSG(!(gap & (m_blockSize - 1)), "!(gap & (blockSize - 1))");
            m_pendingFrees.Add({end, gap});
        }
        end = extent.offset + extent.size;
    }
    m_end = end;
    // m_end has to be set by now: the gaps all lie below it, so each goes into the free trees
    // instead of lowering the end.
    IReleaseFrees(&m_pendingFrees);
    return true;
}

// Rebuilds the id lookup from the directory stream. A damaged stream or an id listed twice refuses
// the directory, and the table with it. A record and an entry that merely disagree are dropped
// with a log line, so the other files stay usable.
bool ExeArchive::ILoadDirectory() {
    IClearDirectory();
    const MftEntry entry = m_entryArray[INDEX_DIRECTORY];
    if (!entry.size || entry.extraBytes || entry.size % sizeof(ArchiveDirRecord) ||
        entry.size > EXE_ARCHIVE_MAX_TABLE_BYTES)
        return false;
    uint32_t records = entry.size / uint32_t(sizeof(ArchiveDirRecord));
    m_directory.SetAlloc(records, records);
    if (!m_io.readSync(m_io.user, entry.offset, m_directory.Ptr(), entry.size) ||
        CrcCompute(0, m_directory.Ptr(), entry.size) != entry.crc)
        return false;

    uint32_t count = m_entryArray.Count();
    for (uint32_t i = 0; i < records; ++i) {
        // Id 0 marks a free record that IAddId can fill again, which is why Write, Delete and Link
        // assert a nonzero id.
        if (!m_directory[i].fileId)
            m_freeRecords.Add(i);
    }
    // Sized by the table, never by an index read from the file.
    m_mftArray.SetAlloc(count, count);
    MemZero(m_mftArray.Ptr(), m_mftArray.Bytes());
    // The directory already has its full length, so the pool gets a node for every record and
    // INodeTake need not rehash inside the loop below.
    IRehash();
    for (uint32_t i = 0; i < records; ++i) {
        ArchiveDirRecord record = m_directory[i];
        if (!record.fileId)
            continue;
        if (!record.mftIndex || record.mftIndex >= count) {
            LogMsg(LOG_ERROR, "Entry %u exists in directory but not mft", record.mftIndex);
            m_directory[i] = {0, 0};
            m_freeRecords.Add(i);
            continue;
        }
        if (IFindId(record.fileId))
            return false;
        HashNode* node = INodeTake();
        node->fileId = record.fileId;
        node->dirIndex = i;
        node->mftIndex = record.mftIndex;
        uint32_t bucket = record.fileId & m_hashMask;
        node->bucketNext = m_buckets[bucket];
        m_buckets[bucket] = node;
        MftFiles& files = m_mftArray[record.mftIndex];
        node->prevInMft = nullptr;
        node->nextInMft = files.head;
        if (files.head)
            files.head->prevInMft = node;
        files.head = node;
        ++files.refCount;
    }

    // Mend disagreements between the table and the directory.
    for (uint32_t i = INDEX_FIRST_FILE; i < m_entryArray.Count(); ++i) {
        const MftEntry& file = m_entryArray[i];
        if (file.IsUsed() && file.IsFirstStream() && !m_mftArray[i].refCount) {
            LogMsg(LOG_ERROR, "Entry %u exists in mft but not directory", i);
            IFreeFile(i);
        }
    }
    for (uint32_t i = 0; i < m_mftArray.Count(); ++i) {
        if (!m_mftArray[i].refCount)
            continue;
        // An id may only name a used entry that starts a chain. The index can also lie past the
        // table's end, since the loop above may have shortened the table after m_mftArray was
        // sized.
        if (i >= INDEX_FIRST_FILE && i < m_entryArray.Count() && m_entryArray[i].IsUsed() &&
            m_entryArray[i].IsFirstStream())
            continue;
        LogMsg(LOG_ERROR, "Entry %u exists in directory but not mft", i);
        while (m_mftArray[i].head)
            IRemoveId(m_mftArray[i].head);
    }
    return true;
}

// Without a good table, tries the block starts of the file as tables and keeps the newest that
// loads. Then it checks every stream against its checksum. A writable archive gets the mended
// table committed; a read-only one is mended in memory alone. False means that no table could be
// loaded.
bool ExeArchive::IRepair(bool mftGood, ArchiveProgressProc progress, bool writable) {
    LogMsg(LOG_PERF, "Repairing corrupt archive");
    uint32_t blockSize = m_header.blockSize;
    ASSERT_MSG(!(REPAIR_PIECE_BYTES % blockSize), "!(bufferSize % blockSize)");

    uint64_t pieces = (m_fileSize + REPAIR_PIECE_BYTES - 1) / REPAIR_PIECE_BYTES;
    // The cap keeps the sum of both denominators at 0x7FFFFFFE or less, within 32 bits. Two and a
    // half pieces count as 3, and the file pass has at least 10 steps.
    uint32_t units = uint32_t(std::min<uint64_t>(pieces, 0x3FFFFFFF));
    uint32_t denomForScanMft = mftGood ? 0 : units;
    uint32_t denomForScanFiles = std::max<uint32_t>(units, 10);
    uint32_t denom = denomForScanMft + denomForScanFiles;

    // Pieces never reach past the file, so a small file needs no full-sized buffer.
    auto* buffer = static_cast<uint8_t*>(
        MemAlloc(size_t(std::min<uint64_t>(REPAIR_PIECE_BYTES, std::max<uint64_t>(m_fileSize, 1)))));
    if (!mftGood) {
        bool found = false, bestIsLoaded = false;
        uint32_t bestGeneration = 0;
        uint64_t bestOffset = 0, bestBytes = 0;
        uint32_t done = 0;
        for (uint64_t piece = 0; piece < m_fileSize; piece += REPAIR_PIECE_BYTES, ++done) {
            if (progress)
                progress(done, denom);
            uint32_t bytes = uint32_t(std::min<uint64_t>(REPAIR_PIECE_BYTES, m_fileSize - piece));
            if (!m_io.readSync(m_io.user, piece, buffer, bytes))
                continue;
            // Tables start on block bounds and a piece is a whole number of blocks, so these steps
            // reach each place where one can start. The second test skips a tail too short for an
            // entry.
            for (uint32_t pos = 0; pos < bytes && bytes - pos >= sizeof(MftEntry); pos += blockSize) {
                MftDescriptor candidate;
                MemCopy(&candidate, buffer + pos, sizeof(candidate));
                if (candidate.signature != MftDescriptor::SIGNATURE || candidate.reserved ||
                    candidate.entryCount < INDEX_FIRST_FILE)
                    continue;
                uint64_t mftBytes = uint64_t(candidate.entryCount) * sizeof(MftEntry);
                uint32_t generation;
                // Every attempt replaces the loaded state, even one that fails.
                bool loaded = ILoadMftAndDirectory(piece + pos, mftBytes, &generation);
                bestIsLoaded = false;
                // The signed difference keeps the order across wrap-around: against a best of
                // 0xFFFFFFFF, generation 1 gives 2 and counts as newer. Among equal generations
                // the first one found stays.
                if (loaded && (!found || int32_t(generation - bestGeneration) > 0)) {
                    found = true;
                    bestIsLoaded = true;
                    bestGeneration = generation;
                    bestOffset = piece + pos;
                    bestBytes = mftBytes;
                }
            }
        }
        uint32_t generation;
        // Later attempts may have replaced the best table in memory, so it is loaded again, and
        // that read can fail too.
        if (!found || (!bestIsLoaded && !ILoadMftAndDirectory(bestOffset, bestBytes, &generation))) {
            IResetState();
            MemFree(buffer);
            return false;
        }
        // The header has to name the found table before IBeginModification sends it out.
        m_header.mftOffset = bestOffset;
        m_header.mftBytes = uint32_t(bestBytes);
    }

    // Check every stream; a stream that fails drops its whole file.
    uint32_t count = m_entryArray.Count();
    TArray<uint32_t> previous;
    IBuildPrevious(&previous);
    uint32_t filesDone = 0;
    for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i) {
        // Scales the entry index to progress steps: with 200 entries and 10 steps, entry 100
        // brings filesDone to 5.
        uint32_t reached = uint32_t(uint64_t(i) * denomForScanFiles / count);
        while (filesDone < reached) {
            ++filesDone;
            if (progress)
                progress(denomForScanMft + filesDone, denom);
        }
        // count is the length before any drop, and dropped files can shorten the table, so the
        // index is checked against the current length.
        if (i >= m_entryArray.Count() || !m_entryArray[i].IsUsed())
            continue;
        const MftEntry entry = m_entryArray[i];
        // An empty stream reads nothing and keeps 0, the value IPlace stores for it. For others
        // the running value passes from piece to piece and must end equal to IPlace's single pass.
        uint32_t crc = 0;
        bool readable = true;
        if (ExeArchiveEndsInside(entry.offset, entry.size, m_fileSize)) {
            for (uint64_t pos = 0; pos < entry.size && readable; pos += REPAIR_PIECE_BYTES) {
                uint32_t bytes = uint32_t(std::min<uint64_t>(REPAIR_PIECE_BYTES, entry.size - pos));
                readable = m_io.readSync(m_io.user, entry.offset + pos, buffer, bytes);
                crc = CrcCompute(crc, buffer, bytes);
            }
        }
        if (readable && crc == entry.crc)
            continue;
        IDropFile(i, previous);
    }
    if (progress)
        progress(denom, denom);
    // The table just loaded is complete on the disk; the repaired one is not yet.
    m_durableMftOffset = m_header.mftOffset;
    m_durableMftBytes = m_header.mftBytes;
    // Extents of dropped files wait in m_pendingFrees like any others, so they are not reused
    // before the header names the mended table.
    if (writable) {
        if (!m_dirty)
            IBeginModification();
        IWriteMft();
    }
    MemFree(buffer);
    return true;
}

// ---------------------------------------------------------------------------
// Space

uint64_t ExeArchive::IRoundBlock(uint64_t bytes) const {
    // Rounding by mask needs a power-of-two block size: with 512, 0 stays 0, 512 stays 512 and 513
    // becomes 1024. The 64-bit sum cannot wrap for a 32-bit byte count.
    ASSERT_MSG(m_blockSize, "m_blockSize");
    return (bytes + m_blockSize - 1) & ~uint64_t(m_blockSize - 1);
}

// Best fit: takes the smallest free extent that is large enough and puts the rest back, or extends
// the end if none fits. With 512-byte blocks, 700 bytes need 1024; from a free extent of 2048 at
// 4096 it returns 4096 and keeps 1024 bytes at 5120 free.
uint64_t ExeArchive::IAllocate(uint32_t bytes) {
    uint64_t size = IRoundBlock(bytes);
    const FreeExtent* fit = m_freeBySize.FindCeil(FreeExtent{0, size});
    if (!fit) {
        uint64_t offset = m_end;
        m_end += size;
        return offset;
    }
    FreeExtent taken = *fit;
    IFreeRemove(taken);
    if (taken.size > size)
        IFreeInsert(taken.offset + size, taken.size - size);
    return taken.offset;
}

// Only queues the space. The last durable table may still name it, and a crash falls back to that
// table, so it stays out of the free trees until a commit has passed its barrier. An empty stream
// owns no space.
void ExeArchive::IGiveUp(uint64_t offset, uint32_t size) {
    if (size)
        m_pendingFrees.Add({offset, IRoundBlock(size)});
}

void ExeArchive::IGiveUpEntry(uint32_t index) {
    IGiveUp(m_entryArray[index].offset, m_entryArray[index].size);
}

// Both trees must hold the same extents, so they are changed together here and in IFreeRemove,
// which asserts that it found the extent in each.
void ExeArchive::IFreeInsert(uint64_t offset, uint64_t size) {
    ASSERT_MSG(size == IRoundBlock(size), "space.size == MathNextMultiplePow2(space.size, m_blockSize)");
    m_freeBySize.Insert({offset, size});
    m_freeByOffset.Insert({offset, size});
}

void ExeArchive::IFreeRemove(const FreeExtent& extent) {
    FreeExtent copy = extent; // the item may live in one of the trees
    bool bySize = m_freeBySize.Delete(copy);
    bool byOffset = m_freeByOffset.Delete(copy);
    ASSERT_MSG(bySize && byOffset, "free extent in both trees");
}

// Keeps two rules: no two free extents touch, and none touches m_end. IAllocate can therefore see
// each free stretch at its full length, whatever order the list has.
void ExeArchive::IReleaseFrees(TArray<FreeExtent>* list) {
    for (uint32_t n = 0; n < list->Count(); ++n) {
        FreeExtent curr = (*list)[n];
        ASSERT_MSG(curr.size == IRoundBlock(curr.size),
                   "curr->size == MathNextMultiplePow2(curr->size, m_blockSize)");
        uint64_t start = curr.offset, end = curr.offset + curr.size;
        if (end < m_end) {
            // Releasing 1024 to 2048 between free extents 512 to 1024 and 2048 to 3072 removes
            // both and inserts a single one from 512 to 3072.
            const FreeExtent* below = m_freeByOffset.FindFloor(FreeExtent{start, 0});
            if (below && below->offset + below->size == start) {
                FreeExtent merged = *below;
                IFreeRemove(merged);
                start = merged.offset;
            }
            const FreeExtent* above = m_freeByOffset.FindCeil(FreeExtent{end, 0});
            if (above && above->offset == end) {
                FreeExtent merged = *above;
                IFreeRemove(merged);
                end = merged.offset + merged.size;
            }
            IFreeInsert(start, end - start);
        } else {
            // The extent was the last, so the end moves down. One further look is enough because
            // free extents do not touch: with m_end 4096 and 1024 to 2048 free, releasing 2048 to
            // 4096 lowers m_end to 2048 and then to 1024.
            m_end = start;
            CBTreeIter iter;
            const auto* highest = static_cast<const FreeExtent*>(iter.Start(&m_freeByOffset));
            FreeExtent last = highest ? *highest : FreeExtent{0, 0};
            iter.Release();
            if (highest && last.offset + last.size == m_end) {
                IFreeRemove(last);
                m_end = last.offset;
            }
        }
    }
    list->Shrink(0);
}

// Appends offset and size pairs in ascending order. The tree is walked from its high end and the
// values are stored size first, so reading them backwards restores both orders. Extents still
// waiting for a commit are not listed.
void ExeArchive::GetFreeExtents(TArray<uint64_t>* offsetSizePairs) const {
    CBTreeIter iter;
    TArray<uint64_t> reversed;
    for (auto* item = static_cast<const FreeExtent*>(iter.Start(const_cast<TBTree<FreeExtent>*>(&m_freeByOffset)));
         item; item = static_cast<const FreeExtent*>(iter.Prev())) {
        reversed.Add(item->size);
        reversed.Add(item->offset);
    }
    for (uint32_t i = reversed.Count(); i; --i)
        offsetSizePairs->Add(reversed[i - 1]);
}

// ---------------------------------------------------------------------------
// Entries and the directory

uint32_t ExeArchive::INewEntry() {
    // Reuses the entry freed last, or extends the table. Adding can move the array, so callers
    // take references into it only after this call.
    uint32_t index;
    if (m_freeEntries.Count()) {
        index = *m_freeEntries.Top();
        m_freeEntries.Shrink(m_freeEntries.Count() - 1);
    } else {
        // ILoadMft refuses a larger table, so the archive could not be loaded again.
        ASSERT_MSG(m_entryArray.Count() < EXE_ARCHIVE_MAX_TABLE_BYTES / sizeof(MftEntry),
                   "entry count");
        index = m_entryArray.Add(MftEntry{});
    }
    m_entryArray[index] = MftEntry{};
    return index;
}

// Cuts the table when its last entry goes. An older free entry that becomes last stays in place
// and on m_freeEntries, so that list never names an index past the end.
void ExeArchive::IZeroEntry(uint32_t index) {
    m_entryArray[index] = MftEntry{};
    if (index + 1 == m_entryArray.Count())
        m_entryArray.Shrink(index);
    else
        m_freeEntries.Add(index);
}

void ExeArchive::IFreeFile(uint32_t firstIndex) {
    for (uint32_t index = firstIndex; index;) {
        // Read before IZeroEntry clears the link and perhaps removes the entry. The extent is
        // given up before that for the same reason.
        uint32_t next = m_entryArray[index].nextStream;
        IGiveUpEntry(index);
        IZeroEntry(index);
        index = next;
    }
}

uint32_t ExeArchive::IFindStream(uint32_t firstIndex, uint8_t stream) const {
    for (uint32_t index = firstIndex; index; index = m_entryArray[index].nextStream) {
        if (m_entryArray[index].stream == stream)
            return index;
    }
    return 0;
}

ExeArchive::HashNode* ExeArchive::IFindId(uint32_t fileId) const {
    // Before the first IRehash there are no buckets, and the mask of 0 would still index the
    // array.
    if (!m_buckets.Count())
        return nullptr;
    for (HashNode* node = m_buckets[fileId & m_hashMask]; node; node = node->bucketNext) {
        if (node->fileId == fileId)
            return node;
    }
    return nullptr;
}

// Slots are added only when an id needs one, so m_mftArray can be shorter than the entry table.
// New slots are zeroed: no head and no references.
void ExeArchive::IMftFilesGrow(uint32_t mftIndex) {
    uint32_t old = m_mftArray.Count();
    if (mftIndex < old)
        return;
    m_mftArray.SetCount(mftIndex + 1);
    MemZero(m_mftArray.Ptr() + old, size_t(mftIndex + 1 - old) * sizeof(MftFiles));
}

ExeArchive::HashNode* ExeArchive::INodeTake() {
    // An empty list means that every node is in use. IRehash sizes the pool by
    // m_directory.Count(), so the new record has to be in the directory before this call, or no
    // node would be added.
    if (!m_hashUnusedList)
        IRehash();
    HashNode* node = m_hashUnusedList;
    m_hashUnusedList = node->bucketNext;
    return node;
}

// Fits both node pool and bucket count to the directory. Nodes are added in new blocks and
// existing ones never move, since buckets and link lists point at them; only the chains are
// rebuilt when the bucket count changes.
void ExeArchive::IRehash() {
    uint32_t records = m_directory.Count();
    uint32_t buckets = 16;
    while (uint64_t(buckets) * 2 <= uint64_t(records) + 512)
        buckets *= 2;
    // Leaves at least 256 nodes more than there are records. For 1000 records there are 1024
    // buckets, and (1024 + 767) / 512 gives 3 blocks, or 1536 nodes.
    uint64_t capacity = (std::max<uint64_t>(records, buckets) + 767) / EXE_ARCHIVE_HASH_BLOCK *
                        EXE_ARCHIVE_HASH_BLOCK;
    if (capacity > m_hashCapacity) {
        uint32_t added = uint32_t(capacity - m_hashCapacity);
        auto* block = static_cast<HashNode*>(MemAlloc(size_t(added) * sizeof(HashNode)));
        m_hashBlocks.Add(block);
        for (uint32_t i = 0; i < added; ++i) {
            block[i].bucketNext = m_hashUnusedList;
            m_hashUnusedList = &block[i];
        }
        m_hashCapacity = uint32_t(capacity);
    }
    if (buckets == m_buckets.Count())
        return;
    TArray<HashNode*> old(std::move(m_buckets));
    m_buckets.SetAlloc(buckets, buckets);
    MemZero(m_buckets.Ptr(), m_buckets.Bytes());
    m_hashMask = buckets - 1;
    for (HashNode* head : old) {
        while (head) {
            HashNode* node = head;
            head = node->bucketNext;
            node->bucketNext = m_buckets[node->fileId & m_hashMask];
            m_buckets[node->fileId & m_hashMask] = node;
        }
    }
}

void ExeArchive::IClearDirectory() {
    for (void* block : m_hashBlocks)
        MemFree(block);
    m_hashBlocks.Clear();
    m_buckets.Clear();
    m_hashMask = 0;
    m_hashCapacity = 0;
    m_hashUnusedList = nullptr;
    m_directory.Clear();
    m_freeRecords.Clear();
    m_mftArray.Clear();
}

// Adds the directory record, the hash node and the link from the entry to the id. The id must not
// exist yet.
void ExeArchive::IAddId(uint32_t fileId, uint32_t mftIndex) {
    ASSERT_MSG(!IFindId(fileId), "curr->fileId != fileId");
    uint32_t dirIndex;
    if (m_freeRecords.Count()) {
        dirIndex = *m_freeRecords.Top();
        m_freeRecords.Shrink(m_freeRecords.Count() - 1);
        m_directory[dirIndex] = {fileId, mftIndex};
    } else {
        dirIndex = m_directory.Add({fileId, mftIndex});
    }
    HashNode* node = INodeTake();
    node->fileId = fileId;
    node->dirIndex = dirIndex;
    node->mftIndex = mftIndex;
    // Computed after INodeTake, which may rehash and change the mask.
    uint32_t bucket = fileId & m_hashMask;
    node->bucketNext = m_buckets[bucket];
    m_buckets[bucket] = node;
    IMftFilesGrow(mftIndex);
    MftFiles& files = m_mftArray[mftIndex];
    node->prevInMft = nullptr;
    node->nextInMft = files.head;
    if (files.head)
        files.head->prevInMft = node;
    files.head = node;
    ++files.refCount;
}

// Unlinks the id everywhere and returns the entry index if it was the file's last id, else 0. The
// file itself is left to the caller.
uint32_t ExeArchive::IRemoveId(HashNode* node) {
    HashNode** link = &m_buckets[node->fileId & m_hashMask];
    while (*link != node)
        link = &(*link)->bucketNext;
    *link = node->bucketNext;

    MftFiles& files = m_mftArray[node->mftIndex];
    if (node->prevInMft)
        node->prevInMft->nextInMft = node->nextInMft;
    else
        files.head = node->nextInMft;
    if (node->nextInMft)
        node->nextInMft->prevInMft = node->prevInMft;
    --files.refCount;

    // A record at the end is cut off; any other becomes a free record with id 0, so the dirIndex
    // of the remaining nodes stays valid.
    m_directory[node->dirIndex] = {0, 0};
    if (node->dirIndex + 1 == m_directory.Count())
        m_directory.Shrink(node->dirIndex);
    else
        m_freeRecords.Add(node->dirIndex);

    uint32_t mftIndex = node->mftIndex;
    node->bucketNext = m_hashUnusedList;
    m_hashUnusedList = node;
    return files.refCount ? 0 : mftIndex;
}

void ExeArchive::IRemoveIdAndFree(HashNode* node) {
    if (uint32_t orphan = IRemoveId(node))
        IFreeFile(orphan);
}

// ---------------------------------------------------------------------------
// Operations

bool ExeArchive::LocateStream(uint32_t fileId, uint8_t stream, uint32_t* mftIndex, uint32_t* size,
                              uint32_t* extraBytes) const {
    HashNode* node = IFindId(fileId);
    uint32_t index = node ? IFindStream(node->mftIndex, stream) : 0;
    *mftIndex = index;
    *size = index ? m_entryArray[index].size : 0;
    *extraBytes = index ? m_entryArray[index].extraBytes : 0;
    return index != 0;
}

bool ExeArchive::Exists(uint32_t fileId, uint8_t stream, uint32_t* mftIndex) const {
    uint32_t size, extraBytes;
    return LocateStream(fileId, stream, mftIndex, &size, &extraBytes);
}

// The buffer must hold the stream's full size. The crc handed back is the stored one, and
// comparing it with the data is left to the caller. An empty stream succeeds without starting a
// read.
bool ExeArchive::Read(uint32_t mftIndex, void* buffer, uint32_t* crc) {
    ASSERT_MSG(mftIndex >= INDEX_FIRST_FILE && mftIndex < m_entryArray.Count(), "mftIndex");
    const MftEntry& entry = m_entryArray[mftIndex];
    *crc = entry.crc;
    return !entry.size || m_io.readAsync(m_io.user, entry.offset, buffer, entry.size);
}

// Replaces or adds one stream of a file. An id linked to others shares their entry, so the new
// content shows under all of them. The trailer of extraBytes counts within bytes, and its length
// is stored in 16 bits.
uint32_t ExeArchive::Write(uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes,
                           uint32_t extraBytes) {
    ASSERT_MSG(fileId, "fileId");
    ASSERT_MSG(IsWritable(), "writable");
    ASSERT_MSG(data || !bytes, "ptr || !bytes");
    ASSERT_MSG(extraBytes <= bytes && extraBytes <= 0xFFFF, "extraBytes <= size");
    // Queues the header with the in-progress flag ahead of the data.
    if (!m_dirty)
        IBeginModification();
    uint32_t firstIndex;
    if (HashNode* node = IFindId(fileId)) {
        firstIndex = node->mftIndex;
    } else {
        firstIndex = INewEntry();
        m_entryArray[firstIndex].flags = EXE_ARCHIVE_NEW_ENTRY_FLAGS;
        m_entryArray[firstIndex].stream = stream;
        IAddId(fileId, firstIndex);
    }
    uint32_t index = IFindStream(firstIndex, stream);
    if (!index) {
        index = INewEntry();
        MftEntry& entry = m_entryArray[index];
        entry.flags = MftEntry::FLAG_ENTRY_USED;
        entry.stream = stream;
        // Linked in right behind the first entry, which must stay first because the ids name it:
        // first to 5 becomes first to 9 to 5 for a new entry 9.
        entry.nextStream = m_entryArray[firstIndex].nextStream;
        m_entryArray[firstIndex].nextStream = index;
    }
    IPlace(index, data, bytes, extraBytes);
    IAfterChange();
    return index;
}

bool ExeArchive::Delete(uint32_t fileId) {
    ASSERT_MSG(fileId, "fileId");
    ASSERT_MSG(IsWritable(), "writable");
    HashNode* node = IFindId(fileId);
    if (!node)
        return false;
    // The streams are freed only with the last id; while another id links to the file, just this
    // id goes.
    IRemoveIdAndFree(node);
    if (!m_dirty)
        IBeginModification();
    IAfterChange();
    return true;
}

bool ExeArchive::Link(uint32_t newFileId, uint32_t existingFileId) {
    ASSERT_MSG(newFileId, "linkFileId");
    ASSERT_MSG(existingFileId, "existingFileId");
    ASSERT_MSG(IsWritable(), "writable");
    HashNode* existing = IFindId(existingFileId);
    if (!existing)
        return false;
    if (newFileId == existingFileId)
        return true;
    uint32_t target = existing->mftIndex;
    // A file already held by newFileId loses that id and is freed if it was the last. When both
    // ids name the same file it has at least two references, so target survives.
    if (HashNode* old = IFindId(newFileId))
        IRemoveIdAndFree(old);
    IAddId(newFileId, target);
    if (!m_dirty)
        IBeginModification();
    IAfterChange();
    return true;
}

// Lowest and highest id that share the file, fileId included; both are 0 for an unknown id.
bool ExeArchive::GetLinkRange(uint32_t fileId, uint32_t* lowest, uint32_t* highest) const {
    *lowest = *highest = 0;
    HashNode* node = IFindId(fileId);
    if (!node)
        return false;
    *lowest = *highest = fileId;
    for (HashNode* n = m_mftArray[node->mftIndex].head; n; n = n->nextInMft) {
        *lowest = std::min(*lowest, n->fileId);
        *highest = std::max(*highest, n->fileId);
    }
    return true;
}

void ExeArchive::GetLinkedIds(uint32_t fileId, TArray<uint32_t>* ids) const {
    HashNode* node = IFindId(fileId);
    if (!node)
        return;
    for (HashNode* n = m_mftArray[node->mftIndex].head; n; n = n->nextInMft)
        ids->Add(n->fileId);
}

void ExeArchive::SetAutoFlush(bool on) {
    // Changes already waiting are committed at once whichever way the switch is set. During a
    // running commit, IoComplete looks at the switch after the barrier.
    m_autoFlush = on;
    if (m_dirty && m_writeState == STATE_READY)
        IWriteMft();
}

// Appends one record per stream, each with the lowest and highest id that name its file.
void ExeArchive::ListFiles(TArray<ArchiveListRecord>* files) const {
    ASSERT_MSG(files, "files");
    uint32_t count = files->Count();
    files->SetCount(count + 65536, count);
    for (uint32_t i = 0; i < m_mftArray.Count(); ++i) {
        if (!m_mftArray[i].refCount)
            continue;
        uint32_t lowest = UINT32_MAX, highest = 0;
        for (HashNode* n = m_mftArray[i].head; n; n = n->nextInMft) {
            lowest = std::min(lowest, n->fileId);
            highest = std::max(highest, n->fileId);
        }
        ASSERT_MSG(i >= INDEX_FIRST_FILE && m_entryArray[i].IsFirstStream(),
                   "index >= INDEX_FIRST_FILE && first stream");
        for (uint32_t index = i; index; index = m_entryArray[index].nextStream) {
            const MftEntry& entry = m_entryArray[index];
            ASSERT_MSG(entry.IsUsed(), "entry used");
            ArchiveListRecord record{};
            record.offset = entry.offset;
            record.size = entry.size + entry.extraBytes;
            record.stream = entry.stream;
            record.lowestFileId = lowest;
            record.highestFileId = highest;
            files->Add(record);
        }
    }
}

// Asks the next open for a repair. While a commit is running only the flag in memory is set, and
// it goes out with that commit's header writes.
void ExeArchive::MarkCorrupt() {
    m_header.flags |= ArchiveHeader::HEADER_FLAG_REPAIR;
    if (m_writeState == STATE_READY && IsWritable())
        IWriteHeaderTail();
}

uint32_t ExeArchive::GetGeneration() const {
    MftDescriptor descriptor;
    MemCopy(&descriptor, &m_entryArray[INDEX_DESCRIPTOR], sizeof(descriptor));
    return descriptor.generation;
}

// ---------------------------------------------------------------------------
// Writing and the state machine

void ExeArchive::IBeginModification() {
    ASSERT_MSG(!m_dirty, "!m_dirty");
    m_dirty = true;
    // During a running commit the header on disk still carries the flag, so nothing is written;
    // m_dirty alone tells IoComplete that more has changed.
    if (m_writeState == STATE_READY) {
        ASSERT_MSG(!m_header.IsModificationInProgress(), "!header.IsModificationInProgress()");
        m_header.flags |= ArchiveHeader::HEADER_FLAG_MODIFICATION_IN_PROGRESS;
        IWriteHeaderTail();
    }
}

void ExeArchive::IAfterChange() {
    if (m_writeState == STATE_READY && m_autoFlush)
        IWriteMft();
}

bool ExeArchive::IQueueWrite(uint64_t offset, const void* data, uint32_t bytes) {
    if (m_io.writeAsync(m_io.user, offset, data, bytes))
        return true;
    IFail();
    return false;
}

void ExeArchive::IWriteHeaderTail() {
    IQueueWrite(ArchiveHeader::TAIL_OFFSET, m_header.Tail(), ArchiveHeader::TAIL_BYTES);
}

// Gives the stream a new place instead of overwriting the old one, whose data the durable table
// still names. The old extent is queued before allocation but cannot be handed out again by it.
void ExeArchive::IPlace(uint32_t index, const void* data, uint32_t bytes, uint32_t extraBytes) {
    IGiveUpEntry(index);
    uint64_t offset = bytes ? IAllocate(bytes) : 0;
    MftEntry& entry = m_entryArray[index];
    entry.offset = offset;
    entry.size = bytes;
    entry.extraBytes = uint16_t(extraBytes);
    entry.crc = bytes ? CrcCompute(0, data, bytes) : 0;
    if (bytes)
        IQueueWrite(offset, data, bytes);
}

// Starts a commit: directory first, then the table that records its place and checksum, then a
// flush. The header is changed only in memory here; IoComplete writes it once the flush has
// finished.
void ExeArchive::IWriteMft() {
    ASSERT_MSG(m_dirty, "m_dirty");
    ASSERT_MSG(m_writeState == STATE_READY, "m_writeState == STATE_READY");
    ASSERT_MSG(m_header.IsModificationInProgress(), "m_context.GetHeader().IsModificationInProgress()");
    // Cleared at the start, so a change made while the commit runs sets it again and IoComplete
    // knows that another is due.
    m_dirty = false;
    ASSERT_MSG(!m_releasingFrees.Count(), "!m_releasingFrees.Count()");
    // Swapped before the directory and table are placed. Their old extents thus land in the new
    // pending list and stay held until the commit after this one has passed its barrier.
    std::swap(m_pendingFrees, m_releasingFrees);

    IPlace(INDEX_DIRECTORY, m_directory.Ptr(), m_directory.Bytes(), 0);

    MftDescriptor descriptor;
    MemCopy(&descriptor, &m_entryArray[INDEX_DESCRIPTOR], sizeof(descriptor));
    ASSERT_MSG(descriptor.signature == MftDescriptor::SIGNATURE,
               "descriptor.descriptor.signature == SIGNATURE");
    uint32_t count = m_entryArray.Count();
    descriptor.generation = ArchiveNextGeneration(descriptor.generation);
    descriptor.entryCount = count;
    MemCopy(&m_entryArray[INDEX_DESCRIPTOR], &descriptor, sizeof(descriptor));

    // The table names its own extent, so the place is chosen before the checksum.
    uint32_t bytes = count * uint32_t(sizeof(MftEntry));
    IGiveUpEntry(INDEX_MFT);
    MftEntry& mft = m_entryArray[INDEX_MFT];
    mft.offset = IAllocate(bytes);
    mft.size = bytes;
    mft.crc = ArchiveMftCrc(m_entryArray.Ptr(), count);
    // Placing the directory may already have failed, and then the table must not be queued.
    if (m_writeState == STATE_FAILED || !IQueueWrite(mft.offset, m_entryArray.Ptr(), bytes))
        return;

    m_header.mftOffset = mft.offset;
    m_header.mftBytes = bytes;
    m_writeState = STATE_MFT_WRITTEN;
    if (!m_io.flush(m_io.user))
        IFail();
}

// Drives the commit by completions. In STATE_MFT_WRITTEN a flush leads to the header write,
// followed by a flush and a barrier; the second flush completion changes nothing, and the barrier
// frees the old space and returns to STATE_READY.
void ExeArchive::IoComplete(uint32_t code, bool succeeded) {
    if (!succeeded) {
        // A failed read only makes that stream fail its check; the table is untouched.
        if (code != ARCHIVE_IO_READ)
            IFail();
        return;
    }
    if (m_writeState == STATE_MFT_WRITTEN && code == ARCHIVE_IO_FLUSH) {
        // The new table and directory are on the disk: now the header may name them.
        m_durableMftOffset = m_header.mftOffset;
        m_durableMftBytes = m_header.mftBytes;
        m_writeState = STATE_HEADER_WRITTEN;
        IWriteHeaderTail();
        if (m_writeState == STATE_FAILED)
            return;
        if (!m_io.flush(m_io.user) || !m_io.barrier(m_io.user))
            IFail();
    } else if (m_writeState == STATE_HEADER_WRITTEN && code == ARCHIVE_IO_BARRIER) {
        // The header on disk now names the new table, so extents that only the earlier one used
        // may be overwritten.
        IReleaseFrees(&m_releasingFrees);
        m_writeState = STATE_READY;
        // With more changes waiting the in-progress flag stays set, as the next IWriteMft asserts
        // it. It is cleared only when nothing is left to commit.
        if (m_dirty) {
            if (m_autoFlush)
                IWriteMft();
        } else {
            m_header.flags &= ~ArchiveHeader::HEADER_FLAG_MODIFICATION_IN_PROGRESS;
            IWriteHeaderTail();
        }
    }
}

// STATE_FAILED is final: changes still reach memory and may queue data, but no further commit
// starts. The header goes back to the last table known to be on the disk and asks for a repair.
void ExeArchive::IFail() {
    if (m_writeState == STATE_FAILED)
        return;
    m_writeState = STATE_FAILED;
    LogMsg(LOG_ERROR, "Archive write failed: the archive will be repaired when opened next");
    // Given-up space stays held: the last complete table may still name it.
    m_header.mftOffset = m_durableMftOffset;
    m_header.mftBytes = m_durableMftBytes;
    m_header.flags |= ArchiveHeader::HEADER_FLAG_MODIFICATION_IN_PROGRESS |
                      ArchiveHeader::HEADER_FLAG_REPAIR;
    // Sent directly and its result ignored, since nothing is left to fall back on.
    if (m_io.writeAsync)
        m_io.writeAsync(m_io.user, ArchiveHeader::TAIL_OFFSET, m_header.Tail(), ArchiveHeader::TAIL_BYTES);
}

// A file in memory behind the archive engine's I/O procedures, for tests: queued
// operations run in order when pumped, and the file can be made to lose every write
// after a given step (a crash at that moment), tear one write in half, or fail a
// write or a flush.
#pragma once

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeArchive.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

class CArchiveTestFile {
public:
    enum class Kind { Write, Flush, Barrier };
    struct Op {
        Kind kind;
        uint64_t offset;
        std::vector<uint8_t> data;
        uint32_t commitGeneration; // a header write that names this MFT generation
    };

    std::vector<uint8_t> image;
    ExeArchive* archive = nullptr; // receives the completions

    // Writes (synchronous or queued) are counted from 1 as they reach the file.
    uint64_t writeSteps = 0;
    uint64_t loseAfter = UINT64_MAX; // writes past this step never reach the file
    uint64_t tearAt = 0;             // this write reaches the file only half
    uint64_t failWriteAt = 0;        // this write fails (reported as failed)
    uint64_t failFlushAt = 0;        // the n-th flush (from 1) fails
    uint64_t flushes = 0;
    uint64_t syncReadFailAt = UINT64_MAX; // synchronous reads from this offset fail
    uint32_t setAsideCalls = 0;
    std::vector<uint8_t> setAsideImage;
    // The MFT generation that the header on the file names, as far as the writes that
    // reached it go (0: none yet).
    uint32_t durableGeneration = 0;

    ExeArchiveIo Io(bool writable = true) {
        ExeArchiveIo io{};
        io.user = this;
        io.readSync = ReadSync;
        io.readAsync = ReadSync;
        if (writable) {
            io.flush = [](void* user) { return static_cast<CArchiveTestFile*>(user)->Queue(Kind::Flush, 0, nullptr, 0); };
            io.barrier = [](void* user) { return static_cast<CArchiveTestFile*>(user)->Queue(Kind::Barrier, 0, nullptr, 0); };
            io.writeAsync = [](void* user, uint64_t offset, const void* data, uint32_t bytes) {
                return static_cast<CArchiveTestFile*>(user)->Queue(Kind::Write, offset, data, bytes);
            };
            io.writeSync = [](void* user, uint64_t offset, const void* data, uint32_t bytes) {
                return static_cast<CArchiveTestFile*>(user)->Apply(offset, static_cast<const uint8_t*>(data), bytes);
            };
            io.setAside = [](void* user) {
                auto* file = static_cast<CArchiveTestFile*>(user);
                ++file->setAsideCalls;
                file->setAsideImage.swap(file->image);
                file->image.clear();
                return true;
            };
        }
        return io;
    }

    ExeArchive* Open(bool writable = true, ArchiveProgressProc progress = nullptr) {
        archive = ExeArchive::Open(image.size(), writable, Io(writable), progress);
        return archive;
    }
    // Lets every queued operation complete (completions may queue more).
    void Pump() {
        while (!queue.empty()) {
            Op op = std::move(queue.front());
            queue.pop_front();
            switch (op.kind) {
            case Kind::Write:
                if (!Apply(op.offset, op.data.data(), uint32_t(op.data.size()))) {
                    archive->IoComplete(ARCHIVE_IO_WRITE, false);
                } else {
                    if (op.commitGeneration && writeSteps <= loseAfter && writeSteps != tearAt)
                        durableGeneration = op.commitGeneration;
                    archive->IoComplete(ARCHIVE_IO_WRITE, true);
                }
                break;
            case Kind::Flush: {
                bool ok = ++flushes != failFlushAt;
                if (ok && archive->GetWriteState() == ExeArchive::STATE_MFT_WRITTEN)
                    nextCommit = archive->GetGeneration();
                archive->IoComplete(ARCHIVE_IO_FLUSH, ok);
                nextCommit = 0;
                break;
            }
            case Kind::Barrier:
                archive->IoComplete(ARCHIVE_IO_BARRIER, true);
                break;
            }
        }
    }
    uint64_t Close() {
        Pump();
        uint64_t end = ExeArchive::Close(archive);
        archive = nullptr;
        return end;
    }
    bool Idle() const { return queue.empty(); }

private:
    static bool ReadSync(void* user, uint64_t offset, void* buffer, uint32_t bytes) {
        auto* file = static_cast<CArchiveTestFile*>(user);
        if (offset >= file->syncReadFailAt)
            return false;
        if (offset > file->image.size() || bytes > file->image.size() - offset)
            return false;
        std::memcpy(buffer, file->image.data() + offset, bytes);
        return true;
    }
    bool Queue(Kind kind, uint64_t offset, const void* data, uint32_t bytes) {
        Op op{kind, offset, {}, 0};
        if (data)
            op.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
        if (kind == Kind::Write && nextCommit && offset == ArchiveHeader::TAIL_OFFSET) {
            op.commitGeneration = nextCommit;
            nextCommit = 0;
        }
        queue.push_back(std::move(op));
        return true;
    }
    // False for a write that fails; a lost write "succeeds" without reaching the file.
    bool Apply(uint64_t offset, const uint8_t* data, uint32_t bytes) {
        uint64_t step = ++writeSteps;
        if (step == failWriteAt)
            return false;
        if (step > loseAfter)
            return true;
        if (step == tearAt)
            bytes /= 2;
        if (image.size() < offset + bytes)
            image.resize(offset + bytes);
        if (bytes)
            std::memcpy(image.data() + offset, data, bytes);
        return true;
    }

    std::deque<Op> queue;
    uint32_t nextCommit = 0;
};

// The header, table and directory of an archive image, to be edited and stored back
// with their checksums made right again (so that a test reaches the checks behind them).
struct CArchiveImageEdit {
    std::vector<uint8_t>& image;
    ArchiveHeader header{};
    std::vector<MftEntry> entries;
    std::vector<ArchiveDirRecord> dir;

    explicit CArchiveImageEdit(std::vector<uint8_t>& file) : image(file) {
        std::memcpy(&header, image.data(), sizeof(header));
        if (header.mftBytes < INDEX_FIRST_FILE * sizeof(MftEntry) || header.mftOffset > image.size() ||
            header.mftBytes > image.size() - header.mftOffset)
            return; // no table there: the header alone
        entries.resize(header.mftBytes / sizeof(MftEntry));
        std::memcpy(entries.data(), image.data() + header.mftOffset, header.mftBytes);
        dir.resize(entries[INDEX_DIRECTORY].size / sizeof(ArchiveDirRecord));
        if (!dir.empty())
            std::memcpy(dir.data(), image.data() + entries[INDEX_DIRECTORY].offset, dir.size() * sizeof(ArchiveDirRecord));
    }
    MftDescriptor Descriptor() const {
        MftDescriptor d;
        std::memcpy(&d, &entries[0], sizeof(d));
        return d;
    }
    void SetDescriptor(const MftDescriptor& d) { std::memcpy(&entries[0], &d, sizeof(d)); }
    // The table goes where its own entry 3 says, whatever the header names.
    void StoreEntries() {
        std::memcpy(image.data() + entries[INDEX_MFT].offset, entries.data(), entries.size() * sizeof(MftEntry));
    }
    // The directory must keep its size (it is stored where it was).
    void Store() {
        uint32_t dirBytes = uint32_t(dir.size() * sizeof(ArchiveDirRecord));
        if (dirBytes) {
            std::memcpy(image.data() + entries[INDEX_DIRECTORY].offset, dir.data(), dirBytes);
            entries[INDEX_DIRECTORY].crc = CrcCompute(0, dir.data(), dirBytes);
        }
        entries[INDEX_MFT].crc = ArchiveMftCrc(entries.data(), uint32_t(entries.size()));
        StoreEntries();
        header.headerCrc = ArchiveHeaderCrc(header);
        std::memcpy(image.data(), &header, sizeof(header));
    }
};

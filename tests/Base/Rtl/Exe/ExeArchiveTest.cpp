#include "Base/Rtl/Exe/ExeArchive.h"

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeArchiveTestIo.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t((i * 31 + seed * 7 + (i >> 8)) ^ seed);
    return out;
}

// The stream's stored bytes read back through the engine; empty when absent.
std::vector<uint8_t> ReadStream(ExeArchive* archive, uint32_t fileId, uint8_t stream, bool* found = nullptr) {
    uint32_t index, size, extra, crc;
    bool exists = archive->LocateStream(fileId, stream, &index, &size, &extra);
    if (found)
        *found = exists;
    std::vector<uint8_t> out(exists ? size : 0);
    if (exists) {
        EXPECT_TRUE(archive->Read(index, out.data(), &crc));
        EXPECT_EQ(crc, CrcCompute(0, out.data(), out.size())) << "file " << fileId;
    }
    return out;
}

uint32_t WriteStream(ExeArchive* archive, uint32_t fileId, uint8_t stream, const std::vector<uint8_t>& data,
                     uint32_t extraBytes = 0) {
    return archive->Write(fileId, stream, data.data(), uint32_t(data.size()), extraBytes);
}

// Free extents are block multiples, sorted, apart (never touching: they would have
// merged), below the end, and clear of every entry's extent.
void ExpectSpaceSound(const ExeArchive* archive) {
    uint32_t block = archive->GetHeader().blockSize;
    TArray<uint64_t> pairs;
    archive->GetFreeExtents(&pairs);
    std::vector<std::pair<uint64_t, uint64_t>> used;
    for (uint32_t i = 1; i < archive->GetEntryCount(); ++i) {
        const MftEntry& e = archive->GetEntry(i);
        if (e.size)
            used.push_back({e.offset, e.offset + (e.size + block - 1) / block * block});
    }
    uint64_t previousEnd = 0;
    for (uint32_t i = 0; i < pairs.Count(); i += 2) {
        uint64_t offset = pairs[i], size = pairs[i + 1];
        EXPECT_TRUE(size && size % block == 0 && offset % block == 0) << offset << "+" << size;
        EXPECT_TRUE(i == 0 || offset > previousEnd) << "free extents at " << offset << " touch or overlap";
        EXPECT_LT(offset + size, archive->GetEnd() + 1);
        EXPECT_NE(offset + size, archive->GetEnd()) << "a free extent at the end must shorten the end";
        for (auto [begin, end] : used)
            EXPECT_TRUE(end <= offset || begin >= offset + size) << "free " << offset << " overlaps entry at " << begin;
        previousEnd = offset + size;
    }
}

// An archive with files 100 (stream 0), 101 (streams 0 and 5) and 103 (empty), 102
// linked to 100, written with auto flush off so that the file also holds the empty
// first table (generation 1) beside the final one (generation 2).
std::vector<uint8_t> MakeBaseImage() {
    CArchiveTestFile file;
    ExeArchive* archive = file.Open();
    file.Pump();
    archive->SetAutoFlush(false);
    WriteStream(archive, 100, 0, Bytes(600, 1));
    WriteStream(archive, 101, 0, Bytes(1500, 2));
    WriteStream(archive, 101, 5, Bytes(40, 3));
    EXPECT_TRUE(archive->Link(102, 100));
    WriteStream(archive, 103, 0, {});
    archive->SetAutoFlush(true);
    file.Pump();
    EXPECT_EQ(archive->GetGeneration(), 2u);
    uint64_t end = file.Close();
    file.image.resize(end);
    return file.image;
}

TEST(ExeArchive, NewArchiveLayout) {
    CArchiveTestFile file;
    ExeArchive* archive = file.Open();
    ASSERT_TRUE(archive);
    EXPECT_EQ(file.setAsideCalls, 0u) << "an empty file is not set aside";
    EXPECT_EQ(archive->GetWriteState(), ExeArchive::STATE_MFT_WRITTEN);
    file.Pump();
    EXPECT_EQ(archive->GetWriteState(), ExeArchive::STATE_READY);
    EXPECT_EQ(file.Close(), 1024u);

    ASSERT_EQ(file.image.size(), 512u + 384u);
    CArchiveImageEdit edit(file.image);
    EXPECT_TRUE(ArchiveHeaderIsValid(edit.header));
    EXPECT_EQ(edit.header.blockSize, 512u);
    EXPECT_EQ(edit.header.mftOffset, 512u);
    EXPECT_EQ(edit.header.mftBytes, 384u);
    EXPECT_EQ(edit.header.flags, 0u);
    MftDescriptor d = edit.Descriptor();
    EXPECT_EQ(d.signature, MftDescriptor::SIGNATURE);
    EXPECT_EQ(d.generation, 1u);
    EXPECT_EQ(d.entryCount, 16u);
    const uint8_t fixed = MftEntry::FLAG_ENTRY_USED | MftEntry::FLAG_FIRST_STREAM;
    EXPECT_EQ(edit.entries[1].offset, 0u);
    EXPECT_EQ(edit.entries[1].size, 32u);
    EXPECT_EQ(edit.entries[1].crc, 0u);
    EXPECT_EQ(edit.entries[2].size, 0u);
    EXPECT_EQ(edit.entries[3].offset, 512u);
    EXPECT_EQ(edit.entries[3].size, 384u);
    EXPECT_EQ(edit.entries[3].crc, ArchiveMftCrc(edit.entries.data(), 16));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(edit.entries[i].flags, fixed) << i;
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ(edit.entries[i].flags | edit.entries[i].size | edit.entries[i].offset, 0u) << i;
}

TEST(ExeArchive, FilesSurviveReopen) {
    std::vector<uint8_t> image = MakeBaseImage();
    for (bool writable : {false, true}) {
        CArchiveTestFile file;
        file.image = image;
        ExeArchive* archive = file.Open(writable);
        ASSERT_TRUE(archive);
        EXPECT_EQ(ReadStream(archive, 100, 0), Bytes(600, 1));
        EXPECT_EQ(ReadStream(archive, 102, 0), Bytes(600, 1)) << "a link shares the data";
        EXPECT_EQ(ReadStream(archive, 101, 0), Bytes(1500, 2));
        EXPECT_EQ(ReadStream(archive, 101, 5), Bytes(40, 3));
        bool found = false;
        EXPECT_TRUE(ReadStream(archive, 103, 0, &found).empty());
        EXPECT_TRUE(found) << "an empty stream exists";
        ReadStream(archive, 101, 1, &found);
        EXPECT_FALSE(found);
        ReadStream(archive, 104, 0, &found);
        EXPECT_FALSE(found);
        uint32_t lo, hi;
        EXPECT_TRUE(archive->GetLinkRange(100, &lo, &hi));
        EXPECT_EQ(lo, 100u);
        EXPECT_EQ(hi, 102u);
        EXPECT_FALSE(archive->GetLinkRange(7, &lo, &hi));
        EXPECT_EQ(lo + hi, 0u);
        EXPECT_EQ(archive->GetWriteState(), ExeArchive::STATE_READY);
        EXPECT_FALSE(archive->IsDirty());
        ExpectSpaceSound(archive);
        file.Close();
        EXPECT_EQ(file.image, image) << "opening writes nothing";
    }
}

TEST(ExeArchive, ListFilesOncePerFileThroughItsIds) {
    CArchiveTestFile file;
    file.image = MakeBaseImage();
    ExeArchive* archive = file.Open(false);
    ASSERT_TRUE(archive);
    TArray<ArchiveListRecord> list;
    archive->ListFiles(&list);
    struct Seen {
        uint32_t lo, hi, stream, size;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const ArchiveListRecord& r : list)
        seen.push_back({r.lowestFileId, r.highestFileId, r.stream, r.size});
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) {
        return a.lo != b.lo ? a.lo < b.lo : a.stream < b.stream;
    });
    EXPECT_EQ(seen, (std::vector<Seen>{{100, 102, 0, 600}, {101, 101, 0, 1500}, {101, 101, 5, 40}, {103, 103, 0, 0}}));
    file.Close();
}

TEST(ExeArchive, StreamsAndIndices) {
    CArchiveTestFile file;
    ExeArchive* archive = file.Open();
    file.Pump();
    // A new id written through stream 3: its first-stream entry carries stream 3.
    uint32_t first = WriteStream(archive, 7, 3, Bytes(10, 1));
    EXPECT_GE(first, INDEX_FIRST_FILE);
    EXPECT_TRUE(archive->GetEntry(first).IsFirstStream());
    EXPECT_EQ(archive->GetEntry(first).stream, 3);
    uint32_t zero = WriteStream(archive, 7, 0, Bytes(20, 2));
    uint32_t last = WriteStream(archive, 7, 255, Bytes(30, 3));
    // New streams go right after the first-stream entry.
    EXPECT_EQ(archive->GetEntry(first).nextStream, last);
    EXPECT_EQ(archive->GetEntry(last).nextStream, zero);
    EXPECT_FALSE(archive->GetEntry(zero).IsFirstStream());
    file.Pump();
    // A rewrite keeps the index, whatever the size.
    EXPECT_EQ(WriteStream(archive, 7, 0, Bytes(5000, 4)), zero);
    EXPECT_EQ(WriteStream(archive, 7, 0, {}), zero);
    EXPECT_EQ(WriteStream(archive, 7, 0, Bytes(8, 5), 8), zero);
    EXPECT_EQ(archive->GetEntry(zero).extraBytes, 8);
    file.Pump();
    ExpectSpaceSound(archive);
    file.Close();

    archive = file.Open(false);
    ASSERT_TRUE(archive);
    uint32_t index, size, extra;
    ASSERT_TRUE(archive->LocateStream(7, 0, &index, &size, &extra));
    EXPECT_EQ(index, zero);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(extra, 8u);
    EXPECT_EQ(ReadStream(archive, 7, 3), Bytes(10, 1));
    EXPECT_EQ(ReadStream(archive, 7, 255), Bytes(30, 3));
    file.Close();
}

TEST(ExeArchive, DeleteAndLink) {
    CArchiveTestFile file;
    ExeArchive* archive = file.Open();
    file.Pump();
    WriteStream(archive, 1, 0, Bytes(700, 1));
    WriteStream(archive, 1, 9, Bytes(70, 2));
    file.Pump();
    uint32_t entries = archive->GetEntryCount();

    // Equal ids: true and no change; an absent existing id: false and no change.
    EXPECT_TRUE(archive->Link(1, 1));
    EXPECT_FALSE(archive->Link(2, 3));
    EXPECT_FALSE(archive->IsDirty());
    EXPECT_TRUE(file.Idle()) << "nothing was written";

    EXPECT_TRUE(archive->Link(2, 1));
    EXPECT_TRUE(archive->Delete(1));
    file.Pump();
    EXPECT_EQ(ReadStream(archive, 2, 9), Bytes(70, 2)) << "deleting one of two linked ids keeps the data";
    EXPECT_EQ(archive->GetEntryCount(), entries);
    EXPECT_FALSE(archive->Delete(1));
    EXPECT_TRUE(archive->Delete(2));
    file.Pump();
    EXPECT_LT(archive->GetEntryCount(), entries) << "the table's last entry leaves it";

    // Linking over an id that names another file drops that file when it was its last id.
    WriteStream(archive, 5, 0, Bytes(100, 5));
    WriteStream(archive, 6, 0, Bytes(200, 6));
    EXPECT_TRUE(archive->Link(6, 5));
    file.Pump();
    EXPECT_EQ(ReadStream(archive, 6, 0), Bytes(100, 5));
    uint32_t lo, hi;
    EXPECT_TRUE(archive->GetLinkRange(6, &lo, &hi));
    EXPECT_EQ(lo, 5u);
    EXPECT_EQ(hi, 6u);
    TArray<ArchiveListRecord> list;
    archive->ListFiles(&list);
    EXPECT_EQ(list.Count(), 1u);
    ExpectSpaceSound(archive);
    file.Close();
}

TEST(ExeArchive, GivenUpSpaceWaitsForTheTableWrite) {
    CArchiveTestFile file;
    ExeArchive* archive = file.Open();
    file.Pump();
    uint32_t a = WriteStream(archive, 1, 0, Bytes(512, 1));
    file.Pump();
    uint64_t old = archive->GetEntry(a).offset;
    WriteStream(archive, 1, 0, Bytes(512, 2)); // starts a table write
    EXPECT_EQ(archive->GetWriteState(), ExeArchive::STATE_MFT_WRITTEN);
    uint32_t b = WriteStream(archive, 2, 0, Bytes(512, 3));
    EXPECT_NE(archive->GetEntry(b).offset, old) << "reused before the table naming it was replaced";
    EXPECT_TRUE(archive->IsDirty());
    // The state machine writes the pending change once the first write is durable.
    file.Pump();
    EXPECT_FALSE(archive->IsDirty());
    EXPECT_EQ(archive->GetWriteState(), ExeArchive::STATE_READY);
    EXPECT_FALSE(archive->GetHeader().IsModificationInProgress());
    ExpectSpaceSound(archive);
    file.Close();
}

TEST(ExeArchive, BestFitAllocation) {
    CArchiveTestFile file;
    ExeArchive* archive = file.Open();
    file.Pump();
    archive->SetAutoFlush(false);
    // Extents of 1024, 512 and 1536 bytes, each kept apart by a 512-byte file.
    const uint32_t sizes[] = {1024, 512, 1536};
    for (uint32_t i = 0; i < 3; ++i) {
        WriteStream(archive, 10 + i, 0, Bytes(sizes[i], i));
        WriteStream(archive, 20 + i, 0, Bytes(512, i));
    }
    archive->SetAutoFlush(true);
    file.Pump();
    archive->SetAutoFlush(false);
    for (uint32_t i = 0; i < 3; ++i)
        archive->Delete(10 + i);
    archive->SetAutoFlush(true);
    file.Pump();
    ExpectSpaceSound(archive);
    archive->SetAutoFlush(false);

    // With auto flush off nothing else allocates: each request must take the smallest
    // free extent that holds it (lowest offset among equals), or the end.
    for (uint32_t bytes : {400u, 1u, 1025u, 513u, 4096u}) {
        TArray<uint64_t> pairs;
        archive->GetFreeExtents(&pairs);
        uint64_t rounded = (bytes + 511) / 512 * 512, want = archive->GetEnd(), best = UINT64_MAX;
        for (uint32_t i = 0; i < pairs.Count(); i += 2) {
            if (pairs[i + 1] >= rounded && pairs[i + 1] < best) {
                best = pairs[i + 1];
                want = pairs[i];
            }
        }
        uint32_t index = WriteStream(archive, 1000 + bytes, 0, Bytes(bytes, 9));
        EXPECT_EQ(archive->GetEntry(index).offset, want) << bytes << " bytes";
        ExpectSpaceSound(archive);
    }
    archive->SetAutoFlush(true);
    file.Pump();
    file.Close();
}

// A long mixed workload: after every settled step the free space is sound (merged,
// the end shortened, clear of every extent), and the space that is neither free nor
// used stays bounded: only the tables replaced by the last write are still held.
TEST(ExeArchive, FreeSpaceStaysSoundAndNothingLeaks) {
    CArchiveTestFile file;
    ExeArchive* archive = file.Open();
    file.Pump();
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 8) % n;
    };
    uint64_t maxTables = 0;
    for (int step = 0; step < 400; ++step) {
        uint32_t id = 1 + next(40);
        switch (next(6)) {
        case 0:
        case 1:
        case 2:
            WriteStream(archive, id, uint8_t(next(3)), Bytes(next(3) ? next(2000) : next(70000), step));
            break;
        case 3:
            archive->Delete(id);
            break;
        case 4:
            archive->Link(id, 1 + next(40));
            break;
        case 5:
            archive->SetAutoFlush(next(2));
            break;
        }
        if (next(3))
            continue;
        archive->SetAutoFlush(true);
        file.Pump();
        ExpectSpaceSound(archive);
        uint64_t used = 0, free = 0;
        for (uint32_t i = 1; i < archive->GetEntryCount(); ++i)
            used += (archive->GetEntry(i).size + 511) / 512 * 512;
        TArray<uint64_t> pairs;
        archive->GetFreeExtents(&pairs);
        for (uint32_t i = 1; i < pairs.Count(); i += 2)
            free += pairs[i];
        uint64_t tables = (archive->GetEntry(INDEX_DIRECTORY).size + 511) / 512 * 512 +
                          (archive->GetEntry(INDEX_MFT).size + 511) / 512 * 512;
        maxTables = std::max(maxTables, tables);
        ASSERT_GE(archive->GetEnd(), used + free);
        EXPECT_LE(archive->GetEnd() - used - free, maxTables) << "step " << step;
    }
    uint64_t end = file.Close();
    // What was written reopens as it stood.
    ExeArchive* reopened = file.Open(false);
    ASSERT_TRUE(reopened);
    ExpectSpaceSound(reopened);
    EXPECT_LE(reopened->GetEnd(), end);
    file.Close();
}

TEST(ExeArchive, AutoFlushOffHoldsTheTableUntilTurnedOn) {
    CArchiveTestFile file;
    ExeArchive* archive = file.Open();
    file.Pump();
    archive->SetAutoFlush(false);
    WriteStream(archive, 1, 0, Bytes(100, 1));
    file.Pump();
    EXPECT_TRUE(archive->IsDirty());
    EXPECT_TRUE(archive->GetHeader().IsModificationInProgress());
    EXPECT_EQ(archive->GetGeneration(), 1u);
    CArchiveImageEdit onDisk(file.image);
    EXPECT_EQ(onDisk.header.flags, ArchiveHeader::HEADER_FLAG_MODIFICATION_IN_PROGRESS);
    archive->SetAutoFlush(true);
    file.Pump();
    EXPECT_EQ(archive->GetGeneration(), 2u);
    CArchiveImageEdit after(file.image);
    EXPECT_EQ(after.header.flags, 0u);
    EXPECT_EQ(after.header.mftOffset, archive->GetHeader().mftOffset);
    file.Close();
}

TEST(ExeArchive, MarkCorruptRequestsRepair) {
    CArchiveTestFile file;
    file.image = MakeBaseImage();
    ExeArchive* archive = file.Open();
    archive->MarkCorrupt();
    file.Close();
    CArchiveImageEdit edit(file.image);
    EXPECT_EQ(edit.header.flags & ArchiveHeader::HEADER_FLAG_REPAIR, ArchiveHeader::HEADER_FLAG_REPAIR);
    CLogCapture log;
    ASSERT_TRUE(file.Open(false));
    EXPECT_THAT(log.Take(), HasSubstr("Perf: Repairing corrupt archive"));
    file.Close();
}

// ---------------------------------------------------------------------------
// Open: checks, set-aside and repair

std::vector<uint32_t> s_progress;
void RecordProgress(uint32_t done, uint32_t total) {
    s_progress.push_back(done);
    s_progress.push_back(total);
}

TEST(ExeArchive, NoArchiveIsCreatedOnlyWhenWritable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        const char* logged; // the one line that says what was lost and why
    };
    std::vector<uint8_t> badCrc = MakeBaseImage();
    badCrc[8] ^= 1;
    std::vector<uint8_t> base = MakeBaseImage();
    const Case cases[] = {
        {"31 bytes", std::vector<uint8_t>(base.begin(), base.begin() + 31),
         "Error: Archive of 31 bytes not readable (shorter than its header); a new empty archive "
         "takes its place, the old file set aside"},
        {"bad header checksum", badCrc, "(no valid archive header)"},
        {"zeros", std::vector<uint8_t>(4096, 0),
         "Archive of 4096 bytes not readable (no valid archive header)"},
    };
    for (const Case& c : cases) {
        CArchiveTestFile file;
        file.image = c.image;
        CLogCapture log;
        EXPECT_FALSE(file.Open(false)) << c.name;
        EXPECT_EQ(file.image, c.image) << c.name;
        EXPECT_EQ(log.Take(), "") << c.name << ": nothing is replaced when read-only";
        ASSERT_TRUE(file.Open(true)) << c.name;
        EXPECT_THAT(log.Take(), HasSubstr(c.logged)) << c.name;
        EXPECT_EQ(file.setAsideCalls, 1u) << c.name;
        EXPECT_EQ(file.setAsideImage, c.image) << c.name << ": the damaged file is kept";
        file.Close();
        ASSERT_TRUE(file.Open(false)) << c.name;
        EXPECT_EQ(file.archive->GetEntryCount(), 16u);
        file.Close();
    }
}

TEST(ExeArchive, ModificationFlagAloneDoesNotRepair) {
    std::vector<uint8_t> image = MakeBaseImage();
    CArchiveImageEdit edit(image);
    edit.header.flags = ArchiveHeader::HEADER_FLAG_MODIFICATION_IN_PROGRESS;
    edit.Store();
    CArchiveTestFile file;
    file.image = image;
    CLogCapture log;
    s_progress.clear();
    ASSERT_TRUE(file.Open(false, RecordProgress));
    EXPECT_THAT(log.Take(), Not(HasSubstr("Repairing")));
    EXPECT_TRUE(s_progress.empty());
    file.Close();
}

TEST(ExeArchive, RepairFlagScansFilesOnly) {
    std::vector<uint8_t> image = MakeBaseImage();
    CArchiveImageEdit edit(image);
    edit.header.flags = ArchiveHeader::HEADER_FLAG_REPAIR;
    edit.Store();
    // Spoil file 101's second stream: the whole file goes, 100 and its link stay.
    uint32_t index = 0;
    for (uint32_t i = INDEX_FIRST_FILE; i < edit.entries.size(); ++i)
        if (edit.entries[i].stream == 5)
            index = i;
    ASSERT_TRUE(index);
    image[edit.entries[index].offset + 3] ^= 0x40;

    CArchiveTestFile file;
    file.image = image;
    CLogCapture log;
    s_progress.clear();
    ExeArchive* archive = file.Open(true, RecordProgress);
    ASSERT_TRUE(archive);
    EXPECT_THAT(log.Take(), HasSubstr("Perf: Repairing corrupt archive"));
    // One file unit per step of the scan (no table scan), then (total, total).
    ASSERT_GE(s_progress.size(), 4u);
    EXPECT_EQ(s_progress[s_progress.size() - 2], 10u);
    EXPECT_EQ(s_progress.back(), 10u);
    for (size_t i = 0; i + 2 < s_progress.size(); i += 2) {
        EXPECT_EQ(s_progress[i + 1], 10u);
        EXPECT_LE(s_progress[i], s_progress[i + 2]);
    }
    bool found = true;
    ReadStream(archive, 101, 0, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(ReadStream(archive, 102, 0), Bytes(600, 1));
    // Writable: the repaired table reaches the disk, without the request flag.
    EXPECT_EQ(archive->GetGeneration(), 3u);
    file.Close();
    CArchiveImageEdit after(file.image);
    EXPECT_EQ(after.header.flags, 0u);
    EXPECT_EQ(after.Descriptor().generation, 3u);
}

// A repair that writes its table and fails: the header goes back to the table that was
// loaded (complete on the disk), not to the repaired one whose write failed.
TEST(ExeArchive, FailedWriteAfterRepairNamesTheLoadedTable) {
    std::vector<uint8_t> image = MakeBaseImage();
    CArchiveImageEdit edit(image);
    edit.header.flags = ArchiveHeader::HEADER_FLAG_REPAIR;
    edit.Store();
    CArchiveTestFile file;
    file.image = image;
    file.failWriteAt = 3; // the header's flag, the directory, then the table
    ExeArchive* archive = file.Open(true);
    ASSERT_TRUE(archive);
    file.Pump();
    EXPECT_EQ(archive->GetWriteState(), ExeArchive::STATE_FAILED);
    file.Close();
    CArchiveImageEdit after(file.image);
    EXPECT_EQ(after.header.mftOffset, edit.header.mftOffset);
    EXPECT_EQ(after.header.flags & ArchiveHeader::HEADER_FLAG_REPAIR, ArchiveHeader::HEADER_FLAG_REPAIR);
    file.failWriteAt = 0;
    archive = file.Open(false);
    ASSERT_TRUE(archive);
    EXPECT_EQ(ReadStream(archive, 101, 5), Bytes(40, 3));
    file.Close();
}

TEST(ExeArchive, RepairScanTakesTheNewestTable) {
    // Generations are compared as signed differences: 1 is newer than 0xFFFFFFFF.
    struct Case {
        uint32_t emptyGeneration, filesGeneration;
        bool wantFiles;
    };
    const Case cases[] = {
        {0xFFFFFFFF, 1, true},
        {1, 0xFFFFFFFF, false},
        {0xFFFFFFFE, 0xFFFFFFFF, true},
        {7, 6, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = MakeBaseImage();
        CArchiveImageEdit edit(image);
        MftDescriptor d = edit.Descriptor();
        d.generation = c.filesGeneration;
        edit.SetDescriptor(d);
        edit.header.mftOffset += 512; // no table there: forces the scan
        edit.Store();
        // The empty first table still lies at 512.
        MftEntry first[16];
        std::memcpy(first, image.data() + 512, sizeof(first));
        ASSERT_EQ(first[0].offset & 0xFFFFFFFF, MftDescriptor::SIGNATURE);
        d.generation = c.emptyGeneration;
        d.entryCount = 16;
        std::memcpy(&first[0], &d, sizeof(d));
        first[3].crc = ArchiveMftCrc(first, 16);
        std::memcpy(image.data() + 512, first, sizeof(first));

        CArchiveTestFile file;
        file.image = image;
        s_progress.clear();
        ExeArchive* archive = file.Open(false, RecordProgress);
        ASSERT_TRUE(archive);
        bool found;
        ReadStream(archive, 100, 0, &found);
        EXPECT_EQ(found, c.wantFiles) << c.emptyGeneration << " vs " << c.filesGeneration;
        EXPECT_EQ(archive->GetGeneration(), c.wantFiles ? c.filesGeneration : c.emptyGeneration);
        // One table-scan unit per megabyte (one here) plus ten file units.
        EXPECT_EQ(s_progress.back(), 11u);
        EXPECT_EQ(s_progress.front(), 0u);
        file.Close();
        EXPECT_EQ(file.image, image) << "a read-only repair stays in memory";
    }
}

TEST(ExeArchive, DirectoryDisagreementsAreMended) {
    struct Case {
        const char* name;
        void (*edit)(CArchiveImageEdit&);
        const char* log;
        uint32_t goneId;
    };
    const Case cases[] = {
        {"file without an id",
         [](CArchiveImageEdit& e) {
             for (auto& r : e.dir)
                 if (r.fileId == 101)
                     r = {0, 0};
         },
         "Error: Entry %u exists in mft but not directory", 101},
        {"id naming a free entry",
         [](CArchiveImageEdit& e) {
             e.entries.push_back(MftEntry{});
             MftDescriptor d = e.Descriptor();
             d.entryCount = uint32_t(e.entries.size());
             e.SetDescriptor(d);
             e.entries[INDEX_MFT].size += sizeof(MftEntry);
             e.header.mftBytes += sizeof(MftEntry);
             for (auto& r : e.dir)
                 if (r.fileId == 103)
                     r.mftIndex = uint32_t(e.entries.size() - 1);
         },
         "Error: Entry %u exists in directory but not mft", 103},
        {"id naming an index past the table",
         [](CArchiveImageEdit& e) {
             for (auto& r : e.dir)
                 if (r.fileId == 103)
                     r.mftIndex = 0xFFFFFFF0;
         },
         "Error: Entry 4294967280 exists in directory but not mft", 103},
        {"id naming a second stream",
         [](CArchiveImageEdit& e) {
             uint32_t first = 0;
             for (auto& r : e.dir)
                 if (r.fileId == 101)
                     first = r.mftIndex;
             for (auto& r : e.dir)
                 if (r.fileId == 103)
                     r.mftIndex = e.entries[first].nextStream;
         },
         "Error: Entry %u exists in directory but not mft", 103},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = MakeBaseImage();
        // The table may grow by an entry: move it to the end of the file.
        {
            CArchiveImageEdit edit(image);
            uint64_t at = (image.size() + 511) / 512 * 512;
            edit.header.mftOffset = at;
            edit.entries[INDEX_MFT].offset = at;
            image.resize(at + edit.header.mftBytes + 1024);
            c.edit(edit);
            edit.Store();
        }
        CArchiveTestFile file;
        file.image = image;
        CLogCapture log;
        ExeArchive* archive = file.Open(false);
        ASSERT_TRUE(archive) << c.name;
        std::string logged = log.Take();
        std::string want = c.log;
        size_t at = want.find("%u");
        if (at != std::string::npos) {
            // The index is the one the edit touched; match the text around it.
            EXPECT_THAT(logged, HasSubstr(want.substr(0, at))) << c.name;
            EXPECT_THAT(logged, HasSubstr(want.substr(at + 2))) << c.name;
        } else {
            EXPECT_THAT(logged, HasSubstr(want)) << c.name;
        }
        EXPECT_THAT(logged, Not(HasSubstr("Repairing"))) << c.name;
        bool found;
        ReadStream(archive, c.goneId, 0, &found);
        EXPECT_FALSE(found) << c.name;
        EXPECT_EQ(ReadStream(archive, 102, 0), Bytes(600, 1)) << c.name;
        TArray<ArchiveListRecord> list;
        archive->ListFiles(&list);
        ExpectSpaceSound(archive);
        file.Close();
    }
}

uint32_t FirstOf(CArchiveImageEdit& e, uint32_t fileId) {
    for (auto& r : e.dir)
        if (r.fileId == fileId)
            return r.mftIndex;
    return 0;
}
MftEntry& SecondOf101(CArchiveImageEdit& e) {
    return e.entries[e.entries[FirstOf(e, 101)].nextStream];
}

// Damaged tables: every case opens cleanly read-only, as the last good table (the
// empty first one when the final one is spoilt) or as no archive.
TEST(ExeArchive, DamagedTables) {
    enum Outcome { kNone, kEmpty, kFiles, kFilesWithout100 };
    struct Case {
        const char* name;
        void (*edit)(CArchiveImageEdit&, std::vector<uint8_t>&);
        bool fixChecksums;
        Outcome outcome;
    };
    const Case cases[] = {
        {"as made", [](CArchiveImageEdit&, std::vector<uint8_t>&) {}, true, kFiles},
        {"table past the end of the file",
         [](CArchiveImageEdit& e, std::vector<uint8_t>& img) { e.header.mftOffset = img.size(); }, true, kFiles},
        {"table ends past the end",
         [](CArchiveImageEdit& e, std::vector<uint8_t>& img) { e.header.mftOffset = img.size() - 16; }, true, kFiles},
        {"table checksum wrong", [](CArchiveImageEdit& e, std::vector<uint8_t>&) { e.entries[INDEX_MFT].crc ^= 1; }, false, kEmpty},
        {"chain A -> B -> A",
         [](CArchiveImageEdit& e, std::vector<uint8_t>&) { SecondOf101(e).nextStream = FirstOf(e, 101); }, true, kEmpty},
        {"chain to itself",
         [](CArchiveImageEdit& e, std::vector<uint8_t>&) {
             uint32_t b = e.entries[FirstOf(e, 101)].nextStream;
             e.entries[b].nextStream = b;
         },
         true, kEmpty},
        {"chain below 16", [](CArchiveImageEdit& e, std::vector<uint8_t>&) { SecondOf101(e).nextStream = 5; }, true, kEmpty},
        {"chain past the table",
         [](CArchiveImageEdit& e, std::vector<uint8_t>&) { SecondOf101(e).nextStream = uint32_t(e.entries.size()); }, true, kEmpty},
        {"chain into a free entry",
         [](CArchiveImageEdit& e, std::vector<uint8_t>&) {
             uint32_t b = e.entries[FirstOf(e, 101)].nextStream;
             e.entries[b].flags = 0;
         },
         true, kEmpty},
        {"two chains share an entry",
         [](CArchiveImageEdit& e, std::vector<uint8_t>&) {
             e.entries[FirstOf(e, 100)].nextStream = e.entries[FirstOf(e, 101)].nextStream;
         },
         true, kEmpty},
        {"chain into another file's first entry",
         [](CArchiveImageEdit& e, std::vector<uint8_t>&) { e.entries[FirstOf(e, 100)].nextStream = FirstOf(e, 101); },
         true, kEmpty},
        {"overlapping extents",
         [](CArchiveImageEdit& e, std::vector<uint8_t>&) {
             e.entries[FirstOf(e, 100)].offset = e.entries[FirstOf(e, 101)].offset;
         },
         true, kEmpty},
        {"extent past the end",
         [](CArchiveImageEdit& e, std::vector<uint8_t>& img) {
             e.entries[FirstOf(e, 100)].offset = (img.size() + 511) / 512 * 512;
         },
         true, kEmpty},
        {"extent off the block grid",
         [](CArchiveImageEdit& e, std::vector<uint8_t>&) { e.entries[FirstOf(e, 100)].offset += 8; }, true, kEmpty},
        {"duplicate ids",
         [](CArchiveImageEdit& e, std::vector<uint8_t>&) {
             for (auto& r : e.dir)
                 if (r.fileId == 103)
                     r.fileId = 101;
         },
         true, kEmpty},
        {"directory checksum wrong",
         [](CArchiveImageEdit& e, std::vector<uint8_t>&) { e.entries[INDEX_DIRECTORY].crc ^= 1; }, false, kEmpty},
        {"directory not a record multiple",
         [](CArchiveImageEdit& e, std::vector<uint8_t>&) { e.entries[INDEX_DIRECTORY].size -= 1; }, true, kEmpty},
        {"entry count near 2^32",
         [](CArchiveImageEdit& e, std::vector<uint8_t>&) {
             MftDescriptor d = e.Descriptor();
             d.entryCount = 0xFFFFFFF0;
             e.SetDescriptor(d);
         },
         true, kEmpty},
        {"entry count one short",
         [](CArchiveImageEdit& e, std::vector<uint8_t>&) {
             MftDescriptor d = e.Descriptor();
             d.entryCount -= 1;
             e.SetDescriptor(d);
         },
         true, kEmpty},
        {"fixed entry without its flags",
         [](CArchiveImageEdit& e, std::vector<uint8_t>&) { e.entries[INDEX_HEADER].flags = MftEntry::FLAG_ENTRY_USED; },
         true, kEmpty},
        {"fixed entry moved",
         [](CArchiveImageEdit& e, std::vector<uint8_t>&) { e.entries[INDEX_HEADER].offset = 512; }, true, kEmpty},
        {"trailer longer than the data",
         [](CArchiveImageEdit& e, std::vector<uint8_t>&) {
             MftEntry& f = e.entries[FirstOf(e, 100)];
             f.extraBytes = uint16_t(f.size + 1);
         },
         true, kFilesWithout100},
        {"block size 0", [](CArchiveImageEdit& e, std::vector<uint8_t>&) { e.header.blockSize = 0; }, true, kNone},
        {"block size 3", [](CArchiveImageEdit& e, std::vector<uint8_t>&) { e.header.blockSize = 3; }, true, kNone},
        {"block size 131072", [](CArchiveImageEdit& e, std::vector<uint8_t>&) { e.header.blockSize = 131072; }, true, kNone},
        {"every table gone",
         [](CArchiveImageEdit& e, std::vector<uint8_t>& img) {
             for (size_t at = 0; at + 4 <= img.size(); at += 512)
                 if (std::memcmp(img.data() + at, "Mft\x1A", 4) == 0)
                     img[at] = 0;
             MftDescriptor d = e.Descriptor();
             d.signature = 0;
             e.SetDescriptor(d);
         },
         true, kNone},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = MakeBaseImage();
        {
            CArchiveImageEdit edit(image);
            c.edit(edit, image);
            if (c.fixChecksums) {
                edit.Store();
            } else {
                edit.StoreEntries();
            }
        }
        CArchiveTestFile file;
        file.image = image;
        ExeArchive* archive = file.Open(false);
        if (c.outcome == kNone) {
            EXPECT_FALSE(archive) << c.name;
            continue;
        }
        ASSERT_TRUE(archive) << c.name;
        bool found100, found101;
        ReadStream(archive, 100, 0, &found100);
        std::vector<uint8_t> data101 = ReadStream(archive, 101, 0, &found101);
        EXPECT_EQ(archive->GetGeneration(), c.outcome == kEmpty ? 1u : 2u) << c.name;
        EXPECT_EQ(found100, c.outcome == kFiles) << c.name;
        EXPECT_EQ(found101, c.outcome != kEmpty) << c.name;
        if (found101) {
            EXPECT_EQ(data101, Bytes(1500, 2)) << c.name;
        }
        TArray<ArchiveListRecord> list;
        archive->ListFiles(&list);
        ExpectSpaceSound(archive);
        file.Close();
    }
}

TEST(ExeArchive, UnreadableFileFailsCleanly) {
    CArchiveTestFile file;
    file.image = MakeBaseImage();
    file.syncReadFailAt = 0;
    EXPECT_FALSE(file.Open(false));
    // The table unreadable, the header fine: no table is found.
    file.syncReadFailAt = 512;
    EXPECT_FALSE(file.Open(false));
}

} // namespace

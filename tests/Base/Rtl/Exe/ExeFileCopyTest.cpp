#include "Base/Rtl/Exe/ExeFileCopy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ArchiveListRecord ICopyTestRecord(uint64_t offset, uint32_t size, uint8_t stream, uint32_t lowest,
                                  uint32_t highest) {
    ArchiveListRecord r{};
    r.offset = offset;
    r.size = size;
    r.stream = stream;
    r.lowestFileId = lowest;
    r.highestFileId = highest;
    return r;
}

// "offset:flags" for each source record, in the order the copy reads them.
std::string ICopyTestFlags(const TArray<ArchiveListRecord>& list) {
    std::string out;
    for (const ArchiveListRecord& r : list)
        out += std::to_string(r.offset) + ":" + std::to_string(r.copyFlags) + " ";
    return out;
}

TEST(ExeFileCopySelect, SkipsWhatTheDestinationHasAndCommitsEachGroupFromItsLastRead) {
    TArray<ArchiveListRecord> src, dst;
    src.Add(ICopyTestRecord(900, 10, 0, 1, 1));   // file 1, two streams
    src.Add(ICopyTestRecord(100, 20, 1, 1, 1));
    src.Add(ICopyTestRecord(500, 40, 0, 3, 5));   // ids 3..5, one stream
    src.Add(ICopyTestRecord(300, 80, 0, 7, 7));   // in the destination already
    src.Add(ICopyTestRecord(700, 160, 0, 8, 8));  // destination's file 8 also has id 9
    src.Add(ICopyTestRecord(200, 320, 1, 8, 8));
    dst.Add(ICopyTestRecord(0, 1, 0, 7, 7));
    dst.Add(ICopyTestRecord(0, 1, 1, 8, 9));
    uint64_t total = ExeArchiveCopySelect(&src, &dst);
    EXPECT_EQ(total, 10u + 20 + 40 + 160);
    // Offsets ascend; file 1 commits from offset 900, 3..5 from 500; 7 is not copied
    // (its commit bit alone does nothing);
    // group 8 loses its commit when the destination's file holds a higher id.
    EXPECT_EQ(ICopyTestFlags(src), "100:1 200:0 300:2 500:3 700:1 900:3 ");
}

TEST(ExeFileCopySelect, LastGroupIsCommittedAndCallerOrderDoesNotMatter) {
    TArray<ArchiveListRecord> src, dst;
    src.Add(ICopyTestRecord(50, 5, 0, 2, 2));
    src.Add(ICopyTestRecord(10, 5, 0, 1, 1));
    EXPECT_EQ(ExeArchiveCopySelect(&src, &dst), 10u);
    EXPECT_EQ(ICopyTestFlags(src), "10:3 50:3 ");
}

} // namespace

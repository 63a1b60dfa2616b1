// The selection of an archive copy (pure); the copy itself is in ExeFileArchive.cpp.
#include "Base/Rtl/Exe/ExeFileCopy.h"

#include <algorithm>

namespace {

// Strict order by (lowest id, stream). The merge below tests it in both directions: two records
// are the same stream when neither is less than the other.
bool IExeFileCopyIdLess(const ArchiveListRecord& a, const ArchiveListRecord& b) {
    if (a.lowestFileId != b.lowestFileId)
        return a.lowestFileId < b.lowestFileId;
    return a.stream < b.stream;
}

} // namespace

uint64_t ExeArchiveCopySelect(TArray<ArchiveListRecord>* srcFiles,
                              TArray<ArchiveListRecord>* dstFiles) {
    ArchiveListRecord* src = srcFiles->Ptr();
    uint32_t srcCount = srcFiles->Count();
    const ArchiveListRecord* dst = dstFiles->Ptr();
    uint32_t dstCount = dstFiles->Count();
    std::stable_sort(src, src + srcCount, IExeFileCopyIdLess);
    std::stable_sort(dstFiles->Ptr(), dstFiles->Ptr() + dstCount, IExeFileCopyIdLess);

    uint64_t total = 0;
    ArchiveListRecord* candidate = nullptr;
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < srcCount; ++i) {
        ArchiveListRecord& rec = src[i];
        rec.copyFlags = ARCHIVE_COPY_FLAG_COPY;
        // A change of highest id closes the running group and commits its candidate. Within a
        // group the greatest offset wins: offsets 100, 300, 200 leave the record at 300.
        if (!candidate || candidate->highestFileId != rec.highestFileId) {
            if (candidate)
                candidate->copyFlags |= ARCHIVE_COPY_FLAG_COMMIT;
            candidate = &rec;
        } else if (rec.offset > candidate->offset) {
            candidate = &rec;
        }
        // One forward pass is enough because both lists are in the same order; a destination
        // record below rec cannot match a later source record either.
        while (cursor < dstCount && IExeFileCopyIdLess(dst[cursor], rec))
            ++cursor;
        if (cursor < dstCount && !IExeFileCopyIdLess(rec, dst[cursor])) {
            rec.copyFlags &= uint8_t(~ARCHIVE_COPY_FLAG_COPY);
            // The destination's file has ids the source's lacks: switching the ids over
            // would drop them.
            if (dst[cursor].highestFileId > rec.highestFileId)
                candidate = nullptr;
            ++cursor;
        }
        // A record that is not copied adds no bytes, yet it can still be its group's candidate and
        // get the commit flag.
        if (rec.copyFlags & ARCHIVE_COPY_FLAG_COPY)
            total += rec.size;
    }
    // The last group has no successor to close it. This must precede the sort, which moves the
    // records that candidate points into.
    if (candidate)
        candidate->copyFlags |= ARCHIVE_COPY_FLAG_COMMIT;

    std::stable_sort(src, src + srcCount, [](const ArchiveListRecord& a, const ArchiveListRecord& b) {
        return a.offset < b.offset;
    });
    return total;
}

// fuzz-libs: Base
// Whole archive images: opening one read-only and writable ends cleanly (an archive
// or none, never a crash, a hang or a read outside the file), every stream listed can
// be read, and after a writable session the file reopens with what was written.
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeArchive.h"

#include "../tests/Base/Rtl/Exe/ExeArchiveTestIo.h"
#include "FuzzCheck.h"

#include <vector>

namespace {

// One list for every run: the listing reserves room for many records, and fresh large
// blocks cost page faults on each run.
TArray<ArchiveListRecord> s_exeArchiveFuzzList;

void ExeArchiveFuzzReadAll(ExeArchive* archive) {
    TArray<ArchiveListRecord>& list = s_exeArchiveFuzzList;
    list.Shrink(0);
    archive->ListFiles(&list);
    for (const ArchiveListRecord& record : list) {
        uint32_t index, size, extra, crc;
        FuzzCheck(
            archive->LocateStream(record.highestFileId, record.stream, &index, &size, &extra));
        FuzzCheck(extra <= size);
        std::vector<uint8_t> data(size);
        archive->Read(index, data.data(), &crc);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20))
        return 0;
    {
        CArchiveTestFile file;
        file.image.assign(data, data + size);
        if (ExeArchive* archive = file.Open(false)) {
            ExeArchiveFuzzReadAll(archive);
            file.Close();
        }
        FuzzCheck(file.image == std::vector<uint8_t>(data, data + size));
    }
    CArchiveTestFile file;
    file.image.assign(data, data + size);
    ExeArchive* archive = file.Open(true);
    FuzzCheck(archive != nullptr);
    file.Pump();
    ExeArchiveFuzzReadAll(archive);
    if (s_exeArchiveFuzzList.Count())
        archive->Delete(s_exeArchiveFuzzList[0].lowestFileId);
    const uint8_t text[] = "written by the fuzz target";
    archive->Write(0x7FFFFFF0, 1, text, sizeof(text), 0);
    archive->Link(0x7FFFFFF1, 0x7FFFFFF0);
    uint64_t end = file.Close();
    if (file.image.size() > end)
        file.image.resize(end);
    archive = file.Open(false);
    FuzzCheck(archive != nullptr);
    uint32_t index, bytes, extra, crc;
    FuzzCheck(archive->LocateStream(0x7FFFFFF1, 1, &index, &bytes, &extra) &&
              bytes == sizeof(text));
    std::vector<uint8_t> back(bytes);
    archive->Read(index, back.data(), &crc);
    FuzzCheck(crc == CrcCompute(0, text, sizeof(text)) &&
              std::equal(back.begin(), back.end(), text));
    ExeArchiveFuzzReadAll(archive);
    file.Close();
    return 0;
}

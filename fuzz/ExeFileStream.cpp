// fuzz-libs: Base
// Stored stream records as an archive holds them: the bytes and their trailer length
// go into an archive, possibly with a damaged CRC, and are read back the way the raw
// file layer reads a stream (CRC check, trailer walk, expansion). Whatever the record,
// the read ends in content or "corrupt", never a crash or an allocation above the cap;
// a corrupt stream asks for a repair only in an archive opened for writing. Every input
// taken as content also survives the write encoding and its read.
// Input: flags byte (bit 0 read-only reopen, bit 1 damage a stored byte), u16 trailer
// length, then the stored bytes.
#include "Base/Rtl/Exe/ExeFileStream.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeArchive.h"

#include "../tests/Base/Rtl/Exe/ExeArchiveTestIo.h"
#include "FuzzCheck.h"

#include <cstring>
#include <vector>

namespace {

// The content a lock would give, or false for a corrupt stream.
bool ExeFileStreamFuzzRead(const uint8_t* stored, uint32_t bytes, uint32_t extraBytes,
                           std::vector<uint8_t>* content) {
    ExeFileStreamView view;
    if (!ExeFileStreamParse(stored, bytes, extraBytes, &view))
        return false;
    if (!view.compressed) {
        content->assign(view.data, view.data + view.dataBytes);
        return true;
    }
    FuzzCheck(view.uncompressedBytes <= EXE_FILE_STREAM_MAX_UNCOMPRESSED &&
              view.uncompressedBytes >= view.dataBytes);
    // Keeps runs fast (a bigger buffer only takes longer to fill); the cap itself is
    // checked above.
    if (view.uncompressedBytes > (1u << 20))
        return false;
    content->resize(view.uncompressedBytes);
    return ExeFileStreamExpand(view, content->data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20))
        return 0;
    bool readOnly = data[0] & 1;
    bool damage = data[0] & 2;
    uint32_t extraBytes = uint32_t(data[1]) | uint32_t(data[2]) << 8;
    const uint8_t* stored = data + 3;
    uint32_t bytes = uint32_t(size - 3);
    if (extraBytes > bytes)
        extraBytes = bytes;

    // Through an archive: written, reopened, read and checked as the raw layer does.
    CArchiveTestFile file;
    ExeArchive* archive = file.Open(true);
    FuzzCheck(archive != nullptr);
    archive->Write(7, 0, stored, bytes, extraBytes);
    file.Close();
    uint32_t index = 0, storedBytes = 0, storedExtra = 0, crc = 0;
    archive = file.Open(true);
    FuzzCheck(archive && archive->LocateStream(7, 0, &index, &storedBytes, &storedExtra));
    uint64_t offset = archive->GetEntry(index).offset;
    file.Close();
    if (damage && bytes)
        file.image[offset + (data[0] >> 2) % bytes] ^= 0x01;
    std::vector<uint8_t> before = file.image;

    archive = file.Open(!readOnly);
    FuzzCheck(archive && archive->LocateStream(7, 0, &index, &storedBytes, &storedExtra));
    FuzzCheck(storedBytes == bytes && storedExtra == extraBytes);
    std::vector<uint8_t> buffer(storedBytes + 2);
    archive->Read(index, buffer.data(), &crc);
    bool crcOk = !storedBytes || CrcCompute(0, buffer.data(), storedBytes) == crc;
    FuzzCheck(crcOk != (damage && bytes));
    std::vector<uint8_t> content;
    bool ok = crcOk && ExeFileStreamFuzzRead(buffer.data(), storedBytes, storedExtra, &content);
    if (ok && !storedExtra)
        FuzzCheck(content.size() == bytes &&
                  (!bytes || !std::memcmp(content.data(), stored, bytes)));
    if (!ok && !readOnly)
        archive->MarkCorrupt();
    FuzzCheck(((archive->GetHeader().flags & ArchiveHeader::HEADER_FLAG_REPAIR) != 0) ==
              (!ok && !readOnly));
    file.Close();
    if (readOnly)
        FuzzCheck(file.image == before);

    // The same bytes as content: encoded for a write, then read back whole.
    std::vector<uint8_t> encoded(bytes);
    uint32_t total, extra;
    if (ExeFileStreamEncode(encoded.data(), stored, bytes, &total, &extra)) {
        std::vector<uint8_t> back;
        FuzzCheck(ExeFileStreamFuzzRead(encoded.data(), total, extra, &back));
        FuzzCheck(back.size() == bytes && !std::memcmp(back.data(), stored, bytes));
    }
    return 0;
}

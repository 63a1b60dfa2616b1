/*
 * Computes and checks the checksums that guard the archive's header and MFT, and walks the trailer
 * records that end a stream's stored data. The functions keep no state and do no I/O: they work on
 * structures already in memory, whose stated lengths the caller must vouch for.
 */
#include "Base/Rtl/Exe/ExeArchiveFormat.h"

#include "Base/Os/Product.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Mem.h"

uint32_t ArchiveHeaderMagic() {
    return ArchiveHeader::MAGIC_BASE + ProductGetId();
}

uint32_t ArchiveHeaderCrc(const ArchiveHeader& header) {
    return CrcCompute(0, &header, ArchiveHeader::CRC_BYTES);
}

bool ArchiveHeaderIsValid(const ArchiveHeader& header) {
    uint32_t block = header.blockSize;
    return header.magic == ArchiveHeaderMagic() && header.headerBytes >= ArchiveHeader::BYTES &&
           block && !(block & (block - 1)) && block - 1 <= 0xFFFF &&
           header.headerCrc == ArchiveHeaderCrc(header);
}

uint32_t ArchiveNextGeneration(uint32_t generation) {
    return generation == 0xFFFFFFFF ? 1 : generation + 1;
}

uint32_t ArchiveMftCrc(const MftEntry* entries, uint32_t count) {
    uint32_t crc = CrcCompute(0, entries, INDEX_MFT * sizeof(MftEntry));
    // With 16 entries, this adds entries 4..15 (288 bytes) to the 72 bytes of entries 0..2.
    if (count > INDEX_MFT + 1)
        crc = CrcCompute(crc, entries + INDEX_MFT + 1, size_t(count - INDEX_MFT - 1) * sizeof(MftEntry));
    return crc;
}

bool ArchiveTrailerParse(const uint8_t* trailer, uint32_t bytes, bool* compressed,
                         uint32_t* uncompressedBytes) {
    *compressed = false;
    *uncompressedBytes = 0;
    uint64_t pos = 0;
    while (pos + 4 <= bytes) {
        uint16_t recordBytes, tag;
        MemCopy(&recordBytes, trailer + pos, 2);
        MemCopy(&tag, trailer + pos + 2, 2);
        // A record shorter than its own header cannot be skipped past: the trailer
        // is malformed (this program never writes one).
        if (recordBytes < 4)
            return false;
        if (tag == ARCHIVE_TRAILER_TAG_COMPRESSED) {
            if (recordBytes != ARCHIVE_TRAILER_COMPRESSED_BYTES || pos + recordBytes > bytes)
                return false;
            MemCopy(uncompressedBytes, trailer + pos + 4, 4);
            *compressed = true;
        } else if (tag >= ARCHIVE_TRAILER_TAG_REQUIRED) {
            return false;
        }
        // An unknown optional tag is skipped without checking that its payload fits; the final
        // comparison catches an overrun. Two stray bytes fail there too: a record of 8 in a
        // trailer of 10 leaves pos at 8.
        pos += recordBytes;
    }
    return pos == bytes;
}

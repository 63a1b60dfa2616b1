// The bytes of the data archive on disk: the 32-byte header at offset 0, the master
// file table (MFT) of 24-byte entries, the directory of {file id, MFT index} records
// and the trailer at the end of a stream's stored data. All integers little-endian;
// every checksum is CrcCompute started from 0.
//
// Crash safety rests on copy-on-write: stream data, the directory and the MFT always
// go to new extents, and only after the header names the new MFT (and that write is
// flushed) does the space they replaced become free again.
#pragma once

#include <cstddef>
#include <cstdint>

struct ArchiveHeader {
    static constexpr uint32_t MAGIC_BASE = 0x1A4D4832; // "2HM\x1A" less the product id
    static constexpr uint32_t BYTES = 32;
    static constexpr uint32_t BLOCK_SIZE_NEW = 512;
    static constexpr uint32_t BLOCK_SIZE_MAX = 65536;
    // Bytes 16..31 are rewritten in place whenever the MFT moves or a flag changes;
    // the checksum covers bytes 0..11 only, so that write never invalidates it.
    static constexpr uint32_t TAIL_OFFSET = 16;
    static constexpr uint32_t TAIL_BYTES = 16;
    static constexpr uint32_t CRC_BYTES = 12;

    static constexpr uint32_t HEADER_FLAG_MODIFICATION_IN_PROGRESS = 1;
    static constexpr uint32_t HEADER_FLAG_REPAIR = 2;

    uint32_t magic;
    uint32_t headerBytes; // 32; a reader accepts any value of at least 32
    uint32_t blockSize;   // a power of two, 1..65536
    uint32_t headerCrc;   // CRC-32 of bytes 0..11
    uint64_t mftOffset;
    uint32_t mftBytes; // 0: no MFT
    uint32_t flags;

    bool IsModificationInProgress() const { return flags & HEADER_FLAG_MODIFICATION_IN_PROGRESS; }
    const void* Tail() const { return reinterpret_cast<const uint8_t*>(this) + TAIL_OFFSET; }
};
static_assert(sizeof(ArchiveHeader) == 32);
static_assert(offsetof(ArchiveHeader, mftOffset) == ArchiveHeader::TAIL_OFFSET);

// One MFT entry. The extent of an entry is [offset, offset + size rounded up to the
// block size); extents never overlap.
struct MftEntry {
    static constexpr uint8_t FLAG_ENTRY_USED = 1;
    static constexpr uint8_t FLAG_FIRST_STREAM = 2;

    uint64_t offset;     // a multiple of the block size when size is not 0; 0 when empty
    uint32_t size;       // stored bytes, trailer included
    uint16_t extraBytes; // trailer length at the end of the stored bytes; never above size
    uint8_t flags;
    uint8_t stream;
    uint32_t nextStream; // MFT index of the file's next stream entry, 0 at the end
    uint32_t crc;        // CRC-32 of the stored bytes, 0 when empty

    bool IsUsed() const { return flags & FLAG_ENTRY_USED; }
    bool IsFirstStream() const { return flags & FLAG_FIRST_STREAM; }
};
static_assert(sizeof(MftEntry) == 24);
static_assert(offsetof(MftEntry, extraBytes) == 12 && offsetof(MftEntry, flags) == 14 &&
              offsetof(MftEntry, stream) == 15 && offsetof(MftEntry, nextStream) == 16 &&
              offsetof(MftEntry, crc) == 20);

// Entry 0 of every MFT.
struct MftDescriptor {
    static constexpr uint32_t SIGNATURE = 0x1A74664D; // "Mft\x1A"

    uint32_t signature;
    uint32_t generation; // +1 at every MFT write; after 0xFFFFFFFF comes 1, never 0
    uint32_t reserved;
    uint32_t entryCount; // mftBytes / 24
    uint32_t reserved2[2];
};
static_assert(sizeof(MftDescriptor) == sizeof(MftEntry));

// Fixed MFT indices.
constexpr uint32_t INDEX_DESCRIPTOR = 0;
constexpr uint32_t INDEX_HEADER = 1;
constexpr uint32_t INDEX_DIRECTORY = 2;
constexpr uint32_t INDEX_MFT = 3;
constexpr uint32_t INDEX_FIRST_FILE = 16; // also the least entry count of an MFT

// One directory record; fileId 0 marks a free record.
struct ArchiveDirRecord {
    uint32_t fileId;
    uint32_t mftIndex;
};
static_assert(sizeof(ArchiveDirRecord) == 8);

// Trailer records: {u16 recordBytes (header included), u16 tag, payload}.
constexpr uint16_t ARCHIVE_TRAILER_TAG_COMPRESSED = 0x8001; // payload: u32 uncompressed size
constexpr uint16_t ARCHIVE_TRAILER_TAG_REQUIRED = 0x8000;   // tags from here must be known
constexpr uint32_t ARCHIVE_TRAILER_COMPRESSED_BYTES = 8;

// The magic of this program's archives.
uint32_t ArchiveHeaderMagic();
// The header's checksum field as it must be for bytes 0..11.
uint32_t ArchiveHeaderCrc(const ArchiveHeader& header);
// Whether the header makes the file an archive at all: magic, headerBytes, block
// size and checksum.
bool ArchiveHeaderIsValid(const ArchiveHeader& header);
// The generation after `generation` (skips 0).
uint32_t ArchiveNextGeneration(uint32_t generation);
// The MFT checksum: entries 0..2, then 4..count-1 (entry 3, which holds it, left out).
uint32_t ArchiveMftCrc(const MftEntry* entries, uint32_t count);

// Walks the trailer (the last `bytes` bytes of a stream's stored data). False when
// the stream counts as corrupt: a required tag this reader does not know, a
// compression record of the wrong length, or records that do not end exactly at the
// trailer's end. Otherwise *compressed tells whether a compression record was found
// and *uncompressedBytes holds its size (0 without one).
bool ArchiveTrailerParse(const uint8_t* trailer, uint32_t bytes, bool* compressed,
                         uint32_t* uncompressedBytes);

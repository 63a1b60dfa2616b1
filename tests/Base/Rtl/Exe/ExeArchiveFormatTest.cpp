#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeArchiveFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

ArchiveHeader ValidHeader() {
    ArchiveHeader header{};
    header.magic = ArchiveHeaderMagic();
    header.headerBytes = 32;
    header.blockSize = 512;
    header.headerCrc = ArchiveHeaderCrc(header);
    return header;
}

TEST(ExeArchiveFormat, MagicIsTheDigitTwoPlusProductThenHM) {
    ArchiveHeader header = ValidHeader();
    uint8_t bytes[4];
    std::memcpy(bytes, &header.magic, 4);
    EXPECT_EQ(bytes[0], '2' + 1);
    EXPECT_EQ(bytes[1], 'H');
    EXPECT_EQ(bytes[2], 'M');
    EXPECT_EQ(bytes[3], 0x1A);
    uint32_t signature = MftDescriptor::SIGNATURE;
    EXPECT_EQ(std::memcmp(&signature, "Mft\x1A", 4), 0);
}

TEST(ExeArchiveFormat, HeaderChecks) {
    struct Case {
        const char* name;
        void (*edit)(ArchiveHeader&);
        bool fixCrc;
        bool valid;
    };
    const Case cases[] = {
        {"as made", [](ArchiveHeader&) {}, true, true},
        {"other product", [](ArchiveHeader& h) { h.magic += 1; }, true, false},
        {"headerBytes 31", [](ArchiveHeader& h) { h.headerBytes = 31; }, true, false},
        {"headerBytes 64", [](ArchiveHeader& h) { h.headerBytes = 64; }, true, true},
        {"block 0", [](ArchiveHeader& h) { h.blockSize = 0; }, true, false},
        {"block 1", [](ArchiveHeader& h) { h.blockSize = 1; }, true, true},
        {"block 3", [](ArchiveHeader& h) { h.blockSize = 3; }, true, false},
        {"block 65536", [](ArchiveHeader& h) { h.blockSize = 65536; }, true, true},
        {"block 131072", [](ArchiveHeader& h) { h.blockSize = 131072; }, true, false},
        {"checksum stale", [](ArchiveHeader& h) { h.blockSize = 1024; }, false, false},
        // Bytes 16..31 are outside the checksum: rewriting them in place keeps it valid.
        {"tail changed", [](ArchiveHeader& h) { h.mftOffset = 4096, h.mftBytes = 384, h.flags = 3; }, false, true},
    };
    for (const Case& c : cases) {
        ArchiveHeader header = ValidHeader();
        c.edit(header);
        if (c.fixCrc)
            header.headerCrc = ArchiveHeaderCrc(header);
        EXPECT_EQ(ArchiveHeaderIsValid(header), c.valid) << c.name;
    }
}

TEST(ExeArchiveFormat, GenerationSkipsZero) {
    EXPECT_EQ(ArchiveNextGeneration(0), 1u);
    EXPECT_EQ(ArchiveNextGeneration(41), 42u);
    EXPECT_EQ(ArchiveNextGeneration(0xFFFFFFFE), 0xFFFFFFFFu);
    EXPECT_EQ(ArchiveNextGeneration(0xFFFFFFFF), 1u);
}

TEST(ExeArchiveFormat, MftChecksumLeavesOutEntryThree) {
    std::vector<MftEntry> entries(18);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].offset = i * 1000 + 7;
    uint32_t crc = ArchiveMftCrc(entries.data(), 18);
    // The reference: entries 0..2, then 4..17, as one byte run.
    std::vector<uint8_t> bytes(sizeof(MftEntry) * 17);
    std::memcpy(bytes.data(), entries.data(), 3 * sizeof(MftEntry));
    std::memcpy(bytes.data() + 3 * sizeof(MftEntry), entries.data() + 4, 14 * sizeof(MftEntry));
    EXPECT_EQ(crc, CrcCompute(0, bytes.data(), bytes.size()));
    entries[3].crc = crc;
    EXPECT_EQ(ArchiveMftCrc(entries.data(), 18), crc);
    entries[17].crc ^= 1;
    EXPECT_NE(ArchiveMftCrc(entries.data(), 18), crc);
}

TEST(ExeArchiveFormat, TrailerRecords) {
    struct Case {
        const char* name;
        std::vector<uint8_t> trailer;
        bool ok;
        bool compressed;
        uint32_t size;
    };
    const Case cases[] = {
        {"none", {}, true, false, 0},
        {"compressed", {8, 0, 0x01, 0x80, 0x10, 0x27, 0, 0}, true, true, 10000},
        {"optional then compressed", {4, 0, 5, 0, 8, 0, 0x01, 0x80, 3, 0, 0, 0}, true, true, 3},
        {"optional only", {6, 0, 0x34, 0x12, 0xAA, 0xBB}, true, false, 0},
        {"unknown required tag", {4, 0, 0x00, 0x90}, false, false, 0},
        {"0x8000 is required", {4, 0, 0x00, 0x80}, false, false, 0},
        {"compressed record of 12 bytes", {12, 0, 0x01, 0x80, 1, 0, 0, 0, 0, 0, 0, 0}, false, false, 0},
        {"record past the end", {8, 0, 5, 0, 1, 2}, false, false, 0},
        {"compressed record cut short", {8, 0, 0x01, 0x80, 1, 0}, false, false, 0},
        {"left-over bytes", {4, 0, 5, 0, 1, 2}, false, false, 0},
        {"too short for a record", {1, 2, 3}, false, false, 0},
        {"record shorter than its header", {2, 0, 5, 0}, false, false, 0},
        {"zero-length record", {0, 0, 5, 0, 4, 0, 5, 0}, false, false, 0},
    };
    for (const Case& c : cases) {
        bool compressed = true;
        uint32_t size = 99;
        EXPECT_EQ(ArchiveTrailerParse(c.trailer.data(), uint32_t(c.trailer.size()), &compressed, &size), c.ok)
            << c.name;
        if (c.ok) {
            EXPECT_EQ(compressed, c.compressed) << c.name;
            EXPECT_EQ(size, c.size) << c.name;
        }
    }
}

} // namespace

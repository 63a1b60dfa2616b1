/*
 * Converts archive streams between content and stored bytes. On the way in, the parse splits off
 * the trailer and yields a view into the caller's bytes, without a copy; a compressed view then
 * goes to the expand step, with output sized from its uncompressedBytes. On the way out, the
 * encoder writes compressed data plus trailer, or declines.
 */
#include "Base/Rtl/Exe/ExeFileStream.h"

#include "Base/Compress/CmpApi.h"
#include "Base/Rtl/Exe/ExeArchiveFormat.h"
#include "Base/Rtl/Mem.h"

bool ExeFileStreamParse(const uint8_t* stored, uint32_t totalBytes, uint32_t extraBytes,
                        ExeFileStreamView* view) {
    *view = {stored, totalBytes, false, 0};
    // Keeps the subtraction that gives dataBytes from wrapping below zero.
    if (extraBytes > totalBytes)
        return false;
    if (!extraBytes)
        return true;
    uint32_t dataBytes = totalBytes - extraBytes;
    bool compressed;
    uint32_t uncompressedBytes;
    if (!ArchiveTrailerParse(stored + dataBytes, extraBytes, &compressed, &uncompressedBytes))
        return false;
    // The codec never expands, and nothing above the cap is ever compressed.
    if (compressed &&
        (uncompressedBytes > EXE_FILE_STREAM_MAX_UNCOMPRESSED || uncompressedBytes < dataBytes))
        return false;
    *view = {stored, dataBytes, compressed, uncompressedBytes};
    return true;
}

bool ExeFileStreamExpand(const ExeFileStreamView& view, void* output) {
    return CmpDecompress(output, view.uncompressedBytes, view.data, view.dataBytes, nullptr, 0);
}

bool ExeFileStreamEncode(uint8_t* output, const void* content, uint32_t bytes,
                         uint32_t* totalBytes, uint32_t* extraBytes) {
    *totalBytes = bytes;
    *extraBytes = 0;
    if (bytes > EXE_FILE_STREAM_MAX_UNCOMPRESSED || bytes < ARCHIVE_TRAILER_COMPRESSED_BYTES)
        return false;
    uint32_t compressedBytes;
    CmpCompress(output, &compressedBytes, content, bytes, nullptr, 0, 0);
    // The first test keeps the subtraction from wrapping. With 100 bytes of content, 93 compressed
    // bytes are refused, while 92 plus the 8-byte trailer make 100 and are accepted, so the stored
    // form never exceeds the content's size.
    if (compressedBytes >= bytes || bytes - compressedBytes < ARCHIVE_TRAILER_COMPRESSED_BYTES)
        return false;
    uint16_t record[2] = {uint16_t(ARCHIVE_TRAILER_COMPRESSED_BYTES), ARCHIVE_TRAILER_TAG_COMPRESSED};
    MemCopy(output + compressedBytes, record, 4);
    MemCopy(output + compressedBytes + 4, &bytes, 4);
    *totalBytes = compressedBytes + ARCHIVE_TRAILER_COMPRESSED_BYTES;
    *extraBytes = ARCHIVE_TRAILER_COMPRESSED_BYTES;
    return true;
}

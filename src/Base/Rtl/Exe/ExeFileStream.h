// The stored form of an archive stream: the bytes as written, then a trailer of
// records (ExeArchiveFormat.h) whose compression record gives the size to expand
// to. Pure code: the raw file layer reads and writes through it, and the host build
// checks it against damaged records.
#pragma once

#include <cstdint>

// Streams above this size are always stored uncompressed, so a trailer that names a
// larger uncompressed size was never written by this program: it marks the stream
// corrupt instead of sizing an allocation.
constexpr uint32_t EXE_FILE_STREAM_MAX_UNCOMPRESSED = 0x10000000;

// What a stored stream holds, once its bytes passed their CRC check.
struct ExeFileStreamView {
    const uint8_t* data;        // the bytes before the trailer
    uint32_t dataBytes;
    bool compressed;            // the trailer has a compression record
    uint32_t uncompressedBytes; // its size; 0 when not compressed
};

// False when the stream counts as corrupt: the trailer is longer than the stream, is
// malformed (ArchiveTrailerParse), or names an uncompressed size above the cap or
// below the compressed bytes.
bool ExeFileStreamParse(const uint8_t* stored, uint32_t totalBytes, uint32_t extraBytes,
                        ExeFileStreamView* view);
// Expands a compressed view into view.uncompressedBytes at output; false (logged by
// the codec) on corrupt data.
bool ExeFileStreamExpand(const ExeFileStreamView& view, void* output);

// The stored form of `bytes` of content for a compressed write: into `output`, which
// has room for `bytes`, either the compressed bytes and an 8-byte trailer, or - when
// compression saves less than the trailer costs, or the content is above the cap -
// nothing, and false (the caller stores the content as it is, without a trailer).
bool ExeFileStreamEncode(uint8_t* output, const void* content, uint32_t bytes,
                         uint32_t* totalBytes, uint32_t* extraBytes);

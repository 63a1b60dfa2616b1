// Chunk files: a 5-byte header ("ffmh" and a type of 1 to 8), then chunks of {u32 id,
// u32 byte count, bytes}, little-endian, back to back. An HRiff holds one such file
// in memory, read chunk by chunk, edited, and written back as bytes. Data from
// outside is tested with RiffGetType before RiffOpen.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

#include <cstdint>

typedef HandleRec* HRiff;

constexpr uint32_t RIFF_SIGNATURE = 0x686d6666; // "ffmh"
constexpr uint32_t RIFF_TYPE_INVALID = 0;
constexpr uint32_t RIFF_TYPES = 9;
constexpr uint32_t RIFF_HEADER_BYTES = 5;

// Flags of RiffOpen.
constexpr uint32_t RIFF_OPEN_IN_PLACE = 1;  // the caller's image stays valid for the object's life
constexpr uint32_t RIFF_CREATE_WRITE = 2;   // chunks may be written, replacing existing ones
constexpr uint32_t RIFF_CREATE_APPEND = 4;  // new chunks may be added, existing ones not replaced

struct ChunkHdr {
    uint32_t id;
    uint32_t bytes;
};
static_assert(sizeof(ChunkHdr) == 8);

// The type of a chunk file image: 0 when it is shorter than the header, the signature
// differs or the type is not 1 to 8. Never asserts on content.
uint32_t RiffGetType(uint32_t dataBytes, const void* data);
// Opens an image that passed RiffGetType (anything else asserts). A chunk cut short
// by the end of the image, and everything after it, is dropped; zero-byte chunks are
// dropped and logged; of repeated ids the later data counts, at the earlier place.
HRiff RiffOpen(uint32_t flags, uint32_t dataBytes, const void* data);
HRiff RiffCreate(uint32_t type);
uint32_t RiffGetFileType(HRiff riff);
// The chunk's data with a read lock (paired with RiffChunkReadEnd), or null and 0.
const void* RiffChunkRead(HRiff riff, uint32_t id, uint32_t* bytes);
void RiffChunkReadEnd(HRiff riff, uint32_t id);
// The chunk's write buffer, emptied, with the write lock; RiffChunkWriteEnd makes its
// contents the chunk's data (none: the chunk is left out of the file).
TArray<uint8_t>* RiffChunkWrite(HRiff riff, uint32_t id);
void RiffChunkWriteEnd(HRiff riff, uint32_t id);
// Appends the whole file to the array.
void RiffSave(HRiff riff, TArray<uint8_t>* out);

// The zero-terminated text at the cursor, the cursor moved past its terminator; null
// (cursor unchanged) when no terminator lies before the end.
const char* StrListNext(const char** cursor, const char* end);
const char16_t* StrListNext(const char16_t** cursor, const char16_t* end);

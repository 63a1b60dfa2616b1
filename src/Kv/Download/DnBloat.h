// Re-bloating of downloaded files: files come from the file servers stripped of what
// the client can rebuild, and are expanded by kind before the file client stores them.
// The kinds are told apart by content.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// DnBloatGetFileType.
enum : uint32_t {
    DN_BLOAT_KIND_NONE = 0,            // not a chunk file, no known magic
    DN_BLOAT_KIND_TEXTURE = 1,         // "ATEX"
    DN_BLOAT_KIND_SERVER_MAP = 2,      // chunk type 1: never sent to a client
    DN_BLOAT_KIND_MAP = 3,             // chunk type 3
    DN_BLOAT_KIND_MODEL = 4,           // chunk type 2
    DN_BLOAT_KIND_ANIMATION = 5,       // chunk type 5
    DN_BLOAT_KIND_TERRAIN_TEXTURE = 6, // "ATTX"
    DN_BLOAT_KIND_PLAIN_CHUNKS = 7,    // chunk type 8
    DN_BLOAT_KIND_INVALID = 8,         // chunk types 4, 6, 7
};

// DnBloatGetFlags.
constexpr uint32_t DN_BLOAT_FLAG_CLIENT_CONTEXT = 1; // expand on the client's event context
constexpr uint32_t DN_BLOAT_FLAG_EXPENSIVE = 2;

// An expansion that goes on over several calls (textures, models); null when none.
struct DnBloatState;

uint32_t DnBloatGetFileType(uint32_t bytes, const void* data);
// DN_BLOAT_FLAG_CLIENT_CONTEXT | DN_BLOAT_FLAG_EXPENSIVE for maps, else 0.
uint32_t DnBloatGetFlags(uint32_t bytes, const void* data);
// Expands one downloaded file. *failed is 1 when the expansion failed (the file client
// then drops the data and asks again) and no incremental state remains; newData gets the
// expanded file, left empty to store the data unchanged. state may be null; while
// *state is not null after a call, the caller calls again with it.
void DnBloatFile(uint32_t fileId, uint32_t bytes, const void* data, uint32_t* failed,
                 TArray<uint8_t>* newData, DnBloatState** state);

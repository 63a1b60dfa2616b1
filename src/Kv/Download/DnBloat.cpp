// A server map or a chunk file of a type no client file has is bad data from a server:
// the expansion fails (the file is dropped and asked for again) rather than ending the
// program, which would only fetch the same file at the next start.
#include "Kv/Download/DnBloat.h"

#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"

#include <cstring>

namespace {

uint32_t DnBloatKindOfRiff(uint32_t type) {
    switch (type) {
    case 1:
        return DN_BLOAT_KIND_SERVER_MAP;
    case 2:
        return DN_BLOAT_KIND_MODEL;
    case 3:
        return DN_BLOAT_KIND_MAP;
    case 5:
        return DN_BLOAT_KIND_ANIMATION;
    case 8:
        return DN_BLOAT_KIND_PLAIN_CHUNKS;
    default:
        return DN_BLOAT_KIND_INVALID;
    }
}

} // namespace

uint32_t DnBloatGetFileType(uint32_t bytes, const void* data) {
    if (!data)
        return DN_BLOAT_KIND_NONE;
    uint32_t riffType = RiffGetType(bytes, data);
    if (riffType != RIFF_TYPE_INVALID)
        return DnBloatKindOfRiff(riffType);
    if (bytes >= 4 && !std::memcmp(data, "ATEX", 4))
        return DN_BLOAT_KIND_TEXTURE;
    if (bytes >= 4 && !std::memcmp(data, "ATTX", 4))
        return DN_BLOAT_KIND_TERRAIN_TEXTURE;
    return DN_BLOAT_KIND_NONE;
}

uint32_t DnBloatGetFlags(uint32_t bytes, const void* data) {
    return DnBloatGetFileType(bytes, data) == DN_BLOAT_KIND_MAP
               ? DN_BLOAT_FLAG_CLIENT_CONTEXT | DN_BLOAT_FLAG_EXPENSIVE
               : 0;
}

void DnBloat(uint32_t fileId, uint32_t bytes, const void* data, uint32_t* failed,
             TArray<uint8_t>* newData, DnBloatState** state) {
    ASSERT_MSG(failed && newData, "failed && newData");
    *failed = 0;
    if (!state || !*state)
        newData->Shrink(0);
    uint32_t kind = DnBloatGetFileType(bytes, data);
    bool success = true;
    switch (kind) {
    case DN_BLOAT_KIND_SERVER_MAP:
        LogMsg(LOG_ERROR, "DnBloat(%#x): Server map", fileId);
        success = false;
        break;
    case DN_BLOAT_KIND_INVALID:
        LogMsg(LOG_ERROR, "DnBloat(%#x): Invalid riff type", fileId);
        success = false;
        break;
    default:
        // Stored as it came until the kind's expander exists.
        break;
    }
    if (state && *state)
        return;
    if (!success) {
        *failed = 1;
        return;
    }
    if (newData->Count() &&
        (newData->Count() < bytes || std::memcmp(newData->Ptr(), data, bytes)))
        LogMsg(LOG_ERROR, "Bloating mismatch %#x type %u", fileId, kind);
}

// A server map or a chunk file of a type no client file has is bad data from a server:
// the expansion fails (the file is dropped and asked for again) rather than ending the
// program, which would only fetch the same file at the next start.
#include "Kv/Download/DnBloat.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Model/MdlBloat.h"
#include "Base/Services/Riff.h"

#include <cstring>

// The kind is kept so that later calls go on with the same bloater.
struct DnBloatState {
    uint32_t kind;
    ImgAtexBloatState* texture;
    MdlBloatState* model;
};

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

void DnBloatFile(uint32_t fileId, uint32_t bytes, const void* data, uint32_t* failed,
                 TArray<uint8_t>* newData, DnBloatState** state) {
    ASSERT_MSG(failed && newData, "failed && newData");
    *failed = 0;
    DnBloatState* cont = state ? *state : nullptr;
    if (!cont)
        newData->Shrink(0);
    uint32_t kind = cont ? cont->kind : DnBloatGetFileType(bytes, data);
    ImgAtexBloatState* texture = cont ? cont->texture : nullptr;
    MdlBloatState* model = cont ? cont->model : nullptr;
    bool success = true;
    switch (kind) {
    case DN_BLOAT_KIND_TEXTURE:
        success = GrImageAtexDecode(bytes, data, newData, state ? &texture : nullptr) != 0;
        break;
    case DN_BLOAT_KIND_SERVER_MAP:
        LogMsg(LOG_ERROR, "DnBloatFile(%#x): Server map", fileId);
        success = false;
        break;
    case DN_BLOAT_KIND_MAP:
        success = MapBloat(fileId, bytes, data, nullptr, nullptr, nullptr);
        break;
    case DN_BLOAT_KIND_MODEL:
    case DN_BLOAT_KIND_ANIMATION:
        success = MdlBloatFile(fileId, bytes, data, state ? &model : nullptr);
        break;
    case DN_BLOAT_KIND_TERRAIN_TEXTURE:
        // A tile the terrain meets unbloated is rebuilt there, so the download stands.
        MapBloatTerrainTexture(bytes, data, newData);
        break;
    case DN_BLOAT_KIND_INVALID:
        LogMsg(LOG_ERROR, "DnBloatFile(%#x): Invalid riff type", fileId);
        success = false;
        break;
    default:
        break;
    }
    if (texture || model) {
        if (!cont) {
            cont = static_cast<DnBloatState*>(MemAlloc(sizeof(DnBloatState), MEM_FLAG_ZERO));
            cont->kind = kind;
            *state = cont;
        }
        cont->texture = texture;
        cont->model = model;
        return;
    }
    if (cont) {
        MemFree(cont);
        *state = nullptr;
    }
    if (!success) {
        *failed = 1;
        return;
    }
    if (newData->Count() &&
        (newData->Count() < bytes || std::memcmp(newData->Ptr(), data, bytes)))
        LogMsg(LOG_ERROR, "Bloating mismatch %#x type %u", fileId, kind);
}

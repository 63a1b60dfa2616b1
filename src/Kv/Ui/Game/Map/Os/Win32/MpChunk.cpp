/*
 * Streams the detail images of a map around a requested window and turns each into a textured
 * model shaped by the explored bits. A request adds a record to the hash and queues its file in
 * the pending list; the tick builds from that list and passes a new model to the fading list.
 * Eviction and the destructor take a record out of all three. The hash owns the records while the
 * two lists only borrow them, so a record must be deleted through IDestroy alone. The first
 * material built decides for the whole cache whether further chunks are made.
 */
#include "Kv/Ui/Game/Map/Os/Win32/MpChunk.h"

#include "Kv/Ui/Game/Map/MpExploredLayer.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"

#include <cstddef>

namespace {

HGrMaterial MpChunkCreateMaterial(HGrTexture texture, HGrTexture ramp) {
    // One pass, stage 0 the chunk image, stage 1 the ramp at the explored value.
    const uint32_t bufferOp = 7, stageCount = 2;
    // Entry i of each two-element array belongs to stage i, so all of them must keep the same
    // length and order.
    const uint32_t stageWord[2] = {9, 514};
    const HGrTexture textures[2] = {texture, ramp};
    const uint32_t colorOp[2] = {0, 0};
    const uint32_t alphaOp[2] = {16, 13};
    const uint32_t texFlags[2] = {384, 384};
    const int32_t texArray[2] = {0, 1};
    const int32_t texTransform[2] = {-1, -1};
    return GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, stageWord, textures, colorOp,
                                  alphaOp, texFlags, texArray, texTransform,
                                  GM_MAP_CHUNK_MATERIAL_FLAGS, 0);
}

// The far edges are the near edges plus one chunk, which is where the next chunk starts, so
// neighbours meet without a gap.
Rect2f MpChunkRect(const GmMapChunk* chunk) {
    const float left = float(chunk->x) * GM_MAP_CHUNK_PIXELS,
                top = float(chunk->y) * GM_MAP_CHUNK_PIXELS;
    return {left, top, left + GM_MAP_CHUNK_PIXELS, top + GM_MAP_CHUNK_PIXELS};
}

Coord2u MpChunkBlockOrigin(const GmMapChunk* chunk) {
    return {chunk->x * GM_MAP_CHUNK_CELLS, chunk->y * GM_MAP_CHUNK_CELLS};
}

} // namespace

GmMapChunkCache::GmMapChunkCache(uint32_t world, GmMapChunkFileProc fileProc)
    : m_world(world), m_fileProc(fileProc ? fileProc : ConstWorldMapGetChunkFile),
      m_hash(LinkOffset<GmMapChunk>(&GmMapChunk::link), 8) {
    const ConstWorldData* data = ConstWorldGetData(world);
    m_chunks = {data->chunkCX, data->chunkCY};
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(GM_MAP_RAMP_FILE, path);
    m_ramp = GrTextureCreateFromFile(path, GM_MAP_RAMP_FLAGS);
}

GmMapChunkCache::~GmMapChunkCache() {
    // IDestroy unlinks the head, which is what makes this loop advance and end.
    while (GmMapChunk* chunk = m_hash.Head())
        IDestroy(chunk);
    HandleCloseIfValid(m_ramp);
}

GmMapChunk* GmMapChunkCache::Find(uint32_t x, uint32_t y) const {
    return m_hash.Find(THashKeyVal<GmMapChunkKey>({x, y}));
}

void GmMapChunkCache::RequestVisibleChunks(const GmMapRangeU& window, float elapsed,
                                           bool* firstRequest) {
    for (uint32_t y = window.y0; y < window.y1 && y < m_chunks.y; ++y) {
        for (uint32_t x = window.x0; x < window.x1 && x < m_chunks.x; ++x) {
            if (GmMapChunk* chunk = Find(x, y)) {
                chunk->lastUse = elapsed;
                continue;
            }
            // After a refusal no new records are made, but the branch above still refreshes the
            // cached ones.
            if (m_materialFlags == GM_MAP_MATERIAL_REFUSED)
                continue;
            auto* chunk = new GmMapChunk{};
            chunk->SetValue({x, y});
            chunk->x = x;
            chunk->y = y;
            chunk->fade = GM_MAP_CHUNK_FADE;
            m_hash.Add(chunk);
            // The record is already in the hash, so a chunk without a file is remembered too and
            // is not looked up again until it is evicted.
            if (const char16_t* name = m_fileProc(m_world, {x, y}))
                chunk->file = FileOpen(name, FILE_OPEN_READ, nullptr);
            if (chunk->file) {
                m_pending.Add(&chunk, 1);
                // The first request blocks on each file so that the map opens with its detail in
                // place. Fade 0 marks the chunk as fully shown, and it never enters the fading
                // list.
                if (*firstRequest) {
                    BuildChunk(chunk, true);
                    IRemoveFrom(&m_pending, chunk);
                    chunk->fade = 0;
                }
            }
            chunk->lastUse = elapsed;
        }
    }
    *firstRequest = false;
}

void GmMapChunkCache::Tick(float dt) {
    for (GmMapChunk* chunk : m_pending) {
        // False leaves the chunk queued and lets a later one whose file is ready go first.
        if (!BuildChunk(chunk, false))
            continue;
        // Shrinking the list inside a range loop is allowed here only because the break below
        // follows at once. A chunk given up also ends the search for this tick.
        IRemoveFrom(&m_pending, chunk);
        if (chunk->model)
            m_fading.Add(&chunk, 1);
        break;
    }
    for (uint32_t i = 0; i < m_fading.Count();) {
        // Removal moves the next chunk into slot i, so i advances only when nothing was removed.
        // With dt 0.1 the fade runs 0.25, 0.15, 0.05, -0.05 and the chunk leaves on the third
        // tick.
        GmMapChunk* chunk = m_fading[i];
        chunk->fade -= dt;
        if (chunk->fade <= 0)
            IRemoveFrom(&m_fading, chunk);
        else
            ++i;
    }
}

// False means the chunk must stay pending; true means it is finished with, and then only
// chunk->model tells success from failure. The caller takes it off the pending list.
bool GmMapChunkCache::BuildChunk(GmMapChunk* chunk, bool wait) {
    ASSERT_MSG(chunk->file, "chunk->file");
    ASSERT_MSG(!chunk->model, "!chunk->model");
    if (m_materialFlags == GM_MAP_MATERIAL_REFUSED)
        return false;
    if (!wait && !FileIsReady(chunk->file))
        return false;
    uint32_t bytes = 0;
    const void* data = FileLockData(chunk->file, &bytes);
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    if (!data || !GrImageLoadFromMemory(bytes, data, &bits, nullptr, &format, &dims, &levels)) {
        LogMsg(LOG_ERROR, "GmMapChunkCache: chunk (%u, %u) image cannot be read", chunk->x,
               chunk->y);
        // Only a lock that succeeded is released. With file and model both null the record stays
        // as a marker that stops another attempt until eviction.
        if (data)
            FileUnlockData(chunk->file, data);
        HandleClose(chunk->file);
        chunk->file = nullptr;
        return true;
    }
    // Flags 33 hand the decoded bits to the texture, which frees them.
    static_assert(GM_MAP_CHUNK_TEXTURE_FLAGS & GR_TEXTURE_TRANSFER_OWNERSHIP);
    HGrTexture texture = GrTextureCreate(bits, format, dims, levels, GM_MAP_CHUNK_TEXTURE_FLAGS);
    HGrMaterial material = MpChunkCreateMaterial(texture, m_ramp);
    // The device is asked once per cache, with the first chunk that decodes; later chunks skip the
    // test.
    if (m_materialFlags == GM_MAP_MATERIAL_UNTESTED) {
        if (!GrDeviceValidateMaterial(nullptr, material)) {
            // The device cannot draw the two stages: no chunk detail for this view.
            LogMsg(LOG_ERROR, "GmMapChunkCache: the device refused the chunk material");
            m_materialFlags = GM_MAP_MATERIAL_REFUSED;
            HandleClose(material);
            HandleClose(texture);
            FileUnlockData(chunk->file, data);
            return true;
        }
        m_materialFlags = GM_MAP_MATERIAL_VALID;
    }
    HGrGeoset geoset = GmMapBuildChunkGeoset(MpChunkRect(chunk), GmMapExploredBitsGet(),
                                             MpChunkBlockOrigin(chunk));
    const HHandle geometry[1] = {geoset};
    const HHandle materials[1] = {material};
    chunk->model = GrModelCreate(1, geometry, materials, nullptr, nullptr);
    // The geoset is in the view's space already.
    IGrModelResetWorldTransform(IGrModelFromHandle(chunk->model), 0);
    // The record keeps just the model, so the local handles are closed once it has been created
    // from them.
    HandleClose(geoset);
    HandleClose(material);
    HandleClose(texture);
    FileUnlockData(chunk->file, data);
    return true;
}

void GmMapChunkCache::Evict(float elapsed) {
    for (GmMapChunk* chunk = m_hash.Head(); chunk;) {
        // The successor is read first because IDestroy deletes the chunk. A chunk last used at 5
        // goes at 15, not at 14.9.
        GmMapChunk* next = m_hash.Next(chunk);
        if (elapsed - chunk->lastUse >= GM_MAP_CHUNK_EVICT)
            IDestroy(chunk);
        chunk = next;
    }
}

void GmMapChunkCache::RefreshChunks(const GmMapRangeU& range) {
    const GmMapExploredBits bits = GmMapExploredBitsGet();
    for (GmMapChunk* chunk = m_hash.Head(); chunk; chunk = m_hash.Next(chunk)) {
        // Chunks without a model are skipped, since BuildChunk reads the current bits when their
        // turn comes.
        if (!chunk->model || chunk->x < range.x0 || chunk->x >= range.x1 || chunk->y < range.y0 ||
            chunk->y >= range.y1)
            continue;
        HGrGeoset geoset =
            GmMapBuildChunkGeoset(MpChunkRect(chunk), bits, MpChunkBlockOrigin(chunk));
        // Submodel 0 is the only one BuildChunk creates; material and texture stay as they are.
        GrModelSetSubmodelGeometry(chunk->model, 0, geoset);
        HandleClose(geoset);
    }
}

void GmMapChunkCache::IDestroy(GmMapChunk* chunk) {
    m_hash.Remove(chunk);
    IRemoveFrom(&m_pending, chunk);
    IRemoveFrom(&m_fading, chunk);
    HandleCloseIfValid(chunk->file);
    HandleCloseIfValid(chunk->model);
    delete chunk;
}

// A chunk that is not in the list is no error: IDestroy calls this for both lists without knowing
// where the chunk is.
void GmMapChunkCache::IRemoveFrom(TArray<GmMapChunk*>* list, GmMapChunk* chunk) {
    for (uint32_t i = 0; i < list->Count(); ++i) {
        if ((*list)[i] == chunk) {
            // The lists keep their order: oldest pending first, fading in build order.
            for (uint32_t j = i + 1; j < list->Count(); ++j)
                (*list)[j - 1] = (*list)[j];
            list->Shrink(list->Count() - 1);
            return;
        }
    }
}

// The world map's high-detail chunk images: a cache of one record per chunk the view has
// asked for, their files read in the background, at most one turned into a model per
// frame, a short fade-in, and eviction once a chunk has been out of the window a while.
// Windows only, as the archive file layer it reads through.
#pragma once

#include "Kv/Const/ConstWorld.h"
#include "Kv/Ui/Game/Map/MpExplored.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

constexpr float GM_MAP_CHUNK_FADE = 0.25f;   // seconds of fade-in
constexpr float GM_MAP_CHUNK_EVICT = 10.0f;  // seconds out of the window before eviction
constexpr uint32_t GM_MAP_RAMP_FILE = 52024; // the explored-ramp texture
constexpr uint32_t GM_MAP_RAMP_FLAGS = 16;
constexpr uint32_t GM_MAP_CHUNK_TEXTURE_FLAGS = 33;
constexpr uint32_t GM_MAP_CHUNK_MATERIAL_FLAGS = 992;

// m_materialFlags: the device has not yet judged the chunk material, took it, refused it.
constexpr uint32_t GM_MAP_MATERIAL_REFUSED = 0;
constexpr uint32_t GM_MAP_MATERIAL_UNTESTED = 1;
constexpr uint32_t GM_MAP_MATERIAL_VALID = 2;

struct GmMapChunkKey {
    uint32_t x, y;
    bool operator==(const GmMapChunkKey& other) const { return x == other.x && y == other.y; }
};
static_assert(sizeof(GmMapChunkKey) == 8);

struct GmMapChunk : THashKeyVal<GmMapChunkKey> {
    uint32_t x, y;
    float fade;
    HFile file;
    float lastUse;
    HGrModel model;
    THashLink<GmMapChunk> link;
};

// The chunk file of a cell of the world; null when there is none.
using GmMapChunkFileProc = const char16_t* (*)(uint32_t world, ConstWorldCell cell);

class GmMapChunkCache {
public:
    // fileProc null: the world's chunk list of the constant tables.
    GmMapChunkCache(uint32_t world, GmMapChunkFileProc fileProc = nullptr);
    ~GmMapChunkCache();
    GmMapChunkCache(const GmMapChunkCache&) = delete;
    GmMapChunkCache& operator=(const GmMapChunkCache&) = delete;

    // Every chunk of `window` (chunks, x1 and y1 exclusive) inside the world's
    // chunkCX x chunkCY: a cached one is marked used at `elapsed`, a new one is opened
    // (and, on the first request, built at once without fade-in).
    void RequestVisibleChunks(const GmMapRangeU& window, float elapsed, bool* firstRequest);
    // At most one pending chunk built; fades advanced by dt.
    void Tick(float dt);
    // Whether the chunk was handled (built, or given up); wait reads its file to the end.
    bool BuildChunk(GmMapChunk* chunk, bool wait);
    // Chunks last used 10 seconds or more before `elapsed` are destroyed.
    void Evict(float elapsed);
    // New geometry for the built chunks of `range` from the current bits.
    void RefreshChunks(const GmMapRangeU& range);

    GmMapChunk* Find(uint32_t x, uint32_t y) const;
    GmMapChunk* Head() const { return m_hash.Head(); }
    GmMapChunk* Next(const GmMapChunk* chunk) const { return m_hash.Next(chunk); }
    uint32_t PendingCount() const { return m_pending.Count(); }
    uint32_t FadingCount() const { return m_fading.Count(); }
    uint32_t MaterialFlags() const { return m_materialFlags; }
    HGrTexture RampTexture() const { return m_ramp; }

private:
    void IDestroy(GmMapChunk* chunk);
    static void IRemoveFrom(TArray<GmMapChunk*>* list, GmMapChunk* chunk);

    uint32_t m_world;
    GmMapChunkFileProc m_fileProc;
    Coord2u m_chunks;
    HGrTexture m_ramp = nullptr;
    THash<GmMapChunk, THashKeyVal<GmMapChunkKey>> m_hash;
    TArray<GmMapChunk*> m_pending;
    TArray<GmMapChunk*> m_fading;
    uint32_t m_materialFlags = GM_MAP_MATERIAL_UNTESTED;
};

// Inside the texture module: modification records, the file caches of 2-D and cube
// textures, and the calls between the texture data and the 2-D file cache.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

enum EGrTexModType : uint32_t {
    GR_TEX_MOD_ADJUST = 1,
    GR_TEX_MOD_BLT = 3,
    GR_TEX_MOD_COPY = 4,
    GR_TEX_MOD_REMOVE_LEVEL = 7,
    GR_TEX_MOD_UNPACK = 8,
};

struct GrTexBltArgs {
    Coord2u dest;
    ImgRect rect;
    uint32_t level;
    uint32_t flags;
};

// Sits in the target's queue and, with a reference held, in the source's.
struct GrTexMod {
    GrTexModLink m_linkSource;
    GrTexModLink m_linkTarget;
    uint32_t m_modType;
    float m_adjust[5];
    GrTexBltArgs m_blt;
    uint32_t m_flag;
};

// Runs D's queue (and, record by record, the other data's) as far as order, readiness
// and, unless forced, the frame's budget allow.
void IGrTexDataProcessQueue(CIGrTexture2dData* data, bool forced);
void IGrTexDataQueueAdjust(CIGrTexture2dData* data, const float params[5]);
void IGrTexDataQueueBlt(CIGrTexture2dData* data, CIGrTexture2dData* source, const GrTexBltArgs& args);
void IGrTexDataQueueCopy(CIGrTexture2dData* data, CIGrTexture2dData* source);
void IGrTexDataQueueRemoveLevel(CIGrTexture2dData* data, bool release);
void IGrTexDataQueueUnpack(CIGrTexture2dData* data, uint32_t mode);
void IGrTexDataFramePass();
uint32_t IGrTexDataGetCount();
uint32_t IGrTexDataGetPendingModCount();

// The transparent DXT1 block that unloaded and failed textures show (one block fills
// each level of a 4 x 4 chain).
inline constexpr uint8_t GR_TEX_PLACEHOLDER_BLOCK[8] = {0xFF, 0xFF, 0xFF, 0xFF,
                                                        0xFF, 0xFF, 0xFF, 0xFF};

// ---------------------------------------------------------------------------------
// File caches (GrTexFileCache.cpp): 2-D and cube textures keep one each.

// A file is cached once for a full mip chain (key 1) and once for a single level (0).
struct GrTexFileKey {
    const char16_t* m_name;
    uint32_t m_key;
    uint32_t GetHash() const { return StrHashI(m_name) ^ m_key; }
    bool operator==(const GrTexFileKey& other) const {
        return m_key == other.m_key && !StrCmpI(m_name, other.m_name);
    }
};

struct GrTexFileRecord : GrTexFileKey {
    uint32_t m_polled = 0;
    CIGrTexture2dData* m_data = nullptr;
    void* m_file = nullptr;
    bool m_cached = false; // in the name table
    THashLink<GrTexFileRecord> m_hashLink;
    TLink<GrTexFileRecord> m_pendingLink;
};

// Records by name and key, and the loads pending: each is polled at most once in
// GR_TEXTURE_POLL_FRAMES frames, and a frame stops polling once it has decoded more than
// GR_TEXTURE_FRAME_BYTES. A failed file logs one message and leaves the kind's placeholder.
class CIGrTexFileCache {
public:
    // kind names the files in the log ("Texture", "Cube texture").
    explicit CIGrTexFileCache(const char16_t* kind);
    virtual ~CIGrTexFileCache() = default;
    CIGrTexFileCache(const CIGrTexFileCache&) = delete;
    CIGrTexFileCache& operator=(const CIGrTexFileCache&) = delete;

    // flags: the creator's texture flags, which choose the key.
    GrTexFileRecord* Find(const char16_t* name, uint32_t flags) const;
    // A cached record of data's file, pending its first load step.
    GrTexFileRecord* Add(const char16_t* name, uint32_t flags, CIGrTexture2dData* data);
    // The first load step of a record Add made: the data takes the record, unless the
    // file is a plain one that cannot be opened (the record goes, the placeholder stays).
    void Start(GrTexFileRecord* record);
    // Out of the name table; a pending load goes on.
    void Uncache(GrTexFileRecord* record);
    void Destroy(GrTexFileRecord* record);
    // Read again from the file.
    void Requeue(GrTexFileRecord* record) { m_pending.LinkTail(record); }
    static bool IsPending(const GrTexFileRecord* record) {
        return record->m_pendingLink.IsLinked();
    }
    // One load step; bytes (optional) adds the file bytes decoded. False only for a plain
    // file that cannot be opened.
    bool LoadStep(GrTexFileRecord* record, bool forced, uint32_t* bytes);
    // The per-frame poll of the pending loads.
    void PollFrame();
    uint32_t GetCachedCount() const { return m_cachedCount; }
    uint32_t GetPendingCount() const;

protected:
    // The decoded image, one block for MemFree, or null when the bytes are not of a
    // format of the kind.
    virtual void* Decode(uint32_t size, const void* bytes, uint32_t* format, Coord2u* dims,
                         uint32_t* levels) = 0;
    // Hands data a decoded image of usable dimensions.
    virtual void Adopt(CIGrTexture2dData* data, void* image, uint32_t format, const Coord2u& dims,
                       uint32_t levels) = 0;
    // Makes data the transparent placeholder of a failed file.
    virtual void SetPlaceholder(CIGrTexture2dData* data) = 0;
    // The data's pointer to its record.
    virtual GrTexFileRecord*& RecordOf(CIGrTexture2dData* data) = 0;

private:
    void Report(GrTexFileRecord* record, const char16_t* what);

    const char16_t* m_kind;
    THash<GrTexFileRecord, GrTexFileKey> m_table;
    TList<GrTexFileRecord> m_pending;
    uint32_t m_frame = 0;
    uint32_t m_cachedCount = 0;
};

// The 2-D cache's records (GrTexture.cpp).
bool IGrTexFileIsOpen(const GrTexFileRecord* record);
// One load step; bytes (optional) adds the file bytes decoded. False only for a plain
// file that cannot be opened.
bool IGrTexFileLoadStep(GrTexFileRecord* record, bool forced, uint32_t* bytes);
void IGrTexFileDestroy(GrTexFileRecord* record);
// Takes the data out of the name cache (it keeps loading when it still is).
void IGrTexFileDetach(CIGrTexture2dData* data);

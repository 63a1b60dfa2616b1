// 2-D textures: the pixels on the core's side (texture data, a graphics id of kind 10,
// shared by the texture objects behind HGrTexture handles), their pending
// modifications applied in order under a per-frame budget, the file-name cache with
// loading spread over frames, and the callbacks through which back ends describe,
// upload and update a texture. Game thread only.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/Img/ImgBlt.h"

#include <atomic>
#include <cstdint>

// Handle type "HGrTexture", access key 'grtx'.
using HGrTexture = HHandle;
constexpr uint32_t GR_TEXTURE_KEY = HandleKey("grtx");

// Texture flags (the creator's, stored without GR_TEXTURE_TRANSFER_OWNERSHIP).
constexpr uint32_t GR_TEXTURE_TRANSFER_OWNERSHIP = 0x1;
constexpr uint32_t GR_TEXTURE_BLIT_SOURCE = 0x2;
constexpr uint32_t GR_TEXTURE_CURSOR = 0x4; // 32 x 32 only
constexpr uint32_t GR_TEXTURE_KEEP_DETAIL_LEVEL = 0x8;
constexpr uint32_t GR_TEXTURE_NO_DETAIL_REDUCTION = 0x10;
constexpr uint32_t GR_TEXTURE_SINGLE_LEVEL = 0x20;
constexpr uint32_t GR_TEXTURE_ENABLE_MODIFICATION = 0x40;
constexpr uint32_t GR_TEXTURE_ONE_BIT_ALPHA = 0x80;
constexpr uint32_t GR_TEXTURE_FORCE_MIP_LEVELS = 0x100;
constexpr uint32_t GR_TEXTURE_HIGH_PRIORITY = 0x200;
constexpr uint32_t DDI_TEXTURE_RENDER_TARGET = 0x10000;
constexpr uint32_t DDI_TEXTURE_TRANSFER_DEVICE = 0x20000;

constexpr uint32_t GR_TEXTURE_CURSOR_SIDE = 32;
// Modification units a frame while the limit is on.
constexpr uint32_t GR_TEXTURE_MOD_LIMIT = 60;
// A pending file is polled at most once in this many frames.
constexpr uint32_t GR_TEXTURE_POLL_FRAMES = 10;
// File bytes decoded a frame before the service stops loading.
constexpr uint32_t GR_TEXTURE_FRAME_BYTES = 65535;

class CIGrTexture;
class CIGrTexture2dData;
struct GrTexFileRecord;
struct GrTexMod;

// One side of a modification record: its place in one data's queue.
struct GrTexModLink {
    CIGrTexture2dData* data;
    GrTexMod* prev;
    GrTexMod* next;
};

class CIGrTexture2dData : public CIGrIdObject {
public:
    explicit CIGrTexture2dData(uint32_t flags);
    ~CIGrTexture2dData() override;

    void AddDataRef();
    void ReleaseDataRef();

    virtual void AddOwner(CIGrTexture* texture, bool readOnly);
    virtual void RemoveOwner(CIGrTexture* texture);
    virtual void DiscardBits();
    virtual CIGrTexture2dData* Clone(uint32_t flags);
    virtual void Update();
    virtual void GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags);
    virtual uint32_t GetFlags() const { return m_flags; }
    virtual uint32_t GetFormat();
    virtual uint32_t GetType() const { return DDI_TEXTURE_2D; }
    virtual bool IsIdle() const { return m_ready && !m_modHead; }
    virtual bool DetachIfUnique();
    virtual bool SaveToFile(const char16_t* fileName);

    bool IsRenderTarget() const { return m_flags & DDI_TEXTURE_RENDER_TARGET; }
    // rejected (optional) is set when an offered allocation was copied instead.
    void SetBits(uint8_t** bits, uint32_t format, const Coord2u& dims, uint32_t levelsProvided,
                 uint32_t levelsWanted, bool transfer, bool* rejected);
    // A description without pixels (blank textures, render targets).
    void SetDescription(uint32_t format, const Coord2u& dims, uint32_t levels);
    void ReleaseDeviceCopies();
    void MarkDirtyRect(const uint32_t rect[4]);
    void MarkDirtyAll();
    // Level pixels; without bits the 4 x 4 placeholder's description and null.
    void GetLevel(uint32_t level, uint8_t** bits, uint32_t* format, Coord2u* dims);
    // Reads the file again (the bits went to the devices); forced completes an open read.
    void Reload(bool force);
    void ReloadIfDiscarded();
    // Completes the read of the data's file when one is open.
    void CompleteOpenLoad();

    // Both sides at least 4 and powers of two.
    static bool CheckDimsError(const Coord2u& dims);

    uint8_t** m_bits = nullptr;
    Coord2u m_dims{};
    uint32_t m_dirtyRect[4] = {};
    GrTexFileRecord* m_file = nullptr;
    uint32_t m_flags;
    uint32_t m_format;
    uint32_t m_levels = 0;
    uint32_t m_ownerCount = 0;
    CIGrTexture* m_readOnlyTexture = nullptr;
    uint8_t m_ready = 0;
    uint8_t m_uploadPending = 0;
    uint8_t m_valid = 1;
    GrTexMod* m_modHead = nullptr;
    GrTexMod* m_modTail = nullptr;
    TLink<CIGrTexture2dData> m_pendingLink;
    TLink<CIGrTexture2dData> m_dirtyLink;
    std::atomic<int32_t> m_dataRefs{0};
};

// The object behind an HGrTexture handle. It has no id of its own (the data has), but
// callers that hold texture objects as id objects keep working.
class CIGrTexture : public CIGrIdObject {
public:
    CIGrTexture() : CIGrIdObject(DDI_IDS) {}
    ~CIGrTexture() override;

    using ReleaseProc = void (*)(CIGrTexture* texture, void* arg);
    CIGrTexture2dData* m_data = nullptr;
    ReleaseProc m_releaseProc = nullptr;
    void* m_releaseArg = nullptr;
};

// Texture objects (module-internal; texture objects travel as CIGrIdObject*).
CIGrTexture* IGrTextureCreateObject(CIGrTexture2dData* data, bool readOnly);
void IGrTextureSetReleaseProc(CIGrIdObject* texture, CIGrTexture::ReleaseProc proc, void* arg);
CIGrTexture2dData* IGrTextureGetData(CIGrIdObject* texture);
void IGrTextureUpdate(CIGrIdObject* texture);
bool IGrTextureIsIdle(CIGrIdObject* texture);
// Private copies made by IGrTextureMakeUnique so far.
uint32_t IGrTextureGetCopyCount();
// As GrTextureCreate; the handle is the caller's reference.
HGrTexture IGrTextureCreate(uint8_t** bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                            uint32_t flags);

// Creators: each returns a new handle.
HGrTexture GrTextureCreate(uint8_t** bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                           uint32_t flags);
HGrTexture GrTextureCreateBlank(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t flags);
HGrTexture GrTextureCreateRenderTarget(const Coord2u& dims, bool alpha);
HGrTexture GrTextureCreateRenderTargetEx(const Coord2u& dims, uint32_t format, bool priority);
void GrTextureSetRenderTargetSize(HGrTexture texture, const Coord2u& dims, uint32_t format);
// Loads over the following frames; a placeholder until then (and for good when the
// file is bad). fileName may encode an archive file id.
HGrTexture GrTextureCreateFromFile(const char16_t* fileName, uint32_t flags);
HGrTexture GrTextureDuplicate(HGrTexture texture);

// Modifications: run at once, or queued behind earlier ones of the same textures.
void GrTextureAdjust(HGrTexture texture, float brightness, float contrast, float hue, float saturation,
                     float value);
void GrTextureBlt(HGrTexture dest, const Coord2u& destPos, HGrTexture source, const ImgRect& sourceRect,
                  uint32_t sourceLevel, uint32_t bltFlags);
void GrTextureCopy(HGrTexture dest, const Coord2u& destPos, HGrTexture source, uint32_t bltFlags);
void GrTextureRemoveLevel(HGrTexture texture, bool release);
void GrTextureUnpack(HGrTexture texture, uint32_t mode);
void GrTextureSetModificationLimit(bool on);
void GrTextureResetModificationCount();
uint32_t IGrTextureGetModificationCount();

// Alpha (0..255) of a DXT5 texture at uv in 0..1.
uint32_t GrTextureSampleAlpha(HGrTexture texture, const Coord2f& uv, uint32_t level);

// The device's hooks: changed rectangles at each submit, the per-frame service.
void IGrTextureFlushUpdates();
void GrTextureEndFrame();

// The formats a back end may try for a texture of this format, best first, ending
// with GR_FORMATS; returns the count before the end.
uint32_t IGrTextureCandidateFormats(uint32_t format, uint32_t out[16]);

// Back-end callbacks (texture ids of kind 10). dest and pitch of DdiTextureBltRect
// hold the rectangle's first texel of each level of the texture.
void DdiTextureDiscardBits(uint32_t textureId);
bool DdiTextureBlt(uint32_t textureId, uint32_t level, void* dest, uint32_t pitch, uint32_t destFormat);
bool DdiTextureBltRect(uint32_t textureId, const uint32_t rect[4], void* const dest[],
                       const uint32_t pitch[], uint32_t destFormat);
bool DdiTextureGetInfo(uint32_t textureId, uint32_t* width, uint32_t* height, uint32_t* levels,
                       uint32_t* flags);
bool DdiTextureGetFormat(uint32_t textureId, uint32_t quality, uint32_t* format, uint32_t* bitsPerPixel);
uint32_t DdiTextureGetType(uint32_t textureId);
bool DdiTextureIsValid(uint32_t textureId);

// Module state for tests: live data objects, records in the file cache, records
// waiting to load, data with queued modifications.
struct GrTextureStats {
    uint32_t dataCount;
    uint32_t cachedFiles;
    uint32_t pendingLoads;
    uint32_t pendingMods;
};
void IGrTextureGetStats(GrTextureStats* stats);

// Keeps up to this many bytes of texel blocks that texture data gives up, for new data
// of the same format, dimensions and levels (oldest given up first); 0 frees them all
// and keeps none (the default). For owners that rebuild the same textures often.
void GrTextureKeepSpareBits(uint64_t bytes);
void IGrTextureGetSpareBits(uint32_t* count, uint64_t* bytes);

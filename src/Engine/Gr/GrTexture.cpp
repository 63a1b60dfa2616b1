// Texture objects, creators, the 2-D file cache, and the back-end callbacks.
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrTextureInt.h"

#include "Engine/Gr/GrCube.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgSample.h"

namespace {

// Counts the copies made by IGrTextureMakeUnique; nothing else changes it.
uint32_t s_texCopyCount;

// ---------------------------------------------------------------------------------
// The file cache.

class CGrTexFileCache2d : public CIGrTexFileCache {
public:
    CGrTexFileCache2d() : CIGrTexFileCache(u"Texture") {}

protected:
    // The loader's table of level pointers travels through the base class as a plain pointer. Null
    // is the failure signal that LoadStep reports as an unrecognized format, so the assert holds
    // the loader's result and the pointer to the same answer.
    void* Decode(uint32_t size, const void* bytes, uint32_t* format, Coord2u* dims,
                 uint32_t* levels) override {
        uint8_t** bits = nullptr;
        uint32_t result = GrImageLoadFromMemory(size, bytes, &bits, nullptr, format, dims, levels);
        ASSERT_MSG(!!result == (bits != nullptr), "result == (bits != NULL)");
        return bits;
    }
    void Adopt(CIGrTexture2dData* data, void* image, uint32_t format, const Coord2u& dims,
               uint32_t levels) override {
        // The loader's full-chain block is adopted where it fits, else copied.
        data->SetBits(static_cast<uint8_t**>(image), format, dims, levels, levels, true, nullptr);
    }
    // Ownership is not passed on, because the block is a shared constant. The address of the local
    // pointer serves as a level table with one entry, so SetBits must be done with that table when
    // it returns.
    void SetPlaceholder(CIGrTexture2dData* data) override {
        data->m_valid = 0;
        const uint8_t* block = GR_TEX_PLACEHOLDER_BLOCK;
        data->SetBits(const_cast<uint8_t**>(&block), GR_FORMAT_DXT1, {4, 4}, 1, 0, false, nullptr);
    }
    // Returned by reference so that the base class can read, set and clear the link without
    // knowing which kind of texture data it serves.
    GrTexFileRecord*& RecordOf(CIGrTexture2dData* data) override { return data->m_file; }
};

// Built on first use and never deleted, so textures released late during shutdown still find a
// cache.
CIGrTexFileCache& GrTexFiles() {
    static auto* s_texFiles = new CGrTexFileCache2d;
    return *s_texFiles;
}

CIGrTexture* GrTexFromHandle(HGrTexture texture) {
    auto* object = static_cast<CIGrTexture*>(HandleGet(texture, GR_TEXTURE_KEY));
    ASSERT_MSG(object, "texturePtr");
    return object;
}

CIGrTexture* GrTex2dFromHandle(HGrTexture texture) {
    CIGrTexture* object = GrTexFromHandle(texture);
    ASSERT_MSG(IGrTextureGetType(object) == DDI_TEXTURE_2D, "IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D");
    return object;
}

HGrTexture GrTexMakeHandle(CIGrTexture* object) {
    ASSERT(PropIsInteractive());
    return HandleCreate(object, "HGrTexture", GR_TEXTURE_KEY);
}

// The object to modify: data of its own, which allows modification.
CIGrTexture2dData* GrTexModTarget(HGrTexture texture, const char* what) {
    CIGrTexture* object = GrTex2dFromHandle(texture);
    // May replace the object's data with a copy, so m_data has to be read after this call. A
    // pointer fetched earlier could still name the data shared with other textures.
    IGrTextureMakeUnique(object);
    CIGrTexture2dData* data = object->m_data;
    ASSERT_MSG(data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION, what);
    return data;
}

CIGrTexture2dData* GrTexDataById(uint32_t textureId) {
    return IGrIdGet<CIGrTexture2dData>(DDI_ID_TEXTURE, textureId);
}

} // namespace

bool IGrTexFileIsOpen(const GrTexFileRecord* record) {
    return record->m_file != nullptr;
}

void IGrTexFileDestroy(GrTexFileRecord* record) {
    GrTexFiles().Destroy(record);
}

// A record that is still pending only leaves the table, so a later request for the same name
// starts a new record instead of picking up this data. One with no load pending is destroyed at
// once.
void IGrTexFileDetach(CIGrTexture2dData* data) {
    GrTexFileRecord* record = data->m_file;
    if (CIGrTexFileCache::IsPending(record))
        GrTexFiles().Uncache(record);
    else
        GrTexFiles().Destroy(record);
}

bool IGrTexFileLoadStep(GrTexFileRecord* record, bool forced, uint32_t* bytes) {
    return GrTexFiles().LoadStep(record, forced, bytes);
}

// Works only for data that came from a file. With force set, the load is pushed through here if
// the record has a file open after the requeue, without asking whether the file is ready;
// otherwise it is left to later steps of the cache.
void CIGrTexture2dData::Reload(bool force) {
    ASSERT_MSG(m_file, "m_file");
    m_ready = 0;
    GrTexFileRecord* record = m_file;
    GrTexFiles().Requeue(record);
    if (force && record->m_file)
        IGrTexFileLoadStep(record, true, nullptr);
    DebugTrace("CIGrTexture2dData::Reload() Forcing reload of texture data from file '%ls'",
               reinterpret_cast<const wchar_t*>(record->m_name));
}

// ---------------------------------------------------------------------------------
// Texture objects.

CIGrTexture::~CIGrTexture() {
    // The callback runs before the data is let go, so it can still query the texture it is given.
    if (m_releaseProc)
        m_releaseProc(this, m_releaseArg);
    if (m_data)
        m_data->RemoveOwner(this);
}

// The new object is registered as an owner of the data; its destructor takes that registration
// back. The readOnly argument tells the data which kind of owner it gains.
CIGrTexture* IGrTextureCreateObject(CIGrTexture2dData* data, bool readOnly) {
    ASSERT_MSG(data, "data");
    auto* object = new CIGrTexture;
    object->m_data = data;
    data->AddOwner(object, readOnly);
    return object;
}

void IGrTextureSetReleaseProc(CIGrIdObject* texture, CIGrTexture::ReleaseProc proc, void* arg) {
    auto* object = static_cast<CIGrTexture*>(texture);
    object->m_releaseProc = proc;
    object->m_releaseArg = arg;
}

CIGrTexture2dData* IGrTextureGetData(CIGrIdObject* texture) {
    return static_cast<CIGrTexture*>(texture)->m_data;
}

CIGrIdObject* IGrTextureFromHandle(HGrTexture texture) {
    return static_cast<CIGrIdObject*>(HandleGet(texture, GR_TEXTURE_KEY));
}

uint32_t IGrTextureGetId(CIGrIdObject* texture) {
    return IGrTextureGetData(texture)->m_id;
}

void IGrTextureResolve(CIGrIdObject* texture) {
    IGrTextureGetData(texture)->Update();
}

void IGrTextureUpdate(CIGrIdObject* texture) {
    IGrTextureGetData(texture)->Update();
}

bool IGrTextureIsIdle(CIGrIdObject* texture) {
    return IGrTextureGetData(texture)->IsIdle();
}

uint32_t IGrTextureGetType(CIGrIdObject* texture) {
    return IGrTextureGetData(texture)->GetType();
}

bool IGrTextureIsReady(CIGrIdObject* texture) {
    return IGrTextureGetData(texture)->m_ready;
}

// Gives the same counter as IGrTextureGetCopyCount. Two different readings mean that some texture
// object was moved to copied data in between, so a data pointer or id remembered for it may be out
// of date.
uint32_t IGrTextureGetGeneration() {
    return s_texCopyCount;
}

uint32_t IGrTextureGetCopyCount() {
    return s_texCopyCount;
}

// Copy on write. If DetachIfUnique succeeds, the object keeps its data; otherwise it moves to a
// clone with the same flags. The clone is attached before the object leaves the old data, so the
// object has valid data throughout.
void IGrTextureMakeUnique(CIGrIdObject* texture) {
    auto* object = static_cast<CIGrTexture*>(texture);
    CIGrTexture2dData* old = object->m_data;
    if (old->DetachIfUnique())
        return;
    // The clone's copy holds the old data until it has run.
    CIGrTexture2dData* copy = old->Clone(old->GetFlags());
    object->m_data = copy;
    copy->AddOwner(object, false);
    old->RemoveOwner(object);
    ++s_texCopyCount;
}

HGrTexture IGrTextureCreate(uint32_t textureType, bool ready) {
    if (textureType == DDI_TEXTURE_CUBE)
        return IGrTextureCubeCreateTest(ready);
    auto* data = new CIGrTexture2dData(GR_TEXTURE_ENABLE_MODIFICATION);
    // Builds a zeroed 4x4 ARGB texture. The count 3 given to SetBits covers the 4x4, 2x2 and 1x1
    // levels, and the allocation is handed over with ownership, so it is not freed here. Without
    // ready, the data gets neither description nor bits.
    if (ready) {
        uint8_t** bits = ImgMemAlloc(GR_FORMAT_ARGB_8888, {4, 4}, 0, nullptr);
        for (uint32_t level = 0; level < ImgCalcLevelCount({4, 4}); ++level)
            MemZero(bits[level], ImgCalcFormatLevelSize(GR_FORMAT_ARGB_8888, {4, 4}, level));
        data->SetBits(bits, GR_FORMAT_ARGB_8888, {4, 4}, 3, 3, true, nullptr);
    }
    return GrTexMakeHandle(IGrTextureCreateObject(data, false));
}

// ---------------------------------------------------------------------------------
// Creators.

namespace {

// Shared by both creators that take bits; they differ only in the trace text. Paletted formats,
// bad dimensions and a level count of zero are caller errors. A rejected ownership transfer is
// traced, but the texture is still created.
HGrTexture GrTexCreate(uint8_t** bits, uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t flags,
                       const char* rejectTrace) {
    ASSERT_MSG(bits, "bits");
    ASSERT_MSG(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_MSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERT_MSG(!CIGrTexture2dData::CheckDimsError(dims), "!CIGrTexture2dData::CheckDimsError(dims)");
    ASSERT_MSG(levels, "levels");
    auto* data = new CIGrTexture2dData(flags);
    bool rejected = false;
    data->SetBits(bits, format, dims, levels, levels, flags & GR_TEXTURE_TRANSFER_OWNERSHIP, &rejected);
    if (rejected)
        DebugTrace(rejectTrace, dims.x, dims.y, levels);
    // Without GR_TEXTURE_ENABLE_MODIFICATION the object is registered as a read-only owner.
    return GrTexMakeHandle(IGrTextureCreateObject(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION)));
}

// Sets a description with one level and supplies no bits, since the contents come from rendering.
HGrTexture GrTexCreateRenderTarget(const Coord2u& dims, uint32_t format, uint32_t flags) {
    auto* data = new CIGrTexture2dData(flags);
    data->SetDescription(format, dims, 1);
    return GrTexMakeHandle(IGrTextureCreateObject(data, false));
}

} // namespace

HGrTexture IGrTextureCreate(uint8_t** bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                            uint32_t flags) {
    return GrTexCreate(bits, format, dims, levels, flags,
                       "IGrTextureCreate(): Transfer of texture ownership rejected (%ux%u, %u levels)");
}

HGrTexture GrTextureCreate(uint8_t** bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                           uint32_t flags) {
    return GrTexCreate(bits, format, dims, levels, flags,
                       "GrTextureCreate(): Transfer of texture ownership rejected (%ux%u, %u levels)");
}

// Modification is switched on whatever the caller passed, because the contents can only arrive
// through later changes. An explicit level count is accepted only together with
// GR_TEXTURE_FORCE_MIP_LEVELS.
HGrTexture GrTextureCreateBlank(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t flags) {
    ASSERT_MSG(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_MSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERT_MSG(!CIGrTexture2dData::CheckDimsError(dims), "!CIGrTexture2dData::CheckDimsError(dims)");
    ASSERT_MSG(!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS), "!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS)");
    auto* data = new CIGrTexture2dData(flags | GR_TEXTURE_ENABLE_MODIFICATION);
    if ((data->m_flags & GR_TEXTURE_CURSOR) &&
        (dims.x != GR_TEXTURE_CURSOR_SIDE || dims.y != GR_TEXTURE_CURSOR_SIDE)) {
        // A cursor of the wrong size is logged but not refused: the caller still gets a handle, to
        // data without a description.
        LogMsg(LOG_ERROR, "Cursor dimensions must be %ux%u", GR_TEXTURE_CURSOR_SIDE, GR_TEXTURE_CURSOR_SIDE);
    } else {
        // A forced count wins over the single-level flag, and without either the count is
        // calculated from the dimensions. Forcing with levels 0 yields 0, which is raised to 1
        // below so that the description has at least one level.
        uint32_t count = (flags & GR_TEXTURE_FORCE_MIP_LEVELS) ? levels
                         : (data->m_flags & GR_TEXTURE_SINGLE_LEVEL) ? 1
                                                                     : ImgCalcLevelCount(dims);
        data->SetDescription(format, dims, count ? count : 1);
    }
    return GrTexMakeHandle(IGrTextureCreateObject(data, false));
}

HGrTexture GrTextureCreateRenderTarget(const Coord2u& dims, bool alpha) {
    return GrTexCreateRenderTarget(dims, alpha ? GR_FORMAT_ARGB_8888 : GR_FORMAT_XRGB_8888,
                                   DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS |
                                       GR_TEXTURE_NO_DETAIL_REDUCTION);
}

HGrTexture GrTextureCreateRenderTargetEx(const Coord2u& dims, uint32_t format, bool priority) {
    return GrTexCreateRenderTarget(dims, format,
                                   DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS |
                                       GR_TEXTURE_NO_DETAIL_REDUCTION | (priority ? GR_TEXTURE_HIGH_PRIORITY : 0));
}

// Changes the data in place, without IGrTextureMakeUnique, so each texture object sharing it takes
// on the new size and format. The back-end id is released after both fields are set.
void GrTextureSetRenderTargetSize(HGrTexture texture, const Coord2u& dims, uint32_t format) {
    CIGrTexture2dData* data = GrTex2dFromHandle(texture)->m_data;
    ASSERT_MSG(data->GetFlags() & DDI_TEXTURE_RENDER_TARGET, "data->GetFlags() & DDI_TEXTURE_RENDER_TARGET");
    data->m_dims = dims;
    data->m_format = format;
    GrIdRelease(DDI_ID_TEXTURE, data->m_id);
}

// Requests for the same name share one data object through the file cache. On a miss the order is
// Add, create the object, make the handle, then Start.
HGrTexture GrTextureCreateFromFile(const char16_t* fileName, uint32_t flags) {
    ASSERT_MSG(fileName, "filename");
    ASSERT_MSG(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP), "!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP)");
    GrTexFileRecord* record = GrTexFiles().Find(fileName, flags);
    CIGrTexture2dData* data;
    bool fresh = false;
    if (record) {
        data = record->m_data;
        if ((data->m_flags & DDI_TEXTURE_TRANSFER_DEVICE) &&
            (flags & (GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION))) {
            // The new request needs bits in memory, so they are read again if the data is valid
            // and ready but no longer holds them. Data that is not ready is left alone, and so is
            // the placeholder, whose m_valid is 0.
            if (data->m_valid && !data->m_bits && data->m_ready)
                data->Reload(false);
            data->m_flags &= ~DDI_TEXTURE_TRANSFER_DEVICE;
        }
        // Flags are only added here. A later request can widen what the shared data allows but
        // cannot narrow it for those who already use it.
        data->m_flags |= flags;
        if (data->m_flags & GR_TEXTURE_ENABLE_MODIFICATION)
            data->m_flags |= GR_TEXTURE_BLIT_SOURCE;
    } else {
        data = new CIGrTexture2dData(flags);
        record = GrTexFiles().Add(fileName, flags, data);
        fresh = true;
    }
    CIGrTexture* object;
    // Read-only requests reuse the one object held in m_readOnlyTexture and so differ only in
    // their handles. A request to modify gets an object of its own, which IGrTextureMakeUnique can
    // later move to separate data.
    if ((flags & GR_TEXTURE_ENABLE_MODIFICATION) || !data->m_readOnlyTexture)
        object = IGrTextureCreateObject(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    else
        object = data->m_readOnlyTexture;
    HGrTexture handle = GrTexMakeHandle(object);
    // Comes last because Start can finish or fail on the spot: by now the data has an owner and
    // the handle exists. On failure the record is gone, but the handle stays usable and shows the
    // placeholder.
    if (fresh)
        GrTexFiles().Start(record);
    return handle;
}

// No pixels are copied. A modifiable texture gets a second object on the same data, and the copy
// waits until one of them is changed through GrTexModTarget; otherwise the new handle names the
// same object.
HGrTexture GrTextureDuplicate(HGrTexture texture) {
    CIGrTexture* object = GrTexFromHandle(texture);
    CIGrTexture2dData* data = object->m_data;
    if (data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION)
        object = IGrTextureCreateObject(data, false);
    return GrTexMakeHandle(object);
}

// ---------------------------------------------------------------------------------
// Modifications.

void GrTextureAdjust(HGrTexture texture, float brightness, float contrast, float hue, float saturation,
                     float value) {
    CIGrTexture2dData* data = GrTexModTarget(texture, "data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
    // The queue takes the five values by position, so this order has to match what
    // IGrTexDataQueueAdjust expects.
    const float params[5] = {brightness, contrast, hue, saturation, value};
    IGrTexDataQueueAdjust(data, params);
}

void GrTextureBlt(HGrTexture dest, const Coord2u& destPos, HGrTexture source, const ImgRect& sourceRect,
                  uint32_t sourceLevel, uint32_t bltFlags) {
    ASSERT_MSG(dest, "destPtr");
    ASSERT_MSG(source, "sourcePtr");
    CIGrTexture* sourceObject = GrTex2dFromHandle(source);
    CIGrTexture2dData* data = GrTexModTarget(dest, "destData.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
    GrTexBltArgs args = {destPos, sourceRect, sourceLevel, bltFlags};
    // The source data is read only now, after the target was made unique. If both handles name one
    // object, its data may just have been replaced, and a pointer taken earlier would be to the
    // old data.
    IGrTexDataQueueBlt(data, sourceObject->m_data, args);
}

void GrTextureCopy(HGrTexture dest, const Coord2u& destPos, HGrTexture source, uint32_t bltFlags) {
    // The rectangle runs to UINT32_MAX in place of the real size, so the queued blit has to cut it
    // to the source level.
    GrTextureBlt(dest, destPos, source, {0, 0, UINT32_MAX, UINT32_MAX}, 0, bltFlags);
}

void GrTextureRemoveLevel(HGrTexture texture, bool release) {
    IGrTexDataQueueRemoveLevel(GrTexModTarget(texture, "data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION"),
                               release);
}

void GrTextureUnpack(HGrTexture texture, uint32_t mode) {
    IGrTexDataQueueUnpack(GrTexModTarget(texture, "data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION"), mode);
}

uint32_t GrTextureSampleAlpha(HGrTexture texture, const Coord2f& uv, uint32_t level) {
    CIGrTexture2dData* data = GrTex2dFromHandle(texture)->m_data;
    // Sampling needs current bits at once, so the call may block: discarded bits are requested
    // again, an open load is completed, and only then are queued modifications run, since they
    // apply to the loaded pixels.
    data->ReloadIfDiscarded();
    if (data->m_modHead || !data->m_ready) {
        DebugTrace("GrTextureSampleAlpha blocking on texture data.");
        data->CompleteOpenLoad();
        data->Update();
    }
    // Levels past the end fall back to the smallest: with 3 levels, a request for 7 samples level
    // 2. The test for zero keeps the unsigned subtraction from wrapping.
    uint32_t last = data->m_levels ? data->m_levels - 1 : 0;
    if (level > last)
        level = last;
    uint8_t* bits;
    uint32_t format;
    Coord2u dims;
    data->GetLevel(level, &bits, &format, &dims);
    return ImgSampleDxt5Alpha(bits, format, dims, uv);
}

// ---------------------------------------------------------------------------------
// The per-frame service.

void GrTextureEndFrame() {
    // Loads go first, so bits that arrive in this frame are already in place when the data pass
    // runs.
    GrTexFiles().PollFrame();
    IGrTexDataFramePass();
}

// The two file counts cover the 2-D cache only. The pending loads are counted by walking the list
// on each call.
void IGrTextureGetStats(GrTextureStats* stats) {
    stats->dataCount = IGrTexDataGetCount();
    stats->cachedFiles = GrTexFiles().GetCachedCount();
    stats->pendingLoads = GrTexFiles().GetPendingCount();
    stats->pendingMods = IGrTexDataGetPendingModCount();
}

// ---------------------------------------------------------------------------------
// Back-end callbacks.

uint32_t IGrTextureCandidateFormats(uint32_t format, uint32_t out[16]) {
    uint32_t n = 0;
    out[n++] = format;
    const uint32_t kind = ImgFmtClassify(format);
    auto add = [&](uint32_t f) { out[n++] = f; };
    if (!(kind & IMG_FMT_BUMP_DUDV)) {
        const bool alpha = kind & IMG_FMT_ALPHA;
        if (kind & IMG_FMT_PACKED_LUMINANCE)
            add(GR_FORMAT_AL_88);
        if (format == GR_FORMAT_RGB_888)
            add(GR_FORMAT_ARGB_8888);
        else if (format == GR_FORMAT_RGB_555)
            add(GR_FORMAT_ARGB_1555);
        else if (format == GR_FORMAT_DXTA)
            add(GR_FORMAT_DXT5);
        else if (format == GR_FORMAT_DXT1)
            add(GR_FORMAT_DXT3);
        if (!alpha && format != GR_FORMAT_RGB_565)
            add(GR_FORMAT_RGB_565);
        if (!alpha && format != GR_FORMAT_RGB_555)
            add(GR_FORMAT_RGB_555);
        // RGB_555 is left out because its ARGB_1555 entry was already added as the closest match
        // above.
        if (!(kind & IMG_FMT_ALPHA_MULTIBIT) && format != GR_FORMAT_ARGB_1555 && format != GR_FORMAT_RGB_555)
            add(GR_FORMAT_ARGB_1555);
        if (format != GR_FORMAT_ARGB_4444)
            add(GR_FORMAT_ARGB_4444);
        bool ended = false;
        if (!alpha) {
            if (format == GR_FORMAT_RGB_888) {
                // RGB_888 put ARGB_8888 near the front of the list, so ending here avoids adding
                // it twice.
                ended = true;
            } else {
                add(GR_FORMAT_RGB_888);
                if (format != GR_FORMAT_XRGB_8888)
                    add(GR_FORMAT_XRGB_8888);
            }
        }
        if (!ended && format != GR_FORMAT_ARGB_8888)
            add(GR_FORMAT_ARGB_8888);
    }
    out[n] = GR_FORMATS;
    return n;
}

void DdiTextureDiscardBits(uint32_t textureId) {
    GrTexDataById(textureId)->DiscardBits();
}

bool DdiTextureBlt(uint32_t textureId, uint32_t level, void* dest, uint32_t pitch, uint32_t destFormat) {
    CIGrTexture2dData* data = GrTexDataById(textureId);
    ASSERT_MSG(data->GetType() == DDI_TEXTURE_2D, "data.GetType() == DDI_TEXTURE_2D");
    uint8_t* bits;
    uint32_t format;
    Coord2u dims;
    data->GetLevel(level, &bits, &format, &dims);
    // The placeholder is a single 4x4 block, so the area read is cut to it: a 256x2 level becomes
    // 4x2.
    if (!bits) {
        bits = const_cast<uint8_t*>(GR_TEX_PLACEHOLDER_BLOCK);
        format = GR_FORMAT_DXT1;
        dims = {dims.x < 4 ? dims.x : 4, dims.y < 4 ? dims.y : 4};
    }
    uint8_t* to[1] = {static_cast<uint8_t*>(dest)};
    const uint8_t* from[1] = {bits};
    uint32_t passes = 0;
    GrImageBlt(to, nullptr, destFormat, &pitch, from, nullptr, format, nullptr, dims, 1, 0, &passes);
    // The pixels have been converted either way; more than one pass means there was no direct
    // conversion for this pair of formats, which is reported.
    if (passes > 1)
        IGrReportMissingBlitter(__FILE__, __LINE__, "DdiTextureBlt()", destFormat, format, 0);
    return true;
}

// The rectangle is left, top, right, bottom in texels of level 0, with right and bottom exclusive,
// and is scaled down for each level. Returns false for an id that is no longer valid or when there
// are no bits to copy.
bool DdiTextureBltRect(uint32_t textureId, const uint32_t rect[4], void* const dest[], const uint32_t pitch[],
                       uint32_t destFormat) {
    if (!IGrIdGetMgr(DDI_ID_TEXTURE).IsValid(textureId))
        return false;
    CIGrTexture2dData* data = GrTexDataById(textureId);
    ASSERT_MSG(data->GetType() == DDI_TEXTURE_2D, "data.GetType() == DDI_TEXTURE_2D");
    ASSERT_MSG(!data->IsRenderTarget(), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    data->ReloadIfDiscarded();
    if (!data->m_bits)
        return false;
    Coord2u block;
    ImgFmtGetBlockDims(&block, data->m_format);
    Coord2u destBlock;
    ImgFmtGetBlockDims(&destBlock, destFormat);
    // Edges are aligned to the wider of the two blocks, so that they fall on block borders in both
    // formats. From a 1x1 format to a 4x4 one, the alignment is 4x4.
    if (destBlock.x > block.x)
        block = destBlock;
    uint32_t pitches[MAX_LEVEL_COUNT];
    ImgBltCalcPitches(data->m_format, data->m_dims.x, data->m_levels < MAX_LEVEL_COUNT ? data->m_levels : 1,
                      pitches);
    const uint32_t bitCount = ImgFmtGetBitCount(data->m_format);
    for (uint32_t level = 0; level < data->m_levels && level < MAX_LEVEL_COUNT - 1; ++level) {
        Coord2u dims = {ImgCalcLevelSide(data->m_dims.x, level), ImgCalcLevelSide(data->m_dims.y, level)};
        // The level's rectangle, widened to whole blocks and kept inside the level.
        uint32_t x0 = (rect[0] >> level) / block.x * block.x, y0 = (rect[1] >> level) / block.y * block.y;
        // Far edges round up where near edges round down, so partly covered texels are included.
        // With 4-wide blocks, x from 5 to 13 at level 1 gives 2 and 7, widened to 0 and 8.
        uint32_t x1 = ((rect[2] + (1u << level) - 1) >> level), y1 = ((rect[3] + (1u << level) - 1) >> level);
        x1 = (x1 + block.x - 1) / block.x * block.x;
        y1 = (y1 + block.y - 1) / block.y * block.y;
        // The limit is the level's size in whole blocks, not in texels: a 2x2 level with 4x4
        // blocks allows 4x4, since its one block cannot be split.
        uint32_t padX = (dims.x + block.x - 1) / block.x * block.x, padY = (dims.y + block.y - 1) / block.y * block.y;
        x1 = x1 < padX ? x1 : padX;
        y1 = y1 < padY ? y1 : padY;
        if (x0 >= x1 || y0 >= y1)
            continue;
        Coord2u sourceBlock;
        ImgFmtGetBlockDims(&sourceBlock, data->m_format);
        // The offset counts in the source's own blocks, which can be smaller than the alignment
        // block. For a 4x4 format with 4 bits per texel, x0 = 8 is 2 blocks, or 2 * 4 * 4 * 4 / 8
        // = 16 bytes. The 64-bit casts keep the products from overflowing.
        const uint8_t* from[1] = {data->m_bits[level] + uint64_t(y0 / sourceBlock.y) * pitches[level] +
                                  uint64_t(x0 / sourceBlock.x) * bitCount * sourceBlock.x * sourceBlock.y / 8};
        // No offset is added on this side: dest[level] must already point at the widened
        // rectangle's top left corner.
        uint8_t* to[1] = {static_cast<uint8_t*>(dest[level])};
        uint32_t passes = 0;
        ImgBltLevels(to, nullptr, destFormat, &pitch[level], from, nullptr, data->m_format, &pitches[level],
                     {x1 - x0, y1 - y0}, 1, 0, &passes);
    }
    return true;
}

bool DdiTextureGetInfo(uint32_t textureId, uint32_t* width, uint32_t* height, uint32_t* levels,
                       uint32_t* flags) {
    Coord2u dims;
    GrTexDataById(textureId)->GetInfo(&dims, levels, flags);
    *width = dims.x;
    *height = dims.y;
    return true;
}

// The quality is an index into the candidate list, with 0 for the texture's own format, so a
// caller can count upwards until this returns false. Past the end the outputs are GR_FORMATS and 0
// bits.
bool DdiTextureGetFormat(uint32_t textureId, uint32_t quality, uint32_t* format, uint32_t* bitsPerPixel) {
    uint32_t candidates[16];
    uint32_t count = IGrTextureCandidateFormats(GrTexDataById(textureId)->GetFormat(), candidates);
    uint32_t chosen = quality < count ? candidates[quality] : uint32_t(GR_FORMATS);
    *format = chosen;
    if (chosen >= GR_FORMATS) {
        *bitsPerPixel = 0;
        return false;
    }
    *bitsPerPixel = ImgFmtGetBitCount(chosen);
    return true;
}

uint32_t DdiTextureGetType(uint32_t textureId) {
    return GrTexDataById(textureId)->GetType();
}

// Answers for ids that may have been released, without looking up the data behind them.
bool DdiTextureIsValid(uint32_t textureId) {
    return IGrIdGetMgr(DDI_ID_TEXTURE).IsValid(textureId);
}

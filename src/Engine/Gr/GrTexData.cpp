// Texture data: pixels, the modification queues and the per-frame budget.
#include "Engine/Gr/GrTextureInt.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgUnpack.h"

namespace {

uint32_t s_texDataCount;
// Cost of the modifications applied since the last reset. Unforced work stops once it reaches the
// limit.
uint32_t s_texDataModCount;
uint32_t s_texDataModLimit = GR_TEXTURE_MOD_LIMIT;

// Made on first use and not destroyed, so the list also serves data created before main or deleted
// at exit.
TList<CIGrTexture2dData>& GrTexDataPendingMods() {
    static auto* s_texDataPendingMods =
        new TList<CIGrTexture2dData>(LinkOffset<CIGrTexture2dData>(&CIGrTexture2dData::m_pendingLink));
    return *s_texDataPendingMods;
}

TList<CIGrTexture2dData>& GrTexDataDirtyRects() {
    static auto* s_texDataDirtyRects =
        new TList<CIGrTexture2dData>(LinkOffset<CIGrTexture2dData>(&CIGrTexture2dData::m_dirtyLink));
    return *s_texDataDirtyRects;
}

uint32_t GrTexDataFullLevels(uint32_t flags, const Coord2u& dims) {
    return (flags & GR_TEXTURE_SINGLE_LEVEL) ? 1 : ImgCalcLevelCount(dims);
}

Coord2u GrTexDataLevelDims(const Coord2u& dims, uint32_t level) {
    return {ImgCalcLevelSide(dims.x, level), ImgCalcLevelSide(dims.y, level)};
}

// Same-format copy of whole levels.
void GrTexDataCopyLevels(uint8_t* const* dest, uint8_t* const* source, uint32_t format, const Coord2u& dims,
                         uint32_t levels) {
    for (uint32_t level = 0; level < levels; ++level)
        MemCopy(dest[level], source[level], ImgCalcFormatLevelSize(format, dims, level));
}

void GrTexDataGenerate(uint8_t* const* bits, uint32_t format, const Coord2u& dims, uint32_t provided,
                       uint32_t wanted) {
    if (provided >= wanted)
        return;
    // The image library's filters where the format has one; any other through ARGB.
    if (ImgMipFindFilter(format))
        ImgMipGenerate(bits, format, dims, nullptr, provided, wanted);
    else
        GrImageGenerateMips(bits, nullptr, format, dims, provided, wanted, 0.0f);
}

// A record with a source sits in two queues at once, the target's and the source's, with one link
// for each. Target and source must differ, or the right link could not be told from the data.
GrTexModLink& GrTexDataLinkOf(GrTexMod* mod, const CIGrTexture2dData* data) {
    if (mod->m_linkTarget.data == data)
        return mod->m_linkTarget;
    ASSERT_MSG(mod->m_linkSource.data == data, "mod->m_linkSource.data == data");
    return mod->m_linkSource;
}

void GrTexDataAppend(CIGrTexture2dData* data, GrTexMod* mod) {
    GrTexModLink& link = GrTexDataLinkOf(mod, data);
    // Records stay in the order they were queued. A data with records is also put on the pending
    // list, which IGrTexDataFramePass works through.
    link.prev = data->m_modTail;
    link.next = nullptr;
    if (data->m_modTail)
        GrTexDataLinkOf(data->m_modTail, data).next = mod;
    else
        data->m_modHead = mod;
    data->m_modTail = mod;
    GrTexDataPendingMods().LinkTail(data);
}

void GrTexDataUnlinkSide(CIGrTexture2dData* data, GrTexMod* mod) {
    GrTexModLink& link = GrTexDataLinkOf(mod, data);
    // A neighbour may use this data in the other role, as source where this record has it as
    // target, so its link has to be looked up afresh.
    if (link.prev) {
        ASSERT_MSG(link.prev->m_linkTarget.data == data || link.prev->m_linkSource.data == data,
                   "prev->m_linkTarget.data == data");
        GrTexDataLinkOf(link.prev, data).next = link.next;
    } else {
        data->m_modHead = link.next;
    }
    if (link.next)
        GrTexDataLinkOf(link.next, data).prev = link.prev;
    else
        data->m_modTail = link.prev;
    link.prev = link.next = nullptr;
    // The pending list holds data with work to do, so an empty queue takes the data off it.
    if (!data->m_modHead)
        GrTexDataPendingMods().Unlink(data);
}

// Unlinks both sides, drops the source's reference and frees the record.
void GrTexDataFreeMod(GrTexMod* mod) {
    CIGrTexture2dData* source = mod->m_linkSource.data;
    GrTexDataUnlinkSide(mod->m_linkTarget.data, mod);
    if (source)
        GrTexDataUnlinkSide(source, mod);
    // The reference is dropped last: it can delete the source, whose destructor frees whatever its
    // queue still holds, so this record must be out of that queue by then.
    delete mod;
    if (source)
        source->ReleaseDataRef();
}

CIGrTexture2dData* GrTexDataOther(GrTexMod* mod, const CIGrTexture2dData* data) {
    return mod->m_linkTarget.data == data ? mod->m_linkSource.data : mod->m_linkTarget.data;
}

bool GrTexDataIsLoadOpen(const CIGrTexture2dData* data) {
    return data->m_file && IGrTexFileIsOpen(data->m_file);
}

// Texel blocks given up while spares are kept, for the next data of the same format,
// dimensions and levels: a rebuilt texture then reuses mapped memory instead of paying
// page faults and the heap's decommits again. Oldest given up first.
struct GrTexSpare {
    uint8_t** bits;
    uint32_t format;
    Coord2u dims;
    uint32_t levels;
    uint64_t bytes;
};

constexpr uint32_t GR_TEX_SPARE_SLOTS = 256;

GrTexSpare s_texSpares[GR_TEX_SPARE_SLOTS];
uint32_t s_texSpareCount;
uint64_t s_texSpareBytes;
uint64_t s_texSpareLimit;

void GrTexDataDropSpare(uint32_t index) {
    MemFree(s_texSpares[index].bits);
    s_texSpareBytes -= s_texSpares[index].bytes;
    --s_texSpareCount;
    // Closes the gap in order, so index 0 stays the oldest.
    for (uint32_t i = index; i < s_texSpareCount; ++i)
        s_texSpares[i] = s_texSpares[i + 1];
}

// The bytes of the block ImgMemAlloc(format, dims, levels, nullptr) makes; 0 when bits
// is not laid out exactly so (a palette, a block cut by a level, another slot count),
// which keeps such blocks out of the spares.
uint64_t GrTexDataPlainBytes(uint8_t* const* bits, uint32_t format, const Coord2u& dims, uint32_t levels) {
    if (!bits || format >= GR_FORMATS || !levels || levels > ImgCalcLevelCount(dims))
        return 0;
    uint32_t slots = ImgMemCalcLevelSlots(levels);
    uint64_t slotBytes, paletteBytes, dataBytes;
    Coord2u blockSize;
    ImgFmtGetBlockDims(&blockSize, format);
    ImgMemCalcSizes(ImgFmtGetBitCount(format), blockSize, dims, levels, slots, false, &slotBytes, &paletteBytes, &dataBytes);
    // The last level has to start right behind the slot table, as it is stored first in a plain
    // block; ImgMemValidate then checks the levels as a whole.
    if (bits[levels - 1] != reinterpret_cast<const uint8_t*>(bits) + slotBytes ||
        !ImgMemValidate(bits, format, dims, levels, false))
        return 0;
    return slotBytes + dataBytes;
}

// Texels of the data's format, dimensions and levels; a spare's old texels or fresh ones.
uint8_t** GrTexDataAllocBits(uint32_t format, const Coord2u& dims, uint32_t levels) {
    // Searched from the newest down. The match must be exact, and the block may still hold another
    // texture's texels, so a caller has to write every level or clear it.
    for (uint32_t i = s_texSpareCount; i--;) {
        const GrTexSpare& spare = s_texSpares[i];
        if (spare.format == format && spare.dims.x == dims.x && spare.dims.y == dims.y && spare.levels == levels) {
            uint8_t** bits = spare.bits;
            s_texSpareBytes -= spare.bytes;
            --s_texSpareCount;
            for (uint32_t j = i; j < s_texSpareCount; ++j)
                s_texSpares[j] = s_texSpares[j + 1];
            return bits;
        }
    }
    return ImgMemAlloc(format, dims, levels, nullptr);
}

void GrTexDataFreeBits(uint8_t** bits, uint32_t format, const Coord2u& dims, uint32_t levels) {
    // With a limit of 0 no spares are kept and the layout is not even checked. A block larger than
    // the whole limit is freed too, instead of pushing every other spare out.
    uint64_t bytes = s_texSpareLimit ? GrTexDataPlainBytes(bits, format, dims, levels) : 0;
    if (!bytes || bytes > s_texSpareLimit) {
        MemFree(bits);
        return;
    }
    // Makes room from the oldest on. With a limit of 100, spares of 40 and 40 and a new block of
    // 30, one spare goes and 70 bytes are held.
    while (s_texSpareCount && (s_texSpareCount == GR_TEX_SPARE_SLOTS || s_texSpareBytes + bytes > s_texSpareLimit))
        GrTexDataDropSpare(0);
    s_texSpares[s_texSpareCount++] = {bits, format, dims, levels, bytes};
    s_texSpareBytes += bytes;
}

} // namespace

void GrTextureKeepSpareBits(uint64_t bytes) {
    s_texSpareLimit = bytes;
    // A lower limit takes effect at once; 0 empties the spares.
    while (s_texSpareCount && s_texSpareBytes > s_texSpareLimit)
        GrTexDataDropSpare(0);
}

void IGrTextureGetSpareBits(uint32_t* count, uint64_t* bytes) {
    *count = s_texSpareCount;
    *bytes = s_texSpareBytes;
}

// ---------------------------------------------------------------------------------

CIGrTexture2dData::CIGrTexture2dData(uint32_t flags)
    : CIGrIdObject(DDI_ID_TEXTURE), m_flags(flags & ~GR_TEXTURE_TRANSFER_OWNERSHIP), m_format(GR_FORMATS) {
    // The order matters, as each rule builds on the one before: a render target or cursor becomes
    // single-level, and a single-level texture then loses detail reduction.
    if (m_flags & (DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_CURSOR))
        m_flags |= GR_TEXTURE_SINGLE_LEVEL;
    if (m_flags & GR_TEXTURE_SINGLE_LEVEL)
        m_flags |= GR_TEXTURE_NO_DETAIL_REDUCTION;
    if (m_flags & GR_TEXTURE_ENABLE_MODIFICATION)
        m_flags |= GR_TEXTURE_BLIT_SOURCE;
    ++s_texDataCount;
}

CIGrTexture2dData::~CIGrTexture2dData() {
    // These records have this data as their target. One that uses it as source holds a reference,
    // which would have kept it alive.
    while (m_modHead)
        GrTexDataFreeMod(m_modHead);
    GrTexDataFreeBits(m_bits, m_format, m_dims, m_levels);
    m_bits = nullptr;
    if (m_file)
        IGrTexFileDestroy(m_file);
    ASSERT_MSG(s_texDataCount, "s_textureCount");
    --s_texDataCount;
    GrTexDataPendingMods().Unlink(this);
    GrTexDataDirtyRects().Unlink(this);
    // The base gives the id back and releases the devices' copies.
}

void CIGrTexture2dData::AddDataRef() {
    m_dataRefs.fetch_add(1);
}

void CIGrTexture2dData::ReleaseDataRef() {
    // fetch_sub returns the count before the drop, so exactly one caller sees 1 and deletes. A
    // caller without another reference must not touch the data afterwards.
    int32_t previous = m_dataRefs.fetch_sub(1);
    ASSERT_MSG(previous > 0, "prevCount");
    if (previous == 1)
        delete this;
}

bool CIGrTexture2dData::CheckDimsError(const Coord2u& dims) {
    // True means the dimensions are refused: 2x8 is too small and 12x16 is not a power of two,
    // while 4x256 passes.
    return dims.x < 4 || dims.y < 4 || !MathIsPow2(dims.x) || !MathIsPow2(dims.y);
}

void CIGrTexture2dData::AddOwner(CIGrTexture* texture, bool readOnly) {
    // Data that cannot be modified takes a single owner; only modifiable data is shared. Each
    // owner also holds a data reference, which RemoveOwner gives back.
    if (!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION))
        ASSERT_MSG(!m_ownerCount, "!m_ownerCount");
    AddDataRef();
    ++m_ownerCount;
    if (readOnly) {
        ASSERT_MSG(!m_readOnlyTexture, "!m_readOnlyTexture");
        m_readOnlyTexture = texture;
    }
}

void CIGrTexture2dData::RemoveOwner(CIGrTexture* texture) {
    if (m_readOnlyTexture == texture)
        m_readOnlyTexture = nullptr;
    ASSERT_MSG(m_ownerCount, "m_ownerCount");
    if (!--m_ownerCount) {
        // Work nobody will see: into this data, or from it into data nobody owns.
        AddDataRef();
        // Works back from the newest record, since older results may feed newer ones. The extra
        // reference above keeps this data alive while records that use it as source are freed.
        while (GrTexMod* tail = m_modTail) {
            CIGrTexture2dData* target = tail->m_linkTarget.data;
            // Stops at the first record whose target has an owner, or has later work of its own
            // queued. Everything queued before that record is kept, because its result may depend
            // on it.
            if (target != this && (target->m_ownerCount || target->m_modTail != tail))
                break;
            GrTexDataFreeMod(tail);
        }
        ReleaseDataRef();
    }
    ReleaseDataRef();
}

void CIGrTexture2dData::DiscardBits() {
    // The assertions keep this to data whose texels nothing else will read or change and which has
    // a file. ReloadIfDiscarded can then bring them back when they are asked for.
    ASSERT_MSG(!m_modHead, "!m_modHead");
    ASSERT_MSG(m_flags & DDI_TEXTURE_TRANSFER_DEVICE, "m_flags & DDI_TEXTURE_TRANSFER_DEVICE");
    ASSERT_MSG(!(m_flags & GR_TEXTURE_BLIT_SOURCE), "!(m_flags & GR_TEXTURE_BLIT_SOURCE)");
    ASSERT_MSG(!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION), "!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION)");
    ASSERT_MSG(m_file, "m_file");
    MemFree(m_bits);
    m_bits = nullptr;
}

CIGrTexture2dData* CIGrTexture2dData::Clone(uint32_t flags) {
    ASSERT_MSG(!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE), "!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE)");
    auto* copy = new CIGrTexture2dData(flags);
    copy->m_valid = m_valid;
    // Copies at once if this data is ready and has no queued work. Otherwise a record waits in
    // both queues, and the clone stays without texels until it runs.
    IGrTexDataQueueCopy(copy, this);
    return copy;
}

void CIGrTexture2dData::CompleteOpenLoad() {
    if (GrTexDataIsLoadOpen(this))
        IGrTexFileLoadStep(m_file, true, nullptr);
}

void CIGrTexture2dData::Update() {
    // The load comes first, because apart from a copy into it, queued work cannot run on data that
    // is not ready.
    if (!m_ready)
        CompleteOpenLoad();
    if (m_modHead)
        IGrTexDataProcessQueue(this, true);
}

void CIGrTexture2dData::GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    if (m_modHead || !m_ready) {
        if (!m_ready)
            CompleteOpenLoad();
        IGrTexDataProcessQueue(this, true);
    }
    // While this is set, MarkDirtyRect and ReleaseDeviceCopies return at once. Clearing it makes
    // later changes reach the devices again.
    m_uploadPending = 0;
    ReloadIfDiscarded();
    // A render target has no texels in memory but a real size. Other data without texels is
    // described as 4x4 with one level, which agrees with GetFormat and GetLevel.
    if (m_bits || IsRenderTarget()) {
        *dims = m_dims;
        *levels = m_levels;
    } else {
        *dims = {4, 4};
        *levels = 1;
    }
    *flags = m_flags;
}

uint32_t CIGrTexture2dData::GetFormat() {
    ReloadIfDiscarded();
    return m_bits || IsRenderTarget() ? m_format : uint32_t(GR_FORMAT_DXT1);
}

bool CIGrTexture2dData::DetachIfUnique() {
    // Shared data is left alone and the caller gets false. With a single owner the link to the
    // file is cut.
    if (m_ownerCount > 1)
        return false;
    if (m_file)
        IGrTexFileDetach(this);
    return true;
}

bool CIGrTexture2dData::SaveToFile(const char16_t* fileName) {
    ASSERT_MSG(m_bits, "m_bits");
    return GrImageSaveToFile(fileName, m_bits, nullptr, m_format, m_dims, m_levels);
}

void CIGrTexture2dData::SetBits(uint8_t** bits, uint32_t format, const Coord2u& dims, uint32_t levelsProvided,
                                uint32_t levelsWanted, bool transfer, bool* rejected) {
    ASSERT_MSG(!m_bits, "!m_bits");
    // On a wrong cursor size the data is left as it was, still not ready.
    if ((m_flags & GR_TEXTURE_CURSOR) && (dims.x != GR_TEXTURE_CURSOR_SIDE || dims.y != GR_TEXTURE_CURSOR_SIDE)) {
        LogMsg(LOG_ERROR, "Cursor dimensions must be %ux%u", GR_TEXTURE_CURSOR_SIDE, GR_TEXTURE_CURSOR_SIDE);
        // The caller gave the allocation away.
        if (transfer)
            MemFree(bits);
        return;
    }
    m_format = format;
    m_dims = dims;
    // A forced level count is taken from the caller; otherwise the flags and dimensions decide,
    // and levelsProvided only tells how many of the levels come filled.
    m_levels = (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS) ? levelsWanted : GrTexDataFullLevels(m_flags, dims);
    if (!m_levels)
        m_levels = 1;
    uint32_t provided = levelsProvided < m_levels ? levelsProvided : m_levels;
    // The caller's block is adopted only if it is laid out for all m_levels levels, including
    // those still to be generated. Any other block is copied and then freed, and rejected tells
    // the caller that its pointers are no longer valid.
    if (transfer && bits && ImgMemValidate(bits, format, dims, m_levels, false)) {
        m_bits = bits;
    } else {
        if (transfer && bits && rejected)
            *rejected = true;
        if (bits && !IsRenderTarget()) {
            m_bits = GrTexDataAllocBits(format, dims, m_levels);
            GrTexDataCopyLevels(m_bits, bits, format, dims, provided);
        }
        if (transfer)
            MemFree(bits);
    }
    // Fills the levels the caller did not provide. At least one level is taken as given, since the
    // others are derived from it.
    if (m_bits)
        GrTexDataGenerate(m_bits, m_format, m_dims, provided ? provided : 1, m_levels);
    // Set before the queue runs, as the queue stops at data that is not ready. Modifications
    // queued during the load get their first chance here.
    m_ready = 1;
    ReleaseDeviceCopies();
    IGrTexDataProcessQueue(this, false);
}

void CIGrTexture2dData::SetDescription(uint32_t format, const Coord2u& dims, uint32_t levels) {
    m_format = format;
    m_dims = dims;
    m_levels = levels;
    m_ready = 1;
    ReleaseDeviceCopies();
}

void CIGrTexture2dData::ReleaseDeviceCopies() {
    // The copies are already gone and nobody has asked for the data since, so there is nothing to
    // release.
    if (m_uploadPending)
        return;
    m_uploadPending = 1;
    // The next use takes the whole texture again, so a partial update would be wasted.
    GrTexDataDirtyRects().Unlink(this);
    GrIdRelease(DDI_ID_TEXTURE, m_id);
}

void CIGrTexture2dData::MarkDirtyRect(const uint32_t rect[4]) {
    // A full upload is due anyway and will include the change.
    if (m_uploadPending)
        return;
    if (!m_dirtyLink.IsLinked()) {
        MemCopy(m_dirtyRect, rect, sizeof(m_dirtyRect));
        GrTexDataDirtyRects().LinkTail(this);
        return;
    }
    // Grows one rectangle, given as left, top, right, bottom, around all changes: {0, 0, 8, 8} and
    // {16, 4, 24, 12} become {0, 0, 24, 12}, untouched texels included.
    m_dirtyRect[0] = rect[0] < m_dirtyRect[0] ? rect[0] : m_dirtyRect[0];
    m_dirtyRect[1] = rect[1] < m_dirtyRect[1] ? rect[1] : m_dirtyRect[1];
    m_dirtyRect[2] = rect[2] > m_dirtyRect[2] ? rect[2] : m_dirtyRect[2];
    m_dirtyRect[3] = rect[3] > m_dirtyRect[3] ? rect[3] : m_dirtyRect[3];
}

void CIGrTexture2dData::MarkDirtyAll() {
    const uint32_t whole[4] = {0, 0, m_dims.x, m_dims.y};
    MarkDirtyRect(whole);
}

void CIGrTexture2dData::GetLevel(uint32_t level, uint8_t** bits, uint32_t* format, Coord2u* dims) {
    ASSERT_MSG(!IsRenderTarget(), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    ReloadIfDiscarded();
    if (!m_bits) {
        *bits = nullptr;
        *format = GR_FORMATS;
        *dims = GrTexDataLevelDims({4, 4}, level);
        return;
    }
    ASSERT_MSG(level < m_levels, "level < m_levels");
    *bits = m_bits[level];
    *format = m_format;
    *dims = GrTexDataLevelDims(m_dims, level);
}

void CIGrTexture2dData::ReloadIfDiscarded() {
    // Missing texels alone do not mean they were discarded: the data must have finished loading,
    // be valid, come from a file and be meant for device transfer.
    if (!m_bits && m_valid && (m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && m_file && m_ready)
        Reload(true);
}

// ---------------------------------------------------------------------------------
// Applying modifications.

namespace {

bool GrTexDataCheckModifiable(const CIGrTexture2dData* data) {
    ASSERT_MSG(data->m_flags & GR_TEXTURE_ENABLE_MODIFICATION, "m_flags & GR_TEXTURE_ENABLE_MODIFICATION");
    ASSERT_MSG(!data->IsRenderTarget(), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    // For invalid data the modification is dropped without a message, and the caller's record is
    // still used up.
    return data->m_valid;
}

void GrTexDataProcessAdjust(CIGrTexture2dData* data, const float params[5]) {
    if (!GrTexDataCheckModifiable(data))
        return;
    ImgAdjMatrix matrix;
    ImgAdjIdentity(&matrix);
    // Neutral parameters are 0, 1, 0, 1, 1. Each half is worked out only if one of its values
    // differs, so with all neutral the matrix stays the identity.
    if (params[0] != 0.0f || params[1] != 1.0f)
        ImgAdjBrightnessContrast(params[0], params[1], &matrix);
    if (params[2] != 0.0f || params[3] != 1.0f || params[4] != 1.0f) {
        ImgAdjMatrix hue;
        ImgAdjIdentity(&hue);
        ImgAdjHueSaturation(params[2], params[3], params[4], &hue);
        ImgAdjConcat(hue, &matrix);
    }
    if (data->m_bits)
        ImgAdjApply(data->m_bits, data->m_format, data->m_dims, data->m_levels, &matrix);
    data->MarkDirtyAll();
    ++s_texDataModCount;
}

void GrTexDataProcessUnpack(CIGrTexture2dData* data, uint32_t mode) {
    if (!GrTexDataCheckModifiable(data))
        return;
    if (data->m_bits)
        ImgUnpack(data->m_bits, data->m_format, data->m_dims, data->m_levels, mode);
    data->MarkDirtyAll();
    ++s_texDataModCount;
}

void GrTexDataProcessRemoveLevel(CIGrTexture2dData* data, bool release) {
    if (!GrTexDataCheckModifiable(data))
        return;
    // A compressed level cannot shrink below one 4x4 block: an 8x8 texture may lose its top level,
    // a 4x4 one may not.
    uint32_t block = (ImgFmtClassify(data->m_format) & IMG_FMT_COMPRESSED) ? 4 : 1;
    if (data->m_levels < 2 || data->m_dims.x == block || data->m_dims.y == block) {
        LogMsg(LOG_ERROR, "ProcessRemoveLevel(): Attempted to remove last level");
        return;
    }
    // Level 1 becomes the new level 0. The size is worked out before m_dims changes, and the
    // resize needs the new size together with the new count.
    Coord2u dims = GrTexDataLevelDims(data->m_dims, 1);
    --data->m_levels;
    data->m_dims = dims;
    if (data->m_bits)
        data->m_bits = ImgMemResize(data->m_bits, data->m_format, dims, data->m_levels);
    if (release)
        data->ReleaseDeviceCopies();
}

void GrTexDataProcessCopy(CIGrTexture2dData* data, CIGrTexture2dData* source) {
    // Must come before the new description is stored, since the spares file the block under its
    // old format, size and levels.
    GrTexDataFreeBits(data->m_bits, data->m_format, data->m_dims, data->m_levels);
    data->m_bits = nullptr;
    data->m_format = source->m_format;
    data->m_dims = source->m_dims;
    // The target's own flags decide its level count, not the source's. A single-level source
    // copied into data that wants five levels fills one and has four generated.
    data->m_levels = GrTexDataFullLevels(data->m_flags, source->m_dims);
    data->m_valid = source->m_valid;
    source->ReloadIfDiscarded();
    if (source->m_bits) {
        uint32_t levels = source->m_levels < data->m_levels ? source->m_levels : data->m_levels;
        data->m_bits = GrTexDataAllocBits(data->m_format, data->m_dims, data->m_levels);
        GrTexDataCopyLevels(data->m_bits, source->m_bits, data->m_format, data->m_dims, levels);
        GrTexDataGenerate(data->m_bits, data->m_format, data->m_dims, levels, data->m_levels);
    } else if (!source->IsRenderTarget() && source->m_format == GR_FORMATS) {
        // The source has neither texels nor a format, so the target gets no levels either.
        data->m_levels = 0;
    }
    // A copy supplies size, format and texels together, so it makes its target ready even if
    // nothing was loaded into it.
    data->m_ready = 1;
    data->ReleaseDeviceCopies();
}

void GrTexDataProcessBlt(CIGrTexture2dData* data, CIGrTexture2dData* source, const GrTexBltArgs& args) {
    if (!GrTexDataCheckModifiable(data))
        return;
    ASSERT_MSG(data->m_ready, "m_ready");
    // A private copy, because the clipping below changes it.
    ImgRect rect = args.rect;
    bool fresh = false;
    if (!data->m_bits) {
        data->m_bits = GrTexDataAllocBits(data->m_format, data->m_dims, data->m_levels);
        fresh = true;
        // A blend reads the destination: it must meet zeros, not the heap's or a spare's
        // old bytes.
        if (rect.x0 || rect.y0 || rect.x1 != data->m_dims.x || rect.y1 != data->m_dims.y || args.flags) {
            for (uint32_t level = 0; level < data->m_levels; ++level)
                MemZero(data->m_bits[level], ImgCalcFormatLevelSize(data->m_format, data->m_dims, level));
        }
    }
    source->ReloadIfDiscarded();
    ASSERT_MSG(source->m_bits, "source.m_bits");
    ASSERT_MSG(source->m_ready, "source.m_ready");
    if (!source->m_valid)
        return;
    if (!data->m_levels || args.level >= source->m_levels) {
        LogMsg(LOG_ERROR, "ProcessBlt(): Level offset beyond available level data");
        return;
    }
    const Coord2u sourceDims = GrTexDataLevelDims(source->m_dims, args.level);
    const Coord2u& dims = data->m_dims;
    // Clamped first, so the room left, dims.x - x, cannot wrap. A position past the edge leaves no
    // room and ends in the error below.
    uint32_t x = args.dest.x < dims.x ? args.dest.x : dims.x;
    uint32_t y = args.dest.y < dims.y ? args.dest.y : dims.y;
    if (rect.x1 > sourceDims.x)
        rect.x1 = sourceDims.x;
    if (rect.y1 > sourceDims.y)
        rect.y1 = sourceDims.y;
    // Cuts the width to the room left: a 32 wide rectangle placed at x 48 of a 64 wide texture
    // keeps 16. The test before the subtraction keeps an empty or reversed rectangle from
    // wrapping.
    if (rect.x0 < rect.x1 && rect.x1 - rect.x0 > dims.x - x)
        rect.x1 = rect.x0 + (dims.x - x);
    if (rect.y0 < rect.y1 && rect.y1 - rect.y0 > dims.y - y)
        rect.y1 = rect.y0 + (dims.y - y);
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) {
        LogMsg(LOG_ERROR, "ProcessBlt(): Rectangle entirely outside bounds");
        return;
    }
    // Source level args.level lands on level 0 of the target, so only the source levels from there
    // on count.
    uint32_t levels = source->m_levels - args.level;
    if (levels > data->m_levels)
        levels = data->m_levels;
    uint32_t passes = 0;
    // When the whole texture is replaced, levels are copied as they are and those the source lacks
    // are generated. A partial blit goes through ImgBltRect, which works on the rectangle and a
    // capped number of levels.
    if (sourceDims.x == dims.x && sourceDims.y == dims.y && !x && !y && !rect.x0 && !rect.y0 &&
        rect.x1 == dims.x && rect.y1 == dims.y) {
        GrImageBlt(data->m_bits, nullptr, data->m_format, nullptr, source->m_bits + args.level, nullptr,
                   source->m_format, nullptr, dims, levels, args.flags, &passes);
        GrTexDataGenerate(data->m_bits, data->m_format, dims, levels, data->m_levels);
    } else {
        uint32_t count = data->m_levels < MAX_LEVEL_COUNT - 1 ? data->m_levels : MAX_LEVEL_COUNT - 1;
        ImgBltRect(data->m_bits, nullptr, data->m_format, {x, y}, dims, nullptr, source->m_bits + args.level,
                   nullptr, source->m_format, rect, sourceDims, nullptr, count, args.flags, &passes);
    }
    // More than one pass means there was no direct conversion between the two formats, which is
    // reported.
    if (passes > 1)
        IGrReportMissingBlitter(__FILE__, __LINE__, "ProcessBlt()", data->m_format, source->m_format, args.flags);
    // A texture that had no texels needs a full upload. Otherwise the changed area is enough, at
    // the target position and with the clipped size.
    if (fresh) {
        data->ReleaseDeviceCopies();
    } else if (args.level) {
        data->MarkDirtyAll();
    } else {
        const uint32_t changed[4] = {x, y, x + (rect.x1 - rect.x0), y + (rect.y1 - rect.y0)};
        data->MarkDirtyRect(changed);
    }
    // Only blits with flag 1 count towards the limit, and a source with a side above 64 costs ten
    // times as much: 128x32 counts 10, 64x64 counts 1.
    if (args.flags & 1)
        s_texDataModCount += (source->m_dims.x > 64 || source->m_dims.y > 64) ? 10 : 1;
}

void GrTexDataApply(GrTexMod* mod) {
    CIGrTexture2dData* target = mod->m_linkTarget.data;
    CIGrTexture2dData* source = mod->m_linkSource.data;
    // A record may run only at the head of both its queues; otherwise it would overtake earlier
    // work on one of the two.
    ASSERT_MSG(target->m_modHead == mod, "m_linkTarget.data->m_modHead == this");
    ASSERT_MSG(!source || source->m_modHead == mod, "!m_linkSource.data || (m_linkSource.data->m_modHead == this)");
    switch (mod->m_modType) {
    case GR_TEX_MOD_ADJUST:
        GrTexDataProcessAdjust(target, mod->m_adjust);
        break;
    case GR_TEX_MOD_BLT:
        GrTexDataProcessBlt(target, source, mod->m_blt);
        break;
    case GR_TEX_MOD_COPY:
        GrTexDataProcessCopy(target, source);
        break;
    case GR_TEX_MOD_REMOVE_LEVEL:
        GrTexDataProcessRemoveLevel(target, mod->m_flag);
        break;
    case GR_TEX_MOD_UNPACK:
        GrTexDataProcessUnpack(target, mod->m_flag);
        break;
    default:
        ASSERT_NO_VALID_CASE(m_modType);
    }
}

// A record for the queues; the target's device copies go at once.
GrTexMod* GrTexDataNewMod(CIGrTexture2dData* target, CIGrTexture2dData* source, uint32_t type) {
    ASSERT_MSG(target != source, "target != source");
    ASSERT_MSG(!target->IsRenderTarget(), "!target->IsRenderTarget()");
    ASSERT_MSG(!source || !source->IsRenderTarget(), "!source || !source->IsRenderTarget()");
    auto* mod = new GrTexMod{};
    mod->m_modType = type;
    // The target is not referenced, as its destructor frees the records. The source is, so it
    // stays alive until the record has run or is dropped. The caller fills in the arguments after
    // the return, before anything works the queue.
    mod->m_linkTarget.data = target;
    GrTexDataAppend(target, mod);
    if (source) {
        mod->m_linkSource.data = source;
        source->AddDataRef();
        GrTexDataAppend(source, mod);
    }
    target->ReleaseDeviceCopies();
    return mod;
}

bool GrTexDataCanRunNow(const CIGrTexture2dData* data) {
    // Queued work has to go first, so a new modification may run directly only if the queue is
    // empty.
    return !data->m_modHead && data->m_ready;
}

} // namespace

void IGrTexDataProcessQueue(CIGrTexture2dData* data, bool forced) {
    if (!data->m_modHead) {
        GrTexDataPendingMods().Unlink(data);
        return;
    }
    // The data stays on the pending list, so a later frame can go on with it.
    if (!forced && s_texDataModCount >= s_texDataModLimit)
        return;
    // Freeing a record can drop the last reference to this data when it was the source.
    data->AddDataRef();
    while (GrTexMod* mod = data->m_modHead) {
        if (!forced && s_texDataModCount >= s_texDataModLimit)
            break;
        // Nothing can be applied to data that is not ready, except a copy into it, which makes it
        // ready. When forced, an open load is finished here; the head is then read again, since
        // the load may have worked the queue itself.
        if (!data->m_ready && !(mod->m_modType == GR_TEX_MOD_COPY && mod->m_linkTarget.data == data)) {
            if (forced && GrTexDataIsLoadOpen(data)) {
                data->CompleteOpenLoad();
                continue;
            }
            break;
        }
        CIGrTexture2dData* other = GrTexDataOther(mod, data);
        if (other) {
            bool fills = mod->m_modType == GR_TEX_MOD_COPY && mod->m_linkTarget.data == other;
            // The other data must have reached the same record and be ready, unless this copy is
            // what fills it. If not, the record waits until the other's earlier work is done.
            if (other->m_modHead != mod || !(other->m_ready || fills)) {
                if (forced && !other->m_ready && GrTexDataIsLoadOpen(other)) {
                    other->CompleteOpenLoad();
                    continue;
                }
                break;
            }
            // The record's own reference goes away with it, and the other data is still needed for
            // the call after that.
            other->AddDataRef();
        }
        GrTexDataApply(mod);
        GrTexDataFreeMod(mod);
        if (other) {
            // The shared record may have been all that blocked the other data, so its queue is
            // tried right away.
            IGrTexDataProcessQueue(other, forced);
            other->ReleaseDataRef();
        }
    }
    if (!data->m_modHead)
        GrTexDataPendingMods().Unlink(data);
    data->ReleaseDataRef();
}

void IGrTexDataQueueAdjust(CIGrTexture2dData* data, const float params[5]) {
    // Runs directly only with an empty queue and budget left. Later calls then find the record, if
    // one was made, and queue behind it.
    if (GrTexDataCanRunNow(data) && s_texDataModCount < s_texDataModLimit) {
        GrTexDataProcessAdjust(data, params);
        return;
    }
    GrTexMod* mod = GrTexDataNewMod(data, nullptr, GR_TEX_MOD_ADJUST);
    MemCopy(mod->m_adjust, params, sizeof(mod->m_adjust));
}

void IGrTexDataQueueBlt(CIGrTexture2dData* data, CIGrTexture2dData* source, const GrTexBltArgs& args) {
    // Both sides must be free. A blit from a data onto itself does not run here and is stopped by
    // the assertion in GrTexDataNewMod.
    if (data != source && GrTexDataCanRunNow(data) && GrTexDataCanRunNow(source) &&
        s_texDataModCount < s_texDataModLimit) {
        GrTexDataProcessBlt(data, source, args);
        return;
    }
    GrTexDataNewMod(data, source, GR_TEX_MOD_BLT)->m_blt = args;
}

void IGrTexDataQueueCopy(CIGrTexture2dData* data, CIGrTexture2dData* source) {
    // The target need not be ready, since the copy fills it. Copies do not count towards the limit
    // and do not wait for it.
    if (!data->m_modHead && GrTexDataCanRunNow(source)) {
        GrTexDataProcessCopy(data, source);
        return;
    }
    GrTexDataNewMod(data, source, GR_TEX_MOD_COPY);
}

void IGrTexDataQueueRemoveLevel(CIGrTexture2dData* data, bool release) {
    // Not held back by the limit either; only earlier work or an unfinished load delays it.
    if (GrTexDataCanRunNow(data)) {
        GrTexDataProcessRemoveLevel(data, release);
        return;
    }
    GrTexDataNewMod(data, nullptr, GR_TEX_MOD_REMOVE_LEVEL)->m_flag = release;
}

void IGrTexDataQueueUnpack(CIGrTexture2dData* data, uint32_t mode) {
    if (GrTexDataCanRunNow(data) && s_texDataModCount < s_texDataModLimit) {
        GrTexDataProcessUnpack(data, mode);
        return;
    }
    GrTexDataNewMod(data, nullptr, GR_TEX_MOD_UNPACK)->m_flag = mode;
}

void IGrTexDataFramePass() {
    TList<CIGrTexture2dData>& pending = GrTexDataPendingMods();
    // Data that made no progress is parked here, so that one blocked texture does not stop those
    // behind it.
    TArray<CIGrTexture2dData*> aside;
    while (s_texDataModCount < s_texDataModLimit) {
        CIGrTexture2dData* data = pending.Head();
        if (!data)
            break;
        IGrTexDataProcessQueue(data, false);
        // Still at the head, so it is blocked or the limit was reached. The reference keeps it
        // alive while it is off the list, as other data's work could release it.
        if (pending.Head() == data) {
            data->AddDataRef();
            pending.Unlink(data);
            aside.Add(data);
        }
    }
    // Put back from the last to the first, each at the head, so A and B parked in that order stand
    // as A, B again, ahead of data not yet visited. Data whose queue emptied meanwhile is left
    // out.
    for (uint32_t i = aside.Count(); i--;) {
        if (aside[i]->m_modHead)
            pending.LinkHead(aside[i]);
    }
    // Dropped only after relinking, since a release may delete the data.
    for (CIGrTexture2dData* data : aside)
        data->ReleaseDataRef();
}

void IGrTextureFlushUpdates() {
    TList<CIGrTexture2dData>& dirty = GrTexDataDirtyRects();
    while (CIGrTexture2dData* data = dirty.Head()) {
        // Unlinked before the notification, so a change marked from then on starts a new
        // rectangle.
        dirty.Unlink(data);
        GrIdNotifyTextureUpdate(data->m_id, data->m_dirtyRect);
    }
}

void GrTextureSetModificationLimit(bool on) {
    // UINT32_MAX in effect turns the limit off.
    s_texDataModLimit = on ? GR_TEXTURE_MOD_LIMIT : UINT32_MAX;
}

void GrTextureResetModificationCount() {
    // Opens the budget again; without a reset, counted work would stay queued once the limit is
    // reached, unless forced.
    s_texDataModCount = 0;
}

uint32_t IGrTextureGetModificationCount() {
    return s_texDataModCount;
}

uint32_t IGrTexDataGetCount() {
    return s_texDataCount;
}

uint32_t IGrTexDataGetPendingModCount() {
    uint32_t count = 0;
    TList<CIGrTexture2dData>& pending = GrTexDataPendingMods();
    // Counts textures with queued work, not records: a data with three records counts once.
    for (CIGrTexture2dData* data = pending.Head(); data; data = pending.Next(data))
        ++count;
    return count;
}

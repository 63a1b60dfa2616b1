// The file cache shared by 2-D and cube textures: records by name, loading over frames.
#include "Engine/Gr/GrTextureInt.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Only the single-level flag enters the key: one name asked for with GR_TEXTURE_SINGLE_LEVEL (0)
// and without it (1) gets two records, while requests differing in other flags share one.
uint32_t GrTexFileKeyOf(uint32_t flags) {
    return (flags & GR_TEXTURE_SINGLE_LEVEL) ? 0u : 1u;
}

} // namespace

CIGrTexFileCache::CIGrTexFileCache(const char16_t* kind)
    : m_kind(kind), m_table(LinkOffset<GrTexFileRecord>(&GrTexFileRecord::m_hashLink), 8),
      m_pending(LinkOffset<GrTexFileRecord>(&GrTexFileRecord::m_pendingLink)) {}

GrTexFileRecord* CIGrTexFileCache::Find(const char16_t* name, uint32_t flags) const {
    return m_table.Find({name, GrTexFileKeyOf(flags)});
}

// Does not look for an existing record, so Find must have missed first. The record is stamped with
// the current frame, which keeps PollFrame off it for GR_TEXTURE_POLL_FRAMES frames; the first
// attempt is left to Start.
GrTexFileRecord* CIGrTexFileCache::Add(const char16_t* name, uint32_t flags,
                                       CIGrTexture2dData* data) {
    auto* record = new GrTexFileRecord;
    record->m_name = StrDup(name);
    record->m_key = GrTexFileKeyOf(flags);
    record->m_data = data;
    record->m_polled = m_frame;
    record->m_cached = true;
    m_table.Add(record);
    ++m_cachedCount;
    m_pending.LinkTail(record);
    return record;
}

// The data is linked to its record only after the first step succeeds. If a plain file cannot be
// opened, the record is destroyed here and must not be used by the caller afterwards.
void CIGrTexFileCache::Start(GrTexFileRecord* record) {
    if (LoadStep(record, false, nullptr)) {
        GrTexFileRecord*& link = RecordOf(record->m_data);
        ASSERT_MSG(!link, "!m_file");
        link = record;
    } else {
        Destroy(record);
    }
}

void CIGrTexFileCache::Uncache(GrTexFileRecord* record) {
    if (record->m_cached) {
        m_table.Remove(record);
        record->m_cached = false;
        --m_cachedCount;
    }
}

// Also takes records that were never linked to their data or have already left the table, hence
// the checks. The name is freed after Uncache because the table looks records up by it.
void CIGrTexFileCache::Destroy(GrTexFileRecord* record) {
    if (record->m_file) {
        IGrFileGetProcs().close(record->m_file);
        record->m_file = nullptr;
    }
    Uncache(record);
    m_pending.Unlink(record);
    if (record->m_data) {
        GrTexFileRecord*& link = RecordOf(record->m_data);
        if (link == record)
            link = nullptr;
    }
    MemFree(const_cast<char16_t*>(record->m_name));
    delete record;
}

void CIGrTexFileCache::Report(GrTexFileRecord* record, const char16_t* what) {
    char16_t idText[16];
    const char16_t* name = record->m_name;
    if (uint32_t fileId = ExtractArchiveFileId(record->m_name, nullptr)) {
        StrPrintf(idText, 16, u"%#08x", fileId);
        name = idText;
    }
    LogMsg(LOG_ERROR, u"%s '%s' %s", m_kind, name, what);
    SetPlaceholder(record->m_data);
}

// Returns false only when a plain file cannot be opened; waiting, a finished load and a rejected
// image all return true, so the record lives on. A forced step skips the isReady test. The size is
// added to *bytes, so PollFrame can total several loads.
bool CIGrTexFileCache::LoadStep(GrTexFileRecord* record, bool forced, uint32_t* bytes) {
    if (!IsPending(record))
        return true;
    const GrFileProcs& procs = IGrFileGetProcs();
    if (!record->m_file) {
        record->m_file = procs.open(record->m_name, FILE_OPEN_READ);
        if (!record->m_file) {
            if (ExtractArchiveFileId(record->m_name, nullptr))
                return true; // not in the archive yet: asked again later
            // Gone before a reload too: the data keeps the placeholder and the one
            // message; it is not asked for again.
            m_pending.Unlink(record);
            Report(record, u"file not found");
            return false;
        }
        m_pending.LinkTail(record);
    }
    if (!forced && !procs.isReady(record->m_file))
        return true;
    uint32_t size = 0;
    const void* fileData = procs.lock(record->m_file, &size);
    if (bytes)
        *bytes += size;
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims{};
    void* image = Decode(size, fileData, &format, &dims, &levels);
    procs.unlock(record->m_file, fileData);
    procs.close(record->m_file);
    record->m_file = nullptr;
    m_pending.Unlink(record);
    if (!image) {
        Report(record, u"format unrecognized");
    } else if (dims.x < 4 || dims.y < 4) {
        MemFree(image);
        Report(record, u"dimensions too small");
    } else if (!MathIsPow2(dims.x) || !MathIsPow2(dims.y)) {
        MemFree(image);
        Report(record, u"dimensions not a power of two");
    } else {
        Adopt(record->m_data, image, format, dims, levels);
    }
    return true;
}

void CIGrTexFileCache::PollFrame() {
    ++m_frame;
    uint32_t bytes = 0;
    while (GrTexFileRecord* record = m_pending.Head()) {
        if (m_frame - record->m_polled < GR_TEXTURE_POLL_FRAMES)
            break;
        // Stamping and relinking come before the step: LoadStep may unlink the record, and linking
        // it afterwards would make a finished load pending again.
        record->m_polled = m_frame;
        m_pending.LinkTail(record);
        LoadStep(record, false, &bytes);
        // Tested after the step, so a single file larger than the whole budget still gets loaded.
        if (bytes > GR_TEXTURE_FRAME_BYTES)
            break;
    }
}

uint32_t CIGrTexFileCache::GetPendingCount() const {
    uint32_t count = 0;
    for (GrTexFileRecord* record = m_pending.Head(); record; record = m_pending.Next(record))
        ++count;
    return count;
}

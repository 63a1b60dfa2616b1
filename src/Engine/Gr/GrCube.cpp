// Cube texture data, its creators, the cube file cache with loading spread over frames,
// and the face blit callback.
#include "Engine/Gr/GrCube.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"

struct GrCubeFileKey {
    const char16_t* m_name;
    uint32_t m_key;
    uint32_t GetHash() const { return StrHashI(m_name) ^ m_key; }
    bool operator==(const GrCubeFileKey& other) const {
        return m_key == other.m_key && !StrCmpI(m_name, other.m_name);
    }
};

struct GrCubeFileRecord : GrCubeFileKey {
    uint32_t m_polled = 0;
    CIGrTextureCubeData* m_data = nullptr;
    void* m_file = nullptr;
    THashLink<GrCubeFileRecord> m_hashLink;
    TLink<GrCubeFileRecord> m_pendingLink;
};

namespace {

using GrCubeFileTable = THash<GrCubeFileRecord, GrCubeFileKey>;

uint32_t s_textureCubeCount;
uint32_t s_cubeFrameCounter;
uint32_t s_cubeCachedFiles;

// File bytes decoded a frame before the cube service stops loading.
constexpr uint32_t GR_CUBE_FRAME_BYTES = 65536;

// The transparent DXT1 block of unloaded and failed cubes.
const uint8_t s_cubePlaceholderBlock[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

GrCubeFileTable& GrCubeFileCache() {
    static auto* s_cubeFileCache =
        new GrCubeFileTable(LinkOffset<GrCubeFileRecord>(&GrCubeFileRecord::m_hashLink), 8);
    return *s_cubeFileCache;
}

TList<GrCubeFileRecord>& GrCubePendingLoads() {
    static auto* s_cubePendingLoads =
        new TList<GrCubeFileRecord>(LinkOffset<GrCubeFileRecord>(&GrCubeFileRecord::m_pendingLink));
    return *s_cubePendingLoads;
}

void GrCubeCloseFile(GrCubeFileRecord* record) {
    if (record->m_file) {
        IGrFileGetProcs().close(record->m_file);
        record->m_file = nullptr;
    }
}

void GrCubeFileDestroy(GrCubeFileRecord* record) {
    GrCubeCloseFile(record);
    GrCubeFileCache().Remove(record);
    --s_cubeCachedFiles;
    GrCubePendingLoads().Unlink(record);
    if (record->m_data && record->m_data->m_cubeFile == record)
        record->m_data->m_cubeFile = nullptr;
    MemFree(const_cast<char16_t*>(record->m_name));
    delete record;
}

void GrCubeGenerate(uint8_t** face, uint32_t format, const Coord2u& dims, uint32_t provided, uint32_t wanted) {
    if (provided >= wanted)
        return;
    if (ImgMipFindFilter(format))
        ImgMipGenerate(face, format, dims, nullptr, provided, wanted);
    else
        GrImageGenerateMips(face, nullptr, format, dims, provided, wanted, 0.0f);
}

void GrCubeReport(GrCubeFileRecord* record, const char16_t* message) {
    char16_t idText[16];
    const char16_t* name = record->m_name;
    if (uint32_t fileId = ExtractArchiveFileId(record->m_name, nullptr)) {
        StrPrintf(idText, 16, u"%#08x", fileId);
        name = idText;
    }
    LogMsg(LOG_ERROR, message, name);
    record->m_data->SetPlaceholder();
}

// One load step; bytes adds the file bytes decoded. False only for a plain file that
// cannot be opened.
bool GrCubeFileLoadStep(GrCubeFileRecord* record, bool forced, uint32_t* bytes) {
    if (!record->m_pendingLink.IsLinked())
        return true;
    const GrFileProcs& procs = IGrFileGetProcs();
    if (!record->m_file) {
        record->m_file = procs.open(record->m_name, FILE_OPEN_READ);
        if (!record->m_file) {
            if (ExtractArchiveFileId(record->m_name, nullptr))
                return true; // not in the archive yet: asked again later
            GrCubePendingLoads().Unlink(record);
            GrCubeReport(record, u"Cube texture '%s' file not found");
            return false;
        }
        GrCubePendingLoads().LinkTail(record);
    }
    if (!forced && !procs.isReady(record->m_file))
        return true;
    uint32_t size = 0;
    const void* fileData = procs.lock(record->m_file, &size);
    if (bytes)
        *bytes += size;
    uint8_t*** faces = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims{};
    uint32_t result = GrImageLoad(size, fileData, &faces, &format, &dims, &levels);
    ASSERT_MSG(!!result == (faces != nullptr), "result == (bits != NULL)");
    procs.unlock(record->m_file, fileData);
    GrCubeCloseFile(record);
    GrCubePendingLoads().Unlink(record);
    if (!faces) {
        GrCubeReport(record, u"Cube texture '%s' format unrecognized");
    } else if (dims.x < 4 || dims.y < 4) {
        MemFree(faces);
        GrCubeReport(record, u"Cube texture '%s' dimensions too small");
    } else if (!MathIsPow2(dims.x) || !MathIsPow2(dims.y)) {
        MemFree(faces);
        GrCubeReport(record, u"Cube texture '%s' dimensions not a power of two");
    } else {
        // The loader's full-chain block is adopted where it fits (a single-level
        // texture copies its one level).
        record->m_data->SetCubeBits(faces, format, dims, levels, levels, true, nullptr);
    }
    return true;
}

HGrTextureCube GrCubeMakeHandle(CIGrTextureCubeData* data) {
    ASSERT(PropIsInteractive());
    CIGrTexture* object = data->m_readOnlyTexture;
    if (!object)
        object = IGrTextureCreateObject(data, true);
    return HandleCreate(object, "HGrTextureCube", GR_TEXTURE_KEY);
}

} // namespace

// ---------------------------------------------------------------------------------

CIGrTextureCubeData::CIGrTextureCubeData(uint32_t flags) : CIGrTexture2dData(flags) {
    ++s_textureCubeCount;
}

CIGrTextureCubeData::~CIGrTextureCubeData() {
    MemFree(m_cubeBits);
    m_cubeBits = nullptr;
    if (m_cubeFile)
        GrCubeFileDestroy(m_cubeFile);
    ASSERT_MSG(s_textureCubeCount, "s_textureCubeCount");
    --s_textureCubeCount;
}

CIGrTexture2dData* CIGrTextureCubeData::Clone(uint32_t) {
    ASSERT_MSG(false, "0");
    return nullptr;
}

void CIGrTextureCubeData::GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    if (!m_ready && m_cubeFile && m_cubeFile->m_file)
        GrCubeFileLoadStep(m_cubeFile, true, nullptr);
    m_uploadPending = 0;
    if (m_cubeBits || IsRenderTarget()) {
        *dims = m_dims;
        *levels = m_levels;
    } else {
        *dims = {4, 4};
        *levels = 1;
    }
    *flags = m_flags;
}

uint32_t CIGrTextureCubeData::GetFormat() {
    return m_cubeBits || IsRenderTarget() ? m_format : uint32_t(GR_FORMAT_DXT1);
}

void CIGrTextureCubeData::SetCubeBits(uint8_t** const* faces, uint32_t format, const Coord2u& dims,
                                      uint32_t levelsProvided, uint32_t levelsWanted, bool transfer,
                                      bool* rejected) {
    ASSERT_MSG(!m_cubeBits, "!m_bits");
    m_format = format;
    m_dims = dims;
    m_levels = (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS) ? levelsWanted
               : (m_flags & GR_TEXTURE_SINGLE_LEVEL)   ? 1
                                                       : ImgCalcLevelCount(dims);
    if (!m_levels)
        m_levels = 1;
    uint32_t provided = levelsProvided < m_levels ? levelsProvided : m_levels;
    if (transfer && faces && ImgMemValidateCube(faces, format, dims, m_levels)) {
        m_cubeBits = const_cast<uint8_t***>(faces);
    } else {
        if (transfer && faces && rejected)
            *rejected = true;
        if (faces && !IsRenderTarget()) {
            m_cubeBits = ImgMemAllocCube(format, dims, m_levels);
            for (uint32_t face = 0; face < IMG_CUBE_FACES; ++face)
                for (uint32_t level = 0; level < provided; ++level)
                    MemCopy(m_cubeBits[face][level], faces[face][level],
                            ImgCalcFormatLevelSize(format, dims, level));
        }
        if (transfer)
            MemFree(const_cast<uint8_t***>(faces));
    }
    if (m_cubeBits)
        for (uint32_t face = 0; face < IMG_CUBE_FACES; ++face)
            GrCubeGenerate(m_cubeBits[face], m_format, m_dims, provided ? provided : 1, m_levels);
    m_ready = 1;
    ReleaseDeviceCopies();
}

void CIGrTextureCubeData::SetPlaceholder() {
    m_valid = 0;
    ASSERT_MSG(!m_cubeBits, "!m_bits");
    m_format = GR_FORMAT_DXT1;
    m_dims = {4, 4};
    m_levels = (m_flags & GR_TEXTURE_SINGLE_LEVEL) ? 1 : ImgCalcLevelCount(m_dims);
    if (!IsRenderTarget()) {
        // Every level of a 4 x 4 DXT1 chain is one block: the transparent block is its
        // own mip level.
        m_cubeBits = ImgMemAllocCube(GR_FORMAT_DXT1, m_dims, m_levels);
        for (uint32_t face = 0; face < IMG_CUBE_FACES; ++face)
            for (uint32_t level = 0; level < m_levels; ++level)
                MemCopy(m_cubeBits[face][level], s_cubePlaceholderBlock, sizeof(s_cubePlaceholderBlock));
    }
    m_ready = 1;
    ReleaseDeviceCopies();
}

// ---------------------------------------------------------------------------------

HGrTextureCube GrTextureCubeCreate(uint8_t** const* faces, uint32_t format, const Coord2u& dims, uint32_t levels,
                                   uint32_t flags) {
    ASSERT_MSG(faces, "bits");
    ASSERT_MSG(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_MSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERT_MSG(!CIGrTextureCubeData::CheckDimsError(dims), "!CIGrTextureCubeData::CheckDimsError(dims)");
    ASSERT_MSG(levels, "levels");
    ASSERT_MSG(!(flags & GR_TEXTURE_ENABLE_MODIFICATION), "!(flags & GR_TEXTURE_ENABLE_MODIFICATION)");
    auto* data = new CIGrTextureCubeData(flags);
    bool rejected = false;
    data->SetCubeBits(faces, format, dims, levels, levels, flags & GR_TEXTURE_TRANSFER_OWNERSHIP, &rejected);
    if (rejected)
        DebugTrace("GrTextureCubeCreate(): Transfer of cube texture ownership rejected (%ux%u, %u levels)", dims.x,
                   dims.y, levels);
    return GrCubeMakeHandle(data);
}

HGrTextureCube GrTextureCubeCreateFromFile(const char16_t* fileName, uint32_t flags) {
    ASSERT_MSG(fileName, "filename");
    ASSERT_MSG(!(flags & GR_TEXTURE_CURSOR), "!(flags & GR_TEXTURE_CURSOR)");
    ASSERT_MSG(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP), "!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP)");
    ASSERT_MSG(!(flags & GR_TEXTURE_ENABLE_MODIFICATION), "!(flags & GR_TEXTURE_ENABLE_MODIFICATION)");
    GrCubeFileKey key = {fileName, (flags & GR_TEXTURE_SINGLE_LEVEL) ? 0u : 1u};
    GrCubeFileRecord* record = GrCubeFileCache().Find(key);
    if (record) {
        record->m_data->m_flags |= flags;
        return GrCubeMakeHandle(record->m_data);
    }
    auto* data = new CIGrTextureCubeData(flags);
    record = new GrCubeFileRecord;
    record->m_name = StrDup(fileName);
    record->m_key = key.m_key;
    record->m_data = data;
    record->m_polled = s_cubeFrameCounter;
    GrCubeFileCache().Add(record);
    ++s_cubeCachedFiles;
    GrCubePendingLoads().LinkTail(record);
    HGrTextureCube handle = GrCubeMakeHandle(data);
    if (GrCubeFileLoadStep(record, false, nullptr)) {
        ASSERT_MSG(!data->m_cubeFile, "!m_file");
        data->m_cubeFile = record;
    } else {
        GrCubeFileDestroy(record);
    }
    return handle;
}

void IGrTextureCubeUpdateFrame() {
    ++s_cubeFrameCounter;
    uint32_t bytes = 0;
    TList<GrCubeFileRecord>& pending = GrCubePendingLoads();
    while (GrCubeFileRecord* record = pending.Head()) {
        if (s_cubeFrameCounter - record->m_polled < GR_TEXTURE_POLL_FRAMES)
            break;
        record->m_polled = s_cubeFrameCounter;
        pending.LinkTail(record);
        GrCubeFileLoadStep(record, false, &bytes);
        if (bytes >= GR_CUBE_FRAME_BYTES)
            break;
    }
}

void GrTextureCubeEndFrame() {
    IGrTextureCubeUpdateFrame();
}

bool DdiTextureCubeBlt(uint32_t textureId, uint32_t face, uint32_t level, void* dest, uint32_t pitch,
                       uint32_t destFormat) {
    CIGrTexture2dData* base = IGrIdGet<CIGrTexture2dData>(DDI_ID_TEXTURE, textureId);
    ASSERT_MSG(base->GetType() == DDI_TEXTURE_CUBE, "data.GetType() == DDI_TEXTURE_CUBE");
    auto* data = static_cast<CIGrTextureCubeData*>(base);
    ASSERT_MSG(!data->IsRenderTarget(), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    ASSERT_MSG(face < IMG_CUBE_FACES, "face < 6");
    const uint8_t* bits = nullptr;
    uint32_t format = GR_FORMAT_DXT1;
    Coord2u dims;
    if (data->m_cubeBits) {
        ASSERT_MSG(level < data->m_levels, "level < m_levels");
        dims = {ImgCalcLevelSide(data->m_dims.x, level), ImgCalcLevelSide(data->m_dims.y, level)};
        bits = data->m_cubeBits[face][level];
        format = data->m_format;
        if (!bits) {
            format = GR_FORMAT_DXT1;
            dims = {dims.x < 4 ? dims.x : 4, dims.y < 4 ? dims.y : 4};
        }
    } else {
        uint32_t side = level < 2 ? 4u >> level : 1u;
        dims = {side, side};
    }
    if (!bits)
        bits = s_cubePlaceholderBlock;
    uint8_t* to[1] = {static_cast<uint8_t*>(dest)};
    const uint8_t* from[1] = {bits};
    uint32_t passes = 0;
    GrImageBlt(to, nullptr, destFormat, &pitch, from, nullptr, format, nullptr, dims, 1, 0, &passes);
    if (passes > 1)
        IGrReportMissingBlitter(__FILE__, __LINE__, "DdiTextureCubeBlt()", destFormat, format, 0);
    return true;
}

HGrTextureCube IGrTextureCubeCreateTest(bool ready) {
    auto* data = new CIGrTextureCubeData(0);
    if (ready) {
        uint8_t*** faces = ImgMemAllocCube(GR_FORMAT_ARGB_8888, {4, 4}, 0);
        for (uint32_t face = 0; face < IMG_CUBE_FACES; ++face)
            for (uint32_t level = 0; level < ImgCalcLevelCount({4, 4}); ++level)
                MemZero(faces[face][level], ImgCalcFormatLevelSize(GR_FORMAT_ARGB_8888, {4, 4}, level));
        data->SetCubeBits(faces, GR_FORMAT_ARGB_8888, {4, 4}, 3, 3, true, nullptr);
    }
    return GrCubeMakeHandle(data);
}

void IGrTextureCubeGetStats(GrTextureCubeStats* stats) {
    stats->dataCount = s_textureCubeCount;
    stats->cachedFiles = s_cubeCachedFiles;
    stats->pendingLoads = 0;
    for (GrCubeFileRecord* r = GrCubePendingLoads().Head(); r; r = GrCubePendingLoads().Next(r))
        ++stats->pendingLoads;
}

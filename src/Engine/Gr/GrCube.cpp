// Cube texture data, its creators, the cube file cache with loading spread over frames,
// and the face blit callback.
#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/GrTextureInt.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"

namespace {

// Counts the live cube data objects: the constructor adds one, the destructor takes one off, and
// IGrTextureCubeGetStats reports the number.
uint32_t s_textureCubeCount;

// Fits cubes into the shared file cache. An image travels as void* from Decode to Adopt, so both
// must agree that it is a uint8_t*** face table.
class CGrCubeFileCache : public CIGrTexFileCache {
public:
    CGrCubeFileCache() : CIGrTexFileCache(u"Cube texture") {}

protected:
    void* Decode(uint32_t size, const void* bytes, uint32_t* format, Coord2u* dims,
                 uint32_t* levels) override {
        uint8_t*** faces = nullptr;
        uint32_t result = GrImageLoad(size, bytes, &faces, format, dims, levels);
        // faces starts null, so a failed load returns null; the result and the pointer must tell
        // the same story.
        ASSERT_MSG(!!result == (faces != nullptr), "result == (bits != NULL)");
        return faces;
    }
    // Passing transfer = true hands image to SetCubeBits, which keeps the block or copies and
    // frees it, so nothing is left to free here.
    void Adopt(CIGrTexture2dData* data, void* image, uint32_t format, const Coord2u& dims,
               uint32_t levels) override {
        // The loader's full-chain block is adopted where it fits (a single-level
        // texture copies its one level).
        static_cast<CIGrTextureCubeData*>(data)->SetCubeBits(static_cast<uint8_t***>(image), format,
                                                             dims, levels, levels, true, nullptr);
    }
    void SetPlaceholder(CIGrTexture2dData* data) override {
        static_cast<CIGrTextureCubeData*>(data)->SetPlaceholder();
    }
    GrTexFileRecord*& RecordOf(CIGrTexture2dData* data) override {
        return static_cast<CIGrTextureCubeData*>(data)->m_cubeFile;
    }
};

// Made at first use and not deleted, so a cube destroyed late in program exit can still reach the
// cache from its destructor.
CIGrTexFileCache& GrCubeFiles() {
    static auto* s_cubeFiles = new CGrCubeFileCache;
    return *s_cubeFiles;
}

// Fills one face's levels from provided up to wanted: with 1 and 3, levels 1 and 2. Formats
// without a mip filter take the general image path.
void GrCubeGenerate(uint8_t** face, uint32_t format, const Coord2u& dims, uint32_t provided, uint32_t wanted) {
    if (provided >= wanted)
        return;
    if (ImgMipFindFilter(format))
        ImgMipGenerate(face, format, dims, nullptr, provided, wanted);
    else
        GrImageGenerateMips(face, nullptr, format, dims, provided, wanted, 0.0f);
}

HGrTextureCube GrCubeMakeHandle(CIGrTextureCubeData* data) {
    ASSERT(PropIsInteractive());
    // Data that already has a read-only texture object gets a further handle to it, not a second
    // object, so repeated requests for one file can share it.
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
    // Cubes made from memory have no file record to give back.
    if (m_cubeFile)
        GrCubeFiles().Destroy(m_cubeFile);
    ASSERT_MSG(s_textureCubeCount, "s_textureCubeCount");
    --s_textureCubeCount;
}

CIGrTexture2dData* CIGrTextureCubeData::Clone(uint32_t) {
    ASSERT_MSG(false, "0");
    return nullptr;
}

void CIGrTextureCubeData::GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    // A file still loading is stepped before answering, because a finished load changes the size
    // and level count reported below.
    if (!m_ready && m_cubeFile && m_cubeFile->m_file)
        GrCubeFiles().LoadStep(m_cubeFile, true, nullptr);
    m_uploadPending = 0;
    // Render targets have real dimensions but no bits. Other data without bits is described as 4 x
    // 4 with one level, which has to agree with the DXT1 of GetFormat and the block
    // DdiTextureCubeBlt delivers.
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
    // Bits are set once per object; replacing them here would leak the earlier block.
    ASSERT_MSG(!m_cubeBits, "!m_bits");
    m_format = format;
    m_dims = dims;
    // A forced count wins over the single-level flag; with neither flag the chain runs down to 1 x
    // 1, so 256 x 256 gets 9 levels.
    m_levels = (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS) ? levelsWanted
               : (m_flags & GR_TEXTURE_SINGLE_LEVEL)   ? 1
                                                       : ImgCalcLevelCount(dims);
    if (!m_levels)
        m_levels = 1;
    // Extra levels are ignored and absent ones generated later: 9 provided for a single-level
    // texture copies 1, while 3 provided for a chain of 9 leaves 6 to generate.
    uint32_t provided = levelsProvided < m_levels ? levelsProvided : m_levels;
    // The block is checked against m_levels, not levelsProvided, since the generated levels are
    // written into it and the destructor frees it as a whole.
    if (transfer && faces && ImgMemValidateCube(faces, format, dims, m_levels)) {
        m_cubeBits = const_cast<uint8_t***>(faces);
    } else {
        if (transfer && faces && rejected)
            *rejected = true;
        // Render targets take only the format, size and level count; faces given for one are not
        // copied.
        if (faces && !IsRenderTarget()) {
            m_cubeBits = ImgMemAllocCube(format, dims, m_levels);
            for (uint32_t face = 0; face < IMG_CUBE_FACES; ++face)
                for (uint32_t level = 0; level < provided; ++level)
                    MemCopy(m_cubeBits[face][level], faces[face][level],
                            ImgCalcFormatLevelSize(format, dims, level));
        }
        // An offered block that was not adopted is freed after the copy, so the caller must not
        // touch faces again in either case.
        if (transfer)
            MemFree(const_cast<uint8_t***>(faces));
    }
    if (m_cubeBits)
        for (uint32_t face = 0; face < IMG_CUBE_FACES; ++face)
            GrCubeGenerate(m_cubeBits[face], m_format, m_dims, provided ? provided : 1, m_levels);
    // Set even without bits, so IsIdle then reports true. Device copies are dropped last, so that
    // a back end which fetched the transparent block during loading asks again for the new faces.
    m_ready = 1;
    ReleaseDeviceCopies();
}

// Ends a load that failed: m_valid is cleared, yet m_ready is set so that nobody goes on waiting
// for the file.
void CIGrTextureCubeData::SetPlaceholder() {
    m_valid = 0;
    ASSERT_MSG(!m_cubeBits, "!m_bits");
    m_format = GR_FORMAT_DXT1;
    m_dims = {4, 4};
    // A 4 x 4 chain has three levels (4, 2 and 1), so 18 blocks are written over the six faces
    // unless the single-level flag is set.
    m_levels = (m_flags & GR_TEXTURE_SINGLE_LEVEL) ? 1 : ImgCalcLevelCount(m_dims);
    if (!IsRenderTarget()) {
        // Every level of a 4 x 4 DXT1 chain is one block: the transparent block is its
        // own mip level.
        m_cubeBits = ImgMemAllocCube(GR_FORMAT_DXT1, m_dims, m_levels);
        for (uint32_t face = 0; face < IMG_CUBE_FACES; ++face)
            for (uint32_t level = 0; level < m_levels; ++level)
                MemCopy(m_cubeBits[face][level], GR_TEX_PLACEHOLDER_BLOCK,
                        sizeof(GR_TEX_PLACEHOLDER_BLOCK));
    }
    m_ready = 1;
    ReleaseDeviceCopies();
}

// ---------------------------------------------------------------------------------

HGrTextureCube GrTextureCubeCreate(uint8_t** const* faces, uint32_t format, const Coord2u& dims, uint32_t levels,
                                   uint32_t flags) {
    ASSERT_MSG(faces, "bits");
    ASSERT_MSG(format < GR_FORMATS, "format < GR_FORMATS");
    // SetCubeBits has no parameter for a palette, so paletted formats cannot be described.
    ASSERT_MSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERT_MSG(!CIGrTextureCubeData::CheckDimsError(dims), "!CIGrTextureCubeData::CheckDimsError(dims)");
    ASSERT_MSG(levels, "levels");
    ASSERT_MSG(!(flags & GR_TEXTURE_ENABLE_MODIFICATION), "!(flags & GR_TEXTURE_ENABLE_MODIFICATION)");
    auto* data = new CIGrTextureCubeData(flags);
    bool rejected = false;
    data->SetCubeBits(faces, format, dims, levels, levels, flags & GR_TEXTURE_TRANSFER_OWNERSHIP, &rejected);
    // A rejected transfer is only traced: the faces were copied or dropped and the offered block
    // freed, so the handle is still returned.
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
    if (GrTexFileRecord* record = GrCubeFiles().Find(fileName, flags)) {
        // The data is shared between requests, so a later caller's flags are added to it and none
        // of the earlier ones are removed.
        record->m_data->m_flags |= flags;
        return GrCubeMakeHandle(static_cast<CIGrTextureCubeData*>(record->m_data));
    }
    auto* data = new CIGrTextureCubeData(flags);
    GrTexFileRecord* record = GrCubeFiles().Add(fileName, flags, data);
    // The texture object and its handle exist before the load starts, and so before it can finish
    // or fail.
    HGrTextureCube handle = GrCubeMakeHandle(data);
    GrCubeFiles().Start(record);
    return handle;
}

void IGrTextureCubeUpdateFrame() {
    GrCubeFiles().PollFrame();
}

void GrTextureCubeEndFrame() {
    IGrTextureCubeUpdateFrame();
}

bool DdiTextureCubeBlt(uint32_t textureId, uint32_t face, uint32_t level, void* dest, uint32_t pitch,
                       uint32_t destFormat) {
    CIGrTexture2dData* base = IGrIdGet<CIGrTexture2dData>(DDI_ID_TEXTURE, textureId);
    // Cube and 2-D data share one id kind, so the type is checked before the cast below.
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
        // A level without bits is served from the single DXT1 block, which covers no more than 4 x
        // 4 texels: a side of 32 becomes 4, a side of 2 stays 2.
        if (!bits) {
            format = GR_FORMAT_DXT1;
            dims = {dims.x < 4 ? dims.x : 4, dims.y < 4 ? dims.y : 4};
        }
    } else {
        // Without any bits the sides for levels 0, 1, 2 and beyond are 4, 2, 1 and 1.
        uint32_t side = level < 2 ? 4u >> level : 1u;
        dims = {side, side};
    }
    if (!bits)
        bits = GR_TEX_PLACEHOLDER_BLOCK;
    uint8_t* to[1] = {static_cast<uint8_t*>(dest)};
    const uint8_t* from[1] = {bits};
    uint32_t passes = 0;
    GrImageBlt(to, nullptr, destFormat, &pitch, from, nullptr, format, nullptr, dims, 1, 0, &passes);
    // More than one pass means there was no direct conversion between the two formats; the pair is
    // reported and the call still succeeds.
    if (passes > 1)
        IGrReportMissingBlitter(__FILE__, __LINE__, "DdiTextureCubeBlt()", destFormat, format, 0);
    return true;
}

HGrTextureCube IGrTextureCubeCreateTest(bool ready) {
    auto* data = new CIGrTextureCubeData(0);
    // With ready false the data has neither bits nor a file record, so no load step can complete
    // it and GetInfo keeps answering 4 x 4 with one level.
    if (ready) {
        uint8_t*** faces = ImgMemAllocCube(GR_FORMAT_ARGB_8888, {4, 4}, 0);
        for (uint32_t face = 0; face < IMG_CUBE_FACES; ++face)
            for (uint32_t level = 0; level < ImgCalcLevelCount({4, 4}); ++level)
                MemZero(faces[face][level], ImgCalcFormatLevelSize(GR_FORMAT_ARGB_8888, {4, 4}, level));
        // All three levels of the chain are provided, so no mip level is generated.
        data->SetCubeBits(faces, GR_FORMAT_ARGB_8888, {4, 4}, 3, 3, true, nullptr);
    }
    return GrCubeMakeHandle(data);
}

// Asking for the statistics also creates the file cache if no cube has used it yet.
void IGrTextureCubeGetStats(GrTextureCubeStats* stats) {
    stats->dataCount = s_textureCubeCount;
    stats->cachedFiles = GrCubeFiles().GetCachedCount();
    stats->pendingLoads = GrCubeFiles().GetPendingCount();
}

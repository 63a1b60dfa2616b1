/*
 * Works on packed vertices whose elements are named by the bits of a format word: sizes,
 * conversions, in-place texture-coordinate transforms and the product of positions with one matrix
 * row. ConvertFvf copies equal formats when no transform is asked for; otherwise it looks in the
 * registry for a converter under the same formats and transform flag, and falls back to
 * IGrFvfConvertGeneral. Converters add themselves to the registry in their constructor, and the
 * first lookup fills it if start-up has not. Clamped groups are gathered over a batch and reported
 * after it.
 */
#include "Engine/Gr/GrFvf.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrFvfVertex.h"

#include <new>

namespace {

using GrFvfTable = THash<CGrFvfConverter, CGrFvfKey>;

// Never destroyed: nothing unlinks the converters at exit.
GrFvfTable* s_fvfTable;
constexpr uint32_t GR_FVF_FAST_PATHS = 44;

// Each entry sums the element sizes of its set bits: index 5, position and normal, is 12 + 12 =
// 24. The three tables must agree with GrFvfGetLayout.
const uint8_t s_fvfSizeLow[16] = {0, 12, 4, 16, 12, 24, 16, 28, 4, 16, 8, 20, 16, 28, 20, 32};
const uint8_t s_fvfSizeMid[8] = {0, 12, 12, 24, 12, 24, 24, 36};
const uint8_t s_fvfSizeTex[16] = {0, 8, 8, 16, 8, 16, 16, 24, 8, 16, 16, 24, 16, 24, 24, 32};

GrFvfTable* GrFvfGetTable() {
    if (!s_fvfTable)
        s_fvfTable = new (MemAlloc(sizeof(GrFvfTable)))
            GrFvfTable(LinkOffset<CGrFvfConverter>(&CGrFvfConverter::m_link));
    return s_fvfTable;
}

void GrFvfReportClamp(uint32_t paletteCount) {
    // Groups come from model files: a bad one must not read past the palette.
    LogMsgOnce(LOG_ERROR, __FILE__, __LINE__,
               "ConvertFvf(): vertex group beyond the palette of %u matrices, clamped",
               paletteCount);
}

} // namespace

uint32_t GrFvfGetVertexSize(uint32_t fvf) {
    // Bit 0x80 is masked off, as it carries no element. For 0x305 the parts are 24 + 0 + 16 + 0 =
    // 40 bytes.
    return s_fvfSizeLow[fvf & 0xF] + s_fvfSizeMid[(fvf >> 4) & 0x7] +
           s_fvfSizeTex[(fvf >> 8) & 0xF] + s_fvfSizeTex[(fvf >> 12) & 0xF];
}

void GrFvfMake(bool normal, uint32_t texCoordSets, uint32_t groupCount, uint32_t* fvf,
               uint32_t* size) {
    ASSERT_MSG(texCoordSets <= GR_FVF_TEXCOORD_SETS, "texCoordSets <= GR_FVF_TEXCOORD_SETS");
    uint32_t word = GR_FVF_POSITION | GR_FVF_TEXCOORDS(texCoordSets);
    if (normal)
        word |= GR_FVF_NORMAL;
    if (groupCount > 1)
        word |= GR_FVF_GROUP;
    *fvf = word;
    *size = GrFvfGetVertexSize(word);
}

void GrFvfBuild(bool normal, uint32_t texCoordSets, uint32_t groupCount, uint32_t* fvf,
                uint32_t* size) {
    GrFvfMake(normal, texCoordSets, groupCount, fvf, size);
}

void GrFvfTransformTexCoords(void* vertices, uint32_t first, uint32_t fvf, uint32_t texCoord,
                             uint32_t count, const GrMatrix& matrix) {
    ASSERT_MSG(texCoord < GR_FVF_TEXCOORD_COUNT(fvf), "texCoord < GR_FVF_TEXCOORD_COUNT(destFvf)");
    const float(&m)[3][4] = matrix.m;
    // Zero flags mean no scale or rotation, so without an offset in the two rows used the
    // coordinates would not change.
    if (!matrix.flags && m[0][3] == 0 && m[1][3] == 0)
        return;
    uint32_t size = GrFvfGetVertexSize(fvf);
    // The size of the elements below the texture sets is the offset of set 0; 0x305 with texCoord
    // 1 gives 24 + 8 = 32. This counts on every lower set being present.
    uint8_t* at = static_cast<uint8_t*>(vertices) + uint64_t(first) * size +
                  GrFvfGetVertexSize(fvf & 0x7F) + 8 * texCoord;
    for (uint32_t i = 0; i < count; ++i, at += size) {
        float uv[2];
        // Copied with memcpy, as the vertex address need not be aligned for floats.
        std::memcpy(uv, at, 8);
        float u = uv[0], v = uv[1];
        if (!matrix.flags) {
            uv[0] = u + m[0][3];
            uv[1] = v + m[1][3];
        } else if (matrix.flags == GR_MATRIX_SCALE) {
            uv[0] = m[0][0] * u + m[0][3];
            uv[1] = m[1][1] * v + m[1][3];
        } else {
            uv[0] = m[0][0] * u + m[0][1] * v + m[0][3];
            uv[1] = m[1][0] * u + m[1][1] * v + m[1][3];
        }
        std::memcpy(at, uv, 8);
    }
}

bool IGrFvfConvertGeneral(uint8_t* dest, uint32_t destFvf, const uint8_t* source,
                          uint32_t sourceFvf, uint32_t count, const GrMatrix* palette,
                          uint32_t paletteCount, bool transform) {
    const GrFvfLayout d = GrFvfGetLayout(destFvf), s = GrFvfGetLayout(sourceFvf);
    bool clamped = false;
    for (uint32_t i = 0; i < count; ++i, dest += d.size, source += s.size)
        IGrFvfVertex(dest, d, source, s, transform, palette, paletteCount, clamped);
    return clamped;
}

void ConvertFvf(void* dest, uint32_t first, uint32_t destFvf, const void* source,
                uint32_t sourceFvf, uint32_t count, const GrMatrix* palette, uint32_t paletteCount,
                uint32_t transform) {
    ASSERT_MSG(!transform || !(destFvf & GR_FVF_GROUP), "!transform || !(destFvf & GR_FVF_GROUP)");
    uint32_t destSize = GrFvfGetLayout(destFvf).size;
    uint8_t* out = static_cast<uint8_t*>(dest) + uint64_t(first) * destSize;
    // Equal formats without a transform keep their groups, so the bytes can be copied as they are.
    if (!transform && sourceFvf == destFvf) {
        std::memcpy(out, source, uint64_t(count) * destSize);
        return;
    }
    // Once the destination drops the group, nothing records which matrix a vertex needs, so it has
    // to be moved now. The value is also part of the converter key.
    bool applied = transform || ((sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP));
    // The caller's paletteCount is ignored here: a group above 0 is clamped to the identity and
    // reported.
    if (!palette) {
        palette = &GR_MATRIX_IDENTITY;
        paletteCount = 1;
    }
    ASSERT_MSG(paletteCount, "paletteCount");
    auto in = static_cast<const uint8_t*>(source);
    bool clamped;
    if (const CGrFvfConverter* fast = IGrFvfFindConverter(destFvf, sourceFvf, applied)) {
        clamped = fast->Convert(out, out + uint64_t(count) * destSize, in, count, palette,
                                paletteCount);
    } else {
        DebugTrace("ConvertFvf(): No fast path for conversion from 0x%x to 0x%x transform %s",
                   sourceFvf, destFvf, applied ? "true" : "false");
        clamped = IGrFvfConvertGeneral(out, destFvf, in, sourceFvf, count, palette, paletteCount,
                                       applied);
    }
    if (clamped)
        GrFvfReportClamp(paletteCount);
}

void DdiFvfConvert(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                   uint32_t count, const GrMatrix* palette, uint32_t paletteCount) {
    ConvertFvf(dest, 0, destFvf, source, sourceFvf, count, palette, paletteCount, 0);
}

void DdiFvfTransform(float* out, const void* vertices, uint32_t fvf, uint32_t count,
                     const float (*rows)[4], uint32_t rowCount) {
    ASSERT_MSG(rowCount, "rowCount");
    const GrFvfLayout layout = GrFvfGetLayout(fvf);
    ASSERT_MSG(layout.position >= 0, "fvf & GR_FVF_POSITION");
    auto at = static_cast<const uint8_t*>(vertices);
    bool clamped = false;
    for (uint32_t i = 0; i < count; ++i, at += layout.size) {
        uint32_t row = 0;
        if (layout.group >= 0) {
            std::memcpy(&row, at + layout.group, 4);
            if (row >= rowCount) {
                // Needs a rowCount of at least 1, or this would wrap to 0xFFFFFFFF.
                row = rowCount - 1;
                clamped = true;
            }
        }
        float p[3];
        std::memcpy(p, at + layout.position, 12);
        const float* r = rows[row];
        // With the rows from DdiFrustumGetSubmodelMatrices this is the vertex's projected W.
        out[i] = r[0] * p[0] + r[1] * p[1] + r[2] * p[2] + r[3];
    }
    if (clamped)
        GrFvfReportClamp(rowCount);
}

CGrFvfConverter::CGrFvfConverter(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform,
                                 uint32_t row)
    : CGrFvfKey(destFvf, sourceFvf, transform), m_row(row) {
    // ConvertFvf asks for a transform whenever the group is dropped, so it would never look up a
    // converter that breaks this.
    ASSERT(transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP));
    GrFvfGetTable()->Add(this);
}

bool CGrFvfConverter::Convert(uint8_t* dest, uint8_t* destTerm, const uint8_t* source,
                              uint32_t count, const GrMatrix* palette,
                              uint32_t paletteCount) const {
    bool clamped = IGrFvfConvertGeneral(dest, m_destFvf, source, m_sourceFvf, count, palette,
                                        paletteCount, m_transform);
    ASSERT_MSG(dest + uint64_t(count) * GrFvfGetLayout(m_destFvf).size == destTerm,
               "dest == destTerm");
    return clamped;
}

const CGrFvfConverter* IGrFvfFindConverter(uint32_t destFvf, uint32_t sourceFvf,
                                           uint32_t transform) {
    // Makes sure the table exists before it is read; later calls cost one null check.
    IGrFvfStartup();
    return s_fvfTable->Find(CGrFvfKey(destFvf, sourceFvf, transform));
}

uint32_t IGrFvfGetConverterCount() {
    IGrFvfStartup();
    uint32_t count = 0;
    for (CGrFvfConverter* c = s_fvfTable->Head(); c; c = s_fvfTable->Next(c))
        ++count;
    return count;
}

void IGrFvfStartup() {
    // The table pointer doubles as the started flag. A converter constructed earlier would create
    // the table through GrFvfGetTable and leave the fast paths unregistered, so none may be made
    // before the first call.
    if (s_fvfTable)
        return;
    GrFvfGetTable();
    for (uint32_t row = 1; row <= GR_FVF_FAST_PATHS; ++row)
        IGrFvfFastCreate(row);
}

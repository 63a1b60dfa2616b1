/*
 * Builds shared shaders from three kinds of description (texture layers, passes of stages, and
 * passes of programs) and serves them to the back end pass by pass. Each create function
 * normalises its input into a CIGrShaderData and calls GrShaderShare, which returns an equal
 * existing shader or registers the new one. Only a new shader then gets its slot ranges and
 * derived flags. DdiMaterialGetPass finds a shader by id and calls its GetPass: the layer form
 * builds the pass on request, the other two copy stored records. A stored pass ends in a closing
 * record, marked by alphaOp GR_TEXOPS, that carries its blend op.
 */
#include "Engine/Gr/GrMatShader.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/MemHash.h"
#include "Engine/Gr/GrMatProgram.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t GR_SHADER_ARG_CONSTANT_FLAGS = 0x18; // constant colour or alpha
constexpr uint32_t GR_SHADER_ARG_VERTEX_FLAGS = 0x60;   // vertex colour or alpha
// Flags that, once given on a stage, are also put on the later stages and the closing record of
// that pass.
constexpr uint32_t GR_SHADER_PASS_CARRIED = GR_TEXFLAG_PASS_CARRY | GR_TEXFLAG_NEW_PASS;

template <class T> void GrShaderHashArray(uint32_t* hash, const TArray<T>& array) {
    MemHash(hash, array.Ptr(), array.Bytes());
}
// Compares raw bytes, so the element type must have no padding or unset fields. The counts are
// checked first, which keeps memcmp inside both arrays.
template <class T> bool GrShaderSameArray(const TArray<T>& a, const TArray<T>& b) {
    return a.Count() == b.Count() && !memcmp(a.Ptr(), b.Ptr(), a.Bytes());
}
// A null source yields zeros, which is how the optional arrays of IGrShaderCreateLayers get their
// defaults: without texArray, every layer reads slot 0.
template <class T> void GrShaderCopyArray(TArray<T>* dest, const T source[], uint32_t count) {
    dest->SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        (*dest)[i] = source ? source[i] : T(0);
}

// Other negative values, such as -1, also count as having no slot but do not set
// GR_SHADER_SPECIAL_SOURCE.
bool GrShaderIsSpecialSource(int32_t texArray) {
    return texArray == -2 || texArray == -3;
}

// Copies one pass of stored records, when the room offered holds it.
bool GrShaderCopyPass(const CIGrShaderData* data, uint32_t firstRecord, uint32_t pass,
                      uint32_t stageCount[], GrStageDef stages[], bool* last) {
    uint32_t records = data->passes.recordCounts[pass];
    // On entry stageCount[pass] is the room in stages, on success the number of records written.
    // When the room is too small, nothing is changed.
    if (stageCount[pass] < records)
        return false;
    stageCount[pass] = records;
    memcpy(stages, &data->passes.records[firstRecord], records * sizeof(GrStageDef));
    *last = pass + 1 == data->passes.recordCounts.Count();
    return true;
}

// ---------------------------------------------------------------------------------

class CIGrShaderLayers : public CIGrShader {
public:
    ~CIGrShaderLayers() override;
    bool GetPass(uint32_t pass, uint32_t stageCount[], GrStageDef stages[], bool* last) override;
    uint32_t GetHash() const;
    bool operator==(const CIGrShaderLayers& other) const;

    THashLink<CIGrShaderLayers> m_link;
};

// Holds its passes as finished records in one flat list, so GetPass is a bounds check and a copy.
class CIGrShaderPasses : public CIGrShader {
public:
    ~CIGrShaderPasses() override;
    bool GetPass(uint32_t pass, uint32_t stageCount[], GrStageDef stages[], bool* last) override;
    uint32_t GetHash() const;
    bool operator==(const CIGrShaderPasses& other) const;

    // Index of each pass's first record in the flat list. With 2 and 1 stages the passes have 3
    // and 2 records, closing ones included, and start at 0 and 3.
    TArray<uint32_t> m_firstRecord; // per pass
    THashLink<CIGrShaderPasses> m_link;
};

// Passes drawn by material programs. The closing records carry program ids, and the handles held
// here keep those programs alive for as long as the shader can hand the ids out.
class CIGrShaderProgram : public CIGrShader {
public:
    ~CIGrShaderProgram() override;
    bool GetPass(uint32_t pass, uint32_t stageCount[], GrStageDef stages[], bool* last) override;
    uint32_t GetHash() const;
    bool operator==(const CIGrShaderProgram& other) const;

    TArray<uint32_t> m_firstRecord;
    // One handle per program held, pixel and vertex per pass (null without).
    TArray<HGrMaterialProgram> m_pixel;
    TArray<HGrMaterialProgram> m_vertex;
    THashLink<CIGrShaderProgram> m_link;
};

// Each shader class gets a table of its own, so shaders of different classes are never compared or
// shared with each other.
template <class T> THash<T, T>& GrShaderTable() {
    // Never destroyed: shaders released during exit still unlink themselves.
    static auto* s_grShaderTable = new THash<T, T>(LinkOffset<T>(&T::m_link), 8);
    return *s_grShaderTable;
}

// Gives back the shader equal to a new one (destroying the new one), or adds the new
// one with its id; true when it was new.
template <class T> bool GrShaderShare(T** shader) {
    THash<T, T>& table = GrShaderTable<T>();
    if (T* found = table.Find(**shader)) {
        // This also releases the data of the new shader and any program handles it took.
        // References into that data are dead afterwards, so a create function must return at once
        // when the result is false.
        delete *shader;
        *shader = found;
        IGrShaderAddRef(found);
        return false;
    }
    // Hash and comparison read m_createFlags and m_data but not m_flags or the ranges, which is
    // why the create functions may still fill those in once the shader is linked.
    table.Add(*shader);
    (*shader)->SetIdType(DDI_ID_SHADER);
    return true;
}

// The ranges of the stage records (closing records skipped); returns the texture slots
// in use as bits.
uint32_t GrShaderRanges(CIGrShader* shader, const GrStageDef* records, uint32_t count) {
    // A range is the highest slot in use plus one, while the bits show each slot: slots 0 and 2
    // give bits 5 and a range of 3.
    uint32_t bits = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const GrStageDef& r = records[i];
        if (r.alphaOp == GR_TEXOPS)
            continue;
        // Both tests are needed: negative values are sources without a slot, and GR_STAGE_NO_SLOT
        // marks a stage without a texture.
        if (r.texArray >= 0 && r.texArray != GR_STAGE_NO_SLOT) {
            ASSERT_MSG(r.texArray < 32, "texArray < 32");
            bits |= 1u << r.texArray;
            shader->m_texArrayRange = std::max(shader->m_texArrayRange, uint32_t(r.texArray) + 1);
        }
        if (r.texTransform >= 0 && r.texTransform != GR_STAGE_NO_SLOT)
            shader->m_texTransformRange =
                std::max(shader->m_texTransformRange, uint32_t(r.texTransform) + 1);
    }
    return bits;
}

// ---------------------------------------------------------------------------------

CIGrShaderLayers::~CIGrShaderLayers() {
    // The base destructor releases m_data only after this body has run, so the shader still has
    // its contents while it is unlinked.
    GrShaderTable<CIGrShaderLayers>().Remove(this);
}

// Covers the same fields as operator==. Equal shaders must hash alike, so a field may be added to
// the comparison alone but never to the hash alone.
uint32_t CIGrShaderLayers::GetHash() const {
    uint32_t hash = MEM_HASH_SEED;
    GrShaderHashArray(&hash, m_data->normal.texOp);
    GrShaderHashArray(&hash, m_data->normal.layerFlags);
    GrShaderHashArray(&hash, m_data->normal.texArray);
    GrShaderHashArray(&hash, m_data->normal.texTransform);
    return hash ^ m_createFlags;
}

bool CIGrShaderLayers::operator==(const CIGrShaderLayers& other) const {
    const auto& a = m_data->normal;
    const auto& b = other.m_data->normal;
    return m_createFlags == other.m_createFlags && GrShaderSameArray(a.texOp, b.texOp) &&
           GrShaderSameArray(a.layerFlags, b.layerFlags) &&
           GrShaderSameArray(a.texArray, b.texArray) &&
           GrShaderSameArray(a.texTransform, b.texTransform);
}

bool CIGrShaderLayers::GetPass(uint32_t pass, uint32_t stageCount[], GrStageDef stages[],
                               bool* last) {
    const auto& layers = m_data->normal;
    if (!GrStageBuildPasses(layers.texOp.Count(), layers.texOp.Ptr(), layers.layerFlags.Ptr(),
                            stageCount, stages, pass, last))
        return false;
    // After the builder, textureId holds a layer index, and the loop turns it into that layer's
    // texture and transform slots. Nothing is stored back, so each call builds the pass anew.
    uint32_t count = stageCount[pass];
    for (uint32_t i = 0; i < count; ++i) {
        GrStageDef* curr = &stages[i];
        curr->trailing[0] = -1;
        curr->trailing[1] = -1;
        // The last record of the pass reads no source and gets flags 0. The first is singled out
        // because a texture there may be combined with a constant or vertex source in the same
        // stage.
        if (i + 1 < count)
            IGrShaderSetArgBits(curr, i == 0);
        else
            curr->flags = 0;
        if (curr->textureId >= 0) {
            ASSERT_MSG(uint32_t(curr->textureId) < layers.texArray.Count(),
                       "curr->texLayer < m_data->normal.texArray.Count()");
            ASSERT_MSG(uint32_t(curr->textureId) < layers.texTransform.Count(),
                       "curr->texLayer < m_data->normal.texTransform.Count()");
            curr->texArray = layers.texArray[uint32_t(curr->textureId)];
            curr->texTransform = layers.texTransform[uint32_t(curr->textureId)];
        } else {
            curr->texArray = GR_STAGE_NO_SLOT;
            curr->texTransform = -1;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------

CIGrShaderPasses::~CIGrShaderPasses() {
    GrShaderTable<CIGrShaderPasses>().Remove(this);
}

// Whole records are hashed, because callers choose nearly every field; CIGrShaderProgram can leave
// some out.
uint32_t CIGrShaderPasses::GetHash() const {
    uint32_t hash = MEM_HASH_SEED;
    GrShaderHashArray(&hash, m_data->passes.recordCounts);
    GrShaderHashArray(&hash, m_data->passes.records);
    return hash ^ m_createFlags;
}

bool CIGrShaderPasses::operator==(const CIGrShaderPasses& other) const {
    return m_createFlags == other.m_createFlags &&
           GrShaderSameArray(m_data->passes.recordCounts, other.m_data->passes.recordCounts) &&
           GrShaderSameArray(m_data->passes.records, other.m_data->passes.records);
}

bool CIGrShaderPasses::GetPass(uint32_t pass, uint32_t stageCount[], GrStageDef stages[],
                               bool* last) {
    // There is one entry per pass, so this count is also the number of passes.
    if (pass >= m_firstRecord.Count())
        return false;
    return GrShaderCopyPass(m_data, m_firstRecord[pass], pass, stageCount, stages, last);
}

// ---------------------------------------------------------------------------------

CIGrShaderProgram::~CIGrShaderProgram() {
    GrShaderTable<CIGrShaderProgram>().Remove(this);
    // Gives back the references taken in IGrShaderCreateProgram. A program that nobody else holds
    // may be destroyed here.
    for (HGrMaterialProgram program : m_pixel)
        HandleCloseIfValid(program);
    for (HGrMaterialProgram program : m_vertex)
        HandleCloseIfValid(program);
}

uint32_t CIGrShaderProgram::GetHash() const {
    uint32_t hash = MEM_HASH_SEED;
    GrShaderHashArray(&hash, m_data->passes.recordCounts);
    // Left out are flags, alphaOp and textureId. IGrShaderCreateProgram sets them by a record's
    // position alone, and the record counts already settle that.
    for (const GrStageDef& r : m_data->passes.records) {
        const uint32_t words[] = {r.colorOp, r.texFlags, uint32_t(r.texArray),
                                  uint32_t(r.texTransform), uint32_t(r.trailing[0]),
                                  uint32_t(r.trailing[1])};
        MemHash(&hash, words, sizeof(words));
    }
    return hash ^ m_createFlags;
}

bool CIGrShaderProgram::operator==(const CIGrShaderProgram& other) const {
    const auto& a = m_data->passes;
    const auto& b = other.m_data->passes;
    if (m_createFlags != other.m_createFlags || !GrShaderSameArray(a.recordCounts, b.recordCounts) ||
        a.records.Count() != b.records.Count())
        return false;
    // The closing records' program ids stand for the programs themselves.
    for (uint32_t i = 0; i < a.records.Count(); ++i) {
        const GrStageDef& x = a.records[i];
        const GrStageDef& y = b.records[i];
        if (x.colorOp != y.colorOp || x.texFlags != y.texFlags || x.texArray != y.texArray ||
            x.texTransform != y.texTransform || x.trailing[0] != y.trailing[0] ||
            x.trailing[1] != y.trailing[1])
            return false;
    }
    return true;
}

bool CIGrShaderProgram::GetPass(uint32_t pass, uint32_t stageCount[], GrStageDef stages[],
                                bool* last) {
    // Guards the two look-ups by pass below, here and in the record counts.
    if (pass >= m_firstRecord.Count())
        return false;
    return GrShaderCopyPass(m_data, m_firstRecord[pass], pass, stageCount, stages, last);
}

// Layer preconditions, with the texts of the rules they check.
void GrShaderCheckLayerFlags(uint32_t flags) {
    ASSERT_MSG(!(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK),
               "!(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK)");
    // This rule and the next work as a pair: the op argument bits and the colour or alpha source
    // bits are either both present or both absent.
    ASSERT_MSG(!(flags & GR_TEXFLAG_OP_ARG_MASK) || (flags & GR_TEXFLAG_ARG_COLOR_MASK) ||
                   (flags & GR_TEXFLAG_ARG_ALPHA_MASK),
               "!(flags & GR_TEXFLAG_OP_ARG_MASK) || (flags & GR_TEXFLAG_ARG_COLOR_MASK) || "
               "(flags & GR_TEXFLAG_ARG_ALPHA_MASK)");
    ASSERT_MSG(!(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) ||
                   (flags & GR_TEXFLAG_OP_ARG_MASK),
               "!(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) || "
               "(flags & GR_TEXFLAG_OP_ARG_MASK)");
    // Holds when at most one bit of the mask is set, so a layer names no more than one colour
    // source. Two bits such as 0x28 have the low bit 0x08 and fail. The next check does the same
    // for alpha.
    ASSERT_MSG(MathLowBitValue(flags & GR_TEXFLAG_ARG_COLOR_MASK) ==
                   (flags & GR_TEXFLAG_ARG_COLOR_MASK),
               "MathLowBitValue(flags & GR_TEXFLAG_ARG_COLOR_MASK) == "
               "(flags & GR_TEXFLAG_ARG_COLOR_MASK)");
    ASSERT_MSG(MathLowBitValue(flags & GR_TEXFLAG_ARG_ALPHA_MASK) ==
                   (flags & GR_TEXFLAG_ARG_ALPHA_MASK),
               "MathLowBitValue(flags & GR_TEXFLAG_ARG_ALPHA_MASK) == "
               "(flags & GR_TEXFLAG_ARG_ALPHA_MASK)");
    ASSERT_MSG(!(flags & GR_TEXFLAG_DXTL) || !(flags & GR_TEXFLAG_OP_ARG_MASK),
               "!(flags & GR_TEXFLAG_DXTL) || !(flags & GR_TEXFLAG_OP_ARG_MASK)");
}

// IGrShaderCreateLayers leaves GR_TEXFLAG_NOT_TRANSLUCENT on a layer only if its op is one of
// these.
bool GrShaderKeepsOpaque(uint32_t op) {
    return op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8;
}

// Maps the ops 17 to 22 onto 1, 2, 4, 5, 7 and 8 and passes others through: 19 becomes 4, while 16
// stays 16.
uint32_t GrShaderBufferOp(uint32_t op) {
    static constexpr uint32_t s_grShaderBufferOps[6] = {1, 2, 4, 5, 7, 8};
    return op >= 17 && op <= 22 ? s_grShaderBufferOps[op - 17] : op;
}

// GR_TEXOPS as alphaOp is what marks a closing record. The value lies just past the valid ops, and
// IGrShaderCreatePasses refuses it for ordinary stages, so the two cannot be confused.
void GrShaderSetClosing(GrStageDef* r, uint32_t op, uint32_t texFlags, int32_t texTransform) {
    *r = {GR_STAGE_PASS_ARGS, op, GR_TEXOPS, texFlags, -1, GR_STAGE_NO_SLOT, texTransform,
          {-1, -1}};
}

} // namespace

// ---------------------------------------------------------------------------------

CIGrShaderData* IGrShaderDataCreate(uint32_t type) {
    // Type 2 is used for layer arrays (normal) and type 1 for stage records (passes), the latter
    // by both pass and program shaders.
    auto* data = new CIGrShaderData;
    data->m_type = type;
    return data;
}

void IGrShaderDataRelease(CIGrShaderData* data) {
    // The previous count is 1 only for the last holder, who goes on to delete the data.
    if (!data || data->m_refs.fetch_sub(1) != 1)
        return;
    uint32_t type = data->m_type;
    switch (type) {
    case 0:
    case 1:
    case 2:
        delete data;
        break;
    default:
        ASSERT_NO_VALID_CASE(type);
    }
}

CIGrShader::~CIGrShader() {
    IGrShaderDataRelease(m_data);
}

// Sets all 32 bits whatever the argument, so by default nothing is masked out.
uint32_t CIGrShader::GetPreloadMask(uint32_t) {
    return uint32_t(-1);
}

bool CIGrShader::IsBinary() {
    return false;
}

void IGrShaderAddRef(CIGrShader* shader) {
    shader->m_shaderRefs.fetch_add(1);
}

// Accepts null, unlike IGrShaderAddRef. The destructor is virtual, so deleting through the base
// class still unlinks the shader from the table of its own class.
void IGrShaderRelease(CIGrShader* shader) {
    if (shader && shader->m_shaderRefs.fetch_sub(1) == 1)
        delete shader;
}

// Works out which sources a stage reads, as pairs of colour and alpha bits: 0x1 and 0x2 texture,
// 0x4 and 0x8 constant, 0x10 and 0x20 vertex. A texture on the first stage can have a second
// source beside it: 0x100 and 0x200 constant, 0x400 and 0x800 vertex. A first textured stage with
// texFlags 0x60 and an alphaOp other than GR_TEXOP_KEEP gets 0x1 + 0x400 + 0x2 + 0x800 = 0xC03.
void IGrShaderSetArgBits(GrStageDef* stage, bool first) {
    uint32_t f = stage->texFlags;
    uint32_t bits = 0;
    bool layer = stage->textureId >= 0;
    if (layer) {
        bits = 0x1;
        if (first) {
            // The vertex source wins if both are set. With neither, the first texture has nothing
            // to combine with, so its op is replaced by a plain load.
            if (f & 0x20)
                bits |= 0x400;
            else if (f & (0x08 | GR_TEXFLAG_DXTL))
                bits |= 0x100;
            else
                stage->colorOp = GR_TEXOP_LOAD;
        }
    } else if (f & 0x20) {
        bits = 0x10;
    } else if (f & 0x08) {
        bits = 0x4;
    } else {
        // Without a texture, vertex or constant colour there is no input, so the stage must leave
        // the colour as it is.
        stage->colorOp = GR_TEXOP_KEEP;
    }
    // Alpha that is merely kept reads no source and gets no bits. Otherwise alpha follows the
    // colour rules with its own flags, except that GR_TEXFLAG_DXTL does not count as a source
    // here.
    if (stage->alphaOp != GR_TEXOP_KEEP) {
        if (layer) {
            bits |= 0x2;
            if (first) {
                if (f & 0x40)
                    bits |= 0x800;
                else if (f & 0x10)
                    bits |= 0x200;
                else
                    stage->alphaOp = GR_TEXOP_LOAD;
            }
        } else if (f & 0x40) {
            bits |= 0x20;
        } else if (f & 0x10) {
            bits |= 0x8;
        } else {
            stage->alphaOp = GR_TEXOP_KEEP;
        }
    }
    stage->flags = bits;
}

CIGrShader* IGrShaderCreateLayers(uint32_t layerCount, const uint32_t texOp[],
                                  const uint32_t layerFlags[], const int32_t texArray[],
                                  const int32_t texTransform[], uint32_t flags) {
    ASSERT(layerCount);
    ASSERT(texOp);
    // The pass builder tracks layers in 32-bit masks.
    ASSERT(layerCount <= 32);
    bool anyDxtl = false;
    bool anyConstant = false;
    if (layerFlags) {
        for (uint32_t layer = 0; layer < layerCount; ++layer) {
            GrShaderCheckLayerFlags(layerFlags[layer]);
            anyDxtl |= (layerFlags[layer] & GR_TEXFLAG_DXTL) != 0;
            anyConstant |= (layerFlags[layer] & GR_SHADER_ARG_CONSTANT_FLAGS) != 0;
        }
        // The two may not meet in one shader, not even on different layers. On a first textured
        // stage both would claim the same source bit, 0x100.
        ASSERT(!anyDxtl || !anyConstant);
    }

    auto* shader = new CIGrShaderLayers;
    shader->m_flags = shader->m_createFlags = flags & GR_SHADER_CREATE_MASK;
    CIGrShaderData* data = shader->m_data = IGrShaderDataCreate(2);
    auto& layers = data->normal;
    GrShaderCopyArray(&layers.texOp, texOp, layerCount);
    GrShaderCopyArray(&layers.layerFlags, layerFlags, layerCount);
    GrShaderCopyArray(&layers.texArray, texArray, layerCount);
    GrShaderCopyArray(&layers.texTransform, texTransform, layerCount);
    // Normalises the layers before the look-up, so that input differing only in ignored values is
    // shared. A layer without GR_TEXFLAG_TRANSFORM stores -1 whether the caller passed transform 4
    // or 7.
    for (uint32_t layer = 0; layer < layerCount; ++layer) {
        uint32_t& f = layers.layerFlags[layer];
        if (!GrShaderKeepsOpaque(layers.texOp[layer]))
            f &= ~GR_TEXFLAG_NOT_TRANSLUCENT;
        if (layers.texArray[layer] < 0)
            f |= DDI_TEXFLAG_PROCEDURAL_3D;
        else
            f &= ~GR_TEXFLAG_PROCEDURAL;
        if (!(f & GR_TEXFLAG_TRANSFORM))
            layers.texTransform[layer] = -1;
    }
    if (!GrShaderShare(&shader))
        return shader;

    uint32_t derived = 0;
    bool anyLacksOpaque = false;
    for (uint32_t layer = 0; layer < layerCount; ++layer) {
        uint32_t f = layers.layerFlags[layer];
        int32_t slot = layers.texArray[layer];
        // The layer form has no stage records for GrShaderRanges to scan, so the ranges come from
        // the layers: texture slots 0 and 3 give a range of 4.
        if (slot >= 0)
            shader->m_texArrayRange = std::max(shader->m_texArrayRange, uint32_t(slot) + 1);
        if ((f & GR_TEXFLAG_TRANSFORM) && layers.texTransform[layer] >= 0)
            shader->m_texTransformRange =
                std::max(shader->m_texTransformRange, uint32_t(layers.texTransform[layer]) + 1);
        if (GrShaderIsSpecialSource(slot))
            derived |= GR_SHADER_SPECIAL_SOURCE;
        // A DXTL layer is never counted as constant, although IGrShaderSetArgBits may give it the
        // constant bit.
        if (f & GR_TEXFLAG_DXTL)
            derived |= GR_SHADER_DXTL;
        else if (f & GR_SHADER_ARG_CONSTANT_FLAGS)
            derived |= GR_SHADER_CONSTANT;
        if (f & GR_SHADER_ARG_VERTEX_FLAGS)
            derived |= GR_SHADER_VERTEX_COLOR;
        if (f & GR_TEXFLAG_NEW_PASS)
            derived |= GR_SHADER_NEW_PASS;
        anyLacksOpaque |= !(f & GR_TEXFLAG_NOT_TRANSLUCENT);
    }
    uint32_t first = layers.texOp[0];
    uint32_t lastOp = layers.texOp[layerCount - 1];
    if (first != GR_TEXOP_LOAD)
        derived |= GR_SHADER_BLENDS_FIRST;
    // Translucent needs a first op other than load, 1 or 2, a last op other than 1 or 2, and at
    // least one layer without GR_TEXFLAG_NOT_TRANSLUCENT. Ops 3, 3 are translucent and uniform; 3,
    // 13 are translucent and mixed, since a uniform shader repeats its first op, 3 or 13, in every
    // layer.
    if (first != GR_TEXOP_LOAD && first != 1 && first != 2 && lastOp != 1 && lastOp != 2 &&
        anyLacksOpaque) {
        derived |= GR_SHADER_TRANSLUCENT;
        bool uniform = first == 3 || first == 13;
        for (uint32_t layer = 1; uniform && layer < layerCount; ++layer)
            uniform = layers.texOp[layer] == first;
        if (!uniform)
            derived |= GR_SHADER_MIXED_BLEND;
    }
    shader->m_flags |= derived;
    return shader;
}

CIGrShader* IGrShaderCreatePasses(uint32_t passCount, const uint32_t bufferOp[],
                                  const uint32_t stageCount[], uint32_t stageTotal,
                                  const int32_t texLayer[], const uint32_t argBits[],
                                  const uint32_t colorOp[], const uint32_t alphaOp[],
                                  const uint32_t texFlags[], const int32_t texArray[],
                                  const int32_t texTransform[], uint32_t flags) {
    ASSERT(passCount);
    ASSERT(bufferOp);
    ASSERT(stageCount);
    // Summed in 64 bits so that large counts cannot wrap round to a matching total.
    uint64_t total = 0;
    for (uint32_t pass = 0; pass < passCount; ++pass)
        total += stageCount[pass];
    ASSERT(total == stageTotal);
    ASSERT(!stageTotal || (texLayer && argBits && colorOp && alphaOp));

    auto* shader = new CIGrShaderPasses;
    shader->m_flags = shader->m_createFlags = flags & GR_SHADER_CREATE_MASK;
    CIGrShaderData* data = shader->m_data = IGrShaderDataCreate(1);
    auto& passes = data->passes;
    passes.recordCounts.SetCount(passCount);
    // One extra record per pass makes room for the closing ones: 2 passes with 3 stages between
    // them need 5 records.
    passes.records.SetCount(stageTotal + passCount);
    shader->m_firstRecord.SetCount(passCount);
    uint32_t stage = 0;
    uint32_t out = 0;
    for (uint32_t pass = 0; pass < passCount; ++pass) {
        shader->m_firstRecord[pass] = out;
        passes.recordCounts[pass] = stageCount[pass] + 1;
        // Starts empty for each pass, so carried flags do not cross into the next one. A carried
        // flag on the second of three stages shows up on the second, the third and the closing
        // record.
        uint32_t gathered = 0;
        for (uint32_t i = 0; i < stageCount[pass]; ++i, ++stage) {
            ASSERT_MSG(colorOp[stage] < GR_TEXOPS, "texColorOp[stage] < GR_TEXOPS");
            ASSERT_MSG(alphaOp[stage] < GR_TEXOPS, "texAlphaOp[stage] < GR_TEXOPS");
            // Every field is assigned, because shaders are hashed and compared by the raw bytes of
            // their records.
            GrStageDef& r = passes.records[out++];
            uint32_t given = texFlags ? texFlags[stage] : 0;
            r.flags = argBits[stage];
            r.colorOp = colorOp[stage];
            r.alphaOp = alphaOp[stage];
            r.texFlags = given | gathered;
            r.textureId = texLayer[stage];
            r.texArray = texArray ? texArray[stage] : 0;
            r.texTransform =
                (given & GR_TEXFLAG_TRANSFORM) && texTransform ? texTransform[stage] : -1;
            r.trailing[0] = r.trailing[1] = -1;
            if (r.texArray < 0)
                r.texFlags |= DDI_TEXFLAG_PROCEDURAL_3D;
            else
                r.texFlags &= ~GR_TEXFLAG_PROCEDURAL;
            if (r.colorOp == GR_TEXOP_AUX_TRANSFORM || r.alphaOp == GR_TEXOP_AUX_TRANSFORM)
                r.texFlags |= GR_TEXFLAG_AUX_TRANSFORM;
            gathered |= given & GR_SHADER_PASS_CARRIED;
        }
        uint32_t op = GrShaderBufferOp(bufferOp[pass]);
        // The closing record's op is a blend mode, but back ends read it as an op.
        ASSERT_MSG(op < GR_TEXOPS, "stage->colorOp < GR_TEXOPS");
        // Taking the gathered flags into the closing record lets a reader of that record alone see
        // what its stages carried.
        GrShaderSetClosing(&passes.records[out++], op, gathered, GR_STAGE_NO_SLOT);
    }
    if (!GrShaderShare(&shader))
        return shader;

    const GrStageDef* records = passes.records.Ptr();
    uint32_t recordCount = passes.records.Count();
    uint32_t texArrayBits = GrShaderRanges(shader, records, recordCount);
    // Texture slots must run from 0 without gaps. Slots 0 and 1 give bits 3 and range 2, and (1 <<
    // 2) - 1 is 3; slots 0 and 2 give bits 5 but range 3, which expects 7.
    ASSERT_MSG((1u << shader->m_texArrayRange) - 1 == texArrayBits,
               "(1u << m_texArrayRange) - 1 == texArrayBits");
    // Starts out set and is cleared by a pass that closes with GR_TEXOP_LOAD.
    uint32_t derived = GR_SHADER_BLENDS_FIRST;
    // Translucency is followed pass by pass until one closes with a load, which replaces what was
    // drawn before it. If pass 0 closes with 3 and has no opaque mark, translucent becomes true;
    // if pass 1 then loads, it goes back to false and scanning ends.
    bool translucent = false;
    bool scanning = true;
    bool mark = false;
    bool uniform = true;
    bool seenClosing = false;
    uint32_t firstBlend = 0;
    for (uint32_t i = 0; i < recordCount; ++i) {
        const GrStageDef& r = records[i];
        if (r.texFlags & GR_TEXFLAG_NEW_PASS)
            derived |= GR_SHADER_NEW_PASS;
        if (r.alphaOp != GR_TEXOPS) {
            if (r.colorOp == GR_TEXOP_AUX_TRANSFORM || r.alphaOp == GR_TEXOP_AUX_TRANSFORM)
                derived |= GR_SHADER_AUX_TRANSFORM;
            if (GrShaderIsSpecialSource(r.texArray))
                derived |= GR_SHADER_SPECIAL_SOURCE;
            // 0x30C gathers the constant bits 0x4, 0x8, 0x100 and 0x200, and 0xC30 the vertex bits
            // 0x10, 0x20, 0x400 and 0x800, as IGrShaderSetArgBits assigns them.
            if (r.flags & 0x30C)
                derived |= GR_SHADER_CONSTANT;
            if (r.flags & 0xC30)
                derived |= GR_SHADER_VERTEX_COLOR;
            // The last stage of the pass that changes alpha decides the mark; stages after it that
            // keep alpha leave it alone.
            if (scanning && r.alphaOp != GR_TEXOP_KEEP)
                mark = (r.texFlags & GR_TEXFLAG_NOT_TRANSLUCENT) != 0;
            continue;
        }
        uint32_t op = r.colorOp;
        if (op == GR_TEXOP_LOAD)
            derived &= ~GR_SHADER_BLENDS_FIRST;
        if (!seenClosing) {
            seenClosing = true;
            firstBlend = op;
        }
        // Stays true only while each pass closes with the op of the first one and that op is 3 or
        // 13. Passes closing with 3 and 13 therefore count as mixed.
        uniform &= (op == 3 || op == 13) && op == firstBlend;
        if (!scanning)
            continue;
        if (op == GR_TEXOP_LOAD) {
            translucent = false;
            scanning = false;
        } else if (op == 1 || op == 2 || op == 16 || op == 17 || op == 18) {
            mark = false;
        } else {
            // A blending pass makes the shader translucent unless its alpha was marked opaque. The
            // mark is reset so that the next pass has to earn its own.
            translucent |= !mark;
            mark = false;
        }
    }
    if (translucent) {
        derived |= GR_SHADER_TRANSLUCENT;
        if (!uniform)
            derived |= GR_SHADER_MIXED_BLEND;
    }
    shader->m_flags |= derived;
    return shader;
}

CIGrShader* IGrShaderCreateProgram(uint32_t passCount, CIGrMaterialProgram* const pixelPrograms[],
                                   CIGrMaterialProgram* const vertexPrograms[],
                                   const uint32_t stageCount[], const uint32_t texFlags[],
                                   const int32_t texArray[], const int32_t texTransform[],
                                   const uint32_t frameBlend[], uint32_t flags) {
    ASSERT(pixelPrograms);
    ASSERT(stageCount);
    ASSERT(frameBlend);
    auto* shader = new CIGrShaderProgram;
    shader->m_flags = (flags & GR_SHADER_CREATE_MASK) | GR_SHADER_PROGRAM;
    CIGrShaderData* data = shader->m_data = IGrShaderDataCreate(1);
    auto& passes = data->passes;
    passes.recordCounts.SetCount(passCount);
    shader->m_firstRecord.SetCount(passCount);
    shader->m_pixel.SetCount(passCount);
    shader->m_vertex.SetCount(passCount);
    uint32_t stage = 0;
    for (uint32_t pass = 0; pass < passCount; ++pass) {
        ASSERT(pixelPrograms[pass]);
        // The shader takes references of its own, so the caller may drop its handles after this
        // call.
        shader->m_pixel[pass] = IGrMaterialProgramAddRef(pixelPrograms[pass]);
        CIGrMaterialProgram* vertex = vertexPrograms ? vertexPrograms[pass] : nullptr;
        shader->m_vertex[pass] = vertex ? IGrMaterialProgramAddRef(vertex) : nullptr;
        if (vertex)
            shader->m_flags |= GR_SHADER_VERTEX_PROGRAM;
        shader->m_firstRecord[pass] = passes.records.Count();
        passes.recordCounts[pass] = stageCount[pass] + 1;
        for (uint32_t i = 0; i < stageCount[pass]; ++i, ++stage) {
            GrStageDef r;
            // Bits 0x1 and 0x2 are texture colour and alpha. These three fields are the same for
            // every stage of a program shader, so they can be left out of its hash.
            r.flags = 3;
            r.colorOp = GR_TEXOP_LOAD;
            r.alphaOp = GR_TEXOP_KEEP;
            r.texFlags = texFlags ? texFlags[stage] : 0;
            // Counts on across passes instead of restarting: passes with 2 and 1 stages use the
            // ids 0, 1 and then 2.
            r.textureId = int32_t(stage);
            r.texArray = texArray ? texArray[stage] : 0;
            r.texTransform =
                (r.texFlags & GR_TEXFLAG_TRANSFORM) && texTransform ? texTransform[stage] : -1;
            r.trailing[0] = r.trailing[1] = -1;
            if (r.texArray < 0)
                r.texFlags |= DDI_TEXFLAG_PROCEDURAL_3D;
            passes.records.Add(r);
        }
        GrStageDef closing;
        GrShaderSetClosing(&closing, frameBlend[pass], 0, GR_STAGE_NO_SLOT);
        closing.flags = GR_STAGE_PASS_ARGS;
        ASSERT_MSG(closing.colorOp < GR_TEXOPS, "stage->colorOp < GR_TEXOPS");
        // The back end passes these ids to DdiProgramGetData and DdiProgramGetData2 to fetch the
        // code; -1 stands for no vertex program.
        closing.trailing[0] = int32_t(pixelPrograms[pass]->m_id);
        closing.trailing[1] = vertex ? int32_t(vertex->m_id) : -1;
        passes.records.Add(closing);
    }
    // Taken after the loop so that the program and vertex program bits take part in the
    // comparison, and before the derived flags, which must stay out of it.
    shader->m_createFlags = shader->m_flags;
    if (!GrShaderShare(&shader))
        return shader;

    ASSERT_MSG(passCount, "stageCount");
    // The slot bits are ignored, so unlike IGrShaderCreatePasses this form accepts gaps between
    // texture slots.
    GrShaderRanges(shader, passes.records.Ptr(), passes.records.Count());
    uint32_t derived = 0;
    uint32_t first = frameBlend[0];
    // The first pass alone decides translucency here. Each pass may use 3 or 13 without matching
    // the others, so 3 followed by 13 is not mixed, while 3 followed by 4 is.
    if (first != 0 && first != 1 && first != 2) {
        derived |= GR_SHADER_TRANSLUCENT;
        for (uint32_t pass = 0; pass < passCount; ++pass) {
            if (frameBlend[pass] != 3 && frameBlend[pass] != 13)
                derived |= GR_SHADER_MIXED_BLEND;
        }
    }
    // The stage ops are fixed in this form, so the need for an auxiliary transform can only come
    // from the caller's texture flags.
    for (const GrStageDef& r : passes.records) {
        if (r.alphaOp != GR_TEXOPS && (r.texFlags & GR_TEXFLAG_AUX_TRANSFORM))
            derived |= GR_SHADER_AUX_TRANSFORM;
    }
    shader->m_flags |= derived;
    return shader;
}

bool DdiMaterialGetPass(uint32_t shaderId, uint32_t pass, uint32_t stageCount[],
                        GrStageDef* stages, uint32_t* materialFlags, bool* last) {
    CIGrShader* shader = IGrIdGet<CIGrShader>(DDI_ID_SHADER, shaderId);
    *materialFlags = shader->m_flags;
    if (shader->GetPass(pass, stageCount, stages, last))
        return true;
    // Fallback when the pass does not exist or does not fit: one stage whose source bit 16 (0x10)
    // is vertex colour, then a closing record that loads. The caller must always have room for two
    // records, and the false result is what tells it the pass is a substitute.
    stageCount[pass] = 2;
    stages[0] = {16, GR_TEXOP_LOAD, GR_TEXOP_KEEP, 0, -1, -1, -1, {-1, -1}};
    stages[1] = {0, GR_TEXOP_LOAD, GR_TEXOPS, 0, -1, -1, -1, {-1, -1}};
    *last = true;
    return false;
}

// False for the three shader classes above, as none of them overrides IsBinary.
bool DdiMaterialIsBinary(uint32_t shaderId) {
    return IGrIdGet<CIGrShader>(DDI_ID_SHADER, shaderId)->IsBinary();
}

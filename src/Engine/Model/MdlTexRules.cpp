// Material creation rules: one material of a geometry into one graphics material, for
// the opaque set (with effect layers), the translucent set, key 2, the mip view and
// binary materials (with effect replacements). A material that cannot be built is the
// fallback material, logged; file data never reaches an assertion of the graphics core.
#include "Engine/Model/MdlTex.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Gr/GrStage.h"

#include <cstring>

namespace {

// Turns a material's file data into a graphics material by trying constructions from the most
// specific to the plainest. The build functions gather layers or binary textures into local
// arrays, apply effect data where a key asks for it, and pass the result to the create functions.
// A create function returns null when its pattern does not match or its input is refused, and the
// builder then tries the next one, ending with a duplicate of the fallback material. Textures are
// borrowed from the geometry, the instance or the module resources throughout, while the returned
// material belongs to the caller. The material mode changes flags, operations and the choice of
// glow file along the way.
constexpr uint32_t MDL_GLOW_FRAME_BLEND = 7;
// The translucent rules move a material between these two: one whose file sort is already 11 goes
// to 15, others go to 11. The alpha pass also sends a blending base layer to 15.
constexpr uint32_t MDL_SORT_TRANSLUCENT = 11;
constexpr uint32_t MDL_SORT_TRANSLUCENT_LATE = 15;

HGrMaterial MdlTexFallback() {
    // Duplicated so that callers can close a fallback exactly like a material built for them.
    return HandleDuplicate(IMdlTexGetResources().fallback);
}

// A material the device cannot draw is closed.
HGrMaterial MdlTexKeepValid(HGrMaterial material) {
    if (!material)
        return nullptr;
    // Takes over the handle. Without a device nothing can be validated, so the material is closed
    // and the caller moves on to its next rule.
    if (GrDeviceExists() && GrDeviceValidateMaterial(nullptr, material))
        return material;
    HandleClose(material);
    return nullptr;
}

uint32_t MdlTexOpColor() {
    return IMdlTexGetMaterialMode() ? 14 : 13;
}

bool MdlTexGlowFlags(uint32_t flags) {
    // Both bits are needed: 0x62 passes, 0x60 does not.
    return (flags & 0x2) && (flags & 0x20);
}

// The layers a layered creation keeps (from the last load on) must have textures and
// ops the graphics core takes.
bool MdlTexLayersOk(uint32_t count, const HGrTexture tex[], const uint32_t op[]) {
    // Zero layers must leave here, since count - 1 below would wrap around.
    if (!count)
        return false;
    uint32_t first = 0;
    // A load replaces what the layers under it drew. With a load on layer 2 of 3, layers 0 and 1
    // may lack textures and only layer 2 is checked; with no load above it, layer 0 is the start.
    for (uint32_t layer = count - 1; layer >= 1; --layer)
        if (op[layer] == GR_TEXOP_LOAD) {
            first = layer;
            break;
        }
    for (uint32_t layer = first; layer < count; ++layer)
        if (!tex[layer] || op[layer] >= GR_TEXOP_FIRST_EFFECT)
            return false;
    return true;
}

// The layer-flag rules the graphics core asserts (operation arguments and their
// colour and alpha sources go together, one source each, none with the identity or
// luminance bits alone).
bool MdlTexFlagsOk(uint32_t flags) {
    const uint32_t opArgs = flags & GR_TEXFLAG_OP_ARG_MASK;
    const uint32_t color = flags & GR_TEXFLAG_ARG_COLOR_MASK, alpha = flags & GR_TEXFLAG_ARG_ALPHA_MASK;
    if ((flags & GR_TEXFLAG_TEXTURE_IDENTITY) && !opArgs)
        return false;
    if (bool(opArgs) != bool(color | alpha))
        return false;
    // v & (v - 1) is nonzero when more than one bit is set: 0x30 & 0x2F leaves 0x20 and is
    // refused, 0x10 & 0x0F leaves 0 and passes.
    if ((color & (color - 1)) || (alpha & (alpha - 1)))
        return false;
    return !((flags & GR_TEXFLAG_DXTL) && opArgs);
}

bool MdlTexAllFlagsOk(uint32_t count, const uint32_t flags[]) {
    for (uint32_t i = 0; i < count; ++i)
        if (!MdlTexFlagsOk(flags[i]))
            return false;
    return true;
}

HGrMaterial MdlTexCreate(const MdlLayers& l, uint32_t mtlFlags, uint32_t sort) {
    // Refusal is silent. Callers with another rule to try go on to it, and those at the end of
    // their list take the fallback.
    if (!MdlTexLayersOk(l.count, l.tex, l.op) || !MdlTexAllFlagsOk(l.count, l.flags) ||
        sort >= GR_SORTS)
        return nullptr;
    return GrMaterialCreate(l.count, l.tex, l.op, l.flags, l.array, l.transform, mtlFlags, sort);
}

// The layers of material m with their textures by the texture rule; false (logged)
// when the material has more layers than a material takes.
bool MdlTexGather(const CModelGeom* geom, uint32_t m, const HGrTexture blitTexs[], MdlLayers* out) {
    const MdlLayeredMtls& table = geom->m_layeredMtls;
    uint32_t count = table.Mtl(m)[MDL_LMTL_TEX_COUNT];
    // Refusing a count equal to the array size keeps one entry free, which
    // IMdlTexBuildLayeredMtlKey2 needs for the layer it appends.
    if (count >= MDLEXP_MAX_MTL_SHADERS) {
        LogMsg(LOG_ERROR, u"MdlTex: material %u of '%s' has %u layers", m, geom->m_fileName, count);
        return false;
    }
    uint32_t first = IMdlTexFirstLayer(geom, m);
    out->count = count;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t t = first + i;
        // The handle is borrowed, not duplicated, so the layers must not outlive the geometry's
        // and instance's textures.
        out->tex[i] = IMdlTexRuleTexture(geom, table.Tex(MDL_LTEX_PATH)[t],
                                         table.Tex(MDL_LTEX_MODE)[t], blitTexs);
        out->op[i] = table.Tex(MDL_LTEX_OPERATION)[t];
        out->flags[i] = table.Tex(MDL_LTEX_FLAGS)[t];
        out->array[i] = int32_t(table.Tex(MDL_LTEX_ARRAY)[t]);
        out->transform[i] = int32_t(table.Tex(MDL_LTEX_TRANSFORM)[t]);
    }
    return true;
}

bool MdlTexShaderOk(const CModelGeom* geom, uint32_t m, uint32_t shader) {
    // Values 0, 1 and 2 are taken. The builders send 1 and 2 to the glow rules first and 0
    // straight to the plain ones.
    if (shader <= 2)
        return true;
    LogMsg(LOG_ERROR, u"MdlTex: material %u of '%s' has pixel shader %u", m, geom->m_fileName,
           shader);
    return false;
}

// One stage of a multi-pass material.
struct MdlStages {
    // Stages in use; entries beyond it are uninitialised. Add does not check the limit of eight,
    // so callers must stay under it: the longest list, the glow passes of four or more layers, has
    // five.
    uint32_t count = 0;
    uint32_t word[8], colorOp[8], alphaOp[8], flags[8];
    HGrTexture tex[8];
    int32_t array[8], transform[8];

    // Texture, array and transform come from the layer, while the word, both operations and the
    // flags come from the caller. One layer can therefore be added several times with different
    // roles.
    void Add(const MdlLayers& l, uint32_t layer, uint32_t w, uint32_t c, uint32_t a, uint32_t f) {
        tex[count] = l.tex[layer];
        word[count] = w;
        colorOp[count] = c;
        alphaOp[count] = a;
        flags[count] = f;
        array[count] = l.array[layer];
        transform[count] = l.transform[layer];
        ++count;
    }
};

HGrMaterial MdlTexCreatePasses(uint32_t passes, const uint32_t blends[], const uint32_t counts[],
                               const MdlStages& s, uint32_t mtlFlags, uint32_t sort) {
    // counts must add up to s.count, as in the four-layer glow with passes of 1, 2 and 2 stages.
    for (uint32_t i = 0; i < s.count; ++i)
        if (!s.tex[i])
            return nullptr; // an effect layer without texture
    return MdlTexKeepValid(GrMaterialCreatePasses(passes, blends, counts, s.count, s.word, s.tex,
                                                  s.colorOp, s.alphaOp, s.flags, s.array,
                                                  s.transform, mtlFlags, sort));
}

// The texture numbers of binary material m start after the earlier materials'.
void MdlTexBinaryRanges(const CModelGeom* geom, uint32_t m, uint32_t* firstTex, uint32_t* firstParam) {
    const MdlBinaryMtls& table = geom->m_binaryMtls;
    // Summed in 64 bits and capped at the end. A wrapped 32-bit sum could look like a small valid
    // start; the capped one is turned down by MdlTexBinaryFits.
    uint64_t tex = 0, param = 0;
    for (uint32_t i = 0; i < m; ++i) {
        tex += table.Mtl(i)[MDL_BMTL_TEX_COUNT];
        param += table.Mtl(i)[MDL_BMTL_PARAM_COUNT];
    }
    *firstTex = tex > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(tex);
    *firstParam = param > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(param);
}

bool MdlTexBinaryFits(const CModelGeom* geom, uint32_t m, uint32_t firstTex, uint32_t firstParam) {
    const MdlBinaryMtls& table = geom->m_binaryMtls;
    const uint32_t* mtl = table.Mtl(m);
    // The ends are exclusive: start 5 with 3 textures fits a table of 8. Widening before the
    // addition keeps a large start from wrapping. Callers index the tables only after this passes.
    bool ok = uint64_t(firstTex) + mtl[MDL_BMTL_TEX_COUNT] <= table.texCount &&
              uint64_t(firstParam) + mtl[MDL_BMTL_PARAM_COUNT] <= table.paramCount;
    if (!ok)
        LogMsg(LOG_ERROR, u"MdlTex: binary material %u of '%s' runs past its textures", m,
               geom->m_fileName);
    return ok;
}

void MdlTexBinaryTransforms(const CModelGeom* geom, uint32_t m, uint32_t firstParam,
                            TArray<uint32_t>* transforms) {
    const MdlBinaryMtls& table = geom->m_binaryMtls;
    uint32_t count = table.Mtl(m)[MDL_BMTL_PARAM_COUNT];
    // Relies on MdlTexBinaryFits having accepted this range.
    for (uint32_t i = 0; i < count; ++i)
        transforms->Add(table.params[firstParam + i].transform);
}

} // namespace

uint32_t IMdlTexFirstLayer(const CModelGeom* geom, uint32_t m) {
    uint32_t first = 0;
    // With counts 2 and 3, material 2 starts at layer 5. Materials refused for too many layers
    // still count, just as in IMdlTexPrepareTextures.
    for (uint32_t i = 0; i < m; ++i)
        first += geom->m_layeredMtls.Mtl(i)[MDL_LMTL_TEX_COUNT];
    return first;
}

const ModelEffectTable* IMdlTexGetEffectTable(const CModelGeom* geom) {
    return ModelEffectGetTable((geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_LOOSE_FILE) ? 1 : 0);
}

HGrTexture IMdlTexRuleTexture(const CModelGeom* geom, uint32_t path, uint32_t mode,
                              const HGrTexture blitTexs[]) {
    uint32_t p = path & MDL_TEX_PATH_INDEX;
    // Checked before the blit slot, so a bad name index shows the missing texture even when the
    // slot is filled.
    if (p >= geom->m_texNames.count)
        return IMdlTexGetResources().missing;
    uint32_t s = mode & MDL_TEX_MODE_BLIT_MASK;
    // The instance's texture goes before the geometry's. blitTexs may be null, as the mip view
    // passes it. The handle returned is borrowed and must not be closed by the caller.
    if (s < MODEL_NUM_TEX_BLITIDS && blitTexs && blitTexs[s])
        return blitTexs[s];
    // Not prepared (a blit slot left empty by its creator): drawn as missing.
    HGrTexture base = geom->m_baseTexs ? geom->m_baseTexs[p] : nullptr;
    return base ? base : IMdlTexGetResources().missing;
}

HGrMaterial IMdlTexCreateLayeredMtl(const MdlLayers& layers, uint32_t mtlFlags, uint32_t sort) {
    // Works on a copy because mode 1 rewrites flags: a glow layer loses 0x2 and gains 0x4, so 0x62
    // becomes 0x64. The half-colour flag is added in mode 1 whether or not a glow layer is
    // present.
    MdlLayers l = layers;
    if (IMdlTexGetMaterialMode() == 1) {
        for (uint32_t i = 0; i < l.count; ++i)
            if (MdlTexGlowFlags(l.flags[i]))
                l.flags[i] = (l.flags[i] & ~0x2u) | 0x4;
        mtlFlags |= GR_MATERIAL_HALF_COLOR;
    }
    return MdlTexCreate(l, mtlFlags, sort);
}

HGrMaterial IMdlTexCreateGlowPasses(const MdlLayers& l, uint32_t mtlFlags, uint32_t sort,
                                    const uint8_t* effectRecord, bool translucent) {
    // Layer 1 is the base of each pass and layer 0 is not read, so fewer than two layers give
    // nothing.
    if (l.count < 2)
        return nullptr;
    const uint32_t o = MdlTexOpColor();
    // An effect colour changes one stage only: layer 2 of a three-layer material, or layer 3 when
    // there are four or more.
    const bool e = effectRecord && (AmetRecordFlags(effectRecord) & AMET_RECORD_EFFECT_COLOR);
    // The operation of a later layer becomes the blend of its pass, with 3 turned into 4. An
    // operation of 7 stays blend 7 and also selects alpha operation 21 instead of 16.
    auto p = [&l](uint32_t n) { return l.op[n] == 3 ? 4u : l.op[n]; };
    auto a = [&l](uint32_t n) { return l.op[n] == 7 ? 21u : 16u; };
    // The first pass uses blend 0 only for an opaque material with sort 2; otherwise it is
    // blended.
    const uint32_t b = sort == 2 && !translucent ? 0 : MDL_GLOW_FRAME_BLEND;
    const uint32_t keep = 0x80000;
    MdlStages s;
    uint32_t blends[3], counts[3], passes;
    if (l.count == 2) {
        s.Add(l, 1, 0x603, 14, 14, l.flags[1]);
        passes = 1;
        blends[0] = b;
        counts[0] = 1;
    } else {
        s.Add(l, 1, 0xC03, o, 14, l.flags[1]);
        blends[0] = b;
        counts[0] = 1;
        if (l.count == 3) {
            // Each later pass pairs its own layer with layer 1 again, both with the keep bit added
            // to their flags.
            s.Add(l, 2, e ? 0x303 : 3, e ? 13 : 0, a(2), l.flags[2] | keep);
            s.Add(l, 1, 2, 16, 14, l.flags[1] | keep);
            passes = 2;
            blends[1] = p(2);
            counts[1] = 2;
        } else {
            s.Add(l, 2, 3, 0, a(2), l.flags[2] | keep);
            s.Add(l, 1, 2, 16, 14, l.flags[1] | keep);
            s.Add(l, 3, e ? 0x303 : 3, e ? 13 : 0, a(3), l.flags[3] | keep);
            s.Add(l, 1, 2, 16, 14, l.flags[1] | keep);
            passes = 3;
            blends[1] = p(2);
            blends[2] = p(3);
            counts[1] = counts[2] = 2;
        }
    }
    return MdlTexCreatePasses(passes, blends, counts, s, mtlFlags, sort);
}

HGrMaterial IMdlTexCreateGlowMtl(const MdlLayers& l, uint32_t mtlFlags, uint32_t sort,
                                 const uint8_t* effectRecord, bool translucent) {
    // No device reads as no capabilities, which leads to the pass route; there MdlTexKeepValid
    // closes the result and null comes back.
    const uint32_t c = GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
    const uint32_t mode = IMdlTexGetMaterialMode();
    const bool sort2 = sort == 2 && !translucent;
    // Only the first three textures are checked here; the pass route checks the texture of each
    // stage it uses.
    const bool texturesOk = l.count >= 2 && l.tex[0] && l.tex[1] && (l.count < 3 || l.tex[2]);
    // With both capability bits and exactly two layers the built-in program is used. Its result is
    // returned directly, so a failure goes to the caller's next rule and not to the passes below.
    if ((c & 0x8000) && (c & 0x200) && l.count == 2 && texturesOk) {
        const HGrMaterialProgram program = IMdlTexGetResources().glowProgram;
        const uint32_t textureCount = 2, blend = sort2 ? 0 : MDL_GLOW_FRAME_BLEND;
        return GrMaterialCreateProgram(1, &program, nullptr, &textureCount, l.tex, l.flags, l.array,
                                       l.transform, &blend, mtlFlags | 0x1800000, sort);
    }
    if ((c & 0x8000) && !(c & 0x200) && texturesOk) {
        const MdlGlowFile* file = nullptr;
        // File 1 is sort 2, opaque, mode 1; file 2 is any other two-layer case in mode 0. Three
        // layers have a file only in mode 1 with operation 14 on the last. Other combinations
        // leave file null and reach the passes.
        if (l.count == 2)
            file = &MDL_GLOW_FILES[(sort2 ? 0 : 2) + mode];
        else if (l.count == 3 && l.op[2] == 14 && mode == 1)
            file = &MDL_GLOW_FILES[4];
        if (file)
            return GrMaterialCreateFromData(file->count, file->bytes, l.count, l.tex, 0, nullptr,
                                            mtlFlags);
    }
    return IMdlTexCreateGlowPasses(l, mtlFlags, sort, effectRecord, translucent);
}

HGrMaterial IMdlTexCreateAlphaPassMtl(const MdlLayers& l, uint32_t mtlFlags, uint32_t sort) {
    // Accepts one to four layers whose base operation is 0, 1, 2, 7 or 8 and whose later
    // operations are 13 or 14. Anything else returns null for the next translucent rule.
    if (!l.count || l.count > 4)
        return nullptr;
    const uint32_t op0 = l.op[0];
    const bool blending = op0 == 1 || op0 == 2 || op0 == 7 || op0 == 8;
    if (op0 != 0 && !blending)
        return nullptr;
    bool glow = false;
    for (uint32_t i = 0; i < l.count; ++i) {
        if (i && l.op[i] != 13 && l.op[i] != 14)
            return nullptr;
        glow = glow || MdlTexGlowFlags(l.flags[i]);
    }
    // Clears the bits in 0x4007B and leaves the others, 0x4 among them. The skip test below must
    // read the flags before this is applied, since it looks at bits that are cleared here.
    const uint32_t strip = ~0x4007Bu;
    MdlStages s;
    // The base word joins two choices: a plain layer with operation 0 gives 0x221, a glow material
    // with a blending base gives 0x603.
    s.Add(l, 0, (glow ? 0x601 : 0x201) + (op0 == 0 ? 0x20 : 0x2), glow ? MdlTexOpColor() : 0, 13,
          l.flags[0] & strip);
    // A later layer with all bits of 0x200022 set gets no stage, though it has already counted
    // towards glow. Layer 0 always has one, so the pass is never empty.
    for (uint32_t i = 1; i < l.count; ++i)
        if ((l.flags[i] & 0x200022) != 0x200022)
            s.Add(l, i, 1, l.op[i], 16, l.flags[i] & strip);
    const uint32_t blend = MDL_GLOW_FRAME_BLEND, count = s.count;
    // A blending base moves to the later sort even when the file's sort is not 11.
    uint32_t order =
        sort == MDL_SORT_TRANSLUCENT || blending ? MDL_SORT_TRANSLUCENT_LATE : MDL_SORT_TRANSLUCENT;
    return MdlTexCreatePasses(1, &blend, &count, s, mtlFlags, order);
}

HGrMaterial IMdlTexCreateAlphaAddMtl(const MdlLayers& layers, uint32_t mtlFlags, uint32_t sort) {
    MdlLayers l = layers;
    // All layers must have operation 3 and the low three flag bits clear; one exception rejects
    // the material. Operation 3 becomes 4 and flags 0x20 become 0x32. With no layers the loop
    // passes and MdlTexCreate refuses.
    for (uint32_t i = 0; i < l.count; ++i) {
        if (l.op[i] != 3 || (l.flags[i] & 0x7))
            return nullptr;
        l.op[i] = 4;
        l.flags[i] |= 0x12;
    }
    // Goes to MdlTexCreate and not to IMdlTexCreateLayeredMtl, which in mode 1 would change the
    // 0x2 just set on layers that also have 0x20.
    return MdlTexCreate(l, mtlFlags,
                        sort == MDL_SORT_TRANSLUCENT ? MDL_SORT_TRANSLUCENT_LATE : MDL_SORT_TRANSLUCENT);
}

HGrMaterial IMdlTexBuildLayeredMtl(CModelGeom* geom, uint32_t m, uint32_t key,
                                   const HGrTexture blitTexs[], uint32_t texTracks,
                                   uint32_t buildFlags, uint32_t* modelBits) {
    const uint32_t* mtl = geom->m_layeredMtls.Mtl(m);
    MdlLayers l;
    if (!MdlTexGather(geom, m, blitTexs, &l))
        return MdlTexFallback();
    const uint32_t sort = mtl[MDL_LMTL_SORT];
    const uint8_t* record = nullptr;
    // Effect layers are skipped for key 0, for sort 11 and for a first layer with operation 3.
    // Such a material is built plain, and not as the fallback, even under an effect key.
    if (key && sort != MDL_SORT_TRANSLUCENT && (!l.count || l.op[0] != 3)) {
        uint32_t bits = 0;
        // Edits the local layer arrays and count in place, so the rules below see the file's
        // layers and the effect's as one list. The record found goes on to the glow rules.
        if (!IMdlTexApplyEffectLayers(IMdlTexGetEffectTable(geom), key, &l.count, l.tex, l.op,
                                      l.flags, l.array, l.transform, int32_t(texTracks), &bits,
                                      &record)) {
            LogMsg(LOG_PERF, "no effect found for 0x%x", key);
            return MdlTexFallback();
        }
        // Added to what is there, so a caller can collect the bits of several materials in one
        // word; it must start the word itself.
        if (modelBits)
            *modelBits |= bits;
    }
    const uint32_t flags = mtl[MDL_LMTL_RENDER_FLAGS] | buildFlags;
    const uint32_t shader = mtl[MDL_LMTL_SHADER];
    if (!MdlTexShaderOk(geom, m, shader))
        return MdlTexFallback();
    // A null from the glow rules is not an error: the material is then drawn from its plain
    // layers, and only a refusal there is logged.
    if (shader == 1 || shader == 2)
        if (HGrMaterial glow = IMdlTexCreateGlowMtl(l, flags, sort, record, false))
            return glow;
    if (HGrMaterial material = IMdlTexCreateLayeredMtl(l, flags, sort))
        return material;
    LogMsg(LOG_ERROR, u"MdlTex: material %u of '%s' has layers that cannot be drawn", m,
           geom->m_fileName);
    return MdlTexFallback();
}

HGrMaterial IMdlTexBuildAlphaLayeredMtl(CModelGeom* geom, uint32_t m, const HGrTexture blitTexs[],
                                        uint32_t texTracks, uint32_t buildFlags,
                                        uint32_t* modelBits) {
    const uint32_t* mtl = geom->m_layeredMtls.Mtl(m);
    MdlLayers l;
    if (!MdlTexGather(geom, m, blitTexs, &l))
        return MdlTexFallback();
    const uint32_t flags = mtl[MDL_LMTL_RENDER_FLAGS] | buildFlags;
    const uint32_t sort = mtl[MDL_LMTL_SORT];
    const uint32_t shader = mtl[MDL_LMTL_SHADER];
    if (!MdlTexShaderOk(geom, m, shader))
        return MdlTexFallback();
    // Translucent glow always gets the late sort, whatever the file says, and never takes effect
    // layers.
    if (shader == 1 || shader == 2)
        if (HGrMaterial glow =
                IMdlTexCreateGlowMtl(l, flags, MDL_SORT_TRANSLUCENT_LATE, nullptr, true))
            return glow;
    if (HGrMaterial pass = IMdlTexCreateAlphaPassMtl(l, flags, sort))
        return pass;
    // The alpha pass has already refused this pair because operation 5 is neither 13 nor 14. The
    // stages are reversed: the glow layer 1 comes first and the base layer 0 second.
    if (l.count == 2 && l.op[0] == 0 && l.op[1] == 5 && MdlTexGlowFlags(l.flags[1])) {
        MdlStages s;
        s.Add(l, 1, 0xC03, MdlTexOpColor(), 0, l.flags[1] & ~0x7Bu);
        s.Add(l, 0, 9, 19, 0, l.flags[0] & ~0x7Bu);
        const uint32_t blend = MDL_GLOW_FRAME_BLEND, count = 2;
        uint32_t order = sort == MDL_SORT_TRANSLUCENT ? MDL_SORT_TRANSLUCENT_LATE : MDL_SORT_TRANSLUCENT;
        if (HGrMaterial passes = MdlTexCreatePasses(1, &blend, &count, s, flags, order))
            return passes;
    }
    if (HGrMaterial add = IMdlTexCreateAlphaAddMtl(l, flags, sort))
        return add;
    // No translucent form matched, so the opaque rule builds it with the file's own sort. Key 0
    // keeps effect layers out and leaves modelBits unchanged.
    return IMdlTexBuildLayeredMtl(geom, m, 0, blitTexs, texTracks, buildFlags, modelBits);
}

HGrMaterial IMdlTexBuildLayeredMtlKey2(CModelGeom* geom, uint32_t m, const HGrTexture blitTexs[],
                                       uint32_t buildFlags) {
    const uint32_t* mtl = geom->m_layeredMtls.Mtl(m);
    MdlLayers l;
    if (!MdlTexGather(geom, m, blitTexs, &l))
        return MdlTexFallback();
    const uint32_t L = l.count;
    // Appends a transparent layer after the file's own. Index L is inside the arrays because
    // MdlTexGather refuses a full count.
    l.tex[L] = IMdlTexGetResources().transparent;
    l.op[L] = 1;
    l.flags[L] = 0;
    l.array[L] = -1;
    l.transform[L] = 0;
    l.count = L + 1;
    // The file's render flags are left out on purpose of this rule: only the build flags and 0x10
    // apply.
    const uint32_t flags = buildFlags | 0x10;
    const uint32_t shader = mtl[MDL_LMTL_SHADER];
    if (!MdlTexShaderOk(geom, m, shader))
        return MdlTexFallback();
    // The appended layer counts here, so a material with one file layer reaches the glow rules
    // with two.
    if (shader == 1 || shader == 2)
        if (HGrMaterial glow = IMdlTexCreateGlowMtl(l, flags, mtl[MDL_LMTL_SORT], nullptr, false))
            return glow;
    HGrMaterial material;
    // A first layer with operation 0 reduces the material to a single white layer that keeps that
    // layer's flags, array and transform. Otherwise all layers and the appended one are used; an
    // empty material is the appended layer alone. Both forms have sort 0.
    if (L && l.op[0] == 0) {
        MdlLayers one;
        one.count = 1;
        one.tex[0] = IMdlTexGetResources().white;
        one.op[0] = l.op[0];
        one.flags[0] = l.flags[0];
        one.array[0] = l.array[0];
        one.transform[0] = l.transform[0];
        material = IMdlTexCreateLayeredMtl(one, flags, 0);
    } else {
        material = IMdlTexCreateLayeredMtl(l, flags, 0);
    }
    return material ? material : MdlTexFallback();
}

HGrMaterial IMdlTexBuildMipViewLayeredMtl(CModelGeom* geom, uint32_t m) {
    const MdlLayeredMtls& table = geom->m_layeredMtls;
    const uint32_t* mtl = table.Mtl(m);
    MdlLayers l;
    // Gathered for the operations, flags and transforms; the textures are replaced below, so no
    // blit slots are passed.
    if (!MdlTexGather(geom, m, nullptr, &l))
        return MdlTexFallback();
    // Must come before the loop, which reads the array this call allocates.
    IMdlTexLoadMipViewTextures(geom);
    uint32_t first = IMdlTexFirstLayer(geom, m);
    for (uint32_t i = 0; i < l.count; ++i) {
        uint32_t p = table.Tex(MDL_LTEX_PATH)[first + i] & MDL_TEX_PATH_INDEX;
        // The range check also covers a geometry without names, whose mip-view array is null.
        l.tex[i] = p < geom->m_texNames.count ? geom->m_mipViewTexs[p]
                                               : IMdlTexGetResources().missing;
        l.flags[i] |= 0x10000;
    }
    HGrMaterial material = IMdlTexCreateLayeredMtl(l, mtl[MDL_LMTL_RENDER_FLAGS], mtl[MDL_LMTL_SORT]);
    return material ? material : MdlTexFallback();
}

HGrMaterial IMdlTexCreateAmatMaterial(const char16_t* folder, const char16_t* name,
                                      uint32_t texCount, const HGrTexture textures[],
                                      uint32_t transformCount, const uint32_t transforms[],
                                      uint32_t mtlFlags) {
    char16_t path[MAX_PATH];
    StrCopy(path, name, MAX_PATH);
    // A null folder, or one that is an archive file id, leaves the name untouched. The effect rule
    // passes null when the name is already a file-id path.
    if (folder && !ExtractArchiveFileId(folder, nullptr)) {
        char16_t dir[MAX_PATH];
        PathRemoveFileName(dir, folder, MAX_PATH);
        if (dir[0] && PathIsRelative(name)) {
            PathCombine(path, dir, name, MAX_PATH);
            MdlTexNormalizePath(path);
            StrLower(path, MAX_PATH);
        }
    }
    // The auxiliary flag belongs to mode 0 only, so the same file can give different materials in
    // the two modes.
    if (IMdlTexGetMaterialMode() == 0)
        mtlFlags |= GR_MATERIAL_FILE_AUX;
    return GrMaterialCreateFromFile(path, texCount, textures, transformCount, transforms, mtlFlags);
}

HGrMaterial IMdlTexBuildBinaryMtl(CModelGeom* geom, uint32_t m, const HGrTexture blitTexs[],
                                  uint32_t buildFlags, uint32_t key, const ModelEffectTable* table,
                                  const uint8_t** entry) {
    ASSERT_MSG(entry, "effect");
    *entry = nullptr;
    const MdlBinaryMtls& binary = geom->m_binaryMtls;
    const uint32_t* mtl = binary.Mtl(m);
    uint32_t firstTex, firstParam;
    // The ranges are found and checked before any texture is read; the lambda below indexes the
    // table without a check of its own.
    MdlTexBinaryRanges(geom, m, &firstTex, &firstParam);
    if (!MdlTexBinaryFits(geom, m, firstTex, firstParam))
        return MdlTexFallback();
    const uint32_t ownCount = mtl[MDL_BMTL_TEX_COUNT];
    const char16_t* name = geom->m_mtlNames.names[mtl[MDL_BMTL_FILE]];
    const char16_t* folder = geom->m_fileName;
    // Declared at function level because name may point into it until the material is created at
    // the end.
    char16_t idPath[FILE_ID_MAX_PATH];
    TArray<HGrTexture> textures;
    auto own = [&](uint32_t i) {
        const MdlBinaryTex& tex = binary.texs[firstTex + i];
        return IMdlTexRuleTexture(geom, tex.path, tex.mode, blitTexs);
    };
    const uint8_t* data = table ? table->data : nullptr;
    // Without a key or table data the material keeps its own file and textures. With both, a
    // missing effect or entry gives the fallback, never the unreplaced material.
    if (key && data) {
        uint32_t position;
        if (!AmetFindEffect(data, key, &position)) {
            LogMsg(LOG_ERROR, "no effect found for 0x%x", key);
            return MdlTexFallback();
        }
        const uint8_t* found;
        // The table's own flag decides how entries are found: by archive file id, or by path below
        // the art root. A replacement id of 0 counts as no entry.
        if (AmetFlags(data) & AMET_FLAG_FILE_IDS) {
            uint32_t fileId = ExtractArchiveFileId(name, nullptr);
            found = AmetFindEntryById(data, position, fileId);
            if (!found || !AmetEntryReplacementId(found)) {
                LogMsg(LOG_PERF, "binary material 0x%x lacks effect entry for for 0x%x", fileId, key);
                return MdlTexFallback();
            }
            MakeArchiveFileIdPath(AmetEntryReplacementId(found), idPath);
            name = idPath;
            folder = nullptr;
        } else {
            char16_t dir[MAX_PATH], path[MAX_PATH], relative[MAX_PATH];
            PathRemoveFileName(dir, geom->m_fileName, MAX_PATH);
            PathCombine(path, dir, name, MAX_PATH);
            MdlTexNormalizePath(path);
            const char16_t* root = ModelEffectGetArtRoot();
            // Only a material below the art root has a key.
            if (!PathRelativePathTo(relative, PATH_FLAG_DIR, root, PATH_FLAG_FILE, path, MAX_PATH) ||
                relative[0] != u'.' || relative[1] != u'\\') {
                char16_t* display = FileMakeDisplayName(geom->m_fileName);
                LogMsg(LOG_PERF, u"unable to create effect key for model %s", display);
                MemFree(display);
                return MdlTexFallback();
            }
            // Lower-cased before the lookup, so the case used in the model's file does not matter.
            StrLower(relative, MAX_PATH);
            const char16_t* materialKey = relative + 2;
            found = AmetFindEntryByName(data, position, materialKey);
            if (!found || !AmetEntryReplacementText(found)[0]) {
                LogMsg(LOG_PERF, u"binary material '%s' lacks effect entry for 0x%x", materialKey,
                       key);
                return MdlTexFallback();
            }
            name = AmetEntryReplacementText(found);
            // The replacement text is relative to the art root, not to the model's folder.
            folder = root;
        }
        *entry = found;
        // The entry lists the textures in the order the replacement material takes them, each from
        // the effect table or from the model's own by index. With two own textures, index 1 is
        // taken and index 2 gives the fallback.
        uint32_t n = AmetEntryTextureCount(found);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t index = AmetEntryTextureIndex(found, i);
            if (AmetEntryTextureSource(found, i) == AMET_SOURCE_TABLE) {
                textures.Add(table->textures[index]);
            } else if (index < ownCount) {
                textures.Add(own(index));
            } else {
                LogMsg(LOG_PERF, "binary material 0x%x lacks effect entry for for 0x%x",
                       ExtractArchiveFileId(geom->m_mtlNames.names[mtl[MDL_BMTL_FILE]], nullptr),
                       key);
                *entry = nullptr;
                // The entry is cleared before leaving, so the caller does not apply an effect to a
                // material that did not get it.
                return MdlTexFallback();
            }
        }
    } else {
        for (uint32_t i = 0; i < ownCount; ++i)
            textures.Add(own(i));
    }
    TArray<uint32_t> transforms;
    // Transforms come from the model even when the effect replaced the material file.
    MdlTexBinaryTransforms(geom, m, firstParam, &transforms);
    HGrMaterial material = IMdlTexCreateAmatMaterial(
        folder, name, textures.Count(), textures.Ptr(), transforms.Count(), transforms.Ptr(),
        mtl[MDL_BMTL_RENDER_FLAGS] | buildFlags);
    return material ? material : MdlTexFallback();
}

HGrMaterial IMdlTexBuildMipViewBinaryMtl(CModelGeom* geom, uint32_t m) {
    const MdlBinaryMtls& binary = geom->m_binaryMtls;
    const uint32_t* mtl = binary.Mtl(m);
    uint32_t firstTex, firstParam;
    MdlTexBinaryRanges(geom, m, &firstTex, &firstParam);
    // Checked before the mip-view textures are loaded, so a bad range does not cause that work.
    if (!MdlTexBinaryFits(geom, m, firstTex, firstParam))
        return MdlTexFallback();
    IMdlTexLoadMipViewTextures(geom);
    TArray<HGrTexture> textures;
    for (uint32_t i = 0; i < mtl[MDL_BMTL_TEX_COUNT]; ++i) {
        // Blit slots and effect replacements are ignored: each texture is looked up by its name
        // index alone, with the missing texture for an index out of range.
        uint32_t p = binary.texs[firstTex + i].path & MDL_TEX_PATH_INDEX;
        textures.Add(p < geom->m_texNames.count ? geom->m_mipViewTexs[p]
                                                : IMdlTexGetResources().missing);
    }
    TArray<uint32_t> transforms;
    MdlTexBinaryTransforms(geom, m, firstParam, &transforms);
    // The model's own material file is used with its own render flags; this view takes no build
    // flags.
    HGrMaterial material = IMdlTexCreateAmatMaterial(
        geom->m_fileName, geom->m_mtlNames.names[mtl[MDL_BMTL_FILE]], textures.Count(),
        textures.Ptr(), transforms.Count(), transforms.Ptr(), mtl[MDL_BMTL_RENDER_FLAGS]);
    return material ? material : MdlTexFallback();
}

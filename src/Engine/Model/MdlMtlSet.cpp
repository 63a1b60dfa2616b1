// Material sets of model instances: one graphics material per material of a geometry,
// built for a key (effects, translucent twin, display modes), shared by the instances
// whose build inputs match and kept ten seconds of model time after the last release.
// Also the instance's effects, display modes, material parameters and readiness.
// Game thread only.
#include "Engine/Model/MdlMtlSet.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlTex.h"

#include <cstring>
#include <new>

namespace {

// Sets nobody holds, oldest release first: IMdlTexReleaseMtlSet appends at the tail, so
// IMdlTexAdvanceMtlClock can expire from the head and stop at the first one still too young.
TList<CModelMtlSet>& MdlMtlUnused() {
    static TList<CModelMtlSet> s_list(LinkOffset<CModelMtlSet>(&CModelMtlSet::unusedLink));
    return s_list;
}
// 64 bits: the sum never wraps, so a release time is never read across a wrap.
int64_t s_mtlClock = 0;
// A nesting count rather than a flag. While it is nonzero new sets are built without bit 2 and
// IMdlTexAreMaterialsReady answers true at once.
int32_t s_immediateMtls = 0;
uint32_t s_mtlSetsCreated = 0;
// The alternate-material flag the material rules build with, and its setter's calls.
bool s_mtlAlternate = false;
uint32_t s_mtlModeCalls = 0;

// The texture object behind a handle: instances hold their own handles to one texture,
// and a set keeps a reference so the object outlives the comparison.
const void* MdlMtlTexObject(HGrTexture texture) {
    return texture ? reinterpret_cast<const HandleRec*>(texture)->object : nullptr;
}

// Translates instance flag bits into the builder's own bits. The result is stored in the set and
// compared on lookup, so a set built while immediate materials are on is not shared with one built
// while they are off. For f = 0xC0 with the count at zero the result is 0x2 | 0x1000 | 0x100 =
// 0x1102.
uint32_t MdlMtlBuildFlags(uint32_t f) {
    uint32_t flags = (f & 0x20) || s_immediateMtls ? 0 : 2;
    if (f & 0x40)
        flags |= 0x1000;
    if (f & 0x80)
        flags |= 0x100;
    if (f & 0x100)
        flags |= 0x800;
    return flags;
}

bool MdlMtlMatches(const CModelMtlSet* set, uint32_t key, const HGrTexture blitTexs[],
                   uint32_t buildFlags) {
    if (set->key != key || set->buildFlags != buildFlags)
        return false;
    // Handles cannot be compared directly, because the set holds duplicates of the ones it was
    // built with. Two empty slots match each other, an empty and a filled one do not.
    for (uint32_t i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
        if (MdlMtlTexObject(set->blitTexs[i]) != MdlMtlTexObject(blitTexs[i]))
            return false;
    return true;
}

// Walks the address of the link instead of the node, so an empty list needs no special case. New
// sets go to the tail, whereas released ones are moved to the front.
void MdlMtlGeomLinkTail(CModelGeom* geom, CModelMtlSet* set) {
    CModelMtlSet** at = &geom->m_lMtls;
    while (*at)
        at = &(*at)->next;
    set->next = nullptr;
    *at = set;
}

// False when the set is not in the geometry's list.
bool MdlMtlGeomUnlink(CModelGeom* geom, CModelMtlSet* set) {
    CModelMtlSet** at = &geom->m_lMtls;
    while (*at && *at != set)
        at = &(*at)->next;
    if (!*at)
        return false;
    *at = set->next;
    // Cleared so that a set taken out carries no link into the list it left.
    set->next = nullptr;
    return true;
}

// Frees a set that nobody holds. Both unlinks must come before the destructor, since they use the
// set's links and its geom pointer. IMdlMtlFreeGeomSets also sends sets here that were still held
// and so are not on the waiting list.
void MdlMtlDestroy(CModelMtlSet* set) {
    ASSERT_MSG(!set->refCount, "!refCount");
    for (uint32_t i = 0; i < set->count; ++i)
        HandleCloseIfValid(set->mtls[i]);
    for (HGrTexture& texture : set->blitTexs)
        HandleCloseIfValid(texture);
    // This is the start of the block that also holds effectEntries, constFirst and constEnd, so
    // those go with it and must not be freed on their own.
    MemFree(set->mtls);
    MdlMtlUnused().Unlink(set);
    MdlMtlGeomUnlink(set->geom, set);
    set->~CModelMtlSet();
    MemFree(set);
}

// Numbers of the entry's animated constants, offset by the material's first constant;
// those past the geometry's constants are left out (skip) or read as constant 0.
void MdlMtlAppendEntryConsts(CModelMtlSet* set, const CModelGeom* geom, uint32_t first,
                             const uint8_t* entry, bool skip) {
    const uint32_t constCount = geom->m_binaryMtls.constCount;
    for (uint32_t c = 0; c < AmetEntryConstCount(entry); ++c) {
        if (AmetEntryConstKind(entry, c) != AMET_CONST_ANIMATED)
            continue;
        // Added in 64 bits so that a huge index from the file cannot wrap round to a small,
        // seemingly valid number. With first = 10, value index 3 and 12 constants, 13 is out of
        // range: it is dropped when skip is set and becomes 0 otherwise.
        uint64_t number = uint64_t(AmetEntryConstValueIndex(entry, c)) + first;
        if (number >= constCount) {
            if (skip)
                continue;
            number = 0;
        }
        set->constants.Add(uint32_t(number));
        // A geometry without constants is let through here, because the replacement number 0 is
        // itself out of range then.
        ASSERT_MSG(set->constants[set->constants.Count() - 1] < constCount || !constCount,
                   "animIndex<m_binaryMtls.constCount");
    }
}

// Adds the numbers of the material's whole constant range, for materials without an effect entry.
// The end is clamped to what the geometry has: first 4, end 9 and 6 constants add 4 and 5. A range
// starting at or past the end adds nothing.
void MdlMtlAppendRange(CModelMtlSet* set, const CModelGeom* geom, const uint32_t* mtl) {
    uint32_t end = mtl[MDL_BMTL_CONST_END];
    if (end > geom->m_binaryMtls.constCount)
        end = geom->m_binaryMtls.constCount;
    for (uint32_t c = mtl[MDL_BMTL_CONST_FIRST]; c < end; ++c)
        set->constants.Add(c);
}

// Builds a complete set with one reference, which belongs to the caller's slot. The set is not
// linked yet: IMdlTexBuildMtlSet puts it in the geometry's list before handing it to the slot.
CModelMtlSet* MdlMtlCreate(CModelGeom* geom, uint32_t key, const HGrTexture blitTexs[],
                           uint32_t texTracks, uint32_t buildFlags) {
    ++s_mtlSetsCreated;
    auto* set = new (MemAlloc(sizeof(CModelMtlSet), MEM_FLAG_ZERO)) CModelMtlSet();
    set->geom = geom;
    set->key = key;
    set->buildFlags = buildFlags;
    set->refCount = 1;
    for (uint32_t i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
        set->blitTexs[i] = blitTexs[i] ? HandleDuplicate(blitTexs[i]) : nullptr;
    const uint32_t layered = geom->m_layeredMtls.mtlCount;
    const uint32_t binary = geom->m_binaryMtls.mtlCount;
    // Layered materials come first and binary ones follow, so binary material m sits at layered +
    // m in all four arrays. The material indices of geosets and components count through the same
    // combined order.
    set->count = layered + binary;
    const ModelEffectTable* table = IMdlTexGetEffectTable(geom);
    set->effectData = table ? table->data : nullptr;
    if (set->count) {
        // The four per-material arrays in one block.
        size_t n = set->count;
        // Pointers come before the 32-bit arrays, which keeps both aligned. With n = 3 and 8-byte
        // pointers the arrays start at bytes 0, 24, 48 and 60 of 72. The zero fill matters: an
        // untouched material has no effect entry and an empty constant range.
        auto* block = static_cast<uint8_t*>(
            MemAlloc(n * (sizeof(HGrMaterial) + sizeof(const uint8_t*) + 2 * sizeof(uint32_t)),
                     MEM_FLAG_ZERO));
        set->mtls = reinterpret_cast<HGrMaterial*>(block);
        set->effectEntries = reinterpret_cast<const uint8_t**>(block + n * sizeof(HGrMaterial));
        set->constFirst = reinterpret_cast<uint32_t*>(
            block + n * (sizeof(HGrMaterial) + sizeof(const uint8_t*)));
        set->constEnd = set->constFirst + n;
    }
    // A layered material of 16 layers or more is file data: the rules log it and give
    // the fallback material.
    const MdlTexResources& res = IMdlTexGetResources();
    uint32_t bits = 0;
    if (key == MDLTEX_KEY_MIP_VIEW) {
        // Loaded before the builders below run for this key.
        IMdlTexLoadMipViewTextures(geom);
        for (uint32_t m = 0; m < layered; ++m)
            set->mtls[m] = IMdlTexBuildMipViewLayeredMtl(geom, m);
        for (uint32_t m = 0; m < binary; ++m) {
            set->mtls[layered + m] = IMdlTexBuildMipViewBinaryMtl(geom, m);
            ASSERT_MSG(set->mtls[layered + m], "newMtls->mtls[m_layeredMtls.mtlCount + i]");
            // constFirst and constEnd bound a half-open range of positions in set->constants, not
            // constant numbers. If 7 numbers are already stored and this material adds 2, its
            // range is 7 to 9.
            set->constFirst[layered + m] = set->constants.Count();
            MdlMtlAppendRange(set, geom, geom->m_binaryMtls.Mtl(m));
            set->constEnd[layered + m] = set->constants.Count();
        }
    } else if (key == MDLTEX_KEY_COMPLEXITY) {
        // Every material is the same overlay, but each gets its own handle because MdlMtlDestroy
        // closes them one by one. No constants are recorded, so nothing is animated in this view.
        for (uint32_t i = 0; i < set->count; ++i)
            set->mtls[i] = HandleDuplicate(res.overlay);
    } else {
        // A table without data counts as no table for the binary materials and for the effect
        // colour test below.
        const ModelEffectTable* forBinary = table && table->data ? table : nullptr;
        // The key chooses the build rule. The impostor rule gets no bits to fill in, so an
        // impostor set contributes none to the instance.
        for (uint32_t m = 0; m < layered; ++m) {
            if (key == MDLTEX_KEY_TRANSLUCENT)
                set->mtls[m] =
                    IMdlTexBuildAlphaLayeredMtl(geom, m, blitTexs, texTracks, buildFlags, &bits);
            else if (key == MDLTEX_KEY_IMPOSTOR)
                set->mtls[m] = IMdlTexBuildLayeredMtlKey2(geom, m, blitTexs, buildFlags);
            else
                set->mtls[m] = IMdlTexBuildLayeredMtl(geom, m, key, blitTexs, texTracks,
                                                      buildFlags, &bits);
        }
        for (uint32_t m = 0; m < binary; ++m) {
            const uint32_t* rec = geom->m_binaryMtls.Mtl(m);
            const uint8_t* entry = nullptr;
            // The builder hands back the effect entry it used through the last argument; it stays
            // null if none is set, and the constants below depend on that.
            set->mtls[layered + m] =
                IMdlTexBuildBinaryMtl(geom, m, blitTexs, buildFlags, key, forBinary, &entry);
            set->effectEntries[layered + m] = entry;
            set->constFirst[layered + m] = set->constants.Count();
            // Which constants get animated depends on the key. A translucent set takes those of
            // its effect entry and drops bad numbers, an impostor set takes none, and other sets
            // take the entry's, or the material's full range when there is no entry.
            if (key == MDLTEX_KEY_TRANSLUCENT) {
                if (entry)
                    MdlMtlAppendEntryConsts(set, geom, rec[MDL_BMTL_CONST_FIRST], entry, true);
            } else if (key != MDLTEX_KEY_IMPOSTOR) {
                if (entry)
                    MdlMtlAppendEntryConsts(set, geom, rec[MDL_BMTL_CONST_FIRST], entry, false);
                else
                    MdlMtlAppendRange(set, geom, rec);
            }
            set->constEnd[layered + m] = set->constants.Count();
        }
        if (key == MDLTEX_KEY_TRANSLUCENT) {
            bits |= MDL_MTLSET_BIT_TRANSLUCENT;
        } else if (key != MDLTEX_KEY_IMPOSTOR && forBinary) {
            // The key is the packed effects here. If the table has a record for it that asks for
            // the effect colour, the instance flag set through this bit makes material parameter 0
            // reach the submodels.
            uint32_t position;
            if (AmetFindEffect(forBinary->data, key, &position) &&
                (AmetRecordFlags(AmetLayerRecord(forBinary->data, position)) &
                 AMET_RECORD_EFFECT_COLOR))
                bits |= MODEL_FLAG_EFFECT_COLOR;
        }
    }
    if (key == MDLTEX_KEY_MIP_VIEW || key == MDLTEX_KEY_TRANSLUCENT || key == MDLTEX_KEY_IMPOSTOR)
        for (uint32_t i = 0; i < layered; ++i)
            ASSERT_MSG(set->mtls[i], "newMtls->mtls[i]");
    // A set is always complete: a rule that gave nothing leaves the fallback.
    for (uint32_t i = 0; i < set->count; ++i)
        if (!set->mtls[i])
            set->mtls[i] = HandleDuplicate(res.fallback);
    // The mask keeps whatever else the builders report out of the instance's flags, since
    // MdlMtlPut both sets and clears these bits there.
    set->modelBits = bits & MDL_MTLSET_MODEL_BITS;
    return set;
}

// Takes over a reference the caller has already counted. Old bits are cleared before new ones are
// set, so a bit both sets carry survives: 0x1800 replaced by 0x800 leaves 0x800.
void MdlMtlPut(CModelGeom* geom, CModelMtlSet* set, CModelMtlSet** slot, uint32_t* flags) {
    if (CModelMtlSet* old = *slot) {
        *flags &= ~old->modelBits;
        // The new reference was taken before this release. When the slot gets the set it already
        // had, the count goes 1, 2, 1 and the set does not pass through the waiting list.
        IMdlTexReleaseMtlSet(geom, old);
    }
    *slot = set;
    *flags |= set->modelBits;
}

// Slot 0 goes into the lowest byte: effects 7, 3, 0, 0 give 0x0307. IMdlTexEffectAdd keeps the
// slots in descending order, so instances given the same effects in a different order still reach
// one key and can share a set.
uint32_t MdlMtlPacked(const CModel* model) {
    uint32_t key = uint32_t(model->m_effects[0]) | uint32_t(model->m_effects[1]) << 8 |
                   uint32_t(model->m_effects[2]) << 16 | uint32_t(model->m_effects[3]) << 24;
    return key;
}

uint32_t MdlMtlTexTracks(const CModel* model) {
    return model->m_skel ? model->m_skel->m_texTrackCount : 0;
}

// Replaces the opaque set only; the translucent one does not depend on the effects. Callers follow
// up with ApplySubmodelMaterials to bring the submodels onto the new materials.
void MdlMtlRebuildOpaque(CModel* model, uint32_t key) {
    IMdlTexBuildMtlSet(model->m_geom, key, model->m_blitTexs, MdlMtlTexTracks(model),
                       &model->m_iOpaqueMtls, &model->m_flags);
}

void MdlMtlProjection(CModel* model) {
    const CModelGeom* geom = model->m_geom;
    if (!(model->m_flags & MODEL_FLAG_PROJECTED_TEXTURE) ||
        (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM) ||
        !model->m_grModel)
        return;
    // Push and pop leave the texture transform stack as it was found. With the scale acting on a
    // point before the translation, -1..1 becomes 0..1 with y flipped, so (-1, 1) lands on (0, 0).
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0.0f});
    GrTransformScaleXyz(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1.0f});
    // The projection's transform comes after those of the texture tracks, and one further when
    // geometry flag 4 is set: 3 tracks with the flag give index 4.
    uint32_t index = MdlMtlTexTracks(model) + ((geom->m_geometryFlags & 4) ? 1 : 0);
    GrModelSetTextureTransform(model->m_grModel, index);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

} // namespace

// ----- sets

void IMdlTexBuildMtlSet(CModelGeom* geom, uint32_t key, const HGrTexture blitTexs[6],
                        uint32_t texTracks, CModelMtlSet** slot, uint32_t* flags) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(blitTexs, "blitTexs");
    // Read before MdlMtlPut changes the flags.
    uint32_t buildFlags = MdlMtlBuildFlags(*flags);
    for (CModelMtlSet* set = geom->m_lMtls; set; set = set->next) {
        if (!MdlMtlMatches(set, key, blitTexs, buildFlags))
            continue;
        // A waiting set is being taken up again. It must leave the waiting list, or the clock
        // would destroy it while it is in use.
        if (!set->refCount++)
            MdlMtlUnused().Unlink(set);
        MdlMtlPut(geom, set, slot, flags);
        return;
    }
    CModelMtlSet* set = MdlMtlCreate(geom, key, blitTexs, texTracks, buildFlags);
    // Linked before the slot gets it, because a later release expects to find the set in this
    // list.
    MdlMtlGeomLinkTail(geom, set);
    MdlMtlPut(geom, set, slot, flags);
}

// Gives back one reference; geom must be the geometry whose list holds the set. The set moves to
// the front even if others still hold it. Nothing is destroyed here, so the caller may still read
// the set afterwards.
void IMdlTexReleaseMtlSet(CModelGeom* geom, CModelMtlSet* set) {
    ASSERT_MSG(set->refCount, "mtl->refCount");
    --set->refCount;
    bool linked = MdlMtlGeomUnlink(geom, set);
    ASSERT_MSG(linked, "m_lMtls.IsLinked(mtl)");
    // Released sets to the front: the next instance is likely to want it.
    set->next = geom->m_lMtls;
    geom->m_lMtls = set;
    if (!set->refCount) {
        // The wait starts at the last release. Taking the set up again and releasing it later
        // starts a new one.
        set->releaseTime = s_mtlClock;
        MdlMtlUnused().LinkTail(set);
    }
}

void IMdlTexAdvanceMtlClock(int32_t units) {
    s_mtlClock += units;
    // A negative step can take the clock below zero. Release times on the old scale mean nothing
    // after the restart, so the waiting sets are dropped at once.
    if (s_mtlClock < 0) {
        s_mtlClock = 0;
        IMdlTexFreeUnusedMtlSets();
        return;
    }
    // MdlMtlDestroy unlinks the head, which is what moves this loop on. A set released at 200000
    // goes once the clock reaches 1200000; the first one still waiting ends the loop, as those
    // behind it were released later.
    while (CModelMtlSet* set = MdlMtlUnused().Head()) {
        if (s_mtlClock - set->releaseTime < MDL_MTLSET_WAIT)
            break;
        MdlMtlDestroy(set);
    }
}

void IMdlTexFreeUnusedMtlSets() {
    while (CModelMtlSet* set = MdlMtlUnused().Head())
        MdlMtlDestroy(set);
}

// Destroys held and waiting sets alike, so no instance may use its slots afterwards. The loop ends
// because MdlMtlDestroy takes the set out of this list.
void IMdlMtlFreeGeomSets(CModelGeom* geom) {
    while (CModelMtlSet* set = geom->m_lMtls) {
        // The instances are gone with the record; what they held is unheld now.
        set->refCount = 0;
        MdlMtlDestroy(set);
    }
}

uint32_t IMdlMtlSetsCreated() {
    return s_mtlSetsCreated;
}

uint32_t IMdlMtlUnusedCount() {
    uint32_t n = 0;
    for (CModelMtlSet* set = MdlMtlUnused().Head(); set; set = MdlMtlUnused().Next(set))
        ++n;
    return n;
}

void IMdlMtlResetClock() {
    s_mtlClock = 0;
}

// ----- instance materials

void IMdlTexBuildInstanceSets(CModel* model) {
    uint32_t alphaFlags = model->m_flags;
    // A display mode overrides the effects without erasing them: they stay in m_effects, and a
    // later build in mode 0 uses them again.
    uint32_t key = model->m_displayMode == 1   ? MDLTEX_KEY_MIP_VIEW
                   : model->m_displayMode == 2 ? MDLTEX_KEY_COMPLEXITY
                                               : MdlMtlPacked(model);
    MdlMtlRebuildOpaque(model, key);
    // A copy of the flags: the translucent set's bits never reach the instance.
    IMdlTexBuildMtlSet(model->m_geom, MDLTEX_KEY_TRANSLUCENT, model->m_blitTexs,
                       MdlMtlTexTracks(model), &model->m_iAlphaMtls, &alphaFlags);
}

void IMdlTexReleaseInstanceSets(CModel* model) {
    if (model->m_iOpaqueMtls)
        IMdlTexReleaseMtlSet(model->m_geom, model->m_iOpaqueMtls);
    if (model->m_iAlphaMtls)
        IMdlTexReleaseMtlSet(model->m_geom, model->m_iAlphaMtls);
    // Reading the set after its release works because a release only parks it. The translucent
    // set's bits need no clearing, as they were not put into these flags.
    model->m_flags &= ~(model->m_iOpaqueMtls ? model->m_iOpaqueMtls->modelBits : 0);
    model->m_iOpaqueMtls = model->m_iAlphaMtls = nullptr;
}

bool ModelAreMaterialsReady(HModel model) {
    CModel* ptr = ModelGet(model);
    ASSERT(ptr);
    return IMdlTexAreMaterialsReady(ptr);
}

// Ready when the material of every geoset is. An instance without an opaque set has nothing to
// wait for and counts as ready.
bool IMdlTexAreMaterialsReady(const CModel* model) {
    if (s_immediateMtls || IMdlTexForcedTextures())
        return true;
    const CModelGeom* geom = model->m_geom;
    const CModelMtlSet* set = model->m_iOpaqueMtls;
    bool ready = true;
    for (uint32_t i = 0; set && i < geom->m_geoCount; ++i) {
        uint16_t index;
        // The geoset header starts with its 16-bit index into the set's combined material list.
        // The copy avoids assuming that file data is aligned.
        std::memcpy(&index, geom->m_geoHdrs[i], 2);
        HGrMaterial mtl = index < set->count ? set->mtls[index] : nullptr;
        ASSERT_MSG(mtl, "mtls[mtlIndex]");
        // The query stands first so that it runs for every geoset, even after one was not ready.
        // Swapping the operands would skip the rest.
        ready = GrMaterialIsReady(mtl) && ready;
    }
    return ready;
}

// Calls nest: after two with a nonzero flag and one with zero the count is 1 and immediate
// building is still on. Each switch on needs its own switch off.
void ModelSetImmediateMaterials(uint32_t flag) {
    s_immediateMtls += flag ? 1 : -1;
}

int32_t ModelGetImmediateMaterials() {
    return s_immediateMtls;
}

// The mode is not among the things MdlMtlMatches compares, which is why a change has to drop the
// waiting sets itself.
void ModelSetMaterialMode(bool alternate) {
    // Sets in use keep their materials until rebuilt; unheld ones would come back stale.
    if (alternate != s_mtlAlternate)
        IMdlTexFreeUnusedMtlSets();
    s_mtlAlternate = alternate;
    ++s_mtlModeCalls;
}

uint32_t ModelGetMaterialMode() {
    return s_mtlAlternate ? 1 : 0;
}

uint32_t IMdlTexGetMaterialMode() {
    return s_mtlAlternate ? 1 : 0;
}

uint32_t IMdlMtlModeCalls() {
    return s_mtlModeCalls;
}

void IMdlMtlResetMode() {
    s_mtlAlternate = false;
    s_mtlModeCalls = 0;
}

// ----- effects

void IMdlTexApplyEffectColor(CModel* model) {
    if (!model->m_grModel)
        return;
    const float* c = model->m_mtlParams[0];
    // Packs opaque ARGB with fractions cut off: (1, 0.5, 0) gives 0xFFFF7F00. The components must
    // lie in 0..1, since a larger one would spill into its neighbour's byte.
    uint32_t color = 0xFF000000 | uint32_t(255.0f * c[0]) << 16 | uint32_t(255.0f * c[1]) << 8 |
                     uint32_t(255.0f * c[2]);
    // The geosets and cloths: the submodels that swap sets with the alpha.
    for (uint32_t i = 0; i + 1 < model->m_alphaSubmodels.Count(); i += 2)
        GrModelSetSubmodelColor(model->m_grModel, model->m_alphaSubmodels[i], color);
}

// Writes the fixed constants of the set's effect entries to the submodels. Animated ones are
// skipped here; their numbers were collected in set->constants when the set was built.
void IMdlTexApplyEffectConstants(CModel* model, const CModelMtlSet* set) {
    ASSERT_MSG(set && model->m_iOpaqueMtls, "iMtls&&m_iOpaqueMtls");
    if (!model->m_grModel || !set->effectData)
        return;
    TArray<uint32_t> submodels, mtlIndices;
    // The two arrays run in parallel: submodels[s] uses the material at mtlIndices[s] of the set.
    IMdlComponents(model, &submodels, &mtlIndices);
    for (uint32_t s = 0; s < submodels.Count(); ++s) {
        uint32_t index = mtlIndices[s];
        const uint8_t* entry = index < set->count ? set->effectEntries[index] : nullptr;
        if (!entry)
            continue;
        for (uint32_t c = 0; c < AmetEntryConstCount(entry); ++c) {
            if (AmetEntryConstKind(entry, c) != AMET_CONST_FIXED)
                continue;
            float value[4];
            AmetEntryConstValue(set->effectData, entry, c, value);
            GrModelSetSubmodelConstant(model->m_grModel, submodels[s],
                                       GrMatConstGetId(AmetEntryConstName(set->effectData, entry, c)),
                                       value);
        }
    }
}

// Keeps up to four effects in descending order without duplicates. Adding 6 to 9, 7, 5, 2 gives 9,
// 7, 6, 5 and the lowest drops out; adding 1 to that changes nothing. Id 0 stands for an empty
// slot and is ignored.
void IMdlTexEffectAdd(CModel* model, uint32_t id) {
    ASSERT_MSG(id <= 255, "id<=255");
    if (!model->IsValid())
        return;
    uint8_t* e = model->m_effects;
    uint32_t at = 0;
    while (at < 4 && e[at] > id)
        ++at;
    if (at == 4 || e[at] == id)
        return;
    for (uint32_t i = 3; i > at; --i)
        e[i] = e[i - 1];
    e[at] = uint8_t(id);
    // The rebuild must come first: it brings in the set whose constants are applied next and
    // updates the effect colour flag tested after that.
    MdlMtlRebuildOpaque(model, MdlMtlPacked(model));
    IMdlTexApplyEffectConstants(model, model->m_iOpaqueMtls);
    if (model->m_flags & MODEL_FLAG_EFFECT_COLOR)
        IMdlTexApplyEffectColor(model);
    MdlMtlProjection(model);
    model->ApplySubmodelMaterials();
}

// Closes the gap so that the order holds and the free slot ends up last: removing 7 from 9, 7, 5,
// 2 gives 9, 5, 2, 0. An id that is not present leaves the instance alone.
void IMdlTexEffectRemove(CModel* model, uint32_t id) {
    ASSERT_MSG(id <= 255, "id<=255");
    if (!model->IsValid())
        return;
    uint8_t* e = model->m_effects;
    uint32_t at = 0;
    while (at < 4 && e[at] != id)
        ++at;
    if (at == 4)
        return;
    for (uint32_t i = at; i < 3; ++i)
        e[i] = e[i + 1];
    e[3] = 0;
    MdlMtlRebuildOpaque(model, MdlMtlPacked(model));
    IMdlTexApplyEffectConstants(model, model->m_iOpaqueMtls);
    model->ApplySubmodelMaterials();
}

void ModelEffectAdd(HModel model, uint32_t id) {
    CModel* ptr = ModelGet(model);
    ASSERT(ptr);
    IMdlTexEffectAdd(ptr, id);
}

void ModelEffectRemove(HModel model, uint32_t id) {
    CModel* ptr = ModelGet(model);
    ASSERT(ptr);
    IMdlTexEffectRemove(ptr, id);
}

uint32_t IMdlTexSetDisplayMode(CModel* model, uint32_t mode) {
    if (mode > 2)
        return 0;
    // Without a set yet the mode is only stored, and IMdlTexBuildInstanceSets reads it when it
    // builds them.
    if (model->m_geom && model->m_iOpaqueMtls)
        MdlMtlRebuildOpaque(model, mode == 1   ? MDLTEX_KEY_MIP_VIEW
                                   : mode == 2 ? MDLTEX_KEY_COMPLEXITY
                                               : MdlMtlPacked(model));
    if (mode == 2) {
        if (model->m_grModel) {
            // One flat colour for the whole model, worked out from its number of parts. It goes to
            // the first submodel of each pair in m_alphaSubmodels.
            uint32_t color = IMdlDisplayModeColor(model->m_geom->PartCount());
            for (uint32_t i = 0; i + 1 < model->m_alphaSubmodels.Count(); i += 2)
                GrModelSetSubmodelColor(model->m_grModel, model->m_alphaSubmodels[i], color);
        }
        model->m_flags |= MODEL_INSTANCE_FLAG_KEEP_OPAQUE;
    }
    model->m_displayMode = mode;
    model->ApplySubmodelMaterials();
    return 1;
}

void IMdlTexSetMaterialParam(CModel* model, uint32_t index, const float value[4]) {
    ASSERT_MSG(index <= 3, "No valid case for switch variable 'param'");
    if (index > 3)
        return;
    float* to = index == 3 ? model->m_color : model->m_mtlParams[index];
    // Stored before the validity test, so a value given to an instance that is not valid yet is
    // kept.
    std::memcpy(to, value, 4 * sizeof(float));
    if (!model->IsValid())
        return;
    // Parameter 0 goes to the submodels at once, but only while the set in force uses the effect
    // colour. Parameter 3 just marks the instance for recolouring.
    if (index == 0 && (model->m_flags & MODEL_FLAG_EFFECT_COLOR))
        IMdlTexApplyEffectColor(model);
    else if (index == 3)
        model->m_flags |= MODEL_INSTANCE_FLAG_RECOLOR;
}

void ModelSetMaterialParam(HModel model, uint32_t index, const float value[4]) {
    CModel* ptr = ModelGet(model);
    ASSERT(ptr);
    IMdlTexSetMaterialParam(ptr, index, value);
}

// Model instances: the build from the shared records, the destructor, the opacity
// update, and the list of released file records with its sweep.
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlMtlSet.h"
#include "Engine/Model/MdlOverlay.h"
#include "Engine/Model/MdlPreload.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlTex.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Builds model instances from a shared skeleton record and a shared geometry record, and manages
// how long those records live. A CModel holds one reference to each record; Build checks the data,
// binds geometry to skeleton once, makes geosets, effect parts and materials in one fixed
// component order, and joins them into a graphics model, or falls back to a placeholder. When the
// last reference goes, a record waits on this list until a sweep, a new reference or the end of
// the last instance takes it off. The list is a function static, so it exists from its first use.
TList<CModelFile>& MdlUnused() {
    static TList<CModelFile> s_list(LinkOffset<CModelFile>(&CModelFile::m_unusedLink));
    return s_list;
}
uint32_t s_mdlInstanceCount = 0;
// While this is zero, the end of the last instance also destroys the waiting records at once,
// whatever their deadlines.
uint32_t s_mdlKeepUnused = 0;
// Raised around ModelCreate in ISpawnAtBuild, so a build that runs inside another spawn can tell
// how deep it is.
uint32_t s_mdlSpawnDepth = 0;
// Every placeholder draws the same white cylinder: its geometry and material are made
// once and shared while any model lives, so a prop without its file costs one graphics
// model, not a texture, material and vertex buffer of its own.
HGrGeoset s_mdlPlaceholderGeoset = nullptr;
HGrMaterial s_mdlPlaceholderMtl = nullptr;

// Clearing both handles lets IBuildPlaceholder make the parts again if models are created later.
void MdlFreePlaceholderParts() {
    HandleCloseIfValid(s_mdlPlaceholderGeoset);
    HandleCloseIfValid(s_mdlPlaceholderMtl);
    s_mdlPlaceholderGeoset = nullptr;
    s_mdlPlaceholderMtl = nullptr;
}

// Copies the bytes out instead of casting the pointer, because file records can start at addresses
// that are not aligned for T.
template <class T> T MdlRead(const void* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// A keyed record {u32 key, u32 n, n times, n values}.
uint32_t MdlKeyOf(const uint8_t* record) {
    return MdlRead<uint32_t>(record);
}

// First record of a list with the key: its 1-based position, 0 when none.
uint32_t MdlFindKey1(const MdlRecordList& list, uint32_t key) {
    for (uint32_t i = 0; i < list.count; ++i)
        if (MdlKeyOf(list.records[i]) == key)
            return i + 1;
    return 0;
}

// Unlike MdlFindKey1 this gives a 0-based index, so 0 means either the first track or no match.
// Callers compare the result with the track count before they use it on a skeleton that may have
// no tracks.
uint32_t MdlFindTexTrack(const CModelSkel* skel, uint32_t key) {
    for (uint32_t i = 0; i < skel->m_texTrackCount; ++i)
        if (skel->m_texTracks[i].entry.key == key)
            return i;
    return 0;
}

// Takes the head afresh each round, so no pointer into the list is held across the destroy call.
void MdlDestroyUnusedAll() {
    while (CModelFile* file = MdlUnused().Head()) {
        MdlUnused().Unlink(file);
        IMdlCacheDestroy(file);
    }
}

// Both kinds of material share one index space, so a component's material index is valid when it
// is below this sum.
uint32_t MdlModelMtlTotal(const CModelGeom* geom) {
    return geom->m_layeredMtls.mtlCount + geom->m_binaryMtls.mtlCount;
}

// Material index of every component, in component order.
void MdlComponentMtls(const CModelGeom* geom, TArray<uint32_t>* out) {
    // The order is geosets, clouds, cloths, lightning systems, streak systems. Build and
    // IMdlComponents walk the parts in the same order and take one entry per part, so a change
    // here must be made in both of them. A geoset stores its index in 16 bits, the others in 32.
    for (uint32_t i = 0; i < geom->m_geoCount; ++i)
        out->Add(MdlRead<uint16_t>(geom->m_geoHdrs[i]));
    for (uint32_t i = 0; i < geom->m_cloudCount; ++i)
        out->Add(MdlRead<uint32_t>(geom->m_sClouds + 88 * i + 8));
    for (uint32_t i = 0; i < geom->m_clothCount; ++i)
        out->Add(MdlRead<MdlFileClothHeader>(geom->m_clothHdrs[i]).mtlIndex);
    for (uint32_t i = 0; i < geom->m_lightningSystemCount; ++i)
        out->Add(MdlRead<uint32_t>(geom->m_lightningSystems + 48 * i + 4));
    // A streak names its material in its first word.
    for (uint32_t i = 0; i < geom->m_streakSystemCount; ++i)
        out->Add(MdlRead<uint32_t>(geom->m_streaks + 16 * i));
}

} // namespace

// ----- file records held and released

void CModelFile::AddRef() {
    // A record waiting to be destroyed is taken back into use here. Without the unlink a later
    // sweep would destroy it while a model still holds it.
    if (m_unusedLink.IsLinked())
        MdlUnused().Unlink(this);
    ++m_instanceCount;
}

// Drops one reference. The last one either destroys the record now or queues it with a deadline,
// so that a model created again soon finds it still loaded.
void CModelFile::Release(bool destroyNow) {
    ASSERT_MSG(m_instanceCount, "m_instanceCount");
    if (--m_instanceCount)
        return;
    if (destroyNow) {
        ASSERT_MSG(!m_unusedLink.IsLinked(), "!s_unused.IsLinked(this)");
        IMdlCacheDestroy(this);
        return;
    }
    ASSERT_MSG(!m_unusedLink.IsLinked(), "!s_unused.IsLinked(this)");
    // The wait is the same for each record, so adding at the tail keeps the list in deadline
    // order, which ModelSweepUnused relies on.
    MdlUnused().LinkTail(this);
    m_unusedTime = int32_t(TimeGetMs() + uint32_t(MODEL_UNUSED_WAIT_MS));
}

// Destroys the records whose deadline has passed, oldest first, and stops at the first that is not
// yet due.
void ModelSweepUnused() {
    int32_t now = int32_t(TimeGetMs());
    while (CModelFile* file = MdlUnused().Head()) {
        // The difference is taken unsigned and then read as signed, so the test survives the wrap
        // of the millisecond clock. With a deadline of 0x10 and now at 0xFFFFFFF0 the result is
        // -32, so the record stays, though now is the larger number.
        if (int32_t(uint32_t(now) - uint32_t(file->m_unusedTime)) <= 0)
            break;
        MdlUnused().Unlink(file);
        IMdlCacheDestroy(file);
    }
}

// Walks the whole list, so the cost grows with the number of waiting records.
uint32_t ModelGetUnusedCount() {
    uint32_t count = 0;
    for (CModelFile* file = MdlUnused().Head(); file; file = MdlUnused().Next(file))
        ++count;
    return count;
}

bool ModelIsOnUnusedList(const CModelFile* file) {
    return file->m_unusedLink.IsLinked();
}

uint32_t ModelGetInstanceCount() {
    return s_mdlInstanceCount;
}

void ModelSetKeepUnused(uint32_t keep) {
    s_mdlKeepUnused = keep;
}

uint32_t ModelGetKeepUnused() {
    return s_mdlKeepUnused;
}

void ModelShutdown() {
    // The preload models hold records that the frees below would otherwise keep.
    ModelPreloadShutdown();
    // Waiting records go before the material sets, the same order the destructor uses for the last
    // instance.
    MdlDestroyUnusedAll();
    IMdlTexFreeUnusedMtlSets();
    IMdlTexShutdown();
    LogMsg(LOG_DEBUG, "Model: shut down");
}

// ----- the instance

CModel::CModel(CModelSkel* skel, CModelGeom* geom, uint32_t flags, const Coord3f& position,
               const HGrTexture* blitTexs)
    : m_position(position), m_flags(flags | 0x4020000) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(!m_geom, "!m_geom");
    ASSERT(skel && geom);
    ++s_mdlInstanceCount;
    // Both references are taken before anything else uses the records; the destructor gives them
    // back.
    skel->AddRef();
    geom->AddRef();
    m_skel = skel;
    m_geom = geom;
    // The handles are stored as passed, with no duplicate made here, and the destructor closes
    // them, so they belong to the model from now on.
    if (blitTexs)
        for (uint32_t i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
            m_blitTexs[i] = blitTexs[i];
    if (uint32_t count = skel->m_attachCount) {
        // ModelLinkPoints already contains one point, so only count - 1 more are added: 5 attach
        // points need the struct plus 4 LinkPoints. The subtraction is sound because this branch
        // needs a count above zero. The zero fill leaves each point's list of linked models null.
        size_t bytes = sizeof(ModelLinkPoints) + sizeof(LinkPoint) * (size_t(count) - 1);
        m_actionPoints = static_cast<ModelLinkPoints*>(MemAlloc(bytes, MEM_FLAG_ZERO));
        m_actionPoints->count = count;
        const float inf = std::numeric_limits<float>::infinity();
        for (uint32_t i = 0; i < count; ++i) {
            LinkPoint& point = m_actionPoints->points[i];
            point.position = {inf, inf, inf};
            point.shown = 1;
            point.key = skel->m_attachPoints[i].key;
        }
    }
    if (skel->m_seqCount)
        m_seqState[0] = {0, skel->m_seqs[0].start, &skel->m_seqs[0]};
    if (!(flags & MODEL_CREATE_NO_IMPOSTOR) &&
        (skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTORS)) {
        m_impostorId = MdlImpostorCreate(geom, skel, m_position, m_forward, m_up,
                                         MODEL_IMPOSTOR_ANGLES,
                                         (flags & MODEL_CREATE_IMPOSTOR_OPTION) ? 1 : 0);
        m_flags |= MODEL_INSTANCE_FLAG_IMPOSTOR;
        // Kept squared so that distance tests need no square root.
        m_impostorDistSq = skel->m_impostorDist * skel->m_impostorDist;
    } else {
        // No finite squared distance reaches infinity, so a model without an impostor never passes
        // the switch distance.
        m_impostorDistSq = std::numeric_limits<float>::infinity();
    }
}

// Closes what the instance owns and detaches linked children before it gives back the shared
// records. That order matters, because the part counts for lights, cloths and lightning are read
// from m_geom.
CModel::~CModel() {
    IMdlTexReleaseInstanceSets(this);
    if (m_iLights) {
        IMdlPartsCloseHandles(m_iLights, m_geom->m_lightCount);
        MemFree(m_iLights);
    }
    for (HGrTexture& texture : m_blitTexs)
        HandleCloseIfValid(texture);
    for (ModelSound& sound : m_eventSounds)
        HandleCloseIfValid(sound.sound);
    for (ModelSound& sound : m_pathSounds)
        HandleCloseIfValid(sound.sound);
    if (m_actionPoints) {
        for (uint32_t i = 0; i < m_actionPoints->count; ++i) {
            TArray<CModel*>* linked = m_actionPoints->points[i].linked;
            if (!linked)
                continue;
            for (CModel* child : *linked) {
                // The handle is saved first and closed last: the child's link fields are already
                // cleared, and the child is not touched again, by the time the close can have any
                // effect.
                HHandle ref = child->m_parentRef;
                child->m_flags &= ~MODEL_INSTANCE_FLAG_LINKED;
                child->m_linkParent = nullptr;
                child->m_parentRef = nullptr;
                HandleClose(ref);
            }
            delete linked;
        }
        MemFree(m_actionPoints);
    }
    if (m_iCloths) {
        IMdlPartsCloseHandles(m_iCloths, m_geom->m_clothCount);
        MemFree(m_iCloths);
    }
    IMdlPartsCloseClouds(m_iClouds);
    if (m_iLightnings) {
        IMdlPartsCloseHandles(m_iLightnings, m_geom->m_lightningSystemCount);
        MemFree(m_iLightnings);
    }
    IMdlPartsCloseStreaks(m_iStreaks);
    HandleCloseIfValid(m_grModel);
    HandleCloseIfValid(m_grEffectModel);
    MdlImpostorDestroy(m_impostorId);
    // May put the record on the unused list, so both releases come before the check for the last
    // instance, which empties that list.
    m_geom->Release();
    m_skel->Release();
    // The placeholder parts are shared by all instances, so they are freed only when none is left.
    if (!--s_mdlInstanceCount) {
        MdlFreePlaceholderParts();
        if (!s_mdlKeepUnused) {
            MdlDestroyUnusedAll();
            IMdlTexFreeUnusedMtlSets();
        }
    }
}

// Gives a model with unusable data something to draw. The valid flag is cleared, and no material
// sets or parts are made, so other methods must expect those pointers to be null even though
// m_grModel exists.
void CModel::IBuildPlaceholder() {
    m_flags &= ~MODEL_INSTANCE_FLAG_VALID;
    // Geoset and material are created and freed together, so testing the geoset covers both.
    if (!s_mdlPlaceholderGeoset) {
        s_mdlPlaceholderMtl = GrMaterialCreateColor(0xFFFFFFFF);
        s_mdlPlaceholderGeoset = GrBuildCylinderGeoset({0.0f, 0.0f}, 36.0f, {-72.0f, 0.0f}, 4);
    }
    m_grModel = GrModelCreate(1, &s_mdlPlaceholderGeoset, &s_mdlPlaceholderMtl, nullptr, nullptr);
    m_grObject = IGrModelFromHandle(m_grModel);
}

// Resolves the keys in the geometry's materials and textures to positions in the skeleton's
// animation lists. The results are written into the shared geometry, so this runs once per
// geometry record, with the skeleton of the first instance that is built from it.
void CModel::IBindGeometry() {
    CModelGeom* geom = m_geom;
    const CModelSkel* skel = m_skel;
    ASSERT_MSG(!geom->m_baseTexs, "!m_geom->m_baseTexs");
    MdlLayeredMtls& layered = geom->m_layeredMtls;
    layered.arrays = static_cast<uint32_t**>(geom->Keep(sizeof(uint32_t*) * MDL_LTEX_ARRAYS));
    for (uint32_t a = 0; a < MDL_LTEX_ARRAYS; ++a)
        layered.arrays[a] = layered.Tex(a);
    geom->m_baseTexs =
        static_cast<HGrTexture*>(geom->Keep(sizeof(HGrTexture) * uint64_t(geom->m_texNames.count)));

    // A binding is a 1-based position: a key found in the third color record gives 3, and 0 means
    // that no record matched. Materials with key 0 are skipped and keep what they had.
    for (uint32_t m = 0; m < layered.mtlCount; ++m)
        if (uint32_t key = layered.Mtl(m)[MDL_LMTL_KEY])
            layered.Mtl(m)[MDL_LMTL_BINDING] = MdlFindKey1(skel->m_colorAnims, key);
    MdlBinaryMtls& binary = geom->m_binaryMtls;
    for (uint32_t m = 0; m < binary.mtlCount; ++m)
        if (uint32_t key = binary.Mtl(m)[MDL_BMTL_KEY])
            binary.Mtl(m)[MDL_BMTL_BINDING] = MdlFindKey1(skel->m_colorAnims, key);

    // Texture transform slots are numbered tracks first, then the identity if it is reserved, then
    // the projection. With 2 tracks and the identity reserved, slot 2 is the identity and slot 3
    // the projection; without it the projection moves to slot 2. Build fills the slots by the same
    // rule.
    uint32_t tracks = skel->m_texTrackCount;
    bool identity = geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    uint32_t* hashes = layered.arrays[MDL_LTEX_HASH];
    uint32_t* transforms = layered.arrays[MDL_LTEX_TRANSFORM];
    uint32_t* texFlags = layered.arrays[MDL_LTEX_FLAGS];
    for (uint32_t t = 0; t < layered.texCount; ++t)
        if (hashes[t])
            transforms[t] = MdlFindTexTrack(skel, hashes[t]);
    for (uint32_t t = 0; t < layered.texCount; ++t) {
        // Entries with the top bit clear are left alone; the rest of the loop deals only with
        // those that read as negative.
        if (int32_t(layered.arrays[MDL_LTEX_ARRAY][t]) >= 0)
            continue;
        if (!(texFlags[t] & GR_TEXFLAG_TRANSFORM)) {
            ASSERT_MSG(!hashes[t], "!texAnimHash");
            // Without a transform of its own, such a texture gets the projection slot, and the
            // flag is set so that the slot is used.
            transforms[t] = tracks + (identity ? 1 : 0);
            texFlags[t] |= GR_TEXFLAG_TRANSFORM;
        } else if (transforms[t] < tracks) {
            // A key that matched no track leaves index 0, which a skeleton without
            // tracks does not have: that texture keeps no track.
            skel->m_texTracks[transforms[t]].entry.flags |= 0x20000000;
        }
    }
    for (uint32_t c = 0; c < binary.constCount; ++c) {
        MdlBinaryConst& k = binary.consts[c];
        const MdlRecordList* list;
        // Two bits choose the list that the constant's key is looked up in; the other flag bits
        // play no part. The result is 1-based, with 0 for no match.
        switch (k.flags & 0x6) {
        case 0x6:
            list = &skel->m_keyedC;
            break;
        case 0x2:
            list = &skel->m_keyedB;
            break;
        case 0x4:
            list = &skel->m_colorAnims;
            break;
        default:
            list = &skel->m_keyedD;
            break;
        }
        k.bound = MdlFindKey1(*list, k.key);
    }
    for (uint32_t p = 0; p < binary.paramCount; ++p) {
        MdlBinaryParam& param = binary.params[p];
        if (param.key)
            param.transform = MdlFindTexTrack(skel, param.key);
        else if (!(param.flags & 0x1))
            param.transform = tracks; // the loader reserved the identity for it
        else
            param.transform = tracks + (identity ? 1 : 0);
    }
}

void CModel::IBuildGeosets() {
    IMdlBuildGeosets(m_geom);
}

// Makes three geosets for each record, one per index list, from records laid out as header, index
// lists, vertices, group words, palette words.
void IMdlBuildGeosets(CModelGeom* geom) {
    uint32_t n = geom->m_geoCount;
    geom->m_geosets = static_cast<HGrGeoset*>(geom->Keep(sizeof(HGrGeoset) * 3 * uint64_t(n)));
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* record = geom->m_geoHdrs[i];
        MdlFileGeosetHeader h = MdlRead<MdlFileGeosetHeader>(record);
        const uint8_t* at = record + sizeof(h);
        const uint8_t* lists[3];
        lists[0] = at;
        at += 2 * uint64_t(h.indexCount[0]);
        lists[1] = lists[0];
        // Equal counts mean that the list is not stored again and the previous one is shared. With
        // counts 300, 300 and 120, list 1 is list 0, list 2 starts 600 bytes after the header and
        // the vertices start at 840.
        if (h.indexCount[1] != h.indexCount[0]) {
            lists[1] = at;
            at += 2 * uint64_t(h.indexCount[1]);
        }
        lists[2] = lists[1];
        if (h.indexCount[2] != h.indexCount[1]) {
            lists[2] = at;
            at += 2 * uint64_t(h.indexCount[2]);
        }
        const uint8_t* vertices = at;
        at += uint64_t(h.vertexCount) * GrFvfGetVertexSize(h.fvf);
        const uint8_t* groups = at;
        // Records follow each other in the kept copy, so their words may lie on any even
        // address: the graphics core gets aligned copies (it copies them again anyway).
        uint32_t vertexBytes = h.vertexCount * GrFvfGetVertexSize(h.fvf);
        TArray<uint32_t> words, vertexWords;
        // Group words and palette words lie next to each other, so one copy serves both; the
        // palette begins groupCount words in.
        words.SetCount(h.groupCount + h.paletteCount);
        if (words.Count())
            std::memcpy(words.Ptr(), groups, 4 * size_t(words.Count()));
        // Rounds up to whole words, so a byte count that is not a multiple of 4 still fits: 13
        // bytes take 4 words.
        vertexWords.SetCount((vertexBytes + 3) / 4);
        if (vertexBytes)
            std::memcpy(vertexWords.Ptr(), vertices, vertexBytes);
        TArray<uint16_t> lists0, lists1, lists2;
        auto aligned = [](TArray<uint16_t>* out, const uint8_t* at, uint32_t count) {
            out->SetCount(count);
            if (count)
                std::memcpy(out->Ptr(), at, 2 * size_t(count));
            return out->Ptr();
        };
        HGrGeoset level0 =
            GrGeosetCreateGroups(h.vertexCount, h.fvf, vertexWords.Ptr(), h.indexCount[0],
                                 aligned(&lists0, lists[0], h.indexCount[0]), h.groupCount,
                                 words.Ptr(), h.paletteCount, words.Ptr() + h.groupCount, 0);
        // A shared list gets a duplicate handle, so each slot holds a handle of its own. Other
        // levels are derived from level 0 and reuse its vertices with fewer or different indices.
        HGrGeoset level1 =
            h.indexCount[1] == h.indexCount[0]
                ? HandleDuplicate(level0)
                : GrGeosetCreateFromGeoset(level0, h.indexCount[1],
                                           aligned(&lists1, lists[1], h.indexCount[1]), 0);
        HGrGeoset level2 =
            h.indexCount[2] == h.indexCount[1]
                ? HandleDuplicate(level1)
                : GrGeosetCreateFromGeoset(level0, h.indexCount[2],
                                           aligned(&lists2, lists[2], h.indexCount[2]), 0);
        // Stored level by level, not record by record: with 4 geosets, record 1 uses slots 1, 5
        // and 9. The first geoCount entries are therefore the level 0 geosets that Build uses as
        // components.
        geom->m_geosets[i] = level0;
        geom->m_geosets[n + i] = level1;
        geom->m_geosets[2 * n + i] = level2;
    }
}

// Repeats Build's numbering to list, for each component that exists, its submodel number and its
// material index.
void IMdlComponents(const CModel* m, TArray<uint32_t>* submodels, TArray<uint32_t>* mtls) {
    const CModelGeom* geom = m->m_geom;
    TArray<uint32_t> indices;
    MdlComponentMtls(geom, &indices);
    uint32_t part = 0, submodel = 0;
    auto add = [&](const void* component) {
        // The part counter moves on even for a missing component, while the submodel counter does
        // not. If part 2 is missing, part 3 becomes submodel 2 but still takes the material index
        // of part 3.
        uint32_t index = indices[part++];
        if (!component)
            return;
        submodels->Add(submodel++);
        mtls->Add(index);
    };
    for (uint32_t i = 0; i < geom->m_geoCount; ++i)
        add(geom->m_geosets ? geom->m_geosets[i] : nullptr);
    for (uint32_t i = 0; i < geom->m_cloudCount; ++i)
        add(m->m_iClouds ? m->m_iClouds->entries[i].cloud : nullptr);
    for (uint32_t i = 0; i < geom->m_clothCount; ++i)
        add(m->m_iCloths ? m->m_iCloths[i] : nullptr);
    for (uint32_t i = 0; i < geom->m_lightningSystemCount; ++i)
        add(m->m_iLightnings ? m->m_iLightnings[i] : nullptr);
    for (uint32_t i = 0; i < geom->m_streakSystemCount; ++i)
        add(m->m_iStreaks ? m->m_iStreaks->streaks[i] : nullptr);
}

void CModel::ISetSubmodelMaterials(const CModelMtlSet* set) {
    // The array holds pairs of submodel number and material index, written by Build for geosets
    // and cloths only. Clouds, lightning and streaks thus keep the material they were created
    // with.
    for (uint32_t i = 0; i + 1 < m_alphaSubmodels.Count(); i += 2) {
        HGrMaterial mtl = set->mtls[m_alphaSubmodels[i + 1]];
        ASSERT_MSG(mtl, "mtls[mtlIndex]");
        GrModelSetSubmodelMaterial(m_grModel, m_alphaSubmodels[i], mtl);
    }
}

void CModel::ApplySubmodelMaterials() {
    // A placeholder has a graphics model but no material sets, so all three pointers are tested.
    if (!m_grModel || !m_iOpaqueMtls || !m_iAlphaMtls)
        return;
    bool alpha = !(m_flags & MODEL_INSTANCE_FLAG_KEEP_OPAQUE) && m_alpha < 255;
    ISetSubmodelMaterials(alpha ? m_iAlphaMtls : m_iOpaqueMtls);
}

void CModel::ToWorld(const Coord3f& local, float world[3]) const {
    // x across, y forward, z down (the vertical axis points down, so the default
    // orientation maps model space onto the world unchanged); no scale.
    Coord3f f = m_forward, u = {-m_up.x, -m_up.y, -m_up.z};
    // The cross product of forward and the negated up gives the sideways axis. With forward
    // (0,1,0) and up (0,0,-1) it is (1,0,0), so local (1,2,3) on a model at (10,20,30) lands on
    // (11,22,33). Since nothing is normalized, forward and up must be unit length and at right
    // angles.
    Coord3f r = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    world[0] = m_position.x + r.x * local.x + f.x * local.y + u.x * local.z;
    world[1] = m_position.y + r.y * local.x + f.y * local.y + u.y * local.z;
    world[2] = m_position.z + r.z * local.x + f.z * local.y + u.z * local.z;
}

// Starts the sounds that belong to no sequence and keeps each handle with its model-space
// position.
void CModel::IBuildSounds() {
    const CModelSkel* skel = m_skel;
    uint32_t events = skel->m_soundEventCount;
    if (!events)
        return;
    const uint8_t* keys = skel->m_soundEvents;
    uint32_t first = events;
    // Steps back from the end over keys that are not sequence numbers. With 5 sequences and keys
    // 0, 2, 0xFFFFFFFF, first becomes 2 and one sound is played. Only an unbroken run at the end
    // counts; such a key further forward is not found.
    while (first && MdlRead<uint32_t>(keys + 4 * uint64_t(first - 1)) >= skel->m_seqCount)
        --first;
    uint32_t count = events - first;
    if (!count)
        return;
    m_pathSounds.SetCount(count, 0);
    bool loose = !ExtractArchiveFileId(skel->m_fileName, nullptr);
    char16_t folder[MAX_PATH];
    PathRemoveFileName(folder, skel->m_fileName, MAX_PATH);
    const uint8_t* records = keys + 4 * uint64_t(events);
    for (uint32_t e = first; e < events; ++e) {
        MdlFileSoundEvent event = MdlRead<MdlFileSoundEvent>(records + 18 * uint64_t(e));
        ASSERT_MSG(event.pathIndex < skel->m_soundPathCount, "pathIndex<m_skel->m_soundPathCount");
        const char16_t* name = skel->m_soundPaths[event.pathIndex];
        char16_t joined[MAX_PATH];
        // Only a skeleton loaded by a plain path has a folder to resolve against. The 2 leaves
        // room for a separator and the terminator; a name that would not fit is passed on
        // unjoined.
        if (loose && folder[0] && PathIsRelative(name) &&
            uint64_t(StrLen(folder)) + StrLen(name) + 2 <= MAX_PATH) {
            PathCombine(joined, folder, name, MAX_PATH);
            name = joined;
        }
        Coord3f local = {float(event.x), float(event.y), float(event.z)};
        float world[3];
        ToWorld(local, world);
        HHandle sound = ModelSoundGetProcs().play3d(name, MODEL_SOUND_PATH_FLAGS, world, event.volume);
        for (const ModelSoundValue& value : m_soundValues)
            ModelSoundGetProcs().setScriptValue(sound, value.key, value.value);
        m_pathSounds.Add({sound, local});
    }
    m_flags |= MODEL_INSTANCE_FLAG_PATH_SOUNDS;
}

// Creates one model along with this one when the last spawn event has the time 0x7fffffff. Earlier
// events are not looked at.
void CModel::ISpawnAtBuild() {
    const CModelSkel* skel = m_skel;
    uint32_t count = skel->m_spawnEventCount;
    if (!count || skel->m_spawnTimes[count - 1] != 0x7fffffff)
        return;
    uint32_t skip = skel->m_spawnEntries[2 * (count - 1)];
    uint32_t index = skel->m_spawnEntries[2 * (count - 1) + 1];
    if (skip || index >= skel->m_spawnFiles.count)
        return;
    // Stops a chain of files that spawn each other, or one that spawns itself, from recursing
    // without end.
    if (s_mdlSpawnDepth >= MODEL_SPAWN_DEPTH_LIMIT) {
        LogMsg(LOG_ERROR, u"Model: spawn chain too deep at '%s'", skel->m_fileName);
        return;
    }
    const char16_t* name = skel->m_spawnFiles.names[index];
    char16_t path[MAX_PATH];
    char16_t folder[MAX_PATH] = {};
    if (!ExtractArchiveFileId(skel->m_fileName, nullptr))
        PathRemoveFileName(folder, skel->m_fileName, MAX_PATH);
    if (uint64_t(StrLen(folder)) + StrLen(name) + 2 > MAX_PATH)
        return;
    if (folder[0])
        PathCombine(path, folder, name, MAX_PATH);
    else
        StrCopy(path, name, MAX_PATH);
    ++s_mdlSpawnDepth;
    const Coord3f origin = {0, 0, 0};
    HModel spawned = ModelCreate(path, &origin);
    --s_mdlSpawnDepth;
    CModel* child = ModelGet(spawned);
    if (uint32_t key = child->m_skel->m_linkPoint)
        IMdlLink(this, key, child, 0);
    HandleClose(spawned);
}

// Turns the records into a graphics model. Shared data is prepared only if the geometry does not
// have it yet; the rest is made for this instance.
void CModel::Build() {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(!m_grModel, "!m_grModel");
    CModelGeom* geom = m_geom;
    CModelSkel* skel = m_skel;
    // A new graphics model holds no pose yet.
    m_flags2 &= ~uint32_t(MODEL_DRAW_POSE_FIXED | MODEL_DRAW_POSE_KEPT);
    TArray<uint32_t> mtlIndices;
    MdlComponentMtls(geom, &mtlIndices);
    bool mtlsOk = true;
    // Indices are checked before any part is made, because the add step below uses them to index
    // the material set directly.
    for (uint32_t index : mtlIndices)
        mtlsOk = mtlsOk && index < MdlModelMtlTotal(geom);
    bool partsOk = IMdlPartsDataOk(geom);
    if (!geom->PartCount() || !skel->IsValid() || !mtlsOk || !partsOk) {
        if (!mtlsOk)
            LogMsg(LOG_ERROR, u"Model: material index out of range in '%s'", geom->m_fileName);
        if (!partsOk)
            LogMsg(LOG_ERROR, u"Model: effect data out of range in '%s'", geom->m_fileName);
        IBuildPlaceholder();
        return;
    }
    m_flags |= MODEL_INSTANCE_FLAG_VALID;
    if (IMdlPoseIsFixed(this))
        m_flags2 |= MODEL_DRAW_POSE_FIXED;
    if ((skel->m_skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED) ||
        (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_EFFECTS) || geom->m_lightCount ||
        geom->m_lightAnims.count || geom->m_clothCount || geom->m_streakEmitterCount ||
        skel->m_texTrackCount)
        m_flags |= MODEL_INSTANCE_FLAG_ANIMATED_PARTS;
    if (skel->m_colorAnims.count)
        m_flags |= MODEL_INSTANCE_FLAG_COLOR_ANIMS | MODEL_INSTANCE_FLAG_ANIMATED_PARTS;
    if (geom->m_binaryMtls.mtlCount)
        m_flags |= MODEL_INSTANCE_FLAG_BINARY_MTLS | MODEL_INSTANCE_FLAG_ANIMATED_PARTS;

    // The binding must come before textures and material sets are prepared, as it fills in the
    // transform slots and bindings of the shared materials.
    if (!geom->m_layeredMtls.arrays)
        IBindGeometry();
    if (!geom->m_geosets && geom->m_geoCount)
        IBuildGeosets();

    IMdlTexPrepareTextures(geom, m_flags & 0x80, m_blitTexs, m_flags);
    // Components in submodel order; a part the graphics core did not make is left out
    // with its material.
    TArray<HHandle> components, mtls;
    // The opaque set has to exist before the first add, which takes each component's material from
    // it.
    IMdlTexBuildInstanceSets(this);
    uint32_t part = 0;
    auto add = [&](HHandle component, bool alphaSwap) {
        uint32_t index = mtlIndices[part++];
        if (!component)
            return;
        ASSERT_MSG(index < m_iOpaqueMtls->count, "mtlIndex < mtlCount");
        ASSERT_MSG(m_iOpaqueMtls->mtls[index], "mtls[mtlIndex]");
        if (alphaSwap) {
            // The count is read before the component is added, so it equals the submodel number
            // that the component is about to get.
            m_alphaSubmodels.Add(components.Count());
            m_alphaSubmodels.Add(index);
        }
        components.Add(component);
        mtls.Add(m_iOpaqueMtls->mtls[index]);
    };
    for (uint32_t i = 0; i < geom->m_geoCount; ++i)
        add(geom->m_geosets[i], true);
    m_iClouds = IMdlPartsCreateClouds(this);
    for (uint32_t i = 0; i < geom->m_cloudCount; ++i)
        add(m_iClouds->entries[i].cloud, false);
    m_iCloths = IMdlPartsCreateCloths(this);
    for (uint32_t i = 0; i < geom->m_clothCount; ++i)
        add(m_iCloths[i], true);
    m_iLightnings = IMdlPartsCreateLightnings(this);
    for (uint32_t i = 0; i < geom->m_lightningSystemCount; ++i)
        add(m_iLightnings[i], false);
    IMdlPartsCreateStreaks(this, &m_iStreaks, &m_iStreakEmitters);
    for (uint32_t i = 0; i < geom->m_streakSystemCount; ++i)
        add(m_iStreaks->streaks[i], false);
    ASSERT_MSG(mtls.Count() == components.Count(), "grCompMtls.Count() == components.Count()");

    // Packs alpha, then m_color[0] to [2], from the highest byte down: alpha 255 with (1, 0.5, 0)
    // gives 0xFFFF7F00. The color values must lie in 0 to 1, as a larger one would spill into the
    // next byte.
    uint32_t color = (m_alpha << 24) | (uint32_t(255.0f * m_color[0]) << 16) |
                     (uint32_t(255.0f * m_color[1]) << 8) | uint32_t(255.0f * m_color[2]);
    TArray<uint32_t> colors;
    for (uint32_t i = 0; i < components.Count(); ++i)
        colors.Add(color);
    m_grModel =
        GrModelCreate(components.Count(), components.Ptr(), mtls.Ptr(), nullptr, colors.Ptr());
    m_grObject = IGrModelFromHandle(m_grModel);
    // The model was created with opaque materials, and SetOpacity swaps only when alpha reaches or
    // leaves 255, so a model that is already translucent must be switched here.
    if (m_alpha != 255 && !(m_flags & MODEL_INSTANCE_FLAG_KEEP_OPAQUE))
        ISetSubmodelMaterials(m_iAlphaMtls);
    m_flags2 |= 0x1;
    if (m_flags & MODEL_INSTANCE_FLAG_READY)
        m_flags2 |= 0x20;

    uint32_t fileId = ExtractArchiveFileId(skel->m_fileName, nullptr);
    GrModelSetUserData(m_grModel, fileId | (geom->m_fileName && geom->m_fileName[0]
                                                ? MODEL_USER_DATA_NAMED
                                                : MODEL_USER_DATA_UNNAMED));

    uint32_t next = skel->m_texTrackCount;
    uint32_t flags = geom->m_geometryFlags;
    if (flags & (MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM |
                 MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM)) {
        // The transforms are set on the current stack and then captured into the model, so push
        // and pop keep the caller's texture transform intact.
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        if (flags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM)
            GrModelSetTextureTransform(m_grModel, next++);
        if (flags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM) {
            // When the scale acts before the offset, coordinates from -1 to 1 become 0 to 1 with
            // the second axis flipped: x = -1 gives 0, and y = 1 gives 0.
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0.0f});
            GrTransformScaleXyz(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1.0f});
            GrModelSetTextureTransform(m_grModel, next);
        }
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    if (flags & MODEL_GEOMETRY_FLAG_OWN_FRAME) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        // The bones take slots 0 to boneCount - 1, so this is the first slot after them.
        GrModelSetWorldTransform(m_grModel, geom->m_boneCount);
        GrModelSetWorldTransform(m_grModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }

    if (uint32_t lights = geom->m_lightCount) {
        m_iLights = static_cast<HGrLight*>(MemAlloc(sizeof(HGrLight) * lights, MEM_FLAG_ZERO));
        for (uint32_t i = 0; i < lights; ++i) {
            const MdlFileLight& record = geom->m_lights[i];
            // Here the first color byte goes lowest, the reverse of the component color above:
            // bytes 0x10, 0x20, 0x30 give 0x302010.
            uint32_t rgb =
                record.color[0] | uint32_t(record.color[1]) << 8 | uint32_t(record.color[2]) << 16;
            m_iLights[i] = GrLightCreate(record.type == 1 ? 0 : 1, &rgb, record.intensity);
            // A far range of zero means the record sets no range, and the light keeps the one it
            // was created with.
            if (record.farRange != 0.0f)
                GrLightSetRange(m_iLights[i], record.nearRange, record.farRange);
        }
    }

    if (!(m_flags & MODEL_INSTANCE_FLAG_NO_SOUNDS))
        IBuildSounds();

    IMdlTexRebuildEffectModel(this);

    // Children can be linked before their parent is built, so they are bound now that m_grModel
    // exists. The spawn comes after this loop, so its child is not visited here.
    for (uint32_t i = 0; m_linkCount && m_actionPoints && i < m_actionPoints->count; ++i)
        if (TArray<CModel*>* linked = m_actionPoints->points[i].linked)
            for (CModel* child : *linked)
                BindSubModels(child, true);

    ISpawnAtBuild();
}

// Sets m_opacity when which is 0 and m_alpha otherwise, then passes the same value down to linked
// children that carry flag 0x2000. An unchanged m_opacity returns early and does not reach the
// children; an unchanged m_alpha still does.
void CModel::SetOpacity(uint32_t value, uint32_t which) {
    if (!IsValid())
        return;
    if (which == 0) {
        if (value == m_opacity)
            return;
        m_opacity = value;
    } else {
        uint32_t old = m_alpha;
        m_alpha = value;
        // Materials change only when alpha enters or leaves 255: 255 to 200 swaps the set, 200 to
        // 100 does not. The sets are used without a null test, which rests on the IsValid check at
        // the top.
        if (old != value && (old == 255 || value == 255) && m_grModel) {
            bool alpha = !(m_flags & MODEL_INSTANCE_FLAG_KEEP_OPAQUE) && value < 255;
            ISetSubmodelMaterials(alpha ? m_iAlphaMtls : m_iOpaqueMtls);
        }
    }
    m_flags |= 0x24000000;
    for (uint32_t i = 0; m_actionPoints && i < m_actionPoints->count; ++i)
        if (TArray<CModel*>* linked = m_actionPoints->points[i].linked)
            for (CModel* child : *linked)
                if (child->m_flags & 0x2000)
                    child->SetOpacity(value, which);
}

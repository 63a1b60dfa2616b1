// The model handle functions: creation, linking, queries and setters.
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlMtlSet.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The pointer is borrowed and adds no reference. Callers such as ModelIsPosed use it without a
// test and rely on the assert here.
CModel* MdlApiGet(HModel model) {
    ASSERT(PropIsInteractive());
    CModel* ptr = ModelGet(model);
    ASSERT_MSG(ptr, "iModel");
    return ptr;
}

// The first attachment point with the key, or null.
LinkPoint* MdlApiFindPoint(CModel* model, uint32_t key) {
    for (uint32_t i = 0; model->m_actionPoints && i < model->m_actionPoints->count; ++i)
        if (model->m_actionPoints->points[i].key == key)
            return &model->m_actionPoints->points[i];
    return nullptr;
}

// Fills the gap with the last entry, so the order is not kept: removing b from a, b, c, d leaves
// a, d, c. A child that is not listed changes nothing, which IMdlUnlink detects by the count.
void MdlApiRemove(TArray<CModel*>* list, CModel* child) {
    for (uint32_t i = 0; i < list->Count(); ++i)
        if ((*list)[i] == child) {
            (*list)[i] = (*list)[list->Count() - 1];
            list->Shrink(list->Count() - 1);
            return;
        }
}

void MdlApiLogDisplayName(const char* format, const char16_t* path) {
    // The display name belongs to this function and is freed after logging; without one, the full
    // path is logged.
    char16_t* display = FileMakeDisplayName(path);
    LogMsg(LOG_ERROR, format, display ? display : path);
    MemFree(display);
}

} // namespace

// ----- creation

HModel ModelCreateFromRecords(CModelSkel* skel, CModelGeom* geom, uint32_t flags,
                              const Coord3f& position, const HGrTexture* blitTexs) {
    // The model gets duplicates, so the caller keeps its own handles and may close them. Empty
    // slots stay null.
    HGrTexture owned[MODEL_NUM_TEX_BLITIDS] = {};
    if (blitTexs)
        for (uint32_t i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
            owned[i] = blitTexs[i] ? HandleDuplicate(blitTexs[i]) : nullptr;
    auto* model = new CModel(skel, geom, flags, position, owned);
    HModel handle = HandleCreate(model, "HModel", MODEL_HANDLE_KEY);
    model->Build();
    return handle;
}

HModel ModelCreate(const char16_t* fileName, const Coord3f* position, uint32_t flags,
                   const HGrTexture* blitTexs) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(fileName, "fileName");
    ASSERT(position);
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    HFile file = nullptr;
    // The file stays open until the model has been built and is closed only after that.
    ModelLoadFile(fileName, &geom, &skel, &file);
    HModel model = ModelCreateFromRecords(skel, geom, flags, *position, blitTexs);
    HandleCloseIfValid(file);
    return model;
}

HModel ModelCreateFromFile(const char16_t* fileName, const Coord3f* position) {
    ASSERT_MSG(fileName, "fileName");
    return ModelCreate(fileName, position, 0, nullptr);
}

HModel ModelCreateFromSkeleton(const char16_t* skelFileName, const Coord3f* position,
                               uint32_t flags, const HGrTexture* blitTexs) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(skelFileName, "skelFileName");
    ASSERT(position);
    CModelSkel* skel = nullptr;
    HFile file = nullptr;
    // Passing null for the geometry asks for the skeleton alone.
    ModelLoadFile(skelFileName, nullptr, &skel, &file);
    HandleCloseIfValid(file);
    // The model holds the clone, the clone holds the loaded record; the geometry is the
    // model's own, outside the cache.
    CModelSkel* clone = ModelSkelClone(skel);
    CModelGeom* geom = CModelGeom::Create(u"");
    HModel model =
        ModelCreateFromRecords(clone, geom, flags | MODEL_CREATE_NO_IMPOSTOR, *position, blitTexs);
    return model;
}

// The cast holds only because model handles are created with this same key. The pointer lives no
// longer than the references to the model.
CModel* ModelGet(HModel model) {
    return static_cast<CModel*>(HandleGet(model, MODEL_HANDLE_KEY));
}

// ----- linking

void IMdlLink(CModel* parent, uint32_t key, CModel* child, uint32_t options) {
    // A child has one parent at most. All refusals come before the first change, so a rejected
    // link leaves both models as they were.
    if (child->m_flags & MODEL_INSTANCE_FLAG_LINKED) {
        LogMsg(LOG_ERROR, "ModelLink(): Trying to link model that is already linked");
        return;
    }
    // If several points share the key, the first one is used. An unknown key ends the call without
    // a message.
    LinkPoint* point = MdlApiFindPoint(parent, key);
    if (!point)
        return;
    // A model under itself would be updated (and posed) without end.
    for (const CModel* up = parent; up; up = up->m_linkParent)
        if (up == child) {
            LogMsg(LOG_ERROR, "ModelLink(): Trying to link a model below itself");
            return;
        }
    if ((options & MODEL_LINK_TEMPORARY) && !child->IsValid()) {
        // Nothing is listed: a child kept without the parent's reference could outlive it.
        MdlApiLogDisplayName("Model %S: invalid model file cannot be linked",
                             child->m_skel->m_fileName);
        return;
    }
    // The list is made when the first child arrives, so points without children have a null list
    // and readers must test for it.
    if (!point->linked)
        point->linked = new TArray<CModel*>(64);
    point->linked->Add(child);
    child->m_flags |= MODEL_INSTANCE_FLAG_LINKED;
    // The parent's pose writes the child's world transform from now on.
    child->m_flags2 &= ~uint32_t(MODEL_DRAW_POSE_KEPT);
    if (options & MODEL_LINK_TEMPORARY)
        child->m_flags |= 0x80000;
    ++parent->m_linkCount;
    // The link holds a reference of its own: the caller may close its handle and the child lives
    // on until IMdlUnlink closes this one.
    child->m_parentRef = HandleCreate(child, "HModel", MODEL_HANDLE_KEY);
    child->m_linkParent = parent;
    // The position in the array is kept, not the key, since keys may repeat.
    child->m_linkPointIndex = uint32_t(point - parent->m_actionPoints->points);
    if (options & MODEL_LINK_UPDATE_HIDDEN)
        child->m_flags |= 0x200000;
    // Unless it keeps its own opacity, the child takes the parent's at once and is marked to go on
    // following it.
    if (!(options & MODEL_LINK_OWN_OPACITY)) {
        child->m_flags |= 0x2000;
        child->SetOpacity(parent->m_opacity, 0);
    }
    if (!(options & MODEL_LINK_OWN_SEQUENCES)) {
        child->m_flags |= MODEL_INSTANCE_FLAG_FOLLOW_SEQUENCES;
        // A temporary child plays its sequence once and holds.
        uint32_t play = (child->m_flags & MODEL_INSTANCE_FLAG_TEMPORARY)
                            ? MODEL_PLAY_NO_FADE | MODEL_PLAY_ONCE
                            : MODEL_PLAY_NO_FADE;
        IMdlSeqFollowParent(parent, child, play);
    }
    if (options & MODEL_LINK_PLACE_ONLY)
        child->m_flags |= 0x8000;
    // Must be paired with the call that passes false in IMdlUnlink.
    parent->BindSubModels(child, true);
    parent->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
    // The bit is only ever passed down here: a parent without it does not clear it in the child.
    if (parent->m_flags & 0x10)
        child->m_flags |= 0x10;
}

void IMdlUnlink(CModel* parent, uint32_t key, CModel* child) {
    if (!(child->m_flags & MODEL_INSTANCE_FLAG_LINKED))
        return;
    LinkPoint* point = MdlApiFindPoint(parent, key);
    if (!point || !point->linked)
        return;
    // An unchanged count means that the child hangs at another point or under another parent. Its
    // link state must then stay as it is.
    uint32_t before = point->linked->Count();
    MdlApiRemove(point->linked, child);
    if (point->linked->Count() == before)
        return;
    parent->BindSubModels(child, false);
    child->m_flags &= ~uint32_t(MODEL_INSTANCE_FLAG_LINKED | 0x80000 | 0x8000 | 0x4000 | 0x2000);
    // The parent no longer places the child, so its state has to be worked out afresh.
    child->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
    child->m_linkParent = nullptr;
    --parent->m_linkCount;
    // Closing the reference may destroy the child, so it is the last step and works from a local
    // copy; the child must not be touched after it.
    HHandle ref = child->m_parentRef;
    child->m_parentRef = nullptr;
    HandleClose(ref);
}

void ModelLink(HModel parent, uint32_t key, HModel child, uint32_t options) {
    CModel* p = MdlApiGet(parent);
    CModel* c = ModelGet(child);
    ASSERT_MSG(c, "iLink");
    if (p && c)
        IMdlLink(p, key, c, options);
}

void ModelUnlink(HModel parent, uint32_t key, HModel child) {
    CModel* p = MdlApiGet(parent);
    CModel* c = ModelGet(child);
    ASSERT_MSG(c, "iLink");
    if (p && c)
        IMdlUnlink(p, key, c);
}

// ----- queries

bool ModelIsValid(HModel model) {
    return MdlApiGet(model)->IsValid();
}

bool ModelIsPosed(HModel model) {
    return (MdlApiGet(model)->m_flags & MODEL_INSTANCE_FLAG_POSED) != 0;
}

// The values are the skeleton's own, with no scale applied. Each output may be null if it is not
// wanted.
void ModelGetBoundingCylinder(HModel model, uint32_t index, float* radius, float* height,
                              float* offset) {
    CModel* ptr = MdlApiGet(model);
    // The three cylinders are all a skeleton has: a larger index would read past them.
    ASSERT_MSG(index < 3, "index < 3");
    const MdlCylinder& cylinder = ptr->m_skel->m_cylinders[index];
    if (radius)
        *radius = cylinder.radius;
    if (height)
        *height = cylinder.height;
    if (offset)
        *offset = cylinder.offset;
}

bool ModelGetBoundingSphere(HModel model, uint32_t index, Coord3f* center, float* radius) {
    CModel* ptr = MdlApiGet(model);
    ASSERT_MSG(radius, "radius");
    // Only index 2 has a sphere: its centre is an attachment point and its radius that of the
    // third cylinder. On failure the outputs are left untouched.
    if (index != 2)
        return false;
    TArray<Coord3f> points;
    ModelQueryLinkPoints(model, MODEL_SPHERE_POINT_KEY, &points);
    // The centre must be unambiguous: no point with the key, or more than one, means no sphere. An
    // invalid model ends here too, because its query adds nothing.
    if (points.Count() != 1)
        return false;
    if (center)
        *center = points[0];
    *radius = ptr->m_skel->m_cylinders[2].radius;
    return true;
}

void ModelQueryLinkPoints(HModel model, uint32_t key, TArray<Coord3f>* positions,
                          TArray<Coord3f>* directions) {
    // Results are appended and the arrays are not cleared, so a caller reusing them gets the old
    // entries as well.
    CModel* ptr = MdlApiGet(model);
    ASSERT(positions);
    if (!ptr->IsValid() || !ptr->m_actionPoints)
        return;
    // Before the first pose the points have no usable positions, so each match yields the model's
    // own position and forward direction.
    bool posed = (ptr->m_flags & MODEL_INSTANCE_FLAG_POSED) != 0;
    for (uint32_t i = 0; i < ptr->m_actionPoints->count; ++i) {
        const LinkPoint& point = ptr->m_actionPoints->points[i];
        // The key is read from the skeleton and the position from the model; both arrays use the
        // same index for the same point.
        if (ptr->m_skel->m_attachPoints[i].key != key)
            continue;
        positions->Add(posed ? point.position : ptr->m_position);
        if (directions)
            directions->Add(posed ? point.direction : ptr->m_forward);
    }
}

// Works without a pose, since the keys come from the skeleton. Repeated keys are listed as often
// as they occur.
void ModelGetLinkPointKeys(HModel model, TArray<uint32_t>* keys) {
    CModel* ptr = MdlApiGet(model);
    ASSERT(keys);
    for (uint32_t i = 0; i < ptr->m_skel->m_attachCount; ++i)
        keys->Add(ptr->m_skel->m_attachPoints[i].key);
}

uint32_t ModelGetLinkPoint(HModel model) {
    return MdlApiGet(model)->m_skel->m_linkPoint;
}

float ModelGetLinkScale(HModel model) {
    // A stored scale of 0 means that none was given and counts as 1, so callers can multiply or
    // divide by the result.
    float scale = MdlApiGet(model)->m_skel->m_linkScale;
    return scale == 0.0f ? 1.0f : scale;
}

float ModelGetFileScale(HModel model) {
    return ModelGetLinkScale(model);
}

// This class flag word belongs to the geometry; ModelGetSkelClassFlags reads the separate one of
// the skeleton.
uint32_t ModelGetClassFlags(HModel model) {
    return MdlApiGet(model)->m_geom->m_classFlags;
}

uint32_t ModelGetFileFlags(HModel model) {
    return MdlApiGet(model)->m_skel->m_skeletonFlags;
}

uint32_t ModelGetSkelClassFlags(HModel model) {
    return MdlApiGet(model)->m_skel->m_classFlags;
}

void ModelGetFileName(HModel model, uint32_t chars, char16_t* filename) {
    CModel* ptr = MdlApiGet(model);
    ASSERT_MSG(filename, "filename");
    StrCopy(filename, ptr->m_skel->m_fileName, chars);
}

void ModelGetSoundFiles(HModel model, uint32_t key, TArray<const char16_t*>* files) {
    CModel* ptr = MdlApiGet(model);
    ASSERT_MSG(files, "files");
    const CModelSkel* skel = ptr->m_skel;
    // The bindings follow directly after the 22-byte sound events: with 10 events they start at
    // byte 220. Each takes 12 bytes and is copied out because it may not be aligned.
    const uint8_t* bindings = skel->m_soundEvents + 22 * uint64_t(skel->m_soundEventCount);
    auto bindingAt = [&](uint32_t i) {
        MdlFileSoundBinding binding;
        std::memcpy(&binding, bindings + 12 * uint64_t(i), sizeof(binding));
        return binding;
    };
    // Finds the first binding whose key is not below the one sought, which requires the bindings
    // to be sorted by key. For keys 3, 5, 5, 9 and key 5 the middle goes 2, 1, 0 and the search
    // ends at low = 1; the loop below then adds entries 1 and 2 and stops at 9.
    uint32_t low = 0, high = skel->m_soundBindingCount;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        if (bindingAt(mid).key < key)
            low = mid + 1;
        else
            high = mid;
    }
    for (uint32_t i = low; i < skel->m_soundBindingCount; ++i) {
        MdlFileSoundBinding binding = bindingAt(i);
        if (binding.key != key)
            break;
        // The array receives pointers to the skeleton's own strings, not copies, so they must not
        // be freed or used after the skeleton is gone.
        files->Add(skel->m_soundPaths[binding.pathIndex]);
    }
}

void ModelGetTexture(HModel model, uint32_t blitTexId, HGrTexture* blitTex, HGrTexture* secondTex) {
    CModel* ptr = MdlApiGet(model);
    ASSERT_MSG(blitTexId < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    // Both results are duplicates that the caller has to close, or null where there is no texture.
    // Either output may be null.
    if (blitTex) {
        HGrTexture texture = ptr->m_blitTexs[blitTexId];
        *blitTex = texture ? HandleDuplicate(texture) : nullptr;
    }
    if (secondTex) {
        HGrTexture texture = ptr->m_geom->m_secondTexs[blitTexId];
        *secondTex = texture ? HandleDuplicate(texture) : nullptr;
    }
}

void ModelResetTexture(HModel model, uint32_t blitTexId) {
    CModel* ptr = MdlApiGet(model);
    ASSERT_MSG(blitTexId < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    // Copies the source image over the model's texture, so the handle stays the same and only the
    // content changes. Nothing happens unless both textures exist.
    HGrTexture source = ptr->m_geom->m_blitSourceTexs[blitTexId];
    if (ptr->m_blitTexs[blitTexId] && source)
        GrTextureCopy(ptr->m_blitTexs[blitTexId], {0, 0}, source, 0);
}

// ----- setters

void ModelSetGroup(HModel model, uint32_t group) {
    CModel* ptr = MdlApiGet(model);
    if (ptr->m_grModel)
        GrModelSetRenderGroup(ptr->m_grModel, group);
    if (ptr->m_grEffectModel)
        GrModelSetRenderGroup(ptr->m_grEffectModel, group);
}

void ModelSetOpacity(HModel model, uint32_t opacity) {
    // Only the low byte counts: 255 passes unchanged, while 256 becomes 0.
    MdlApiGet(model)->SetOpacity(opacity & 0xFF, 0);
}

void ModelSetImpostorDistance(HModel model, float distance) {
    CModel* ptr = MdlApiGet(model);
    if (!(ptr->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTORS) || !ptr->IsValid())
        return;
    // Zero asks for the distance stored with the skeleton. This comes before the infinity test, so
    // a stored infinity switches the impostor off as well.
    if (distance == 0.0f)
        distance = ptr->m_skel->m_impostorDist;
    // Squares the distance but keeps its sign: 30 gives 900 and -30 gives -900.
    ptr->m_impostorDistSq = distance * std::fabs(distance);
    if (distance == std::numeric_limits<float>::infinity()) {
        ptr->m_flags &= ~MODEL_INSTANCE_FLAG_IMPOSTOR;
        ptr->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
    } else if (ptr->m_impostorId) {
        // Without an impostor id there is nothing to draw in the model's place, so the flag stays
        // as it was.
        ptr->m_flags |= MODEL_INSTANCE_FLAG_IMPOSTOR;
    }
}

namespace {

// Display mode 2: white for few parts through green and yellow to red for many.
} // namespace

uint32_t IMdlDisplayModeColor(uint32_t components) {
    // Counts above 15 all look like 15. Each of the three ranges covers 5 steps of 51, which add
    // up to 255: 3 parts give (102, 255, 102), 7 give (102, 255, 0) and 12 give (255, 153, 0).
    uint32_t c = components < 15 ? components : 15;
    uint32_t r, g, b;
    if (c <= 5) {
        r = b = 255 - 51 * c;
        g = 255;
    } else if (c <= 10) {
        r = 51 * (c - 5);
        g = 255;
        b = 0;
    } else {
        r = 255;
        g = 255 - 51 * (c - 10);
        b = 0;
    }
    return 0xFF000000 | (r << 16) | (g << 8) | b;
}

void ModelSetDisplayMode(HModel model, uint32_t mode) {
    CModel* ptr = MdlApiGet(model);
    // While this flag is set, MdlAnimColors writes no submodel colours. It is lifted before mode 2
    // is applied and set again below once the model reports that mode.
    if (mode == 2)
        ptr->m_flags &= ~MODEL_INSTANCE_FLAG_KEEP_OPAQUE;
    IMdlTexSetDisplayMode(ptr, mode);
    // Leaving mode 2 keeps the flag.
    if (ptr->m_displayMode == 2)
        ptr->m_flags |= MODEL_INSTANCE_FLAG_KEEP_OPAQUE;
}

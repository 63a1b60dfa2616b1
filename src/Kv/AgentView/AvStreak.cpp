/*
 * Keeps the list of live streaks and joins each trail's geometry to its graphics objects.
 * AvStreakCreate builds the trail, a vertex buffer and a model around it, and links the streak.
 * AvStreakRenderAll then advances each trail once a frame, uploads its vertices and adds its model
 * to the draw list, or drops the streak once the trail reports its end. Streaks are counted by
 * handle: the list owns one reference and the caller may own another.
 */
#include "Kv/AgentView/AvStreak.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/Const/ConstItem.h"

#include <cstring>

namespace IAgentView {

// Deleted through its last handle, never directly. The trail keeps an uncounted copy of the model
// handle, so m_model has to stay open as long as the trail is updated.
class CStreak : public CHandleObject {
public:
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }
    ~CStreak() override;

    AvStreakTrail m_trail;
    HGrDynaset m_dynaset = nullptr;
    HGrModel m_grModel = nullptr;
    HModel m_model = nullptr;    // counted
    HStreak m_listRef = nullptr; // the list's reference
    TLink<CStreak> m_link;
};

CStreak::~CStreak() {
    HandleCloseIfValid(m_grModel);
    HandleCloseIfValid(m_dynaset);
    if (m_model)
        AvModel().close(m_model);
}

} // namespace IAgentView

using IAgentView::CStreak;

namespace {

constexpr uint32_t STREAK_TEXTURE_FLAGS = GR_TEXTURE_ENABLE_MODIFICATION;
constexpr uint32_t STREAK_TEXTURE_OP = 7;
constexpr uint32_t STREAK_LAYER_FLAGS = 0x42;
constexpr uint32_t STREAK_MATERIAL_FLAGS = 0xC2;

TList<CStreak>& IStreakList() {
    static TList<CStreak> list{LinkOffset<CStreak>(&CStreak::m_link)};
    return list;
}

// The class texture (or the solid one) turned by the class's colour bytes.
HGrMaterial IStreakMaterial(const AvStreakClass& cls) {
    // The solid texture is made adjustable too: the adjustment asserts on any other.
    HGrTexture texture = cls.textureFileId
                             ? AvLoadTexture(cls.textureFileId, STREAK_TEXTURE_FLAGS)
                             : GrTextureCreateColorEx(STREAK_SOLID_COLOR, STREAK_TEXTURE_FLAGS);
    ConstItemRotation turn;
    // Hue, saturation and value are signed in the class; the casts pass the same bytes on as
    // unsigned.
    ConstItemColorRotation(uint8_t(cls.hue), uint8_t(cls.saturation), uint8_t(cls.value), &turn);
    GrTextureAdjust(texture, 0.0f, 1.0f, turn.angle, turn.y, turn.z);
    const uint32_t op = STREAK_TEXTURE_OP, layer = STREAK_LAYER_FLAGS;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, STREAK_MATERIAL_FLAGS, 0);
    HandleClose(texture);
    return material;
}

// Copies the whole trail each time, as fading changes the old vertices too. A trail without
// vertices or bounds yet skips the copy and passes null bounds.
void IStreakUpload(CStreak* streak) {
    const AvStreakTrail& trail = streak->m_trail;
    const uint32_t count = trail.vertices.Count();
    uint8_t* out = GrDynasetLockVertices(streak->m_dynaset, count);
    if (count)
        std::memcpy(out, trail.vertices.Ptr(), size_t(count) * sizeof(AvStreakVertex));
    if (trail.bounded)
        GrDynasetUnlockVertices(streak->m_dynaset, &trail.min, &trail.max);
    else
        GrDynasetUnlockVertices(streak->m_dynaset, nullptr, nullptr);
}

void IStreakDrop(CStreak* streak) {
    // Unlinked before the close, which may delete the streak and its link. If the caller still
    // holds a handle, the object lives on outside the list and is no longer updated or drawn.
    IStreakList().Unlink(streak);
    HandleClose(streak->m_listRef); // the last reference deletes it
}

} // namespace

HStreak AvStreakCreate(uint32_t streakClass, HModel model, float duration, uint32_t flags,
                       bool fallback) {
    ASSERT_MSG(streakClass < STREAK_CLASSES, "streakClass < STREAK_CLASSES");
    ASSERT_MSG(duration < STREAK_DURATION_MAX, "duration < 60.0f");
    if (!model || duration <= 0)
        return nullptr;
    Coord3f points[2];
    if (!AvStreakGetPoints(model, fallback, points) || points[0].x == HUGE_VALF)
        return nullptr;

    const AvStreakClass cls = AvStreakGetClass(streakClass);
    auto* streak = new CStreak;
    // The streak takes a reference of its own, so the caller may close its model while the trail
    // is still running.
    streak->m_model = AvModel().duplicate(model);
    AvStreakTrailInit(&streak->m_trail, cls, streak->m_model, duration, points);
    streak->m_dynaset = GrDynasetCreate(STREAK_FVF, 0);
    HGrMaterial material = IStreakMaterial(cls);
    streak->m_grModel = GrModelCreate(1, &streak->m_dynaset, &material, nullptr, nullptr);
    HandleClose(material);
    GrModelSetRenderGroup(streak->m_grModel, STREAK_RENDER_GROUP);
    // The vertices are in world space.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(streak->m_grModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    streak->m_listRef = HandleCreate(streak, "HStreak", STREAK_KEY);
    IStreakList().LinkTail(streak);
    // Null here is not a failure: the streak is already in the list and will run its course.
    if (flags & STREAK_FLAG_NO_HANDLE)
        return nullptr;
    return HandleDuplicate(streak->m_listRef);
}

bool AvStreakRenderAll(float seconds, TArray<HGrModel>* list) {
    TList<CStreak>& streaks = IStreakList();
    const uint32_t first = list->Count();
    for (CStreak *streak = streaks.Head(), *next; streak; streak = next) {
        // Read before the update, because dropping the streak may delete it together with its
        // link.
        next = streaks.Next(streak);
        if (!AvStreakTrailUpdate(&streak->m_trail, seconds)) {
            IStreakDrop(streak);
            continue;
        }
        IStreakUpload(streak);
        // The list gets the streak's own handle without a new reference, so the entry is good only
        // while the streak lives.
        list->Add(streak->m_grModel);
    }
    const uint32_t added = list->Count() - first;
    // Binds only the models added by this call, not those already in the list. The pointer is
    // taken after the loop, since adding may move the array.
    if (added)
        GrModelSetFrustumList(added, list->Ptr() + first);
    return added != 0;
}

void AvStreakShutdown() {
    // Takes the head anew each time, as every drop removes it.
    while (CStreak* streak = IStreakList().Head())
        IStreakDrop(streak);
    AvStreakTrailShutdown();
}

uint32_t AvStreakCount() {
    uint32_t count = 0;
    for (CStreak* streak = IStreakList().Head(); streak; streak = IStreakList().Next(streak))
        ++count;
    return count;
}

// Ghost models of characters: linked to the character when the model names an
// attachment point, else a ghost beside it; those whose archive file is not resident
// yet wait in a list until it is.
#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvCharAppearance.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvModel.h"

#include <new>

using IAgentView::CChar;
using IAgentView::PendingGhost;

namespace {

constexpr uint32_t AV_GHOST_GROUP = 2;
constexpr uint32_t AV_GHOST_LINK_FLAGS = 3;
constexpr uint32_t AV_GHOST_CREATE_FLAGS = 2;
constexpr uint32_t AV_GHOST_CREATE_FLAGS_ALT = 0xA;
constexpr uint32_t AV_GHOST_MARKED_FLAGS = 8;
constexpr uint32_t AV_CLASS_FLAG_BEAM = 0x200;
constexpr uint32_t AV_FILE_FLAG_FOLLOW = 0x10;
constexpr uint32_t AV_FILE_FLAG_FACE = 0x20;
constexpr float AV_GHOST_RADIUS_SCALE = 1.0f / 14.0f;

// The pool owns the memory of the queued records and the list gives their order. Members are
// destroyed in reverse order, so the list goes before the pool its records live in.
struct AvPendingGhosts {
    CBlockPool pool;
    TList<PendingGhost> list{LinkOffset<PendingGhost>(&PendingGhost::link)};
};

AvPendingGhosts& IPending() {
    static AvPendingGhosts state;
    return state;
}

// Records are built by placement new, so the destructor is run by hand before the block returns to
// the pool. Walkers must read the next record before calling this.
void IFree(PendingGhost* ghost) {
    ghost->~PendingGhost();
    IPending().pool.Free(ghost);
}

// Makes the model, then takes one of two ways out: link it to the owner's model and return, or
// wrap it in a ghost and configure that. The file name must be set, so queued records get theirs
// back first.
void ICreate(const PendingGhost& pending) {
    ASSERT_MSG(pending.fileName, "pending.filename");
    CChar* owner = pending.owner;
    // The alternate flags 0xA are the usual 2 plus bit 8, the same bit a marked character's
    // modelFlags carry; a marked owner with modelFlags 8 therefore ends at 0xA either way.
    const uint32_t flags = pending.modelFlags | (pending.ghostFlags & GHOST_FLAG_NO_IMPOSTOR_SOUNDS
                                                     ? AV_GHOST_CREATE_FLAGS_ALT
                                                     : AV_GHOST_CREATE_FLAGS);
    HModel model = AvModel().create(pending.fileName, &pending.position, flags);
    if (!model)
        return;
    AvModel().setGroup(model, AV_GHOST_GROUP);
    const uint32_t key = AvModel().getLinkPoint(model);
    const uint32_t classFlags = AvModel().getClassFlags(model);
    // Linking needs all four: the link mode, a nonzero link point, no beam class and an owner that
    // has a model. Failing one of them falls through to the ghost.
    if ((pending.mode & AV_GHOST_MODE_LINK) && key && !(classFlags & AV_CLASS_FLAG_BEAM) &&
        owner->m_model) {
        // This key fills both hands from one file: a second model goes to the main hand and the
        // one already made to the off hand.
        if (key == AV_LINK_KEY_PAIR) {
            const Coord3f origin = {0, 0, 0};
            HModel second = AvModel().create(pending.fileName, &origin, pending.modelFlags);
            AvModel().link(owner->m_model, AV_LINK_KEY_MAIN_HAND, second, AV_GHOST_LINK_FLAGS);
            AvModel().setGroup(second, AV_GHOST_GROUP);
            AvModel().close(second);
            AvModel().link(owner->m_model, AV_LINK_KEY_OFF_HAND, model, AV_GHOST_LINK_FLAGS);
        } else {
            AvModel().link(owner->m_model, key, model, AV_GHOST_LINK_FLAGS);
        }
        AvModel().close(model);
        return;
    }
    const uint32_t ghostFlags = pending.ghostFlags | GHOST_FLAG_ANY_RESIDENCY;
    AvGhost* ghost = (pending.mode & AV_GHOST_MODE_AT)
                         ? AvGhostCreate(model, pending.sequenceId, pending.lifetime,
                                         pending.position, ghostFlags)
                         : AvGhostCreateAtAgent(model, pending.sequenceId, pending.lifetime,
                                                owner->m_agentId, ghostFlags);
    ASSERT_MSG(ghost, "ghost");
    const uint32_t fileFlags = AvModel().getFileFlags(model);
    // The mode, the file, a water effect or a beam can each ask for following; the water wake has
    // mode 0 and relies on its ghost flag here.
    if ((pending.mode & AV_GHOST_MODE_FOLLOW) || (fileFlags & AV_FILE_FLAG_FOLLOW) ||
        (pending.ghostFlags & GHOST_FLAG_WATER_EFFECT) || (classFlags & AV_CLASS_FLAG_BEAM))
        AvGhostFollow(ghost, owner->m_agentId);
    // A record may have waited for many frames, so the target is checked again before use. The
    // beam class wins over the facing flag.
    if (pending.target && AgentIsValid(pending.target)) {
        if (classFlags & AV_CLASS_FLAG_BEAM)
            AvGhostSetBeamTarget(ghost, pending.target);
        else if (fileFlags & AV_FILE_FLAG_FACE)
            AvGhostFaceAgent(ghost, pending.target);
    }
    if (pending.teamColor)
        AvGhostSetTeamColor(ghost, pending.teamColor);
    // A radius of 14 gives scale 1, and 28 gives 2.
    if (pending.mode & AV_GHOST_MODE_SCALE)
        AvGhostSetScale(ghost, owner->Radius() * AV_GHOST_RADIUS_SCALE);
    AvModel().close(model);
}

} // namespace

void AvCharQueueGhost(const PendingGhost& ghost) {
    ASSERT_MSG(ghost.owner, "ghost.owner");
    uint8_t stream = 0;
    const uint32_t fileId = ghost.fileName ? ExtractArchiveFileId(ghost.fileName, &stream) : 0;
    // Waiting needs a file id, stream 0 and a failed preload; everything else is created at once.
    if (fileId && !stream && !AvModel().preload(ghost.fileName)) {
        AvPendingGhosts& p = IPending();
        auto* record = new (p.pool.Alloc(sizeof(PendingGhost))) PendingGhost;
        record->owner = ghost.owner;
        record->lifetime = ghost.lifetime;
        record->fileId = fileId;
        // The caller's path may be a stack buffer, as in SpawnGhostFile, so the id is kept and the
        // path is rebuilt from it later.
        record->fileName = nullptr;
        record->mode = ghost.mode;
        record->sequenceId = ghost.sequenceId;
        record->teamColor = ghost.teamColor;
        record->ghostFlags = ghost.ghostFlags;
        record->modelFlags = ghost.modelFlags;
        record->position = ghost.position;
        record->target = ghost.target;
        p.list.LinkTail(record);
        return;
    }
    ICreate(ghost);
}

void AvCharUpdatePendingGhosts() {
    AvPendingGhosts& p = IPending();
    PendingGhost* next = nullptr;
    for (PendingGhost* curr = p.list.Head(); curr; curr = next) {
        next = p.list.Next(curr);
        ASSERT_MSG(curr->fileId, "curr->fileId");
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(curr->fileId, path);
        // A file that is still not resident keeps its place without holding up the records behind
        // it.
        if (!AvModel().preload(path))
            continue;
        // The path lives for this pass of the loop, and the record is freed before it ends.
        curr->fileName = path;
        ICreate(*curr);
        IFree(curr);
    }
}

// Records hold a plain owner pointer that ICreate dereferences, so an owner's records must be
// dropped before it is destroyed.
void AvCharRemovePendingGhosts(const CChar* owner) {
    AvPendingGhosts& p = IPending();
    PendingGhost* next = nullptr;
    for (PendingGhost* curr = p.list.Head(); curr; curr = next) {
        next = p.list.Next(curr);
        if (curr->owner == owner)
            IFree(curr);
    }
}

uint32_t AvCharPendingGhostCount() {
    uint32_t count = 0;
    for (PendingGhost* curr = IPending().list.Head(); curr; curr = IPending().list.Next(curr))
        ++count;
    return count;
}

void CChar::SpawnGhost(const char16_t* fileName, AgentId target) {
    PendingGhost ghost;
    ghost.owner = this;
    ghost.lifetime = 0;
    ghost.fileId = 0;
    ghost.fileName = fileName;
    ghost.mode = AV_GHOST_MODE_LINK;
    ghost.sequenceId = 0;
    ghost.teamColor = 0;
    ghost.ghostFlags = 0;
    ghost.modelFlags = (m_charFlags & AV_CHAR_MARKED) ? AV_GHOST_MARKED_FLAGS : 0;
    ghost.position = m_position;
    ghost.target = target;
    AvCharQueueGhost(ghost);
}

// An id of 0 means no effect, which lets table entries such as s_avWaterSplash hold 0.
void CChar::SpawnGhostFile(uint32_t fileId, AgentId target) {
    if (!fileId)
        return;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    SpawnGhost(path, target);
}

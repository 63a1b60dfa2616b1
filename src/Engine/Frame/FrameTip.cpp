// Tooltips: each frame's tip record and the one tip frame of the active tip, placed by
// the record's anchor flags against the owner's rectangle.
#include "Engine/Frame/FrameObject.h"

#include "Base/Rtl/Mem.h"

#include <cstring>
#include <new>

struct FrameTipRecord {
    uint32_t style;
    FrameProc frameProc;
    const void* createParam;
    uint32_t createBytes; // also the capacity of the copy area that follows
    uint32_t ownerFlags;
    uint32_t tipFlags;
    float offset[2];
};

namespace {

constexpr uint32_t TIP_OWNER_DEFAULT = FRAME_TIP_TOP | FRAME_TIP_RIGHT;
constexpr uint32_t TIP_TIP_DEFAULT = FRAME_TIP_BOTTOM | FRAME_TIP_LEFT;

Frame* s_tipOwner; // the frame whose tip is active

uint8_t* ITipCopyArea(FrameTipRecord* record) {
    return reinterpret_cast<uint8_t*>(record + 1);
}

Frame* ITipFrame() {
    Frame* root = FrameGetRoot();
    FrameId id = FrameGetChild(root->msg.m_id, FRAME_CODE_TOOLTIP);
    return id ? FrameFromId(id) : nullptr;
}

Frame* ITipOwnerAsserted(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(CFrameMsg::Validate(frameId), "Validate(id)");
    return FrameFromId(frameId);
}

FrameTipRecord* ITipNewRecord(const FrameTipRecord* old, uint32_t capacity) {
    auto* record = static_cast<FrameTipRecord*>(MemAlloc(sizeof(FrameTipRecord) + capacity));
    *record = {};
    record->createBytes = capacity;
    record->ownerFlags = old ? old->ownerFlags : TIP_OWNER_DEFAULT;
    record->tipFlags = old ? old->tipFlags : TIP_TIP_DEFAULT;
    record->offset[0] = old ? old->offset[0] : 0;
    record->offset[1] = old ? old->offset[1] : 0;
    return record;
}

float ITipAnchor(uint32_t flags, uint32_t low, uint32_t high, float v0, float v1) {
    return flags & low ? v0 : flags & high ? v1 : (v0 + v1) / 2;
}

// Where the tip's bottom-left corner goes for a tip of `size` on `owner`.
Coord2f ITipPlace(const FrameTipRecord& rec, const Rect2f& owner, Coord2f size) {
    float x = ITipAnchor(rec.ownerFlags, FRAME_TIP_LEFT, FRAME_TIP_RIGHT, owner.x0, owner.x1);
    float y = ITipAnchor(rec.ownerFlags, FRAME_TIP_BOTTOM, FRAME_TIP_TOP, owner.y0, owner.y1);
    if (!(rec.tipFlags & FRAME_TIP_LEFT))
        x -= rec.tipFlags & FRAME_TIP_RIGHT ? size.x : size.x / 2;
    if (!(rec.tipFlags & FRAME_TIP_BOTTOM))
        y -= rec.tipFlags & FRAME_TIP_TOP ? size.y : size.y / 2;
    return {x + rec.offset[0], y + rec.offset[1]};
}

void ITipShow() {
    Frame* owner = s_tipOwner;
    FrameTipRecord* rec = owner->tip.m_record;
    FrameId ownerId = owner->msg.m_id;
    Frame* tip = FrameCreateObject(FrameGetRoot(), rec->style | FRAME_STYLE_POPUP, FRAME_CODE_TOOLTIP,
                                   rec->frameProc, rec->createParam, nullptr);
    // A handler of the creation may have destroyed the tip frame or its owner, or
    // moved the active tip on: then there is nothing to place.
    if (!tip || s_tipOwner != owner || !CFrameMsg::Validate(ownerId))
        return;
    FrameId tipId = tip->msg.m_id;
    tip->mouse.m_mask = 0;
    Coord2f size = FrameRectMeasure(tip, {0, 0});
    if (!CFrameMsg::Validate(tipId) || s_tipOwner != owner || !CFrameMsg::Validate(ownerId))
        return;
    FrameRectMoveTo(tip, ITipPlace(*owner->tip.m_record, owner->rect.m_frame, size));
}

// The tip frame of the active tip is made again after its record changed.
void ITipRefresh(Frame* owner) {
    if (s_tipOwner != owner)
        return;
    if (Frame* tip = ITipFrame())
        FrameDestroyObject(tip);
    if (s_tipOwner == owner && owner->tip.m_record && owner->tip.m_record->frameProc && !ITipFrame())
        ITipShow();
}

} // namespace

CFrameTip::~CFrameTip() {
    MemFree(m_record);
}

void CFrameTip::Release(Frame* frame) {
    if (s_tipOwner == frame) {
        s_tipOwner = nullptr;
        if (Frame* tip = ITipFrame())
            FrameDestroyObject(tip);
    }
    MemFree(m_record);
    m_record = nullptr;
}

void FrameTipSetActive(Frame* frame) {
    // A frame past its tip part's release could not take its tip frame with it.
    if (frame && frame->tearingDown)
        frame = nullptr;
    if (frame == s_tipOwner)
        return;
    Frame* tip = ITipFrame();
    for (Frame* f = frame; tip && f; f = f->relation.GetParent()) {
        if (f == tip)
            return;
    }
    FrameId frameId = frame ? frame->msg.m_id : 0;
    if (tip)
        FrameDestroyObject(tip);
    // A handler of the tip frame's destruction may have taken the frame with it.
    s_tipOwner = frame && CFrameMsg::Validate(frameId) ? frame : nullptr;
    if (s_tipOwner && s_tipOwner->tip.m_record && s_tipOwner->tip.m_record->frameProc && !ITipFrame())
        ITipShow();
}

void CFrameTip::SetActiveFrame(Frame* frame) {
    FrameTipSetActive(frame);
}

bool FrameTipIsTipFrame(const Frame* frame) {
    Frame* parent = frame->relation.GetParent();
    return parent && !parent->relation.GetParent() && frame->relation.GetCode() == FRAME_CODE_TOOLTIP;
}

void FrameSetTip(FrameId frameId, uint32_t style, FrameProc frameProc, const void* createParam,
                 uint32_t createBytes) {
    Frame* frame = ITipOwnerAsserted(frameId);
    ASSERT_MSG(frameProc, "frameProc");
    ASSERT_MSG(!createBytes || createParam, "!createBytes || createParam");
    FrameTipRecord* rec = frame->tip.m_record;
    if (!rec || rec->createBytes < createBytes) {
        FrameTipRecord* fresh = ITipNewRecord(rec, createBytes);
        MemFree(rec);
        frame->tip.m_record = rec = fresh;
    }
    rec->style = style;
    rec->frameProc = frameProc;
    if (createBytes) {
        std::memcpy(ITipCopyArea(rec), createParam, createBytes);
        rec->createParam = ITipCopyArea(rec);
    } else {
        rec->createParam = createParam;
    }
    rec->createBytes = createBytes;
    ITipRefresh(frame);
}

void FrameSetTipPlacement(FrameId frameId, uint32_t ownerFlags, uint32_t tipFlags, const float offset[2]) {
    Frame* frame = ITipOwnerAsserted(frameId);
    FrameTipRecord* rec = frame->tip.m_record;
    if (!rec)
        frame->tip.m_record = rec = ITipNewRecord(nullptr, 0);
    rec->ownerFlags = ownerFlags;
    rec->tipFlags = tipFlags;
    rec->offset[0] = offset ? offset[0] : 0;
    rec->offset[1] = offset ? offset[1] : 0;
    ITipRefresh(frame);
}

void FrameClearTip(FrameId frameId) {
    Frame* frame = ITipOwnerAsserted(frameId);
    if (FrameTipRecord* rec = frame->tip.m_record) {
        rec->style = 0;
        rec->frameProc = nullptr;
        rec->createParam = nullptr;
        rec->createBytes = 0;
    }
    if (s_tipOwner == frame) {
        if (Frame* tip = ITipFrame())
            FrameDestroyObject(tip);
    }
}

bool FrameHasTip(FrameId frameId) {
    Frame* frame = ITipOwnerAsserted(frameId);
    return frame->tip.m_record && frame->tip.m_record->frameProc;
}

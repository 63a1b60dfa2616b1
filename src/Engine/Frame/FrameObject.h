// The frame object and its tree and message parts, for the frame system's own
// modules. Callers outside the frame system use Frame.h only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCache.h"
#include "Engine/Frame/FrameContent.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKeyPart.h"
#include "Engine/Frame/FrameLayout.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonClient.h"
#include "Engine/Frame/FrameRect.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Frame/FrameTimer.h"
#include "Engine/Frame/FrameTip.h"

#include <cstdint>

// A frame's place in its parent's child and layer orders. A marker is a node with no
// frame: walks skip it, so a walk that keeps its place with one survives the
// destruction of the frames it passes.
struct FrameRelNode {
    TLink<FrameRelNode> m_childLink;
    TLink<FrameRelNode> m_depthLink;
    Frame* m_frame = nullptr;
};

// {parent, code}: the whole parent pointer takes part in the hash and the compare.
struct FrameCodeKey {
    const Frame* m_parent = nullptr;
    int32_t m_code = 0;
    uint32_t GetHash() const;
    bool operator==(const FrameCodeKey& other) const {
        return m_parent == other.m_parent && m_code == other.m_code;
    }
};
struct FrameCodeNode : FrameCodeKey {
    THashLink<FrameCodeNode> m_link;
    Frame* m_frame = nullptr;
};

struct FrameNameKey {
    const Frame* m_parent = nullptr;
    uint32_t m_nameHash = 0;
    uint32_t GetHash() const;
    bool operator==(const FrameNameKey& other) const {
        return m_parent == other.m_parent && m_nameHash == other.m_nameHash;
    }
};
struct FrameNameNode : FrameNameKey {
    THashLink<FrameNameNode> m_link;
    Frame* m_frame = nullptr;
};

// A popup's or overlay's entry; popups also keep their activation order (the end of
// the order list is the front popup).
struct FramePopupNode : THashKeyVal<Frame*> {
    THashLink<FramePopupNode> m_link;
    TLink<FramePopupNode> m_orderLink;
};

class CFrameRelation {
public:
    CFrameRelation(Frame* frame, Frame* parent, int32_t code, const char16_t* name);
    ~CFrameRelation();
    CFrameRelation(const CFrameRelation&) = delete;
    CFrameRelation& operator=(const CFrameRelation&) = delete;

    Frame* GetParent() const { return m_code.m_parent ? const_cast<Frame*>(m_code.m_parent) : nullptr; }
    int32_t GetCode() const { return m_code.m_code; }
    int32_t GetLayer() const { return m_layer; }

    FrameCodeNode m_code;
    FrameNameNode m_name;
    FrameRelNode m_node; // in the parent's lists
    TList<FrameRelNode> m_childList;
    TList<FrameRelNode> m_depthList;
    int32_t m_layer = 0;
    FramePopupNode* m_popup = nullptr;
    FramePopupNode* m_overlay = nullptr;
};

struct FrameClassEntry {
    FrameProc proc;
    void* slot;
    uint32_t flags;
};

// One subscription of a frame to a broadcast id, in the id's list and the frame's.
struct FrameSubNode {
    Frame* m_frame;
    uint32_t m_msgId;
    TLink<FrameSubNode> m_entryLink;
    TLink<FrameSubNode> m_frameLink;
};

class CFrameMsg {
public:
    CFrameMsg(Frame* frame, int32_t code);
    ~CFrameMsg();
    CFrameMsg(const CFrameMsg&) = delete;
    CFrameMsg& operator=(const CFrameMsg&) = delete;

    static bool Validate(FrameId id);

    TArray<FrameClassEntry> m_classes;
    int32_t m_code;
    FrameId m_id;
    TList<FrameSubNode> m_subs;
};

class CFrameState {
public:
    uint32_t Test(uint32_t bits) const { return m_bits & bits; }
    uint32_t Get() const { return m_bits; }
    // Every change goes through here so that the parts see it.
    void Set(Frame* frame, uint32_t set, uint32_t clear, uint32_t toggle = 0);
    // Written directly at creation, telling no part.
    void SetQuiet(uint32_t bits) { m_bits |= bits; }
    static bool VisibilityFlipped(uint32_t newState, uint32_t changed) {
        uint32_t oldState = newState ^ changed;
        return !(oldState & FRAME_STATE_INVISIBLE) != !(newState & FRAME_STATE_INVISIBLE);
    }

private:
    uint32_t m_bits = FRAME_STATE_INITIAL;
};

// The parts in declaration order, which is the order of construction; the release
// order of the destruction sequence is the reverse, after the early releases.
struct Frame {
    Frame(Frame* parent, uint32_t styleBits, int32_t code, const char16_t* name)
        : content(this),
          msg(this, code),
          relation(this, parent, code, name),
          style(styleBits),
          text(parent ? &parent->text : nullptr) {}

    CFrameCache cache;
    CFrameContent content;
    CFrameCursor cursor;
    CFrameForm form;
    CFrameGamepad gamepad;
    CFrameKey key;
    CFrameLayout layout;
    CFrameMouse mouse;
    CFrameMsg msg;
    CFrameNonClient nonclient;
    CFrameRect rect;
    CFrameRelation relation;
    CFrameState state;
    uint32_t style;
    CFrameText text;
    CFrameTimer timer;
    CFrameTip tip;
    uintptr_t userData = 0;
    // Set once the destruction has passed its children: a further destroy request for
    // this frame, from a handler of its last messages, is ignored.
    bool tearingDown = false;
    // A destroy request met a child in its teardown (a handler of that child's last
    // messages destroying an ancestor): the child finishes it.
    bool destroyPending = false;
};

// Messages (FrameMsg.cpp).
int FrameMsgSendToClasses(Frame* frame, uint32_t msgId, const void* param, void* result);
int FrameMsgCallClass(Frame* frame, uint32_t index, uint32_t msgId, const void* param, void* result);
int FrameMsgNotify(Frame* frame, uint32_t notifyId, const void* data, void* result);
void FrameMsgPushClasses(Frame* frame, FrameProc proc, const void* createParam);
void FrameMsgDestroyClasses(Frame* frame);
void FrameMsgBroadcast(uint32_t msgId, const void* data, void* result);
void FrameMsgDropSubscriptions(CFrameMsg* msg);

// Tree (FrameTree.cpp).
void FrameRelationRegister(Frame* frame);
// Walks the parent's lists with a marker: relations 0, 1, 3 and 7 start a walk, the
// others continue it from the marker; null at the end (the marker then stays).
Frame* FrameRelationStep(Frame* parent, uint32_t relation, FrameRelNode* marker);
// The frame that the relation gives from the sibling; *layerChanged = 1 when its
// layer differs from the sibling's.
Frame* FrameRelationStepLayer(uint32_t relation, Frame* sibling, int* layerChanged);
void FramePopupEnum(TArray<Frame*>* array);
// The frame's child by code or by StrHashI of its name; null when there is none.
Frame* FrameFindChildByCode(Frame* parent, int32_t code);
Frame* FrameFindChildByNameHash(Frame* parent, uint32_t nameHash);
// Real children (markers skipped) in child order; null at the end.
Frame* FrameFirstChild(Frame* parent);
Frame* FrameNextChild(Frame* child);
void FrameOverlayEnum(TArray<Frame*>* array);

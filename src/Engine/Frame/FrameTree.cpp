// The frame tree: relation parts, the code and name tables, popups and overlays,
// and the creation, close and destruction sequences.
#include "Engine/Frame/FrameObject.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/MemHash.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameModel.h"
#include "Engine/Frame/FrameRender.h"

#include <new>

namespace {

// Every frame, the root first.
THash<FrameCodeNode, FrameCodeKey> s_codeTable(LinkOffset<FrameCodeNode>(&FrameCodeNode::m_link));
// Named frames; the first frame entered with a key keeps it.
THash<FrameNameNode, FrameNameKey> s_nameTable(LinkOffset<FrameNameNode>(&FrameNameNode::m_link));
using FramePopupKey = THashKeyVal<Frame*>;
THash<FramePopupNode, FramePopupKey> s_popupTable(LinkOffset<FramePopupNode>(&FramePopupNode::m_link));
// A popup's node sits in its table and in s_popupOrder at once, through separate links. An
// overlay's node goes into this table alone, so overlays have no activation order.
THash<FramePopupNode, FramePopupKey> s_overlayTable(LinkOffset<FramePopupNode>(&FramePopupNode::m_link));
// Activation order of the popups: the tail is the front (active) popup.
TList<FramePopupNode> s_popupOrder(LinkOffset<FramePopupNode>(&FramePopupNode::m_orderLink));

uint32_t ITreeHashPair(const Frame* parent, uint32_t word) {
    struct {
        uint64_t parent;
        uint32_t word;
        // Fills what would otherwise be padding after the two other fields. All 16 bytes are
        // hashed, so stray padding would give equal keys different hashes.
        uint32_t zero;
    } key{reinterpret_cast<uintptr_t>(parent), word, 0};
    uint32_t hash = MEM_HASH_SEED;
    MemHash(&hash, &key, sizeof(key));
    return hash;
}

// A FrameRelNode is in two lists of its parent at once, so each list needs the offset of its own
// link within the node.
uint32_t IChildOffset() {
    return LinkOffset<FrameRelNode>(&FrameRelNode::m_childLink);
}
uint32_t IDepthOffset() {
    return LinkOffset<FrameRelNode>(&FrameRelNode::m_depthLink);
}

// The first real frame from `node` on (`node` included), in the list's direction.
FrameRelNode* ISkipMarkers(const TList<FrameRelNode>& list, FrameRelNode* node, bool forward) {
    // Walks over the tree leave markers in these lists, recognised by their null m_frame. Null
    // comes back when nothing real is left in that direction.
    while (node && !node->m_frame)
        node = forward ? list.Next(node) : list.Prev(node);
    return node;
}

Frame* INodeFrame(FrameRelNode* node) {
    return node ? node->m_frame : nullptr;
}

// Inserts the frame into its parent's layer order: ahead of the first real child
// with a greater layer, so equal layers keep the order they were inserted in. The
// order is ascending, so that place is found from the back, where new frames go.
void IInsertByLayer(Frame* frame, Frame* parent) {
    TList<FrameRelNode>& depth = parent->relation.m_depthList;
    FrameRelNode* after = depth.Tail();
    // For layers 0, 0, 5 and a new frame of layer 0, the scan passes 5 and stops at the second 0,
    // giving 0, 0, new, 5. Markers have no layer and are passed over.
    for (; after; after = depth.Prev(after)) {
        if (after->m_frame && after->m_frame->relation.m_layer <= frame->relation.m_layer)
            break;
    }
    depth.Link(&frame->relation.m_node, LIST_LINK_AFTER, after);
}

// Gives null when the root has no child with this code, which is normal for the tooltip and the
// drag image.
Frame* IRootChild(int32_t code) {
    Frame* root = FrameGetRoot();
    FrameCodeKey key;
    key.m_parent = root;
    key.m_code = code;
    FrameCodeNode* node = s_codeTable.Find(key);
    return node ? node->m_frame : nullptr;
}

void ISendActivate(Frame* frame, uint32_t active) {
    // The flag travels in the parameter pointer itself. A handler must read the pointer's value as
    // 0 or 1 and not follow it.
    FrameMsgSendToClasses(frame, FRAME_MSG_ACTIVATE, reinterpret_cast<const void*>(uintptr_t(active)), nullptr);
}

// Places P by the tooltip and drag-image rules and tells it it is active.
void IPopupPlace(FramePopupNode* p) {
    // Both are looked up afresh on each call because they come and go. When one is absent its null
    // matches no popup, so its rule drops out.
    Frame* tooltip = IRootChild(FRAME_CODE_TOOLTIP);
    Frame* dragImage = IRootChild(FRAME_CODE_DRAG_IMAGE);
    Frame* pFrame = p->GetValue();
    bool changed = false;
    if (pFrame == tooltip) {
        if (s_popupOrder.Tail() != p) {
            s_popupOrder.LinkTail(p);
            changed = true;
        }
    } else if (pFrame != dragImage) {
        // Finds the frontmost ordinary popup other than p and puts p right after it, which keeps p
        // behind a tooltip at the tail. With A, B, T, where T is the tooltip, activating A skips
        // T, stops at B and gives B, A, T.
        for (FramePopupNode* q = s_popupOrder.Tail(); q; q = s_popupOrder.Prev(q)) {
            Frame* qFrame = q->GetValue();
            if (q == p || qFrame == tooltip || qFrame == dragImage)
                continue;
            if (s_popupOrder.Next(q) != p) {
                s_popupOrder.Link(p, LIST_LINK_AFTER, q);
                changed = true;
            }
            // The message goes out once the links are settled. Neither p nor q is used afterwards,
            // because a handler may change the order or destroy the frame.
            ISendActivate(pFrame, 1);
            FrameCacheInvalidateOrder();
            return;
        }
    } else {
        // The drag image must not be the front popup, so the one behind the front is moved to the
        // tail. A, B, D with D the drag image becomes A, D, B. If D is already second from the
        // front, nothing moves.
        FramePopupNode* front = s_popupOrder.Tail();
        FramePopupNode* behind = front ? s_popupOrder.Prev(front) : nullptr;
        if (behind && behind != p) {
            s_popupOrder.LinkTail(behind);
            changed = true;
        }
    }
    ISendActivate(pFrame, 1);
    if (changed)
        FrameCacheInvalidateOrder();
}

// The deactivation goes to whatever popup is at the tail, before p's placing can change which one
// that is.
void IPopupActivate(FramePopupNode* p) {
    if (FramePopupNode* front = s_popupOrder.Tail())
        ISendActivate(front->GetValue(), 0);
    IPopupPlace(p);
}

// Runs before the frame's classes are destroyed, since the frame must still be able to receive its
// deactivation. The relation's destructor asserts that both nodes are gone by then.
void IPopupTeardown(Frame* frame) {
    CFrameRelation& rel = frame->relation;
    if (FramePopupNode* node = rel.m_popup) {
        ASSERT_MSG(s_popupTable.Find(FramePopupKey(frame)) == node, "s_popupTable.Find(frame)");
        // The dying node stays linked while activation passes on. With ordinary popups A, B, X and
        // X dying, B is placed after X, giving A, X, B, and removing X leaves A, B with B in
        // front. A popup that is not the front goes without any message.
        if (s_popupOrder.Tail() == node) {
            ISendActivate(frame, 0);
            if (FramePopupNode* behind = s_popupOrder.Prev(node))
                IPopupPlace(behind);
        }
        s_popupTable.Remove(node);
        rel.m_popup = nullptr;
        // The node was built by placement new in MemAlloc memory, so it takes an explicit
        // destructor call and MemFree, not delete.
        node->~FramePopupNode();
        MemFree(node);
    }
    if (FramePopupNode* node = rel.m_overlay) {
        ASSERT_MSG(s_overlayTable.Find(FramePopupKey(frame)) == node, "s_overlayTable.Find(frame)");
        s_overlayTable.Remove(node);
        rel.m_overlay = nullptr;
        node->~FramePopupNode();
        MemFree(node);
    }
}

// The caller owns the node and must enter it in a table. IPopupTeardown frees it.
FramePopupNode* INewPopupNode(Frame* frame) {
    auto node = new (MemAlloc(sizeof(FramePopupNode))) FramePopupNode;
    node->SetValue(frame);
    return node;
}

// Parent id 0 stands for the root, unlike in IFrameAsserted, where 0 is an error.
Frame* IResolveParent(FrameId parent) {
    if (!parent) {
        return FrameGetRoot();
    }
    return FrameFromId(parent);
}

Frame* IFrameAsserted(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    return FrameFromId(frameId);
}

// The list and direction a relation walks.
struct IWalk {
    // True walks m_depthList, the layer order; false walks m_childList, the order of creation as
    // changed by FrameReorder.
    bool depth;
    bool forward;
    // True begins at an end of the list and ignores the starting node; false steps on from that
    // node.
    bool start;
};
// The relations pair up as a start and a step: 0 then 2 goes forward through the layer order and 7
// then 4 backward, while 1 then 5 and 3 then 6 do the same for the child order.
IWalk IWalkOf(uint32_t relation) {
    switch (relation) {
    case 0: return {true, true, true};
    case 1: return {false, true, true};
    case 2: return {true, true, false};
    case 3: return {false, false, true};
    case 4: return {true, false, false};
    case 5: return {false, true, false};
    case 6: return {false, false, false};
    case 7: return {true, false, true};
    default: ASSERT_NO_VALID_CASE(relation);
    }
}

// The frame that `relation` gives in parent's lists from `from` (a child's node or
// a marker; unused for the starting relations).
FrameRelNode* IRelative(Frame* parent, uint32_t relation, FrameRelNode* from) {
    IWalk walk = IWalkOf(relation);
    const TList<FrameRelNode>& list = walk.depth ? parent->relation.m_depthList : parent->relation.m_childList;
    FrameRelNode* node;
    if (walk.start)
        node = walk.forward ? list.Head() : list.Tail();
    else
        node = walk.forward ? list.Next(from) : list.Prev(from);
    // The end or neighbour just found may be a marker of some other walk, so the search goes on in
    // the same direction to a real frame.
    return ISkipMarkers(list, node, walk.forward);
}

} // namespace

uint32_t FrameCodeKey::GetHash() const {
    // The cast keeps negative codes usable: -1 is hashed as 0xFFFFFFFF.
    return ITreeHashPair(m_parent, uint32_t(m_code));
}

uint32_t FrameNameKey::GetHash() const {
    // The key holds the hash of the name and not its text, so two names with equal hashes under
    // one parent count as the same name.
    return ITreeHashPair(m_parent, m_nameHash);
}

CFrameRelation::CFrameRelation(Frame* frame, Frame* parent, int32_t code, const char16_t* name)
    : m_childList(IChildOffset()), m_depthList(IDepthOffset()) {
    m_code.m_parent = parent;
    m_code.m_code = code;
    m_code.m_frame = frame;
    m_name.m_parent = parent;
    m_name.m_nameHash = name ? StrHashI(name) : 0;
    m_name.m_frame = frame;
    m_node.m_frame = frame;
    // The root has no parent and so is in no sibling list, only in the tables.
    if (parent) {
        parent->relation.m_childList.LinkTail(&m_node);
        IInsertByLayer(frame, parent);
    }
    s_codeTable.Add(&m_code);
    // A later sibling with the same name is left out of the table and is not entered when the
    // first one dies, so it cannot be found by name.
    if (name && !s_nameTable.Find(m_name))
        s_nameTable.Add(&m_name);
}

CFrameRelation::~CFrameRelation() {
    if (GetParent()) {
        ASSERT_MSG(m_node.m_childLink.IsLinked() && m_node.m_depthLink.IsLinked(), "IsLinked()");
    }
    ASSERT_MSG(!m_popup && !m_overlay, "!m_popup && !m_overlay");
    m_node.m_childLink.Unlink();
    m_node.m_depthLink.Unlink();
    s_codeTable.Remove(&m_code);
    // Also called for a frame that was unnamed or lost its name to an earlier sibling, whose node
    // was never added.
    s_nameTable.Remove(&m_name);
    // FrameDestroyObject has removed the real children by now. What may remain are markers of
    // walks in progress, which must not stay linked to lists that are about to vanish.
    m_childList.UnlinkAll();
    m_depthList.UnlinkAll();
}

void CFrameState::Set(Frame* frame, uint32_t set, uint32_t clear, uint32_t toggle) {
    uint32_t oldBits = m_bits;
    // Set wins over clear, and toggle is applied last. Old bits 0101 with clear 0001, set 0010 and
    // toggle 0100 go to 0100, 0110 and then 0010, so changed is 0111.
    uint32_t newBits = ((oldBits & ~clear) | set) ^ toggle;
    uint32_t changed = oldBits ^ newBits;
    m_bits = newBits;
    // Taken before the parts are told, because the frame may be gone afterwards and its id is then
    // the one thing left to test. Callers of Set have to re-check theirs in the same way.
    FrameId frameId = frame->msg.m_id;
    frame->cache.OnStateChange(frame, newBits, changed);
    frame->content.OnStateChange(frame, newBits, changed);
    frame->gamepad.OnStateChange(frame, newBits, changed);
    frame->key.OnStateChange(frame, newBits, changed);
    // Disabling releases held keys and buttons, whose handlers may destroy the frame.
    if (!CFrameMsg::Validate(frameId))
        return;
    frame->mouse.OnStateChange(frame, newBits, changed);
    if (!CFrameMsg::Validate(frameId))
        return;
    frame->text.OnStateChange(frame, newBits, changed);
}

void FrameRelationRegister(Frame* frame) {
    uint32_t style = frame->style;
    if (style & FRAME_STYLE_POPUP) {
        ASSERT_MSG(!(style & FRAME_STYLE_OVERLAY), "A frame cannot be both a popup and an overlay.");
        FramePopupNode* node = INewPopupNode(frame);
        // The node is recorded in the frame, the table and the order before activation, because
        // placing works on a linked node and sends messages.
        frame->relation.m_popup = node;
        s_popupTable.Add(node);
        s_popupOrder.LinkTail(node);
        IPopupActivate(node);
    } else if (style & FRAME_STYLE_OVERLAY) {
        FramePopupNode* node = INewPopupNode(frame);
        frame->relation.m_overlay = node;
        s_overlayTable.Add(node);
    }
}

// The root gets no procedure and no creation messages. Its created bit is set by hand because
// FrameDestroyObject asserts it.
void FrameInitialize() {
    ASSERT_MSG(s_codeTable.IsEmpty(), "!s_codeTable.Head()");
    Frame* root = new (MemAlloc(sizeof(Frame))) Frame(nullptr, 0, 0, nullptr);
    root->state.Set(root, FRAME_STATE_CREATED, 0);
}

void FrameShutdown() {
    // FrameGetRoot asserts on an empty table, hence the test. Frames go first, while the services
    // shut down below are still there for their teardown.
    if (!s_codeTable.IsEmpty())
        FrameDestroyObject(FrameGetRoot());
    FrameGamepadShutdown();
    FrameRenderShutdown();
    FrameReleaseArtModels();
    FrameFontFlush();
}

Frame* FrameGetRoot() {
    // Relies on the root being the first entry: FrameInitialize creates it while the table is
    // empty, and it outlives its children.
    FrameCodeNode* head = s_codeTable.Head();
    ASSERT_MSG(head, "s_codeTable.Head()");
    return head->m_frame;
}

namespace {

// The id is taken before any caller code runs; *frameId keeps it even when a handler
// destroyed the frame meanwhile (it is then invalid and null is returned).
Frame* ITreeCreate(Frame* parent, uint32_t style, int32_t childCode, FrameProc proc,
                   const void* createParam, const char16_t* name, FrameId* frameIdOut) {
    ASSERT_MSG(parent, "parent");
    // A parent past its children's destruction (a handler of its last releases asks)
    // would leave the child behind with no parent: none is made.
    if (parent->tearingDown) {
        *frameIdOut = 0;
        return nullptr;
    }
    Frame* frame = new (MemAlloc(sizeof(Frame))) Frame(parent, style, childCode, name);
    FrameId frameId = frame->msg.m_id;
    *frameIdOut = frameId;
    // The classes go on before the created state is set, so the frame's own procedure is in place
    // when messages begin to arrive.
    FrameMsgPushClasses(frame, proc, createParam);
    // Other frames' handlers run only from here on: they may destroy this frame, or an
    // ancestor of it, which needs it created.
    frame->state.Set(frame, FRAME_STATE_CREATED, 0);
    if (CFrameMsg::Validate(frameId))
        frame->rect.OnCreated(frame);
    if (CFrameMsg::Validate(frameId))
        FrameMouseOnCreated(frame);
    if (!CFrameMsg::Validate(frameId))
        return nullptr;
    // This notification precedes the frame's own FRAME_MSG_CREATED, so whoever receives it may act
    // on the child before the child has handled its creation.
    FrameMsgNotify(frame, FRAME_NOTIFY_CHILD_CREATED, nullptr, nullptr);
    if (!CFrameMsg::Validate(frameId))
        return nullptr;
    FrameMsgSendToClasses(frame, FRAME_MSG_CREATED, nullptr, nullptr);
    return CFrameMsg::Validate(frameId) ? frame : nullptr;
}

} // namespace

// Returns null when a handler destroyed the frame during creation, so the result needs a check
// before use.
Frame* FrameCreateObject(Frame* parent, uint32_t style, int32_t childCode, FrameProc proc,
                         const void* createParam, const char16_t* name) {
    FrameId frameId;
    return ITreeCreate(parent, style, childCode, proc, createParam, name, &frameId);
}

// Returns the id even if the frame is already destroyed. It is 0 when the parent was being torn
// down.
FrameId FrameCreate(FrameId parent, uint32_t style, int32_t childCode, FrameProc proc,
                    const void* createParam, const char16_t* name) {
    FrameId frameId;
    ITreeCreate(IResolveParent(parent), style, childCode, proc, createParam, name, &frameId);
    return frameId;
}

// Goes from state and notification to the children, the classes, the input and text parts, the
// memory and last the parent. Handlers run at many of these steps and may re-enter, so ids are
// checked again, and tearingDown marks the point past which a second call does nothing.
void FrameDestroyObject(Frame* frame) {
    ASSERT_MSG(frame, "frame");
    ASSERT_MSG(frame->state.Test(FRAME_STATE_CREATED), "frame->state.Test(FRAME_STATE_CREATED)");
    if (frame->tearingDown)
        return;
    FrameId frameId = frame->msg.m_id;
    // A repeated call, such as one resuming a pending destruction, must not announce the
    // destruction twice.
    bool wasDestroying = frame->state.Test(FRAME_STATE_DESTROYING);
    frame->state.Set(frame, FRAME_STATE_DESTROYING, 0);
    if (!wasDestroying) {
        FrameMsgNotify(frame, FRAME_NOTIFY_CHILD_DESTROYED, nullptr, nullptr);
        if (!CFrameMsg::Validate(frameId))
            return;
    }
    // Last child first; the next child is taken afresh after each destruction.
    while (FrameRelNode* last = ISkipMarkers(frame->relation.m_childList, frame->relation.m_childList.Tail(), false)) {
        FrameId childId = last->m_frame->msg.m_id;
        if (!last->m_frame->tearingDown)
            FrameDestroyObject(last->m_frame);
        if (!CFrameMsg::Validate(frameId))
            return;
        // The child outlived the call, for instance because its own teardown is running further up
        // the stack. If a handler of dying child C destroys parent P, P sets destroyPending and
        // returns; C then finishes and destroys P at the end of its own call.
        if (CFrameMsg::Validate(childId)) {
            frame->destroyPending = true;
            return;
        }
    }
    frame->tearingDown = true;
    // Must precede FrameMsgDestroyClasses, because the deactivation message still needs the
    // frame's classes.
    IPopupTeardown(frame);
    FrameMsgDestroyClasses(frame);
    // Children created by the last handlers would be left without a parent.
    while (FrameRelNode* last = ISkipMarkers(frame->relation.m_childList, frame->relation.m_childList.Tail(), false))
        FrameDestroyObject(last->m_frame);
    frame->gamepad.Release(frame);
    frame->key.Release(frame);
    frame->mouse.Release(frame);
    frame->tip.Release(frame);
    frame->text.Release(frame);
    // What the parent's notification needs is copied out here, since the frame's memory is freed
    // before it is sent.
    Frame* parent = frame->relation.GetParent();
    FrameId parentId = parent ? parent->msg.m_id : 0;
    uint32_t style = frame->style;
    frame->~Frame();
    MemFree(frame);
    // The parent hears of the size change once the child is out of its lists; its
    // handlers may destroy it.
    if (parent) {
        FrameRectNotifyParent(parent, style);
        if (!CFrameMsg::Validate(parentId))
            return;
    }
    // Callers further up re-check their frames by id, so finishing the parent here
    // is safe for them.
    if (parent && parent->destroyPending && !parent->tearingDown) {
        // Cleared before the call, which sets it again if yet another child cannot go at once.
        parent->destroyPending = false;
        FrameDestroyObject(parent);
    }
}

void FrameDestroy(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    // An id whose frame is already gone is accepted and ignored; 0 is an error.
    if (CFrameMsg::Validate(frameId))
        FrameDestroyObject(FrameFromId(frameId));
}

void FrameDestroyChildren(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    // The frame is looked up again each round because a child's handlers may destroy it. A last
    // child that is tearing down or survives its destruction ends the loop, which would otherwise
    // meet it for ever.
    while (CFrameMsg::Validate(frameId)) {
        Frame* frame = FrameFromId(frameId);
        FrameRelNode* last = ISkipMarkers(frame->relation.m_childList, frame->relation.m_childList.Tail(), false);
        if (!last || last->m_frame->tearingDown)
            break;
        FrameId childId = last->m_frame->msg.m_id;
        FrameDestroyObject(last->m_frame);
        if (CFrameMsg::Validate(childId))
            break;
    }
}

// Returns 0 if the close was refused, else 1. Refusal can come from the frame's own classes or
// from the notification, by writing non-zero to refused. A frame destroyed by a handler on the way
// counts as closed.
int FrameCloseObject(Frame* frame) {
    ASSERT_MSG(frame, "frame");
    FrameId frameId = frame->msg.m_id;
    uint32_t refused = 0;
    FrameMsgSendToClasses(frame, FRAME_MSG_CLOSE_QUERY, nullptr, &refused);
    if (!CFrameMsg::Validate(frameId))
        return 1;
    if (refused)
        return 0;
    FrameMsgNotify(frame, FRAME_NOTIFY_CLOSE, nullptr, &refused);
    if (!CFrameMsg::Validate(frameId))
        return 1;
    if (refused)
        return 0;
    FrameDestroyObject(frame);
    return 1;
}

void FrameClose(FrameId frameId) {
    // The result is dropped, so a caller that must know of a refusal has to check whether the id
    // is still valid.
    FrameCloseObject(IFrameAsserted(frameId));
}

FrameId FrameGetChild(FrameId parent, int32_t code) {
    FrameCodeKey key;
    key.m_parent = IResolveParent(parent);
    key.m_code = code;
    FrameCodeNode* node = s_codeTable.Find(key);
    return node ? node->m_frame->msg.m_id : 0;
}

FrameId FrameGetParent(FrameId frameId) {
    Frame* parent = IFrameAsserted(frameId)->relation.GetParent();
    return parent ? parent->msg.m_id : 0;
}

int32_t FrameGetChildCode(FrameId frameId) {
    return IFrameAsserted(frameId)->relation.GetCode();
}

// Here frameId is the parent. To go through its children, start with relation 0 and sibling 0,
// then pass each returned id with relation 2 until 0 comes back.
FrameId FrameGetRelative(FrameId frameId, uint32_t relation, FrameId sibling) {
    Frame* frame = IFrameAsserted(frameId);
    IWalk walk = IWalkOf(relation);
    FrameRelNode* from = nullptr;
    if (!walk.start) {
        ASSERT_MSG(sibling, "sibling");
        Frame* siblingFrame = FrameFromId(sibling);
        ASSERT_MSG(siblingFrame->relation.GetParent() == frame, "sibling->relation.GetParent() == this");
        from = &siblingFrame->relation.m_node;
    }
    Frame* found = INodeFrame(IRelative(frame, relation, from));
    return found ? found->msg.m_id : 0;
}

// A frame counts as its own ancestor, since the climb begins at the frame itself. A frameId of 0
// gives false, while an ancestor of 0 is an error.
bool FrameIsAncestorOf(FrameId ancestor, FrameId frameId) {
    Frame* ancestorFrame = IFrameAsserted(ancestor);
    if (!frameId)
        return false;
    for (Frame* frame = FrameFromId(frameId); frame; frame = frame->relation.GetParent()) {
        if (frame == ancestorFrame)
            return true;
    }
    return false;
}

Frame* FrameFindChildByName(Frame* parent, const char16_t* name) {
    ASSERT_MSG(parent, "parent");
    ASSERT_MSG(name, "name");
    FrameNameKey key;
    key.m_parent = parent;
    key.m_nameHash = StrHashI(name);
    FrameNameNode* node = s_nameTable.Find(key);
    return node ? node->m_frame : nullptr;
}

Frame* FrameFindChildByCode(Frame* parent, int32_t code) {
    FrameCodeKey key;
    key.m_parent = parent;
    key.m_code = code;
    FrameCodeNode* node = s_codeTable.Find(key);
    return node ? node->m_frame : nullptr;
}

// For callers that already hold the hash, which must come from StrHashI to match. Unnamed frames
// are not in the table, so hash 0 does not find them.
Frame* FrameFindChildByNameHash(Frame* parent, uint32_t nameHash) {
    FrameNameKey key;
    key.m_parent = parent;
    key.m_nameHash = nameHash;
    FrameNameNode* node = s_nameTable.Find(key);
    return node ? node->m_frame : nullptr;
}

Frame* FrameFirstChild(Frame* parent) {
    const TList<FrameRelNode>& list = parent->relation.m_childList;
    return INodeFrame(ISkipMarkers(list, list.Head(), true));
}

// The child must have a parent and still be linked. A loop that may destroy the child has to fetch
// the next one first or walk with a marker.
Frame* FrameNextChild(Frame* child) {
    const TList<FrameRelNode>& list = child->relation.GetParent()->relation.m_childList;
    return INodeFrame(ISkipMarkers(list, list.Next(&child->relation.m_node), true));
}

// Appends from back to front, so the active popup comes last. The array is not emptied first.
void FramePopupEnum(TArray<Frame*>* array) {
    ASSERT_MSG(array, "array");
    for (FramePopupNode* node = s_popupOrder.Head(); node; node = s_popupOrder.Next(node))
        array->Add(node->GetValue());
}

void FrameOverlayEnum(TArray<Frame*>* array) {
    ASSERT_MSG(array, "array");
    for (FramePopupNode* node = s_overlayTable.Head(); node; node = s_overlayTable.Next(node))
        array->Add(node->GetValue());
}

void FrameSetLayer(FrameId frameId, int32_t layer) {
    Frame* frame = IFrameAsserted(frameId);
    if (frame->relation.m_layer == layer || !frame->relation.GetParent())
        return;
    frame->relation.m_layer = layer;
    // The frame must leave the list before the search. It already carries the new layer, so the
    // scan could otherwise stop at the frame itself and link it after itself. With A0, B0, C1,
    // moving A to layer 1 gives B0, C1, A1.
    frame->relation.m_node.m_depthLink.Unlink();
    IInsertByLayer(frame, frame->relation.GetParent());
    FrameCacheInvalidateOrder();
}

int32_t FrameGetLayer(FrameId frameId) {
    return IFrameAsserted(frameId)->relation.m_layer;
}

// Changes the child order alone; the layer order stays as it was. A value of where other than the
// two tested leaves the list alone.
void FrameReorder(FrameId frameId, uint32_t where, FrameId sibling) {
    Frame* frame = IFrameAsserted(frameId);
    Frame* parent = frame->relation.GetParent();
    ASSERT_MSG(parent, "parent");
    Frame* siblingFrame = sibling ? FrameFromId(sibling) : nullptr;
    ASSERT_MSG(!siblingFrame || siblingFrame->relation.GetParent() == parent,
               "!sibling || sibling->relation.GetParent() == parent");
    FrameRelNode* existing = siblingFrame ? &siblingFrame->relation.m_node : nullptr;
    TList<FrameRelNode>& children = parent->relation.m_childList;
    if (where == FRAME_REORDER_AFTER)
        children.Link(&frame->relation.m_node, LIST_LINK_AFTER, existing);
    else if (where == FRAME_REORDER_BEFORE)
        children.Link(&frame->relation.m_node, LIST_LINK_BEFORE, existing);
}

void FrameActivatePopup(FrameId frameId) {
    Frame* frame = IFrameAsserted(frameId);
    // Climbs to the nearest popup, the frame itself included. Outside any popup the front one is
    // told it is inactive but keeps its place in the order.
    while (frame && !(frame->style & FRAME_STYLE_POPUP))
        frame = frame->relation.GetParent();
    // The style bit outlives the node: IPopupTeardown clears m_popup while the frame still has its
    // popup style.
    if (frame && frame->relation.m_popup) {
        IPopupActivate(frame->relation.m_popup);
    } else if (FramePopupNode* front = s_popupOrder.Tail()) {
        ISendActivate(front->GetValue(), 0);
    }
}

Frame* FrameRelationStep(Frame* parent, uint32_t relation, FrameRelNode* marker) {
    ASSERT_MSG(parent, "parent");
    ASSERT_MSG(marker && !marker->m_frame, "marker");
    IWalk walk = IWalkOf(relation);
    TList<FrameRelNode>& list = walk.depth ? parent->relation.m_depthList : parent->relation.m_childList;
    FrameRelNode* found = IRelative(parent, relation, marker);
    if (!found)
        return nullptr;
    // The marker moves just past the frame being returned, so the walk can go on even if that
    // frame is destroyed. For children A, B, relation 1 returns A and leaves A, marker, B;
    // relation 5 then returns B. At the end the marker stays where it was, and the caller must
    // unlink it.
    list.Link(marker, walk.forward ? LIST_LINK_AFTER : LIST_LINK_BEFORE, found);
    return found->m_frame;
}

Frame* FrameRelationStepLayer(uint32_t relation, Frame* sibling, int* layerChanged) {
    ASSERT_MSG(sibling, "sibling");
    ASSERT_MSG(layerChanged, "layerChanged");
    Frame* parent = sibling->relation.GetParent();
    ASSERT_MSG(parent, "parent");
    // Starts from the sibling's own node instead of a marker, so the sibling must still be linked.
    // With no frame found, layerChanged is 0.
    Frame* found = INodeFrame(IRelative(parent, relation, &sibling->relation.m_node));
    *layerChanged = found && found->relation.m_layer != sibling->relation.m_layer ? 1 : 0;
    return found;
}

uint32_t FrameGetState(FrameId frameId) {
    return IFrameAsserted(frameId)->state.Get();
}

uint32_t FrameGetStyle(FrameId frameId) {
    return IFrameAsserted(frameId)->style;
}

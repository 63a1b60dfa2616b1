// Broadcast messages to subscribed frames. Delivery walks a pending list, so that
// subscribers may subscribe, unsubscribe, broadcast and destroy frames meanwhile.
#include "Engine/Frame/FrameObject.h"

#include "Base/Rtl/Mem.h"

#include <new>

namespace {

struct FrameMsgEntry : THashKeyVal<uint32_t> {
    THashLink<FrameMsgEntry> m_link;
    TList<FrameSubNode> m_subs{LinkOffset<FrameSubNode>(&FrameSubNode::m_entryLink)};
};

// Entries stay for the whole run once made, so subscription cycles allocate only
// nodes; the table is never torn down, so they stay reachable to the end.
using FrameMsgTable = THash<FrameMsgEntry, THashKeyVal<uint32_t>>;
FrameMsgTable& s_msgTable = *new (MemAlloc(sizeof(FrameMsgTable)))
    FrameMsgTable(LinkOffset<FrameMsgEntry>(&FrameMsgEntry::m_link));

FrameSubNode* IFrameFindSub(Frame* frame, uint32_t msgId) {
    TList<FrameSubNode>& subs = frame->msg.m_subs;
    for (FrameSubNode* node = subs.Head(); node; node = subs.Next(node)) {
        if (node->m_msgId == msgId)
            return node;
    }
    return nullptr;
}

void IFrameFreeSub(FrameSubNode* node) {
    node->~FrameSubNode(); // its links leave both lists
    MemFree(node);
}

void IDeliver(uint32_t msgId, const void* data, void* result) {
    FrameMsgEntry* entry = s_msgTable.Find(THashKeyVal<uint32_t>(msgId));
    if (!entry || entry->m_subs.IsEmpty())
        return;
    TList<FrameSubNode> pending(entry->m_subs.GetLinkOffset());
    pending.Splice(&entry->m_subs, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    while (FrameSubNode* node = pending.Head()) {
        ASSERT_MSG(node->m_msgId == entry->GetValue(), "node->id == GetValue()");
        entry->m_subs.LinkTail(node);
        ASSERT_MSG(msgId != FRAME_MSG_CREATE, "msgId != FRAME_MSG_CREATE");
        ASSERT_MSG(msgId != FRAME_MSG_DESTROY, "msgId != FRAME_MSG_DESTROY");
        // A freed node leaves the pending list with it, so a subscriber destroyed
        // meanwhile is never reached.
        FrameMsgSendToClasses(node->m_frame, msgId, data, result);
    }
}

} // namespace

void FrameSubscribe(FrameId frameId, uint32_t msgId) {
    ASSERT_MSG(frameId, "frameId");
    Frame* frame = FrameFromId(frameId);
    if (IFrameFindSub(frame, msgId))
        return;
    FrameMsgEntry* entry = s_msgTable.Find(THashKeyVal<uint32_t>(msgId));
    if (!entry) {
        entry = new (MemAlloc(sizeof(FrameMsgEntry))) FrameMsgEntry;
        entry->SetValue(msgId);
        s_msgTable.Add(entry);
    }
    auto node = new (MemAlloc(sizeof(FrameSubNode))) FrameSubNode{frame, msgId, {}, {}};
    entry->m_subs.LinkTail(node);
    frame->msg.m_subs.LinkTail(node);
}

void FrameUnsubscribe(FrameId frameId, uint32_t msgId) {
    ASSERT_MSG(frameId, "frameId");
    if (FrameSubNode* node = IFrameFindSub(FrameFromId(frameId), msgId))
        IFrameFreeSub(node);
}

void FrameMsgDropSubscriptions(CFrameMsg* msg) {
    while (FrameSubNode* node = msg->m_subs.Head())
        IFrameFreeSub(node);
}

void FrameBroadcast(uint32_t msgId, const void* data, void* result) {
    ASSERT_MSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    IDeliver(msgId, data, result);
}

void FrameMsgBroadcast(uint32_t msgId, const void* data, void* result) {
    IDeliver(msgId, data, result);
}

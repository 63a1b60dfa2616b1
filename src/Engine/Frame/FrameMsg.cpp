// Frame classes, sending, notifications, the procedure registry and frame ids.
#include "Engine/Frame/FrameObject.h"

#include "Base/Rtl/IdMgr.h"

#include <cstring>

namespace {

// Ids of dead frames stay invalid until the next update turn, so a handler that
// still holds one cannot reach a new frame that took it over.
TIdMgr<Frame> s_frameIds;
// Counts the live CFrameMsg objects. The drop to zero empties the procedure registry.
uint32_t s_liveFrames;
// Every procedure pushed since the registry was last emptied, sorted by address.
TArray<FrameProc> s_procRegistry;

// Relational comparison of unrelated function pointers has no dependable order in C++, so the
// registry sorts by the address as an integer.
uintptr_t IProcKey(FrameProc proc) {
    return reinterpret_cast<uintptr_t>(proc);
}

// Finds the procedure's place by halving; true when it is there.
bool IRegistryFind(FrameProc proc, uint32_t* place) {
    // Lower bound: `lo` ends at the first entry not below the key. With keys 10, 20, 30 and a
    // search for 25, mid 1 moves lo to 2, mid 2 moves hi to 2, and place 2 is where 25 would be
    // inserted.
    uint32_t lo = 0, hi = s_procRegistry.Count();
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (IProcKey(s_procRegistry[mid]) < IProcKey(proc))
            lo = mid + 1;
        else
            hi = mid;
    }
    *place = lo;
    return lo < s_procRegistry.Count() && s_procRegistry[lo] == proc;
}

// Sends a message that belongs to no frame: the id, slot pointer, style and flags are zero. The
// result is null too, so a procedure can answer only through pointers inside `param`, as the class
// query does.
void IProcMessage(FrameProc proc, uint32_t msgId, const void* param) {
    ASSERT_MSG(proc, "proc");
    FrameMsgHdr hdr{};
    hdr.msgId = msgId;
    proc(&hdr, param, nullptr);
}

// Enters the procedure on its first use and tells it so.
void IRegistryEnter(FrameProc proc) {
    ASSERT_MSG(proc, "proc");
    uint32_t place;
    if (IRegistryFind(proc, &place))
        return;
    uint32_t count = s_procRegistry.Count();
    s_procRegistry.SetCount(count + 1);
    // The pointer is taken after the growth, which may move the storage. With 3 entries and place
    // 1, two entries shift up; at place == count nothing moves.
    FrameProc* data = s_procRegistry.Ptr();
    std::memmove(data + place + 1, data + place, size_t(count - place) * sizeof(FrameProc));
    data[place] = proc;
    // Sent after the insertion, so a handler that enters the same procedure again finds it and
    // gets no second init.
    IProcMessage(proc, FRAME_MSG_CLASS_INIT, nullptr);
}

// The last frame is gone: every procedure ever used hears so once, last entered
// address first, and the registry starts over.
void IRegistryShutdown() {
    while (s_procRegistry.Count()) {
        FrameProc proc = *s_procRegistry.Top();
        // The entry goes before its procedure is called, and the loop reads the count anew, so a
        // procedure entered by a shutdown handler is told as well.
        s_procRegistry.Shrink(s_procRegistry.Count() - 1);
        IProcMessage(proc, FRAME_MSG_CLASS_SHUTDOWN, nullptr);
    }
}

// `reserved` is the index below which FrameDefProc goes on looking. Callers pass the class's own
// index, or 0 when nothing is to be passed down.
int ICall(Frame* frame, uint32_t index, uint32_t msgId, const void* param, void* result, uint32_t reserved) {
    FrameClassEntry& entry = frame->msg.m_classes[index];
    FrameMsgHdr hdr{frame->msg.m_id, msgId, &entry.slot, frame->style, entry.flags, reserved};
    return entry.proc(&hdr, param, result);
}

Frame* IFrameFromIdAsserted(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    return FrameFromId(frameId);
}

} // namespace

CFrameMsg::CFrameMsg(Frame* frame, int32_t code)
    : m_classes(4), m_code(code), m_subs(LinkOffset<FrameSubNode>(&FrameSubNode::m_frameLink)) {
    m_id = s_frameIds.Add(frame);
    ++s_liveFrames;
}

// The registry shutdown comes last, when this frame's id, subscriptions and classes are already
// given up. A frame created afterwards makes its procedures receive FRAME_MSG_CLASS_INIT again.
CFrameMsg::~CFrameMsg() {
    s_frameIds.ReleaseLater(m_id);
    FrameMsgDropSubscriptions(this);
    m_classes.Clear();
    ASSERT(s_liveFrames);
    if (!--s_liveFrames)
        IRegistryShutdown();
}

bool CFrameMsg::Validate(FrameId id) {
    return s_frameIds.IsValid(id);
}

bool FrameIsValid(FrameId frameId) {
    return CFrameMsg::Validate(frameId);
}

// The id must be live. Code that has just run a handler checks CFrameMsg::Validate first, as the
// handler may have destroyed the frame.
Frame* FrameFromId(FrameId frameId) {
    ASSERT_MSG(CFrameMsg::Validate(frameId), "Validate(id)");
    return s_frameIds.Get(frameId);
}

FrameId FrameGetId(const Frame* frame) {
    ASSERT_MSG(frame, "frame");
    return frame->msg.m_id;
}

void FrameIdReleasePending() {
    s_frameIds.ReleasePending();
}

// Addresses one class directly, whether or not it is dispatchable yet.
int FrameMsgCallClass(Frame* frame, uint32_t index, uint32_t msgId, const void* param, void* result) {
    ASSERT_MSG(index < frame->msg.m_classes.Count(), "curr");
    ASSERT_MSG(frame->msg.m_classes[index].proc, "curr->proc");
    return ICall(frame, index, msgId, param, result, index);
}

// Only the highest dispatchable class is called; the ones below see the message when that class
// hands it to FrameDefProc. Create and destroy are refused because each class gets those
// individually from the walks below. Returns 0 when no class can take the message.
int FrameMsgSendToClasses(Frame* frame, uint32_t msgId, const void* param, void* result) {
    ASSERT_MSG(msgId != FRAME_MSG_CREATE, "msgId != FRAME_MSG_CREATE");
    ASSERT_MSG(msgId != FRAME_MSG_DESTROY, "msgId != FRAME_MSG_DESTROY");
    const TArray<FrameClassEntry>& classes = frame->msg.m_classes;
    for (uint32_t index = classes.Count(); index--;) {
        if (classes[index].proc && (classes[index].flags & CLASS_FLAG_DISPATCHABLE))
            return ICall(frame, index, msgId, param, result, index);
    }
    return 0;
}

// Asks each procedure for its base until one names none, turns the list round, registers the frame
// and then creates the classes from the base up. The class list must be empty on entry:
// `createParams` is indexed in step with it, and the reversal covers the entire list.
void FrameMsgPushClasses(Frame* frame, FrameProc proc, const void* createParam) {
    TArray<const void*> createParams(4);
    TArray<FrameClassEntry>& classes = frame->msg.m_classes;
    Frame* parent = frame->relation.GetParent();
    FrameProc baseProc = nullptr;
    uint32_t baseFlags = 0;
    const void* baseCreateParam = nullptr;
    // The query points at the three locals, so one query object serves each step and the procedure
    // writes its base straight into them.
    FrameClassQuery query{parent ? parent->msg.m_id : 0, &frame->style, createParam,
                          &baseProc,                     &baseFlags,    &baseCreateParam};
    uint32_t flags = 0;
    const void* cp = createParam;
    while (proc) {
        IRegistryEnter(proc);
        classes.Add(FrameClassEntry{proc, nullptr, flags});
        createParams.Add(cp);
        // Defaults for a procedure that leaves the query unanswered: no base, which ends the
        // chain. A base that is named without its own create parameter inherits the one of the
        // class above it.
        baseProc = nullptr;
        baseFlags = 0;
        baseCreateParam = cp;
        query.createParam = cp;
        IProcMessage(proc, FRAME_MSG_CLASS_QUERY, &query);
        ASSERT_MSG(!(baseFlags & CLASS_FLAG_DISPATCHABLE), "!(baseFlags & CLASS_FLAG_DISPATCHABLE)");
        ASSERT_MSG(baseProc != proc, "baseProc != proc");
        proc = baseProc;
        flags = baseFlags;
        cp = baseCreateParam;
    }
    // Most basic class first.
    for (uint32_t lo = 0, hi = classes.Count(); hi-- > lo + 1; ++lo) {
        // Both arrays are swapped together so each class keeps its parameter. With 3 classes only
        // 0 and 2 change places; with 4, the pairs 0/3 and 1/2.
        FrameClassEntry entry = classes[lo];
        classes[lo] = classes[hi];
        classes[hi] = entry;
        const void* p = createParams[lo];
        createParams[lo] = createParams[hi];
        createParams[hi] = p;
    }

    // The other parts, the registration and the style's initial state bits come before the first
    // create handler, so handlers already find the frame hidden or disabled.
    frame->content.OnClassesPushed(frame);
    frame->key.OnClassesPushed(frame);
    frame->mouse.OnClassesPushed(frame);
    FrameRelationRegister(frame);
    if (frame->style & FRAME_STYLE_HIDDEN)
        frame->state.SetQuiet(FRAME_STATE_HIDDEN);
    if (frame->style & FRAME_STYLE_DISABLED)
        frame->state.SetQuiet(FRAME_STATE_DISABLED);

    // While a class runs its create handler the classes above it are not yet
    // dispatchable, so what it sends reaches the highest class already created. A class
    // a create handler pushes is created by the push itself, so the walk stops at the
    // classes it was given.
    const uint32_t count = classes.Count();
    // The second bound covers a create handler that removes classes. If three classes were given
    // and a handler adds a fourth, the walk still ends after index 2.
    for (uint32_t index = 0; index < count && index < classes.Count(); ++index) {
        uint32_t before = classes[index].flags;
        // Set before the call, so messages the handler sends to its own frame can reach this
        // class. The header still carries the flags from before.
        classes[index].flags = before | CLASS_FLAG_DISPATCHABLE;
        // Create handlers receive the address of a word holding the parameter, not the parameter
        // itself. IMsgSetClassAt keeps the same convention.
        const void* word = createParams[index];
        FrameMsgHdr hdr{frame->msg.m_id, FRAME_MSG_CREATE, &classes[index].slot, frame->style, before, 0};
        classes[index].proc(&hdr, &word, nullptr);
    }
}

// Runs from the top class down, the reverse of creation. Entries stay in place until the end, so
// the indexes and slots of the lower classes hold throughout.
void FrameMsgDestroyClasses(Frame* frame) {
    TArray<FrameClassEntry>& classes = frame->msg.m_classes;
    for (uint32_t index = classes.Count(); index--;) {
        // A destroy handler may have shortened the list, and a place may have been emptied by
        // setting a null procedure.
        if (index >= classes.Count() || !classes[index].proc)
            continue;
        ICall(frame, index, FRAME_MSG_DESTROY, nullptr, nullptr, 0);
        // From here on, messages sent by the destroy handlers of lower classes pass over this
        // class, which has already been torn down.
        if (index < classes.Count())
            classes[index].flags &= ~CLASS_FLAG_DISPATCHABLE;
    }
    classes.Clear();
}

// The frame's own classes hear the notification first and can keep it from the parent by setting
// `handled` non-zero; their return value is not used. Returns the parent's answer, or 0 when the
// parent was not asked.
int FrameMsgNotify(Frame* frame, uint32_t notifyId, const void* data, void* result) {
    Frame* parent = frame->relation.GetParent();
    if (!parent)
        return 0;
    // Both ids are copied before any handler runs, because afterwards the two frame pointers may
    // be dangling.
    FrameId frameId = frame->msg.m_id;
    FrameId parentId = parent->msg.m_id;
    FrameNotifyMsg msg{frameId, frame->msg.m_code, notifyId, data, result};
    uint32_t handled = 0;
    FrameMsgSendToClasses(frame, FRAME_MSG_NOTIFY_SELF, &msg, &handled);
    if (!CFrameMsg::Validate(frameId) || handled)
        return 0;
    // The child's handler may have destroyed the parent (and so the child): both
    // ids were checked, the child's last.
    if (!CFrameMsg::Validate(parentId))
        return 0;
    return FrameMsgSendToClasses(parent, FRAME_MSG_NOTIFY, &msg, nullptr);
}

int FrameSendMessage(FrameId frameId, uint32_t msgId, const void* param, void* result) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    return FrameMsgSendToClasses(FrameFromId(frameId), msgId, param, result);
}

// The parent's return value is dropped, so an answer has to come back through `result`.
void FrameNotifyParent(FrameId childId, uint32_t notifyId, const void* data, void* result) {
    ASSERT_MSG(childId, "childId");
    ASSERT_MSG(notifyId >= FRAME_NOTIFY_EX, "notifyId >= FRAME_NOTIFY_EX");
    FrameMsgNotify(FrameFromId(childId), notifyId, data, result);
}

// Called by a class to pass a message to the next class below it that has a procedure. It checks
// the id first, since the class may have destroyed the frame before passing on. Create and destroy
// stop here, as the walks already bring them to each class.
int FrameDefProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (!CFrameMsg::Validate(hdr->frameId) || hdr->msgId == FRAME_MSG_CREATE ||
        hdr->msgId == FRAME_MSG_DESTROY)
        return 0;
    Frame* frame = FrameFromId(hdr->frameId);
    ASSERT_MSG(frame, "frame");
    TArray<FrameClassEntry>& classes = frame->msg.m_classes;
    ASSERT_MSG(hdr->reserved < classes.Count(), "hdr.reserved < frame->msg.m_classes.Count()");
    // With reserved 2 and an empty place at 1, class 0 is called with reserved 0; if it passes the
    // message on again, the loop has nothing left and the result is 0.
    for (uint32_t index = hdr->reserved; index--;) {
        if (!classes[index].proc)
            continue;
        FrameMsgHdr down = *hdr;
        down.param = &classes[index].slot;
        down.flags = classes[index].flags;
        down.reserved = index;
        return classes[index].proc(&down, param, result);
    }
    return 0;
}

namespace {

// Replaces the procedure at an existing place: the old one gets its destroy, the new one its
// create. The slot stays with the entry and is handed to the new procedure, so it must be null
// beforehand.
void IMsgSetClassAt(FrameId frameId, uint32_t index, FrameProc proc, uint32_t flags, const void* createParam) {
    Frame* frame = IFrameFromIdAsserted(frameId);
    TArray<FrameClassEntry>& classes = frame->msg.m_classes;
    ASSERT_MSG(index < classes.Count(), "index < m_classes.Count()");
    ASSERT_MSG(!classes[index].slot, "!m_classes[index].param");
    if (classes[index].proc) {
        ICall(frame, index, FRAME_MSG_DESTROY, nullptr, nullptr, index);
        // The destroy handler may have destroyed the frame or removed the place; `classes` is then
        // not to be touched.
        if (!CFrameMsg::Validate(frameId) || index >= classes.Count())
            return;
    }
    classes[index].proc = proc;
    // Unlike in the push walk, the class is dispatchable before its create message. A null
    // procedure leaves an empty place that dispatch skips, so the indexes of the other classes do
    // not shift.
    classes[index].flags = flags | CLASS_FLAG_DISPATCHABLE;
    if (!proc)
        return;
    IRegistryEnter(proc);
    const void* word = createParam;
    ICall(frame, index, FRAME_MSG_CREATE, &word, nullptr, index);
    if (CFrameMsg::Validate(frameId) && index < classes.Count())
        classes[index].flags |= CLASS_FLAG_DISPATCHABLE;
}

uint32_t IMsgAddClass(FrameId frameId, FrameProc proc, uint32_t flags, const void* createParam) {
    Frame* frame = IFrameFromIdAsserted(frameId);
    // The place is added empty, so IMsgSetClassAt finds no old procedure to destroy.
    uint32_t index = frame->msg.m_classes.Add(FrameClassEntry{nullptr, nullptr, 0});
    IMsgSetClassAt(frameId, index, proc, flags, createParam);
    return index;
}

} // namespace

void FrameSetClassAt(FrameId frameId, uint32_t index, FrameProc proc, uint32_t flags) {
    IMsgSetClassAt(frameId, index, proc, flags, nullptr);
}

uint32_t FrameAddClass(FrameId frameId, FrameProc proc, uint32_t flags) {
    return IMsgAddClass(frameId, proc, flags, nullptr);
}

// Overload resolution tells the parameter from the flags by type: a literal 0 as third argument is
// ambiguous, while nullptr selects this one.
uint32_t FrameAddClass(FrameId frameId, FrameProc proc, const void* createParam) {
    return IMsgAddClass(frameId, proc, 0, createParam);
}

// Only the top class can go, which keeps the indexes of all the others. The procedure gets no
// FRAME_MSG_DESTROY from here.
void FrameRemoveClass(FrameId frameId, uint32_t index) {
    Frame* frame = IFrameFromIdAsserted(frameId);
    TArray<FrameClassEntry>& classes = frame->msg.m_classes;
    ASSERT_MSG(classes.Count() && index == classes.Count() - 1, "index == m_classes.Count() - 1");
    classes.Shrink(index);
}

// Changes each entry that uses the procedure. A bit in both `set` and `clear` ends up set: old
// 0x30 with set 0x40 and clear 0x10 gives 0x60. The dispatchable bit is refused in both because
// the create and destroy walks own it.
void FrameSetClassFlags(FrameId frameId, FrameProc proc, uint32_t set, uint32_t clear) {
    Frame* frame = IFrameFromIdAsserted(frameId);
    ASSERT_MSG(proc, "subclassFrameProc");
    ASSERT_MSG(!(set & CLASS_FLAG_DISPATCHABLE), "!(set & CLASS_FLAG_DISPATCHABLE)");
    ASSERT_MSG(!(clear & CLASS_FLAG_DISPATCHABLE), "!(clear & CLASS_FLAG_DISPATCHABLE)");
    for (FrameClassEntry& entry : frame->msg.m_classes) {
        if (entry.proc == proc)
            entry.flags = set | (entry.flags & ~clear);
    }
}

// Also finds a class that is not dispatchable yet, such as one still waiting for its create
// message.
bool FrameHasClass(FrameId frameId, FrameProc proc) {
    Frame* frame = IFrameFromIdAsserted(frameId);
    for (const FrameClassEntry& entry : frame->msg.m_classes) {
        if (entry.proc == proc)
            return true;
    }
    return false;
}

// Keyboard input of frames: the focus and the modal stack, hotkeys and key hooks, and
// the routing of key, character and input-method events to frames.
#include "Engine/Frame/FrameKeyPart.h"

#include "Base/Os/OsImeBlock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameObject.h"

#include <new>

// Per-key records of the hotkey and pressed-key tables.
struct FrameKeyRegRecord : THashKeyVal<uint32_t> {
    // A record lives as long as some frame has a hotkey on its key; IKeyFreeReg removes it
    // together with its last registration.
    THashLink<FrameKeyRegRecord> m_link;
    TList<FrameKeyRegNode> m_list{LinkOffset<FrameKeyRegNode>(&FrameKeyRegNode::m_keyLink)};
};
// The record itself marks the key as down, from the first key down to its key up, even when no
// frame took the key. Its nodes name the frame that did; each is also linked in that frame's
// m_dispatchList.
struct FrameKeyPressRecord : THashKeyVal<uint32_t> {
    THashLink<FrameKeyPressRecord> m_link;
    TList<FrameKeyDispatchNode> m_list{LinkOffset<FrameKeyDispatchNode>(&FrameKeyDispatchNode::m_recordLink)};
};

namespace {

constexpr uint32_t KEY_F12_CODE = KEY_F1 + 11;

using FrameKeyRegKey = THashKeyVal<uint32_t>;

// The focused frame also carries FRAME_STATE_KEY_FOCUS, so code that changes one has to change the
// other.
Frame* s_keyFocus;
// Two parallel arrays: entry i of s_keySavedFocus is the frame that gets the focus back when modal
// frame i is released, or null. They must grow and shrink together. The top entry limits which
// frames may take input.
TArray<Frame*> s_keyModalStack;
TArray<Frame*> s_keySavedFocus;
THash<FrameKeyRegRecord, FrameKeyRegKey> s_keyHotkeys(LinkOffset<FrameKeyRegRecord>(&FrameKeyRegRecord::m_link));
// Looked up by the key as the event reports it, not by the key it may be remapped to, so that the
// key up finds the same record.
THash<FrameKeyPressRecord, FrameKeyRegKey> s_keyPressed(LinkOffset<FrameKeyPressRecord>(&FrameKeyPressRecord::m_link));
// Shares m_keyLink with the hotkey records, since a registration is either a hook or a hotkey.
TList<FrameKeyRegNode> s_keyHooks(LinkOffset<FrameKeyRegNode>(&FrameKeyRegNode::m_keyLink));

// One hidden ancestor is enough to hide the frame. A null frame counts as visible, so callers test
// for null first.
bool IKeyIsVisible(const Frame* frame) {
    for (; frame; frame = frame->relation.GetParent()) {
        if (frame->state.Test(FRAME_STATE_INVISIBLE))
            return false;
    }
    return true;
}

// Disabled ancestors count up to the nearest popup or overlay.
bool IKeyIsEnabled(const Frame* frame) {
    for (; frame; frame = frame->relation.GetParent()) {
        if (frame->state.Test(FRAME_STATE_DISABLED))
            return false;
        // Tested after the frame's own state: a disabled popup is disabled, but a popup with a
        // disabled parent still takes input.
        if (frame->relation.m_popup || frame->relation.m_overlay)
            break;
    }
    return true;
}

// A frame counts as inside itself, so a modal frame passes its own test.
bool IKeyIsInside(const Frame* frame, const Frame* ancestor) {
    for (; frame; frame = frame->relation.GetParent()) {
        if (frame == ancestor)
            return true;
    }
    return false;
}

// Position in the draw list, or -1 for a frame that is not in it, which therefore loses to one
// that is.
int32_t IKeyDrawIndex(const Frame* frame) {
    uint32_t count;
    Frame* const* list = FrameCacheGetDrawList(&count);
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i] == frame)
            return int32_t(i);
    }
    return -1;
}

// Is candidate c (with flags cFlags) better than the current best b for key k?
bool IKeyIsBetter(Frame* c, uint32_t cFlags, Frame* b, uint32_t bFlags, uint32_t k) {
    // A candidate that may not take input never wins, and any other beats an empty or barred best.
    // That is how a hotkey takes over from a focus that is, for example, disabled.
    if (!c || !FrameKeyPassesFocusRule(c))
        return false;
    if (!b || !FrameKeyPassesFocusRule(b))
        return true;
    // Only flags that differ can decide; where both sides agree, the next rule is asked.
    uint32_t d = bFlags ^ cFlags;
    // FrameAddHotkey sets the system flag on each hotkey, while the focus enters RouteKeyDown with
    // flags 0. So a hotkey on F5 beats the focused frame, but one on a letter key needs the
    // priority flag to do so.
    if (k >= KEY_F1 && k <= KEY_F12_CODE && (d & FRAME_HOTKEY_SYSTEM))
        return cFlags & FRAME_HOTKEY_SYSTEM;
    if (d & FRAME_HOTKEY_PRIORITY)
        return cFlags & FRAME_HOTKEY_PRIORITY;
    if (b == s_keyFocus)
        return false;
    if (c == s_keyFocus)
        return true;
    // The side with exact modifiers wins: if only the best so far accepts any modifiers, the
    // candidate replaces it.
    if (d & FRAME_HOTKEY_ANY_MODIFIERS)
        return bFlags & FRAME_HOTKEY_ANY_MODIFIERS;
    // The frame later in the draw list wins. On a tie the current best stays, which keeps the
    // earlier registration.
    return IKeyDrawIndex(c) > IKeyDrawIndex(b);
}

// The best registration on key k that fits the modifiers, or null. ruleKey is the key that was
// really pressed: when k comes from the key map, the function key rule must still judge the
// physical key.
FrameKeyRegNode* IKeyBestHotkey(uint32_t k, uint32_t modifiers, uint32_t ruleKey) {
    FrameKeyRegRecord* record = s_keyHotkeys.Find(FrameKeyRegKey(k));
    if (!record)
        return nullptr;
    FrameKeyRegNode* best = nullptr;
    for (FrameKeyRegNode* node = record->m_list.Head(); node; node = record->m_list.Next(node)) {
        uint32_t f = node->flags;
        if (!(f & FRAME_HOTKEY_ANY_MODIFIERS)) {
            // Pressing a modifier key counts as that modifier.
            uint32_t required = ((f & FRAME_HOTKEY_ALT) || k == KEY_ALT ? OS_MODIFIER_ALT : 0) |
                                ((f & FRAME_HOTKEY_CTRL) || k == KEY_CTRL ? OS_MODIFIER_CTRL : 0) |
                                ((f & FRAME_HOTKEY_SHIFT) || k == KEY_SHIFT ? OS_MODIFIER_SHIFT : 0);
            // The match is exact: a hotkey with only the Ctrl flag does not fire on Ctrl+Shift. A
            // hotkey on the Shift key itself needs no flag, because its own modifier was added
            // above.
            if (required != modifiers)
                continue;
        }
        if (IKeyIsBetter(node->frame, f, best ? best->frame : nullptr, best ? best->flags : 0, ruleKey))
            best = node;
    }
    return best;
}

void IKeyFreeReg(FrameKeyRegNode* node) {
    // Read first, as the node is gone by the time the record is looked up.
    uint32_t key = node->key;
    // Destroying the node takes its links out of both the key's list and the frame's, which is
    // what lets callers loop on the list's head.
    node->~FrameKeyRegNode();
    MemFree(node);
    // Hooks are not in the hotkey table, so they have no record to clean up.
    if (key == FRAME_KEY_HOOK)
        return;
    FrameKeyRegRecord* record = s_keyHotkeys.Find(FrameKeyRegKey(key));
    if (record && record->m_list.IsEmpty()) {
        s_keyHotkeys.Remove(record);
        record->~FrameKeyRegRecord();
        MemFree(record);
    }
}

// Takes the node out of the key's record and the frame's list. The record stays, since the key is
// still down.
void IKeyFreeDispatch(FrameKeyDispatchNode* node) {
    node->~FrameKeyDispatchNode();
    MemFree(node);
}

int IKeySend(Frame* frame, uint32_t msgId, const void* param) {
    return FrameMsgSendToClasses(frame, msgId, param, nullptr);
}

// Packs a small number into the message's parameter pointer itself; the receiver must not
// dereference it.
const void* IKeyFlag(uint32_t value) {
    return reinterpret_cast<const void*>(uintptr_t(value));
}

// Sends to the focus when it may receive input.
void IKeySendToFocus(uint32_t msgId, const void* param) {
    if (s_keyFocus && FrameKeyPassesFocusRule(s_keyFocus))
        IKeySend(s_keyFocus, msgId, param);
}

// Key ups with zero flags and modifiers for every key the frame holds; stops when
// the frame dies.
void IKeyReleaseHeld(Frame* frame, bool send) {
    FrameId frameId = frame->msg.m_id;
    while (FrameKeyDispatchNode* node = frame->key.m_dispatchList.Head()) {
        ASSERT_MSG(node->frame == frame, "node->frame == frame");
        FrameKeyMsg msg{node->key, 0, 0};
        // Freed before the send, so a handler that disables or destroys the frame does not meet
        // the same node again. The loop takes the head afresh each time for the same reason.
        IKeyFreeDispatch(node);
        if (!send)
            continue;
        IKeySend(frame, FRAME_MSG_KEY_UP, &msg);
        if (!CFrameMsg::Validate(frameId))
            return;
    }
}

Frame* IKeyFrame(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    return FrameFromId(frameId);
}

// The frame must be on the stack, as each modal frame is from OnClassesPushed to Release; a
// missing one asserts.
uint32_t IKeyModalIndex(const Frame* frame) {
    ASSERT_MSG(s_keyModalStack.Count(), "s_modalStack.Count()");
    uint32_t index = uint32_t(-1);
    for (uint32_t i = s_keyModalStack.Count(); i-- > 0;) {
        if (s_keyModalStack[i] == frame) {
            index = i;
            break;
        }
    }
    ASSERT_MSG(index != uint32_t(-1), "index != (unsigned)-1");
    return index;
}

// Modal frames may go in any order, so the entries above close the gap in both arrays. Removing
// index 1 from A, B, C leaves A, C, each with its own saved focus.
void IKeyPopModal(uint32_t index) {
    for (uint32_t i = index + 1; i < s_keyModalStack.Count(); ++i) {
        s_keyModalStack[i - 1] = s_keyModalStack[i];
        s_keySavedFocus[i - 1] = s_keySavedFocus[i];
    }
    s_keyModalStack.Shrink(s_keyModalStack.Count() - 1);
    s_keySavedFocus.Shrink(s_keySavedFocus.Count() - 1);
}

// The root's release: what is left of the pressed-key table goes with the frames.
void IKeyResetAll() {
    while (FrameKeyPressRecord* record = s_keyPressed.Head()) {
        while (FrameKeyDispatchNode* node = record->m_list.Head())
            IKeyFreeDispatch(node);
        s_keyPressed.Remove(record);
        record->~FrameKeyPressRecord();
        MemFree(record);
    }
    s_keyModalStack.Clear();
    s_keySavedFocus.Clear();
    s_keyFocus = nullptr;
}

// Copies the leading part of an event's payload. A null or short payload is refused and out is
// left alone; a longer one is accepted. Copying also means that the payload's alignment does not
// matter.
template <class T> bool IKeyRead(const EventInfo* info, const void* payload, T* out) {
    if (info->bytes < sizeof(T) || !payload)
        return false;
    MemCopy(out, payload, sizeof(T));
    return true;
}

} // namespace

CFrameKey::CFrameKey()
    : m_dispatchList(LinkOffset<FrameKeyDispatchNode>(&FrameKeyDispatchNode::m_frameLink)),
      m_registerList(LinkOffset<FrameKeyRegNode>(&FrameKeyRegNode::m_frameLink)) {}

// Release must have run before, because nodes left here would keep pointing at a dead frame.
CFrameKey::~CFrameKey() {
    ASSERT_MSG(m_dispatchList.IsEmpty() && m_registerList.IsEmpty(), "lists empty");
}

void CFrameKey::OnClassesPushed(Frame* frame) {
    if (!(frame->style & FRAME_STYLE_MODAL))
        return;
    // The focus it saves is the one it takes away once created, unless a modal frame
    // further down, still being created too, takes that one away first.
    Frame* saved = s_keyFocus;
    // Example: modal A is still being created and has saved F, then modal B starts. F still has
    // the focus, but B saves null, so that A alone takes the focus from F and gives it back.
    for (uint32_t i = 0; saved && i < s_keyModalStack.Count(); ++i) {
        if (!s_keyModalStack[i]->state.Test(FRAME_STATE_CREATED) && s_keySavedFocus[i] == saved)
            saved = nullptr;
    }
    // A null saved focus is pushed too, to keep the arrays in step. From here on the modal limit
    // in FrameKeyPassesFocusRule applies.
    s_keyModalStack.Add(frame);
    s_keySavedFocus.Add(saved);
}

void CFrameKey::OnStateChange(Frame* frame, uint32_t newState, uint32_t changed) {
    FrameId frameId = frame->msg.m_id;
    // The old focus's handlers may destroy any frame, so they run only once the modal
    // frame is created; a focus its create handlers chose stays.
    if ((changed & newState & FRAME_STATE_CREATED) && (frame->style & FRAME_STYLE_MODAL) &&
        s_keyFocus && s_keyFocus == s_keySavedFocus[IKeyModalIndex(frame)]) {
        FrameKeySetFocus(nullptr);
        if (!CFrameMsg::Validate(frameId))
            return;
    }
    // The flip may be on an ancestor of the focus, so the focus's whole parent chain is tested and
    // not only this frame.
    if (CFrameState::VisibilityFlipped(newState, changed) && s_keyFocus && !IKeyIsVisible(s_keyFocus)) {
        FrameKeySetFocus(nullptr);
        if (!CFrameMsg::Validate(frameId))
            return;
    }
    // Sends the key ups now, while the frame can still be told. The real key up later finds no
    // node for it.
    if ((changed & FRAME_STATE_DISABLED) && (newState & FRAME_STATE_DISABLED))
        IKeyReleaseHeld(frame, true);
}

void CFrameKey::Release(Frame* frame) {
    if (frame->style & FRAME_STYLE_MODAL) {
        uint32_t index = IKeyModalIndex(frame);
        Frame* saved = s_keySavedFocus[index];
        // Popped before the focus moves, so that focus handlers no longer run under this modal's
        // limit. A null saved focus clears the current one; a saved frame that is hidden or being
        // torn down is refused and leaves the focus as it is.
        IKeyPopModal(index);
        FrameKeySetFocus(saved);
    }
    if (frame == s_keyFocus)
        FrameKeySetFocus(nullptr);
    // Whatever the handlers did, a dying frame keeps no focus.
    if (frame == s_keyFocus) {
        frame->state.Set(frame, 0, FRAME_STATE_KEY_FOCUS);
        s_keyFocus = nullptr;
    }
    // The dying frame may be the one an open modal frame would give the focus back to; a null
    // entry keeps that modal's release from using a dead pointer.
    for (Frame*& saved : s_keySavedFocus) {
        if (saved == frame)
            saved = nullptr;
    }
    while (FrameKeyRegNode* node = m_registerList.Head())
        IKeyFreeReg(node);
    // Its classes are gone: nobody is left to hear the key ups.
    IKeyReleaseHeld(frame, false);
    ASSERT_MSG(frame != s_keyFocus, "Frame::FromKey(this)!= s_focus");
    // Only the root has no parent.
    if (!frame->relation.GetParent())
        IKeyResetAll();
}

Frame* FrameKeyGetFocusFrame() {
    return s_keyFocus;
}

// Whether a frame may take key input now: visible, enabled and, under a modal frame, inside the
// topmost one. The current focus is exempt from the modal limit, so a focus that was set outside
// the modal frame on purpose keeps its input.
bool FrameKeyPassesFocusRule(Frame* frame) {
    if (!IKeyIsVisible(frame) || !IKeyIsEnabled(frame))
        return false;
    if (s_keyModalStack.Count() && frame != s_keyFocus)
        return IKeyIsInside(frame, *s_keyModalStack.Top());
    return true;
}

// Returns 1 when the frame took the focus. It returns 0 when nothing changed, when the frame was
// refused, when the focus was only cleared, or when a handler of the old focus stepped in. The
// handlers run inside this call and may destroy frames or set the focus themselves, hence the ids
// and the repeated checks.
int FrameKeySetFocus(Frame* frame) {
    if (frame == s_keyFocus)
        return 0;
    // A frame past its key part's release could never give the focus back.
    if (frame && (!IKeyIsVisible(frame) || frame->tearingDown))
        return 0;
    FrameId frameId = frame ? frame->msg.m_id : 0;
    if (Frame* old = s_keyFocus) {
        // Cleared before the old frame hears of it, so that a focus found afterwards must have
        // been set by a handler.
        s_keyFocus = nullptr;
        FrameId oldId = old->msg.m_id;
        old->state.Set(old, 0, FRAME_STATE_KEY_FOCUS);
        if (CFrameMsg::Validate(oldId))
            IKeySend(old, FRAME_MSG_KEY_FOCUS, IKeyFlag(0));
        // A handler's own choice of focus wins over the one asked for.
        if (s_keyFocus)
            return 0;
        if (frame && !CFrameMsg::Validate(frameId))
            return 0;
    }
    if (!frame)
        return 0;
    s_keyFocus = frame;
    frame->state.Set(frame, FRAME_STATE_KEY_FOCUS, 0);
    // Changing the state can destroy the frame or move the focus on, and then the message would be
    // wrong.
    if (CFrameMsg::Validate(frameId) && s_keyFocus == frame)
        IKeySend(frame, FRAME_MSG_KEY_FOCUS, IKeyFlag(1));
    return 1;
}

void FrameKeyRegisterHandlers() {
    // The input-method events other than characters share one handler, which tells them apart by
    // the event's id.
    static const struct {
        uint32_t id;
        EventHandler handler;
    } s_keyHandlers[] = {
        {EVENT_KEY_DOWN, FrameKeyOnKeyDown},
        {EVENT_KEY_UP, FrameKeyOnKeyUp},
        {EVENT_CHAR, FrameKeyOnChar},
        {EVENT_IME_CHAR, FrameKeyOnImeChar},
        {EVENT_IME_CANDIDATE_UPDATE, FrameKeyOnImeEvent},
        {EVENT_IME_CANDIDATE_CLOSE, FrameKeyOnImeEvent},
        {EVENT_IME_CANDIDATE_OPEN, FrameKeyOnImeEvent},
        {EVENT_IME_READING, FrameKeyOnImeEvent},
        {EVENT_IME_READING_CLOSE, FrameKeyOnImeEvent},
        {EVENT_IME_COMPOSITION_CURSOR, FrameKeyOnImeEvent},
        {EVENT_IME_COMPOSITION, FrameKeyOnImeEvent},
    };
    for (const auto& entry : s_keyHandlers)
        EventHandlerAdd(entry.id, entry.handler, 0);
}

// Picks one receiver for a key down. The focus starts as the best with flags 0, then the best
// hotkey on the key itself and the best on its remapped key may each replace it by the rules of
// IKeyIsBetter. The first down is noted in the pressed-key table, which is how RouteKeyUp finds
// the receiver again.
void CFrameKey::RouteKeyDown(uint32_t key, uint32_t flags, uint32_t modifiers) {
    FrameKeyMsg event{key, flags, modifiers};
    uint32_t k = event.key;
    bool repeat = event.repeat != 0;
    if (k == KEY_ESCAPE && FrameMouseOnEscape(k))
        return;
    // A repeat may find no record, and the code below uses the record only when the key is not
    // repeating.
    FrameKeyPressRecord* record = s_keyPressed.Find(FrameKeyRegKey(k));
    if (!repeat) {
        // A second down without the repeat flag is ignored.
        if (record)
            return;
        record = new (MemAlloc(sizeof(FrameKeyPressRecord))) FrameKeyPressRecord;
        record->SetValue(k);
        // Added before a receiver is known, so a key nobody takes still counts as down until its
        // key up.
        s_keyPressed.Add(record);
    }
    Frame* receiver = s_keyFocus;
    uint32_t winner = 0;
    uint32_t dispatched = k;
    if (FrameKeyRegNode* h = IKeyBestHotkey(k, event.modifiers, k)) {
        if (IKeyIsBetter(h->frame, h->flags, receiver, winner, k)) {
            receiver = h->frame;
            winner = h->flags;
        }
    }
    // The lookup gives the key back unchanged when it has no mapping. Only a winning hotkey on the
    // remapped key changes what is sent; otherwise the receiver gets the original key.
    uint32_t remapped = FrameKeyMapLookup(k);
    if (remapped != k) {
        if (FrameKeyRegNode* h = IKeyBestHotkey(remapped, event.modifiers, k)) {
            if (IKeyIsBetter(h->frame, h->flags, receiver, winner, k)) {
                receiver = h->frame;
                winner = h->flags;
                dispatched = remapped;
            }
        }
    }
    // Covers a focus that may not take input now (hotkey winners passed already).
    if (!receiver || !FrameKeyPassesFocusRule(receiver))
        return;
    // The focus hears each repeat, other frames only with a hotkey that asks for them. The
    // receiver is chosen anew for each repeat.
    if (repeat && receiver != s_keyFocus && !(winner & FRAME_HOTKEY_REPEAT))
        return;
    // Noted before the send, because the handler may disable or destroy the receiver, and that
    // must find the node. It stores the key as sent, so the key up carries the same code even if
    // the key map changes meanwhile. Repeats add no node, so one press gives one key up.
    if (!repeat) {
        auto node = new (MemAlloc(sizeof(FrameKeyDispatchNode))) FrameKeyDispatchNode{dispatched, winner, receiver, {}, {}};
        record->m_list.LinkTail(node);
        receiver->key.m_dispatchList.LinkTail(node);
    }
    FrameKeyMsg msg{dispatched, event.repeat, event.modifiers};
    IKeySend(receiver, FRAME_MSG_KEY_DOWN, &msg);
}

// Goes to the frame that got the key down, wherever the focus is now. A key without a record is
// ignored.
void CFrameKey::RouteKeyUp(uint32_t key, uint32_t flags, uint32_t modifiers) {
    FrameKeyMsg event{key, flags, modifiers};
    FrameKeyPressRecord* record = s_keyPressed.Find(FrameKeyRegKey(event.key));
    if (!record)
        return;
    // Handlers may release other held keys of this record (by disabling or destroying).
    while (FrameKeyDispatchNode* node = record->m_list.Head()) {
        Frame* frame = node->frame;
        FrameKeyMsg msg{node->key, event.repeat, event.modifiers};
        // Freed before the send, since the handler may destroy the frame along with its nodes.
        IKeyFreeDispatch(node);
        IKeySend(frame, FRAME_MSG_KEY_UP, &msg);
        // Looked up again because a handler may have removed the record itself, for instance by
        // releasing the root frame.
        record = s_keyPressed.Find(FrameKeyRegKey(event.key));
        if (!record)
            return;
    }
    // With the record gone, the next down of this key counts as a new press.
    s_keyPressed.Remove(record);
    record->~FrameKeyPressRecord();
    MemFree(record);
}

void FrameKeyOnKeyDown(const EventInfo* info, const void* payload) {
    FrameKeyMsg event;
    if (IKeyRead(info, payload, &event))
        CFrameKey::RouteKeyDown(event.key, event.repeat, event.modifiers);
}

void FrameKeyOnKeyUp(const EventInfo* info, const void* payload) {
    FrameKeyMsg event;
    if (IKeyRead(info, payload, &event))
        CFrameKey::RouteKeyUp(event.key, event.repeat, event.modifiers);
}

void FrameKeyOnChar(const EventInfo* info, const void* payload) {
    FrameCharMsg event;
    if (!IKeyRead(info, payload, &event))
        return;
    FrameKeyRegNode* best = nullptr;
    // Hooks compete by the same rules as hotkeys. One that may not take input is passed over, so a
    // hook on a hidden frame does not block the focus.
    for (FrameKeyRegNode* node = s_keyHooks.Head(); node; node = s_keyHooks.Next(node)) {
        if (IKeyIsBetter(node->frame, node->flags, best ? best->frame : nullptr, best ? best->flags : 0, FRAME_KEY_HOOK))
            best = node;
    }
    if (best) {
        // The winning hook takes the character either way: a repeat it did not ask for is dropped
        // and does not reach the focus.
        if (!(event.flags & FRAME_CHAR_REPEAT) || (best->flags & FRAME_HOTKEY_REPEAT))
            IKeySend(best->frame, FRAME_MSG_CHAR, &event);
        return;
    }
    // Only the frame that got the key down hears its characters.
    if (s_keyFocus && !s_keyFocus->key.m_dispatchList.IsEmpty())
        IKeySendToFocus(FRAME_MSG_CHAR, &event);
}

// Input-method characters skip the hooks and do not require the focus to hold a key.
void FrameKeyOnImeChar(const EventInfo* info, const void* payload) {
    FrameCharMsg event;
    if (IKeyRead(info, payload, &event))
        IKeySendToFocus(FRAME_MSG_CHAR, &event);
}

void FrameKeyOnImeEvent(const EventInfo* info, const void* payload) {
    auto bytes = static_cast<const uint8_t*>(payload);
    switch (info->id) {
    case EVENT_IME_CANDIDATE_UPDATE:
    case EVENT_IME_CANDIDATE_OPEN: {
        FrameImeCandidateMsg msg;
        if (!IKeyRead(info, payload, &msg.words))
            return;
        // Points into the event's payload just behind the words, so a receiver that wants the data
        // later must copy it.
        msg.data = bytes + sizeof(msg.words);
        IKeySendToFocus(info->id == EVENT_IME_CANDIDATE_OPEN ? FRAME_MSG_IME_CANDIDATE_OPEN
                                                             : FRAME_MSG_IME_CANDIDATE_UPDATE,
                        &msg);
        break;
    }
    case EVENT_IME_CANDIDATE_CLOSE:
        IKeySendToFocus(FRAME_MSG_IME_CANDIDATE_CLOSE, nullptr);
        break;
    case EVENT_IME_READING: {
        FrameImeReadingMsg msg;
        if (!IKeyRead(info, payload, &msg.words))
            return;
        msg.data = bytes + sizeof(msg.words);
        // A reading event whose second word is zero is passed on as a close.
        if (msg.words[1])
            IKeySendToFocus(FRAME_MSG_IME_READING, &msg);
        else
            IKeySendToFocus(FRAME_MSG_IME_READING_CLOSE, nullptr);
        break;
    }
    case EVENT_IME_READING_CLOSE:
        IKeySendToFocus(FRAME_MSG_IME_READING_CLOSE, nullptr);
        break;
    case EVENT_IME_COMPOSITION_CURSOR: {
        FrameImeCursorMsg msg;
        if (IKeyRead(info, payload, &msg.words))
            IKeySendToFocus(FRAME_MSG_IME_COMPOSITION_CURSOR, &msg);
        break;
    }
    case EVENT_IME_COMPOSITION: {
        uint32_t header[9];
        if (!IKeyRead(info, payload, &header))
            return;
        // The string and the clauses must lie inside the event.
        uint64_t rest = info->bytes - sizeof(header);
        uint32_t clauses = header[5], stringBytes = header[6];
        // IKeyRead has made sure that the event covers the header, so rest does not wrap. The
        // string is tested first, which keeps the subtraction from going below zero, and the
        // product is taken in 64 bits so a huge clause count cannot overflow. An event of 60 bytes
        // leaves 24 after the header; a string of 8 then leaves 16 for clauses.
        if (stringBytes > rest || uint64_t(clauses) * sizeof(ImeClause) > rest - stringBytes)
            return;
        FrameImeCompositionMsg msg;
        MemCopy(msg.words, header, sizeof(msg.words));
        msg.string = reinterpret_cast<const char16_t*>(bytes + sizeof(header));
        // Counted in UTF-16 units, two bytes each. The clauses follow directly after the string.
        msg.length = stringBytes / 2;
        msg.attributes = clauses ? bytes + sizeof(header) + stringBytes : nullptr;
        msg.attributeCount = clauses;
        IKeySendToFocus(FRAME_MSG_IME_COMPOSITION, &msg);
        break;
    }
    default:
        break;
    }
}

void FrameKeyOnInputMode(uint32_t kind, uint32_t mode) {
    FrameImeStateMsg msg{kind, mode};
    IKeySendToFocus(FRAME_MSG_IME_STATE, &msg);
}

// An id of 0 takes the focus away without giving it to another frame.
int FrameSetKeyFocus(FrameId frameId) {
    return FrameKeySetFocus(frameId ? FrameFromId(frameId) : nullptr);
}

FrameId FrameGetKeyFocus() {
    return s_keyFocus ? s_keyFocus->msg.m_id : 0;
}

void FrameAddHotkey(FrameId frameId, uint32_t key, uint32_t flags) {
    Frame* frame = IKeyFrame(frameId);
    ASSERT_MSG(key != FRAME_KEY_HOOK, "key != FRAME_KEY_HOOK");
    FrameKeyRegRecord* record = s_keyHotkeys.Find(FrameKeyRegKey(key));
    if (!record) {
        record = new (MemAlloc(sizeof(FrameKeyRegRecord))) FrameKeyRegRecord;
        record->SetValue(key);
        s_keyHotkeys.Add(record);
    }
    for (FrameKeyRegNode* node = record->m_list.Head(); node;) {
        FrameKeyRegNode* next = record->m_list.Next(node);
        if (node->frame == frame) {
            // The same hotkey again, or one already covered by this frame's any-modifiers entry,
            // changes nothing. Other frames' entries on the key are left alone.
            if (node->flags == (flags | FRAME_HOTKEY_SYSTEM) || (node->flags & FRAME_HOTKEY_ANY_MODIFIERS))
                return;
            // An any-modifiers registration replaces the specific ones.
            if (flags & FRAME_HOTKEY_ANY_MODIFIERS) {
                // Not done through IKeyFreeReg, which would also free the record once its list is
                // empty, and the record is still needed for the new node.
                node->~FrameKeyRegNode();
                MemFree(node);
            }
        }
        node = next;
    }
    // The system flag is added to each hotkey; it is what lets function keys win over the focus in
    // IKeyIsBetter.
    auto node = new (MemAlloc(sizeof(FrameKeyRegNode))) FrameKeyRegNode{key, flags | FRAME_HOTKEY_SYSTEM, frame, {}, {}};
    record->m_list.LinkTail(node);
    frame->key.m_registerList.LinkTail(node);
}

// Removes the registrations whose flags equal the ones given, apart from the system flag that
// FrameAddHotkey added. A frame with Ctrl and Shift entries on one key loses just the one named.
void FrameRemoveHotkey(FrameId frameId, uint32_t key, uint32_t flags) {
    Frame* frame = IKeyFrame(frameId);
    FrameKeyRegRecord* record = s_keyHotkeys.Find(FrameKeyRegKey(key));
    if (!record || key == FRAME_KEY_HOOK)
        return;
    for (FrameKeyRegNode* node = record->m_list.Head(); node;) {
        // Read before the node may be freed.
        FrameKeyRegNode* next = record->m_list.Next(node);
        // The record goes with its last node, after which `next` is null.
        if (node->frame == frame && (node->flags & ~FRAME_HOTKEY_SYSTEM) == flags)
            IKeyFreeReg(node);
        node = next;
    }
}

// The frame's list holds its key hook as well, so that goes too.
void FrameRemoveHotkeys(FrameId frameId) {
    Frame* frame = IKeyFrame(frameId);
    while (FrameKeyRegNode* node = frame->key.m_registerList.Head())
        IKeyFreeReg(node);
}

void FrameAddKeyHook(FrameId frameId, uint32_t flags) {
    Frame* frame = IKeyFrame(frameId);
    // A frame has at most one hook: adding another replaces the old one with its flags and goes to
    // the end of the list. Unlike hotkeys, a hook keeps its flags exactly as given.
    for (FrameKeyRegNode* node = frame->key.m_registerList.Head(); node; node = frame->key.m_registerList.Next(node)) {
        if (node->key == FRAME_KEY_HOOK) {
            IKeyFreeReg(node);
            break;
        }
    }
    auto node = new (MemAlloc(sizeof(FrameKeyRegNode))) FrameKeyRegNode{FRAME_KEY_HOOK, flags, frame, {}, {}};
    s_keyHooks.LinkTail(node);
    frame->key.m_registerList.LinkTail(node);
}

void FrameRemoveKeyHook(FrameId frameId) {
    Frame* frame = IKeyFrame(frameId);
    for (FrameKeyRegNode* node = frame->key.m_registerList.Head(); node; node = frame->key.m_registerList.Next(node)) {
        if (node->key == FRAME_KEY_HOOK) {
            IKeyFreeReg(node);
            // Must stop here, since the loop's step would read the freed node; there is no second
            // hook to find.
            return;
        }
    }
}

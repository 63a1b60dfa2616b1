// The bodies behind the controls' public functions, one per shape and message id.
#include "Engine/Controls/Ctl.h"

#include "Base/Rtl/Err.h"

namespace {

// The word travels inside the pointer argument itself, so a receiver must turn the pointer back
// into an integer and never dereference it. Word 5 arrives as a pointer whose value is 5, and word
// 0 arrives as a null pointer.
const void* ICtlMsgWord(uintptr_t word) {
    return reinterpret_cast<const void*>(word);
}

void ICtlMsgSend(FrameId frameId, uint32_t msgId) {
    FrameSendMessage(frameId, msgId, nullptr, nullptr);
}

// Sends the address of a pair held on this stack frame, so a receiver that needs the words after
// it returns has to copy them.
void ICtlMsgSetPair(FrameId frameId, uint32_t msgId, uintptr_t first, uintptr_t second) {
    CtlPairMsg pair{first, second};
    FrameSendMessage(frameId, msgId, &pair, nullptr);
}

// The word starts at 0, so a control that writes nothing reads as 0 rather than as
// whatever the stack held.
uintptr_t ICtlMsgGet(FrameId frameId, uint32_t msgId, uintptr_t argument) {
    uintptr_t word = 0;
    FrameSendMessage(frameId, msgId, ICtlMsgWord(argument), &word);
    return word;
}

} // namespace

void CtlSendMsg71(FrameId frameId) {
    ICtlMsgSend(frameId, 71);
}
void CtlSendMsg74(FrameId frameId) {
    ICtlMsgSend(frameId, 74);
}
void CtlSendMsg80(FrameId frameId) {
    ICtlMsgSend(frameId, 80);
}

void CtlSetMsg72(FrameId frameId, uintptr_t word) {
    FrameSendMessage(frameId, 72, ICtlMsgWord(word), nullptr);
}
void CtlSetMsg75(FrameId frameId, uintptr_t word) {
    FrameSendMessage(frameId, 75, ICtlMsgWord(word), nullptr);
}
void CtlSetMsg78(FrameId frameId, uintptr_t word) {
    FrameSendMessage(frameId, 78, ICtlMsgWord(word), nullptr);
}
void CtlSetMsg79(FrameId frameId, uintptr_t word) {
    FrameSendMessage(frameId, 79, ICtlMsgWord(word), nullptr);
}
void CtlSetMsg80(FrameId frameId, uintptr_t word) {
    FrameSendMessage(frameId, 80, ICtlMsgWord(word), nullptr);
}
void CtlSetMsg81(FrameId frameId, uintptr_t word) {
    FrameSendMessage(frameId, 81, ICtlMsgWord(word), nullptr);
}

// Passes the address of the float, not its bits in a word. Message 74 is also sent bare, with a
// pair and as a query in this file, so the caller must pick the shape that the control behind
// frameId reads for that id.
void CtlSetMsg74(FrameId frameId, float value) {
    FrameSendMessage(frameId, 74, &value, nullptr);
}
// The flags go by address here, unlike the CtlSetMsg functions that put a word in the pointer.
void CtlSetRefMsg77(FrameId frameId, uint32_t flags) {
    FrameSendMessage(frameId, 77, &flags, nullptr);
}

void CtlSetPairMsg74(FrameId frameId, uintptr_t first, uintptr_t second) {
    ICtlMsgSetPair(frameId, 74, first, second);
}
void CtlSetPairMsg78(FrameId frameId, uintptr_t first, uintptr_t second) {
    ICtlMsgSetPair(frameId, 78, first, second);
}
void CtlSetPairMsg84(FrameId frameId, uintptr_t first, uintptr_t second) {
    ICtlMsgSetPair(frameId, 84, first, second);
}

uintptr_t CtlGetMsg71(FrameId frameId) {
    return ICtlMsgGet(frameId, 71, 0);
}
uintptr_t CtlGetMsg73(FrameId frameId) {
    return ICtlMsgGet(frameId, 73, 0);
}
uintptr_t CtlGetMsg74b(FrameId frameId) {
    return ICtlMsgGet(frameId, 74, 0);
}
uintptr_t CtlGetMsg75(FrameId frameId) {
    return ICtlMsgGet(frameId, 75, 0);
}
uintptr_t CtlGetMsg72b(FrameId frameId) {
    return ICtlMsgGet(frameId, 72, 0);
}
uintptr_t CtlGetMsg72(FrameId frameId) {
    return ICtlMsgGet(frameId, 72, 0);
}
uintptr_t CtlGetMsg73Raw(FrameId frameId) {
    return ICtlMsgGet(frameId, 73, 0);
}
uintptr_t CtlGetMsg74(FrameId frameId) {
    return ICtlMsgGet(frameId, 74, 0);
}
// The only getter here that hands the control an argument; the others send word 0.
uintptr_t CtlGetByMsg76(FrameId frameId, uintptr_t word) {
    return ICtlMsgGet(frameId, 76, word);
}

// The control fills the caller's record and a copy of it is returned. Nothing is cleared first, so
// a control that writes nothing leaves the earlier contents to be returned. The record must not be
// null, since it is read back here.
CtlRangeMsg CtlGetIntoMsg75(CtlRangeMsg* record, FrameId frameId) {
    ASSERT_MSG(record, "record");
    FrameSendMessage(frameId, 75, nullptr, record);
    return *record;
}

// The size of the record is not checked or passed on, so the caller must supply the type that the
// control writes for message 71.
void CtlGetIntoMsg71(void* record, FrameId frameId) {
    ASSERT_MSG(record, "record");
    FrameSendMessage(frameId, 71, nullptr, record);
}

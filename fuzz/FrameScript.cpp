// fuzz-libs: Frame
// Byte scripts of frame operations: create, close, destroy, subscribe, broadcast,
// send, layers, reorder and popups, also run from inside the frames' own handlers
// (notifications, close questions, broadcasts, sent messages), so that handlers
// destroy arbitrary frames, their own and their ancestors among them, mid-sequence.
// Each class keeps a heap instance from its create to its destroy message, so a
// missed or doubled pair shows as a leak or a double free.
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/Frame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

const uint8_t* s_data;
size_t s_size;
size_t s_pos;
int s_depth;
uint32_t s_highestId;

constexpr uint32_t FUZZ_UI_MSGS[] = {UI_MSG + 1, UI_MSG + 2, FRAME_MSG_EX + 5};

uint8_t IFuzzByte() {
    return s_pos < s_size ? s_data[s_pos++] : 0;
}

// A live frame other than the root, or 0.
FrameId IFuzzPick() {
    uint8_t b = IFuzzByte();
    if (s_highestId < 2)
        return 0;
    FrameId id = 2 + b % (s_highestId - 1);
    return FrameIsValid(id) ? id : 0;
}

void IFuzzStep();

int IFuzzProc(const FrameMsgHdr* hdr, const void* param, void* result);
int IFuzzBaseProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        *hdr->param = MemAlloc(16);
        return 0;
    case FRAME_MSG_DESTROY:
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        return 0;
    case FRAME_MSG_CLOSE_QUERY:
        if (result && (IFuzzByte() & 7) == 0)
            *static_cast<uint32_t*>(result) = 1;
        break;
    case FRAME_MSG_NOTIFY_SELF:
        if (result && (IFuzzByte() & 7) == 0)
            *static_cast<uint32_t*>(result) = 1;
        break;
    case FRAME_MSG_CREATED:
    case FRAME_MSG_NOTIFY:
        break;
    default:
        if (hdr->msgId < FRAME_MSG_EX)
            return 0;
        break;
    }
    // Handlers run script steps of their own.
    if (s_depth < 4 && (IFuzzByte() & 1)) {
        ++s_depth;
        IFuzzStep();
        --s_depth;
    }
    return FrameDefProc(hdr, param, result);
}

int IFuzzProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *static_cast<const FrameClassQuery*>(param)->baseProc = IFuzzBaseProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        *hdr->param = MemAlloc(8);
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

void IFuzzStep() {
    uint8_t op = IFuzzByte();
    switch (op % 12) {
    case 0:
    case 1: {
        FrameId parent = IFuzzPick();
        uint8_t bits = IFuzzByte();
        uint32_t style = (bits & 1 ? FRAME_STYLE_POPUP : bits & 2 ? FRAME_STYLE_OVERLAY : 0) |
                         (bits & 4 ? FRAME_STYLE_HIDDEN : 0);
        int32_t code = int32_t(bits >> 5) - 2; // the tooltip and drag-image codes too
        FrameProc proc = bits & 8 ? nullptr : bits & 16 ? IFuzzBaseProc : IFuzzProc;
        FrameId id = FrameCreate(parent, style, code, proc, nullptr, bits & 2 ? u"name" : nullptr);
        if (id > s_highestId)
            s_highestId = id;
        break;
    }
    case 2:
        if (FrameId id = IFuzzPick())
            FrameDestroy(id);
        break;
    case 3:
        if (FrameId id = IFuzzPick())
            FrameClose(id);
        break;
    case 4:
        if (FrameId id = IFuzzPick())
            FrameDestroyChildren(id);
        break;
    case 5:
        if (FrameId id = IFuzzPick())
            FrameSubscribe(id, FUZZ_UI_MSGS[IFuzzByte() % 3]);
        break;
    case 6:
        if (FrameId id = IFuzzPick())
            FrameUnsubscribe(id, FUZZ_UI_MSGS[IFuzzByte() % 3]);
        break;
    case 7: {
        uint32_t result = 0;
        FrameBroadcast(FUZZ_UI_MSGS[IFuzzByte() % 3], nullptr, &result);
        break;
    }
    case 8:
        if (FrameId id = IFuzzPick())
            FrameSendMessage(id, FRAME_MSG_EX + IFuzzByte() % 3, nullptr, nullptr);
        break;
    case 9:
        if (FrameId id = IFuzzPick())
            FrameSetLayer(id, int32_t(IFuzzByte() % 5) - 2);
        break;
    case 10: {
        FrameId id = IFuzzPick();
        FrameId sibling = IFuzzPick();
        if (id && (!sibling || (sibling != id && FrameGetParent(sibling) == FrameGetParent(id))))
            FrameReorder(id, IFuzzByte() % 3, sibling);
        break;
    }
    case 11:
        if (FrameId id = IFuzzPick())
            FrameActivatePopup(id);
        if (!s_depth)
            FrameIdReleasePending();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    s_data = data;
    s_size = size;
    s_pos = 0;
    s_depth = 0;
    s_highestId = 1;
    FrameInitialize();
    while (s_pos < s_size)
        IFuzzStep();
    FrameShutdown();
    FrameIdReleasePending();
    return 0;
}

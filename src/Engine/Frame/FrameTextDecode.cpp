// Coded strings decoded on behalf of frames: one pending request per (frame, value), the
// newest replacing an older one, and none outliving its frame.
#include "Engine/Frame/FrameObject.h"
#include "Engine/Text/Text.h"

#include <new>

namespace {

// Keeps a table of decodes in progress, keyed by frame and caller value, and passes each result on
// as a message. FrameDecodeText records a request and hands its address to the text system as the
// callback parameter; IDecodeResult or IDecodeCancel ends it, both through IDecodeFree. The
// frame's m_decodes counts its entries in the table and must change together with it.
struct DecodeKey {
    FrameId frameId = 0;
    uint32_t userValue = 0;
    uint32_t GetHash() const { return MemHashU32(frameId * 0x9E3779B1u ^ userValue); }
    bool operator==(const DecodeKey& other) const {
        return frameId == other.frameId && userValue == other.userValue;
    }
};

struct DecodeRequest : DecodeKey {
    THashLink<DecodeRequest> m_link;
};

THash<DecodeRequest, DecodeKey> s_decodeTable(LinkOffset<DecodeRequest>(&DecodeRequest::m_link));

void IDecodeResult(uintptr_t param, const char16_t* text);

void IDecodeFree(DecodeRequest* request) {
    s_decodeTable.Remove(request);
    // The frame may be gone by now, so its counter is touched only while the id validates.
    if (Frame* frame = CFrameMsg::Validate(request->frameId) ? FrameFromId(request->frameId) : nullptr)
        --frame->text.m_decodes;
    request->~DecodeRequest();
    MemFree(request);
}

void IDecodeCancel(DecodeRequest* request) {
    // The callback and parameter must be the same pair that was given to TextDecode.
    TextDecodeCancel(IDecodeResult, reinterpret_cast<uintptr_t>(request));
    IDecodeFree(request);
}

void IDecodeResult(uintptr_t param, const char16_t* text) {
    auto* request = reinterpret_cast<DecodeRequest*>(param);
    ASSERT_MSG(request, "ptr");
    // Value and id are copied out before the request is freed. Freeing precedes the message so
    // that a handler can ask for the same value again without finding this finished request.
    FrameTextDecodedMsg msg{request->userValue, text};
    FrameId frameId = request->frameId;
    IDecodeFree(request);
    if (CFrameMsg::Validate(frameId))
        FrameMsgSendToClasses(FrameFromId(frameId), FRAME_MSG_TEXT_DECODED, &msg, nullptr);
}

} // namespace

void FrameDecodeText(FrameId frameId, const char16_t* coded, uint32_t userValue) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(CFrameMsg::Validate(frameId), "Validate(id)");
    ASSERT_MSG(coded, "string");
    DecodeKey key;
    key.frameId = frameId;
    key.userValue = userValue;
    if (DecodeRequest* old = s_decodeTable.Find(key))
        IDecodeCancel(old);
    auto* request = new (MemAlloc(sizeof(DecodeRequest))) DecodeRequest;
    // The key must be set before the table takes the request, since it is hashed by it.
    static_cast<DecodeKey&>(*request) = key;
    s_decodeTable.Add(request);
    ++FrameFromId(frameId)->text.m_decodes;
    // The result may come before TextDecode returns; the request is already recorded.
    TextDecode(coded, IDecodeResult, reinterpret_cast<uintptr_t>(request));
}

void FrameTextCancelFrame(Frame* frame) {
    // Spares frames without requests a walk over the whole table.
    if (!frame->text.m_decodes)
        return;
    FrameId frameId = frame->msg.m_id;
    for (DecodeRequest* request = s_decodeTable.Head(); request;) {
        // Fetched first, because cancelling frees the request and its link.
        DecodeRequest* next = s_decodeTable.Next(request);
        if (request->frameId == frameId)
            IDecodeCancel(request);
        request = next;
    }
}

uint32_t FrameTextGetPendingDecodes() {
    uint32_t count = 0;
    for (DecodeRequest* request = s_decodeTable.Head(); request; request = s_decodeTable.Next(request))
        ++count;
    return count;
}

void CFrameText::Release(Frame* frame) {
    FrameTextCancelFrame(frame);
}

/*
 * Implements two tooltip frame procedures on top of UiCtlTipProc. Both put one coded-text child
 * into the frame and answer the measure message from it themselves. UiTipTextProc sets the text
 * once at creation, while UiTipFactoryProc keeps a UiTipSource in the frame's parameter slot from
 * create to destroy, offers it the messages it does not handle itself and rereads the text when
 * the source reports a change.
 */
#include "Kv/Ui/UiTip.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Kv/Ui/Controls/UiCtl.h"

#include <algorithm>
#include <new>

namespace {

constexpr uint32_t TIP_TEXT_STYLE = 640;
// Child code under which the text frame is created and later found again, for measuring and for
// new text.
constexpr int32_t TIP_TEXT_CODE = 0;

struct UiTipFactoryState {
    UiTipSource* source;
};

FrameId IUiTipCreateText(FrameId id, const char16_t* coded) {
    FrameId text = FrameCreate(id, TIP_TEXT_STYLE, TIP_TEXT_CODE, CtlTextMlProc, nullptr, nullptr);
    FrameSetMouseInputMask(text, 0, ~0u);
    CtlTextMlSetCodedText(text, coded);
    return text;
}

float IUiTipMaxWidth(uint32_t style) {
    if (style & UI_TIP_STYLE_NARROW)
        return 200;
    if (style & UI_TIP_STYLE_WIDE)
        return 600;
    return 400;
}

// The given width, at most the style's; the markup text's height at that width.
void IUiTipMeasure(const FrameMsgHdr* hdr, const FrameMeasureMsg& msg) {
    // With 500 available and no width style this gives 400; with 300 available it stays 300.
    float width = std::min(msg.availWidth, IUiTipMaxWidth(hdr->style));
    float height = 0;
    if (FrameId text = FrameGetChild(hdr->frameId, TIP_TEXT_CODE))
        height = FrameMeasure(text, {width, msg.availHeight}).y;
    *msg.desired = {width, height};
}

// Create messages carry a pointer to the creator's pointer, so one level is taken off here.
const void* IUiTipCreateParam(const void* param) {
    return *static_cast<const void* const*>(param);
}

} // namespace

int UiTipTextProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = UiCtlTipProc;
        break;
    case FRAME_MSG_CREATE: {
        auto coded = static_cast<const char16_t*>(IUiTipCreateParam(param));
        ASSERT_MSG(coded, "msg.createParam");
        IUiTipCreateText(hdr->frameId, coded);
        break;
    }
    case FRAME_MSG_MEASURE:
        IUiTipMeasure(hdr, *static_cast<const FrameMeasureMsg*>(param));
        // Returns without FrameDefProc, so default handling cannot replace the size just written.
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiTipFactoryProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    auto state = hdr->param ? static_cast<UiTipFactoryState*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = UiCtlTipProc;
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_CREATE: {
        auto create = static_cast<const UiTipFactoryCreate*>(IUiTipCreateParam(param));
        ASSERT_MSG(create && create->factory, "createParam.factory");
        ASSERT_MSG(!state, "!*hdr.param");
        state = new (MemAlloc(sizeof(UiTipFactoryState), MEM_FLAG_ZERO, __FILE__)) UiTipFactoryState;
        // The frame owns the source from here and destroys it with delete, so the factory must
        // return an object made with plain new that nobody else frees.
        state->source = create->factory(create->param);
        ASSERT_MSG(state->source, "source");
        *hdr->param = state;
        TArray<uint32_t> msgIds;
        state->source->GetSubscriptions(&msgIds);
        for (uint32_t msgId : msgIds)
            FrameSubscribe(id, msgId);
        IUiTipCreateText(id, state->source->GetText());
        return FrameDefProc(hdr, param, result);
    }
    case FRAME_MSG_DESTROY:
        if (state) {
            delete state->source;
            state->~UiTipFactoryState();
            MemFree(state);
            *hdr->param = nullptr;
        }
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_MEASURE:
        IUiTipMeasure(hdr, *static_cast<const FrameMeasureMsg*>(param));
        return 0;
    default:
        break;
    }
    // Sees each message not returned above, subscribed or not. The result only decides whether the
    // text is read again; the message still goes on to FrameDefProc.
    if (state && state->source->OnMessage(hdr, param, result)) {
        if (FrameId text = FrameGetChild(id, TIP_TEXT_CODE))
            CtlTextMlSetCodedText(text, state->source->GetText());
    }
    return FrameDefProc(hdr, param, result);
}

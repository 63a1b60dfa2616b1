/*
 * Shows a piece of static text in a frame, driven entirely by messages sent to CtlTextProc.
 * Creation puts a state object into the frame's param slot, and later messages find it there. Text
 * arrives coded or plain, is held by CtlCodedText, and becomes content when a paint-done message
 * names the text layer. Setters therefore store the value and clear that layer, and also
 * invalidate the size when the text or its flags change. The free functions at the end wrap the
 * messages for callers.
 */
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlCodedText.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"

#include <new>

namespace {

class CCtlText {
public:
    // Virtual because ICtlTextDestroy destroys either type through a CCtlText pointer.
    virtual ~CCtlText() = default;
    virtual void BuildContent(const FrameMsgHdr* hdr, const FramePaintDoneMsg& done);

    CtlCodedText m_text;
    uint32_t m_color = 0;
    uint32_t m_flags = 0;
};

// Keeps the laid-out models so that their colour can change without a new layout.
class CCtlTextModel : public CCtlText {
public:
    ~CCtlTextModel() override { CloseModels(); }
    void BuildContent(const FrameMsgHdr* hdr, const FramePaintDoneMsg& done) override;
    // Closes the owned handles, then drops them, so a second call finds an empty array and closes
    // nothing twice.
    void CloseModels() {
        for (HGrModel model : m_models)
            HandleClose(model);
        m_models.SetCount(0);
    }
    // Recolours finished models in place; the text layer is neither cleared nor laid out again.
    void ApplyModelColor() {
        for (HGrModel model : m_models)
            GrModelSetColor(model, m_modelColor);
    }

    // Owned handles of the latest layout, filled by FrameContentAddText.
    TArray<HGrModel> m_models{64};
    // Separate from m_color, which goes into the layout itself. This one is set on the finished
    // models and so has to be applied again after a layout.
    uint32_t m_modelColor = 0xFFFFFFFF;
};

// Maps the control's style bits to layout flags, one independent test per bit, so combinations add
// up: CENTER_H with SINGLE_LINE gives FRAME_TEXT_CENTER | FRAME_TEXT_SINGLE_LINE. Painting and
// measuring both call it, which keeps the measured size in line with the drawn text.
uint32_t ICtlTextLayoutFlags(uint32_t style) {
    uint32_t flags = 0;
    if (style & CTLTEXT_STYLE_CENTER_H)
        flags |= FRAME_TEXT_CENTER;
    if (style & CTLTEXT_STYLE_RIGHT)
        flags |= FRAME_TEXT_RIGHT;
    if (style & CTLTEXT_STYLE_BOTTOM)
        flags |= FRAME_TEXT_BOTTOM;
    if (style & CTLTEXT_STYLE_CENTER_V)
        flags |= FRAME_TEXT_VCENTER;
    if (style & CTLTEXT_STYLE_SINGLE_LINE)
        flags |= FRAME_TEXT_SINGLE_LINE;
    return flags;
}

// Shared by both object types. A null models pointer means that no model handles are asked for.
void ICtlTextLayOut(const FrameMsgHdr* hdr, const CCtlText& text, const FramePaintDoneMsg& done,
                    TArray<HGrModel>* models) {
    // Alpha 0 takes the text style's colour.
    FrameContentAddText(hdr->frameId, text.m_text.ShownText(), FRAME_TEXT_ALL,
                        {0, 0, done.width, done.height}, ICtlTextLayoutFlags(hdr->style), -1,
                        text.m_flags, text.m_color, nullptr, models, CTL_TEXT_LAYER);
}

void CCtlText::BuildContent(const FrameMsgHdr* hdr, const FramePaintDoneMsg& done) {
    // done.layers is a bit mask of layers; without this test a paint of some other layer would add
    // the text a second time.
    if (m_text.Shown() && (done.layers & (1u << CTL_TEXT_LAYER)))
        ICtlTextLayOut(hdr, *this, done, nullptr);
}

void CCtlTextModel::BuildContent(const FrameMsgHdr* hdr, const FramePaintDoneMsg& done) {
    if (!m_text.Shown() || !(done.layers & (1u << CTL_TEXT_LAYER)))
        return;
    // The old handles have to go before the array is passed to the new layout, or they would be
    // mixed with the new ones.
    CloseModels();
    ICtlTextLayOut(hdr, *this, done, &m_models);
    // New models know nothing of a colour set earlier, so it is applied after each layout.
    ApplyModelColor();
}

// Gives null when the frame has no param slot, and also after ICtlTextDestroy has cleared the
// slot.
CCtlText* ICtlTextGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CCtlText*>(*hdr->param) : nullptr;
}

void ICtlTextRebuild(FrameId frameId) {
    FrameContentClearLayers(frameId, 1u << CTL_TEXT_LAYER);
}

void ICtlTextCreate(const FrameMsgHdr* hdr, const void* param) {
    bool model = hdr->style & CTLTEXT_STYLE_MODEL;
    // The size has to match the type constructed below, since both are built in place in this
    // block.
    size_t bytes = model ? sizeof(CCtlTextModel) : sizeof(CCtlText);
    void* block = MemAlloc(bytes, MEM_FLAG_ZERO, __FILE__);
    CCtlText* text = model ? new (block) CCtlTextModel : new (block) CCtlText;
    *hdr->param = text;
    // The create parameter points at a record whose first word is the coded text.
    auto record = param ? *static_cast<const void* const*>(param) : nullptr;
    // A null at any of the three levels (parameter, record, coded text) leaves the control without
    // text.
    if (CodedString coded = record ? *static_cast<const CodedString*>(record) : nullptr)
        text->m_text.SetCoded(hdr->frameId, coded);
    FrameSetMouseInputMask(hdr->frameId, 0, 0xFFFFFFFFu);
    FrameSubscribe(hdr->frameId, FRAME_MSG_LANGUAGE_CHANGED);
}

void ICtlTextDestroy(const FrameMsgHdr* hdr) {
    if (CCtlText* text = ICtlTextGet(hdr)) {
        // The object was built with placement new, so its destructor is called by hand before the
        // memory is returned. Clearing the slot afterwards makes ICtlTextGet return null for the
        // rest of this message.
        text->~CCtlText();
        MemFree(text);
        *hdr->param = nullptr;
    }
}

void ICtlTextMeasure(const FrameMsgHdr* hdr, const CCtlText& text, const FrameMeasureMsg& msg) {
    if (!text.m_text.Shown()) {
        // Without text a single-line control still claims one line of height, at width 0, so a row
        // does not collapse while it is empty. Other styles measure 0 by 0.
        float line =
            (hdr->style & CTLTEXT_STYLE_SINGLE_LINE) ? FrameGetFontHeight(hdr->frameId) : 0;
        *msg.desired = {0, line};
        return;
    }
    *msg.desired =
        FrameMeasureText(hdr->frameId, text.m_text.ShownText(), FRAME_TEXT_ALL,
                         {0, 0, msg.availWidth, msg.availHeight}, ICtlTextLayoutFlags(hdr->style),
                         -1, text.m_flags, text.m_color, nullptr);
}

// Messages of the control itself; true when handled.
bool ICtlTextOwnMessage(const FrameMsgHdr* hdr, CCtlText* text, const void* param, void* result) {
    // Colour and flag setters carry their value in the pointer itself; text setters use param as a
    // real pointer.
    uintptr_t word = reinterpret_cast<uintptr_t>(param);
    switch (hdr->msgId) {
    case CTL_TEXT_MSG_GET_CODED_TEXT:
        ASSERT_MSG(result, "codedText");
        // Head() supplies the coded form here, while CTL_TEXT_MSG_GET_TEXT below copies what is
        // shown.
        CtlCopyText(static_cast<TArray<char16_t>*>(result), text->m_text.Head());
        return true;
    case CTL_TEXT_MSG_GET_COLOR:
        ASSERT_MSG(result, "color");
        *static_cast<uint32_t*>(result) = text->m_color;
        return true;
    case CTL_TEXT_MSG_GET_TEXT:
        ASSERT_MSG(result, "decodedText");
        CtlCopyText(static_cast<TArray<char16_t>*>(result), text->m_text.ShownText());
        return true;
    case CTL_TEXT_MSG_SET_MODEL_COLOR: {
        // The downcast holds only for an object built as CCtlTextModel, which was decided by this
        // style at creation.
        ASSERT_MSG(FrameTestStyles(hdr->frameId, CTLTEXT_STYLE_MODEL),
                   "FrameTestStyles(hdr.frameId, CTLTEXT_STYLE_MODEL)");
        auto model = static_cast<CCtlTextModel*>(text);
        if (model->m_modelColor != uint32_t(word)) {
            model->m_modelColor = uint32_t(word);
            model->ApplyModelColor();
        }
        return true;
    }
    case CTL_TEXT_MSG_SET_COLOR:
        // An unchanged colour costs nothing. A changed one needs new content but leaves the
        // measured size alone, unlike the flags below.
        if (text->m_color != uint32_t(word)) {
            text->m_color = uint32_t(word);
            ICtlTextRebuild(hdr->frameId);
        }
        return true;
    case CTL_TEXT_MSG_SET_FLAGS:
        if (text->m_flags != uint32_t(word)) {
            text->m_flags = uint32_t(word);
            ICtlTextRebuild(hdr->frameId);
            FrameInvalidateSize(hdr->frameId);
        }
        return true;
    case CTL_TEXT_MSG_SET_CODED_TEXT:
        ASSERT_MSG(param, "codedText");
        text->m_text.SetCoded(hdr->frameId, static_cast<CodedString>(param));
        ICtlTextRebuild(hdr->frameId);
        FrameInvalidateSize(hdr->frameId);
        return true;
    case CTL_TEXT_MSG_SET_TEXT:
        ASSERT_MSG(param, "text");
        text->m_text.SetPlain(static_cast<const char16_t*>(param));
        ICtlTextRebuild(hdr->frameId);
        FrameInvalidateSize(hdr->frameId);
        return true;
    default:
        return false;
    }
}

} // namespace

// Creation runs on through the second switch, where no case takes it, and ends in FrameDefProc.
// Destruction gets there too, because the state is gone by the time it is looked up.
int CtlTextProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefProc;
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_CREATE:
        ICtlTextCreate(hdr, param);
        break;
    case FRAME_MSG_DESTROY:
        ICtlTextDestroy(hdr);
        break;
    default:
        break;
    }
    // Looked up after the create and destroy cases, so it reflects what they did to the slot.
    CCtlText* text = ICtlTextGet(hdr);
    if (text) {
        switch (hdr->msgId) {
        case FRAME_MSG_TEXT_DECODED: {
            auto msg = static_cast<const FrameTextDecodedMsg*>(param);
            text->m_text.Decoded(msg->text);
            ICtlTextRebuild(hdr->frameId);
            FrameInvalidateSize(hdr->frameId);
            // The parent hears of it last, when text and size are up to date. Nothing uses the
            // state afterwards, as a parent's handler may destroy the frame.
            FrameNotifyParent(hdr->frameId, CTL_TEXT_NOTIFY_DECODED,
                              reinterpret_cast<const void*>(uintptr_t(msg->userValue)), nullptr);
            return 0;
        }
        case FRAME_MSG_LANGUAGE_CHANGED:
            text->m_text.Redecode(hdr->frameId, static_cast<const FrameLanguageMsg*>(param)->flag);
            break;
        case FRAME_MSG_PAINT_DONE:
            text->BuildContent(hdr, *static_cast<const FramePaintDoneMsg*>(param));
            break;
        case FRAME_MSG_MEASURE: {
            // The default handler runs first so that the control's own measurement overwrites
            // whatever it stores; its return value is still passed back.
            int answer = FrameDefProc(hdr, param, result);
            ICtlTextMeasure(hdr, *text, *static_cast<const FrameMeasureMsg*>(param));
            return answer;
        }
        case FRAME_MSG_TEXT_STYLE:
            // A new text style can change the font, so the whole content goes and the size is
            // measured again.
            FrameContentClear(hdr->frameId);
            FrameInvalidateSize(hdr->frameId);
            break;
        default:
            if (ICtlTextOwnMessage(hdr, text, param, result))
                return 0;
            break;
        }
    }
    return FrameDefProc(hdr, param, result);
}

void CtlTextGetText(FrameId frameId, TArray<char16_t>* text) {
    ASSERT_MSG(text, "decodedText");
    // Emptied up front, so the caller gets an empty string if the frame does not answer the
    // message.
    CtlCopyText(text, u"");
    FrameSendMessage(frameId, CTL_TEXT_MSG_GET_TEXT, nullptr, text);
}

void CtlTextSetCodedText(FrameId frameId, CodedString codedText) {
    ASSERT_MSG(codedText, "codedText");
    // The coded string itself is the parameter here; the text button's version of this message
    // takes its address instead.
    FrameSendMessage(frameId, CTL_TEXT_MSG_SET_CODED_TEXT, codedText, nullptr);
}

void CtlTextSetText(FrameId frameId, const char16_t* text) {
    ASSERT_MSG(text, "text");
    FrameSendMessage(frameId, CTL_TEXT_MSG_SET_TEXT, text, nullptr);
}

/*
 * Implements a clickable piece of text that reacts to mouse and keys and tells its parent when it
 * is activated. CtlTextBtnProc owns the state in the frame's param slot and hands messages to
 * ICtlTextBtnMessage, whose result decides whether the default handler still sees them. The
 * pressed flag links a press to its release, and a style bit chooses which of the two activates.
 * Notifications may destroy the frame, so the code checks the frame's validity before going on.
 * Visual changes clear the content, which is laid out again on a paint-done message.
 */
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlCodedText.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"

#include <new>

namespace {

struct CtlTextBtn {
    // Set by a press and cleared by the release. A release that finds it false does not activate.
    bool pressed = false;
    CtlCodedText text;
    // These two colours and the flags match the anchor defaults that CtlTextMl sets in
    // ITextMlCreate.
    uint32_t color = 0xFF64BEEB;
    uint32_t hoverColor = 0xFF78D2FF;
    uint32_t flags = 0x100;
    TArray<HGrModel> models{64};
    uint32_t modelColor = 0xFFFFFFFF;

    // No destructor does this for the struct, so the destroy case has to call it before the object
    // goes.
    void CloseModels() {
        for (HGrModel model : models)
            HandleClose(model);
        models.SetCount(0);
    }
    void ApplyModelColor() {
        for (HGrModel model : models)
            GrModelSetColor(model, modelColor);
    }
};

CtlTextBtn* ICtlTextBtnGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CtlTextBtn*>(*hdr->param) : nullptr;
}

// Keys that act like a click while the button has the keyboard.
bool ICtlTextBtnKey(uint32_t key) {
    return key == KEY_RETURN || key == KEY_SPACE || key == KEY_NUMPAD_ENTER;
}

// result is handed to the parent as is: the address of a double-click word for a mouse press, null
// for a release or a key. The parent may destroy the frame in its handler, so btn must not be used
// after this call until the frame is known to be valid.
void ICtlTextBtnActivate(FrameId frameId, void* result) {
    FrameNotifyParent(frameId, CTL_TEXTBTN_NOTIFY_ACTIVATED, nullptr, result);
}

void ICtlTextBtnRepaint(FrameId frameId) {
    FrameContentClear(frameId);
}

// Builds the text content. Models are kept only with the model style; otherwise a null array is
// passed and no colour is applied.
void ICtlTextBtnPaint(const FrameMsgHdr* hdr, CtlTextBtn* btn, const FramePaintDoneMsg& done) {
    if (!btn->text.Shown() || !(done.layers & (1u << CTL_TEXTBTN_LAYER)))
        return;
    bool keep = hdr->style & CTL_TEXTBTN_STYLE_MODEL;
    if (keep)
        btn->CloseModels();
    // The colour is fixed when the text is laid out, which is why a hover change has to clear the
    // content.
    uint32_t color = FrameGetHoverFrame() == hdr->frameId ? btn->hoverColor : btn->color;
    FrameContentAddText(hdr->frameId, btn->text.ShownText(), FRAME_TEXT_ALL,
                        {0, 0, done.width, done.height}, FRAME_TEXT_VCENTER, -1, btn->flags, color,
                        nullptr, keep ? &btn->models : nullptr, CTL_TEXTBTN_LAYER);
    if (keep)
        btn->ApplyModelColor();
}

// Returns a reference into the sender's memory, so a value that must last is copied before the
// message ends.
template <typename T> const T& ICtlTextBtnIn(const void* param, const char* what) {
    ASSERT_MSG(param, what);
    return *static_cast<const T*>(param);
}

uint32_t* ICtlTextBtnOut(void* param, const char* what) {
    ASSERT_MSG(param, what);
    return static_cast<uint32_t*>(param);
}

// The control's own messages; true when not to be passed on.
bool ICtlTextBtnMessage(const FrameMsgHdr* hdr, CtlTextBtn* btn, const void* param, void* result) {
    FrameId id = hdr->frameId;
    bool onPress = hdr->style & CTL_TEXTBTN_STYLE_CLICK_ON_PRESS;
    // The setters' and getters' parameter points at the value.
    void* io = const_cast<void*>(param);
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE:
        ICtlTextBtnPaint(hdr, btn, *static_cast<const FramePaintDoneMsg*>(param));
        return false;
    case FRAME_MSG_MOUSE_DOWN: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        if (mouse->button == 0) {
            btn->pressed = true;
            if (onPress) {
                // The word is 1 for a double click and 0 otherwise. It lives on this stack frame,
                // so the parent has to read it during the notification.
                uint32_t doubleClick = mouse->doubleClick ? 1 : 0;
                ICtlTextBtnActivate(id, &doubleClick);
                return !FrameIsValid(id);
            }
        }
        return false;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        // While button 0 is held, the flag follows the pointer. Press, drag off and release: the
        // move stores false, and the release then does nothing. Dragging back before the release
        // stores true again.
        if (mouse->buttonState & 1)
            btn->pressed = mouse->underPointer != 0;
        return false;
    }
    case FRAME_MSG_MOUSE_UP: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        if (mouse->button == 0 && btn->pressed) {
            // Cleared before the parent is told, since btn may be gone afterwards.
            btn->pressed = false;
            if (mouse->underPointer && !onPress) {
                ICtlTextBtnActivate(id, nullptr);
                return !FrameIsValid(id);
            }
        }
        return false;
    }
    case FRAME_MSG_KEY_DOWN:
        // Other keys go on to the default handler; an activation key stops here whichever style is
        // set.
        if (!ICtlTextBtnKey(static_cast<const FrameKeyMsg*>(param)->key))
            return false;
        btn->pressed = true;
        if (onPress)
            ICtlTextBtnActivate(id, nullptr);
        return true;
    case FRAME_MSG_KEY_UP:
        // Mirrors the mouse release: a key-up without a matching press is ignored, and in press
        // mode it just resets the flag.
        if (ICtlTextBtnKey(static_cast<const FrameKeyMsg*>(param)->key) && btn->pressed) {
            btn->pressed = false;
            if (!onPress) {
                ICtlTextBtnActivate(id, nullptr);
                return !FrameIsValid(id);
            }
        }
        return false;
    case FRAME_MSG_HOVER:
        // The content is cleared before the parent is told, because the frame may not survive the
        // notification.
        ICtlTextBtnRepaint(id);
        FrameNotifyParent(id, CTL_TEXTBTN_NOTIFY_HOVER, param, nullptr);
        return !FrameIsValid(id);
    case FRAME_MSG_KEY_FOCUS:
        ICtlTextBtnRepaint(id);
        return false;
    case FRAME_MSG_MEASURE: {
        auto msg = static_cast<const FrameMeasureMsg*>(param);
        *msg->desired = btn->text.Shown()
                            ? FrameMeasureText(id, btn->text.ShownText(), FRAME_TEXT_ALL,
                                               {0, 0, msg->availWidth, msg->availHeight}, 0, -1,
                                               btn->flags, 0, nullptr)
                            : Coord2f{0, 0};
        // Stops the message, so the default handler cannot replace the size just stored.
        return true;
    }
    case FRAME_MSG_TEXT_DECODED: {
        auto msg = static_cast<const FrameTextDecodedMsg*>(param);
        btn->text.Decoded(msg->text);
        ICtlTextBtnRepaint(id);
        FrameInvalidateSize(id);
        // Sent last, once the new text and size are in effect; the validity test then covers a
        // parent that destroys the button in response.
        FrameNotifyParent(id, CTL_TEXTBTN_NOTIFY_DECODED,
                          reinterpret_cast<const void*>(uintptr_t(msg->userValue)), nullptr);
        return !FrameIsValid(id);
    }
    case FRAME_MSG_LANGUAGE_CHANGED:
        if (btn->text.Redecode(id, static_cast<const FrameLanguageMsg*>(param)->flag))
            ICtlTextBtnRepaint(id);
        return false;
    case CTL_TEXTBTN_MSG_ACTIVATE:
        // A request from code is ignored while the button is held down, so it does not add a
        // second activation to the user's own press.
        if (!btn->pressed)
            ICtlTextBtnActivate(id, nullptr);
        return true;
    case CTL_TEXTBTN_MSG_GET_COLOR:
        *ICtlTextBtnOut(io, "color") = btn->color;
        return true;
    case CTL_TEXTBTN_MSG_GET_HOVER_COLOR:
        *ICtlTextBtnOut(io, "hoverColor") = btn->hoverColor;
        return true;
    case CTL_TEXTBTN_MSG_GET_TEXT: {
        const auto& out = ICtlTextBtnIn<CtlTextBtnBuffer>(param, "text");
        // A null buffer or a zero size is refused, as not even a terminator would fit.
        ASSERT_MSG(out.buffer && out.size, "text");
        StrCopy(out.buffer, btn->text.ShownText(), out.size);
        return true;
    }
    case CTL_TEXTBTN_MSG_GET_TEXT_LENGTH:
        *ICtlTextBtnOut(io, "textLen") = StrLen(btn->text.ShownText());
        return true;
    case CTL_TEXTBTN_MSG_SET_COLOR:
        // The value is stored without comparing it to the old one, so setting the same colour
        // still clears the content.
        btn->color = ICtlTextBtnIn<uint32_t>(param, "color");
        ICtlTextBtnRepaint(id);
        return true;
    case CTL_TEXTBTN_MSG_SET_FLAGS:
        btn->flags = ICtlTextBtnIn<uint32_t>(param, "flags");
        ICtlTextBtnRepaint(id);
        FrameInvalidateSize(id);
        return true;
    case CTL_TEXTBTN_MSG_SET_HOVER_COLOR:
        btn->hoverColor = ICtlTextBtnIn<uint32_t>(param, "hoverColor");
        ICtlTextBtnRepaint(id);
        return true;
    case CTL_TEXTBTN_MSG_SET_MODEL_COLOR:
        btn->modelColor = ICtlTextBtnIn<uint32_t>(param, "color");
        // Recolours kept models directly; without the model style the array is empty and just the
        // value is stored.
        btn->ApplyModelColor();
        return true;
    case CTL_TEXTBTN_MSG_SET_CODED_TEXT: {
        // The parameter is the address of a CodedString variable, not the string itself.
        CodedString coded = ICtlTextBtnIn<CodedString>(param, "codedText");
        ASSERT_MSG(coded, "codedText");
        btn->text.SetCoded(id, coded);
        ICtlTextBtnRepaint(id);
        FrameInvalidateSize(id);
        return true;
    }
    case CTL_TEXTBTN_MSG_SET_TEXT: {
        const auto& msg = ICtlTextBtnIn<CtlTextBtnSetTextMsg>(param, "text");
        ASSERT_MSG(msg.text, "text");
        // Stops at the terminator or at maxChars, whichever comes first, so the source need not be
        // terminated: "Continue" with maxChars 5 yields 5 characters, "OK" yields 2. CtlTextMl
        // relies on this to pass one line out of a longer text.
        uint32_t length = 0;
        while (length < msg.maxChars && msg.text[length])
            ++length;
        // The buffer is emptied before the copy, so msg.text must not point at the button's own
        // text.
        btn->text.buffer.SetCount(0);
        btn->text.buffer.Add(msg.text, length);
        btn->text.buffer.Add(u'\0');
        // Marks the buffer as plain text that starts at its first element, with no coded part in
        // front.
        btn->text.start = 0;
        ICtlTextBtnRepaint(id);
        FrameInvalidateSize(id);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

int CtlTextBtnProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefProc;
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_CREATE: {
        // The member initialisers run on top of the zeroed block and set the non-zero defaults.
        auto btn = new (MemAlloc(sizeof(CtlTextBtn), MEM_FLAG_ZERO, __FILE__)) CtlTextBtn;
        *hdr->param = btn;
        auto record = param ? *static_cast<const void* const*>(param) : nullptr;
        // The parameter leads to a record whose first word is the coded text; a null on the way
        // means no text yet.
        if (CodedString coded = record ? *static_cast<const CodedString*>(record) : nullptr)
            btn->text.SetCoded(hdr->frameId, coded);
        FrameSubscribe(hdr->frameId, FRAME_MSG_LANGUAGE_CHANGED);
        FrameSetCursor(hdr->frameId, 1);
        return FrameDefProc(hdr, param, result);
    }
    case FRAME_MSG_DESTROY:
        if (CtlTextBtn* btn = ICtlTextBtnGet(hdr)) {
            // Has to precede the destructor, which would drop the array without closing its
            // handles.
            btn->CloseModels();
            btn->~CtlTextBtn();
            MemFree(btn);
            *hdr->param = nullptr;
        }
        return FrameDefProc(hdr, param, result);
    default:
        break;
    }
    if (CtlTextBtn* btn = ICtlTextBtnGet(hdr)) {
        // The frame is tested again even when the message was to be passed on, so a frame
        // destroyed along the way does not reach FrameDefProc.
        if (ICtlTextBtnMessage(hdr, btn, param, result) || !FrameIsValid(hdr->frameId))
            return 0;
    }
    return FrameDefProc(hdr, param, result);
}

void CtlTextBtnGetText(FrameId frameId, char16_t* buffer, uint32_t size) {
    ASSERT_MSG(buffer && size, "text");
    // Leaves an empty string behind if the frame does not handle the message.
    buffer[0] = 0;
    CtlTextBtnBuffer out{buffer, size};
    FrameSendMessage(frameId, CTL_TEXTBTN_MSG_GET_TEXT, &out, nullptr);
}

void CtlTextBtnSetCodedText(FrameId frameId, CodedString codedText) {
    ASSERT_MSG(codedText, "codedText");
    // Sends the address of the local copy, matching the extra indirection the handler expects.
    FrameSendMessage(frameId, CTL_TEXTBTN_MSG_SET_CODED_TEXT, &codedText, nullptr);
}

void CtlTextBtnSetText(FrameId frameId, const char16_t* text, uint32_t maxChars) {
    ASSERT_MSG(text, "text");
    CtlTextBtnSetTextMsg msg{text, maxChars};
    FrameSendMessage(frameId, CTL_TEXTBTN_MSG_SET_TEXT, &msg, nullptr);
}

// The option word replaces the button's text flags as a whole.
void CtlTextBtnSetOption(FrameId frameId, uint32_t option) {
    FrameSendMessage(frameId, CTL_TEXTBTN_MSG_SET_FLAGS, &option, nullptr);
}

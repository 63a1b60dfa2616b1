/*
 * Implements push, check and radio buttons as one frame message procedure. Creation puts a state
 * record in the frame's parameter slot; later messages go to the button's own handler first, and
 * those it does not settle continue to FrameDefProc. Mouse, key, gamepad and click messages all
 * meet in ICtlBtnClick, which changes the check state and then notifies the parent. A notification
 * can destroy the frame and its record, so validity is tested after it before either is used
 * again. Changes to the record clear content layers, which the paint messages then fill anew from
 * the record.
 */
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlCodedText.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrShape.h"

#include <algorithm>
#include <new>

namespace {

constexpr uint32_t BTN_CHECKED = 0x1;
constexpr uint32_t BTN_BLINK_HIDDEN = 0x2;
// Set and cleared by the mouse handlers only; keyboard and gamepad clicks leave it alone.
constexpr uint32_t BTN_PUSHED = 0x4;
// The accelerator's two hotkeys: plain, and with Alt as a priority hotkey.
constexpr uint32_t BTN_ACCEL_FLAGS[2] = {0, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_ALT};

// Lives in the frame's parameter slot from FRAME_MSG_CREATE to FRAME_MSG_DESTROY. The image list
// handle is the record's own duplicate, closed when replaced or destroyed.
struct CtlBtn {
    uint32_t state = 0;
    CtlCodedText label;
    HFrameImageList imageList = nullptr;
    uint32_t imageIndex = 0;
    // Zero means not blinking; the timer handler checks it before it arms the timer again.
    float blinkPeriod = 0;
    uint32_t accel = 0; // the registered accelerator's key code, 0 none
};

// Null when the frame has no slot or the slot is empty, as after destruction, so callers must test
// the result.
CtlBtn* ICtlBtnGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CtlBtn*>(*hdr->param) : nullptr;
}

// Pushlike check and radio buttons keep their checked state but have no box; they show it through
// the colour of the whole button.
bool ICtlBtnHasBox(uint32_t style) {
    return (style & (CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_RADIO)) &&
           !(style & CTL_BTN_STYLE_PUSHLIKE);
}

void ICtlBtnRepaint(FrameId frameId) {
    FrameContentClear(frameId);
    FrameInvalidateLayout(frameId, 0);
}

// Digits, ASCII letters, and the Unicode ranges for accented Latin, Greek and Cyrillic. The
// terminator, a space and a second underscore all fail, so a label ending in an underscore gets no
// accelerator.
bool ICtlBtnAccelChar(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           (c >= 0x00C0 && c <= 0x017F) || (c >= 0x0370 && c <= 0x03FF) ||
           (c >= 0x0400 && c <= 0x04FF);
}

// Removal uses the stored key and the same flag table as registration, so both hotkeys go.
// Clearing accel makes a second call harmless.
void ICtlBtnDropAccel(FrameId frameId, CtlBtn* btn) {
    if (!btn->accel)
        return;
    for (uint32_t flags : BTN_ACCEL_FLAGS)
        FrameRemoveHotkey(frameId, btn->accel, flags);
    btn->accel = 0;
}

// Takes the character after the first underscore in the shown text: "Save _as" registers 'A', once
// plain and once with Alt. Only the first underscore counts, so "a__b" registers nothing. The old
// accelerator is dropped first, even when the new label has none.
void ICtlBtnTakeAccel(FrameId frameId, CtlBtn* btn) {
    ICtlBtnDropAccel(frameId, btn);
    const char16_t* text = btn->label.ShownText();
    while (*text && *text != u'_')
        ++text;
    if (!*text || !ICtlBtnAccelChar(text[1]))
        return;
    char16_t c = text[1];
    // Only a to z are raised to capitals; accented, Greek and Cyrillic letters are registered as
    // they stand.
    if (c >= u'a' && c <= u'z')
        c = char16_t(c - u'a' + u'A');
    btn->accel = c;
    for (uint32_t flags : BTN_ACCEL_FLAGS)
        FrameAddHotkey(frameId, c, flags);
}

// Changes only this button: no parent notification and no effect on the rest of a radio group.
// ICtlBtnClick adds both for user activation.
void ICtlBtnSetCheck(FrameId frameId, CtlBtn* btn, bool checked) {
    if (bool(btn->state & BTN_CHECKED) == checked)
        return;
    // The test above has shown that the bit differs, so flipping it gives the wanted value.
    btn->state ^= BTN_CHECKED;
    ICtlBtnRepaint(frameId);
}

bool ICtlBtnIsButton(FrameId frameId) {
    return frameId && FrameHasClass(frameId, CtlBtnProc);
}

void ICtlBtnUncheckIfRadio(FrameId frameId) {
    if (FrameTestStyles(frameId, CTL_BTN_STYLE_RADIO))
        FrameSendMessage(frameId, CTL_BTN_MSG_SET_CHECK, nullptr, nullptr);
}

// A group starts at a button with CTL_BTN_STYLE_GROUP and runs to the one before the next such
// button, or to a sibling that is not a button. With siblings A (group), B, C, D (group), a click
// on C unchecks B and A, then stops at D.
void ICtlBtnUncheckGroup(FrameId frameId) {
    FrameId parent = FrameGetParent(frameId);
    // The style is tested on the current button before stepping back, so the group's first button
    // is still unchecked, and nothing before it is touched.
    for (FrameId current = frameId; !FrameTestStyles(current, CTL_BTN_STYLE_GROUP);) {
        FrameId previous = FrameGetRelative(parent, FRAME_RELATION_PREV, current);
        if (!ICtlBtnIsButton(previous))
            break;
        ICtlBtnUncheckIfRadio(previous);
        current = previous;
    }
    for (FrameId next = FrameGetRelative(parent, FRAME_RELATION_NEXT, frameId);
         ICtlBtnIsButton(next) && !FrameTestStyles(next, CTL_BTN_STYLE_GROUP);
         next = FrameGetRelative(parent, FRAME_RELATION_NEXT, next))
        ICtlBtnUncheckIfRadio(next);
}

// Every activation ends here. False when a handler destroyed the frame.
bool ICtlBtnClick(FrameId frameId, CtlBtn* btn, uint32_t style) {
    // True because the frame still exists; a disabled button just ignores the activation.
    if (!FrameIsEnabled(frameId))
        return true;
    if (style & CTL_BTN_STYLE_CHECK) {
        // Read before the flip, because the notification below must report the direction of the
        // change.
        bool was = btn->state & BTN_CHECKED;
        ICtlBtnSetCheck(frameId, btn, !was);
        FrameNotifyParent(frameId, was ? CTL_BTN_NOTIFY_UNCHECKED : CTL_BTN_NOTIFY_CHECKED, nullptr,
                          nullptr);
    } else if (style & CTL_BTN_STYLE_RADIO) {
        // Clicking a radio button that is already checked sends no second checked notification,
        // but CTL_BTN_NOTIFY_CLICKED still follows.
        if (!(btn->state & BTN_CHECKED)) {
            ICtlBtnSetCheck(frameId, btn, true);
            FrameNotifyParent(frameId, CTL_BTN_NOTIFY_CHECKED, nullptr, nullptr);
        }
        // The checked notification may have destroyed the frame, and walking the siblings needs
        // both it and a parent.
        if (FrameIsValid(frameId) && FrameGetParent(frameId))
            ICtlBtnUncheckGroup(frameId);
    }
    if (!FrameIsValid(frameId))
        return false;
    FrameNotifyParent(frameId, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    return FrameIsValid(frameId);
}

void ICtlBtnSetPushed(FrameId frameId, CtlBtn* btn, bool pushed) {
    if (bool(btn->state & BTN_PUSHED) == pushed)
        return;
    btn->state ^= BTN_PUSHED;
    ICtlBtnRepaint(frameId);
}

// Asks by message, so the answer can come from whoever handles it for this frame. The metrics
// start at zero, so without an answer the box has no size.
CtlBtnBoxMetrics ICtlBtnMetrics(FrameId frameId) {
    CtlBtnBoxMetrics metrics{};
    FrameSendMessage(frameId, CTL_BTN_MSG_GET_BOX_METRICS, nullptr, &metrics);
    return metrics;
}

void ICtlBtnCreate(const FrameMsgHdr* hdr, const void* param) {
    // Raw memory plus placement new, because the label member needs its constructor run.
    // ICtlBtnDestroy mirrors this with an explicit destructor call and MemFree.
    auto btn = new (MemAlloc(sizeof(CtlBtn), MEM_FLAG_ZERO, __FILE__)) CtlBtn;
    *hdr->param = btn;
    FrameId id = hdr->frameId;
    // The parameter points to a pointer to a record whose first field is the coded label. A null
    // at any of these steps leaves the label empty.
    auto record = param ? *static_cast<const void* const*>(param) : nullptr;
    if (CodedString coded = record ? *static_cast<const CodedString*>(record) : nullptr)
        btn->label.SetCoded(id, coded);
    FrameSetGamepadFlags(id, FRAME_GAMEPAD_ENABLE_ACTIONS | FRAME_GAMEPAD_ENABLE_FOCUS, 0);
    FrameSubscribe(id, FRAME_MSG_LANGUAGE_CHANGED);
    if (hdr->style & CTL_BTN_STYLE_ENTER) {
        FrameAddHotkey(id, KEY_RETURN, 0);
        FrameAddHotkey(id, KEY_NUMPAD_ENTER, 0);
        FrameAddHotkey(id, KEY_SPACE, 0);
    }
    // Unlike the enter style, the two Enter keys are priority hotkeys here; Space stays an
    // ordinary one.
    if (hdr->style & CTL_BTN_STYLE_DEFAULT) {
        FrameAddHotkey(id, KEY_RETURN, FRAME_HOTKEY_PRIORITY);
        FrameAddHotkey(id, KEY_NUMPAD_ENTER, FRAME_HOTKEY_PRIORITY);
        FrameAddHotkey(id, KEY_SPACE, 0);
    }
    if (hdr->style & CTL_BTN_STYLE_CANCEL)
        FrameAddHotkey(id, KEY_ESCAPE, FRAME_HOTKEY_PRIORITY);
}

void ICtlBtnDestroy(const FrameMsgHdr* hdr, CtlBtn* btn) {
    if (btn->imageList)
        HandleClose(btn->imageList);
    btn->~CtlBtn();
    MemFree(btn);
    *hdr->param = nullptr;
}

void ICtlBtnPlainLook(const FrameMsgHdr* hdr, const CtlBtn* btn, const FramePaintMsg& paint) {
    uint32_t color = 0xFF404040;
    // Checked or pushed wins over hover, so a pressed button keeps its colour while the pointer is
    // on it.
    if (btn->state & (BTN_CHECKED | BTN_PUSHED))
        color = 0xFF8080FF;
    else if (FrameGetHoverFrame() == hdr->frameId)
        color = 0xFF808080;
    HGrMaterial material = GrMaterialCreateColor(color);
    Rect2f rect{paint.rect.x0 + 1, paint.rect.y0 + 1, paint.rect.x1 - 1, paint.rect.y1 - 1};
    FrameContentAddMaterial(hdr->frameId, rect, material, {1, 1}, {0, 0}, paint.layer,
                            paint.modelOut);
    HandleClose(material);
}

void ICtlBtnPaintDone(const FrameMsgHdr* hdr, CtlBtn* btn, const FramePaintDoneMsg& done) {
    FrameId id = hdr->frameId;
    // The metrics query runs other handlers, hence the validity test before the record is used.
    CtlBtnBoxMetrics metrics = ICtlBtnMetrics(id);
    if (!FrameIsValid(id))
        return;
    bool box = ICtlBtnHasBox(hdr->style);
    // Layers 4 and 6 sit in the client's coordinates: the box and label share its size,
    // not the frame's, or a skin's insets push the label off centre.
    float W = done.client.x1 - done.client.x0, H = done.client.y1 - done.client.y0;
    Rect2f boxRect{0, 0, 0, 0};
    if (btn->imageList) {
        Coord2f dims = FrameImageListGetImageDims(btn->imageList);
        // Centred vertically at the left edge: a client height of 30 and an image height of 16
        // give 7 to 23. The box below is placed the same way.
        boxRect = {0, H / 2 - dims.y / 2, dims.x, H / 2 + dims.y / 2};
    } else if (box) {
        boxRect = {0, H / 2 - metrics.boxHeight / 2, metrics.boxWidth,
                   H / 2 + metrics.boxHeight / 2};
    }
    if (done.layers & (1u << CTL_BTN_BOX_LAYER)) {
        // An image list replaces the box drawing, even for check and radio styles.
        if (btn->imageList) {
            FrameContentAddImageListImage(id, boxRect, btn->imageList, btn->imageIndex,
                                          CTL_BTN_BOX_LAYER, nullptr);
        } else if (box) {
            FrameSendPaint(id, 1, 0, boxRect, CTL_BTN_BOX_LAYER, nullptr);
            if (!FrameIsValid(id))
                return;
        }
    }
    if ((done.layers & (1u << CTL_BTN_LABEL_LAYER)) && btn->label.Shown()) {
        // The label starts right of the image or box, and the gap is added only for styles with a
        // box. With neither, boxRect is all zero and the label gets the full client width.
        Rect2f rect{boxRect.x1 + (box ? metrics.gap : 0), 0, W, H};
        uint32_t layout = box ? FRAME_TEXT_VCENTER : FRAME_TEXT_VCENTER | FRAME_TEXT_CENTER;
        FrameSendTextMessage(id, CTL_BTN_MSG_DRAW_LABEL, btn->label.ShownText(), FRAME_TEXT_ALL,
                             &rect, layout, 2, (btn->state & BTN_BLINK_HIDDEN) ? 1 : 0, nullptr,
                             nullptr);
        // The label is drawn through a message, whose handler may have destroyed the frame.
        if (!FrameIsValid(id))
            return;
        if (box)
            FrameSetGamepadParams(id, {metrics.boxWidth / 2, metrics.boxHeight / 2});
    }
}

void ICtlBtnMeasure(const FrameMsgHdr* hdr, const CtlBtn* btn, const FrameMeasureMsg& msg) {
    FrameId id = hdr->frameId;
    CtlBtnBoxMetrics metrics = ICtlBtnMetrics(id);
    bool box = ICtlBtnHasBox(hdr->style);
    Coord2f size;
    if (btn->label.Shown()) {
        // The box and gap are taken off the width offered to the text and added back to the result
        // below. With 200 available, a box of 16 and a gap of 4, the text is measured within 180.
        float width = msg.availWidth - (box ? metrics.boxWidth + metrics.gap : 0);
        size = FrameMeasureText(id, btn->label.ShownText(), FRAME_TEXT_ALL,
                                {0, 0, width, msg.availHeight}, box ? 0 : FRAME_TEXT_SINGLE_LINE,
                                -1, 0, 0, nullptr);
    } else if (btn->imageList) {
        size = FrameImageListGetImageDims(btn->imageList);
    } else {
        float line = FrameGetFontHeight(id);
        size = {line, line};
    }
    static constexpr float factors[4] = {1, 3, 4.5f, 6};
    // The style field from bit 20 up picks a minimum width as a multiple of the height, and must
    // stay within 0 to 3. A height of 20 with index 2 gives at least 90. This comes before the box
    // is added, so the box widens the button beyond that minimum.
    size.x = std::max(size.x, size.y * factors[(hdr->style & CTL_BTN_STYLE_MIN_WIDTH_MASK) >> 20]);
    if (box) {
        size.x += metrics.boxWidth + metrics.gap;
        size.y = std::max(size.y, metrics.boxHeight);
    }
    *msg.desired = size;
}

void ICtlBtnBlink(FrameId frameId, CtlBtn* btn, const float* period) {
    // True only when blinking starts or stops. A new period sent during blinking leaves the
    // running timer alone and takes effect when the timer next fires.
    if (bool(period) != (btn->blinkPeriod != 0)) {
        btn->state ^= BTN_BLINK_HIDDEN;
        if (period)
            FrameSetTimer(frameId, 0, *period);
        else
            FrameKillTimer(frameId, 0);
    }
    btn->blinkPeriod = period ? *period : 0;
    FrameContentClearLayers(frameId, 1u << CTL_BTN_LABEL_LAYER);
}

void ICtlBtnNewLabel(FrameId frameId, CtlBtn* btn) {
    FrameContentClearLayers(frameId, 1u << CTL_BTN_LABEL_LAYER);
    FrameInvalidateSize(frameId);
}

// The button's own messages; true when not to be passed on.
bool ICtlBtnMessage(const FrameMsgHdr* hdr, CtlBtn* btn, const void* param, void* result) {
    FrameId id = hdr->frameId;
    // CTL_BTN_MSG_SET_CHECK and CTL_BTN_MSG_SET_IMAGE_INDEX carry a number in the pointer itself,
    // so param must not be dereferenced for them.
    uintptr_t word = reinterpret_cast<uintptr_t>(param);
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
        auto paint = static_cast<const FramePaintMsg*>(param);
        // A paint message with first set is left to the default procedure; only the others get the
        // plain look.
        if (paint->first)
            return false;
        ICtlBtnPlainLook(hdr, btn, *paint);
        return true;
    }
    case FRAME_MSG_PAINT_DONE:
        ICtlBtnPaintDone(hdr, btn, *static_cast<const FramePaintDoneMsg*>(param));
        // Painting may have destroyed the frame; only a live one is passed on to the default
        // procedure.
        return !FrameIsValid(id);
    case FRAME_MSG_MEASURE:
        ICtlBtnMeasure(hdr, btn, *static_cast<const FrameMeasureMsg*>(param));
        return true;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {4, 4, 4, 4};
        return true;
    case FRAME_MSG_MOUSE_DOWN:
        // The click-on-press style clicks right here and the release then does not; otherwise the
        // press only shows as pushed and the click waits for the release.
        if (static_cast<const FrameMouseMsg*>(param)->button == 0 && FrameIsEnabled(id) &&
            !(btn->state & BTN_PUSHED)) {
            ICtlBtnSetPushed(id, btn, true);
            if ((hdr->style & CTL_BTN_STYLE_CLICK_ON_PRESS) && !ICtlBtnClick(id, btn, hdr->style))
                return true;
        }
        return false;
    case FRAME_MSG_MOUSE_MOVE: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        // While button 0 is held, the pushed look follows the pointer on and off the button. A
        // disabled button cannot become pushed this way, but one that was pushed is still released
        // when the pointer leaves.
        if ((mouse->buttonState & 1) && !(mouse->underPointer && !FrameIsEnabled(id)))
            ICtlBtnSetPushed(id, btn, mouse->underPointer);
        return false;
    }
    case FRAME_MSG_MOUSE_UP: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        if (mouse->button == 0 && (btn->state & BTN_PUSHED)) {
            // Released before the click, because the handlers may destroy the record and should
            // find the button already up. Letting go outside the button cancels the click.
            ICtlBtnSetPushed(id, btn, false);
            if (mouse->underPointer && !(hdr->style & CTL_BTN_STYLE_CLICK_ON_PRESS) &&
                !ICtlBtnClick(id, btn, hdr->style))
                return true;
        }
        return false;
    }
    case FRAME_MSG_KEY_DOWN:
        // Tab moves the focus on (below), it does not click.
        if (static_cast<const FrameKeyMsg*>(param)->key != KEY_TAB)
            return !ICtlBtnClick(id, btn, hdr->style);
        return false;
    case FRAME_MSG_GAMEPAD_ACTION:
        if (static_cast<const FrameGamepadActionMsg*>(param)->action == 1) {
            if (!ICtlBtnClick(id, btn, hdr->style))
                return true;
            // The answer is written only after a click that left the frame alive.
            if (result)
                *static_cast<uint32_t*>(result) = 1;
        }
        return false;
    // The look depends on states such as enabled and hover, so the content is rebuilt, but the
    // size stays as it was.
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_KEY_FOCUS:
    case FRAME_MSG_HOVER:
    case FRAME_MSG_SHOW:
        FrameContentClear(id);
        return false;
    case FRAME_MSG_TEXT_STYLE:
        FrameContentClearLayers(id, (1u << CTL_BTN_BOX_LAYER) | (1u << CTL_BTN_LABEL_LAYER));
        FrameInvalidateSize(id);
        return false;
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameTimerMsg*>(param)->code == 0 && btn->blinkPeriod != 0) {
            btn->state ^= BTN_BLINK_HIDDEN;
            // Each tick arms the next one, so the blinking goes on only while blinkPeriod is not
            // zero.
            FrameSetTimer(id, 0, btn->blinkPeriod);
            FrameContentClearLayers(id, 1u << CTL_BTN_LABEL_LAYER);
        }
        return false;
    case FRAME_MSG_TEXT_DECODED:
        // The label must hold the new text before the accelerator is taken, since ICtlBtnTakeAccel
        // reads the shown text.
        btn->label.Decoded(static_cast<const FrameTextDecodedMsg*>(param)->text);
        ICtlBtnNewLabel(id, btn);
        ICtlBtnTakeAccel(id, btn);
        return false;
    case FRAME_MSG_LANGUAGE_CHANGED:
        if (!btn->label.Empty() && btn->label.start != 0) {
            // The accelerator belongs to the old language's text. It is taken anew when
            // FRAME_MSG_TEXT_DECODED delivers the new one.
            ICtlBtnDropAccel(id, btn);
            btn->label.Redecode(id, static_cast<const FrameLanguageMsg*>(param)->flag);
            ICtlBtnNewLabel(id, btn);
        }
        return false;
    case CTL_BTN_MSG_CLICK:
        // Ignored while the mouse holds the button down, so one press cannot be mixed with a click
        // sent by message.
        if (!(btn->state & BTN_PUSHED))
            ICtlBtnClick(id, btn, hdr->style);
        return true;
    case CTL_BTN_MSG_SET_CHECK:
        ICtlBtnSetCheck(id, btn, word != 0);
        return true;
    case CTL_BTN_MSG_GET_CHECK:
        ASSERT_MSG(result, "checked");
        *static_cast<uintptr_t*>(result) = (btn->state & BTN_CHECKED) ? 1 : 0;
        return true;
    case CTL_BTN_MSG_GET_PUSHED:
        ASSERT_MSG(result, "pushed");
        *static_cast<uintptr_t*>(result) = (btn->state & BTN_PUSHED) ? 1 : 0;
        return true;
    case CTL_BTN_MSG_SET_IMAGE_INDEX:
        btn->imageIndex = uint32_t(word);
        FrameContentClearLayers(id, 1u << CTL_BTN_BOX_LAYER);
        return true;
    case CTL_BTN_MSG_SET_IMAGE_LIST: {
        // Duplicated before the old list is closed, because the caller may pass the very handle
        // held here. The caller keeps its own handle, and null removes the list.
        HFrameImageList list =
            param ? HandleDuplicate(const_cast<HandleRec*>(static_cast<const HandleRec*>(param)))
                  : nullptr;
        if (btn->imageList)
            HandleClose(btn->imageList);
        btn->imageList = list;
        FrameContentClearLayers(id, 1u << CTL_BTN_BOX_LAYER);
        FrameInvalidateSize(id);
        return true;
    }
    case CTL_BTN_MSG_SET_CODED_TEXT:
        ASSERT_MSG(param, "codedText");
        // No accelerator is taken here, unlike for plain text below: the coded text has to be
        // decoded first, and FRAME_MSG_TEXT_DECODED does it then.
        ICtlBtnDropAccel(id, btn);
        btn->label.SetCoded(id, static_cast<CodedString>(param));
        ICtlBtnNewLabel(id, btn);
        return true;
    case CTL_BTN_MSG_SET_BLINK:
        ICtlBtnBlink(id, btn, static_cast<const float*>(param));
        return true;
    case CTL_BTN_MSG_SET_TEXT:
        ASSERT_MSG(param, "text");
        ICtlBtnDropAccel(id, btn);
        btn->label.SetPlain(static_cast<const char16_t*>(param));
        ICtlBtnNewLabel(id, btn);
        ICtlBtnTakeAccel(id, btn);
        return true;
    case CTL_BTN_MSG_DRAW_LABEL: {
        auto request = static_cast<const FrameTextRequest*>(param);
        // Despite its name the field is read: when it is set, no text is added but the request
        // still counts as handled.
        if (request->unused)
            return true;
        uint32_t color = 0xFFDCDCDC;
        // Disabled is tested first, so a disabled button stays grey even under the pointer.
        if (!FrameIsEnabled(id))
            color = 0xFF808080;
        else if (FrameGetHoverFrame() == id)
            color = 0xFFFFFFFF;
        FrameContentAddText(id, request->text, request->count, request->rect, request->layoutFlags,
                            -1, request->fontFlags, color, request->params, request->models,
                            CTL_BTN_LABEL_LAYER);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

int CtlBtnProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefProc;
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_CREATE:
        // The record is built before the default procedure sees the message; on destruction it is
        // freed and its slot emptied first.
        ICtlBtnCreate(hdr, param);
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_DESTROY:
        if (CtlBtn* btn = ICtlBtnGet(hdr))
            ICtlBtnDestroy(hdr, btn);
        return FrameDefProc(hdr, param, result);
    default:
        break;
    }
    if (CtlBtn* btn = ICtlBtnGet(hdr)) {
        // A handler may return false although the frame is gone, so validity is tested as well
        // before the default procedure gets the message.
        if (ICtlBtnMessage(hdr, btn, param, result) || !FrameIsValid(hdr->frameId))
            return 0;
    }
    return FrameDefProc(hdr, param, result);
}

void CtlBtnSetCodedText(FrameId frameId, CodedString codedText) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(codedText, "codedText");
    // The coded string travels as the message parameter itself, with no wrapper, as the handler's
    // cast expects.
    FrameSendMessage(frameId, CTL_BTN_MSG_SET_CODED_TEXT, codedText, nullptr);
}

void CtlBtnSetText(FrameId frameId, const char16_t* text) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(text, "text");
    FrameSendMessage(frameId, CTL_BTN_MSG_SET_TEXT, text, nullptr);
}

/*
 * Implements a selectable text item, a frame that shows plain or coded text with an optional
 * number column in front. The window procedure keeps a CtlTextSel in the frame's param slot and
 * routes messages to helpers that paint and measure from it. The owner decides the selection: a
 * click or hover only notifies the parent, and m_selected changes when a select or deselect
 * message comes back. Painting sends draw messages to the item itself, which the handlers here
 * answer. Notifications and sent messages can destroy the frame and free the state, so validity is
 * tested before the state is used again.
 */
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlCodedText.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrShape.h"

#include <algorithm>
#include <new>

namespace {

struct CtlTextSel {
    FrameId frameId = 0;
    // Changed only by the select and deselect messages. Disabling the item or making it
    // unselectable leaves the value alone and asks the parent to drop the selection.
    uint32_t m_selected = 0;
    uint32_t m_selectable = 1;
    CtlCodedText text;
    uint32_t layoutFlags = 0;
    // -1 means no number; painting and measuring then ignore columnWidth.
    int32_t number = -1;
    float columnWidth = 0;
};

// Null before creation and after destruction; the procedure then falls through to the default one.
CtlTextSel* ICtlTextSelGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CtlTextSel*>(*hdr->param) : nullptr;
}

// Both steps are needed: the drawn text is stale, and the desired size follows from the text. The
// background layer does not depend on the text and is kept.
void ICtlTextSelTextChanged(FrameId frameId) {
    FrameContentClearLayers(frameId, 1u << CTL_TEXTSEL_LAYER);
    FrameInvalidateSize(frameId);
}

// An empty item never matches, so setting a text on it takes the full path.
bool ICtlTextSelSame(const CtlTextSel* sel, const char16_t* text) {
    return !sel->text.Empty() && StrCmp(sel->text.buffer.Ptr(), text) == 0;
}

// A null text empties the item; the same text again changes nothing.
void ICtlTextSelSetText(FrameId frameId, CtlTextSel* sel, const char16_t* text, bool coded) {
    if (!text) {
        if (!sel->text.Empty())
            sel->text.Free();
        sel->text.start = -1;
        ICtlTextSelTextChanged(frameId);
        return;
    }
    if (ICtlTextSelSame(sel, text))
        return;
    if (coded) {
        // No refresh here, unlike the plain case: the text layer and the size are renewed when
        // FRAME_MSG_TEXT_DECODED delivers the decoded text.
        sel->text.SetCoded(frameId, text);
    } else {
        sel->text.SetPlain(text);
        ICtlTextSelTextChanged(frameId);
    }
}

// Sends the draw requests as messages instead of drawing directly, so a class on the frame can
// answer them in its own way.
void ICtlTextSelPaint(const FrameMsgHdr* hdr, CtlTextSel* sel, const FramePaintDoneMsg& done) {
    FrameId id = hdr->frameId;
    if (done.layers & (1u << CTL_TEXTSEL_LAYER)) {
        Rect2f rect = done.client;
        if (sel->number != -1) {
            // A 32-bit number needs at most 12 characters: a sign, ten digits and the terminator.
            char16_t digits[21];
            StrPrintf(digits, 21, u"%i", sel->number);
            // The column is cut at the client edge, and the text starts where it ends. With a
            // client from 0 to 100 and a width of 30, the number gets 0 to 30 and the text 30 to
            // 100.
            Rect2f column{rect.x0, rect.y0, std::min(rect.x0 + sel->columnWidth, rect.x1), rect.y1};
            FrameSendTextMessage(id, CTL_TEXTSEL_MSG_DRAW_NUMBER, digits, FRAME_TEXT_ALL, &column,
                                 sel->layoutFlags, 0, 0, nullptr, nullptr);
            // Whoever handled the draw message may have destroyed the frame, and sel with it; the
            // lines below still read sel.
            if (!FrameIsValid(id))
                return;
            rect.x0 = column.x1;
        }
        if (sel->text.Shown()) {
            FrameSendTextMessage(id, CTL_TEXTSEL_MSG_DRAW_TEXT, sel->text.ShownText(),
                                 FRAME_TEXT_ALL, &rect, sel->layoutFlags, 0, 0, nullptr, nullptr);
            if (!FrameIsValid(id))
                return;
        }
    }
    FrameSendMessage(id, CTL_TEXTSEL_MSG_DRAW_BACKGROUND, &done, nullptr);
}

// Answers both the text and the number request, so the two share colour and layer.
void ICtlTextSelDrawText(FrameId frameId, const FrameTextRequest& request) {
    // Alpha 0 takes the text style's colour.
    uint32_t color = FrameIsEnabled(frameId) ? 0 : 0xFF808080;
    FrameContentAddText(frameId, request.text, request.count, request.rect, request.layoutFlags, -1,
                        request.fontFlags, color, request.params, request.models,
                        CTL_TEXTSEL_LAYER);
}

// An unselectable item has no background. Otherwise selection and hover pick the grey, and an item
// with neither keeps colour 0 and adds nothing.
void ICtlTextSelDrawBackground(FrameId frameId, const CtlTextSel* sel,
                               const FramePaintDoneMsg& done) {
    if (!(done.layers & (1u << CTL_TEXTSEL_BACKGROUND_LAYER)) || !sel->m_selectable)
        return;
    bool hovered = FrameGetHoverFrame() == frameId;
    uint32_t color = 0;
    if (sel->m_selected)
        color = hovered ? 0xFF969696 : 0xFF808080;
    else if (hovered)
        color = 0xFF404040;
    if (!color)
        return;
    HGrMaterial material = GrMaterialCreateColor(color);
    FrameContentAddMaterial(frameId, done.frame, material, {1, 1}, {0, 0},
                            CTL_TEXTSEL_BACKGROUND_LAYER, nullptr);
    HandleClose(material);
}

// An empty item measures zero unless it has the single-line style, which reserves the height of a
// line. A number adds its column and asks for at least one line of height: text 50 wide with a
// column of 30 wants 80 if that much is available.
void ICtlTextSelMeasure(const FrameMsgHdr* hdr, const CtlTextSel* sel, const FrameMeasureMsg& msg) {
    FrameId id = hdr->frameId;
    float line = FrameGetFontHeight(id);
    Coord2f size{0, 0};
    if (sel->text.Shown())
        size = FrameMeasureText(id, sel->text.ShownText(), FRAME_TEXT_ALL,
                                {0, 0, msg.availWidth, msg.availHeight}, sel->layoutFlags, -1, 0, 0,
                                nullptr);
    else if (hdr->style & CTL_TEXTSEL_STYLE_SINGLE_LINE)
        size.y = std::min(line, msg.availHeight);
    if (sel->number != -1) {
        size.x = std::min(size.x + sel->columnWidth, msg.availWidth);
        size.y = std::min(std::max(size.y, line), msg.availHeight);
    }
    *msg.desired = size;
}

void ICtlTextSelNotify(FrameId frameId, uint32_t notifyId, const void* data = nullptr) {
    FrameNotifyParent(frameId, notifyId, data, nullptr);
}

// The item's own messages; true when not to be passed on.
bool ICtlTextSelMessage(const FrameMsgHdr* hdr, CtlTextSel* sel, const void* param, void* result) {
    FrameId id = hdr->frameId;
    // The enable and selectable messages carry their value in the pointer itself, not behind it.
    uintptr_t word = reinterpret_cast<uintptr_t>(param);
    switch (hdr->msgId) {
    case FRAME_MSG_GET_INSETS:
        ASSERT_MSG(result, "param");
        *static_cast<FrameInsets*>(result) = {1, 0, 1, 2};
        return true;
    case FRAME_MSG_MOUSE_DOWN:
        if (sel->m_selectable && static_cast<const FrameMouseMsg*>(param)->button == 0) {
            // The select request goes out before the activation, so the parent can mark the item
            // first. An item already selected skips the request but is still activated.
            if (!sel->m_selected) {
                ICtlTextSelNotify(id, CTL_TEXTSEL_NOTIFY_SELECT_REQUEST);
                if (!FrameIsValid(id))
                    return true;
            }
            if (!(hdr->style & CTL_TEXTSEL_STYLE_ACTIVATE_ON_RELEASE))
                ICtlTextSelNotify(id, CTL_TEXTSEL_NOTIFY_ACTIVATED, param);
        }
        // True only when the frame is gone, which ends the dispatch; otherwise the default
        // procedure sees the click too.
        return !FrameIsValid(id);
    case FRAME_MSG_MOUSE_UP: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        // A release away from the item does not activate it.
        if (sel->m_selectable && (hdr->style & CTL_TEXTSEL_STYLE_ACTIVATE_ON_RELEASE) &&
            mouse->underPointer && mouse->button == 0)
            ICtlTextSelNotify(id, CTL_TEXTSEL_NOTIFY_ACTIVATED, param);
        return !FrameIsValid(id);
    }
    case FRAME_MSG_MOUSE_MOVE:
        // The test of m_selected stops the request from repeating on every move once the parent
        // has selected the item.
        if (sel->m_selectable && (hdr->style & CTL_TEXTSEL_STYLE_SELECT_ON_HOVER) &&
            !sel->m_selected)
            ICtlTextSelNotify(id, CTL_TEXTSEL_NOTIFY_SELECT_REQUEST);
        return !FrameIsValid(id);
    case FRAME_MSG_HOVER:
        // Hover only alters the background, which unselectable items do not have.
        if (sel->m_selectable)
            FrameContentClear(id);
        return false;
    case FRAME_MSG_ENABLE:
        // The text is grey while disabled, so its layer has to be drawn again on either change.
        FrameContentClearLayers(id, 1u << CTL_TEXTSEL_LAYER);
        if (!word && sel->m_selected)
            ICtlTextSelNotify(id, CTL_TEXTSEL_NOTIFY_DROP_SELECTION);
        return !FrameIsValid(id);
    case FRAME_MSG_PAINT_DONE:
        ICtlTextSelPaint(hdr, sel, *static_cast<const FramePaintDoneMsg*>(param));
        return !FrameIsValid(id);
    case FRAME_MSG_MEASURE:
        ICtlTextSelMeasure(hdr, sel, *static_cast<const FrameMeasureMsg*>(param));
        return true;
    case FRAME_MSG_TEXT_DECODED: {
        if (sel->text.start == 0)
            return false;
        auto msg = static_cast<const FrameTextDecodedMsg*>(param);
        sel->text.Decoded(msg->text);
        ICtlTextSelTextChanged(id);
        // Sent after the text is stored, so a parent that asks for the text in its handler gets
        // the decoded one.
        ICtlTextSelNotify(id, CTL_TEXTSEL_NOTIFY_DECODED,
                          reinterpret_cast<const void*>(uintptr_t(msg->userValue)));
        return !FrameIsValid(id);
    }
    case FRAME_MSG_LANGUAGE_CHANGED:
        if (sel->text.start == 0)
            return false;
        if (sel->text.Redecode(id, static_cast<const FrameLanguageMsg*>(param)->flag))
            ICtlTextSelTextChanged(id);
        return false;
    case CTL_TEXTSEL_MSG_DESELECT:
        // Selecting twice or deselecting twice is a caller's error, so the parent must track which
        // item it has marked.
        ASSERT_MSG(sel->m_selected, "m_selected");
        sel->m_selected = 0;
        FrameContentClear(id);
        return true;
    case CTL_TEXTSEL_MSG_SELECT:
        ASSERT_MSG(!sel->m_selected, "!m_selected");
        ASSERT_MSG(sel->m_selectable, "m_selectable");
        sel->m_selected = 1;
        FrameContentClear(id);
        return true;
    case CTL_TEXTSEL_MSG_GET_NUMBER:
        ASSERT_MSG(result, "param");
        *static_cast<CtlTextSelNumber*>(result) = {sel->number, sel->columnWidth};
        return true;
    case CTL_TEXTSEL_MSG_GET_SELECTABLE:
        ASSERT_MSG(result, "param");
        *static_cast<uintptr_t*>(result) = sel->m_selectable;
        return true;
    case CTL_TEXTSEL_MSG_GET_SELECTED:
        ASSERT_MSG(result, "param");
        *static_cast<uintptr_t*>(result) = sel->m_selected;
        return true;
    case CTL_TEXTSEL_MSG_GET_TEXT:
        ASSERT_MSG(result, "param");
        CtlCopyText(static_cast<TArray<char16_t>*>(result), sel->text.ShownText());
        return true;
    case CTL_TEXTSEL_MSG_SET_NUMBER: {
        ASSERT_MSG(param, "param");
        auto number = static_cast<const CtlTextSelNumber*>(param);
        // Setting the same values again costs no repaint and no new measuring.
        if (number->number != sel->number || number->columnWidth != sel->columnWidth) {
            sel->number = number->number;
            sel->columnWidth = number->columnWidth;
            ICtlTextSelTextChanged(id);
        }
        return true;
    }
    case CTL_TEXTSEL_MSG_SET_SELECTABLE: {
        // Reduced to 0 or 1 so that a different nonzero value does not count as a change.
        uint32_t selectable = word ? 1 : 0;
        if (selectable != sel->m_selectable) {
            sel->m_selectable = selectable;
            FrameContentClear(id);
            // Comes last because the parent may destroy the item in response.
            if (!selectable && sel->m_selected)
                ICtlTextSelNotify(id, CTL_TEXTSEL_NOTIFY_DROP_SELECTION);
        }
        return true;
    }
    case CTL_TEXTSEL_MSG_SET_CODED_TEXT:
        ICtlTextSelSetText(id, sel, static_cast<const char16_t*>(param), true);
        return true;
    case CTL_TEXTSEL_MSG_SET_TEXT:
        ICtlTextSelSetText(id, sel, static_cast<const char16_t*>(param), false);
        return true;
    case CTL_TEXTSEL_MSG_DRAW_TEXT:
    case CTL_TEXTSEL_MSG_DRAW_NUMBER:
        ICtlTextSelDrawText(id, *static_cast<const FrameTextRequest*>(param));
        return true;
    case CTL_TEXTSEL_MSG_DRAW_BACKGROUND:
        ICtlTextSelDrawBackground(id, sel, *static_cast<const FramePaintDoneMsg*>(param));
        return true;
    default:
        return false;
    }
}

// ASCII digits only; other Unicode digits compare as ordinary characters.
bool ICtlTextSelDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

int CtlTextSelectableProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefProc;
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!*hdr->param, "!*hdr.param");
        auto sel = new (MemAlloc(sizeof(CtlTextSel), MEM_FLAG_ZERO, __FILE__)) CtlTextSel;
        sel->frameId = hdr->frameId;
        *hdr->param = sel;
        if (hdr->style & CTL_TEXTSEL_STYLE_SINGLE_LINE)
            sel->layoutFlags = FRAME_TEXT_SINGLE_LINE;
        // The parameter points to a pointer to the creation record, which begins with the coded
        // text. A null at any of these levels creates an empty item.
        auto record = param ? *static_cast<const void* const*>(param) : nullptr;
        if (CodedString coded = record ? *static_cast<const CodedString*>(record) : nullptr)
            sel->text.SetCoded(hdr->frameId, coded);
        FrameSubscribe(hdr->frameId, FRAME_MSG_LANGUAGE_CHANGED);
        return FrameDefProc(hdr, param, result);
    }
    case FRAME_MSG_DESTROY:
        if (CtlTextSel* sel = ICtlTextSelGet(hdr)) {
            // The object was built by placement new in MemAlloc memory, so the destructor must run
            // by hand before the memory is freed.
            sel->~CtlTextSel();
            MemFree(sel);
            *hdr->param = nullptr;
        }
        return FrameDefProc(hdr, param, result);
    default:
        break;
    }
    if (CtlTextSel* sel = ICtlTextSelGet(hdr)) {
        // A message can be reported as unhandled and still have destroyed the frame; the default
        // procedure must not run then.
        if (ICtlTextSelMessage(hdr, sel, param, result) || !FrameIsValid(hdr->frameId))
            return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// Starts from an empty string, so a frame that does not answer the message leaves no earlier
// contents behind.
void CtlTextSelectableGetText(FrameId frameId, TArray<char16_t>* text) {
    ASSERT_MSG(text, "unencodedText");
    CtlCopyText(text, u"");
    FrameSendMessage(frameId, CTL_TEXTSEL_MSG_GET_TEXT, nullptr, text);
}

// A number of -1 removes the column.
void CtlTextSelectableSetNumber(FrameId frameId, int32_t number, float columnWidth) {
    CtlTextSelNumber msg{number, columnWidth};
    FrameSendMessage(frameId, CTL_TEXTSEL_MSG_SET_NUMBER, &msg, nullptr);
}

// Orders digit runs by value, so "item9" comes before "item10". Returns -1, 0 or 1.
int CtlTextSelectableCompare(const char16_t* text1, const char16_t* text2) {
    ASSERT_MSG(text1, "str1");
    ASSERT_MSG(text2, "str2");
    uint32_t a = 0, b = 0;
    for (;;) {
        if (ICtlTextSelDigit(*text1) && ICtlTextSelDigit(*text2)) {
            // The previous pair of runs differed and the text between was the same, so that pair
            // decides. For "a2b3" and "a10b1" the result is -1 from 2 against 10, without looking
            // at 3 and 1.
            if (a != b)
                return a > b ? 1 : -1;
            // Our conversion saturates at 32 bits on every platform.
            const char16_t* end1 = text1;
            const char16_t* end2 = text2;
            a = StrToUnsigned(text1, &end1, 0);
            b = StrToUnsigned(text2, &end2, 0);
            text1 = end1;
            text2 = end2;
        }
        if (*text1 != *text2)
            return *text1 > *text2 ? 1 : -1;
        // Both texts end together here, so only the last pair of numbers can still tell them
        // apart; with no digits both values are 0 and the texts are equal.
        if (!*text1)
            return a == b ? 0 : (a > b ? 1 : -1);
        ++text1;
        ++text2;
    }
}

// A yes-or-no answer, not a three-way one: 1 when frame1 belongs after frame2, 0 otherwise, ties
// included.
int CtlTextSelectableSortCompare(FrameId frame1, FrameId frame2) {
    TArray<char16_t> text1, text2;
    CtlTextSelectableGetText(frame1, &text1);
    CtlTextSelectableGetText(frame2, &text2);
    return CtlTextSelectableCompare(text1.Ptr(), text2.Ptr()) > 0 ? 1 : 0;
}
